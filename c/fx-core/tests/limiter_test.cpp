#include "fx/outputdynamics/limiter.hpp"
#include "fx/outputdynamics/rack.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

constexpr float rate = 48000.0f;

TEST(TruePeakLimiter, SettingsAndCeiling) {
    const fx::TruePeakLimiterSettings s =
        fx::clamp_limiter_settings({.input_trim_db = 40.0f,
                                    .ceiling_db = std::numeric_limits<float>::quiet_NaN(),
                                    .release_ms = 1.0f,
                                    .hold_ms = 500.0f,
                                    .program_release = -1.0f,
                                    .transient_link = std::numeric_limits<float>::infinity(),
                                    .release_link = 2.0f,
                                    .gain_contour = std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ(s,
              (fx::TruePeakLimiterSettings{24.0f, -1.0f, 5.0f, 200.0f, 0.0f, 1.0f, 1.0f, 0.65f}));
    EXPECT_EQ(fx::instantiate_limiter({.ceiling_db = 0.0f}, rate).ceiling, 0.98078525f);
    fx::TruePeakLimiter l = fx::instantiate_limiter({.ceiling_db = 0.0f}, rate);
    fx::set_limiter_parameters(l, {.ceiling_db = -6.0f});
    EXPECT_FLOAT_EQ(l.ceiling, 0.98078525f * std::pow(10.0f, -6.0f / 20.0f));
}

TEST(TruePeakLimiter, LatencyAndUnityUnderTheCeiling) {
    fx::TruePeakLimiter l = fx::instantiate_limiter({}, rate);
    for (int n = 0; n < 1000; ++n) {
        const auto [a, b] = fx::process_limiter(l, n == 0 ? 0.5f : 0.0f, n == 0 ? -0.25f : 0.0f);
        ASSERT_EQ(a, n == 384 ? 0.5f : 0.0f) << n;
        ASSERT_EQ(b, n == 384 ? -0.25f : 0.0f) << n;
    }
    // A constant under the ceiling (its onset's band-limited overshoot included) passes at gain
    // exactly 1 once the delay has filled.
    fx::reset_limiter(l);
    for (int n = 0; n < 3000; ++n) {
        const auto [a, b] = fx::process_limiter(l, 0.5f, -0.4f);
        ASSERT_EQ(a, n < 384 ? 0.0f : 0.5f) << n;
        ASSERT_EQ(b, n < 384 ? 0.0f : -0.4f) << n;
    }
}

// After a burst is limited, the release brings the gain back to exactly 1: a quiet signal then
// passes bit for bit, as it did before the burst, on both channels and whatever the release.
TEST(TruePeakLimiter, TheReleaseLandsExactlyOnUnityGain) {
    const struct {
        const char* name;
        fx::TruePeakLimiterSettings settings;
    } cases[] = {
        {"defaults", {}},
        {"fastest release", {.release_ms = 5.0f}},
        {"slow adaptive release with hold",
         {.release_ms = 300.0f, .hold_ms = 50.0f, .program_release = 1.0f}},
        {"unlinked", {.transient_link = 0.0f, .release_link = 0.0f}},
    };
    for (const auto& c : cases) {
        fx::TruePeakLimiter l = fx::instantiate_limiter(c.settings, rate);
        for (int n = 0; n < 4800; ++n)
            (void)fx::process_limiter(l, 4.0f, n % 2 == 0 ? -3.0f : 3.0f);
        ASSERT_LT(l.gain_left, 0.5f) << c.name;
        // Ten seconds of a quiet tone: far longer than any release takes. Once a block ends
        // within a millionth of unity, the next one ends on it.
        std::pair<float, float> out{};
        float before = l.gain_left;
        for (int n = 0; n < 480000; ++n) {
            out = fx::process_limiter(l, 0.25f, -0.125f);
            if (n % 128 == 127) {
                if (1.0f - before < 0.000001f) {
                    ASSERT_EQ(l.gain_left, 1.0f) << c.name << " frame " << n;
                }
                before = l.gain_left;
            }
        }
        EXPECT_EQ(l.gain_left, 1.0f) << c.name;
        EXPECT_EQ(l.gain_right, 1.0f) << c.name;
        EXPECT_EQ(out.first, 0.25f) << c.name;
        EXPECT_EQ(out.second, -0.125f) << c.name;
    }
}

// A change of the input trim glides with a 6 ms time constant instead of stepping (a step would
// click), and lands exactly on the new trim: a quiet tone then passes at precisely its level.
TEST(TruePeakLimiter, AnInputTrimChangeGlidesInSixMillisecondsAndLandsOnIt) {
    for (const float trim_db : {-6.0f, 6.0f}) {
        fx::TruePeakLimiter l = fx::instantiate_limiter({}, rate);
        for (int n = 0; n < 1000; ++n)
            (void)fx::process_limiter(l, 0.1f, -0.1f);
        fx::set_limiter_parameters(l, {.input_trim_db = trim_db});
        const float target = std::pow(10.0f, trim_db / 20.0f);
        // One time constant is 288 frames at 48 kHz; the delay line holds 384.
        std::vector<float> out;
        for (int n = 0; n < 384 + 288 * 10; ++n)
            out.push_back(fx::process_limiter(l, 0.1f, -0.1f).first);
        EXPECT_EQ(out[383], 0.1f) << trim_db; // still the frame before the change
        EXPECT_NEAR(out[384], 0.1f * (1.0f + (target - 1.0f) / 288.0f), 2e-5f) << trim_db;
        const float one_constant = target + (1.0f - target) * std::exp(-1.0f);
        EXPECT_NEAR(out[384 + 287], 0.1f * one_constant, 2e-5f) << trim_db;
        const float five_constants = target + (1.0f - target) * std::exp(-5.0f);
        EXPECT_NEAR(out[384 + 5 * 288 - 1], 0.1f * five_constants, 2e-5f) << trim_db;
        for (int n = 0; n < 48000; ++n)
            (void)fx::process_limiter(l, 0.1f, -0.1f);
        EXPECT_EQ(l.trim_current, l.trim_target) << trim_db;
        const auto [a, b] = fx::process_limiter(l, 0.1f, -0.1f);
        EXPECT_EQ(a, 0.1f * target) << trim_db;
        EXPECT_EQ(b, -0.1f * target) << trim_db;
    }
}

TEST(TruePeakLimiter, HoldCountsBlocks) {
    // Hold 10 ms at 48 kHz: blocks of 2.6667 ms, ceil(3.75) = 4 blocks.
    fx::TruePeakLimiter l = fx::instantiate_limiter({.hold_ms = 10.0f}, rate);
    // Block 0 is planned at the end of block 1, where its gain drops and the hold starts.
    for (int n = 0; n < 128 * 2; ++n) {
        (void)fx::process_limiter(l, n < 200 ? 2.0f : 0.0f, 0.0f);
    }
    EXPECT_EQ(l.hold_left, 4u);
    EXPECT_LT(l.gain_left, 0.5f);
    // At an absurd rate the count saturates instead of overflowing.
    fx::TruePeakLimiter fast = fx::instantiate_limiter({.hold_ms = 200.0f}, 3e38f);
    for (int n = 0; n < 128 * 2; ++n) {
        (void)fx::process_limiter(fast, 2.0f, 0.0f);
    }
    EXPECT_EQ(fast.hold_left, UINT32_MAX);
}

TEST(TruePeakLimiter, TransientLink) {
    for (const float link : {0.0f, 1.0f}) {
        fx::TruePeakLimiter l = fx::instantiate_limiter({.transient_link = link}, rate);
        for (int n = 0; n < 128 * 4; ++n) {
            (void)fx::process_limiter(l, 2.0f, 0.1f);
        }
        if (link == 1.0f) {
            EXPECT_FLOAT_EQ(l.gain_left, l.gain_right); // m reached as r + (m − r)
        } else {
            EXPECT_EQ(l.gain_right, 1.0f);
            EXPECT_LT(l.gain_left, 0.5f);
        }
    }
}

// Peak of the band-limited signal through an independent 16× interpolation: a 256-tap
// Kaiser-windowed sinc per phase, in double.
double true_peak_16x(const std::vector<float>& x, std::size_t from) {
    constexpr int half = 128;
    constexpr double beta = 10.0;
    const auto i0 = [](double v) {
        double sum = 1.0, term = 1.0;
        for (int m = 1; m < 60; ++m) {
            term *= (v / 2.0) / m;
            sum += term * term;
        }
        return sum;
    };
    std::vector<std::vector<double>> kernel(16, std::vector<double>(2 * half));
    for (int p = 0; p < 16; ++p) {
        for (int j = 0; j < 2 * half; ++j) {
            const double t = (j - half + 1) - p / 16.0;
            const double sinc =
                t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
            const double r = t / (half + 1);
            kernel[static_cast<std::size_t>(p)][static_cast<std::size_t>(j)] =
                sinc * i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0(beta);
        }
    }
    double peak = 0.0;
    for (std::size_t n = from + half; n + half < x.size(); ++n) {
        for (std::size_t p = 0; p < 16; ++p) {
            double y = 0.0;
            for (std::size_t j = 0; j < 2 * half; ++j) {
                y += kernel[p][j] * x[n + j - half + 1];
            }
            peak = std::max(peak, std::fabs(y));
        }
    }
    return peak;
}

TEST(TruePeakLimiter, OutputTruePeakStaysUnderTheCeiling) {
    const double ceiling = std::pow(10.0, -1.0 / 20.0);
    const std::size_t length = 12000;
    std::mt19937 random(7);
    std::vector<float> noise(length);
    for (float& v : noise) {
        v = static_cast<float>((static_cast<double>(random()) / 4294967295.0 * 2.0 - 1.0) *
                               ceiling * 3.981);
    }
    std::vector<float> tone(length);
    for (std::size_t n = 0; n < length; ++n) {
        tone[n] = static_cast<float>(
            ceiling * 3.981 *
            std::sin(2.0 * std::numbers::pi * 17000.0 * static_cast<double>(n) / 48000.0 + 0.3));
    }
    for (const auto* input : {&noise, &tone}) {
        fx::TruePeakLimiter l = fx::instantiate_limiter({}, rate);
        std::vector<float> out_left(length);
        std::vector<float> out_right(length);
        for (std::size_t n = 0; n < length; ++n) {
            const auto [a, b] = fx::process_limiter(l, (*input)[n], -0.5f * (*input)[n]);
            out_left[n] = a;
            out_right[n] = b;
        }
        const double peak = true_peak_16x(out_left, 384);
        EXPECT_LE(20.0 * std::log10(peak / ceiling), 0.05) << (input == &noise ? "noise" : "tone");
        EXPECT_GT(peak, 0.5 * ceiling); // limited, not silenced
    }
}

TEST(TruePeakLimiter, ResetEqualsFreshAndNothingAllocates) {
    const fx::TruePeakLimiterSettings s{.ceiling_db = -3.0f, .hold_ms = 5.0f};
    fx::TruePeakLimiter used = fx::instantiate_limiter(s, rate);
    const std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 2000; ++n) {
            (void)fx::process_limiter(used, 1.5f * static_cast<float>(std::sin(0.3 * n)), 0.2f);
        }
        fx::set_limiter_parameters(used, {.input_trim_db = 6.0f});
        fx::set_limiter_parameters(used, s);
        fx::reset_limiter(used);
    });
    EXPECT_EQ(allocations, 0u);
    fx::TruePeakLimiter fresh = fx::instantiate_limiter(s, rate);
    for (int n = 0; n < 2000; ++n) {
        const float x = 1.5f * static_cast<float>(std::sin(0.21 * n));
        ASSERT_EQ(fx::process_limiter(used, x, -x), fx::process_limiter(fresh, x, -x)) << n;
    }
}

std::vector<float> square(std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
    }
    return x;
}

TEST(PeakGuard, LiveSquareAtTheDefaultCeiling) {
    fx::PeakGuard guard = fx::new_peak_guard(rate);
    std::vector<float> l = square(1000);
    std::vector<float> r = square(1000);
    const fx::PeakGuardReading reading = fx::process_peak_guard_block(guard, l, r, false);
    for (std::size_t i = 0; i < l.size(); ++i) {
        ASSERT_EQ(l[i], (i / 50) % 2 == 0 ? 0.95f : -0.95f) << i;
    }
    EXPECT_FALSE(reading.true_peak.has_value());
    EXPECT_EQ(reading.smallest_gain, 0.95f);
    EXPECT_EQ(fx::peak_guard_latency(guard), 0u); // nothing is late in live mode
    // Bypassed, or switched off: nothing happens.
    l = square(100);
    EXPECT_EQ(fx::process_peak_guard_block(guard, l, r, true), fx::PeakGuardReading{});
    EXPECT_EQ(l, square(100));
    fx::configure_peak_guard(guard, false, {}, 1.0f);
    EXPECT_EQ(fx::process_peak_guard_block(guard, l, r, false), fx::PeakGuardReading{});
    EXPECT_EQ(l, square(100));
}

TEST(PeakGuard, TruePeakModeDelaysAndMeters) {
    fx::PeakGuard guard = fx::new_peak_guard(rate);
    fx::PeakGuardSettings s;
    s.mode = fx::PeakGuardMode::true_peak;
    fx::configure_peak_guard(guard, true, s, 1.0f);
    // Bypassed: the input 384 frames late, gain 1, the true peak measured.
    std::vector<float> l(1000);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    }
    const std::vector<float> in = l;
    std::vector<float> r(600, 0.0f); // only the shorter length is processed
    const fx::PeakGuardReading reading = fx::process_peak_guard_block(guard, l, r, true);
    const std::uint32_t latency = fx::peak_guard_latency(guard);
    ASSERT_EQ(latency, 384u);
    for (std::size_t i = 0; i < 600; ++i) {
        ASSERT_EQ(l[i], i < latency ? 0.0f : in[i - latency]) << i;
    }
    EXPECT_EQ(l[600], in[600]);
    EXPECT_EQ(reading.smallest_gain, 1.0f);
    ASSERT_TRUE(reading.true_peak.has_value());
    EXPECT_NEAR(*reading.true_peak, 0.5f, 0.005f);
    // Limiting: the output stays under the ceiling and the reading shows the gain used.
    std::vector<float> loud = square(3000);
    std::vector<float> loud_r = square(3000);
    const fx::PeakGuardReading limited = fx::process_peak_guard_block(guard, loud, loud_r, false);
    EXPECT_LT(limited.smallest_gain, 0.95f);
    for (std::size_t i = 1000; i < loud.size(); ++i) {
        ASSERT_LE(std::fabs(loud[i]), 0.95f) << i;
    }
    // Switching back to live clears the path; switching to true peak again gives 384 silent
    // frames.
    s.mode = fx::PeakGuardMode::live;
    fx::configure_peak_guard(guard, true, s, 1.0f);
    s.mode = fx::PeakGuardMode::true_peak;
    fx::configure_peak_guard(guard, true, s, 1.0f);
    std::vector<float> a(500, 0.3f);
    std::vector<float> b(500, 0.3f);
    (void)fx::process_peak_guard_block(guard, a, b, false);
    for (std::size_t i = 0; i < 500; ++i) {
        ASSERT_EQ(a[i], i < 384 ? 0.0f : 0.3f) << i;
    }
    // Switched off, the true-peak path still runs (unlimited), so the delay stays.
    fx::configure_peak_guard(guard, false, s, 1.0f);
    EXPECT_EQ(fx::peak_guard_latency(guard), 384u);
}

TEST(PeakGuard, UnchangedSettingsKeepStatesAndNothingAllocates) {
    fx::PeakGuard guard = fx::new_peak_guard(rate);
    fx::PeakGuardSettings s;
    s.hold_ms = 50.0f;
    fx::configure_peak_guard(guard, true, s, 0.5f);
    EXPECT_EQ(guard.level_target, 0.5f);
    std::vector<float> l = square(100);
    std::vector<float> r = square(100);
    (void)fx::process_peak_guard_block(guard, l, r, false);
    const fx::SamplePeakGuard before = guard.sample_guard;
    const std::size_t allocations = test_support::count_allocations([&] {
        fx::configure_peak_guard(guard, true, s, std::numeric_limits<float>::quiet_NaN());
        (void)fx::process_peak_guard_block(guard, l, r, false);
        fx::PeakGuardSettings t = s;
        t.mode = fx::PeakGuardMode::true_peak;
        fx::configure_peak_guard(guard, true, t, 1.0f);
        (void)fx::process_peak_guard_block(guard, l, r, false);
        fx::reset_peak_guard(guard);
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(before.hold_remaining, 50u * 48u);
    EXPECT_EQ(guard.level_current, 1.0f);
}

} // namespace
