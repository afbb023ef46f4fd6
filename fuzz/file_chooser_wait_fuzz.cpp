// While the file chooser is open, anything on the session bus may arrive, in any order: the
// portal's answer, answers to other requests, other programs' signals, the bus's notices that
// a name changed owner. The input describes a run of such messages; they are built as real bus
// messages and read one by one as the dialog reads them.
//
// Property: the wait ends at exactly the first message that decides it, and nothing else ends
// it: the Response signal of the request's path sent by the portal's owner (its answer is that
// Response read as such), or the bus's NameOwnerChanged naming the portal's owner as the old
// owner (the portal went away). Every other message, before or after, is passed over.

#include <dbus/dbus.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check.hpp"
#include "player_kit/native.hpp"

namespace {

const std::string owner = ":1.7";
const std::string request = "/org/freedesktop/portal/desktop/request/1_9/ostinel1_1";

struct Built {
    DBusMessage* message = nullptr;
    enum class Decides { no, answer, gone } decides = Decides::no;
};

Built build(const std::uint8_t*& p, const std::uint8_t* end) {
    const auto kind = fuzz::take<std::uint8_t>(p, end);
    const auto choice = fuzz::take<std::uint8_t>(p, end);
    const char* senders[] = {":1.7", ":1.9", "org.freedesktop.DBus", nullptr};
    const char* sender = senders[choice & 3];
    const char* path =
        (choice & 4) != 0 ? "/org/freedesktop/portal/desktop/request/1_9/other" : request.c_str();
    Built b;
    switch (kind % 4) {
    case 0: { // a Response, perhaps for another request or from another sender
        b.message = dbus_message_new_signal(path, "org.freedesktop.portal.Request", "Response");
        const dbus_uint32_t code = fuzz::take<std::uint8_t>(p, end) % 3;
        const std::string uri = (choice & 8) != 0 ? "file:///tmp/chosen%20file" : "https://x/y";
        const char* uri_text = uri.c_str();
        DBusMessageIter args, dict, entry, variant, array;
        dbus_message_iter_init_append(b.message, &args);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &code);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
        if ((choice & 16) != 0) {
            const char* key = "uris";
            dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
            dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &array);
            dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &uri_text);
            dbus_message_iter_close_container(&variant, &array);
            dbus_message_iter_close_container(&entry, &variant);
            dbus_message_iter_close_container(&dict, &entry);
        }
        dbus_message_iter_close_container(&args, &dict);
        if (sender != nullptr && owner == sender && path == request)
            b.decides = Built::Decides::answer;
        break;
    }
    case 1: { // the bus's notice of a name's new owner
        b.message = dbus_message_new_signal("/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameOwnerChanged");
        const char* name = "org.freedesktop.portal.Desktop";
        const char* olds[] = {":1.7", ":1.9", ""};
        const char* old_owner = olds[(choice >> 3) % 3];
        const char* new_owner = (choice & 32) != 0 ? ":1.12" : "";
        if ((choice & 64) != 0) { // malformed: the arguments are not three strings
            const dbus_uint32_t n = 7;
            dbus_message_append_args(b.message, DBUS_TYPE_STRING, &name, DBUS_TYPE_UINT32, &n,
                                     DBUS_TYPE_INVALID);
        } else {
            dbus_message_append_args(b.message, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                                     &old_owner, DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID);
            if (sender != nullptr && std::string(sender) == "org.freedesktop.DBus" &&
                owner == old_owner)
                b.decides = Built::Decides::gone;
        }
        break;
    }
    case 2: // a signal of another interface on the same path
        b.message = dbus_message_new_signal(path, "org.example.Other", "Response");
        break;
    default: // not a signal at all
        b.message = dbus_message_new_method_call("org.freedesktop.portal.Desktop", path,
                                                 "org.freedesktop.portal.Request", "Response");
        break;
    }
    if (sender != nullptr)
        dbus_message_set_sender(b.message, sender);
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + std::min<std::size_t>(size, 64 * 3);
    std::vector<Built> run;
    while (p < end)
        run.push_back(build(p, end));

    std::optional<std::size_t> ended_at;
    for (std::size_t i = 0; i < run.size() && !ended_at; ++i) {
        const auto answer = player_kit::read_file_chooser_message(run[i].message, owner, request);
        const Built::Decides decides = run[i].decides;
        fuzz::check(answer.has_value() == (decides != Built::Decides::no),
                    "exactly the deciding messages end the wait");
        if (!answer)
            continue;
        ended_at = i;
        if (decides == Built::Decides::gone) {
            fuzz::check(!answer->has_value() && answer->error() == "the file chooser went away",
                        "a portal that left ends the wait as gone");
        } else {
            const auto read = player_kit::read_file_chooser_response(run[i].message);
            fuzz::check(*answer == read, "the answer is the Response read as such");
        }
    }
    for (const Built& b : run)
        dbus_message_unref(b.message);
    return 0;
}
