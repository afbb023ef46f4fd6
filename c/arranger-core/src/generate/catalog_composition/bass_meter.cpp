/*
 * Adapts the catalog grid for bass by raising short beats to at least a quarter. When the written
 * bar is shorter than a quarter, it also replaces the bar with a longer cell and recounts the
 * bars.
 */
#include "arranger/generate/catalog_composition/bass_meter.hpp"

#include <numeric>

#include "base/ticks.hpp"

namespace arranger {

std::expected<CatalogGrid, AccompanimentError> catalog_bass_grid(const sequencer::Song& song) {
    auto grid = catalog_bar_grid(song);
    if (!grid)
        return std::unexpected(grid.error());
    const base::Tick quarter = song.ticks_per_quarter;
    const auto cell_error = [] {
        return AccompanimentError::invalid_song(
            "small-meter bass cell exceeds the supported clock");
    };
    // A zero beat would double forever, hence the first test. A beat of 120 under a quarter of 480
    // becomes 480.
    while (grid->beat_ticks != 0 && grid->beat_ticks < quarter)
        grid->beat_ticks *= 2; // beats below a quarter double towards it, far from overflow
    const base::Tick written_bar = static_cast<base::Tick>(song.time_signature.numerator) * 4 *
                                   quarter / song.time_signature.denominator;
    if (written_bar < quarter) {
        const auto four_beats = base::checked_mul(4, grid->beat_ticks);
        if (!four_beats || grid->bar_ticks == 0)
            return std::unexpected(cell_error());
        // The cell is the least common multiple of four beats and one bar: for 1920 and 240 it is
        // 1920.
        const base::Tick divisor = std::gcd(*four_beats, grid->bar_ticks);
        const auto cell = base::checked_mul(*four_beats / divisor, grid->bar_ticks);
        if (!cell)
            return std::unexpected(cell_error());
        grid->bar_ticks = *cell;
        grid->bar_count = song.length_ticks / *cell + (song.length_ticks % *cell != 0 ? 1 : 0);
    }
    return *grid;
}

} // namespace arranger
