#include "fret/phrase/tables/edges.hpp"

#include "fret/phrase/transition/explanation.hpp"

namespace fret {

std::expected<CandidateSets, ArrangementError>
build_candidate_sets(const std::vector<PhraseStep>& steps, const ArrangementBudgets& budgets) {
    CandidateSets sets;
    sets.profiles.reserve(steps.size());
    sets.eligible.reserve(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const PhraseStep& step = steps[i];
        std::vector<VoicingProfile> profiles;
        profiles.reserve(step.voicings.size());
        for (std::size_t v = 0; v < step.voicings.size(); ++v) {
            if (!check_voicing_consistency(step.voicings[v]))
                return std::unexpected(ArrangementError{
                    ArrangementError::InvalidVoicing{i, v, inconsistent_voicing_reason}});
            profiles.push_back(profile_voicing(step.voicings[v], budgets));
        }
        std::vector<std::size_t> eligible;
        if (step.locked) {
            eligible.push_back(*step.locked);
        } else {
            for (std::size_t v = 0; v < step.voicings.size(); ++v)
                eligible.push_back(v);
        }
        sets.profiles.push_back(std::move(profiles));
        sets.eligible.push_back(std::move(eligible));
    }
    return sets;
}

namespace {

// An empty admission callable refuses nothing: calling it would throw.
std::expected<PhraseEdges, ArrangementError> build_edges(const CandidateSets& sets,
                                                         const PhraseLayout& layout,
                                                         const ArrangementBudgets& budgets,
                                                         const TransitionAdmission* admission) {
    const std::size_t n = sets.eligible.size();
    PhraseEdges edges;
    if (n == 0)
        return edges;
    edges.tables.reserve(layout.transition_count);
    for (std::size_t t = 0; t < layout.transition_count; ++t) {
        const std::size_t from = t % n;
        const std::size_t to = (t + 1) % n;
        const std::vector<std::size_t>& sources = sets.eligible[from];
        const std::vector<std::size_t>& targets = sets.eligible[to];
        EdgeTable table;
        table.width = targets.size();
        table.costs.reserve(sources.size() * targets.size());
        for (const std::size_t k : sources) {
            const VoicingProfile& a = sets.profiles[from][k];
            for (const std::size_t j : targets) {
                if (edges.evaluated == budgets.candidate_edge_limit)
                    return std::unexpected(ArrangementError{ArrangementError::BudgetReached{
                        BudgetKind::CandidateEdges, budgets.candidate_edge_limit,
                        budgets.candidate_edge_limit}});
                const VoicingProfile& b = sets.profiles[to][j];
                std::uint64_t cost = transition_cost(a, b, budgets);
                if (admission && *admission && !(*admission)(from, to, a.voicing, b.voicing))
                    cost = unreachable_cost;
                table.costs.push_back(cost);
                ++edges.evaluated;
            }
        }
        edges.tables.push_back(std::move(table));
    }
    return edges;
}

} // namespace

std::expected<PhraseEdges, ArrangementError> build_phrase_edges(const CandidateSets& sets,
                                                                const PhraseLayout& layout,
                                                                const ArrangementBudgets& budgets) {
    return build_edges(sets, layout, budgets, nullptr);
}

std::expected<PhraseEdges, ArrangementError>
build_phrase_edges_with_timing(const CandidateSets& sets, const PhraseLayout& layout,
                               const ArrangementBudgets& budgets,
                               const TransitionAdmission& admission) {
    return build_edges(sets, layout, budgets, &admission);
}

} // namespace fret
