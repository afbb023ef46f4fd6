// Band composition: the whole four-part accompaniment of a 32-bar chart (bass, drums, the
// catalog guitar and the keys), for the first built-in style of each family at its preferred
// tempo. Each style is one benchmark; the repetitions report their median and worst time.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "arranger/band/compose.hpp"
#include "arranger/style/registry.hpp"
#include "songs.hpp"

namespace {

std::vector<const arranger::StyleManifest*> one_style_per_family() {
    const arranger::StyleRegistry& registry = **arranger::builtin_style_registry();
    std::vector<const arranger::StyleManifest*> styles;
    std::set<arranger::StyleFamily> families;
    for (const arranger::StyleId& id : registry.ids) {
        const arranger::StyleManifest& manifest = registry.registered.at(id);
        if (families.insert(arranger::capture_style_manifest(id, manifest).family).second)
            styles.push_back(&manifest);
    }
    return styles;
}

arranger::GenerationOptions band_options() {
    arranger::GenerationOptions options = arranger::default_generation_options();
    arranger::GuitarOptions guitar;
    guitar.revision = 2;
    guitar.playing_mode = 4;
    options.guitar = guitar;
    options.keyboard = arranger::KeyboardSettings{};
    return arranger::normalize_generation_options(options);
}

void BM_ComposeBand32Bars(benchmark::State& state, const arranger::StyleManifest* manifest) {
    const sequencer::Song song = cycling_song(32, manifest->preferred_bpm);
    const sequencer::PerformanceSequence sequence;
    const auto performed = sequencer::compile_performance(song, sequence);
    if (!performed) {
        state.SkipWithError(performed.error().message().c_str());
        return;
    }
    const arranger::GenerationOptions options = band_options();
    std::size_t events = 0;
    for (auto _ : state) {
        const arranger::BandArrangement result = arranger::compose_band(
            song, sequence, performed->song, song.tempo_bpm, *manifest, options, nullptr);
        const arranger::AccompanimentPlan* plan = result.plan();
        if (!plan) {
            state.SkipWithError(result.refusal()->c_str());
            return;
        }
        events = plan->bass.size() + plan->drums.size() +
                 (plan->guitar_capture ? plan->guitar_capture->performance.notes.size() : 0);
        benchmark::DoNotOptimize(plan);
    }
    state.counters["events"] = static_cast<double>(events);
}

double worst(const std::vector<double>& times) {
    return times.empty() ? 0.0 : *std::max_element(times.begin(), times.end());
}

const int registered = [] {
    for (const arranger::StyleManifest* manifest : one_style_per_family())
        benchmark::RegisterBenchmark(("BM_ComposeBand32Bars/" + manifest->id.value).c_str(),
                                     BM_ComposeBand32Bars, manifest)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ComputeStatistics("worst", worst)
            ->ReportAggregatesOnly(true);
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
