/*
 * Supplies the default drum kit geometry, turns it into a table of travel times between kit
 * places, and words the errors of the drum kit check. The default model is built row by row from
 * the grid, each entry coming from the same cost function.
 */
#include "arranger/playability/drum_kit/types.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace arranger {

KitPlaceGrid default_kit_place_grid() {
    // The position in this list is the place index used by the travel table, so reordering the
    // entries changes which row and column each place gets.
    return {{{0, 1}, {1, 0}, {1, 1}, {2, 1}, {3, 0}, {3, 2}, {2, 3}}};
}

// Grid steps across plus grid steps down, at 12 ms each. From place 0 at (0, 1) to place 5 at (3,
// 2) that is (3 + 1) * 12 = 48. An index outside the grid costs 0 rather than failing.
std::uint16_t drum_kit_travel_cost(const KitPlaceGrid& grid, std::size_t from, std::size_t to) {
    if (from >= grid.size() || to >= grid.size())
        return 0;
    const int dx = std::abs(int{grid[from].x} - int{grid[to].x});
    const int dy = std::abs(int{grid[from].y} - int{grid[to].y});
    return static_cast<std::uint16_t>((dx + dy) * 12);
}

std::array<std::uint16_t, kit_place_count> drum_kit_travel_row(const KitPlaceGrid& grid,
                                                               std::size_t from) {
    std::array<std::uint16_t, kit_place_count> row{};
    for (std::size_t to = 0; to < row.size(); ++to)
        row[to] = drum_kit_travel_cost(grid, from, to);
    return row;
}

DrumKitModel default_drum_kit_model() {
    DrumKitModel model;
    const KitPlaceGrid grid = default_kit_place_grid();
    for (std::size_t from = 0; from < kit_place_count; ++from)
        model.travel_ms[from] = drum_kit_travel_row(grid, from);
    return model;
}

// Which fields matter depends on kind: some texts quote detail, others the event index, and the
// rest neither.
std::string DrumKitError::message() const {
    switch (kind) {
    case Kind::InvalidSetup:
        return fmt::format("invalid drummer setup: {}", detail);
    case Kind::InvalidTimeline:
        return fmt::format("invalid drum timeline: {}", detail);
    case Kind::TooManyEvents:
        return fmt::format("drum kit event count exceeds {}", max_drum_kit_events);
    case Kind::HiHatUndeclared:
        return fmt::format("event {} needs hi-hat hardware/state not declared by this setup",
                           event);
    case Kind::UnsupportedChoke:
        return fmt::format("event {} uses an unsupported physical choke gesture", event);
    case Kind::NoWitness:
        return fmt::format(
            "required score has no witness under the declared kit constraints (event {})", event);
    case Kind::WorkBudget:
        return "drum search/verification exceeded its explicit work budget";
    case Kind::InvalidWitness:
        return fmt::format("invalid drum witness: {}", detail);
    case Kind::NoPlayableStrokes:
        return "no playable strokes remain; an empty result is not successful simplification";
    }
    // Reached only if kind holds a value outside the listed cases.
    return {};
}

} // namespace arranger
