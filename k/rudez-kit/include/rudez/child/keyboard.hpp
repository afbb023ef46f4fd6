#pragma once
// The keyboard of the plug-in editor's own X11 window: core key events become the toolkit's key
// and text events, with the keymap of the X server and the compose table of the user's locale.
// libxkbcommon and libxkbcommon-x11 are loaded by name when the first keyboard is made, so a
// host without them still opens the editor (only without keys).

#include "rudez/ui/input.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <xcb/xproto.h>

namespace rudez::child {

inline constexpr std::string_view keymap_unavailable = "X11 keyboard keymap is unavailable";

struct KeyboardError {
    std::string text;
    std::string message() const { return text; }
    std::string debug_text() const { return "X11 keyboard: " + text; }
};

/// The toolkit key a short name stands for: "F1" … (as far as the toolkit has function keys),
/// or one character: a letter in either case, a digit, space or the punctuation it has keys for.
std::optional<Key> key_from_name(std::string_view name) noexcept;

/// The toolkit key of a keysym (cursor and editing keys, keypad twins, function keys, else the
/// keysym's character as `character_of` gives it), or none.
std::optional<Key> key_of_keysym(std::uint32_t keysym,
                                 std::uint32_t (*character_of)(std::uint32_t keysym));

/// The locale whose compose table is used: the first of LC_ALL, LC_CTYPE and LANG that is set
/// and not empty, else "C.UTF-8".
std::string compose_locale();

struct XkbFunctions;

class X11Keyboard {
public:
    /// Fetches the keymap of the core keyboard over a short connection to $DISPLAY.
    static std::expected<std::unique_ptr<X11Keyboard>, KeyboardError> create();
    ~X11Keyboard();
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    /// Appends at most one key event, then the text typed by a press (none while Control, Alt
    /// or Super is held). Copy and cut reach the toolkit as the Ctrl+C and Ctrl+X key events.
    void translate(const xcb_key_press_event_t& event, bool pressed, std::vector<Event>& events);
    /// Reports every held key released (ascending key codes, no modifiers) and abandons a
    /// half-typed compose sequence.
    void release_held_keys(std::vector<Event>& events);

    bool has_compose() const noexcept { return compose_state_ != nullptr; }

private:
    X11Keyboard() = default;
    void append_text(std::uint32_t keysym, std::uint8_t keycode, std::vector<Event>& events);

    const XkbFunctions* xkb_ = nullptr;
    std::array<std::optional<Key>, 256> held_keys_{};
    void* context_ = nullptr;
    void* keymap_ = nullptr;
    void* state_ = nullptr;
    void* compose_table_ = nullptr;
    void* compose_state_ = nullptr;
};

} // namespace rudez::child
