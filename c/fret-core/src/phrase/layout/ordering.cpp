/*
 * Decides in which order the path search visits the steps and estimates the cost of that search
 * before it runs. A looping phrase is rotated to begin at its narrowest step, because the search
 * repeats once per starting voicing there. The resulting layout feeds the work estimate, and the
 * budget check compares that estimate with both limits.
 */
#include "fret/phrase/layout/ordering.hpp"

#include "base/ticks.hpp"

namespace fret {

PhraseLayout order_phrase_layout(std::size_t step_count, const EligibleLists& eligible,
                                 bool cyclic) {
    PhraseLayout layout;
    if (step_count == 0)
        return layout;
    if (cyclic) {
        // The strict comparison keeps the earliest of equally narrow steps: sizes 5, 3, 3, 6 start
        // at step 1 and give the order 1, 2, 3, 0.
        for (std::size_t i = 1; i < step_count && i < eligible.size(); ++i) {
            if (eligible[i].size() < eligible[layout.start_step].size())
                layout.start_step = i;
        }
        layout.transition_count = step_count;
    } else {
        layout.transition_count = step_count - 1;
    }
    for (std::size_t i = 0; i < step_count; ++i)
        layout.order.push_back((layout.start_step + i) % step_count);
    return layout;
}

PhraseWork phrase_work(const PhraseLayout& layout, const EligibleLists& eligible, bool cyclic) {
    using base::saturating_add;
    using base::saturating_mul;
    const std::size_t n = layout.order.size();
    PhraseWork work;
    if (n == 0 || eligible.size() != n)
        return work;
    auto count = [&](std::size_t step) -> std::uint64_t { return eligible[step].size(); };
    // Transitions are counted by phrase step, not by visiting order; the modulo brings a loop's
    // last step back to step 0.
    for (std::size_t t = 0; t < layout.transition_count; ++t)
        work.candidate_edges =
            saturating_add(work.candidate_edges, saturating_mul(count(t), count((t + 1) % n)));
    if (!cyclic) {
        // An open phrase needs one sweep, which relaxes each pair at most once.
        work.path_evaluations = work.candidate_edges;
        return work;
    }
    // Per fixed start voicing: one relaxation per voicing of the second layer, a full product
    // per later layer, one closing relaxation per voicing of the last layer.
    const auto& o = layout.order;
    std::uint64_t per_start = n >= 2 ? count(o[1]) : 0;
    for (std::size_t i = 2; i < n; ++i)
        per_start = saturating_add(per_start, saturating_mul(count(o[i - 1]), count(o[i])));
    if (n >= 2)
        per_start = saturating_add(per_start, count(o[n - 1]));
    // Looping sizes 2, 3, 4 give 6 + 12 + 8 = 26 edges, and per start 3 + 12 + 4 = 19, so 2 * 19 =
    // 38 evaluations.
    work.path_evaluations = saturating_mul(count(layout.start_step), per_start);
    return work;
}

std::expected<void, ArrangementError> check_phrase_work(const PhraseLayout& layout,
                                                        const EligibleLists& eligible,
                                                        const ArrangementBudgets& budgets) {
    using E = ArrangementError;
    const PhraseWork work = phrase_work(layout, eligible, budgets.cyclic);
    // Work equal to a limit passes; the edge budget is reported first when both are exceeded.
    if (work.candidate_edges > budgets.candidate_edge_limit)
        return std::unexpected(E{E::BudgetExceeded{BudgetKind::CandidateEdges, work.candidate_edges,
                                                   budgets.candidate_edge_limit}});
    if (work.path_evaluations > budgets.path_evaluation_limit)
        return std::unexpected(E{E::BudgetExceeded{BudgetKind::PathSearch, work.path_evaluations,
                                                   budgets.path_evaluation_limit}});
    return {};
}

} // namespace fret
