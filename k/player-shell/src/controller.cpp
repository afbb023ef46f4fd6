/*
 * Keeps the edited settings, the document and the playing session in step. An edit goes to the
 * session as a command; if preparation is needed, update_controller later polls the result and
 * either writes it into the document or rolls the edit back. Opening a document takes the same
 * path, with the document parked in pending_document until its own request is answered. Undo
 * history holds whole documents, recorded just before a change overwrites them. update_controller
 * has to be called regularly, or pending edits, documents and file jobs never finish.
 */
#include "player_shell/controller.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "player/model/document/file.hpp"

namespace player_shell {

namespace {

std::uint8_t take_index_of(const player::Document& document) {
    return document.alternate ? 1 : 0;
}

// Identical is not a success here: it takes the same rollback path as a failure in
// apply_session_outcome and differs there by its status key alone.
bool is_success(const player::SessionOutcome& outcome) {
    return std::holds_alternative<player::SessionOutcome::Prepared>(outcome.value);
}

/// The level as the master gain: clamped to 0..=1; a level that is not finite changes nothing.
void set_gain_from_level(player::OutputLevel& level, float value) {
    if (std::isfinite(value))
        level.set_target(std::clamp(value, 0.0f, 1.0f));
}

// Settles one answer from the session. A waiting document is taken out first and committed only if
// the session now holds exactly its selected take; otherwise it is dropped. On failure the edit
// state returns to the last committed settings and the waiting play is cancelled. On success the
// committed settings go into the take being edited, and a waiting play starts.
void apply_session_outcome(PlayerController& c, const player::SessionOutcome& outcome) {
    // A document waits for the answer to the request it made; the result of an older request
    // (the take the session was preparing when the document came) leaves it waiting.
    if (c.pending_document && outcome.revision() == c.session.revision()) {
        PendingDocument pending = std::move(*c.pending_document);
        c.pending_document.reset();
        if (is_success(outcome) && c.session.committed() == selected_take(pending.document))
            commit_document(c, std::move(pending.document), std::move(pending.insert));
    }
    if (!is_success(outcome)) {
        c.edit.take_index = take_index_of(c.document);
        c.edit.settings = c.session.committed();
        c.status_key = std::holds_alternative<player::SessionOutcome::Identical>(outcome.value)
                           ? "identical"
                           : "invalid";
        c.play_pending = false;
        return;
    }
    const std::uint8_t index = c.edit.take_index;
    // History must be recorded before the take is overwritten, as it stores the old document.
    // After commit_document has just run, the take already equals the committed settings, so
    // opening a document adds no entry here.
    if (c.document.takes[index] != c.session.committed())
        record_history(c, c.document, c.coalesce_edits);
    c.edit.settings = c.session.committed();
    c.document.takes[index] = c.session.committed();
    c.document.alternate = index == 1;
    if (c.play_pending) {
        c.output_level->set_playing(true);
        c.play_pending = false;
    }
}

void apply_file_outcome(PlayerController& c, player_kit::FileJobOutcome outcome) {
    using Outcome = player_kit::FileJobOutcome;
    if (auto* opened = std::get_if<Outcome::Opened>(&outcome.value)) {
        // Standalone playback stops before the content is checked, so a file that could not be
        // read stops it too. In host mode playback is left alone.
        if (!c.host_mode) {
            c.play_pending = false;
            c.output_level->set_playing(false);
        }
        if (!opened->content) {
            c.status_key = "failed";
            return;
        }
        // A file without an insert gives NoInsert, not InsertNotProvided, so commit_document still
        // clears the history and passes the empty insert on.
        InsertStateValue insert = NoInsert{};
        if (opened->content->insert)
            insert = std::move(*opened->content->insert);
        if (!load_document(c, std::move(opened->content->document), std::move(insert)))
            c.status_key = "failed";
    } else if (std::holds_alternative<Outcome::Written>(outcome.value)) {
        c.status_key = "saved";
    } else if (std::holds_alternative<Outcome::Cancelled>(outcome.value)) {
        c.status_key.reset();
    } else if (auto* failed = std::get_if<Outcome::Failed>(&outcome.value)) {
        c.status_key = std::move(failed->status_key);
    } else {
        c.status_key = "failed";
    }
}

} // namespace

const player::Settings& selected_take(const player::Document& document) {
    return document.takes[take_index_of(document)];
}

std::expected<PlayerController, ShellError> new_player_controller(const player_kit::AppInfo& app,
                                                                  bool host_mode,
                                                                  engine::ListenerHandle listener,
                                                                  player::TakeSteps steps) {
    const player::InstrumentProfile& start = player::bass_profile();
    // The listener is passed without a move because the controller stores it as well further down.
    auto session = player::start_session(start, listener, std::move(steps));
    if (!session)
        return std::unexpected(std::move(session.error()));
    player::Settings settings = player::new_settings(start);
    // Copied now because settings is moved into the edit state below.
    std::string chart = settings.chart;
    return PlayerController{
        .file_job = std::nullopt,
        .session = std::move(*session),
        .edit =
            player_kit::EditState{std::move(settings), std::move(chart), 0.85f, std::nullopt, 0},
        .document = player::new_document(start),
        .history = {},
        .pending_document = std::nullopt,
        .output_routes = std::nullopt,
        .pending_insert = InsertNotProvided{},
        .slot_status = std::nullopt,
        .body_action = {},
        .queued_action = {},
        .app = app,
        .follow_host = std::make_shared<std::atomic<std::uint8_t>>(host_mode ? 1 : 0),
        .output_level = player::new_output_level(),
        .listener = std::move(listener),
        .status_key = std::nullopt,
        .host_mode = host_mode,
        .guide_open = false,
        .coalesce_edits = false,
        .play_pending = false,
        .audio_unavailable = false,
        .dialog = std::make_shared<player_kit::PortalFileDialog>(),
    };
}

// Sends the edited settings to the session. A rejected edit restores the committed settings and
// cancels a waiting play, so the controls do not show values the session refused.
void apply_controls(PlayerController& c) {
    c.status_key.reset();
    const auto accepted = player::apply_session_command(
        c.session, player::SessionCommand{player::SessionCommand::Edit{c.edit.settings}});
    if (!accepted) {
        c.status_key = "invalid";
        c.play_pending = false;
        c.edit.settings = c.session.committed();
        return;
    }
    if (c.session.pending())
        return; // update_controller finishes the change when the result arrives
    // With nothing pending there is no result to wait for, so the switch of take and the waiting
    // play are completed here instead of in apply_session_outcome.
    c.document.alternate = c.edit.take_index == 1;
    if (c.play_pending) {
        c.output_level->set_playing(true);
        c.play_pending = false;
    }
}

void replace_edit_settings(PlayerController& c, player::Settings settings) {
    c.edit.chart_text = settings.chart;
    c.edit.settings = std::move(settings);
    c.edit.selection.reset();
    apply_controls(c);
}

// Success means accepted, not yet shown: when the session has to prepare the take, the document is
// parked and replaces one parked earlier. The document is encoded first purely as a check, with
// the bytes thrown away, so one that cannot be encoded is refused before the session or the
// controller changes.
std::expected<void, ShellError> load_document(PlayerController& c, player::Document document,
                                              InsertStateValue insert) {
    if (auto encoded = player::encode_document(document, player::bass_profile()); !encoded)
        return std::unexpected(std::move(encoded.error()));
    auto accepted = player::apply_session_command(
        c.session, player::SessionCommand{player::SessionCommand::Edit{selected_take(document)}});
    if (!accepted)
        return std::unexpected(std::move(accepted.error()));
    if (c.session.pending()) {
        c.pending_document = PendingDocument{std::move(document), std::move(insert)};
        return {};
    }
    c.pending_document.reset();
    commit_document(c, std::move(document), std::move(insert));
    return {};
}

// Makes the document current and copies its values into the edit state and the output level. These
// copies must come before the document is moved into the controller. Following the host is
// switched on only in host mode, whatever the document says.
void commit_document(PlayerController& c, player::Document document, InsertStateValue insert) {
    c.edit.settings = selected_take(document);
    c.edit.chart_text = c.edit.settings.chart;
    c.edit.level = document.level;
    c.edit.selection.reset();
    c.edit.take_index = take_index_of(document);
    set_gain_from_level(*c.output_level, document.level);
    c.follow_host->store(document.follow && c.host_mode ? 1 : 0, std::memory_order_relaxed);
    c.document = std::move(document);
    c.status_key.reset();
    // InsertNotProvided means that the insert and the undo history stay as they are. With other
    // values the document counts as newly opened, and its predecessor's history is dropped.
    if (std::holds_alternative<InsertNotProvided>(insert))
        return;
    c.history.undo.clear();
    c.history.redo.clear();
    if (!c.slot_status && std::holds_alternative<player::InsertState>(insert))
        c.status_key = "standaloneTone";
    c.pending_insert = std::move(insert);
}

// Takes the document as it was before the change. When coalescing, an edit that comes within
// coalesce_window of the previous one adds no entry, and each edit restarts the window, so one
// long drag leaves a single undo step. An entry equal to the newest is skipped, but redo is
// cleared in either case.
void record_history(PlayerController& c, const player::Document& document, bool coalesce) {
    History& h = c.history;
    bool record = true;
    if (coalesce) {
        const MonotonicInstant now = c.clock();
        if (h.last_edit && now - *h.last_edit < coalesce_window)
            record = false;
        h.last_edit = now;
    } else {
        h.last_edit.reset();
    }
    if (record && !(!h.undo.empty() && h.undo.back() == document)) {
        h.undo.push_back(document);
        if (h.undo.size() > history_capacity)
            h.undo.pop_front();
    }
    h.redo.clear();
}

// Moves current onto the opposite stack and returns the document to restore; the caller still has
// to load it. An empty stack gives nullopt and neither stack changes. Clearing last_edit makes the
// next edit start its own undo step.
std::optional<player::Document> step_history(PlayerController& c, bool redo,
                                             const player::Document& current) {
    History& h = c.history;
    h.last_edit.reset();
    if (redo) {
        if (h.redo.empty())
            return std::nullopt;
        player::Document restored = std::move(h.redo.back());
        h.redo.pop_back();
        h.undo.push_back(current);
        if (h.undo.size() > history_capacity)
            h.undo.pop_front();
        return restored;
    }
    if (h.undo.empty())
        return std::nullopt;
    player::Document restored = std::move(h.undo.back());
    h.undo.pop_back();
    h.redo.push_back(current);
    return restored;
}

player::SessionSnapshot session_snapshot(const PlayerController& c) {
    return c.session.snapshot();
}

void update_controller(PlayerController& c) {
    // In host mode the output level is the source and overwrites the edit and document copies on
    // each update.
    if (c.host_mode) {
        c.edit.level = c.output_level->target();
        c.document.level = c.edit.level;
    }
    // Session results are applied before the file result, so answers to earlier requests are
    // settled before an opened document makes its own.
    for (const player::SessionOutcome& outcome : player::poll_session_results(c.session))
        apply_session_outcome(c, outcome);
    if (auto outcome = player_kit::poll_file_job(c.file_job))
        apply_file_outcome(c, std::move(*outcome));
}

} // namespace player_shell
