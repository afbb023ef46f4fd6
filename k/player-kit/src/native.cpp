/*
 * Asks the desktop portal over the D-Bus session bus to show a file dialog, and blocks until the
 * user answers. One call resolves the portal's current owner, subscribes to the answer signal,
 * sends the request, then reads messages until one settles it. The signal is matched by sender and
 * by object path, so the path predicted from our bus name and token must agree with the one the
 * portal returns, or be replaced by it. Results have three outcomes: a path, an empty optional
 * when the user cancels, or an error text.
 */
#include "player_kit/native.hpp"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include <fmt/format.h>

#include "base/float_text.hpp"
#include "device/dbus.hpp"

namespace player_kit {
namespace {

using device::dbus::Connection;
using device::dbus::Message;

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* chooser_interface = "org.freedesktop.portal.FileChooser";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
// Limits the wait for the reply to the method call only, in milliseconds (25 seconds); the wait
// for the user has no limit.
constexpr int call_timeout_ms = 25000;

// Shared by all dialogs in the process, and atomic so that two calls at once still get different
// tokens.
std::atomic<std::uint64_t> next_token{0};

// Appends one dict entry {key: variant} whose value is a string or a boolean.
bool append_entry(DBusMessageIter* dict, const char* key, int type, const void* value) {
    // A variant needs its content's signature as a string, and a basic type's code is that one
    // character: "s" for a string, "b" for a boolean.
    const char signature[2] = {static_cast<char>(type), '\0'};
    DBusMessageIter entry;
    DBusMessageIter variant;
    // libdbus wants containers closed in the reverse order of opening. A failure stops the chain
    // with containers still open, so the message can't be used afterwards and build_call drops it.
    // The value is a pointer to the value itself, so a string is passed as the address of its char
    // pointer.
    return dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
           dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) &&
           dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant) &&
           dbus_message_iter_append_basic(&variant, type, value) &&
           dbus_message_iter_close_container(&entry, &variant) &&
           dbus_message_iter_close_container(dict, &entry);
}

// "filters": a(sa(us)) with one filter of one glob pattern.
bool append_filter(DBusMessageIter* dict, const std::string& filter_name,
                   const std::string& extension) {
    const char* key = "filters";
    // The dialog shows this name to the user; without one, the bare extension serves. With
    // extension "mid" and no name, the filter is called "mid" and matches "*.mid".
    const std::string name_text = filter_name.empty() ? extension : filter_name;
    const std::string pattern_text = "*." + extension;
    const char* name = name_text.c_str();
    const char* pattern = pattern_text.c_str();
    // In the portal's filter pairs, 0 marks a glob pattern and 1 a MIME type.
    const dbus_uint32_t glob = 0;
    DBusMessageIter entry, variant, filters, filter, patterns, item;
    // From the outside in: dict entry, variant, array of filters, one filter struct with its name,
    // array of patterns, one pair of kind and pattern. The signatures given to each array and
    // variant must match what is put inside them.
    return dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
           dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) &&
           dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "a(sa(us))", &variant) &&
           dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "(sa(us))", &filters) &&
           dbus_message_iter_open_container(&filters, DBUS_TYPE_STRUCT, nullptr, &filter) &&
           dbus_message_iter_append_basic(&filter, DBUS_TYPE_STRING, &name) &&
           dbus_message_iter_open_container(&filter, DBUS_TYPE_ARRAY, "(us)", &patterns) &&
           dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &item) &&
           dbus_message_iter_append_basic(&item, DBUS_TYPE_UINT32, &glob) &&
           dbus_message_iter_append_basic(&item, DBUS_TYPE_STRING, &pattern) &&
           dbus_message_iter_close_container(&patterns, &item) &&
           dbus_message_iter_close_container(&filter, &patterns) &&
           dbus_message_iter_close_container(&filters, &filter) &&
           dbus_message_iter_close_container(&variant, &filters) &&
           dbus_message_iter_close_container(&entry, &variant) &&
           dbus_message_iter_close_container(dict, &entry);
}

Message build_call(const FileDialogRequest& request, const std::string& token) {
    // Choosing a folder is also an OpenFile call, told apart by the "directory" option added
    // below.
    const bool open = request.kind != FileDialogRequest::Kind::Save;
    // D-Bus booleans are 32 bits wide, and libdbus reads that many bytes through the pointer, so a
    // C++ bool would not do here.
    const dbus_bool_t directory = request.kind == FileDialogRequest::Kind::Folder ? TRUE : FALSE;
    Message call(dbus_message_new_method_call(portal_name, portal_path, chooser_interface,
                                              open ? "OpenFile" : "SaveFile"));
    if (!call)
        return call;
    const char* parent = ""; // no parent window
    const char* title = request.title.c_str();
    const char* token_text = token.c_str();
    const dbus_bool_t multiple = FALSE;
    DBusMessageIter args;
    DBusMessageIter dict;
    dbus_message_iter_init_append(call.get(), &args);
    // The order is fixed by the portal's method: parent window, title, then the options dict,
    // which stays open while the optional entries below are added.
    bool ok = dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent) &&
              dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title) &&
              dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict) &&
              append_entry(&dict, "handle_token", DBUS_TYPE_STRING, &token_text) &&
              append_filter(&dict, request.filter_name, request.extension);
    if (ok && open)
        ok = append_entry(&dict, "multiple", DBUS_TYPE_BOOLEAN, &multiple);
    if (ok && directory)
        ok = append_entry(&dict, "directory", DBUS_TYPE_BOOLEAN, &directory);
    // A suggested file name is sent only when saving.
    if (ok && !open && request.default_name) {
        const char* name = request.default_name->c_str();
        ok = append_entry(&dict, "current_name", DBUS_TYPE_STRING, &name);
    }
    // The dict can be closed only after the last entry. Any failure yields an empty Message, which
    // the caller reports as out of memory.
    if (!ok || !dbus_message_iter_close_container(&args, &dict))
        return Message();
    return call;
}

// The request object the portal will create for this sender and token.
std::string request_path(const char* unique_name, const std::string& token) {
    // The portal builds the path from the caller's unique name without its colon and with dots
    // turned into underscores. For ":1.57" and token "ostinel42_1" the path ends in
    // "/request/1_57/ostinel42_1".
    std::string sender = unique_name[0] == ':' ? unique_name + 1 : unique_name;
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return fmt::format("{}/request/{}/{}", portal_path, sender, token);
}

bool add_match(DBusConnection* bus, const std::string& rule) {
    DBusError error;
    dbus_error_init(&error);
    // Passing an error makes libdbus wait for the bus to confirm the rule, so on success the rule
    // is in force before the caller sends its request.
    dbus_bus_add_match(bus, rule.c_str(), &error);
    const bool ok = !dbus_error_is_set(&error);
    dbus_error_free(&error);
    return ok;
}

std::string response_rule(const std::string& owner, const std::string& path) {
    // The sender is the portal's unique name rather than its well-known one, since that is what a
    // delivered signal carries and what the reader compares.
    return fmt::format("type='signal',sender='{}',interface='{}',member='Response',path='{}'",
                       owner, request_interface, path);
}

} // namespace

std::optional<std::filesystem::path> file_uri_path(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.substr(0, scheme.size()) != scheme)
        return std::nullopt;
    uri.remove_prefix(scheme.size());
    if (uri.empty() || uri.front() != '/') // a host part: not a local file
        return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        // A raw zero byte is refused for the same reason as an encoded one.
        if (uri[i] == '\0')
            return std::nullopt;
        if (uri[i] != '%') {
            path += uri[i];
            continue;
        }
        // Two digits must follow; "%00" would end the path early.
        const auto byte = base::read_hex_byte(uri.substr(i + 1, 2));
        if (!byte || *byte == 0)
            return std::nullopt;
        path += static_cast<char>(*byte);
        // Skips the two digits; the loop's own step moves past the percent sign.
        i += 2;
    }
    return std::filesystem::path(path);
}

std::expected<std::optional<std::filesystem::path>, std::string>
read_file_chooser_response(DBusMessage* response) {
    DBusMessageIter args;
    // The types are checked before each read, because libdbus fills the variable by the argument's
    // actual type, not by the type of the variable.
    if (!dbus_message_iter_init(response, &args) ||
        dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_UINT32)
        return std::unexpected(std::string("the file chooser's response has no code"));
    dbus_uint32_t code = 0;
    dbus_message_iter_get_basic(&args, &code);
    // Code 1 means the user cancelled, which is an answer and not an error, so it gives an empty
    // optional. Any other code but 0 is an error.
    if (code == 1)
        return std::optional<std::filesystem::path>();
    if (code != 0)
        return std::unexpected(fmt::format("the file chooser ended with code {}", code));
    DBusMessageIter results;
    if (!dbus_message_iter_next(&args) ||
        dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&args) != DBUS_TYPE_DICT_ENTRY)
        return std::unexpected(std::string("the file chooser's response has no results"));
    dbus_message_iter_recurse(&args, &results);
    // The iterator reports an invalid type past the last entry, which ends the loop; an empty dict
    // falls through to the error at the end.
    for (; dbus_message_iter_get_arg_type(&results) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&results)) {
        DBusMessageIter entry;
        DBusMessageIter variant;
        DBusMessageIter uris;
        dbus_message_iter_recurse(&results, &entry);
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        // Results may hold other keys, which are skipped. The second test also moves the iterator
        // from the key to its value.
        if (std::strcmp(key, "uris") != 0 || !dbus_message_iter_next(&entry))
            continue;
        dbus_message_iter_recurse(&entry, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY ||
            dbus_message_iter_get_element_type(&variant) != DBUS_TYPE_STRING)
            break;
        dbus_message_iter_recurse(&variant, &uris);
        // An empty array has no string to read, so it counts as naming no file.
        if (dbus_message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING)
            break;
        const char* uri = nullptr;
        dbus_message_iter_get_basic(&uris, &uri);
        // Only the first URI is used, in line with the request, which turns multiple selection
        // off. The URI text belongs to the message, so it is converted or copied into the error
        // before returning.
        if (auto path = file_uri_path(uri))
            return std::optional<std::filesystem::path>(std::move(*path));
        return std::unexpected(fmt::format("the file chooser chose no local file: {}", uri));
    }
    return std::unexpected(std::string("the file chooser's response names no file"));
}

std::optional<std::expected<std::optional<std::filesystem::path>, std::string>>
read_file_chooser_message(DBusMessage* message, const std::string& owner,
                          const std::string& request_path) {
    // May be null when a message carries no sender, hence the null tests before each comparison.
    const char* sender = dbus_message_get_sender(message);
    // Losing the portal's owner would otherwise leave the caller waiting forever. The old owner
    // must be the connection that was asked, so a change concerning another owner is ignored; the
    // bus itself must be the sender, so another client can't fake the signal.
    if (dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")) {
        const char* name = nullptr;
        const char* old_owner = nullptr;
        const char* new_owner = nullptr;
        if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                                  &old_owner, DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID) &&
            owner == old_owner && sender != nullptr &&
            std::strcmp(sender, "org.freedesktop.DBus") == 0)
            return std::unexpected(std::string("the file chooser went away"));
        // An empty outer optional means that the message doesn't settle this request and the
        // caller should keep reading.
        return std::nullopt;
    }
    const char* path = dbus_message_get_path(message);
    // Both sender and path must fit: the path tells this request from others, and the sender ties
    // the answer to the portal that was asked.
    if (!dbus_message_is_signal(message, request_interface, "Response") || sender == nullptr ||
        owner != sender || path == nullptr || request_path != path)
        return std::nullopt;
    return read_file_chooser_response(message);
}

std::expected<std::optional<std::filesystem::path>, std::string>
PortalFileDialog::show(const FileDialogRequest& request) {
    auto bus = device::dbus::connect_bus(DBUS_BUS_SESSION);
    if (!bus)
        return std::unexpected(bus.error());
    DBusConnection* connection = bus->get();
    // The owner is fixed once here, and the match rule, the call and the check of each answer all
    // use this same value.
    const auto owner = device::dbus::name_owner(connection, portal_name);
    if (!owner)
        return std::unexpected(owner.error());
    // The process id separates running programs and the counter separates dialogs within one. The
    // counter's old value plus one makes the first token of process 42 "ostinel42_1".
    const std::string token = fmt::format("ostinel{}_{}", ::getpid(), next_token.fetch_add(1) + 1);
    // Listen before asking: the portal may answer before its reply to the call arrives.
    std::string path = request_path(dbus_bus_get_unique_name(connection), token);
    if (!add_match(connection, response_rule(*owner, path)) ||
        !add_match(connection, fmt::format("type='signal',sender='org.freedesktop.DBus',"
                                           "member='NameOwnerChanged',arg0='{}'",
                                           portal_name)))
        return std::unexpected(std::string("could not listen for the file chooser's answer"));
    Message call = build_call(request, token);
    if (!call)
        return std::unexpected(std::string("out of memory"));
    auto reply = device::dbus::call(connection, call.get(), *owner, call_timeout_ms);
    // Covers a failed or timed-out call; no dialog answer is awaited then.
    if (!reply)
        return std::unexpected(reply.error());
    const char* handle = nullptr;
    if (!dbus_message_get_args(reply->get(), nullptr, DBUS_TYPE_OBJECT_PATH, &handle,
                               DBUS_TYPE_INVALID))
        return std::unexpected(std::string("the file chooser returned no request"));
    if (path != handle) { // an older portal chooses its own path
        // Copies the text out of the reply and makes the reader below compare answers against the
        // portal's real path.
        path = handle;
        if (!add_match(connection, response_rule(*owner, path)))
            return std::unexpected(std::string("could not listen for the file chooser's answer"));
    }
    // The dialog stays open for as long as the user needs. The answer may already be queued,
    // read while the call's reply was awaited.
    do {
        // Empties the queue before blocking again, since a message already read would not wake the
        // wait below. Messages that don't settle the request are dropped.
        while (DBusMessage* raw = dbus_connection_pop_message(connection)) {
            Message message(raw);
            if (auto answer = read_file_chooser_message(raw, *owner, path))
                return std::move(*answer);
        }
    } while (dbus_connection_read_write(connection, -1));
    // Reached when the blocking read reports that the connection has closed.
    return std::unexpected(std::string("the session bus went away"));
}

} // namespace player_kit
