#pragma once
// The session controller: the interface thread's side of the performance session. It holds the
// take being edited, the settings and score last prepared, the audio runtime and the worker.
// Every accepted change becomes a numbered request to the worker; results are taken back once
// per frame without waiting. Every operation returns at once.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "engine/api.hpp"
#include "player/model/document.hpp"
#include "player/session/worker.hpp"
#include "player/stream/render.hpp"

namespace player {

// The kinds of SessionCommand.
/// The take's complete new settings.
struct EditCommand {
    Settings settings;
};
/// A new take number for the whole take; its variations are dropped.
struct NewTakeCommand {};
/// A new take number for the beats first..end.
struct NewRegionTakeCommand {
    std::uint16_t first = 0;
    std::uint16_t end = 0;
};
/// The take as a new take of the profile.
struct ResetTakeCommand {};

/// What the interface asks of the session.
struct SessionCommand {
    using Edit = EditCommand;
    using NewTake = NewTakeCommand;
    using NewRegionTake = NewRegionTakeCommand;
    using ResetTake = ResetTakeCommand;
    std::variant<Edit, NewTake, NewRegionTake, ResetTake> value;
};

/// What every accepted command returns.
struct SessionSnapshot {
    std::optional<std::uint64_t> prepared_revision; // present while a score is installed
    Settings current;
    std::uint64_t revision = 0;
    bool pending = false;
    PartRole role = PartRole::Bass;
    friend bool operator==(const SessionSnapshot&, const SessionSnapshot&) = default;
};

class PerformanceSession {
public:
    PerformanceSession(PerformanceSession&&) noexcept = default;
    PerformanceSession& operator=(PerformanceSession&&) noexcept = default;

    /// The take as last edited.
    [[nodiscard]] const Settings& current() const noexcept { return current_; }
    /// The settings the installed score was prepared for.
    [[nodiscard]] const Settings& committed() const noexcept { return committed_; }
    [[nodiscard]] const InstrumentProfile& profile() const noexcept { return profile_; }
    [[nodiscard]] const std::shared_ptr<AudioRuntime>& runtime() const noexcept { return runtime_; }
    [[nodiscard]] std::uint64_t revision() const noexcept { return revision_; }
    /// The revision of the request the installed score came from.
    [[nodiscard]] std::uint64_t prepared_revision() const noexcept { return prepared_revision_; }
    /// The installed score; null until one arrives.
    [[nodiscard]] const SharedScore& score() const noexcept { return score_; }
    /// From a submission until the result of the newest request is taken.
    [[nodiscard]] bool pending() const noexcept { return pending_; }
    [[nodiscard]] SessionSnapshot snapshot() const;

    friend std::expected<PerformanceSession, engine::EngineError>
    start_session(const InstrumentProfile& profile, engine::ListenerHandle listener,
                  TakeSteps steps);
    friend std::expected<SessionSnapshot, engine::EngineError>
    apply_session_command(PerformanceSession& session, const SessionCommand& command);
    friend std::vector<SessionOutcome> poll_session_results(PerformanceSession& session);
    friend void restore_audio_runtime(PerformanceSession& session,
                                      std::shared_ptr<AudioRuntime> runtime);
    friend bool wait_for_session_result(PerformanceSession& session,
                                        std::chrono::milliseconds timeout);

private:
    PerformanceSession(Settings settings, const InstrumentProfile& profile, WorkerHandle worker);
    void publish_snapshot(SharedScore previous);

    Settings current_;
    Settings committed_;
    InstrumentProfile profile_;
    std::shared_ptr<AudioRuntime> runtime_;
    std::uint64_t revision_ = 0;
    std::uint64_t prepared_revision_ = 0;
    SharedScore score_;
    bool pending_ = false;
    // Last, so that it is dropped first: the worker stops before anything it might use goes.
    WorkerHandle worker_;
};

/// A session with the profile's new take, its worker started and its first request (revision
/// 1, no stream) already submitted. Fails with the worker's "worker_start" error.
[[nodiscard]] std::expected<PerformanceSession, engine::EngineError>
start_session(const InstrumentProfile& profile, engine::ListenerHandle listener, TakeSteps steps);

/// Applies and submits a command. Refusals are "invalid_argument" errors that change nothing:
/// "Invalid performance settings" for an edit, the variation's own text for a new take.
[[nodiscard]] std::expected<SessionSnapshot, engine::EngineError>
apply_session_command(PerformanceSession& session, const SessionCommand& command);

/// Takes the worker's results, oldest first, and applies them: a prepared score is installed
/// with its settings; a failure or a variation that sounded the same sets the take back to the
/// installed settings. Only the newest request's result ends `pending` and sets the take.
[[nodiscard]] std::vector<SessionOutcome> poll_session_results(PerformanceSession& session);

/// New stream channels at the rate for a render without a device; the session keeps the
/// control side and submits a request for it. "Unsupported audio clock" outside 16000..=192000.
[[nodiscard]] std::expected<StreamConsumer, engine::EngineError>
set_audio_clock(PerformanceSession& session, std::uint32_t sample_rate);

/// Replaces the stream's control side and submits a request, which prepares the instruments
/// for the new stream.
void install_audio_runtime(PerformanceSession& session, AudioRuntime runtime);

/// Puts back a control side kept from `runtime()` (null: no stream) and submits a request, as
/// when a new stream could not be prepared and the stream before it plays on. Its instruments
/// are still loaded, so only the program is published again.
void restore_audio_runtime(PerformanceSession& session, std::shared_ptr<AudioRuntime> runtime);

/// Blocks until the worker has left a result to take or has stopped, for at most `timeout`,
/// woken by the worker's own signal. False when the time ran out first.
[[nodiscard]] bool wait_for_session_result(PerformanceSession& session,
                                           std::chrono::milliseconds timeout);

} // namespace player
