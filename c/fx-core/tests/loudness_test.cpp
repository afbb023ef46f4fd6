#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "fx/loudness/meter.hpp"
#include "fx/loudness/reconstruction.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

TEST(TruePeakMeter, ConstantSignalReadsItsLevel) {
    fx::TruePeakMeter meter = fx::new_true_peak_meter();
    float reading = 0.0f;
    for (int n = 0; n < 40; ++n) {
        reading = fx::push_true_peak_sample(meter, -0.5f);
    }
    EXPECT_NEAR(reading, 0.5f, 1e-6f);
}

TEST(TruePeakMeter, PhaseZeroIsTheSampleTwelveFramesBack) {
    // An impulse: phase 0 alone is an exact delay, so 12 frames later the reading is at
    // least the impulse itself; the other phases interpolate around it.
    fx::TruePeakMeter meter = fx::new_true_peak_meter();
    for (std::size_t i = 0; i < fx::true_peak_meter_taps; ++i) {
        const float expected = i == 12 ? 1.0f : 0.0f;
        EXPECT_NEAR(meter.coefficients[i * 4], expected, 1e-7f) << i; // sin(πk) in f32
    }
    std::vector<float> readings;
    for (int n = 0; n < 30; ++n) {
        readings.push_back(fx::push_true_peak_sample(meter, n == 0 ? 0.8f : 0.0f));
    }
    EXPECT_GE(readings[12], 0.8f);
    EXPECT_LT(readings[2], 0.05f);
}

TEST(TruePeakMeter, QuarterRateSineAtFortyFiveDegreesReadsAboveItsSamples) {
    fx::TruePeakMeter meter = fx::new_true_peak_meter();
    float largest_sample = 0.0f;
    float reading = 0.0f;
    for (int n = 0; n < 200; ++n) {
        const float x =
            static_cast<float>(std::sin(std::numbers::pi / 2.0 * n + std::numbers::pi / 4.0));
        largest_sample = std::max(largest_sample, std::fabs(x));
        reading = fx::push_true_peak_sample(meter, x);
    }
    EXPECT_NEAR(largest_sample, 0.70710677f, 1e-6f);
    EXPECT_GT(reading, 0.7071f);
    EXPECT_GT(reading, 0.9f); // the half-way phase sits near the true peak
}

// The kernel computed independently, in double.
double kernel(std::size_t phase, std::size_t tap) {
    const auto sinc = [](double x) {
        return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    };
    if (phase == 0) {
        return tap == 64 ? 1.0 : 0.0;
    }
    double sum = 0.0;
    for (std::size_t j = 0; j < 129; ++j) {
        const double a = static_cast<double>(j) - 64.0;
        sum += sinc(a + static_cast<double>(phase) / 8.0) * sinc(a / 64.0);
    }
    const double a = static_cast<double>(tap) - 64.0;
    return sinc(a + static_cast<double>(phase) / 8.0) * sinc(a / 64.0) / sum;
}

TEST(TruePeakReconstructor, TablesPassTheirSelfCheck) {
    const fx::ReconstructionTables& tables = fx::reconstruction_tables();
    EXPECT_TRUE(tables.consistent);
    EXPECT_EQ(&tables, &fx::reconstruction_tables()); // built once, shared
    for (std::size_t phase = 0; phase < 8; ++phase) {
        for (std::size_t tap : {0u, 30u, 64u, 65u, 128u}) {
            EXPECT_NEAR(tables.kernel[tap * 8 + phase], kernel(phase, tap), 1e-7)
                << phase << " " << tap;
        }
    }
    // Entry b bounds the partial sums of taps 0..=b (b < 64) or b + 1..=128 (b ≥ 64).
    for (std::size_t b : {0u, 63u, 64u, 127u}) {
        double largest = 0.0;
        for (std::size_t phase = 0; phase < 8; ++phase) {
            double sum = 0.0;
            for (std::size_t j = b < 64 ? 0 : b + 1; j <= (b < 64 ? b : 128); ++j) {
                sum += kernel(phase, j);
            }
            largest = std::max(largest, std::fabs(sum));
        }
        EXPECT_NEAR(tables.step_bounds[b], largest + 2.5e-4, 1e-6) << b;
    }
    EXPECT_TRUE(fx::new_true_peak_reconstructor().has_value());
}

TEST(TruePeakReconstructor, SilenceAndQuietWindowsGiveNothing) {
    fx::TruePeakReconstructor r = *fx::new_true_peak_reconstructor();
    for (int n = 0; n < 300; ++n) {
        ASSERT_EQ(fx::reconstruct_true_peak(r, {0.0f, 0.0f, 0.0f, 0.0f}, 128 - n % 128, 0.5f),
                  fx::TruePeakBound{});
    }
    // Not silent, but the cheap bound stays under the ceiling.
    for (int n = 0; n < 300; ++n) {
        const float x = 0.01f * std::sin(0.3f * static_cast<float>(n));
        ASSERT_EQ(fx::reconstruct_true_peak(r, {x, -x, 0.0f, 0.0f}, 128 - n % 128, 0.9f),
                  fx::TruePeakBound{})
            << n;
    }
    EXPECT_EQ(r.non_silent, 129u);
}

TEST(TruePeakReconstructor, LoudWindowIsReconstructedExactly) {
    fx::TruePeakReconstructor r = *fx::new_true_peak_reconstructor();
    std::vector<std::array<float, 4>> frames;
    for (int n = 0; n < 200; ++n) {
        const float x = 0.9f * static_cast<float>(std::sin(2.1 * n + 0.3));
        const float y = n % 3 == 0 ? 0.25f * x : 0.0f;
        frames.push_back({x, -0.5f * x, y, 0.0f});
    }
    const std::size_t split = 40;
    fx::TruePeakBound bound;
    const std::size_t allocations = test_support::count_allocations([&] {
        for (const auto& f : frames) {
            bound = fx::reconstruct_true_peak(r, f, split, 0.5f);
        }
    });
    EXPECT_EQ(allocations, 0u);
    // The last 129 frames, oldest first.
    const std::size_t first = frames.size() - 129;
    for (std::size_t c = 0; c < 2; ++c) {
        double peak = 0.0;
        for (std::size_t k = 0; k < 8; ++k) {
            double d = 0.0;
            double r_first = 0.0;
            double r_second = 0.0;
            for (std::size_t j = 0; j < 129; ++j) {
                const auto& f = frames[first + j];
                d += (f[c] - f[c + 2]) * kernel(k, j);
                (j < split ? r_first : r_second) += f[c + 2] * kernel(k, j);
            }
            peak = std::max(peak, std::fabs(d) + std::fabs(r_first) + std::fabs(r_second));
        }
        EXPECT_NEAR(c == 0 ? bound.peak_left : bound.peak_right, peak, 1e-4) << c;
    }
    EXPECT_GT(bound.peak_left, 0.5f);
    EXPECT_TRUE(bound.previous_block);
    EXPECT_TRUE(bound.current_block);
    EXPECT_TRUE(bound.next_block);
}

TEST(TruePeakReconstructor, CheapBoundWeighsEveryStepOfTheWindowByItsReach) {
    // One step from silence to 0.5 at window frame j (the frames before it silent): the cheap
    // bound is the centre level plus 0.5 × the step bound of entry j − 1. A ceiling at exactly
    // that bound is reconstructed; one just above it is skipped.
    const auto& bounds = fx::reconstruction_tables().step_bounds;
    for (const std::size_t j : {1u, 2u, 64u, 65u, 128u}) {
        const float centre = j <= 64 ? 0.5f : 0.0f; // window frames 63 and 64
        const float cheap = 1.00025f * centre + 0.5f * bounds[j - 1];
        for (const float ceiling : {cheap, std::nextafter(cheap, 2.0f)}) {
            fx::TruePeakReconstructor r = *fx::new_true_peak_reconstructor();
            fx::TruePeakBound bound;
            for (std::size_t n = j; n < 129; ++n) {
                // Mid-block, so a step is the change of each part.
                bound = fx::reconstruct_true_peak(r, {0.5f, 0.5f, 0.0f, 0.0f}, 64, ceiling);
            }
            if (ceiling == cheap) {
                EXPECT_TRUE(bound.current_block) << j;
                EXPECT_GT(bound.peak_left, 0.0f) << j;
                EXPECT_EQ(bound.peak_left, bound.peak_right) << j;
            } else {
                EXPECT_EQ(bound, fx::TruePeakBound{}) << j;
            }
        }
    }
}

TEST(TruePeakReconstructor, FlagsFollowThePartsThatContribute) {
    // Only X: the whole window belongs to the current block's difference part.
    fx::TruePeakReconstructor r = *fx::new_true_peak_reconstructor();
    fx::TruePeakBound bound;
    for (int n = 0; n < 129; ++n) {
        bound = fx::reconstruct_true_peak(r, {n % 2 ? 1.0f : -1.0f, 0.0f, 0.0f, 0.0f}, 128, 0.5f);
    }
    EXPECT_FALSE(bound.previous_block);
    EXPECT_TRUE(bound.current_block);
    EXPECT_FALSE(bound.next_block);
    EXPECT_EQ(bound.peak_right, 0.0f);
}

TEST(ReconstructionTables, PhasesAndBounds) {
    const auto& t = fx::reconstruction_tables().kernel;
    EXPECT_EQ(&t, &fx::reconstruction_tables().kernel); // built once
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
    const auto& b = fx::reconstruction_tables().step_bounds;
    for (std::size_t k = 0; k < 128; ++k) {
        EXPECT_GE(b[k], 2.5e-4f) << k;
    }
}

TEST(TruePeakReconstructor, SilenceAndQuietWindowsAreSkipped) {
    fx::TruePeakReconstructor r = *fx::new_true_peak_reconstructor();
    for (int n = 0; n < 300; ++n) {
        ASSERT_EQ(fx::reconstruct_true_peak(r, {0, 0, 0, 0}, 128 - n % 128, 0.5f),
                  fx::TruePeakBound{});
    }
    // A quiet, non-silent window whose cheap bound stays under the ceiling.
    for (int n = 0; n < 300; ++n) {
        const float x = 0.01f * static_cast<float>(std::sin(0.1 * n));
        ASSERT_EQ(fx::reconstruct_true_peak(r, {x, x, 0.5f * x, 0.5f * x}, 128 - n % 128, 0.9f),
                  fx::TruePeakBound{});
    }
    EXPECT_GT(r.non_silent, 0u);
}

TEST(TruePeakReconstructor, FindsInterSamplePeaks) {
    // A sine at a quarter of the rate sampled at ±45° of its peaks: every sample is ±0.7071
    // but the waveform reaches 1 between them.
    fx::TruePeakReconstructor r = *fx::new_true_peak_reconstructor();
    fx::TruePeakBound e;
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

} // namespace
