#pragma once
// The session worker: the one background thread, "instrument-prepare", that turns the
// performance session's edits into prepared scores. The controller hands it numbered requests
// through one slot (a newer request replaces one not yet taken, so only the newest edit is
// worked on); the worker prepares the take's score with its variation regions and shaping,
// keeps the last unshaped score for the next edit, retries a variation that sounds the same,
// publishes instruments and program to the audio thread and leaves the result for the
// controller, which takes it on its next frame without waiting.

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "engine/api.hpp"
#include "player/model/document.hpp"
#include "player/parts/score.hpp"
#include "player/session/error.hpp"
#include "player/stream/render.hpp"

namespace player {

using SharedScore = std::shared_ptr<const PreparedScore>;

/// How the worker makes and changes scores. Every step must be set.
struct TakeSteps {
    /// One take number of a take: the score of the take's settings with that take number and
    /// no variations, or why there is none.
    std::function<std::expected<PreparedScore, SessionError>(
        const Settings& take, const InstrumentProfile& profile, std::uint32_t take_number)>
        prepare_score;
    /// The base score with the beats first..end taken from the variation's score.
    std::function<std::expected<PreparedScore, ScoreError>(const PreparedScore& base,
                                                           std::uint16_t first, std::uint16_t end,
                                                           const PreparedScore& variation)>
        merge_region;
    /// A copy of the score shaped by balance and ring (both 0..=1; 0.5 and 1.0 are neutral).
    std::function<std::expected<PreparedScore, ScoreError>(const PreparedScore& score,
                                                           float balance, float ring)>
        apply_shaping;
};

struct SessionRequest {
    Settings settings;                     // the session's current take
    std::shared_ptr<AudioRuntime> runtime; // the stream's handles; null while no stream exists
    std::uint64_t revision = 0;            // the session snapshot it was made from
    SharedScore previous_score;            // variation commands only: the score installed then
};

// The kinds of SessionOutcome, outside it so that they are complete where the variant needs
// them to be default-constructible.
struct PreparedOutcome {
    std::uint64_t revision = 0;
    std::uint64_t note_count = 0;
    std::uint64_t elapsed_us = 0; // from taking the request to writing the result
    friend bool operator==(const PreparedOutcome&, const PreparedOutcome&) = default;
};
/// A variation request sounded the same in four runs.
struct IdenticalOutcome {
    std::uint64_t revision = 0;
    friend bool operator==(const IdenticalOutcome&, const IdenticalOutcome&) = default;
};
/// The request's take could not be prepared or played; the error keeps its kind up to where it
/// is shown.
struct FailedOutcome {
    SessionError error;
    std::uint64_t revision = 0;
    friend bool operator==(const FailedOutcome&, const FailedOutcome&) = default;
};

struct SessionOutcome {
    using Prepared = PreparedOutcome;
    using Identical = IdenticalOutcome;
    using Failed = FailedOutcome;
    std::variant<Prepared, Identical, Failed> value;

    [[nodiscard]] std::uint64_t revision() const;
    friend bool operator==(const SessionOutcome&, const SessionOutcome&) = default;
};

struct SessionResult {
    Settings settings; // as prepared: a variation request may have moved its take number on
    SessionOutcome outcome;
    SharedScore score; // Prepared only
};

/// What the controller and the worker share; everything under `mutex`.
struct SessionShared {
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<SessionRequest> pending;
    /// An unread Prepared result stays until taken, whatever is submitted after it: its take
    /// may already play, and the controller must learn that before it rolls anything back.
    std::optional<SessionResult> unread_prepared;
    /// An unread Failed or Identical result; a submit drops it, a later Prepared one too.
    std::optional<SessionResult> unread_other;
    bool stop = false;
};

/// The controller's handle of the worker thread. Dropping it shuts the worker down.
class WorkerHandle {
public:
    WorkerHandle(WorkerHandle&&) noexcept = default;
    WorkerHandle& operator=(WorkerHandle&& other) noexcept;
    ~WorkerHandle();

    [[nodiscard]] const std::shared_ptr<SessionShared>& shared() const noexcept { return shared_; }

    friend std::expected<WorkerHandle, engine::EngineError>
    spawn_session_worker(const InstrumentProfile& profile, engine::ListenerHandle listener,
                         TakeSteps steps);
    friend void shutdown_session_worker(WorkerHandle& handle);

private:
    WorkerHandle(std::shared_ptr<SessionShared> shared, std::thread thread);

    std::shared_ptr<SessionShared> shared_;
    std::thread thread_;
};

/// Starts "instrument-prepare". Fails with code "worker_start" and the system's text when the
/// thread cannot be started, or with "invalid_argument" when a step is missing.
[[nodiscard]] std::expected<WorkerHandle, engine::EngineError>
spawn_session_worker(const InstrumentProfile& profile, engine::ListenerHandle listener,
                     TakeSteps steps);

/// Replaces a request not yet taken and drops an unread Failed or Identical result, then wakes
/// the worker. Holds the mutex only for the slot update.
void submit_session_request(WorkerHandle& handle, SessionRequest request);

/// The unread results, oldest first: at most a Prepared one, then a Failed or Identical one.
[[nodiscard]] std::vector<SessionResult> take_prepared_result(WorkerHandle& handle);

/// Sets the stop flag, wakes the worker and joins it: returns once a preparation in progress
/// has reached its next stop test. Nothing happens for a handle already shut down.
void shutdown_session_worker(WorkerHandle& handle);

/// The worker's last unshaped score and the base settings it was made for.
struct WorkerCache {
    std::optional<Settings> key;
    SharedScore score;
};

/// The take's score: generated from the base settings (sound and shaping neutral) unless the
/// cache holds them or a prefix of their variations, then shaped. The cache keeps the unshaped
/// score; a failure leaves it as it was. A merge or shaping failure is a Score error.
[[nodiscard]] std::expected<SharedScore, SessionError>
prepare_take_score(const InstrumentProfile& profile, const Settings& take, WorkerCache& cache,
                   const TakeSteps& steps);

/// The thread body: serves requests until the stop flag is set.
void run_session_worker(const InstrumentProfile& profile, SessionShared& shared,
                        const engine::ListenerHandle& listener, const TakeSteps& steps);

} // namespace player
