/*
 * Carries path costs from one layer of steps to the next. For each target it tries the reachable
 * sources, adds edge and target shape cost, and keeps the cheapest sum with a link back to its
 * source.
 */
#include "phrase/search/advance.hpp"

#include "fret/phrase/alignment/matching.hpp"

namespace fret::detail {

std::expected<void, ArrangementError>
advance_layer(const std::vector<std::uint64_t>& source_costs, const EdgeTable& table,
              const std::vector<std::uint64_t>& target_shape_costs, SearchCounter& counter,
              std::vector<std::uint64_t>& target_costs,
              std::vector<std::optional<std::size_t>>& back) {
    const std::size_t width = target_shape_costs.size();
    target_costs.assign(width, unreachable_cost);
    back.assign(width, std::nullopt);
    for (std::size_t j = 0; j < width; ++j) {
        for (std::size_t k = 0; k < source_costs.size(); ++k) {
            if (source_costs[k] == unreachable_cost)
                continue;
            // Charged before the edge is read, so a refused transition uses budget as well.
            if (!counter.charge())
                return std::unexpected(path_budget_reached(counter));
            // Rows are sources: with width 4, source 2 and target 1 read entry 9.
            const std::uint64_t edge = table.costs[k * table.width + j];
            if (edge == unreachable_cost)
                continue;
            const std::uint64_t candidate = source_costs[k] + edge + target_shape_costs[j];
            if (candidate < target_costs[j]) {
                target_costs[j] = candidate;
                back[j] = k;
            }
        }
    }
    return {};
}

} // namespace fret::detail
