/*
 * Runs one background thread that turns session requests into scores and instruments, hands them
 * to the audio side and reports the outcome. The interface puts a request into a single pending
 * slot, where a newer one replaces an older one, and collects results from two unread slots. The
 * thread takes the request out, composes with the mutex released, then locks again and publishes
 * only if no stop or newer request has arrived. One mutex guards the slots and the stop flag, one
 * condition variable serves both sides, and displaced values are moved out so that they are freed
 * after unlocking.
 */
#include "player/session/worker.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include "arranger/band/memo.hpp"
#include "handover/channel.hpp"
#include "player/session/worker/handover.hpp"

namespace player {

namespace {

// The first run tries the settings as submitted, so at most three more variations are added before
// a request ends as Identical.
constexpr int variation_runs = 4;

bool is_prepared(const SessionResult& result) {
    return std::holds_alternative<SessionOutcome::Prepared>(result.outcome.value);
}

// Sound and shaping are applied after generation, so they never make the cache miss.
Settings base_settings_of(const Settings& take) {
    Settings base = take;
    base.sound = Sound{};
    base.shaping = Shaping{};
    return base;
}

// Whether `key` is `base` with only the first key.variations.size() of its variations.
bool is_prefix_of(const Settings& key, const Settings& base) {
    // A longer key can't be a prefix, and without this check the resize below would pad the copy
    // instead of cutting it.
    if (key.variations.size() > base.variations.size())
        return false;
    Settings cut = base;
    cut.variations.resize(key.variations.size());
    return cut == key;
}

std::optional<BeatWindow> window_of(const std::optional<Beats>& region) {
    if (!region)
        return std::nullopt;
    return BeatWindow{region->first, region->end};
}

// What steps 5 and 6 made of one request, before anything is published.
struct Work {
    SessionOutcome outcome;
    // Set together with a Prepared outcome and cleared when that turns into a failure, so
    // run_session_worker can read the note count through it.
    SharedScore score;
    // Stays empty when there is no open stream to prepare for, or when the wanted patch is loaded
    // already.
    std::optional<PreparedInstrumentSet> set;
    bool abandoned = false; // a stop or a newer request came between two variation runs
};

// Takes the mutex itself, so make_score has to run with it released.
bool stop_or_newer(SessionShared& shared) {
    std::lock_guard lock(shared.mutex);
    return shared.stop || shared.pending.has_value();
}

// Without a previous score, one successful preparation is enough. With one, the new score must
// differ from it in the region, so up to four runs are tried, each after the first adding a
// variation to request.settings in place. Those changed settings travel on in the result, which is
// how the interface learns what was actually prepared.
Work make_score(const InstrumentProfile& profile, SessionShared& shared, SessionRequest& request,
                WorkerCache& cache, const TakeSteps& steps) {
    const std::uint64_t revision = request.revision;
    const auto failed = [&](SessionError error) {
        return Work{{SessionOutcome::Failed{std::move(error), revision}}, nullptr, {}, false};
    };
    if (!request.previous_score) {
        auto score = prepare_take_score(profile, request.settings, cache, steps);
        if (!score)
            return failed(std::move(score.error()));
        return Work{{SessionOutcome::Prepared{revision, 0, 0}}, std::move(*score), {}, false};
    }

    // Read once before the loop, so that every retry varies and compares the same beats; with no
    // variations it stays empty.
    std::optional<Beats> region;
    if (!request.settings.variations.empty())
        region = request.settings.variations.back().beats;
    for (int run = 0; run < variation_runs; ++run) {
        if (run >= 1) {
            // A run is not interrupted once started, so the shared state is looked at between
            // runs. The Identical outcome only fills the field here, since abandoned work is not
            // reported.
            if (stop_or_newer(shared))
                return Work{{SessionOutcome::Identical{revision}}, nullptr, {}, true};
            if (auto next = add_variation(request.settings, region); !next)
                return failed(SessionError{SessionError::Variation{std::move(next.error())}});
        }
        auto score = prepare_take_score(profile, request.settings, cache, steps);
        if (!score)
            return failed(std::move(score.error()));
        if (scores_differ_in_region(**score, *request.previous_score, window_of(region)))
            return Work{{SessionOutcome::Prepared{revision, 0, 0}}, std::move(*score), {}, false};
    }
    return Work{{SessionOutcome::Identical{revision}}, nullptr, {}, false};
}

// A request without a score, a stream or an open program port passes through unchanged. On failure
// the score is dropped along with the outcome, so that a take whose instruments could not be built
// is not published.
void prepare_instruments(SessionRequest& request, Work& work) {
    if (!work.score || !request.runtime || request.runtime->program_producer.closed())
        return;
    const auto failed = [&](SessionError error) {
        work.score.reset();
        work.outcome = {SessionOutcome::Failed{std::move(error), request.revision}};
    };
    if (!validate_sound(request.settings.sound, request.runtime->role))
        return failed(SessionError{SessionError::IncompatibleSound{}});
    auto set = prepare_instruments_for_take(*request.runtime, request.settings);
    if (!set)
        return failed(SessionError{SessionError::Instruments{std::move(set.error())}});
    work.set = std::move(*set);
}

std::uint64_t microseconds_since(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The clamp at zero keeps a negative count from wrapping round to a huge unsigned value.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
}

// Returns what the new result displaces, to be dropped once the mutex is released.
std::vector<SessionResult> store_result(SessionShared& shared, SessionResult result) {
    std::vector<SessionResult> displaced;
    const auto move_out = [&](std::optional<SessionResult>& slot) {
        if (slot)
            displaced.push_back(std::move(*slot));
        // A moved-from optional still counts as holding a value, so the slot has to be emptied
        // explicitly.
        slot.reset();
    };
    // Any new result outdates an unread failure or Identical, but a Prepared one gives way only to
    // another Prepared. If revision 3 is Prepared and 4 fails, both stay unread; a Prepared 5 then
    // displaces 3.
    move_out(shared.unread_other);
    if (is_prepared(result)) {
        move_out(shared.unread_prepared);
        shared.unread_prepared = std::move(result);
    } else {
        shared.unread_other = std::move(result);
    }
    return displaced;
}

} // namespace

std::uint64_t SessionOutcome::revision() const {
    return std::visit([](const auto& o) { return o.revision; }, value);
}

WorkerHandle::WorkerHandle(std::shared_ptr<SessionShared> shared, std::thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

// The old thread is stopped and joined first, because assigning to a std::thread that is still
// joinable calls std::terminate.
WorkerHandle& WorkerHandle::operator=(WorkerHandle&& other) noexcept {
    if (this != &other) {
        shutdown_session_worker(*this);
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

// Blocks until the worker has ended, which can take as long as the run in progress. A moved-from
// handle has no joinable thread and returns at once.
WorkerHandle::~WorkerHandle() {
    shutdown_session_worker(*this);
}

// The thread gets its own copy of the profile and a share in the session state, so it depends on
// no object of the caller's staying alive. The steps are checked up front because the worker calls
// them without looking.
std::expected<WorkerHandle, engine::EngineError>
spawn_session_worker(const InstrumentProfile& profile, engine::ListenerHandle listener,
                     TakeSteps steps) {
    if (!steps.prepare_score || !steps.merge_region || !steps.apply_shaping)
        return std::unexpected(
            engine::new_engine_error("invalid_argument", "Take preparation steps are missing"));
    auto shared = std::make_shared<SessionShared>();
    try {
        std::thread thread(
            [profile, shared, listener = std::move(listener), steps = std::move(steps)]() mutable {
                // The kernel keeps 15 bytes of a thread's name.
                pthread_setname_np(pthread_self(), "instrument-prep");
                // An exception that leaves a thread's function calls std::terminate, so it is
                // reported here and ends only this thread.
                try {
                    run_session_worker(profile, *shared, listener, steps);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "player-core: instrument-prepare ended: %s\n", e.what());
                } catch (...) {
                    std::fprintf(stderr, "player-core: instrument-prepare ended\n");
                }
            });
        return WorkerHandle(std::move(shared), std::move(thread));
    } catch (const std::system_error& e) {
        // The std::thread constructor throws system_error when the thread can't be started; the
        // caller receives that as an ordinary error.
        return std::unexpected(engine::new_engine_error("worker_start", e.code()));
    }
}

void submit_session_request(WorkerHandle& handle, SessionRequest request) {
    // Declared outside the locked block, so that the replaced request and the dropped result are
    // destroyed after the mutex is released.
    std::optional<SessionRequest> replaced;
    std::optional<SessionResult> dropped;
    {
        std::lock_guard lock(handle.shared()->mutex);
        // An unread failure or Identical belongs to an older revision and goes away with the new
        // request. An unread Prepared result stays, because its score may have reached the audio
        // side already.
        dropped = std::exchange(handle.shared()->unread_other, std::nullopt);
        replaced = std::exchange(handle.shared()->pending, std::move(request));
    }
    handle.shared()->wake.notify_one();
}

// Returns at most two results, the older first: storing any result empties the other slot, so what
// is found there came after the prepared one.
std::vector<SessionResult> take_prepared_result(WorkerHandle& handle) {
    std::vector<SessionResult> results;
    results.reserve(2);
    std::lock_guard lock(handle.shared()->mutex);
    if (auto& prepared = handle.shared()->unread_prepared) {
        results.push_back(std::move(*prepared));
        prepared.reset();
    }
    if (auto& other = handle.shared()->unread_other) {
        results.push_back(std::move(*other));
        other.reset();
    }
    return results;
}

// A second call finds the thread no longer joinable and does nothing. It must not run on the
// worker thread, which can't join itself.
void shutdown_session_worker(WorkerHandle& handle) {
    if (!handle.thread_.joinable())
        return;
    {
        std::lock_guard lock(handle.shared_->mutex);
        // Setting the flag under the mutex keeps the worker from missing it between testing its
        // wait condition and falling asleep.
        handle.shared_->stop = true;
    }
    handle.shared_->wake.notify_one();
    handle.thread_.join();
}

// Builds a take in layers: the base take, then each variation's beats merged over it in order,
// then the shaping. The cache pairs the unshaped score with the settings it was made from, and
// changes only once every variation is merged, so a failure midway leaves the last complete pair
// in place.
std::expected<SharedScore, SessionError> prepare_take_score(const InstrumentProfile& profile,
                                                            const Settings& take,
                                                            WorkerCache& cache,
                                                            const TakeSteps& steps) {
    // The take numbers of one take change only some players' seeds: every part they leave
    // alone is composed once for all of them.
    const arranger::CompositionMemoScope parts;
    const Settings base = base_settings_of(take);

    SharedScore current;
    std::size_t done = 0; // variations already in `current`
    bool generated = false;
    if (cache.key && cache.score && *cache.key == base) {
        current = cache.score;
        done = base.variations.size();
    } else if (cache.key && cache.score && is_prefix_of(*cache.key, base)) {
        // A cache made with variations [A] serves a request for [A, B]: done becomes 1, and only B
        // is prepared and merged.
        current = cache.score;
        done = cache.key->variations.size();
    } else {
        auto score = steps.prepare_score(base, profile, base.take);
        if (!score)
            return std::unexpected(std::move(score.error()));
        current = std::make_shared<const PreparedScore>(std::move(*score));
        generated = true;
    }
    for (std::size_t i = done; i < base.variations.size(); ++i) {
        const Variation& variation = base.variations[i];
        // The step gets the full settings with the variation's own take number; only the beats of
        // the variation are then taken over from its score.
        auto region = steps.prepare_score(base, profile, variation.take);
        if (!region)
            return std::unexpected(std::move(region.error()));
        auto merged =
            steps.merge_region(*current, variation.beats.first, variation.beats.end, *region);
        if (!merged)
            return std::unexpected(SessionError{SessionError::Score{std::move(merged.error())}});
        current = std::make_shared<const PreparedScore>(std::move(*merged));
        generated = true;
    }
    if (generated) {
        cache.key = base;
        cache.score = current;
    }

    // On every path the cache now holds the current score, so a take with default shaping shares
    // it without a copy.
    if (take.shaping == Shaping{})
        return cache.score;
    // Shaping starts from the cached score each time and its result is not cached. Changing only
    // the balance or ring therefore composes nothing, and shapings don't pile up on one another.
    auto shaped = steps.apply_shaping(*cache.score, take.shaping.balance, take.shaping.ring);
    if (!shaped)
        return std::unexpected(SessionError{SessionError::Score{std::move(shaped.error())}});
    return std::make_shared<const PreparedScore>(std::move(*shaped));
}

namespace {

/// Tells the request's stream that its worker is done with it; what it published, if anything,
/// is in the mailboxes already.
void settle(const SessionRequest& request) noexcept {
    if (request.runtime && request.runtime->status)
        request.runtime->status->settled_revision.store(request.revision,
                                                        std::memory_order_release);
}

} // namespace

// Holds the mutex except while it waits, prepares a request or frees what is left of one, and
// returns only once stop is set.
void run_session_worker(const InstrumentProfile& profile, SessionShared& shared,
                        const engine::ListenerHandle& listener, const TakeSteps& steps) {
    WorkerCache cache;
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.wake.wait(lock, [&] { return shared.stop || shared.pending.has_value(); });
        if (shared.stop)
            return;
        if (!shared.pending) {
            std::fprintf(stderr, "player-core: notified with pending edit\n");
            continue;
        }
        SessionRequest request = std::move(*shared.pending);
        // Emptying the slot makes a value found there later mean that a newer request has come in.
        shared.pending.reset();
        lock.unlock();

        const auto started = std::chrono::steady_clock::now();
        Work work = make_score(profile, shared, request, cache, steps);
        if (!work.abandoned)
            prepare_instruments(request, work);

        // The lock is kept from this check through publication and storing the result, so no
        // request can slip in between and be overtaken by an older score.
        lock.lock();
        if (shared.stop) {
            settle(request);
            lock.unlock(); // the request and its work are dropped on the way out, unlocked
            return;
        }
        if (shared.pending || work.abandoned) {
            // Superseded: nothing of it is published or reported.
            settle(request);
            lock.unlock();
            work.score.reset();
            work.set.reset();
            request = SessionRequest{};
            lock.lock();
            continue;
        }

        RetiredValues retired;
        // Without an open stream the score is not published to audio, yet the result is still
        // stored and reported as Prepared.
        if (work.score && request.runtime && !request.runtime->program_producer.closed()) {
            const Sound& sound = request.settings.sound;
            auto published =
                publish_to_audio(*request.runtime, work.score, request.revision,
                                 sound.bypass ? KitMix{} : sound.kit, std::move(work.set), retired);
            if (!published) {
                work.score.reset();
                work.outcome = {SessionOutcome::Failed{
                    SessionError{SessionError::Instruments{std::move(published.error())}},
                    request.revision}};
            }
        }
        settle(request);
        if (auto* prepared = std::get_if<SessionOutcome::Prepared>(&work.outcome.value)) {
            prepared->note_count = work.score->notes.size();
            prepared->elapsed_us = microseconds_since(started);
        }
        std::vector<SessionResult> unread =
            store_result(shared, SessionResult{std::move(request.settings), std::move(work.outcome),
                                               std::move(work.score)});
        lock.unlock();

        // The worker itself is not waiting at this point; this wakes threads in
        // wait_for_session_result.
        shared.wake.notify_all();
        engine::notify_listener(listener);
        // Freed here, without the mutex the interface takes every frame.
        retired = RetiredValues{};
        unread.clear();
        work.set.reset();
        request = SessionRequest{};
        lock.lock();
    }
}

} // namespace player
