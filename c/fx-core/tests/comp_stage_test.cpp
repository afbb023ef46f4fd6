/*
 * Exercises the compressor stage with its output guard, and the graph compressor node that wraps
 * the stereo compressor. The stage tests cover the disabled path, the shared gain, bad input, and
 * how reconfiguring and resetting treat running state. The node tests overwrite entries of one
 * default parameter array and check the output against a twin compressor fed the same signal.
 * Several tests also count heap allocations, since configuring, processing and resetting are
 * expected to make none.
 */
#include "fx/graph/comp_stage.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

fx::CompStageSettings enabled_stage() {
    fx::CompStageSettings s;
    s.enabled = true;
    // In order: threshold -20 dB, ratio 4, attack 1 ms, release 100 ms, hard knee and no makeup
    // gain.
    s.compressor = {-20.0f, 4.0f, 1.0f, 100.0f, 0.0f, 0.0f};
    return s;
}

TEST(CompStage, DisabledStagePassesOnlyThroughTheGuard) {
    fx::CompStage stage = fx::new_comp_stage({}, 48000.0f);
    EXPECT_FALSE(stage.channel.has_value());
    EXPECT_EQ(fx::process_comp_stage(stage, 0.5f, -0.5f), std::make_pair(0.5f, -0.5f));
    // The default ceiling is 0.95, and the guard has to reach it on the very first loud frame.
    EXPECT_EQ(fx::process_comp_stage(stage, 2.0f, 0.0f), std::make_pair(0.95f, 0.0f));
}

TEST(CompStage, LouderSideDrivesTheChannel) {
    fx::CompStage stage = fx::new_comp_stage(enabled_stage(), 48000.0f);
    const float level = std::pow(10.0f, -8.0f / 20.0f);
    std::pair<float, float> out;
    for (int n = 0; n < 48000; ++n) {
        // The right side alternates in sign at a constant magnitude, so its peak level is a steady
        // -8 dB, while the left sits at -40 dB, below the threshold.
        out = fx::process_comp_stage(stage, 0.01f, n % 2 ? level : -level);
    }
    // The level is 12 dB over the threshold, and ratio 4 removes three quarters of that, 9 dB. The
    // result of about 0.14 stays well under the guard ceiling, so the guard does not disturb the
    // next check.
    EXPECT_NEAR(stage.channel->gain_db, -9.0f, 1e-4);
    EXPECT_NEAR(std::fabs(out.second), level * std::pow(10.0f, -9.0f / 20.0f), 1e-5);
}

TEST(CompStage, NonFiniteSamplesAreSilenced) {
    fx::CompStage stage = fx::new_comp_stage(enabled_stage(), 48000.0f);
    const auto [l, r] = fx::process_comp_stage(stage, nan, std::numeric_limits<float>::infinity());
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    // Bad samples must not reach the detector either, or the gain would stay disturbed after they
    // have passed.
    EXPECT_EQ(stage.channel->gain_db, 0.0f);
}

TEST(CompStage, ReenablingBuildsAFreshChannelInPlace) {
    fx::CompStage stage = fx::new_comp_stage(enabled_stage(), 48000.0f);
    for (int n = 0; n < 4800; ++n) {
        (void)fx::process_comp_stage(stage, 0.9f, 0.9f);
    }
    // Checks that there is real reduction first; without it the later comparisons could not tell a
    // kept channel from a fresh one.
    ASSERT_LT(stage.channel->gain_db, -5.0f);
    fx::CompStageSettings settings = enabled_stage();
    settings.compressor.ratio = 8.0f;
    std::size_t allocations =
        test_support::count_allocations([&] { fx::configure_comp_stage(stage, settings); });
    EXPECT_LT(stage.channel->gain_db, -5.0f); // kept while it stays enabled
    EXPECT_EQ(stage.channel->settings.ratio, 8.0f);
    settings.enabled = false;
    allocations += test_support::count_allocations([&] {
        // Disabling drops the channel and enabling builds it again with 0 dB of gain change, and
        // the pair must not allocate.
        fx::configure_comp_stage(stage, settings);
        settings.enabled = true;
        fx::configure_comp_stage(stage, settings);
    });
    EXPECT_EQ(allocations, 0u);
    ASSERT_TRUE(stage.channel.has_value());
    EXPECT_EQ(stage.channel->gain_db, 0.0f);
}

TEST(CompStage, RateAndPeakLimitsFallBack) {
    fx::CompStageSettings settings;
    settings.sample_ceiling = nan;
    settings.guard_release_ms = nan;
    const fx::CompStage stage = fx::new_comp_stage(settings, nan);
    EXPECT_EQ(stage.sample_rate, 48000.0f);
    EXPECT_EQ(stage.guard.ceiling, 0.95f);
    // The fallback release is 60 ms, which is 60 * 48 = 2880 frames at 48000 Hz.
    EXPECT_FLOAT_EQ(stage.guard.release_coefficient,
                    static_cast<float>(1.0 - std::exp(-1.0 / (60.0 * 48.0))));
    EXPECT_EQ(fx::new_comp_stage({}, 100.0f).sample_rate, 1000.0f);
}

TEST(CompStage, ResetClearsGuardAndChannel) {
    fx::CompStage stage = fx::new_comp_stage(enabled_stage(), 48000.0f);
    // An input of 3.0 pushes both the compressor and the guard into reduction, so the reset has
    // something to clear.
    for (int n = 0; n < 100; ++n) {
        (void)fx::process_comp_stage(stage, 3.0f, 0.0f);
    }
    const std::size_t allocations =
        test_support::count_allocations([&] { fx::reset_comp_stage(stage); });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(stage.guard.gain, 1.0f);
    EXPECT_EQ(stage.channel->gain_db, 0.0f);
}

// Tests change entries by position: 0 is the threshold, 6 the parallel mix, 14 the stereo link and
// 15 the listen switch.
fx::GraphCompressorParameters defaults() {
    // Threshold, ratio, attack, release, knee, makeup, parallel, low cut, high cut, RMS time,
    // blend, limit, hold, program release, link, listen.
    return {-30.0, 4.0, 5.0, 80.0, 6.0, 0.0, 1.0, 0.0, 0.0, 10.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0};
}

TEST(GraphCompressor, ListenSwitchesAtHalfInSinglePrecision) {
    struct Case {
        double listen;
        bool on;
    };
    // Floats just below 0.5 are about 3e-8 apart, so 0.49999999 rounds to 0.5f and switches on,
    // while 0.4999999 stays below it.
    const Case cases[] = {{0.49999999, true}, {0.4999999, false}, {1.0, true}, {0.0, false}};
    for (const Case& c : cases) {
        fx::GraphCompressorParameters p = defaults();
        p[15] = c.listen;
        const fx::GraphCompressor node = fx::new_graph_compressor(p, 48000.0f);
        EXPECT_EQ(node.compressor.options->listen, c.on) << c.listen;
    }
}

TEST(GraphCompressor, ParallelZeroPassesTheInputWhileDetecting) {
    fx::GraphCompressorParameters p = defaults();
    p[6] = 0.0;
    fx::GraphCompressor node = fx::new_graph_compressor(p, 48000.0f);
    for (int n = 0; n < 2000; ++n) {
        const float x = 0.8f * std::sin(0.01f * static_cast<float>(n));
        // Exact equality: at parallel 0 the dry signal must come through without rounding, even
        // though the gain reduction checked below keeps moving.
        ASSERT_EQ(fx::process_graph_compressor(node, x, -x), std::make_pair(x, -x));
    }
    EXPECT_LT(node.compressor.gain_reduction_db, -1.0f);
}

TEST(GraphCompressor, ParallelMixAndListenBlend) {
    fx::GraphCompressorParameters p = defaults();
    p[6] = 0.5;
    fx::GraphCompressor node = fx::new_graph_compressor(p, 48000.0f);
    // Copied before any frame runs, so the twin's compressor yields the same gains as the node and
    // can predict its output.
    fx::GraphCompressor twin = node;
    for (int n = 0; n < 1000; ++n) {
        const float x = 0.8f * std::sin(0.01f * static_cast<float>(n));
        const fx::CompressorFrame f = fx::process_compressor(twin.compressor, x, x);
        const auto [l, r] = fx::process_graph_compressor(node, x, x);
        ASSERT_EQ(l, x * 0.5f + f.gain_left * x * 0.5f) << n;
    }
    p[15] = 1.0;
    fx::set_graph_compressor_parameters(node, p);
    fx::set_graph_compressor_parameters(twin, p);
    for (int n = 0; n < 48000; ++n) {
        const float x = 0.8f * std::sin(0.01f * static_cast<float>(n));
        const fx::CompressorFrame f = fx::process_compressor(twin.compressor, x, x);
        const auto [l, r] = fx::process_graph_compressor(node, x, x);
        const float mixed = x * 0.5f + f.gain_left * x * 0.5f;
        // At a listen value of exactly 1 the sidechain is expected as it is, because the blend
        // formula could round to a neighbouring float.
        ASSERT_EQ(l, f.listen == 1.0f ? f.sidechain_left
                                      : mixed + (f.sidechain_left - mixed) * f.listen)
            << n;
    }
}

TEST(GraphCompressor, ParametersApplyOnlyWhatChanged) {
    fx::GraphCompressor node = fx::new_graph_compressor(defaults(), 48000.0f);
    for (int n = 0; n < 100; ++n) {
        (void)fx::process_graph_compressor(node, 0.9f, 0.9f);
    }
    fx::GraphCompressorParameters p = defaults();
    p[0] = -10.0;
    p[14] = 0.5;
    const std::size_t allocations = test_support::count_allocations([&] {
        fx::set_graph_compressor_parameters(node, p);
        // Repeats the same values, so the unchanged path is covered by the allocation count too.
        fx::set_graph_compressor_parameters(node, p);
        (void)fx::process_graph_compressor(node, 0.9f, 0.9f);
        fx::reset_graph_compressor(node);
    });
    EXPECT_EQ(allocations, 0u);
    // One threshold change must reach the linked channel as well as the side channels, and it must
    // survive the reset above.
    EXPECT_EQ(node.compressor.linked.settings.threshold_db, -10.0f);
    EXPECT_EQ(node.compressor.right.settings.threshold_db, -10.0f);
    EXPECT_EQ(node.compressor.stereo_link.target, 0.5);
    EXPECT_EQ(node.values[0], -10.0f);
}

} // namespace
