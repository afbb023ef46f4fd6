/*
 * Checks the envelope filter on its own, without an effect graph around it. A test takes the
 * default parameter array, changes entries by index, builds a state from it and feeds stereo
 * frames through, then looks at the output or at fields of the state such as the cutoffs. Gains
 * are measured by correlation and held against a formula for the ideal filter. Parameter changes
 * on a live state glide, so a comparison with a fresh state needs a reset first.
 */
#include "fx/dynamics/envelope_filter.hpp"

#include <cmath>
#include <complex>
#include <numbers>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

constexpr float rate = 48000.0f;

// The tests reach these by position: 0 is the base cutoff, 1 the span in octaves, 2 the Q, 3
// dry/wet, 4 the morph, 5 the direction and 17 the listen switch.
fx::EnvelopeFilterParameters defaults() {
    return {115.0, 3.75,  1.9, 0.84, -0.3, 0.0,    145.0, -1.0, -24.0,
            3.2,   160.0, 0.6, 1.0,  45.0, 3600.0, 0.26,  16.0, 0.0};
}

// A burst that restarts at full level after 6000 frames, or 125 ms, so the detector sees attacks
// as well as decays. By then it has fallen to e^-4, about 2 %. The sine runs on n and not on t, so
// its phase continues across restarts.
float signal(int n) {
    const int t = n % 6000;
    return 0.5f * std::exp(-static_cast<float>(t) / 1500.0f) *
           std::sin(0.03f * static_cast<float>(n));
}

TEST(EnvelopeFilter, SilenceRestsAtTheBaseOrTheTop) {
    fx::EnvelopeFilterParameters p = defaults();
    fx::EnvelopeFilterState up = fx::instantiate_envelope_filter(p, rate);
    p[5] = 1.0;
    fx::EnvelopeFilterState down = fx::instantiate_envelope_filter(p, rate);
    (void)fx::process_envelope_filter(up, 0.0f, 0.0f);
    (void)fx::process_envelope_filter(down, 0.0f, 0.0f);
    EXPECT_EQ(up.cutoffs[0], 115.0f);
    // With the direction at 1, silence rests at the top of the span: 115 * 2^3.75, about 1547.
    EXPECT_FLOAT_EQ(down.cutoffs[1], static_cast<float>(115.0 * std::pow(2.0, 3.75)));
}

TEST(EnvelopeFilter, CutoffRangeIsHeldBelowTheBandLimit) {
    fx::EnvelopeFilterParameters p = defaults();
    // Above the limit of 21600, which is 0.45 of the rate, so both ends of the range collapse onto
    // it.
    p[0] = 30000.0;
    const fx::EnvelopeFilterState high = fx::instantiate_envelope_filter(p, rate);
    EXPECT_EQ(high.minimum_cutoff, 21600.0);
    EXPECT_EQ(high.maximum_cutoff, 21600.0);
    p[0] = 1800.0;
    // Five octaves above 1800 would be 57600, so here the upper end alone is cut back.
    p[1] = 5.0;
    const fx::EnvelopeFilterState wide = fx::instantiate_envelope_filter(p, rate);
    EXPECT_EQ(wide.maximum_cutoff, 21600.0);
}

TEST(EnvelopeFilter, SpanZeroIsStatic) {
    fx::EnvelopeFilterParameters p = defaults();
    p[1] = 0.0;
    fx::EnvelopeFilterState state = fx::instantiate_envelope_filter(p, rate);
    for (int n = 0; n < 4800; ++n) {
        (void)fx::process_envelope_filter(state, signal(n), signal(n));
        ASSERT_EQ(state.cutoffs[0], 115.0f) << n;
    }
    // Shows that the detector did follow the signal, so the cutoff stood still because of the zero
    // span and not for want of an envelope.
    EXPECT_GT(state.detectors[0].envelope, 0.0);
}

// Magnitude of the trapezoidal state-variable filter's outputs at f for cutoff fc and Q: the
// bilinear transform of the analogue prototype with the cutoff prewarped.
double response(int kind, double f, double fc, double q) {
    const double g = std::tan(std::numbers::pi * fc / rate);
    // Scaled so that f equal to fc gives s = j. The denominator is then j/q, which makes the
    // low-pass and high-pass gains equal to q and the band-pass gain 1.
    const std::complex<double> s(0.0, std::tan(std::numbers::pi * f / rate) / g);
    const std::complex<double> d = s * s + s / q + 1.0;
    const std::complex<double> h = kind < 0 ? 1.0 / d : (kind == 0 ? (s / q) / d : (s * s) / d);
    return std::abs(h);
}

// Takes the state by value, so one prepared state serves several frequencies and each measurement
// starts from the same memories.
double measured_gain(fx::EnvelopeFilterState state, double f) {
    const int settle = 24000;
    // A hundred whole periods, 4800 frames at 1 kHz, so that the sine and cosine sums do not leak
    // into each other.
    const int length = static_cast<int>(std::lround(100.0 * rate / f));
    double s = 0.0;
    double c = 0.0;
    for (int n = 0; n < settle + length; ++n) {
        const double phase = 2.0 * std::numbers::pi * f * n / rate;
        const float out =
            fx::process_envelope_filter(state, static_cast<float>(0.1 * std::sin(phase)), 0.0f)[0];
        if (n >= settle) {
            s += out * std::sin(phase);
            c += out * std::cos(phase);
        }
    }
    // A sine of amplitude A sums to A * length / 2 against its own phase, hence the factor 2 /
    // length. Dividing by the input's 0.1 turns the amplitude into a gain.
    return 2.0 * std::hypot(s, c) / length / 0.1;
}

TEST(EnvelopeFilter, MorphGoesFromLowPassThroughBandPassToHighPass) {
    for (const double morph : {-1.0, 0.0, 1.0}) {
        fx::EnvelopeFilterParameters p = defaults();
        p[0] = 1000.0; // static at 1 kHz, fully wet, no trim, no protection
        p[1] = 0.0;
        p[3] = 1.0;
        p[4] = morph;
        p[6] = 0.0;
        p[7] = 0.0;
        const fx::EnvelopeFilterState state = fx::instantiate_envelope_filter(p, rate);
        const int kind = morph < 0.0 ? -1 : (morph == 0.0 ? 0 : 1);
        for (const double f : {100.0, 1000.0, 8000.0}) {
            EXPECT_NEAR(measured_gain(state, f), response(kind, f, 1000.0, 1.9), 2e-3)
                << morph << " at " << f;
        }
        if (morph == 0.0) {
            EXPECT_NEAR(measured_gain(state, 1000.0), 1.0, 2e-3); // unity at the cutoff
        }
    }
}

TEST(EnvelopeFilter, DryWetZeroPassesAndListenPlaysTheSidechain) {
    fx::EnvelopeFilterParameters p = defaults();
    p[3] = 0.0;
    fx::EnvelopeFilterState dry = fx::instantiate_envelope_filter(p, rate);
    for (int n = 0; n < 4800; ++n) {
        ASSERT_EQ(fx::process_envelope_filter(dry, signal(n), -signal(n)),
                  (std::array<float, 2>{signal(n), -signal(n)}))
            << n;
    }
    // Dry/wet is still 0 here, so hearing the filtered sidechain also shows that listening
    // overrides the dry setting.
    p[17] = 1.0;
    fx::EnvelopeFilterState listen = fx::instantiate_envelope_filter(p, rate);
    // Copied before the first frame, so both filter pairs start from the same memories and stay in
    // step.
    dsp::CutFilterPair twin = listen.sidechain_cuts;
    for (int n = 0; n < 4800; ++n) {
        dsp::StereoFrame s{signal(n), 0.0};
        s = dsp::run_cut_filter(twin.low_cut, s, true);
        s = dsp::run_cut_filter(twin.high_cut, s, false);
        ASSERT_NEAR(fx::process_envelope_filter(listen, signal(n), 0.0f)[0], s.left, 1e-7) << n;
    }
}

TEST(EnvelopeFilter, DirectionGlidesOverFiveMilliseconds) {
    fx::EnvelopeFilterParameters p = defaults();
    fx::EnvelopeFilterState state = fx::instantiate_envelope_filter(p, rate);
    p[5] = 1.0;
    fx::set_envelope_filter_parameters(state, p);
    (void)fx::process_envelope_filter(state, 0.0f, 0.0f);
    // One frame of a 5 ms glide, which is 240 frames at this rate, from 0 towards 1: about
    // 0.00416.
    const double k = 1.0 - std::exp(-1.0 / 240.0);
    EXPECT_NEAR(state.direction.current, k, 1e-12);
}

TEST(EnvelopeFilter, ResetEqualsFreshAndNothingAllocates) {
    const fx::EnvelopeFilterParameters p = defaults();
    fx::EnvelopeFilterState used = fx::instantiate_envelope_filter(p, 44100.0f);
    fx::EnvelopeFilterParameters moved = p;
    moved[13] = 200.0;
    moved[6] = 300.0;
    std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 3000; ++n) {
            (void)fx::process_envelope_filter(used, signal(n), signal(n + 7));
        }
        fx::set_envelope_filter_parameters(used, moved);
        // Going to other values and back again must leave no trace once the reset has completed
        // the glides.
        fx::set_envelope_filter_parameters(used, p);
        fx::reset_envelope_filter(used);
    });
    fx::EnvelopeFilterState fresh = fx::instantiate_envelope_filter(p, 44100.0f);
    for (int n = 0; n < 3000; ++n) {
        std::array<float, 2> a{};
        // Just the used state runs inside the count. The result is kept in a variable outside the
        // lambda, to be compared after counting has ended.
        allocations += test_support::count_allocations(
            [&] { a = fx::process_envelope_filter(used, signal(n * 2), signal(n)); });
        ASSERT_EQ(a, fx::process_envelope_filter(fresh, signal(n * 2), signal(n))) << n;
    }
    EXPECT_EQ(allocations, 0u);
}

} // namespace
