#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "arranger/bassline/jazz/walking.hpp"
#include "bassline/jazz/walking_planner.hpp"

namespace arranger {
namespace {

constexpr std::uint16_t mask_of(int pitch_class) {
    return static_cast<std::uint16_t>(1U << pitch_class);
}
constexpr int E = 4, F = 5, G = 7;

struct PlanCase {
    const char* name;
    std::vector<std::uint8_t> targets;
    std::vector<std::uint16_t> masks;
    std::vector<bool> passing;
    std::vector<std::uint8_t> pitches;
    std::uint32_t cost;
};

TEST(WalkingPlanner, ChoosesTheCheapestLine) {
    const PlanCase cases[] = {
        // 28, 40 and 52 cost 24, 0 and 24.
        {"one step on its target", {40}, {mask_of(E)}, {false}, {40}, 0},
        // 41 costs 2 + 24; 29 costs 46; 53 costs 50.
        {"one step off its class", {40}, {mask_of(F)}, {false}, {41}, 26},
        // 28 and 52 are an octave away, so the repeat (4 x 0 + 5) is the only move.
        {"repeat pays its penalty",
         {40, 40},
         {mask_of(E), mask_of(E)},
         {false, false},
         {40, 40},
         5},
        // After a passing step the next pitch is 1 or 2 semitones away: 42 (28) + 4 beats
        // 41 (26) + 8, and 40 is three semitones from 43.
        {"passing step", {40, 43}, {mask_of(E), mask_of(G)}, {true, false}, {42, 43}, 32},
        // A passing flag on the last step does not free it from its mask.
        {"last step keeps its mask", {40}, {mask_of(F)}, {true}, {41}, 26},
        // Equal costs: 36 and 38 are both 2 away from 37 and off its class; the lower wins.
        {"ties go to the lower pitch", {37}, {mask_of(0) | mask_of(2)}, {false}, {36}, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan =
            detail::plan_walking_pitches_costed(c.targets, c.masks, c.passing, 28, 55);
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->pitches, c.pitches);
        EXPECT_EQ(plan->cost, c.cost);
        const auto pitches = plan_walking_pitches(c.targets, c.masks, c.passing, 28, 55);
        ASSERT_TRUE(pitches.has_value());
        EXPECT_EQ(*pitches, c.pitches);
    }
}

TEST(WalkingPlanner, EmptyInputGivesEmptyLine) {
    const auto pitches = plan_walking_pitches({}, {}, {}, 28, 55);
    ASSERT_TRUE(pitches.has_value());
    EXPECT_TRUE(pitches->empty());
}

TEST(WalkingPlanner, RefusesInvalidInput) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> targets;
        std::vector<std::uint16_t> masks;
        std::vector<bool> passing;
        std::uint8_t low, high;
    };
    const Case cases[] = {
        {"range of 37 semitones", {40}, {mask_of(E)}, {false}, 20, 57},
        {"high below low", {40}, {mask_of(E)}, {false}, 41, 40},
        {"high above 127", {120}, {mask_of(0)}, {false}, 100, 128},
        {"mask 0", {40}, {0}, {false}, 28, 55},
        {"mask 4096", {40}, {4096}, {false}, 28, 55},
        {"target above 127", {128}, {mask_of(0)}, {false}, 28, 55},
        {"masks shorter", {40, 40}, {mask_of(E)}, {false, false}, 28, 55},
        {"flags shorter", {40, 40}, {mask_of(E), mask_of(E)}, {false}, 28, 55},
        // In 40..=48 the first step can only be 40 and the second only 48, a leap of 8.
        {"unreachable step", {40, 48}, {mask_of(E), mask_of(0)}, {false, false}, 40, 48},
        // After a passing step the repeat is not a move.
        {"no repeat after passing", {40, 40}, {mask_of(E), mask_of(E)}, {true, false}, 40, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pitches = plan_walking_pitches(c.targets, c.masks, c.passing, c.low, c.high);
        ASSERT_FALSE(pitches.has_value());
        EXPECT_EQ(pitches.error().message(), "no bass position found");
    }
}

TEST(WalkingPlanner, WidestRangeIsAccepted) {
    const std::vector<std::uint8_t> targets{40};
    const std::vector<std::uint16_t> masks{4095};
    const auto pitches = plan_walking_pitches(targets, masks, {false}, 20, 56);
    ASSERT_TRUE(pitches.has_value());
    EXPECT_EQ(*pitches, std::vector<std::uint8_t>{40});
}

TEST(WalkingPlanner, StepBudget) {
    // One pitch in range keeps the search small; the budget is the number of steps.
    for (const std::size_t n : {std::size_t{65536}, std::size_t{65537}}) {
        const std::vector<std::uint8_t> targets(n, 40);
        const std::vector<std::uint16_t> masks(n, mask_of(E));
        const std::vector<bool> passing(n, false);
        const auto plan = detail::plan_walking_pitches_costed(targets, masks, passing, 40, 40);
        if (n == 65536) {
            ASSERT_TRUE(plan.has_value());
            EXPECT_EQ(plan->pitches.size(), n);
            EXPECT_EQ(plan->cost, 5U * (n - 1));
        } else {
            const auto pitches = plan_walking_pitches(targets, masks, passing, 40, 40);
            ASSERT_FALSE(pitches.has_value());
            EXPECT_EQ(pitches.error().message(), "no bass position found");
        }
    }
}

} // namespace
} // namespace arranger
