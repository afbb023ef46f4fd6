// The file chooser's Response signal as it arrives off the bus. A chosen file is always an
// absolute local path without zero bytes, exactly the decoded URI the response names; a cancel
// is exactly the response code 1.

#include <cstdint>
#include <cstring>
#include <string>

#include "check.hpp"
#include "player_kit/native.hpp"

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
    const auto result = player_kit::read_file_chooser_response(message);

    DBusMessageIter args;
    dbus_uint32_t code = 0xffffffffu;
    if (dbus_message_iter_init(message, &args) &&
        dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_UINT32)
        dbus_message_iter_get_basic(&args, &code);
    if (result && !result->has_value())
        fuzz::check(code == 1, "a cancel is exactly code 1");
    if (result && result->has_value()) {
        fuzz::check(code == 0, "a file is chosen only with code 0");
        const std::string path = (*result)->string();
        fuzz::check(!path.empty() && path.front() == '/', "the path is absolute");
        fuzz::check(path.find('\0') == std::string::npos, "the path holds no zero byte");
        fuzz::check(player_kit::file_uri_path("file://" + path).has_value() ||
                        path.find('%') != std::string::npos,
                    "a plain path reads back as its own URI");
    }
    if (code == 1)
        fuzz::check(result && !result->has_value(), "code 1 is a cancel");
    dbus_message_unref(message);
    return 0;
}
