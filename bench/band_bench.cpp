// Band composition: the whole four-part accompaniment of a chart (bass, drums, the catalog guitar
// and the keys) for every built-in style at its preferred tempo, in thread CPU time.
//
// - BM_ComposeBand32Bars/<style>: the 32-bar chart, timed one composition at a time; the
//   counters are that style's median and 99th percentile in milliseconds.
// - BM_ComposeBand32BarsAllStyles: the median over the styles of each style's median, and the
//   slowest style's 99th percentile (its id is the label). Styles the filter left out are
//   measured here.
// - BM_ComposeBandPerBar: what each added bar costs, from each style's median at 16 and at 64
//   bars; the median over the styles and the costliest style (the label).

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "arranger/band/compose.hpp"
#include "arranger/style/registry.hpp"
#include "songs.hpp"

namespace {

// This is both the fixed iteration count of each per-style benchmark and the sample count the
// summary uses for a style that has no stored result, so percentiles from either route rest on
// equally many timings.
constexpr int samples_32_bars = 100;
constexpr int samples_per_bar = 25;

// Returns pointers to the manifests held inside the registry, in the order of its id list. The
// registered benchmarks keep these pointers until they run, so the registry has to stay alive and
// unchanged until then.
std::vector<const arranger::StyleManifest*> builtin_styles() {
    const arranger::StyleRegistry& registry = **arranger::builtin_style_registry();
    std::vector<const arranger::StyleManifest*> styles;
    for (const arranger::StyleId& id : registry.ids)
        styles.push_back(&registry.registered.at(id));
    return styles;
}

// Turns on the guitar and keyboard parts on top of the defaults. Normalization comes last so that
// it sees the finished combination of settings.
arranger::GenerationOptions band_options() {
    arranger::GenerationOptions options = arranger::default_generation_options();
    arranger::GuitarOptions guitar;
    guitar.revision = 2;
    guitar.playing_mode = 4;
    options.guitar = guitar;
    options.keyboard = arranger::KeyboardSettings{};
    return arranger::normalize_generation_options(options);
}

// Counts only the calling thread's CPU time, so waiting does not add to it, and neither does work
// done on another thread. A reading of 2 s and 500,000,000 ns becomes 2500 ms.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// One style's chart, ready to compose again and again.
struct Chart {
    sequencer::Song song;
    sequencer::PerformanceSequence sequence;
    sequencer::Song performed;
};

// Builds the song at the style's preferred tempo with a default sequence, then compiles the
// performed song from both. This happens outside the timed section, so chart preparation never
// counts as composition time.
std::expected<Chart, std::string> chart_for(const arranger::StyleManifest& manifest,
                                            std::uint64_t bars) {
    Chart chart{cycling_song(bars, manifest.preferred_bpm), {}, {}};
    auto performed = sequencer::compile_performance(chart.song, chart.sequence);
    if (!performed)
        return std::unexpected(performed.error().message());
    chart.performed = std::move(performed->song);
    return chart;
}

// Composes once; the thread CPU time in milliseconds, or the refusal.
std::expected<double, std::string> compose_once(const Chart& chart,
                                                const arranger::StyleManifest& manifest,
                                                const arranger::GenerationOptions& options,
                                                std::size_t* events = nullptr) {
    const double start = thread_cpu_ms();
    const arranger::BandArrangement result =
        arranger::compose_band(chart.song, chart.sequence, chart.performed, chart.song.tempo_bpm,
                               manifest, options, nullptr);
    // The clock is read before the result is inspected, so neither the refusal check, the event
    // count nor the destruction of the arrangement is included.
    const double elapsed = thread_cpu_ms() - start;
    const arranger::AccompanimentPlan* plan = result.plan();
    if (!plan)
        return std::unexpected(result.refusal()->message());
    // Guitar notes count only when the plan holds a guitar capture; without one that term is zero.
    if (events)
        *events = plan->bass.size() + plan->drums.size() +
                  (plan->guitar_capture ? plan->guitar_capture->performance.notes.size() : 0);
    benchmark::DoNotOptimize(plan);
    return elapsed;
}

// Takes the timings by value because it sorts them, and picks the nearest rank without
// interpolating. With 100 timings, q 0.5 gives index 50 and q 0.99 gives index 98, the second
// largest; with 25 timings, q 0.5 gives index 12, the exact middle. An empty list gives 0.
double quantile(std::vector<double> times, double q) {
    if (times.empty())
        return 0.0;
    std::ranges::sort(times);
    const auto rank = static_cast<std::size_t>(q * static_cast<double>(times.size() - 1) + 0.5);
    return times[std::min(rank, times.size() - 1)];
}

struct StyleTimes {
    double median = 0.0;
    double p99 = 0.0;
};

// Results shared between the per-style benchmarks, which fill the map, and the all-styles summary,
// which reads it and adds the styles it lacks. The key is the style id.
std::map<std::string, StyleTimes>& measured_32_bars() {
    static std::map<std::string, StyleTimes> measured;
    return measured;
}

// Prepares one chart and one set of options, then composes it count times. The first refusal ends
// the run and discards the timings gathered so far.
std::expected<std::vector<double>, std::string> sample(const arranger::StyleManifest& manifest,
                                                       std::uint64_t bars, int count) {
    auto chart = chart_for(manifest, bars);
    if (!chart)
        return std::unexpected(std::move(chart.error()));
    const arranger::GenerationOptions options = band_options();
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        auto elapsed = compose_once(*chart, manifest, options);
        if (!elapsed)
            return std::unexpected(std::move(elapsed.error()));
        times.push_back(*elapsed);
    }
    return times;
}

// The message is copied to a static string so that the pointer given to the library does not
// depend on the caller's temporary. A later call overwrites the text.
void skip(benchmark::State& state, const std::string& why) {
    static std::string kept;
    kept = why;
    state.SkipWithError(kept.c_str());
}

void BM_ComposeBand32Bars(benchmark::State& state, const arranger::StyleManifest* manifest) {
    auto chart = chart_for(*manifest, 32);
    if (!chart) {
        skip(state, chart.error());
        return;
    }
    const arranger::GenerationOptions options = band_options();
    std::vector<double> times;
    std::size_t events = 0;
    for (auto _ : state) {
        auto elapsed = compose_once(*chart, *manifest, options, &events);
        if (!elapsed) {
            skip(state, elapsed.error());
            return;
        }
        times.push_back(*elapsed);
    }
    const StyleTimes style{quantile(times, 0.5), quantile(times, 0.99)};
    // Stored only after a complete run, so a style that was refused leaves no entry and the
    // summary tries it again. A repeated run replaces the earlier figures.
    measured_32_bars()[manifest->id.value] = style;
    state.counters["median_ms"] = style.median;
    state.counters["p99_ms"] = style.p99;
    state.counters["events"] = static_cast<double>(events);
}

void BM_ComposeBand32BarsAllStyles(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> medians;
        double worst_p99 = 0.0;
        std::string worst;
        for (const arranger::StyleManifest* manifest : builtin_styles()) {
            auto found = measured_32_bars().find(manifest->id.value);
            if (found == measured_32_bars().end()) {
                auto times = sample(*manifest, 32, samples_32_bars);
                if (!times) {
                    skip(state, times.error());
                    return;
                }
                // Storing the fresh figures lets a further run of this summary reuse them.
                found =
                    measured_32_bars()
                        .insert_or_assign(manifest->id.value,
                                          StyleTimes{quantile(*times, 0.5), quantile(*times, 0.99)})
                        .first;
            }
            medians.push_back(found->second.median);
            // The strict comparison keeps the earlier style in registry order when two are equal.
            if (found->second.p99 > worst_p99) {
                worst_p99 = found->second.p99;
                worst = manifest->id.value;
            }
        }
        state.counters["median_of_medians_ms"] = quantile(medians, 0.5);
        state.counters["worst_p99_ms"] = worst_p99;
        state.SetLabel(worst);
    }
}

void BM_ComposeBandPerBar(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> costs;
        double worst_cost = 0.0;
        std::string worst;
        for (const arranger::StyleManifest* manifest : builtin_styles()) {
            auto short_times = sample(*manifest, 16, samples_per_bar);
            auto long_times = sample(*manifest, 64, samples_per_bar);
            if (!short_times || !long_times) {
                // When both lengths fail, the 16-bar error is the one reported.
                skip(state, short_times ? long_times.error() : short_times.error());
                return;
            }
            // Subtracting the medians cancels the cost that does not depend on length. For
            // example, 2 ms at 16 bars and 8 ms at 64 bars give 6 / 48 = 0.125 ms per added bar.
            const double cost =
                (quantile(*long_times, 0.5) - quantile(*short_times, 0.5)) / (64.0 - 16.0);
            costs.push_back(cost);
            if (cost > worst_cost) {
                worst_cost = cost;
                worst = manifest->id.value;
            }
        }
        state.counters["median_per_bar_ms"] = quantile(costs, 0.5);
        state.counters["worst_per_bar_ms"] = worst_cost;
        state.SetLabel(worst);
    }
}

// Runs during static initialization, so the benchmarks are registered before main starts the
// library and the registry must already be usable then. The per-style benchmarks are registered
// ahead of the summary that reuses their results. Each summary runs one iteration because it does
// its own sampling inside.
const int registered = [] {
    for (const arranger::StyleManifest* manifest : builtin_styles())
        benchmark::RegisterBenchmark(("BM_ComposeBand32Bars/" + manifest->id.value).c_str(),
                                     BM_ComposeBand32Bars, manifest)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(samples_32_bars);
    benchmark::RegisterBenchmark("BM_ComposeBand32BarsAllStyles", BM_ComposeBand32BarsAllStyles)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_ComposeBandPerBar", BM_ComposeBandPerBar)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
