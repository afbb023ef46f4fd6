/*
 * Gives each drum hit a limb, or leaves it out if it is optional. Planning lists the limb choices
 * of the required strokes, records conflicts between them as implications, and lets a two-choice
 * satisfiability solver settle them all together. Optional strokes are then fitted one by one
 * around that fixed result. verify_drum_limb_plan checks a finished plan with the same playing
 * rules but without the solver. Each entry point runs on one WorkCounter limited by the model's
 * work budget, so an oversized problem ends in an error.
 */
#include "arranger/playability/drum_kit/planning.hpp"

#include <algorithm>
#include <numeric>

#include "arranger/playability/drum_kit/constraints.hpp"
#include "arranger/playability/drum_kit/required_solver.hpp"
#include "base/error.hpp"

namespace arranger {

namespace {

// The claims are kept beside the stroke because the pairwise comparison reads them many times.
struct LimbCandidate {
    PlannedStroke stroke;
    StrokeClaims claims;
};

std::unexpected<DrumKitError> out_of_work() {
    return std::unexpected(DrumKitError::work_budget());
}

// Each position owns two neighbouring numbers, so position 3 has 6 and 7, and flipping the lowest
// bit turns one choice into the other. Sixteen bits suffice for positions up to 32767.
std::uint16_t literal(std::size_t position, std::size_t candidate) {
    return static_cast<std::uint16_t>(2 * position + candidate);
}

// Per required position, its limb choices in order of preference.
using CandidateTable = std::vector<std::vector<LimbCandidate>>;

// The events of one class, in the order the planner takes them.
template <class Before>
std::vector<std::size_t> events_of_class(const std::vector<StrokeClass>& classes, std::size_t count,
                                         StrokeClass wanted, Before before) {
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < count; ++i) {
        if (classes[i] == wanted)
            chosen.push_back(i);
    }
    std::stable_sort(chosen.begin(), chosen.end(), before);
    return chosen;
}

// Required strokes are solved in time order, the lower kit piece first at one tick.
std::vector<std::size_t> required_in_order(const std::vector<StrokeClass>& classes,
                                           const std::vector<DrumHit>& events) {
    // The position in this list becomes the variable number in the graph. Ending on the event
    // index makes the order total, so equal input gives equal positions.
    return events_of_class(classes, events.size(), StrokeClass::Required,
                           [&](std::size_t a, std::size_t b) {
                               const DrumHit& x = events[a];
                               const DrumHit& y = events[b];
                               if (x.tick != y.tick)
                                   return x.tick < y.tick;
                               if (x.kit_piece != y.kit_piece)
                                   return x.kit_piece < y.kit_piece;
                               return a < b;
                           });
}

// Optional strokes are placed loudest first, so a crowded passage drops its quietest notes.
std::vector<std::size_t> optional_in_order(const std::vector<StrokeClass>& classes,
                                           const std::vector<DrumHit>& events) {
    // An early entry can shut out a later one: velocity 30 at tick 960 is tried before velocity 20
    // at tick 120.
    return events_of_class(classes, events.size(), StrokeClass::Optional,
                           [&](std::size_t a, std::size_t b) {
                               const DrumHit& x = events[a];
                               const DrumHit& y = events[b];
                               if (x.velocity != y.velocity)
                                   return x.velocity > y.velocity;
                               if (x.tick != y.tick)
                                   return x.tick < y.tick;
                               return a < b;
                           });
}

// Every limb that may play each required stroke, with the claims it would make.
std::expected<CandidateTable, DrumKitError>
required_candidates(const KitContext& context, const std::vector<DrumHit>& events,
                    const std::vector<std::size_t>& required, WorkCounter& work) {
    CandidateTable table;
    table.reserve(required.size());
    for (const std::size_t e : required) {
        // The duty depends on the event alone, so one result serves all its limbs. Any error here
        // ends planning, since a required stroke cannot be left out.
        auto duty = hi_hat_intervals(context, events[e], e);
        if (!duty)
            return std::unexpected(duty.error());
        std::vector<LimbCandidate> candidates;
        for (const DrumLimb limb :
             drum_limb_choices(events[e].kit_piece, context.model.double_kick)) {
            if (!work.charge())
                return out_of_work();
            auto claims = stroke_claims(context, events[e], *duty, limb);
            if (!claims)
                return std::unexpected(claims.error());
            candidates.push_back({PlannedStroke{*duty, e, limb}, *claims});
        }
        table.push_back(std::move(candidates));
    }
    if (table.size() != required.size())
        return std::unexpected(
            DrumKitError::invalid_setup("required candidate table has a different length"));
    return table;
}

// Choices per position, parallel to the table; the solver needs them to know which positions have
// only one.
std::expected<std::vector<std::size_t>, DrumKitError> candidate_counts(const CandidateTable& table,
                                                                       WorkCounter& work) {
    std::vector<std::size_t> counts;
    counts.reserve(table.size());
    for (std::size_t p = 0; p < table.size(); ++p) {
        if (!work.charge())
            return out_of_work();
        counts.push_back(table[p].size());
    }
    if (counts.size() > max_drum_kit_events)
        return std::unexpected(DrumKitError::too_many_events());
    return counts;
}

// The clauses of the required strokes: a position with one choice cannot take the second, and
// no two choices whose claims conflict are taken together.
std::expected<ImplicationGraph, DrumKitError>
required_implications(const KitContext& context, const CandidateTable& table,
                      const std::vector<std::size_t>& counts,
                      const std::vector<std::size_t>& required, WorkCounter& work) {
    const std::size_t n = required.size();
    // With no required strokes the graph has no positions, and the loops below do nothing.
    ImplicationGraph graph = ImplicationGraph::with_positions(n);
    for (std::size_t p = 0; p < n; ++p) {
        if (!work.charge())
            return out_of_work();
        // A stroke without any limb makes the whole plan impossible, and the error names its event
        // rather than its position.
        if (counts[p] == 0)
            return std::unexpected(DrumKitError::no_witness(required[p]));
        if (counts[p] > 2)
            return std::unexpected(
                DrumKitError::invalid_setup("required 2SAT solver needs at most two limb choices"));
        // Taking the second choice would imply the first, its own opposite, so the second can
        // never hold. For position 4 this is the edge from 9 to 8.
        if (counts[p] == 1) {
            // The missing second choice is impossible.
            OSTINEL_TRY(add_implication(graph, literal(p, 1), literal(p, 0), work));
        }
    }

    // Visits each pair of positions once, with up to four combinations of limbs per pair. The work
    // therefore grows with the square of the required strokes.
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            for (std::size_t a = 0; a < table[i].size(); ++a) {
                for (std::size_t b = 0; b < table[j].size(); ++b) {
                    auto compatible =
                        claims_compatible(context, table[j][b].claims, table[i][a].claims, work);
                    if (!compatible)
                        return std::unexpected(compatible.error());
                    if (*compatible)
                        continue;
                    // A conflict between x and y becomes two edges, each the contrapositive of the
                    // other, and the solver needs both. For choice 1 of position 0 and choice 0 of
                    // position 2, x is 1 and y is 4, giving 1 to 5 and 4 to 0. If position 2 has
                    // one choice only, its edge from 5 back to 4 completes the chain 1, 5, 4, 0,
                    // which rules out choice 1 of position 0.
                    const std::uint16_t x = literal(i, a);
                    const std::uint16_t y = literal(j, b);
                    OSTINEL_TRY(add_implication(graph, x, y ^ 1u, work));
                    OSTINEL_TRY(add_implication(graph, y, x ^ 1u, work));
                }
            }
        }
    }
    return graph;
}

// The required strokes as the solver chose them, in solving order.
std::expected<void, DrumKitError> place_required(const ImplicationGraph& graph,
                                                 const std::vector<std::size_t>& counts,
                                                 const CandidateTable& table,
                                                 const std::vector<std::size_t>& required,
                                                 WorkCounter& work, DrumLimbPlan& plan) {
    const std::size_t n = required.size();
    auto choices = solve_required_two_sat(graph, counts, work);
    if (!choices) {
        // Running out of work says nothing about playability, so it is kept apart from a proven
        // contradiction.
        if (choices.error().kind == TwoSatFailure::Kind::WorkBudget)
            return out_of_work();
        const std::size_t p = choices.error().position;
        // The solver speaks in positions; the caller needs the event index behind it. A position
        // out of range is reported as event 0.
        return std::unexpected(DrumKitError::no_witness(p < n ? required[p] : 0));
    }
    for (std::size_t p = 0; p < n; ++p) {
        if (!work.charge())
            return out_of_work();
        // Each choice is 0 or 1 and indexes the candidates of its position directly.
        plan.strokes.push_back(table[p][(*choices)[p]].stroke);
    }
    return {};
}

// Each optional stroke takes the first limb that fits beside every stroke placed so far; one
// that fits nowhere, or whose hi-hat duty the kit cannot give, is left out.
std::expected<void, DrumKitError> place_optional(const KitContext& context,
                                                 const std::vector<DrumHit>& events,
                                                 const std::vector<std::size_t>& optional,
                                                 WorkCounter& work, DrumLimbPlan& plan) {
    for (const std::size_t e : optional) {
        auto duty = hi_hat_intervals(context, events[e], e);
        if (!duty) {
            // Only these two errors mean that the kit cannot give the stroke. Others, such as an
            // interval overflow, still fail the whole plan.
            const DrumKitError::Kind kind = duty.error().kind;
            if (kind == DrumKitError::Kind::HiHatUndeclared ||
                kind == DrumKitError::Kind::UnsupportedChoke) {
                plan.omitted.push_back(e);
                continue;
            }
            return std::unexpected(duty.error());
        }
        bool placed = false;
        for (const DrumLimb limb :
             drum_limb_choices(events[e].kit_piece, context.model.double_kick)) {
            if (!work.charge())
                return out_of_work();
            const PlannedStroke stroke{*duty, e, limb};
            // The strokes compared against include the required ones and every optional one
            // accepted earlier. Adding only what fits keeps the plan free of conflicts after each
            // step.
            auto fits = compatible_with_plan(context, events, plan.strokes, stroke, work);
            if (!fits)
                return std::unexpected(fits.error());
            if (*fits) {
                plan.strokes.push_back(stroke);
                placed = true;
                // The first fitting limb is final; earlier placements are not reconsidered to make
                // room for a later stroke.
                break;
            }
        }
        if (!placed)
            plan.omitted.push_back(e);
    }
    return {};
}

// The plan in the order it is read: strokes by tick, omitted events ascending.
void finish_limb_plan(const std::vector<DrumHit>& events, std::size_t required_count,
                      const WorkCounter& work, DrumLimbPlan& plan) {
    // Until here the strokes stand in solving order, with the optional ones appended by loudness.
    // Equal ticks fall back to the event index, so hits of one chord keep their input order.
    std::stable_sort(plan.strokes.begin(), plan.strokes.end(),
                     [&](const PlannedStroke& a, const PlannedStroke& b) {
                         const base::Tick ta = events[a.event].tick;
                         const base::Tick tb = events[b.event].tick;
                         if (ta != tb)
                             return ta < tb;
                         return a.event < b.event;
                     });
    std::sort(plan.omitted.begin(), plan.omitted.end());
    plan.required_count = required_count;
    // Read after all placing is done, so the figure covers both the required and the optional
    // strokes.
    plan.work_used = work.used;
    plan.simplified = !plan.omitted.empty();
}

} // namespace

// Either every required stroke gets a limb or the call fails; only optional strokes can end up in
// omitted. Validation runs first because the later steps index the classes by event and rely on
// the model's bounds.
std::expected<DrumLimbPlan, DrumKitError> plan_drum_limbs(const DrumKitModel& model,
                                                          const sequencer::Song& song, float tempo,
                                                          const std::vector<DrumHit>& events,
                                                          float tempo_ceiling) {
    auto classes = validate_drum_kit_model(model, song, tempo, events, tempo_ceiling);
    if (!classes)
        return std::unexpected(classes.error());
    const KitContext context{model, song, tempo_ceiling};
    // One budget covers the whole run, so work spent on the required strokes leaves less for the
    // optional ones.
    WorkCounter work{0, model.work_budget};

    const std::vector<std::size_t> required = required_in_order(*classes, events);
    if (required.size() > max_drum_kit_events)
        return std::unexpected(DrumKitError::too_many_events());
    auto table = required_candidates(context, events, required, work);
    if (!table)
        return std::unexpected(table.error());
    auto counts = candidate_counts(*table, work);
    if (!counts)
        return std::unexpected(counts.error());
    auto graph = required_implications(context, *table, *counts, required, work);
    if (!graph)
        return std::unexpected(graph.error());

    DrumLimbPlan plan;
    plan.strokes.reserve(events.size());
    // Required strokes go in first, since optional ones are tested against whatever the plan
    // already holds.
    OSTINEL_TRY(place_required(*graph, *counts, *table, required, work, plan));
    OSTINEL_TRY(place_optional(context, events, optional_in_order(*classes, events), work, plan));
    // An empty song section gives an empty plan, but hits that all had to be dropped are an error.
    // This happens, for instance, when every hit is an optional piece 3 stroke and the hi-hat
    // state is undeclared.
    if (!events.empty() && plan.strokes.empty())
        return std::unexpected(DrumKitError::no_playable_strokes());
    finish_limb_plan(events, required.size(), work, plan);
    return plan;
}

// Works out classes, limb choices and hi-hat duties afresh instead of taking them from the plan.
// Any plan that keeps the rules passes: strokes may come in any order, and an omitted optional
// stroke need not be shown to be unplaceable.
std::expected<void, DrumKitError> verify_drum_limb_plan(const DrumKitModel& model,
                                                        const sequencer::Song& song, float tempo,
                                                        const std::vector<DrumHit>& events,
                                                        const DrumLimbPlan& plan,
                                                        float tempo_ceiling) {
    auto classes = validate_drum_kit_model(model, song, tempo, events, tempo_ceiling);
    if (!classes)
        return std::unexpected(classes.error());
    const KitContext context{model, song, tempo_ceiling};
    WorkCounter work{0, model.work_budget};

    // Marks events used by either list, so one event cannot be played twice, omitted twice, or
    // both played and omitted.
    std::vector<bool> covered(events.size(), false);
    std::vector<PlannedStroke> accepted;
    accepted.reserve(plan.strokes.size());
    for (const PlannedStroke& stroke : plan.strokes) {
        // The index comes from the plan, so it is tested before it reaches events or covered.
        if (stroke.event >= events.size())
            return std::unexpected(DrumKitError::invalid_witness("event index"));
        const DrumHit& event = events[stroke.event];
        if (covered[stroke.event] ||
            !drum_limb_choices(event.kit_piece, model.double_kick).contains(stroke.limb))
            return std::unexpected(
                DrumKitError::invalid_witness("duplicate, limb, or hi-hat duty"));
        auto duty = hi_hat_intervals(context, event, stroke.event);
        if (!duty)
            return std::unexpected(duty.error());
        // The stored duty has to match before the next step, because compatible_with_plan builds
        // its claims from it. A changed duty could otherwise hide a conflict.
        if (*duty != stroke.hi_hat)
            return std::unexpected(
                DrumKitError::invalid_witness("duplicate, limb, or hi-hat duty"));
        // Comparing only with strokes accepted so far still tests each pair once. The counter here
        // starts at zero, and exhausting it fails the check even if no conflict was found.
        auto fits = compatible_with_plan(context, events, accepted, stroke, work);
        if (!fits)
            return std::unexpected(fits.error());
        if (!*fits)
            return std::unexpected(
                DrumKitError::invalid_witness("recovery, travel, or hi-hat conflict"));
        covered[stroke.event] = true;
        accepted.push_back(stroke);
    }
    for (const std::size_t e : plan.omitted) {
        // Required events may not be omitted. The range test stands first because the other two
        // index by e.
        if (e >= events.size() || covered[e] || (*classes)[e] != StrokeClass::Optional)
            return std::unexpected(
                DrumKitError::invalid_witness("omitted required or duplicate event"));
        covered[e] = true;
    }
    const auto required = static_cast<std::uint64_t>(
        std::count(classes->begin(), classes->end(), StrokeClass::Required));
    const bool all_covered = std::all_of(covered.begin(), covered.end(), [](bool c) { return c; });
    // Each event must be accounted for, and the plan's summary must agree with its lists: with 10
    // events, 7 of them required, and 2 omitted, required_count is 7, simplified is true and 8
    // strokes are present. work_used is only held against the budget, not compared with the work
    // done here.
    if (!all_covered || plan.work_used > model.work_budget || plan.required_count != required ||
        plan.simplified != !plan.omitted.empty() || (!events.empty() && plan.strokes.empty()))
        return std::unexpected(DrumKitError::invalid_witness("score coverage"));
    return {};
}

} // namespace arranger
