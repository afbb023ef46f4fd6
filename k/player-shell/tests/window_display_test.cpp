// The player window end to end: opening ready, its menus, play and export, the audio that
// cannot start, and gliding across the stage's neck.

#include <algorithm>
#include <fstream>

#include "midi/files/write/export.hpp"
#include "player/session/worker/steps.hpp"
#include "player_kit/panel/layout.hpp"
#include "player_kit/stage/action.hpp"
#include "player_kit/stage/neck.hpp"
#include "player_kit/status_line.hpp"
#include "player_kit/texts.hpp"
#include "player_window_fixture.hpp"

// Mesa and SDL keep allocations until exit that LeakSanitizer would report.
extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}

namespace shell_test {
namespace {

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
    // From here on nothing needs the sound: on a loaded machine the real-time sink may stall
    // long enough for the clock watch to take the output down, and the status line then
    // rightly leads with "Audio unavailable". The texts checked are those of the state shown.
    const rudez::Catalogue en = player_kit::app_catalogue(rudez::LanguageCode::En);
    const auto saved_text = [&](const rudez::Catalogue& catalogue) {
        return player_kit::status_text(catalogue, app->controller->audio_unavailable, "saved");
    };
    EXPECT_NE(widget(saved_text(en)), nullptr) << labels() << diagnostics.str();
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
    EXPECT_NE(widget(saved_text(ja)), nullptr) << labels() << diagnostics.str();
    EXPECT_EQ(widget(saved_text(en)), nullptr);
}

TEST_F(PlayerWindow, AnApplicationThatCannotStartClosesTheWindowWithItsReason) {
    use_alsa_config("pcm.!default { type null }\n");
    // A session without its take steps cannot start.
    const auto ran = run_player_window(info, {}, player_kit::ostinel_app_id, AppServices{});
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message(), "Take preparation steps are missing");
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

TEST_F(PlayerWindow, TypingAChartAndEnterPreparesTheNewTake) {
    use_alsa_config("pcm.!default { type null }\n");
    // The program's body and take steps: the player's panels over a session that composes.
    open(
        [](rudez::Ui& ui, const player_kit::PlayerView& view, player_kit::EditState& edit) {
            return player_kit::show_player_view(ui, ui.max_rect(), view, edit);
        },
        score_take_steps());
    ASSERT_TRUE(app);
    ASSERT_TRUE(frames_until([&] { return widget("01  /  04") != nullptr; })) << labels();

    // Select the whole chart (the menus keep Ctrl+A), type the new one over it, press Enter.
    click("Chords");
    const auto key = [&](rudez::Key k, rudez::Modifiers mods) {
        frame({rudez::KeyEvent{k, true, false, mods}});
        frame({rudez::KeyEvent{k, false, false, mods}});
    };
    key(rudez::Key::Home, {});
    key(rudez::Key::End, rudez::Modifiers::shift_only());
    frame({rudez::TextEvent{"C | F | G"}});
    EXPECT_EQ(app->controller->edit.chart_text, "C | F | G");
    key(rudez::Key::Enter, {});

    ASSERT_TRUE(frames_until([&] { return widget("01  /  03") != nullptr; }, 1000))
        << labels() << " status " << app->controller->status_key.value_or("-");
    EXPECT_EQ(app->controller->document.takes[0].chart, "C | F | G");
    // The chord strip paints the composed take's chord labels.
    const SharedScore score = app->controller->session.score();
    ASSERT_TRUE(score);
    std::vector<std::string> chords;
    for (const ScoreChord& chord : score->chords)
        chords.push_back(chord.label);
    EXPECT_EQ(chords, (std::vector<std::string>{"C", "F", "G"}));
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
