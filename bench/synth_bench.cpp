// The instruments' render cost and the bass bank's first load. Render throughput is reported as
// seconds of audio per second of CPU ("audio_s_per_cpu_s"), so figures compare across machines:
// 24 held piano voices (the keys instrument's polyphony) and 12 bass voices (the bass bank's),
// both in 512-frame sub-blocks at 48 kHz, struck again every second so that every voice sounds.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "player/library/packed.hpp"
#include "synth/piano.hpp"
#include "synth/soundfont.hpp"

namespace {

constexpr std::size_t block = 512;
constexpr int rate = 48000;
constexpr std::int64_t blocks_per_second = rate / block;

void report(benchmark::State& state) {
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(block) / rate,
        benchmark::Counter::kIsRate);
}

void BM_Piano24Voices(benchmark::State& state) {
    synth::PianoSynth piano = synth::new_piano_synth(24, static_cast<float>(rate));
    std::vector<float> left(block), right(block);
    std::int64_t n = 0;
    for (auto _ : state) {
        if (n++ % blocks_per_second == 0)
            for (unsigned k = 0; k < 24; ++k)
                synth::piano_note(piano, 36 + 2 * k, 0.0f, 0.8f);
        synth::render_piano(piano, left, right);
        benchmark::DoNotOptimize(left.data());
    }
    report(state);
}
BENCHMARK(BM_Piano24Voices);

void BM_Bass12Voices(benchmark::State& state) {
    const auto font = player::get_sound_bank(player::SoundBank::Bass);
    if (!font) {
        state.SkipWithError(font.error().message().c_str());
        return;
    }
    auto bass = synth::create_soundfont_synth(*font, rate, 12);
    if (!bass) {
        state.SkipWithError(bass.error().message().c_str());
        return;
    }
    std::vector<float> left(block), right(block);
    std::int64_t n = 0;
    for (auto _ : state) {
        if (n++ % blocks_per_second == 0) {
            synth::soundfont_notes_off(*bass, true);
            for (std::uint8_t k = 0; k < 12; ++k)
                synth::soundfont_note_on(*bass, 0, 0, static_cast<std::uint8_t>(28 + 2 * k), 100);
        }
        synth::render_soundfont_synth(*bass, left, right);
        benchmark::DoNotOptimize(left.data());
    }
    report(state);
}
BENCHMARK(BM_Bass12Voices);

// What the first bass part of a session waits for: unpack, verify, parse, check presets.
void BM_FirstBassBankLoad(benchmark::State& state) {
    const player::SoundBankDescriptor descriptor = player::built_in_bass_descriptor();
    for (auto _ : state) {
        auto font = player::load_sound_bank(descriptor, player::built_in_bass_asset());
        if (!font) {
            state.SkipWithError(font.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(font);
    }
}
BENCHMARK(BM_FirstBassBankLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
