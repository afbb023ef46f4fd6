/*
 * Tests a stereo stage made of a low cut, a high cut and a width control, both through its calls
 * and by reading its fields. Each case creates a stage for a sample rate, applies settings and
 * then feeds it frames. That order matters: settings written before the first frame take effect at
 * once, later ones glide. Filter gains are compared within a tolerance with a closed-form
 * response, while the neutral, width and reset cases demand exact equality.
 */
#include "fx/blocks/wet_tone.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

constexpr double rate = 48000.0;

// An irregular stereo test signal.
dsp::StereoFrame signal(int n) {
    // Depends on n alone, so separate stages can be fed identical input. The n % 7 term is a ramp
    // from -3 to 3 that jumps back every seven samples, adding at most 0.6 either way.
    return {std::sin(0.013 * n) + 0.3 * std::sin(0.71 * n),
            std::cos(0.021 * n) - 0.2 * ((n % 7) - 3)};
}

// Steady-state gain of the left channel for a sine at `frequency`, measured by correlation
// over whole cycles after the filters have settled.
double left_gain_at(fx::WetToneStage stage, double frequency) {
    const int settle = 48000;
    const int cycles = 50;
    // Every frequency used below gives a whole number of samples, for example 50 * 48000 / 200 =
    // 12000, so the correlation has no partial cycle to bias it.
    const int length = static_cast<int>(std::lround(cycles * rate / frequency));
    double s = 0.0;
    double c = 0.0;
    for (int n = 0; n < settle + length; ++n) {
        const double phase = 2.0 * std::numbers::pi * frequency * n / rate;
        const dsp::StereoFrame out = fx::process_wet_tone_stage(stage, {std::sin(phase), 0.0});
        if (n >= settle) {
            s += out.left * std::sin(phase);
            c += out.left * std::cos(phase);
        }
    }
    // For an output A * sin(phase + p), s and c come to A * length / 2 times cos(p) and sin(p).
    // The hypotenuse removes the filter's phase shift and the factor 2 / length leaves A.
    return 2.0 * std::hypot(s, c) / length;
}

// The analogue one-pole responses after the prewarped bilinear transform.
double ratio(double f, double fc) {
    // Equals 1 at f = fc, where both gains below become 1 / sqrt(2), about 0.707.
    return std::tan(std::numbers::pi * f / rate) / std::tan(std::numbers::pi * fc / rate);
}
double low_pass_gain(double f, double fc) {
    return 1.0 / std::sqrt(1.0 + std::pow(ratio(f, fc), 2));
}
double high_pass_gain(double f, double fc) {
    const double r = ratio(f, fc);
    return r / std::sqrt(1.0 + r * r);
}

TEST(WetToneStage, NeutralStageIsBitExact) {
    fx::WetToneStage stage = fx::new_wet_tone_stage(48000.0f);
    fx::set_wet_tone_stage(stage, 0.0, 0.0, 1.0);
    for (int n = 0; n < 2000; ++n) {
        const dsp::StereoFrame in = signal(n);
        ASSERT_EQ(fx::process_wet_tone_stage(stage, in), in) << n;
    }
    // Widening a float to double and back is exact, so only real processing could make this pair
    // differ.
    const float l = 0.123456789f;
    const float r = -0.987654321f;
    EXPECT_EQ(fx::process_wet_tone_stage_f32(stage, l, r), std::make_pair(l, r));
}

TEST(WetToneStage, Width) {
    // With mid = (l + r) / 2 and side = (l - r) / 2 * width, the outputs are mid + side and mid -
    // side. For {1, 0} at width 2, mid is 0.5 and side is 1, giving {1.5, -0.5}. These values are
    // exact in binary, so equality can be tested.
    const struct {
        double width;
        dsp::StereoFrame in;
        dsp::StereoFrame out;
    } cases[] = {
        {2.0, {1.0, 0.0}, {1.5, -0.5}},       {0.0, {1.0, 0.0}, {0.5, 0.5}},
        {0.0, {0.25, -0.75}, {-0.25, -0.25}}, {3.0, {1.0, 0.0}, {1.5, -0.5}}, // stored as 2
        {-1.0, {1.0, 0.0}, {0.5, 0.5}},                                       // stored as 0
        {0.5, {1.0, 0.0}, {0.75, 0.25}},                                      // side halved
    };
    for (const auto& c : cases) {
        // A new stage for each row makes its width apply at once instead of gliding from the
        // previous one.
        fx::WetToneStage stage = fx::new_wet_tone_stage(48000.0f);
        fx::set_wet_tone_stage(stage, 0.0, 0.0, c.width);
        EXPECT_EQ(fx::process_wet_tone_stage(stage, c.in), c.out) << c.width;
    }
    fx::WetToneStage stage = fx::new_wet_tone_stage(48000.0f);
    fx::set_wet_tone_stage(stage, 0.0, 0.0, 2.0);
    // NaN must leave the earlier width of 2 in place. A stored NaN would compare unequal to
    // everything.
    fx::set_wet_tone_stage(stage, 0.0, 0.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(stage.width.target, 2.0);
    EXPECT_EQ(stage.width.current, 2.0);
}

TEST(WetToneStage, SettingsApplyAtOnceUntilTheFirstFrameThenGlide) {
    fx::WetToneStage stage = fx::new_wet_tone_stage(48000.0f);
    fx::set_wet_tone_stage(stage, 120.0, 0.0, 0.0);
    EXPECT_EQ(stage.width.current, 0.0);
    EXPECT_EQ(stage.cuts.low_cut.enable.current, 1.0);
    (void)fx::process_wet_tone_stage(stage, {0.0, 0.0});

    // A frame has now been played, so this call may move only the targets: the width and the low
    // cut's enable both keep their current values.
    fx::set_wet_tone_stage(stage, 0.0, 0.0, 2.0);
    EXPECT_EQ(stage.width.current, 0.0);
    EXPECT_EQ(stage.cuts.low_cut.enable.current, 1.0);
    double expected = 0.0;
    // Each frame covers the fraction k of the remaining distance. Here k is about 0.001735, so the
    // first frame moves the width from 0 to about 0.00347.
    const double k = 1.0 - std::exp(-1.0 / (0.012 * rate));
    for (int n = 0; n < 576; ++n) {
        expected += k * (2.0 - expected);
        (void)fx::process_wet_tone_stage(stage, {0.0, 0.0});
        ASSERT_NEAR(stage.width.current, expected, 1e-12) << n;
    }
    EXPECT_NEAR(stage.width.current, 2.0 * (1.0 - std::exp(-1.0)), 1e-3); // 12 ms time constant

    // After a reset the next settings take effect at once again, and the memories are clear.
    fx::reset_wet_tone_stage(stage);
    // The glide had only reached about 1.264; the reset completes it to the target of 2 and so
    // keeps the settings.
    EXPECT_EQ(stage.width.current, 2.0);
    EXPECT_EQ(stage.cuts.low_cut.state_left, 0.0);
    EXPECT_EQ(stage.cuts.high_cut.state_right, 0.0);
    fx::set_wet_tone_stage(stage, 0.0, 0.0, 1.0);
    EXPECT_EQ(stage.width.current, 1.0);
}

TEST(WetToneStage, CutFiltersAtTheirCorners) {
    fx::WetToneStage low_cut = fx::new_wet_tone_stage(48000.0f);
    fx::set_wet_tone_stage(low_cut, 200.0, 0.0, 1.0);
    fx::WetToneStage high_cut = fx::new_wet_tone_stage(48000.0f);
    fx::set_wet_tone_stage(high_cut, 0.0, 4000.0, 1.0);
    // left_gain_at takes the stage by value, so each frequency starts from the same unplayed
    // stage.
    for (const double f : {50.0, 200.0, 1000.0}) {
        EXPECT_NEAR(left_gain_at(low_cut, f), high_pass_gain(f, 200.0), 2e-3) << f;
    }
    for (const double f : {500.0, 4000.0, 12000.0}) {
        // At 12000 Hz the ratio is tan(45°) / tan(15°), about 3.73, for a gain of about 0.259.
        EXPECT_NEAR(left_gain_at(high_cut, f), low_pass_gain(f, 4000.0), 2e-3) << f;
    }
    // A low cut removes DC entirely: a step settles back to 0.
    fx::WetToneStage step = low_cut;
    dsp::StereoFrame out{};
    for (int n = 0; n < 48000; ++n) {
        out = fx::process_wet_tone_stage(step, {1.0, 1.0});
    }
    EXPECT_NEAR(out.left, 0.0, 1e-9);
}

TEST(WetToneStage, ResetEqualsAFreshStageAndRunsRepeat) {
    const auto configure = [](fx::WetToneStage& s) {
        fx::set_wet_tone_stage(s, 90.0, 7000.0, 1.4);
    };
    fx::WetToneStage used = fx::new_wet_tone_stage(44100.0f);
    configure(used);
    // Leaves signal in the filter memories, which the reset must clear for the first compared
    // frames to match.
    for (int n = 0; n < 3000; ++n) {
        (void)fx::process_wet_tone_stage(used, signal(n));
    }
    fx::reset_wet_tone_stage(used);
    fx::WetToneStage fresh = fx::new_wet_tone_stage(44100.0f);
    configure(fresh);
    for (int n = 0; n < 3000; ++n) {
        ASSERT_EQ(fx::process_wet_tone_stage(used, signal(n)),
                  fx::process_wet_tone_stage(fresh, signal(n)))
            << n;
    }
}

TEST(WetToneStage, RealTimeCallsDoNotAllocate) {
    fx::WetToneStage stage = fx::new_wet_tone_stage(48000.0f);
    // The stage is built outside the counted call, since creating it is not part of the real-time
    // work.
    const std::size_t allocations = test_support::count_allocations([&] {
        fx::set_wet_tone_stage(stage, 80.0, 9000.0, 1.5);
        for (int n = 0; n < 256; ++n) {
            (void)fx::process_wet_tone_stage(stage, signal(n));
            (void)fx::process_wet_tone_stage_f32(stage, 0.5f, -0.5f);
        }
        fx::set_wet_tone_stage(stage, 0.0, 0.0, 0.0);
        fx::reset_wet_tone_stage(stage);
    });
    EXPECT_EQ(allocations, 0u);
}

TEST(WetToneStage, SampleRateFloor) {
    // A rate that is too low is raised to 8000, infinity gives 48000, and 96000 passes unchanged.
    EXPECT_EQ(fx::new_wet_tone_stage(1000.0f).cuts.sample_rate, 8000.0);
    EXPECT_EQ(fx::new_wet_tone_stage(std::numeric_limits<float>::infinity()).cuts.sample_rate,
              48000.0);
    EXPECT_EQ(fx::new_wet_tone_stage(96000.0f).cuts.sample_rate, 96000.0);
}

} // namespace
