#pragma once
// The fingering solver's input checks: everything a call refuses before it searches.

#include <cstdint>
#include <expected>
#include <vector>

#include "arranger/playability/fretboard/solving.hpp"

namespace arranger::fingering_detail {

inline constexpr std::uint8_t lowest_bass_midi = 28;
inline constexpr std::uint8_t highest_bass_midi = 55;

/// The release bounds shared by both solver entries.
[[nodiscard]] std::expected<void, FretboardError> check_phrase_release(PhraseRelease release);

/// Hand options, song, tempo ceiling (which must cover `tempo`, the tempo the song is composed
/// at), note count, then every note in list order.
[[nodiscard]] std::expected<void, FretboardError>
check_fingering_input(const BassHandOptions& options, const sequencer::Song& song, float tempo,
                      const std::vector<BassNote>& notes, float tempo_ceiling);

} // namespace arranger::fingering_detail
