#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "bass/modules/graph_modules.hpp"
#include "rack/bass/rack/state.hpp"

namespace {

using rack::ModuleKey;
using namespace rack::modules;

constexpr float rate = 48000.0f;

std::unique_ptr<rack::RackModule> build(ModuleKey key) {
    auto module = rack::instantiate_rack_module(key, 1024, rate);
    EXPECT_TRUE(module.has_value()) << (module ? "" : module.error().message());
    return module ? std::move(*module) : nullptr;
}

template <class T> T& as(rack::RackModule& module) {
    return dynamic_cast<T&>(module);
}

struct Controls {
    ModuleKey key;
    rack::RackState state = rack::default_rack_state();
    explicit Controls(ModuleKey k) : key(k) {}
    Controls& set(std::string_view id, float value) {
        EXPECT_TRUE(state.set(key, id, value)) << id;
        return *this;
    }
    void apply(rack::RackModule& module) const {
        module.configure(state.module(key).values, rack::module_descriptor(key));
    }
};

std::vector<float> tone(std::size_t n, float amplitude, float hz = 82.0f) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = amplitude * std::sin(6.2831853f * hz * static_cast<float>(i) / rate);
    return out;
}

/// Samples until the engine fade reaches 1 after a switch to the studio engine.
std::size_t samples_to_studio(rack::RackModule& module, const EngineFade& engine,
                              Controls& controls) {
    std::vector<float> warm = tone(256, 0.3f);
    module.process_mono(warm); // started: the next change crossfades
    controls.set("engine", 1.0f).apply(module);
    EXPECT_EQ(engine.fade, 0.0f);
    std::size_t n = 0;
    while (engine.fade < 1.0f && n < 10000) {
        float x = 0.1f;
        module.process_mono(std::span(&x, 1));
        ++n;
    }
    return n;
}

TEST(EngineModules, EngineChangesFadeLinearly) {
    {
        auto module = build(ModuleKey::Octave);
        Controls controls(ModuleKey::Octave);
        controls.apply(*module);
        const std::size_t n =
            samples_to_studio(*module, as<OctaveModule>(*module).engine(), controls);
        EXPECT_NEAR(static_cast<double>(n), 0.006 * rate, 2.0); // 6 ms, steps summed in floats
    }
    {
        auto module = build(ModuleKey::Envelope);
        Controls controls(ModuleKey::Envelope);
        controls.apply(*module);
        const std::size_t n =
            samples_to_studio(*module, as<EnvelopeModule>(*module).engine(), controls);
        EXPECT_NEAR(static_cast<double>(n), 0.009 * rate, 2.0); // 9 ms
    }
}

TEST(EngineModules, AStudioEngineChosenBeforePlayingIsHeardAtOnce) {
    for (const ModuleKey key : {ModuleKey::Octave, ModuleKey::Envelope}) {
        auto module = build(key);
        Controls(key).set("engine", 1.0f).apply(*module);
        module->reset(); // as the chain does after its first configuration
        const EngineFade& engine = key == ModuleKey::Octave ? as<OctaveModule>(*module).engine()
                                                            : as<EnvelopeModule>(*module).engine();
        EXPECT_EQ(engine.fade, 1.0f) << static_cast<int>(key);
    }
    // The envelope jumps on every change until it has processed something.
    auto envelope = build(ModuleKey::Envelope);
    Controls controls(ModuleKey::Envelope);
    controls.set("engine", 1.0f).apply(*envelope);
    EXPECT_EQ(as<EnvelopeModule>(*envelope).engine().fade, 1.0f);
    controls.set("engine", 0.0f).apply(*envelope);
    EXPECT_EQ(as<EnvelopeModule>(*envelope).engine().fade, 0.0f);
}

TEST(EngineModules, ClassicEnginesGiveOneSignalOnBothChannels) {
    for (const ModuleKey key : {ModuleKey::Octave, ModuleKey::Envelope}) {
        auto module = build(key);
        Controls(key).apply(*module);
        std::vector<float> l = tone(2048, 0.4f), r = tone(2048, 0.1f, 110.0f);
        module->process_stereo(l, r);
        EXPECT_EQ(l, r) << static_cast<int>(key);
        EXPECT_EQ(module->meter_a(), (rack::ModuleReading{0.0f, 0.0f}));
        EXPECT_EQ(module->meter_b(), (rack::ModuleReading{0.0f, 0.0f}));
    }
}

TEST(OctaveModule, MixZeroPassesTheSignalAndRangeSetsTheShift) {
    auto module = build(ModuleKey::Octave);
    Controls controls(ModuleKey::Octave);
    controls.set("mix", 0.0f).apply(*module);
    const std::vector<float> in_l = tone(1024, 0.4f), in_r = tone(1024, 0.2f);
    std::vector<float> mono = in_l;
    module->process_mono(mono);
    EXPECT_EQ(mono, in_l);
    std::vector<float> l = in_l, r = in_r;
    module->process_stereo(l, r);
    for (std::size_t i = 0; i < l.size(); ++i)
        ASSERT_EQ(l[i], (in_l[i] + in_r[i]) * 0.5f) << i;
    EXPECT_EQ(r, l);
    auto& octave = as<OctaveModule>(*module);
    EXPECT_EQ(octave.shift(), -12.0f);
    controls.set("range", 1.0f).apply(*module);
    EXPECT_EQ(octave.shift(), -24.0f);
    controls.set("range", 0.0f).apply(*module);
    EXPECT_EQ(octave.shift(), -12.0f);
}

TEST(OctaveModule, TheClassicVoiceReturnsFromSilenceAfterTheStudioEngineTookOver) {
    // While the studio engine plays alone the classic octave voice is not run; brought back, it
    // starts from silence rather than from what it heard before the switch.
    auto module = build(ModuleKey::Octave);
    auto& octave = as<OctaveModule>(*module);
    Controls controls(ModuleKey::Octave);
    controls.set("mix", 1.0f).apply(*module);
    std::vector<float> played = tone(9600, 0.5f);
    module->process_mono(played);
    controls.set("engine", 1.0f).apply(*module);
    std::vector<float> studio(24000, 0.0f);
    module->process_mono(studio);
    ASSERT_EQ(octave.engine().fade, 1.0f);
    controls.set("engine", 0.0f).apply(*module);
    std::vector<float> back(9600, 0.0f);
    module->process_mono(back);
    EXPECT_EQ(octave.engine().fade, 0.0f);
    EXPECT_TRUE(std::ranges::all_of(back, [](float x) { return x == 0.0f; }));
}

TEST(OctaveModule, TheStudioEngineReturnsFromSilenceAfterTheClassicTookOver) {
    // Faded out completely, the studio graph is not run; chosen again, it starts from silence
    // rather than from what it heard before.
    auto module = build(ModuleKey::Octave);
    auto& octave = as<OctaveModule>(*module);
    Controls controls(ModuleKey::Octave);
    controls.set("engine", 1.0f).apply(*module);
    module->reset();
    std::vector<float> played = tone(9600, 0.5f);
    module->process_mono(played);
    controls.set("engine", 0.0f).apply(*module);
    std::vector<float> classic(24000, 0.0f);
    module->process_mono(classic);
    ASSERT_EQ(octave.engine().fade, 0.0f);
    controls.set("engine", 1.0f).apply(*module);
    std::vector<float> back(9600, 0.0f);
    module->process_mono(back);
    EXPECT_EQ(octave.engine().fade, 1.0f);
    EXPECT_TRUE(std::ranges::all_of(back, [](float x) { return x == 0.0f; }));
}

TEST(OctaveModule, TheStudioEngineGetsItsFifteenControlsInOrder) {
    // `dry` .. `glide` are the octave node's parameters, position for position.
    const auto& descriptor = rack::module_descriptor(ModuleKey::Octave);
    auto module = build(ModuleKey::Octave);
    Controls controls(ModuleKey::Octave);
    controls.set("mix", 0.9f).set("range", 1.0f).set("engine", 1.0f);
    for (std::size_t i = 3; i < descriptor.controls.size(); ++i) {
        const auto& range = std::get<rack::ContinuousControl>(descriptor.controls[i].kind);
        controls.set(descriptor.controls[i].id,
                     range.min + (range.max - range.min) * static_cast<float>(i) / 20.0f);
    }
    controls.apply(*module);
    const auto& values = controls.state.module(ModuleKey::Octave).values;
    const auto& graph = as<OctaveModule>(*module).graph().values;
    ASSERT_EQ(graph.size() + 3, descriptor.controls.size());
    for (std::size_t i = 0; i < graph.size(); ++i)
        EXPECT_EQ(graph[i], values[i + 3]) << descriptor.controls[i + 3].id;
}

// Switching engines while playing blends the two sounds sample by sample over the 6 ms fade:
// the classic octave (as a module that stayed classic plays it) going out, the studio graph
// (as a module that started on it plays it) coming in, never a gap between them.
TEST(OctaveModule, AnEngineChangeCrossfadesTheClassicAndStudioSounds) {
    const std::vector<float> input = tone(1024 + 400, 0.3f);
    const auto warm = std::span(input).first(1024);
    const auto fading = std::span(input).subspan(1024);

    auto classic = build(ModuleKey::Octave);
    Controls(ModuleKey::Octave).apply(*classic);
    auto studio = build(ModuleKey::Octave);
    Controls(ModuleKey::Octave).set("engine", 1.0f).apply(*studio);
    studio->reset();
    auto switching = build(ModuleKey::Octave);
    Controls controls(ModuleKey::Octave);
    controls.apply(*switching);

    std::vector<float> scratch(warm.begin(), warm.end());
    classic->process_mono(scratch);
    scratch.assign(warm.begin(), warm.end());
    switching->process_mono(scratch);
    controls.set("engine", 1.0f).apply(*switching);

    const EngineFade& engine = as<OctaveModule>(*switching).engine();
    std::size_t blended = 0;
    double blend_energy = 0.0;
    for (std::size_t i = 0; i < fading.size(); ++i) {
        float c = fading[i];
        float g = fading[i];
        float y = fading[i];
        classic->process_mono(std::span(&c, 1));
        studio->process_mono(std::span(&g, 1));
        switching->process_mono(std::span(&y, 1));
        if (engine.fade < 1.0f) {
            ASSERT_GT(engine.fade, 0.0f) << i;
            ASSERT_NEAR(y, c + (g - c) * engine.fade, 1e-6f) << i;
            ++blended;
            blend_energy += double{y} * y;
        } else {
            ASSERT_EQ(y, g) << i; // then the studio sound alone
        }
    }
    EXPECT_NEAR(static_cast<double>(blended), 0.006 * rate, 2.0);
    EXPECT_GT(blend_energy / static_cast<double>(blended), 0.01); // a 0.3 tone: mean square 0.045
}

// In stereo each channel crosses over on its own: the one classic signal going out on both sides,
// the studio graph's left and right coming in, so neither side jumps or flips while the engines
// change.
TEST(EngineModules, AnEngineChangeCrossfadesEachStereoChannel) {
    for (const ModuleKey key : {ModuleKey::Octave, ModuleKey::Envelope}) {
        const std::vector<float> left = tone(1024 + 600, 0.3f);
        const std::vector<float> right = tone(1024 + 600, 0.2f, 130.0f);
        auto classic = build(key);
        Controls(key).apply(*classic);
        auto studio = build(key);
        Controls(key).set("engine", 1.0f).apply(*studio);
        studio->reset();
        auto switching = build(key);
        Controls controls(key);
        controls.apply(*switching);
        // The studio graph of the switching module starts from silence at the change, as one
        // that has just started on it does.
        for (rack::RackModule* m : {classic.get(), switching.get()}) {
            std::vector<float> l(left.begin(), left.begin() + 1024);
            std::vector<float> r(right.begin(), right.begin() + 1024);
            m->process_stereo(l, r);
        }
        controls.set("engine", 1.0f).apply(*switching);
        const EngineFade& engine = key == ModuleKey::Octave
                                       ? as<OctaveModule>(*switching).engine()
                                       : as<EnvelopeModule>(*switching).engine();
        std::size_t blended = 0;
        double side_energy = 0.0;
        for (std::size_t i = 1024; i < left.size(); ++i) {
            float cl = left[i], cr = right[i];
            float gl = left[i], gr = right[i];
            float yl = left[i], yr = right[i];
            classic->process_stereo(std::span(&cl, 1), std::span(&cr, 1));
            studio->process_stereo(std::span(&gl, 1), std::span(&gr, 1));
            switching->process_stereo(std::span(&yl, 1), std::span(&yr, 1));
            if (engine.fade < 1.0f) {
                ASSERT_NEAR(yl, cl + (gl - cl) * engine.fade, 1e-6f) << int(key) << " " << i;
                ASSERT_NEAR(yr, cr + (gr - cr) * engine.fade, 1e-6f) << int(key) << " " << i;
                ++blended;
                side_energy += double{gr - cr} * (gr - cr);
            } else {
                ASSERT_EQ(yl, gl) << int(key) << " " << i;
                ASSERT_EQ(yr, gr) << int(key) << " " << i;
            }
        }
        EXPECT_GT(blended, 200u) << int(key);
        EXPECT_GT(side_energy, 1e-3) << int(key); // the two engines differ on the right
    }
}

TEST(EnvelopeModule, SensitivitySetsTheDetectorGain) {
    auto module = build(ModuleKey::Envelope);
    Controls controls(ModuleKey::Envelope);
    controls.set("sens", -40.0f).apply(*module);
    EXPECT_NEAR(as<EnvelopeModule>(*module).input_gain(), 100.0f, 1e-3f);
    controls.set("sens", 0.0f).apply(*module);
    EXPECT_EQ(as<EnvelopeModule>(*module).input_gain(), 1.0f);
}

TEST(EnvelopeModule, ADownSweepOpensAtTheTopAndFalls) {
    // A dry mix of 0 shows nothing; judge the sweep by how much of a bright tone passes.
    const auto brightness = [](float mode) {
        auto module = build(ModuleKey::Envelope);
        Controls(ModuleKey::Envelope).set("mode", mode).set("mix", 1.0f).apply(*module);
        std::vector<float> x = tone(2400, 0.05f, 1500.0f);
        module->process_mono(x);
        double energy = 0.0;
        for (std::size_t i = 1200; i < x.size(); ++i)
            energy += double{x[i]} * x[i];
        return energy;
    };
    EXPECT_GT(brightness(1.0f), 4.0 * brightness(0.0f)); // quiet input: Down stays near the top
}

/// The classic filter's complex gain at `hz`, wet only, heard through a tone too quiet to move
/// its detector (sensitivity 0 dB): the filter at rest. Half a second settles, one is measured.
std::complex<double> classic_filter_at_rest(rack::ModuleValues values, double hz) {
    const auto& descriptor = rack::module_descriptor(ModuleKey::Envelope);
    values[0] = 0.0f; // sens
    values[4] = 1.0f; // mix
    auto module = build(ModuleKey::Envelope);
    module->configure(values, descriptor);
    constexpr std::size_t settle = 24000;
    constexpr std::size_t measured = 48000;
    std::vector<float> x(settle + measured);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(
            1e-3 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    const std::vector<float> in = x;
    module->process_mono(x);
    std::complex<double> out_sum = 0.0;
    std::complex<double> in_sum = 0.0;
    for (std::size_t i = settle; i < x.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        const std::complex<double> e(std::cos(w), -std::sin(w));
        out_sum += double{x[i]} * e;
        in_sum += double{in[i]} * e;
    }
    return out_sum / in_sum;
}

/// The classic wah: a trapezoidal state-variable filter at `cutoff`, heard as its band output
/// driven by 0.35·res + 0.55 plus 0.68 of its low-pass, damped by 1 / (6.5·res + 0.7).
std::complex<double> classic_filter_model(double cutoff, double res, double hz) {
    const double omega =
        std::tan(std::numbers::pi * hz / rate) / std::tan(std::numbers::pi * cutoff / rate);
    const std::complex<double> s(0.0, omega);
    const double k = 1.0 / (6.5 * res + 0.7);
    return (0.68 + (0.35 * res + 0.55) * s) / (s * s + k * s + 1.0);
}

TEST(EnvelopeModule, ClassicUpSweepRestsOnA115HzFilter) {
    // At rest the Up sweep sits at its 115 Hz base whatever the range; below the cutoff the
    // low-pass share (0.68) is heard, around it the resonant band.
    for (const float res : {0.15f, 0.62f, 0.92f}) {
        for (const float range : {220.0f, 2800.0f}) {
            Controls controls(ModuleKey::Envelope);
            controls.set("res", res).set("range", range);
            for (const double hz : {20.0, 60.0, 100.0, 115.0, 130.0, 200.0, 500.0}) {
                const auto measured =
                    classic_filter_at_rest(controls.state.module(ModuleKey::Envelope).values, hz);
                const auto expected = classic_filter_model(115.0, res, hz);
                EXPECT_NEAR(std::abs(measured) / std::abs(expected), 1.0, 2e-3)
                    << "res " << res << ", range " << range << ", " << hz << " Hz";
            }
        }
    }
}

TEST(EnvelopeModule, ClassicDownSweepRestsAtTheRangeAbove115Hz) {
    // The Down sweep rests at the top of its travel, range + 115 Hz. A raw range outside the
    // module's 220 ..= 3200 Hz counts as its nearer end.
    const auto& descriptor = rack::module_descriptor(ModuleKey::Envelope);
    const struct {
        float range; // stored as is, not normalised
        double top;
    } cases[] = {
        {220.0f, 335.0},  {1450.0f, 1565.0}, {2800.0f, 2915.0}, {100.0f, 335.0},
        {-500.0f, 335.0}, {3200.0f, 3315.0}, {9000.0f, 3315.0},
    };
    for (const auto& c : cases) {
        rack::ModuleValues values = rack::default_rack_state().module(ModuleKey::Envelope).values;
        values[*rack::find_control_index(descriptor, "range")] = c.range;
        values[*rack::find_control_index(descriptor, "mode")] = 1.0f;
        for (const double ratio : {0.5, 1.0, 2.0}) {
            const double hz = c.top * ratio;
            const auto measured = classic_filter_at_rest(values, hz);
            const auto expected = classic_filter_model(c.top, 0.62, hz);
            EXPECT_NEAR(std::abs(measured) / std::abs(expected), 1.0, 2e-3)
                << "range " << c.range << " at " << hz << " Hz";
        }
    }
}

TEST(EnvelopeModule, ClassicDetectorRisesWithAThreeAndAHalfMillisecondAttack) {
    // A level held for one attack time (3.5 ms: 168 frames) charges the detector to 1 − 1/e of
    // it. From there the sweep falls back exactly as after that lower level held until settled:
    // a quiet tone sounds the same through both once the step's own ringing has died.
    const auto tail_after = [](float level, std::size_t held) {
        auto module = build(ModuleKey::Envelope);
        Controls(ModuleKey::Envelope)
            .set("sens", 0.0f)
            .set("res", 0.15f)
            .set("decay", 800.0f)
            .set("mix", 1.0f)
            .apply(*module);
        std::vector<float> x(held, level);
        const std::vector<float> probe = tone(4800, 1e-3f, 1000.0f);
        x.insert(x.end(), probe.begin(), probe.end());
        module->process_mono(x);
        return std::vector<float>(x.end() - 2400, x.end());
    };
    const auto burst = tail_after(1.0f, 168);
    const auto settled = tail_after(1.0f - std::exp(-1.0f), 9600);
    double loudest = 0.0;
    for (std::size_t i = 0; i < burst.size(); ++i) {
        ASSERT_NEAR(burst[i], settled[i], 1e-8) << i;
        loudest = std::max(loudest, double{std::fabs(burst[i])});
    }
    EXPECT_GT(loudest, 1e-4); // the probe is heard
}

/// The classic engine's answer to a unit impulse, wet only, its glides settled.
std::vector<float> classic_chorus_impulse_response(float depth) {
    auto module = build(ModuleKey::Chorus);
    Controls(ModuleKey::Chorus)
        .set("mix", 1.0f)
        .set("depth", depth)
        .set("rate", 0.05f)
        .apply(*module);
    module->reset();
    std::vector<float> l(1200, 0.0f), r(1200, 0.0f);
    l[0] = r[0] = 1.0f;
    module->process_stereo(l, r);
    EXPECT_EQ(l, r);
    return l;
}

/// Runs of non-zero samples: where each starts and what it sums to.
std::vector<std::pair<std::size_t, double>> echoes(const std::vector<float>& x) {
    std::vector<std::pair<std::size_t, double>> out;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] == 0.0f)
            continue;
        if (i == 0 || x[i - 1] == 0.0f)
            out.emplace_back(i, 0.0);
        out.back().second += x[i];
    }
    return out;
}

TEST(ChorusModule, ClassicVoicesEchoAtTwelveMillisecondsAndItsStretches) {
    // Without depth the three voices are plain echoes at 12 ms × 1, 1.27 and 1.54 (576,
    // 731.52 and 887.04 frames at 48 kHz), each a third of the wet signal.
    const auto x = classic_chorus_impulse_response(0.0f);
    const auto found = echoes(x);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].first, 576u);
    EXPECT_FLOAT_EQ(x[576], 1.0f / 3.0f); // a whole-frame delay needs no interpolation
    EXPECT_EQ(found[1].first, 730u);      // Catmull-Rom reads one frame either side
    EXPECT_EQ(found[2].first, 886u);
    for (const auto& [at, sum] : found)
        EXPECT_NEAR(sum, 1.0 / 3.0, 1e-5) << at;
}

TEST(ChorusModule, ClassicDepthSwingsTheVoicesByUpToFourAndAHalfMilliseconds) {
    // The voices' LFO phases are 3/4 of a cycle apart in thirds: at full depth the first
    // voice starts at its centre, the second at its peak (+4.5 ms) and the third at its
    // centre, falling.
    const auto found = echoes(classic_chorus_impulse_response(1.0f));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_NEAR(static_cast<double>(found[0].first), 576.0, 2.0);
    EXPECT_NEAR(static_cast<double>(found[1].first), 884.0, 3.0);
    EXPECT_NEAR(static_cast<double>(found[2].first), 946.0, 2.0);
    for (const auto& [at, sum] : found)
        EXPECT_NEAR(sum, 1.0 / 3.0, 0.02) << at;
}

TEST(ChorusModule, ClassicIsAMonoChorusOfTheMid) {
    auto module = build(ModuleKey::Chorus);
    Controls(ModuleKey::Chorus).apply(*module);
    std::vector<float> l = tone(1024, 0.4f), r = tone(1024, -0.3f, 120.0f);
    module->process_stereo(l, r);
    EXPECT_EQ(l, r);
}

TEST(ChorusModule, SoundsTheSameHoweverTheHostSplitsItsBlocks) {
    // Built for 1024-frame blocks: a longer call is worked in pieces of that size, and a host
    // that hands over a frame at a time must hear the same chorus.
    for (const float engine : {0.0f, 1.0f}) {
        const std::vector<float> in_l = tone(2500, 0.4f), in_r = tone(2500, 0.25f, 130.0f);
        const auto render = [&](std::initializer_list<std::size_t> calls) {
            auto module = build(ModuleKey::Chorus);
            Controls(ModuleKey::Chorus).set("engine", engine).set("mix", 1.0f).apply(*module);
            std::vector<float> l = in_l, r = in_r;
            std::size_t at = 0;
            for (const std::size_t count : calls) {
                module->process_stereo(std::span(l).subspan(at, count),
                                       std::span(r).subspan(at, count));
                at += count;
            }
            EXPECT_EQ(at, l.size());
            return std::pair{l, r};
        };
        const auto whole = render({2500});
        EXPECT_NE(whole.first, in_l) << engine;
        EXPECT_EQ(render({1, 1, 1022, 1024, 452}), whole) << engine;
        EXPECT_EQ(render({1024, 1024, 1, 451}), whole) << engine;
    }
}

TEST(ChorusModule, VoicesDepthAndTheEngineFade) {
    auto module = build(ModuleKey::Chorus);
    auto& chorus = as<ChorusModule>(*module);
    Controls controls(ModuleKey::Chorus);
    controls.set("voices", 0.0f).apply(*module);
    EXPECT_EQ(chorus.studio().chorus.settings.voices, 1);
    controls.set("voices", 3.0f).set("depth", 0.0f).set("excursion", 12.0f).apply(*module);
    EXPECT_EQ(chorus.studio().chorus.settings.voices, 4);
    EXPECT_EQ(chorus.studio().chorus.settings.excursion, 0.0);

    // Set before the first frame, the studio engine is heard at once.
    controls.set("engine", 1.0f).apply(*module);
    EXPECT_EQ(chorus.studio().fade.current, 1.0);
    controls.set("engine", 0.0f).apply(*module);
    std::vector<float> l = tone(1024, 0.2f), r = tone(1024, 0.2f);
    module->process_stereo(l, r);
    EXPECT_EQ(chorus.studio().fade.current, 0.0);
    // After playback has begun it glides with a 12 ms time constant.
    controls.set("engine", 1.0f).apply(*module);
    std::vector<float> l2 = tone(576, 0.2f), r2 = tone(576, 0.2f);
    module->process_stereo(l2, r2);
    EXPECT_NEAR(chorus.studio().fade.current, 1.0 - std::exp(-1.0), 0.01);
}

/// The studio chorus with its sweep at full depth over an 8 ms excursion from a 5 ms base.
Controls swept_studio_chorus(float voices) {
    Controls controls(ModuleKey::Chorus);
    controls.set("voices", voices).set("depth", 1.0f).set("excursion", 8.0f).set("base", 5.0f);
    return controls;
}

/// The studio engine's answer to a unit impulse on both channels, wet only and with the wet
/// cuts off, from a reset chorus whose LFO barely moves (0.05 Hz).
std::pair<std::vector<float>, std::vector<float>> studio_impulse_response(Controls controls) {
    auto module = build(ModuleKey::Chorus);
    controls.set("engine", 1.0f)
        .set("mix", 1.0f)
        .set("rate", 0.05f)
        .set("lowcut", 0.0f)
        .set("highcut", 0.0f)
        .set("width", 1.0f)
        .apply(*module);
    module->reset();
    std::vector<float> l(2400, 0.0f), r(2400, 0.0f);
    l[0] = r[0] = 1.0f;
    module->process_stereo(l, r);
    return {l, r};
}

/// Each echo of an impulse response: where its interpolated read sits (the centre of its
/// samples, which a cubic read of an impulse places at the fractional delay) and its sum.
std::vector<std::pair<double, double>> echo_centres(const std::vector<float>& x) {
    std::vector<std::pair<double, double>> out;
    double moment = 0.0;
    for (const auto& [at, sum] : echoes(x)) {
        moment = 0.0;
        double total = 0.0;
        for (std::size_t i = at; i < x.size() && x[i] != 0.0f; ++i) {
            moment += static_cast<double>(i) * double{x[i]};
            total += double{x[i]};
        }
        out.emplace_back(moment / total, sum);
    }
    return out;
}

/// Where a studio voice echoes an impulse: the frame n at which its read delay, the base plus
/// its tap plus the LFO's share of the excursion, reaches back to frame 0. The LFO runs at
/// 0.05 Hz from `phase` (cycles), pushed by the slow 0.17 Hz drift cycle: `drift_sine` times its
/// sine plus `drift_cosine` times its cosine, in cycles; `blend` moves it from a sine to a
/// triangle.
double studio_echo_frame(double base_ms, double tap_ms, double excursion_ms, double phase,
                         double drift_sine = 0.0, double drift_cosine = 0.0, double blend = 0.0) {
    double n = 0.0;
    for (int i = 0; i < 20; ++i) {
        const double d = 2.0 * std::numbers::pi * 0.17 * n / double{rate};
        const double at =
            phase + n * 0.05 / double{rate} + drift_sine * std::sin(d) + drift_cosine * std::cos(d);
        const double sine = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * at);
        const double triangle = 2.0 * std::fabs(at + 0.25 - std::round(at + 0.25));
        const double lfo = sine + (triangle - sine) * blend;
        n = (base_ms + tap_ms + lfo * excursion_ms) * double{rate} / 1000.0;
    }
    return n;
}

TEST(ChorusModule, StudioTapSpreadSpacesTheVoicesEchoes) {
    // Without depth each voice is a plain echo at the base delay plus its share of the tap
    // spread (0, 1, 1/3 and 2/3 for voices one to four), each an equal part of the wet signal.
    const struct {
        float voices; // the option index
        float tap_spread;
        std::vector<double> taps; // ms after the base, in time order
    } cases[] = {
        {1.0f, 3.0f, {0.0, 3.0}},
        {1.0f, 11.0f, {0.0, 11.0}},
        {3.0f, 12.0f, {0.0, 4.0, 8.0, 12.0}},
    };
    for (const auto& c : cases) {
        Controls controls(ModuleKey::Chorus);
        controls.set("voices", c.voices)
            .set("depth", 0.0f)
            .set("base", 5.0f)
            .set("tap_spread", c.tap_spread);
        const auto [l, r] = studio_impulse_response(controls);
        EXPECT_EQ(l, r);
        const auto found = echo_centres(l);
        ASSERT_EQ(found.size(), c.taps.size()) << c.tap_spread;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(found[i].first, studio_echo_frame(5.0, c.taps[i], 0.0, 0.0), 0.01)
                << "tap spread " << c.tap_spread << ", echo " << i;
            EXPECT_NEAR(found[i].second, 1.0 / static_cast<double>(c.taps.size()), 1e-4)
                << "tap spread " << c.tap_spread << ", echo " << i;
        }
    }
}

TEST(ChorusModule, StudioWetGainScalesTheWetSignalInDecibels) {
    for (const float db : {-12.0f, 0.0f, 7.0f}) {
        Controls controls(ModuleKey::Chorus);
        controls.set("voices", 0.0f).set("depth", 0.0f).set("wet_gain", db);
        const auto [l, r] = studio_impulse_response(controls);
        const auto found = echo_centres(l);
        ASSERT_EQ(found.size(), 1u) << db;
        EXPECT_NEAR(found[0].second, std::pow(10.0, db / 20.0), 1e-4) << db;
        EXPECT_EQ(l, r) << db;
    }
}

TEST(ChorusModule, StudioStereoPhaseOffsetsTheRightChannelsLfo) {
    // One voice swept over 8 ms: the left channel reads the LFO at its start (the middle of the
    // sweep), the right channel the stereo phase further on.
    for (const float degrees : {0.0f, 30.0f, 90.0f, 150.0f}) {
        Controls controls = swept_studio_chorus(0.0f);
        controls.set("drift", 0.0f).set("phase", degrees);
        const auto [l, r] = studio_impulse_response(controls);
        const auto left = echo_centres(l);
        const auto right = echo_centres(r);
        ASSERT_EQ(left.size(), 1u) << degrees;
        ASSERT_EQ(right.size(), 1u) << degrees;
        EXPECT_NEAR(left[0].first, studio_echo_frame(5.0, 0.0, 8.0, 0.0), 0.05) << degrees;
        EXPECT_NEAR(right[0].first, studio_echo_frame(5.0, 0.0, 8.0, degrees / 360.0), 0.05)
            << degrees;
    }
}

TEST(ChorusModule, StudioDriftPushesTheSecondVoicesLfoAhead) {
    // The drift pushes the voices' LFOs by 0.055 × drift cycles times the sine (first voice)
    // and the cosine (second voice) of a slow cycle: at its start the second voice is pushed
    // ahead and the first barely moves. With no voice phase spread both would otherwise start
    // mid-sweep.
    for (const float drift : {0.0f, 0.6f, 1.0f}) {
        Controls controls = swept_studio_chorus(1.0f);
        controls.set("tap_spread", 10.0f)
            .set("spread", 0.0f)
            .set("phase", 0.0f)
            .set("drift", drift);
        const auto [l, r] = studio_impulse_response(controls);
        EXPECT_EQ(l, r) << drift;
        const auto found = echo_centres(l);
        ASSERT_EQ(found.size(), 2u) << drift;
        const double push = 0.055 * drift;
        EXPECT_NEAR(found[0].first, studio_echo_frame(5.0, 0.0, 8.0, 0.0, push), 0.05) << drift;
        EXPECT_NEAR(found[1].first, studio_echo_frame(5.0, 10.0, 8.0, 0.0, 0.0, push), 0.05)
            << drift;
    }
}

TEST(ChorusModule, StudioSpreadStartsTheVoicesApartAndWaveBendsTheSweepToATriangle) {
    // The second voice's LFO starts half the voice phase spread ahead of the first's.
    for (const float spread : {0.0f, 0.25f, 0.5f}) {
        Controls controls = swept_studio_chorus(1.0f);
        controls.set("tap_spread", 10.0f)
            .set("spread", spread)
            .set("phase", 0.0f)
            .set("drift", 0.0f);
        const auto found = echo_centres(studio_impulse_response(controls).first);
        ASSERT_EQ(found.size(), 2u) << spread;
        EXPECT_NEAR(found[0].first, studio_echo_frame(5.0, 0.0, 8.0, 0.0), 0.05) << spread;
        EXPECT_NEAR(found[1].first, studio_echo_frame(5.0, 10.0, 8.0, 0.5 * spread), 0.05)
            << spread;
    }
    // A twelfth of a cycle into the sweep (the right channel at 30°) the sine stands at 3/4 of
    // the excursion and the triangle at 2/3.
    for (const float wave : {0.0f, 0.5f, 1.0f}) {
        Controls controls = swept_studio_chorus(0.0f);
        controls.set("drift", 0.0f).set("phase", 30.0f).set("wave", wave);
        const auto right = echo_centres(studio_impulse_response(controls).second);
        ASSERT_EQ(right.size(), 1u) << wave;
        EXPECT_NEAR(right[0].first, studio_echo_frame(5.0, 0.0, 8.0, 1.0 / 12.0, 0.0, 0.0, wave),
                    0.05)
            << wave;
    }
}

TEST(GraphModules, AnUnchangedConfigureSendsNothing) {
    auto dynamic_eq = build(ModuleKey::DynamicEq);
    Controls controls(ModuleKey::DynamicEq);
    controls.set("freq", 400.0f).apply(*dynamic_eq);
    EXPECT_TRUE(as<DynamicEqModule>(*dynamic_eq).last_configure_changed());
    controls.apply(*dynamic_eq);
    EXPECT_FALSE(as<DynamicEqModule>(*dynamic_eq).last_configure_changed());

    auto expander = build(ModuleKey::Expander);
    Controls(ModuleKey::Expander).apply(*expander);
    Controls(ModuleKey::Expander).apply(*expander);
    EXPECT_FALSE(as<ExpanderModule>(*expander).last_configure_changed());
    // The key filters at their off defaults reach the graph as 0.
    const auto& values = as<ExpanderModule>(*expander).graph().values;
    const auto& descriptor = rack::module_descriptor(ModuleKey::Expander);
    for (std::size_t i = 0; i < descriptor.controls.size(); ++i) {
        if (descriptor.controls[i].off_at_default) {
            EXPECT_EQ(values[i], 0.0f) << descriptor.controls[i].id;
        }
    }
}

TEST(GraphModules, MonoFormRunsTheStereoGraphOnEqualChannels) {
    auto mono_module = build(ModuleKey::DynamicEq);
    auto stereo_module = build(ModuleKey::DynamicEq);
    Controls controls(ModuleKey::DynamicEq);
    controls.set("freq", 120.0f).apply(*mono_module);
    controls.apply(*stereo_module);
    std::vector<float> mono = tone(2048, 0.6f);
    std::vector<float> l = mono, r = mono;
    mono_module->process_mono(mono);
    stereo_module->process_stereo(l, r);
    EXPECT_EQ(mono, l);
}

} // namespace
