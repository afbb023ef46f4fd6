/*
 * Tests the compressor from its parts up to the whole: the gain computer of one channel, the level
 * detector, and the stereo compressor that joins them. Channel tests feed decibel levels straight
 * in and compare with values worked out from the static curve. Stereo tests run short signals and
 * check how linking, listening and option changes glide once processing has started but jump
 * before the first frame or after a reset. Where two instances are compared, the outputs must
 * match exactly, so any leftover or disturbed state shows up.
 */
#include "fx/blocks/compressor.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

float db_to_linear(float db) {
    return std::pow(10.0f, db / 20.0f);
}

// Each case pairs raw settings with the values expected after clamping. The first covers
// non-finite fields, which fall back to defaults, plus a ratio above its maximum; the second
// covers the lower limits and the third the upper ones. The settings are corrected in the caller's
// struct as well as stored in the channel.
TEST(CompressorChannel, ConfigureClampsInPlaceAndDerivesCoefficients) {
    struct Case {
        fx::CompressorSettings in;
        fx::CompressorSettings out;
    };
    const Case cases[] = {
        {{nan, 500.0f, inf, -inf, nan, nan}, {-20.0f, 100.0f, 10.0f, 120.0f, 6.0f, 0.0f}},
        {{-200.0f, 0.5f, 0.0f, 0.0f, -1.0f, -30.0f}, {-120.0f, 1.0f, 0.01f, 1.0f, 0.0f, -24.0f}},
        {{3.0f, 4.0f, 2000.0f, 9000.0f, 60.0f, 60.0f},
         {0.0f, 4.0f, 1000.0f, 5000.0f, 48.0f, 48.0f}},
    };
    for (const Case& c : cases) {
        fx::CompressorChannel channel = fx::new_compressor_channel({}, 48000.0f);
        // Arbitrary running values that differ from a fresh channel, so an accidental reset during
        // configuring would be seen.
        channel.gain_db = -3.0f;
        channel.hold_remaining = 7;
        channel.program_level = 0.25f;
        fx::CompressorSettings settings = c.in;
        fx::configure_compressor_channel(channel, settings);
        EXPECT_EQ(settings, c.out);
        EXPECT_EQ(channel.settings, c.out);
        EXPECT_EQ(channel.gain_db, -3.0f); // running state survives
        EXPECT_EQ(channel.hold_remaining, 7u);
        EXPECT_EQ(channel.program_level, 0.25f);
        const double fs = 48000.0;
        // One-pole coefficient for a time constant in seconds. For 10 ms at 48000 Hz that is 480
        // frames, giving about 0.00208. The result is rounded to float last, since the comparisons
        // below are exact.
        const auto coefficient = [fs](double seconds) {
            return static_cast<float>(1.0 - std::exp(-1.0 / (std::max(seconds, 1e-6) * fs)));
        };
        EXPECT_EQ(channel.attack_coefficient, coefficient(c.out.attack_ms / 1000.0));
        EXPECT_EQ(channel.release_coefficient, coefficient(c.out.release_ms / 1000.0));
        // The slow release is four times the normal release time, while the program level uses a
        // fixed 0.12 s.
        EXPECT_EQ(channel.slow_release_coefficient, coefficient(4.0 * c.out.release_ms / 1000.0));
        EXPECT_EQ(channel.program_coefficient, coefficient(0.12));
        EXPECT_FLOAT_EQ(channel.makeup_gain, db_to_linear(c.out.makeup_db));
    }
}

// Runs the gain computer on a steady level until it settles.
float settled_gain(fx::CompressorChannel& channel, float level_db, int frames = 48000) {
    float g = 0.0f;
    for (int n = 0; n < frames; ++n) {
        g = fx::compute_compressor_gain(channel, level_db);
    }
    return g;
}

TEST(CompressorChannel, StaticCurveKneeAndLimit) {
    struct Case {
        const char* name;
        fx::CompressorSettings settings;
        float limit_db;
        float level_db;
        float expected_db;
    };
    // With ratio 4 the slope is 0.75. The hard knee case is 12 dB over, so -9 dB. At the centre of
    // a 6 dB knee the curve gives 0.75 * 3 * 3 / 12 = 0.5625 dB, and at its end 0.75 * 3 = 2.25
    // dB, where it meets the straight line. At ratio 100, 30 dB over gives 29.7 dB, which a limit
    // of 6 cuts to 6; a limit of 0 means no limit.
    const Case cases[] = {
        {"hard knee", {-20.0f, 4.0f, 1.0f, 100.0f, 0.0f, 0.0f}, 0.0f, -8.0f, -9.0f},
        {"knee centre", {-20.0f, 4.0f, 1.0f, 100.0f, 6.0f, 0.0f}, 0.0f, -20.0f, -0.5625f},
        {"knee start", {-20.0f, 4.0f, 1.0f, 100.0f, 6.0f, 0.0f}, 0.0f, -23.0f, 0.0f},
        {"knee end", {-20.0f, 4.0f, 1.0f, 100.0f, 6.0f, 0.0f}, 0.0f, -17.0f, -2.25f},
        {"ratio 1", {-60.0f, 1.0f, 1.0f, 100.0f, 6.0f, 0.0f}, 0.0f, 0.0f, 0.0f},
        {"limited", {-30.0f, 100.0f, 1.0f, 100.0f, 0.0f, 0.0f}, 6.0f, 0.0f, -6.0f},
        {"unlimited", {-30.0f, 100.0f, 1.0f, 100.0f, 0.0f, 0.0f}, 0.0f, 0.0f, -29.7f},
    };
    for (const Case& c : cases) {
        fx::CompressorChannel channel = fx::new_compressor_channel(c.settings, 48000.0f);
        fx::set_compressor_channel_limits(channel, c.limit_db, 0.0f, 0.0f, 48000.0f);
        EXPECT_NEAR(settled_gain(channel, c.level_db), c.expected_db, 1e-4) << c.name;
    }
}

TEST(CompressorChannel, LevelInDecibelsFloorsAndGuards) {
    // Non-finite levels read as silence, so they cannot trigger any reduction.
    EXPECT_EQ(fx::compressor_level_db(nan), -120.0f);
    EXPECT_EQ(fx::compressor_level_db(inf), -120.0f);
    EXPECT_FLOAT_EQ(fx::compressor_level_db(0.0f), -120.0f);
    EXPECT_FLOAT_EQ(fx::compressor_level_db(0.5f), 20.0f * std::log10(0.5f));
}

TEST(CompressorChannel, HoldFreezesTheGainForItsFrames) {
    fx::CompressorChannel channel =
        fx::new_compressor_channel({-20.0f, 4.0f, 1.0f, 50.0f, 0.0f, 0.0f}, 48000.0f);
    fx::set_compressor_channel_limits(channel, 0.0f, 100.0f, 0.0f, 48000.0f);
    // A hold of 100 ms at 48000 Hz is 4800 frames.
    ASSERT_EQ(channel.hold_length, 4800u);
    const float held = settled_gain(channel, 0.0f, 2000);
    for (int n = 0; n < 4800; ++n) {
        // The level is now far under the threshold, yet the gain must stay bit-identical until the
        // hold has run out; the next frame after that is the first to release.
        ASSERT_EQ(fx::compute_compressor_gain(channel, -60.0f), held) << n;
    }
    EXPECT_GT(fx::compute_compressor_gain(channel, -60.0f), held);
}

TEST(CompressorChannel, LimitsClampAndLowerARunningHold) {
    fx::CompressorChannel channel = fx::new_compressor_channel({}, 48000.0f);
    // All three values are above their maximum: the limit stops at 72 dB, the hold at 500 ms or
    // 24000 frames, and the program release at 1.
    fx::set_compressor_channel_limits(channel, 100.0f, 600.0f, 2.0f, 48000.0f);
    EXPECT_EQ(channel.reduction_limit, 72.0f);
    EXPECT_EQ(channel.hold_length, 24000u);
    EXPECT_EQ(channel.program_release, 1.0f);
    // Pretends a long hold is under way; shortening the hold length must cut the remaining count
    // too, or the old hold would outlast the new setting.
    channel.hold_remaining = 20000;
    fx::set_compressor_channel_limits(channel, nan, 0.01f, nan, 48000.0f);
    EXPECT_EQ(channel.reduction_limit, 0.0f);
    EXPECT_EQ(channel.hold_length, 0u); // 0.48 frames rounds to 0
    EXPECT_EQ(channel.hold_remaining, 0u);
    EXPECT_EQ(channel.program_release, 0.0f);
    fx::set_compressor_channel_limits(channel, 0.0f, 0.0104167f, 0.0f, 48000.0f);
    EXPECT_EQ(channel.hold_length, 1u); // 0.5 frames rounds half away from zero
}

TEST(CompressorChannel, DeepLastingReductionReleasesUpToFourTimesSlower) {
    fx::CompressorChannel channel =
        fx::new_compressor_channel({-40.0f, 20.0f, 1.0f, 100.0f, 0.0f, 0.0f}, 48000.0f);
    fx::set_compressor_channel_limits(channel, 0.0f, 0.0f, 1.0f, 48000.0f);
    // The level is 40 dB over the threshold and ratio 20 removes 95 percent of that, hence 38 dB.
    settled_gain(channel, 0.0f); // about −38 dB: the program level reaches 1
    EXPECT_NEAR(channel.program_level, 1.0f, 1e-3);
    const float before = channel.gain_db;
    const float after = fx::compute_compressor_gain(channel, -80.0f);
    // The program level moves toward 0 first, then the coefficient uses it.
    const float p = channel.program_level;
    const float k = channel.release_coefficient +
                    p * (channel.slow_release_coefficient - channel.release_coefficient);
    // One release step toward 0 dB. With the program level near 1 the time is close to 400 ms, so
    // from -38 dB a single frame recovers only about 0.002 dB.
    EXPECT_FLOAT_EQ(after, before + (0.0f - before) * k);
    EXPECT_NEAR(k, channel.slow_release_coefficient, 1e-6);
}

TEST(CompressorSidechain, SettingsFallBackClampAndJumpBeforeRunning) {
    fx::CompressorSidechain sc = fx::new_compressor_sidechain(48000.0);
    const double twelve = 1.0 - std::exp(-1000.0 / (12.0 * 48000.0));
    EXPECT_DOUBLE_EQ(sc.rms_coefficient.current, twelve);
    // The second argument tells whether audio is already running: false makes the new values take
    // effect at once, true sets targets to glide to. The time of 200 ms is clamped to 80 ms and
    // the blend of 3 to 1.
    fx::set_compressor_sidechain(sc, false, 0.0f, 0.0f, 200.0f, 3.0f);
    EXPECT_DOUBLE_EQ(sc.rms_coefficient.current, 1.0 - std::exp(-1000.0 / (80.0 * 48000.0)));
    EXPECT_EQ(sc.blend.current, 1.0);
    fx::set_compressor_sidechain(sc, true, 0.0f, 0.0f, nan, nan);
    EXPECT_DOUBLE_EQ(sc.rms_coefficient.target, twelve); // NaN time counts as 12 ms
    EXPECT_EQ(sc.blend.target, 1.0);                     // NaN blend keeps the old target
    EXPECT_DOUBLE_EQ(sc.rms_coefficient.current,
                     1.0 - std::exp(-1000.0 / (80.0 * 48000.0))); // glides
}

TEST(CompressorSidechain, LevelsBlendPeakAndRms) {
    fx::CompressorSidechain peak = fx::new_compressor_sidechain(48000.0);
    const fx::SidechainLevels a = fx::detect_compressor_sidechain(peak, -0.25f, nan);
    EXPECT_EQ(a.level_left, 0.25f); // blend 0 is exactly |x|
    // A NaN sample is detected as 0 and is also replaced in the returned sidechain signal.
    EXPECT_EQ(a.level_right, 0.0f);
    EXPECT_EQ(a.right, 0.0f);

    fx::CompressorSidechain rms = fx::new_compressor_sidechain(48000.0);
    fx::set_compressor_sidechain(rms, false, 0.0f, 0.0f, 10.0f, 1.0f);
    fx::SidechainLevels b;
    for (int n = 0; n < 48000; ++n) {
        // Alternating signs give a constant square of 0.25, so the root mean square settles at 0.5
        // without ripple. The run lasts 100 time constants of 10 ms.
        b = fx::detect_compressor_sidechain(rms, n % 2 ? 0.5f : -0.5f, 0.0f);
    }
    EXPECT_NEAR(b.level_left, 0.5f, 1e-6);
    fx::reset_compressor_sidechain(rms);
    EXPECT_EQ(rms.mean_square_left, 0.0);
}

// Shared option set for the stereo tests; the arguments vary the link and listen values, which are
// the ones that glide.
fx::CompressorOptions options(float link, bool listen = false) {
    fx::CompressorOptions o;
    o.low_cut_hz = 80.0f;
    o.high_cut_hz = 8000.0f;
    o.rms_ms = 10.0f;
    o.blend = 0.5f;
    o.stereo_link = link;
    o.listen = listen;
    return o;
}

// A loud left channel over a quiet right one.
std::pair<float, float> frame(int n) {
    const float s = std::sin(0.05f * static_cast<float>(n));
    return {0.9f * s, 0.05f * s};
}

TEST(Compressor, FullLinkGivesBothSidesTheLinkedGain) {
    fx::Compressor c = fx::new_compressor({-30.0f, 4.0f, 5.0f, 80.0f, 6.0f, 3.0f}, 48000.0f);
    fx::set_compressor_parameters(c, options(1.0f));
    fx::CompressorFrame f;
    for (int n = 0; n < 4800; ++n) {
        const auto [l, r] = frame(n);
        f = fx::process_compressor(c, l, r);
        ASSERT_EQ(f.gain_left, f.gain_right);
    }
    // The frame gain includes the makeup gain, while the reported gain reduction leaves it out.
    EXPECT_EQ(f.gain_left, db_to_linear(c.linked.gain_db) * c.linked.makeup_gain);
    EXPECT_EQ(c.gain_reduction_db, c.linked.gain_db);
    EXPECT_LT(c.gain_reduction_db, -3.0f);
    EXPECT_EQ(c.left.gain_db, 0.0f); // the side channels rest while linked
}

TEST(Compressor, UnlinkingStartsFromTheLinkedGain) {
    fx::Compressor c = fx::new_compressor({-20.0f, 4.0f, 5.0f, 80.0f, 6.0f, 0.0f}, 48000.0f);
    fx::set_compressor_parameters(c, options(1.0f));
    fx::CompressorFrame f;
    int n = 0;
    for (; n < 4800; ++n) {
        const auto [l, r] = frame(n);
        f = fx::process_compressor(c, l, r);
    }
    const float linked = c.linked.gain_db;
    fx::set_compressor_parameters(c, options(0.0f));
    // Setting the option after frames have run moves the target and leaves the current value at 1
    // for now.
    EXPECT_EQ(c.stereo_link.current, 1.0); // glides once running
    const auto [l, r] = frame(n);
    const fx::CompressorFrame next = fx::process_compressor(c, l, r);
    // The quiet right side starts from the linked reduction instead of 0 dB.
    EXPECT_NEAR(c.right.gain_db, linked, 0.05f);
    // f still holds the last linked frame, so this ratio compares neighbouring frames and would
    // expose a jump in the right gain.
    EXPECT_NEAR(next.gain_right / f.gain_right, 1.0f, 1e-3f);
    // Skips the frame already processed above, which keeps the test signal continuous.
    for (++n; n < 48000; ++n) {
        const auto [a, b] = frame(n);
        f = fx::process_compressor(c, a, b);
    }
    EXPECT_GT(f.gain_right, 0.99f); // fully unlinked, the quiet side is left alone
    EXPECT_LT(f.gain_left, 0.7f);
    // While unlinked, the reported reduction is that of the more strongly reduced side.
    EXPECT_EQ(c.gain_reduction_db, std::min(c.left.gain_db, c.right.gain_db));
}

TEST(Compressor, OptionChangesJumpBeforeTheFirstFrameAndAfterReset) {
    fx::Compressor c = fx::new_compressor({}, 48000.0f);
    fx::set_compressor_parameters(c, options(0.25f, true));
    EXPECT_EQ(c.stereo_link.current, 0.25);
    EXPECT_EQ(c.listen.current, 1.0);
    (void)fx::process_compressor(c, 0.1f, 0.1f);
    fx::set_compressor_parameters(c, options(0.75f, false));
    // A frame has been processed, so the new link waits in the target until frames move it.
    EXPECT_EQ(c.stereo_link.current, 0.25);
    EXPECT_EQ(c.stereo_link.target, 0.75);
    fx::reset_compressor(c);
    // The reset finishes pending glides by taking over the targets, and the option change after it
    // jumps again as on a new instance.
    EXPECT_EQ(c.stereo_link.current, 0.75);
    EXPECT_EQ(c.listen.current, 0.0);
    fx::set_compressor_parameters(c, options(0.5f, false));
    EXPECT_EQ(c.stereo_link.current, 0.5);
}

TEST(Compressor, SettingTheSameOptionsAgainKeepsTheSignalRunning) {
    // The effect graph hands its options over every block: the same options again must leave
    // the envelope, hold, filters and gain reduction exactly where the signal put them.
    const fx::CompressorSettings settings{-30.0f, 4.0f, 5.0f, 200.0f, 0.0f, 0.0f};
    fx::CompressorOptions o;
    o.low_cut_hz = 80.0f;
    o.high_cut_hz = 9000.0f;
    o.blend = 0.5f;
    o.hold_ms = 20.0f;
    o.program_release = 0.5f;
    o.stereo_link = 0.5f;
    fx::Compressor once = fx::new_compressor(settings, 48000.0f);
    fx::Compressor again = fx::new_compressor(settings, 48000.0f);
    fx::set_compressor_parameters(once, o);
    fx::set_compressor_parameters(again, o);
    // The burst ends at frame 4800, the 20 ms hold covers the next 960 frames, and the 200 ms
    // release is still under way when the loop ends.
    for (int n = 0; n < 9600; ++n) {
        // A loud burst, then quiet: the reduction is holding and releasing while options arrive.
        const float level = n < 4800 ? 0.8f : 0.01f;
        const float x = level * std::sin(0.05f * static_cast<float>(n));
        if (n % 64 == 0)
            fx::set_compressor_parameters(again, o);
        const fx::CompressorFrame a = fx::process_compressor(once, x, 0.5f * x);
        const fx::CompressorFrame b = fx::process_compressor(again, x, 0.5f * x);
        ASSERT_EQ(a.gain_left, b.gain_left) << n;
        ASSERT_EQ(a.gain_right, b.gain_right) << n;
        ASSERT_EQ(a.sidechain_left, b.sidechain_left) << n;
    }
    // Guards against an empty pass: without reduction, both instances would match even if repeated
    // options did reset state.
    EXPECT_LT(once.gain_reduction_db, -1.0f) << "the signal was being compressed";
}

TEST(Compressor, ListenFadesToExactlyZero) {
    fx::Compressor c = fx::new_compressor({}, 48000.0f);
    fx::set_compressor_parameters(c, options(1.0f, true));
    (void)fx::process_compressor(c, 0.1f, 0.1f);
    fx::set_compressor_parameters(c, options(1.0f, false));
    fx::CompressorFrame f;
    for (int n = 0; n < 48000; ++n) {
        f = fx::process_compressor(c, 0.1f, 0.1f);
    }
    // An exponential glide would merely come close to 0, so exact equality requires it to land on
    // the target.
    EXPECT_EQ(f.listen, 0.0f);
    EXPECT_EQ(c.listen.current, 0.0);
}

TEST(Compressor, ListenGlidesOutAndInRatherThanSwitching) {
    // Turned off while running, the listen blend falls step by step from 1 (no click); turned
    // on again it rises the same way.
    fx::Compressor c = fx::new_compressor({}, 48000.0f);
    fx::set_compressor_parameters(c, options(1.0f, true));
    (void)fx::process_compressor(c, 0.1f, 0.1f);
    // The order matters: listening was on before the loop, so the first pass falls from 1 and the
    // second rises from where the first one ended.
    for (const bool listen : {false, true}) {
        fx::set_compressor_parameters(c, options(1.0f, listen));
        float previous = listen ? 0.0f : 1.0f;
        // The first 48 frames are 1 ms; within them the value must move strictly on every frame
        // without reaching either end.
        for (int n = 0; n < 48; ++n) {
            const float now = fx::process_compressor(c, 0.1f, 0.1f).listen;
            EXPECT_GT(now, 0.0f) << listen << " at " << n;
            EXPECT_LT(now, 1.0f) << listen << " at " << n;
            if (listen)
                EXPECT_GT(now, previous) << n;
            else
                EXPECT_LT(now, previous) << n;
            previous = now;
        }
        // Lets the glide finish, because the next pass assumes a start near 0.
        for (int n = 0; n < 48000; ++n)
            (void)fx::process_compressor(c, 0.1f, 0.1f);
        EXPECT_NEAR(c.listen.current, listen ? 1.0 : 0.0, 1e-6) << listen;
    }
}

TEST(Compressor, InputWidthZeroDetectsTheMid) {
    fx::Compressor c = fx::new_compressor({}, 48000.0f);
    fx::set_compressor_input_width(c, 0.0f);
    const fx::CompressorFrame f = fx::process_compressor(c, 0.5f, -0.25f);
    // The mid of 0.5 and -0.25 is (0.5 - 0.25) / 2 = 0.125, and width 0 feeds it to both sides.
    EXPECT_EQ(f.input_left, 0.125f);
    EXPECT_EQ(f.input_right, 0.125f);
}

TEST(Compressor, ResetEqualsAFreshInstance) {
    const fx::CompressorSettings settings{-24.0f, 3.0f, 2.0f, 60.0f, 4.0f, 2.0f};
    fx::CompressorOptions o = options(0.5f);
    o.hold_ms = 5.0f;
    o.program_release = 0.5f;
    o.reduction_limit_db = 12.0f;
    fx::Compressor used = fx::new_compressor(settings, 44100.0f);
    fx::set_compressor_parameters(used, o);
    // Fills the filters, detectors, hold and gains with signal before the reset, and counts
    // allocations over both steps.
    std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 3000; ++n) {
            const auto [l, r] = frame(n);
            (void)fx::process_compressor(used, l, r);
        }
        fx::reset_compressor(used);
    });
    fx::Compressor fresh = fx::new_compressor(settings, 44100.0f);
    fx::set_compressor_parameters(fresh, o);
    for (int n = 0; n < 3000; ++n) {
        // Steps through the signal seven times faster than the warm-up did, so the comparison does
        // not simply replay the same input.
        const auto [l, r] = frame(n * 7);
        fx::CompressorFrame a;
        // The counter wraps the used instance alone, and its total is checked once after the loop.
        allocations +=
            test_support::count_allocations([&] { a = fx::process_compressor(used, l, r); });
        const fx::CompressorFrame b = fx::process_compressor(fresh, l, r);
        ASSERT_EQ(a.gain_left, b.gain_left) << n;
        ASSERT_EQ(a.gain_right, b.gain_right) << n;
        ASSERT_EQ(a.sidechain_left, b.sidechain_left) << n;
        ASSERT_EQ(a.sidechain_left, b.sidechain_left) << n;
    }
    EXPECT_EQ(allocations, 0u);
}

TEST(Compressor, RateFallsBackAndClamps) {
    // A NaN rate falls back to 48000 Hz, while finite rates are clamped to 8000..384000. Both the
    // channel and the sidechain must receive the corrected rate, as their coefficients derive from
    // it.
    EXPECT_EQ(fx::new_compressor({}, nan).linked.sample_rate, 48000.0f);
    EXPECT_EQ(fx::new_compressor({}, 1000.0f).linked.sample_rate, 8000.0f);
    EXPECT_EQ(fx::new_compressor({}, 1e7f).sidechain.sample_rate, 384000.0);
}

} // namespace
