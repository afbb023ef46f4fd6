#pragma once
// The numbers the path search minimises: a profile per candidate voicing and, per transition
// of the layout, the cost of every pair of eligible voicings on its two steps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "fret/phrase/layout/ordering.hpp"
#include "fret/phrase/profile.hpp"

namespace fret {

/// The caller's timing check: (source step, target step, source voicing, target voicing) to
/// true when the change can be played in time. For the closing transition of a cyclic phrase
/// the target step is 0; for a one-step cyclic phrase both are 0.
using TransitionAdmission =
    std::function<bool(std::size_t, std::size_t, const FrettedVoicing&, const FrettedVoicing&)>;

/// Where a transition lies, as far as the caller's timing check can tell: for two transitions
/// between equal steps (`first_equal`) with the same place the check gives the same answers,
/// so it is asked about the pairs of the first only. Absent: the transition is asked afresh.
using TransitionPlace = std::array<std::int64_t, 2>;
using TransitionPlacement = std::function<std::optional<TransitionPlace>(std::size_t, std::size_t)>;

struct CandidateSets {
    std::vector<std::vector<VoicingProfile>> profiles; ///< per step, in voicing order
    EligibleLists eligible;
    /// Per step, the first step with the same voicings and lock (the step itself when none);
    /// the costs between two steps are those between their first equals. May be empty.
    std::vector<std::size_t> first_equal;
};

/// Tests and profiles every voicing, locked steps included; `InvalidVoicing` for the first
/// inconsistent one.
[[nodiscard]] std::expected<CandidateSets, ArrangementError>
build_candidate_sets(const std::vector<PhraseStep>& steps, const ArrangementBudgets& budgets);

/// Costs of transition t, row-major by source eligible position: entry k x width + j joins
/// source position k to target position j. `unreachable_cost` marks an inadmissible pair.
struct EdgeTable {
    std::vector<std::uint64_t> costs;
    std::size_t width = 0;
};

struct PhraseEdges {
    std::vector<EdgeTable> tables; ///< in transition order
    std::uint64_t evaluated = 0;   ///< transition costs computed
};

/// `BudgetReached` (CandidateEdges) when the running count reaches the limit before a pair;
/// nothing built so far is returned.
[[nodiscard]] std::expected<PhraseEdges, ArrangementError>
build_phrase_edges(const CandidateSets& sets, const PhraseLayout& layout,
                   const ArrangementBudgets& budgets);

/// As above, asking the admission about every pair (once for alike transitions when a placement
/// is given); a refused pair is stored as inadmissible and still counts as evaluated.
[[nodiscard]] std::expected<PhraseEdges, ArrangementError> build_phrase_edges_with_timing(
    const CandidateSets& sets, const PhraseLayout& layout, const ArrangementBudgets& budgets,
    const TransitionAdmission& admission, const TransitionPlacement& placement = {});

} // namespace fret
