#pragma once
// The walking bass (one note per beat or per second beat, each chord entered on its bass note,
// the last beat before a change turned into an approach) and the walking pitch planner, an
// exact shortest-path choice of one pitch per step of a bass phrase.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arranger/bassline/line_records.hpp"
#include "harmony/note/pitch.hpp"
#include "rhythm/clock/beats.hpp"

namespace arranger {

/// One chord of the walk: merged from the chart, parsed, with its section.
struct WalkingChord {
    ChordSpan span;
    harmony::ChordSymbol symbol;
    std::optional<std::string> section_label; ///< none for loose spans
    std::uint8_t section_role = loose_span_role;
};

/// The beats of one chord and the beat where the chord ends.
struct WalkingBeats {
    std::vector<double> beats;
    double end_beat = 0.0;
};

/// The mode-7 line. The seed sets the starting direction (odd: down), the starting chord-tone
/// counter (seed mod 4) and which of the two best approach notes is taken.
[[nodiscard]] std::expected<std::vector<LineNote>, BassLineError>
generate_walking_bass(const BassLineChart& chart, const BassLineOptions& options,
                      std::uint64_t seed);

/// The chart's chords parsed, sorted by start, checked for overlaps, and with repeats of the
/// same chord in the same section merged.
[[nodiscard]] std::expected<std::vector<WalkingChord>, BassLineError>
collect_walking_chords(const BassLineChart& chart);

[[nodiscard]] std::expected<WalkingBeats, BassLineError>
walking_beat_times(const rhythm::BeatClock& clock, std::size_t notes_so_far, float start, float end,
                   double step);

/// The scored step through the chord tones from `previous`.
[[nodiscard]] std::expected<std::int16_t, BassLineError>
choose_walking_step(const harmony::ChordSymbol& chord, std::int16_t previous, std::int8_t direction,
                    std::uint64_t counter, std::int16_t low, std::int16_t high,
                    const BassLineOptions& options);

/// Chromatic and whole-tone neighbours of the target, nearest to `previous` first.
[[nodiscard]] std::vector<std::int16_t>
approach_candidates(std::int16_t target, std::int16_t previous, std::int8_t direction,
                    std::int16_t low, std::int16_t high, const BassLineOptions& options);

/// One pitch per step (targets, pitch-class masks and passing flags of equal length, at most
/// 65536 steps, a range of at most 36 semitones), as close as possible to the targets with
/// smooth motion; "no bass position found" also reports invalid input.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, BassLineError>
plan_walking_pitches(std::span<const std::uint8_t> targets, std::span<const std::uint16_t> masks,
                     const std::vector<bool>& passing, std::uint8_t low, std::uint8_t high);

} // namespace arranger
