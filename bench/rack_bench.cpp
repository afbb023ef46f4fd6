// The rack: reading and converting a large preset file (bytes per second), building every
// factory program's state, and playing programs through their prepared chains (seconds of
// 48 kHz audio per CPU second, so figures compare across machines).

#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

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

} // namespace

BENCHMARK_MAIN();
