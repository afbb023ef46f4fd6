/*
 * Rebuilds the picked gestures of a performance under explicit control instructions. Candidate
 * gestures, called roles, are gathered for each controlled span from the assembled span its origin
 * names; three admission passes then thin them, and the survivors are written out with fresh ids.
 * The first role of each span is its entry and must survive: a pass fails where an entry cannot
 * fit, whereas other roles yield and are recorded as omissions. The passes share one role list,
 * and the last also fills a parallel list of note ends that the output step reads by the same
 * indexes.
 */
#include "arranger/guitar/compose/controls/gestures.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "arranger/guitar/comping_lane.hpp"
#include "arranger/guitar/compose/controls/timeline.hpp"
#include "arranger/guitar/strum_plan.hpp"

namespace arranger {
namespace {

// Limits the notes visited over all rounds of gate admission together, not in a single round.
constexpr std::uint64_t gate_scan_budget = 4'000'000;
constexpr GuitarTick tick_max = std::numeric_limits<GuitarTick>::max();

/// One candidate gesture with copies of its notes.
struct GuitarRole {
    GuitarGesture gesture;
    std::vector<GuitarNote> notes;
    // Marks the role that opens its span; the passes report an error instead of dropping it.
    bool entry = false;
};

// Branches on direction so that neither difference goes below zero. A tick of 500 moved from 480
// to 960 becomes 980.
GuitarTick shifted(GuitarTick t, GuitarTick from, GuitarTick to) {
    return to >= from ? t + (to - from) : t - (from - to);
}

// Moves copies as one block, so the offsets inside a sweep survive: onsets 480 and 490 of a
// gesture at 480 become 1920 and 1930 when it is placed at 1920. The gesture's index and note ids
// still belong to the assembled performance until emit replaces them.
GuitarRole place_captured_role(const GuitarGesture& gesture, const std::vector<GuitarNote>& notes,
                               GuitarTick tick, std::uint64_t j, const HarmonicSpan& span) {
    GuitarRole role;
    role.gesture = gesture;
    role.gesture.tick = tick;
    role.gesture.last_onset = shifted(gesture.last_onset, gesture.tick, tick);
    role.gesture.span_index = j;
    for (GuitarNote note : notes) {
        note.onset = shifted(note.onset, gesture.tick, tick);
        note.end = shifted(note.end, gesture.tick, tick);
        note.span_index = j;
        note.span_id = span.chord_id;
        note.section_id = span.section_id;
        role.notes.push_back(std::move(note));
    }
    return role;
}

// Compares sets of strings, so a string struck twice counts once, and a missing or an additional
// string makes the result false. Pitches are not looked at.
bool role_strikes_voicing(const std::vector<GuitarNote>& notes, const HarmonicSpan& span) {
    std::set<std::uint8_t> struck;
    for (const GuitarNote& n : notes)
        struck.insert(n.string);
    std::set<std::uint8_t> voiced;
    for (std::uint8_t s = 0; s < 6; ++s) {
        if (span.strings[s].sounds())
            voiced.insert(s);
    }
    return struck == voiced;
}

// Keeps references to its arguments and therefore must not outlive the call that creates it. The
// tempo ceiling is taken at construction, so the performance needs its physical data before then.
class Composer {
public:
    Composer(const GuitarPerformance& assembled, const std::vector<std::uint64_t>& origins,
             GuitarPerformance& p, ControlEntryContext& context, bool relaxed)
        : a_(assembled), origins_(origins), p_(p), context_(context), relaxed_(relaxed),
          ceiling_(physical_tempo_ceiling(p)) {}

    // Notes and gestures reach the performance only after all passes succeed, but omissions are
    // written along the way, so a failed run can leave omissions behind. Gate admission has to
    // come last because its note ends match the role list only as long as no role is removed
    // afterwards.
    GuitarResult<void> run() {
        if (auto r = gather_roles(); !r)
            return r;
        if (auto r = admit_against_controls(); !r)
            return r;
        if (auto r = admit_loop(); !r)
            return r;
        if (auto r = admit_gates(); !r)
            return r;
        emit();
        return {};
    }

private:
    // Indexes without a check, which gather_roles makes valid by testing each span's source index
    // first.
    const GuitarOptions& options_of(std::uint64_t span) const {
        return p_.sources[p_.spans[span].source_index].options;
    }
    // Millisecond limits are converted at the tempo ceiling, not at the performance's own tempo.
    GuitarTick ticks(double ms) const {
        return guitar_ms_to_ticks(ms, ceiling_, p_.ticks_per_quarter);
    }
    void record(const GuitarRole& role, const char* reason) {
        p_.witness.omissions.push_back(
            {p_.spans[role.gesture.span_index].chord_id, reason, role.gesture.tick});
    }

    // Ids with no note are skipped, and with duplicate ids the first note wins because emplace
    // keeps the existing entry.
    std::vector<GuitarNote> notes_of(const GuitarGesture& g) const {
        std::vector<GuitarNote> out;
        for (std::uint64_t id : g.note_ids) {
            const auto found = note_index_.find(id);
            if (found != note_index_.end())
                out.push_back(a_.notes[found->second]);
        }
        return out;
    }

    GuitarResult<void> gather_roles() {
        for (std::size_t k = 0; k < a_.notes.size(); ++k)
            note_index_.emplace(a_.notes[k].id, k);
        // Grouping the gestures once avoids a search through the whole list for each controlled
        // span. Their captured order is kept.
        std::vector<std::vector<std::size_t>> span_gestures(a_.spans.size());
        for (std::size_t g = 0; g < a_.gestures.size(); ++g) {
            if (a_.gestures[g].span_index < a_.spans.size())
                span_gestures[a_.gestures[g].span_index].push_back(g);
        }
        if (origins_.size() != p_.spans.size())
            return std::unexpected(performance_error("controlled span without origin"));
        std::uint64_t role_notes = 0;
        for (std::uint64_t j = 0; j < p_.spans.size(); ++j) {
            const HarmonicSpan& span = p_.spans[j];
            // Several controlled spans can share one origin, for example when a control divides a
            // chord, and each then draws on the same gestures.
            const std::uint64_t o = origins_[j];
            if (o >= a_.spans.size() || span.source_index >= p_.sources.size())
                return std::unexpected(performance_error("controlled span origin"));
            const std::vector<std::size_t>& own = span_gestures[o];
            std::optional<GuitarRole> template_role;
            // The origin's first gesture becomes the template only if it strikes exactly the
            // sounding strings of the voicing.
            if (!own.empty()) {
                const GuitarGesture& g0 = a_.gestures[own.front()];
                std::vector<GuitarNote> notes = notes_of(g0);
                if (role_strikes_voicing(notes, a_.spans[o]))
                    template_role = GuitarRole{g0, std::move(notes), false};
            }
            // Strict mode needs a template for each span, even one that would not use it.
            if (!template_role && !relaxed_)
                return std::unexpected(GuitarError{GuitarError::IncompleteControlledTemplate{}});

            std::vector<GuitarRole> roles;
            for (std::size_t g : own) {
                const GuitarGesture& gesture = a_.gestures[g];
                // Gestures outside the span or inside a control are left out without an omission
                // record; a struck control gets its own strike below.
                if (gesture.tick < span.start || gesture.tick >= span.end ||
                    control_containing(p_.instructions, gesture.tick) != nullptr) {
                    continue;
                }
                roles.push_back(
                    place_captured_role(gesture, notes_of(gesture), gesture.tick, j, span));
            }
            // Only a struck control that begins exactly with the span produces a strike; one
            // already running from an earlier span does not strike again.
            const GuitarInstruction* at_start = control_containing(p_.instructions, span.start);
            if (at_start != nullptr && at_start->start == span.start &&
                is_struck_control(at_start->kind)) {
                GuitarRole strike;
                if (template_role) {
                    strike = place_captured_role(template_role->gesture, template_role->notes,
                                                 span.start, j, span);
                } else {
                    // Reached only in relaxed mode, where the canonical score replaces the missing
                    // template.
                    auto entry = compose_control_entry(context_, a_, o, span.start);
                    if (!entry)
                        return std::unexpected(entry.error());
                    strike = place_captured_role(entry->gesture, entry->notes, span.start, j, span);
                }
                set_strike_ends(strike, *at_start, span);
                roles.push_back(std::move(strike));
            }
            // The strike was appended last but sits at the span start, so sorting brings it to the
            // front, where it becomes the entry.
            std::stable_sort(roles.begin(), roles.end(),
                             [](const GuitarRole& x, const GuitarRole& y) {
                                 return x.gesture.tick < y.gesture.tick;
                             });
            if (!roles.empty()) {
                // The opening role must sound the whole voicing, so a partial pick in that place
                // is exchanged for the template at the same tick.
                if (template_role && !role_strikes_voicing(roles.front().notes, span)) {
                    roles.front() =
                        place_captured_role(template_role->gesture, template_role->notes,
                                            roles.front().gesture.tick, j, span);
                }
                roles.front().entry = true;
            } else if (at_start != nullptr) {
                // With a control covering the start and no role in the span, nothing gives the
                // chord an attack, so it cannot be introduced.
                return std::unexpected(source_composition_error(
                    "a suppressed source has no captured preceding guitar strike"));
            } else if (!template_role) {
                return std::unexpected(
                    source_composition_error("uncontrolled picked span has no captured attack"));
            } else {
                // No captured gesture fell inside this span, so the template is struck at its
                // start.
                roles.push_back(place_captured_role(template_role->gesture, template_role->notes,
                                                    span.start, j, span));
                roles.front().entry = true;
            }
            for (GuitarRole& role : roles) {
                role_notes += role.notes.size();
                if (role_notes > max_guitar_list_entries)
                    return std::unexpected(
                        bounded_preparation_error("controlled guitar event capacity"));
                roles_.push_back(std::move(role));
            }
        }
        return {};
    }

    // A hold rings to the boundary of its chain, or to the control's own end if no chain is found.
    // Strikes from a chart-pulse source keep their captured lengths. Others get a share of a
    // quarter note but at least the minimum gate: 480 ticks at 95 percent give 456.
    void set_strike_ends(GuitarRole& strike, const GuitarInstruction& control,
                         const HarmonicSpan& span) {
        if (control.kind == control_hold) {
            const HoldChain chain = find_hold_chain(p_.instructions, control.start);
            const GuitarTick end = chain.found ? chain.boundary : control.end;
            for (GuitarNote& n : strike.notes)
                n.end = end;
            return;
        }
        const CapturedGuitarSource& source = p_.sources[span.source_index];
        if (source.chart_pulse != no_chart_pulse)
            return;
        const GuitarTick gate = std::max<GuitarTick>(strike_gate_percent(source.pattern_family) *
                                                         GuitarTick{p_.ticks_per_quarter} / 100,
                                                     ticks(source.options.minimum_gate_ms));
        for (GuitarNote& n : strike.notes)
            n.end = n.onset > tick_max - gate ? tick_max : n.onset + gate;
    }

    // An attack inside a control must begin on the control's first tick, be of a struck kind and
    // finish its sweep before the control ends. Outside, the sweep must finish before the next
    // control: with one at 1920, a last onset of 1919 fits and 1920 does not. The search relies on
    // controls sorted by start.
    bool attack_fits_controls(GuitarTick tick, GuitarTick last_onset) const {
        const std::vector<GuitarInstruction>& controls = p_.instructions;
        if (const GuitarInstruction* c = control_containing(controls, tick)) {
            return tick == c->start && last_onset < c->end && is_struck_control(c->kind);
        }
        const auto next =
            std::partition_point(controls.begin(), controls.end(),
                                 [&](const GuitarInstruction& c) { return c.start <= tick; });
        return next == controls.end() || last_onset < next->start;
    }

    // Measures from the earlier role's last note to the later role's first, with time added for
    // each string crossed. At 30 ms plus 5 ms per string, going from string 5 to string 0 needs 55
    // ms. For a wrap, the later onset is moved on by one full length.
    bool one_pick_recovery_fits(const GuitarRole& earlier, const GuitarRole& later,
                                bool wrap) const {
        if (earlier.notes.empty() || later.notes.empty())
            return true;
        const GuitarOptions& o = options_of(earlier.gesture.span_index);
        const int strings =
            std::abs(int{later.notes.front().string} - int{earlier.notes.back().string});
        const GuitarTick recovery = ticks(
            o.pick_recovery_ms + static_cast<double>(o.pick_recovery_per_string_ms) * strings);
        GuitarTick onset = later.notes.front().onset;
        if (wrap)
            onset = onset > tick_max - p_.length ? tick_max : onset + p_.length;
        const GuitarTick last = earlier.notes.back().onset;
        return onset >= (last > tick_max - recovery ? tick_max : last + recovery);
    }

    GuitarResult<void> admit_against_controls() {
        std::vector<GuitarRole> accepted;
        for (GuitarRole& role : roles_) {
            if (!attack_fits_controls(role.gesture.tick, role.gesture.last_onset)) {
                if (role.entry) {
                    return std::unexpected(physical_witness_error(
                        role.gesture.tick,
                        "complete captured guitar sweep does not fit the instruction boundary"));
                }
                record(role, "captured role yields to the explicit attack boundary");
                continue;
            }
            if (role.entry) {
                // An entry pushes out as many preceding optional roles as it needs, since removing
                // one may expose another that is still too close. The loop stops at an earlier
                // entry.
                while (!accepted.empty() && !accepted.back().entry &&
                       !one_pick_recovery_fits(accepted.back(), role, false)) {
                    record(accepted.back(),
                           "captured optional role yields to the exact instruction strike and "
                           "pick recovery");
                    accepted.pop_back();
                }
            }
            // If an entry still conflicts here, the role before it is an entry as well, and
            // neither may yield. An optional role simply gives way itself.
            if (!accepted.empty() && !one_pick_recovery_fits(accepted.back(), role, false)) {
                if (role.entry) {
                    return std::unexpected(physical_witness_error(
                        role.gesture.tick,
                        "captured harmonic entries cannot satisfy one-pick recovery at the "
                        "instruction"));
                }
                record(role, "captured role cannot fit after the instruction strike");
                continue;
            }
            accepted.push_back(std::move(role));
        }
        roles_ = std::move(accepted);
        return {};
    }

    GuitarResult<void> admit_loop() {
        if (!p_.witness.loops)
            return {};
        // The front role is the first span's entry, so the last role has to yield. At least two
        // roles are required, which keeps a lone role from being measured against itself.
        while (roles_.size() >= 2 && !one_pick_recovery_fits(roles_.back(), roles_.front(), true)) {
            if (roles_.back().entry) {
                return std::unexpected(physical_witness_error(
                    0, "controlled cyclic harmonic entries cannot satisfy one-pick recovery"));
            }
            record(roles_.back(),
                   "captured final role yields to the actual controlled loop boundary");
            roles_.pop_back();
        }
        return {};
    }

    // Repeats until a round removes nothing, because dropping a role changes deadlines and string
    // neighbours for the rest. Each further round has at least one role fewer, so the loop ends.
    GuitarResult<void> admit_gates() {
        const GuitarTick repluck = ticks(10);
        std::uint64_t scanned = 0;
        while (true) {
            for (const GuitarRole& role : roles_)
                scanned += role.notes.size();
            if (scanned > gate_scan_budget)
                return std::unexpected(
                    bounded_preparation_error("controlled gate admission scan budget"));
            // Keeps the first onset of each span, ordered by span index. A span whose roles have
            // no notes is absent, so its neighbours are treated as adjacent.
            std::map<std::uint64_t, GuitarTick> first_onset;
            for (const GuitarRole& role : roles_) {
                if (!role.notes.empty())
                    first_onset.emplace(role.gesture.span_index, role.notes.front().onset);
            }
            // Starts from the span's end and is shortened below when the hand must leave early for
            // the next shape.
            std::vector<GuitarTick> deadline(p_.spans.size());
            for (std::size_t s = 0; s < p_.spans.size(); ++s)
                deadline[s] = p_.spans[s].end;
            for (auto it = first_onset.begin(); it != first_onset.end(); ++it) {
                auto next = std::next(it);
                GuitarTick onset = 0;
                if (next != first_onset.end()) {
                    onset = next->second;
                } else if (p_.witness.loops) {
                    // In a loop the last span prepares for the first one a full length later;
                    // without a loop it keeps its own end.
                    next = first_onset.begin();
                    onset =
                        next->second > tick_max - p_.length ? tick_max : next->second + p_.length;
                } else {
                    break;
                }
                const GuitarTick prep =
                    ticks(material_preparation_ms(span_shape(p_.spans[it->first]),
                                                  span_shape(p_.spans[next->first]),
                                                  options_of(it->first))
                              .ms);
                // With a span end and next onset of 1920 and a preparation of 60 ticks, the
                // deadline becomes 1860.
                deadline[it->first] =
                    std::min(deadline[it->first], onset > prep ? onset - prep : 0);
            }

            std::vector<bool> must_go(roles_.size(), false);
            gated_.assign(roles_.size(), {});
            // Walking backwards, this holds for each string the nearest later onset and the role
            // that owns it.
            std::array<std::optional<std::pair<GuitarTick, std::size_t>>, 6> later{};
            for (std::size_t r = roles_.size(); r-- > 0;) {
                const GuitarRole& role = roles_[r];
                const std::uint64_t a = role.gesture.span_index;
                const GuitarTick gate = ticks(options_of(a).minimum_gate_ms);
                for (const GuitarNote& n : role.notes) {
                    const GuitarTick limit = std::min(deadline[a], n.end);
                    const GuitarTick need = n.onset > tick_max - gate ? tick_max : n.onset + gate;
                    GuitarTick cut = limit;
                    bool role_goes = false;
                    const auto& next = later[n.string % 6];
                    if (next) {
                        const GuitarTick v = next->first;
                        cut = std::min(v > repluck ? v - repluck : 0, limit);
                        if (cut < need) {
                            // When a later onset leaves too little room, the later role yields
                            // unless it is an entry or this note's own limit is already too short.
                            // With onset 0, gate 50, a next onset of 40 and a repluck gap of 10,
                            // the cut is 30, so a later optional role goes.
                            if (limit < need || roles_[next->second].entry)
                                role_goes = true;
                            else
                                must_go[next->second] = true;
                        }
                    } else {
                        role_goes = limit < need;
                    }
                    if (role_goes) {
                        if (role.entry) {
                            return std::unexpected(physical_witness_error(
                                n.onset, "captured complete instruction entry cannot keep its "
                                         "minimum gate and real hand-change preparation"));
                        }
                        must_go[r] = true;
                    }
                    // Pushed once per note in note order, so emit can pair each end with its note.
                    gated_[r].push_back(cut);
                    later[n.string % 6] = std::make_pair(n.onset, r);
                }
            }
            // Nothing was removed in this round, so the recorded ends still line up with the
            // roles.
            if (std::none_of(must_go.begin(), must_go.end(), [](bool b) { return b; }))
                return {};
            std::vector<GuitarRole> kept;
            for (std::size_t r = 0; r < roles_.size(); ++r) {
                if (must_go[r]) {
                    // The omission is recorded while the role is still in the list.
                    record(roles_[r], "captured role yields to instruction gates, same-string "
                                      "recovery and actual hand preparation");
                } else {
                    kept.push_back(std::move(roles_[r]));
                }
            }
            roles_ = std::move(kept);
        }
    }

    void emit() {
        for (std::size_t g = 0; g < roles_.size(); ++g) {
            GuitarGesture gesture = roles_[g].gesture;
            gesture.index = g;
            // The captured ids point into the assembled performance and would name the wrong notes
            // here.
            gesture.note_ids.clear();
            for (std::size_t k = 0; k < roles_[g].notes.size(); ++k) {
                GuitarNote note = roles_[g].notes[k];
                note.end = gated_[g][k];
                note.gesture_index = g;
                // A gesture names its notes by id, so each note's id is its position here;
                // `order` keeps the captured identity.
                note.id = p_.notes.size();
                gesture.note_ids.push_back(note.id);
                p_.notes.push_back(std::move(note));
            }
            p_.gestures.push_back(std::move(gesture));
        }
    }

    const GuitarPerformance& a_;
    const std::vector<std::uint64_t>& origins_;
    GuitarPerformance& p_;
    ControlEntryContext& context_;
    bool relaxed_;
    float ceiling_;
    std::map<std::uint64_t, std::size_t> note_index_;
    std::vector<GuitarRole> roles_;
    // Indexed by role and then by note; rebuilt in each gate round.
    std::vector<std::vector<GuitarTick>> gated_;
};

} // namespace

// Percentage of a quarter note that an ordinary strike rings. Unlisted families get 85, which is
// 408 ticks at 480 per quarter.
std::uint32_t strike_gate_percent(std::uint8_t family) noexcept {
    switch (family) {
    case 3:
    case 4:
    case 6:
    case 10:
    case 11:
    case 19:
        return 55;
    case 8:
    case 13:
    case 25:
        return 95;
    case 14:
    case 15:
    case 16:
    case 17:
        return 40;
    default:
        return 85;
    }
}

// The performance must arrive with its spans, sources and instructions in place, and with one
// origin per span. Relaxed templates allow a struck control to fall back on the canonical score
// when its origin has no complete first gesture.
GuitarResult<void> compose_controlled_gestures(const GuitarPerformance& assembled,
                                               const std::vector<std::uint64_t>& origins,
                                               GuitarPerformance& performance,
                                               ControlEntryContext& context,
                                               bool relaxed_templates) {
    return Composer(assembled, origins, performance, context, relaxed_templates).run();
}

} // namespace arranger
