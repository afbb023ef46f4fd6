#pragma once
// A small XEMBED embedder for the editor's tests: a private X server, parent windows of the
// depths a host may give, and the events a host and the user send to the embedded window.

#include "test_support/xvfb.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace rudez::child::testing {

/// The process's X server for these tests (started once), or the reason there is none.
inline const std::string& x_server_problem() {
    static std::unique_ptr<test_support::XvfbServer> server;
    static const std::string problem = [] {
        auto started = test_support::XvfbServer::start(1280, 1024);
        if (!started)
            return started.error();
        server = std::move(*started);
        return std::string{};
    }();
    return problem;
}

#define REQUIRE_X_SERVER()                                                                         \
    do {                                                                                           \
        if (!::rudez::child::testing::x_server_problem().empty())                                  \
            GTEST_SKIP() << "no X server: " << ::rudez::child::testing::x_server_problem();        \
    } while (false)

class Embedder {
public:
    Embedder() : c_(xcb_connect(nullptr, nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~Embedder() { xcb_disconnect(c_); }
    Embedder(const Embedder&) = delete;
    Embedder& operator=(const Embedder&) = delete;

    xcb_connection_t* connection() const { return c_; }
    xcb_screen_t* screen() const { return screen_; }

    /// The first TrueColor visual of this depth with these red and blue masks, if any.
    std::optional<xcb_visualid_t> visual_of(std::uint8_t depth, std::uint32_t red = 0xFF0000,
                                            std::uint32_t blue = 0xFF) const {
        for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem != 0; xcb_depth_next(&d)) {
            if (d.data->depth != depth)
                continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem != 0; xcb_visualtype_next(&v))
                if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == red &&
                    v.data->blue_mask == blue)
                    return v.data->visual_id;
        }
        return std::nullopt;
    }

    /// The first visual of this depth and class (XCB_VISUAL_CLASS_…), if any.
    std::optional<xcb_visualid_t> visual_of_class(std::uint8_t depth,
                                                  std::uint8_t visual_class) const {
        for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem != 0; xcb_depth_next(&d)) {
            if (d.data->depth != depth)
                continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem != 0; xcb_visualtype_next(&v))
                if (v.data->_class == visual_class)
                    return v.data->visual_id;
        }
        return std::nullopt;
    }

    /// A mapped parent window of the root's depth, or of `depth` with its visual.
    xcb_window_t parent(std::uint16_t width, std::uint16_t height, std::uint8_t depth = 0) {
        if (depth == 0 || depth == screen_->root_depth)
            return parent_of_visual(width, height, screen_->root_depth, screen_->root_visual);
        return parent_of_visual(width, height, depth, *visual_of(depth));
    }

    /// A mapped parent window of this depth and visual.
    xcb_window_t parent_of_visual(std::uint16_t width, std::uint16_t height, std::uint8_t depth,
                                  xcb_visualid_t visual) {
        const xcb_window_t window = xcb_generate_id(c_);
        xcb_colormap_t colormap = screen_->default_colormap;
        if (visual != screen_->root_visual) {
            colormap = xcb_generate_id(c_);
            xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, colormap, screen_->root, visual);
        }
        const std::uint32_t values[] = {0, 0, XCB_EVENT_MASK_STRUCTURE_NOTIFY, colormap};
        xcb_create_window(
            c_, depth, window, screen_->root, 0, 0, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
            values);
        xcb_map_window(c_, window);
        sync();
        return window;
    }

    /// Waits until the server has handled every request sent so far.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_atom_t atom(const std::string& name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
            nullptr);
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }

    /// An XEMBED message from the embedder to the embedded window.
    void xembed(xcb_window_t window, std::uint32_t message) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_XEMBED");
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = message;
        send(window, &event, 0);
    }

    /// A pointer button event at (x, y) in the window.
    void button(xcb_window_t window, std::uint8_t button, bool press, std::int16_t x = 10,
                std::int16_t y = 10, std::uint16_t state = 0) {
        xcb_button_press_event_t event{};
        event.response_type = press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
        event.detail = button;
        event.root = screen_->root;
        event.event = window;
        event.event_x = x;
        event.event_y = y;
        event.state = state;
        event.same_screen = 1;
        send(window, &event, press ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE);
    }

    void motion(xcb_window_t window, std::int16_t x, std::int16_t y) {
        xcb_motion_notify_event_t event{};
        event.response_type = XCB_MOTION_NOTIFY;
        event.root = screen_->root;
        event.event = window;
        event.event_x = x;
        event.event_y = y;
        event.same_screen = 1;
        send(window, &event, XCB_EVENT_MASK_POINTER_MOTION);
    }

    void key(xcb_window_t window, std::uint8_t keycode, bool press, std::uint16_t state = 0) {
        xcb_key_press_event_t event{};
        event.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        event.detail = keycode;
        event.root = screen_->root;
        event.event = window;
        event.state = state;
        event.same_screen = 1;
        send(window, &event, press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE);
    }

    /// The first key code whose unshifted keysym is `keysym` in the server's keymap.
    std::optional<std::uint8_t> keycode_of(std::uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const std::uint8_t first = setup->min_keycode;
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
        auto* reply =
            xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, first, count), nullptr);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        std::optional<std::uint8_t> found;
        for (int i = 0; i < count && !found; ++i)
            if (syms[i * reply->keysyms_per_keycode] == keysym)
                found = static_cast<std::uint8_t>(first + i);
        std::free(reply);
        return found;
    }

    /// Gives a key code of no use on the server's keymap this one keysym.
    std::uint8_t remap_spare_key(std::uint32_t keysym) {
        const std::uint8_t spare = xcb_get_setup(c_)->max_keycode; // 255: no key on a keyboard
        const xcb_keysym_t syms[2] = {keysym, keysym};
        xcb_change_keyboard_mapping(c_, 1, spare, 2, syms);
        sync();
        return spare;
    }

    /// Waits up to a second for the next event on the embedder's connection.
    xcb_generic_event_t* next_event() {
        for (int i = 0; i < 200; ++i) {
            if (auto* event = xcb_poll_for_event(c_))
                return event;
            struct timespec pause {
                0, 5'000'000
            };
            nanosleep(&pause, nullptr);
        }
        return nullptr;
    }

private:
    void send(xcb_window_t window, const void* event, std::uint32_t mask) {
        xcb_send_event(c_, 0, window, mask, static_cast<const char*>(event));
        sync();
    }

    xcb_connection_t* c_;
    xcb_screen_t* screen_;
};

} // namespace rudez::child::testing
