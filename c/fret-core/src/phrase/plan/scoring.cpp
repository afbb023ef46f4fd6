/*
 * Rebuilds the full cost breakdown of a chosen selection, in phrase order. It first sums shape
 * costs per step, then explains and adds each transition between neighbours, and finally records
 * the search counters it was handed. Each selection entry is an index into that step's profiles,
 * not into its eligible list.
 */
#include "fret/phrase/plan/scoring.hpp"

namespace fret {

PhraseArrangement score_phrase_plan(const CandidateSets& sets,
                                    const std::vector<std::size_t>& selection,
                                    const ArrangementBudgets& budgets,
                                    std::uint64_t edges_evaluated, std::uint64_t path_evaluations) {
    PhraseArrangement plan;
    plan.selection = selection;
    const std::size_t n = selection.size();
    for (std::size_t s = 0; s < n; ++s) {
        const VoicingProfile& p = sets.profiles[s][selection[s]];
        StepSummary summary;
        // Without a fingering, or without a fretted string, the matching summary field keeps its
        // default.
        if (p.fingered)
            summary.finger_count = p.finger_count;
        if (p.has_fretted)
            summary.lowest_fret = p.lowest_fret;
        summary.barre = p.barre;
        summary.fretted_strings = p.fretted_strings;
        summary.span = p.span;
        plan.summaries.push_back(summary);
        plan.shape_costs.push_back(p.shape_cost);
        plan.total_cost += p.shape_cost;
    }
    // Four steps have 4 transitions when looping and 3 when open; a looping single step has one,
    // from step 0 to itself.
    const std::size_t transitions = n == 0 ? 0 : (budgets.cyclic ? n : n - 1);
    for (std::size_t t = 0; t < transitions; ++t) {
        const std::size_t to = (t + 1) % n;
        TransitionExplanation e = match_voicing_alignment(
            sets.profiles[t][selection[t]], sets.profiles[to][selection[to]], budgets);
        e.from_step = t;
        e.to_step = to;
        plan.total_cost += e.cost.total();
        plan.transitions.push_back(std::move(e));
    }
    plan.candidate_edges_evaluated = edges_evaluated;
    plan.path_evaluations = path_evaluations;
    plan.cyclic = budgets.cyclic;
    return plan;
}

} // namespace fret
