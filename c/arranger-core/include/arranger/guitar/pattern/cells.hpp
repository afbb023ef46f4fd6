#pragma once
// The catalog score's rhythm: constant one-bar patterns of four pulses, each cell a stroke on
// one sixteenth with a figure and a direction, and the rules that pick a bar's cells from the
// captured source's style kind, pattern family, playing mode and variation seed.

#include <cstdint>
#include <utility>
#include <vector>

#include "arranger/guitar/performance.hpp"

namespace arranger {

struct PatternCell {
    bool up = false; // struck from the highest string to the lowest
    bool accent = false;
    bool fixed = false; // variation never moves or flips it
    std::uint8_t figure = figure_full_strum;
    /// For a single string its position 0..=5 among the sounding strings from the lowest.
    std::uint8_t argument = 0;
    /// pulse × 4 + sixteenth.
    std::uint8_t position = 0;
    friend bool operator==(const PatternCell&, const PatternCell&) = default;
};

/// The playing mode the cell tables read: a mode with bits 1 and 2 set reads as 4 + bit 0.
[[nodiscard]] std::uint8_t table_playing_mode(std::uint8_t playing_mode) noexcept;

/// The base cells of a bar.
[[nodiscard]] std::vector<PatternCell> select_pattern_cells(const CapturedGuitarSource& source);

/// The cells of pattern bar `bar` in playing modes 4..=7.
[[nodiscard]] std::vector<PatternCell> bar_pattern_cells(const CapturedGuitarSource& source,
                                                         std::uint64_t bar);

/// The two-pulse fill of pattern bar `bar` in playing modes 4..=7 (pulses 0 and 1; the planner
/// plays them over the bar's last two pulses).
[[nodiscard]] std::vector<PatternCell> fill_pattern_cells(const CapturedGuitarSource& source,
                                                          std::uint64_t bar);

/// The stroke figure and argument a cell's figure plays as in the source's playing mode.
[[nodiscard]] std::pair<std::uint8_t, std::uint8_t>
map_cell_figure(const CapturedGuitarSource& source, std::uint8_t figure, std::uint8_t argument);

} // namespace arranger
