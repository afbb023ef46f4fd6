/*
 * Runs drive stages on short signals and checks the output samples, the clamped settings or the
 * stored states. A stage is built by `new_drive_stage`, processes blocks in place, can take new
 * settings between blocks through `configure_drive_stage`, and goes back to its starting state
 * with `reset_drive_stage`. Because blocks are overwritten, a test that runs twice has to refill
 * its signal. Curve formulas are tested with oversampling off, where one input sample shows the
 * curve directly.
 */
#include "fx/distortion/drive_stage.hpp"

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

constexpr float rate = 48000.0f;

// The phase is computed from the index in double, so it does not drift over long blocks, and equal
// arguments give identical samples.
std::vector<float> sine(std::size_t n, double frequency, double amplitude) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency *
                                                       static_cast<double>(i) / rate));
    }
    return x;
}

double shelf_gain_db(const dsp::BiquadCoefficientsF32& c, double frequency) {
    // `z` stands for a delay of one sample, so the polynomials below use the coefficients in their
    // stored order, with the leading denominator term fixed at 1. At the Nyquist frequency `z` is
    // -1 and the gain reduces to (b0 - b1 + b2) / (1 - a1 + a2).
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * frequency / rate);
    const std::complex<double> h = (double{c.b0} + double{c.b1} * z + double{c.b2} * z * z) /
                                   (1.0 + double{c.a1} * z + double{c.a2} * z * z);
    return 20.0 * std::log10(std::abs(h));
}

TEST(DriveStage, SettingsAreClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    fx::DriveStageSettings s{.drive_db = 99.0f,
                             .bias = nan,
                             .tone = -1.0f,
                             .shelf_frequency = 50000.0f,
                             .shelf_depth_db = 30.0f,
                             .output_level = std::numeric_limits<float>::infinity(),
                             .peak_gain_db = -30.0f,
                             .peak_frequency = 20000.0f};
    fx::DriveStage stage = fx::new_drive_stage(fx::DriveStageSettings{}, rate);
    // Writes the accepted values back into `s`, which is what the checks below read.
    fx::configure_drive_stage(stage, s);
    EXPECT_EQ(s.drive_db, 60.0f);
    // Values that are not finite must also end at usable numbers: the NaN bias becomes 0 and the
    // infinite output level becomes 1.
    EXPECT_EQ(s.bias, 0.0f);
    EXPECT_EQ(s.tone, 0.0f);
    // The limit follows the sample rate: 0.45 × 48000 = 21600 Hz, so 50000 Hz comes down to that.
    EXPECT_EQ(s.shelf_frequency, 0.45f * rate);
    EXPECT_EQ(s.shelf_depth_db, 24.0f);
    EXPECT_EQ(s.output_level, 1.0f);
    EXPECT_EQ(s.peak_gain_db, -24.0f);
    EXPECT_EQ(s.peak_frequency, 8000.0f);
    // At 8 kHz without oversampling the peak range ends at 0.45 × 8000 = 3600 Hz.
    fx::DriveStageSettings low{.peak_frequency = 5000.0f,
                               .oversampling = fx::OversamplingMode::off};
    fx::DriveStage slow = fx::new_drive_stage(low, 8000.0f);
    // Building the stage leaves `low` untouched, so this call is needed before the clamped
    // frequency can be read from it.
    fx::configure_drive_stage(slow, low);
    EXPECT_EQ(low.peak_frequency, 3600.0f);
    // A rate that is too low is raised to 8000 Hz, while NaN falls back to 48000 Hz.
    EXPECT_EQ(fx::new_drive_stage({}, 1000.0f).sample_rate, 8000.0f);
    EXPECT_EQ(fx::new_drive_stage({}, nan).sample_rate, 48000.0f);
}

TEST(DriveStage, ToneShelf) {
    const struct {
        float tone;
        float depth;
        // Tone 0.5 is neutral whatever the depth. The ends give the full depth with opposite
        // signs: with 14 dB, tone 1 lifts the top by 14 dB and tone 0 lowers it by 14 dB.
        double want_db; // at the Nyquist frequency
    } cases[] = {{0.5f, 24.0f, 0.0}, {0.5f, 0.0f, 0.0}, {1.0f, 14.0f, 14.0}, {0.0f, 14.0f, -14.0}};
    for (const auto& c : cases) {
        fx::DriveStage stage =
            fx::new_drive_stage({.tone = c.tone, .shelf_depth_db = c.depth}, rate);
        std::vector<float> block(64, 0.0f);
        // Runs a block first, so that the coefficients examined are those the stage holds after
        // processing.
        fx::process_drive_stage_block(stage, block);
        EXPECT_NEAR(shelf_gain_db(stage.shelf, 24000.0), c.want_db, 1e-3) << c.tone;
        // 1 Hz stands in for the lowest frequencies, which the shelf must leave alone at any tone.
        EXPECT_NEAR(shelf_gain_db(stage.shelf, 1.0), 0.0, 1e-3) << c.tone;
        // A neutral shelf has to be flat in between as well, not just at the two ends of the
        // spectrum.
        if (c.tone == 0.5f) {
            EXPECT_NEAR(shelf_gain_db(stage.shelf, 2400.0), 0.0, 1e-4);
        }
    }
}

TEST(DriveStage, SilenceStaysSilent) {
    for (const auto curve :
         {fx::DriveCurve::tanh_antialiased, fx::DriveCurve::asymmetric_exponential}) {
        // The bias moves the curve's resting point away from zero. The offset this creates must be
        // gone from the very first sample; a DC blocker alone would let its onset through, and the
        // exact comparison with 0 would fail.
        fx::DriveStage stage = fx::new_drive_stage({.bias = 0.06f, .curve = curve}, rate);
        std::vector<float> block(1024, 0.0f);
        fx::process_drive_stage_block(stage, block);
        for (const float y : block) {
            ASSERT_EQ(y, 0.0f) << static_cast<int>(curve);
        }
    }
}

TEST(DriveStage, LatencyMatchesTheOversampler) {
    // A small impulse stays in the cubic curve's linear region (slope 1.5); the largest output
    // sits at the oversampler's delay (42 and 43 alike at 4×, whose centre lies between them),
    // the DC blocker's slow pole taking off only about 0.1 %.
    const struct {
        fx::OversamplingMode mode;
        std::size_t peak;
    } cases[] = {{fx::OversamplingMode::off, 0},
                 {fx::OversamplingMode::two_times, 31},
                 {fx::OversamplingMode::four_times, 42}};
    for (const auto& c : cases) {
        // With 0 dB of drive the impulse of 0.001 reaches the curve unscaled, and there the cubic
        // term is about 3e-10, far too small to move the peak.
        fx::DriveStage stage = fx::new_drive_stage(
            {.drive_db = 0.0f, .curve = fx::DriveCurve::cubic, .oversampling = c.mode}, rate);
        std::vector<float> x(128, 0.0f);
        x[0] = 1e-3f;
        fx::process_drive_stage_block(stage, x);
        // `max_element` looks for the largest signed value, not the largest magnitude. That is
        // enough here because the impulse and the curve's slope are both positive.
        const auto peak =
            static_cast<std::size_t>(std::max_element(x.begin(), x.end()) - x.begin());
        if (c.mode == fx::OversamplingMode::four_times) {
            EXPECT_TRUE(peak == 42 || peak == 43) << peak;
            EXPECT_NEAR(x[42], x[43], 1e-2 * std::fabs(x[42]));
        } else {
            EXPECT_EQ(peak, c.peak);
        }
    }
}

// Choosing another oversampling on a running stage switches its oversampler, so the impulse's
// delay moves to the new mode's latency; settings that keep the mode leave it running.
TEST(DriveStage, AnOversamplingChangeOnARunningStageSwitchesTheOversampler) {
    fx::DriveStageSettings settings{.drive_db = 0.0f,
                                    .curve = fx::DriveCurve::cubic,
                                    .oversampling = fx::OversamplingMode::off};
    fx::DriveStage stage = fx::new_drive_stage(settings, rate);
    // Measures the delay in two passes. The block of 256 zeros is longer than the longest delay,
    // so what is left from the previous mode cannot be taken for the new impulse's peak.
    const auto peak_after_impulse = [&] {
        std::vector<float> x(256, 0.0f);
        fx::process_drive_stage_block(stage, x); // let the previous mode's tail go by
        std::fill(x.begin(), x.end(), 0.0f);
        x[0] = 1e-3f;
        fx::process_drive_stage_block(stage, x);
        return static_cast<std::size_t>(std::max_element(x.begin(), x.end()) - x.begin());
    };
    EXPECT_EQ(peak_after_impulse(), 0u);
    // The rows run in sequence on one stage, so each starts from the mode before it. The repeated
    // `two_times` row asks for no change and must still give 31; the later rows switch off and on
    // again.
    const struct {
        fx::OversamplingMode mode;
        std::size_t peak;
    } changes[] = {{fx::OversamplingMode::two_times, 31},
                   {fx::OversamplingMode::two_times, 31},
                   {fx::OversamplingMode::off, 0},
                   {fx::OversamplingMode::four_times, 42}};
    for (const auto& c : changes) {
        settings.oversampling = c.mode;
        fx::configure_drive_stage(stage, settings);
        EXPECT_EQ(stage.oversampler.mode, c.mode);
        const std::size_t peak = peak_after_impulse();
        EXPECT_TRUE(peak == c.peak || (c.peak == 42 && peak == 43))
            << static_cast<int>(c.mode) << " " << peak;
    }
}

TEST(DriveStage, CurveChangeClearsFuzzMemories) {
    fx::DriveStageSettings fuzz{.peak_gain_db = 9.0f, .curve = fx::DriveCurve::fuzz};
    fx::DriveStage stage = fx::new_drive_stage(fuzz, rate);
    std::vector<float> block = sine(512, 220.0, 0.8);
    fx::process_drive_stage_block(stage, block);
    // Makes sure there is something to clear; with memories still at zero, the check after the
    // change would prove nothing.
    EXPECT_NE(stage.fuzz_memories[0], 0.0f);
    fx::DriveStageSettings warm = fuzz;
    warm.curve = fx::DriveCurve::tanh_antialiased;
    fx::configure_drive_stage(stage, warm);
    EXPECT_EQ(stage.fuzz_memories, (std::array<float, 4>{}));
    // Setting the same curve again keeps the states.
    block = sine(512, 220.0, 0.8);
    // The block has been refilled because the first run overwrote it. This run gives the tanh
    // curve a history of its own, which the repeated setting below must not touch.
    fx::process_drive_stage_block(stage, block);
    const float memory = stage.tanh_previous;
    fx::configure_drive_stage(stage, warm);
    EXPECT_EQ(stage.tanh_previous, memory);
}

TEST(DriveStage, NanInputRecovers) {
    for (const auto curve : {fx::DriveCurve::tanh_antialiased, fx::DriveCurve::tube,
                             fx::DriveCurve::fuzz, fx::DriveCurve::slew}) {
        const fx::DriveStageSettings s{.curve = curve};
        fx::DriveStage hit = fx::new_drive_stage(s, rate);
        fx::DriveStage clean = fx::new_drive_stage(s, rate);
        std::vector<float> a = sine(24000, 110.0, 0.5);
        std::vector<float> b = a;
        // A NaN that enters a recursive filter stays there, since each later state is computed
        // from it. One bad sample is therefore enough to show whether the stage keeps it out of
        // its memories.
        a[100] = std::numeric_limits<float>::quiet_NaN();
        // The reference stage gets silence at the same place, so the two may differ for a while
        // but have the same signal to settle back to.
        b[100] = 0.0f;
        fx::process_drive_stage_block(hit, a);
        fx::process_drive_stage_block(clean, b);
        for (std::size_t n = 0; n < a.size(); ++n) {
            ASSERT_TRUE(std::isfinite(a[n])) << static_cast<int>(curve) << " " << n;
        }
        // 0.25 s later the two stages agree again.
        for (std::size_t n = 100 + 12000; n < a.size(); ++n) {
            // A small tolerance, because filter states approach each other gradually and need not
            // become identical. 12000 samples at 48 kHz are the 0.25 s, which leaves the rest of
            // the block to compare.
            ASSERT_NEAR(a[n], b[n], 1e-4) << static_cast<int>(curve) << " " << n;
        }
    }
}

TEST(DriveStage, ResetEqualsFreshAndRealTimeCallsDoNotAllocate) {
    for (int curve = 1; curve <= 7; ++curve) {
        // Drive, bias, tone and peak gain are all away from neutral, so the parts of the stage
        // they control take part in the comparison.
        const fx::DriveStageSettings s{.drive_db = 18.0f,
                                       .bias = 0.1f,
                                       .tone = 0.7f,
                                       .peak_gain_db = 6.0f,
                                       .curve = static_cast<fx::DriveCurve>(curve)};
        fx::DriveStage used = fx::new_drive_stage(s, rate);
        std::vector<float> block = sine(3000, 97.0, 0.9);
        fx::DriveStageSettings changed = s;
        changed.drive_db = 3.0f;
        changed.oversampling = fx::OversamplingMode::two_times;
        // The signal is allocated before counting starts, so the count covers just the stage's own
        // calls, including a change of oversampling while it runs.
        const std::size_t allocations = test_support::count_allocations([&] {
            fx::process_drive_stage_block(used, block);
            fx::configure_drive_stage(used, changed);
            fx::process_drive_stage_block(used, block);
            // `configure_drive_stage` writes into its argument and `s` is const, so it gets a
            // copy. The original settings go back before the reset, leaving the used stage
            // different from a fresh one only in what it has processed.
            fx::DriveStageSettings back = s;
            fx::configure_drive_stage(used, back);
            fx::reset_drive_stage(used);
        });
        EXPECT_EQ(allocations, 0u);
        fx::DriveStage fresh = fx::new_drive_stage(s, rate);
        // Uses another frequency and level than the first run. The outputs are compared for exact
        // equality, so even a small leftover in a filter or delay line would show.
        std::vector<float> a = sine(2000, 131.0, 0.7);
        std::vector<float> b = a;
        fx::process_drive_stage_block(used, a);
        fx::process_drive_stage_block(fresh, b);
        EXPECT_EQ(a, b) << curve;
    }
}

TEST(DriveStage, CubicCurvesAtTheBaseRate) {
    // Without oversampling, DC blocking aside, curve 6 is 1.5·(c − c³/3) and any other value
    // c − c³/24: the first output sample shows the curve before the blocker's memory matters.
    const struct {
        std::uint8_t curve;
        // The larger inputs show the limits: with curve 6 the 3.0 is held at 1, giving 1.5 × (1 -
        // 1/3) = 1, and with curve 99 the 4.0 is held at 2.5, giving about 1.849. The smaller
        // ones, 0.5 and 2.0, pass through the formula unclipped.
        float x;
        float want;
    } cases[] = {{6, 0.5f, 1.5f * (0.5f - 0.125f / 3.0f)},
                 {6, 3.0f, 1.0f},
                 {0, 2.0f, 2.0f - 8.0f / 24.0f},
                 {99, 4.0f, 2.5f - 15.625f / 24.0f}};
    for (const auto& c : cases) {
        fx::DriveStage stage = fx::new_drive_stage({.drive_db = 0.0f,
                                                    .curve = static_cast<fx::DriveCurve>(c.curve),
                                                    .oversampling = fx::OversamplingMode::off},
                                                   rate);
        // One sample is the whole block, so the DC blocker still has an empty memory and passes
        // the curve's value on.
        std::vector<float> x{c.x};
        fx::process_drive_stage_block(stage, x);
        EXPECT_FLOAT_EQ(x[0], c.want) << static_cast<int>(c.curve);
    }
}

TEST(DriveStage, TubeCurveIsAPolynomialUpToItsKneesAndExponentialPast) {
    // Positive input is scaled by 0.8 and negative by 1.2; |f| <= 2 takes
    // f − f³/12 + f⁵/120, beyond it ±(2 − e^(1−|f|)). The knee itself is on the polynomial.
    const struct {
        // Chosen around the knee at 2: 0.5 × 0.8 = 0.4 is well inside, 2.5 × 0.8 = 2 lies on it, 5
        // × 0.8 = 4 and -5 × 1.2 = -6 are beyond. On the knee the polynomial gives 1.6 and the
        // exponential would give about 1.632, so the third digit tells which side the comparison
        // includes.
        float x;
        float want;
    } cases[] = {
        {0.5f, 0.4f - 0.064f / 12.0f + 0.01024f / 120.0f},
        {2.5f, 2.0f - 8.0f / 12.0f + 32.0f / 120.0f}, // f = 2 exactly: 1.6
        {5.0f, 2.0f - std::exp(1.0f - 4.0f)},
        {-5.0f, std::exp(1.0f - 6.0f) - 2.0f},
    };
    for (const auto& c : cases) {
        fx::DriveStage stage = fx::new_drive_stage({.drive_db = 0.0f,
                                                    .curve = fx::DriveCurve::tube,
                                                    .oversampling = fx::OversamplingMode::off},
                                                   rate);
        std::vector<float> x{c.x};
        fx::process_drive_stage_block(stage, x);
        EXPECT_FLOAT_EQ(x[0], c.want) << c.x;
    }
}

} // namespace
