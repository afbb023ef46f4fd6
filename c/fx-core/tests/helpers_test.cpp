/*
 * Checks small numeric helpers: scaling delay lengths to a sample rate, sizing guarded delay
 * lines, bounding a gain, stepping smoothed values singly or in groups, flushing subnormals and
 * rounding to frames. The emphasis is on the edges, where NaN, infinities, negative rates and
 * sizes near the integer limit must still give a defined result. The smoother tests change a
 * target after creation and then step, since stepping is what moves the current value.
 */
#include "fx/helpers.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

TEST(EffectHelpers, DelayScaling) {
    using Counts = std::array<std::uint64_t, 4>;
    // A result of 0 is raised to 1, so a delay is at least one frame. At 44.1 kHz, 1000 becomes
    // 918.75 and rounds to 919.
    EXPECT_EQ(fx::scale_delays_from_48k({0, 48, 1000, 3}, 96000.0), (Counts{1, 96, 2000, 6}));
    EXPECT_EQ(fx::scale_delays_from_48k({0, 48, 1000, 3}, 44100.0), (Counts{1, 44, 919, 3}));
    // The guard adds 10 frames at this rate to the plain scaled value: 0 gives 10, not 11, so the
    // minimum of one is not applied first.
    EXPECT_EQ(fx::scale_delays_from_48k_guarded({0, 48, 1000, 3}, 96000.0),
              (Counts{10, 106, 2010, 16}));
    // Half away from zero: 1 × 24000 / 48000 = 0.5 rounds to 1; 3 × 8000/48000 = 0.5 too.
    EXPECT_EQ(fx::scale_delays_from_48k({1, 3, 9, 15}, 8000.0), (Counts{1, 1, 2, 3}));
    EXPECT_EQ(fx::scale_delays_from_48k({5, 5, 5, 5}, std::nan("")), (Counts{1, 1, 1, 1}));
    EXPECT_EQ(fx::scale_delays_from_48k({5, 5, 5, 5}, -48000.0), (Counts{1, 1, 1, 1}));
    // The product exceeds 64 bits and must saturate instead of wrapping.
    EXPECT_EQ(fx::scale_delays_from_48k({UINT64_MAX, 0, 0, 0}, 1e9)[0], UINT64_MAX);
}

TEST(EffectHelpers, GuardedLines) {
    const fx::GuardedLines plan = fx::plan_guarded_lines({10, 0, 100, 7}, 5);
    EXPECT_FALSE(plan.overflow);
    // Length is delay plus guard, the sample count is one more, and each sample takes 4 bytes: 10
    // + 5 = 15, 16 samples, 64 bytes.
    EXPECT_EQ(plan.lines[0].length, 15u);
    EXPECT_EQ(plan.lines[0].sample_count, 16u);
    EXPECT_EQ(plan.lines[0].byte_size, 64u);
    EXPECT_EQ(plan.lines[1].byte_size, 24u);
    // Largest length whose byte size stays below 2^63: one extra sample makes 2^61 − 1 samples, or
    // 2^63 − 4 bytes. One frame more reaches 2^63 and counts as overflow.
    const std::uint64_t limit = (std::uint64_t{1} << 61) - 2;
    EXPECT_FALSE(fx::plan_guarded_lines({limit - 5, 0, 0, 0}, 5).overflow);
    EXPECT_TRUE(fx::plan_guarded_lines({limit - 4, 0, 0, 0}, 5).overflow);
    EXPECT_TRUE(fx::plan_guarded_lines({1, 2, 3, UINT64_MAX}, 5).overflow); // wraps past 2^64
}

TEST(EffectHelpers, BoundedGain) {
    const struct {
        float in;
        float gain;
        float out;
    } cases[] = {
        {0.5f, 2.0f, 1.0f}, {std::nanf(""), 1.0f, 0.0f}, {inf, 1.0f, 0.0f},
        {-inf, 0.0f, 0.0f}, {1e7f, 1.0f, 1e6f},          {-10.0f, 1e6f, -1e6f},
        {0.5f, inf, 1e6f},  {0.0f, inf, 0.0f},           {0.5f, std::nanf(""), 0.0f},
    };
    for (const auto& c : cases) {
        // A non-finite input gives silence, whereas an infinite gain on a non-zero input is held
        // to 1e6. Zero times infinity would be NaN and must come out as 0.
        const auto [l, r] = fx::apply_bounded_gain(c.in, -c.in, c.gain);
        EXPECT_EQ(l, c.out) << c.in;
        EXPECT_EQ(r, c.out == 0.0f ? 0.0f : -c.out) << c.in;
    }
}

TEST(EffectHelpers, SmoothedGainSnapsToSilence) {
    dsp::SmoothedValue gain = dsp::new_smoothed_value(1.0, 1.0, 48000.0);
    gain.target = 0.0;
    int steps = 0;
    while (gain.current != 0.0) {
        const double v = fx::step_smoothed_gain(gain);
        // The gain goes straight from at least 1e-9 to exactly 0, which is what lets the loop end.
        ASSERT_TRUE(v == 0.0 || v >= 1e-9);
        ASSERT_LT(++steps, 10000);
    }
    EXPECT_EQ(gain.target, 0.0);
    EXPECT_EQ(fx::step_smoothed_gain(gain), 0.0);

    // A tiny non-zero target does not snap.
    dsp::SmoothedValue tiny = dsp::new_smoothed_value(1.0, 1.0, 48000.0);
    tiny.target = 1e-12;
    for (int i = 0; i < 10000; ++i) {
        fx::step_smoothed_gain(tiny);
    }
    EXPECT_EQ(tiny.target, 1e-12);
    // The snap depends on a target of exactly 0, so this value may fall below 1e-9 and stay there.
    EXPECT_NE(tiny.current, 0.0);
}

TEST(EffectHelpers, SnappingStepLandsOnTheTarget) {
    dsp::SmoothedValue v = dsp::new_smoothed_value(0.0, 2.0, 48000.0);
    v.target = 0.75;
    float last = 0.0f;
    int steps = 0;
    // Ends only when the value equals the target exactly; the step limit turns a missing snap into
    // a failure instead of an endless loop.
    while (v.current != v.target) {
        last = fx::step_smoothed_value_snapping(v);
        ASSERT_LT(++steps, 10000);
    }
    EXPECT_EQ(last, 0.75f);
    // The plain step alone would still be more than 1e-7 away at this point.
    dsp::SmoothedValue plain = dsp::new_smoothed_value(0.0, 2.0, 48000.0);
    plain.target = 0.75;
    for (int i = 0; i < steps; ++i) {
        dsp::advance_smoothed_value(plain);
    }
    EXPECT_NE(plain.current, 0.75);
    // After the same number of steps the plain value is within 1e-7 of the target but not on it,
    // which bounds the jump made by the snap.
    EXPECT_LT(std::fabs(plain.current - 0.75), 1e-7);
}

TEST(EffectHelpers, SmootherGroupsStepInOrder) {
    std::array<dsp::SmoothedValue, 5> five;
    std::array<dsp::SmoothedValue, 4> gains;
    std::array<dsp::SmoothedValue, 3> three;
    for (std::size_t i = 0; i < 5; ++i) {
        // A time of 0 gives a coefficient of 1, so this entry reaches its target in one step while
        // the others move by a fraction.
        five[i] = dsp::new_smoothed_value(0.0, i == 0 ? 0.0 : 5.0, 48000.0);
        five[i].target = double(i + 1);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        gains[i] = dsp::new_smoothed_value(1e-10, 5.0, 48000.0);
        gains[i].target = i == 2 ? 0.0 : 1.0;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        three[i] = dsp::new_smoothed_value(0.5, 0.0, 48000.0);
        three[i].target = 0.25 * double(i);
    }
    std::array<double, 5> plain{};
    std::array<double, 4> gain_values{};
    std::array<float, 3> snapped{};
    const std::size_t allocations = test_support::count_allocations([&] {
        plain = fx::step_smoother_group(five);
        gain_values = fx::step_smoothed_gain_group(gains);
        snapped = fx::step_snapping_group(three);
        (void)fx::step_snapping_group(five);
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(plain[0], 1.0);
    // The later snapping call has moved these values on, but the coefficient is unchanged and
    // plain was captured before it.
    EXPECT_EQ(plain[4], 5.0 * five[4].coefficient);
    EXPECT_EQ(gain_values[2], 0.0);
    EXPECT_GT(gain_values[1], 1e-10);
    EXPECT_EQ(snapped, (std::array<float, 3>{0.0f, 0.25f, 0.5f}));
}

} // namespace

namespace {

TEST(FlushSubnormal, OnlySubnormalsBecomeZero) {
    EXPECT_EQ(fx::flush_subnormal(1e-310), 0.0);
    EXPECT_EQ(fx::flush_subnormal(-1e-310), 0.0);
    EXPECT_EQ(fx::flush_subnormal(2.2250738585072014e-308), 2.2250738585072014e-308);
    // 1e-40 is subnormal as a float but normal as a double, so the test must be made in the
    // argument's own type.
    EXPECT_EQ(fx::flush_subnormal(1e-40f), 0.0f);
    EXPECT_EQ(fx::flush_subnormal(1.17549435e-38f), 1.17549435e-38f);
    EXPECT_EQ(fx::flush_subnormal(-0.5f), -0.5f);
}

TEST(RoundedFrames, RoundsHalfAwayFromZeroAndSaturates) {
    EXPECT_EQ(fx::rounded_frames(4799.5), 4800u);
    EXPECT_EQ(fx::rounded_frames(0.49), 0u);
    EXPECT_EQ(fx::rounded_frames(-3.0), 0u);
    EXPECT_EQ(fx::rounded_frames(std::nan("")), 0u);
    // Converting an out-of-range double to an integer is undefined in C++, so the limit has to be
    // applied before the cast.
    EXPECT_EQ(fx::rounded_frames(1e300), UINT64_MAX);
}

} // namespace
