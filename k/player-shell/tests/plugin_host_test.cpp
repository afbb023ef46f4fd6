#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "player/hosting/slot.hpp"
#include "player/stream/hosted_insert.hpp"
#include "player_shell/companion.hpp"
#include "player_shell/plugin_host.hpp"
#include "player_shell/runner.hpp"
#include "player_window_fixture.hpp"
#include "rudez/ui/harness.hpp"
#include "shell_fixtures.hpp"

#include <SDL.h>

namespace {

using namespace shell_test;

// The id goes into the module's script and is looked for again in the saved document and the
// restored state, so those checks rest on this one constant.
const std::string pummaro_uid = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
const std::string pummaro_class =
    "class " + pummaro_uid + "|Audio Module Class|Pummaro|Tarnel Software|1.0|Fx\n";

// The natural size is the editor's size held within limits, scale shrinks it to the monitor, and
// inner is natural times scale. The least inner size is 0.6 of the natural size and is not scaled:
// 800 × 500 gives 480 × 300.
TEST(CompanionWindowSize, FitsTheEditorToTheMonitor) {
    struct Case {
        vst3_host::EditorSize editor;
        std::optional<rudez::Vec2> monitor;
        rudez::Vec2 natural;
        float scale;
        rudez::Vec2 inner;
        rudez::Vec2 min_inner;
    };
    // The second case is capped to 1700 × 1060 and then limited by height: 805 / 1060 is about
    // 0.76, so the width becomes about 1291. The third has no monitor and is raised to 600 × 340
    // at scale 1. The last shows that the scale stops at 0.5 on a tiny monitor, where the inner
    // size of 850 × 530 is below the least one of 1020 × 636.
    const Case cases[] = {
        {{800, 500}, rudez::Vec2{1920, 1080}, {800, 500}, 1.0f, {800, 500}, {480, 300}},
        {{2000, 1200},
         rudez::Vec2{1440, 900},
         {1700, 1060},
         805.0f / 1060.0f,
         {1700.0f * 805.0f / 1060.0f, 805},
         {1020, 636}},
        {{400, 200}, std::nullopt, {600, 340}, 1.0f, {600, 340}, {360, 204}},
        {{1700, 1060}, rudez::Vec2{320, 240}, {1700, 1060}, 0.5f, {850, 530}, {1020, 636}},
    };
    for (const Case& c : cases) {
        const CompanionWindowSize size = companion_window_size(c.editor, c.monitor);
        EXPECT_EQ(size.natural.x, c.natural.x);
        EXPECT_EQ(size.natural.y, c.natural.y);
        EXPECT_FLOAT_EQ(size.scale, c.scale);
        EXPECT_FLOAT_EQ(size.inner.x, c.inner.x);
        EXPECT_FLOAT_EQ(size.inner.y, c.inner.y);
        EXPECT_FLOAT_EQ(size.min_inner.x, c.min_inner.x);
        EXPECT_FLOAT_EQ(size.min_inner.y, c.min_inner.y);
    }
    // About 1291 × 805 for the large editor.
    EXPECT_EQ(std::lround(companion_window_size({2000, 1200}, rudez::Vec2{1440, 900}).inner.x),
              1291);
    // The window test finds the second window by this id, so two plug-in names under the same main
    // window must not share one.
    EXPECT_NE(companion_viewport_id(main_window_id, "Pummaro"),
              companion_viewport_id(main_window_id, "Other"));
}

// The instrument output as a stand-in: running or not, its rate, and whether it takes inserts.
struct StandInOutput final : player::InsertOutput {
    bool is_running = true;
    std::uint32_t rate = 48000;
    // Publishing a null processor is how the slot takes its insert back, so it counts as withdrawn
    // and not as published.
    int published = 0;
    int withdrawn = 0;
    std::unique_ptr<player::InsertProcessor> current;
    bool running() const override { return is_running; }
    std::uint32_t sample_rate() const override { return rate; }
    bool publish_insert(std::unique_ptr<player::InsertProcessor> processor) override {
        (processor ? published : withdrawn) += 1;
        // Taking ownership here destroys the processor published before, and a null one leaves the
        // output without an insert.
        current = std::move(processor);
        return true;
    }
};

/// Answers every dialog with the path set last (none: cancelled) and keeps the requests.
struct ScriptedDialog final : player_kit::FileDialog {
    std::mutex lock;
    // The answer stays set after a dialog has used it, so a save followed by an open gets the same
    // path until a test changes it.
    std::optional<fs::path> answer;
    std::vector<player_kit::FileDialogRequest> requests;
    std::expected<std::optional<fs::path>, std::string>
    show(const player_kit::FileDialogRequest& request) override {
        const std::lock_guard guard(lock);
        requests.push_back(request);
        return answer;
    }
};

/// A temporary home holding the program (a link to the test probe child) with its companion
/// "Pummaro" installed as its own copy, and a folder for the files the tests write.
class Home {
public:
    explicit Home(const std::string& script, const fs::path& program = OSTINEL_VST3_PROBE_CHILD) {
        static int counter = 0;
        // The process id keeps test programs running side by side apart, and the counter does the
        // same for several homes within one process.
        dir_ = fs::temp_directory_path() /
               ("ostinel-shell-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir_ / "app" / "bin");
        fs::create_directories(dir_ / "files");
        // The program is linked and not copied, so a test can put another executable behind the
        // same installed path. The companion's bundle lies in lib beside bin, under the same app
        // folder.
        fs::create_symlink(program, dir_ / "app" / "bin" / "ostinel");
        const fs::path b = dir_ / "app" / "lib" / "ostinel" / "plugins" / "Pummaro.vst3";
        fs::create_directories(b / "Contents" / "x86_64-linux");
        fs::create_directories(b / "Contents" / "Resources");
        fs::copy_file(OSTINEL_VST3_TEST_MODULE, b / "Contents" / "x86_64-linux" / "Pummaro.so");
        // The stream is a temporary, so the script is flushed and closed at the end of this
        // statement, before a search can read it.
        std::ofstream(b / "Contents" / "Resources" / "script.txt") << script;
    }
    ~Home() {
        // With an error code the removal does not throw, which a destructor must not do; a folder
        // that cannot be removed is left behind.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    [[nodiscard]] fs::path file(const std::string& name) const { return dir_ / "files" / name; }
    [[nodiscard]] fs::path bundle() const {
        return dir_ / "app" / "lib" / "ostinel" / "plugins" / "Pummaro.vst3";
    }
    // Makes a fresh host state with its search pointed at this home. The folder named home is not
    // created here, so the installed companion is the one plug-in these paths offer.
    [[nodiscard]] PluginHostState host() const {
        PluginHostState h = new_plugin_host_state("Ostinel", engine::ListenerHandle{});
        h.slot.slot.discovery =
            player::DiscoverySetup{dir_ / "app" / "bin" / "ostinel", {dir_ / "home"}, 10s};
        return h;
    }

private:
    fs::path dir_;
};

// Drives the plug-in handler directly, without a window. Members go in reverse order: the output
// with its published processor first, then the host state, and last the home whose folder holds
// the module.
class PluginHostTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        c().dialog = dialog;
    }
    void use(const std::string& script, const fs::path& program = OSTINEL_VST3_PROBE_CHILD) {
        // The host state is built from the home's paths, so the home has to exist first.
        home.emplace(script, program);
        plugins.emplace(home->host());
    }
    void plugin(const UiAction& action) {
        handle_plugin_action(*plugins, harness.ctx(), &output, c(), action);
    }
    // The choices as the tests use them: 0 opens the companion, 1 asks for a file, 2 asks for a
    // folder, 3 toggles the bypass, 4 removes the plug-in and 5 loads the companion.
    void plugin(std::uint8_t sub_action) { plugin(player_kit::plugin_choice_action(sub_action)); }
    player::InsertSlotStatus status() {
        return player::insert_slot_status(plugins->slot, &output, 1.0f);
    }
    /// Frames until the slot is idle again.
    player::InsertSlotStatus wait_idle() {
        // When the deadline passes, the last status is returned still marked as loading, so the
        // caller's check of the name or key fails and the test does not hang.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        player::InsertSlotStatus s = status();
        while (s.loading && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
            s = status();
        }
        return s;
    }
    /// Frames until the file job has answered.
    void wait_file_job() {
        // The job's answer is taken in by update_controller, so sleeping alone would not end the
        // wait. The limit is 4000 rounds of 5 ms, about 20 seconds. The assertion below leaves
        // this helper, not the calling test.
        for (int i = 0; i < 4000 && c().file_job; ++i) {
            std::this_thread::sleep_for(5ms);
            update_controller(c());
        }
        ASSERT_FALSE(c().file_job.has_value()) << "the file job never finished";
    }
    std::optional<std::string_view> key() const { return plugins->slot.status_key; }

    std::shared_ptr<ScriptedDialog> dialog = std::make_shared<ScriptedDialog>();
    std::optional<Home> home;
    std::optional<PluginHostState> plugins;
    StandInOutput output;
    rudez::Harness harness;
};

TEST_F(PluginHostTest, OpenPluginLoadsTheCompanionUnlessASearchRuns) {
    use(pummaro_class + "hang ModuleEntry\n");
    // The script makes the module hang on entry, so the search ends by its timeout. Shortening
    // that from 10 seconds keeps the test quick, yet leaves time for the actions tried below.
    plugins->slot.slot.discovery->probe_timeout = 300ms;
    plugin(0);
    EXPECT_TRUE(plugins->slot.slot.pending.has_value());
    EXPECT_EQ(key(), std::nullopt);
    // While the search runs, opening, choosing and returning to the companion do nothing.
    dialog->answer = home->bundle();
    // The dialog has a valid bundle to offer, so a choice that slipped through during the search
    // would show up as a recorded request.
    for (const std::uint8_t sub :
         {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{5}, std::uint8_t{9}})
        plugin(sub);
    EXPECT_TRUE(dialog->requests.empty());
    EXPECT_EQ(key(), std::nullopt);
    const auto s = wait_idle();
    EXPECT_FALSE(s.plugin_name.has_value());
    EXPECT_EQ(s.status_key, "vstIncompatible"); // its only candidate hung
}

TEST_F(PluginHostTest, TheBuiltProgramIsTheProbeChild) {
    // The installed link points at the real program here, so the load succeeds only if that
    // program can itself act as the child process that probes a plug-in.
    use(pummaro_class + "gain 0.5\n", OSTINEL_PROGRAM);
    plugin(5);
    const auto s = wait_idle();
    EXPECT_EQ(s.plugin_name, "Pummaro") << s.status_key.value_or("");
    EXPECT_EQ(output.published, 1);
}

TEST_F(PluginHostTest, BypassTogglesOnlyALoadedPlugin) {
    use(pummaro_class + "gain 0.5\n");
    // With an empty slot the toggle must leave no trace, or the plug-in loaded next would start
    // out bypassed.
    plugin(3);
    EXPECT_FALSE(status().bypassed);
    plugin(5);
    ASSERT_EQ(wait_idle().plugin_name, "Pummaro");
    plugin(3);
    EXPECT_TRUE(status().bypassed);
    plugin(3);
    EXPECT_FALSE(status().bypassed);
}

TEST_F(PluginHostTest, FileAndBundleDialogs) {
    use(pummaro_class);
    plugin(1); // cancelled
    ASSERT_EQ(dialog->requests.size(), 1u);
    EXPECT_EQ(dialog->requests[0].kind, player_kit::FileDialogRequest::Kind::Open);
    EXPECT_EQ(dialog->requests[0].title, "Ostinel");
    EXPECT_EQ(dialog->requests[0].filter_name, "VST3");
    EXPECT_EQ(dialog->requests[0].extension, "vst3");
    EXPECT_FALSE(plugins->slot.slot.pending.has_value());
    dialog->answer = home->bundle();
    plugin(2);
    ASSERT_EQ(dialog->requests.size(), 2u);
    EXPECT_EQ(dialog->requests[1].kind, player_kit::FileDialogRequest::Kind::Folder);
    EXPECT_EQ(wait_idle().plugin_name, "Pummaro");
}

TEST_F(PluginHostTest, SavingAnUnreadableStateShowsItsKeyAndWritesNothing) {
    use(pummaro_class + "get_state 1\n");
    plugin(5);
    ASSERT_EQ(wait_idle().plugin_name, "Pummaro");
    // A path is ready, so the empty request list below proves that the save stopped at the
    // unreadable state, before asking where to write.
    dialog->answer = home->file("song.ostel");
    plugin(player_kit::plain_action(UiCode::Save));
    EXPECT_EQ(key(), "vstError");
    EXPECT_FALSE(c().file_job.has_value());
    EXPECT_TRUE(dialog->requests.empty());
}

TEST_F(PluginHostTest, ReconnectClearsAShownStatus) {
    use(pummaro_class);
    // The key is set by hand, which spares the test from provoking a real window failure.
    plugins->slot.status_key = "vstWindow";
    plugin(player_kit::plain_action(UiCode::Reconnect));
    EXPECT_EQ(key(), std::nullopt);
    EXPECT_EQ(insert_slot_summary(status()).status_key, std::nullopt);
}

/// The largest sample of a float WAV the export wrote.
float wav_peak(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string data = bytes.str();
    float peak = 0.0f;
    // Samples are read from byte 68 on, four bytes each, and a remainder shorter than a sample is
    // left out. A missing or too short file gives 0. The copy through memcpy avoids reading a
    // float from an unaligned address.
    for (std::size_t at = 68; at + 4 <= data.size(); at += 4) {
        float v = 0.0f;
        std::memcpy(&v, data.data() + at, 4);
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}

TEST_F(PluginHostTest, TheCompanionEndToEnd) {
    use(pummaro_class + "controller single\nstate pummaro-state\ngain 0.5\n");
    // The window tests get this summary from running frames; this test calls the handlers directly
    // and therefore sets it itself.
    c().slot_status = insert_slot_summary(status());
    // Nothing loaded: the export runs dry.
    dialog->answer = home->file("dry.wav");
    plugin(player_kit::plain_action(UiCode::ExportWav));
    EXPECT_EQ(key(), std::nullopt);
    wait_file_job();
    const float dry = wav_peak(home->file("dry.wav"));
    // A silent export would make the later comparisons pass without proving a thing, since half of
    // 0 is 0.
    ASSERT_GT(dry, 0.0f);

    // Load: the insert is handed to the output.
    plugin(5);
    auto s = wait_idle();
    ASSERT_EQ(s.plugin_name, "Pummaro") << s.status_key.value_or("");
    EXPECT_EQ(output.published, 1);

    // The export renders through a fresh instance: the plug-in halves the sound.
    dialog->answer = home->file("wet.wav");
    plugin(player_kit::plain_action(UiCode::ExportWav));
    wait_file_job();
    // The tolerance is one percent of the dry peak: with a dry peak of 0.8 the wet one must lie
    // between 0.392 and 0.408.
    EXPECT_NEAR(wav_peak(home->file("wet.wav")), dry * 0.5f, dry * 0.01f);

    // Bypassed, the export is dry again.
    plugin(3);
    dialog->answer = home->file("bypassed.wav");
    plugin(player_kit::plain_action(UiCode::ExportWav));
    wait_file_job();
    EXPECT_FLOAT_EQ(wav_peak(home->file("bypassed.wav")), dry);
    // Ends the bypass, so the save below happens with the plug-in active again.
    plugin(3);

    // Save with the plug-in's state, then reopen it.
    dialog->answer = home->file("song.ostel");
    plugin(player_kit::plain_action(UiCode::Save));
    wait_file_job();
    const auto saved = player::snapshot_insert_state(plugins->slot.slot);
    // The outer value says that there is a result and the inner one that it holds a state; both
    // must be there before the state is dereferenced further down.
    ASSERT_TRUE(saved.has_value() && saved->has_value());
    {
        std::ifstream in(home->file("song.ostel"));
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find(pummaro_uid), std::string::npos);
    }
    plugin(4);
    EXPECT_FALSE(status().plugin_name.has_value());
    // The bypass toggles above did not withdraw the insert, so removing the plug-in accounts for
    // the single empty publish.
    EXPECT_EQ(output.withdrawn, 1);

    // The dialog still answers with song.ostel from the save, so this opens the file just written.
    act(UiCode::Open);
    wait_file_job();
    settle();
    update_controller(c());
    ASSERT_TRUE(std::holds_alternative<player::InsertState>(c().pending_insert));
    // The test does here what a frame of the application does: it copies the waiting state, marks
    // it as taken and then selects the plug-in. The copy matters because the next line replaces
    // the value it came from.
    auto state = std::get<player::InsertState>(c().pending_insert);
    c().pending_insert = InsertNotProvided{};
    player::select_insert_plugin(plugins->slot, player::PartRole::Bass, state, &output);
    s = wait_idle();
    ASSERT_EQ(s.plugin_name, "Pummaro") << s.status_key.value_or("");
    const auto restored = player::snapshot_insert_state(plugins->slot.slot);
    ASSERT_TRUE(restored.has_value() && restored->has_value());
    EXPECT_EQ((*restored)->component_base64, (**saved).component_base64);
    EXPECT_EQ((*restored)->uid, pummaro_uid);

    // Remove.
    plugin(4);
    EXPECT_FALSE(status().plugin_name.has_value());
    EXPECT_EQ(key(), std::nullopt);
}

} // namespace

namespace window {

/// The program under a private X server with the companion installed in a temporary home.
class CompanionEditorWindow : public PlayerWindow {
protected:
    // Null as long as the editor has no window, which is what the tests wait on in both
    // directions.
    rudez::sdl::SdlWindow* companion() {
        return window->second_window(companion_viewport_id(main_window_id, "Pummaro"));
    }

    // TearDown resets the application before this member is destroyed, so the folder outlives the
    // plug-in loaded from it.
    std::optional<Home> home;
};

TEST_F(CompanionEditorWindow, TheEditorOpensInASecondWindowAndClosingItKeepsThePlugin) {
    // The drain comes first because the sound configuration names its pipe, and the output opened
    // later needs a reader there.
    drain.emplace(scratch(".companion-pipe"));
    use_alsa_config("pcm.sink { type null }\n"
                    "pcm.!default { type file; slave.pcm \"sink\"; file \"" +
                    drain->path().string() + "\"; format raw }\n");
    home.emplace(pummaro_class + "controller single\nview surface\nview_size 0|0|800|500\n");
    open({}, small_steps(std::make_shared<Gate>()));
    // An assertion that fails inside open leaves that helper alone, so the test has to check the
    // result itself.
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->plugins.has_value());
    // A throwaway host state supplies the search paths. The application's own host then finds the
    // companion in the temporary home.
    app->plugins->slot.slot.discovery = home->host().slot.slot.discovery;
    ASSERT_TRUE(frames_until([&] { return app->controller->session.runtime() != nullptr; }))
        << diagnostics.str();

    // "Open plug-in": the companion loads and its editor opens in a window of its own.
    app->controller->queued_action = player_kit::plugin_choice_action(0);
    ASSERT_TRUE(frames_until([&] { return companion() != nullptr; }))
        << app->plugins->slot.status_key.value_or("-");
    EXPECT_EQ(companion()->title(), "Pummaro");
    EXPECT_TRUE(app->plugins->companion_editor.has_value()) << "the window knows its editor";
    ASSERT_TRUE(app->controller->slot_status.has_value());
    EXPECT_EQ(app->controller->slot_status->loaded_name, "Pummaro");
    EXPECT_TRUE(app->plugins->slot.output_attached);

    // The window shell's close control closes the editor; the plug-in stays and plays on.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    // The event goes straight to the companion's window and not through SDL's queue, so the main
    // window does not see a close request.
    companion()->take_event(close);
    ASSERT_TRUE(frames_until([&] { return companion() == nullptr; }));
    ASSERT_TRUE(app->plugins->slot.slot.loaded.has_value());
    EXPECT_EQ(app->plugins->slot.slot.loaded->embedded, nullptr);
    EXPECT_FALSE(app->plugins->companion_editor.has_value());
    EXPECT_FALSE(app->plugins->slot.slot.loaded->failed->load());
    // One more frame refreshes the controller's summary, so the checks below see the state after
    // the close.
    frame();
    EXPECT_EQ(app->controller->slot_status->loaded_name, "Pummaro");
    EXPECT_EQ(app->controller->slot_status->status_key, std::nullopt);

    // A reconnect hands the insert to the new output in a following frame.
    app->controller->queued_action = player_kit::plain_action(UiCode::Reconnect);
    frame();
    // The detached state has to be seen first; otherwise the wait below could succeed on the old
    // attachment.
    EXPECT_FALSE(app->plugins->slot.output_attached);
    EXPECT_TRUE(frames_until([&] { return app->plugins->slot.output_attached; }))
        << diagnostics.str();
    EXPECT_EQ(app->controller->slot_status->status_key, std::nullopt);

    // A document opened without an insert state takes the plug-in out of the slot.
    app->controller->pending_insert = NoInsert{};
    frame();
    EXPECT_TRUE(std::holds_alternative<InsertNotProvided>(app->controller->pending_insert));
    EXPECT_FALSE(app->plugins->slot.slot.loaded.has_value());
    EXPECT_EQ(app->controller->slot_status->loaded_name, std::nullopt);
}

/// The program's window without a plug-in loaded, its body reporting the status the status
/// line shows.
class PluginStatusWindow : public PlayerWindow {
protected:
    void SetUp() override {
        PlayerWindow::SetUp();
        if (IsSkipped())
            return;
        use_alsa_config("pcm.!default { type null }\n");
        // This body stands in for the real interface and draws nothing; it copies the status key
        // from the view, which lets a test read what a frame would show.
        open([this](rudez::Ui&, const player_kit::PlayerView& view, player_kit::EditState&) {
            shown = view.status_key;
            return player_kit::UiAction{};
        });
        ASSERT_TRUE(app);
        // The fixture's open installs a dialog of its own, so the recording one can be put in
        // place only afterwards.
        app->controller->dialog = dialog;
        frame();
    }

    std::string shown;
    std::shared_ptr<ScriptedDialog> dialog = std::make_shared<ScriptedDialog>();
};

TEST_F(PluginStatusWindow, APluginStatusStaysThroughIdleFramesUntilTheNextPluginAction) {
    ASSERT_TRUE(app->plugins.has_value());
    app->plugins->slot.status_key = "vstMissing";
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(shown, "vstMissing");
    ASSERT_TRUE(app->controller->slot_status.has_value());
    EXPECT_EQ(app->controller->slot_status->status_key, "vstMissing");

    // The next plug-in action answers for itself: a bypass with nothing loaded clears it.
    app->controller->queued_action = player_kit::plugin_choice_action(3);
    // Two frames make sure that the body has run once more after the action was handled, so shown
    // is not left over from before.
    frame();
    frame();
    EXPECT_EQ(app->plugins->slot.status_key, std::nullopt);
    EXPECT_NE(shown, "vstMissing");
}

TEST_F(PluginStatusWindow, WithoutAPluginHostAPluginActionDoesNothing) {
    // Without a host the queued action and the waiting insert have nowhere to go: the first must
    // not open a dialog, and the second must not be dropped.
    app->plugins.reset();
    app->controller->queued_action = player_kit::plugin_choice_action(1); // choose a file
    app->controller->pending_insert = NoInsert{};
    frame();
    frame();
    EXPECT_TRUE(dialog->requests.empty()) << "no file dialog without a host to load into";
    EXPECT_FALSE(app->plugins.has_value());
    EXPECT_TRUE(std::holds_alternative<NoInsert>(app->controller->pending_insert))
        << "a document's insert waits: no slot takes it";
}

} // namespace window
