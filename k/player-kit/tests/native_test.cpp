/*
 * Tests the file dialog that speaks to the desktop portal over D-Bus, at two levels. The first
 * tests run PortalFileDialog against a fake portal on a private bus: the fixture points
 * DBUS_SESSION_BUS_ADDRESS at that bus, and a peer hands each incoming call to FakePortal, which
 * records the arguments and sends back the Response its fields describe. A test therefore sets
 * those fields before it calls `show` and reads the recorded ones afterwards. The later tests need
 * no bus: they pass hand-built messages, many of them malformed, straight to the response readers,
 * and URIs to the path decoder.
 */
#include "player_kit/native.hpp"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "device_testing/private_bus.hpp"

namespace player_kit {
namespace {

using device_testing::FakePeer;
using device_testing::PrivateBus;

// Builds a Response with the arguments `ua{sv}`: the code, then a dictionary with a single `uris`
// entry, or an empty one when `uri` is null. The caller owns the message and must unref it.
DBusMessage* response_signal(const std::string& path, dbus_uint32_t code, const char* uri) {
    DBusMessage* signal =
        dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request", "Response");
    // One iterator for each level of nesting, from the arguments down to the array of texts. While
    // a container is open its parent must not be appended to, so they are closed from the
    // innermost outwards.
    DBusMessageIter args, results, entry, variant, uris;
    dbus_message_iter_init_append(signal, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &code);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &results);
    if (uri != nullptr) {
        const char* key = "uris";
        dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
        dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &uris);
        // libdbus takes the address of the value, which for a text is the address of the pointer
        // to it.
        dbus_message_iter_append_basic(&uris, DBUS_TYPE_STRING, &uri);
        dbus_message_iter_close_container(&variant, &uris);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&results, &entry);
    }
    // Closed with or without an entry, so a cancelled answer still has its second argument.
    dbus_message_iter_close_container(&args, &results);
    return signal;
}

/// A stand-in for the portal's file chooser: records what it was asked and answers with a
/// Response before its reply to the call, as a quick portal may.
struct FakePortal {
    std::mutex mutex;
    // What the latest call asked for. Nothing is cleared between calls: a text whose option is
    // left out keeps the value of the call before.
    std::string method, title, token, current_name, filter_name, filter_pattern;
    // Starts as true so that a test expecting false passes only if the call really sent the
    // option.
    bool multiple = true;
    bool directory = false;
    // 99 is neither kind, so a filter that was never read cannot pass for a glob pattern.
    dbus_uint32_t filter_kind = 99; // 0: a glob pattern, 1: a MIME type
    dbus_uint32_t code = 0;
    // Sent only with code 0. The `%20` makes the dialog decode the URI: the expected path has a
    // space there.
    const char* uri = "file:///music/My%20Song.ostel";
    DBusConnection* spoofer = nullptr; // also answers, first, from another connection

    // Walks the `a{sv}` options and stores those the tests look at; other keys are skipped.
    void read_options(DBusMessageIter* dict) {
        for (; dbus_message_iter_get_arg_type(dict) == DBUS_TYPE_DICT_ENTRY;
             dbus_message_iter_next(dict)) {
            DBusMessageIter entry, value;
            // An entry holds the key first and then a variant, which has to be entered as well
            // before its value can be read.
            dbus_message_iter_recurse(dict, &entry);
            const char* key = nullptr;
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            dbus_message_iter_recurse(&entry, &value);
            // libdbus returns a pointer into the message, so each text is copied to a string that
            // outlives the call.
            const char* text = nullptr;
            if (std::strcmp(key, "handle_token") == 0) {
                dbus_message_iter_get_basic(&value, &text);
                token = text;
            } else if (std::strcmp(key, "current_name") == 0) {
                dbus_message_iter_get_basic(&value, &text);
                current_name = text;
            } else if (std::strcmp(key, "multiple") == 0) {
                // A `dbus_bool_t` is 32 bits wide. Reading straight into a `bool` could write past
                // it, hence the detour.
                dbus_bool_t b = TRUE;
                dbus_message_iter_get_basic(&value, &b);
                multiple = b;
            } else if (std::strcmp(key, "directory") == 0) {
                dbus_bool_t b = FALSE;
                dbus_message_iter_get_basic(&value, &b);
                directory = b;
            } else if (std::strcmp(key, "filters") == 0) {
                // The filters have the type `a(sa(us))`: each is a name and a list of kind and
                // pattern pairs. Only the first pair of the first filter is recorded, for example
                // `ostel` with 0 and `*.ostel`.
                DBusMessageIter filters, filter, patterns, item;
                dbus_message_iter_recurse(&value, &filters);
                dbus_message_iter_recurse(&filters, &filter);
                dbus_message_iter_get_basic(&filter, &text);
                filter_name = text;
                dbus_message_iter_next(&filter);
                dbus_message_iter_recurse(&filter, &patterns);
                dbus_message_iter_recurse(&patterns, &item);
                dbus_message_iter_get_basic(&item, &filter_kind);
                dbus_message_iter_next(&item);
                dbus_message_iter_get_basic(&item, &text);
                filter_pattern = text;
            }
        }
    }

    // Answers one call. The Response is queued on the connection here while the reply is only
    // returned to the peer, so the signal goes out first. A dialog that began to listen only after
    // it had the reply would miss it.
    DBusMessage* handle(DBusConnection* connection, DBusMessage* m) {
        std::lock_guard lock(mutex);
        // Calls to other interfaces get an error and leave the record as it was.
        if (!dbus_message_has_interface(m, "org.freedesktop.portal.FileChooser"))
            return dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
        method = dbus_message_get_member(m);
        DBusMessageIter args, dict;
        dbus_message_iter_init(m, &args);
        dbus_message_iter_next(&args); // parent window
        const char* text = nullptr;
        dbus_message_iter_get_basic(&args, &text);
        title = text;
        dbus_message_iter_next(&args);
        dbus_message_iter_recurse(&args, &dict);
        // Has to come before the path is built, because the path ends in the token read here.
        read_options(&dict);
        // A unique name such as `:1.7` becomes `1_7`: the colon is skipped and the dots are
        // replaced, since an object path allows neither. With the token `t` the request path ends
        // in `/1_7/t`.
        std::string sender = dbus_message_get_sender(m) + 1;
        for (char& c : sender)
            if (c == '.')
                c = '_';
        const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
        if (spoofer != nullptr) {
            // Right path, interface, member and code: only the sender gives this signal away.
            DBusMessage* fake = response_signal(path, 0, "file:///tmp/planted.ostel");
            // Addressed to the caller, the signal is delivered whatever match rules the caller has
            // set, so a rule naming the portal as sender would not be enough to keep it out.
            dbus_message_set_destination(fake, dbus_message_get_sender(m));
            dbus_connection_send(spoofer, fake, nullptr);
            // Written out before the genuine Response is sent, so that the planted one has the
            // chance to arrive first.
            dbus_connection_flush(spoofer);
            dbus_message_unref(fake);
        }
        DBusMessage* signal = response_signal(path, code, code == 0 ? uri : nullptr);
        dbus_connection_send(connection, signal, nullptr);
        // The connection holds its own reference to a queued message, so this one can be dropped
        // at once.
        dbus_message_unref(signal);
        DBusMessage* reply = dbus_message_new_method_return(m);
        const char* handle_path = path.c_str();
        // The reply names the same request path that the Response was emitted on.
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &handle_path, DBUS_TYPE_INVALID);
        return reply;
    }
};

// Members are destroyed in reverse order, so the peer, whose handler uses `portal`, goes before it
// and before the bus.
struct PortalTest : testing::Test {
    PrivateBus bus;
    FakePortal portal;
    std::unique_ptr<FakePeer> peer;
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no dialog is shown without
        // a private bus.
        ASSERT_FALSE(bus.address().empty());
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    }
    // Called by the tests and not by SetUp, because one of them needs a bus with no portal on it.
    void start_portal() {
        peer = std::make_unique<FakePeer>(
            bus.address(), "org.freedesktop.portal.Desktop",
            [this](DBusConnection* c, DBusMessage* m) { return portal.handle(c, m); });
    }
};

const FileDialogRequest open_request{FileDialogRequest::Kind::Open, "Ostinel", "ostel",
                                     std::nullopt, ""};
const FileDialogRequest save_request{FileDialogRequest::Kind::Save, "Ostinel", "wav", "Ostinel.wav",
                                     ""};

// The fake's default answer, code 0 and one URI, comes back as a decoded path, and the call asks
// for a single file.
TEST_F(PortalTest, OpenOneFile) {
    start_portal();
    PortalFileDialog dialog;
    const auto chosen = dialog.show(open_request);
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
    // `*chosen` is still an optional. Compared with a path it is unequal when empty, so a
    // cancelled answer fails here too.
    EXPECT_EQ(*chosen, std::filesystem::path("/music/My Song.ostel"));
    EXPECT_EQ(portal.method, "OpenFile");
    EXPECT_EQ(portal.title, "Ostinel");
    EXPECT_EQ(portal.filter_name, "ostel");
    EXPECT_EQ(portal.filter_pattern, "*.ostel");
    EXPECT_EQ(portal.filter_kind, 0u) << "a glob pattern";
    EXPECT_FALSE(portal.multiple);
    EXPECT_FALSE(portal.directory);
    EXPECT_EQ(portal.current_name, "");
}

// A folder is also asked for through OpenFile, with `directory` set. The filter's name is the
// request's last field, `VST3`, while its pattern is still made from the extension `vst3`.
TEST_F(PortalTest, PickOneBundleFolder) {
    start_portal();
    portal.uri = "file:///plugins/Pummaro.vst3";
    PortalFileDialog dialog;
    const auto chosen =
        dialog.show({FileDialogRequest::Kind::Folder, "Ostinel", "vst3", std::nullopt, "VST3"});
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
    EXPECT_EQ(*chosen, std::filesystem::path("/plugins/Pummaro.vst3"));
    EXPECT_EQ(portal.method, "OpenFile");
    EXPECT_TRUE(portal.directory);
    EXPECT_FALSE(portal.multiple);
    EXPECT_EQ(portal.filter_name, "VST3");
    EXPECT_EQ(portal.filter_pattern, "*.vst3");
    EXPECT_EQ(portal.filter_kind, 0u) << "a glob pattern";
}

// A save goes to the other method, SaveFile, and passes the request's default name on as
// `current_name`.
TEST_F(PortalTest, SaveWithTheDefaultName) {
    start_portal();
    portal.uri = "file:///music/Ostinel.wav";
    PortalFileDialog dialog;
    const auto chosen = dialog.show(save_request);
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
    EXPECT_EQ(*chosen, std::filesystem::path("/music/Ostinel.wav"));
    EXPECT_EQ(portal.method, "SaveFile");
    EXPECT_EQ(portal.current_name, "Ostinel.wav");
    EXPECT_EQ(portal.filter_pattern, "*.wav");
    EXPECT_EQ(portal.filter_kind, 0u) << "a glob pattern";
}

// Code 1 is a success without a path, code 2 an error that states the code, and code 0 with a URI
// that is not a local file an error that quotes it. All three run through one dialog, so it must
// stay usable after each ending.
TEST_F(PortalTest, CancelAndOtherEndings) {
    start_portal();
    PortalFileDialog dialog;
    portal.code = 1;
    const auto cancelled = dialog.show(save_request);
    ASSERT_TRUE(cancelled.has_value());
    // The outer value says that nothing failed; the empty inner one says that nothing was chosen.
    EXPECT_FALSE(cancelled->has_value());
    portal.code = 2;
    const auto ended = dialog.show(open_request);
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error(), "the file chooser ended with code 2");
    portal.code = 0;
    portal.uri = "https://example.org/song.ostel";
    const auto remote = dialog.show(open_request);
    ASSERT_FALSE(remote.has_value());
    EXPECT_EQ(remote.error(),
              "the file chooser chose no local file: https://example.org/song.ostel");
}

// Without `start_portal` nobody owns the portal's name. The call must end in an error, of which
// only the D-Bus error name is compared.
TEST_F(PortalTest, NoPortalOnTheBusFails) {
    PortalFileDialog dialog;
    const auto chosen = dialog.show(open_request);
    ASSERT_FALSE(chosen.has_value());
    EXPECT_NE(chosen.error().find("NameHasNoOwner"), std::string::npos) << chosen.error();
}

// If the dialog took the first signal on its request path, it would return `/tmp/planted.ostel`
// and not the portal's file.
TEST_F(PortalTest, AResponseFromAnotherSenderIsIgnored) {
    // A second connection has a unique name of its own, which the bus stamps on what it sends. It
    // lives until the end of the test, as `portal` keeps only a plain pointer to it.
    FakePeer impostor(bus.address(), nullptr,
                      [](DBusConnection*, DBusMessage*) -> DBusMessage* { return nullptr; });
    portal.spoofer = impostor.connection();
    start_portal();
    PortalFileDialog dialog;
    const auto chosen = dialog.show(open_request);
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
    EXPECT_EQ(*chosen, std::filesystem::path("/music/My Song.ostel"));
}

using Appender = std::function<void(DBusMessageIter*)>;
using Answer = std::expected<std::optional<std::filesystem::path>, std::string>;

// libdbus messages are reference counted, so ownership ends with an unref and not with `delete`.
struct MessageDeleter {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using OwnedMessage = std::unique_ptr<DBusMessage, MessageDeleter>;

// Has the shape the fake portal builds, for a sender `:1.7` and a token `t`. It is both the path
// of the signals and the path the reader is told to expect.
const char* const request_path_text = "/org/freedesktop/portal/desktop/request/1_7/t";

/// A Response signal whose arguments `append` writes.
OwnedMessage response_with(const Appender& append) {
    OwnedMessage m(
        dbus_message_new_signal(request_path_text, "org.freedesktop.portal.Request", "Response"));
    DBusMessageIter args;
    // An appender that writes nothing leaves a valid message with no arguments, which is a case of
    // its own below.
    dbus_message_iter_init_append(m.get(), &args);
    append(&args);
    return m;
}

void append_u32(DBusMessageIter* it, dbus_uint32_t v) {
    dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &v);
}
void append_text(DBusMessageIter* it, const char* v) {
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &v);
}
/// The results dictionary: each entry a key and a variant of `signature` that `value` writes.
void append_results(DBusMessageIter* it,
                    const std::vector<std::tuple<const char*, const char*, Appender>>& entries) {
    DBusMessageIter results, entry, variant;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &results);
    for (const auto& [key, signature, value] : entries) {
        // A dictionary entry takes no signature, hence the null; the variant inside it must state
        // one.
        dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        append_text(&entry, key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
        // Must write exactly one value of the type `signature` names, or the variant cannot be
        // closed properly.
        value(&variant);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&results, &entry);
    }
    dbus_message_iter_close_container(it, &results);
}
// The list is captured by value, so the appender may outlive the argument. The texts themselves
// are not copied and must live as long; here they are literals.
Appender text_array(std::vector<const char*> items) {
    return [items](DBusMessageIter* it) {
        DBusMessageIter array;
        dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "s", &array);
        for (const char* item : items)
            append_text(&array, item);
        dbus_message_iter_close_container(it, &array);
    };
}

// Folds the three outcomes into one text, such as `path: /a`, `cancelled` or `error: ...`, so that
// a table can hold the expected answer as a string.
std::string answer_text(const Answer& a) {
    if (!a)
        return "error: " + a.error();
    return a->has_value() ? "path: " + (*a)->string() : std::string("cancelled");
}

// The table goes through a message from the outside in: the code, then the results, then the
// `uris` entry and its first item. Each fault has to give the error of the level it occurs at.
TEST(FileChooserResponse, CodesResultsAndTheirFailures) {
    struct Case {
        const char* name;
        Appender append;
        std::string answer;
    };
    const char* no_code = "error: the file chooser's response has no code";
    const char* no_results = "error: the file chooser's response has no results";
    const char* no_file = "error: the file chooser's response names no file";
    // Two URIs, of which only the first may be answered.
    const Appender song = text_array({"file:///music/a%20b.ostel", "file:///music/second.ostel"});
    const Case cases[] = {
        {"the first uri of the results",
         [&](DBusMessageIter* it) {
             append_u32(it, 0);
             append_results(it, {{"uris", "as", song}});
         },
         "path: /music/a b.ostel"},
        {"other entries before the uris are passed over",
         [&](DBusMessageIter* it) {
             append_u32(it, 0);
             append_results(it, {{"choices", "s", [](DBusMessageIter* v) { append_text(v, "x"); }},
                                 {"uris", "as", song}});
         },
         "path: /music/a b.ostel"},
        {"no arguments", [](DBusMessageIter*) {}, no_code},
        {"a text where the code belongs", [](DBusMessageIter* it) { append_text(it, "0"); },
         no_code},
        {"a signed code",
         [](DBusMessageIter* it) {
             // A signed zero has the same bytes as the unsigned one, so only a check of the
             // argument's type can reject it.
             const dbus_int32_t zero = 0;
             dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &zero);
         },
         no_code},
        {"cancelled, with no results", [](DBusMessageIter* it) { append_u32(it, 1); }, "cancelled"},
        {"ended otherwise", [](DBusMessageIter* it) { append_u32(it, 2); },
         "error: the file chooser ended with code 2"},
        {"code 0 alone", [](DBusMessageIter* it) { append_u32(it, 0); }, no_results},
        {"results as a text",
         [](DBusMessageIter* it) {
             append_u32(it, 0);
             append_text(it, "file:///a");
         },
         no_results},
        {"results as an array of texts",
         [](DBusMessageIter* it) {
             // An array, but not of dictionary entries, so looking at the outer type alone would
             // let it through.
             append_u32(it, 0);
             text_array({"file:///a"})(it);
         },
         no_results},
        {"empty results",
         [](DBusMessageIter* it) {
             // An empty dictionary is well formed, so the complaint is about the file and not
             // about the results.
             append_u32(it, 0);
             append_results(it, {});
         },
         no_file},
        {"no uris entry",
         [](DBusMessageIter* it) {
             append_u32(it, 0);
             append_results(it,
                            {{"choices", "s", [](DBusMessageIter* v) { append_text(v, "x"); }}});
         },
         no_file},
        {"uris as one text",
         [](DBusMessageIter* it) {
             // The key is right but its variant holds a text where an array belongs.
             append_u32(it, 0);
             append_results(
                 it, {{"uris", "s", [](DBusMessageIter* v) { append_text(v, "file:///a"); }}});
         },
         no_file},
        {"no uri at all",
         [](DBusMessageIter* it) {
             append_u32(it, 0);
             append_results(it, {{"uris", "as", text_array({})}});
         },
         no_file},
        {"a first uri that is not a local file",
         [](DBusMessageIter* it) {
             // The second URI is usable, yet it is not a fallback: the first one decides, and it
             // names a host.
             append_u32(it, 0);
             append_results(it, {{"uris", "as", text_array({"file://host/a", "file:///b"})}});
         },
         "error: the file chooser chose no local file: file://host/a"},
    };
    for (const Case& c : cases) {
        const OwnedMessage m = response_with(c.append);
        ASSERT_TRUE(m) << c.name;
        EXPECT_EQ(answer_text(read_file_chooser_response(m.get())), c.answer) << c.name;
    }
}

// Starts from a message that is accepted and then changes the sender, the path or the member.
// Whatever does not belong to this request must be passed over, not reported as an error.
TEST(FileChooserResponse, OnlyThePortalsResponseOnTheRequestPathIsTaken) {
    const std::string owner = ":1.4";
    const auto chosen = [](DBusMessageIter* it) {
        append_u32(it, 0);
        append_results(it, {{"uris", "as", text_array({"file:///a.ostel"})}});
    };
    const auto read = [&](DBusMessage* m) -> std::string {
        // The outer optional is empty for a message that is none of this request's business;
        // otherwise it holds the answer.
        const auto got = read_file_chooser_message(m, owner, request_path_text);
        return got ? answer_text(*got) : std::string("passed over");
    };

    OwnedMessage response = response_with(chosen);
    // A message that has not been through a bus has no sender, so it is set by hand.
    dbus_message_set_sender(response.get(), owner.c_str());
    EXPECT_EQ(read(response.get()), "path: /a.ostel");
    dbus_message_set_sender(response.get(), ":1.9");
    EXPECT_EQ(read(response.get()), "passed over") << "another sender";
    OwnedMessage unsent = response_with(chosen);
    EXPECT_EQ(read(unsent.get()), "passed over") << "no sender";

    // Differs from the expected path in its last letter only, the token.
    OwnedMessage elsewhere(dbus_message_new_signal("/org/freedesktop/portal/desktop/request/1_7/u",
                                                   "org.freedesktop.portal.Request", "Response"));
    DBusMessageIter args;
    dbus_message_iter_init_append(elsewhere.get(), &args);
    chosen(&args);
    dbus_message_set_sender(elsewhere.get(), owner.c_str());
    EXPECT_EQ(read(elsewhere.get()), "passed over") << "another request";

    OwnedMessage other_member(
        dbus_message_new_signal(request_path_text, "org.freedesktop.portal.Request", "Closed"));
    dbus_message_set_sender(other_member.get(), owner.c_str());
    EXPECT_EQ(read(other_member.get()), "passed over") << "not a Response";

    // Makes the bus's notice that a name changed hands, whose arguments are the name, its old
    // owner and its new one.
    const auto owner_changed = [&](const char* sender, const char* old_owner) {
        OwnedMessage m(dbus_message_new_signal("/org/freedesktop/DBus", "org.freedesktop.DBus",
                                               "NameOwnerChanged"));
        const char* name = "org.freedesktop.portal.Desktop";
        const char* none = "";
        dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner,
                                 DBUS_TYPE_STRING, &none, DBUS_TYPE_INVALID);
        if (sender != nullptr)
            dbus_message_set_sender(m.get(), sender);
        return read(m.get());
    };
    // Accepted because the bus itself sent it and the old owner is the portal's `:1.4`. Each of
    // the three calls below alters one of these two, and is passed over.
    EXPECT_EQ(owner_changed("org.freedesktop.DBus", owner.c_str()),
              "error: the file chooser went away");
    EXPECT_EQ(owner_changed("org.freedesktop.DBus", ":1.9"), "passed over")
        << "another program left";
    EXPECT_EQ(owner_changed(":1.9", owner.c_str()), "passed over") << "not from the bus";
    EXPECT_EQ(owner_changed(nullptr, owner.c_str()), "passed over") << "no sender";
}

// Covers escapes in either letter case, `%C3%A9` becoming the two bytes of one UTF-8 letter, and
// `%2f` becoming a real slash. Refused are a host, another scheme, a scheme in capitals, a missing
// path, and an escape that is cut short, not hexadecimal or `%00`, which would end the path early
// in C calls.
TEST(FileUriPath, LocalFilesOnly) {
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file:///a/b.ostel", "/a/b.ostel"},
        {"file:///a%20b/%C3%A9t%C3%A9.wav", "/a b/\xC3\xA9t\xC3\xA9.wav"},
        {"file:///a%2fb", "/a/b"},
        {"file://host/a", std::nullopt},
        {"file:", std::nullopt},
        {"http:///a", std::nullopt},
        {"file:///a%2", std::nullopt},
        {"file:///a%zz", std::nullopt},
        {"file:///a%00b", std::nullopt},
        {"FILE:///a", std::nullopt},
        {"file:///", "/"},
        {"file://", std::nullopt},
        {"file:///a%", std::nullopt},
        {"file:///a%2F%2f", "/a//"},
        {"file:///%41%7E", "/A~"},
        {"file:///a%20", "/a "},
    };
    for (const Case& c : cases) {
        const auto got = file_uri_path(c.uri);
        // Fatal, so that past this line a decoded path implies an expected one and `*c.path` may
        // be read.
        ASSERT_EQ(got.has_value(), c.path.has_value()) << c.uri;
        if (got) {
            EXPECT_EQ(got->string(), *c.path) << c.uri;
        }
    }
}

} // namespace
} // namespace player_kit
