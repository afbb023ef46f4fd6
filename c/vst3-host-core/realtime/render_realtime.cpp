// Renders 30 seconds through a hosted test plug-in with render_plugin_block, as the insert does,
// while a control thread keeps recording editor edits and asking for the plug-in's latency
// (which takes the plug-in's lock, so some blocks find it busy). On the rendering thread it
// counts every allocation, every mutex lock that had to wait and every sleep: all must be 0.
// The host objects' own short locks are taken there, but never contended by the control side.
//
// Built without sanitizers: they allocate and lock on their own.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "test_support/realtime_check.hpp"
#include "vst3_host/runtime/render.hpp"

namespace {

constexpr double rate = 48000;
constexpr std::size_t block_frames = 512;
constexpr std::uint64_t blocks = 30 * 48000 / block_frames;

} // namespace

int main() {
    using namespace vst3_host;
    const std::filesystem::path bundle = std::filesystem::path(OSTINEL_VST3_TEST_BUNDLES) /
                                         "hosted.vst3" / "Contents" / "x86_64-linux" / "hosted.so";
    auto module = load_vst3_module(bundle);
    if (!module) {
        std::fprintf(stderr, "render_realtime: %s\n", module.error().message().c_str());
        return 1;
    }
    PluginDescriptor descriptor;
    descriptor.uid = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
    descriptor.name = "Hosted Effect";
    auto plugin = instantiate_default(*module, descriptor, "Ostinel", block_frames, rate);
    if (!plugin) {
        std::fprintf(stderr, "render_realtime: %s\n", plugin.error().message().c_str());
        return 1;
    }
    auto shared = share_hosted_plugin(std::move(*plugin));
    if (!shared)
        return 1;

    std::atomic<bool> done{false};
    std::thread control([&] {
        ComponentHandler& handler = shared->locked().plugin.component_handler();
        for (unsigned i = 0; !done.load(); ++i) {
            handler.performEdit(5, (i % 100) / 100.0);
            (void)plugin_latency_samples(*shared);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::uint64_t processed = 0, busy = 0, failed = 0;
    bool finite = true;
    std::thread renderer([&] {
        std::vector<float> left(block_frames), right(block_frames);
        const NoteInput notes[] = {{0, 0.8f, 1, 0, 60, 0}, {300, 0.0f, 1, 0, 60, 1}};
        InsertRenderContext context{notes, {}, {rate, 120, 0, 0, 4, 4, true}};
        for (std::uint64_t b = 0; b < blocks; ++b) {
            for (std::size_t i = 0; i < block_frames; ++i) {
                left[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i + b)));
                right[i] = -left[i];
            }
            context.transport.position_samples = static_cast<std::int64_t>(b * block_frames);
            test_support::watch_this_thread(true);
            const auto outcome = render_plugin_block(*shared, left, right, {}, {}, context);
            test_support::watch_this_thread(false);
            if (!outcome)
                ++failed;
            else if (outcome->status == RenderStatus::busy)
                ++busy;
            else
                ++processed;
            for (std::size_t i = 0; i < block_frames; ++i)
                finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
        }
    });
    renderer.join();
    done.store(true);
    control.join();

    const auto counts = test_support::counts();
    std::printf("render_realtime: %llu blocks processed, %llu busy, %llu failed; %llu "
                "allocations, %llu contended of %llu mutex locks, %llu sleeps on the rendering "
                "thread\n",
                static_cast<unsigned long long>(processed), static_cast<unsigned long long>(busy),
                static_cast<unsigned long long>(failed),
                static_cast<unsigned long long>(counts.allocations),
                static_cast<unsigned long long>(counts.contended_locks),
                static_cast<unsigned long long>(counts.lock_waits),
                static_cast<unsigned long long>(counts.sleeps));
    if (failed != 0 || processed == 0 || !finite || counts.allocations != 0 ||
        counts.contended_locks != 0 || counts.sleeps != 0) {
        std::fprintf(stderr, "render_realtime: FAILED\n");
        return 1;
    }
    return 0;
}
