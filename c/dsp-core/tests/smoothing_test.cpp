/*
 * Checks a one-pole smoother: how its coefficient follows from a time and a sample rate, how a
 * step moves the current value towards the target, and what happens with extreme input. Each test
 * builds a value, sets its target directly and then advances it one sample per call. Several
 * comparisons are exact, so the expected values repeat the arithmetic in the same form.
 */
#include "dsp/smoothing.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(SmoothedValue, CoefficientFromTimeAndRate) {
    // The coefficient is 1 - exp(-1 / n) with n = ms * rate / 1000, not rounded: 12 ms at 44100
    // gives 529.2 samples. Where n is zero, negative or not finite, 1 is expected, so the value
    // jumps to its target.
    const struct {
        double ms;
        double rate;
        double coefficient;
    } cases[] = {
        {10.0, 48000.0, 1.0 - std::exp(-1.0 / 480.0)},
        {12.0, 44100.0, 1.0 - std::exp(-1.0 / 529.2)},
        {0.0, 48000.0, 1.0},                      // jump
        {-5.0, 48000.0, 1.0},                     // negative time counts as 0
        {1e-16, 1.0, 1.0},                        // n = 1e-19 samples: at most 2^-52
        {10.0, 0.0, 1.0 - std::exp(-1.0 / 0.01)}, // the rate is raised to 1
        {nan, 48000.0, 1.0},
        {10.0, inf, 1.0},
        {inf, 48000.0, 1.0},
        {1e308, 1e308, 1.0}, // n overflows
    };
    for (const auto& c : cases) {
        const dsp::SmoothedValue v = dsp::new_smoothed_value(0.5, c.ms, c.rate);
        EXPECT_NEAR(v.coefficient, c.coefficient, 1e-15) << c.ms << " ms at " << c.rate;
        EXPECT_EQ(v.current, 0.5);
        EXPECT_EQ(v.target, 0.5);
    }
    EXPECT_NEAR(dsp::new_smoothed_value(0, 10, 48000).coefficient, 0.0020812, 1e-7);
}

TEST(SmoothedValue, NonFiniteInitialValueStartsAtZero) {
    for (const double initial : {nan, inf, -inf}) {
        const dsp::SmoothedValue v = dsp::new_smoothed_value(initial, 10.0, 48000.0);
        EXPECT_EQ(v.current, 0.0);
        EXPECT_EQ(v.target, 0.0);
    }
}

TEST(SmoothedValue, StepsFollowTheOnePoleLaw) {
    dsp::SmoothedValue v = dsp::new_smoothed_value(0.0, 10.0, 48000.0);
    v.target = 1.0;
    double expected = 0.0;
    // Each step leaves exp(-1 / 480) of the distance, so 480 steps leave exp(-1) of it.
    for (int i = 0; i < 480; ++i) {
        expected = expected + v.coefficient * (1.0 - expected);
        EXPECT_EQ(dsp::advance_smoothed_value(v), expected);
    }
    // After the time constant about 63.2 % of the step is covered.
    EXPECT_NEAR(v.current, 1.0 - std::exp(-1.0), 1e-3);

    dsp::SmoothedValue jump = dsp::new_smoothed_value(3.0, 0.0, 48000.0);
    jump.target = -7.0;
    EXPECT_EQ(dsp::advance_smoothed_value(jump), -7.0);
}

TEST(SmoothedValue, OverflowingDifferenceStaysFinite) {
    dsp::SmoothedValue v = dsp::new_smoothed_value(-1.7e308, 10.0, 48000.0);
    v.target = 1.7e308;
    // The difference is about 3.4e308, beyond the largest double; without this overflow the test
    // would not reach the case it is for.
    ASSERT_FALSE(std::isfinite(v.target - v.current));
    const double next = dsp::advance_smoothed_value(v);
    EXPECT_TRUE(std::isfinite(next));
    // Weighting both ends separately keeps each product in range, where current + coefficient *
    // (target - current) would give infinity.
    EXPECT_EQ(next, v.coefficient * 1.7e308 + (1.0 - v.coefficient) * -1.7e308);
    EXPECT_GT(next, -1.7e308);
}

TEST(SmoothedValue, CounterSeesAllocations) {
    // Guards the harness itself: a scope that allocates must not read as zero.
    EXPECT_EQ(test_support::count_allocations([] { std::vector<int> v(8); }), 1u);
}

TEST(SmoothedValue, StepDoesNotAllocate) {
    dsp::SmoothedValue v = dsp::new_smoothed_value(0.0, 5.0, 48000.0);
    v.target = 1.0;
    EXPECT_EQ(test_support::count_allocations([&] {
                  for (int i = 0; i < 64; ++i) {
                      dsp::advance_smoothed_value(v);
                  }
              }),
              0u);
}

} // namespace
