/*
 * Keeps the menus' navigation state in the context's temporary store and changes it step by step.
 * Each popup has a MenuNavigation record with its rows, width and keyboard flags, and each bar has
 * a MenuBarNavigation record. begin_menu_pass resets the popup's record, the rows then add
 * themselves to it, and the keyboard code reads it after them. Most helpers read a copy, change it
 * and store it whole, so a copy held across such a call is out of date and would overwrite the
 * change when stored.
 */
#include "rudez/menu/behavior_state.hpp"

#include <algorithm>
#include <cmath>

namespace rudez {
namespace {

// Names the heading at the top of a chain of menus. It is kept per popup, so a deep submenu finds
// it with one lookup instead of walking up its parents.
struct RootHeading {
    Id heading;
};

struct CompleteHeadings {
    std::vector<MenuEntry> list;
};

Id root_heading_key(Id popup) {
    return menu_navigation_key(popup).with("root-heading");
}

// Kept apart from the bar's record because that record's heading list is emptied and refilled
// while the bar is drawn.
Id complete_key(Id bar_key) {
    return bar_key.with("complete");
}

} // namespace

Id menu_navigation_key(Id popup) {
    return popup.with("rudez-menu-navigation");
}

// The bar functions below expect this derived key, whereas the functions for popups take the popup
// id and derive the key themselves. Passing a bare bar id would look up a different entry.
Id menu_bar_key(Id bar) {
    return bar.with("rudez-menu-bar-navigation");
}

// Returns a copy; changes to it take effect only through store_menu_navigation.
std::optional<MenuNavigation> read_menu_navigation(Context& ctx, Id popup) {
    if (const auto* record = ctx.data().get_temp<MenuNavigation>(menu_navigation_key(popup)))
        return *record;
    return std::nullopt;
}

// A key activation of a row whose submenu was open is a request to close it, so the submenu then
// does not count as held, whatever the record says.
bool submenu_held_open(Context& ctx, Id popup, bool key_activated, bool was_open) {
    const auto record = read_menu_navigation(ctx, popup);
    return !(key_activated && was_open) && record && record->held_open && !record->closed_by_key;
}

std::optional<Id> menu_root_heading(Context& ctx, Id popup) {
    if (const auto* root = ctx.data().get_temp<RootHeading>(root_heading_key(popup)))
        return root->heading;
    return std::nullopt;
}

std::optional<MenuBarNavigation> read_menu_bar_navigation(Context& ctx, Id bar_key) {
    if (const auto* record = ctx.data().get_temp<MenuBarNavigation>(bar_key))
        return *record;
    return std::nullopt;
}

std::optional<std::vector<MenuEntry>> menu_bar_complete_headings(Context& ctx, Id bar_key) {
    if (const auto* complete = ctx.data().get_temp<CompleteHeadings>(complete_key(bar_key)))
        return complete->list;
    return std::nullopt;
}

float menu_popup_width(Context& ctx, Id popup) {
    const auto record = read_menu_navigation(ctx, popup);
    if (!record)
        return menu_min_width;
    // A NaN width never wins the comparison, so it reads as the minimum.
    return record->applied_width > menu_min_width ? record->applied_width : menu_min_width;
}

std::optional<Id> menu_open_item(Context& ctx, Id popup) {
    return read_open_item(ctx, popup);
}

void store_menu_navigation(Context& ctx, Id popup, MenuNavigation record) {
    ctx.data().insert_temp<MenuNavigation>(menu_navigation_key(popup), std::move(record));
}

void store_menu_bar_navigation(Context& ctx, Id bar_key, MenuBarNavigation record) {
    ctx.data().insert_temp<MenuBarNavigation>(bar_key, std::move(record));
}

void store_menu_bar_complete_headings(Context& ctx, Id bar_key, std::vector<MenuEntry> list) {
    ctx.data().insert_temp<CompleteHeadings>(complete_key(bar_key), {std::move(list)});
}

void store_menu_root_heading(Context& ctx, Id popup, Id heading) {
    ctx.data().insert_temp<RootHeading>(root_heading_key(popup), {heading});
}

// Prepares a menu that is about to open from the keyboard. begin_menu_pass keeps held_open only
// while the pointer rests, and it hands the pending move on to the keyboard step.
void load_menu_navigation_state(Context& ctx, Id popup, MenuFocusMove pending) {
    MenuNavigation record = read_menu_navigation(ctx, popup).value_or(MenuNavigation{});
    record.held_open = true;
    record.closed_by_key = false;
    record.pending_focus = pending;
    store_menu_navigation(ctx, popup, std::move(record));
}

void set_pending_focus(Context& ctx, Id popup, std::optional<MenuFocusMove> pending) {
    MenuNavigation record = read_menu_navigation(ctx, popup).value_or(MenuNavigation{});
    record.pending_focus = pending;
    store_menu_navigation(ctx, popup, std::move(record));
}

void mark_keyboard_mode(Context& ctx, Id popup) {
    MenuNavigation record = read_menu_navigation(ctx, popup).value_or(MenuNavigation{});
    record.held_open = true;
    store_menu_navigation(ctx, popup, std::move(record));
}

void with_menu_navigation(const Ui& ui, const Response& row) {
    const auto root = menu_root_id(ui);
    if (!root)
        return;
    Context& ctx = ui.ctx();
    auto* record = ctx.data().get_temp_mut<MenuNavigation>(menu_navigation_key(*root));
    // A record from another pass means that begin_menu_pass has not run for this menu in this
    // pass. Adding the row would mix it with old ones.
    if (record == nullptr || record->pass != ctx.pass_number())
        return;
    // A row reported twice keeps its place and takes the newer enabled state, so stepping does not
    // stop on it twice.
    for (MenuEntry& entry : record->rows)
        if (entry.id == row.id) {
            entry.enabled = row.enabled;
            return;
        }
    record->rows.push_back({row.id, row.enabled});
}

void record_menu_row_width(const Ui& ui, float width) {
    const auto root = menu_root_id(ui);
    if (!root || !std::isfinite(width))
        return;
    Context& ctx = ui.ctx();
    auto* record = ctx.data().get_temp_mut<MenuNavigation>(menu_navigation_key(*root));
    if (record == nullptr || record->pass != ctx.pass_number())
        return;
    // Comparisons with NaN are false, so a NaN maximum would stay for good without the first test.
    if (std::isnan(record->widest_row) || width > record->widest_row)
        record->widest_row = width;
}

void mark_menu_closed_by_key(Context& ctx, Id popup) {
    MenuNavigation record = read_menu_navigation(ctx, popup).value_or(MenuNavigation{});
    record.held_open = false;
    record.closed_by_key = true;
    store_menu_navigation(ctx, popup, std::move(record));
}

// Leaves a request that show_menu_popup carries out when it next draws this heading. It goes to
// the stored record, so code holding its own copy, as bar_keys does, has to set the field there
// instead.
void set_menu_bar_open_heading(Context& ctx, Id bar_key, Id heading) {
    MenuBarNavigation record = read_menu_bar_navigation(ctx, bar_key).value_or(MenuBarNavigation{});
    record.open_next = heading;
    store_menu_bar_navigation(ctx, bar_key, std::move(record));
}

void request_menu_focus(Context& ctx, Id id) {
    ctx.request_focus(id);
}

void focus_menu_and_repaint(Context& ctx, Id id) {
    request_menu_focus(ctx, id);
    ctx.request_repaint();
}

void keep_submenu_open(Ui& ui, Id popup) {
    if (const auto root = menu_root_id(ui))
        set_open_item(ui.ctx(), *root, popup);
}

void close_submenu(Context& ctx, Id parent_popup) {
    clear_open_item(ctx, parent_popup);
}

// Marks a popup and the submenus open below it as shown in this pass, following the open item from
// menu to menu. The visited list ends the walk on a loop: if one menu leads to a second and that
// back to the first, it stops after two.
void collect_open_menu_chain(Context& ctx, Id popup) {
    std::vector<Id> visited;
    std::optional<Id> m = popup;
    while (m && std::find(visited.begin(), visited.end(), *m) == visited.end()) {
        visited.push_back(*m);
        mark_menu_shown(ctx, *m);
        keep_popup_open(ctx, *m);
        m = menu_open_item(ctx, *m);
    }
}

void focus_menu_row(Ui& ui, const Response& heading, bool is_submenu, Id popup, bool open_now) {
    if (!open_now)
        return;
    Context& ctx = ui.ctx();
    request_menu_focus(ctx, heading.id);
    ctx.request_repaint();
    if (is_submenu)
        keep_submenu_open(ui, popup); // which also marks it shown in this pass
    else
        open_popup(ctx, popup);
}

// Closes one level and returns the focus to the heading that opened it. A submenu closes by
// clearing its parent's open item, a root menu by closing its popup. The mark as closed by key
// keeps a resting pointer from opening a submenu again at once.
void close_menu_level(Ui& ui, const MenuLevel& level) {
    Context& ctx = ui.ctx();
    if (level.parent)
        close_submenu(ctx, *level.parent);
    else
        close_popup(ctx, level.popup);
    mark_menu_closed_by_key(ctx, level.popup);
    request_menu_focus(ctx, level.heading);
    ctx.request_repaint();
}

void sync_menu_bar_navigation(Ui& ui, const MenuLevel& level, bool backwards) {
    if (!level.bar)
        return;
    Context& ctx = ui.ctx();
    const Id key = menu_bar_key(*level.bar);
    std::vector<MenuEntry> headings;
    // The complete list comes first, because the record's list may be only partly filled while the
    // bar is being drawn. Stepping through a partial list would wrap too early.
    if (auto complete = menu_bar_complete_headings(ctx, key))
        headings = std::move(*complete);
    else if (auto record = read_menu_bar_navigation(ctx, key))
        headings = std::move(record->headings);
    Id current = level.heading;
    // From inside a submenu the step starts at the bar heading the chain hangs from. With three
    // enabled headings, Right in a submenu under the second goes to the third, and under the third
    // to the first.
    if (level.parent)
        if (auto root = menu_root_heading(ctx, *level.parent))
            current = *root;
    const auto next = step_menu_focus(headings, current, MenuFocusMove::Step, backwards);
    if (!next)
        return;
    close_popup(ctx, current.with("popup"));
    set_menu_bar_open_heading(ctx, key, *next);
    request_menu_focus(ctx, *next);
    ctx.request_repaint();
}

// Picks the next row among the enabled ones and returns nothing if there are none. A current id
// that is missing or disabled counts as no position: stepping forwards then gives the first row,
// backwards the last. A single enabled row steps to itself.
std::optional<Id> step_menu_focus(std::span<const MenuEntry> rows, std::optional<Id> current,
                                  MenuFocusMove move, bool backwards) {
    std::vector<Id> ids;
    ids.reserve(4);
    for (const MenuEntry& row : rows)
        if (row.enabled)
            ids.push_back(row.id);
    if (ids.empty())
        return std::nullopt;
    const std::size_t n = ids.size();
    switch (move) {
    case MenuFocusMove::First:
        return ids.front();
    case MenuFocusMove::Last:
        return ids.back();
    case MenuFocusMove::Step:
        break;
    }
    const auto it = current ? std::find(ids.begin(), ids.end(), *current) : ids.end();
    if (it == ids.end())
        return backwards ? ids.back() : ids.front();
    const auto k = static_cast<std::size_t>(it - ids.begin());
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: with n = 3
    // and k = 0, backwards gives (0 + 3 - 1) % 3 = 2. Forwards from k = 2 gives 3 % 3 = 0.
    return backwards ? ids[(k + n - 1) % n] : ids[(k + 1) % n];
}

// Resets the popup's record for a new pass and returns what the end of the pass needs from the old
// one. The pending move now exists only in the returned value, so the caller must hand it to
// menu_body_keyboard_step, which puts it back if it cannot be used yet.
MenuPassStart begin_menu_pass(Ui& ui, const MenuLevel& level) {
    Context& ctx = ui.ctx();
    const auto stored = read_menu_navigation(ctx, level.popup);
    MenuPassStart start;
    MenuNavigation record = stored.value_or(MenuNavigation{});
    start.pending_focus = record.pending_focus;
    start.width = menu_popup_width(ctx, level.popup);
    record.rows.clear(); // keeps its storage for this pass's rows
    record.pass = ctx.pass_number();
    record.bar = level.bar;
    // Measured afresh in each pass, so the menu can get narrower when its widest row goes away.
    record.widest_row = 0.0f;
    // Once the pointer moves, hovering decides again which submenu is open.
    if (!pointer_rests(ctx))
        record.held_open = false;
    record.closed_by_key = false;
    record.pending_focus.reset();
    store_menu_navigation(ctx, level.popup, std::move(record));
    // A submenu takes over the root stored for its parent, which works at any depth because the
    // parent's own pass has stored it. A menu without a parent is its own root.
    Id root = level.heading;
    if (level.parent)
        root = menu_root_heading(ctx, *level.parent).value_or(level.heading);
    store_menu_root_heading(ctx, level.popup, root);
    return start;
}

} // namespace rudez
