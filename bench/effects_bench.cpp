// Effect building blocks on one core. Throughput is reported as frames per second and as
// seconds of 48 kHz audio per CPU second, so figures compare across machines.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "dsp/fft/fft.hpp"
#include "fx/blocks/compressor.hpp"
#include "fx/blocks/wet_tone.hpp"
#include "fx/cabinet/response.hpp"
#include "fx/convolver/engine.hpp"
#include "fx/distortion/drive_stage.hpp"
#include "fx/graph/descriptors.hpp"
#include "fx/multiband/compressor.hpp"
#include "fx/resonance/analyzer.hpp"
#include "fx/reverb/room.hpp"

namespace {

constexpr double sample_rate = 48000.0;

void report(benchmark::State& state, double frames_per_iteration) {
    const double frames = frames_per_iteration * static_cast<double>(state.iterations());
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(frames / sample_rate, benchmark::Counter::kIsRate);
}

// One forward and one inverse 2048-point transform, counted as 2048 frames of audio (one
// transform pair per block, as a block convolver spends it).
void BM_Fft2048ForwardInverse(benchmark::State& state) {
    const std::size_t n = 2048;
    const dsp::PreparedFft plan = *dsp::prepare_fft(n);
    std::vector<float> re(n);
    std::vector<float> im(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        re[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    }
    for (auto _ : state) {
        dsp::fft_forward(plan, re, im);
        dsp::fft_inverse(plan, re, im);
        benchmark::DoNotOptimize(re.data());
        benchmark::DoNotOptimize(im.data());
    }
    report(state, static_cast<double>(n));
}
BENCHMARK(BM_Fft2048ForwardInverse);

// The wet tone stage with both cut filters on and a width other than 1, one 512-frame block
// per iteration.
void BM_WetToneStageBothCuts(benchmark::State& state) {
    const std::size_t block = 512;
    fx::WetToneStage stage = fx::new_wet_tone_stage(static_cast<float>(sample_rate));
    fx::set_wet_tone_stage(stage, 80.0, 9000.0, 1.3);
    std::vector<float> left(block);
    std::vector<float> right(block);
    std::vector<float> out_left(block);
    std::vector<float> out_right(block);
    for (std::size_t i = 0; i < block; ++i) {
        left[i] = static_cast<float>(std::sin(0.02 * static_cast<double>(i)));
        right[i] = static_cast<float>(std::cos(0.03 * static_cast<double>(i)));
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < block; ++i) {
            const auto [l, r] = fx::process_wet_tone_stage_f32(stage, left[i], right[i]);
            out_left[i] = l;
            out_right[i] = r;
        }
        benchmark::DoNotOptimize(out_left.data());
        benchmark::DoNotOptimize(out_right.data());
    }
    report(state, static_cast<double>(block));
}
BENCHMARK(BM_WetToneStageBothCuts);

// The stereo compressor with both sidechain filters on, an RMS blend and a half stereo link, so
// the linked and both side gain computers run every frame; one 512-frame block per iteration.
void BM_ProcessCompressor(benchmark::State& state) {
    const std::size_t block = 512;
    fx::Compressor compressor = fx::new_compressor({-24.0f, 4.0f, 5.0f, 120.0f, 6.0f, 2.0f},
                                                   static_cast<float>(sample_rate));
    fx::CompressorOptions options;
    options.low_cut_hz = 80.0f;
    options.high_cut_hz = 9000.0f;
    options.rms_ms = 10.0f;
    options.blend = 0.5f;
    options.stereo_link = 0.5f;
    fx::set_compressor_parameters(compressor, options);
    std::vector<float> left(block);
    std::vector<float> right(block);
    std::vector<float> out_left(block);
    std::vector<float> out_right(block);
    for (std::size_t i = 0; i < block; ++i) {
        left[i] = static_cast<float>(0.8 * std::sin(0.02 * static_cast<double>(i)));
        right[i] = static_cast<float>(0.3 * std::cos(0.03 * static_cast<double>(i)));
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < block; ++i) {
            const fx::CompressorFrame f = fx::process_compressor(compressor, left[i], right[i]);
            out_left[i] = f.gain_left * left[i];
            out_right[i] = f.gain_right * right[i];
        }
        benchmark::DoNotOptimize(out_left.data());
        benchmark::DoNotOptimize(out_right.data());
    }
    report(state, static_cast<double>(block));
}
BENCHMARK(BM_ProcessCompressor);

// The multiband compressor at its descriptor defaults: both splitters and three stereo
// compressors with RMS detection run every frame; one 512-frame block per iteration.
void BM_MultibandCompressor(benchmark::State& state) {
    const std::size_t block = 512;
    fx::MultibandValues values{};
    const auto descriptors = fx::kind_descriptors(fx::EffectNodeKind::Multiband);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = descriptors[i].default_value;
    }
    fx::Multiband multiband = fx::instantiate_multiband(values, static_cast<float>(sample_rate));
    std::vector<float> left(block);
    std::vector<float> right(block);
    std::vector<float> out_left(block);
    std::vector<float> out_right(block);
    for (std::size_t i = 0; i < block; ++i) {
        const double t = static_cast<double>(i);
        left[i] = static_cast<float>(0.6 * std::sin(0.02 * t) + 0.2 * std::sin(0.9 * t));
        right[i] = static_cast<float>(0.5 * std::cos(0.03 * t) + 0.2 * std::sin(1.7 * t));
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < block; ++i) {
            const auto [l, r] = fx::process_multiband(multiband, left[i], right[i]);
            out_left[i] = l;
            out_right[i] = r;
        }
        benchmark::DoNotOptimize(out_left.data());
        benchmark::DoNotOptimize(out_right.data());
    }
    report(state, static_cast<double>(block));
}
BENCHMARK(BM_MultibandCompressor);

// The drive stage with its default (Warm) curve at four times the rate, one mono 1024-frame
// block per iteration.
void BM_DriveStage4x(benchmark::State& state) {
    const std::size_t block = 1024;
    fx::DriveStage stage = fx::new_drive_stage(fx::DriveStageSettings{}, 48000.0f);
    std::vector<float> input(block);
    for (std::size_t i = 0; i < block; ++i) {
        input[i] = static_cast<float>(0.6 * std::sin(0.013 * static_cast<double>(i)));
    }
    std::vector<float> samples(block);
    for (auto _ : state) {
        samples = input;
        fx::process_drive_stage_block(stage, samples);
        benchmark::DoNotOptimize(samples.data());
    }
    report(state, static_cast<double>(block));
}
BENCHMARK(BM_DriveStage4x);

// One cabinet convolver: model 5 (2880 samples at 48 kHz) with 128-sample partitions, mono
// 512-frame blocks.
void BM_CabinetConvolver(benchmark::State& state) {
    const std::size_t block = 512;
    const auto cabinet = fx::build_cabinet_response(5, 48000);
    fx::Convolver convolver = fx::new_convolver(cabinet->responses[0], 128);
    std::vector<float> input(block);
    for (std::size_t i = 0; i < block; ++i) {
        input[i] = static_cast<float>(std::sin(0.021 * static_cast<double>(i)));
    }
    std::vector<float> samples(block);
    for (auto _ : state) {
        samples = input;
        fx::process_convolver_block(convolver, samples);
        benchmark::DoNotOptimize(samples.data());
    }
    report(state, static_cast<double>(block));
}
BENCHMARK(BM_CabinetConvolver);

// The acoustic room at its descriptor defaults, stereo 512-frame blocks at 48 kHz.
void BM_AcousticRoom(benchmark::State& state) {
    const std::size_t block = 512;
    std::array<double, fx::acoustic_room_parameter_count> values{};
    const auto descriptors = fx::kind_descriptors(fx::EffectNodeKind::AcousticRoom);
    for (std::size_t i = 0; i < values.size() && i < descriptors.size(); ++i) {
        values[i] = descriptors[i].default_value;
    }
    fx::RoomState room = fx::instantiate_acoustic_room(*fx::plan_room_layout(sample_rate), values);
    std::vector<float> left(block);
    std::vector<float> right(block);
    for (std::size_t i = 0; i < block; ++i) {
        left[i] = static_cast<float>(0.5 * std::sin(0.02 * static_cast<double>(i)));
        right[i] = static_cast<float>(0.5 * std::cos(0.03 * static_cast<double>(i)));
    }
    std::vector<float> out_left(block);
    std::vector<float> out_right(block);
    for (auto _ : state) {
        for (std::size_t i = 0; i < block; ++i) {
            const auto [l, r] = fx::process_room(room, left[i], right[i]);
            out_left[i] = l;
            out_right[i] = r;
        }
        benchmark::DoNotOptimize(out_left.data());
        benchmark::DoNotOptimize(out_right.data());
    }
    report(state, static_cast<double>(block));
}
BENCHMARK(BM_AcousticRoom);

// The resonance suppressor at its descriptor defaults with no persistence, so its notches cut
// from the first analysis: two tones in its detection band over a low noise floor, stereo
// 512-frame blocks at 48 kHz (the background analysis included).
void BM_ResonanceSuppressor(benchmark::State& state) {
    const std::size_t block = 512;
    std::array<double, fx::resonance_parameter_count> values{};
    const auto descriptors = fx::kind_descriptors(fx::EffectNodeKind::Resonance);
    for (std::size_t i = 0; i < values.size() && i < descriptors.size(); ++i) {
        values[i] = descriptors[i].default_value;
    }
    values[6] = 0.0;
    fx::ResonanceState suppressor = fx::instantiate_resonance(
        fx::plan_resonance_layout(static_cast<float>(sample_rate)), values);
    std::vector<float> left(block);
    std::vector<float> right(block);
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < block; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.002;
        const double t = static_cast<double>(i);
        // Whole periods per block, so repeating the block keeps the tones continuous.
        left[i] =
            static_cast<float>(0.3 * std::sin(2.0 * 3.141592653589793 * 32.0 * t / 512.0) + hiss);
        right[i] =
            static_cast<float>(0.2 * std::sin(2.0 * 3.141592653589793 * 48.0 * t / 512.0) + hiss);
    }
    std::vector<float> out_left(block);
    std::vector<float> out_right(block);
    for (auto _ : state) {
        for (std::size_t i = 0; i < block; ++i) {
            const auto [l, r] = fx::process_resonance(suppressor, left[i], right[i]);
            out_left[i] = l;
            out_right[i] = r;
        }
        benchmark::DoNotOptimize(out_left.data());
        benchmark::DoNotOptimize(out_right.data());
    }
    report(state, static_cast<double>(block));
}
BENCHMARK(BM_ResonanceSuppressor);

} // namespace

BENCHMARK_MAIN();
