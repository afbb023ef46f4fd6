#pragma once
// Turns a chosen route into the arrangement the caller reads: per-step summaries, shape costs,
// and a full explanation of every transition the route uses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fret/phrase/tables/edges.hpp"
#include "fret/phrase/transition/explanation.hpp"

namespace fret {

struct StepSummary {
    std::optional<std::uint8_t> finger_count; ///< absent without a four-finger assignment
    std::optional<std::uint8_t> lowest_fret;  ///< absent when nothing is fretted
    std::optional<bool> barre;                ///< absent without an assignment
    std::uint8_t fretted_strings = 0;
    std::uint8_t span = 0;
    friend bool operator==(const StepSummary&, const StepSummary&) = default;
};

struct PhraseArrangement {
    std::vector<std::size_t> selection; ///< per step, the index into that step's voicings
    std::vector<StepSummary> summaries;
    std::vector<std::uint64_t> shape_costs;
    std::vector<TransitionExplanation> transitions; ///< in transition order
    std::uint64_t total_cost = 0;
    std::uint64_t candidate_edges_evaluated = 0;
    std::uint64_t path_evaluations = 0;
    bool cyclic = false;
};

/// The selection must hold one in-range voicing index per step (the search guarantees it).
[[nodiscard]] PhraseArrangement score_phrase_plan(const CandidateSets& sets,
                                                  const std::vector<std::size_t>& selection,
                                                  const ArrangementBudgets& budgets,
                                                  std::uint64_t edges_evaluated,
                                                  std::uint64_t path_evaluations);

} // namespace fret
