// Replies of the real-time scheduling service as they arrive off the bus. Whatever message the
// bytes make, the reader accepts exactly a first argument that is a variant of a 32- or 64-bit
// signed integer, and returns that integer.

#include <cstdint>
#include <cstring>

#include "check.hpp"
#include "device/realtime.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* message =
        dbus_message_demarshal(reinterpret_cast<const char*>(data), static_cast<int>(size), &error);
    dbus_error_free(&error);
    if (message == nullptr)
        return 0;
    const auto value = device::read_integer_property_reply(message, "RTTimeUSecMax");

    // What the message holds, read independently of the reader.
    bool integer = false;
    std::int64_t expected = 0;
    DBusMessageIter top;
    DBusMessageIter inner;
    if (dbus_message_iter_init(message, &top) &&
        dbus_message_iter_get_arg_type(&top) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&top, &inner);
        char* signature = dbus_message_iter_get_signature(&inner);
        if (signature != nullptr && std::strcmp(signature, "i") == 0) {
            dbus_int32_t v = 0;
            dbus_message_iter_get_basic(&inner, &v);
            integer = true;
            expected = v;
        } else if (signature != nullptr && std::strcmp(signature, "x") == 0) {
            dbus_int64_t v = 0;
            dbus_message_iter_get_basic(&inner, &v);
            integer = true;
            expected = v;
        }
        dbus_free(signature);
    }
    fuzz::check(value.has_value() == integer, "accepted exactly an integer variant");
    if (value)
        fuzz::check(*value == expected, "returned the integer the reply holds");
    else
        fuzz::check(value.error().rfind("the service's RTTimeUSecMax is not ", 0) == 0,
                    "a refusal names the property");
    dbus_message_unref(message);
    return 0;
}
