#pragma once
// Carries meter wake-ups from the audio thread to the interface on a thread of its own, so the
// audio thread only flips a byte and, at most, wakes a sleeper.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace device {

class MeterNotifier {
public:
    /// Audio thread: wakes the notification thread unless a wake-up is already pending.
    void operator()() const noexcept;

    friend std::expected<MeterNotifier, std::string>
    spawn_meter_notifier(std::shared_ptr<const std::function<void()>> callback);

    struct Core {
        // 0 idle, 1 pending, 2 stop. 32 bits, so waiting is a futex on the value itself rather
        // than the library's shared proxy for narrower types.
        std::atomic<std::uint32_t> pending{0};
    };

private:
    // The last copy's release tells the thread to end. Never copied: a copy's destruction
    // would end the thread while notifiers still hold the original.
    struct Owner {
        explicit Owner(std::shared_ptr<Core> c) noexcept : core(std::move(c)) {}
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;
        ~Owner();
        std::shared_ptr<Core> core;
    };
    std::shared_ptr<Owner> owner_;
};

/// Starts "meter notification"; the thread runs until the last copy of the notifier is dropped.
std::expected<MeterNotifier, std::string>
spawn_meter_notifier(std::shared_ptr<const std::function<void()>> callback);

} // namespace device
