#include "fx/spatial/buffer.hpp"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(LfoShapes, StereoMotionGain) {
    for (double phase : {0.0, 0.13, 0.5, 0.77}) {
        EXPECT_EQ(fx::stereo_motion_lfo_gain(phase, 0.5, 0.0, 0.0), 1.0f) << phase;
        EXPECT_EQ(fx::stereo_motion_lfo_gain(phase, 0.3, 1.0, 0.0), 1.0f) << phase;
    }
    EXPECT_EQ(fx::stereo_motion_lfo_gain(0.0, 0.5, 0.0, 1.0), 1.0f);
    EXPECT_NEAR(fx::stereo_motion_lfo_gain(0.5, 0.5, 0.0, 1.0), 0.0f, 1e-7);
    EXPECT_NEAR(fx::stereo_motion_lfo_gain(0.25, 0.5, 0.0, 1.0), 0.5f, 1e-7);
    // Symmetry 0.1: the first tenth of the cycle covers the first half of the cosine.
    EXPECT_NEAR(fx::stereo_motion_lfo_gain(0.1, 0.1, 0.0, 1.0), 0.0f, 1e-7);
    EXPECT_NEAR(fx::stereo_motion_lfo_gain(0.55, 0.1, 0.0, 1.0), 0.5f, 1e-7);
    // The squarer wave at a quarter of the way: c = cos(π/4), 7c / (6c + 1).
    const double c = std::cos(std::numbers::pi / 4.0);
    EXPECT_NEAR(fx::shaped_lfo_value(0.125, 0.5, 1.0), 7.0 * c / (6.0 * c + 1.0), 1e-15);
}

TEST(LfoShapes, HarmonicTremoloWrapsItsPhase) {
    EXPECT_DOUBLE_EQ(fx::shape_harmonic_tremolo_lfo(0.25, -0.5, 0.5, 0.0),
                     fx::shaped_lfo_value(0.75, 0.5, 0.0));
    EXPECT_DOUBLE_EQ(fx::shape_harmonic_tremolo_lfo(0.75, 0.5, 0.5, 0.0),
                     fx::shaped_lfo_value(0.25, 0.5, 0.0));
    EXPECT_DOUBLE_EQ(fx::shape_harmonic_tremolo_lfo(0.0, 0.0, 0.5, 0.0), 1.0);
}

TEST(TempoSyncedTime, BeatsAndClamps) {
    const struct {
        double ms, beats, tempo, rate, samples;
    } cases[] = {
        {340.0, 1.0, 120.0, 48000.0, 24000.0}, // 500 ms
        {340.0, 16.0, 20.0, 48000.0, 96000.0}, // 48 s clamped to 2000 ms
        {340.0, 0.25, 90.0, 44100.0, 7350.0},  // 166.67 ms
        {340.0, 0.001, 300.0, 48000.0, 48.0},  // 0.2 ms raised to 1 ms
        {340.0, 0.0, 120.0, 48000.0, 16320.0}, // milliseconds as given
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(fx::tempo_synced_delay_samples(c.ms, c.beats, c.tempo, c.rate), c.samples, 1e-9)
            << c.beats << " beats at " << c.tempo;
    }
}

TEST(HistoryReads, LinearNextAndCubicAtWholeDelays) {
    fx::HistoryBuffer b = fx::new_history_buffer(16);
    for (int i = 1; i <= 10; ++i) {
        fx::push_history(b, static_cast<float>(i * i));
    }
    EXPECT_EQ(fx::read_history_linear_next(b, 0.0), 100.0f); // the sample written last
    EXPECT_EQ(fx::read_history_linear_next(b, 1.0), 81.0f);
    EXPECT_EQ(fx::read_history_linear_next(b, 0.25), 100.0f + (81.0f - 100.0f) * 0.25f);
    for (int k = 2; k < 9; ++k) {
        EXPECT_EQ(fx::read_history_cubic(b, k), static_cast<float>((11 - k) * (11 - k))) << k;
    }
}

// |H| of a cascade at f, from its impulse response (long enough to have died away).
double cascade_gain(auto sections, double f, double fs) {
    std::complex<double> sum;
    for (int n = 0; n < 48000; ++n) {
        const double y = fx::run_butterworth_lowpass(sections, n == 0 ? 1.0 : 0.0);
        sum += y * std::polar(1.0, -2.0 * std::numbers::pi * f * n / fs);
    }
    return std::abs(sum);
}

TEST(ButterworthCascades, SectionQsAndGainAtCutoff) {
    const double q8[] = {0.5097955791041592, 0.6013448869350453, 0.8999762231364156,
                         2.5629154477415055};
    const double q12[] = {0.5043144802900764, 0.541196100146197,  0.6302362070051323,
                          0.8213398158522908, 1.3065629648763764, 3.830648787770191};
    // The tables list the sections by rising Q: section k of order n is n/2 + 1 − k there.
    for (int k = 1; k <= 4; ++k) {
        EXPECT_NEAR(fx::butterworth_section_q(k, 8), q8[4 - k], 1e-14) << k;
    }
    for (int k = 1; k <= 6; ++k) {
        EXPECT_NEAR(fx::butterworth_section_q(k, 12), q12[6 - k], 1e-14) << k;
    }
    const auto b8 = fx::new_butterworth_8(48000.0f, 920.0);
    const auto b12 = fx::new_butterworth_12(48000.0f, 2000.0);
    EXPECT_NEAR(cascade_gain(b8, 920.0, 48000.0), std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(cascade_gain(b12, 2000.0, 48000.0), std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(cascade_gain(b8, 0.0, 48000.0), 1.0, 1e-9);
    // Eighth order: −48 dB per octave well above the cutoff.
    EXPECT_NEAR(cascade_gain(b8, 3680.0, 48000.0), std::pow(4.0, -8.0), 2e-5);
}

TEST(HannWindow, PeriodicValuesAppendedInOrder) {
    std::vector<float> w{-1.0f};
    fx::fill_hann_window(w, 8, 0, 4);
    fx::fill_hann_window(w, 8, 4, 8);
    ASSERT_EQ(w.size(), 9u);
    EXPECT_EQ(w[0], -1.0f);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(w[1 + i],
                  static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / 8.0)))
            << i;
    }
    EXPECT_EQ(w[1], 0.0f);
    EXPECT_EQ(w[5], 1.0f);
}

} // namespace
