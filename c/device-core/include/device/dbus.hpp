#pragma once
// Small owners and calls over libdbus, shared by the clients of desktop services.

#include <dbus/dbus.h>

#include <expected>
#include <memory>
#include <string>

namespace device::dbus {

struct ConnectionCloser {
    void operator()(DBusConnection* c) const noexcept {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
struct MessageUnref {
    void operator()(DBusMessage* m) const noexcept { dbus_message_unref(m); }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

/// A private connection to the bus, so that closing it never disturbs anyone else's.
[[nodiscard]] std::expected<Connection, std::string> connect_bus(DBusBusType type);

/// The unique name that owns a well-known one.
[[nodiscard]] std::expected<std::string, std::string> name_owner(DBusConnection* bus,
                                                                 const char* name);

/// Sends a method call and waits for its reply; an error reply or a reply whose sender is not
/// `owner` is a failure.
[[nodiscard]] std::expected<Message, std::string> call(DBusConnection* bus, DBusMessage* request,
                                                       const std::string& owner, int timeout_ms);

} // namespace device::dbus
