// The rack: reading and converting a large preset file (bytes per second), building every
// factory program's state, playing programs through their prepared chains (seconds of 48 kHz
// audio per CPU second, so figures compare across machines), and what 20 seconds of silence
// cost before and after a note, with and without flushing subnormals to zero.

#include <time.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "dsp/denormals.hpp"
#include "rack/bass/preset/convert.hpp"
#include "rack/bass/preset/factory.hpp"
#include "rack/bass/program_chain.hpp"

namespace {

// A 512 KiB preset: every module with all its controls, repeated (a later entry replaces an
// earlier one), as a damaged or generated file might be.
std::string large_preset(std::size_t bytes) {
    std::string modules;
    while (modules.size() < bytes) {
        for (const auto& module : rack::rack_modules()) {
            modules += fmt::format("\"{}\":{{\"enabled\":true,\"controls\":{{", module.id);
            for (std::size_t i = 0; i < module.controls.size(); ++i)
                modules += fmt::format("{}\"{}\":{}", i ? "," : "", module.controls[i].id,
                                       module.controls[i].default_value + 0.25f);
            modules += "}},\n";
        }
    }
    modules.pop_back();
    modules.pop_back();
    return fmt::format(R"({{"schemaVersion":1,"name":"Large","chain":null,"modules":{{{}}},)"
                       R"("master":{{"level_db":-3,"limiter":true}}}})",
                       modules);
}

void BM_ReadAndConvertPreset(benchmark::State& state) {
    const std::string text = large_preset(512 * 1024);
    for (auto _ : state) {
        auto document = rack::parse_preset_document(text);
        if (!document)
            state.SkipWithError(document.error().message().c_str());
        auto rack_state = rack::rack_state_from_document(std::move(*document));
        benchmark::DoNotOptimize(rack_state);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadAndConvertPreset)->Unit(benchmark::kMillisecond);

void BM_AllFactoryStates(benchmark::State& state) {
    for (auto _ : state)
        for (const std::string_view name : rack::factory_program_names())
            benchmark::DoNotOptimize(rack::factory_program_state(name));
}
BENCHMARK(BM_AllFactoryStates)->Unit(benchmark::kMicrosecond);

// A program's chain on a looping second of plucked bass, in 256-frame blocks at 48 kHz.
void BM_ProgramChain(benchmark::State& state, const char* program) {
    constexpr std::uint32_t rate = 48000;
    constexpr std::size_t block = 256;
    auto prepared =
        rack::prepare_program_chain(rack::ProgramFamily::Bass, rack::FactoryPatch{program}, rate);
    if (!prepared || !prepared->has_value()) {
        state.SkipWithError("the program gave no chain");
        return;
    }
    rack::PreparedChain& chain = ***prepared;
    std::vector<float> source(rate);
    for (std::size_t i = 0; i < source.size(); ++i) {
        const float t = static_cast<float>(i % (rate / 4)) / static_cast<float>(rate);
        source[i] = 0.8f * std::exp(-4.0f * t) * std::sin(6.2831853f * 55.0f * t);
    }
    std::vector<float> left(block), right(block);
    std::size_t at = 0;
    for (auto _ : state) {
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(at), block, left.begin());
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(at), block, right.begin());
        rack::process_prepared_chain(chain, left, right);
        benchmark::DoNotOptimize(left.data());
        at = (at + block) % (source.size() - block);
    }
    const double frames = static_cast<double>(state.iterations()) * block;
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_ProgramChain, studio_di, "Studio DI");
BENCHMARK_CAPTURE(BM_ProgramChain, fretless_horizon, "Fretless Horizon");

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// 20 s of silence through a fresh chain, then a two-second note and 20 s of silence again, in
// 256-frame blocks at 48 kHz; the two silences are timed apart (thread CPU time). Without
// flushing, the tails the note leaves in the modules decay through subnormal numbers, which
// the processor handles slowly: the second silence costs more than the first.
void BM_SilenceAroundANote(benchmark::State& state, const char* program, bool flush) {
    constexpr std::uint32_t rate = 48000;
    constexpr std::size_t block = 256;
    constexpr std::size_t silence_blocks = 20 * rate / block;
    std::vector<float> note(2 * rate);
    for (std::size_t i = 0; i < note.size(); ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(rate);
        note[i] = 0.8f * std::exp(-4.0f * t) * std::sin(6.2831853f * 55.0f * t);
    }
    std::vector<float> left(block), right(block);
    const auto silence = [&](rack::PreparedChain& chain) {
        const double start = thread_cpu_seconds();
        for (std::size_t b = 0; b < silence_blocks; ++b) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            rack::process_prepared_chain(chain, left, right);
            benchmark::DoNotOptimize(left.data());
        }
        return thread_cpu_seconds() - start;
    };
    double before = 0.0, after = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto prepared = rack::prepare_program_chain(rack::ProgramFamily::Bass,
                                                    rack::FactoryPatch{program}, rate);
        if (!prepared || !prepared->has_value()) {
            state.SkipWithError("the program gave no chain");
            return;
        }
        rack::PreparedChain& chain = ***prepared;
        state.ResumeTiming();
        // The plain runs clear the two bits, whatever the thread started with.
        const std::uint32_t word = dsp::float_control_word();
        dsp::set_float_control_word(flush ? word | dsp::flush_denormal_bits
                                          : word & ~dsp::flush_denormal_bits);
        before += silence(chain);
        for (std::size_t at = 0; at < note.size(); at += block) {
            std::copy_n(note.begin() + static_cast<std::ptrdiff_t>(at), block, left.begin());
            std::copy_n(note.begin() + static_cast<std::ptrdiff_t>(at), block, right.begin());
            rack::process_prepared_chain(chain, left, right);
        }
        after += silence(chain);
        dsp::set_float_control_word(word);
    }
    const double n = static_cast<double>(state.iterations());
    // CPU milliseconds per second of silence, and how much dearer the silence after the note is.
    state.counters["before_ms_per_s"] = before / n / 20.0 * 1e3;
    state.counters["after_ms_per_s"] = after / n / 20.0 * 1e3;
    state.counters["after_over_before"] = after / before;
}
BENCHMARK_CAPTURE(BM_SilenceAroundANote, fretless_horizon_plain, "Fretless Horizon", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SilenceAroundANote, fretless_horizon_flushed, "Fretless Horizon", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SilenceAroundANote, rock_drive_plain, "Rock Drive", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SilenceAroundANote, rock_drive_flushed, "Rock Drive", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
