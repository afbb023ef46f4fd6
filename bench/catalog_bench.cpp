// Catalogue composition: the bass and the drum score of every built-in style on a 32-bar chart
// (the longest chart the chart reader takes), and of a few styles on a 4096-bar song, the
// longest the grid admits.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "arranger/generate/catalog_composition/bass.hpp"
#include "arranger/generate/catalog_composition/score.hpp"
#include "arranger/style/registry.hpp"
#include "songs.hpp"

namespace {

const arranger::StyleEngine& engine_of(arranger::BuiltinStyle kind) {
    const auto* registry = *arranger::builtin_style_registry();
    return arranger::find_builtin_style(*registry, kind)->engine;
}

std::size_t compose(const sequencer::Song& song, const arranger::CatalogGrid& grid,
                    const arranger::StyleEngine& engine,
                    const arranger::GenerationOptions& options) {
    auto bass = arranger::compose_catalog_bass(song, engine, options, grid);
    auto drums = arranger::build_catalog_drum_score(song, engine, options, grid);
    return (bass ? bass->size() : 0) + (drums ? drums->size() : 0);
}

void BM_CatalogEveryStyle32Bars(benchmark::State& state) {
    const auto song = cycling_song(32);
    const auto grid = *arranger::catalog_bar_grid(song);
    auto options = arranger::default_generation_options();
    options.bass_density = 2;
    options.drum_density = 2;
    std::size_t events = 0;
    for (auto _ : state) {
        for (arranger::BuiltinStyle kind : arranger::builtin_styles())
            events += compose(song, grid, engine_of(kind), options);
        benchmark::DoNotOptimize(events);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(arranger::builtin_style_count));
}
BENCHMARK(BM_CatalogEveryStyle32Bars)->Unit(benchmark::kMillisecond);

void BM_Catalog4096Bars(benchmark::State& state) {
    const auto song = cycling_song(4096);
    const auto grid = *arranger::catalog_bar_grid(song);
    const auto kind = static_cast<arranger::BuiltinStyle>(state.range(0));
    auto options = arranger::default_generation_options();
    options.bass_density = 2;
    options.drum_density = 2;
    std::size_t events = 0;
    for (auto _ : state) {
        events = compose(song, grid, engine_of(kind), options);
        benchmark::DoNotOptimize(events);
    }
    state.counters["events"] = static_cast<double>(events);
}
// Pop, funk (dense hats and pickups), bebop (the walking line planner).
BENCHMARK(BM_Catalog4096Bars)->Arg(0)->Arg(19)->Arg(22)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
