#pragma once
// The generic menu: its rows (icon, label, shortcut, check mark, soft hover fill), its body
// (the pass start, the rows, the width alignment and the keyboard step), the heading that
// opens it (a bar heading or a submenu row) with its popup, and the scoped theme the body is
// drawn under. The application's menus supply only rows, labels, icons, shortcuts and actions.

#include "rudez/menu/behavior_keyboard.hpp"
#include "rudez/menu/behavior_state.hpp"
#include "rudez/menu/containers.hpp"
#include "rudez/primitives/icon.hpp"
#include "rudez/theme.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rudez {

/// One line of a menu.
struct MenuRow {
    std::string label;                // already translated
    std::optional<Shortcut> shortcut; // shown at the right edge
    bool enabled = true;              // a disabled row is dimmed and cannot be clicked
    bool checked = false;             // the current choice: a check mark replaces the icon
    Icon icon = Icon::House;          // the caller sets it
};
using MenuLabel = MenuRow;

inline constexpr float menu_row_height = 28.0f;
inline constexpr Icon check_mark_icon = Icon::CheckMark;

/// A row with a copy of `text`, no shortcut, enabled, not checked.
MenuRow new_menu_label(std::string_view text);

/// Draws one row; a disabled row (either flag) is drawn in a disabled region. The caller
/// takes the row's action, and closes the menu, when the response was clicked.
Response show_menu_row(Ui& ui, bool enabled, const MenuRow& row);
/// Reports the row to the widget records as a button with its label, selected = checked.
void report_menu_row_info(Ui& ui, const Response& response, const MenuRow& row);
/// "Ctrl+Shift+Z"; arrow keys as "↓", "←", "→", "↑".
std::string format_shortcut_text(Context& ctx, const Shortcut& shortcut);

/// After all rows of a pass: every row takes the widest row's width from the next pass on
/// (never less than 232); a change of more than 0.5 re-lays the menu. `started_width` is the
/// width the pass began with.
void align_menu_row_widths(Ui& ui, const MenuLevel& level, float started_width);

/// A menu body: the pass start, the rows, the width alignment and the keyboard step.
void show_menu_body(Ui& ui, const MenuLevel& level, const std::function<void(Ui&)>& rows);

/// A menu's body as the application writes it: it receives the region and the menu's ids
/// and calls show_menu_body with its rows.
using MenuBody = std::function<void(Ui&, const MenuContext&)>;

/// The style modifiers of menu popups and of the menu bar.
std::function<void(Style&)> menu_popup_style(const Theme& theme);
std::function<void(Style&)> menu_bar_style(const Theme& theme);

/// Runs `content` in a child region that carries `theme` as its scoped theme and starts from
/// `style` (callers pass the region's own style).
void with_scoped_theme(Ui& ui, const Theme& theme, std::shared_ptr<const Style> style,
                       const std::function<void(Ui&)>& content);

/// The wrapper every body runs through: the control style, the remembered popup width, the
/// body.
void run_menu_body(Ui& ui, const Theme& theme, const MenuContext& menu, const MenuBody& body);

/// The content of a root popup, every pass while it is open. With `hover_mark` (the bar
/// switched to this menu at once, in this pass) a sizing pass asks to be laid out again.
void menu_popup_contents(Ui& ui, bool hover_mark, const Theme& theme, const MenuContext& menu,
                         const MenuBody& body);
/// The content of a submenu popup: brought to the front when its row is clicked or held.
void submenu_popup_contents(Ui& ui, const Response& row, const Theme& theme,
                            const MenuContext& menu, const MenuBody& body);

struct MenuHeadingResult {
    Response response;
    bool shown = false; // the popup was shown in this pass
};

/// The heading of one menu: a bar heading (outside menus) or a submenu row (inside a menu,
/// decided from the region), with its popup running `body`.
MenuHeadingResult show_menu_popup(Ui& ui, std::string_view label, const MenuBody& body);

/// The focus ring of a closed bar heading that holds keyboard focus while the pointer is away;
/// a heading that closed its menu with a pointer click gives up the focus.
void paint_menu_row_focus(Ui& ui, const Response& heading, const Theme& theme, bool was_open);

} // namespace rudez
