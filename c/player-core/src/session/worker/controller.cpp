/*
 * Keeps the interface's view of a session: the settings being edited, the last settings that
 * produced a score, and that score. Commands change the edited settings and submit them under a
 * new revision number; polling brings results back and matches them to that number. A result for
 * the newest revision ends the pending state, and one without a score returns the edited settings
 * to the last committed ones. Attaching an audio stream submits the current settings again, so
 * that the new stream receives them.
 */
#include "player/session/worker/controller.hpp"

#include <utility>

#include "base/overloaded.hpp"

namespace player {

namespace {

// Both limits are inclusive: 16000 and 192000 are accepted, 15999 is refused.
constexpr std::uint32_t min_audio_clock = 16000;
constexpr std::uint32_t max_audio_clock = 192000;

// The engine's error is its interface's: a refused command reaches it as its text.
engine::EngineError invalid_argument(std::string text) {
    return engine::new_engine_error("invalid_argument", std::move(text));
}

} // namespace

// Current and committed settings start out equal, so a failure before the first score falls back
// to the starting settings.
PerformanceSession::PerformanceSession(Settings settings, const InstrumentProfile& profile,
                                       WorkerHandle worker)
    : current_(settings), committed_(std::move(settings)), profile_(profile),
      worker_(std::move(worker)) {}

// The prepared revision is given only once a score is installed; until then it is empty, whatever
// number is stored.
SessionSnapshot PerformanceSession::snapshot() const {
    return SessionSnapshot{score_ ? std::optional(prepared_revision_) : std::nullopt, current_,
                           revision_, pending_, profile_.role};
}

// Submits the current settings as a new revision. A null previous score accepts whatever is
// composed, while a given one makes the worker look for a take that differs from it.
void PerformanceSession::publish_snapshot(SharedScore previous) {
    ++revision_;
    pending_ = true;
    // Stored before the request is submitted, so the worker can't settle a revision that the
    // stream has not yet seen requested.
    if (runtime_)
        runtime_->status->requested_revision.store(revision_, std::memory_order_release);
    submit_session_request(worker_,
                           SessionRequest{current_, runtime_, revision_, std::move(previous)});
}

std::expected<PerformanceSession, engine::EngineError>
start_session(const InstrumentProfile& profile, engine::ListenerHandle listener, TakeSteps steps) {
    auto worker = spawn_session_worker(profile, std::move(listener), std::move(steps));
    if (!worker)
        return std::unexpected(std::move(worker.error()));
    PerformanceSession session(new_settings(profile), profile, std::move(*worker));
    // The first request goes out at once as a new revision, so the returned session is already
    // pending.
    session.publish_snapshot(nullptr);
    return session;
}

std::expected<SessionSnapshot, engine::EngineError>
apply_session_command(PerformanceSession& session, const SessionCommand& command) {
    // The visited handlers return nothing, so a refusal is carried out of them here. Settings that
    // are already current are not a refusal: the caller just gets the unchanged snapshot.
    std::optional<engine::EngineError> refused;
    std::visit(
        base::Overloaded{
            [&](const SessionCommand::Edit& edit) {
                if (!validate_take_controls(edit.settings, session.profile_)) {
                    refused = invalid_argument("Invalid performance settings");
                    return;
                }
                // The same settings again only after a failure, when nothing plays
                // them and nothing is on its way.
                if (edit.settings == session.current_ && (session.score_ || session.pending_))
                    return;
                session.current_ = edit.settings;
                session.publish_snapshot(nullptr);
            },
            [&](const SessionCommand::NewTake&) {
                if (auto added = add_variation(session.current_, std::nullopt); !added) {
                    refused = invalid_argument(added.error().message());
                    return;
                }
                // Passing the playing score asks for an audible change; if no score has been
                // installed yet it is null and the first result is accepted.
                session.publish_snapshot(session.score_);
            },
            [&](const SessionCommand::NewRegionTake& region) {
                if (auto added = add_variation(session.current_, Beats{region.first, region.end});
                    !added) {
                    refused = invalid_argument(added.error().message());
                    return;
                }
                session.publish_snapshot(session.score_);
            },
            [&](const SessionCommand::ResetTake&) {
                session.current_ = new_settings(session.profile_);
                session.publish_snapshot(nullptr);
            },
        },
        command.value);
    if (refused)
        return std::unexpected(std::move(*refused));
    return session.snapshot();
}

// Suppose revision 7 is requested while a Prepared 6 is still unread. Result 6 installs its score
// and committed settings but leaves the edit and the pending flag alone. If 7 then fails, the
// edited settings go back to those of 6 and pending ends.
std::vector<SessionOutcome> poll_session_results(PerformanceSession& session) {
    std::vector<SessionResult> results = take_prepared_result(session.worker_);
    std::vector<SessionOutcome> outcomes;
    outcomes.reserve(results.size());
    for (SessionResult& result : results) {
        // An older Prepared result can arrive while a newer request is still on its way: its
        // score plays, so it is installed, but the take being edited stays as it is.
        const bool newest = result.outcome.revision() == session.revision_;
        if (result.score) {
            // Copied, not moved, because the newest result still hands its settings to the current
            // ones below.
            session.committed_ = result.settings;
            session.prepared_revision_ = result.outcome.revision();
            session.score_ = std::move(result.score);
            if (newest)
                session.current_ = std::move(result.settings);
        } else if (newest) {
            session.current_ = session.committed_;
        }
        if (newest)
            session.pending_ = false;
        outcomes.push_back(std::move(result.outcome));
    }
    return outcomes;
}

std::expected<StreamConsumer, engine::EngineError> set_audio_clock(PerformanceSession& session,
                                                                   std::uint32_t sample_rate) {
    if (sample_rate < min_audio_clock || sample_rate > max_audio_clock)
        return std::unexpected(invalid_argument("Unsupported audio clock"));
    auto [runtime, consumer] = new_stream_channels(session.profile().role, sample_rate);
    install_audio_runtime(session, std::move(runtime));
    // A structured binding is not moved implicitly on return, so the move has to be written out.
    return std::move(consumer);
}

void install_audio_runtime(PerformanceSession& session, AudioRuntime runtime) {
    restore_audio_runtime(session, std::make_shared<AudioRuntime>(std::move(runtime)));
}

// Resubmits the current settings under a new revision, so that the worker publishes them to this
// stream. If its cached take still matches, nothing is composed again.
void restore_audio_runtime(PerformanceSession& session, std::shared_ptr<AudioRuntime> runtime) {
    session.runtime_ = std::move(runtime);
    session.publish_snapshot(nullptr);
}

// Returns true when a result is unread or the worker was told to stop, and false on timeout. It
// takes nothing out, so poll_session_results still has to be called.
bool wait_for_session_result(PerformanceSession& session, std::chrono::milliseconds timeout) {
    SessionShared& shared = *session.worker_.shared();
    std::unique_lock lock(shared.mutex);
    return shared.wake.wait_for(lock, timeout, [&] {
        return shared.stop || shared.unread_prepared.has_value() || shared.unread_other.has_value();
    });
}

} // namespace player
