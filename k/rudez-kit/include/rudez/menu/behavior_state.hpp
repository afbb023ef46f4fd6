#pragma once
// What the kit's menus remember between passes so that they work from the keyboard and keep
// their width: per open menu, the rows drawn in the current pass and where focus goes next;
// per menu bar, its headings, the menu to open next and the state of a hover switch. All of
// it is temporary data of the interface context (never saved), rebuilt from what each pass
// draws; every record is read as a copy, changed and stored back whole.

#include "rudez/menu/containers.hpp"
#include "rudez/ui/context.hpp"
#include "rudez/ui/ui.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rudez {

/// What the menu code passes for each menu it draws (the heading's popup content and the menu
/// body receive it too).
struct MenuLevel {
    Id heading;               // the bar heading, or the submenu row in the parent menu
    Id popup;                 // the menu's popup id
    std::optional<Id> parent; // popup id of the parent menu; present for submenus
    std::optional<Id> bar;    // the menu bar the chain belongs to
    friend bool operator==(const MenuLevel&, const MenuLevel&) = default;
};
using MenuIds = MenuLevel;
using MenuContext = MenuLevel;

enum class MenuFocusMove : std::uint8_t { First = 0, Last = 1, Step = 2 };

/// One row (or bar heading) in drawing order with its enabled flag.
struct MenuEntry {
    Id id;
    bool enabled = true;
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

struct MenuNavigation {
    std::vector<MenuEntry> rows; // collected in pass `pass`
    std::uint64_t pass = 0;      // the pass the rows are being collected in
    std::optional<Id> bar;
    float widest_row = 0.0f;    // points; widest row reported in this pass, 0 when it starts
    float applied_width = 0.0f; // points; the width the popup uses, carried from pass to pass
    bool held_open = false;     // driven from the keyboard; cleared once the pointer moves
    bool closed_by_key = false; // this level was closed from the keyboard
    std::optional<MenuFocusMove> pending_focus; // First or Last, still to be applied
};

/// How the bar switched menus when the pointer moved onto another heading.
enum class HoverMode : std::uint8_t {
    Deferred = 0, // switched at the end of the bar's pass
    AtOnce = 1,   // switched before the headings were drawn
};

struct MenuBarNavigation {
    std::vector<MenuEntry> headings; // in drawing order
    Id hover_to;                     // the heading a hover switch moves to
    std::optional<HoverMode> hover_mode;
    std::uint64_t pass = 0; // the bar's last pass
    std::optional<Id> open_next;
    std::optional<Id> focus_when_open; // focus goes to focus_target once its popup is open
    Id focus_target;
    std::optional<Vec2> last_pointer;
    // Kept for undoing a switch made at once: the heading that was open, its open submenu item
    // and the widget that had keyboard focus before.
    std::optional<Id> hover_from;
    std::optional<Id> hover_from_item;
    std::optional<Id> hover_focus_before;
};

/// Record keys.
Id menu_navigation_key(Id popup);
Id menu_bar_key(Id bar);

// Reading.
std::optional<MenuNavigation> read_menu_navigation(Context& ctx, Id popup);
/// Whether the submenu `popup` is held open from the keyboard: opened or driven from it, not
/// closed from it since, and not a key activation of its row while it was open (which closes
/// it). The pointer's first move ends the hold (see begin_menu_pass).
bool submenu_held_open(Context& ctx, Id popup, bool key_activated, bool was_open);
std::optional<Id> menu_root_heading(Context& ctx, Id popup);
std::optional<MenuBarNavigation> read_menu_bar_navigation(Context& ctx, Id bar_key);
std::optional<std::vector<MenuEntry>> menu_bar_complete_headings(Context& ctx, Id bar_key);
/// The width the popup takes as its minimum: the applied width, at least 232.
float menu_popup_width(Context& ctx, Id popup);
inline constexpr float menu_min_width = 232.0f;
std::optional<Id> menu_open_item(Context& ctx, Id popup);

// Writing.
void store_menu_navigation(Context& ctx, Id popup, MenuNavigation record);
void store_menu_bar_navigation(Context& ctx, Id bar_key, MenuBarNavigation record);
void store_menu_bar_complete_headings(Context& ctx, Id bar_key, std::vector<MenuEntry> list);
void store_menu_root_heading(Context& ctx, Id popup, Id heading);
/// A heading opened its menu from the keyboard: held open, focus First or Last pending.
void load_menu_navigation_state(Context& ctx, Id popup, MenuFocusMove pending);
/// Puts a pending focus back (the defaults with it when the record is absent).
void set_pending_focus(Context& ctx, Id popup, std::optional<MenuFocusMove> pending);
/// Sets the keyboard flag, other fields kept.
void mark_keyboard_mode(Context& ctx, Id popup);
/// Registers a row drawn inside a menu with that menu's record of the current pass.
void with_menu_navigation(const Ui& ui, const Response& row);
void record_menu_row_width(const Ui& ui, float width);
void mark_menu_closed_by_key(Context& ctx, Id popup);
void set_menu_bar_open_heading(Context& ctx, Id bar_key, Id heading);
/// Gives the widget keyboard focus. (The toolkit moves focus with Tab only, never with the
/// arrow keys, so there is no arrow-key move of its own to cancel.)
void request_menu_focus(Context& ctx, Id id);
void focus_menu_and_repaint(Context& ctx, Id id);
void keep_submenu_open(Ui& ui, Id popup);
void close_submenu(Context& ctx, Id parent_popup);
/// Keeps the chain of open menus from `popup` down alive in this pass.
void collect_open_menu_chain(Context& ctx, Id popup);
/// With open_now: focus to the heading, a repaint, and the menu opens.
void focus_menu_row(Ui& ui, const Response& heading, bool is_submenu, Id popup, bool open_now);
/// Closes one level from the keyboard and gives focus back to its heading.
void close_menu_level(Ui& ui, const MenuLevel& level);
/// From an open menu to the neighbouring heading of its bar.
void sync_menu_bar_navigation(Ui& ui, const MenuLevel& level, bool backwards);
/// The next focus target among the enabled entries (see the menu keyboard rules).
std::optional<Id> step_menu_focus(std::span<const MenuEntry> rows, std::optional<Id> current,
                                  MenuFocusMove move, bool backwards);

/// The start of a menu body's pass: the record is reset for this pass and the root heading of
/// the chain stored. Returns the pending focus the record held and the applied width it began
/// with (at least 232).
struct MenuPassStart {
    std::optional<MenuFocusMove> pending_focus;
    float width = menu_min_width;
};
MenuPassStart begin_menu_pass(Ui& ui, const MenuLevel& level);

} // namespace rudez
