#include "fx/loudness/meter.hpp"
#include "fx/loudness/reconstruction.hpp"
#include "fx/outputdynamics/sample_guard.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "testing/alloc_counter.hpp"

namespace {

TEST(ReconstructionTables, PhasesAndBounds) {
    const fx::ReconstructionTable& t = fx::reconstruction_table();
    EXPECT_EQ(&t, &fx::reconstruction_table()); // built once
    for (std::size_t j = 0; j < 129; ++j) {
        EXPECT_EQ(t[j * 8], j == 64 ? 1.0f : 0.0f);
    }
    for (std::size_t i = 1; i < 8; ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < 129; ++j) {
            sum += t[j * 8 + i];
        }
        EXPECT_NEAR(sum, 1.0, 1e-6) << i;
        // Phase i interpolates i/8 of a frame before tap 64: its largest taps are 64 and 63.
        EXPECT_GT(t[64 * 8 + i], 0.0f);
        EXPECT_GT(t[63 * 8 + i], 0.0f);
    }
    const fx::StepBoundTable& b = fx::step_bound_table();
    for (std::size_t k = 0; k < 128; ++k) {
        EXPECT_GE(b[k], 2.5e-4f) << k;
    }
}

TEST(TruePeakReconstructor, SilenceAndQuietWindowsAreSkipped) {
    fx::TruePeakReconstructor r = fx::new_true_peak_reconstructor();
    for (int n = 0; n < 300; ++n) {
        ASSERT_EQ(fx::reconstruct_true_peak(r, {0, 0, 0, 0}, 128 - n % 128, 0.5f),
                  fx::TruePeakEstimate{});
    }
    // A quiet, non-silent window whose cheap bound stays under the ceiling.
    for (int n = 0; n < 300; ++n) {
        const float x = 0.01f * static_cast<float>(std::sin(0.1 * n));
        ASSERT_EQ(fx::reconstruct_true_peak(r, {x, x, 0.5f * x, 0.5f * x}, 128 - n % 128, 0.9f),
                  fx::TruePeakEstimate{});
    }
    EXPECT_GT(r.non_silent, 0u);
}

TEST(TruePeakReconstructor, FindsInterSamplePeaks) {
    // A sine at a quarter of the rate sampled at ±45° of its peaks: every sample is ±0.7071
    // but the waveform reaches 1 between them.
    fx::TruePeakReconstructor r = fx::new_true_peak_reconstructor();
    fx::TruePeakEstimate e;
    for (int n = 0; n < 400; ++n) {
        const float x =
            static_cast<float>(std::sin(std::numbers::pi / 2.0 * n + std::numbers::pi / 4));
        e = fx::reconstruct_true_peak(r, {x, -x, 0.0f, 0.0f}, 128 - n % 128, 0.5f);
    }
    EXPECT_NEAR(e.peak_left, 1.0f, 0.01f);
    EXPECT_NEAR(e.peak_right, 1.0f, 0.01f);
    EXPECT_TRUE(e.current_block);
    EXPECT_FALSE(e.previous_block); // no Y part
    EXPECT_FALSE(e.next_block);
    fx::clear_true_peak_reconstructor(r);
    EXPECT_EQ(r.non_silent, 0u);
}

TEST(TruePeakMeter, ConstantAndInterSamplePeak) {
    fx::TruePeakMeter meter = fx::new_true_peak_meter();
    float y = 0.0f;
    for (int n = 0; n < 30; ++n) {
        y = fx::push_true_peak_sample(meter, 0.5f);
    }
    EXPECT_NEAR(y, 0.5f, 1e-6f);
    // The sample 12 frames back: an impulse shows at full height 12 pushes later.
    fx::clear_true_peak_meter(meter);
    for (int n = 0; n <= 12; ++n) {
        y = fx::push_true_peak_sample(meter, n == 0 ? 1.0f : 0.0f);
    }
    EXPECT_NEAR(y, 1.0f, 1e-6f);
    float largest = 0.0f;
    for (int n = 0; n < 100; ++n) {
        const float x =
            static_cast<float>(std::sin(std::numbers::pi / 2.0 * n + std::numbers::pi / 4));
        largest = std::max(largest, fx::push_true_peak_sample(meter, x));
    }
    EXPECT_GT(largest, 0.75f);
}

TEST(SamplePeakGuard, LimitsHoldsAndReleases) {
    fx::PeakGuardSettings s;
    s.hold_ms = 1.0f; // 48 frames
    s.release_ms = 10.0f;
    fx::SamplePeakGuard guard = fx::new_sample_peak_guard(s, 48000.0f);
    EXPECT_EQ(guard.ceiling, 0.95f);
    EXPECT_EQ(guard.hold_length, 48u);
    // A full-scale frame: the gain drops at once to 0.95, the output sits on the ceiling.
    const auto [l, r] = fx::process_sample_peak_guard(guard, 1.0f, -0.5f);
    EXPECT_EQ(l, 0.95f);
    EXPECT_FLOAT_EQ(r, -0.475f);
    for (int n = 0; n < 48; ++n) {
        (void)fx::process_sample_peak_guard(guard, 0.1f, 0.1f);
        ASSERT_EQ(guard.gain, 0.95f) << n;
    }
    (void)fx::process_sample_peak_guard(guard, 0.1f, 0.1f);
    const float k = 1.0f - std::exp(-1.0f / 480.0f);
    EXPECT_FLOAT_EQ(guard.gain, 0.95f + 0.05f * k);
    // A release short against the rate ends exactly at 1 (within 1e-6 it snaps).
    fx::PeakGuardSettings fast;
    fast.release_ms = 5.0f;
    fx::SamplePeakGuard quick = fx::new_sample_peak_guard(fast, 1000.0f);
    (void)fx::process_sample_peak_guard(quick, 2.0f, 0.0f);
    for (int n = 0; n < 200; ++n) {
        (void)fx::process_sample_peak_guard(quick, 0.1f, 0.1f);
    }
    EXPECT_EQ(quick.gain, 1.0f);
    // Non-finite samples count as 0.
    const auto [nl, nr] = fx::process_sample_peak_guard(
        guard, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(nl, 0.0f);
    EXPECT_EQ(nr, 0.0f);
}

TEST(SamplePeakGuard, AdaptiveReleaseSlowsDown) {
    fx::PeakGuardSettings s;
    s.adaptive_percent = 100.0f;
    fx::SamplePeakGuard guard = fx::new_sample_peak_guard(s, 48000.0f);
    // Frequent hard limiting drives the averaged level to 1 …
    for (int n = 0; n < 96000; ++n) {
        (void)fx::process_sample_peak_guard(guard, 4.0f, 0.0f);
    }
    EXPECT_NEAR(guard.averaged_level, 1.0f, 1e-3f);
    // … so the release takes the six times slower coefficient.
    guard.gain = 0.5f;
    (void)fx::process_sample_peak_guard(guard, 0.0f, 0.0f);
    const float average = guard.averaged_level; // moved toward 0 by this silent frame first
    const float k = guard.release_coefficient +
                    (guard.slow_release_coefficient - guard.release_coefficient) * average;
    EXPECT_FLOAT_EQ(guard.gain, 0.5f + 0.5f * k);
    EXPECT_NEAR(k, guard.slow_release_coefficient, 1e-6f);
    // Reconfiguring with adaptive 0 clears the average and cuts the hold down.
    guard.hold_remaining = 1000;
    fx::configure_sample_peak_guard(guard, fx::PeakGuardSettings{});
    EXPECT_EQ(guard.averaged_level, 0.0f);
    EXPECT_EQ(guard.hold_remaining, 0u);
    EXPECT_NE(guard.gain, 1.0f); // the gain is kept
    fx::PeakGuardSettings loud;
    loud.ceiling_db = -6.0f;
    fx::configure_sample_peak_guard(guard, loud);
    EXPECT_FLOAT_EQ(guard.ceiling, std::pow(10.0f, -0.3f));
}

} // namespace
