/*
 * Checks a stereo transient shaper that works one frame at a time on a state built from eight
 * parameters and a sample rate. The tests take a common parameter set, override single entries by
 * index, then compare output samples or state fields with closed-form values or with a second,
 * newly made state. Between them they cover gain, dry bypass, the low cut, parameter changes on a
 * running state, reset and heap use.
 */
#include "fx/dynamics/transient_shaper.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

// The order matters, as tests override by index: 0 is the attack gain in dB, 5 the low cut in Hz,
// 6 the output gain in dB, 7 the dry/wet mix.
fx::TransientShaperParameters defaults() {
    return {4.0, 0.0, 1.8, 45.0, 1.0, 0.0, 0.0, 1.0};
}

// The envelope restarts every 4800 frames, having decayed to about e^-8 of its start, while the
// sine runs on n, so successive plucks begin at different phases.
float plucks(int n) {
    const int t = n % 4800;
    return 0.6f * std::exp(-static_cast<float>(t) / 600.0f) *
           std::sin(0.07f * static_cast<float>(n));
}

TEST(TransientShaper, SteadyLevelIsUnityShapedOnlyByTheOutputGain) {
    fx::TransientShaperParameters p = defaults();
    p[6] = -6.0;
    fx::TransientShaperState state = fx::instantiate_transient_shaper(p, 48000.0f);
    std::array<float, 2> out{};
    // One second lets the envelopes settle; only the last frame is checked, since the onset still
    // carries the 4 dB attack gain.
    for (int n = 0; n < 48000; ++n) {
        out = fx::process_transient_shaper(state, 0.5f, -0.25f);
    }
    const float g = std::pow(10.0f, 0.05f * -6.0f);
    EXPECT_NEAR(out[0], 0.5f * g, 1e-5f);
    EXPECT_NEAR(out[1], -0.25f * g, 1e-5f);
}

TEST(TransientShaper, OnsetsGetTheAttackGain) {
    fx::TransientShaperParameters p = defaults();
    p[0] = 12.0;
    fx::TransientShaperState state = fx::instantiate_transient_shaper(p, 48000.0f);
    // The first frames of a burst after silence: the fast envelope leads by far.
    const auto out = fx::process_transient_shaper(state, 0.5f, 0.5f);
    // 12 dB is 10^(12/20), about 3.98, so 0.5 comes out near 1.99: the result may exceed full
    // scale.
    EXPECT_NEAR(out[0], 0.5f * std::pow(10.0f, 0.6f), 1e-5f);
}

TEST(TransientShaper, DryWetZeroIsExact) {
    fx::TransientShaperParameters p = defaults();
    // Output gain and low cut are both active, so any wet signal leaking through would break the
    // exact comparison.
    p[6] = 12.0;
    p[7] = 0.0;
    p[5] = 200.0;
    fx::TransientShaperState state = fx::instantiate_transient_shaper(p, 48000.0f);
    for (int n = 0; n < 9600; ++n) {
        const float x = plucks(n);
        // The parentheses keep the preprocessor from splitting the macro argument at the
        // template's comma.
        ASSERT_EQ(fx::process_transient_shaper(state, x, -x), (std::array<float, 2>{x, -x})) << n;
    }
}

TEST(TransientShaper, LowCutOffKeepsItsStateAtZero) {
    fx::TransientShaperParameters p = defaults();
    p[5] = 150.0;
    fx::TransientShaperState state = fx::instantiate_transient_shaper(p, 48000.0f);
    EXPECT_FLOAT_EQ(state.low_cut_coefficient,
                    static_cast<float>(1.0 - std::exp(-2.0 * 3.141592653589793 * 150.0 / 48000.0)));
    for (int n = 0; n < 100; ++n) {
        (void)fx::process_transient_shaper(state, plucks(n), plucks(n));
    }
    // Proves the filter state had moved, otherwise the zero check below would pass trivially.
    EXPECT_NE(state.channels[0].low_cut, 0.0f);
    p[5] = 0.0;
    fx::set_transient_shaper_parameters(state, p);
    (void)fx::process_transient_shaper(state, 0.3f, 0.3f);
    EXPECT_EQ(state.low_cut_coefficient, 0.0f);
    EXPECT_EQ(state.channels[0].low_cut, 0.0f);
}

// A change of any time, the low cut or the output level is heard from the very next frame:
// every coefficient equals the one a shaper made with the new values has.
TEST(TransientShaper, EachChangedValueTakesEffectAtOnce) {
    const struct {
        std::size_t index;
        double value;
    } cases[] = {{2, 0.4}, {3, 220.0}, {5, 90.0}, {6, -4.5}};
    for (const auto& c : cases) {
        fx::TransientShaperState state = fx::instantiate_transient_shaper(defaults(), 48000.0f);
        fx::TransientShaperParameters p = defaults();
        // Each value differs from its default; an equal one would prove nothing.
        p[c.index] = c.value;
        fx::set_transient_shaper_parameters(state, p);
        const fx::TransientShaperState made = fx::instantiate_transient_shaper(p, 48000.0f);
        EXPECT_EQ(state.fast_coefficient, made.fast_coefficient) << c.index;
        EXPECT_EQ(state.slow_coefficient, made.slow_coefficient) << c.index;
        EXPECT_EQ(state.low_cut_coefficient, made.low_cut_coefficient) << c.index;
        EXPECT_EQ(state.output_gain, made.output_gain) << c.index;
        EXPECT_EQ(state.values, p) << c.index;
    }
}

TEST(TransientShaper, ResetEqualsFreshAndNothingAllocates) {
    fx::TransientShaperParameters p = defaults();
    p[4] = 0.3;
    p[1] = -6.0;
    fx::TransientShaperState used = fx::instantiate_transient_shaper(p, 44100.0f);
    std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 5000; ++n) {
            (void)fx::process_transient_shaper(used, plucks(n), plucks(n + 100));
        }
        fx::set_transient_shaper_parameters(used, p);
        fx::reset_transient_shaper(used);
    });
    fx::TransientShaperState fresh = fx::instantiate_transient_shaper(p, 44100.0f);
    for (int n = 0; n < 5000; ++n) {
        // Declared outside the lambda so that only the processing call is counted, not the
        // assertion.
        std::array<float, 2> a{};
        allocations += test_support::count_allocations(
            [&] { a = fx::process_transient_shaper(used, plucks(n), 0.5f * plucks(n)); });
        ASSERT_EQ(a, fx::process_transient_shaper(fresh, plucks(n), 0.5f * plucks(n))) << n;
    }
    EXPECT_EQ(allocations, 0u);
}

} // namespace
