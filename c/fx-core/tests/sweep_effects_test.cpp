#include "fx/modulation/flanger.hpp"
#include "fx/modulation/stereo_phaser.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "effect_values.hpp"
#include "fx/delay/stereo_delay.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using effect_test::signal;

using PhaserValues = std::array<double, fx::stereo_phaser_parameter_count>;
using FlangerValues = std::array<double, fx::flanger_parameter_count>;

PhaserValues phaser_defaults() {
    return effect_test::defaults<fx::stereo_phaser_parameter_count>(
        fx::EffectNodeKind::StereoPhaser);
}
FlangerValues flanger_defaults() {
    return effect_test::defaults<fx::flanger_parameter_count>(fx::EffectNodeKind::Flanger);
}
fx::FlangerState flanger(const FlangerValues& v) {
    return fx::instantiate_flanger(*fx::plan_flanger_layout(48000.0), v);
}

/// The output power over the input power of a steady sine (both channels fed it) through a new
/// phaser at 48 kHz, read on the left or right output after the first 0.1 s.
double phaser_power_ratio(const PhaserValues& v, double amplitude, double hz, bool right) {
    fx::StereoPhaserState s = fx::instantiate_stereo_phaser(v, 48000.0f);
    double in = 0.0;
    double out = 0.0;
    for (int n = 0; n < 48000; ++n) {
        const auto x =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / 48000.0));
        const auto [l, r] = fx::process_stereo_phaser(s, x, x, 120.0);
        const float y = right ? r : l;
        if (n >= 4800) {
            in += double{x} * x;
            out += double{y} * y;
        }
    }
    return out / in;
}

TEST(StereoPhaser, SweepRateIsFreeOrACycleInBeatsOfTheTempo) {
    // The LFO runs at the rate in Hz while the cycle is 0, otherwise once per cycle of beats
    // at the tempo: a cycle below 1/8 beat counts as 1/8, and the sweep never exceeds 40 Hz.
    const struct {
        double rate;
        double cycle_beats;
        double tempo;
        double hz;
    } cases[] = {
        {0.45, 0.0, 120.0, 0.45}, // the defaults: free running
        {3.0, 0.0, 60.0, 3.0},    // the tempo does not matter
        {3.0, 2.0, 100.0, 100.0 / 120.0},
        {3.0, 16.0, 240.0, 0.25},  // the longest cycle
        {3.0, 0.05, 60.0, 8.0},    // shorter than 1/8 beat: 1/8
        {3.0, 0.125, 600.0, 40.0}, // 80 Hz wanted: held at 40
    };
    for (const auto& c : cases) {
        PhaserValues v = phaser_defaults();
        v[0] = c.rate;
        v[7] = c.cycle_beats;
        fx::StereoPhaserState s = fx::instantiate_stereo_phaser(v, 48000.0f);
        for (int n = 0; n < 1000; ++n) {
            fx::process_stereo_phaser(s, signal(n, 0), signal(n, 1), c.tempo);
        }
        EXPECT_NEAR(s.lfo_phase, 1000.0 * c.hz / 48000.0, 1e-9)
            << c.rate << " Hz, " << c.cycle_beats << " beats at " << c.tempo;
    }
}

TEST(StereoPhaser, StereoPhaseSplitsTheChannelsLfosAndTheShapeBlendsToATriangle) {
    // At the LFO's start the left channel sits half the stereo phase behind, the right half
    // ahead; the sine–triangle control blends the two shapes at that point.
    const struct {
        double stereo_phase; // degrees
        double sine_triangle;
        double lfo_right; // the left one is its negative
    } cases[] = {
        {0.0, 0.0, 0.0},
        {180.0, 0.0, 1.0},
        {90.0, 0.0, std::sqrt(0.5)},
        {90.0, 1.0, 0.5},
        {90.0, 0.5, 0.5 * (std::sqrt(0.5) + 0.5)},
    };
    for (const auto& c : cases) {
        PhaserValues v = phaser_defaults();
        v[6] = c.sine_triangle;
        v[8] = 0.0; // no stage spread: every stage at the sweep frequency
        v[9] = c.stereo_phase;
        v[10] = 0.0; // no stereo offset
        fx::StereoPhaserState s = fx::instantiate_stereo_phaser(v, 48000.0f);
        fx::process_stereo_phaser(s, 0.0f, 0.0f, 120.0);
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const double lfo = channel == 0 ? -c.lfo_right : c.lfo_right;
            const double f = 870.0 * std::exp2(lfo * 0.65 * 2.5);
            const double t = std::tan(std::numbers::pi * f / 48000.0);
            EXPECT_NEAR(s.channels[channel].stages[0].a, (t - 1.0) / (t + 1.0), 1e-12)
                << c.stereo_phase << " degrees, shape " << c.sine_triangle << ", channel "
                << channel;
        }
    }
}

TEST(StereoPhaser, AFreeRunningSweepSoundsTheSameAtAnyTempo) {
    const auto render = [](double cycle_beats, double tempo) {
        PhaserValues v = phaser_defaults();
        v[3] = 1.0; // wet only, so the sweep is heard in full
        v[7] = cycle_beats;
        fx::StereoPhaserState s = fx::instantiate_stereo_phaser(v, 48000.0f);
        std::vector<float> out;
        for (int n = 0; n < 24000; ++n) {
            out.push_back(fx::process_stereo_phaser(s, signal(n, 0), signal(n, 1), tempo).first);
        }
        return out;
    };
    EXPECT_EQ(render(0.0, 90.0), render(0.0, 150.0));
    EXPECT_NE(render(1.0, 90.0), render(1.0, 150.0));
}

TEST(StereoPhaser, StageChoiceCrossfadesAndEndsOneHot) {
    PhaserValues v = phaser_defaults();
    fx::StereoPhaserState s = fx::instantiate_stereo_phaser(v, 48000.0f);
    EXPECT_EQ(s.tap_weights, (std::array<double, 4>{0, 1, 0, 0}));
    v[4] = 3.0;
    fx::set_stereo_phaser_parameters(s, v);
    fx::process_stereo_phaser(s, 0.1f, 0.1f, 120.0);
    const double rate = 1.0 - std::exp(-1000.0 / (3.5 * 48000.0));
    EXPECT_DOUBLE_EQ(s.tap_weights[3], rate);
    EXPECT_DOUBLE_EQ(s.tap_weights[1], 1.0 - rate);
    // 0.99999 is reached after ln(1e5) time constants of 168 frames.
    int frames = 1;
    while (s.tap_weights[3] != 1.0 && frames < 10000) {
        fx::process_stereo_phaser(s, signal(frames, 0), signal(frames, 1), 120.0);
        ++frames;
    }
    EXPECT_NEAR(frames, 168 * std::log(1e5), 3);
    EXPECT_EQ(s.tap_weights, (std::array<double, 4>{0, 0, 0, 1}));
}

TEST(StereoPhaser, EnvelopeBlendOneIgnoresTheLfo) {
    PhaserValues v = phaser_defaults();
    v[8] = 0.0;  // no stage spread: every stage at the sweep frequency
    v[10] = 0.0; // no stereo offset
    v[14] = 1.0; // envelope only
    fx::StereoPhaserState s = fx::instantiate_stereo_phaser(v, 48000.0f);
    fx::process_stereo_phaser(s, 0.0f, 0.0f, 120.0);
    // Silence: envelope 0, e = −depth × 2.5 octaves.
    const double f = 870.0 * std::exp2(-0.65 * 2.5);
    const double t = std::tan(std::numbers::pi * f / 48000.0);
    for (const fx::PhaserChannel& c : s.channels) {
        for (const fx::PhaserStage& stage : c.stages) {
            EXPECT_NEAR(stage.a, (t - 1.0) / (t + 1.0), 1e-12);
        }
    }
    v[14] = -1.0;
    fx::StereoPhaserState inverted = fx::instantiate_stereo_phaser(v, 48000.0f);
    fx::process_stereo_phaser(inverted, 0.0f, 0.0f, 120.0);
    const double up = std::tan(std::numbers::pi * 870.0 * std::exp2(0.65 * 2.5) / 48000.0);
    EXPECT_NEAR(inverted.channels[0].stages[0].a, (up - 1.0) / (up + 1.0), 1e-12);
}

TEST(StereoPhaser, StagesArePureAllPasses) {
    // No regeneration, no sweep, wet only: a steady sine keeps its level through every tap.
    PhaserValues v = phaser_defaults();
    v[1] = 0.0; // sweep depth
    v[2] = 0.0; // regeneration
    v[3] = 1.0; // dry/wet
    for (double stages : {0.0, 1.0, 2.0, 3.0}) {
        v[4] = stages;
        EXPECT_NEAR(phaser_power_ratio(v, 0.5, 1234.5, true), 1.0, 2e-3) << stages;
    }
}

TEST(StereoPhaser, WetTrimScalesTheWetLevel) {
    // Wet only through still all-passes: the output level is the input's times the trim.
    PhaserValues v = phaser_defaults();
    v[1] = 0.0; // sweep depth
    v[2] = 0.0; // regeneration
    v[3] = 1.0; // dry/wet
    for (const double trim_db : {-12.0, -6.0, 0.0, 6.0}) {
        v[13] = trim_db;
        EXPECT_NEAR(10.0 * std::log10(phaser_power_ratio(v, 0.25, 440.0, false)), trim_db, 0.02)
            << trim_db;
    }
}

TEST(StereoPhaser, FullyWetWithoutBassProtectionLeavesNoTraceOfTheDry) {
    // Trimmed 120 dB down, the wet-only output is the untrimmed one scaled by 10^-6, sample for
    // sample: nothing of the much louder dry input is left in it.
    PhaserValues v = phaser_defaults();
    v[3] = 1.0;  // dry/wet
    v[12] = 0.0; // bass protection off
    fx::StereoPhaserState loud = fx::instantiate_stereo_phaser(v, 48000.0f);
    v[13] = -120.0;
    fx::StereoPhaserState quiet = fx::instantiate_stereo_phaser(v, 48000.0f);
    for (int n = 0; n < 4800; ++n) {
        const auto [ll, lr] = fx::process_stereo_phaser(loud, signal(n, 0), signal(n, 1), 120.0);
        const auto [ql, qr] = fx::process_stereo_phaser(quiet, signal(n, 0), signal(n, 1), 120.0);
        ASSERT_NEAR(ql, 1e-6f * ll, 1e-6f * std::fabs(ll) * 1e-5f + 1e-20f) << n;
        ASSERT_NEAR(qr, 1e-6f * lr, 1e-6f * std::fabs(lr) * 1e-5f + 1e-20f) << n;
    }
}

TEST(StereoPhaser, DryPathsAndBassProtection) {
    PhaserValues v = phaser_defaults();
    v[3] = 0.0;
    for (double protection : {0.0, 150.0}) {
        v[12] = protection;
        fx::StereoPhaserState s = fx::instantiate_stereo_phaser(v, 48000.0f);
        for (int n = 0; n < 3000; ++n) {
            ASSERT_EQ(fx::process_stereo_phaser(s, signal(n, 0), signal(n, 1), 120.0),
                      (std::pair{signal(n, 0), signal(n, 1)}));
        }
    }
    // Protected at 400 Hz, a 30 Hz tone passes almost dry at full wet.
    v[3] = 1.0;
    v[12] = 400.0;
    fx::StereoPhaserState s = fx::instantiate_stereo_phaser(v, 48000.0f);
    double error = 0.0;
    double energy = 0.0;
    for (int n = 0; n < 48000; ++n) {
        const auto x =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 30.0 * n / 48000.0));
        const float y = fx::process_stereo_phaser(s, x, x, 120.0).first;
        if (n > 24000) {
            error += double{y - x} * (y - x);
            energy += double{x} * x;
        }
    }
    EXPECT_LT(error, energy * 0.01);
}

/// What a one-pole low-pass with its -3 dB point at `hz` passes of a signal at the Nyquist rate.
double one_pole_nyquist_gain(double hz) {
    const double c = fx::exact_one_pole_coefficient(hz, 48000.0);
    return c / (2.0 - c);
}

/// The frequency of a first-order all-pass stage's coefficient.
double stage_hz(double a) {
    return std::atan((1.0 + a) / (1.0 - a)) * 48000.0 / std::numbers::pi;
}

TEST(StereoPhaser, FeedbackDampingLowPassesTheRegeneration) {
    // Still stages pass the Nyquist rate with an even number of sign flips and the
    // regeneration returns a frame late, which flips it once more: wet only, the gain there is
    // 1 / (1 + regeneration × the damping one-pole's gain at the Nyquist rate).
    const struct {
        double damping;
        double regeneration;
    } cases[] = {{180.0, 0.88},   {1000.0, 0.88},  {6400.0, 0.88},
                 {18000.0, 0.88}, {18000.0, -0.6}, {2500.0, -0.88}};
    for (const auto& c : cases) {
        PhaserValues v = phaser_defaults();
        v[1] = 0.0; // sweep depth: still stages
        v[2] = c.regeneration;
        v[3] = 1.0; // wet only
        v[11] = c.damping;
        fx::StereoPhaserState s = fx::instantiate_stereo_phaser(v, 48000.0f);
        float y = 0.0f;
        for (int n = 0; n < 48000; ++n) { // a second: the loop's slow modes near DC settle
            const float x = n % 2 == 0 ? 0.1f : -0.1f;
            y = fx::process_stereo_phaser(s, x, x, 120.0).first * (n % 2 == 0 ? 1.0f : -1.0f);
        }
        const double expected = 0.1 / (1.0 + c.regeneration * one_pole_nyquist_gain(c.damping));
        EXPECT_NEAR(y, expected, 1e-5 * expected)
            << c.damping << " Hz at regeneration " << c.regeneration;
    }
}

/// The envelope the sweep shows, read back from a stage's cutoff: with the envelope alone
/// steering it, no spread and no offset, the sweep is centre × 2^((2·envelope − 1) · 2.5 ·
/// depth).
double envelope_heard(const fx::StereoPhaserState& s, double center, double depth) {
    const double octaves = std::log2(stage_hz(s.channels[0].stages[0].a) / center);
    return (octaves / (2.5 * depth) + 1.0) / 2.0;
}

PhaserValues envelope_steered() {
    PhaserValues v = phaser_defaults();
    v[1] = 0.5;   // sweep depth
    v[5] = 870.0; // sweep centre
    v[8] = 0.0;   // no stage spread
    v[10] = 0.0;  // no stereo offset
    v[14] = 1.0;  // envelope only
    return v;
}

TEST(StereoPhaser, TheEnvelopeDetectorIsHalfwayAtAnEighthOfFullScale) {
    // A steady level L holds the envelope at L / (0.125 + L).
    for (const double level : {0.125 / 3.0, 0.125, 0.375, 0.875}) {
        const PhaserValues v = envelope_steered();
        fx::StereoPhaserState s = fx::instantiate_stereo_phaser(v, 48000.0f);
        for (int n = 0; n < 24000; ++n) {
            const auto x = static_cast<float>(n % 3 == 0 ? -level : level); // the larger side
            fx::process_stereo_phaser(s, x, static_cast<float>(level * 0.5), 120.0);
        }
        EXPECT_NEAR(envelope_heard(s, 870.0, 0.5), level / (0.125 + level), 1e-6) << level;
    }
}

TEST(StereoPhaser, TheEnvelopeRisesWithAFourMillisecondAttack) {
    // From silence a steady level of 0.125 drives the envelope towards 0.5 with a time constant
    // of 4 ms (192 frames). The stages reach, at the end of each 12-frame control period, the
    // sweep set from the envelope of the period's first frame.
    for (const int periods : {4, 16, 48}) {
        fx::StereoPhaserState s = fx::instantiate_stereo_phaser(envelope_steered(), 48000.0f);
        for (int n = 0; n < 12 * periods; ++n) {
            fx::process_stereo_phaser(s, 0.125f, 0.125f, 120.0);
        }
        const double frames = 12.0 * (periods - 1) + 1.0;
        EXPECT_NEAR(envelope_heard(s, 870.0, 0.5), 0.5 * (1.0 - std::exp(-frames / 192.0)), 1e-5)
            << periods;
    }
}

TEST(StereoPhaser, EnvelopeReleaseSetsTheFallAfterThePlaying) {
    // Charged to 0.5, the envelope falls to 0.5 / e in one release time of silence.
    for (const double release_ms : {25.0, 165.0, 600.0}) {
        PhaserValues v = envelope_steered();
        v[15] = release_ms;
        fx::StereoPhaserState s = fx::instantiate_stereo_phaser(v, 48000.0f);
        for (int n = 0; n < 24000; ++n) {
            fx::process_stereo_phaser(s, 0.125f, 0.125f, 120.0);
        }
        ASSERT_NEAR(envelope_heard(s, 870.0, 0.5), 0.5, 1e-6);
        const auto frames = static_cast<int>(std::round(release_ms * 48.0));
        for (int n = 0; n < frames; ++n) {
            fx::process_stereo_phaser(s, 0.0f, 0.0f, 120.0);
        }
        EXPECT_NEAR(envelope_heard(s, 870.0, 0.5), 0.5 / std::numbers::e,
                    0.02 * 0.5 / std::numbers::e)
            << release_ms << " ms";
    }
}

TEST(StereoPhaser, AStagesValueOutsideTheChoicesFallsBackOrIsClamped) {
    const auto render = [](double stages) {
        PhaserValues v = phaser_defaults();
        v[3] = 1.0; // wet only: the tap is heard alone
        v[4] = stages;
        fx::StereoPhaserState s = fx::instantiate_stereo_phaser(v, 48000.0f);
        std::vector<std::pair<float, float>> out;
        for (int n = 0; n < 2000; ++n) {
            out.push_back(fx::process_stereo_phaser(s, signal(n, 0), signal(n, 1), 120.0));
        }
        return out;
    };
    const auto four = render(0.0), six = render(1.0), eight = render(2.0), twelve = render(3.0);
    EXPECT_NE(four, six);
    EXPECT_NE(eight, six);
    EXPECT_NE(twelve, six);
    // Not a number or infinite: the default, 6 stages.
    EXPECT_EQ(render(std::numeric_limits<double>::quiet_NaN()), six);
    EXPECT_EQ(render(std::numeric_limits<double>::infinity()), six);
    EXPECT_EQ(render(-std::numeric_limits<double>::infinity()), six);
    EXPECT_EQ(render(7.0), twelve);
    EXPECT_EQ(render(-2.0), four);
}

TEST(StereoPhaser, CoefficientsRampInStraightLinesBetween4000UpdatesASecond) {
    // The stage coefficients move by a constant step per frame for round(fs / 4000) frames
    // (halves away from zero) and take a new step at each control update.
    const struct {
        float sample_rate;
        std::size_t period;
    } cases[] = {{48000.0f, 12}, {44100.0f, 11}, {96000.0f, 24}, {46000.0f, 12},
                 {42000.0f, 11}, {8000.0f, 2},   {2000.0f, 1},   {1000.0f, 1}};
    for (const auto& c : cases) {
        PhaserValues v = phaser_defaults();
        v[0] = 8.0;   // rate: a fast sweep, so every update takes a new step
        v[1] = 0.4;   // sweep depth: one octave either way
        v[5] = 200.0; // sweep centre, below every rate's limit
        fx::StereoPhaserState s = fx::instantiate_stereo_phaser(v, c.sample_rate);
        const auto frames = static_cast<std::size_t>(c.sample_rate / 4.0f); // two LFO cycles
        std::vector<double> a;
        for (std::size_t n = 0; n < frames; ++n) {
            fx::process_stereo_phaser(s, 0.0f, 0.0f, 120.0);
            a.push_back(s.channels[1].stages[3].a);
        }
        std::size_t updates = 0;
        for (std::size_t n = 2; n < frames; ++n) {
            const double step_change = (a[n] - a[n - 1]) - (a[n - 1] - a[n - 2]);
            if (std::fabs(step_change) > 1e-13) {
                ASSERT_EQ(n % c.period, 0u) << c.sample_rate << " Hz, frame " << n;
                ++updates;
            }
        }
        EXPECT_GT(updates, frames / c.period * 9 / 10) << c.sample_rate;
    }
}

TEST(StereoPhaser, ResetEqualsAFreshPhaserAndNothingAllocates) {
    PhaserValues v = phaser_defaults();
    v[7] = 2.0; // cycle in beats
    v[14] = 0.4;
    fx::StereoPhaserState used = fx::instantiate_stereo_phaser(v, 44100.0f);
    fx::StereoPhaserState fresh = used;
    const std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 3000; ++n) {
            fx::process_stereo_phaser(used, signal(n, 0), signal(n, 1), 100.0);
        }
        fx::set_stereo_phaser_parameters(used, v);
        fx::reset_stereo_phaser(used);
    });
    EXPECT_EQ(allocations, 0u);
    for (int n = 0; n < 5000; ++n) {
        ASSERT_EQ(fx::process_stereo_phaser(used, signal(n, 1), signal(n, 0), 100.0),
                  fx::process_stereo_phaser(fresh, signal(n, 1), signal(n, 0), 100.0))
            << n;
    }
}

TEST(StereoPhaser, SpreadPlacesTheStagesOnATwelfthOctaveGridAroundTheSweep) {
    // With the sweep held at its centre, a spread of S octaves puts the twelve stages at
    // ±S/12, ±2S/12, …, ±6S/12 octaves around it: reciprocal pairs, none on the centre.
    for (const double spread : {1.0, 2.0, -1.5}) {
        PhaserValues v = phaser_defaults();
        v[1] = 0.0;    // no sweep depth
        v[5] = 1000.0; // centre
        v[8] = spread;
        v[10] = 0.0; // no stereo offset
        v[14] = 0.0; // the LFO only, and it has no depth
        fx::StereoPhaserState s = fx::instantiate_stereo_phaser(v, 48000.0f);
        fx::process_stereo_phaser(s, 0.0f, 0.0f, 120.0);
        for (const fx::PhaserChannel& channel : s.channels) {
            std::vector<double> octaves;
            for (const fx::PhaserStage& stage : channel.stages) {
                // a = (t − 1)/(t + 1) with t = tan(π f / fs)
                const double t = (1.0 + stage.a) / (1.0 - stage.a);
                const double hz = std::atan(t) * 48000.0 / std::numbers::pi;
                octaves.push_back(std::log2(hz / 1000.0) / std::fabs(spread));
            }
            std::sort(octaves.begin(), octaves.end());
            for (std::size_t i = 0; i < 12; ++i) {
                const double step =
                    i < 6 ? static_cast<double>(i) - 6.0 : static_cast<double>(i) - 5.0;
                EXPECT_NEAR(octaves[i], step / 12.0, 1e-9) << spread << " " << i;
            }
        }
    }
}

TEST(Flanger, DepthStopsTwoSamplesShortOfTheWrite) {
    FlangerValues v = flanger_defaults();
    v[0] = 8.0; // rate: the sine's trough falls on frame 4500
    v[1] = 0.4; // base 19.2 samples
    v[2] = 8.0; // depth 384 samples, limited to 17.2
    v[3] = 0.0; // no feedback
    v[7] = 1.0; // wet only
    fx::FlangerState s = flanger(v);
    // A ramp survives the cubic read unchanged, so the output tells the read delay.
    double shortest = 1e9;
    for (int n = 0; n < 6000; ++n) {
        const float x = static_cast<float>(n) * 0.001f;
        const float y = fx::process_flanger(s, x, x).first;
        if (n > 100) {
            shortest = std::min(shortest, (x - y) / 0.001);
        }
    }
    EXPECT_NEAR(shortest, 2.0, 0.02);
}

TEST(Flanger, InvertNegatesTheWetAndDryWetZeroIsExact) {
    FlangerValues v = flanger_defaults();
    v[7] = 1.0;
    fx::FlangerState plain = flanger(v);
    v[6] = 1.0;
    fx::FlangerState inverted = flanger(v);
    v[7] = 0.0;
    fx::FlangerState dry = flanger(v);
    for (int n = 0; n < 3000; ++n) {
        const auto [a, b] = fx::process_flanger(plain, signal(n, 0), signal(n, 1));
        const auto [c, d] = fx::process_flanger(inverted, signal(n, 0), signal(n, 1));
        ASSERT_EQ(c, -a) << n;
        ASSERT_EQ(d, -b) << n;
        ASSERT_EQ(fx::process_flanger(dry, signal(n, 0), signal(n, 1)),
                  (std::pair{signal(n, 0), signal(n, 1)}));
    }
}

TEST(Flanger, FeedbackLowpassDampsTheRegeneration) {
    // Unmodulated at an even whole delay (1 ms, 48 frames) the line keeps a signal at the
    // Nyquist rate in phase, so the wet gain there is 1 / (1 − feedback × the one-pole's gain
    // at the Nyquist rate), with the one-pole's -3 dB point at the feedback lowpass.
    const struct {
        double lowpass;
        double feedback;
    } cases[] = {{200.0, 0.9}, {2000.0, 0.9}, {7000.0, 0.9}, {20000.0, 0.9}, {20000.0, -0.9}};
    for (const bool changed_later : {false, true}) {
        for (const auto& c : cases) {
            FlangerValues v = flanger_defaults();
            v[1] = 1.0; // base delay, ms
            v[2] = 0.0; // no depth
            v[3] = c.feedback;
            v[4] = changed_later ? 4500.0 : c.lowpass;
            v[7] = 1.0; // wet only
            fx::FlangerState s = flanger(v);
            v[4] = c.lowpass;
            fx::set_flanger_parameters(s, v);
            float y = 0.0f;
            for (int n = 0; n < 9600; ++n) {
                const float x = n % 2 == 0 ? 0.1f : -0.1f;
                y = fx::process_flanger(s, x, x).second * (n % 2 == 0 ? 1.0f : -1.0f);
            }
            const double expected = 0.1 / (1.0 - c.feedback * one_pole_nyquist_gain(c.lowpass));
            EXPECT_NEAR(y, expected, 1e-5 * expected)
                << c.lowpass << " Hz at feedback " << c.feedback << (changed_later ? ", set" : "");
        }
    }
}

TEST(Flanger, ResetEqualsAFreshFlangerAndNothingAllocates) {
    FlangerValues v = flanger_defaults();
    fx::FlangerState used = flanger(v);
    fx::FlangerState fresh = used;
    const std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 3000; ++n) {
            fx::process_flanger(used, signal(n, 0), signal(n, 1));
        }
        fx::set_flanger_parameters(used, v);
        fx::reset_flanger(used);
    });
    EXPECT_EQ(allocations, 0u);
    for (int n = 0; n < 3000; ++n) {
        ASSERT_EQ(fx::process_flanger(used, signal(n, 1), signal(n, 0)),
                  fx::process_flanger(fresh, signal(n, 1), signal(n, 0)));
    }
}

} // namespace
