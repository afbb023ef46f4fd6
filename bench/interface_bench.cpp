// Interface frames at the program's window size (1080 × 694): the time to build a frame (the
// toolkit layer and the draw lists) and to render it with OpenGL under Xvfb's software driver,
// with the vertices per frame as a counter.

#include "rudez/sdl/window.hpp"
#include "rudez/ui/harness.hpp"
#include "test_support/xvfb.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

// Both benchmarks draw the same synthetic screen through probe, so their build figures can be
// compared at equal panel counts. interface_build runs it in a Harness, opens no window and leaves
// the timing to the benchmark loop. interface_render starts an X server, then opens a window on
// it, and splits each frame with its own clock into a build part and a render part. The hook here
// switches off LeakSanitizer's leak check for the whole process.
extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}

namespace {

constexpr int width = 1080;
constexpr int height = 694;

/// A busy screen: a grid of panels, each with a filled frame, a label, a button and a meter.
void probe(rudez::Ui& ui, int panels) {
    using namespace rudez;
    // Twelve columns of 90 fill the 1080 width exactly. Panel 449, the last of the larger run,
    // falls in column 5 of row 37, so its cell starts at y = 1704, well below the 694-high window.
    const int columns = 12;
    for (int i = 0; i < panels; ++i) {
        const float x = static_cast<float>(i % columns) * 90.0f;
        const float y = static_cast<float>(i / columns) * 46.0f;
        const Rect cell{{x + 2.0f, y + 2.0f}, {x + 88.0f, y + 44.0f}};
        UiOptions options;
        options.max_rect = cell;
        ui.scope(options, [&](Ui& panel) {
            const Painter p = panel.painter();
            p.rect_filled(cell, 6.0f, Color32::hex(0x15171E));
            p.rect_stroke(cell, 6.0f, 1.0f, Color32::hex(0x2D313F));
            p.text({cell.min.x + 4.0f, cell.min.y + 2.0f}, "Bass " + std::to_string(i), 13.0f,
                   Color32::hex(0xF4F5FA));
            // Bars 8 wide at a pitch of 10 leave gaps of 2; the last ends 82 from the cell's left
            // edge, 4 short of its right edge.
            for (int s = 0; s < 8; ++s)
                p.rect_filled(
                    {{cell.min.x + 4.0f + static_cast<float>(s) * 10.0f, cell.max.y - 10.0f},
                     {cell.min.x + 12.0f + static_cast<float>(s) * 10.0f, cell.max.y - 4.0f}},
                    1.0f, Color32::from_straight(79, 93, 240, 180));
            p.circle_filled({cell.max.x - 12.0f, cell.min.y + 12.0f}, 7.0f, Color32::hex(0x34D399));
        });
    }
}

void interface_build(benchmark::State& state) {
    rudez::Harness harness({width, height});
    const int panels = static_cast<int>(state.range(0));
    std::size_t vertices = 0;
    for (auto _ : state) {
        const rudez::FrameOutput out = harness.frame({}, [&](rudez::Ui& ui) { probe(ui, panels); });
        vertices = out.vertex_count();
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(interface_build)->Arg(60)->Arg(450)->Unit(benchmark::kMillisecond);

void interface_render(benchmark::State& state) {
    // Declared before the window so that it is destroyed after it, on the early returns too.
    auto server = test_support::XvfbServer::start(width + 100, height + 100);
    if (!server) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    rudez::sdl::WindowOptions options;
    options.width = width;
    options.height = height;
    auto window = rudez::sdl::SdlWindow::open(options);
    if (!window) {
        state.SkipWithError(window.error().c_str());
        return;
    }
    rudez::RawInput raw;
    raw.screen_size = {width, height};
    const int panels = static_cast<int>(state.range(0));
    rudez::sdl::SdlWindow& w = **window;
    std::size_t vertices = 0;
    double build_seconds = 0.0;
    double render_seconds = 0.0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        // Interface time advances by a fixed 1/60 s per frame, however long the frame really
        // takes.
        raw.time += 1.0 / 60.0;
        const auto start = clock::now();
        const rudez::FrameOutput out =
            w.context().run(raw, [&](rudez::Ui& ui) { probe(ui, panels); });
        const auto built = clock::now();
        w.render(out);
        // A one-pixel read waits until the software driver has drawn the whole frame.
        benchmark::DoNotOptimize(rudez::sdl::read_pixels(1, 1));
        const auto drawn = clock::now();
        build_seconds += std::chrono::duration<double>(built - start).count();
        render_seconds += std::chrono::duration<double>(drawn - built).count();
        vertices = out.vertex_count();
    }
    // The sums cover all iterations, so dividing by their count gives a mean per frame: 0.5 s over
    // 100 frames is 5 ms.
    const auto frames = static_cast<double>(state.iterations());
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["build_ms"] = build_seconds * 1000.0 / frames;
    state.counters["render_ms"] = render_seconds * 1000.0 / frames;
    window->reset();
}
// Real time also counts waiting for the driver, which the main thread's CPU time would leave out.
BENCHMARK(interface_render)->Arg(60)->Arg(450)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
