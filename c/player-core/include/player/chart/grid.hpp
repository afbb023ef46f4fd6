#pragma once
// The chord chart reader: a take's typed chart ("Am7 | D7 | Fmaj7 | E7") and tempo become a
// validated one-section song in 4/4 at 960 ticks per quarter. Bars are separated by '|' and hold
// one to four chords, which share the bar's four beats (1: 4; 2: 2+2; 3: 2+1+1; 4: 1+1+1+1).
// Without any '|' every word is a bar of its own. The reader returns a whole song or one
// error, never a partial result.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "sequencer/model/song.hpp"

namespace player {

inline constexpr std::size_t max_chart_bytes = 2048;
inline constexpr std::uint16_t min_chart_bpm = 40;
inline constexpr std::uint16_t max_chart_bpm = 220;
inline constexpr std::size_t max_chart_bars = 32;
inline constexpr std::size_t max_chords_per_bar = 4;
inline constexpr std::size_t max_chord_symbol_bytes = 48;

/// Why a chart does not read: the reader's own message that tells the user what to fix, or the
/// song model's refusal of a chord or of the song built.
using ChartError = base::Cause<sequencer::SongError>;

/// The chart's song, or what the user must fix.
[[nodiscard]] std::expected<sequencer::Song, ChartError> parse_chord_chart(std::string_view chart,
                                                                           std::uint16_t bpm);

} // namespace player
