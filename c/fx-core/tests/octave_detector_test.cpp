/*
 * Feeds the octave effect's pitch detector with silence, sines and arbitrary signals, and checks
 * its derived sizes, its answers and its reset. The detector takes one stereo frame per call but
 * works on a decimated signal, so most calls return NotAnalysed and an answer comes once per hop.
 * The tests count or filter on that kind before they look at a pitch.
 */
#include "fx/octave/detector.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

// Wraps a single call so that each frame pushed through it is also checked for allocations.
fx::OctaveDetection push(fx::OctaveDetector& d, double left, double right, double upper = 350.0) {
    fx::OctaveDetection out;
    const std::size_t allocations = test_support::count_allocations(
        [&] { out = fx::detect_octave_pitch(d, left, right, upper); });
    EXPECT_EQ(allocations, 0u);
    return out;
}

// The decimated rate is the input rate divided by a whole number: 44100 / 14 = 3150. The window
// covers about 36 ms of that signal and the hop about 3.5 ms, so at 3000 Hz they are 108 and 11
// samples.
TEST(OctaveDetector, SizesFromTheRate) {
    const struct {
        float rate;
        std::uint64_t d;
        double c;
        std::size_t window, hop, max_lag;
    } cases[] = {{48000.0f, 16, 3000.0, 108, 11, 138},
                 {44100.0f, 14, 3150.0, 113, 11, 145},
                 {96000.0f, 32, 3000.0, 108, 11, 138},
                 {8000.0f, 2, 4000.0, 144, 14, 183},
                 {5999.0f, 1, 5999.0, 216, 21, 274}};
    for (const auto& c : cases) {
        const fx::OctaveDetector d = fx::new_octave_detector(c.rate);
        EXPECT_EQ(d.decimation, c.d) << c.rate;
        EXPECT_EQ(d.rate, c.c) << c.rate;
        EXPECT_EQ(d.window, c.window) << c.rate;
        EXPECT_EQ(d.hop, c.hop) << c.rate;
        EXPECT_EQ(d.max_lag, c.max_lag) << c.rate;
        EXPECT_LE(d.max_lag, 274u);
    }
    const fx::OctaveDetector d = fx::new_octave_detector(48000.0f);
    // 840 Hz is 0.28 of the 3000 Hz decimated rate, well under its 1500 Hz Nyquist limit.
    EXPECT_DOUBLE_EQ(d.tracking_cap, 840.0);
    EXPECT_DOUBLE_EQ(d.low_pass[0][3].cutoff, 840.0);
    // The shared section setter lifts the 12 Hz high-pass to its 20 Hz floor.
    EXPECT_EQ(d.high_pass[1].cutoff, 20.0);
}

TEST(OctaveDetector, SilenceReportsNoPitch) {
    fx::OctaveDetector d = fx::new_octave_detector(48000.0f);
    int answers = 0;
    for (int n = 0; n < 48000; ++n) {
        const fx::OctaveDetection r = push(d, 0.0, 0.0);
        if (r.kind != fx::OctaveDetection::Kind::NotAnalysed) {
            ++answers;
            ASSERT_EQ(r.kind, fx::OctaveDetection::Kind::NoPitch) << n;
        }
    }
    // The first decimated sample answers, then every 11th (of 16 frames each).
    EXPECT_EQ(answers, 1 + (3000 - 1) / 11);
}

TEST(OctaveDetector, ASineIsTrackedOnceTheWindowHasFilled) {
    // The tolerance is wider at 233 Hz because one period spans only about 12.9 decimated samples,
    // so the same error in lag shifts the frequency further.
    const struct { double hz, tolerance; } cases[] = {{110.0, 0.1}, {55.0, 0.1}, {233.0, 0.2}};
    for (const auto [hz, tolerance] : cases) {
        fx::OctaveDetector d = fx::new_octave_detector(48000.0f);
        int pitches = 0;
        for (int n = 0; n < 24000; ++n) {
            const double x = 0.5 * std::sin(2.0 * std::numbers::pi * hz * n / 48000.0);
            double left = x;
            double right = x;
            const fx::OctaveDetection r = fx::detect_octave_pitch(d, left, right, 350.0);
            // 176 frames are one hop of 11 decimated samples, 16 frames each. Two hops give 22
            // samples, far short of the 108-sample window.
            if (n < 176 * 2) {
                ASSERT_NE(r.kind, fx::OctaveDetection::Kind::Pitch) << n; // too few samples
            }
            // By frame 4800 there are 300 decimated samples, more than window plus longest lag
            // (108 + 138 = 246), so from here each answer must be a pitch.
            if (n >= 4800 && r.kind != fx::OctaveDetection::Kind::NotAnalysed) {
                ASSERT_EQ(r.kind, fx::OctaveDetection::Kind::Pitch) << hz << " " << n;
                EXPECT_NEAR(r.frequency, hz, tolerance) << hz << " " << n;
                EXPECT_GT(r.clarity, 0.999) << hz << " " << n;
                ++pitches;
            }
        }
        // The remaining 19200 frames hold 1200 decimated samples, or about 109 hops.
        EXPECT_GT(pitches, 100);
    }
}

TEST(OctaveDetector, ResetEqualsAFreshDetector) {
    fx::OctaveDetector used = fx::new_octave_detector(44100.0f);
    // 10000 is not a multiple of the decimation factor 14, so the reset comes in the middle of a
    // decimation step and has to restart that count as well.
    for (int n = 0; n < 10000; ++n) {
        push(used, std::sin(0.01 * n), std::cos(0.013 * n));
    }
    const std::size_t allocations =
        test_support::count_allocations([&] { fx::reset_octave_detector(used); });
    EXPECT_EQ(allocations, 0u);
    fx::OctaveDetector fresh = fx::new_octave_detector(44100.0f);
    for (int n = 0; n < 10000; ++n) {
        // Each detector gets its own variables, so if a call writes to its arguments the checks
        // below compare what both calls left there.
        double a = std::sin(0.02 * n);
        double b = 0.3 * std::sin(0.05 * n);
        double c = a;
        double e = b;
        ASSERT_EQ(fx::detect_octave_pitch(used, a, b, 300.0),
                  fx::detect_octave_pitch(fresh, c, e, 300.0));
        ASSERT_EQ(a, c);
        ASSERT_EQ(b, e);
    }
}

} // namespace
