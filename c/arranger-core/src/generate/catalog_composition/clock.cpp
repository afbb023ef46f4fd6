/*
 * Turns a song's meter into a grid of bars and beats and answers questions about ticks on it. A
 * grid either lists its bars explicitly or, when that list is empty, works them out from one bar
 * length. Positions in a bar are slots of an eighth of a beat, the unit in which patterns are
 * written. A bar with a slot offset starts partway through the pattern cycle, and the lookups here
 * follow that offset.
 */
#include "arranger/generate/catalog_composition/clock.hpp"

#include <algorithm>

#include "arranger/generate/song_spans.hpp"
#include "base/draw.hpp"
#include "rhythm/feel/groove.hpp"

namespace arranger {

namespace {

base::Tick ceil_div(base::Tick a, base::Tick b) {
    return b == 0 ? 0 : a / b + (a % b != 0);
}

} // namespace

std::expected<CatalogGrid, AccompanimentError> catalog_bar_grid(const sequencer::Song& song) {
    const base::Tick n = song.time_signature.numerator;
    const base::Tick d = song.time_signature.denominator;
    const base::Tick q = song.ticks_per_quarter;
    if (d == 0)
        return std::unexpected(AccompanimentError::invalid_options("catalog grid beat is zero"));
    base::Tick beat = q * 4 / d;
    // At 480 ticks per quarter, 6/8 has a beat of 720 and a bar of 1440.
    if (d >= 8 && n % 3 == 0)
        beat *= 3; // the dotted beat of compound meters
    base::Tick bar = n * q * 4 / d;
    if (beat == 0 || bar == 0)
        return std::unexpected(AccompanimentError::invalid_options("catalog grid beat is zero"));
    // The limit counts written bars, so it is tested before short bars are joined.
    if (ceil_div(song.length_ticks, bar) > max_catalog_bars)
        return std::unexpected(
            AccompanimentError::invalid_options("catalog composition supports at most 4096 bars"));
    // Two bars of 2/4 or four of 3/8 are joined so that each grid bar has four beats: 960 becomes
    // 1920, and 720 becomes 2880.
    if (n == 2 && d == 4)
        bar *= 2;
    else if (n == 3 && d == 8)
        bar *= 4;
    return CatalogGrid{{}, bar, beat, ceil_div(song.length_ticks, bar)};
}

CatalogBar catalog_bar_by_index(const CatalogGrid& grid, std::uint64_t index) {
    if (index < grid.bars.size())
        return grid.bars[index];
    CatalogBar bar;
    bar.start = base::saturating_mul(index, grid.bar_ticks);
    bar.length = grid.bar_ticks;
    bar.beat = grid.beat_ticks;
    bar.index = index;
    bar.pulse = grid.beat_ticks;
    bar.is_last = index + 1 == grid.bar_count;
    bar.allows_pickups = true;
    return bar;
}

CatalogBar catalog_bar_at(const CatalogGrid& grid, base::Tick tick) {
    // Listed bars must be sorted by start. The bar wanted is the one before the first that starts
    // later; ticks before the list use its first bar, and ticks after it the last.
    if (!grid.bars.empty()) {
        auto after =
            std::upper_bound(grid.bars.begin(), grid.bars.end(), tick,
                             [](base::Tick t, const CatalogBar& b) { return t < b.start; });
        return after == grid.bars.begin() ? grid.bars.front() : *(after - 1);
    }
    return catalog_bar_by_index(grid, grid.bar_ticks == 0 ? 0 : tick / grid.bar_ticks);
}

std::uint64_t slot_in_bar(const CatalogBar& bar, base::Tick tick) {
    if (bar.beat == 0)
        return bar.slot_offset.value_or(0);
    // With a beat of 480, a tick 720 into the bar is slot 12, plus the offset if there is one.
    return bar.slot_offset.value_or(0) + base::saturating_sub(tick, bar.start) * 8 / bar.beat;
}

bool on_half_bar_pulse(const CatalogBar& bar, base::Tick tick) {
    if (bar.slot_offset)
        return slot_in_bar(bar, tick) % 16 == 0;
    if (bar.beat == 0)
        return tick == 0;
    // Without an offset the pulse is counted from tick 0, not from the bar start.
    return tick % (2 * bar.beat) == 0;
}

std::vector<std::pair<base::Tick, std::uint64_t>>
expand_pattern_slots(const CatalogBar& bar, std::uint64_t pattern_bars,
                     std::span<const std::uint8_t> slots) {
    std::vector<std::pair<base::Tick, std::uint64_t>> out;
    if (bar.beat == 0 || pattern_bars == 0)
        return out;
    if (!bar.slot_offset) {
        // A pattern byte holds the bar in its top three bits and the slot in the lower five: 44 is
        // slot 12 of bar 1. Bars longer than four beats repeat the pattern in groups of 32 slots,
        // so six beats need two groups.
        const std::uint64_t b = bar.index % pattern_bars;
        const std::uint64_t groups = ceil_div(ceil_div(bar.length, bar.beat), 4);
        for (std::uint64_t g = 0; g < groups; ++g) {
            for (std::uint8_t s : slots) {
                if (static_cast<std::uint64_t>(s >> 5) != b)
                    continue;
                const std::uint64_t slot = (s % 32) + 32 * g;
                const base::Tick offset = slot * bar.beat / 8;
                if (offset < bar.length)
                    out.emplace_back(bar.start + offset, slot);
            }
        }
        return out;
    }
    const std::uint64_t o = *bar.slot_offset;
    const std::uint64_t period = 32 * pattern_bars;
    const std::uint64_t length_slots = bar.length * 8 / bar.beat;
    if (length_slots == 0)
        return out;
    // Walks each pattern cycle that touches the bar. With offset 24, a one-bar pattern and 32
    // slots, entry 28 lands 4 slots in, and entry 4 of the next cycle lands 12 slots in.
    for (std::uint64_t c = o / period; c <= (o + length_slots - 1) / period; ++c) {
        for (std::uint8_t s : slots) {
            const std::uint64_t m = c * period + s;
            if (o <= m && m < o + length_slots)
                out.emplace_back(bar.start + (m - o) * bar.beat / 8, s % 32);
        }
    }
    return out;
}

bool is_grid_aligned_tick(const sequencer::Song& song, const CatalogGrid& grid, base::Tick tick) {
    // Bars of a quarter or longer accept any tick; only shorter meters require it to fall on a
    // beat.
    if (song_bar_ticks(song) >= song.ticks_per_quarter)
        return true;
    if (grid.beat_ticks == 0)
        return tick == 0;
    return tick % grid.beat_ticks == 0;
}

base::Tick catalog_feel_tick(const CatalogGrid& grid, const sequencer::Song& song,
                             const StyleEngine& engine, base::Tick tick) {
    if (!engine.groove_feel)
        return tick;
    if (grid.bars.empty())
        return uniform_feel_tick(song, engine, tick);
    const CatalogBar bar = catalog_bar_at(grid, tick);
    auto offset = rhythm::swing_offset_ticks(*engine.groove_feel,
                                             base::saturating_sub(tick, bar.start), bar.pulse);
    if (!offset)
        return tick;
    // Swing is measured from the bar start, and the cap keeps a note from passing the end of its
    // bar.
    return base::saturating_add(bar.start, std::min(*offset, bar.length));
}

std::uint64_t catalog_pick(std::uint64_t seed, std::uint64_t index, std::uint64_t salt,
                           std::uint64_t n) {
    return base::draw_choice(seed, index, salt, n);
}

} // namespace arranger
