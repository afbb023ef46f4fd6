#pragma once
// The popup and submenu containers the kit's menus are shown in, on the toolkit's layers: the
// popup memory (which bar menu is open), each menu's open submenu item, how clicks and Escape
// close them, where they are placed, and the frame they are drawn in.
//
// A menu is a region tagged with a MenuConfig; every region nested in it (its rows, its
// submenu rows) finds the tag, and with it the menu it belongs to (its menu root).

#include "rudez/theme.hpp"
#include "rudez/ui/context.hpp"
#include "rudez/ui/ui.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace rudez {

enum class CloseBehavior : std::uint8_t {
    CloseOnClick = 0,        // any click closes the menu chain
    CloseOnClickOutside = 1, // only a click outside it
    IgnoreClicks = 2,        // no click
};

/// What a menu's region carries for the regions nested in it.
struct MenuConfig {
    Id menu;                                           // the popup id (a bar: the bar's id)
    bool bar = false;                                  // the region is a menu bar, not a menu
    CloseBehavior close = CloseBehavior::CloseOnClick; // inherited by its submenus
    std::function<void(Style&)> style_modifier;        // the look of its popups
};

inline constexpr const char* menu_config_tag = "rudez-menu-config";

/// The nearest menu configuration up a region's chain; nullptr outside menus and bars.
std::shared_ptr<const MenuConfig> find_menu_config(const Ui& ui);
/// Whether the region is inside a menu (its nearest configuration is not a bar's).
bool is_inside_menu(const Ui& ui);
/// The popup id of the menu a region is drawn in, when it is inside one.
std::optional<Id> menu_root_id(const Ui& ui);

// The popup memory: at most one bar menu is open at a time. A popup that was neither shown
// nor kept open in the previous pass reads as closed.
bool is_popup_open(Context& ctx, Id popup);
std::optional<Id> open_popup_id(Context& ctx);
void open_popup(Context& ctx, Id popup);
/// Closes the popup when it is the open one.
void close_popup(Context& ctx, Id popup);
void toggle_popup(Context& ctx, Id popup);
/// Keeps the open popup open in this pass, as if it had been shown.
void keep_popup_open(Context& ctx, Id popup);
/// The pass in which the open popup was opened (clicks count from the next one).
std::uint64_t popup_opened_pass(Context& ctx);

// The menu state: each menu's open submenu item, and the pass it was last shown in. The open
// item reads as none when the menu, or the item's own menu, was not shown in the previous pass.
std::optional<Id> read_open_item(Context& ctx, Id menu);
/// Records `item` as the menu's open item (clearing the previous one) and marks the item shown.
void set_open_item(Context& ctx, Id menu, Id item);
void clear_open_item(Context& ctx, Id menu);
void mark_menu_shown(Context& ctx, Id menu);

/// A popup placed below its anchor (a bar heading), left edges aligned, no gap.
struct MenuPopup {
    Id popup;
    Rect anchor;
    CloseBehavior close = CloseBehavior::CloseOnClick; // for this pass
};

/// The popup of a heading outside menus: a click or keyboard activation of the heading toggles
/// it; in that pass the popup ignores clicks, otherwise it keeps `inherited`.
MenuPopup menu_row_interaction(Ui& ui, const Response& heading, Id popup, CloseBehavior inherited);

/// Shows an open root popup (nothing when it is closed): its frame from `frame_style`, its
/// content region styled with `content_style` and tagged with `config`. The first pass that
/// shows it only measures (a sizing pass, with a discard so the frame shows it at its size).
/// Returns whether it was shown.
bool show_root_popup(Ui& owner, const MenuPopup& popup, const MenuConfig& config,
                     std::shared_ptr<const Style> content_style,
                     const std::function<void(Ui&)>& content);

/// Whether the pointer has not moved in this frame: the menus' holds last only while it rests.
bool pointer_rests(const Context& ctx);

/// What the pointer's place may do to a submenu in this pass.
enum class SubmenuHold : std::uint8_t {
    None, // it opens and closes by the pointer's place
    Shut, // it stays closed
    Open, // the pointer's place does not close it
};

/// The submenu of a row inside a menu: opened by hovering the row (no other submenu of the
/// menu being open) or clicking it, closed by a keyboard activation of the open row, by the
/// pointer resting on another part of the menu while not moving towards the submenu (unless
/// `hold` is Open), and by clicks as the configuration's close behaviour says (as for the root
/// popup, never by the release of the click that opened the root popup). With `hold` Shut it
/// stays closed in this pass. Placed right of the row with its first row level with it.
/// Returns whether it was shown.
bool show_submenu(Ui& ui, const Response& row, Id submenu, const MenuConfig& config,
                  std::shared_ptr<const Style> content_style, SubmenuHold hold,
                  const std::function<void(Ui&)>& content);

/// Closes the whole menu chain the region is in (a row whose action was taken).
void close_menu(Ui& ui);

/// The frame rectangle a popup was last shown in (absent before it was shown).
std::optional<Rect> popup_rect(Context& ctx, Id popup);

/// Paints a blurred shadow: the rectangle grown by the spread and moved by the offset, faded
/// out linearly over the blur width centred on its edge.
void paint_shadow(const Painter& painter, Rect rect, float rounding, const Shadow& shadow);

} // namespace rudez
