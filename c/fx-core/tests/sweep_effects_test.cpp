#include "fx/modulation/flanger.hpp"
#include "fx/modulation/stereo_phaser.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "effect_values.hpp"
#include "testing/alloc_counter.hpp"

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
        fx::StereoPhaserState s = fx::instantiate_stereo_phaser(v, 48000.0f);
        double in = 0.0;
        double out = 0.0;
        for (int n = 0; n < 48000; ++n) {
            const auto x =
                static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1234.5 * n / 48000.0));
            const float y = fx::process_stereo_phaser(s, x, x, 120.0).second;
            if (n >= 4800) {
                in += double{x} * x;
                out += double{y} * y;
            }
        }
        EXPECT_NEAR(out / in, 1.0, 2e-3) << stages;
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
        fx::StereoPhaserState s = fx::instantiate_stereo_phaser(v, 48000.0f);
        double in = 0.0;
        double out = 0.0;
        for (int n = 0; n < 48000; ++n) {
            const auto x =
                static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * 440.0 * n / 48000.0));
            const float y = fx::process_stereo_phaser(s, x, x, 120.0).first;
            if (n >= 4800) {
                in += double{x} * x;
                out += double{y} * y;
            }
        }
        EXPECT_NEAR(10.0 * std::log10(out / in), trim_db, 0.02) << trim_db;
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

TEST(StereoPhaser, ResetEqualsAFreshPhaserAndNothingAllocates) {
    PhaserValues v = phaser_defaults();
    v[7] = 2.0; // cycle in beats
    v[14] = 0.4;
    fx::StereoPhaserState used = fx::instantiate_stereo_phaser(v, 44100.0f);
    fx::StereoPhaserState fresh = used;
    const std::size_t allocations = testing_support::count_allocations([&] {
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

TEST(Flanger, ResetEqualsAFreshFlangerAndNothingAllocates) {
    FlangerValues v = flanger_defaults();
    fx::FlangerState used = flanger(v);
    fx::FlangerState fresh = used;
    const std::size_t allocations = testing_support::count_allocations([&] {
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
