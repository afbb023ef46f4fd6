// The file chooser's Response signal as it arrives off the bus. A chosen file is always an
// absolute local path without zero bytes, exactly the decoded URI the response names; a cancel
// is exactly the response code 1. Each input also builds a Response (a code, result entries in
// any order with the "uris" entry or without it, URIs with a host, escapes in either case, bad
// or zero escapes) and the result must be exactly what the rules give: code 1 a cancel, code 0
// the first URI of "uris" with its escapes decoded when it is a local file URI, else a failure.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "check.hpp"
#include "generate.hpp"
#include "player_kit/native.hpp"

namespace {

// A file URI of a path drawn from the input, and the path it names when it is a local one.
std::string draw_uri(fuzz::Source& s, std::optional<std::string>& path) {
    std::string uri = s.chance(16) ? "http://" : "file://";
    std::string decoded;
    bool local = uri == "file://";
    if (s.chance(16)) {
        uri += "host";
        local = false;
    }
    for (std::size_t n = 1 + s.below(4); n > 0; --n) {
        uri += '/';
        decoded += '/';
        for (std::size_t k = s.below(6); k > 0; --k) {
            const auto c = static_cast<unsigned char>(s.byte());
            const bool escape = c <= 0x20 || c >= 0x7f || c == '%' || s.chance(32);
            if (!escape) {
                uri += static_cast<char>(c);
                decoded += static_cast<char>(c);
                continue;
            }
            const char* digits = s.chance(128) ? "0123456789abcdef" : "0123456789ABCDEF";
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 0xf];
            decoded += static_cast<char>(c);
            local &= c != 0;
        }
    }
    if (s.chance(8)) {
        uri += s.chance(128) ? "%" : "%g0";
        local = false;
    }
    if (local)
        path = decoded;
    return uri;
}

void append_uris(DBusMessageIter& results, const std::vector<std::string>& uris) {
    DBusMessageIter entry, variant, array;
    const char* key = "uris";
    dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &array);
    for (const std::string& uri : uris) {
        const char* text = uri.c_str();
        dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &text);
    }
    dbus_message_iter_close_container(&variant, &array);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&results, &entry);
}

void append_other(DBusMessageIter& results) {
    DBusMessageIter entry, variant;
    const char* key = "current_filter";
    const dbus_uint32_t value = 7;
    dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "u", &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&results, &entry);
}

void check_built(fuzz::Source& s) {
    DBusMessage* message = dbus_message_new_signal("/org/freedesktop/portal/desktop/request/1_1/t",
                                                   "org.freedesktop.portal.Request", "Response");
    const dbus_uint32_t code = s.chance(200) ? 0 : s.chance(128) ? 1 : 2;
    DBusMessageIter args, results;
    dbus_message_iter_init_append(message, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &code);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &results);
    std::optional<std::string> path;
    bool named = false;
    for (std::size_t n = s.below(4); n > 0; --n) {
        if (s.chance(96) || named) {
            append_other(results);
            continue;
        }
        std::vector<std::string> uris;
        for (std::size_t k = s.below(3); k > 0; --k) {
            std::optional<std::string> named_path;
            uris.push_back(draw_uri(s, named_path));
            if (uris.size() == 1)
                path = named_path;
        }
        append_uris(results, uris);
        named = !uris.empty();
        if (uris.empty())
            break; // an empty list ends the reading as no file named
    }
    dbus_message_iter_close_container(&args, &results);

    const auto result = player_kit::read_file_chooser_response(message);
    if (code == 1) {
        fuzz::check(result && !result->has_value(), "code 1 is a cancel");
    } else if (code != 0 || !path) {
        fuzz::check(!result, "without a local file URI the response fails");
    } else {
        fuzz::check(result && result->has_value() && (*result)->string() == *path,
                    "the chosen file is the first URI's decoded path");
    }
    dbus_message_unref(message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Source s(data, size);
    check_built(s);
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
