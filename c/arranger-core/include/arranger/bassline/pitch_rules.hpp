#pragma once
// The fretboard pitch rules of the bass lines: the position that sounds a pitch, the nearest
// playable pitch of a pitch class, the chord tones a walk may use, and a chord-parsing failure
// as a bass line error. Every call is a pure function of its arguments.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "arranger/bassline/line_records.hpp"
#include "arranger/records/errors.hpp"
#include "harmony/note/pitch.hpp"

namespace arranger {

/// A chord-parsing failure as the bass line error of the same kind, with the same text.
[[nodiscard]] BassLineError bass_error_from_chord_error(const harmony::HarmonyError& error);

/// The lowest-fret usable position sounding exactly `pitch` (lowest string on equal frets).
[[nodiscard]] std::optional<fret::FretPosition>
bass_position_for_pitch(std::int16_t pitch, const BassLineOptions& options);

/// The playable pitch of a pitch class in low..=high nearest to `previous` (the lower one on
/// equal distance).
[[nodiscard]] std::expected<std::int16_t, BassLineError>
nearest_pitch_of_class(std::uint8_t pitch_class, std::int16_t previous, std::int16_t low,
                       std::int16_t high, const BassLineOptions& options);

/// The chord's intervals (unreduced, chord order) whose class a walk may use: no seconds,
/// fourths, ninths or elevenths.
[[nodiscard]] std::vector<std::int16_t> walking_tones(const harmony::ChordSymbol& chord);

} // namespace arranger
