#pragma once
// One layer of the path search: relax every reachable source position into every target
// position, in target-then-source order, counting each relaxation against the budget.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "fret/phrase/tables/edges.hpp"

namespace fret::detail {

struct SearchCounter {
    std::uint64_t used = 0;
    std::uint64_t limit = 0;
    /// Tested before every relaxation: reaching the limit ends the search.
    [[nodiscard]] bool charge() {
        if (used == limit)
            return false;
        ++used;
        return true;
    }
};

[[nodiscard]] inline ArrangementError path_budget_reached(const SearchCounter& counter) {
    return ArrangementError{
        ArrangementError::BudgetReached{BudgetKind::PathSearch, counter.limit, counter.limit}};
}

/// New costs for the target layer (`unreachable_cost` where nothing arrives) and, per target
/// position, the source position it was reached from. The earlier source keeps a tie.
[[nodiscard]] std::expected<void, ArrangementError>
advance_layer(const std::vector<std::uint64_t>& source_costs, const EdgeTable& table,
              const std::vector<std::uint64_t>& target_shape_costs, SearchCounter& counter,
              std::vector<std::uint64_t>& target_costs,
              std::vector<std::optional<std::size_t>>& back);

} // namespace fret::detail
