// The plug-in's process call at 48 kHz in 512-frame blocks, the host playing at 120 BPM with a
// Volume point in every block, reported as seconds of audio per second of CPU; one
// `setupProcessing` at an unchanged rate (the instrument prepared again), in wall time and in
// the CPU time of the whole process, whose other threads would show any helper left spinning;
// and the editor's
// frame time: the player interface at 1080 × 670 on a frame surface, from the input of a turn to
// its presented pixels (interface, rasteriser, straight-alpha hand-over), idle and while playing.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "player_vst/editor_app.hpp"
#include "player_vst/surface/client.hpp"
#include "player_vst_testing/vst_fixtures.hpp"
#include "test_support/threads.hpp"

namespace {

using namespace player_vst_testing;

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

using test_support::process_threads;

void BM_PluginSetupProcessing(benchmark::State& state) {
    Instance plugin;
    if (plugin.setup(rate, block_frames) != vst3::kResultOk) { // waits for the session's take
        state.SkipWithError("the first setup failed");
        return;
    }
    const std::size_t threads = process_threads();
    for (auto _ : state)
        if (plugin.setup(rate, block_frames) != vst3::kResultOk)
            state.SkipWithError("a setup failed");
    state.counters["threads_added"] =
        static_cast<double>(process_threads()) - static_cast<double>(threads);
}
BENCHMARK(BM_PluginSetupProcessing)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);

/// A host surface that gives the editor one pointer move whenever the benchmark asks for a
/// frame, and times the turn from that input to the presented pixels.
class TimedSurface final : public rudez::child::SurfaceBackend {
public:
    explicit TimedSurface(vst3::FrameSurface host) : client_(host) {}

    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        int requested = 0;
        int presented = 0;
        double last_seconds = 0.0;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    rudez::child::SurfaceInput pump_input(rudez::Context& context) override {
        rudez::child::SurfaceInput input = client_.pump_input(context);
        std::lock_guard lock(shared->mutex);
        if (shared->requested > shared->presented) {
            // Two alternating places near the bottom-left corner.
            const float x = (shared->requested % 2) != 0 ? 3.0f : 4.0f;
            input.raw.events.emplace_back(rudez::PointerMoved{{x, 660.0f}});
            turn_start_ = std::chrono::steady_clock::now();
            timing_ = true;
        }
        return input;
    }
    void present(std::span<const std::uint32_t> pixels, std::uint32_t width,
                 std::uint32_t height) override {
        client_.present(pixels, width, height);
        if (!timing_)
            return;
        timing_ = false;
        const auto spent = std::chrono::steady_clock::now() - turn_start_;
        {
            std::lock_guard lock(shared->mutex);
            shared->last_seconds = std::chrono::duration<double>(spent).count();
            shared->presented = shared->requested;
        }
        shared->changed.notify_all();
    }
    void map_cursor(rudez::CursorIcon icon) override { client_.map_cursor(icon); }
    void wait(std::chrono::nanoseconds timeout) override {
        std::unique_lock lock(shared->mutex);
        shared->changed.wait_for(lock, timeout,
                                 [&] { return shared->requested > shared->presented; });
    }

private:
    player_vst::SurfaceClient client_;
    std::chrono::steady_clock::time_point turn_start_;
    bool timing_ = false;
};

void editor_frames(benchmark::State& state, bool playing) {
    Instance plugin;
    plugin.start(rate, block_frames);
    // While playing, a host's audio thread renders in real time, so the interface follows a
    // moving position and meter.
    std::atomic<bool> stop{false};
    std::thread audio;
    if (playing)
        audio = std::thread([&] {
            Block block(block_frames);
            const double quarters_per_block = block_frames * 120.0 / (rate * 60.0);
            for (std::int64_t n = 0; !stop.load(); ++n) {
                block.events.events.clear();
                block.playing(static_cast<double>(n) * quarters_per_block, 120.0);
                (void)plugin.processor->process(block.data);
                std::this_thread::sleep_for(std::chrono::microseconds(10'667));
            }
        });
    // The host's side of the surface: it takes the frames and has no input of its own.
    vst3::FrameSurface host{
        vst3::kFrameSurfaceVersion,
        sizeof(vst3::FrameSurface),
        nullptr,
        [](void*, const vst3::uint32*, vst3::uint32, vst3::uint32) {},
        [](void*, vst3::SurfaceEvent*, vst3::uint32) -> vst3::uint32 { return 0; },
        [](void*, vst3::uint32) -> vst3::uint8 { return 0; },
        [](void*, vst3::int32) {},
    };
    auto surface = std::make_unique<TimedSurface>(host);
    const std::shared_ptr<TimedSurface::Shared> shared = surface->shared;
    auto app = std::make_unique<player_vst::PlayerEditorApp>(
        plugin.core->shared, player_vst::EditSink{plugin.core->hub, false});
    auto frame =
        rudez::child::open_surface_editor(std::move(app), std::move(surface), 1080, 670, 1.0f);
    if (!frame) {
        stop = true;
        if (audio.joinable())
            audio.join();
        state.SkipWithError("the editor did not open");
        return;
    }
    const auto one_frame = [&] {
        std::unique_lock lock(shared->mutex);
        const int wanted = ++shared->requested;
        shared->changed.notify_all();
        shared->changed.wait(lock, [&] { return shared->presented >= wanted; });
        return shared->last_seconds;
    };
    for (int i = 0; i < 5; ++i) // the first frames build the font atlas and fill the caches
        (void)one_frame();
    for (auto _ : state)
        state.SetIterationTime(one_frame());
    (*frame)->close();
    stop = true;
    if (audio.joinable())
        audio.join();
}

void BM_EditorFrameIdle(benchmark::State& state) {
    editor_frames(state, false);
}
BENCHMARK(BM_EditorFrameIdle)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EditorFramePlaying(benchmark::State& state) {
    editor_frames(state, true);
}
BENCHMARK(BM_EditorFramePlaying)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
