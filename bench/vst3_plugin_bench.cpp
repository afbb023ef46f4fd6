// The plug-in's process call at 48 kHz in 512-frame blocks, the host playing at 120 BPM with a
// Volume point in every block, reported as seconds of audio per second of CPU.

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "vst_fixtures.hpp"

namespace {

using namespace vst_test;

constexpr double rate = 48000.0;
constexpr vst3::int32 block_frames = 512;

void BM_PluginProcess(benchmark::State& state) {
    Instance plugin;
    plugin.start(rate, block_frames);
    // The stream's instruments arrive from the session worker: wait for the first note.
    for (int i = 0; i < 2000; ++i) {
        Block probe(block_frames);
        probe.playing(0.0, 120.0);
        (void)plugin.processor->process(probe.data);
        if (!probe.events.events.empty())
            break;
        Block pause(1);
        (void)plugin.processor->process(pause.data);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Block block(block_frames);
    PointQueue volume{0, {{0, 0.8}, {256, 0.7}}};
    Changes changes;
    changes.queues = {&volume};
    block.data.input_parameter_changes = &changes;
    const double quarters_per_block = block_frames * 120.0 / (rate * 60.0);
    std::int64_t blocks = 0;
    for (auto _ : state) {
        block.events.events.clear();
        block.playing(static_cast<double>(blocks) * quarters_per_block, 120.0);
        benchmark::DoNotOptimize(plugin.processor->process(block.data));
        ++blocks;
    }
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(
        static_cast<double>(blocks) * block_frames / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PluginProcess);

} // namespace

BENCHMARK_MAIN();
