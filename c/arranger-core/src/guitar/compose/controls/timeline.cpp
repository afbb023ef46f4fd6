/*
 * Turns the comping instructions of a song into a flat list of guitar controls, then cuts the
 * harmonic spans and rests of an assembled part along that list. Both passes work alike: they
 * collect the ticks where something begins or ends, sort them, and decide each slice between two
 * neighbouring ticks once, with a little state carried from slice to slice. The list from
 * resolve_guitar_control_timeline is what build_controlled_spans expects as its controls. Neither
 * pass changes the assembled performance, and the origins of the result lead back into its spans.
 */
#include "arranger/guitar/compose/controls/timeline.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "arranger/guitar/comping_lane.hpp"

namespace arranger {
namespace {

GuitarError control_error(std::string text) {
    return {GuitarError::Control{std::move(text)}};
}

// Only the flag separates the two holds: control_hold_continuation gives hold(false), while
// control_hold, control_struck and any code without a case of its own give hold(true).
sequencer::PlaybackKind playback_kind(std::uint8_t code) {
    switch (code) {
    case control_hold_continuation:
        return sequencer::PlaybackKind::hold(false);
    case control_suppress_attacks:
        return sequencer::PlaybackKind::suppress_attacks();
    case control_silence:
        return sequencer::PlaybackKind::silence();
    case control_shot:
        return sequencer::PlaybackKind::shot();
    default:
        return sequencer::PlaybackKind::hold(true);
    }
}

// Looks only at the last interval that starts at or before the tick, so the list must be sorted
// and free of overlaps, as merged_intervals leaves it. Ends are exclusive: with [0, 4) and [8,
// 12), tick 4 is outside and tick 8 inside.
bool inside(const std::vector<GuitarRest>& intervals, GuitarTick tick) {
    const auto after = std::partition_point(intervals.begin(), intervals.end(),
                                            [&](const GuitarRest& r) { return r.start <= tick; });
    return after != intervals.begin() && tick < std::prev(after)->end;
}

// Intervals of different kinds may be merged into one that keeps the kind of the first, so callers
// should use only the start and end of the result.
std::vector<GuitarRest> rests_of(const GuitarPerformance& p,
                                 std::initializer_list<std::uint8_t> kinds) {
    std::vector<GuitarRest> out;
    for (const GuitarRest& rest : p.rests) {
        if (std::find(kinds.begin(), kinds.end(), rest.kind) != kinds.end())
            out.push_back(rest);
    }
    return merged_intervals(std::move(out));
}

std::vector<GuitarTick> distinct(std::vector<GuitarTick> ticks) {
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    return ticks;
}

bool is_hold_kind(std::uint8_t kind) {
    return kind == control_hold || kind == control_hold_continuation;
}

/// The assembled span that sounds at the tick: the last whose start is at most the tick, when
/// the tick lies before its end.
std::optional<std::uint64_t> span_at(const GuitarPerformance& p, GuitarTick tick) {
    // The binary search needs the spans in order of their start. The value returned is an index
    // into p.spans, not a source index.
    const auto after = std::partition_point(p.spans.begin(), p.spans.end(),
                                            [&](const HarmonicSpan& s) { return s.start <= tick; });
    if (after == p.spans.begin() || tick >= std::prev(after)->end)
        return std::nullopt;
    return static_cast<std::uint64_t>(std::prev(after) - p.spans.begin());
}

} // namespace

// Touching intervals are joined as well as overlapping ones: [0, 4) and [4, 8) become [0, 8).
// Taking the larger end keeps a nested interval from shortening the outer one, so [0, 10) and [2,
// 4) stay [0, 10).
std::vector<GuitarRest> merged_intervals(std::vector<GuitarRest> intervals) {
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const GuitarRest& a, const GuitarRest& b) { return a.start < b.start; });
    std::vector<GuitarRest> out;
    for (const GuitarRest& r : intervals) {
        if (!out.empty() && r.start <= out.back().end)
            out.back().end = std::max(out.back().end, r.end);
        else
            out.push_back(r);
    }
    return out;
}

// Returns a pointer into the caller's vector. Both passes compare these pointers to tell whether
// two slices lie in the same control, so the vector must not change while they are in use.
const GuitarInstruction* control_containing(const std::vector<GuitarInstruction>& controls,
                                            GuitarTick tick) {
    const auto after =
        std::partition_point(controls.begin(), controls.end(),
                             [&](const GuitarInstruction& c) { return c.start <= tick; });
    if (after == controls.begin() || tick >= std::prev(after)->end)
        return nullptr;
    return &*std::prev(after);
}

GuitarResult<std::vector<GuitarInstruction>>
resolve_guitar_control_timeline(const sequencer::Song& song, const GuitarPerformance& assembled) {
    auto normal =
        sequencer::build_playback_instructions(song.playback_instructions, song.length_ticks);
    if (!normal)
        return std::unexpected(source_composition_error(std::move(normal.error())));
    std::vector<GuitarInstruction> controls;
    for (const sequencer::PlaybackInstruction& i : *normal) {
        if (i.lane == sequencer::InstructionLane::Comping)
            controls.push_back(guitar_instruction(i));
    }
    // Slices in these rests become silence whatever control covers them.
    const std::vector<GuitarRest> silent =
        rests_of(assembled, {rest_disabled_source, rest_authored});
    std::vector<GuitarTick> ticks = {0, song.length_ticks};
    for (const GuitarInstruction& c : controls) {
        ticks.push_back(c.start);
        ticks.push_back(c.end);
    }
    for (const GuitarRest& r : silent) {
        ticks.push_back(r.start);
        ticks.push_back(r.end);
    }
    ticks = distinct(std::move(ticks));

    std::vector<sequencer::PlaybackInstruction> emitted;
    // This and last_control describe the last slice that was not silenced. Silent slices leave
    // them alone, so a control that resumes after a rest is still recognised as the same one.
    bool was_controlled = false;
    const GuitarInstruction* last_control = nullptr;
    // Remembers that a silence has cut a hold. With a hold on [0, 16) and a silent rest on [4, 8),
    // the slices come out as hold, silence and then suppressed attacks from 8 to 16, so the chord
    // is not struck again after the rest.
    bool carry = false;
    for (std::size_t k = 0; k + 1 < ticks.size(); ++k) {
        const GuitarTick l = ticks[k];
        const GuitarTick next = ticks[k + 1];
        const GuitarInstruction* control = control_containing(controls, l);
        if (control == nullptr || !was_controlled) {
            if (control != nullptr || was_controlled)
                carry = false;
        } else if (control != last_control) {
            // A continuation that starts exactly where the earlier hold ended belongs to the same
            // strike and inherits the carry; any other new control starts afresh.
            const bool continues = control->kind == control_hold_continuation &&
                                   is_hold_kind(last_control->kind) && last_control->end == l;
            if (!continues)
                carry = false;
        }
        std::optional<std::uint8_t> code;
        if (inside(silent, l)) {
            code = control_silence;
            if (control != nullptr && is_hold_kind(control->kind))
                carry = true;
        } else {
            was_controlled = control != nullptr;
            last_control = control;
            if (control != nullptr) {
                std::uint8_t p = control->kind;
                // A shot is struck only at its own start. The part left after a silent cut just
                // keeps new attacks away.
                if (p == control_shot && l != control->start) {
                    p = control_suppress_attacks;
                } else if ((p == control_hold_continuation || p == control_hold ||
                            p == control_struck) &&
                           carry) {
                    p = control_suppress_attacks;
                } else if (p == control_hold && l != control->start) {
                    p = control_hold_continuation;
                    carry = false;
                }
                code = p;
            }
        }
        // Time that is neither silenced nor controlled gets no instruction.
        if (!code)
            continue;
        if (emitted.size() >= max_resolved_controls)
            return std::unexpected(bounded_preparation_error("resolved guitar control capacity"));
        emitted.push_back({l, next, playback_kind(*code), sequencer::InstructionLane::Comping});
    }
    auto built = sequencer::build_playback_instructions(emitted, song.length_ticks);
    if (!built)
        return std::unexpected(source_composition_error(std::move(built.error())));
    std::vector<GuitarInstruction> out;
    out.reserve(built->size());
    for (const sequencer::PlaybackInstruction& i : *built)
        out.push_back(guitar_instruction(i));
    return out;
}

// Walks the slices and gives each one the assembled span that sounds there, if any. A strike
// captures the span under it and the control keeps that span: a hold on [0, 8) over spans [0, 4)
// and [4, 8) yields a single span [0, 8) taken from the first.
GuitarResult<ControlledSpans>
build_controlled_spans(const GuitarPerformance& assembled,
                       const std::vector<GuitarInstruction>& controls) {
    const std::vector<GuitarRest> disabled = rests_of(assembled, {rest_disabled_source});
    const std::vector<GuitarRest> no_chord = rests_of(assembled, {rest_no_chord});
    std::vector<GuitarTick> ticks = {0, assembled.length};
    for (const HarmonicSpan& s : assembled.spans) {
        ticks.push_back(s.start);
        ticks.push_back(s.end);
    }
    for (const GuitarInstruction& c : controls) {
        ticks.push_back(c.start);
        ticks.push_back(c.end);
    }
    for (const auto* list : {&disabled, &no_chord}) {
        for (const GuitarRest& r : *list) {
            ticks.push_back(r.start);
            ticks.push_back(r.end);
        }
    }
    ticks = distinct(std::move(ticks));

    ControlledSpans out;
    bool sounding = false;
    std::optional<std::uint64_t> current;
    // Tells whether there is a strike that a hold continuation may extend. Silence and leaving the
    // controls clear it.
    bool armed = false;
    const GuitarInstruction* previous = nullptr;
    for (std::size_t k = 0; k + 1 < ticks.size(); ++k) {
        const GuitarTick v = ticks[k];
        const GuitarTick next = ticks[k + 1];
        // The length is itself one of the ticks, so no slice crosses it; this stops at slices from
        // controls or rests that reach further.
        if (v >= assembled.length)
            break;
        const GuitarInstruction* control = control_containing(controls, v);
        bool sounds = false;
        bool fresh = false;
        if (control != previous && control != nullptr) {
            switch (control->kind) {
            case control_hold_continuation:
                if (previous == nullptr || previous->end != v || !is_hold_kind(previous->kind) ||
                    !armed) {
                    return std::unexpected(control_error(
                        "a performed hold continuation has no captured preceding strike"));
                }
                sounds = sounding;
                break;
            case control_hold:
            case control_shot:
            case control_struck:
                current = span_at(assembled, v);
                if (!current) {
                    return std::unexpected(control_error(
                        "an instruction strike needs its captured concrete guitar fingering"));
                }
                sounds = true;
                armed = true;
                // A hold or a shot always opens a new span, even on the chord already sounding,
                // whereas control_struck may lengthen the previous one.
                fresh = control->kind != control_struck;
                break;
            case control_suppress_attacks:
                sounds = sounding;
                armed = sounding;
                break;
            default:
                armed = false;
                break;
            }
        } else if (control != previous) {
            armed = false;
            current = span_at(assembled, v);
            sounds = current.has_value();
        } else if (control != nullptr) {
            sounds = sounding && control->kind != control_silence;
        } else {
            current = span_at(assembled, v);
            sounds = current.has_value();
        }
        if (sounds && current) {
            // The origin has to match too, so that two different assembled spans that merely touch
            // stay separate.
            const bool joins = !fresh && !out.spans.empty() && out.origins.back() == *current &&
                               out.spans.back().end == v;
            if (joins) {
                out.spans.back().end = next;
            } else {
                HarmonicSpan entry = assembled.spans[*current];
                entry.start = v;
                entry.end = next;
                out.spans.push_back(std::move(entry));
                out.origins.push_back(*current);
            }
        } else {
            sounds = false;
        }
        std::optional<std::uint8_t> rest;
        // The order sets the priority: a disabled source wins over an authored silence, and a
        // no-chord rest is recorded only where no captured chord is still sounding.
        if (inside(disabled, v))
            rest = rest_disabled_source;
        else if (control != nullptr && control->kind == control_silence)
            rest = rest_authored;
        else if (!sounds && inside(no_chord, v))
            rest = rest_no_chord;
        if (rest) {
            if (!out.rests.empty() && out.rests.back().kind == *rest && out.rests.back().end == v)
                out.rests.back().end = next;
            else
                out.rests.push_back({v, next, *rest});
        }
        sounding = sounds;
        previous = control;
        if (out.spans.size() > max_guitar_list_entries ||
            out.rests.size() > max_guitar_list_entries)
            return std::unexpected(bounded_preparation_error("controlled guitar span capacity"));
    }
    // Keeps only the sources still in use, numbered by first appearance: spans naming 5, 2, 5
    // become 0, 1, 0. The new number is the size of out.sources before the source is appended.
    std::map<std::uint64_t, std::uint64_t> renumbered;
    for (HarmonicSpan& span : out.spans) {
        if (span.source_index >= assembled.sources.size())
            return std::unexpected(performance_error("span names no captured source"));
        const auto [it, added] = renumbered.emplace(span.source_index, out.sources.size());
        if (added)
            out.sources.push_back(assembled.sources[span.source_index]);
        span.source_index = it->second;
    }
    return out;
}

} // namespace arranger
