#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bass/modules/processors.hpp"
#include "dsp/denormals.hpp"
#include "fx/cabinet/response.hpp"
#include "rack/bass/rack/state.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using rack::ChannelMode;
using rack::ModuleKey;
using namespace rack::modules;

constexpr float rate = 48000.0f;
constexpr std::uint32_t block = 1024;

/// A module's default values with some controls changed.
struct Controls {
    ModuleKey key;
    rack::RackState state = rack::default_rack_state();
    explicit Controls(ModuleKey k) : key(k) {}
    Controls& set(std::string_view id, float value) {
        EXPECT_TRUE(state.set(key, id, value)) << id;
        return *this;
    }
    [[nodiscard]] const rack::ModuleValues& values() const { return state.module(key).values; }
    void apply(rack::RackModule& module) const {
        module.configure(values(), rack::module_descriptor(key));
    }
};

std::unique_ptr<rack::RackModule> build(ModuleKey key, float sample_rate = rate) {
    auto module = rack::instantiate_rack_module(key, block, sample_rate);
    EXPECT_TRUE(module.has_value()) << (module ? "" : module.error().message());
    return module ? std::move(*module) : nullptr;
}

template <class T> T& as(rack::RackModule& module) {
    return dynamic_cast<T&>(module);
}

/// A deterministic bass-like test signal: a decaying 55 Hz tone with a little noise.
std::vector<float> bass_signal(std::size_t n, float amplitude = 0.5f) {
    std::vector<float> out(n);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const float t = static_cast<float>(i) / rate;
        out[i] = amplitude * (std::sin(6.2831853f * 55.0f * t) * std::exp(-1.5f * t) +
                              0.05f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f));
    }
    return out;
}

/// A sine of `hz` at `amplitude`, starting at phase 0.
std::vector<float> sine(std::size_t n, double hz, double amplitude) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz *
                                                         static_cast<double>(i) / double{rate}));
    return out;
}

/// The complex amplitude of `hz` in the last `count` samples of `x` (a whole number of cycles
/// when hz × count / rate is whole).
std::complex<double> phasor(const std::vector<float>& x, double hz, std::size_t count) {
    std::complex<double> sum = 0.0;
    for (std::size_t i = x.size() - count; i < x.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / double{rate};
        sum += double{x[i]} * std::complex<double>(std::cos(w), -std::sin(w));
    }
    return 2.0 * sum / static_cast<double>(count);
}

/// The level in dB at `hz` of what a mono module makes of a quiet sine: one second settles,
/// the next is measured.
double sine_gain_db(rack::RackModule& module, double hz, double amplitude = 1e-3) {
    const std::vector<float> in = sine(2 * 48000, hz, amplitude);
    std::vector<float> out = in;
    module.process_mono(out);
    return 20.0 * std::log10(std::abs(phasor(out, hz, 48000)) / std::abs(phasor(in, hz, 48000)));
}

/// The response of single-precision biquad coefficients at `hz`.
std::complex<double> biquad_response(const dsp::BiquadCoefficientsF32& c, double hz) {
    const double w = 2.0 * std::numbers::pi * hz / double{rate};
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (double{c.b0} + double{c.b1} * z1 + double{c.b2} * z2) /
           (1.0 + double{c.a1} * z1 + double{c.a2} * z2);
}

/// The gain in dB of single-precision biquad coefficients at `hz`.
double biquad_gain_db(const dsp::BiquadCoefficientsF32& c, double hz) {
    return 20.0 * std::log10(std::abs(biquad_response(c, hz)));
}

/// The rack's tone filters as analog prototypes (the usual shelf, peak and high-pass forms with
/// gain A² = 10^(dB/20)); the bilinear transform prewarped at the corner gives the digital
/// response, so this is exact at every frequency.
enum class Tone { LowShelf, Peak, HighShelf, HighPass };
double tone_filter_db(Tone shape, double corner, double db, double q, double hz) {
    const std::complex<double> s(0.0, std::tan(std::numbers::pi * hz / double{rate}) /
                                          std::tan(std::numbers::pi * corner / double{rate}));
    const double a = std::pow(10.0, db / 40.0);
    const double r = std::sqrt(a) / q;
    std::complex<double> h;
    switch (shape) {
    case Tone::LowShelf:
        h = a * (s * s + r * s + a) / (a * s * s + r * s + 1.0);
        break;
    case Tone::Peak:
        h = (s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0);
        break;
    case Tone::HighShelf:
        h = a * (a * s * s + r * s + 1.0) / (s * s + r * s + a);
        break;
    case Tone::HighPass:
        h = s * s / (s * s + s / q + 1.0);
        break;
    }
    return 20.0 * std::log10(std::abs(h));
}

// Every key in key order, with its channel mode.
const struct {
    ModuleKey key;
    ChannelMode mode;
} all_modules[] = {
    {ModuleKey::Gate, ChannelMode::Mono},
    {ModuleKey::Comp, ChannelMode::Both},
    {ModuleKey::Drive, ChannelMode::Mono},
    {ModuleKey::Eq, ChannelMode::Mono},
    {ModuleKey::Octave, ChannelMode::Both},
    {ModuleKey::Chorus, ChannelMode::Stereo},
    {ModuleKey::Cab, ChannelMode::Mono},
    {ModuleKey::Delay, ChannelMode::Stereo},
    {ModuleKey::Reverb, ChannelMode::Stereo},
    {ModuleKey::Envelope, ChannelMode::Both},
    {ModuleKey::Preamp, ChannelMode::Mono},
    {ModuleKey::Limiter, ChannelMode::Stereo},
    {ModuleKey::DynamicEq, ChannelMode::Both},
    {ModuleKey::Expander, ChannelMode::Both},
    {ModuleKey::AcousticRoom, ChannelMode::Stereo},
    {ModuleKey::StereoImage, ChannelMode::Stereo},
};

// Every processor clamps its rate to 8 … 384 kHz, so a rate above that range still builds
// every module, configured from the default rack and playing finite sound; the modules that are
// one effect graph each play exactly what they play at 384 kHz.
TEST(RackModules, EveryModuleBuildsAboveThe384KilohertzRateAsAt384) {
    const std::vector<float> in = bass_signal(4096);
    for (std::size_t k = 0; k < rack::module_count; ++k) {
        const auto key = static_cast<ModuleKey>(k);
        std::vector<float> outs[2];
        const float rates[2] = {384000.0f, 400000.0f};
        for (std::size_t r = 0; r < 2; ++r) {
            auto module = rack::instantiate_rack_module(key, block, rates[r]);
            ASSERT_TRUE(module.has_value())
                << k << " at " << rates[r] << ": " << module.error().message();
            Controls(key).apply(**module);
            outs[r] = in;
            for (std::size_t at = 0; at < outs[r].size(); at += block)
                (*module)->process_mono(std::span(outs[r]).subspan(at, block));
            for (const float x : outs[r])
                ASSERT_TRUE(std::isfinite(x)) << k << " at " << rates[r];
        }
        const bool graph = key == ModuleKey::DynamicEq || key == ModuleKey::Expander ||
                           key == ModuleKey::AcousticRoom || key == ModuleKey::StereoImage;
        if (graph) {
            EXPECT_EQ(outs[0], outs[1]) << k;
        }
    }
}

TEST(RackModules, ChannelModesAndTheOtherFormLeftAlone) {
    ASSERT_EQ(std::size(all_modules), rack::module_count);
    for (const auto& c : all_modules) {
        auto module = build(c.key);
        ASSERT_TRUE(module);
        EXPECT_EQ(module->channel_mode(), c.mode) << static_cast<int>(c.key);
        Controls(c.key).apply(*module);
        const std::vector<float> input = bass_signal(256);
        std::vector<float> left = input;
        std::vector<float> right = input;
        if (c.mode == ChannelMode::Mono) {
            module->process_stereo(left, right);
            EXPECT_EQ(left, input);
            EXPECT_EQ(right, input);
        }
        if (c.mode == ChannelMode::Stereo) {
            module->process_mono(left);
            EXPECT_EQ(left, input);
        }
    }
}

// The chain hands each module a slice of its longer block buffers: a module writes the frames
// of the slice and leaves the samples after it alone.
TEST(RackModules, ProcessingWritesOnlyTheFramesOfTheSlice) {
    constexpr std::size_t frames = 256;
    constexpr float mark = 0.25f;
    for (const auto& c : all_modules) {
        auto module = build(c.key);
        ASSERT_TRUE(module);
        Controls(c.key).apply(*module);
        std::vector<float> left = bass_signal(frames + 1);
        std::vector<float> right = bass_signal(frames + 1, 0.3f);
        left[frames] = mark;
        right[frames] = -mark;
        if (c.mode != ChannelMode::Stereo) {
            module->process_mono(std::span(left).first(frames));
            EXPECT_EQ(left[frames], mark) << static_cast<int>(c.key);
        }
        if (c.mode != ChannelMode::Mono) {
            module->process_stereo(std::span(left).first(frames), std::span(right).first(frames));
            EXPECT_EQ(left[frames], mark) << static_cast<int>(c.key);
            EXPECT_EQ(right[frames], -mark) << static_cast<int>(c.key);
        }
    }
}

TEST(RackModules, AfterResetSilenceGivesSilence) {
    for (const auto& c : all_modules) {
        auto module = build(c.key);
        ASSERT_TRUE(module);
        Controls controls(c.key);
        // Turn up what keeps tails: feedback, long decays, full mixes.
        if (c.key == ModuleKey::Delay)
            controls.set("feedback", 0.9f).set("mix", 1.0f);
        if (c.key == ModuleKey::Reverb)
            controls.set("decay", 1.0f).set("mix", 1.0f);
        if (c.key == ModuleKey::Octave || c.key == ModuleKey::Envelope ||
            c.key == ModuleKey::Chorus)
            controls.set("engine", 1.0f); // the studio engine keeps its own state
        controls.apply(*module);
        std::vector<float> left = bass_signal(4096, 0.9f);
        std::vector<float> right = bass_signal(4096, 0.7f);
        for (std::size_t at = 0; at < left.size(); at += block) {
            const auto l = std::span(left).subspan(at, block);
            const auto r = std::span(right).subspan(at, block);
            if (c.mode == ChannelMode::Stereo)
                module->process_stereo(l, r);
            else
                module->process_mono(l);
        }
        module->reset();
        std::vector<float> silence_l(4096, 0.0f);
        std::vector<float> silence_r(4096, 0.0f);
        for (std::size_t at = 0; at < silence_l.size(); at += block) {
            const auto l = std::span(silence_l).subspan(at, block);
            const auto r = std::span(silence_r).subspan(at, block);
            if (c.mode == ChannelMode::Stereo)
                module->process_stereo(l, r);
            else
                module->process_mono(l);
        }
        const auto loud = [](float x) { return x != 0.0f; };
        EXPECT_EQ(std::ranges::count_if(silence_l, loud), 0) << static_cast<int>(c.key);
        EXPECT_EQ(std::ranges::count_if(silence_r, loud), 0) << static_cast<int>(c.key);
    }
}

TEST(RackModules, ProcessingAndReadingsNeverAllocate) {
    for (const auto& c : all_modules) {
        auto module = build(c.key);
        ASSERT_TRUE(module);
        Controls(c.key).apply(*module);
        std::vector<float> left = bass_signal(block);
        std::vector<float> right = bass_signal(block);
        const std::size_t n = test_support::count_allocations([&] {
            module->process_mono(left);
            module->process_stereo(left, right);
            static_cast<void>(module->gain_reduction_db());
            static_cast<void>(module->meter_a());
            static_cast<void>(module->meter_b());
            module->reset();
        });
        EXPECT_EQ(n, 0u) << static_cast<int>(c.key);
    }
}

TEST(GateModule, ModeChoosesTheSettingsRecord) {
    GateModule gate(rate);
    Controls controls(ModuleKey::Gate);
    controls.set("threshold", -50.0f).set("release", 200.0f).set("mode", 1.0f).apply(gate);
    const auto& hard = gate.gate().settings;
    EXPECT_EQ(hard.threshold_db, -50.0f);
    EXPECT_EQ(hard.release_ms, 200.0f);
    EXPECT_EQ(hard.hysteresis_db, 1.0f);
    EXPECT_EQ(hard.attack_ms, 0.3f);
    EXPECT_EQ(hard.hold_ms, 0.0f);
    EXPECT_EQ(hard.range_db, 90.0f);
    EXPECT_EQ(hard.detector_decay_ms, 8.0f);
    controls.set("mode", 0.0f).apply(gate);
    const auto& soft = gate.gate().settings;
    EXPECT_EQ(soft.hysteresis_db, 5.0f);
    EXPECT_EQ(soft.attack_ms, 1.5f);
    EXPECT_EQ(soft.hold_ms, 35.0f);
    EXPECT_EQ(soft.range_db, 90.0f);
    EXPECT_EQ(soft.detector_decay_ms, 22.0f);
}

TEST(CompModule, BlendZeroPassesTheInputAndListenPassesTheKey) {
    const std::vector<float> input = bass_signal(4096, 0.9f);
    {
        CompModule comp(rate);
        Controls(ModuleKey::Comp).set("blend", 0.0f).set("ratio", 10.0f).apply(comp);
        std::vector<float> out = input;
        comp.process_mono(out);
        EXPECT_EQ(out, input);
        EXPECT_GT(comp.gain_reduction_db(), 0.0f); // the detector still works
    }
    {
        // Listening to a high-passed key: once the listen mix is 1 the output is the key.
        CompModule comp(rate);
        Controls(ModuleKey::Comp).set("listen", 1.0f).set("key_hp", 1000.0f).apply(comp);
        // A twin of the configured compressor shows the key itself: once the listen fade has
        // arrived the module passes it sample for sample, not a mix that rounds near it.
        fx::Compressor twin = comp.compressor();
        std::vector<float> out = input;
        comp.process_mono(out);
        EXPECT_EQ(comp.compressor().listen.current, 1.0);
        std::size_t keyed = 0;
        for (std::size_t i = 0; i < input.size(); ++i) {
            const fx::CompressorFrame f = fx::process_compressor(twin, input[i], input[i]);
            if (f.listen == 1.0f) {
                ASSERT_EQ(out[i], f.sidechain_left) << i;
                ++keyed;
            }
        }
        EXPECT_GT(keyed, 2048u);
        double low_energy = 0.0;
        double in_energy = 0.0;
        for (std::size_t i = 2048; i < out.size(); ++i) {
            low_energy += double{out[i]} * out[i];
            in_energy += double{input[i]} * input[i];
        }
        EXPECT_LT(low_energy, 0.1 * in_energy); // the 55 Hz fundamental is filtered away
    }
}

// While the listen switch fades, each sample is the module's output moved towards the key by the
// fade's share; with blend 0 that output is the input itself.
TEST(CompModule, TheListenFadeMixesTheOutputTowardsTheKey) {
    const std::vector<float> input = bass_signal(4096, 0.9f);
    CompModule comp(rate);
    Controls controls(ModuleKey::Comp);
    controls.set("blend", 0.0f).set("key_hp", 1000.0f).apply(comp);
    std::vector<float> warm(input.begin(), input.begin() + 1024);
    comp.process_mono(warm); // started: switching listen on now fades
    controls.set("listen", 1.0f).apply(comp);
    fx::Compressor twin = comp.compressor();
    std::vector<float> out(input.begin() + 1024, input.end());
    comp.process_mono(out);
    std::size_t faded = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const fx::CompressorFrame f =
            fx::process_compressor(twin, input[1024 + i], input[1024 + i]);
        if (f.listen > 0.0f && f.listen < 1.0f) {
            ASSERT_FLOAT_EQ(out[i], f.input_left + (f.sidechain_left - f.input_left) * f.listen)
                << i;
            ++faded;
        }
    }
    EXPECT_GT(faded, 100u); // about 8 ms of fade
}

TEST(CompModule, MonoChannelsSumTheImageAndStereoKeepsIt) {
    // Blend 0 leaves only the module's input stage: "Mono" folds both channels to their mid,
    // "Stereo" passes each as it came.
    const std::vector<float> in_l = bass_signal(2048, 0.6f), in_r = bass_signal(2048, -0.2f);
    for (const float channels : {0.0f, 1.0f}) {
        CompModule comp(rate);
        Controls(ModuleKey::Comp).set("blend", 0.0f).set("channels", channels).apply(comp);
        std::vector<float> l = in_l, r = in_r;
        comp.process_stereo(l, r);
        for (std::size_t i = 0; i < l.size(); ++i) {
            if (channels == 0.0f) {
                const auto mid = static_cast<float>((double{in_l[i]} + double{in_r[i]}) / 2.0);
                ASSERT_EQ(l[i], mid) << i;
                ASSERT_EQ(r[i], mid) << i;
            } else {
                ASSERT_EQ(l[i], in_l[i]) << i;
                ASSERT_EQ(r[i], in_r[i]) << i;
            }
        }
    }
}

TEST(CompModule, BlendOneWithoutMakeupIsAPlainCompressor) {
    CompModule comp(rate);
    Controls(ModuleKey::Comp).set("makeup", 0.0f).set("threshold", -30.0f).apply(comp);
    std::vector<float> out(2048, 0.8f);
    comp.process_mono(out);
    EXPECT_LT(out.back(), 0.8f);
    EXPECT_GT(comp.gain_reduction_db(), 0.0f);
    EXPECT_NEAR(out.back(), 0.8f * std::pow(10.0f, -comp.gain_reduction_db() / 20.0f), 1e-4f);
}

TEST(CompModule, KneeScaleWidensTheSoftKneeInSixDecibelSteps) {
    // A steady level settles on the static curve: ratio 4 at a -20 dB threshold, with a soft
    // knee 6 dB wide per unit of knee scale, centred on the threshold. Inside the knee the
    // reduction is 3/4 · (over + W/2)² / (2W); outside it, 3/4 of the level over the threshold.
    const struct {
        float knee_scale;
        float over_db; // the level above the threshold
        double reduction_db;
    } cases[] = {
        {0.0f, 0.0f, 0.0},     // a hard knee: nothing at the threshold
        {0.5f, 0.0f, 0.28125}, // W = 3: 3/4 · 1.5² / 6
        {1.0f, 0.0f, 0.5625},  // W = 6
        {2.0f, 0.0f, 1.125},   // W = 12
        {4.0f, 0.0f, 2.25},    // W = 24, the widest
        {1.0f, 2.0f, 1.5625},  // inside the 6 dB knee: 3/4 · 5² / 12
        {0.5f, 2.0f, 1.5},     // past the 3 dB knee: 3/4 · 2
        {1.0f, -2.0f, 0.0625}, // below the threshold, inside the knee: 3/4 · 1² / 12
        {0.5f, -2.0f, 0.0},    // below the narrower knee: untouched
    };
    for (const auto& c : cases) {
        CompModule comp(rate);
        Controls(ModuleKey::Comp)
            .set("threshold", -20.0f)
            .set("ratio", 4.0f)
            .set("makeup", 0.0f)
            .set("knee_scale", c.knee_scale)
            .apply(comp);
        const float level = std::pow(10.0f, (-20.0f + c.over_db) / 20.0f);
        std::vector<float> out(48000, level);
        comp.process_mono(out);
        EXPECT_NEAR(-20.0 * std::log10(out.back() / level), c.reduction_db, 2e-3)
            << "knee scale " << c.knee_scale << ", " << c.over_db << " dB over";
        EXPECT_NEAR(comp.gain_reduction_db(), c.reduction_db, 2e-3) << c.knee_scale;
    }
}

TEST(LimiterModule, ThresholdSetsTheCeilingAndLevelScalesAfterIt) {
    const struct {
        float threshold;
        float ceiling;
    } cases[] = {{0.0f, 1.0f}, {-30.0f, 0.0316f}, {-9.0f, 0.3548f}};
    for (const auto& c : cases) {
        LimiterModule limiter(rate);
        Controls(ModuleKey::Limiter).set("threshold", c.threshold).apply(limiter);
        EXPECT_NEAR(limiter.stage().guard.ceiling, c.ceiling, 1e-4f) << c.threshold;
    }
    LimiterModule limiter(rate);
    Controls(ModuleKey::Limiter).set("threshold", 0.0f).set("level", 12.0f).apply(limiter);
    std::vector<float> left(64, 1.5f);
    std::vector<float> right(64, -1.5f);
    limiter.process_stereo(left, right);
    EXPECT_NEAR(left.back(), 3.981f, 1e-3f); // above the ceiling: the master guard catches it
    EXPECT_NEAR(right.back(), -3.981f, 1e-3f);
    EXPECT_NEAR(limiter.gain_reduction_db(), 20.0f * std::log10(1.5f), 1e-4f);
    LimiterModule quiet(rate);
    EXPECT_EQ(quiet.gain_reduction_db(), 0.0f);
}

TEST(LimiterModule, AGainFlushedToZeroReadsTheFullSixtyDecibels) {
    // The audio thread flushes subnormals to zero. A sample so loud that the guard's gain would
    // be subnormal leaves the gain at exactly 0: the frame is silenced and the reduction reads
    // the meters' 60 dB floor, not an infinite one.
    LimiterModule limiter(rate);
    Controls(ModuleKey::Limiter).apply(limiter);
    std::vector<float> left(64, 0.1f);
    std::vector<float> right(64, 0.1f);
    left.back() = 3.0e38f;
    {
        const dsp::FlushDenormals flush;
        limiter.process_stereo(left, right);
    }
    EXPECT_EQ(limiter.stage().guard.gain, 0.0f);
    EXPECT_EQ(left.back(), 0.0f);
    EXPECT_EQ(right.back(), 0.0f);
    EXPECT_EQ(limiter.gain_reduction_db(), 60.0f);
}

TEST(DriveModule, BlendZeroIsTheInputDelayedByItsLatency) {
    DriveModule drive(block, rate);
    Controls(ModuleKey::Drive).set("blend", 0.0f).apply(drive);
    EXPECT_EQ(drive.latency(), 42u);
    const std::vector<float> input = bass_signal(3000);
    std::vector<float> out = input;
    drive.process_mono(out);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i < 42 ? 0.0f : input[i - 42]) << i;
}

TEST(DriveModule, BlendMixesAlignedPathsAndLongCallsMatchShortOnes) {
    const std::vector<float> input = bass_signal(3000);
    const auto run = [&](float blend, std::size_t piece) {
        DriveModule drive(block, rate);
        Controls(ModuleKey::Drive).set("blend", blend).apply(drive);
        std::vector<float> out = input;
        for (std::size_t at = 0; at < out.size(); at += piece)
            drive.process_mono(std::span(out).subspan(at, std::min(piece, out.size() - at)));
        return out;
    };
    const auto dry = run(0.0f, 3000);
    const auto wet = run(1.0f, 3000);
    const auto half = run(0.5f, 3000);
    EXPECT_EQ(run(1.0f, 100), wet); // a call beyond the dry buffer is cut into chunks
    EXPECT_EQ(run(0.5f, 1024), half);
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(half[i], (dry[i] + wet[i]) * 0.5f, 1e-6f) << i;
}

TEST(DriveModule, ModeRoundsToFuzz) {
    DriveModule drive(block, rate);
    rack::ModuleValues values = rack::default_rack_state().module(ModuleKey::Drive).values;
    values[3] = 2.6f; // a raw, unrounded mode
    drive.configure(values, rack::module_descriptor(ModuleKey::Drive));
    EXPECT_EQ(drive.settings().curve, fx::DriveCurve::fuzz);
    EXPECT_EQ(drive.settings().shelf_frequency, 1100.0f);
    EXPECT_EQ(drive.settings().peak_gain_db, 5.0f);
    EXPECT_EQ(drive.settings().oversampling, fx::OversamplingMode::four_times);
    Controls(ModuleKey::Drive).set("mode", 0.0f).apply(drive);
    EXPECT_EQ(drive.settings().curve, fx::DriveCurve::tanh_antialiased);
    EXPECT_EQ(drive.settings().bias, 0.06f);
    EXPECT_EQ(drive.settings().shelf_frequency, 820.0f);
}

TEST(DriveModule, ToneTiltsA14DecibelHighShelf) {
    // Wet only and barely driven, so the curve is nearly linear: against tone 0.5 (flat), tone 1
    // lifts and tone 0 cuts the highs by up to 14 dB on a shelf at 820 Hz (half the depth at the
    // corner); Fuzz moves the shelf to 1100 Hz.
    const auto level = [](float mode, float tone, double hz) {
        DriveModule drive(block, rate);
        Controls(ModuleKey::Drive)
            .set("drive", 0.0f)
            .set("blend", 1.0f)
            .set("mode", mode)
            .set("tone", tone)
            .apply(drive);
        return sine_gain_db(drive, hz);
    };
    const struct {
        float mode;
        float tone;
        double hz;
        double shelf_hz;
        double shelf_db;
    } cases[] = {
        {0.0f, 1.0f, 820.0, 820.0, 14.0},   {0.0f, 0.0f, 820.0, 820.0, -14.0},
        {0.0f, 1.0f, 12000.0, 820.0, 14.0}, {0.0f, 0.0f, 12000.0, 820.0, -14.0},
        {0.0f, 0.75f, 12000.0, 820.0, 7.0}, {0.0f, 1.0f, 200.0, 820.0, 14.0},
        {3.0f, 1.0f, 1100.0, 1100.0, 14.0}, {3.0f, 0.0f, 6000.0, 1100.0, -14.0},
    };
    for (const auto& c : cases) {
        const double expected =
            biquad_gain_db(dsp::design_high_shelf_f32(static_cast<float>(c.shelf_hz),
                                                      static_cast<float>(c.shelf_db), rate, 0.707f),
                           c.hz);
        EXPECT_NEAR(level(c.mode, c.tone, c.hz) - level(c.mode, 0.5f, c.hz), expected, 0.02)
            << "mode " << c.mode << ", tone " << c.tone << " at " << c.hz << " Hz";
    }
}

TEST(DriveModule, FuzzLiftsA5DecibelBumpCentredOn520Hz) {
    // Barely driven, the fuzz is its peaking filter between two gains (0.85 × 3.2 in all): the
    // bump is 5 dB high at 520 Hz and falls alike an octave either side.
    const auto level = [](double hz) {
        DriveModule drive(block, rate);
        Controls(ModuleKey::Drive)
            .set("drive", 0.0f)
            .set("blend", 1.0f)
            .set("mode", 3.0f)
            .apply(drive);
        return sine_gain_db(drive, hz);
    };
    const double slope_db = 20.0 * std::log10(0.85 * 3.2);
    EXPECT_NEAR(level(520.0) - slope_db, 5.0, 0.02);
    // The 10 Hz DC blocker takes 0.03 dB off at 130 Hz.
    EXPECT_NEAR(level(260.0), level(1040.0), 0.01);
    EXPECT_NEAR(level(130.0), level(2080.0), 0.04);
    EXPECT_LT(level(1040.0) - slope_db, 4.0);
}

TEST(DriveModule, SilenceStaysSilentInEveryMode) {
    // Only Warm is biased, and its curve takes the bias back out; the other curves are unbiased.
    // Configured and reset, as the chain prepares it.
    for (const float mode : {0.0f, 1.0f, 2.0f, 3.0f}) {
        DriveModule drive(block, rate);
        Controls(ModuleKey::Drive)
            .set("mode", mode)
            .set("drive", 28.0f)
            .set("blend", 1.0f)
            .apply(drive);
        drive.reset();
        std::vector<float> out(4096, 0.0f);
        drive.process_mono(out);
        EXPECT_TRUE(std::ranges::all_of(out, [](float x) { return x == 0.0f; })) << mode;
    }
}

bool is_flat(const BiquadSection& s) {
    const auto& c = s.coefficients;
    return std::fabs(c.b0 - 1.0f) < 1e-6f && std::fabs(c.b1 - c.a1) < 1e-6f &&
           std::fabs(c.b2 - c.a2) < 1e-6f;
}

TEST(PreampModule, CleanDiWithFlatTonesDesignsFlatBands) {
    PreampModule preamp(rate);
    Controls(ModuleKey::Preamp)
        .set("voicing", 0.0f)
        .set("bass", 0.0f)
        .set("mid", 0.0f)
        .set("treble", 0.0f)
        .apply(preamp);
    for (const auto& section : preamp.sections())
        EXPECT_TRUE(is_flat(section));
    std::vector<float> silence(512, 0.0f);
    preamp.process_mono(silence);
    EXPECT_TRUE(std::ranges::all_of(silence, [](float x) { return x == 0.0f; }));
}

TEST(PreampModule, SmallToneChangesKeepTheDesignAndVoicingRedesigns) {
    PreampModule preamp(rate);
    Controls controls(ModuleKey::Preamp);
    controls.apply(preamp);
    const auto first = preamp.sections();
    controls.set("bass", 2.005f).apply(preamp);
    EXPECT_EQ(preamp.sections()[0].coefficients, first[0].coefficients);
    controls.set("bass", 2.5f).apply(preamp);
    EXPECT_NE(preamp.sections()[0].coefficients, first[0].coefficients);
    const auto second = preamp.sections();
    controls.set("voicing", 2.0f).apply(preamp);
    EXPECT_EQ(preamp.voicing(), 2);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NE(preamp.sections()[i].coefficients, second[i].coefficients) << i;
    // A raw voicing past the options is lowered, and a negative one raised, into 0..=3.
    rack::ModuleValues values = controls.values();
    values[5] = 7.0f;
    preamp.configure(values, rack::module_descriptor(ModuleKey::Preamp));
    EXPECT_EQ(preamp.voicing(), 3);
    values[5] = -2.0f;
    preamp.configure(values, rack::module_descriptor(ModuleKey::Preamp));
    EXPECT_EQ(preamp.voicing(), 0);
}

TEST(PreampModule, EachVoicingOffsetsTheToneStack) {
    // Bass is a shelf at 82 Hz (Q 0.7), mid a peak (Q 0.9) at the voicing's frequency, treble a
    // shelf at 3.2 kHz (Q 0.707); each voicing adds its offsets to the controls, and no band
    // goes past ±14 dB.
    const struct {
        float voicing;
        float bass, mid, treble; // the controls
        double bass_db, mid_db, mid_hz, treble_db;
    } cases[] = {
        {0.0f, 4.0f, -3.0f, 5.0f, 4.0, -3.0, 500.0, 5.0}, // Clean DI
        {1.0f, 4.0f, -3.0f, 5.0f, 4.8, -2.4, 500.0, 5.0}, // Warm Tube
        {2.0f, 4.0f, -3.0f, 5.0f, 5.5, -0.8, 420.0, 4.2}, // Vintage SVT
        {3.0f, 4.0f, -3.0f, 5.0f, 4.0, -4.8, 560.0, 7.5}, // Modern
        {2.0f, 12.0f, 12.0f, -12.0f, 13.5, 14.0, 420.0, -12.8},
        {3.0f, -12.0f, -12.0f, 12.0f, -12.0, -13.8, 560.0, 14.0},
    };
    for (const auto& c : cases) {
        PreampModule preamp(rate);
        Controls(ModuleKey::Preamp)
            .set("voicing", c.voicing)
            .set("bass", c.bass)
            .set("mid", c.mid)
            .set("treble", c.treble)
            .apply(preamp);
        const auto& sections = preamp.sections();
        for (const double ratio : {0.5, 1.0, 2.0}) {
            EXPECT_NEAR(biquad_gain_db(sections[0].coefficients, 82.0 * ratio),
                        tone_filter_db(Tone::LowShelf, 82.0, c.bass_db, 0.7, 82.0 * ratio), 0.01)
                << "voicing " << c.voicing << ", bass at " << 82.0 * ratio;
            EXPECT_NEAR(biquad_gain_db(sections[1].coefficients, c.mid_hz * ratio),
                        tone_filter_db(Tone::Peak, c.mid_hz, c.mid_db, 0.9, c.mid_hz * ratio), 0.01)
                << "voicing " << c.voicing << ", mid at " << c.mid_hz * ratio;
            EXPECT_NEAR(biquad_gain_db(sections[2].coefficients, 3200.0 * ratio),
                        tone_filter_db(Tone::HighShelf, 3200.0, c.treble_db, 0.707, 3200.0 * ratio),
                        0.01)
                << "voicing " << c.voicing << ", treble at " << 3200.0 * ratio;
        }
    }
}

TEST(PreampModule, OutputStaysWithinItsCeiling) {
    PreampModule preamp(rate);
    Controls(ModuleKey::Preamp)
        .set("gain", 18.0f)
        .set("level", 12.0f)
        .set("grit", 1.0f)
        .set("bass", 12.0f)
        .apply(preamp);
    std::vector<float> out = bass_signal(8192, 4.0f);
    out[100] = std::numeric_limits<float>::infinity();
    out[200] = std::numeric_limits<float>::quiet_NaN();
    preamp.process_mono(out);
    EXPECT_TRUE(std::ranges::all_of(out, [](float x) { return std::fabs(x) <= 1.8f; }));
    EXPECT_TRUE(std::ranges::any_of(out, [](float x) { return std::fabs(x) == 1.8f; }));
}

TEST(PreampModule, LowsBelow105HzTakeTheCleanPathAroundTheGrit) {
    // A one-pole at 105 Hz splits the signal: the lows pass the gentle 0.96 slope, the rest
    // the grit curve (full grit: steeper). A small step starts on the gritty path and settles
    // onto the clean one with the split's time constant, 1 / (2π · 105 Hz) ≈ 1.5 ms.
    PreampModule preamp(rate);
    Controls(ModuleKey::Preamp)
        .set("gain", 0.0f)
        .set("level", 0.0f)
        .set("grit", 1.0f)
        .set("voicing", 0.0f)
        .set("bass", 0.0f)
        .set("mid", 0.0f)
        .set("treble", 0.0f)
        .apply(preamp);
    std::vector<float> out(4800, 1e-3f);
    preamp.process_mono(out);
    const double settled = out.back();
    EXPECT_NEAR(settled, 0.96e-3, 1e-6);
    ASSERT_GT(out[0] - settled, 4e-4); // the gritty edge
    for (const std::size_t n : {1u, 36u, 73u, 146u, 300u}) {
        const double left = (out[n] - settled) / (out[0] - settled);
        const double expected =
            std::exp(-2.0 * std::numbers::pi * 105.0 * static_cast<double>(n) / double{rate});
        EXPECT_NEAR(left, expected, 2e-3) << n;
    }
}

/// The preamp's voicings: the asymmetry of the grit curve, the drive full grit adds and the
/// drive without grit.
const struct {
    const char* name;
    double asymmetry;
    double grit_drive;
    double base_drive;
} preamp_voicings[] = {
    {"Clean DI", 0.03, 1.1, 1.0},
    {"Warm Tube", 0.14, 3.8, 1.2},
    {"Vintage SVT", 0.18, 5.2, 1.4},
    {"Modern", 0.08, 4.4, 1.2},
};

/// Sets a preamp to unity gain and level with the voicing and grit given, the tone controls at
/// their defaults.
void voice(PreampModule& preamp, std::size_t voicing, float grit) {
    Controls(ModuleKey::Preamp)
        .set("gain", 0.0f)
        .set("level", 0.0f)
        .set("grit", grit)
        .set("voicing", static_cast<float>(voicing))
        .apply(preamp);
}

/// What the preamp's tone stack makes of `hz`.
std::complex<double> tone_stack_response(const PreampModule& preamp, double hz) {
    std::complex<double> h = 1.0;
    for (const BiquadSection& section : preamp.sections())
        h *= biquad_response(section.coefficients, hz);
    return h;
}

/// The one-pole at 105 Hz that splits off the preamp's lows, at `hz`.
std::complex<double> preamp_split_response(double hz) {
    const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * 105.0 / double{rate});
    return a / (1.0 - (1.0 - a) * std::polar(1.0, -2.0 * std::numbers::pi * hz / double{rate}));
}

TEST(PreampModule, GritRaisesTheHighBandGainByEachVoicingsDrive) {
    // Grit sets the drive d = grit × grit drive + base drive into the curve, whose level is
    // brought back by k = 1 / (0.22 d + 1), and the share w = 0.35 + 0.65 grit of it that
    // replaces the clean band. For a quiet signal above the 105 Hz split that band's gain is
    // 1 + w (k d − 1); the lows around the split pass at 0.96; the tone stack follows.
    for (std::size_t v = 0; v < std::size(preamp_voicings); ++v) {
        const auto& voicing = preamp_voicings[v];
        for (const float grit : {0.0f, 0.5f, 1.0f}) {
            PreampModule preamp(rate);
            voice(preamp, v, grit);
            const double d = grit * voicing.grit_drive + voicing.base_drive;
            const double k = 1.0 / (0.22 * d + 1.0);
            const double w = 0.35 + 0.65 * grit;
            const double band = 1.0 + w * (k * d - 1.0);
            for (const double hz : {1000.0, 4000.0}) {
                const std::complex<double> expected =
                    (band + (0.96 - band) * preamp_split_response(hz)) *
                    tone_stack_response(preamp, hz);
                EXPECT_NEAR(sine_gain_db(preamp, hz, 1e-5), 20.0 * std::log10(std::abs(expected)),
                            0.005)
                    << voicing.name << ", grit " << grit << ", " << hz << " Hz";
            }
        }
    }
}

TEST(PreampModule, EachVoicingsAsymmetryShapesTheGritCurvesHarmonics) {
    // The band above the split goes through tanh(g + c·g·|g|), g = d × the band: the asymmetry
    // c steepens the curve before tanh bends it, which sets the loud signal's odd harmonics.
    // A 3 kHz sine (16 frames a cycle, so the curve's harmonics fold onto its own) driven into
    // the knee: the fundamental and the third harmonic against the curve worked on one cycle.
    constexpr double hz = 3000.0;
    constexpr std::size_t period = 16;
    const std::complex<double> split = preamp_split_response(hz);
    for (std::size_t v = 0; v < std::size(preamp_voicings); ++v) {
        const auto& voicing = preamp_voicings[v];
        const double c = voicing.asymmetry;
        const double d = voicing.grit_drive + voicing.base_drive; // full grit
        const double k = 1.0 / (0.22 * d + 1.0);
        for (const double drive : {0.8, 2.0}) {
            const double amplitude = drive / d;
            PreampModule preamp(rate);
            voice(preamp, v, 1.0f);
            const std::vector<float> in = sine(2 * 48000, hz, amplitude);
            std::vector<float> out = in;
            preamp.process_mono(out);

            std::array<std::complex<double>, 2> expected{};
            for (std::size_t n = 0; n < period; ++n) {
                const std::complex<double> x =
                    amplitude * std::polar(1.0, 2.0 * std::numbers::pi * hz *
                                                    static_cast<double>(n) / double{rate});
                const double low = (split * x).imag();
                const double g = d * ((1.0 - split) * x).imag();
                const double y = std::tanh(0.96 * low) + k * std::tanh(g + c * g * std::fabs(g));
                for (std::size_t h = 0; h < 2; ++h) {
                    const double harmonic = hz * static_cast<double>(2 * h + 1);
                    expected[h] += y * std::polar(2.0 / static_cast<double>(period),
                                                  -2.0 * std::numbers::pi * harmonic *
                                                      static_cast<double>(n) / double{rate});
                }
            }
            for (std::size_t h = 0; h < 2; ++h) {
                const double harmonic = hz * static_cast<double>(2 * h + 1);
                const double want = std::abs(expected[h] * tone_stack_response(preamp, harmonic));
                EXPECT_NEAR(std::abs(phasor(out, harmonic, 48000)) / want, 1.0, 2e-3)
                    << voicing.name << ", drive " << drive << ", harmonic " << 2 * h + 1;
            }
        }
    }
}

TEST(EqModule, EachBandShapesAroundItsLabelledFrequency) {
    // Low: a shelf at 60 Hz (Q 0.7); low mid: a peak at 250 Hz (Q 0.9); high mid: a peak at
    // 900 Hz (Q 1); high: a shelf at 4 kHz (Q 0.7); after them a Q 0.707 high-pass.
    const struct {
        std::string_view id;
        float value;
        Tone shape;
        double corner;
        double q;
    } cases[] = {
        {"low", 12.0f, Tone::LowShelf, 60.0, 0.7},
        {"low", -9.0f, Tone::LowShelf, 60.0, 0.7},
        {"low_mid", -9.0f, Tone::Peak, 250.0, 0.9},
        {"low_mid", 15.0f, Tone::Peak, 250.0, 0.9},
        {"high_mid", 6.0f, Tone::Peak, 900.0, 1.0},
        {"high_mid", -15.0f, Tone::Peak, 900.0, 1.0},
        {"high", -12.0f, Tone::HighShelf, 4000.0, 0.7},
        {"high", 8.0f, Tone::HighShelf, 4000.0, 0.7},
    };
    for (const auto& c : cases) {
        for (const double ratio : {0.25, 0.5, 1.0, 2.0, 4.0}) {
            const double hz = c.corner * ratio;
            EqModule eq(rate);
            Controls(ModuleKey::Eq).set("hpf", 24.0f).set(c.id, c.value).apply(eq);
            const double expected = tone_filter_db(c.shape, c.corner, c.value, c.q, hz) +
                                    tone_filter_db(Tone::HighPass, 24.0, 0.0, 0.707, hz);
            EXPECT_NEAR(sine_gain_db(eq, hz, 0.1), expected, 0.03)
                << c.id << " " << c.value << " dB at " << hz << " Hz";
        }
    }
    for (const float hpf : {32.0f, 120.0f}) {
        for (const double hz : {hpf * 0.5, double{hpf}, hpf * 2.0}) {
            EqModule eq(rate);
            Controls(ModuleKey::Eq).set("hpf", hpf).apply(eq);
            EXPECT_NEAR(sine_gain_db(eq, hz, 0.1),
                        tone_filter_db(Tone::HighPass, hpf, 0.0, 0.707, hz), 0.03)
                << "high-pass " << hpf << " at " << hz << " Hz";
        }
    }
}

TEST(EqModule, FlatBandsLeaveOnlyTheHighPassAndEqualValuesDesignOnce) {
    EqModule eq(rate);
    Controls controls(ModuleKey::Eq);
    controls.set("hpf", 24.0f);
    controls.apply(eq);
    controls.apply(eq);
    EXPECT_EQ(eq.design_count(), 1u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(is_flat(eq.sections()[i])) << i;
    EXPECT_EQ(eq.sections()[4].coefficients, narrowed(dsp::design_high_pass(24.0, rate, 0.707)));
    controls.set("low", 3.0f).apply(eq);
    EXPECT_EQ(eq.design_count(), 2u);
}

TEST(EqModule, ANanSampleDoesNotPoisonLaterSamples) {
    EqModule eq(rate);
    Controls(ModuleKey::Eq).set("low", 6.0f).set("high", -4.0f).apply(eq);
    std::vector<float> with_nan = bass_signal(1024);
    with_nan[10] = std::numeric_limits<float>::quiet_NaN();
    eq.process_mono(with_nan);
    EXPECT_TRUE(std::ranges::all_of(with_nan, [](float x) { return std::isfinite(x); }));
    EXPECT_TRUE(
        std::ranges::any_of(std::span(with_nan).subspan(512), [](float x) { return x != 0.0f; }));
}

// The tail after the change goes through in two calls when first_piece is set.
std::vector<float> cab_run(std::size_t voicing, std::size_t change_to, const std::vector<float>& in,
                           std::size_t warm, std::size_t first_piece = 0) {
    auto module = build(ModuleKey::Cab);
    auto& cab = as<CabModule>(*module);
    Controls controls(ModuleKey::Cab);
    controls.set("voicing", static_cast<float>(voicing)).set("level", 1.0f).apply(cab);
    cab.reset();
    std::vector<float> head(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(warm));
    cab.process_mono(head);
    controls.set("voicing", static_cast<float>(change_to)).apply(cab);
    std::vector<float> tail(in.begin() + static_cast<std::ptrdiff_t>(warm), in.end());
    if (first_piece == 0) {
        cab.process_mono(tail);
    } else {
        cab.process_mono(std::span(tail).first(first_piece));
        cab.process_mono(std::span(tail).subspan(first_piece));
    }
    return tail;
}

TEST(CabModule, AVoicingChangeCrossfadesOver256Samples) {
    const std::vector<float> input = bass_signal(2048 + 1024);
    const auto changed = cab_run(0, 2, input, 2048);
    const auto old_only = cab_run(0, 0, input, 2048);
    // The new voicing alone, with its convolver fed the same samples as in `changed`.
    auto module = build(ModuleKey::Cab);
    auto& cab = as<CabModule>(*module);
    Controls(ModuleKey::Cab).set("voicing", 2.0f).set("level", 1.0f).apply(cab);
    cab.reset();
    std::vector<float> new_only(input.begin() + 2048, input.end());
    cab.process_mono(new_only);
    EXPECT_FALSE(cab.crossfading());
    EXPECT_EQ(changed[0], old_only[0]); // position 0: cos 1, sin 0
    for (std::size_t i = 256; i < changed.size(); ++i)
        ASSERT_EQ(changed[i], new_only[i]) << i;
    const float p = 128.0f / 256.0f * 3.14159265f / 2.0f;
    EXPECT_NEAR(changed[128], new_only[128] * std::sin(p) + old_only[128] * std::cos(p), 1e-5f);
}

// A call that ends one sample before the fade does leaves that sample to the next call: it is
// still a mix of both voicings, and only the samples after it are the new voicing alone.
TEST(CabModule, AFadeEndingOneSampleIntoTheNextCallStillMixesThatSample) {
    const std::vector<float> input = bass_signal(2048 + 512);
    const auto changed = cab_run(0, 2, input, 2048, 255);
    const auto old_only = cab_run(0, 0, input, 2048, 255);
    // The new voicing's convolver first hears the samples after the change, as in `changed`.
    const std::vector<float> tail_input(input.begin() + 2048, input.end());
    const auto new_only = cab_run(2, 2, tail_input, 0, 255);
    ASSERT_GT(std::fabs(old_only[255]), 0.01f) << "the old voicing must be heard to be missed";
    const float p = 255.0f / 256.0f * std::numbers::pi_v<float> / 2.0f;
    EXPECT_NEAR(changed[255], new_only[255] * std::sin(p) + old_only[255] * std::cos(p), 1e-5f);
    for (std::size_t i = 256; i < changed.size(); ++i)
        ASSERT_EQ(changed[i], new_only[i]) << i;
}

TEST(CabModule, EachVoicingSoundsItsOwnCabinetModel) {
    // "Fifteen", "Studio DI", "Vintage 4×10", "Dark 2×12" and "Bright 1×12" are the cabinet
    // models 5, 7, 4, 1 and 3: at full level an impulse through a voicing is its model's
    // response and none of the others'.
    constexpr std::array<fx::CabinetModel, CabModule::voicing_count> models = {5, 7, 4, 1, 3};
    std::vector<std::vector<float>> responses;
    for (fx::CabinetModel model = 0; model < fx::cabinet_model_count; ++model) {
        auto built = fx::build_cabinet_response(model, 48000);
        ASSERT_TRUE(built.has_value()) << int{model};
        auto averaged = fx::average_cabinet_responses(built->responses);
        ASSERT_TRUE(averaged.has_value()) << int{model};
        responses.push_back(std::move(*averaged));
    }
    for (std::size_t voicing = 0; voicing < models.size(); ++voicing) {
        auto module = build(ModuleKey::Cab);
        Controls(ModuleKey::Cab)
            .set("voicing", static_cast<float>(voicing))
            .set("level", 1.0f)
            .apply(*module);
        module->reset();
        std::vector<float> out(4096, 0.0f);
        out[0] = 1.0f;
        module->process_mono(out);
        for (fx::CabinetModel model = 0; model < fx::cabinet_model_count; ++model) {
            const std::vector<float>& response = responses[model];
            ASSERT_LE(response.size(), out.size());
            double error = 0.0, energy = 0.0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const double expected = i < response.size() ? double{response[i]} : 0.0;
                error += (double{out[i]} - expected) * (double{out[i]} - expected);
                energy += expected * expected;
            }
            // The difference's level against the model's: far below it for the voicing's own
            // model, of its order for any other.
            const double db = 10.0 * std::log10(error / energy);
            if (model == models[voicing]) {
                EXPECT_LT(db, -80.0) << "voicing " << voicing << ", model " << int{model};
            } else {
                EXPECT_GT(db, -20.0) << "voicing " << voicing << ", model " << int{model};
            }
        }
    }
}

TEST(CabModule, LevelZeroFadesAndIsSilentAfterReset) {
    auto module = build(ModuleKey::Cab);
    Controls controls(ModuleKey::Cab);
    controls.set("level", 0.0f).apply(*module);
    std::vector<float> out(1024, 0.5f);
    module->process_mono(out);
    EXPECT_NE(out[10], 0.0f); // still fading
    module->reset();
    std::vector<float> again(1024, 0.5f);
    module->process_mono(again);
    EXPECT_TRUE(std::ranges::all_of(again, [](float x) { return x == 0.0f; }));
}

TEST(CabModule, ALevelChangeGlidesWithATwelveMillisecondTimeConstant) {
    // The same voicing at a held full level is the reference: the changed cab's output over it
    // is the level, moving from 1 to 0.5 and a factor e closer every 12 ms (576 frames).
    const std::vector<float> input = bass_signal(2048);
    auto held = build(ModuleKey::Cab);
    auto changed = build(ModuleKey::Cab);
    Controls controls(ModuleKey::Cab);
    controls.set("level", 1.0f).apply(*held);
    controls.apply(*changed);
    held->reset();
    changed->reset();
    controls.set("level", 0.5f).apply(*changed);
    std::vector<float> reference = input, out = input;
    held->process_mono(reference);
    changed->process_mono(out);
    for (const std::size_t around : {575u, 1151u}) {
        // The loudest frame near the mark, so the ratio is well defined.
        std::size_t n = around - 20;
        for (std::size_t i = around - 20; i <= around + 20; ++i)
            n = std::fabs(reference[i]) > std::fabs(reference[n]) ? i : n;
        ASSERT_GT(std::fabs(reference[n]), 0.05f);
        const double cycles = static_cast<double>(n + 1) / 576.0;
        EXPECT_NEAR(out[n] / reference[n], 0.5 + 0.5 * std::exp(-cycles), 2e-3) << n;
    }
}

TEST(CabModule, ASliceLongerThanTheBlockIsProcessedWhole) {
    const std::vector<float> input = bass_signal(3000);
    auto whole = build(ModuleKey::Cab);
    auto pieces = build(ModuleKey::Cab);
    Controls(ModuleKey::Cab).apply(*whole);
    Controls(ModuleKey::Cab).apply(*pieces);
    std::vector<float> a = input;
    whole->process_mono(a);
    std::vector<float> b = input;
    for (std::size_t at = 0; at < b.size(); at += 1000)
        pieces->process_mono(std::span(b).subspan(at, 1000));
    EXPECT_EQ(a, b);
    EXPECT_NE(a[2999], input[2999]);
}

TEST(DelayModule, RoutingSetsPingPongAndMonoFeed) {
    const struct {
        float routing;
        bool ping_pong;
        bool mono_feed;
    } cases[] = {{0.0f, false, false}, {1.0f, true, false}, {2.0f, true, true}};
    for (const auto& c : cases) {
        auto module = build(ModuleKey::Delay);
        Controls(ModuleKey::Delay).set("routing", c.routing).apply(*module);
        const auto& echo = as<DelayModule>(*module).echo();
        EXPECT_EQ(echo.ping_pong, c.ping_pong) << c.routing;
        EXPECT_EQ(echo.mono_feed, c.mono_feed) << c.routing;
    }
}

TEST(DelayModule, AnOffsetBeforeTheFirstFrameAppliesAtOnce) {
    auto module = build(ModuleKey::Delay);
    Controls controls(ModuleKey::Delay);
    controls.set("offset", 100.0f).apply(*module);
    const auto& echo = as<DelayModule>(*module).echo();
    EXPECT_DOUBLE_EQ(echo.offset, 4800.0);
    std::vector<float> l(64, 0.0f);
    std::vector<float> r(64, 0.0f);
    module->process_stereo(l, r);
    controls.set("offset", -100.0f).apply(*module);
    EXPECT_DOUBLE_EQ(echo.offset_target, -4800.0);
    EXPECT_GT(echo.offset, -4800.0); // glides once running
}

TEST(ReverbModule, PreDelayHoldsTheWetOnsetBack) {
    // Against no pre-delay, the first wet sample of an impulse comes the pre-delay later.
    const auto onset = [](float predelay) {
        auto module = build(ModuleKey::Reverb);
        Controls(ModuleKey::Reverb).set("mix", 1.0f).set("predelay", predelay).apply(*module);
        module->reset();
        std::vector<float> l(24000, 0.0f), r(24000, 0.0f);
        l[0] = r[0] = 1.0f;
        module->process_stereo(l, r);
        const auto first = std::ranges::find_if(l, [](float x) { return std::fabs(x) > 1e-9f; });
        return static_cast<std::ptrdiff_t>(first - l.begin());
    };
    const std::ptrdiff_t base = onset(0.0f);
    ASSERT_LT(base, 24000);
    EXPECT_EQ(onset(50.0f) - base, 2400);
    EXPECT_EQ(onset(180.0f) - base, 8640);
    EXPECT_EQ(onset(200.0f) - base, 9600);
}

TEST(ReverbModule, InputDiffusionSmearsAheadOfTheTankAndDensityInsideIt) {
    // A diffusing all-pass answers at once as well as at its delay; at 0 it is a plain delay.
    // With the other stage diffusing (so answering at once), the wet onset of an impulse comes
    // later without input diffusion by the four input diffusers' delays (147 + 112 + 384 + 282
    // frames), and without tank diffusion by the first tank all-pass's: 142 frames plus its
    // slow modulation, 3 frames by then.
    const auto onset = [](float diffusion, float density) {
        auto module = build(ModuleKey::Reverb);
        Controls(ModuleKey::Reverb)
            .set("mix", 1.0f)
            .set("predelay", 0.0f)
            .set("diffusion", diffusion)
            .set("density", density)
            .apply(*module);
        module->reset();
        std::vector<float> l(8000, 0.0f), r(8000, 0.0f);
        l[0] = r[0] = 1.0f;
        module->process_stereo(l, r);
        const auto first = std::ranges::find_if(l, [](float x) { return x != 0.0f; });
        return static_cast<std::ptrdiff_t>(first - l.begin());
    };
    const std::ptrdiff_t both = onset(1.0f, 1.0f);
    ASSERT_LT(both, 8000);
    EXPECT_EQ(onset(0.0f, 1.0f) - both, 925);
    EXPECT_EQ(onset(0.5f, 1.0f) - both, 0);
    EXPECT_EQ(onset(1.0f, 0.0f) - both, 145);
    EXPECT_EQ(onset(1.0f, 0.5f) - both, 0);
}

/// A reverb's answer to a unit impulse on both channels, with no pre-delay, from reset.
std::pair<std::vector<float>, std::vector<float>> reverb_impulse_response(Controls controls) {
    auto module = build(ModuleKey::Reverb);
    controls.set("predelay", 0.0f).apply(*module);
    module->reset();
    std::vector<float> l(24000, 0.0f), r(24000, 0.0f);
    l[0] = r[0] = 1.0f;
    module->process_stereo(l, r);
    return {l, r};
}

/// How bright a stretch of signal is: the energy of its sample-to-sample steps over its own.
double brightness(std::span<const float> x) {
    double steps = 0.0, energy = 0.0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        steps += (double{x[i]} - double{x[i - 1]}) * (double{x[i]} - double{x[i - 1]});
        energy += double{x[i]} * double{x[i]};
    }
    return steps / energy;
}

TEST(ReverbModule, MixCrossfadesTheDryImpulseAndTheWetTail) {
    const auto wet = reverb_impulse_response(Controls(ModuleKey::Reverb).set("mix", 1.0f));
    ASSERT_EQ(wet.first[0], 0.0f); // the wet path answers later
    for (const float mix : {0.0f, 0.25f, 0.7f}) {
        const auto [l, r] = reverb_impulse_response(Controls(ModuleKey::Reverb).set("mix", mix));
        EXPECT_FLOAT_EQ(l[0], 1.0f - mix) << mix;
        EXPECT_FLOAT_EQ(r[0], 1.0f - mix) << mix;
        for (std::size_t i = 1; i < l.size(); ++i) {
            ASSERT_NEAR(l[i], mix * wet.first[i], 1e-7f) << mix << " at " << i;
            ASSERT_NEAR(r[i], mix * wet.second[i], 1e-7f) << mix << " at " << i;
        }
    }
}

TEST(ReverbModule, DampingDarkensTheTailAndTheWetToneStageShapesIt) {
    const auto tail = [](Controls controls) {
        const auto [l, r] = reverb_impulse_response(controls.set("mix", 1.0f));
        return std::pair{brightness(std::span(l).subspan(4800)), l == r};
    };
    const double open = tail(Controls(ModuleKey::Reverb).set("damping", 0.0f)).first;
    const double damped = tail(Controls(ModuleKey::Reverb).set("damping", 1.0f)).first;
    EXPECT_LT(damped, open * 0.5);
    // Of the default plate: a high cut darkens it, a low cut brightens it; the width at 0
    // folds the wet image to mono, at 1 it keeps the two channels apart.
    const auto [plain, plain_mono] = tail(Controls(ModuleKey::Reverb));
    EXPECT_FALSE(plain_mono);
    EXPECT_LT(tail(Controls(ModuleKey::Reverb).set("highcut", 1000.0f)).first, plain * 0.5);
    EXPECT_GT(tail(Controls(ModuleKey::Reverb).set("lowcut", 2000.0f)).first, plain * 1.2);
    EXPECT_TRUE(tail(Controls(ModuleKey::Reverb).set("width", 0.0f)).second);
}

TEST(ReverbModule, DecayIsStoredBelowOne) {
    auto module = build(ModuleKey::Reverb);
    Controls(ModuleKey::Reverb).set("decay", 1.0f).apply(*module);
    EXPECT_EQ(as<ReverbModule>(*module).reverb().decay, 0.999f);
}

} // namespace
