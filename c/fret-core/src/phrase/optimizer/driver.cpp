/*
 * Turns a list of steps into a scored arrangement, with or without a caller's rule on which
 * transitions are allowed. Both entry points run the same pipeline: validate, profile the
 * candidates, lay out the order, check the estimated work, build the edge tables, search them and
 * score the winner. A one-step phrase leaves the pipeline after profiling. A failed stage ends the
 * run with its error, so no partial plan is returned.
 */
#include "fret/phrase/optimizer/driver.hpp"

#include "base/error.hpp"
#include "fret/phrase/layout/ordering.hpp"
#include "fret/phrase/search/solver.hpp"

namespace fret {

namespace {

// A one-step phrase has no transition to weigh: the cheapest shape wins, the first on ties.
// A looping one must also be able to follow itself in time.
std::expected<std::size_t, ArrangementError> choose_single(const CandidateSets& sets,
                                                           const ArrangementBudgets& budgets,
                                                           const TransitionAdmission* admission) {
    // Admission can be absent as a null pointer or as an empty callable, which would throw if
    // called, so both are tested.
    const bool check_self = admission && *admission && budgets.cyclic;
    std::optional<std::size_t> best;
    for (const std::size_t v : sets.eligible[0]) {
        const VoicingProfile& p = sets.profiles[0][v];
        if (check_self && !(*admission)(0, 0, p.voicing, p.voicing))
            continue;
        if (!best || p.shape_cost < sets.profiles[0][*best].shape_cost)
            best = v;
    }
    // Reached when admission refused every eligible voicing its own repeat.
    if (!best)
        return std::unexpected(ArrangementError{ArrangementError::NoRoute{}});
    return *best;
}

std::expected<PhraseArrangement, ArrangementError> arrange(const std::vector<PhraseStep>& steps,
                                                           const ArrangementBudgets& budgets,
                                                           const TransitionAdmission* admission,
                                                           std::size_t step_limit,
                                                           const TransitionPlacement& placement) {
    // Later stages index with the locked voicing and read step 0 unchecked, so validation has to
    // come first.
    OSTINEL_TRY(validate_phrase_request(steps, budgets, step_limit));
    auto sets = build_candidate_sets(steps, budgets);
    if (!sets)
        return std::unexpected(sets.error());
    if (steps.size() == 1) {
        auto chosen = choose_single(*sets, budgets, admission);
        if (!chosen)
            return std::unexpected(chosen.error());
        // Both counters are zero because no edge table was built and no path searched.
        return score_phrase_plan(*sets, {*chosen}, budgets, 0, 0);
    }
    const PhraseLayout layout = order_phrase_layout(steps.size(), sets->eligible, budgets.cyclic);
    // The estimate ignores admission, so a phrase can be refused here before a single pair is
    // priced.
    OSTINEL_TRY(check_phrase_work(layout, sets->eligible, budgets));
    auto edges = admission
                     ? build_phrase_edges_with_timing(*sets, layout, budgets, *admission, placement)
                     : build_phrase_edges(*sets, layout, budgets);
    if (!edges)
        return std::unexpected(edges.error());
    auto path = search_phrase_path(*sets, layout, *edges, budgets);
    if (!path)
        return std::unexpected(path.error());
    return score_phrase_plan(*sets, path->selection, budgets, edges->evaluated, path->evaluations);
}

} // namespace

std::expected<PhraseArrangement, ArrangementError>
arrange_phrase(const std::vector<PhraseStep>& steps, const ArrangementBudgets& budgets,
               std::size_t step_limit) {
    return arrange(steps, budgets, nullptr, step_limit, {});
}

std::expected<PhraseArrangement, ArrangementError>
arrange_phrase_with_timing(const std::vector<PhraseStep>& steps, const ArrangementBudgets& budgets,
                           const TransitionAdmission& admission, std::size_t step_limit,
                           const TransitionPlacement& placement) {
    return arrange(steps, budgets, &admission, step_limit, placement);
}

} // namespace fret
