#include "engine/api.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace engine;

TEST(EngineDescriptor, CopiesItsTextsAndAddsTheSchemaId) {
    const EngineDescriptor d = new_engine_descriptor("slug", "Name", "1.2.3", {"a", "b"});
    EXPECT_EQ(d, (EngineDescriptor{"slug", "Name", "1.2.3", "tarnel.engine-api.v2", {"a", "b"}}));
}

TEST(EngineDescriptor, ThisProgram) {
    EXPECT_EQ(ostinel_engine_descriptor(),
              (EngineDescriptor{
                  "ostinel",
                  "Ostinel",
                  "0.1.0",
                  "tarnel.engine-api.v2",
                  {"chord-chart", "bass-line", "live-playback", "take-recall", "midi-export"}}));
}

TEST(EngineError, KeepsCodeAndMessage) {
    const EngineError e = new_engine_error("invalid_argument", "Invalid performance settings");
    EXPECT_EQ(e.code, "invalid_argument");
    EXPECT_EQ(e.message(), "Invalid performance settings");
}

// A system failure is kept as its code, and shown in the system's words.
TEST(EngineError, KeepsASystemFailureTyped) {
    const std::error_code again = std::make_error_code(std::errc::resource_unavailable_try_again);
    const EngineError e = new_engine_error("worker_start", again);
    EXPECT_EQ(e.code, "worker_start");
    EXPECT_EQ(e.system, again);
    EXPECT_EQ(e.message(), again.message());
    EXPECT_NE(e, new_engine_error("worker_start", again.message()));
}

TEST(ListenerHandle, WithoutListenerNotifyingDoesNothing) {
    ListenerHandle handle;
    EXPECT_NO_THROW(notify_listener(handle));
    EXPECT_NO_THROW(notify_listener(ListenerHandle(handle)));
    // Nothing was kept for later: a listener installed afterwards hears only what follows.
    int calls = 0;
    handle.install([&calls] { ++calls; });
    EXPECT_EQ(calls, 0);
    notify_listener(handle);
    EXPECT_EQ(calls, 1);
}

TEST(ListenerHandle, EveryCopyNotifiesTheSameListener) {
    ListenerHandle handle;
    const ListenerHandle copy = handle;
    int calls = 0;
    handle.install([&calls] { ++calls; });
    notify_listener(handle);
    notify_listener(copy);
    // Installed through a copy: the original sees it too.
    ListenerHandle(copy).install([&calls] { calls += 10; });
    notify_listener(handle);
    EXPECT_EQ(calls, 12);
}

// Records how often and on which thread the listener holding it was dropped.
struct DropProbe {
    DropProbe(std::atomic<int>* d, std::thread::id* on) : drops(d), dropped_on(on) {}
    DropProbe(const DropProbe&) = delete;
    DropProbe& operator=(const DropProbe&) = delete;
    std::atomic<int>* drops;
    std::thread::id* dropped_on;
    ~DropProbe() {
        ++*drops;
        *dropped_on = std::this_thread::get_id();
    }
};

TEST(ListenerHandle, ASecondListenerReplacesTheFirstWhichIsDroppedOnceOnTheInstallingThread) {
    std::atomic<int> drops = 0;
    std::thread::id dropped_on;
    ListenerHandle handle;
    int first_calls = 0;
    int second_calls = 0;
    {
        auto probe = std::make_shared<DropProbe>(&drops, &dropped_on);
        handle.install([probe, &first_calls] { ++first_calls; });
    }
    notify_listener(handle);
    std::thread::id installer;
    std::thread([&] {
        installer = std::this_thread::get_id();
        handle.install([&second_calls] { ++second_calls; });
    }).join();
    EXPECT_EQ(drops.load(), 1);
    EXPECT_EQ(dropped_on, installer);
    notify_listener(handle);
    EXPECT_EQ(first_calls, 1);
    EXPECT_EQ(second_calls, 1);
}

TEST(ListenerHandle, NotificationsFromSeveralThreadsDoNotWaitForOneAnother) {
    // Each call waits inside the listener, for a bounded time, until the other call has entered
    // too. If one notification held the lock exclusively, the other could enter only after the
    // first gave up waiting: the first call would then not have met it.
    ListenerHandle handle;
    std::mutex lock;
    std::condition_variable entered;
    int inside = 0;
    int met = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    handle.install([&] {
        std::unique_lock guard(lock);
        ++inside;
        entered.notify_all();
        if (entered.wait_until(guard, deadline, [&] { return inside == 2; }))
            ++met;
    });
    std::thread other([handle] { notify_listener(handle); });
    notify_listener(handle);
    other.join();
    EXPECT_EQ(inside, 2);
    EXPECT_EQ(met, 2) << "one notification waited for the other";
}

} // namespace
