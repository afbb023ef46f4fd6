/*
 * Runs the editor window against a real X server and looks at it from outside. A typical test
 * starts a private Xvfb, opens a call log, spawns a window for a test bundle and then finds the
 * window's id in that log, because the host object is never asked for it. A second X connection,
 * Client, then reads or disturbs the window while the editor's own thread serves it. The two
 * connections and that thread are not ordered against one another, so checks of their effects poll
 * with a time limit. The server is declared first in such tests and so is destroyed last.
 */
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"
#include "test_support/xvfb.hpp"
#include "vst3_host/editor/linux.hpp"

namespace {

using namespace vst3_host;
using namespace std::chrono_literals;

/// A private Xvfb for one test, with DISPLAY pointing at it while it runs; an empty display when
/// it could not start.
class Xvfb {
public:
    Xvfb() {
        // A failed start leaves server_ null. The tests that use a server assert on display()
        // before they spawn anything, so they stop there and do not go on with some other DISPLAY.
        if (auto started = test_support::XvfbServer::start())
            server_ = std::move(*started);
    }
    // Returns a reference, so the empty answer has to be a static string; a local one would be
    // gone on return.
    [[nodiscard]] const std::string& display() const {
        static const std::string none;
        return server_ ? server_->display() : none;
    }

private:
    std::unique_ptr<test_support::XvfbServer> server_;
};

/// The test's own X client: it looks at the host window from outside.
class Client {
public:
    // A null name makes xcb read DISPLAY, so a Client has to be made while the test's server runs.
    // xcb_connect does not return null on failure: it gives a connection in an error state, which
    // ok() reports and which still has to be disconnected.
    Client() : c_(xcb_connect(nullptr, nullptr)) {}
    ~Client() { xcb_disconnect(c_); }
    [[nodiscard]] bool ok() const { return xcb_connection_has_error(c_) == 0; }

    // Asking for a window that no longer exists gives a null reply and so {0, 0}. No live window
    // can have that size, since X does not allow a width or height of 0, so callers read it as
    // "gone".
    std::pair<int, int> size(xcb_window_t w) {
        auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        if (g == nullptr)
            return {0, 0};
        const std::pair<int, int> out{g->width, g->height};
        std::free(g);
        return out;
    }
    xcb_atom_t atom(const char* name) {
        // The 0 lets the server create a name it does not know yet. Both connections then get the
        // same number for the same name, whichever of them asks first.
        auto* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t a = r == nullptr ? xcb_atom_t{XCB_ATOM_NONE} : r->atom;
        std::free(r);
        return a;
    }
    std::optional<std::pair<xcb_atom_t, std::string>> property(xcb_window_t w, xcb_atom_t p) {
        // Reads without deleting the property. The length of 1024 counts 32-bit units, so at most
        // 4096 bytes come back. A property that is not set still gets a reply, with type None,
        // which is why the type is tested as well as the pointer.
        auto* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, p, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        if (r == nullptr || r->type == XCB_ATOM_NONE) {
            std::free(r);
            return std::nullopt;
        }
        const auto* data = static_cast<const char*>(xcb_get_property_value(r));
        std::pair<xcb_atom_t, std::string> out{
            r->type, std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(r)))};
        std::free(r);
        return out;
    }
    // Event masks are kept per client, so this selection leaves the editor's own untouched. Call
    // it before the action to be observed: events from before the selection are not delivered
    // later.
    void watch(xcb_window_t w) {
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
        sync();
    }
    /// ConfigureNotify sizes seen for `w`: waits up to 5 s for the first, then `settle` more.
    std::vector<std::pair<int, int>> configures(xcb_window_t w, std::chrono::milliseconds settle) {
        std::vector<std::pair<int, int>> out;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                // The top bit of response_type only says that an event was sent by another client,
                // so it is masked off before the comparison.
                if ((e->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
                    const auto* n = reinterpret_cast<xcb_configure_notify_event_t*>(e);
                    if (n->window == w) {
                        // Only the first match moves the deadline. Later events cannot extend it,
                        // so a steady stream still ends after `settle`, and an empty list means
                        // that nothing came within 5 s.
                        if (out.empty())
                            end = std::chrono::steady_clock::now() + settle;
                        out.emplace_back(n->width, n->height);
                    }
                }
                // xcb hands over ownership of each polled event, so it is freed whether it matched
                // or not.
                std::free(e);
            }
            std::this_thread::sleep_for(2ms);
        }
        return out;
    }
    // The server refuses the focus for a window that is not viewable, so the window must already
    // be mapped.
    void focus(xcb_window_t w) {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        sync();
    }
    void close_through_window_manager(xcb_window_t w) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = w;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        // With an empty event mask the server delivers the message to the client that created the
        // window, here the editor, whatever events that client has selected.
        xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        sync();
    }
    // X reads one value for each bit set in the mask, in the order x, y, width, height. `values`
    // must match that count and order.
    void configure(xcb_window_t w, std::uint16_t mask, std::vector<std::uint32_t> values) {
        xcb_configure_window(c_, w, mask, values.data());
        sync();
    }
    // X lets one client destroy another's window, so the editor loses it without being asked.
    void destroy(xcb_window_t w) {
        xcb_destroy_window(c_, w);
        sync();
    }

private:
    // The reply comes only after the server has handled what this connection sent before, so when
    // a helper returns, its request has taken effect on the server. It does not mean that the
    // editor's thread has reacted yet.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_connection_t* c_;
};

/// The host window the test view was attached to, from the call log.
xcb_window_t attached_window(const vst3_test::CallLog& log) {
    const std::string prefix = "view attached X11EmbedWindowID ";
    for (const auto& line : log.lines())
        if (line.rfind(prefix, 0) == 0)
            return static_cast<xcb_window_t>(std::stoul(line.substr(prefix.size())));
    // X does not give out 0 as a window id, so it can stand for "never attached".
    return 0;
}

bool logged(const vst3_test::CallLog& log, const std::string& wanted) {
    // Taken once, because begin and end must belong to the same list. Whole lines are compared, so
    // numbers must be written as the log prints them, such as 4.000000.
    const auto lines = log.lines();
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

bool wait_until_stopped(const EditorWindow& window) {
    // Gives up after 500 waits of 5 ms, about 2.5 s.
    for (int i = 0; i < 500 && window.running(); ++i)
        std::this_thread::sleep_for(5ms);
    return !window.running();
}

TEST(EditorWindowSize, DefaultsAndLimits) {
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::optional<vst3::ViewRect> rect;
        WindowSize size;
    };
    // No rectangle gives the default. Otherwise widths are held to 320..3840 and heights to
    // 200..2160. Right 100 minus left 500 is -400, which is raised to 320. The last case spans
    // 4294967295 on both axes, more than a signed 32-bit subtraction can hold, and must still end
    // at the upper limits.
    const Case cases[] = {
        {std::nullopt, {960, 600}},
        {vst3::ViewRect{0, 0, 100, 5000}, {320, 2160}},
        {vst3::ViewRect{500, 0, 100, 300}, {320, 300}},
        {vst3::ViewRect{0, 0, 800, 100}, {800, 200}},
        {vst3::ViewRect{lo, lo, hi, hi}, {3840, 2160}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(editor_window_size(c.rect), c.size);
}

TEST(EditorWindow, RefusalsBeforeAnyConnection) {
    vst3_test::CallLog log;
    unsetenv("DISPLAY"); // a refusal must come before the display is looked at
    struct Case {
        const char* bundle;
        const char* text;
    };
    // The cases follow the order of the checks: first that there is a view, then that it supports
    // X11, and only then the display. Just the last bundle gets far enough to fail on the
    // connection.
    const Case cases[] = {
        {"hosted", "plugin editor unavailable: plugin does not provide a native editor view"},
        {"hosted_no_controller",
         "plugin editor unavailable: plugin does not provide a native editor view"},
        {"editor_surface",
         "plugin editor unavailable: plugin view does not support X11EmbedWindowID"},
        {"editor_x11", "plugin editor unavailable: could not connect to X11 display"},
    };
    for (const auto& c : cases) {
        auto plugin = vst3_test::share(c.bundle);
        auto window = spawn_editor_window(plugin, {"Test", 1.0f});
        ASSERT_FALSE(window) << c.bundle;
        EXPECT_EQ(window.error().message(), c.text);
    }
}

TEST(EditorWindow, AMissingScreenIsNoDisplay) {
    Xvfb server;
    ASSERT_FALSE(server.display().empty());
    // A display name may end in a screen number, so ":7.5" would mean screen 5 of display 7. The
    // server itself is up; only the screen is missing, and the message is the same as for no
    // server.
    setenv("DISPLAY", (server.display() + ".5").c_str(), 1);
    auto plugin = vst3_test::share("editor_x11");
    auto window = spawn_editor_window(plugin, {"Test", 1.0f});
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().message(),
              "plugin editor unavailable: could not connect to X11 display");
}

TEST(EditorWindow, AnAttachThatFailsDestroysTheWindowWithoutRemoved) {
    Xvfb server;
    ASSERT_FALSE(server.display().empty());
    vst3_test::CallLog log;
    auto plugin = vst3_test::share("editor_x11_attach_fails");
    auto window = spawn_editor_window(plugin, {"Test", 1.0f});
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().message(), "VST3 ABI call `IPlugView::attached` failed with status 1");
    // A view that refused the attachment must not be told it was removed, but its frame still has
    // to be taken away.
    EXPECT_FALSE(logged(log, "view removed"));
    EXPECT_TRUE(logged(log, "view setFrame null"));
    Client client;
    const xcb_window_t w = attached_window(log);
    ASSERT_NE(w, 0u);
    // The window is gone once the server has handled the editor's last requests.
    auto size = client.size(w);
    // The first answers may still show the window, as the server can serve this client before the
    // editor's last requests. Polls for about 1 s at most.
    for (int i = 0; i < 200 && size != std::make_pair(0, 0); ++i) {
        std::this_thread::sleep_for(5ms);
        size = client.size(w);
    }
    EXPECT_EQ(size, std::make_pair(0, 0));
}

TEST(EditorWindow, SizeScaleTitleAndOneConfigureForThreeResizes) {
    Xvfb server;
    ASSERT_FALSE(server.display().empty());
    vst3_test::CallLog log;
    auto plugin = vst3_test::share("editor_x11");
    // The scale of 10 is above the limit and reaches the view as 4.
    auto window = spawn_editor_window(plugin, {"Édition X11", 10.0f});
    ASSERT_TRUE(window) << window.error().message();
    EXPECT_TRUE(window->running());
    const xcb_window_t w = attached_window(log);
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(logged(log, "view setContentScaleFactor 4.000000"));

    Client client;
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.size(w), std::make_pair(320, 2160));
    const auto name = client.property(w, XCB_ATOM_WM_NAME);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->first, XCB_ATOM_STRING);
    EXPECT_EQ(name->second, "Édition X11"); // the bytes as they are
    const auto net_name = client.property(w, client.atom("_NET_WM_NAME"));
    ASSERT_TRUE(net_name);
    EXPECT_EQ(net_name->first, client.atom("UTF8_STRING"));
    EXPECT_EQ(net_name->second, "Édition X11");

    // Focus makes the view ask for three sizes from the editor's thread: one ConfigureWindow.
    client.watch(w);
    client.focus(w);
    // Counting goes on for 100 ms after the first event, so a second ConfigureWindow would be
    // caught here.
    const auto seen = client.configures(w, 100ms);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(700, 500));
    EXPECT_TRUE(logged(log, "view onFocus 1"));

    // A user's resize reaches the view once; a move alone reaches it not at all.
    client.configure(w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, {800, 450});
    client.configure(w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, {10, 10});
    for (int i = 0; i < 1000 && !logged(log, "view onSize 0 0 800 450"); ++i)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms); // a few more passes, which see the move
    client.configure(w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, {20, 20});
    std::this_thread::sleep_for(50ms);
    std::vector<std::string> sizes;
    for (const auto& line : log.lines())
        if (line.rfind("view onSize", 0) == 0)
            sizes.push_back(line);
    // The view hears the three sizes it asked for, then 700 x 500 once more, then the user's 800 x
    // 450. The two moves add no line.
    EXPECT_EQ(sizes, (std::vector<std::string>{"view onSize 0 0 500 300", "view onSize 0 0 600 400",
                                               "view onSize 0 0 700 500", "view onSize 0 0 700 500",
                                               "view onSize 0 0 800 450"}));

    // A close from the host sets close_requested() and returns with the thread ended. A close that
    // comes from the X side leaves that flag false.
    close_editor_window(*window);
    EXPECT_FALSE(window->running());
    EXPECT_TRUE(window->close_requested());
    EXPECT_TRUE(logged(log, "view removed"));
    close_editor_window(*window); // joined already: returns at once
}

TEST(EditorWindow, DefaultSizeAndNoScaleCall) {
    Xvfb server;
    ASSERT_FALSE(server.display().empty());
    vst3_test::CallLog log;
    auto plugin = vst3_test::share("editor_x11_plain");
    auto window = spawn_editor_window(plugin, {"Plain", 0.1f});
    ASSERT_TRUE(window) << window.error().message();
    Client client;
    // This is the size for a view that gives no rectangle.
    EXPECT_EQ(client.size(attached_window(log)), std::make_pair(960, 600));
    // rfind with position 0 can match only at the start of a line, so this asserts that no line
    // begins with the scale call.
    for (const auto& line : log.lines())
        EXPECT_EQ(line.rfind("view setContentScaleFactor", 0), std::string::npos);
}

TEST(EditorWindow, ASmallScaleReachesTheViewAsAHalf) {
    Xvfb server;
    ASSERT_FALSE(server.display().empty());
    vst3_test::CallLog log;
    auto plugin = vst3_test::share("editor_x11");
    auto window = spawn_editor_window(plugin, {"Test", 0.1f});
    ASSERT_TRUE(window) << window.error().message();
    EXPECT_TRUE(logged(log, "view setContentScaleFactor 0.500000"));
}

TEST(EditorWindow, TheWindowManagerCloseAndADestroyEndTheThread) {
    Xvfb server;
    ASSERT_FALSE(server.display().empty());
    for (const bool through_window_manager : {true, false}) {
        // A new log in each round, since attached_window() returns the first match and would
        // otherwise find the window of the round before.
        vst3_test::CallLog log;
        auto plugin = vst3_test::share("editor_x11");
        auto window = spawn_editor_window(plugin, {"Test", 1.0f});
        ASSERT_TRUE(window) << window.error().message();
        const xcb_window_t w = attached_window(log);
        Client client;
        if (through_window_manager)
            client.close_through_window_manager(w);
        else
            client.destroy(w);
        ASSERT_TRUE(wait_until_stopped(*window)) << through_window_manager;
        EXPECT_FALSE(window->close_requested());
        // The view is told of its removal even when its window was destroyed from outside.
        EXPECT_TRUE(logged(log, "view removed"));
        close_editor_window(*window);
    }
}

std::size_t open_descriptors() {
    // Listing the directory opens a descriptor that is counted too. That adds the same to both
    // counts, so they can still be compared.
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                      std::filesystem::directory_iterator{}));
}

// The window's own connection to the server ends with the window: no descriptor outlives it.
TEST(EditorWindow, ClosingTheWindowClosesItsConnection) {
    Xvfb server;
    ASSERT_FALSE(server.display().empty());
    vst3_test::CallLog log;
    auto plugin = vst3_test::share("editor_x11");
    // Counted after the server, log and plugin are set up, so that their descriptors are in both
    // numbers and only the window makes a difference.
    const std::size_t before = open_descriptors();
    {
        auto window = spawn_editor_window(plugin, {"Test", 1.0f});
        ASSERT_TRUE(window) << window.error().message();
        ASSERT_NE(attached_window(log), 0u);
        EXPECT_GT(open_descriptors(), before) << "the window holds a connection while open";
        close_editor_window(*window);
    }
    EXPECT_EQ(open_descriptors(), before);
}

} // namespace
