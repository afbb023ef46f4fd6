/*
 * Decides which planned strokes one picking hand can really play and turns them into strikes with
 * concrete strings, start ticks and ends. admit_guitar_strikes walks the spans in order, chooses
 * strings for each stroke, limits its end by the coming shape change or silence, and tests it
 * against the previous strike and the per-string state kept in Admission. The first stroke of a
 * span is mandatory and may push out trailing strokes of an earlier span; a later stroke that does
 * not fit is dropped and logged as an omission. Separate functions check a finished performance
 * against a freshly computed witness.
 */
#include "arranger/guitar/catalog/score/physical.hpp"

#include <algorithm>
#include <cstdlib>

#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/strum_plan.hpp"
#include "arranger/guitar/style_tables.hpp"
#include "base/ticks.hpp"

namespace arranger {

namespace {

using base::saturating_add;
using base::saturating_mul;

GuitarTick distance(std::uint8_t a, std::uint8_t b) {
    return static_cast<GuitarTick>(std::abs(int{a} - int{b}));
}

// Rests the guitar must fall silent for: everything but hand-preparation and disabled-source
// rests. Their starts, sorted.
std::vector<GuitarTick> silence_starts(const GuitarPerformance& p) {
    std::vector<GuitarTick> starts;
    for (const GuitarRest& r : p.rests)
        if (r.kind != rest_preparation && r.kind != rest_disabled_source)
            starts.push_back(r.start);
    // silence_after searches this list with a binary search, so it has to be sorted here.
    std::sort(starts.begin(), starts.end());
    return starts;
}

// The search is strict: a silence that starts exactly at t is not returned. With starts 0 and 480,
// t = 479 gives 480 and t = 480 gives none.
std::optional<GuitarTick> silence_after(const std::vector<GuitarTick>& starts, GuitarTick t) {
    const auto it = std::upper_bound(starts.begin(), starts.end(), t);
    if (it == starts.end())
        return std::nullopt;
    return *it;
}

// A whole sweep from t to its last attack e must either be the struck control that starts at t
// and outlasts the sweep, or lie before the next control.
bool sweep_obeys_controls(std::span<const GuitarInstruction> sorted, GuitarTick t, GuitarTick e) {
    // The instructions must be ordered by start for this search. The element before the result is
    // then the last control starting at or before t, the only one examined as covering t.
    const auto after = std::upper_bound(
        sorted.begin(), sorted.end(), t,
        [](GuitarTick tick, const GuitarInstruction& i) { return tick < i.start; });
    if (after != sorted.begin()) {
        const GuitarInstruction& covering = *(after - 1);
        if (covering.start <= t && t < covering.end)
            return covering.start == t &&
                   (covering.kind == 1 || covering.kind == 4 || covering.kind == 5) &&
                   covering.end > e;
    }
    // Outside a control, the next one must start strictly after the last attack: for a sweep from
    // 100 to 130, a control at 130 is refused and one at 131 is accepted.
    return after == sorted.end() || after->start > e;
}

// True when bits 1 and 2 are both set, whatever bit 0 holds, so modes 6 and 7 pass while 2, 4 and
// 5 do not.
bool style_option_modes(std::uint8_t mode) {
    return (mode & 0b110) == 0b110;
}

// Full strums of these style kinds keep one fourth or fifth in the style-option mode without
// the option bit: the power-chord and riff styles.
bool keeps_power_pair(std::uint8_t kind) {
    return kind == 8 || kind == 9 || (kind >= 11 && kind <= 15);
}

// Chooses the strings for one stroke. The strikes admitted so far matter only in the style-option
// modes with bit 0 set, where a single-string or bass stroke avoids plucking the same string twice
// running within span w. Other strokes get the strings of their role, cut down to one adjacent
// pair for power styles in mode 6.
GuitarResult<std::vector<StrikeString>> stroke_strings(const GuitarPerformance& p,
                                                       const HarmonicSpan& span, std::uint64_t w,
                                                       const Stroke& stroke,
                                                       const std::vector<GuitarStrike>& strikes) {
    const CapturedGuitarSource& source = p.sources.front();
    const std::uint8_t mode = source.options.playing_mode;
    std::vector<StrikeString> role =
        strike_strings_for_role(span, stroke.figure, stroke.figure_argument, stroke.up != 0);
    if (style_option_modes(mode) && (mode & 1) != 0 &&
        (stroke.figure == figure_single_string || stroke.figure == figure_bass_note)) {
        const std::vector<StrikeString> all = strike_strings(span);
        const std::size_t n = all.size();
        if (n == 0)
            return std::unexpected(performance_error("chord shape without strike strings"));
        std::size_t index = 0;
        if (stroke.figure == figure_single_string) {
            // Spreads arguments 0 to 5 evenly over the n strings, rounding to the nearest. With n
            // = 4, argument 3 gives (9 + 2) / 5 = 2 and argument 5 gives 17 / 5 = 3. The min keeps
            // larger arguments on the last string.
            index = std::min<std::size_t>((stroke.figure_argument * (n - 1) + 2) / 5, n - 1);
        } else {
            const std::vector<StrikeString> bass =
                strike_strings_for_role(span, figure_bass_note, stroke.figure_argument, false);
            const auto found =
                bass.empty() ? all.end() : std::find(all.begin(), all.end(), bass[0]);
            // A bass string missing from the strike strings, or an empty bass role, falls back to
            // the first strike string.
            index = found == all.end() ? 0 : static_cast<std::size_t>(found - all.begin());
        }
        // Only a strike of the same span counts as a repeat, so the first stroke of a span keeps
        // its string whatever the previous chord ended on.
        const bool repeats = !strikes.empty() && strikes.back().span_index == w &&
                             !strikes.back().strings.empty() &&
                             strikes.back().strings.front().string == all[index].string;
        // A repeated pluck moves to a neighbouring string, except for an accented stroke on index
        // 0, which stays. The last index steps down, an inner index steps down on an upstroke and
        // up on a downstroke, and index 0 steps up. With n > 1 the new index therefore stays in
        // range.
        if (repeats && n > 1 && !(stroke.accent != 0 && index == 0)) {
            if (index == n - 1 || (index != 0 && stroke.up != 0))
                --index;
            else
                ++index;
        }
        return std::vector<StrikeString>{all[index]};
    }
    if (mode == 6 && stroke.figure == figure_full_strum &&
        keeps_power_pair(guitar_style_kind(source.style))) {
        // Takes the first neighbouring pair that is 5 or 7 semitones apart, for example pitches 40
        // and 47. Pairs with an unpitched string are passed over, and if none matches the whole
        // role is played.
        for (std::size_t i = 0; i + 1 < role.size(); ++i) {
            const auto a = span.string_pitches[role[i].string];
            const auto b = span.string_pitches[role[i + 1].string];
            if (!a || !b)
                continue;
            const int interval = std::abs(int{*a} - int{*b});
            if (interval == 5 || interval == 7)
                return std::vector<StrikeString>{role[i], role[i + 1]};
        }
    }
    return role;
}

// Running result of the admission. state holds the latest attack on each string after all strikes
// in the list, and note_count is the sum of their string counts, so both must change together with
// strikes.
struct Admission {
    StringState state{};
    std::uint64_t note_count = 0;
    std::vector<GuitarStrike> strikes;
    std::vector<GuitarOmission> omissions;

    // Undoes the newest strike by restoring the string state saved in it before it was admitted.
    // This works only from the back of the list, because each snapshot contains the effects of the
    // strikes before it. The list must not be empty, and pop_back comes last since the reference
    // points into the list.
    void withdraw_last(const GuitarPerformance& p, const char* reason) {
        const GuitarStrike& last = strikes.back();
        state = last.before;
        note_count -= last.strings.size();
        omissions.push_back({p.spans[last.span_index].chord_id, reason, last.start});
        strikes.pop_back();
    }
};

} // namespace

// Converts the millisecond limits of the first source to ticks, all with the same tempo value and
// resolution so that they can be added together. The repluck gap is a fixed 10 ms, not an option.
// Returns none when there is no source.
std::optional<PickTimings> pick_timings(const GuitarPerformance& performance) {
    if (performance.sources.empty())
        return std::nullopt;
    const CapturedGuitarSource& source = performance.sources.front();
    const float ceiling = source_tempo_ceiling(source, performance.policy_revision);
    const std::uint16_t tpq = performance.ticks_per_quarter;
    const GuitarOptions& o = source.options;
    return PickTimings{
        .sweep = guitar_ms_to_ticks(o.sweep_per_string_ms, ceiling, tpq),
        .minimum_gate = guitar_ms_to_ticks(o.minimum_gate_ms, ceiling, tpq),
        .repluck_gap = guitar_ms_to_ticks(10, ceiling, tpq),
        .pick_recovery = guitar_ms_to_ticks(o.pick_recovery_ms, ceiling, tpq),
        .pick_recovery_per_string = guitar_ms_to_ticks(o.pick_recovery_per_string_ms, ceiling, tpq),
    };
}

// Tests the pick's travel from the previous strike and then each string of the candidate, without
// changing anything. A null previous skips the travel test. A candidate without strings never
// fits.
bool fits_pick_recovery(const GuitarStrike* previous, const StringState& state,
                        const GuitarStrike& candidate, const PickTimings& t) {
    if (candidate.strings.empty())
        return false;
    const std::uint8_t f = candidate.strings.front().string;
    const GuitarTick g = candidate.start;
    if (previous != nullptr && !previous->strings.empty()) {
        const std::uint8_t f0 = previous->strings.front().string;
        const std::uint8_t l0 = previous->strings.back().string;
        // Earliest tick at which the pick can start again: the previous sweep to its last string,
        // a fixed recovery, then travel to the new first string. With a sweep of 10, recovery of
        // 20 and 5 per string, a strike at 0 over strings 0 to 5 followed by one starting on
        // string 0 needs 50 + 20 + 25 = 95. Arriving exactly then is allowed.
        const GuitarTick back =
            saturating_add(saturating_add(saturating_add(previous->start,
                                                         saturating_mul(distance(l0, f0), t.sweep)),
                                          t.pick_recovery),
                           saturating_mul(distance(l0, f), t.pick_recovery_per_string));
        if (g < back)
            return false;
    }
    for (const StrikeString& s : candidate.strings) {
        // Strings sound one after another, so a string further along the sweep has less time left
        // before the end. Each needs the minimum gate after its own attack, and a string already
        // sounding must also have had its own gate plus the repluck gap.
        const GuitarTick attack = saturating_add(g, saturating_mul(distance(f, s.string), t.sweep));
        if (saturating_add(attack, t.minimum_gate) > candidate.end)
            return false;
        const StringSlot& slot = state[s.string % 6];
        if (slot.sounding &&
            attack <
                saturating_add(saturating_add(slot.last_attack, t.minimum_gate), t.repluck_gap))
            return false;
    }
    return true;
}

// Expects strokes[w] to belong to span w and to be ordered by tick. Either every span gets its
// first stroke, or an authored rest that covers it, or the whole call fails with an error; later
// strokes may be lost without failing it.
GuitarResult<AdmittedStrikes> admit_guitar_strikes(const GuitarPerformance& p,
                                                   std::span<const std::vector<Stroke>> strokes) {
    const auto timings = pick_timings(p);
    if (!timings)
        return std::unexpected(performance_error("admission without a captured source"));
    if (strokes.size() < p.spans.size())
        return std::unexpected(performance_error("a span has no stroke list"));
    const PickTimings& t = *timings;
    const CapturedGuitarSource& source = p.sources.front();
    const GuitarOptions& options = source.options;
    const float ceiling = source_tempo_ceiling(source, p.policy_revision);
    const bool drags = style_option_modes(options.playing_mode) && p.instructions.empty();
    const GuitarTick drag_up = guitar_ms_to_ticks(7, ceiling, p.ticks_per_quarter);
    const GuitarTick drag_down = guitar_ms_to_ticks(4, ceiling, p.ticks_per_quarter);
    const std::vector<GuitarTick> silences = silence_starts(p);

    Admission a;
    const std::size_t spans = p.spans.size();
    for (std::size_t w = 0; w < spans; ++w) {
        const HarmonicSpan& span = p.spans[w];
        const std::vector<Stroke>& list = strokes[w];

        // The hand must leave the shape early enough to form the next one before its first stroke.
        // If the span ends at 1920, the next stroke is at 1920 and preparation takes 60 ticks,
        // strikes here end by 1860. With loops on, the last span prepares for the first span one
        // length later; without loops it simply runs to its end.
        GuitarTick boundary = span.end;
        const bool wraps = w + 1 == spans;
        if (!wraps || options.loops != 0) {
            const std::size_t next = wraps ? 0 : w + 1;
            const HarmonicSpan& following = p.spans[next];
            GuitarTick k = strokes[next].empty() ? following.start : strokes[next].front().tick;
            if (wraps)
                k = saturating_add(k, p.length);
            const GuitarTick prep = guitar_ms_to_ticks(
                material_preparation_ms(span_shape(span), span_shape(following), options).ms,
                ceiling, p.ticks_per_quarter);
            boundary = std::min(span.end, base::saturating_sub(k, prep));
        }

        bool sounded = false;
        for (std::size_t position = 0; position < list.size(); ++position) {
            const Stroke& stroke = list[position];
            GuitarTick tick = stroke.tick;
            // Delays unaccented strokes after the first by up to 7 ms up or 4 ms down, but by no
            // more than a fifth of the spare room. For tick 100, gate 30, gap 10 and limit 200 the
            // room is 60 / 5 = 12 ticks.
            if (drags && stroke.accent == 0 && position > 0) {
                const GuitarTick limit = position + 1 < list.size()
                                             ? std::min(boundary, list[position + 1].tick)
                                             : boundary;
                const GuitarTick room =
                    base::saturating_sub(limit, saturating_add(saturating_add(tick, t.minimum_gate),
                                                               t.repluck_gap)) /
                    5;
                tick = saturating_add(tick, std::min(room, stroke.up != 0 ? drag_up : drag_down));
            }
            auto strings = stroke_strings(p, span, w, stroke, a.strikes);
            if (!strings)
                return std::unexpected(strings.error());
            GuitarStrike candidate;
            candidate.strings = std::move(*strings);
            candidate.start = tick;
            candidate.figure = stroke.figure;
            candidate.figure_argument = stroke.figure_argument;
            candidate.up = stroke.up;
            candidate.accent = stroke.accent;
            candidate.entry = position == 0;
            candidate.optional = stroke.optional != 0;
            candidate.span_index = w;
            const auto silence = silence_after(silences, tick);
            candidate.end = silence ? std::min(boundary, *silence) : boundary;

            auto fits = [&] {
                return fits_pick_recovery(a.strikes.empty() ? nullptr : &a.strikes.back(), a.state,
                                          candidate, t);
            };
            bool fit = fits();
            // Only the first stroke of a span may remove earlier strikes, and it stops at the
            // previous entry, so a span that has sounded keeps its entry. The candidate's strings
            // stay valid, as its choice of strings never looks at strikes of other spans.
            while (!fit && position == 0 && !a.strikes.empty() && !a.strikes.back().entry &&
                   a.strikes.back().span_index < w) {
                a.withdraw_last(p, "non-harmonic role yields to the next complete harmonic entry "
                                   "and physical recovery");
                fit = fits();
            }
            if (fit && !candidate.strings.empty()) {
                const GuitarTick last_attack =
                    saturating_add(tick, saturating_mul(distance(candidate.strings.back().string,
                                                                 candidate.strings.front().string),
                                                        t.sweep));
                fit = sweep_obeys_controls(p.instructions, tick, last_attack);
            }
            if (!fit) {
                if (position > 0) {
                    a.omissions.push_back({span.chord_id,
                                           "authored role omitted by actual pick recovery, string "
                                           "gate or chord-change preparation",
                                           tick});
                    continue;
                }
                return std::unexpected(physical_witness_error(
                    tick, "complete harmonic entry cannot fit the declared sweep, minimum hold, "
                          "same-string recovery or real hand-change boundary"));
            }
            // The snapshot must be taken before the loop below overwrites the slots, because
            // withdraw_last restores it.
            candidate.before = a.state;
            const std::uint8_t first = candidate.strings.front().string;
            for (const StrikeString& s : candidate.strings)
                a.state[s.string % 6] = {
                    true, saturating_add(tick, saturating_mul(distance(first, s.string), t.sweep))};
            a.note_count += candidate.strings.size();
            if (a.note_count > max_guitar_list_entries)
                return std::unexpected(bounded_preparation_error("guitar note count"));
            a.strikes.push_back(std::move(candidate));
            sounded = true;
        }
        // A first stroke either sounds or ends the call with an error, so this is reached only for
        // a span with an empty stroke list. It is accepted when a single authored rest covers the
        // span completely.
        if (!sounded) {
            const bool silenced = std::any_of(p.rests.begin(), p.rests.end(), [&](const auto& r) {
                return r.kind == rest_authored && r.start <= span.start && r.end >= span.end;
            });
            if (!silenced)
                return std::unexpected(physical_witness_error(
                    span.start, "no concrete harmonic attack remains after instruction and hand "
                                "admission"));
        }
    }

    // Closes the loop by testing the first strike, moved one length later, against the end of the
    // list. Trailing strikes are withdrawn one by one until it fits; reaching an entry that still
    // blocks it is an error, since entries may not be dropped.
    if (options.loops != 0 && a.strikes.size() > 1) {
        while (a.strikes.size() > 1) {
            GuitarStrike again = a.strikes.front();
            again.start = saturating_add(again.start, p.length);
            again.end = saturating_add(again.end, p.length);
            if (fits_pick_recovery(&a.strikes.back(), a.state, again, t))
                break;
            if (a.strikes.back().entry)
                return std::unexpected(
                    physical_witness_error(0, "captured cyclic harmonic entries exceed physical "
                                              "recovery"));
            a.withdraw_last(p, "optional final role yields to real cyclic pick recovery");
        }
    }
    return AdmittedStrikes{std::move(a.strikes), std::move(a.omissions)};
}

// Recomputes the witness from the performance and requires it to equal the stored one, so a
// performance edited after sealing fails here if the edit changes its witness.
GuitarResult<void> reverify_guitar_admission(const GuitarPerformance& performance) {
    auto witness = verify_guitar_performance(performance);
    if (!witness)
        return std::unexpected(witness.error());
    // Float equality: a NaN ceiling never matches, as the stored proof must be a real one.
    if (!(*witness == performance.witness))
        return std::unexpected(
            performance_error("stored admission differs from recomputed actual physical witness"));
    return {};
}

// True only for a performance with no sources, notes, gestures or spans whose no-chord rests cover
// 0 to length without gap or overlap. For length 960, rests 0 to 480 and 480 to 960 pass, while a
// second rest starting at 490 fails. Without rests the length must be 0.
bool is_ordinary_guitar_source(const GuitarPerformance& p) {
    if (!p.sources.empty() || !p.notes.empty() || !p.gestures.empty() || !p.spans.empty())
        return false;
    if (p.rests.empty())
        return p.length == 0;
    GuitarTick at = 0;
    for (const GuitarRest& r : p.rests) {
        if (r.kind != rest_no_chord || r.start != at)
            return false;
        at = r.end;
    }
    return at == p.length;
}

// Stores the computed witness and then compares it again, which also rejects a witness that is not
// equal to itself. If the first verification fails, the stored witness is left untouched.
GuitarResult<void> seal_guitar_performance(GuitarPerformance& performance) {
    auto witness = verify_guitar_performance(performance);
    if (!witness)
        return std::unexpected(witness.error());
    performance.witness = std::move(*witness);
    return reverify_guitar_admission(performance);
}

} // namespace arranger
