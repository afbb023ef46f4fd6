/*
 * Exercises the two-candidate solver on small implication graphs built by hand. Literal 2p stands
 * for candidate 0 of position p and 2p + 1 for candidate 1, and an edge says that taking one
 * literal forces the other. The tests hand the solver a graph with a candidate count per position,
 * then check the chosen candidates or the typed failure. A work counter bounds the effort of both
 * building and solving.
 */
#include <gtest/gtest.h>

#include <vector>

#include "arranger/playability/drum_kit/required_solver.hpp"

namespace {

using arranger::ImplicationGraph;
using arranger::TwoSatFailure;
using arranger::WorkCounter;

// The counter is fresh on each call, so building a graph takes nothing from the budget the solver
// gets. A failed ASSERT leaves this helper, not the calling test.
void imply(ImplicationGraph& g, std::uint16_t from, std::uint16_t to) {
    WorkCounter unlimited{0, 1000};
    ASSERT_TRUE(arranger::add_implication(g, from, to, unlimited).has_value());
}

TEST(RequiredTwoSat, NoPositions) {
    WorkCounter work{0, 10};
    const auto r = arranger::solve_required_two_sat(ImplicationGraph::with_positions(0), {}, work);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(work.used, 0u);
}

TEST(RequiredTwoSat, OnePositionSpendsElevenUnits) {
    // Phase 1: 4, components: 4, check: 1, assignment: 2.
    const ImplicationGraph g = ImplicationGraph::with_positions(1);
    WorkCounter work{0, 11};
    const auto r = arranger::solve_required_two_sat(g, {2}, work);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (std::vector<std::size_t>{0}));
    EXPECT_EQ(work.used, 11u);

    // These budgets run out in phase 1 (3 of 4), at the check (8 already spent) and within the
    // assignment (9 and 10 of 11).
    for (const std::uint64_t budget : {3u, 8u, 9u, 10u}) {
        WorkCounter short_of{0, budget};
        const auto out = arranger::solve_required_two_sat(g, {2}, short_of);
        ASSERT_FALSE(out.has_value()) << budget;
        EXPECT_EQ(out.error().kind, TwoSatFailure::Kind::WorkBudget) << budget;
    }
}

TEST(RequiredTwoSat, LaterPositionsYieldToEarlierChoices) {
    // Position 1's candidate 0 (literal 2) excludes position 0's candidate 0 (literal 0).
    ImplicationGraph g = ImplicationGraph::with_positions(2);
    // The two edges are one exclusion seen from both sides: 2 forces 1, and its contrapositive has
    // 0 force 3.
    imply(g, 2, 1);
    imply(g, 0, 3);
    WorkCounter work{0, 1000};
    const auto r = arranger::solve_required_two_sat(g, {2, 2}, work);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (std::vector<std::size_t>{0, 1}));
}

TEST(RequiredTwoSat, AConflictingFirstCandidateIsUndoneBeforeTheSecond) {
    // Position 0's candidate 0 (literal 0) would force both candidates of position 1, so it is
    // tried, undone, and candidate 1 taken; that in turn forces position 1's candidate 1.
    ImplicationGraph g = ImplicationGraph::with_positions(2);
    imply(g, 0, 2);
    imply(g, 0, 3);
    imply(g, 2, 1);
    imply(g, 3, 1);
    imply(g, 1, 3);
    imply(g, 2, 0);
    WorkCounter work{0, 1000};
    const auto r = arranger::solve_required_two_sat(g, {2, 2}, work);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (std::vector<std::size_t>{1, 1}));
}

TEST(RequiredTwoSat, SingleCandidatesThatExcludeEachOther) {
    ImplicationGraph g = ImplicationGraph::with_positions(2);
    imply(g, 1, 0); // position 0 has one candidate
    imply(g, 3, 2); // so has position 1
    imply(g, 0, 3);
    // Closes the cycle 0, 3, 2, 1, 0, so the two literals of a position imply each other and no
    // choice is left.
    imply(g, 2, 1);
    WorkCounter work{0, 1000};
    const auto r = arranger::solve_required_two_sat(g, {1, 1}, work);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (TwoSatFailure{TwoSatFailure::Kind::Unsatisfiable, 0}));
}

TEST(RequiredTwoSat, AddImplicationChargesAndChecksIds) {
    ImplicationGraph g = ImplicationGraph::with_positions(1);
    WorkCounter work{0, 1};
    ASSERT_TRUE(arranger::add_implication(g, 1, 0, work).has_value());
    EXPECT_EQ(g.successors[1], (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(g.predecessors[0], (std::vector<std::uint16_t>{1}));
    const auto refused = arranger::add_implication(g, 0, 1, work);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "drum search/verification exceeded its explicit work budget");
    // Budget remains here, so the refusal is about the id: one position has just the literals 0
    // and 1.
    WorkCounter more{0, 5};
    EXPECT_FALSE(arranger::add_implication(g, 0, 2, more).has_value());
}

} // namespace
