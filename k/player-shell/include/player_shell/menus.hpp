#pragma once
// The menu bar of the player window (File, Edit, Performance, Settings, Help) on the kit's
// generic bar, and the rows of each menu. A chosen row leaves its action in the bar's inputs;
// the title toolbar queues it for the frame.

#include <cstdint>
#include <optional>

#include "player_kit/surface.hpp"
#include "player_shell/controller.hpp"
#include "rudez/menu/behavior_menu.hpp"
#include "rudez/translation.hpp"

namespace player_shell {

/// What the bar reads in one frame; it writes only `action`.
struct MenuBarInputs {
    const PlayerController* controller = nullptr;
    rudez::Catalogue catalogue;
    player_kit::UiAction action; // none until a row is chosen
    bool ready = false;          // no file job, no edit waiting, no plug-in search
    bool can_undo = false;
    bool can_redo = false;
    std::optional<player::Beats> selection; // none: the whole phrase
    player::Beats ending_range;             // the last two beats of the prepared take
    std::uint16_t beats = 0;                // whole beats of the prepared take, 0 without one
};

/// Whole beats of the prepared take: its length over its ticks per quarter, rounded toward
/// zero and clamped to 0..=65535; 0 without a prepared take.
[[nodiscard]] std::uint16_t total_beats(const player::PreparedScore* score) noexcept;

/// The inputs computed from the controller; `language` is the interface's active language.
[[nodiscard]] MenuBarInputs menu_bar_inputs(const PlayerController& controller,
                                            std::optional<rudez::LanguageCode> language);

/// The five menus in a left-to-right bar (the kit's menu-bar look), then the bass's rack toggle.
void show_app_menu_bar(rudez::Ui& ui, MenuBarInputs& inputs);

// The menus' bodies, each run by the kit's menu wrapper; exposed for the menus' tests.
void file_menu_items(rudez::Ui& ui, const rudez::MenuContext& menu, MenuBarInputs& inputs);
void edit_menu_items(rudez::Ui& ui, const rudez::MenuContext& menu, MenuBarInputs& inputs);
void performance_menu_items(rudez::Ui& ui, const rudez::MenuContext& menu, MenuBarInputs& inputs);
void settings_menu_items(rudez::Ui& ui, const rudez::MenuContext& menu, MenuBarInputs& inputs);
void help_menu_items(rudez::Ui& ui, const rudez::MenuContext& menu, MenuBarInputs& inputs);

/// The Language submenu's rows: each language in its own script, in code order.
inline constexpr std::array<const char*, rudez::language_count> language_names{
    "English",
    "\u7b80\u4f53\u4e2d\u6587",
    "\u7e41\u9ad4\u4e2d\u6587",
    "\u65e5\u672c\u8a9e",
    "\ud55c\uad6d\uc5b4",
    "Deutsch",
    "Fran\u00e7ais",
    "Espa\u00f1ol",
    "Portugu\u00eas",
    "\u0420\u0443\u0441\u0441\u043a\u0438\u0439",
};

} // namespace player_shell
