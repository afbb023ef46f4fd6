#include "fx/dynamics/detectors.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(DetectorSteps, TransientGainFollowsTheEnvelopeRatio) {
    struct Case {
        float fast;
        float slow;
        float expected_db; // attack gain 6, sustain gain −12
    };
    const Case cases[] = {
        {0.2f, 0.2f, 0.0f},   // steady: unity
        {0.0f, 0.0f, 0.0f},   // silence: no division by zero
        {0.4f, 0.1f, 6.0f},   // fast leads by more than 3: the full attack gain
        {0.1f, 0.4f, -12.0f}, // slow leads: the full sustain gain
        {0.15f, 0.1f, 2.4f},  // t = 0.1 / 0.2501 ≈ 0.4: part of the attack gain
    };
    for (const Case& c : cases) {
        const float y = fx::shape_transient_channel(c.fast, c.slow, c.fast, c.slow, 0.0f, 6.0f,
                                                    -12.0f, 1.5f, 0.5f);
        EXPECT_NEAR(20.0f * std::log10(y / 0.75f), c.expected_db, 0.01f) << c.fast << " " << c.slow;
    }
    // Equal envelopes are exactly the output gain.
    EXPECT_EQ(fx::shape_transient_channel(0.3f, 0.3f, 0.3f, 0.3f, 0.5f, 6.0f, -12.0f, 1.5f, 0.5f),
              0.75f);
    // Ratio 3 is within the 1e-4 guard term of the full gain.
    const float three =
        fx::shape_transient_channel(0.3f, 0.1f, 0.0f, 0.0f, 0.0f, 6.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_NEAR(20.0f * std::log10(three), 6.0f, 2e-3f);
    // Full link uses the louder channel's envelopes.
    EXPECT_EQ(fx::shape_transient_channel(0.0f, 0.0f, 0.4f, 0.1f, 1.0f, 6.0f, 0.0f, 1.0f, 1.0f),
              std::pow(10.0f, 0.05f * 6.0f));
}

TEST(DetectorSteps, DeEsserChannelWithoutWetOrListenIsTransparent) {
    fx::CompressorChannel channel =
        fx::new_compressor_channel({-60.0f, 8.0f, 1.0f, 60.0f, 0.0f, 0.0f}, 48000.0f);
    const fx::DeEsserMix mix{1.0f, 0.1f, 1.0f, 0.0f, 0.0f};
    for (int n = 0; n < 100; ++n) {
        ASSERT_EQ(fx::process_de_esser_channel(channel, 0.25f, 0.25f, mix, 0.3f, 0.2f), 0.3f);
    }
    EXPECT_LT(channel.gain_db, -1.0f); // the gain computer still ran
}

TEST(DetectorSteps, EnvelopeCutoffRestsAtEitherEnd) {
    fx::EnvelopeSweep sweep{0.6, 1.0, 0.1, 0.0, 115.0, 115.0 * std::pow(2.0, 3.75)};
    EXPECT_DOUBLE_EQ(fx::envelope_filter_cutoff(0.0, 0.0, sweep), 115.0);
    sweep.direction = 1.0;
    EXPECT_DOUBLE_EQ(fx::envelope_filter_cutoff(0.0, 0.0, sweep), 115.0 * std::pow(2.0, 3.75));
    // At the sensitivity level u = 0.5, where the smoothstep blend changes nothing: half way
    // in octaves whatever the direction.
    sweep.direction = 0.0;
    EXPECT_NEAR(fx::envelope_filter_cutoff(0.1, 0.0, {0.6, 0.0, 0.1, 0.0, 100.0, 400.0}), 200.0,
                1e-9);
    EXPECT_NEAR(fx::envelope_filter_cutoff(0.1, 0.0, {0.6, 0.0, 0.1, 1.0, 100.0, 400.0}), 200.0,
                1e-9);
}

TEST(DetectorSteps, EnvelopeLevelFlushesTinyStates) {
    fx::EnvelopeDetector d{1e-16, 1e-31, 1e-16};
    const double e = fx::follow_envelope_filter_level(d, 0.0, {0.5, 0.9, 0.1, 0.1, 0.1});
    EXPECT_EQ(e, 0.0);
    EXPECT_EQ(d.peak, 0.0);
    EXPECT_EQ(d.mean_square, 0.0);
    fx::EnvelopeDetector nan_input{0.5, 0.0, 0.0};
    (void)fx::follow_envelope_filter_level(nan_input, std::numeric_limits<double>::quiet_NaN(),
                                           {0.0, 0.5, 1.0, 1.0, 0.0});
    EXPECT_EQ(nan_input.peak, 0.25); // the decayed peak
}

fx::ExpanderSettings expander(double ratio, std::uint64_t hold) {
    fx::ExpanderSettings s;
    s.threshold_db = -40.0;
    s.hysteresis_db = 4.0;
    s.ratio = ratio;
    s.knee_db = 0.0;
    s.maximum_attenuation_db = 30.0;
    s.attack_coefficient = 0.5;
    s.release_coefficient = 0.01;
    s.hold_frames = hold;
    return s;
}

TEST(DetectorSteps, ExpanderGainTargetsAndRatioOne) {
    struct Case {
        double ratio;
        double level_db;
        double target;
    };
    const Case cases[] = {
        {3.0, -50.0, 20.0},  // 10 dB below, ratio 3
        {3.0, -100.0, 30.0}, // capped at the maximum attenuation
        {3.0, -30.0, 0.0},   // above the threshold
        {1.0, -100.0, 0.0},  // ratio 1 never attenuates
    };
    for (const Case& c : cases) {
        fx::ExpanderGainState state;
        for (int n = 0; n < 5000; ++n) {
            fx::update_expander_gain(state, expander(c.ratio, 0), c.level_db);
        }
        EXPECT_NEAR(state.reduction, c.target, 1e-9) << c.ratio << " " << c.level_db;
    }
}

TEST(DetectorSteps, ExpanderHysteresisKeepsTheHoldFullAndADeeperDipFreezes) {
    const fx::ExpanderSettings s = expander(3.0, 10);
    fx::ExpanderGainState state;
    fx::update_expander_gain(state, s, -30.0);
    ASSERT_TRUE(state.open);
    // Inside the hysteresis band: open, hold reloaded.
    for (int n = 0; n < 50; ++n) {
        fx::update_expander_gain(state, s, -42.0);
        ASSERT_TRUE(state.open);
        ASSERT_EQ(state.hold_remaining, 10u);
    }
    // A dip that starts the attenuation, then a return inside the band (reduction moving).
    state.reduction = 7.5;
    state.target_reduction = 12.0;
    for (int n = 0; n < 10; ++n) {
        fx::update_expander_gain(state, s, -60.0);
        ASSERT_EQ(state.reduction, 7.5) << n; // frozen, not gliding on
        ASSERT_EQ(state.target_reduction, 12.0) << n;
    }
    fx::update_expander_gain(state, s, -60.0);
    EXPECT_FALSE(state.open);
    EXPECT_EQ(state.target_reduction, 30.0);
    EXPECT_NE(state.reduction, 7.5);
}

TEST(DetectorSteps, OctaveHarmonicPrefersAWholeMultiple) {
    using C = fx::PitchCandidate;
    struct Case {
        const char* name;
        std::vector<C> candidates;
        std::optional<C> expected;
    };
    const Case cases[] = {
        {"octave", {{true, 330.0, 0.9}, {true, 220.0, 0.95}}, C{true, 220.0, 0.95}},
        {"not a multiple", {{true, 275.0, 0.99}}, std::nullopt},
        {"too unclear", {{true, 220.0, 0.96 * 0.964}}, std::nullopt},
        {"just clear enough", {{true, 220.0, 0.965 * 0.96}}, C{true, 220.0, 0.965 * 0.96}},
        {"stops at the limit", {{true, 100.0, 1.0}, {true, 330.0, 1.0}}, std::nullopt},
        {"skips non-peaks", {{false, 50.0, 1.0}, {true, 330.0, 1.0}}, C{true, 330.0, 1.0}},
        {"third harmonic", {{true, 327.0, 0.95}}, C{true, 327.0, 0.95}},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fx::find_octave_harmonic(c.candidates, 105.0, 110.0, 0.96), c.expected) << c.name;
    }
}

TEST(DetectorSteps, HarmonicSineAddsThirdAndFifthHarmonics) {
    const double fs = 48000.0;
    for (const double phase : {0.0, 0.1, 0.37, 0.8}) {
        const double x = 2.0 * std::numbers::pi * phase;
        EXPECT_NEAR(fx::harmonic_sine(phase, 1000.0, fs, 0.5),
                    std::sin(x) + 0.5 * (std::sin(3.0 * x) / 4.0 + 0.1 * std::sin(5.0 * x)), 1e-12)
            << phase;
        // 5f above 0.46 fs: no fifth harmonic.
        EXPECT_NEAR(fx::harmonic_sine(phase, 10000.0, fs, 0.5),
                    std::sin(x) + 0.5 * std::sin(3.0 * x) / 4.0, 1e-12)
            << phase;
        EXPECT_EQ(fx::harmonic_sine(phase, 1000.0, fs, 0.0), std::sin(x));
    }
}

} // namespace
