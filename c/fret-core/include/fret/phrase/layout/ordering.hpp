#pragma once
// The order in which the path search visits a phrase's steps, and the up-front work check that
// refuses a phrase whose search could not finish inside its limits, before any cost is paid.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "fret/phrase/request.hpp"

namespace fret {

/// Per step, the indices (into the step's voicings) that the search may choose: the locked
/// index alone for a locked step, otherwise every index ascending.
using EligibleLists = std::vector<std::vector<std::size_t>>;

struct PhraseLayout {
    /// Entry i is (start_step + i) mod n.
    std::vector<std::size_t> order;
    /// n - 1 for a linear phrase, n for a cyclic one. Transition t always joins step t to step
    /// (t + 1) mod n, whatever the start.
    std::size_t transition_count = 0;
    std::size_t start_step = 0;
    friend bool operator==(const PhraseLayout&, const PhraseLayout&) = default;
};

/// A cyclic search repeats itself once per eligible voicing of its first step, so it starts at
/// the step with the fewest (the lowest index on ties); a linear one starts at step 0.
[[nodiscard]] PhraseLayout order_phrase_layout(std::size_t step_count,
                                               const EligibleLists& eligible, bool cyclic);

struct PhraseWork {
    std::uint64_t candidate_edges = 0;
    std::uint64_t path_evaluations = 0;
    friend bool operator==(const PhraseWork&, const PhraseWork&) = default;
};

/// The exact number of transition costs the edge builder will evaluate and the most
/// relaxations the search can perform; sums and products saturate.
[[nodiscard]] PhraseWork phrase_work(const PhraseLayout& layout, const EligibleLists& eligible,
                                     bool cyclic);

/// `BudgetExceeded` when either requirement is above its limit; equal to the limit passes.
[[nodiscard]] std::expected<void, ArrangementError>
check_phrase_work(const PhraseLayout& layout, const EligibleLists& eligible,
                  const ArrangementBudgets& budgets);

} // namespace fret
