#pragma once
// The title toolbar: the menu bar and the application's four keyboard shortcuts. Whatever the
// user chose in it is queued on the controller for show_player later in the same frame.

#include <array>

#include "player_kit/surface.hpp"
#include "player_shell/controller.hpp"
#include "player_shell/menus.hpp"
#include "rudez/menu/behavior_keyboard.hpp"

namespace player_shell {

struct ShortcutEntry {
    player_kit::UiAction action;
    rudez::Shortcut keys;
    bool enabled = false;
};

/// The shortcut table in the order it is tried: redo, undo, save, open.
[[nodiscard]] std::array<ShortcutEntry, 4> shortcut_table(const MenuBarInputs& inputs);

/// Whether the entry's keys were pressed in this frame; their presses are then taken out of
/// the frame's input. Undo and redo match their modifiers exactly, so Command+Shift+Z never
/// counts as Command+Z.
bool handle_shortcuts(rudez::Context& ctx, const ShortcutEntry& entry);

/// The menu bar, then the shortcuts (none while a widget holds keyboard focus or the guide is
/// open; the last one pressed wins, and any shortcut wins over a menu choice); queues the
/// frame's action on the controller.
void show_title_toolbar(PlayerController& controller, rudez::Ui& ui);

} // namespace player_shell
