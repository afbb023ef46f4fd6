#pragma once
// The client of the RealtimeKit service on the system bus: raises a thread of this process to
// real-time scheduling (the service does it, so the process needs no privileges of its own)
// and takes it back to the policy it had before.

#include <dbus/dbus.h>
#include <sys/types.h>

#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace device {

/// Who a thread is, as the service and the demotion need it; captured on that thread.
struct ThreadIdentity {
    pid_t thread_id = 0; // the kernel's id of the thread
    pthread_t handle{};
    pid_t process_id = 0;
    int policy = SCHED_OTHER; // the policy and priority to return to on demotion
    int priority = 0;
};

/// The calling thread's identity; none when its scheduling cannot be read. Allocation-free.
[[nodiscard]] std::optional<ThreadIdentity> capture_thread_identity() noexcept;

/// The integer of a property reply: one variant holding a 32- or 64-bit signed integer.
[[nodiscard]] std::expected<std::int64_t, std::string>
read_integer_property_reply(DBusMessage* reply, const char* property);

/// What a successful promotion leaves behind: the thread to hand back.
struct RealtimeHandle {
    ThreadIdentity thread;
};

/// The promotion and demotion the output worker asks for, so that it can be tested with a
/// stand-in and run against the service in the program.
class RealtimeScheduler {
public:
    virtual ~RealtimeScheduler() = default;
    [[nodiscard]] virtual std::expected<RealtimeHandle, std::string>
    promote(const ThreadIdentity& thread, std::uint32_t buffer_frames,
            std::uint32_t sample_rate) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> demote(const RealtimeHandle& handle) = 0;
};

/// The client of the service, reached on the system bus (`DBUS_SYSTEM_BUS_ADDRESS` decides
/// which bus that is). Before asking, it sets the process's RT-time limit to the one the
/// service requires; the priority is the service's maximum, at most `max_priority`.
class RealtimeKitClient final : public RealtimeScheduler {
public:
    static constexpr int max_priority = 10;
    /// A call waits this long for the service's reply.
    static constexpr int reply_timeout_ms = 2000;

    std::expected<RealtimeHandle, std::string> promote(const ThreadIdentity& thread,
                                                       std::uint32_t buffer_frames,
                                                       std::uint32_t sample_rate) override;
    std::expected<void, std::string> demote(const RealtimeHandle& handle) override;
};

} // namespace device
