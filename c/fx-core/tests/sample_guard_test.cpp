/*
 * Feeds hand-picked sample pairs to a stereo peak limiter and checks the gain it keeps between
 * frames. A guard is built from settings and a sample rate, then takes one left/right pair per
 * call and applies one common gain to both channels. A peak above the ceiling pulls the gain down
 * within the same frame, a hold counter then freezes it, and afterwards it climbs back toward 1 by
 * a fixed fraction of the remaining distance. With the adaptive setting, a running average of
 * recent limiting slows that climb. The tests read and sometimes overwrite the guard's fields
 * directly, so they depend on the state as well as on the output.
 */
#include "fx/outputdynamics/sample_guard.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Sets just the hold and the adaptive share. The other fields keep their defaults, which the tests
// below see as a ceiling of 0.95 and a release of 60 ms.
fx::PeakGuardSettings settings(float hold_ms, float adaptive_percent) {
    fx::PeakGuardSettings s;
    s.hold_ms = hold_ms;
    s.adaptive_percent = adaptive_percent;
    return s;
}

TEST(SamplePeakGuard, DefaultCeilingLimitsAtExactly095) {
    fx::SamplePeakGuard guard = fx::new_sample_peak_guard({}, 48000.0f);
    EXPECT_EQ(guard.ceiling, 0.95f);
    // The louder channel decides the gain: 0.95 / 2.0 = 0.475. The right channel is far below the
    // ceiling but is scaled by the same 0.475, which keeps the stereo balance.
    const auto [l, r] = fx::process_sample_peak_guard(guard, 2.0f, -0.5f);
    EXPECT_EQ(l, 0.95f);
    EXPECT_EQ(r, -0.5f * 0.475f);
    EXPECT_EQ(guard.gain, 0.475f);
}

TEST(SamplePeakGuard, ConstructionClampsRateCeilingAndHold) {
    struct Case {
        float rate;
        float ceiling_db;
        float hold_ms;
        float expected_rate;
        float expected_ceiling;
        std::uint32_t expected_hold;
    };
    // The hold is counted in frames of the clamped rate, not the requested one. In the second row
    // 0.75 ms at 1000 Hz is 0.75 frames and rounds to 1, while at the requested 500 Hz it would be
    // 0.375 and round to 0. The third row shows a ceiling of -60 dB raised to -18 dB, and the NaN
    // entries fall back to 48000 Hz and 0.95.
    const Case cases[] = {
        {nan, -6.0f, 10.0f, 48000.0f, std::pow(10.0f, -6.0f / 20.0f), 480},
        {500.0f, 0.0f, 0.75f, 1000.0f, 1.0f, 1}, // 0.75 frames rounds half away from zero
        {1e9f, -60.0f, 100.0f, 768000.0f, std::pow(10.0f, -18.0f / 20.0f), 76800},
        {44100.0f, nan, 0.0f, 44100.0f, 0.95f, 0},
    };
    for (const Case& c : cases) {
        fx::PeakGuardSettings s;
        s.ceiling_db = c.ceiling_db;
        s.hold_ms = c.hold_ms;
        const fx::SamplePeakGuard guard = fx::new_sample_peak_guard(s, c.rate);
        EXPECT_EQ(guard.sample_rate, c.expected_rate) << c.rate;
        EXPECT_FLOAT_EQ(guard.ceiling, c.expected_ceiling) << c.rate;
        EXPECT_EQ(guard.hold_length, c.expected_hold) << c.rate;
        EXPECT_EQ(guard.gain, 1.0f);
    }
}

TEST(SamplePeakGuard, StepDropsAtOnceHoldsThenReleases) {
    // Hold 1 ms = 48 frames, release 60 ms = 2880 frames.
    fx::SamplePeakGuard guard = fx::new_sample_peak_guard(settings(1.0f, 0.0f), 48000.0f);
    for (int n = 0; n < 10; ++n) {
        const auto [l, r] = fx::process_sample_peak_guard(guard, 1.0f, 0.25f);
        ASSERT_EQ(l, 0.95f) << n;
        ASSERT_EQ(guard.gain, 0.95f) << n;
    }
    // The last loud frame armed the full hold, so exactly 48 quiet frames keep the gain and the
    // 49th is the first to move it.
    for (int n = 0; n < 48; ++n) {
        (void)fx::process_sample_peak_guard(guard, 0.5f, 0.0f);
        ASSERT_EQ(guard.gain, 0.95f) << "held frame " << n;
    }
    (void)fx::process_sample_peak_guard(guard, 0.5f, 0.0f);
    EXPECT_GT(guard.gain, 0.95f);
    // One release time later the remaining distance has fallen by e within the 1-frame offset.
    for (int n = 1; n < 2880; ++n) {
        (void)fx::process_sample_peak_guard(guard, 0.5f, 0.0f);
    }
    // The frame checked above plus the 2879 in the loop make 2880 release steps. The distance
    // started at 0.05, so dividing by it leaves the decay alone, about 0.368.
    EXPECT_NEAR((1.0f - guard.gain) / 0.05f, std::exp(-1.0), 1e-3);
}

TEST(SamplePeakGuard, GainWithinAMillionthOfUnitySnapsToOne) {
    fx::SamplePeakGuard guard = fx::new_sample_peak_guard({}, 48000.0f);
    // Writing the gain directly works because a fresh guard has no hold running, so the next quiet
    // frame releases at once. The distance here is 5e-7, inside the 1e-6 snap range; the second
    // value is 1e-5 away.
    guard.gain = 0.9999995f;
    (void)fx::process_sample_peak_guard(guard, 0.5f, 0.0f);
    EXPECT_EQ(guard.gain, 1.0f);
    guard.gain = 0.99999f; // further away: released, not snapped
    (void)fx::process_sample_peak_guard(guard, 0.5f, 0.0f);
    EXPECT_LT(guard.gain, 1.0f);
}

TEST(SamplePeakGuard, FrequentLimitingSlowsTheReleaseSixfold) {
    fx::SamplePeakGuard guard = fx::new_sample_peak_guard(settings(0.0f, 100.0f), 48000.0f);
    for (int n = 0; n < 48000; ++n) {
        (void)fx::process_sample_peak_guard(guard, 1.9f, 0.0f); // wanted gain 0.5
    }
    EXPECT_NEAR(guard.averaged_level, 1.0f, 1e-3);
    const float before = guard.gain;
    (void)fx::process_sample_peak_guard(guard, 0.0f, 0.0f);
    // Solves gain = before + k * (1 - before) for k, the fraction of the remaining distance
    // covered by this one release step.
    const float k = (guard.gain - before) / (1.0f - before);
    // The coefficient is blended by the averaged level, so an average of 1 - e makes k about (1 +
    // 5e) times the slow one. The 2% margin covers an average that has not quite reached 1.
    EXPECT_NEAR(k / guard.slow_release_coefficient, 1.0f, 0.02f);
    EXPECT_NEAR(guard.slow_release_coefficient, 1.0 - std::exp(-1.0 / (6.0 * 60.0 * 48.0)), 1e-9);
}

TEST(SamplePeakGuard, NonFiniteSamplesCountAsSilence) {
    fx::SamplePeakGuard guard = fx::new_sample_peak_guard({}, 48000.0f);
    // Were the infinity taken as a peak, the wanted gain would fall to 0 and mute the frames that
    // follow. The gain staying at 1 shows that the samples are replaced before the peak is
    // measured.
    const auto [l, r] = fx::process_sample_peak_guard(guard, nan, -inf);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(guard.gain, 1.0f);
}

TEST(SamplePeakGuard, ConfigureKeepsGainAndCutsTheHold) {
    fx::SamplePeakGuard guard = fx::new_sample_peak_guard(settings(100.0f, 50.0f), 48000.0f);
    (void)fx::process_sample_peak_guard(guard, 1.9f, 0.0f);
    // The frame that limits sets the counter to the full 100 ms = 4800 frames without using one
    // up.
    ASSERT_EQ(guard.hold_remaining, 4800u);
    ASSERT_GT(guard.averaged_level, 0.0f);
    const std::size_t allocations = test_support::count_allocations(
        [&] { fx::configure_sample_peak_guard(guard, settings(1.0f, 0.0f)); });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(guard.hold_length, 48u);
    EXPECT_EQ(guard.hold_remaining, 48u);
    EXPECT_EQ(guard.averaged_level, 0.0f);
    // 0.95 / 1.9 = 0.5 survives the reconfiguration, so changing settings in mid-signal causes no
    // jump in level.
    EXPECT_EQ(guard.gain, 0.5f);
}

TEST(SamplePeakGuard, PeakLimitsFallBackAndClamp) {
    fx::SamplePeakGuard guard = fx::new_sample_peak_guard({}, 48000.0f);
    // The ceiling is passed here as a linear factor and the release in milliseconds, unlike the
    // decibel ceiling in the settings.
    fx::set_sample_peak_limits(guard, nan, nan);
    EXPECT_EQ(guard.ceiling, 0.95f);
    EXPECT_FLOAT_EQ(guard.release_coefficient,
                    static_cast<float>(1.0 - std::exp(-1.0 / (60.0 * 48.0))));
    // A ceiling of 7 is cut to 1, and a release of 0 is raised to 1 ms = 48 frames, which makes
    // the slow release 6 * 48 = 288 frames.
    fx::set_sample_peak_limits(guard, 7.0f, 0.0f);
    EXPECT_EQ(guard.ceiling, 1.0f);
    EXPECT_FLOAT_EQ(guard.release_coefficient, static_cast<float>(1.0 - std::exp(-1.0 / 48.0)));
    EXPECT_FLOAT_EQ(guard.slow_release_coefficient,
                    static_cast<float>(1.0 - std::exp(-1.0 / 288.0)));
}

TEST(SamplePeakGuard, ProcessAndResetNeverAllocate) {
    fx::SamplePeakGuard guard = fx::new_sample_peak_guard(settings(5.0f, 30.0f), 48000.0f);
    // The sine peaks at 1.5, above the ceiling, so limiting and holding both run while allocations
    // are counted, and so does the reset.
    const std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 1000; ++n) {
            (void)fx::process_sample_peak_guard(
                guard, std::sin(0.1f * static_cast<float>(n)) * 1.5f, 0.0f);
        }
        fx::reset_sample_peak_guard(guard);
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(guard.gain, 1.0f);
    EXPECT_EQ(guard.hold_remaining, 0u);
    EXPECT_EQ(guard.averaged_level, 0.0f);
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
    // The gain starts at 0.95 / 2 = 0.475 and the release lasts 5 frames. The distance 0.525 *
    // e^(-n/5) drops below 1e-6 after about 66 frames, so 200 leave ample room.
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
    // The average is updated before the release step uses it, so the value read after the call is
    // the one that the step was computed with.
    const float average = guard.averaged_level; // moved toward 0 by this silent frame first
    const float k = guard.release_coefficient +
                    (guard.slow_release_coefficient - guard.release_coefficient) * average;
    EXPECT_FLOAT_EQ(guard.gain, 0.5f + 0.5f * k);
    EXPECT_NEAR(k, guard.slow_release_coefficient, 1e-6f);
    // Reconfiguring with adaptive 0 clears the average and cuts the hold down.
    guard.hold_remaining = 1000;
    // The default settings have no hold and no adaptive share, so the 1000 frames set by hand are
    // cut to 0.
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
