#pragma once
// The constructor of valid chord shapes: six string states on six open strings (capo already
// added) become a FrettedVoicing whose pitches agree with its frets.

#include <array>
#include <cstdint>
#include <expected>

#include "fret/fretted_voicing.hpp"
#include "fret/phrase/request.hpp"

namespace fret {

inline constexpr std::uint8_t highest_fret = 24;

/// Strings in order, first failure wins; the error is `InvalidPhysicalPosition` with one of
/// "An open-string pitch exceeds MIDI 127", "Fret zero must be represented as Open",
/// "A fret exceeds the instrument range", "A fretted pitch exceeds MIDI 127".
[[nodiscard]] std::expected<FrettedVoicing, ArrangementError>
check_fretted_voicing(const std::array<std::uint8_t, 6>& open_pitches, const StringFrets& frets);

} // namespace fret
