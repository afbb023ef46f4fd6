#pragma once
// The bar grid of catalogue composition: grid bars of at least four beats (2/4 bars are paired,
// 3/8 bars grouped by four), the slot arithmetic that lays a recipe's slot bytes onto a bar,
// and the groove feel of a grid tick. Grids are either computed from the song's own meter or
// built from explicit bars by the chart-meter road.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "arranger/records/errors.hpp"
#include "arranger/style/manifest.hpp"
#include "base/ticks.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// Most written bars catalogue composition accepts (counted before pairing).
inline constexpr std::uint64_t max_catalog_bars = 4096;

struct CatalogBar {
    /// Explicit bars only: the slot of the bar's start in the running slot stream.
    std::optional<std::uint64_t> slot_offset;
    base::Tick start = 0;
    base::Tick length = 0;
    /// Ticks of one beat; a slot is beat / 8.
    base::Tick beat = 0;
    /// Bar ordinal: phrases are index / 4, half-phrases (index / 2) mod 2.
    std::uint64_t index = 0;
    /// Ticks of the groove-feel pulse inside an explicit bar.
    base::Tick pulse = 0;
    bool is_last = false;
    /// Pickups and drum fills are placed only in bars that carry it.
    bool allows_pickups = true;

    friend bool operator==(const CatalogBar&, const CatalogBar&) = default;
};

struct CatalogGrid {
    /// Empty for a grid computed from a uniform meter.
    std::vector<CatalogBar> bars;
    base::Tick bar_ticks = 0;
    base::Tick beat_ticks = 0;
    std::uint64_t bar_count = 0;

    friend bool operator==(const CatalogGrid&, const CatalogGrid&) = default;
};

/// The grid of the song's initial meter; InvalidOptions "catalog composition supports at most
/// 4096 bars" past the limit.
[[nodiscard]] std::expected<CatalogGrid, AccompanimentError>
catalog_bar_grid(const sequencer::Song& song);

[[nodiscard]] CatalogBar catalog_bar_by_index(const CatalogGrid& grid, std::uint64_t index);
[[nodiscard]] CatalogBar catalog_bar_at(const CatalogGrid& grid, base::Tick tick);

/// Calls f(bar) for the grid's bars: the explicit ones, or the computed bars 0..bar_count.
template <class F> void for_each_catalog_bar(const CatalogGrid& grid, F&& f) {
    if (!grid.bars.empty()) {
        for (const CatalogBar& bar : grid.bars)
            if (!f(bar))
                return;
        return;
    }
    for (std::uint64_t i = 0; i < grid.bar_count; ++i)
        if (!f(catalog_bar_by_index(grid, i)))
            return;
}

[[nodiscard]] std::uint64_t slot_in_bar(const CatalogBar& bar, base::Tick tick);
[[nodiscard]] bool on_half_bar_pulse(const CatalogBar& bar, base::Tick tick);

/// (tick, slot) pairs of the slot bytes in this bar, in pattern order.
[[nodiscard]] std::vector<std::pair<base::Tick, std::uint64_t>>
expand_pattern_slots(const CatalogBar& bar, std::uint64_t pattern_bars,
                     std::span<const std::uint8_t> slots);

[[nodiscard]] bool is_grid_aligned_tick(const sequencer::Song& song, const CatalogGrid& grid,
                                        base::Tick tick);

/// The tick under the engine's groove feel: within the song's meter for a computed grid, within
/// the bar's pulse for an explicit one; unchanged without a feel or when it cannot be placed.
[[nodiscard]] base::Tick catalog_feel_tick(const CatalogGrid& grid, const sequencer::Song& song,
                                           const StyleEngine& engine, base::Tick tick);

/// The draw of the catalogue recipes: a choice among n keyed by seed, index and salt.
[[nodiscard]] std::uint64_t catalog_pick(std::uint64_t seed, std::uint64_t index,
                                         std::uint64_t salt, std::uint64_t n);

} // namespace arranger
