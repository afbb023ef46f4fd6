#pragma once
// Take steps for the session tests: scores made from the take number alone, counted, and a
// gate that holds a preparation until the test lets it go. Threads meet through semaphores,
// never through sleeps.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

#include "player/session/worker.hpp"

namespace session_test {

using namespace player;

inline constexpr std::uint16_t score_beats = 16;

/// A finished score of one note per beat whose pitch follows `pitch_of(take, beat)`.
inline PreparedScore beat_score(PartRole role,
                                const std::function<int(std::uint32_t, int)>& pitch_of,
                                std::uint32_t take) {
    PreparedScore score;
    score.role = role;
    score.length = Tick{960} * score_beats;
    for (int beat = 0; beat < score_beats; ++beat) {
        ScoreNote note;
        note.start = Tick{960} * static_cast<Tick>(beat);
        note.end = note.start + 480;
        note.pitch = static_cast<std::uint8_t>(28 + pitch_of(take, beat) % 24);
        note.velocity = 100;
        score.notes.push_back(note);
    }
    const auto done = finalize_score(score);
    EXPECT_TRUE(done);
    return score;
}

/// Counted steps. A chart of "fail" fails, and so does the preparation of take `fail_take`;
/// `hold_take` holds that take number's preparation at the gate.
class FakeSteps {
public:
    std::function<int(std::uint32_t, int)> pitch_of = [](std::uint32_t take, int beat) {
        return static_cast<int>(take) + beat;
    };
    std::atomic<std::int64_t> hold_take{-1};
    std::atomic<std::int64_t> fail_take{-1};
    std::binary_semaphore held{0};    // released when the held preparation has begun
    std::binary_semaphore release{0}; // released by the test to let it go on

    std::atomic<int> merges{0};
    std::atomic<int> shapings{0};

    std::vector<std::uint32_t> prepared_takes() {
        std::lock_guard lock(mutex_);
        return takes_;
    }

    /// The steps; `this` must outlive the worker.
    TakeSteps steps() {
        return TakeSteps{
            [this](const Settings& take, const InstrumentProfile& profile,
                   std::uint32_t number) -> std::expected<PreparedScore, SessionError> {
                {
                    std::lock_guard lock(mutex_);
                    takes_.push_back(number);
                }
                if (hold_take.load() == static_cast<std::int64_t>(number)) {
                    held.release();
                    release.acquire();
                }
                if (take.chart == "fail" || fail_take.load() == static_cast<std::int64_t>(number))
                    return std::unexpected(SessionError{SessionError::Chart{"Unreadable chart"}});
                return beat_score(profile.role, pitch_of, number);
            },
            [this](const PreparedScore& base, std::uint16_t first, std::uint16_t end,
                   const PreparedScore& variation) -> std::expected<PreparedScore, ScoreError> {
                ++merges;
                PreparedScore merged = base;
                const Tick from = Tick{first} * 960, to = Tick{end} * 960;
                std::erase_if(merged.notes,
                              [&](const ScoreNote& n) { return n.start >= from && n.start < to; });
                for (const ScoreNote& n : variation.notes)
                    if (n.start >= from && n.start < to)
                        merged.notes.push_back(n);
                std::erase_if(merged.events, [](const ScoreEvent& e) {
                    return e.kind == ScoreEventKind::NoteOn || e.kind == ScoreEventKind::NoteOff;
                });
                if (auto done = finalize_score(merged); !done)
                    return std::unexpected(std::move(done.error()));
                return merged;
            },
            [this](const PreparedScore& score, float balance,
                   float ring) -> std::expected<PreparedScore, ScoreError> {
                ++shapings;
                if (balance == 0.0f)
                    return std::unexpected(ScoreError{"Invalid gesture"});
                PreparedScore shaped = score;
                for (ScoreNote& n : shaped.notes)
                    n.velocity = static_cast<std::uint8_t>(1 + balance * ring * 100.0f);
                return shaped;
            },
        };
    }

private:
    std::mutex mutex_;
    std::vector<std::uint32_t> takes_;
};

/// A listener that counts the results written; `wait()` returns once per result.
struct ResultSignal {
    std::counting_semaphore<1024> written{0};
    engine::ListenerHandle handle;
    ResultSignal() {
        handle.install([this] { written.release(); });
    }
    void wait() { written.acquire(); }
    /// True when another result was announced; does not wait.
    bool another() { return written.try_acquire(); }
};

} // namespace session_test
