// The walking pitch planner on its largest input: 65536 steps over a 37-pitch range with every
// pitch class allowed, so every step holds 37 states, each weighing every predecessor within
// seven semitones; every fourth step is a passing step. Each size also checks a digest of the
// walk against the one recorded here, so a faster search cannot pass unless it answers bit for
// bit the same.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "arranger/bassline/jazz/walking.hpp"

namespace {

/// FNV-1a over the pitches, one byte each.
std::uint64_t digest_of(const std::vector<std::uint8_t>& pitches) {
    std::uint64_t value = 0xcbf29ce484222325ULL;
    for (const std::uint8_t pitch : pitches) {
        value ^= pitch;
        value *= 0x100000001b3ULL;
    }
    return value;
}

std::uint64_t recorded_digest(std::size_t steps) {
    return steps == 4096 ? 0x653a051215ff7b43ULL : 0x4d8bfe904454cb43ULL;
}

void BM_PlanWalkingPitches(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> targets(n);
    std::vector<std::uint16_t> masks(n, 4095);
    std::vector<bool> passing(n);
    for (std::size_t i = 0; i < n; ++i) {
        targets[i] = static_cast<std::uint8_t>(28 + (i * 7) % 28);
        passing[i] = i % 4 == 3;
    }
    const auto walk = arranger::plan_walking_pitches(targets, masks, passing, 20, 56);
    if (!walk) {
        state.SkipWithError(walk.error().message().c_str());
        return;
    }
    const std::uint64_t digest = digest_of(*walk);
    state.SetLabel(fmt::format("digest {:016x}", digest));
    if (digest != recorded_digest(n)) {
        state.SkipWithError("the planner's output differs from the recorded digest");
        return;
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
