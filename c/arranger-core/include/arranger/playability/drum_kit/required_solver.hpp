#pragma once
// The 2-SAT solver behind the limb choices of required strokes. Each required stroke is one
// variable with one or two values; node 2p + c states that position p takes candidate c, and
// its complement is the id xor 1. Satisfiability is proved by strongly connected components,
// then the assignment that takes, in time order, the lowest candidate consistent with all
// earlier decisions is built by propagation. Every step costs a unit of the run's work;
// explicit stacks keep deep implication chains off the call stack.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "arranger/playability/drum_kit/types.hpp"

namespace arranger {

struct ImplicationGraph {
    /// Per node, in insertion order.
    std::vector<std::vector<std::uint16_t>> successors;
    std::vector<std::vector<std::uint16_t>> predecessors;

    /// 2 x positions nodes with empty lists; positions are at most 4096, so ids fit 16 bits.
    [[nodiscard]] static ImplicationGraph with_positions(std::size_t positions);
    [[nodiscard]] std::size_t node_count() const { return successors.size(); }
};

/// Charges one unit, then records source -> target. Ids outside the graph are refused as an
/// invalid setup rather than indexed.
[[nodiscard]] std::expected<void, DrumKitError> add_implication(ImplicationGraph& graph,
                                                                std::uint16_t source,
                                                                std::uint16_t target,
                                                                WorkCounter& work);

struct TwoSatFailure {
    enum class Kind : std::uint8_t { Unsatisfiable, WorkBudget };
    Kind kind = Kind::Unsatisfiable;
    std::size_t position = 0; ///< for Unsatisfiable
    friend bool operator==(const TwoSatFailure&, const TwoSatFailure&) = default;
};

/// The chosen candidate index of every position.
[[nodiscard]] std::expected<std::vector<std::size_t>, TwoSatFailure>
solve_required_two_sat(const ImplicationGraph& graph, const std::vector<std::size_t>& counts,
                       WorkCounter& work);

} // namespace arranger
