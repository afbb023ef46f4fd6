#include "fx/delay/pattern.hpp"

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "effect_values.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using effect_test::signal;

enum : std::size_t {
    dry_wet = 0,
    base_time = 1,
    division = 2,
    feedback = 3,
    feedback_tap = 4,
    crossfeed = 5,
    feedback_low_cut = 6,
    feedback_high_cut = 7,
    wet_low_cut = 8,
    wet_high_cut = 9,
    ducking_depth = 10,
    stereo_width = 12,
    wet_trim = 13,
    tap_a = 14,
};

fx::PatternDelayValues defaults() {
    return effect_test::defaults<fx::pattern_delay_parameter_count>(
        fx::EffectNodeKind::PatternDelay);
}

/// Tap A alone, centred, at level 1; no feedback, ducking, trim or wet filtering; fully wet.
fx::PatternDelayValues plain() {
    fx::PatternDelayValues v = defaults();
    for (std::size_t k = 0; k < 8; ++k) {
        v[tap_a + 3 * k + 1] = 0.0;
    }
    v[tap_a + 1] = 1.0;
    v[tap_a + 2] = 0.0;
    v[dry_wet] = 1.0;
    v[feedback] = 0.0;
    v[wet_low_cut] = 0.0;
    v[ducking_depth] = 0.0;
    v[wet_trim] = 0.0;
    return v;
}

fx::PatternDelay make(const fx::PatternDelayValues& v, double rate = 48000.0) {
    return fx::instantiate_pattern_delay(*fx::plan_pattern_delay_layout(rate), v, rate);
}

std::pair<float, float> run(fx::PatternDelay& d, float l, float r, double tempo = 120.0) {
    std::pair<float, float> out;
    const std::size_t allocations =
        test_support::count_allocations([&] { out = fx::process_pattern_delay(d, l, r, tempo); });
    EXPECT_EQ(allocations, 0u);
    return out;
}

TEST(PatternDelay, LayoutHoldsTheLongestTap) {
    const auto layout = fx::plan_pattern_delay_layout(48000.0);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->lengths, (std::array<std::uint64_t, 2>{288003, 288003}));
    EXPECT_EQ(fx::plan_pattern_delay_layout(1e300).error(), fx::StorageError::capacity_overflow());
}

TEST(PatternDelay, BaseTimeFromDivisionTempoOrFreeTime) {
    const struct {
        double division, base_ms, tempo, tap_c_samples;
    } cases[] = {
        {2.0, 360.0, 120.0, 18000.0},  // "1/8D": 0.75 × 500 ms
        {1.0, 360.0, 120.0, 24000.0},  // "1/4"
        {3.0, 360.0, 120.0, 16000.0},  // "1/4T"
        {7.0, 360.0, NAN, 6000.0},     // "1/16" at the 120 BPM fallback
        {6.0, 360.0, -5.0, 8000.0},    // "1/8T"
        {1.0, 360.0, 30.0, 72000.0},   // 2000 ms clamps to 1500
        {0.0, 10.0, 120.0, 960.0},     // free time clamps to 20 ms
        {0.0, NAN, 120.0, 17280.0},    // 360 ms
        {0.4, 1000.0, 120.0, 48000.0}, // rounds to free time
    };
    for (const auto& c : cases) {
        fx::PatternDelayValues v = plain();
        v[division] = c.division;
        v[base_time] = c.base_ms;
        fx::PatternDelay d = make(v);
        run(d, 0.0f, 0.0f, c.tempo);
        EXPECT_NEAR(d.taps[2].current, c.tap_c_samples, 1e-9) << c.division << " " << c.tempo;
    }
}

TEST(PatternDelay, TapAtDottedEighthIsNineThousandSamples) {
    fx::PatternDelayValues v = plain();
    v[division] = 2.0;
    fx::PatternDelay d = make(v);
    std::vector<float> out;
    for (int n = 0; n <= 9001; ++n) {
        out.push_back(run(d, n == 0 ? 1.0f : 0.0f, 0.0f).first);
    }
    EXPECT_EQ(d.taps[0].current, 9000.0);
    EXPECT_EQ(out[8999], 0.0f);
    EXPECT_EQ(out[9000], 1.0f);
    EXPECT_EQ(out[9001], 0.0f);
}

TEST(PatternDelay, PanningMovesTheCentreSumToOneSide) {
    for (const double pan : {-1.0, 1.0, 0.0}) {
        fx::PatternDelayValues v = plain();
        v[tap_a + 2] = pan;
        fx::PatternDelay d = make(v);
        std::pair<float, float> at{};
        const int delay = static_cast<int>(d.values[base_time] * 48 * 0.5);
        for (int n = 0; n <= delay; ++n) {
            at = run(d, n == 0 ? 1.0f : 0.0f, n == 0 ? 0.5f : 0.0f);
        }
        const float centre = 1.5f * 0.70710677f;
        if (pan < 0.0) {
            EXPECT_EQ(at, (std::pair{centre, 0.0f}));
        } else if (pan > 0.0) {
            EXPECT_EQ(at, (std::pair{0.0f, centre}));
        } else {
            EXPECT_EQ(at, (std::pair{1.0f, 0.5f}));
        }
    }
}

TEST(PatternDelay, FeedbackIsSoftClipped) {
    const struct {
        double in, out;
    } cases[] = {{0.5, 0.5},
                 {1.0, 1.0},
                 {-1.0, -1.0},
                 {3.0, 2.0 - 1.0 / 3.0},
                 {-3.0, -(2.0 - 1.0 / 3.0)},
                 {1e12, 2.0 - 1e-12}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(fx::clip_pattern_feedback(c.in), c.out) << c.in;
    }
    // Tap A fed back with no filtering or crossfeed: a sum of 3 enters the line clipped.
    fx::PatternDelayValues v = plain();
    v[feedback] = 0.5;
    v[feedback_tap] = 0.0;
    v[crossfeed] = 0.0;
    v[feedback_low_cut] = 0.0;
    v[feedback_high_cut] = 0.0;
    fx::PatternDelay d = make(v);
    const int delay = static_cast<int>(v[base_time] * 48 * 0.5);
    for (int n = 0; n <= delay; ++n) {
        run(d, n == 0 ? 3.0f : 0.0f, 0.0f);
    }
    EXPECT_EQ(d.left.samples[delay], static_cast<float>((2.0 - 1.0 / 3.0) * 0.5));
    EXPECT_EQ(d.right.samples[delay], 0.0f);
}

TEST(PatternDelay, FullScaleInputDucksTheWetByTheDepth) {
    std::array<float, 2> wet{};
    for (const double depth : {0.0, 24.0}) {
        fx::PatternDelayValues v = plain();
        v[ducking_depth] = depth;
        fx::PatternDelay d = make(v);
        std::pair<float, float> out{};
        for (int n = 0; n < 20000; ++n) {
            out = run(d, 1.0f, 1.0f);
        }
        wet[depth == 0.0 ? 0 : 1] = out.first;
    }
    EXPECT_EQ(wet[0], 1.0f);
    EXPECT_NEAR(wet[1], 1.0 / std::pow(10.0, 24.0 / 20.0), 1e-6);
}

TEST(PatternDelay, DryWetZeroIsExact) {
    fx::PatternDelayValues v = defaults();
    v[dry_wet] = 0.0;
    fx::PatternDelay d = make(v);
    for (int n = 0; n < 30000; ++n) {
        ASSERT_EQ(run(d, signal(n, 0), signal(n, 1)), (std::pair{signal(n, 0), signal(n, 1)}));
    }
    EXPECT_GT(d.left.nonzero_count, 0u);
}

TEST(PatternDelay, TimeChangesCrossfadeOverTwentyFourMilliseconds) {
    fx::PatternDelayValues v = plain();
    fx::PatternDelay d = make(v);
    run(d, 0.0f, 0.0f);
    v[base_time] = 200.0;
    fx::set_pattern_delay_parameters(d, v);
    run(d, 0.0f, 0.0f);
    EXPECT_EQ(d.taps[0].previous, 8640.0);
    EXPECT_EQ(d.taps[0].current, 4800.0);
    for (int n = 1; n < 1152; ++n) {
        run(d, 0.0f, 0.0f);
        ASSERT_EQ(d.taps[0].previous, 8640.0) << n;
    }
    EXPECT_EQ(d.taps[0].step, d.taps[0].duration);
    // After a reset the next frame places the taps without a fade.
    v[base_time] = 300.0;
    fx::set_pattern_delay_parameters(d, v);
    fx::reset_pattern_delay(d);
    run(d, 0.0f, 0.0f);
    EXPECT_EQ(d.taps[0].previous, 7200.0);
    EXPECT_EQ(d.taps[0].current, 7200.0);
}

// Each tone control takes effect on its own while the delay runs. In the echoes: a low cut
// alone silences a low tone, a high cut alone a high one, a width of 0 alone a pure side
// signal. In the repeats (half feedback, the tone in phase with its 9000-sample echo, so that
// the repeats double it): each cut alone takes the repeats away and leaves the first echo.
TEST(PatternDelay, EachToneControlChangesTheEchoesAlone) {
    const struct {
        const char* name;
        std::size_t parameter;
        double value;
        double tone_hz;
        float right_sign; // -1: the tone is all side
        double gain;      // feedback
        double at_most;   // the echoes' level after the change, relative to before
    } cases[] = {
        {"wet low cut", wet_low_cut, 2000.0, 100.0, 1.0f, 0.0, 0.2},
        {"wet high cut", wet_high_cut, 200.0, 5000.0, 1.0f, 0.0, 0.2},
        {"stereo width", stereo_width, 0.0, 440.0, -1.0f, 0.0, 0.2},
        {"feedback low cut", feedback_low_cut, 2000.0, 19 * 48000.0 / 9000.0, 1.0f, 0.5, 0.6},
        {"feedback high cut", feedback_high_cut, 200.0, 900 * 48000.0 / 9000.0, 1.0f, 0.5, 0.6},
    };
    for (const auto& c : cases) {
        fx::PatternDelayValues v = plain();
        v[division] = 2.0; // a dotted eighth at 120 BPM: 9000 samples
        v[feedback_tap] = 0.0;
        v[feedback] = c.gain;
        v[feedback_low_cut] = 0.0;
        v[feedback_high_cut] = 0.0;
        v[wet_high_cut] = 0.0;
        fx::PatternDelay d = make(v);
        int n = 0;
        // The echoes' level over the last quarter of three seconds of tone.
        const auto echo_level = [&] {
            double energy = 0.0;
            for (const int end = n + 3 * 48000; n < end; ++n) {
                const auto x = static_cast<float>(
                    0.5 * std::sin(2.0 * std::numbers::pi * c.tone_hz * n / 48000.0));
                const float wet = run(d, x, c.right_sign * x).first;
                if (end - n <= 12000)
                    energy += double{wet} * wet;
            }
            return std::sqrt(energy / 12000.0);
        };
        const double before = echo_level();
        EXPECT_GT(before, 0.3) << c.name;
        v[c.parameter] = c.value;
        fx::set_pattern_delay_parameters(d, v);
        EXPECT_LT(echo_level(), c.at_most * before) << c.name;
    }
}

// The filter, ducking, width and trim controls are read once every fs / 2000 frames (24 at 48
// kHz, 22 at 44.1 kHz, 4 at 8 kHz), starting with the first frame: a change between two reads waits
// for the next one, and is taken exactly there.
TEST(PatternDelay, SlowControlsAreReadOnceEveryHalfMillisecond) {
    for (const auto& [rate, period] : {std::pair{48000.0, 24}, {44100.0, 22}, {8000.0, 4}}) {
        fx::PatternDelayValues v = plain();
        fx::PatternDelay d = make(v, rate);
        (void)run(d, 0.1f, 0.1f); // frame 0 reads the controls
        EXPECT_EQ(d.applied_slow[7], 0.0) << rate;
        v[wet_trim] = -6.0;
        fx::set_pattern_delay_parameters(d, v);
        for (int frame = 1; frame < 2 * period; ++frame) {
            (void)run(d, 0.1f, 0.1f);
            EXPECT_EQ(d.applied_slow[7], frame < period ? 0.0 : -6.0) << rate << " " << frame;
            if (frame == period + 1) {
                v[wet_trim] = -12.0; // between reads: waits for the next one
                fx::set_pattern_delay_parameters(d, v);
            }
        }
        (void)run(d, 0.1f, 0.1f); // frame 2 period: the next read
        EXPECT_EQ(d.applied_slow[7], -12.0) << rate;
    }
}

TEST(PatternDelay, ResetEqualsAFreshDelayAndSilenceIsExact) {
    fx::PatternDelayValues v = defaults();
    v[feedback] = 0.9;
    fx::PatternDelay used = make(v, 44100.0);
    for (int n = 0; n < 40000; ++n) {
        run(used, signal(n, 0), signal(n, 1), 97.0);
    }
    const std::size_t allocations =
        test_support::count_allocations([&] { fx::reset_pattern_delay(used); });
    EXPECT_EQ(allocations, 0u);
    for (int n = 0; n < 5000; ++n) {
        ASSERT_EQ(run(used, 0.0f, 0.0f, 97.0), (std::pair{0.0f, 0.0f})) << n;
    }
    fx::reset_pattern_delay(used);
    fx::PatternDelay fresh = make(v, 44100.0);
    for (int n = 0; n < 40000; ++n) {
        ASSERT_EQ(run(used, signal(n, 0), signal(n, 1), 97.0),
                  run(fresh, signal(n, 0), signal(n, 1), 97.0))
            << n;
    }
}

} // namespace
