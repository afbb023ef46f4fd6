#pragma once
// The four file actions (open a performance, save it, export the current take as WAV or as a
// Standard MIDI File) run as jobs that never block the frame. The controller takes a snapshot
// of what the job needs and starts one "performance-file" thread for it; the thread shows the
// native file dialog, reads or writes the file and hands back one outcome, which the controller
// collects without waiting on a later frame. At most one job runs at a time.
//
// Files are written through a temporary file beside the target and moved onto it only when
// complete, so a failed job never leaves a partial file and never harms an existing one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "player/model/document.hpp"
#include "player/parts/score.hpp"
#include "player/wav/offline_render.hpp"
#include "player_kit/native.hpp"
#include "player_kit/surface.hpp"

namespace player_kit {

/// The one message of a file job.
struct FileJobOutcome {
    struct Opened {
        std::unique_ptr<player::SavedPerformance> content;
    };
    struct Written {};
    struct Cancelled {};
    struct Failed {
        std::string status_key = "failed"; // what the status line tells the user
    };
    std::variant<Opened, Written, Cancelled, Failed> value;
};

/// Wakes the interface so that it collects the outcome; called on the job's thread.
using FileJobListener = std::function<void()>;

struct FileJobChannel;

/// The controller's slot for the running job: the receiving end of its one-message channel and
/// its thread. Dropping it detaches the thread, which then drops what it sends.
class FileJob {
public:
    FileJob(std::shared_ptr<FileJobChannel> channel, std::thread thread) noexcept;
    FileJob(FileJob&&) noexcept = default;
    FileJob& operator=(FileJob&&) noexcept;
    ~FileJob();

private:
    friend std::optional<FileJobOutcome> poll_file_job(std::optional<FileJob>& slot);
    friend void finish_file_job(std::optional<FileJob>& slot);
    void release() noexcept;
    std::shared_ptr<FileJobChannel> channel_;
    std::thread thread_;
};

/// Without waiting: the running job's outcome once it has one (the slot is then emptied and
/// the thread released); Failed when its channel closed without a message; none while it runs
/// or when no job runs.
[[nodiscard]] std::optional<FileJobOutcome> poll_file_job(std::optional<FileJob>& slot);

/// When the program closes: a job whose user has answered its dialog is waited for, so its
/// file is written whole and its temporary file removed; a job still in its dialog is
/// abandoned and writes nothing once the dialog returns. The slot is empty afterwards.
void finish_file_job(std::optional<FileJob>& slot);

/// What a job's thread owns.
struct FileJobRequest {
    UiAction action;                  // 20 open, 21 save, 22 WAV, 23 MIDI
    AppInfo app;                      // dialog title, file stem, MIDI title
    player::InstrumentProfile start;  // for the performance file's reader and writer
    player::SavedPerformance content; // the snapshot of the open performance
    std::shared_ptr<const player::PreparedScore> score; // none when the session has none
    player::OfflineInsertFactory insert_factory;        // WAV export through a loaded insert only
    FileJobListener listener;                           // called after the outcome is sent
    std::shared_ptr<FileDialog> dialog;                 // the native dialog
};

/// Starts the "performance-file" thread for the request; the text says why it could not start.
[[nodiscard]] std::expected<FileJob, std::string>
start_performance_file_worker(FileJobRequest request);

/// The job itself, on the job's thread: the dialog, then the read or the write. The factory is
/// consumed by a WAV export only.
[[nodiscard]] FileJobOutcome
export_performance(const UiAction& action, const AppInfo& app,
                   const player::InstrumentProfile& start, const player::SavedPerformance& content,
                   const std::shared_ptr<const player::PreparedScore>& score,
                   player::OfflineInsertFactory insert_factory, FileDialog& dialog);

/// What a job saves: a copy of the open document and the given insert state. A WAV export in
/// the standalone program (`has_insert_slot`) renders both takes with the default sound: a
/// loaded insert processes that direct sound.
[[nodiscard]] player::SavedPerformance file_job_snapshot(const player::Document& document,
                                                         std::optional<player::InsertState> insert,
                                                         UiCode code, bool has_insert_slot);

/// What run_file_action reads of the controller.
struct FileActionSource {
    const AppInfo& app;
    const player::Document& document;
    bool preparing = false;       // the session is preparing an edit
    bool has_insert_slot = false; // the controller holds an insert-slot status view
    std::shared_ptr<const player::PreparedScore> score;
    FileJobListener listener;
    std::shared_ptr<FileDialog> dialog;
};

/// Main thread: starts the job for action 20..23 unless one runs already, or, except for open,
/// while the session prepares an edit (the action is then dropped). Clears the status key when
/// the job starts; "failed" when its thread cannot start.
void run_file_action(std::optional<FileJob>& slot, std::optional<std::string>& status_key,
                     const FileActionSource& source, const UiAction& action,
                     std::optional<player::InsertState> insert,
                     player::OfflineInsertFactory insert_factory);

} // namespace player_kit
