#pragma once
// The phrase arranger's entry points: one voicing for every step of a short progression so
// that the whole phrase lies well under the hand. Validation, candidate sets, layout and the
// up-front work check, edge tables, path search and scoring run in that order; any failure
// ends the call and nothing partial is returned.

#include <cstddef>
#include <expected>
#include <vector>

#include "fret/phrase/plan/scoring.hpp"
#include "fret/phrase/request.hpp"
#include "fret/phrase/tables/edges.hpp"

namespace fret {

[[nodiscard]] std::expected<PhraseArrangement, ArrangementError>
arrange_phrase(const std::vector<PhraseStep>& steps, const ArrangementBudgets& budgets,
               std::size_t step_limit);

/// As `arrange_phrase`, with only the transitions the admission accepts; `NoRoute` when none
/// is left. The placement, when given, tells alike transitions (see `TransitionPlacement`).
[[nodiscard]] std::expected<PhraseArrangement, ArrangementError>
arrange_phrase_with_timing(const std::vector<PhraseStep>& steps, const ArrangementBudgets& budgets,
                           const TransitionAdmission& admission, std::size_t step_limit,
                           const TransitionPlacement& placement = {});

} // namespace fret
