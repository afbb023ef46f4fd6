#pragma once
// The exact pitch search behind plan_walking_pitches, with its total cost exposed so that the
// cost model itself can be checked.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace arranger::detail {

struct WalkingPlan {
    std::vector<std::uint8_t> pitches;
    std::uint32_t cost = 0;
};

/// nullopt for invalid input and for a step that no pitch can reach.
[[nodiscard]] std::optional<WalkingPlan>
plan_walking_pitches_costed(std::span<const std::uint8_t> targets,
                            std::span<const std::uint16_t> masks, const std::vector<bool>& passing,
                            std::uint8_t low, std::uint8_t high);

} // namespace arranger::detail
