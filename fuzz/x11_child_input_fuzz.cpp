// The plug-in editor's own X11 window takes input from the host (XEMBED client messages) and
// from the user (key events through the keymap and the locale's compose table). Under a private
// X server, the input describes a run of such events sent to an embedded window, read in one or
// more passes of its event reader.
//
// Properties:
// - XEMBED: the window's focus is "focused by the embedder and not modal", exactly as the run's
//   focus-in/out and modality-on/off messages give it; each pass reports every change of that
//   focus in order and nothing else; other XEMBED messages and other client messages change
//   nothing;
// - keys: no key or text event while modal; a key is only reported released after it was
//   reported pressed; no text is typed while Control, Alt or Super is held; typed text is valid
//   UTF-8; losing the focus releases every held key.

#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "check.hpp"
#include "rudez/child/window.hpp"
#include "test_support/xvfb.hpp"

namespace {

constexpr std::uint32_t xembed_focus_in = 4;
constexpr std::uint32_t xembed_focus_out = 5;
constexpr std::uint32_t xembed_modality_on = 10;
constexpr std::uint32_t xembed_modality_off = 11;

// Lives until the process exits, when its destructor ends the connection and then the server.
struct Display {
    Display() = default;
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    ~Display() {
        if (c != nullptr)
            xcb_disconnect(c);
    }

    std::unique_ptr<test_support::XvfbServer> server;
    xcb_connection_t* c = nullptr;
    xcb_window_t parent = 0;
    xcb_atom_t xembed = 0;
    xcb_atom_t other = 0;
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : 0;
}

Display* display() {
    static const std::unique_ptr<Display> d = []() -> std::unique_ptr<Display> {
        // The compose table of a locale that has dead keys and multi-key sequences.
        ::setenv("LC_ALL", "en_US.UTF-8", 1);
        auto server = test_support::XvfbServer::start(640, 480);
        if (!server)
            return nullptr;
        auto made = std::make_unique<Display>();
        made->server = std::move(*server);
        made->c = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(made->c)).data;
        made->parent = xcb_generate_id(made->c);
        const std::uint32_t values[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(made->c, screen->root_depth, made->parent, screen->root, 0, 0, 320, 240,
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                          values);
        xcb_map_window(made->c, made->parent);
        made->xembed = atom(made->c, "_XEMBED");
        made->other = atom(made->c, "WM_PROTOCOLS");
        xcb_flush(made->c);
        return made;
    }();
    return d.get();
}

bool held_blocks_text(std::uint16_t state) {
    return (state & (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4)) != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Display* d = display();
    if (d == nullptr)
        return 0;
    auto window = rudez::child::ChildWindow::create(d->parent, 64, 48);
    if (!window)
        return 0;
    const xcb_window_t child = (*window)->id();
    // Settle the creation's own events (mapping, exposure, configuration).
    if (!(*window)->pump(1.0f))
        return 0;

    bool focus = false; // by the embedder
    bool modal = false;
    std::map<rudez::Key, int> held; // keys reported pressed and not yet released
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + std::min<std::size_t>(size, 4 * 48);
    while (p < end) {
        std::vector<bool> want_changes;
        std::vector<std::uint16_t> key_states; // the state of each key event sent, in order
        bool any_key = false;
        bool key_while_free = false; // a key sent while not modal
        // A pass: events until the input says to read them.
        while (p < end) {
            const auto op = fuzz::take<std::uint8_t>(p, end);
            const auto arg = fuzz::take<std::uint8_t>(p, end);
            const auto state = fuzz::take<std::uint16_t>(p, end);
            if (op % 8 == 7)
                break;
            const bool before = focus && !modal;
            if (op % 8 < 4) { // a client message
                xcb_client_message_event_t m{};
                m.response_type = XCB_CLIENT_MESSAGE;
                m.format = (op & 0x40) != 0 ? 8 : 32;
                m.window = child;
                m.type = (op & 0x20) != 0 ? d->other : d->xembed;
                static const std::uint32_t opcodes[] = {xembed_focus_in,
                                                        xembed_focus_out,
                                                        xembed_modality_on,
                                                        xembed_modality_off,
                                                        0,
                                                        1,
                                                        3,
                                                        6};
                m.data.data32[1] = opcodes[arg % 8];
                xcb_send_event(d->c, 0, child, 0, reinterpret_cast<const char*>(&m));
                if (m.format == 32 && m.type == d->xembed) {
                    if (m.data.data32[1] == xembed_focus_in)
                        focus = true;
                    else if (m.data.data32[1] == xembed_focus_out)
                        focus = false;
                    else if (m.data.data32[1] == xembed_modality_on)
                        modal = true;
                    else if (m.data.data32[1] == xembed_modality_off)
                        modal = false;
                }
            } else { // a key press or release
                xcb_key_press_event_t k{};
                k.response_type = (op & 0x10) != 0 ? XCB_KEY_RELEASE : XCB_KEY_PRESS;
                k.detail = static_cast<xcb_keycode_t>(8 + arg % 248);
                k.event = child;
                k.root = 0;
                k.state = state & 0x00FF;
                k.same_screen = 1;
                xcb_send_event(d->c, 0, child, 0, reinterpret_cast<const char*>(&k));
                key_states.push_back(k.state);
                any_key = true;
                key_while_free |= !modal;
            }
            if ((focus && !modal) != before)
                want_changes.push_back(focus && !modal);
        }
        xcb_flush(d->c);
        // Wait for the server to have delivered them: a round trip on our connection.
        std::free(xcb_get_input_focus_reply(d->c, xcb_get_input_focus(d->c), nullptr));
        (*window)->wait(std::chrono::milliseconds(20));
        const auto input = (*window)->pump(1.0f);
        if (!input)
            break; // no keymap here: the keyboard cannot be made
        fuzz::check(input->focused == (focus && !modal),
                    "the focus is the embedder's, unless modal");
        fuzz::check(input->focus_changes == want_changes, "every change of focus, in order");
        bool lost = false;
        for (bool change : want_changes)
            lost |= !change;
        bool texts = false;
        for (const rudez::Event& e : input->raw.events) {
            if (const auto* k = std::get_if<rudez::KeyEvent>(&e)) {
                fuzz::check(!k->pressed || key_while_free, "no key is pressed while modal");
                if (k->pressed && !k->repeat) {
                    ++held[k->key];
                } else if (!k->pressed) {
                    fuzz::check(held[k->key] > 0, "a key is released only after its press");
                    --held[k->key];
                }
            } else if (const auto* t = std::get_if<rudez::TextEvent>(&e)) {
                texts = true;
                fuzz::check(base::is_valid_utf8(t->text), "typed text is valid UTF-8");
            }
        }
        fuzz::check(!texts || (any_key && key_while_free),
                    "text comes only from keys, never while modal");
        if (texts) {
            bool some_free = false;
            for (std::uint16_t s : key_states)
                some_free |= !held_blocks_text(s);
            fuzz::check(some_free, "no text while Control, Alt or Super is held");
        }
        if (lost)
            for (const auto& [key, count] : held)
                fuzz::check(count == 0, "losing the focus releases every held key");
    }
    return 0;
}
