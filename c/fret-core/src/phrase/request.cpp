/*
 * Guards the entrance to phrase arrangement and puts its errors into words. Validation goes from
 * the whole phrase down to single steps and returns the first problem it meets as a typed error.
 * The message method later hands the stored variant to a visitor that formats the text. Steps and
 * voicings are held as zero-based indices and shown counting from one.
 */
#include "fret/phrase/request.hpp"

#include <fmt/format.h>

namespace fret {

// Any kind other than PathSearch is reported as CandidateEdges, so a new kind would need its own
// branch here.
std::string_view budget_kind_name(BudgetKind kind) {
    return kind == BudgetKind::PathSearch ? "PathSearch" : "CandidateEdges";
}

namespace {

// std::visit needs an overload for every alternative of the variant, so adding an error type
// without one here fails to compile.
struct Display {
    std::string operator()(const ArrangementError::EmptyPhrase&) const {
        return "Add a progression step before arranging";
    }
    std::string operator()(const ArrangementError::NoRoute&) const {
        return "No route satisfies the supplied physical transition constraints";
    }
    std::string operator()(const ArrangementError::ConstrainedStepLimit& e) const {
        return fmt::format("A constrained phrase has {} steps; the limit is {}", e.steps, e.limit);
    }
    // This error carries just the step count, so the limit is taken from the constant that
    // validation compared with.
    std::string operator()(const ArrangementError::StepLimit& e) const {
        return fmt::format("A phrase has {} steps; the limit is {}", e.steps,
                           plain_phrase_step_limit);
    }
    std::string operator()(const ArrangementError::NoEligibleVoicings& e) const {
        return fmt::format("Step {} has no eligible voicings", e.step + 1);
    }
    std::string operator()(const ArrangementError::TooManyVoicings& e) const {
        return fmt::format("Step {} has {} voicings; the limit is {}", e.step + 1, e.count,
                           max_step_voicings);
    }
    std::string operator()(const ArrangementError::InvalidPhysicalPosition& e) const {
        return std::string(e.text);
    }
    std::string operator()(const ArrangementError::InvalidVoicing& e) const {
        return fmt::format("Step {}, voicing {}: {}", e.step + 1, e.voicing + 1, e.reason);
    }
    std::string operator()(const ArrangementError::MissingLockedVoicing& e) const {
        return fmt::format("The locked voicing {} does not exist at step {}", e.locked + 1,
                           e.step + 1);
    }
    std::string operator()(const ArrangementError::UnavailableVoicing& e) const {
        return fmt::format("Voicing {} is unavailable or conflicts with the locked choice at "
                           "step {}",
                           e.voicing + 1, e.step + 1);
    }
    std::string operator()(const ArrangementError::SelectionLength& e) const {
        return fmt::format("A selection needs {} steps, received {}", e.needed, e.received);
    }
    std::string operator()(const ArrangementError::InvalidBudgets& e) const {
        return std::string(e.text);
    }
    std::string operator()(const ArrangementError::Cancelled&) const {
        return "Phrase arrangement was cancelled";
    }
    // Comes from the estimate made before any pair is priced, so the required amount can lie well
    // above the limit.
    std::string operator()(const ArrangementError::BudgetExceeded& e) const {
        return fmt::format("This phrase requires {} {} evaluations; the configured limit is {}. "
                           "No candidate set was silently reduced",
                           e.required, budget_kind_name(e.kind), e.limit);
    }
    // Comes from counting during the run; work stops at the limit, so used and limit are equal
    // where the counters raise it.
    std::string operator()(const ArrangementError::BudgetReached& e) const {
        return fmt::format("Phrase arrangement reached the {} budget ({}/{}); no partial result "
                           "was applied",
                           budget_kind_name(e.kind), e.used, e.limit);
    }
};

} // namespace

std::string ArrangementError::message() const {
    return std::visit(Display{}, value);
}

std::expected<void, ArrangementError> validate_phrase_request(const std::vector<PhraseStep>& steps,
                                                              const ArrangementBudgets& budgets,
                                                              std::size_t step_limit) {
    using E = ArrangementError;
    if (steps.empty())
        return std::unexpected(E{E::EmptyPhrase{}});
    if (steps.size() > step_limit) {
        // The choice of error rests on the limit's value alone: a caller passing the plain limit
        // gets the plain message.
        if (step_limit == plain_phrase_step_limit)
            return std::unexpected(E{E::StepLimit{steps.size()}});
        return std::unexpected(E{E::ConstrainedStepLimit{steps.size(), step_limit}});
    }
    // The configured limits are capped too; a value equal to its maximum is accepted.
    if (budgets.candidate_edge_limit > max_candidate_edge_limit ||
        budgets.path_evaluation_limit > max_path_evaluation_limit)
        return std::unexpected(E{E::InvalidBudgets{invalid_budgets_text}});
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const PhraseStep& step = steps[i];
        if (step.voicings.empty())
            return std::unexpected(E{E::NoEligibleVoicings{i}});
        if (step.voicings.size() > max_step_voicings)
            return std::unexpected(E{E::TooManyVoicings{i, step.voicings.size()}});
        // Five voicings allow locks 0 to 4; a lock of 5 is reported as voicing 6. Candidate
        // building later uses the lock as an index without testing it.
        if (step.locked && *step.locked >= step.voicings.size())
            return std::unexpected(E{E::MissingLockedVoicing{i, *step.locked}});
    }
    return {};
}

} // namespace fret
