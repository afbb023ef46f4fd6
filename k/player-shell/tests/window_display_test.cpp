// The player window end to end under a private X server: the real application object, window
// and session, an ALSA sink of the test's own that keeps real time (a file sink into a pipe
// drained at the stream's byte rate), and input injected frame by frame.

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "midi/files/write/export.hpp"
#include "player_kit/panel/layout.hpp"
#include "player_kit/stage/action.hpp"
#include "player_kit/stage/neck.hpp"
#include "player_kit/status_line.hpp"
#include "player_kit/texts.hpp"
#include "player_shell/runner.hpp"
#include "shell_fixtures.hpp"
#include "testing/window_fixture.hpp"
#include "window_sink.hpp"

// Mesa and SDL keep allocations until exit that LeakSanitizer would report.
extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}

namespace shell_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// A take of four bars: one note a beat.
TakeSteps four_bar_steps() {
    TakeSteps steps = small_steps(std::make_shared<Gate>());
    steps.prepare_score = [](const Settings&, const InstrumentProfile& profile,
                             std::uint32_t) -> std::expected<PreparedScore, std::string> {
        PreparedScore score;
        score.role = profile.role;
        score.length = Tick{960} * 16;
        for (Tick beat = 0; beat < 16; ++beat) {
            ScoreNote note;
            note.start = beat * 960;
            note.end = note.start + 720;
            note.pitch = 40;
            note.velocity = 110;
            score.notes.push_back(note);
        }
        if (!finalize_score(score))
            return std::unexpected(std::string("bad score"));
        return score;
    };
    return steps;
}

class ChosenPath final : public player_kit::FileDialog {
public:
    explicit ChosenPath(fs::path path) : path_(std::move(path)) {}
    std::expected<std::optional<fs::path>, std::string>
    show(const player_kit::FileDialogRequest&) override {
        return path_;
    }

private:
    fs::path path_;
};

class PlayerWindow : public rudez::sdl::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ::setenv("XDG_DATA_HOME", scratch("-data").c_str(), 1);
    }
    void TearDown() override {
        app.reset(); // stops the output before its pipe loses its reader
        window.reset();
        drain.reset();
        std::error_code ignored;
        fs::remove_all(scratch("-data"), ignored);
        fs::remove(scratch(".asoundrc"), ignored);
        fs::remove(scratch(".mid"), ignored);
    }

    void open(player_kit::PlayerBody body = {}) {
        auto opened = rudez::sdl::SdlWindow::open(player_window_options(info));
        ASSERT_TRUE(opened) << opened.error();
        window = std::move(*opened);
        window->set_clear_color(app_clear_colour);
        AppServices services{four_bar_steps(), std::make_shared<ChosenPath>(scratch(".mid")),
                             std::move(body), &diagnostics};
        auto made = create_app(window->context(), info, {}, std::move(services));
        ASSERT_TRUE(made) << made.error();
        app = std::move(*made);
    }

    const rudez::FrameOutput& frame(std::vector<rudez::Event> events = {}) {
        rudez::RawInput input;
        input.time = (time += 1.0 / 60.0);
        input.screen_size = {1080.0f, 694.0f};
        input.events = std::move(events);
        last = window->frame_with(input, [&](rudez::Ui& root) { run_player_frame(*app, root); });
        return last;
    }
    const rudez::WidgetRecord* widget(const std::string& label) const {
        for (const rudez::WidgetRecord& w : last.widgets)
            if (w.label == label)
                return &w;
        return nullptr;
    }
    /// Frames (a few milliseconds apart) until the condition holds; false when it never did.
    bool frames_until(const std::function<bool()>& condition, int limit = 3000) {
        for (int i = 0; i < limit; ++i) {
            frame();
            if (condition())
                return true;
            std::this_thread::sleep_for(3ms);
        }
        return false;
    }
    void click_at(rudez::Vec2 at) {
        frame({rudez::PointerMoved{at}});
        frame({rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, true, {}}});
        frame({rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, false, {}}});
    }
    void click(const std::string& label) {
        const rudez::WidgetRecord* w = widget(label);
        ASSERT_NE(w, nullptr) << label;
        click_at(w->rect.center());
        frame();
    }
    void hover(const std::string& label) {
        const rudez::WidgetRecord* w = widget(label);
        ASSERT_NE(w, nullptr) << label;
        frame({rudez::PointerMoved{w->rect.center()}});
        frame();
        frame();
    }
    std::string labels() const {
        std::string out;
        for (const rudez::WidgetRecord& w : last.widgets)
            out += "[" + w.label + "]";
        return out;
    }
    rudez::Color32 pixel(int x, int y) {
        const std::vector<std::uint8_t> px = window->read_back();
        const std::size_t i =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(window->pixel_width()) +
             static_cast<std::size_t>(x)) *
            4;
        return {px[i], px[i + 1], px[i + 2], px[i + 3]};
    }

    const player_kit::AppInfo info = player_kit::ostinel_app_info();
    std::optional<PipeDrain> drain;
    std::unique_ptr<rudez::sdl::SdlWindow> window;
    std::unique_ptr<PlayerApp> app;
    std::ostringstream diagnostics;
    rudez::FrameOutput last;
    double time = 0.0;
};

TEST_F(PlayerWindow, OpensReadyAndAnswersItsMenus) {
    drain.emplace(scratch(".pipe"));
    use_alsa_config("pcm.sink { type null }\n"
                    "pcm.!default { type file; slave.pcm \"sink\"; file \"" +
                    drain->path().string() + "\"; format raw }\n");
    const rudez::sdl::WindowOptions options = player_window_options(info);
    EXPECT_EQ(options.min_width, 800);
    EXPECT_EQ(options.min_height, 574);
    EXPECT_FALSE(options.decorated);
    EXPECT_TRUE(options.transparent);
    open();
    ASSERT_TRUE(app);
    EXPECT_EQ(window->pixel_width(), 1080);
    EXPECT_EQ(window->pixel_height(), 694);

    const std::string ready = "Electric bass  \u00b7  Ready";
    ASSERT_TRUE(frames_until([&] { return widget(ready) != nullptr && widget("01  /  04"); }))
        << diagnostics.str();
    float x = 0.0f;
    for (const char* heading : {"File", "Edit", "Performance", "Settings", "Help"}) {
        const rudez::WidgetRecord* w = widget(heading);
        ASSERT_NE(w, nullptr) << heading;
        EXPECT_GT(w->rect.min.x, x) << heading;
        EXPECT_GE(w->rect.min.y, 9.0f - 0.5f) << heading << " inside the 44-point bar";
        EXPECT_LE(w->rect.max.y, 44.0f - 9.0f + 0.5f) << heading;
        x = w->rect.min.x;
    }
    EXPECT_EQ(diagnostics.str(), "") << "the sink keeps real time";

    // Play shows "Playing" and the peak rises.
    click("Performance");
    click("Play");
    EXPECT_TRUE(frames_until([&] {
        return widget("Electric bass  \u00b7  Playing") != nullptr &&
               app->controller->output_level->peak_level() > 0.0f;
    })) << diagnostics.str()
        << " status " << app->controller->status_key.value_or("-") << " playing "
        << app->controller->output_level->is_playing() << " peak "
        << app->controller->output_level->peak_level() << " labels " << labels();
    click("Performance");
    click("Stop");

    // Export MIDI writes the bytes of the prepared take.
    click("File");
    click("Export MIDI");
    ASSERT_TRUE(frames_until([&] { return !app->controller->file_job; }));
    EXPECT_NE(widget("Electric bass  \u00b7  Saved"), nullptr) << labels();
    const auto want = midi::export_midi_file(*app->controller->session.score(), "Ostinel");
    ASSERT_TRUE(want);
    std::ifstream in(scratch(".mid"), std::ios::binary);
    const std::vector<std::uint8_t> got{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(got, *want);

    // Panel finish turns the title bar light.
    click("Settings");
    click("Panel finish");
    frame();
    const rudez::Color32 bar = pixel(700, 22);
    EXPECT_EQ(bar, (rudez::Color32{0xF8, 0xF9, 0xFC, 0xFF}));

    // Settings ▸ Language ▸ 日本語 shows the Japanese texts in the next frame.
    click("Settings");
    hover("Language");
    click("\u65e5\u672c\u8a9e");
    const rudez::Catalogue ja = player_kit::app_catalogue(rudez::LanguageCode::Ja);
    EXPECT_NE(widget(player_kit::status_text(ja, false, "saved")), nullptr);
    EXPECT_EQ(widget("Electric bass  \u00b7  Saved"), nullptr);
}

TEST_F(PlayerWindow, AnApplicationThatCannotStartClosesTheWindowWithItsReason) {
    use_alsa_config("pcm.!default { type null }\n");
    // A session without its take steps cannot start.
    const auto ran = run_player_window(info, {}, player_kit::ostinel_app_id, AppServices{});
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), "Take preparation steps are missing");
}

TEST_F(PlayerWindow, WithoutAPlaybackClockTheOutputIsUnavailableUntilReconnected) {
    use_alsa_config("pcm.!default { type null }\n");
    open();
    ASSERT_TRUE(app);
    const std::string unavailable = "Audio unavailable  \u00b7  Reconnect";
    ASSERT_TRUE(frames_until([&] { return widget(unavailable) != nullptr; }));
    const std::string log = diagnostics.str();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(log.rfind("ostinel: audio output: ", 0), 0u) << log;
    EXPECT_FALSE(app->output);
    // A click on the status line starts the output again.
    click_at({300.0f, 694.0f - 10.0f});
    EXPECT_TRUE(app->output || diagnostics.str().size() > log.size()) << "the output restarted";
}

TEST_F(PlayerWindow, GlidingAcrossTheNeckAuditionsEachPositionOnce) {
    drain.emplace(scratch(".pipe"));
    use_alsa_config("pcm.sink { type null }\n"
                    "pcm.!default { type file; slave.pcm \"sink\"; file \"" +
                    drain->path().string() + "\"; format raw }\n");
    open([](rudez::Ui& ui, const player_kit::PlayerView& view, player_kit::EditState& edit) {
        return player_kit::show_player_view(ui, ui.max_rect(), view, edit);
    });
    ASSERT_TRUE(app);
    ASSERT_TRUE(frames_until([&] { return app->controller->session.score() != nullptr; }))
        << diagnostics.str();
    frame();
    const std::string stage_label =
        "Electric bass \u00b7 Tap or glide across the instrument to audition without recording.";
    const rudez::WidgetRecord* stage = widget(stage_label);
    ASSERT_NE(stage, nullptr) << labels();
    const rudez::Id memory = stage->id.with("last-contact");
    const player_kit::NeckGeometry g =
        player_kit::neck_geometry(stage->rect.shrink(1), app->controller->session.score().get());
    const auto at = [&](int fret) { return rudez::Vec2{g.marker_x(fret), g.string_y[1]}; };
    // Each frame in which the stage's last audition changed sounded one note.
    std::vector<player::AuditionNote> heard;
    double seen = -1.0;
    const auto step = [&](std::vector<rudez::Event> events) {
        frame(std::move(events));
        const auto* record =
            window->context().data().get_temp<player_kit::StageLastContact>(memory);
        if (record != nullptr && record->time != seen) {
            seen = record->time;
            heard.push_back(record->note);
        }
    };
    step({rudez::PointerMoved{at(2)}});
    step({rudez::PointerButtonEvent{at(2), rudez::PointerButton::Primary, true, {}}});
    for (int i = 0; i < 4; ++i)
        step({});
    ASSERT_EQ(heard.size(), 1u) << "holding still sounds once";
    for (const int fret : {3, 3, 4, 4, 4})
        step({rudez::PointerMoved{at(fret)}});
    step({rudez::PointerButtonEvent{at(4), rudez::PointerButton::Primary, false, {}}});
    ASSERT_EQ(heard.size(), 3u);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].key, 33 + 2 + i);
        EXPECT_EQ(heard[i].lane, 1);
        EXPECT_EQ(heard[i].duration_ms, 540);
    }
    // Enter on the stage, which took the focus with the touch, auditions the note at the
    // playhead for 500 ms.
    step({rudez::PointerMoved{{540, 690}}});
    step({rudez::KeyEvent{rudez::Key::Enter, true, false, {}}});
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard.back().duration_ms, 500);
    const auto sounding = player_kit::find_sounding_note(
        [&] {
            player_kit::StageInput in;
            in.score = app->controller->session.score();
            return in;
        }(),
        player_kit::SoundingFilter::any());
    ASSERT_TRUE(sounding);
    EXPECT_EQ(heard.back().key, sounding->pitch);
}

} // namespace
} // namespace shell_test
