/*
 * Checks the filter designs by their frequency response and the running filters by their output.
 * Responses are evaluated in double from the coefficients, so the designs are tested without
 * running audio. Exact comparisons are used where clamps, defaults or cached values must lead to
 * the very same numbers, and tolerances where a response or a long run accumulates rounding. The
 * cut filter tests share running_pair and follow a filter through switching, impulse, fade-out and
 * off.
 */
#include "dsp/filters.hpp"

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Passes the signal unchanged. The designs return default-constructed coefficients for non-finite
// input, so this also fixes those defaults.
const dsp::BiquadCoefficients identity{1.0, 0.0, 0.0, 0.0, 0.0};

// |H(e^{jw})| of a normalised biquad, in double.
double magnitude_at(const dsp::BiquadCoefficients& c, double frequency, double rate) {
    // This is e^(-jw), the effect of one sample of delay. The denominator starts with a plain 1
    // because a0 has been divided out.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequency / rate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

double db(double linear) {
    return 20.0 * std::log10(linear);
}

// Known values at the design frequency: a peaking filter has its full gain there, a shelf half of
// it in decibels (6 dB gives 3), and a low-pass or high-pass a linear gain equal to q, so 0.707 is
// about -3 dB.
TEST(BiquadDesign, ResponseAtTheCentreFrequency) {
    const double rate = 48000.0;
    for (const double f0 : {100.0, 1000.0, 9000.0}) {
        for (const double gain : {-12.0, 6.0, 18.0}) {
            EXPECT_NEAR(db(magnitude_at(dsp::design_peaking_eq(f0, gain, rate, 1.4), f0, rate)),
                        gain, 1e-9);
            EXPECT_NEAR(db(magnitude_at(dsp::design_low_shelf(f0, gain, rate, 0.707), f0, rate)),
                        gain / 2.0, 1e-9);
            EXPECT_NEAR(db(magnitude_at(dsp::design_high_shelf(f0, gain, rate, 0.707), f0, rate)),
                        gain / 2.0, 1e-9);
        }
        for (const double q : {0.5, 0.707, 4.0}) {
            EXPECT_NEAR(magnitude_at(dsp::design_low_pass(f0, rate, q), f0, rate), q, 1e-9);
            EXPECT_NEAR(magnitude_at(dsp::design_high_pass(f0, rate, q), f0, rate), q, 1e-9);
        }
    }
    // Pass bands: a low-pass keeps DC, a high-pass keeps Nyquist; shelves reach their full gain.
    EXPECT_NEAR(magnitude_at(dsp::design_low_pass(1000, rate, 0.707), 0, rate), 1.0, 1e-12);
    EXPECT_NEAR(magnitude_at(dsp::design_high_pass(1000, rate, 0.707), rate / 2, rate), 1.0, 1e-12);
    EXPECT_NEAR(db(magnitude_at(dsp::design_low_shelf(200, 9, rate, 0.707), 0, rate)), 9, 1e-9);
    EXPECT_NEAR(db(magnitude_at(dsp::design_high_shelf(2000, 9, rate, 0.707), rate / 2, rate)), 9,
                1e-9);
}

// At 0 dB alpha * a and alpha / a are the same number, so the checks can be exact: b0 is a value
// divided by itself, and the remaining coefficients match in pairs.
TEST(BiquadDesign, PeakingAtZeroGainIsUnity) {
    const dsp::BiquadCoefficients c = dsp::design_peaking_eq(1234.0, 0.0, 44100.0, 2.0);
    EXPECT_EQ(c.b0, 1.0);
    EXPECT_EQ(c.b1, c.a1);
    EXPECT_EQ(c.b2, c.a2);
}

// Infinities count as bad as well: they must give the identity and not be clamped to a limit. Each
// design is hit in at least one of its arguments, and the float version shows that a NaN survives
// the widening.
TEST(BiquadDesign, NonFiniteInputGivesTheIdentity) {
    for (const double bad : {nan, inf, -inf}) {
        EXPECT_EQ(dsp::design_peaking_eq(bad, 3, 48000, 1), identity);
        EXPECT_EQ(dsp::design_peaking_eq(1000, bad, 48000, 1), identity);
        EXPECT_EQ(dsp::design_low_shelf(1000, 3, bad, 1), identity);
        EXPECT_EQ(dsp::design_high_shelf(1000, 3, 48000, bad), identity);
        EXPECT_EQ(dsp::design_low_pass(bad, 48000, 1), identity);
        EXPECT_EQ(dsp::design_low_pass(1000, bad, 1), identity);
        EXPECT_EQ(dsp::design_high_pass(1000, 48000, bad), identity);
    }
    const dsp::BiquadCoefficientsF32 identity_f32{};
    EXPECT_EQ(dsp::design_peaking_eq_f32(std::numeric_limits<float>::quiet_NaN(), 3, 48000, 1),
              identity_f32);
}

TEST(BiquadDesign, InputClamps) {
    // 30000 Hz at 48 kHz designs at 0.499·fs = 23952 Hz.
    EXPECT_EQ(dsp::design_low_pass(30000, 48000, 0.707), dsp::design_low_pass(23952, 48000, 0.707));
    // The gain stops at 120 dB and q at 1e4. At the low end the frequency stops at a millionth of
    // the rate, 0.048 Hz at 48 kHz.
    EXPECT_EQ(dsp::design_peaking_eq(1000, 500, 48000, 1),
              dsp::design_peaking_eq(1000, 120, 48000, 1));
    EXPECT_EQ(dsp::design_high_pass(1000, 48000, 1e9), dsp::design_high_pass(1000, 48000, 1e4));
    EXPECT_EQ(dsp::design_high_pass(1e-9, 48000, 1), dsp::design_high_pass(0.048, 48000, 1));
    const dsp::BiquadCoefficients wide = dsp::design_low_shelf(100, 6, 44100, 0.9);
    const dsp::BiquadCoefficientsF32 narrow = dsp::design_low_shelf_f32(100, 6, 44100, 0.9f);
    EXPECT_EQ(narrow.b0, static_cast<float>(wide.b0));
    EXPECT_EQ(narrow.a2, static_cast<float>(wide.a2));
}

// Pins the numeric shape values as well as the dispatch; 9 names no shape and must give the
// peaking design. Note that design_biquad takes q before the rate, unlike the designs it calls.
TEST(BiquadDesign, ShapeDispatch) {
    const struct {
        std::uint8_t shape;
        dsp::BiquadCoefficients expected;
    } cases[] = {
        {0, dsp::design_peaking_eq(500, 4, 48000, 2)},
        {1, dsp::design_low_shelf(500, 4, 48000, 2)},
        {2, dsp::design_high_shelf(500, 4, 48000, 2)},
        {3, dsp::design_low_pass(500, 48000, 2)},
        {4, dsp::design_high_pass(500, 48000, 2)},
        {9, dsp::design_peaking_eq(500, 4, 48000, 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dsp::design_biquad(c.shape, 500, 4, 2, 48000), c.expected) << int(c.shape);
    }
}

// The limits here are narrower than those of the designs: 40 dB becomes 24 and a q of 0.05 becomes
// 0.1.
TEST(CachedBiquad, NormalisesAndRedesignsOnlyOnChange) {
    dsp::CachedBiquad filter = dsp::new_cached_biquad(30000, 40, 0.05, 0, 48000.0f);
    EXPECT_EQ(filter.frequency, 21600.0); // 0.45·fs, not the designs' 0.499·fs
    EXPECT_EQ(filter.gain_db, 24.0);
    EXPECT_EQ(filter.q, 0.1);
    EXPECT_EQ(filter.coefficients, dsp::design_peaking_eq(21600, 24, 48000, 0.1));

    // A non-finite setting takes its default, while a finite rate outside the range is moved to
    // the nearer limit.
    const dsp::CachedBiquad odd_rate = dsp::new_cached_biquad(nan, nan, nan, 0, NAN);
    EXPECT_EQ(odd_rate.sample_rate, 48000.0);
    EXPECT_EQ(odd_rate.frequency, 1000.0);
    EXPECT_EQ(odd_rate.gain_db, 0.0);
    EXPECT_EQ(odd_rate.q, 0.707);
    EXPECT_EQ(dsp::new_cached_biquad(1000, 0, 1, 0, 1000.0f).sample_rate, 8000.0);
    EXPECT_EQ(dsp::new_cached_biquad(1000, 0, 1, 0, 1e6f).sample_rate, 384000.0);

    // Distinct values in the memories, so that a redesign which cleared them would be noticed at
    // the end.
    filter.memories = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(dsp::update_cached_biquad(filter, nan, 3, 1, 1));
    EXPECT_EQ(filter.frequency, 1000.0);
    EXPECT_EQ(filter.coefficients, dsp::design_low_shelf(1000, 3, 48000, 1));
    // Both requests normalise to the stored settings, the NaN through its 1000 Hz default, so
    // neither may redesign. After them only the shape changes, which is enough for a redesign.
    EXPECT_FALSE(dsp::update_cached_biquad(filter, 1000, 3, 1, 1));
    EXPECT_FALSE(dsp::update_cached_biquad(filter, nan, 3, 1, 1));
    EXPECT_TRUE(dsp::update_cached_biquad(filter, 1000, 3, 1, 2));
    EXPECT_EQ(filter.memories[7], 8.0); // memories kept across redesigns
}

TEST(StateVariableFilter, CoefficientsAndClamps) {
    dsp::StateVariableFilter filter = dsp::new_state_variable_filter(48000.0f);
    EXPECT_EQ(filter.cutoff, 1000.0);
    EXPECT_EQ(filter.k, 1.0);
    EXPECT_EQ(filter.g, std::tan(std::numbers::pi * 1000.0 / 48000.0));
    EXPECT_EQ(filter.a1, 1.0 / (1.0 + filter.g * (filter.g + 1.0)));

    // k is 1/q after q has been limited to 0.25..32, so 0.1 gives 4 and 100 gives 1/32. A NaN
    // counts as q = 1.
    dsp::set_state_variable_filter(filter, 2000, 0.1);
    EXPECT_EQ(filter.k, 4.0); // Q 0.25
    dsp::set_state_variable_filter(filter, 2000, 100);
    EXPECT_EQ(filter.k, 1.0 / 32.0);
    dsp::set_state_variable_filter(filter, 1e6, nan);
    EXPECT_EQ(filter.cutoff, 21600.0);
    EXPECT_EQ(filter.k, 1.0);
    // A non-finite cutoff falls back to 1000 Hz instead of keeping the earlier 21600.
    dsp::set_state_variable_filter(filter, nan, 2);
    EXPECT_EQ(filter.cutoff, 1000.0);
    EXPECT_EQ(filter.a3, filter.g * filter.a2);

    // Low rates are raised to 8000, so the cutoff range never empties; 1000 Hz still fits.
    const dsp::StateVariableFilter slow = dsp::new_state_variable_filter(100.0f);
    EXPECT_EQ(slow.sample_rate, 8000.0);
    EXPECT_EQ(dsp::new_state_variable_filter(20000.0f).cutoff, 1000.0);
    EXPECT_EQ(dsp::new_state_variable_filter(NAN).sample_rate, 48000.0);
}

// The bell is assembled by the caller as x + mix * k * band, so the test checks the returned mix,
// the stored k and the sum of the two paths.
TEST(StateVariableFilter, BellGainAtTheCentre) {
    dsp::StateVariableFilter filter = dsp::new_state_variable_filter(48000.0f);
    const double mix = dsp::set_state_variable_bell(filter, 1000, 2, 6);
    const double a = std::pow(10.0, 6.0 / 40.0);
    EXPECT_EQ(mix, a * a - 1.0);
    EXPECT_EQ(filter.k, 1.0 / (2.0 * a));
    // Gain is limited to 48 dB for the bell. A NaN gain counts as 0 dB, where the mix is exactly 0
    // and the band output drops out.
    EXPECT_DOUBLE_EQ(dsp::set_state_variable_bell(filter, 1000, 2, 100),
                     std::pow(10.0, 48.0 / 40.0) * std::pow(10.0, 48.0 / 40.0) - 1.0);
    EXPECT_EQ(dsp::set_state_variable_bell(filter, 1000, 2, nan), 0.0);

    // Drive a sine at the centre through the bell and measure the steady-state gain.
    dsp::set_state_variable_bell(filter, 1000, 2, 6);
    double peak = 0.0;
    for (int n = 0; n < 48000; ++n) {
        const double x = std::sin(2.0 * std::numbers::pi * 1000.0 * n / 48000.0);
        const double bp = dsp::step_state_variable_filter(filter, x, false).band;
        // The first half second is skipped so that the start-up transient has died away. A 1000 Hz
        // cycle has exactly 48 samples, one of them on the crest, so the largest sample is the
        // true peak.
        if (n > 24000) {
            peak = std::max(peak, std::fabs(x + mix * filter.k * bp));
        }
    }
    EXPECT_NEAR(db(peak), 6.0, 0.01);
}

// Low cut switched on at 200 Hz without a ramp; the frequency 0 leaves the high cut off.
dsp::CutFilterPair running_pair() {
    dsp::CutFilterPair pair = dsp::new_cut_filter_pair(48000.0);
    dsp::set_cut_filter_pair(pair, false, 200.0, 0.0);
    return pair;
}

TEST(StateVariableFilter, StepSplitsLowAndBandAndFlushesOnRequest) {
    dsp::StateVariableFilter filter = dsp::new_state_variable_filter(48000.0f);
    dsp::set_state_variable_filter(filter, 500.0, 0.7);
    dsp::StateVariableOutputs out;
    // One second of constant input lets the filter settle, so the outputs show its response at 0
    // Hz.
    for (int n = 0; n < 48000; ++n) {
        out = dsp::step_state_variable_filter(filter, 0.25, true);
    }
    EXPECT_NEAR(out.low, 0.25, 1e-12); // DC passes the low-pass
    EXPECT_NEAR(out.band, 0.0, 1e-12); // and not the band-pass

    // 1e-310 lies below the smallest normal double, about 2.2e-308. After one step with zero input
    // both memories must be zero when flushing was asked for, and not both zero otherwise. Each
    // pass uses a copy, which keeps the settled memories for the clear test.
    for (const bool flush : {false, true}) {
        dsp::StateVariableFilter tiny = filter;
        tiny.ic1eq = 1e-310;
        tiny.ic2eq = -1e-310;
        (void)dsp::step_state_variable_filter(tiny, 0.0, flush);
        EXPECT_EQ(tiny.ic1eq == 0.0 && tiny.ic2eq == 0.0, flush);
    }
    dsp::clear_state_variable_filter(filter);
    EXPECT_EQ(filter.ic1eq, 0.0);
    EXPECT_EQ(filter.ic2eq, 0.0);
}

TEST(CutFilter, SettingWithoutSmoothingSwitchesAtOnce) {
    dsp::CutFilterPair pair = dsp::new_cut_filter_pair(48000.0);
    EXPECT_EQ(pair.low_cut.enable.current, 0.0);
    // 48000 * 12 / 1000 = 576 frames. The ramp's own coefficient is meant here, not the filter's
    // cutoff coefficient that it smooths.
    EXPECT_EQ(pair.low_cut.coefficient.coefficient, -std::expm1(-1.0 / 576.0)); // 12 ms
    // Off filters pass the frame bit for bit.
    EXPECT_EQ(dsp::run_cut_filter(pair.low_cut, {0.3, -0.2}, true), (dsp::StereoFrame{0.3, -0.2}));

    // Both requests lie outside the range: 5 Hz is raised to 10 Hz, and 1e6 Hz lowered to 0.45 of
    // the rate, 21600 Hz.
    dsp::set_cut_filter_pair(pair, false, 5.0, 1e6);
    const double t_low = std::tan(std::numbers::pi * 10.0 / 48000.0); // 5 Hz designs at 10 Hz
    const double t_high = std::tan(std::numbers::pi * 21600.0 / 48000.0);
    EXPECT_EQ(pair.low_cut.coefficient.current, t_low / (1.0 + t_low));
    EXPECT_EQ(pair.high_cut.coefficient.current, t_high / (1.0 + t_high));
    EXPECT_EQ(pair.low_cut.enable.current, 1.0);

    // One frame of the one-pole high-pass, computed by hand.
    const double c = t_low / (1.0 + t_low);
    // From a zero state the low-pass part is just c * x, so the high-pass returns x - c * x. The
    // state moves to twice that low-pass value, hence non-zero.
    const dsp::StereoFrame out = dsp::run_cut_filter(pair.low_cut, {1.0, -0.5}, true);
    EXPECT_EQ(out.left, 1.0 - c);
    EXPECT_EQ(out.right, -0.5 - (-0.5 * c));
    EXPECT_NE(pair.low_cut.state_left, 0.0);

    // Zero and NaN both switch off. Without smoothing this clears the memories at once, while the
    // cutoff coefficient is kept.
    dsp::set_cut_filter_pair(pair, false, 0.0, nan);
    EXPECT_EQ(pair.low_cut.state_left, 0.0);
    EXPECT_EQ(pair.low_cut.enable.current, 0.0);
    EXPECT_EQ(pair.high_cut.enable.current, 0.0);
    EXPECT_EQ(pair.low_cut.coefficient.current, c); // the coefficient target stays
}

// After the impulse the state is 2c. Each later frame outputs the state times (1 - c) and shrinks
// it by (1 - 2c), which gives the formula; with c = 0.1417 the second output is 0.2432.
TEST(CutFilter, ImpulseResponsesFollowTheClosedForm) {
    // The trapezoidal one-pole low-pass: h[0] = c, h[n] = 2c(1 − c)(1 − 2c)^(n − 1); the
    // high-pass is the impulse minus that.
    dsp::CutFilterPair pair = dsp::new_cut_filter_pair(48000.0);
    dsp::set_cut_filter_pair(pair, false, 300.0, 2500.0);
    const double t = std::tan(std::numbers::pi * 2500.0 / 48000.0);
    const double c = t / (1.0 + t);
    dsp::CutFilterPair high = pair;
    const double t_low = std::tan(std::numbers::pi * 300.0 / 48000.0);
    const double c_low = t_low / (1.0 + t_low);
    for (int n = 0; n < 200; ++n) {
        const double x = n == 0 ? 1.0 : 0.0;
        const double lp = n == 0 ? c : 2.0 * c * (1.0 - c) * std::pow(1.0 - 2.0 * c, n - 1);
        const double lp_low =
            n == 0 ? c_low : 2.0 * c_low * (1.0 - c_low) * std::pow(1.0 - 2.0 * c_low, n - 1);
        // The channels get impulses of opposite sign, so mixing up left and right would show as a
        // wrong sign. The low-pass is read on the left, the high-pass on the right.
        EXPECT_NEAR(dsp::run_cut_filter(pair.high_cut, {x, -x}, false).left, lp, 1e-15) << n;
        EXPECT_NEAR(dsp::run_cut_filter(high.low_cut, {x, -x}, true).right, -(x - lp_low), 1e-15)
            << n;
    }
}

// With smoothing, switching off only moves the target: the blend is still at 1 right after the
// call, and the filter must keep running until the ramp has died out.
TEST(CutFilter, SwitchingOffWhileRunningFadesOut) {
    dsp::CutFilterPair pair = running_pair();
    for (int i = 0; i < 100; ++i) {
        dsp::run_cut_filter(pair.low_cut, {1.0, 1.0}, true);
    }
    dsp::set_cut_filter_pair(pair, true, 0.0, 0.0);
    EXPECT_EQ(pair.low_cut.enable.current, 1.0);
    int frames = 0;
    // While fading, the output is a blend of the input and the still-running high-pass.
    while (pair.low_cut.enable.target != 0.0 || pair.low_cut.enable.current != 0.0 ||
           pair.low_cut.state_left != 0.0) {
        // Input and high-pass output both lie between 0 and 1 here, so a blend of the two has to
        // as well.
        const double y = dsp::run_cut_filter(pair.low_cut, {1.0, 1.0}, true).left;
        EXPECT_GT(y, 0.0);
        EXPECT_LE(y, 1.0);
        // Stops the loop with a failure if the filter never reaches its off state, which is what
        // sets all three loop conditions to zero.
        ASSERT_LT(++frames, 48000);
    }
    // e ≤ 1e-10 after about ln(1e10) × 576 frames.
    EXPECT_NEAR(frames, 576.0 * std::log(1e10), 3.0);
    EXPECT_EQ(dsp::run_cut_filter(pair.low_cut, {0.25, 0.5}, true), (dsp::StereoFrame{0.25, 0.5}));
}

TEST(CutFilter, RunAndSetDoNotAllocate) {
    dsp::CutFilterPair pair = running_pair();
    // Covers both ways through run_cut_filter, the low cut running and the high cut off, followed
    // by a smoothed change of settings.
    EXPECT_EQ(test_support::count_allocations([&] {
                  for (int i = 0; i < 64; ++i) {
                      dsp::run_cut_filter(pair.low_cut, {0.1, 0.2}, true);
                      dsp::run_cut_filter(pair.high_cut, {0.1, 0.2}, false);
                  }
                  dsp::set_cut_filter_pair(pair, true, 80.0, 9000.0);
              }),
              0u);
}

} // namespace
