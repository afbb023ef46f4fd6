/*
 * Runs the phrase optimizer on small progressions whose costs and work counts can be checked by
 * hand. Most tests go through arrange_phrase or its timing variant and inspect the plan: chosen
 * shapes, transitions, totals and effort counts. Others call the stages themselves, in the order
 * they depend on each other: candidate sets, then layout, then edges, then path search. This lets
 * them score every route by brute force, or search the same edges again under a smaller budget.
 * Refusals are compared as whole error values, so the numbers inside them are pinned too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "fret/phrase/optimizer/driver.hpp"
#include "fret/phrase/search/solver.hpp"
#include "fret_fixtures.hpp"

namespace {

using fret::ArrangementBudgets;
using fret::ArrangementError;
using fret::BudgetKind;
using fret::FrettedVoicing;
using fret::PhraseStep;
using fret_test::voicing;

// Both limits lie far above the few dozen evaluations these phrases need, so a test that wants a
// refusal lowers one limit itself. Every weight set here is non-zero, which lets each cost term
// influence the route.
ArrangementBudgets planner_weights(bool cyclic = false) {
    ArrangementBudgets b;
    b.candidate_edge_limit = 2'000'000;
    b.path_evaluation_limit = 16'000'000;
    b.voice_leading_weight = 4;
    b.unmatched_note_weight = 48;
    b.bass_motion_weight = 2;
    b.top_motion_weight = 3;
    b.position_shift_weight = 6;
    b.fret_motion_weight = 2;
    b.finger_change_weight = 2;
    b.string_change_weight = 2;
    b.span_weight = 1;
    b.finger_count_weight = 1;
    b.barre_weight = 1;
    b.cyclic = cyclic;
    return b;
}

// Only the span is weighted, so a shape's cost is the distance between its lowest and highest
// fretted note: frets 1 and 6 cost 5.
ArrangementBudgets only_span(bool cyclic) {
    ArrangementBudgets b;
    b.candidate_edge_limit = 100;
    b.path_evaluation_limit = 100;
    b.span_weight = 1;
    b.cyclic = cyclic;
    return b;
}

// Shape costs 5, 3, 3 under a span-only weighting.
const std::vector<FrettedVoicing> spans_5_3_3{voicing("x 1 6 x x x"), voicing("x 1 4 x x x"),
                                              voicing("x 2 5 x x x")};

// Stands for a timing rule that refuses nothing; the timed search must then choose the same route
// as the untimed one.
const fret::TransitionAdmission admit_all = [](std::size_t, std::size_t, const FrettedVoicing&,
                                               const FrettedVoicing&) { return true; };

// Four unlocked steps with three shapes each, so every neighbouring pair of steps offers 3 x 3 = 9
// shape pairs. The work counts expected below depend on these sizes and must change with them.
std::vector<PhraseStep> progression() {
    return {
        {std::nullopt, {voicing("x 3 2 0 1 0"), voicing("x 3 5 5 5 3"), voicing("8 10 10 9 8 8")}},
        {std::nullopt, {voicing("x 0 2 2 1 0"), voicing("5 7 7 5 5 5"), voicing("x 7 7 5 5 5")}},
        {std::nullopt, {voicing("x x 0 2 3 1"), voicing("1 3 3 2 1 1"), voicing("x 8 7 5 6 5")}},
        {std::nullopt, {voicing("3 2 0 0 0 3"), voicing("3 5 5 4 3 3"), voicing("x 10 9 7 8 7")}},
    };
}

TEST(PhraseSearch, OneStepTakesTheFirstCheapestShape) {
    const std::vector<PhraseStep> one{{std::nullopt, spans_5_3_3}};
    const auto linear = fret::arrange_phrase(one, only_span(false), 64);
    ASSERT_TRUE(linear.has_value());
    // Shapes 1 and 2 both cost 3, so this also pins the tie rule: the lower index wins.
    EXPECT_EQ(linear->selection, (std::vector<std::size_t>{1}));
    EXPECT_TRUE(linear->transitions.empty());
    EXPECT_EQ(linear->candidate_edges_evaluated, 0u);
    EXPECT_EQ(linear->path_evaluations, 0u);
    EXPECT_EQ(linear->total_cost, 3u);

    const auto cyclic = fret::arrange_phrase(one, only_span(true), 64);
    ASSERT_TRUE(cyclic.has_value());
    EXPECT_EQ(cyclic->selection, (std::vector<std::size_t>{1}));
    // The loop closes from step 0 onto itself. Repeating the same shape involves no motion, so the
    // transition costs 0 and the total stays 3.
    ASSERT_EQ(cyclic->transitions.size(), 1u);
    EXPECT_EQ(cyclic->transitions[0].from_step, 0u);
    EXPECT_EQ(cyclic->transitions[0].to_step, 0u);
    EXPECT_EQ(cyclic->transitions[0].cost.total(), 0u);
    EXPECT_EQ(cyclic->total_cost, 3u);
    EXPECT_TRUE(cyclic->cyclic);

    // A looping step must be able to follow itself in time.
    const fret::TransitionAdmission no_repeat_of_1 =
        [&](std::size_t from, std::size_t to, const FrettedVoicing& a, const FrettedVoicing&) {
            EXPECT_EQ(from, 0u);
            EXPECT_EQ(to, 0u);
            // Looking at the source shape is enough to rule out shape 1, because a one-step loop
            // has to leave from it. Shape 2, which costs 3 as well, is then cheaper than shape 0
            // at 5.
            return !(a == spans_5_3_3[1]);
        };
    const auto timed = fret::arrange_phrase_with_timing(one, only_span(true), no_repeat_of_1, 64);
    ASSERT_TRUE(timed.has_value());
    EXPECT_EQ(timed->selection, (std::vector<std::size_t>{2}));
    const fret::TransitionAdmission never = [](std::size_t, std::size_t, const FrettedVoicing&,
                                               const FrettedVoicing&) { return false; };
    const auto none = fret::arrange_phrase_with_timing(one, only_span(true), never, 64);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), ArrangementError{ArrangementError::NoRoute{}});
    // Without a loop there is nothing to admit.
    EXPECT_TRUE(fret::arrange_phrase_with_timing(one, only_span(false), never, 64).has_value());
}

TEST(PhraseSearch, ZeroEdgeLimitRefusesOnlyPhrasesWithTransitions) {
    ArrangementBudgets b = planner_weights();
    b.candidate_edge_limit = 0;
    // Two steps of three shapes need 9 edges. The error carries that need beside the limit of 0,
    // so the whole amount is known when the phrase is refused.
    const auto two = fret::arrange_phrase({progression()[0], progression()[1]}, b, 64);
    ASSERT_FALSE(two.has_value());
    EXPECT_EQ(
        two.error(),
        (ArrangementError{ArrangementError::BudgetExceeded{BudgetKind::CandidateEdges, 9, 0}}));
    // A single step needs no edges, and a need of 0 fits a limit of 0.
    EXPECT_TRUE(fret::arrange_phrase({progression()[0]}, b, 64).has_value());
}

TEST(PhraseSearch, LinearWorkAndTotalCost) {
    const ArrangementBudgets b = planner_weights();
    const auto plan = fret::arrange_phrase(progression(), b, 64);
    ASSERT_TRUE(plan.has_value());
    // (n - 1) x E x E for both counts.
    EXPECT_EQ(plan->candidate_edges_evaluated, 27u);
    EXPECT_EQ(plan->path_evaluations, 27u);
    ASSERT_EQ(plan->transitions.size(), 3u);
    // Rebuilds the total from the plan's own parts, each shape cost and each transition cost
    // counted once, so the breakdown and the reported sum cannot drift apart.
    std::uint64_t total = 0;
    for (const std::uint64_t s : plan->shape_costs)
        total += s;
    for (std::size_t t = 0; t < 3; ++t) {
        EXPECT_EQ(plan->transitions[t].from_step, t);
        EXPECT_EQ(plan->transitions[t].to_step, t + 1);
        total += plan->transitions[t].cost.total();
    }
    EXPECT_EQ(plan->total_cost, total);

    // The search's best cost is the scorer's total, and no other route is cheaper.
    auto sets = fret::build_candidate_sets(progression(), b).value();
    // Starts at the unreachable cost so that the first scored route replaces it. The loops then
    // score all 3 x 3 x 3 x 3 = 81 routes.
    std::uint64_t brute = fret::unreachable_cost;
    for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t d = 0; d < 3; ++d)
                for (std::size_t e = 0; e < 3; ++e) {
                    const std::vector<std::size_t> sel{a, c, d, e};
                    brute = std::min(brute, fret::score_phrase_plan(sets, sel, b, 0, 0).total_cost);
                }
    EXPECT_EQ(plan->total_cost, brute);
}

TEST(PhraseSearch, CyclicRouteClosesOnStepZero) {
    const ArrangementBudgets b = planner_weights(true);
    const auto plan = fret::arrange_phrase(progression(), b, 64);
    ASSERT_TRUE(plan.has_value());
    // A loop of four steps has four transitions, the last one leading from step 3 back to step 0.
    // That closing pair brings 9 more edges: 27 + 9 = 36.
    ASSERT_EQ(plan->transitions.size(), 4u);
    EXPECT_EQ(plan->transitions.back().from_step, 3u);
    EXPECT_EQ(plan->transitions.back().to_step, 0u);
    EXPECT_EQ(plan->candidate_edges_evaluated, 36u);
    // Start step 0 (all steps have 3): 3 x (3 + 9 + 9 + 3).
    EXPECT_EQ(plan->path_evaluations, 72u);
    auto sets = fret::build_candidate_sets(progression(), b).value();
    // The scorer gets the same cyclic budgets as the search, so each of the 81 totals includes the
    // closing transition.
    std::uint64_t brute = fret::unreachable_cost;
    for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t d = 0; d < 3; ++d)
                for (std::size_t e = 0; e < 3; ++e)
                    brute = std::min(
                        brute, fret::score_phrase_plan(sets, {a, c, d, e}, b, 0, 0).total_cost);
    EXPECT_EQ(plan->total_cost, brute);
}

TEST(PhraseSearch, TiesGoToTheEarliestChoice) {
    // With every weight 0 every route costs 0: the earliest source, final position and start
    // must win each tie.
    for (const bool cyclic : {false, true}) {
        ArrangementBudgets b{};
        // Limits need values of their own here, since the empty initialiser leaves no room for any
        // work. The cyclic case needs 36 edges and 72 path evaluations.
        b.candidate_edge_limit = 1000;
        b.path_evaluation_limit = 1000;
        b.cyclic = cyclic;
        const auto plan = fret::arrange_phrase(progression(), b, 64);
        ASSERT_TRUE(plan.has_value());
        // A comparison that let an equal later route replace the earlier one would move some of
        // these indices away from 0.
        EXPECT_EQ(plan->selection, (std::vector<std::size_t>{0, 0, 0, 0})) << cyclic;
        EXPECT_EQ(plan->total_cost, 0u);
    }
}

TEST(PhraseSearch, LockedStepReportsItsFullIndex) {
    std::vector<PhraseStep> steps = progression();
    // The lock is an index into the step's full list of voicings. It leaves one eligible shape,
    // whose place among the eligible ones is 0, so the plan has to translate back to report 2 here
    // and 1 for the next step.
    steps[1].locked = 2;
    steps[2].locked = 1;
    const auto plan = fret::arrange_phrase(steps, planner_weights(), 64);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->selection[1], 2u);
    EXPECT_EQ(plan->selection[2], 1u);
    // Eligible counts 3, 1, 1, 3: edges 3 + 1 + 3.
    EXPECT_EQ(plan->candidate_edges_evaluated, 7u);
}

TEST(PhraseSearch, AdmissionRemovesPairsOrEveryRoute) {
    const ArrangementBudgets b = planner_weights();
    const auto free_plan = fret::arrange_phrase(progression(), b, 64).value();
    const std::vector<PhraseStep> steps = progression();
    // Refuse exactly the pair the free plan uses into step 2.
    const FrettedVoicing used_from = steps[1].voicings[free_plan.selection[1]];
    const FrettedVoicing used_to = steps[2].voicings[free_plan.selection[2]];
    const fret::TransitionAdmission refuse_one =
        [&](std::size_t, std::size_t to, const FrettedVoicing& a, const FrettedVoicing& c) {
            // The target step is part of the test, so the same two shapes stay allowed between any
            // other steps.
            return !(to == 2 && a == used_from && c == used_to);
        };
    const auto timed = fret::arrange_phrase_with_timing(steps, b, refuse_one, 4096);
    ASSERT_TRUE(timed.has_value());
    // One of the two choices may survive, but not both together.
    EXPECT_FALSE(timed->selection[1] == free_plan.selection[1] &&
                 timed->selection[2] == free_plan.selection[2]);
    // Refusing a pair only takes routes away, so the best remaining cost can rise or stay equal
    // but never fall.
    EXPECT_GE(timed->total_cost, free_plan.total_cost);

    const auto same = fret::arrange_phrase_with_timing(steps, b, admit_all, 4096);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->selection, free_plan.selection);

    const fret::TransitionAdmission nothing_into_2 = [](std::size_t, std::size_t to,
                                                        const FrettedVoicing&,
                                                        const FrettedVoicing&) { return to != 2; };
    // Pairs into steps 1 and 3 are still admitted, yet every full route must pass through step 2,
    // so none is left.
    const auto none = fret::arrange_phrase_with_timing(steps, b, nothing_into_2, 4096);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(),
              "No route satisfies the supplied physical transition constraints");
}

TEST(PhraseSearch, PathBudgetIsARunningGuard) {
    ArrangementBudgets b = planner_weights();
    const auto sets = fret::build_candidate_sets(progression(), b).value();
    const fret::PhraseLayout layout = fret::order_phrase_layout(4, sets.eligible, false);
    // Edges are built once under the generous limits; only the path limit changes between the two
    // searches below.
    const auto edges = fret::build_phrase_edges(sets, layout, b).value();
    // Exactly the work needed, 3 transitions x 9 pairs, so the limit is inclusive.
    b.path_evaluation_limit = 27;
    const auto enough = fret::search_phrase_path(sets, layout, edges, b);
    ASSERT_TRUE(enough.has_value());
    EXPECT_EQ(enough->evaluations, 27u);
    b.path_evaluation_limit = 26;
    const auto short_of = fret::search_phrase_path(sets, layout, edges, b);
    ASSERT_FALSE(short_of.has_value());
    // The search stops once 26 evaluations are spent and reports the amount used and the limit.
    // This differs from the edge limit's BudgetExceeded, which names the full amount needed.
    EXPECT_EQ(short_of.error(),
              (ArrangementError{ArrangementError::BudgetReached{BudgetKind::PathSearch, 26, 26}}));
}

} // namespace

namespace {

TEST(PhraseSearch, StepSummariesCopyTheChosenProfiles) {
    const std::vector<PhraseStep> steps{
        {std::nullopt, {voicing("x 1 4 x x x")}},
        {std::nullopt, {voicing("1 2 3 4 5 x")}}, // no four-finger assignment
        {std::nullopt, {voicing("0 x 0 0 x 0")}}, // nothing fretted
    };
    const auto plan = fret::arrange_phrase(steps, planner_weights(), 64);
    ASSERT_TRUE(plan.has_value());
    // The second shape frets five strings at five different frets, more than four fingers can
    // hold, so its finger-dependent entries are empty while lowest fret 1, five fretted strings
    // and span 4 remain known. The third is the reverse: with nothing fretted the finger count is
    // a known 0, but there is no lowest fret.
    EXPECT_EQ(plan->summaries,
              (std::vector<fret::StepSummary>{{2, 1, false, 2, 3},
                                              {std::nullopt, 1, std::nullopt, 5, 4},
                                              {0, std::nullopt, false, 0, 0}}));
    // Span + fingers (+ barre): 3 + 2, then 4 + 5 fretted strings, then nothing.
    EXPECT_EQ(plan->shape_costs, (std::vector<std::uint64_t>{5, 9, 0}));
}

} // namespace
