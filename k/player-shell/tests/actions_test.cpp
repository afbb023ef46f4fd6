/*
 * Sends interface actions to a controller and checks their effect on the edit, the document, the
 * history, the status line and playback. A test writes to c().edit as a widget would, passes a
 * code to act and reads the controller back. A change that needs a new take stays pending in
 * c().session and reaches c().document only after settle, so many checks come in pairs, before and
 * after it. Copying and saving are dropped while an edit is pending.
 */
#include "player_shell/actions.hpp"

#include "shell_fixtures.hpp"

namespace shell_test {
namespace {

using namespace std::chrono_literals;

using ActionsTest = ControllerTest;

// With a chart that differs from the applied one, Play cannot start the old take, so it applies
// the text and sets play_pending until the new take is there. Only that flag carries the wish to
// play, so a second press withdraws the start but not the chart.
TEST_F(ActionsTest, PlayAppliesAChangedChartFirstAndASecondPressCancels) {
    c().edit.chart_text = "Dm7 | G7 | Cmaj7 | Cmaj7";
    act(UiCode::PlayOrStop);
    EXPECT_TRUE(c().play_pending);
    EXPECT_FALSE(playing());
    EXPECT_EQ(c().edit.settings.chart, "Dm7 | G7 | Cmaj7 | Cmaj7");
    act(UiCode::PlayOrStop);
    EXPECT_FALSE(c().play_pending);
    settle();
    EXPECT_FALSE(playing()) << "the cancelled start stays cancelled";
    EXPECT_EQ(c().document.takes[0].chart, "Dm7 | G7 | Cmaj7 | Cmaj7");

    // Without a second press, playing starts when the take arrives.
    c().edit.chart_text = "Am7 | D7 | Fmaj7 | E7";
    act(UiCode::PlayOrStop);
    EXPECT_FALSE(playing());
    settle();
    EXPECT_TRUE(playing());
    EXPECT_FALSE(c().play_pending);
    act(UiCode::PlayOrStop);
    EXPECT_FALSE(playing());
}

TEST_F(ActionsTest, PlayWithTheSameChartBetweenSpacesStartsAtOnce) {
    // Spaces, tab and newline around the text are trimmed before it is compared with the applied
    // chart, so nothing is sent to the session and there is no take to wait for.
    c().edit.chart_text = " \tAm7 | D7 | Fmaj7 | E7\n";
    act(UiCode::PlayOrStop);
    EXPECT_TRUE(playing());
    EXPECT_FALSE(c().session.pending());
    EXPECT_EQ(c().edit.settings.chart, "Am7 | D7 | Fmaj7 | E7");
}

// Play with the chart already applied starts the prepared take as it stands: the selected
// region and the status line stay. A changed chart drops the selection, whose beats belonged
// to the old chart.
TEST_F(ActionsTest, PlayWithTheAppliedChartKeepsTheSelectionAndStatus) {
    // A selection and a status have to be there first, or their survival would prove nothing.
    // CopyTake serves here only to set the status to "saved".
    act(player_kit::select_beats_action(Beats{0, 2}));
    act(UiCode::CopyTake);
    ASSERT_EQ(c().status_key, "saved");
    act(UiCode::PlayOrStop);
    EXPECT_TRUE(playing());
    EXPECT_EQ(c().edit.selection, (Beats{0, 2}));
    EXPECT_EQ(c().status_key, "saved");
    act(UiCode::PlayOrStop);
    ASSERT_FALSE(playing());

    c().edit.chart_text = "Dm7 | G7 | Cmaj7 | Cmaj7";
    act(UiCode::PlayOrStop);
    EXPECT_FALSE(c().edit.selection);
    EXPECT_FALSE(c().status_key);
    settle();
    EXPECT_TRUE(playing());
}

TEST_F(ActionsTest, WithoutAudioPlayAndAuditionShowDevice) {
    c().audio_unavailable = true;
    act(UiCode::PlayOrStop);
    EXPECT_EQ(c().status_key, "device");
    EXPECT_FALSE(playing());
    c().status_key.reset();
    act(player_kit::audition_action(AuditionNote{}));
    EXPECT_EQ(c().status_key, "device");

    // Without the flag a lost note is silent.
    c().audio_unavailable = false;
    c().status_key.reset();
    act(player_kit::audition_action(AuditionNote{}));
    EXPECT_FALSE(c().status_key);
}

TEST_F(ActionsTest, StopAndFollowHost) {
    // Playing, the pending start and host following are set by hand, so that one Stop has to clear
    // all three.
    c().output_level->set_playing(true);
    c().play_pending = true;
    c().follow_host->store(1);
    act(UiCode::Stop);
    EXPECT_FALSE(playing());
    EXPECT_FALSE(c().play_pending);
    EXPECT_EQ(c().follow_host->load(), 0);
    EXPECT_TRUE(c().document.follow) << "outside host mode the document keeps its flag";

    c().output_level->set_playing(true);
    // FollowHost toggles the flag, 0 to 1 and back to 0, and turning it on also ends the player's
    // own playback.
    act(UiCode::FollowHost);
    EXPECT_EQ(c().follow_host->load(), 1);
    EXPECT_FALSE(playing());
    act(UiCode::FollowHost);
    EXPECT_EQ(c().follow_host->load(), 0);
}

TEST_F(ActionsTest, CompareSwitchesTakesOnlyToTheOtherIndex) {
    act(player_kit::compare_action(0));
    EXPECT_FALSE(c().session.pending());
    EXPECT_TRUE(c().history.undo.empty());

    // A density of its own makes the second take differ from the first, so the switch needs a
    // render and stays pending. The edit shows the new index and settings at once;
    // document.alternate and the committed settings follow after settle.
    c().document.takes[1].density = 0.2f;
    act(player_kit::compare_action(1));
    EXPECT_EQ(c().edit.take_index, 1);
    EXPECT_EQ(c().edit.settings.density, 0.2f);
    // Ignored while that take is being prepared.
    act(player_kit::compare_action(0));
    EXPECT_EQ(c().edit.take_index, 1);
    settle();
    EXPECT_TRUE(c().document.alternate);
    EXPECT_EQ(c().session.committed().density, 0.2f);
    EXPECT_TRUE(c().history.undo.empty()) << "switching takes is no edit";
}

// Comparing with a take that holds the same settings needs no new render, so the switch is
// finished at once; the document still has to record which take is selected, or saving it
// would reopen on the other take.
TEST_F(ActionsTest, CompareWithAnEqualTakeRecordsTheSelectedTakeAtOnce) {
    c().document.takes[1] = c().document.takes[0];
    act(player_kit::compare_action(1));
    EXPECT_FALSE(c().session.pending());
    EXPECT_EQ(c().edit.take_index, 1);
    EXPECT_TRUE(c().document.alternate);

    act(player_kit::compare_action(0));
    EXPECT_FALSE(c().session.pending());
    EXPECT_EQ(c().edit.take_index, 0);
    EXPECT_FALSE(c().document.alternate);
}

TEST_F(ActionsTest, CopyTakeCopiesTheSelectedTakeUnlessPreparing) {
    // An edit still being prepared is not in the document yet, so a copy now would take the old
    // settings. The action is dropped and the status stays empty.
    c().edit.settings.density = 0.2f;
    act(UiCode::ControlsChanged);
    ASSERT_TRUE(c().session.pending());
    act(UiCode::CopyTake);
    EXPECT_FALSE(c().status_key);
    settle();
    // Counted after settle, because the density edit can add an entry of its own; the copy must
    // add exactly one more.
    const std::size_t entries = c().history.undo.size();
    EXPECT_NE(c().document.takes[1].density, 0.2f);

    act(UiCode::CopyTake);
    EXPECT_EQ(c().status_key, "saved");
    EXPECT_EQ(c().document.takes[1], c().document.takes[0]);
    EXPECT_EQ(c().history.undo.size(), entries + 1);
}

// With the second take selected the copy goes the other way: B over A, B unchanged.
TEST_F(ActionsTest, CopyTakeFromTheSecondTakeOverwritesTheFirst) {
    c().document.takes[1].density = 0.2f;
    act(player_kit::compare_action(1));
    settle();
    ASSERT_EQ(c().edit.take_index, 1);
    act(UiCode::CopyTake);
    EXPECT_EQ(c().status_key, "saved");
    EXPECT_EQ(c().document.takes[0].density, 0.2f);
    EXPECT_EQ(c().document.takes[0], c().document.takes[1]);
    EXPECT_EQ(c().edit.take_index, 1);
}

TEST_F(ActionsTest, ReservedAndApplicationCodesLeaveTheControllerAlone) {
    c().output_level->set_playing(true);
    // Gathers the state an action could touch, so that one comparison covers it. std::tuple
    // deduces value types here, so expected holds copies from before the loop and not references
    // that would change along with the controller.
    const auto before = [&] {
        return std::tuple(c().edit, c().document, c().status_key, c().history.undo.size(),
                          c().play_pending, c().guide_open, c().follow_host->load(), playing(),
                          session_snapshot(c()));
    };
    const auto expected = before();
    for (const UiAction& action :
         {player_kit::plain_action(UiCode::Reserved6), player_kit::plain_action(UiCode::Reserved8),
          player_kit::plain_action(UiCode::Reconnect),
          player_kit::plain_action(UiCode::OutputRoute), player_kit::plugin_choice_action(3),
          UiAction{}}) {
        act(action);
        EXPECT_EQ(before(), expected) << static_cast<int>(action.code);
    }
    EXPECT_FALSE(c().file_job);
}

TEST_F(ActionsTest, OnlyControlsChangedKeepsTheCoalesceFlag) {
    // With the pointer down, a controls change counts as part of a drag and sets the flag. Guide
    // clears it although the pointer is still down, so the kind of action decides as well.
    host.pointer = true;
    act(UiCode::ControlsChanged);
    EXPECT_TRUE(c().coalesce_edits);
    act(UiCode::Guide);
    EXPECT_FALSE(c().coalesce_edits);
    EXPECT_TRUE(c().guide_open);
}

TEST_F(ActionsTest, NewTakesAndTheirRefusals) {
    const std::uint32_t take = c().edit.settings.take;
    act(UiCode::NewTake);
    EXPECT_EQ(c().edit.settings.take, take + 1);
    settle();
    EXPECT_EQ(c().document.takes[0].take, take + 1);
    EXPECT_FALSE(c().status_key);

    // A range past every beat is refused at once.
    act(player_kit::select_beats_action(Beats{0, 500}));
    EXPECT_EQ(c().edit.selection, (Beats{0, 500}));
    EXPECT_FALSE(c().session.pending()) << "a selection alone sends nothing";
    act(UiCode::NewTake);
    EXPECT_EQ(c().status_key, "identical");

    // A region whose every variation sounds like the phrase comes back identical.
    act(player_kit::select_beats_action(Beats{0, 2}));
    act(UiCode::NewTake);
    EXPECT_FALSE(c().status_key);
    settle();
    EXPECT_EQ(c().status_key, "identical");
    EXPECT_TRUE(c().document.takes[0].variations.empty());
    EXPECT_EQ(c().edit.settings, c().document.takes[0]);
}

TEST_F(ActionsTest, StyleChartLevelAndReset) {
    act(player_kit::set_style_action(3));
    EXPECT_EQ(c().edit.settings.style, arranger::builtin_style_from_code(3));
    // This code is a valid choice that stands for no built-in style, so it empties the setting;
    // 200 below is unknown and is ignored.
    act(player_kit::set_style_action(arranger::no_builtin_style_code));
    EXPECT_FALSE(c().edit.settings.style);
    act(player_kit::set_style_action(200)); // no such style: nothing changes
    EXPECT_FALSE(c().edit.settings.style);
    settle();

    c().edit.chart_text = "  Dm7 | G7  ";
    act(player_kit::select_beats_action(Beats{0, 2}));
    act(UiCode::ApplyChart);
    EXPECT_EQ(c().edit.settings.chart, "Dm7 | G7");
    EXPECT_FALSE(c().edit.selection);
    settle();
    EXPECT_EQ(c().document.takes[0].chart, "Dm7 | G7");

    // The document keeps the level as entered, 1.5, while the gain for the output is limited to
    // 1.0. Ordered comparisons with NaN are false, so a plain limit could let it through; the
    // target is still 1.0 after it.
    c().edit.level = 1.5f;
    act(UiCode::OutputLevel);
    EXPECT_EQ(c().document.level, 1.5f);
    EXPECT_EQ(c().output_level->target(), 1.0f);
    c().edit.level = std::numeric_limits<float>::quiet_NaN();
    act(UiCode::OutputLevel);
    EXPECT_EQ(c().output_level->target(), 1.0f) << "a level that is not a number is no gain";

    // Reset restores the profile's starting settings and also rewrites chart_text, which is held
    // apart from settings.chart and would otherwise go on showing the chart applied above.
    act(UiCode::Reset);
    settle();
    EXPECT_EQ(c().edit.settings, new_settings(bass_profile()));
    EXPECT_EQ(c().edit.chart_text, "Am7 | D7 | Fmaj7 | E7");
    EXPECT_EQ(c().document.takes[0], new_settings(bass_profile()));
}

TEST_F(ActionsTest, LanguageAndAppearanceGoToTheInterface) {
    act(player_kit::language_action(4));
    EXPECT_EQ(host.language, 4);
    EXPECT_EQ(host.repaints, 1);
    host.dark = true;
    act(UiCode::Appearance);
    EXPECT_EQ(host.appearance, false);
    host.dark = false;
    act(UiCode::Appearance);
    EXPECT_EQ(host.appearance, true);
}

// A frame applies its action after the widgets that show the result were drawn, so every
// action asks for the frame that shows it; a frame without one asks for nothing.
TEST_F(ActionsTest, EveryAppliedActionAsksForTheFrameThatShowsIt) {
    // After CopyTake both takes are equal, so the first compare switches at once. The second names
    // the take already selected and changes nothing, yet it asks for a frame as well: the request
    // follows from the action, not from its effect.
    const UiAction actions[] = {
        player_kit::plain_action(UiCode::Appearance),
        player_kit::plain_action(UiCode::CopyTake),
        player_kit::compare_action(1),
        player_kit::compare_action(1),
        player_kit::plain_action(UiCode::Guide),
        player_kit::language_action(2),
    };
    for (const UiAction& action : actions) {
        const int before = host.repaints;
        act(action);
        EXPECT_EQ(host.repaints, before + 1) << "action " << static_cast<int>(action.code);
    }
    const int before = host.repaints;
    act(UiCode::None);
    EXPECT_EQ(host.repaints, before);
}

TEST_F(ActionsTest, FileActionsWaitForThePreparedEditExceptOpen) {
    c().edit.settings.density = 0.2f;
    act(UiCode::ControlsChanged);
    ASSERT_TRUE(c().session.pending());
    // The document does not hold the edit yet, so saving now would write the settings from before
    // the change.
    act(UiCode::Save);
    EXPECT_FALSE(c().file_job) << "dropped while the edit is prepared";
    settle();
}

} // namespace
} // namespace shell_test
