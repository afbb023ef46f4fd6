// The whole player at the program's window size (1080 × 694) under Xvfb's software driver: the
// application object's frame (the session's results collected, then title bar, menu bar and
// body) timed as build (the frame's logic, widgets and draw lists) and render (OpenGL until the
// frame is drawn), reported as median and 95th percentile with the vertices of the last frame.
// Four screens: stopped; playing with the play position advanced every frame, so the stage
// moves; the sound face; the Performance menu open over the player; each in the dark and the
// light appearance.

#include "player/session/worker/steps.hpp"
#include "player_kit/panel/instrument.hpp"
#include "player_kit/panel/layout.hpp"
#include "player_kit/texts.hpp"
#include "player_shell/appearance.hpp"
#include "player_shell/player.hpp"
#include "player_shell/runner.hpp"

#include <rudez/sdl/window.hpp>
#include <test_support/xvfb.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}

namespace {

namespace fs = std::filesystem;

constexpr int width = 1080;
constexpr int height = 694;

enum Screen : int { Stopped = 0, Playing = 1, SoundFace = 2, MenuOpen = 3 };

// Eight bars of quarter notes on the A string, whatever the take asks for.
player::TakeSteps eight_bar_steps() {
    return player::score_take_steps(
        [](const player::Settings&, const player::InstrumentProfile& profile,
           std::uint32_t) -> std::expected<player::PreparedScore, player::SessionError> {
            player::PreparedScore s;
            s.role = profile.role;
            s.ticks_per_quarter = 960;
            s.length = 8 * 4 * 960;
            const char* labels[] = {"Am7", "D7", "Fmaj7", "E7"};
            for (player::Tick b = 0; b < 8; ++b) {
                s.chords.push_back({labels[b % 4], b * 3840, (b + 1) * 3840});
                for (player::Tick k = 0; k < 4; ++k) {
                    player::ScoreNote n;
                    n.start = b * 3840 + k * 960;
                    n.end = n.start + 720;
                    n.pitch = static_cast<std::uint8_t>(45 + k);
                    n.velocity = 96;
                    n.lane = 1;
                    n.fret = static_cast<std::uint8_t>(k);
                    s.notes.push_back(n);
                }
            }
            if (!player::finalize_score(s))
                return std::unexpected(
                    player::SessionError{player::SessionError::Parts{"bad score"}});
            return s;
        });
}

player_kit::UiAction player_body(rudez::Ui& ui, const player_kit::PlayerView& view,
                                 player_kit::EditState& edit) {
    return player_kit::show_player_view(ui, ui.max_rect(), view, edit);
}

double quantile(std::vector<double> v, double q) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

/// The whole player in its window under a private X server, warmed up: the opening take
/// prepared, the null device found without a playback clock (so nothing but the benchmark moves
/// the play position), fonts baked and materials made.
class PlayerWindow {
public:
    /// Empty when the player runs, else why it does not.
    std::string open() {
        auto started = test_support::XvfbServer::start(width + 100, height + 100);
        if (!started)
            return started.error();
        server_ = std::move(*started);
        // No sound device: the output reports itself unavailable, and the playing screen plays
        // the render side's part by hand (the play position and the playing flag).
        std::ofstream(alsa_config_) << "pcm.!default { type null }\n";
        ::setenv("ALSA_CONFIG_PATH", alsa_config_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", data_.c_str(), 1);

        const player_kit::AppInfo info = player_kit::ostinel_app_info();
        auto window = rudez::sdl::SdlWindow::open(player_shell::player_window_options(info));
        if (!window)
            return window.error();
        window_ = std::move(*window);
        window_->set_clear_color(player_shell::app_clear_colour);
        auto made = player_shell::create_app(
            ctx(), info, {},
            player_shell::AppServices{eight_bar_steps(), nullptr, player_body, nullptr});
        if (!made)
            return made.error().message();
        app_ = std::move(*made);
        raw.screen_size = {width, height};
        const auto settled = [&] {
            return !c().session.pending() && c().session.score() && c().audio_unavailable;
        };
        for (int i = 0; i < 3000 && !settled(); ++i) {
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!settled())
            return "the opening take was never prepared, or the null device played";
        for (int i = 0; i < 8; ++i)
            step();
        // The driver sets up its read-back path on the first read (about 100 ms): done here, so
        // that it is not counted as the first timed frame's drawing.
        benchmark::DoNotOptimize(rudez::sdl::read_pixels(1, 1));
        return {};
    }
    ~PlayerWindow() {
        app_.reset(); // the application object goes before the window and its context
        window_.reset();
        std::error_code ignored;
        fs::remove(alsa_config_, ignored);
        fs::remove_all(data_, ignored);
    }

    rudez::Context& ctx() { return window_->context(); }
    player_shell::PlayerController& c() { return *app_->controller; }
    rudez::sdl::SdlWindow& window() { return *window_; }

    /// One frame of the application object, not yet drawn.
    rudez::FrameOutput build() {
        return ctx().run(raw,
                         [&](rudez::Ui& root) { player_shell::run_player_frame(*app_, root); });
    }
    /// One frame 1/60 s after the last, with these events, built and drawn.
    rudez::FrameOutput step(std::vector<rudez::Event> events = {}) {
        raw.time += 1.0 / 60.0;
        raw.events = std::move(events);
        rudez::FrameOutput out = build();
        window_->render(out);
        raw.events.clear();
        return out;
    }
    /// Build and render times of one frame, in milliseconds, the render until the software
    /// driver has drawn the whole frame.
    std::pair<double, double> timed_step(std::size_t* vertices = nullptr) {
        using clock_type = std::chrono::steady_clock;
        raw.time += 1.0 / 60.0;
        const auto start = clock_type::now();
        const rudez::FrameOutput out = build();
        const auto built = clock_type::now();
        window_->render(out);
        // A one-pixel read waits until the software driver has drawn the whole frame.
        benchmark::DoNotOptimize(rudez::sdl::read_pixels(1, 1));
        const auto drawn = clock_type::now();
        if (vertices != nullptr)
            *vertices = out.vertex_count();
        return {std::chrono::duration<double, std::milli>(built - start).count(),
                std::chrono::duration<double, std::milli>(drawn - built).count()};
    }

    rudez::RawInput raw;

private:
    const fs::path alsa_config_ =
        fs::temp_directory_path() / ("ostinel-bench-" + std::to_string(::getpid()) + ".asoundrc");
    const fs::path data_ =
        fs::temp_directory_path() / ("ostinel-bench-" + std::to_string(::getpid()) + "-data");
    std::unique_ptr<test_support::XvfbServer> server_;
    std::unique_ptr<rudez::sdl::SdlWindow> window_;
    std::unique_ptr<player_shell::PlayerApp> app_;
};

std::optional<rudez::Vec2> label_at(const rudez::FrameOutput& out, std::string_view label) {
    for (const auto& r : out.widgets)
        if (r.label == label)
            return r.rect.center();
    return std::nullopt;
}

void player_frame(benchmark::State& state) {
    PlayerWindow p;
    if (const std::string failed = p.open(); !failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    rudez::Context& ctx = p.ctx();
    player_shell::PlayerController& c = p.c();
    const auto step = [&](std::vector<rudez::Event> events = {}) {
        return p.step(std::move(events));
    };

    const auto screen = static_cast<Screen>(state.range(0));
    if (state.range(1) == 0) {
        player_shell::apply_appearance(ctx, false);
        for (int i = 0; i < 4; ++i)
            step();
    }
    std::optional<player::StreamConsumer> clock;
    if (screen == Playing) {
        auto made_clock = player::set_audio_clock(c.session, 48000);
        if (!made_clock) {
            state.SkipWithError(made_clock.error().message().c_str());
            return;
        }
        clock.emplace(std::move(*made_clock));
        c.output_level->set_playing(true);
    }
    if (screen == SoundFace)
        player_kit::toggle_voice_panel_section(ctx, 1, true);
    if (screen == MenuOpen) {
        const auto at = label_at(step(), "Performance");
        if (!at) {
            state.SkipWithError("no Performance menu");
            return;
        }
        step({rudez::PointerMoved{*at}});
        step({rudez::PointerButtonEvent{*at, rudez::PointerButton::Primary, true, {}}});
        step({rudez::PointerButtonEvent{*at, rudez::PointerButton::Primary, false, {}}});
        for (int i = 0; i < 3; ++i)
            step();
        if (!label_at(step(), "Play")) {
            state.SkipWithError("the Performance menu did not open");
            return;
        }
    }

    std::vector<double> build_ms, render_ms, frame_ms;
    std::size_t vertices = 0;
    const double beats_per_frame = 100.0 / 60.0 / 60.0; // 100 BPM at 60 frames a second
    double position = 0.0;
    for (auto _ : state) {
        if (screen == Playing) {
            position += beats_per_frame;
            if (position >= 32.0)
                position = 0.0;
            c.session.runtime()->status->position.store(std::bit_cast<std::uint64_t>(position),
                                                        std::memory_order_relaxed);
        }
        const auto [b, r] = p.timed_step(&vertices);
        build_ms.push_back(b);
        render_ms.push_back(r);
        frame_ms.push_back(b + r);
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["build_median_ms"] = quantile(build_ms, 0.5);
    state.counters["build_p95_ms"] = quantile(build_ms, 0.95);
    state.counters["render_median_ms"] = quantile(render_ms, 0.5);
    state.counters["render_p95_ms"] = quantile(render_ms, 0.95);
    state.counters["frame_median_ms"] = quantile(frame_ms, 0.5);
    state.counters["frame_p95_ms"] = quantile(frame_ms, 0.95);
}
BENCHMARK(player_frame)
    ->ArgNames({"screen", "dark"})
    ->ArgsProduct({{Stopped, Playing, SoundFace, MenuOpen}, {1, 0}})
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// A language switch as the Language menu makes it, through every language in turn (English,
/// then Simplified and Traditional Chinese, Japanese, Korean, German, French, Spanish,
/// Portuguese, Russian and back to English): the frames from the switch until the window has
/// settled. The counter is the longest of them.
void language_switch(benchmark::State& state) {
    PlayerWindow p;
    if (const std::string failed = p.open(); !failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    player_shell::ContextActionHost host(p.ctx());
    std::vector<double> frame_ms, build_ms;
    int code = 0;
    for (auto _ : state) {
        code = (code + 1) % rudez::language_count;
        host.set_language(static_cast<std::uint8_t>(code));
        host.request_repaint();
        double longest = 0.0;
        double longest_build = 0.0;
        for (int frame = 0; frame < 4; ++frame) {
            const auto [b, r] = p.timed_step();
            longest = std::max(longest, b + r);
            longest_build = std::max(longest_build, b);
        }
        frame_ms.push_back(longest);
        build_ms.push_back(longest_build);
    }
    state.counters["switch_longest_frame_ms"] = *std::max_element(frame_ms.begin(), frame_ms.end());
    state.counters["switch_median_longest_frame_ms"] = quantile(frame_ms, 0.5);
    // The build is the frame's own work (atlases made, widgets, draw lists); the rest is the
    // software driver drawing it.
    state.counters["switch_longest_build_ms"] = *std::max_element(build_ms.begin(), build_ms.end());
}
BENCHMARK(language_switch)
    ->Iterations(2 * rudez::language_count)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
