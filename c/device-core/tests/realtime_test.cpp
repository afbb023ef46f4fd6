/*
 * Checks the promotion of a thread to realtime scheduling over D-Bus without using the machine's
 * own system bus. The client tests start a private bus and point DBUS_SYSTEM_BUS_ADDRESS at it
 * before the client makes a call. Where a peer is wanted, a fake service on that bus records the
 * arguments it is sent, and the test compares this record, the process's resource limit and the
 * returned error text with what it expects. The reply parser is tested without a bus, on messages
 * built in memory.
 */
#include "device/realtime.hpp"

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "device_testing/private_bus.hpp"

namespace device {
namespace {

using device_testing::FakePeer;
using device_testing::PrivateBus;

/// A stand-in for the RealtimeKit service that records what it was asked.
struct FakeRealtimeKit {
    // Held while a promotion request is recorded and while the promotion test reads the record
    // back.
    std::mutex mutex;
    std::uint64_t process = 0;
    std::uint64_t thread = 0;
    std::uint32_t priority = 0;
    int calls = 0;
    // When set, a promotion request is still counted and recorded, but answered with an access
    // error.
    bool refuse = false;

    // Returns a new message whose reference passes to the caller. A call that matches neither
    // branch gets an error reply, so an unexpected request fails at once instead of leaving the
    // client to wait.
    DBusMessage* handle(DBusConnection*, DBusMessage* m) {
        if (dbus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get")) {
            const char* interface = nullptr;
            const char* property = nullptr;
            // The two strings point into the message itself, so they are not freed here.
            dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                                  &property, DBUS_TYPE_INVALID);
            DBusMessage* reply = dbus_message_new_method_return(m);
            DBusMessageIter top;
            DBusMessageIter variant;
            dbus_message_iter_init_append(reply, &top);
            if (std::strcmp(property, "MaxRealtimePriority") == 0) {
                dbus_int32_t v = 20;
                dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, "i", &variant);
                dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &v);
            } else {
                // Any property other than the priority is answered with this 64-bit value. The
                // promotion test later expects the same 200000 as the hard RLIMIT_RTTIME.
                dbus_int64_t v = 200000;
                dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, "x", &variant);
                dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT64, &v);
            }
            dbus_message_iter_close_container(&top, &variant);
            return reply;
        }
        if (dbus_message_is_method_call(m, "org.freedesktop.RealtimeKit1",
                                        "MakeThreadRealtimeWithPID")) {
            std::lock_guard lock(mutex);
            ++calls;
            // A request with other argument types stops the parse at the first mismatch. The
            // fields from there on keep their old values, and the test's comparisons fail.
            dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT64, &process, DBUS_TYPE_UINT64, &thread,
                                  DBUS_TYPE_UINT32, &priority, DBUS_TYPE_INVALID);
            if (refuse)
                return dbus_message_new_error(m, "org.freedesktop.DBus.Error.AccessDenied",
                                              "Operation not permitted");
            return dbus_message_new_method_return(m);
        }
        return dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
    }
};

/// A method return holding what `fill` appends.
template <class Fill> std::unique_ptr<DBusMessage, void (*)(DBusMessage*)> reply_with(Fill fill) {
    // The deleter drops the one reference that dbus_message_new returns. The message answers no
    // real call and is not sent.
    std::unique_ptr<DBusMessage, void (*)(DBusMessage*)> reply(
        dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN), &dbus_message_unref);
    DBusMessageIter top;
    dbus_message_iter_init_append(reply.get(), &top);
    fill(top);
    return reply;
}

/// Appends one value of `type`, inside a variant when `signature` is given.
template <class T> auto value_of(int type, T v, const char* signature) {
    // Captures by copy because the message is filled after value_of has returned. libdbus takes
    // the address of the value, so for a string &v is the address of the pointer, as it requires.
    return [=](DBusMessageIter& top) {
        if (signature == nullptr) {
            dbus_message_iter_append_basic(&top, type, &v);
            return;
        }
        DBusMessageIter variant;
        dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, signature, &variant);
        dbus_message_iter_append_basic(&variant, type, &v);
        dbus_message_iter_close_container(&top, &variant);
    };
}

// The service's property replies are read as one variant of a signed 32- or 64-bit integer;
// anything else is refused in words that name the property.
TEST(ReadIntegerPropertyReply, ReadsSignedIntegersInAVariantAndNamesWhatIsWrong) {
    const char* text = "x";
    const std::string not_variant = "the service's RTTimeUSecMax is not a variant";
    const std::string not_integer = "the service's RTTimeUSecMax is not an integer";
    // -7 shows that the sign survives, and 1 << 40 that a value beyond 32 bits is not cut. The
    // unsigned 5 is refused for its type, though its value would fit.
    const struct {
        const char* name;
        std::unique_ptr<DBusMessage, void (*)(DBusMessage*)> reply;
        std::expected<std::int64_t, std::string> want;
    } cases[] = {
        {"int32", reply_with(value_of<dbus_int32_t>(DBUS_TYPE_INT32, -7, "i")), -7},
        {"int64", reply_with(value_of<dbus_int64_t>(DBUS_TYPE_INT64, 1LL << 40, "x")), 1LL << 40},
        {"no argument", reply_with([](DBusMessageIter&) {}), std::unexpected(not_variant)},
        {"bare int32", reply_with(value_of<dbus_int32_t>(DBUS_TYPE_INT32, 5, nullptr)),
         std::unexpected(not_variant)},
        {"uint32", reply_with(value_of<dbus_uint32_t>(DBUS_TYPE_UINT32, 5, "u")),
         std::unexpected(not_integer)},
        {"string", reply_with(value_of<const char*>(DBUS_TYPE_STRING, text, "s")),
         std::unexpected(not_integer)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_integer_property_reply(c.reply.get(), "RTTimeUSecMax"), c.want) << c.name;
}

TEST(RealtimeKitClient, PromotesThroughTheServiceAndDemotesToTheCapturedPolicy) {
    // Declared first so that it is destroyed last, after the peer and the client that connect to
    // it.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    // Declared before the peer, whose handler refers to it, so that it outlives the peer.
    FakeRealtimeKit service;
    FakePeer peer(bus.address(), "org.freedesktop.RealtimeKit1",
                  [&](DBusConnection* c, DBusMessage* m) { return service.handle(c, m); });

    const auto me = capture_thread_identity();
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(me->process_id, ::getpid());
    RealtimeKitClient client;
    const auto handle = client.promote(*me, 256, 48000);
    ASSERT_TRUE(handle.has_value()) << handle.error();
    {
        std::lock_guard lock(service.mutex);
        EXPECT_EQ(service.calls, 1);
        EXPECT_EQ(service.process, static_cast<std::uint64_t>(::getpid()));
        EXPECT_EQ(service.thread, static_cast<std::uint64_t>(me->thread_id));
        EXPECT_EQ(service.priority, 10u); // the service allows 20; we ask for at most 10
    }
    rlimit limit{};
    // The limit belongs to the whole process, and an unprivileged process cannot raise a hard
    // limit again, so it stays in force for tests that run later in the same process.
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &limit), 0);
    EXPECT_EQ(limit.rlim_max, 200000u); // the service's limit was set before it was asked
    EXPECT_TRUE(client.demote(*handle).has_value());

    // The same client is used again after the demotion. The expected error is the D-Bus error
    // name, a colon and the service's message.
    service.refuse = true;
    const auto refused = client.promote(*me, 256, 48000);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "org.freedesktop.DBus.Error.AccessDenied: Operation not permitted");
}

TEST(RealtimeKitClient, FailsWhenNoServiceIsOnTheBus) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    RealtimeKitClient client;
    const auto handle = client.promote(*capture_thread_identity(), 256, 48000);
    ASSERT_FALSE(handle.has_value());
    // Looks for the error name alone, so the wording around it may vary.
    EXPECT_NE(handle.error().find("org.freedesktop.DBus.Error.NameHasNoOwner"), std::string::npos)
        << handle.error();
}

TEST(RealtimeKitClient, RefusesRepliesFromAnotherSender) {
    // An impostor answering for the service's name it does not own gets no hearing: the client
    // asks whoever owns the name, and nobody else's reply is taken.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    FakeRealtimeKit impostor;
    // The RealtimeKit name has no owner on this bus, although a peer able to answer the same calls
    // is connected.
    FakePeer peer(bus.address(), "org.example.NotRealtimeKit",
                  [&](DBusConnection* c, DBusMessage* m) { return impostor.handle(c, m); });
    RealtimeKitClient client;
    EXPECT_FALSE(client.promote(*capture_thread_identity(), 256, 48000).has_value());
    // This counts promotion requests and not property reads.
    EXPECT_EQ(impostor.calls, 0);
}

} // namespace
} // namespace device
