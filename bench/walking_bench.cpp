// The walking pitch planner on its largest input: 65536 steps over a 37-pitch range with every
// pitch class allowed, so every step holds 37 states, each weighing every predecessor within
// seven semitones; every fourth step is a passing step.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "arranger/bassline/jazz/walking.hpp"

namespace {

void BM_PlanWalkingPitches(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> targets(n);
    std::vector<std::uint16_t> masks(n, 4095);
    std::vector<bool> passing(n);
    for (std::size_t i = 0; i < n; ++i) {
        targets[i] = static_cast<std::uint8_t>(28 + (i * 7) % 28);
        passing[i] = i % 4 == 3;
    }
    for (auto _ : state) {
        auto pitches = arranger::plan_walking_pitches(targets, masks, passing, 20, 56);
        benchmark::DoNotOptimize(pitches);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(n));
}
BENCHMARK(BM_PlanWalkingPitches)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
