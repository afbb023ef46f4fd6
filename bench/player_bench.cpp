// The player's body at the program's window size (1080 × 694) under Xvfb's software driver:
// per-frame build time (the panels and the toolkit's draw lists) and render time (OpenGL until
// the frame is drawn), reported as median and 95th percentile with the vertices of the last
// frame. Four screens: stopped; playing with the playhead advanced every frame; the sound face;
// the style popup open over the body.

#include "player_kit/panel/instrument.hpp"
#include "player_kit/panel/layout.hpp"
#include "player_kit/texts.hpp"

#include <rudez/fonts.hpp>
#include <rudez/sdl/window.hpp>
#include <rudez/sdl/xvfb.hpp>
#include <rudez/theme.hpp>
#include <rudez_studio/components/instrument/label_fonts.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}

namespace {

constexpr int width = 1080;
constexpr int height = 694;

enum Screen : int { Stopped = 0, Playing = 1, SoundFace = 2, MenuOpen = 3 };

// Eight bars of quarter notes on the A string.
std::shared_ptr<const player::PreparedScore> eight_bars() {
    auto s = std::make_shared<player::PreparedScore>();
    s->ticks_per_quarter = 960;
    s->length = 8 * 4 * 960;
    const char* labels[] = {"Am7", "D7", "Fmaj7", "E7"};
    for (player::Tick b = 0; b < 8; ++b) {
        s->chords.push_back({labels[b % 4], b * 3840, (b + 1) * 3840});
        for (player::Tick k = 0; k < 4; ++k) {
            player::ScoreNote n;
            n.start = b * 3840 + k * 960;
            n.end = n.start + 720;
            n.pitch = static_cast<std::uint8_t>(45 + k);
            n.velocity = 96;
            n.lane = 1;
            n.fret = static_cast<std::uint8_t>(k);
            s->notes.push_back(n);
        }
    }
    return s;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void player_frame(benchmark::State& state) {
    auto server = rudez::sdl::XvfbServer::start(width + 100, height + 100);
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
    rudez::sdl::SdlWindow& w = **window;
    rudez::Context& ctx = w.context();
    rudez::install_theme(rudez::builtin_dark_theme(), ctx, false);
    rudez::install_fonts(ctx);
    rudez_studio::install_panel_fonts(ctx);

    const auto screen = static_cast<Screen>(state.range(0));
    player_kit::PlayerView view;
    view.defaults = player::bass_profile();
    view.app = player_kit::ostinel_app_info();
    view.catalogue = player_kit::app_catalogue(rudez::LanguageCode::En);
    view.status_key = "idle";
    view.dark = true;
    view.score = eight_bars();
    view.playing = screen == Playing;
    player_kit::EditState edit;
    edit.settings = player::new_settings(view.defaults);
    edit.chart_text = edit.settings.chart;
    if (screen == SoundFace)
        player_kit::toggle_voice_panel_section(ctx, 1, true);

    rudez::RawInput raw;
    raw.screen_size = {width, height};
    const auto body = [&](rudez::Ui& ui) {
        benchmark::DoNotOptimize(player_kit::show_player_view(
            ui, {{0, 0}, {static_cast<float>(width), static_cast<float>(height)}}, view, edit));
    };
    // Warm-up: fonts baked and materials made; then, for the menu, a click on the style drawer.
    for (int i = 0; i < 8; ++i) {
        raw.time += 1.0 / 60.0;
        raw.events.clear();
        w.render(ctx.run(raw, body));
    }
    if (screen == MenuOpen) {
        rudez::FrameOutput out = ctx.run(raw, body);
        rudez::Vec2 at{};
        for (const auto& r : out.widgets)
            if (r.label.starts_with("Style · "))
                at = r.rect.center();
        raw.time += 1.0;
        raw.events = {rudez::PointerMoved{at},
                      rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, true, {}}};
        w.render(ctx.run(raw, body));
        raw.time += 0.05;
        raw.events = {rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, false, {}}};
        w.render(ctx.run(raw, body));
        raw.events.clear();
        for (int i = 0; i < 3; ++i) {
            raw.time += 1.0 / 60.0;
            w.render(ctx.run(raw, body));
        }
        const rudez::FrameOutput shown = ctx.run(raw, body);
        if (std::none_of(shown.widgets.begin(), shown.widgets.end(),
                         [](const rudez::WidgetRecord& r) { return r.label == "Follow mood"; })) {
            state.SkipWithError("the style popup did not open");
            return;
        }
    }

    std::vector<double> build_ms, render_ms, frame_ms;
    std::size_t vertices = 0;
    using clock = std::chrono::steady_clock;
    const double beats_per_frame = 100.0 / 60.0 / 60.0; // 100 BPM at 60 frames a second
    for (auto _ : state) {
        raw.time += 1.0 / 60.0;
        if (screen == Playing) {
            view.position += beats_per_frame;
            if (view.position >= 32.0)
                view.position = 0.0;
        }
        const auto start = clock::now();
        const rudez::FrameOutput out = ctx.run(raw, body);
        const auto built = clock::now();
        w.render(out);
        // A one-pixel read waits until the software driver has drawn the whole frame.
        benchmark::DoNotOptimize(rudez::sdl::read_pixels(1, 1));
        const auto drawn = clock::now();
        const double b = std::chrono::duration<double, std::milli>(built - start).count();
        const double r = std::chrono::duration<double, std::milli>(drawn - built).count();
        build_ms.push_back(b);
        render_ms.push_back(r);
        frame_ms.push_back(b + r);
        vertices = out.vertex_count();
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["build_median_ms"] = quantile(build_ms, 0.5);
    state.counters["build_p95_ms"] = quantile(build_ms, 0.95);
    state.counters["render_median_ms"] = quantile(render_ms, 0.5);
    state.counters["render_p95_ms"] = quantile(render_ms, 0.95);
    state.counters["frame_median_ms"] = quantile(frame_ms, 0.5);
    state.counters["frame_p95_ms"] = quantile(frame_ms, 0.95);
    window->reset();
}
BENCHMARK(player_frame)
    ->ArgName("screen")
    ->Arg(Stopped)
    ->Arg(Playing)
    ->Arg(SoundFace)
    ->Arg(MenuOpen)
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
