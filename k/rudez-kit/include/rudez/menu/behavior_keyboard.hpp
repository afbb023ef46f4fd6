#pragma once
// The menus' keyboard: arrow keys on a focused heading open its menu, the rows of an open menu
// are walked with the arrows, Home and End, Escape and Left close a level, Left and Right at
// the top level move along the bar; and the application's shortcut test with its modifier rule.

#include "rudez/menu/behavior_state.hpp"
#include "rudez/ui/input.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace rudez {

/// A keyboard shortcut: five modifier flags and one key. On Linux "command" is the Ctrl key.
struct Shortcut {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;
    bool command = false;
    Key key = Key::A;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

/// Removes every press of `key` (auto-repeats too) made while neither Ctrl nor Command is
/// held (Alt and Shift do not matter); true when one was removed.
bool consume_key(Context& ctx, Key key);
/// consume_key on the current frame's input.
bool menu_key_pressed(Context& ctx, Key key);

/// Arrow keys on a focused, enabled heading: ArrowUp (bar heading; returns true: focus the
/// last row) or ArrowDown (bar heading), or ArrowRight (submenu row) set open_now.
bool menu_row_keyboard(Ui& ui, const Response& heading, bool is_submenu, bool& open_now);

/// The menu body's keyboard step, after its rows and their width alignment: Escape, then
/// (focus being on nothing, the heading or one of this pass's rows) the pending focus or one
/// of Home, End, ArrowUp, ArrowDown, ArrowLeft, ArrowRight.
void menu_body_keyboard_step(Ui& ui, const MenuLevel& level,
                             std::optional<MenuFocusMove> taken_pending);

/// Whether one key event fires the shortcut: a press of its key whose modifiers match
/// (Alt and Shift exactly, Ctrl/Command as the shortcut asks).
bool shortcut_matches(const KeyEvent& event, const Shortcut& shortcut);

struct TakenKeys {
    bool any = false;     // a matching press was removed
    bool counted = false; // one of them was not an auto-repeat
};
/// Removes the matching key presses from `events`, keeping the order of the others.
TakenKeys take_key_events(std::vector<Event>& events,
                          const std::function<bool(const KeyEvent&)>& match);
/// Removes every press of the shortcut (repeats too); true when one of them was a first press,
/// so a held key acts once.
bool consume_shortcut(FrameInput& input, const Shortcut& shortcut);

} // namespace rudez
