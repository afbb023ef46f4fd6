// The rack's data layer: reading and converting a large preset file (bytes per second), and
// building every factory program's state.

#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "rack/bass/preset/convert.hpp"
#include "rack/bass/preset/factory.hpp"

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

} // namespace

BENCHMARK_MAIN();
