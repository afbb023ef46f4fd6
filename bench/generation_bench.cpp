// The uniform generator: every registered style (built-in and compatibility) on a 32-bar chart,
// the longest chart the chart reader takes, from the captured style to the validated plan. The
// generation entry: the same chart below each style's maximum tempo, so that every catalogue
// style also composes its ceiling accompaniment and admits its bass.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "arranger/band/entry.hpp"
#include "arranger/band/uniform.hpp"
#include "arranger/style/registry.hpp"
#include "songs.hpp"

namespace {

std::vector<arranger::CapturedStyle> registered_styles() {
    const arranger::StyleRegistry& registry = **arranger::builtin_style_registry();
    std::vector<arranger::CapturedStyle> styles;
    for (const arranger::StyleId& id : registry.ids)
        styles.push_back(
            arranger::capture_style_manifest(id, **arranger::lookup_style(registry, id)));
    for (const auto& [id, manifest] : registry.compatibility)
        styles.push_back(arranger::capture_style_manifest(id, manifest));
    return styles;
}

void BM_UniformEveryStyle32Bars(benchmark::State& state) {
    const auto song = cycling_song(32, 100.0f);
    const auto styles = registered_styles();
    auto options = arranger::default_generation_options();
    options.bass_density = static_cast<std::uint8_t>(state.range(0));
    options.drum_density = static_cast<std::uint8_t>(state.range(0));
    std::size_t events = 0;
    for (auto _ : state) {
        for (const arranger::CapturedStyle& style : styles) {
            auto plan = arranger::generate_uniform_accompaniment(
                song, song.tempo_bpm, style, options, nullptr, false, 1.0f, song.tempo_bpm);
            if (!plan) {
                state.SkipWithError(plan.error().message().c_str());
                return;
            }
            events += plan->bass.size() + plan->drums.size();
        }
        benchmark::DoNotOptimize(events);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(styles.size()));
}
// Densities 0, 1 (the default) and 2.
BENCHMARK(BM_UniformEveryStyle32Bars)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_EntryEveryStyle32Bars(benchmark::State& state) {
    const arranger::StyleRegistry& registry = **arranger::builtin_style_registry();
    // Halfway between the style's tempo bounds: inside its range and below its maximum.
    std::vector<std::pair<arranger::StyleId, sequencer::Song>> takes;
    for (const arranger::StyleId& id : registry.ids) {
        const arranger::StyleManifest& manifest = **arranger::lookup_style(registry, id);
        sequencer::Song song = cycling_song(32, 100.0f);
        song.tempo_bpm = (manifest.minimum_bpm + manifest.maximum_bpm) / 2.0f;
        takes.emplace_back(id, std::move(song));
    }
    const auto options = arranger::default_generation_options();
    std::size_t events = 0;
    for (auto _ : state) {
        for (const auto& [id, song] : takes) {
            auto plan = arranger::generate_accompaniment_for_style(song, song.tempo_bpm, id,
                                                                   options, registry);
            if (!plan) {
                state.SkipWithError((id.value + ": " + plan.error().message()).c_str());
                return;
            }
            events += plan->bass.size() + plan->drums.size();
        }
        benchmark::DoNotOptimize(events);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(takes.size()));
}
BENCHMARK(BM_EntryEveryStyle32Bars)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
