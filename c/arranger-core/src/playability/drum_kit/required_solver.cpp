/*
 * Solves a two-choice constraint problem: each position p owns literals 2p and 2p+1, and edges
 * between literals say that choosing one forces another. Callers size a graph, add edges, then
 * pass it to the solver with a candidate count per position. The solver first proves by strongly
 * connected components that no position contradicts itself, then fixes positions in order, taking
 * the lowest candidate whose consequences fit. Each step is charged to the caller's work counter,
 * and a refused charge ends the call with a budget error.
 */
#include "arranger/playability/drum_kit/required_solver.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace arranger {

// Literals 2p and 2p+1 sit side by side, so flipping the lowest bit of a node number gives the
// opposite choice. Three positions give nodes 0 to 5.
ImplicationGraph ImplicationGraph::with_positions(std::size_t positions) {
    ImplicationGraph g;
    g.successors.resize(2 * positions);
    g.predecessors.resize(2 * positions);
    return g;
}

// Records exactly one directed edge, stored from both ends so the solver can walk it backwards.
// The contrapositive is not added here: for "a forces b" the caller must also add "not b forces
// not a", which the solver's greedy phase relies on. Both endpoints are checked before either list
// changes, so a refused edge leaves the graph untouched.
std::expected<void, DrumKitError> add_implication(ImplicationGraph& graph, std::uint16_t source,
                                                  std::uint16_t target, WorkCounter& work) {
    if (!work.charge())
        return std::unexpected(DrumKitError::work_budget());
    if (source >= graph.node_count() || target >= graph.node_count())
        return std::unexpected(DrumKitError::invalid_setup("implication outside the graph"));
    graph.successors[source].push_back(target);
    graph.predecessors[target].push_back(source);
    return {};
}

namespace {

using Failure = TwoSatFailure;

std::unexpected<Failure> out_of_work() {
    return std::unexpected(Failure{Failure::Kind::WorkBudget, 0});
}

std::unexpected<Failure> unsatisfiable(std::size_t p) {
    return std::unexpected(Failure{Failure::Kind::Unsatisfiable, p});
}

} // namespace

std::expected<std::vector<std::size_t>, TwoSatFailure>
solve_required_two_sat(const ImplicationGraph& graph, const std::vector<std::size_t>& counts,
                       WorkCounter& work) {
    const std::size_t nodes = graph.node_count();
    if (nodes != 2 * counts.size())
        return unsatisfiable(0);

    // Phase 1: Kosaraju. Post-order of a forward DFS...
    std::vector<bool> visited(nodes, false);
    std::vector<std::size_t> post_order;
    post_order.reserve(nodes);
    // An explicit stack of (node, next successor index) replaces recursion, so a long implication
    // chain cannot exhaust the call stack.
    std::vector<std::pair<std::size_t, std::size_t>> dfs;
    for (std::size_t r = 0; r < nodes; ++r) {
        if (!work.charge())
            return out_of_work();
        if (visited[r])
            continue;
        visited[r] = true;
        dfs.emplace_back(r, 0);
        while (!dfs.empty()) {
            if (!work.charge())
                return out_of_work();
            auto& [u, k] = dfs.back();
            const auto& next = graph.successors[u];
            if (k == next.size()) {
                post_order.push_back(u);
                dfs.pop_back();
                continue;
            }
            const std::size_t v = next[k];
            // Advance the index before pushing: u and k refer into dfs, and emplace_back may
            // reallocate it.
            ++k;
            if (!visited[v]) {
                visited[v] = true;
                dfs.emplace_back(v, 0);
            }
        }
    }
    // ...then components over the predecessors in reverse post-order.
    std::vector<std::optional<std::size_t>> component(nodes);
    std::size_t number = 0;
    std::vector<std::size_t> stack;
    // Starting from the node that finished last, a backward walk reaches only its own component
    // among the nodes still unnumbered. Any other order could merge separate components.
    for (auto it = post_order.rbegin(); it != post_order.rend(); ++it) {
        if (!work.charge())
            return out_of_work();
        if (component[*it])
            continue;
        component[*it] = number;
        stack.push_back(*it);
        while (!stack.empty()) {
            if (!work.charge())
                return out_of_work();
            const std::size_t u = stack.back();
            stack.pop_back();
            for (const std::uint16_t p : graph.predecessors[u]) {
                if (!work.charge())
                    return out_of_work();
                if (!component[p]) {
                    component[p] = number;
                    stack.push_back(p);
                }
            }
        }
        ++number;
    }
    for (std::size_t p = 0; p < counts.size(); ++p) {
        if (!work.charge())
            return out_of_work();
        // Sharing a component means each choice forces the other, so neither can hold. Every node
        // has a number by now, because the first pass put all of them in post_order.
        if (component[2 * p] == component[2 * p + 1])
            return unsatisfiable(p);
    }

    // Phase 2: the lowest consistent candidate per position, in order.
    std::vector<std::int8_t> truth(nodes, 0);
    std::vector<std::size_t> trail;
    std::vector<std::size_t> propagation;
    std::vector<std::size_t> choices;
    choices.reserve(counts.size());
    // With edges 0->3 and 2->1 and counts {2, 2}, position 0 takes candidate 0, which makes 3 true
    // and 2 false. Position 1 then finds literal 2 false, tries 3, and the result is {0, 1}.
    // Earlier positions are never reopened.
    for (std::size_t p = 0; p < counts.size(); ++p) {
        // Two values per variable at most: a third would name the next position's literal.
        const std::size_t k = std::min<std::size_t>(counts[p], 2);
        if (k == 0)
            return unsatisfiable(p);
        bool chosen = false;
        for (std::size_t h = 0; h < k && !chosen; ++h) {
            if (!work.charge())
                return out_of_work();
            // Entries above this mark belong to the current trial and can be undone without
            // touching settled positions.
            const std::size_t mark = trail.size();
            propagation.assign(1, 2 * p + h);
            bool conflict = false;
            while (!propagation.empty()) {
                const std::size_t u = propagation.back();
                propagation.pop_back();
                if (!work.charge())
                    return out_of_work();
                if (u >= nodes || truth[u] < 0) {
                    conflict = true;
                    break;
                }
                if (truth[u] > 0)
                    continue;
                truth[u] = 1;
                truth[u ^ 1] = -1;
                // Only the true literal is logged; the undo loop clears its partner through the
                // same bit flip.
                trail.push_back(u);
                for (const std::uint16_t v : graph.successors[u]) {
                    if (!work.charge())
                        return out_of_work();
                    propagation.push_back(v);
                }
            }
            if (!conflict) {
                choices.push_back(h);
                chosen = true;
                continue;
            }
            // A failed trial must be erased completely, or its leftovers would count as facts for
            // the next candidate.
            while (trail.size() > mark) {
                if (!work.charge())
                    return out_of_work();
                const std::size_t u = trail.back();
                trail.pop_back();
                truth[u] = 0;
                truth[u ^ 1] = 0;
            }
        }
        if (!chosen)
            return unsatisfiable(p);
    }
    return choices;
}

} // namespace arranger
