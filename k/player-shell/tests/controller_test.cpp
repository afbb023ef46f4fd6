/*
 * Drives the controller through its start, edits, undo history, document loading, insert states
 * and file jobs. An edit or a loaded document is first checked and sent to the session, and
 * becomes c().document only when its take has been prepared, which settle waits for. An edit that
 * fails either stage returns to the committed settings. The gate holds the worker in the middle of
 * a take, the clock is moved by hand and a scripted dialog answers for the file chooser, so that
 * timing and answers are fixed.
 */
#include "player_shell/controller.hpp"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "player/model/document/file.hpp"
#include "player_kit/texts.hpp"
#include "shell_fixtures.hpp"

namespace shell_test {
namespace {

using namespace std::chrono_literals;

TEST_F(ControllerTest, StartsOnTheBuiltInStartRequest) {
    const Document expected = new_document(bass_profile());
    EXPECT_EQ(c().document, expected);
    EXPECT_EQ(c().edit.settings, expected.takes[0]);
    EXPECT_EQ(c().edit.chart_text, "Am7 | D7 | Fmaj7 | E7");
    EXPECT_EQ(c().edit.level, 0.85f);
    EXPECT_EQ(c().edit.take_index, 0);
    EXPECT_FALSE(c().edit.selection);
    EXPECT_EQ(c().output_level->target(), 0.85f);
    EXPECT_EQ(c().follow_host->load(), 0) << "standalone: playback never follows a host";
    EXPECT_FALSE(c().status_key);
    EXPECT_TRUE(c().history.undo.empty());
    EXPECT_FALSE(c().host_mode || c().guide_open || c().coalesce_edits || c().play_pending ||
                 c().audio_unavailable);
    EXPECT_FALSE(c().output_routes);
    EXPECT_EQ(session_snapshot(c()).current, expected.takes[0]);
}

TEST(NewPlayerController, HostModeFollowsTheHostFromTheStart) {
    auto made =
        new_player_controller(player_kit::ostinel_app_info(), true, engine::ListenerHandle{},
                              small_steps(std::make_shared<Gate>()));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->follow_host->load(), 1);
    // In host mode the host's gain is the level.
    made->output_level->set_target(0.5f);
    // The frame update copies the level from the output to the edit and the document, the opposite
    // direction to the OutputLevel action.
    update_controller(*made);
    EXPECT_EQ(made->edit.level, 0.5f);
    EXPECT_EQ(made->document.level, 0.5f);
}

// A loaded document's follow flag reaches the audio only in the plug-in; the standalone
// player has no host to follow whatever the file says.
TEST(NewPlayerController, ALoadedDocumentFollowsTheHostOnlyInHostMode) {
    struct Case {
        bool host_mode, follow;
        int following;
    };
    for (const Case c :
         {Case{false, true, 0}, Case{false, false, 0}, Case{true, true, 1}, Case{true, false, 0}}) {
        auto made =
            new_player_controller(player_kit::ostinel_app_info(), c.host_mode,
                                  engine::ListenerHandle{}, small_steps(std::make_shared<Gate>()));
        ASSERT_TRUE(made.has_value());
        Document document = made->document;
        document.follow = c.follow;
        commit_document(*made, document, NoInsert{});
        EXPECT_EQ(made->follow_host->load(), c.following) << c.host_mode << c.follow;
    }
}

TEST(NewPlayerController, ASessionThatCannotStartFailsWithItsMessage) {
    TakeSteps incomplete = small_steps(std::make_shared<Gate>());
    incomplete.merge_region = nullptr;
    auto made = new_player_controller(player_kit::ostinel_app_info(), false,
                                      engine::ListenerHandle{}, std::move(incomplete));
    ASSERT_FALSE(made.has_value());
    EXPECT_FALSE(made.error().message().empty());
}

// Follows how a drag's edits merge into undo entries. The first step records the starting
// document. Steps two and three come 440 ms after the one before and add nothing, although the
// third is 880 ms from the entry, so the gap is measured from the previous step. The fourth comes
// after 450 ms, no longer inside the window, and records the document as it stood, at 0.40; the
// fifth merges again.
TEST_F(ControllerTest, ADragAddsOneEntryPerGapOfHalfASecond) {
    host.pointer = true;
    const float values[] = {0.30f, 0.35f, 0.40f, 0.45f, 0.50f};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        // 0.44 s apart, except a pause of exactly the window before the fourth step.
        clock.advance(i == 3 ? 450ms : 440ms);
        c().edit.settings.density = values[i];
        act(UiCode::ControlsChanged);
        EXPECT_TRUE(c().coalesce_edits);
        settle();
        EXPECT_EQ(c().document.takes[0].density, values[i]);
    }
    // One entry for the drag's start and one after the pause.
    ASSERT_EQ(c().history.undo.size(), 2u);
    EXPECT_EQ(c().history.undo[0], new_document(bass_profile()));
    EXPECT_EQ(c().history.undo[1].takes[0].density, 0.40f);

    // A click is one entry of its own, however soon it follows.
    host.pointer = false;
    clock.advance(10ms);
    c().edit.settings.density = 0.9f;
    act(UiCode::ControlsChanged);
    settle();
    EXPECT_EQ(c().history.undo.size(), 3u);
}

TEST_F(ControllerTest, HistoryKeepsSixtyFourEntriesAndNoEqualNeighbours) {
    Document document = c().document;
    for (int i = 0; i < 70; ++i) {
        // Records 70 different documents, 0.00 to 0.69, each twice. The repeats are skipped, and
        // the limit of 64 pushes out the oldest six, 0.00 to 0.05, which leaves 0.06 at the front.
        document.takes[0].density = static_cast<float>(i) / 100.0f;
        record_history(c(), document, false);
        record_history(c(), document, false); // the same again adds nothing
    }
    ASSERT_EQ(c().history.undo.size(), 64u);
    EXPECT_EQ(c().history.undo.front().takes[0].density, 0.06f);
    EXPECT_EQ(c().history.undo.back().takes[0].density, 0.69f);

    // Undo moves the current document to the redo list; a new record clears that list.
    const auto restored = step_history(c(), false, c().document);
    // step_history moves entries between the lists and returns the document to open, but leaves
    // c().document itself alone. Its second argument picks redo, and its third is the document put
    // on the other list. Here the latest entry, 0.69, comes back and c().document waits in redo.
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->takes[0].density, 0.69f);
    EXPECT_EQ(c().history.redo.size(), 1u);
    const auto again = step_history(c(), true, *restored);
    EXPECT_EQ(again, c().document);
    EXPECT_EQ(c().history.undo.back(), *restored);
    ASSERT_TRUE(step_history(c(), false, c().document));
    record_history(c(), c().document, false);
    EXPECT_TRUE(c().history.redo.empty());
    EXPECT_FALSE(step_history(c(), true, c().document));
}

TEST_F(ControllerTest, UndoAfterANewPerformanceFindsNothing) {
    c().edit.settings.density = 0.3f;
    act(UiCode::ControlsChanged);
    settle();
    ASSERT_EQ(c().history.undo.size(), 1u);
    // A new performance has emptied the history once it has settled, so the Undo below has nothing
    // to restore. It leaves the document alone and sets no status, as an empty history is not an
    // error.
    act(UiCode::NewPerformance);
    settle();
    EXPECT_TRUE(c().history.undo.empty());
    EXPECT_EQ(c().document, new_document(bass_profile()));
    const Document before = c().document;
    act(UiCode::Undo);
    EXPECT_EQ(c().document, before);
    EXPECT_FALSE(c().status_key);
}

TEST_F(ControllerTest, UndoAndRedoRestoreTheDocumentAndKeepTheHistory) {
    c().edit.settings.density = 0.3f;
    act(UiCode::ControlsChanged);
    settle();
    act(UiCode::Undo);
    settle();
    EXPECT_EQ(c().document.takes[0].density, bass_profile().scenes[0].density);
    EXPECT_EQ(c().edit.settings, c().document.takes[0]);
    EXPECT_EQ(c().history.redo.size(), 1u);
    act(UiCode::Redo);
    settle();
    EXPECT_EQ(c().document.takes[0].density, 0.3f);
    EXPECT_EQ(c().history.undo.size(), 1u);
    EXPECT_TRUE(c().history.redo.empty());
}

TEST_F(ControllerTest, AnInvalidDocumentLeavesTheOpenOneAndShowsFailed) {
    Document invalid = c().document;
    invalid.takes[0].density = 2.0f;
    const Document before = c().document;
    const auto loaded = load_document(c(), invalid, NoInsert{});
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message(), "Invalid controls");
    EXPECT_EQ(c().document, before);

    // Through undo, the status says so.
    record_history(c(), invalid, false);
    act(UiCode::Undo);
    EXPECT_EQ(c().status_key, "failed");
    EXPECT_EQ(c().document, before);
    EXPECT_FALSE(c().session.pending());
}

// Shows the two points of failure. A density of 2.0 is refused as soon as it is sent, so the edit
// is back at the committed settings without settle. The chart "fail" is accepted and pending, and
// only the worker turns it down, so the edit goes back when that result arrives.
TEST_F(ControllerTest, RejectedSettingsAreRevertedAndFailedResultsRollBack) {
    c().edit.settings.density = 2.0f;
    act(UiCode::ControlsChanged);
    EXPECT_EQ(c().status_key, "invalid");
    EXPECT_EQ(c().edit.settings, c().session.committed());

    // A take the worker cannot prepare: the edit returns to what plays.
    c().status_key.reset();
    c().edit.chart_text = "fail";
    act(UiCode::ApplyChart);
    EXPECT_TRUE(c().session.pending());
    settle();
    EXPECT_EQ(c().status_key, "invalid");
    EXPECT_EQ(c().edit.settings, c().document.takes[0]);
    EXPECT_EQ(c().document.takes[0].chart, "Am7 | D7 | Fmaj7 | E7");
}

TEST_F(ControllerTest, APendingDocumentWaitsForExactlyItsTake) {
    Document loaded = c().document;
    loaded.takes[1].density = 0.1f;
    loaded.alternate = true;
    loaded.level = 0.5f;

    // The gate makes the overlap certain: with hold set the worker stops inside its step,
    // held.acquire returns once it is there, and release lets it go on. The load therefore arrives
    // while the 0.3 edit is being prepared and has to wait as pending_document.
    gate->hold = true;
    c().edit.settings.density = 0.3f;
    act(UiCode::ControlsChanged);
    gate->held.acquire(); // the worker is preparing the edit
    ASSERT_TRUE(load_document(c(), loaded, NoInsert{}).has_value());
    ASSERT_TRUE(c().pending_document);
    EXPECT_NE(c().document, loaded);
    gate->release.release();
    settle();
    EXPECT_FALSE(c().pending_document);
    EXPECT_EQ(c().document, loaded);
    EXPECT_EQ(c().edit.take_index, 1);
    EXPECT_EQ(c().edit.level, 0.5f);
    EXPECT_EQ(c().output_level->target(), 0.5f);
    EXPECT_TRUE(c().history.undo.empty()) << "a loaded document starts a new history";
}

TEST_F(ControllerTest, APendingDocumentOvertakenByAnEditIsDropped) {
    Document loaded = c().document;
    loaded.takes[0].density = 0.1f;
    gate->hold = true;
    c().edit.settings.density = 0.3f;
    act(UiCode::ControlsChanged);
    gate->held.acquire();
    ASSERT_TRUE(load_document(c(), loaded, NoInsert{}).has_value());
    // This edit is newer than the load, so the loaded document must not replace it when the worker
    // goes on. The result is 0.7, neither 0.1 from the document nor 0.3 from the held edit, and
    // being overtaken is not reported as a failure.
    c().edit.settings.density = 0.7f;
    act(UiCode::ControlsChanged);
    gate->release.release();
    settle();
    EXPECT_FALSE(c().pending_document);
    EXPECT_EQ(c().document.takes[0].density, 0.7f);
    EXPECT_FALSE(c().status_key);
}

TEST_F(ControllerTest, InsertStatesOfLoadedDocuments) {
    InsertState state{"0123456789abcdef0123456789abcdef", "Tone", "Maker", false, "", ""};
    commit_document(c(), c().document, state);
    EXPECT_EQ(c().status_key, "standaloneTone") << "no plug-in host";
    EXPECT_EQ(c().pending_insert, InsertStateValue(state));

    // A slot_status that is present, even with an empty summary, means that inserts can be hosted;
    // without one, a document that carries a tone sets "standaloneTone".
    c().slot_status = player_kit::InsertSlotSummary{};
    commit_document(c(), c().document, state);
    EXPECT_FALSE(c().status_key);

    // Undo and redo provide none: the pending state and the history stay.
    record_history(c(), new_document(bass_profile()), false);
    // The two empty forms differ. InsertNotProvided leaves the waiting state and the history as
    // they are, while NoInsert says that the document has none, which replaces the state and
    // starts a new history.
    commit_document(c(), c().document, InsertNotProvided{});
    EXPECT_EQ(c().pending_insert, InsertStateValue(state));
    EXPECT_EQ(c().history.undo.size(), 1u);
    commit_document(c(), c().document, NoInsert{});
    EXPECT_EQ(c().pending_insert, InsertStateValue(NoInsert{}));
    EXPECT_TRUE(c().history.undo.empty());
}

/// Answers each dialog from a script and remembers what it was asked.
class ScriptedDialog final : public player_kit::FileDialog {
public:
    // Three answers are possible: a path, an empty optional for a cancelled dialog, and an error
    // text for a dialog that could not be shown. A test has to set it before the act that starts
    // the job.
    std::expected<std::optional<std::filesystem::path>, std::string> answer;
    std::expected<std::optional<std::filesystem::path>, std::string>
    show(const player_kit::FileDialogRequest&) override {
        return answer;
    }
};

class FileJobStates : public ControllerTest {
protected:
    // The base SetUp has to run first, since c() is used below. The process id in the name keeps
    // test programs that run at the same time out of each other's files.
    void SetUp() override {
        ControllerTest::SetUp();
        dir = std::filesystem::temp_directory_path() /
              ("player-shell-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        dialog = std::make_shared<ScriptedDialog>();
        c().dialog = dialog;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    /// Runs frames until the job's outcome has been applied.
    void finish_job() {
        // The job needs several frames at most times, so there is a pause of 1 ms between them.
        // The limit of 5000 frames, at least five seconds, makes a job that hangs fail the test
        // instead of blocking it.
        for (int frame = 0; frame < 5000 && c().file_job; ++frame) {
            update_controller(c());
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_FALSE(c().file_job);
        settle();
    }

    std::filesystem::path dir;
    std::shared_ptr<ScriptedDialog> dialog;
};

TEST_F(FileJobStates, SaveCancelFailAndOpen) {
    const auto file = dir / "take.ostinel";
    dialog->answer = std::optional(file);
    c().status_key = "invalid";
    act(UiCode::Save);
    EXPECT_FALSE(c().status_key) << "cleared when the job starts";
    finish_job();
    EXPECT_EQ(c().status_key, "saved");
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path(), file) << "no temporary file is left";

    dialog->answer = std::optional<std::filesystem::path>();
    act(UiCode::ExportMidi);
    finish_job();
    EXPECT_FALSE(c().status_key);

    dialog->answer = std::unexpected(std::string("no portal"));
    act(UiCode::ExportWav);
    finish_job();
    EXPECT_EQ(c().status_key, "failed");

    // Open what was saved after an edit: the saved document returns, with a fresh history.
    c().edit.settings.density = 0.2f;
    act(UiCode::ControlsChanged);
    settle();
    ASSERT_EQ(c().history.undo.size(), 1u);
    c().output_level->set_playing(true);
    dialog->answer = std::optional(file);
    act(UiCode::Open);
    finish_job();
    EXPECT_EQ(c().document, new_document(bass_profile()));
    EXPECT_TRUE(c().history.undo.empty());
    EXPECT_FALSE(playing());
    EXPECT_FALSE(c().status_key);
    EXPECT_EQ(c().pending_insert, InsertStateValue(NoInsert{}));
}

// A saved performance carries the insert state waiting to be applied, so opening it again
// brings the tone back; exports leave it out.
TEST_F(FileJobStates, SaveKeepsThePendingInsertState) {
    const InsertState state{"0123456789abcdef0123456789abcdef", "Tone", "Maker", true, "", ""};
    c().pending_insert = state;
    const auto file = dir / "with-tone.ostel";
    dialog->answer = std::optional(file);
    act(UiCode::Save);
    finish_job();
    ASSERT_EQ(c().status_key, "saved");

    // Cleared so that the state found after Open can only come from the file. No slot_status is
    // set here, so the tone also brings the "standaloneTone" status.
    c().pending_insert = NoInsert{};
    act(UiCode::Open);
    finish_job();
    EXPECT_EQ(c().pending_insert, InsertStateValue(state));
    EXPECT_EQ(c().status_key, "standaloneTone");
}

TEST_F(FileJobStates, AnUnreadableFileFails) {
    const auto file = dir / "broken.ostinel";
    // The temporary stream is closed at the end of the statement, so the text is written out
    // before Open reads the file.
    std::ofstream(file) << "not a performance";
    dialog->answer = std::optional(file);
    const Document before = c().document;
    act(UiCode::Open);
    finish_job();
    EXPECT_EQ(c().status_key, "failed");
    EXPECT_EQ(c().document, before);
}

TEST_F(FileJobStates, APerformanceOfAnotherInstrumentSaysSo) {
    Document drums = new_document(bass_profile());
    drums.takes[0].chart = "C | F";
    auto bytes = player::write_performance_file({drums, std::nullopt}, bass_profile());
    ASSERT_TRUE(bytes);
    const std::string bass_role = R"("role":"bass")";
    // Only the role is changed in a file written for the bass, so the refusal can come only from
    // the role. If the text were not found, find would return npos and replace would throw, which
    // fails the test instead of opening a plain bass file.
    bytes->replace(bytes->find(bass_role), bass_role.size(), R"("role":"drums")");
    const auto file = dir / "drums.ostel";
    std::ofstream(file) << *bytes;
    dialog->answer = std::optional(file);
    const Document before = c().document;
    act(UiCode::Open);
    finish_job();
    EXPECT_EQ(c().status_key, "otherInstrument");
    EXPECT_EQ(c().document, before);
    EXPECT_EQ(rudez::translate(player_kit::app_catalogue(rudez::LanguageCode::En), *c().status_key),
              "This performance belongs to another instrument");
}

} // namespace
} // namespace shell_test
