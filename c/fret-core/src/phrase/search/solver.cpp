/*
 * Finds the cheapest choice of one voicing per step by dynamic programming over the layers of the
 * layout. An open phrase takes one sweep with every first voicing as a possible start. A looping
 * phrase takes one sweep per first voicing, since the closing edge must return to the same voicing
 * the path began with. A single counter runs through all sweeps, so the budget covers the whole
 * search.
 */
#include "fret/phrase/search/solver.hpp"

#include <optional>

#include "fret/phrase/alignment/matching.hpp"
#include "phrase/search/advance.hpp"

namespace fret {

std::expected<PhrasePath, ArrangementError> search_phrase_path(const CandidateSets& sets,
                                                               const PhraseLayout& layout,
                                                               const PhraseEdges& edges,
                                                               const ArrangementBudgets& budgets) {
    using E = ArrangementError;
    const std::size_t n = layout.order.size();
    if (n < 2 || sets.eligible.size() != n || edges.tables.size() != layout.transition_count)
        return std::unexpected(E{E::NoRoute{}});
    const std::vector<std::size_t>& o = layout.order;

    // Shape costs per eligible position of every step.
    std::vector<std::vector<std::uint64_t>> shape(n);
    // From here on a layer position means a place in the eligible list; with a lock on voicing 3,
    // position 0 stands for voicing 3.
    for (std::size_t s = 0; s < n; ++s) {
        for (const std::size_t v : sets.eligible[s])
            shape[s].push_back(sets.profiles[s][v].shape_cost);
    }

    detail::SearchCounter counter{0, budgets.path_evaluation_limit};
    std::optional<std::uint64_t> best_cost;
    std::vector<std::size_t> best_selection;
    const std::size_t starts = budgets.cyclic ? sets.eligible[o[0]].size() : 1;

    std::vector<std::vector<std::optional<std::size_t>>> back(n);
    std::vector<std::uint64_t> layer;
    std::vector<std::uint64_t> next;
    for (std::size_t r = 0; r < starts; ++r) {
        layer.assign(shape[o[0]].size(), unreachable_cost);
        for (std::size_t p = 0; p < layer.size(); ++p) {
            // The start's shape cost enters here and is not added again by the closing edge.
            if (!budgets.cyclic || p == r)
                layer[p] = shape[o[0]][p];
        }
        for (std::size_t i = 1; i < n; ++i) {
            // The transition that starts at step o(i-1) has the same index as that step.
            const EdgeTable& table = edges.tables[o[i - 1]];
            auto advanced =
                detail::advance_layer(layer, table, shape[o[i]], counter, next, back[i]);
            if (!advanced)
                return std::unexpected(advanced.error());
            layer.swap(next);
        }
        std::optional<std::uint64_t> total;
        std::size_t winner = 0;
        for (std::size_t g = 0; g < layer.size(); ++g) {
            if (layer[g] == unreachable_cost)
                continue;
            std::uint64_t candidate = layer[g];
            if (budgets.cyclic) {
                if (!counter.charge())
                    return std::unexpected(detail::path_budget_reached(counter));
                // Row g is the last layer's voicing and column r the fixed start, so this edge
                // completes the loop.
                const EdgeTable& closing = edges.tables[o[n - 1]];
                const std::uint64_t edge = closing.costs[g * closing.width + r];
                if (edge == unreachable_cost)
                    continue;
                candidate += edge;
            }
            // Strict, so the earlier position wins a tie; the same holds between starts below.
            if (!total || candidate < *total) {
                total = candidate;
                winner = g;
            }
        }
        // The back links are overwritten by the next sweep, so an improved path has to be read out
        // now.
        if (total && (!best_cost || *total < *best_cost)) {
            best_cost = total;
            best_selection.assign(n, 0);
            std::size_t position = winner;
            // Order 1, 2, 0 fills step 0, then 2, then 1, turning positions back into voicing
            // indices on the way.
            for (std::size_t i = n; i-- > 0;) {
                best_selection[o[i]] = sets.eligible[o[i]][position];
                if (i > 0)
                    position = back[i][position].value_or(0);
            }
        }
    }
    if (!best_cost)
        return std::unexpected(E{E::NoRoute{}});
    return PhrasePath{std::move(best_selection), counter.used, *best_cost};
}

} // namespace fret
