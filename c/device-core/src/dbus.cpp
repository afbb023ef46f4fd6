/*
 * Opens private D-Bus connections and makes blocking method calls on them, reporting libdbus
 * failures as strings. A caller connects first, asks the bus daemon through name_owner which
 * unique name holds a service, then hands that unique name to call along with its request. The
 * connection and each message are wrapped in an owning object as soon as they are obtained, so the
 * early error returns need no cleanup of their own.
 */
#include "device/dbus.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace device::dbus {
namespace {

// libdbus wants an initialised, unset error on entry and allocates its texts on failure, so this
// ties init and free to a scope. The name and message pointers stay null until an error is set,
// hence the empty fallbacks.
struct ScopedError {
    DBusError error;
    ScopedError() { dbus_error_init(&error); }
    ~ScopedError() { dbus_error_free(&error); }
    [[nodiscard]] std::string text() const {
        return fmt::format("{}: {}", error.name != nullptr ? error.name : "",
                           error.message != nullptr ? error.message : "");
    }
};

} // namespace

std::expected<Connection, std::string> connect_bus(DBusBusType type) {
    // libdbus reads the bus addresses once per process; reading them at each connection lets
    // a restarted bus (or a test's own) be found.
    const char* variable =
        type == DBUS_BUS_SYSTEM ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
    const char* address = std::getenv(variable);
    if (address == nullptr && type == DBUS_BUS_SYSTEM)
        address = "unix:path=/var/run/dbus/system_bus_socket";
    if (address == nullptr)
        return std::unexpected(fmt::format("{} is not set", variable));
    ScopedError error;
    DBusConnection* bus = dbus_connection_open_private(address, &error.error);
    if (bus == nullptr)
        return std::unexpected(error.text());
    Connection owned(bus);
    // With this flag on, libdbus would end the whole process when the bus goes away.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    // Registration gives the connection its unique name and has to come before any other message
    // to the daemon.
    if (!dbus_bus_register(bus, &error.error))
        return std::unexpected(error.text());
    return owned;
}

std::expected<Message, std::string> call(DBusConnection* bus, DBusMessage* request,
                                         const std::string& owner, int timeout_ms) {
    ScopedError error;
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(bus, request, timeout_ms, &error.error);
    if (reply == nullptr)
        return std::unexpected(error.text());
    Message owned(reply);
    const char* sender = dbus_message_get_sender(reply);
    // The daemon stamps replies with the sender's unique name, such as ":1.42", so passing a
    // service's well-known name as owner would fail here. The daemon's own replies carry
    // "org.freedesktop.DBus".
    if (sender == nullptr || owner != sender)
        return std::unexpected(std::string("the reply did not come from the service"));
    return owned;
}

std::expected<std::string, std::string> name_owner(DBusConnection* bus, const char* name) {
    Message request(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "GetNameOwner"));
    if (!request ||
        !dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
        return std::unexpected(std::string("out of memory"));
    auto reply = call(bus, request.get(), "org.freedesktop.DBus", 2000);
    if (!reply)
        return std::unexpected(reply.error());
    ScopedError error;
    const char* owner = nullptr;
    if (!dbus_message_get_args(reply->get(), &error.error, DBUS_TYPE_STRING, &owner,
                               DBUS_TYPE_INVALID))
        return std::unexpected(error.text());
    // The argument points into the reply's memory, so it is copied before the reply is released.
    return std::string(owner);
}

} // namespace device::dbus
