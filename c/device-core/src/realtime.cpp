/*
 * Gives a thread real-time scheduling through the RealtimeKit D-Bus service and can put its former
 * scheduling back. A thread first records its own handle, policy, priority and kernel ids.
 * Promotion sends the ids to the service and may run on another thread, while demotion applies the
 * recorded policy and priority. The capture therefore has to come before the promotion, or
 * demotion would restore the raised values.
 */
#include "device/realtime.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "device/dbus.hpp"

namespace device {

// Describes the calling thread, so it cannot be used on behalf of another. The kernel thread id is
// what the service understands, whereas the pthread handle serves demote.
std::optional<ThreadIdentity> capture_thread_identity() noexcept {
    ThreadIdentity identity;
    identity.handle = pthread_self();
    sched_param param{};
    if (pthread_getschedparam(identity.handle, &identity.policy, &param) != 0)
        return std::nullopt;
    identity.priority = param.sched_priority;
    identity.thread_id = static_cast<pid_t>(syscall(SYS_gettid));
    identity.process_id = getpid();
    return identity;
}

namespace {

using namespace dbus;

constexpr const char* service = "org.freedesktop.RealtimeKit1";
constexpr const char* service_path = "/org/freedesktop/RealtimeKit1";

/// Reads one integer property of the service (a variant of "i" or "x").
std::expected<std::int64_t, std::string>
read_property(DBusConnection* bus, const std::string& owner, const char* property) {
    Message request(dbus_message_new_method_call(service, service_path,
                                                 "org.freedesktop.DBus.Properties", "Get"));
    // For a string, libdbus expects the address of a char pointer, which this local supplies.
    const char* interface = service;
    if (!request || !dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &interface,
                                              DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID))
        return std::unexpected(std::string("out of memory"));
    auto reply = call(bus, request.get(), owner, RealtimeKitClient::reply_timeout_ms);
    if (!reply)
        return std::unexpected(reply.error());
    return read_integer_property_reply(reply->get(), property);
}

} // namespace

// A property reply wraps its value in a variant, so the inner iterator has to be entered before
// the type can be read. Both integer widths are returned as 64 bits; an empty reply or another
// type is an error.
std::expected<std::int64_t, std::string> read_integer_property_reply(DBusMessage* reply,
                                                                     const char* property) {
    DBusMessageIter top;
    DBusMessageIter value;
    if (!dbus_message_iter_init(reply, &top) ||
        dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT)
        return std::unexpected(fmt::format("the service's {} is not a variant", property));
    dbus_message_iter_recurse(&top, &value);
    switch (dbus_message_iter_get_arg_type(&value)) {
    case DBUS_TYPE_INT32: {
        dbus_int32_t v = 0;
        dbus_message_iter_get_basic(&value, &v);
        return v;
    }
    case DBUS_TYPE_INT64: {
        dbus_int64_t v = 0;
        dbus_message_iter_get_basic(&value, &v);
        return v;
    }
    default:
        return std::unexpected(fmt::format("the service's {} is not an integer", property));
    }
}

std::expected<RealtimeHandle, std::string>
RealtimeKitClient::promote(const ThreadIdentity& thread, std::uint32_t, std::uint32_t) {
    auto bus = connect_bus(DBUS_BUS_SYSTEM);
    if (!bus)
        return std::unexpected(bus.error());
    // The owner is looked up once and each later reply is checked against it. If the service
    // restarts under a new unique name midway, the promotion fails rather than mixing answers from
    // two instances.
    const auto owner = name_owner(bus->get(), service);
    if (!owner)
        return std::unexpected(owner.error());
    const auto max_priority_reply = read_property(bus->get(), *owner, "MaxRealtimePriority");
    if (!max_priority_reply)
        return std::unexpected(max_priority_reply.error());
    const auto rttime = read_property(bus->get(), *owner, "RTTimeUSecMax");
    if (!rttime)
        return std::unexpected(rttime.error());
    // Values below 1 must stop here, as a negative limit would become a huge one in the unsigned
    // cast below.
    if (*max_priority_reply < 1 || *rttime < 1)
        return std::unexpected(std::string("the service grants no real-time scheduling"));
    // The service refuses a process whose RT-time limit is absent or above its own.
    const rlimit limit{static_cast<rlim_t>(*rttime), static_cast<rlim_t>(*rttime)};
    // The limit is in microseconds of CPU time without a blocking call, so 200000 means 200 ms. It
    // covers the whole process and stays in force after demote or a failed request. Because the
    // hard limit is set too, an unprivileged process cannot raise it again.
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0)
        return std::unexpected(
            fmt::format("could not set the RT-time limit: {}", std::strerror(errno)));
    Message request(
        dbus_message_new_method_call(service, service_path, service, "MakeThreadRealtimeWithPID"));
    // libdbus reads each argument through a pointer according to its type code, so the ids are
    // widened to variables of exactly that size.
    const dbus_uint64_t process = static_cast<dbus_uint64_t>(thread.process_id);
    const dbus_uint64_t thread_id = static_cast<dbus_uint64_t>(thread.thread_id);
    // Asks for the lower of the two ceilings: if the service allowed 20 and max_priority were 5,
    // the request would be for 5.
    const dbus_uint32_t priority =
        static_cast<dbus_uint32_t>(std::min<std::int64_t>(*max_priority_reply, max_priority));
    if (!request ||
        !dbus_message_append_args(request.get(), DBUS_TYPE_UINT64, &process, DBUS_TYPE_UINT64,
                                  &thread_id, DBUS_TYPE_UINT32, &priority, DBUS_TYPE_INVALID))
        return std::unexpected(std::string("out of memory"));
    const auto reply = call(bus->get(), request.get(), *owner, reply_timeout_ms);
    if (!reply)
        return std::unexpected(reply.error());
    // The handle carries the thread as captured before promotion, which is what demote needs.
    return RealtimeHandle{thread};
}

// Works directly on the thread without the bus, so the thread must still exist when this is
// called.
std::expected<void, std::string> RealtimeKitClient::demote(const RealtimeHandle& handle) {
    sched_param param{};
    param.sched_priority = handle.thread.priority;
    // The pthread call returns its error code instead of setting errno, so the text is made from
    // rc.
    if (const int rc = pthread_setschedparam(handle.thread.handle, handle.thread.policy, &param);
        rc != 0)
        return std::unexpected(std::string(std::strerror(rc)));
    return {};
}

} // namespace device
