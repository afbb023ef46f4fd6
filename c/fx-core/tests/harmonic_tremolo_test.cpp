/*
 * Checks the harmonic tremolo from its oscillator up to its sound: rate and tempo handling, the
 * two band oscillators, one frame worked out by hand, the pick detector, the trims and the reset.
 * Each test fills a value array from the effect's defaults, changes slots by index and creates a
 * state, which processing then advances one stereo frame at a time. Several assertions read the
 * state directly, so they depend on whether it is read before or after a frame.
 */
#include "fx/tremolo/harmonic.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "effect_values.hpp"
#include "fx/spatial/buffer.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using effect_test::signal;

using Values = std::array<double, fx::harmonic_tremolo_parameter_count>;

// Positions in the value array. Slots without a name here keep their defaults, apart from 16,
// which the pick test sets by number.
enum : std::size_t {
    rate = 0,
    low_depth = 1,
    high_depth = 2,
    mix = 3,
    division = 4,
    shape = 5,
    symmetry = 6,
    optical = 7,
    band_phase = 8,
    crossover = 10,
    low_trim = 11,
    high_trim = 12,
    wet_trim = 13,
    protection = 14,
};

Values defaults() {
    return effect_test::defaults<fx::harmonic_tremolo_parameter_count>(
        fx::EffectNodeKind::HarmonicTremolo);
}

TEST(HarmonicTremolo, OscillatorRateFreeAndInBeats) {
    const struct {
        double beats, tempo, hz;
    } cases[] = {{1.0, 120.0, 2.0},
                 {0.0, 120.0, 3.2},
                 {4.0, 90.0, 0.375},
                 {1.0, 600.0, 8.0},       // tempo clamped to 480
                 {1.0, 10.0, 1.0 / 3.0}}; // and to 20
    for (const auto& c : cases) {
        Values v = defaults();
        v[division] = c.beats;
        fx::HarmonicTremoloState s = fx::instantiate_harmonic_tremolo(v, 48000.0f);
        fx::process_harmonic_tremolo(s, 0.0f, 0.0f, c.tempo);
        // The phase starts at 0 and is counted in cycles, so one frame leaves it at hz / 48000. In
        // beats the rate is tempo / 60 / beats: 90 / 60 / 4 = 0.375 Hz. Zero beats selects the
        // free rate, 3.2 Hz by default.
        EXPECT_NEAR(s.phase * 48000.0, c.hz, 1e-9) << c.beats << " at " << c.tempo;
    }
}

TEST(HarmonicTremolo, UnsmoothedOscillatorsInOppositeBands) {
    Values v = defaults();
    v[optical] = 0.0;
    v[shape] = 0.0;
    v[symmetry] = 0.5;
    fx::HarmonicTremoloState s = fx::instantiate_harmonic_tremolo(v, 48000.0f);
    EXPECT_EQ(s.rise, 1.0);
    EXPECT_EQ(s.fall, 1.0);
    for (int n = 0; n < 2000; ++n) {
        // Read before processing, because the frame computes its oscillators from this phase and
        // then advances it.
        const double phase = s.phase;
        fx::process_harmonic_tremolo(s, signal(n, 0), signal(n, 1), 120.0);
        ASSERT_EQ(s.oscillators[0], fx::shape_harmonic_tremolo_lfo(phase, 0.0, 0.5, 0.0));
        // Half a cycle of shift negates the wave only because shape is 0 and symmetry 0.5 here.
        ASSERT_NEAR(s.oscillators[1], -s.oscillators[0], 1e-12); // band phase 180°
    }
    v[optical] = 4.0;
    fx::set_harmonic_tremolo_parameters(s, v);
    // The expected values pass through float because the stored coefficients carry single
    // precision. A setting of 4 gives a 4 ms rise and a slower 9.4 ms fall.
    EXPECT_DOUBLE_EQ(s.rise, static_cast<float>(1.0 - std::exp(-1000.0 / (4.0 * 48000.0))));
    EXPECT_DOUBLE_EQ(s.fall, static_cast<float>(1.0 - std::exp(-1000.0 / (9.4 * 48000.0))));
}

TEST(HarmonicTremolo, FirstFrameByTheNumbers) {
    Values v = defaults();
    fx::HarmonicTremoloState s = fx::instantiate_harmonic_tremolo(v, 48000.0f);
    const float x = 0.5f;
    const auto [l, r] = fx::process_harmonic_tremolo(s, x, 0.0f, 120.0);
    EXPECT_EQ(r, 0.0f);
    // Fresh crossover state 0: low = x·g. Oscillators at phase 0 (unsmoothed on the first frame).
    const double t = std::tan(std::numbers::pi * 630.0 / 48000.0);
    // Gain of the one-pole low band on its first frame: t is about 0.04126 and g about 0.0396, so
    // only 0.0198 of the 0.5 input goes to the low band.
    const double g = t / (1.0 + t);
    const double low = 0.5 * g;
    const double vl = fx::shape_harmonic_tremolo_lfo(0.0, 0.0, 0.5, 0.18);
    const double vh = fx::shape_harmonic_tremolo_lfo(0.0, 0.5, 0.5, 0.18);
    // Pick detector: fast = 0.5, slow = 0.5 × its coefficient, floor −40 dBFS.
    const double slow = 0.5 * s.slow_coefficient;
    // With slow at 0 this would be 2 · 0.49 / 0.51 = 1.92 before the cap, so the envelope is
    // exactly 1 as long as slow stays below about 0.18.
    const double env = std::min(1.0, 2.0 * std::max(0.0, 0.5 - 1.28 * slow - 0.01) / 0.51);
    const double q = 1.0 - 0.35 * env;
    // Maps an oscillator value from −1…1 to a gain. At +1 the gain is 1; at −1 with the envelope
    // at 1, q is 0.65 and the low band falls to 1 − 0.65 · 0.64 = 0.584.
    const double gl = 1.0 - (1.0 - vl) * 0.5 * q * 0.64;
    const double gh = 1.0 - (1.0 - vh) * 0.5 * q * 0.76;
    EXPECT_NEAR(s.envelope, env, 1e-15);
    // The high band is the input minus the low band, so this equals low · gl + (0.5 − low) · gh.
    EXPECT_NEAR(l, 0.5 + (low * (gl - gh) + (gh - 1.0) * 0.5), 1e-7);
}

TEST(HarmonicTremolo, MixZeroIsExactAndPicksRecover) {
    Values v = defaults();
    v[mix] = 0.0;
    v[16] = 12.0; // pick recovery: a second of silence is 83 time constants
    fx::HarmonicTremoloState s = fx::instantiate_harmonic_tremolo(v, 48000.0f);
    for (int n = 0; n < 3000; ++n) {
        ASSERT_EQ(fx::process_harmonic_tremolo(s, signal(n, 0), signal(n, 1), 120.0),
                  (std::pair{signal(n, 0), signal(n, 1)}));
    }
    // Silence lets the detector fall back to 0; a hard attack out of it raises the protection
    // envelope almost to 1.
    for (int round = 0; round < 2; ++round) {
        for (int n = 0; n < 48000; ++n) {
            fx::process_harmonic_tremolo(s, 0.0f, 0.0f, 120.0);
        }
        // An exponential alone would still hold about 1e-36 of its start after 83 time constants,
        // so exact zero requires the tail to be cut off.
        EXPECT_EQ(s.envelope, 0.0);
        EXPECT_EQ(s.fast, 0.0);
        fx::process_harmonic_tremolo(s, 0.9f, 0.9f, 120.0);
        EXPECT_GT(s.envelope, 0.95);
    }
}

TEST(HarmonicTremolo, TrimsSetTheBandLevelsAndEachAloneTakesEffect) {
    // Without depth the tremolo is a fixed two-band gain: a 40 Hz tone sits in the low band and
    // a 20 kHz tone in the high band of the 630 Hz crossover. Each trim moved on its own, after
    // the tremolo is running, must reach the sound.
    auto gain_db = [](fx::HarmonicTremoloState& s, double hz) {
        double in = 0.0;
        double out = 0.0;
        for (int n = 0; n < 24000; ++n) {
            const auto x =
                static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * hz * n / 48000.0));
            const float y = fx::process_harmonic_tremolo(s, x, x, 120.0).first;
            // The first quarter second lets the crossover and any moved trim settle. The measured
            // 12000 frames hold whole cycles of both tones, 10 at 40 Hz and 5000 at 20 kHz, so no
            // partial cycle biases the ratio.
            if (n >= 12000) {
                in += double{x} * x;
                out += double{y} * y;
            }
        }
        return 10.0 * std::log10(out / in);
    };
    Values v = defaults();
    v[low_depth] = 0.0;
    v[high_depth] = 0.0;
    v[mix] = 1.0;
    v[low_trim] = 0.0;
    v[high_trim] = 0.0;
    v[wet_trim] = 0.0;
    fx::HarmonicTremoloState s = fx::instantiate_harmonic_tremolo(v, 48000.0f);
    EXPECT_NEAR(gain_db(s, 40.0), 0.0, 0.05);
    EXPECT_NEAR(gain_db(s, 20000.0), 0.0, 0.05);

    // The moves add up because v is kept between steps. In the last one the low trim goes from 6
    // to −6 while the wet trim stays at −3, giving −9 dB; the high band remains at −12 − 3 = −15
    // dB.
    const struct {
        std::size_t slot;
        double db, low_db, high_db;
    } steps[] = {{low_trim, 6.0, 6.0, 0.0},
                 {high_trim, -12.0, 6.0, -12.0},
                 {wet_trim, -3.0, 3.0, -15.0},
                 {low_trim, -6.0, -9.0, -15.0}};
    for (const auto& step : steps) {
        v[step.slot] = step.db;
        fx::set_harmonic_tremolo_parameters(s, v);
        EXPECT_NEAR(gain_db(s, 40.0), step.low_db, 0.1) << step.slot << " to " << step.db;
        EXPECT_NEAR(gain_db(s, 20000.0), step.high_db, 0.1) << step.slot << " to " << step.db;
    }
}

TEST(HarmonicTremolo, ResetEqualsAFreshTremoloAndNothingAllocates) {
    Values v = defaults();
    v[division] = 0.5;
    fx::HarmonicTremoloState used = fx::instantiate_harmonic_tremolo(v, 44100.0f);
    // Copied before any frame is processed, so it keeps the initial state while the other is run,
    // retuned and reset.
    fx::HarmonicTremoloState fresh = used;
    const std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 3000; ++n) {
            fx::process_harmonic_tremolo(used, signal(n, 0), signal(n, 1), 128.0);
        }
        Values other = v;
        other[crossover] = 900.0;
        fx::set_harmonic_tremolo_parameters(used, other);
        fx::set_harmonic_tremolo_parameters(used, v);
        fx::reset_harmonic_tremolo(used);
    });
    EXPECT_EQ(allocations, 0u);
    for (int n = 0; n < 3000; ++n) {
        // The channels are swapped against the first run, so state left over in either channel
        // would show as a difference.
        ASSERT_EQ(fx::process_harmonic_tremolo(used, signal(n, 1), signal(n, 0), 128.0),
                  fx::process_harmonic_tremolo(fresh, signal(n, 1), signal(n, 0), 128.0))
            << n;
    }
}

} // namespace
