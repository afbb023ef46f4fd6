#pragma once
// The player window end to end under a private X server: the real application object, window
// and session, an ALSA sink of the test's own that keeps real time (a file sink into a pipe
// drained at the stream's byte rate), and input injected frame by frame.

#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "player_kit/texts.hpp"
#include "player_shell/runner.hpp"
#include "rudez_testing/window_fixture.hpp"
#include "shell_fixtures.hpp"
#include "window_sink.hpp"

namespace shell_test {

/// A take of four bars: one note a beat.
inline TakeSteps four_bar_steps() {
    TakeSteps steps = small_steps(std::make_shared<Gate>());
    steps.prepare_score = [](const Settings&, const InstrumentProfile& profile,
                             std::uint32_t) -> std::expected<PreparedScore, SessionError> {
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
            return std::unexpected(SessionError{SessionError::Parts{"bad score"}});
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

class PlayerWindow : public rudez_testing::WindowTest {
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
    }

    void open(player_kit::PlayerBody body = {}, TakeSteps steps = four_bar_steps()) {
        auto opened = rudez::sdl::SdlWindow::open(player_window_options(info));
        ASSERT_TRUE(opened) << opened.error();
        window = std::move(*opened);
        window->set_clear_color(app_clear_colour);
        AppServices services{std::move(steps), std::make_shared<ChosenPath>(scratch(".mid")),
                             std::move(body), &diagnostics};
        auto made = create_app(window->context(), info, {}, std::move(services));
        ASSERT_TRUE(made) << made.error().message();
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

    // First, so that it goes last, after the members of a derived fixture too: every file the
    // test made is in the folder it removes.
    const ScratchRemoval scratch_removal;
    const player_kit::AppInfo info = player_kit::ostinel_app_info();
    std::optional<PipeDrain> drain;
    std::unique_ptr<rudez::sdl::SdlWindow> window;
    std::unique_ptr<PlayerApp> app;
    std::ostringstream diagnostics;
    rudez::FrameOutput last;
    double time = 0.0;
};

} // namespace shell_test
