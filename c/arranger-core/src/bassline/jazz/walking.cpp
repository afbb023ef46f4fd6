/*
 * Turns a chord chart into a walking bass line, one note per step of the beat grid.
 * generate_walking_bass checks the options, builds a beat clock, and has collect_walking_chords
 * sort, validate and merge the chart's spans. For each chord, walking_beat_times lists the beats;
 * the first takes the chord's entry pitch, later ones come from choose_walking_step, and the last
 * one before an adjoining chord comes from choose_approach. The previous pitch, the direction and
 * a note counter carry over from chord to chord, so chords must be handled in time order. The seed
 * is the sole source of variation, and a failure at any stage ends the whole line with an error.
 */
#include "arranger/bassline/jazz/walking.hpp"

#include "harmony/note/pitch.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "arranger/bassline/lines/line_section.hpp"
#include "arranger/bassline/pitch_rules.hpp"
#include "base/ticks.hpp"
#include "bassline/feel_clock.hpp"

namespace arranger {
namespace {

// Beat lists are bounded per chord and per line so that no chart can ask for unbounded work.
constexpr std::int64_t beat_budget = 65536;
// walking_beat_times rejects beat positions beyond this size before it turns them into 64-bit grid
// indices.
constexpr double beat_magnitude_limit = 1e12;

BassLineError timing() {
    return BassLineError::invalid_timing();
}

int sign_of(int value) {
    return (value > 0) - (value < 0);
}

// The IEEE total order as an integer key: negative values (and negative NaNs) count downwards,
// positive values and NaNs upwards.
std::int32_t total_order_key(float value) {
    // Flipping the lower 31 bits of a negative value reverses the order of its magnitudes. For
    // example -0.0 becomes -1 and sorts just before +0.0, whose key is 0.
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits < 0 ? bits ^ 0x7fffffff : bits;
}

// The pitch class a chord is entered on: its own bass when that is a real class (0 to 11),
// otherwise its root. The steps inside the chord are still measured from the root.
std::uint8_t entry_class(const harmony::ChordSymbol& chord) {
    return chord.bass < 12 ? chord.bass : chord.root;
}

} // namespace

// Flattens sections and loose spans into one list, sorts it by start time, then checks and merges
// neighbours in a single pass. The result is in time order, free of overlaps beyond 1e-5 s, and
// may contain gaps. One label that does not parse fails the whole chart.
std::expected<std::vector<WalkingChord>, BassLineError>
collect_walking_chords(const BassLineChart& chart) {
    std::vector<WalkingChord> chords;
    const auto add = [&](const ChordSpan& span, const std::optional<std::string>& label,
                         std::uint8_t role) -> std::optional<BassLineError> {
        auto symbol = harmony::parse_chord_symbol(span.label);
        if (!symbol)
            return bass_error_from_chord_error(symbol.error());
        chords.push_back({span, std::move(*symbol), label, role});
        return std::nullopt;
    };
    for (const auto& section : chart.sections) {
        const std::optional<std::string> label = section.label;
        for (const auto& span : section.spans) {
            if (auto error = add(span, label, section.role))
                return std::unexpected(*error);
        }
    }
    for (const auto& span : chart.loose_spans) {
        if (auto error = add(span, std::nullopt, loose_span_role))
            return std::unexpected(*error);
    }
    // Sorting comes before the time checks, so a start may still be NaN here. A plain float
    // comparison would then break the strict weak ordering the sort requires, while the integer
    // key orders NaN like any other value. Stability keeps chart order, with loose spans last, for
    // equal starts.
    std::stable_sort(
        chords.begin(), chords.end(), [](const WalkingChord& a, const WalkingChord& b) {
            return total_order_key(a.span.start_seconds) < total_order_key(b.span.start_seconds);
        });

    std::vector<WalkingChord> merged;
    merged.reserve(chords.size());
    for (auto& chord : chords) {
        const float start = chord.span.start_seconds;
        const float end = chord.span.end_seconds;
        // The negated comparison also catches a NaN end, and a span of zero length is refused as
        // well.
        if (!std::isfinite(start) || start < 0.0f || !(start < end) || !std::isfinite(end)) {
            return std::unexpected(timing());
        }
        if (!merged.empty()) {
            WalkingChord& previous = merged.back();
            // A start up to 1e-5 s before the previous end passes as rounding; anything earlier is
            // an overlap and an error.
            if (start < previous.span.end_seconds - 1e-5f)
                return std::unexpected(timing());
            // A chord repeated across a bar line in the same section is one chord to walk
            // through, not a change to approach.
            if (chord.span.label == previous.span.label &&
                chord.section_label == previous.section_label &&
                chord.section_role == previous.section_role &&
                std::fabs(start - previous.span.end_seconds) < 1e-5f) {
                // Only the end moves, and the merged chord stays the one compared with next. Three
                // equal spans 0-2, 2-4 and 4-6 s therefore become one chord from 0 to 6 s.
                previous.span.end_seconds = end;
                continue;
            }
        }
        merged.push_back(std::move(chord));
    }
    return merged;
}

// Lists the beats to play in one chord: its own start, even when that lies off the grid, then the
// multiples of step strictly inside the span. A chord from beat 0 to 8 gives 0, 2, 4, 6 with step
// 2. On success the list is never empty.
std::expected<WalkingBeats, BassLineError> walking_beat_times(const rhythm::BeatClock& clock,
                                                              std::size_t notes_so_far, float start,
                                                              float end, double step) {
    const auto b0 = detail::beat_at(clock, start);
    const auto be = detail::beat_at(clock, end);
    if (!b0 || !be)
        return std::unexpected(timing());
    // The length is tested here in floating point, before any conversion to integers. The exact
    // count against the budget follows once the grid indices are known.
    if (!std::isfinite(*b0) || std::fabs(*be) > beat_magnitude_limit ||
        std::fabs(*b0) > beat_magnitude_limit || *b0 >= *be || !std::isfinite(*be) ||
        notes_so_far > static_cast<std::size_t>(beat_budget) ||
        (*be - *b0) / step > static_cast<double>(beat_budget)) {
        return std::unexpected(timing());
    }
    WalkingBeats result;
    result.beats.push_back(*b0);
    result.end_beat = *be;
    // The last grid index at or before the start, which is already in the list. The 1e-5 margin
    // absorbs rounding: a start at 3.999995 with step 1 gives 4, so beat 4 is not played a second
    // time.
    const std::int64_t first = base::saturating_i64(std::floor((*b0 + 1e-5) / step));
    // The first grid index at or after the end; one less is the last beat that may sound. An end
    // at 8.000004 still gives 8, so beat 8 is left to whatever follows.
    const std::int64_t last_grid = base::saturating_i64(std::ceil((*be - 1e-5) / step));
    // The smallest 64-bit value is kept as it is, because subtracting one from it would overflow.
    const std::int64_t last = last_grid == INT64_MIN ? INT64_MIN : last_grid - 1;
    const detail::int128 k = static_cast<detail::int128>(last) - first;
    if (k > 0) {
        // Notes from earlier chords count too, so the budget bounds the whole line and not just
        // this chord.
        if (k > beat_budget || static_cast<detail::int128>(notes_so_far) + k > beat_budget) {
            return std::unexpected(timing());
        }
        for (std::int64_t u = 1; u <= static_cast<std::int64_t>(k); ++u) {
            const double beat = static_cast<double>(first + u) * step;
            if (beat < *be - 1e-5)
                result.beats.push_back(beat);
        }
    }
    return result;
}

// Picks the next chord tone by scoring each playable pitch in range within seven semitones of the
// previous one; the lowest score wins. A chord without tones, or a range with no playable tone in
// reach, gives no_bass_position.
std::expected<std::int16_t, BassLineError>
choose_walking_step(const harmony::ChordSymbol& chord, std::int16_t previous, std::int8_t direction,
                    std::uint64_t counter, std::int16_t low, std::int16_t high,
                    const BassLineOptions& options) {
    const std::vector<std::int16_t> tones = walking_tones(chord);
    int target_class = 0;
    if (!tones.empty()) {
        // Every fourth note skips ahead one tone so the walk does not cycle in lockstep.
        const auto index = static_cast<std::size_t>(
            (static_cast<base::uint128>(counter) + counter / 4) % tones.size());
        target_class = harmony::pitch_class_of(tones[index]);
    }
    if (high < low)
        return std::unexpected(BassLineError::no_bass_position());
    bool found = false;
    std::int16_t best = 0;
    int best_score = 0;
    for (int p = low; p <= high; ++p) {
        // Tones are intervals above the root, so the pitch is reduced to an interval class before
        // it is compared with them.
        const int interval_class = harmony::pitch_class_of(p - chord.root);
        const bool chord_tone = std::any_of(tones.begin(), tones.end(), [&](std::int16_t tone) {
            return harmony::pitch_class_of(tone) == interval_class;
        });
        const int distance = std::abs(p - previous);
        if (!chord_tone || distance > 7)
            continue;
        const auto pitch = static_cast<std::int16_t>(p);
        if (!bass_position_for_pitch(pitch, options))
            continue;
        // Penalties: 8 for missing the wanted tone, 16 for a repeat, 2 per semitone and 5 for not
        // following the direction; a repeat has sign 0 and so pays the 5 too. From 40 going up
        // over root 4 with interval 7 wanted, pitch 47 scores 14, and pitch 43, if a chord tone,
        // scores 8 + 6 = 14.
        const int score = 8 * (interval_class != target_class) + 16 * (p == previous) +
                          2 * distance + 5 * (sign_of(p - previous) != direction);
        // Pitches rise through the loop and only a strictly lower score replaces, so the lower
        // pitch wins a tie, 43 over 47 in the example above.
        if (!found || score < best_score) {
            found = true;
            best = pitch;
            best_score = score;
        }
    }
    if (!found)
        return std::unexpected(BassLineError::no_bass_position());
    return best;
}

// Lists the playable pitches one or two semitones either side of the target, within range and at
// most seven semitones from the previous pitch, best first. They need not belong to either chord.
// The list may be empty.
std::vector<std::int16_t> approach_candidates(std::int16_t target, std::int16_t previous,
                                              std::int8_t direction, std::int16_t low,
                                              std::int16_t high, const BassLineOptions& options) {
    std::vector<std::int16_t> candidates;
    for (const int offset : {-1, 1, -2, 2}) {
        const int pitch = target + offset;
        if (pitch < low || pitch > high || std::abs(pitch - previous) > 7)
            continue;
        if (!bass_position_for_pitch(static_cast<std::int16_t>(pitch), options))
            continue;
        candidates.push_back(static_cast<std::int16_t>(pitch));
    }
    // At equal distance the approach keeps moving the way the walk is heading: from below when
    // walking up, from above when walking down.
    const auto side_rank = [&](std::int16_t pitch) {
        const bool above = pitch > target;
        return direction > 0 ? (above ? 1 : 0) : (above ? 0 : 1);
    };
    // Nearness to the previous pitch decides first. Equal distances arise only when the previous
    // pitch is the target itself: at 45 going up, the order is 44, 46, 43, 47.
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::int16_t a, std::int16_t b) {
        const int da = std::abs(a - previous);
        const int db = std::abs(b - previous);
        if (da != db)
            return da < db;
        return side_rank(a) < side_rank(b);
    });
    return candidates;
}

// The pitch for the last beat of a chord, together with the entry pitch it leads to in the next
// chord.
struct Approach {
    std::int16_t pitch = 0;
    std::int16_t target = 0;
};

// The last beat before a change: the next chord's entry pitch is fixed now, and this beat leads
// into it (the best candidate for an even seed, the second best for an odd one).
std::expected<Approach, BassLineError> choose_approach(const harmony::ChordSymbol& next,
                                                       std::int16_t previous, std::int8_t direction,
                                                       std::uint64_t seed, std::int16_t low,
                                                       std::int16_t high,
                                                       const BassLineOptions& options) {
    const auto target = nearest_pitch_of_class(entry_class(next), previous, low, high, options);
    if (!target)
        return std::unexpected(target.error());
    const auto candidates = approach_candidates(*target, previous, direction, low, high, options);
    // With no candidate in reach, the previous pitch is repeated and the target still stands.
    Approach approach{previous, *target};
    if (!candidates.empty()) {
        // The divisor drops to 1 for a single candidate, so an odd seed cannot index past the end.
        approach.pitch = candidates[seed % std::min<std::uint64_t>(candidates.size(), 2)];
    }
    return approach;
}

// GCC 12 reports the int16_t inside std::expected<std::int16_t, E> as maybe uninitialized when
// the call is inlined here, although every path reads it only after has_value().
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Builds the line chord by chord. The same chart, options and seed give the same notes, because
// nothing else feeds the choices.
std::expected<std::vector<LineNote>, BassLineError>
generate_walking_bass(const BassLineChart& chart, const BassLineOptions& options,
                      std::uint64_t seed) {
    if (!std::isfinite(options.intensity) || options.intensity < 0.0f ||
        options.intensity > 1.25f) {
        return std::unexpected(timing());
    }
    // The swing ratio is only validated here; the note times below come straight from the clock.
    if (options.groove && options.groove->kind == rhythm::GrooveFeelKind::Swing &&
        !(std::isfinite(options.groove->ratio) && options.groove->ratio >= 1.0f &&
          options.groove->ratio <= 3.0f)) {
        return std::unexpected(timing());
    }
    const auto clock = section_feel_clock(options);
    if (!clock)
        return std::unexpected(timing());
    auto chords = collect_walking_chords(chart);
    if (!chords)
        return std::unexpected(chords.error());

    // The range starts at the lowest open string and spans at most 27 semitones, capped at 60.
    // With a lowest string of 28 it runs from 28 to 55, and the first entry is sought from 36.
    const auto low = static_cast<std::int16_t>(fret::lowest_open_string(options.tuning).midi);
    const auto high = static_cast<std::int16_t>(std::min(low + 27, 60));
    auto previous = static_cast<std::int16_t>(low + 8);
    std::int8_t direction = (seed & 1U) != 0 ? -1 : 1;
    std::uint64_t counter = seed % 4;
    std::optional<std::int16_t> pending_target;
    // A subdivision of zero plays every second beat, any other value every beat.
    const double step = options.subdivision != 0 ? 1.0 : 2.0;

    std::vector<LineNote> notes;
    for (std::size_t c = 0; c < chords->size(); ++c) {
        const WalkingChord& chord = (*chords)[c];
        const float chord_start = chord.span.start_seconds;
        const float chord_end = chord.span.end_seconds;
        const auto beats = walking_beat_times(*clock, notes.size(), chord_start, chord_end, step);
        if (!beats)
            return std::unexpected(beats.error());
        // The lookup runs even when a target is pending, so a chord without a reachable entry
        // fails in both cases.
        const auto entry =
            nearest_pitch_of_class(entry_class(chord.symbol), previous, low, high, options);
        if (!entry)
            return std::unexpected(entry.error());
        // An approach played at the end of the last chord has already promised this entry.
        const std::int16_t entry_pitch = pending_target.value_or(*entry);
        // A target serves one chord only; left set, it would override the entry of a later chord
        // that no approach led to.
        pending_target.reset();
        const WalkingChord* next = nullptr;
        // Only a chord that starts where this one ends is approached. Before a gap, or at the end
        // of the chart, the last beat is an ordinary step.
        if (c + 1 < chords->size() &&
            std::fabs((*chords)[c + 1].span.start_seconds - chord_end) < 1e-5f) {
            next = &(*chords)[c + 1];
        }
        const std::size_t n = beats->beats.size();
        for (std::size_t j = 0; j < n; ++j) {
            std::int16_t pitch = 0;
            bool approach = false;
            // The entry takes precedence, so a chord with a single beat plays its entry and leaves
            // no pending target for the next one.
            if (j == 0) {
                pitch = entry_pitch;
            } else if (next == nullptr || j + 1 < n) {
                const auto chosen = choose_walking_step(chord.symbol, previous, direction, counter,
                                                        low, high, options);
                if (!chosen)
                    return std::unexpected(chosen.error());
                pitch = *chosen;
            } else {
                approach = true;
                const auto chosen =
                    choose_approach(next->symbol, previous, direction, seed, low, high, options);
                if (!chosen)
                    return std::unexpected(chosen.error());
                pitch = chosen->pitch;
                pending_target = chosen->target;
            }
            // The walk turns near the edges of its range and otherwise keeps its direction. With
            // low at 28 it heads down from 50 upwards and up from 33 downwards; the change affects
            // the next choice, not this note.
            if (pitch >= low + 22) {
                direction = -1;
            } else if (pitch <= low + 5) {
                direction = 1;
            }

            const double beat = beats->beats[j];
            const double next_beat = j + 1 < n ? beats->beats[j + 1] : beats->end_beat;
            const auto t0 = detail::time_at(*clock, beat);
            // A note sounds for 91% of the way to the next beat: one on beat 4 followed by beat 5
            // ends at 4.91. The last note measures to the chord's end.
            const auto t1 = detail::time_at(*clock, beat + (next_beat - beat) * 0.91);
            if (!t0 || !t1)
                return std::unexpected(timing());
            // Converting seconds to beats and back can land slightly outside the chord, so both
            // ends are held within its span.
            const float start = std::fmax(chord_start, *t0);
            const float end = std::fmin(chord_end, *t1);
            if (!(start < end))
                return std::unexpected(timing());

            // The entry is labelled Root even when it is the chord's separate bass. Later notes
            // are labelled by their interval above the root, and one that returns to the root
            // counts as a passing tone.
            BassStepKind role = BassStepKind::PassingTone;
            if (j == 0) {
                role = BassStepKind::Root;
            } else if (approach) {
                role = BassStepKind::Approach;
            } else {
                const int interval_class = harmony::pitch_class_of(pitch - chord.symbol.root);
                if (interval_class == 3 || interval_class == 4) {
                    role = BassStepKind::Third;
                } else if (interval_class >= 6 && interval_class <= 8) {
                    role = BassStepKind::Fifth;
                }
            }
            const float scale = j == 0 ? 0.91f : 0.83f;
            const auto position = bass_position_for_pitch(pitch, options);
            // Every pitch chosen above was checked for a position; this guards the invariant.
            if (!position)
                return std::unexpected(BassLineError::no_bass_position());
            LineNote note;
            note.position = *position;
            note.start = start;
            note.end = end;
            // At the highest intensity, 1.25, the entry would reach 0.91 x 1.25 = 1.1375, so the
            // velocity is clamped to 1.
            note.velocity = std::fmax(0.0f, std::fmin(1.0f, scale * options.intensity));
            note.accent = j == 0;
            note.role = role;
            note.articulation = BassArticulation::Finger;
            note.section_label = chord.section_label;
            note.groove_role = chord.section_role;
            notes.push_back(std::move(note));
            // Entries and approaches also update the previous pitch and the counter, so the tone
            // rotation runs on across chord changes.
            previous = pitch;
            ++counter;
        }
    }
    return notes;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace arranger
