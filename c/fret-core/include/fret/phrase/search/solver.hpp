#pragma once
// The bounded layered path search: one eligible voicing per step with the least total of
// shape costs and transition costs. A cyclic phrase is searched once per start voicing of its
// first visited step, all restarts sharing one evaluation budget.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "fret/phrase/tables/edges.hpp"

namespace fret {

struct PhrasePath {
    std::vector<std::size_t> selection; ///< per step, the chosen index into its voicings
    std::uint64_t evaluations = 0;      ///< relaxations performed
    std::uint64_t cost = 0;             ///< shape costs plus transition costs of the route
};

/// `NoRoute` when every route holds an inadmissible pair; `BudgetReached` (PathSearch) when
/// the counter reaches the limit before a relaxation.
[[nodiscard]] std::expected<PhrasePath, ArrangementError>
search_phrase_path(const CandidateSets& sets, const PhraseLayout& layout, const PhraseEdges& edges,
                   const ArrangementBudgets& budgets);

} // namespace fret
