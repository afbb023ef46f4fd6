/*
 * Takes key presses out of the frame's input and turns them into menu actions. take_key_events
 * does the removal for plain menu keys and shortcuts alike, so a press goes to whichever code asks
 * first. menu_row_keyboard serves a focused heading and reports that its menu should open.
 * menu_body_keyboard_step must run after a menu's rows, because it steps through the rows recorded
 * in that pass; it moves the focus, closes the level or hands Left and Right on to the bar.
 */
#include "rudez/menu/behavior_keyboard.hpp"

#include <algorithm>

namespace rudez {

TakenKeys take_key_events(std::vector<Event>& events,
                          const std::function<bool(const KeyEvent&)>& match) {
    TakenKeys taken;
    std::erase_if(events, [&](const Event& event) {
        const auto* key = std::get_if<KeyEvent>(&event);
        if (key == nullptr || !key->pressed || !match(*key))
            return false;
        // Repeats of a held key are removed too but set only "any": menu keys act on them, while
        // consume_shortcut looks at "counted" and fires for a fresh press alone.
        taken.any = true;
        taken.counted |= !key->repeat;
        return true;
    });
    return taken;
}

bool consume_key(Context& ctx, Key key) {
    return take_key_events(ctx.input().mutable_events(),
                           [key](const KeyEvent& e) {
                               const Modifiers& m = e.modifiers;
                               // Alt and Shift are let through, but Ctrl+Home, for example, stays
                               // in the input.
                               return e.key == key && !m.ctrl && !m.command && !m.mac_cmd;
                           })
        .any;
}

bool menu_key_pressed(Context& ctx, Key key) {
    return consume_key(ctx, key);
}

// Returns true only for Up on a heading that is not a submenu row, which asks for the focus to
// land on the last row. Right on a submenu row is taken here, before the parent's keyboard step
// could pass it to the bar.
bool menu_row_keyboard(Ui& ui, const Response& heading, bool is_submenu, bool& open_now) {
    Context& ctx = ui.ctx();
    if (!heading.enabled || !ctx.window_focused() || !heading.has_focus)
        return false;
    if (!is_submenu) {
        if (menu_key_pressed(ctx, Key::ArrowUp)) {
            open_now = true;
            return true;
        }
        if (menu_key_pressed(ctx, Key::ArrowDown))
            open_now = true;
        return false;
    }
    if (menu_key_pressed(ctx, Key::ArrowRight))
        open_now = true;
    return false;
}

void menu_body_keyboard_step(Ui& ui, const MenuLevel& level,
                             std::optional<MenuFocusMove> taken_pending) {
    Context& ctx = ui.ctx();
    // Keys wait in the input for the pass that is shown.
    if (ui.is_sizing_pass() || !ui.is_visible() || ctx.will_discard()) {
        // begin_menu_pass has already taken the pending move out of the record, so it is put back
        // for a later pass.
        set_pending_focus(ctx, level.popup, taken_pending);
        return;
    }
    if (menu_key_pressed(ctx, Key::Escape)) {
        close_menu_level(ui, level);
        return;
    }
    const MenuNavigation record = read_menu_navigation(ctx, level.popup).value_or(MenuNavigation{});
    const auto current = ctx.focused();
    // Keys typed into another widget (a text field, an open submenu) are not the menu's.
    if (current && *current != level.heading &&
        std::none_of(record.rows.begin(), record.rows.end(),
                     [&](const MenuEntry& row) { return row.id == *current; }))
        return;
    MenuFocusMove move = MenuFocusMove::Step;
    bool backwards = false;
    if (taken_pending) {
        move = *taken_pending;
    } else if (menu_key_pressed(ctx, Key::Home)) {
        move = MenuFocusMove::First;
    } else if (menu_key_pressed(ctx, Key::End)) {
        move = MenuFocusMove::Last;
    } else if (menu_key_pressed(ctx, Key::ArrowUp)) {
        backwards = true;
    } else if (menu_key_pressed(ctx, Key::ArrowDown)) {
        backwards = false;
    } else if (menu_key_pressed(ctx, Key::ArrowLeft)) {
        if (level.parent)
            close_menu_level(ui, level);
        else
            sync_menu_bar_navigation(ui, level, true);
        return;
    } else if (menu_key_pressed(ctx, Key::ArrowRight)) {
        sync_menu_bar_navigation(ui, level, false);
        return;
    } else {
        return;
    }
    // With the focus still on the heading, which is not among the rows, Down gives the first
    // enabled row and Up the last.
    const auto target = step_menu_focus(record.rows, current, move, backwards);
    if (target) {
        request_menu_focus(ctx, *target);
        ctx.request_repaint();
    } else if (taken_pending) {
        // The rows are not laid out yet: the next pass tries again.
        set_pending_focus(ctx, level.popup, taken_pending);
    }
    mark_keyboard_mode(ctx, level.popup);
}

// Alt and Shift must match exactly. A shortcut with "command" also accepts Ctrl, so command+S
// matches a typed Ctrl+S, while a shortcut on plain S does not.
bool shortcut_matches(const KeyEvent& event, const Shortcut& s) {
    if (!event.pressed || event.key != s.key)
        return false;
    const Modifiers& m = event.modifiers;
    if (m.mac_cmd)
        return (s.mac_cmd || s.command) && m.alt == s.alt && m.shift == s.shift && m.ctrl == s.ctrl;
    if (m.alt != s.alt || m.shift != s.shift || s.mac_cmd)
        return false;
    if (s.ctrl)
        return m.ctrl;
    if (s.command)
        return m.ctrl || m.command;
    return !m.ctrl && !m.command;
}

bool consume_shortcut(FrameInput& input, const Shortcut& shortcut) {
    return take_key_events(input.mutable_events(),
                           [&](const KeyEvent& e) { return shortcut_matches(e, shortcut); })
        .counted;
}

} // namespace rudez
