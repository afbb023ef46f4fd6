/*
 * Checks a de-esser and a dynamic equaliser, both run one stereo frame at a time with filters,
 * detectors and gains held in a state object. A test takes the defaults, overwrites entries by
 * position, instantiates a state at 48 kHz and feeds it sines. Output depends on earlier frames,
 * so comparisons use separate states or a filter copied before the first frame.
 */
#include "fx/dynamics/de_esser.hpp"
#include "fx/dynamics/detectors.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

constexpr float rate = 48000.0f;

// Entries are positional, so reordering the array changes what the tests set: 2 is the threshold
// in dB, 4 the maximum reduction, 7 the knee, 10 the blend and 12 the listen switch.
fx::DeEsserParameters de_esser_defaults() {
    return {7000.0, 1.8, -25.0, 5.0, 10.0, 1.5, 60.0, 6.0, 3.0, 1.0, 1.0, 1.0, 0.0};
}

// Here 0 is the band's frequency, 2 its static gain in dB, 3 the range, 4 the threshold, 5 the
// ratio and 12 the listen switch. The range is signed: -6 allows a cut of up to 6 dB.
fx::DynamicEqParameters dynamic_eq_defaults() {
    return {2800.0, 2.0, 0.0, -6.0, -24.0, 2.5, 6.0, 8.0, 110.0, 1.0, 12.0, 1.0, 0.0};
}

float sine(double frequency, int n, double amplitude = 0.5) {
    return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * n / rate));
}

// Output over input amplitude of the left channel, by correlation over whole cycles after a
// second of settling.
template <class Process> double left_gain(Process process, double frequency) {
    const int settle = 48000;
    // 200 cycles rounded to whole frames, 9600 at 1000 Hz. Correlating with both sine and cosine
    // and joining them by hypot makes the result independent of phase shift; 2 / length turns the
    // sums into an amplitude, and 0.1 is the input's.
    const int length = static_cast<int>(std::lround(200.0 * rate / frequency));
    double s = 0.0;
    double c = 0.0;
    for (int n = 0; n < settle + length; ++n) {
        const double phase = 2.0 * std::numbers::pi * frequency * n / rate;
        const float out = process(static_cast<float>(0.1 * std::sin(phase)));
        if (n >= settle) {
            s += out * std::sin(phase);
            c += out * std::cos(phase);
        }
    }
    return 2.0 * std::hypot(s, c) / length / 0.1;
}

TEST(DeEsser, MaximumReductionZeroNeverReduces) {
    fx::DeEsserParameters p = de_esser_defaults();
    p[4] = 0.0;
    p[2] = -90.0;
    fx::DeEsserState state = fx::instantiate_de_esser(p, rate);
    // A floor of 1 is 0 dB. The channel's gain_db may still fall below -10, but the factor applied
    // cannot go under the floor, so samples pass unchanged.
    EXPECT_EQ(state.floor, 1.0f);
    for (int n = 0; n < 20000; ++n) {
        const float x = sine(7000.0, n, 0.9);
        const auto out = fx::process_de_esser(state, x, -x);
        ASSERT_EQ(out[0], x) << n;
        ASSERT_EQ(out[1], -x) << n;
    }
    EXPECT_LT(state.channels[0].gain_db, -10.0f); // the detector worked all along
}

TEST(DeEsser, SibilantBandIsReducedAndTheLowsAreNot) {
    // A tone of amplitude 0.1 peaks at -20 dB, well above this threshold of -40. A gain below 0.6
    // is more than 4.4 dB of reduction. Each tone gets its own state so that neither inherits the
    // other's memory.
    fx::DeEsserParameters p = de_esser_defaults();
    p[2] = -40.0;
    fx::DeEsserState hiss = fx::instantiate_de_esser(p, rate);
    const double at_band =
        left_gain([&](float x) { return fx::process_de_esser(hiss, x, x)[0]; }, 7000.0);
    fx::DeEsserState low = fx::instantiate_de_esser(p, rate);
    const double far_below =
        left_gain([&](float x) { return fx::process_de_esser(low, x, x)[0]; }, 200.0);
    EXPECT_LT(at_band, 0.6);
    EXPECT_NEAR(far_below, 1.0, 0.01);
}

TEST(DeEsser, BlendZeroTurnsTheWholeSignalDown) {
    fx::DeEsserParameters p = de_esser_defaults();
    p[2] = -40.0;
    p[10] = 0.0;
    fx::DeEsserState state = fx::instantiate_de_esser(p, rate);
    fx::DeEsserState twin = state;
    for (int n = 0; n < 4800; ++n) {
        const float x = sine(7000.0, n, 0.5);
        const auto out = fx::process_de_esser(state, x, x);
        // The twin exposes the gain the channel applied this frame.
        (void)fx::process_de_esser(twin, 0.0f, 0.0f);
        // gain_db is read after the call, when it holds the value used for this frame. 10^(dB /
        // 20) turns it into a factor, -6 dB being about 0.501, with floor as the lower limit.
        const float g = std::max(state.floor, std::pow(10.0f, state.channels[0].gain_db / 20.0f));
        ASSERT_NEAR(out[0], x * g, 1e-6f) << n;
    }
}

TEST(DeEsser, ListenPlaysTheBand) {
    fx::DeEsserParameters p = de_esser_defaults();
    p[12] = 1.0;
    fx::DeEsserState state = fx::instantiate_de_esser(p, rate);
    // Copied before the first frame, so it starts with the same memory as the processor's own
    // filter and must yield the same band from the same samples.
    dsp::StateVariableFilter band = state.filters[0];
    float ms = 0.0f;
    for (int n = 0; n < 2000; ++n) {
        const float x = sine(3000.0, n) + sine(9000.0, n, 0.2);
        const float expected = fx::detect_de_esser_band(band, ms, state.rms_coefficient, x);
        ASSERT_NEAR(fx::process_de_esser(state, x, x)[0], expected, 1e-7f) << n;
    }
}

TEST(DeEsser, KneeZeroStaysFiniteAndResetEqualsFresh) {
    fx::DeEsserParameters p = de_esser_defaults();
    p[7] = 0.0;
    p[2] = -50.0;
    fx::DeEsserState used = fx::instantiate_de_esser(p, rate);
    std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 3000; ++n) {
            const auto out = fx::process_de_esser(used, sine(6000.0, n), sine(5000.0, n));
            ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
        }
        fx::set_de_esser_parameters(used, p);
        fx::reset_de_esser(used);
    });
    fx::DeEsserState fresh = fx::instantiate_de_esser(p, rate);
    for (int n = 0; n < 3000; ++n) {
        const float l = sine(6500.0, n);
        const float r = sine(300.0, n);
        std::array<float, 2> a{};
        // The counter encloses the processing call alone; the fresh instance and the assertion
        // stay outside it.
        allocations +=
            test_support::count_allocations([&] { a = fx::process_de_esser(used, l, r); });
        ASSERT_EQ(a, fx::process_de_esser(fresh, l, r)) << n;
    }
    EXPECT_EQ(allocations, 0u);
}

TEST(DynamicEq, RangeZeroOrRatioOneIsAStaticBell) {
    struct Case {
        double range;
        double ratio;
    };
    // Either setting removes the dynamics: a range of 0 leaves nothing to move, and a ratio of 1
    // asks for no change however loud the band is. What remains is the static +6 dB at the bell's
    // centre.
    for (const Case c : {Case{0.0, 2.5}, Case{-6.0, 1.0}}) {
        fx::DynamicEqParameters p = dynamic_eq_defaults();
        p[0] = 1000.0;
        p[2] = 6.0;
        p[3] = c.range;
        p[5] = c.ratio;
        p[4] = -84.0; // would detect everything if detection ran
        fx::DynamicEqState state = fx::instantiate_dynamic_eq(p, rate);
        const double g =
            left_gain([&](float x) { return fx::process_dynamic_eq(state, x, x)[0]; }, 1000.0);
        EXPECT_NEAR(20.0 * std::log10(g), 6.0, 1e-3) << c.range << " " << c.ratio;
        EXPECT_EQ(state.amounts[0], 0.0f);
    }
}

TEST(DynamicEq, LoudBandIsCutByAtMostTheRange) {
    // The tone is about -23 dB RMS, 37 dB over the threshold set below; a ratio of 20 would ask
    // for roughly 35 dB, which the range limits to 6. The amount is a positive size although the
    // gain is -6 dB.
    fx::DynamicEqParameters p = dynamic_eq_defaults();
    p[0] = 1000.0;
    p[4] = -60.0;
    p[5] = 20.0;
    fx::DynamicEqState state = fx::instantiate_dynamic_eq(p, rate);
    const double g =
        left_gain([&](float x) { return fx::process_dynamic_eq(state, x, x)[0]; }, 1000.0);
    EXPECT_NEAR(state.amounts[0], 6.0f, 1e-4);
    EXPECT_NEAR(20.0 * std::log10(g), -6.0, 0.05);
}

TEST(DynamicEq, FullLinkGivesTheQuietSideTheLargerAmount) {
    fx::DynamicEqParameters p = dynamic_eq_defaults();
    p[0] = 1000.0;
    p[4] = -60.0;
    fx::DynamicEqState state = fx::instantiate_dynamic_eq(p, rate);
    for (int n = 0; n < 9600; ++n) {
        (void)fx::process_dynamic_eq(state, sine(1000.0, n), 0.0f);
    }
    EXPECT_GT(state.amounts[0], 1.0f);
    // amounts keeps what the channel's own detector asked for, before linking. The larger amount
    // drives both bells, so their k values agree although the right input is silent.
    EXPECT_EQ(state.amounts[1], 0.0f);
    EXPECT_EQ(state.bells[1].k, state.bells[0].k); // same bell gain on both sides
}

TEST(DynamicEq, ListenPlaysTheDetectorBand) {
    fx::DynamicEqParameters p = dynamic_eq_defaults();
    p[12] = 1.0;
    fx::DynamicEqState state = fx::instantiate_dynamic_eq(p, rate);
    dsp::StateVariableFilter detector = state.detectors[0];
    for (int n = 0; n < 2000; ++n) {
        const float x = sine(2800.0, n) + sine(150.0, n);
        const auto out = dsp::step_state_variable_filter(detector, x, false);
        // Multiplying the band output by k gives unit gain at the filter's centre, where the raw
        // output has a gain of 1 / k.
        ASSERT_NEAR(fx::process_dynamic_eq(state, x, 0.0f)[0], detector.k * out.band, 1e-6) << n;
    }
}

TEST(DynamicEq, SilenceDecaysAndResetEqualsFresh) {
    const fx::DynamicEqParameters p = dynamic_eq_defaults();
    fx::DynamicEqState used = fx::instantiate_dynamic_eq(p, rate);
    for (int n = 0; n < 4800; ++n) {
        (void)fx::process_dynamic_eq(used, sine(2800.0, n, 0.9), sine(2800.0, n, 0.9));
    }
    ASSERT_GT(used.amounts[0], 1.0f);
    for (int n = 0; n < 48000 * 4; ++n) {
        (void)fx::process_dynamic_eq(used, 0.0f, 0.0f);
    }
    EXPECT_LT(used.mean_squares[0], 1e-100);
    EXPECT_LT(used.amounts[0], 1e-6f);
    std::size_t allocations = test_support::count_allocations([&] { fx::reset_dynamic_eq(used); });
    fx::DynamicEqState fresh = fx::instantiate_dynamic_eq(p, rate);
    for (int n = 0; n < 3000; ++n) {
        const float l = sine(2500.0, n, 0.7);
        const float r = sine(900.0, n);
        std::array<float, 2> a{};
        allocations +=
            test_support::count_allocations([&] { a = fx::process_dynamic_eq(used, l, r); });
        ASSERT_EQ(a, fx::process_dynamic_eq(fresh, l, r)) << n;
    }
    EXPECT_EQ(allocations, 0u);
}

} // namespace
