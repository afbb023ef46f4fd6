#pragma once
// The player controller: the application's state on the main thread. It holds the open
// performance document, the working copy of the take being edited, the performance session
// that prepares takes on its worker, the undo history, the running file job, the status key
// shown to the user and the values shared with the audio thread. The interface changes it only
// through the UI actions and by editing the working copy in place; once per frame
// `update_controller` collects what the workers finished, without waiting.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "engine/api.hpp"
#include "player/model/document.hpp"
#include "player/session/worker/controller.hpp"
#include "player/stream/render.hpp"
#include "player_kit/file_job.hpp"
#include "player_kit/native.hpp"
#include "player_kit/surface.hpp"

namespace player_shell {

/// The insert state that comes with a document: undo and redo provide none and leave the
/// history alone; a new performance or an opened file brings "no insert" or a saved state.
struct InsertNotProvided {
    friend bool operator==(const InsertNotProvided&, const InsertNotProvided&) = default;
};
struct NoInsert {
    friend bool operator==(const NoInsert&, const NoInsert&) = default;
};
using InsertStateValue = std::variant<InsertNotProvided, NoInsert, player::InsertState>;

/// A document loaded while the session was preparing an earlier edit.
struct PendingDocument {
    player::Document document;
    InsertStateValue insert;
};

inline constexpr std::size_t history_capacity = 64;
/// Accepted results of one drag closer together than this add no undo entry.
inline constexpr std::chrono::milliseconds coalesce_window{450};

using MonotonicInstant = std::chrono::steady_clock::time_point;

struct History {
    std::deque<player::Document> undo;         // oldest first; at most history_capacity
    std::vector<player::Document> redo;        // newest last
    std::optional<MonotonicInstant> last_edit; // of the last recorded control edit
};

struct PlayerController {
    std::optional<player_kit::FileJob> file_job; // the running file job, if any
    player::PerformanceSession session;
    player_kit::EditState edit;
    player::Document document; // the open document
    History history;
    std::optional<PendingDocument> pending_document;
    std::optional<std::vector<std::string>> output_routes; // never filled by the standalone program
    /// Waiting for the application to apply it to the insert slot; InsertNotProvided stands for
    /// "nothing pending".
    InsertStateValue pending_insert;
    /// The insert slot's summary, replaced every frame by the application; absent where no
    /// plug-in host exists.
    std::optional<player_kit::InsertSlotSummary> slot_status;
    player_kit::UiAction body_action;   // kept by the frame body across a discarded pass
    player_kit::UiAction queued_action; // left by the title toolbar's menus and shortcuts
    player_kit::AppInfo app;
    /// Whether playback follows the plug-in host's transport; shared with the audio side.
    std::shared_ptr<std::atomic<std::uint8_t>> follow_host;
    std::shared_ptr<player::OutputLevel> output_level;
    engine::ListenerHandle listener;
    std::optional<std::string> status_key; // a key of the application text catalogue
    bool host_mode = false;                // set at creation, never changed
    bool guide_open = false;
    bool coalesce_edits = false;
    bool play_pending = false;
    bool audio_unavailable = false;
    /// The file jobs' dialog: the desktop portal's file chooser unless replaced.
    std::shared_ptr<player_kit::FileDialog> dialog;
    /// The monotonic clock the history reads; tests set their own.
    std::function<MonotonicInstant()> clock = [] { return std::chrono::steady_clock::now(); };
    /// The plug-in host's appearance as it last told the editor: 0 light, 1 dark, 2 none yet.
    /// Kept here so that an editor opened again looks as the host asked.
    std::uint8_t host_appearance = 2;
};

/// Why the shell cannot start or go on: a text of its own, the engine's error, a document the
/// model refuses, or the system's failure to write a file. Shown on the standard error.
using ShellError = base::Cause<engine::EngineError, player::DocumentError, std::error_code>;

/// The controller with its session started on the built-in start request and the given take
/// steps; the engine's error when the session's worker cannot start.
[[nodiscard]] std::expected<PlayerController, ShellError>
new_player_controller(const player_kit::AppInfo& app, bool host_mode,
                      engine::ListenerHandle listener, player::TakeSteps steps);

/// Once per frame: the host gain in host mode, the session's results, the file job's outcome.
void update_controller(PlayerController& controller);

/// Sends the edit settings to the session; a refusal reverts them and shows "invalid".
void apply_controls(PlayerController& controller);

/// Makes `settings` the edit settings (the chart editor's text too, the selection cleared) and
/// sends them.
void replace_edit_settings(PlayerController& controller, player::Settings settings);

/// Proves the document valid and asks the session for its selected take; installs it now, or
/// once that take is prepared when the session is still busy. The failure otherwise.
[[nodiscard]] std::expected<void, ShellError>
load_document(PlayerController& controller, player::Document document, InsertStateValue insert);

/// Installs the document as the open one; unless the insert state is not provided, the history
/// is cleared and the insert state left for the application.
void commit_document(PlayerController& controller, player::Document document,
                     InsertStateValue insert);

/// Adds the document to the undo ring (at most 64, never two equal neighbours at its newest
/// end) and clears the redo list. With `coalesce`, a call within 0.45 s of the previous one
/// records nothing.
void record_history(PlayerController& controller, const player::Document& document, bool coalesce);

/// The document undo (or redo) restores, the current one moving to the other list; none when
/// the list is empty.
[[nodiscard]] std::optional<player::Document> step_history(PlayerController& controller, bool redo,
                                                           const player::Document& current);

/// What the interface shows of the session.
[[nodiscard]] player::SessionSnapshot session_snapshot(const PlayerController& controller);

/// The take the document has selected.
[[nodiscard]] const player::Settings& selected_take(const player::Document& document);

} // namespace player_shell
