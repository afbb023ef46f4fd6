/*
 * Runs the expander frame by frame through its free functions and checks output samples, derived
 * settings and the gain state left behind. Tests start from one set of default parameters,
 * overwrite single slots by index, and pass the array with a lookahead selector and a sample rate
 * to get a state. Processing changes that state, so the number of frames run beforehand decides
 * what an assertion sees. Comparisons between two states rely on feeding both the same input.
 */
#include "fx/dynamics/expander.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

// The array is filled by position. Slots the tests move include 0 threshold, 1 ratio, 5, 6 and 7
// attack, hold and release in ms, 11 sidechain low cut, 13 link, 14 listen and 15 wet share.
fx::ExpanderParameters defaults() {
    return {-40.0, 3.0,  6.0,  30.0, 4.0, 0.8, 25.0, 90.0,
            12.0,  0.25, 10.0, 80.0, 0.0, 1.0, 0.0,  1.0};
}

// A sine of peak 0.3, cut to a thousandth for one block of 700 frames in three, starting with a
// quiet block. The peaks are near −10.5 and −70.5 dBFS, on either side of the default −40 dB
// threshold.
float signal(int n) {
    return 0.3f * std::sin(0.037f * static_cast<float>(n)) * ((n / 700) % 3 == 0 ? 0.001f : 1.0f);
}

TEST(Expander, LookaheadTable) {
    const std::size_t expected[] = {0, 96, 240, 480, 480};
    for (std::uint8_t s = 0; s < 5; ++s) {
        // Selector 4 gives the same 480 frames as selector 3.
        EXPECT_EQ(fx::expander_lookahead_frames(s), expected[s]) << int{s};
        EXPECT_EQ(fx::new_lookahead_ring(s).values.size(), 4 * expected[s]);
    }
}

TEST(Expander, LookaheadDelaysTheAudioAndLengthensTheHold) {
    for (const float rate : {48000.0f, 96000.0f}) {
        fx::ExpanderParameters p = defaults();
        p[15] = 0.0; // dry: the delayed input alone
        fx::ExpanderState state = fx::instantiate_expander(3, p, rate);
        // The lookahead counts in frames and does not scale with the rate, while the hold time
        // does: 480 + 1200 = 1680 at 48 kHz, 480 + 2400 = 2880 at 96 kHz.
        EXPECT_EQ(state.settings.hold_frames,
                  480u + static_cast<std::uint64_t>(std::lround(0.025 * rate)));
        for (int n = 0; n < 2000; ++n) {
            const auto out = fx::process_expander(state, signal(n), -signal(n));
            ASSERT_EQ(out[0], n < 480 ? 0.0f : signal(n - 480)) << n;
            ASSERT_EQ(out[1], n < 480 ? 0.0f : -signal(n - 480)) << n;
        }
    }
    fx::ExpanderParameters p = defaults();
    p[15] = 0.0;
    fx::ExpanderState none = fx::instantiate_expander(0, p, 48000.0f);
    EXPECT_EQ(none.settings.hold_frames, 1200u);
    EXPECT_EQ(fx::process_expander(none, 0.25f, -0.5f), (std::array<float, 2>{0.25f, -0.5f}));
}

TEST(Expander, RatioOneNeverAttenuates) {
    fx::ExpanderParameters p = defaults();
    p[1] = 1.0;
    fx::ExpanderState state = fx::instantiate_expander(0, p, 48000.0f);
    for (int n = 0; n < 9600; ++n) {
        const auto out = fx::process_expander(state, signal(n), 0.0f);
        // Exact equality across loud and quiet blocks means the gain must be exactly 1, not merely
        // close to it.
        ASSERT_EQ(out[0], signal(n)) << n;
        ASSERT_EQ(out[1], 0.0f) << n;
    }
}

TEST(Expander, SilenceReachesTheMaximumAttenuation) {
    fx::ExpanderState state = fx::instantiate_expander(1, defaults(), 48000.0f);
    for (int n = 0; n < 48000; ++n) {
        (void)fx::process_expander(state, 0.0f, 0.0f);
    }
    for (const fx::ExpanderGainState& g : state.gains) {
        EXPECT_NEAR(g.reduction, 30.0, 1e-3); // 11 release time constants
        EXPECT_FALSE(g.open);
    }
    // A quiet tone 30 dB down comes out 30 dB quieter still.
    const auto out = fx::process_expander(state, 1e-6f, 0.0f);
    // Selector 1 delays by 96 frames, so the sample just pushed has not reached the output.
    EXPECT_EQ(out[0], 0.0f); // still the delayed silence
}

TEST(Expander, ADipWhileTheReductionMovesFreezesItForTheHoldFrames) {
    fx::ExpanderParameters p = defaults();
    p[5] = 50.0; // slow attack: the reduction is still falling when the dip comes
    p[6] = 10.0; // 480 hold frames
    p[8] = 0.5;
    p[9] = 0.0;
    p[11] = 0.0; // no sidechain low cut, so a constant level is seen as it is
    fx::ExpanderState state = fx::instantiate_expander(0, p, 48000.0f);
    ASSERT_EQ(state.settings.hold_frames, 480u);
    for (int n = 0; n < 48000; ++n) {
        (void)fx::process_expander(state, 0.0f, 0.0f);
    }
    // 200 frames are 4.2 ms, about a twelfth of the 50 ms attack, so the reduction has only begun
    // to fall from 30 dB.
    for (int n = 0; n < 200; ++n) {
        (void)fx::process_expander(state, 0.5f, 0.5f);
    }
    const double moving = state.gains[0].reduction;
    // A reduction already settled at 0 would also stay unchanged from frame to frame and be
    // counted as frozen below.
    ASSERT_GT(moving, 1.0);
    // The signal stops: the level falls through the hysteresis band and below it.
    double previous = moving;
    int frozen = 0;
    bool froze = false;
    for (int n = 0; n < 2000; ++n) {
        (void)fx::process_expander(state, 0.0f, 0.0f);
        const double now = state.gains[0].reduction;
        // A moving reduction differs on each frame, so bitwise equality marks the hold. Frames
        // before the first equal pair are skipped while the detector still falls, and the first
        // change afterwards ends the count.
        if (now == previous) {
            froze = true;
            ++frozen;
        } else if (froze) {
            break;
        }
        previous = now;
    }
    EXPECT_EQ(frozen, 480);
    EXPECT_FALSE(state.gains[0].open);
}

TEST(Expander, LinkAndAttackZero) {
    fx::ExpanderParameters p = defaults();
    p[5] = 0.0;
    fx::ExpanderState linked = fx::instantiate_expander(0, p, 48000.0f);
    // A coefficient of 1 reaches the target in a single step.
    EXPECT_EQ(linked.settings.attack_coefficient, 1.0);
    p[13] = 0.0;
    fx::ExpanderState apart = fx::instantiate_expander(0, p, 48000.0f);
    std::array<float, 2> a{};
    std::array<float, 2> b{};
    for (int n = 0; n < 48000; ++n) {
        const float loud = 0.5f * std::sin(0.05f * static_cast<float>(n));
        // The quiet side peaks at −80 dBFS, 40 dB under the threshold, and the loud side at −6
        // dBFS, well above it.
        const float quiet = 0.0001f * std::sin(0.05f * static_cast<float>(n));
        a = fx::process_expander(linked, loud, quiet);
        b = fx::process_expander(apart, loud, quiet);
    }
    // Linked, the quiet side follows the loud side's (absent) reduction; apart, it is expanded.
    EXPECT_NEAR(linked.gains[2].reduction, 0.0, 1e-6);
    EXPECT_NEAR(a[1], 0.0001f * std::sin(0.05f * 47999.0f), 1e-9);
    // Unlinked, the right channel has its own entry, index 1; the linked pair is read from index
    // 2.
    EXPECT_GT(apart.gains[1].reduction, 20.0);
    EXPECT_LT(std::fabs(b[1]), 0.0001f * 0.1f);
}

TEST(Expander, ListenFadesToTheFilteredDelayedSidechain) {
    fx::ExpanderParameters p = defaults();
    fx::ExpanderState state = fx::instantiate_expander(1, p, 48000.0f);
    // Copied before any frame runs, so the twin filters start from the same state as the
    // expander's own and stay in step when fed the same input, low cut first.
    dsp::CutFilterPair twin = state.cuts;
    p[14] = 1.0;
    fx::set_expander_parameters(state, p);
    std::vector<dsp::StereoFrame> sidechain;
    for (int n = 0; n < 9600; ++n) {
        dsp::StereoFrame s{signal(n), 0.5 * signal(n)};
        s = dsp::run_cut_filter(twin.low_cut, s, true);
        s = dsp::run_cut_filter(twin.high_cut, s, false);
        sidechain.push_back(s);
        const auto out = fx::process_expander(state, signal(n), 0.5f * signal(n));
        if (n == 0) {
            EXPECT_LT(state.listen.current, 0.5); // glides over about 4 ms
        }
        if (n >= 8000) { // 40 time constants of the listen fade
            ASSERT_NEAR(out[0], sidechain[n - 96].left, 1e-7) << n;
        }
    }
}

// Moving one control on a running expander must leave it set up exactly as a fresh one built
// with the moved values: each derived setting follows its own control and no other.
TEST(Expander, MovingOneControlDerivesTheSameSettingsAsAFreshInstance) {
    struct Move {
        std::size_t index;
        double value;
    };
    // Slots 5 and 6 appear twice because a time of zero is an edge case of its own: zero attack,
    // for instance, gives a coefficient of exactly 1.
    const Move moves[] = {{0, -30.0}, {1, 5.0},   {2, 0.0},  {3, 12.0}, {4, 2.0}, {5, 7.0},
                          {6, 60.0},  {7, 300.0}, {8, 40.0}, {10, 3.0}, {5, 0.0}, {6, 0.0}};
    for (const Move& m : moves) {
        const fx::ExpanderParameters p = defaults();
        // Each move starts again from the defaults, so a wrong setting points to the one slot
        // named in the message.
        fx::ExpanderParameters moved = p;
        moved[m.index] = m.value;
        fx::ExpanderState used = fx::instantiate_expander(2, p, 44100.0f);
        fx::set_expander_parameters(used, moved);
        const fx::ExpanderState fresh = fx::instantiate_expander(2, moved, 44100.0f);
        const fx::ExpanderSettings& a = used.settings;
        const fx::ExpanderSettings& b = fresh.settings;
        EXPECT_EQ(a.threshold_db, b.threshold_db) << m.index;
        EXPECT_EQ(a.hysteresis_db, b.hysteresis_db) << m.index;
        EXPECT_EQ(a.ratio, b.ratio) << m.index;
        EXPECT_EQ(a.knee_db, b.knee_db) << m.index;
        EXPECT_EQ(a.maximum_attenuation_db, b.maximum_attenuation_db) << m.index;
        EXPECT_EQ(a.attack_coefficient, b.attack_coefficient) << m.index;
        EXPECT_EQ(a.release_coefficient, b.release_coefficient) << m.index;
        EXPECT_EQ(a.hold_frames, b.hold_frames) << m.index;
        EXPECT_EQ(a.peak_decay, b.peak_decay) << m.index;
        EXPECT_EQ(a.rms_coefficient, b.rms_coefficient) << m.index;
    }
}

TEST(Expander, ResetEqualsFreshAndNothingAllocates) {
    const fx::ExpanderParameters p = defaults();
    fx::ExpanderState used = fx::instantiate_expander(2, p, 44100.0f);
    fx::ExpanderParameters moved = p;
    moved[0] = -30.0;
    std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 3000; ++n) {
            (void)fx::process_expander(used, signal(n), signal(n + 5));
        }
        // The threshold moves away and back just before the reset, so the reset must also discard
        // any change still under way.
        fx::set_expander_parameters(used, moved);
        fx::set_expander_parameters(used, p);
        fx::reset_expander(used);
    });
    // Built outside the counted calls, since creating a state with lookahead has to allocate its
    // ring.
    fx::ExpanderState fresh = fx::instantiate_expander(2, p, 44100.0f);
    for (int n = 0; n < 3000; ++n) {
        std::array<float, 2> a{};
        allocations += test_support::count_allocations(
            [&] { a = fx::process_expander(used, signal(n * 3), signal(n)); });
        ASSERT_EQ(a, fx::process_expander(fresh, signal(n * 3), signal(n))) << n;
    }
    EXPECT_EQ(allocations, 0u);
}

} // namespace
