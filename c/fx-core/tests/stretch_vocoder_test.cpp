/*
 * Checks the pitch-shifting vocoder one sample at a time: its sizes and shift settings through its
 * fields, and its sound through the strongest frequency in the output. Samples go through a helper
 * that also requires each call to make no allocation. The frequency search rests on a plain DFT
 * sum evaluated at single frequencies, so it needs no FFT and can probe any whole number of hertz.
 */
#include "fx/stretch/vocoder.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

// Counts allocations around the process call alone, so a caller may grow its own vectors between
// samples.
float run(fx::StretchVocoder& v, float x) {
    float y = 0.0f;
    const std::size_t allocations =
        test_support::count_allocations([&] { y = fx::process_stretch_vocoder(v, x); });
    EXPECT_EQ(allocations, 0u);
    return y;
}

// Returns the squared magnitude without scaling by length. That is enough to rank frequencies over
// the same samples, but it is not a level.
double magnitude(const std::vector<float>& x, double rate, double f) {
    double re = 0.0;
    double im = 0.0;
    const double w = 2.0 * std::numbers::pi * f / rate;
    for (std::size_t n = 0; n < x.size(); ++n) {
        re += x[n] * std::cos(w * static_cast<double>(n));
        im += x[n] * std::sin(w * static_cast<double>(n));
    }
    return re * re + im * im;
}

/// The frequency of the largest DFT magnitude between lo and hi: a 4 Hz scan, then 1 Hz steps
/// around its winner.
double peak_frequency(const std::vector<float>& x, double rate, int lo, int hi) {
    // Starting below zero lets the first candidate win even on silence, and the strict comparison
    // keeps the lower frequency on a tie.
    const auto best_of = [&](int from, int to, int step) {
        double best = -1.0;
        int at = from;
        for (int f = from; f <= to; f += step) {
            const double m = magnitude(x, rate, f);
            if (m > best) {
                best = m;
                at = f;
            }
        }
        return at;
    };
    // A tone is at most 2 Hz from a point of this scan. With the 12000 samples used below, a
    // quarter of a second, that still falls inside the main peak, which is 4 Hz wide on either
    // side.
    const int coarse = best_of(lo, hi, 4);
    return best_of(coarse - 4, coarse + 4, 1);
}

// A frame is 60 ms, held between 480 and 4096 samples: 1000 Hz would give 60 and is raised to 480,
// while 384 kHz would give 23040 and is cut to 4096. A rate that is not a number counts as 48 kHz.
TEST(StretchVocoder, FrameLengthFollowsTheRate) {
    const struct {
        float rate;
        std::uint64_t n;
    } cases[] = {{48000.0f, 2880},  {44100.0f, 2646}, {8000.0f, 480},
                 {384000.0f, 4096}, {1000.0f, 480},   {NAN, 2880}};
    for (const auto& c : cases) {
        const fx::StretchVocoder v = fx::new_stretch_vocoder(c.rate);
        EXPECT_EQ(v.frame_length, c.n) << c.rate;
        EXPECT_EQ(v.ring.size(), 4 * c.n);
    }
}

TEST(StretchVocoder, ShiftSetsRatioAndIncrement) {
    fx::StretchVocoder v = fx::new_stretch_vocoder(48000.0f);
    fx::set_vocoder_pitch_shift(v, 12.0f);
    EXPECT_EQ(v.ratio, 2.0f);
    // The increment is the distance of the ratio from 1, divided by the frame length. An octave
    // down therefore gives +0.5 / 2880, not a negative step.
    EXPECT_EQ(v.increment, 1.0f / 2880.0f);
    fx::set_vocoder_pitch_shift(v, 12.0009f); // within 0.001: ignored
    EXPECT_EQ(v.semitones, 12.0f);
    fx::set_vocoder_pitch_shift(v, -12.0f);
    EXPECT_EQ(v.ratio, 0.5f);
    EXPECT_EQ(v.increment, 0.5f / 2880.0f);
    // Shifts are clamped, here at two octaves down.
    fx::set_vocoder_pitch_shift(v, -99.0f);
    EXPECT_EQ(v.semitones, -24.0f);
    // Processes a sample while shifted, so that the phase check below does not merely see the
    // initial value.
    run(v, 0.0f);
    fx::set_vocoder_pitch_shift(v, NAN); // counts as 0: pass-through, phase restarted
    EXPECT_EQ(v.semitones, 0.0f);
    EXPECT_EQ(v.increment, 0.0f);
    EXPECT_EQ(v.phase, 0.0f);
}

TEST(StretchVocoder, NoShiftPassesTheClampedInput) {
    fx::StretchVocoder v = fx::new_stretch_vocoder(48000.0f);
    // Too small a shift to count, so the vocoder stays in pass-through.
    fx::set_vocoder_pitch_shift(v, 0.0005f);
    const float inputs[] = {0.25f, -0.75f, 3.0f, -2.0f, 1.0f};
    const float outputs[] = {0.25f, -0.75f, 1.0f, -1.0f, 1.0f};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(run(v, inputs[i]), outputs[i]);
    }
    // The third input, 3.0, lands in slot 2: the ring is filled during pass-through too.
    EXPECT_EQ(v.ring[2], 1.0f); // stored clamped
}

TEST(StretchVocoder, AnOctaveUpDoublesTheFrequencyAndDownHalvesIt) {
    const struct {
        float semitones;
        double expected;
    } cases[] = {{12.0f, 600.0}, {-12.0f, 150.0}, {7.0f, 300.0 * std::exp2(7.0 / 12.0)}};
    for (const auto& c : cases) {
        fx::StretchVocoder v = fx::new_stretch_vocoder(48000.0f);
        fx::set_vocoder_pitch_shift(v, c.semitones);
        std::vector<float> out;
        for (int n = 0; n < 36000; ++n) {
            const float y = run(v, static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi *
                                                                     300.0 * n / 48000.0)));
            // Drops the first half second, longer than the 11520-sample ring, so the start from
            // silence does not blur the peak.
            if (n >= 24000) {
                out.push_back(y);
            }
            ASSERT_LE(std::abs(y), 1.0f);
        }
        // The search answers in whole hertz while seven semitones up is 449.49 Hz, hence the
        // tolerance.
        EXPECT_NEAR(peak_frequency(out, 48000.0, 100, 900), c.expected, 2.0) << c.semitones;
    }
}

} // namespace
