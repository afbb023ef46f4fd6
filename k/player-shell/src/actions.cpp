/*
 * Applies one user action to the controller, from chart edits and takes to playback and files. The
 * switch in apply_ui_action sends each code to a short helper that changes the edit state, the
 * document or the session; what goes wrong is shown through the status key. Playback is shared
 * through the atomic playing and follow-host flags, while a start that waits for a changed chart
 * is kept in play_pending. File actions hand a view of the controller's current state to its file
 * job.
 */
#include "player_shell/actions.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "base/utf8.hpp"

namespace player_shell {

namespace {

using player_kit::UiAction;
using player_kit::UiCode;

// A document that is refused leaves only the status key behind as a sign of it.
void load_or_fail(PlayerController& c, player::Document document, InsertStateValue insert) {
    if (!load_document(c, std::move(document), std::move(insert)))
        c.status_key = "failed";
}

// With nothing to undo or redo, step_history returns no document and nothing happens. The restored
// document is loaded with InsertNotProvided, the value for which the application leaves its
// plug-in slot alone.
void step(PlayerController& c, bool redo) {
    if (auto restored = step_history(c, redo, c.document))
        load_or_fail(c, std::move(*restored), InsertNotProvided{});
}

// Stopping also ends following the host and drops a waiting start; otherwise playback could begin
// again after the user stopped it. In host mode the document records the follow choice too.
void stop(PlayerController& c) {
    c.follow_host->store(0, std::memory_order_relaxed);
    if (c.host_mode)
        c.document.follow = false;
    c.play_pending = false;
    c.output_level->set_playing(false);
}

bool playing(const PlayerController& c) {
    return c.output_level->playing.load(std::memory_order_relaxed) != 0;
}

// Starts at once when the chart text matches the settings. Otherwise the new chart is applied
// first and the start is left waiting in play_pending.
void play(PlayerController& c) {
    // Read before the flag is cleared below, since both of the following tests depend on the
    // earlier value.
    const bool was_pending = c.play_pending;
    c.follow_host->store(0, std::memory_order_relaxed);
    if (c.host_mode)
        c.document.follow = false;
    c.play_pending = false;
    // A press that cancels a waiting start needs no audio device, so it does not report one as
    // missing.
    if (c.audio_unavailable && !was_pending) {
        c.status_key = "device";
        return;
    }
    if (was_pending) {
        c.output_level->set_playing(false); // a second press cancels the waiting start
        return;
    }
    // Outer white space is no change of chart: the text " C | F " plays at once when the settings
    // hold "C | F".
    const std::string_view chart = base::trim_whitespace(c.edit.chart_text);
    if (chart == c.edit.settings.chart) {
        c.output_level->set_playing(true);
        return;
    }
    // Set before the controls are applied, so the waiting start is already recorded when the new
    // chart goes out.
    c.play_pending = true;
    player::set_chart_text(c.edit.settings, std::string(chart));
    // The selected beats belong to the old chart and need not exist in the new one.
    c.edit.selection.reset();
    apply_controls(c);
}

void audition(PlayerController& c, const player::AuditionNote& note) {
    // There may be no runtime yet, in which case the note is dropped. The user is told only when
    // audio is unavailable, not when a note merely could not be queued.
    const auto& runtime = c.session.runtime();
    const bool queued = runtime && player::queue_audition_note(*runtime, note);
    if (!queued && c.audio_unavailable)
        c.status_key = "device";
}

void new_take(PlayerController& c) {
    c.status_key.reset();
    // Asks for a whole new take unless beats are selected; then only that range is made anew.
    player::SessionCommand command{player::SessionCommand::NewTake{}};
    if (c.edit.selection)
        command.value =
            player::SessionCommand::NewRegionTake{c.edit.selection->first, c.edit.selection->end};
    // A refused command is shown as "identical" and leaves the edited settings as they were.
    if (!player::apply_session_command(c.session, command)) {
        c.status_key = "identical";
        return;
    }
    // The session's settings after the command become the edited ones, so the interface and the
    // session agree.
    c.edit.settings = c.session.current();
}

// An index out of range, the take already shown and a session with pending work are all ignored
// without a message.
void compare(PlayerController& c, std::uint8_t index) {
    if (index >= player::take_count || index == c.edit.take_index || c.session.pending())
        return;
    c.edit.take_index = index;
    replace_edit_settings(c, c.document.takes[index]);
}

void copy_take(PlayerController& c) {
    if (c.session.pending())
        return;
    // Recorded before the other take is overwritten, so that undo can bring it back.
    record_history(c, c.document, false);
    // With two takes, 1 minus the index is the other one: take 0 is copied over take 1, and take 1
    // over take 0.
    c.document.takes[1 - c.edit.take_index] = selected_take(c.document);
    c.status_key = "saved";
}

// A plug-in state still waiting to be picked up is copied into a save, so it is not lost from the
// file. It stays pending, and the other file actions carry none.
void file_action(PlayerController& c, const UiAction& action) {
    std::optional<player::InsertState> insert;
    if (action.code == UiCode::Save)
        if (const auto* state = std::get_if<player::InsertState>(&c.pending_insert))
            insert = *state;
    run_controller_file_action(c, action, std::move(insert), nullptr);
}

} // namespace

void run_controller_file_action(PlayerController& c, const UiAction& action,
                                std::optional<player::InsertState> insert,
                                player::OfflineInsertFactory insert_factory) {
    // The listener handle is captured by value, so the callback does not depend on the controller
    // to reach it.
    const player_kit::FileActionSource source{
        c.app,
        c.document,
        c.session.pending(),
        c.slot_status.has_value(),
        c.session.score(),
        [listener = c.listener] { engine::notify_listener(listener); },
        c.dialog,
    };
    player_kit::run_file_action(c.file_job, c.status_key, source, action, std::move(insert),
                                std::move(insert_factory));
}

void apply_ui_action(PlayerController& c, player_kit::ActionHost& host, const UiAction& action) {
    // Only a run of control changes may be merged into one edit; any other code, None included,
    // ends that run.
    if (action.code != UiCode::ControlsChanged)
        c.coalesce_edits = false;
    switch (action.code) {
    case UiCode::ControlsChanged:
        // Set before the controls are applied, so that changes made while the pointer is held can
        // be merged.
        c.coalesce_edits = host.pointer_held();
        apply_controls(c);
        break;
    case UiCode::SetStyle:
        if (const auto byte = action.byte()) {
            if (*byte == arranger::no_builtin_style_code) {
                c.edit.settings.style.reset();
            } else if (const auto style = arranger::builtin_style_from_code(*byte)) {
                c.edit.settings.style = *style;
            } else {
                // This leaves the whole switch, so the controls are not applied for an unknown
                // byte.
                break; // no style has this byte
            }
            apply_controls(c);
        }
        break;
    case UiCode::NewPerformance:
        // NoInsert differs from InsertNotProvided: it stands for a performance without a plug-in,
        // not for one that says nothing about it.
        load_or_fail(c, player::new_document(player::bass_profile()), NoInsert{});
        break;
    case UiCode::Undo:
        step(c, false);
        break;
    case UiCode::Redo:
        step(c, true);
        break;
    case UiCode::Guide:
        c.guide_open = true;
        break;
    case UiCode::Audition:
        if (const auto* note = std::get_if<player::AuditionNote>(&action.payload))
            audition(c, *note);
        break;
    case UiCode::SelectBeats:
        if (const auto* range = std::get_if<UiAction::BeatSelection>(&action.payload))
            c.edit.selection = *range;
        break;
    case UiCode::ApplyChart:
        player::set_chart_text(c.edit.settings,
                               std::string(base::trim_whitespace(c.edit.chart_text)));
        c.edit.selection.reset();
        apply_controls(c);
        break;
    case UiCode::NewTake:
        new_take(c);
        break;
    case UiCode::OutputLevel:
        record_history(c, c.document, true);
        c.document.level = c.edit.level;
        // std::clamp passes NaN through, so a level that is not finite must not reach the output;
        // the previous target stays.
        if (std::isfinite(c.edit.level))
            c.output_level->set_target(std::clamp(c.edit.level, 0.0f, 1.0f));
        break;
    case UiCode::PlayOrStop:
        // While a start is only waiting, the press goes to play, which cancels it.
        if (playing(c))
            stop(c);
        else
            play(c);
        break;
    case UiCode::Stop:
        stop(c);
        break;
    case UiCode::Reset:
        // Replaces only the edited settings; unlike a new performance, this loads no new document.
        replace_edit_settings(c, player::new_settings(player::bass_profile()));
        break;
    case UiCode::Compare:
        if (const auto byte = action.byte())
            compare(c, *byte);
        break;
    case UiCode::CopyTake:
        copy_take(c);
        break;
    case UiCode::Language:
        if (const auto byte = action.byte())
            host.set_language(*byte);
        break;
    case UiCode::Appearance:
        host.apply_appearance(!host.dark_style());
        break;
    case UiCode::Open:
    case UiCode::Save:
    case UiCode::ExportWav:
    case UiCode::ExportMidi:
        file_action(c, action);
        break;
    case UiCode::FollowHost: {
        // The new choice is the opposite of the shared flag: 0 becomes 1, anything else becomes 0.
        // The player's own playback is switched off either way, so that following never starts on
        // top of it.
        const bool follow = c.follow_host->load(std::memory_order_relaxed) == 0;
        c.follow_host->store(follow ? 1 : 0, std::memory_order_relaxed);
        if (c.host_mode)
            c.document.follow = follow;
        c.output_level->set_playing(false);
        break;
    }
    case UiCode::Reserved6:
    case UiCode::Reserved8:
    case UiCode::Reconnect:    // the application restarts the output
    case UiCode::OutputRoute:  // the application's plug-in action handler
    case UiCode::PluginChoice: // likewise
    case UiCode::None:
        break;
    }
    // The frame applies its action after the widgets that show its result were drawn.
    if (action.code != UiCode::None)
        host.request_repaint();
}

} // namespace player_shell
