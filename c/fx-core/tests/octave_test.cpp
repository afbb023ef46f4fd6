/*
 * Drives the octave synth sample by sample and checks it from its output, its meter and its
 * internal state. A tracked pitch passes through a glide into one phase shared by the voices, and
 * the tests follow that path: which pitches are admitted, what the voices play, how a new note
 * starts and how the phase wraps. Most calls go through run, which also asserts that processing
 * allocates nothing. The rest compares two instances that must agree after a reset or a faulty
 * sample.
 */
#include "fx/octave/synth.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "effect_values.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using effect_test::signal;

// Positions in the parameter array, named only for the values these tests change, which is why the
// numbers jump from 7 to 14.
enum : std::size_t {
    dry_level = 0,
    one_down = 1,
    two_down = 2,
    one_up = 3,
    sub_color = 4,
    upper_color = 5,
    subsonic_cut = 6,
    voice_cutoff = 7,
    pitch_glide = 14,
};

fx::OctaveValues defaults() {
    return effect_test::defaults<fx::octave_parameter_count>(fx::EffectNodeKind::Octave);
}

std::pair<float, float> run(fx::Octave& o, float l, float r) {
    std::pair<float, float> out;
    const std::size_t allocations =
        test_support::count_allocations([&] { out = fx::process_octave(o, l, r); });
    EXPECT_EQ(allocations, 0u);
    return out;
}

// Time is always counted at 48 kHz. The reset test runs its effects at 44.1 kHz, where the 82 Hz
// tone is really about 75.3 Hz; that does no harm, as both instances hear the same samples.
float sine(double hz, int n, double amplitude = 0.5) {
    return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / 48000.0));
}

/// Mean frequency from the first to the last upward zero crossing, interpolated.
double measured_frequency(const std::vector<float>& x) {
    // Crossing times are never negative, so -1 can mark that none has been found yet.
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t n = 1; n < x.size(); ++n) {
        if (x[n - 1] < 0.0f && x[n] >= 0.0f) {
            // Draws a straight line between the two samples to place the crossing: from -0.1 to
            // 0.3 the fraction is -0.1 / -0.4 = 0.25 of a sample after n - 1.
            const double t = static_cast<double>(n - 1) + x[n - 1] / (x[n - 1] - x[n]);
            first = first < 0.0 ? t : first;
            last = t;
            ++crossings;
        }
    }
    // N crossings enclose N - 1 periods. With fewer than two there is no period to measure and the
    // result is 0.
    return crossings < 2 ? 0.0 : (crossings - 1) * 48000.0 / (last - first);
}

TEST(Octave, TrackingRangeAdmitsASemitoneBelowTheHighLimit) {
    const struct {
        double pitch, low, high;
        bool admitted;
    } cases[] = {{440.0, 27.0, 440.0, true},    {440.01, 27.0, 440.0, false},
                 {415.305, 430.0, 440.0, true}, {415.304, 430.0, 440.0, false}, // 440 / 1.0594631
                 {26.9, 27.0, 350.0, false},    {330.4, NAN, 350.0, true},
                 {330.3, NAN, 350.0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(fx::octave_pitch_admitted(c.pitch, c.low, c.high), c.admitted) << c.pitch;
    }
}

TEST(Octave, SilenceLeavesTheDryInput) {
    fx::OctaveValues v = defaults();
    v[dry_level] = 0.5;
    fx::Octave o = fx::instantiate_octave(v, 48000.0f);
    for (int n = 0; n < 9600; ++n) {
        ASSERT_EQ(run(o, 0.0f, 0.0f), (std::pair{0.0f, 0.0f}));
    }
    // The followers must reach exactly zero, not just a tiny remainder.
    EXPECT_EQ(o.envelope, 0.0);
    EXPECT_EQ(o.mean_square, 0.0);
    EXPECT_EQ(fx::read_octave_meter(o), (std::pair{0.0f, 0.0f}));
    // Non-finite input counts as silence.
    EXPECT_EQ(run(o, NAN, INFINITY), (std::pair{0.0f, 0.0f}));
}

TEST(Octave, VoicesRunAtHalfAQuarterAndTwiceTheTrackedPitch) {
    const struct {
        std::size_t voice;
        double expected;
    } cases[] = {{one_down, 27.5}, {two_down, 13.75}, {one_up, 110.0}};
    for (const auto& c : cases) {
        fx::OctaveValues v = defaults();
        v[dry_level] = 0.0;
        v[one_down] = 0.0;
        v[two_down] = 0.0;
        v[one_up] = 0.0;
        v[c.voice] = 1.0;
        v[sub_color] = 0.0;
        v[upper_color] = 0.0;
        // A cut of 0 bypasses the high-pass, which could otherwise weaken the 13.75 Hz voice. The
        // dry signal and the other voices are off too, so the crossings counted belong to one
        // voice.
        v[subsonic_cut] = 0.0;
        v[voice_cutoff] = 8000.0;
        fx::Octave o = fx::instantiate_octave(v, 48000.0f);
        std::vector<float> out;
        for (int n = 0; n < 4 * 48000; ++n) {
            const float y = run(o, sine(55.0, n), sine(55.0, n)).first;
            // The first second is dropped so that tracking and levels have settled; three seconds
            // remain to be measured.
            if (n >= 48000) {
                out.push_back(y);
            }
        }
        EXPECT_NEAR(fx::read_octave_meter(o).first, 55.0f, 0.1f);
        EXPECT_GT(fx::read_octave_meter(o).second, 0.99f);
        // The tolerance grows with the expected pitch, from 0.025 Hz at 13.75 Hz to 0.2 Hz at 110
        // Hz, so the relative error allowed is the same for each voice.
        EXPECT_NEAR(measured_frequency(out), c.expected, 0.05 * c.expected / 27.5) << c.voice;
        // The voices' common phase wraps within one cycle, so long notes keep their precision.
        EXPECT_GE(o.phase, 0.0) << c.voice;
        EXPECT_LT(o.phase, 1.0) << c.voice;
    }
}

TEST(Octave, ANewNoteFromSilenceDoesNotGlide) {
    fx::OctaveValues v = defaults();
    // The long glide makes a wrong start visible: gliding from the kept 110 Hz, the pitch would
    // still be far from 73 Hz on the first tracked frame.
    v[pitch_glide] = 140.0;
    fx::Octave o = fx::instantiate_octave(v, 48000.0f);
    for (int n = 0; n < 24000; ++n) {
        run(o, sine(110.0, n), sine(110.0, n));
    }
    EXPECT_NEAR(o.glided_pitch, 110.0, 0.2);
    for (int n = 0; n < 96000; ++n) {
        run(o, 0.0f, 0.0f);
    }
    EXPECT_EQ(o.envelope, 0.0);
    EXPECT_NEAR(o.glided_pitch, 110.0, 0.2); // kept while nothing is tracked
    // The first tracked frame of the next note starts at its own pitch.
    for (int n = 0; n < 24000 && o.tracked_pitch == 0.0f; ++n) {
        run(o, sine(73.0, n), sine(73.0, n));
    }
    ASSERT_GT(o.tracked_pitch, 0.0f);
    EXPECT_EQ(o.glided_pitch, double{o.tracked_pitch});
}

TEST(Octave, SubsonicCutZeroBypassesTheHighPass) {
    fx::OctaveValues v = defaults();
    v[subsonic_cut] = 0.0;
    fx::Octave o = fx::instantiate_octave(v, 48000.0f);
    EXPECT_EQ(o.subsonic_coefficient, 0.0f);
    for (int n = 0; n < 24000; ++n) {
        run(o, sine(55.0, n), sine(55.0, n));
        ASSERT_EQ(o.subsonic_states, (std::array<float, 2>{}));
    }
    EXPECT_GT(o.envelope, 0.0);
}

// The voices' phase counts cycles in [0, 1): a step that lands exactly on 1 wraps to 0. A glided
// pitch of 750 Hz at 48 kHz steps by exactly 1/256 of a cycle, so every 256th step lands on 1.
TEST(Octave, PhaseWrapsAtExactlyOneCycle) {
    fx::Octave o = fx::instantiate_octave(defaults(), 48000.0f);
    // Set by hand, and kept because silence gives the tracker nothing to replace it with. The
    // phase runs at a quarter of the pitch: 750 / 4 / 48000 = 1/256. That step is exact in binary,
    // so the sums carry no rounding and can be compared with equality.
    o.glided_pitch = 750.0;
    for (int n = 1; n <= 1024; ++n) {
        run(o, 0.0f, 0.0f);
        ASSERT_GE(o.phase, 0.0) << n;
        ASSERT_LT(o.phase, 1.0) << n;
        ASSERT_EQ(o.phase, static_cast<double>(n % 256) / 256.0) << n;
    }
}

TEST(Octave, ResetEqualsAFreshOctave) {
    fx::OctaveValues v = defaults();
    v[one_up] = 0.4;
    fx::Octave used = fx::instantiate_octave(v, 44100.0f);
    for (int n = 0; n < 30000; ++n) {
        run(used, sine(82.0, n) + 0.1f * signal(n, 0), sine(82.0, n));
    }
    const std::size_t allocations = test_support::count_allocations([&] {
        fx::reset_octave(used);
        // Setting the same values again after the reset must leave the state equal to a new one,
        // and must not allocate either.
        fx::set_octave_parameters(used, v);
    });
    EXPECT_EQ(allocations, 0u);
    fx::Octave fresh = fx::instantiate_octave(v, 44100.0f);
    for (int n = 0; n < 30000; ++n) {
        const float l = sine(98.0, n) + 0.1f * signal(n, 1);
        ASSERT_EQ(run(used, l, l), run(fresh, l, l)) << n;
    }
}

TEST(Octave, AFaultSampleLeavesTheVoicesInPhase) {
    // A bass line that never falls silent keeps the voices' phase running for good: a sample far
    // over full scale must not blind the tracker and slip it. Past the sample's own frame both
    // outputs agree within -80 dB; NaN was absorbed this way already.
    const auto bass = [](int n) {
        constexpr double notes[] = {41.2, 55.0, 61.7, 82.4};
        const double t = static_cast<double>(n % 12000) / 48000.0;
        // Each note lasts a quarter of a second, and its decay has reached only e^-1, about 0.37,
        // when the next one begins.
        const double phase = 2.0 * std::numbers::pi * notes[(n / 12000) % 4] * t;
        return static_cast<float>(0.5 * std::exp(-4.0 * t) *
                                  (std::sin(phase) + 0.5 * std::sin(2.0 * phase)));
    };
    // Frame 24123 lies 123 samples into the third note, so the fault strikes soon after a change
    // of pitch.
    constexpr int spike = 24123;
    for (const float fault : {1e6f, 1000.0f, -150.0f, std::numeric_limits<float>::quiet_NaN()}) {
        fx::Octave plain = fx::instantiate_octave(defaults(), 48000.0f);
        // Copied before any processing, so the two instances differ by the one faulty sample
        // alone.
        fx::Octave hit = plain;
        double error = 0.0, level = 0.0;
        for (int n = 0; n < 3 * 48000; ++n) {
            const auto [want, want_r] = fx::process_octave(plain, bass(n), bass(n));
            const float x = n == spike ? fault : bass(n);
            const auto [got, got_r] = fx::process_octave(hit, x, x);
            if (n > spike) {
                error += (got - want) * (got - want);
                level += want * want;
            }
        }
        // A ratio of 1e-8 between summed squares is -80 dB.
        EXPECT_LT(error, level * 1e-8) << fault;
        EXPECT_NEAR(hit.phase, plain.phase, 1e-4) << fault;
    }
}

} // namespace
