/*
 * Draws a menu bar and moves the open menu along it, by hover or by Left and Right. What lasts
 * between passes lies in a MenuBarNavigation record. show_menu_bar reads it, settles hover
 * switches and keys with the headings of the previous pass, stores it with an emptied list and
 * runs the caller's callback, during which the headings register themselves in the stored record.
 * It then reads the record back and undoes or completes a hover switch, now that this pass's
 * enabled flags are known. Storing before the callback and reading after it must keep that order.
 */
#include "rudez/menu/behavior_bar.hpp"

#include <algorithm>

namespace rudez {
namespace {

// The suffix must stay the same as in show_menu_popup and sync_menu_bar_navigation, which build a
// bar heading's popup id on their own.
Id popup_of(Id heading) {
    return heading.with("popup");
}

bool enabled_in(const std::vector<MenuEntry>& headings, Id id) {
    return std::any_of(headings.begin(), headings.end(),
                       [id](const MenuEntry& e) { return e.id == id && e.enabled; });
}

/// Left and Right on a focused heading move the focus along the bar; an open menu moves with it.
void bar_keys(Context& ctx, MenuBarNavigation& record) {
    const auto focused = ctx.focused();
    if (!focused || std::none_of(record.headings.begin(), record.headings.end(),
                                 [&](const MenuEntry& e) { return e.id == *focused; }))
        return;
    bool backwards = false;
    if (consume_key(ctx, Key::ArrowLeft))
        backwards = true;
    else if (!consume_key(ctx, Key::ArrowRight))
        return;
    // These are still the headings of the previous pass, as the list is cleared after this call.
    // The step wraps, so Left on the first enabled heading goes to the last.
    const auto next = step_menu_focus(record.headings, focused, MenuFocusMove::Step, backwards);
    if (!next)
        return;
    // show_menu_popup picks up open_next when the new heading is drawn later in this pass, so the
    // menu reopens there.
    if (is_popup_open(ctx, popup_of(*focused))) {
        close_popup(ctx, popup_of(*focused));
        record.open_next = *next;
    }
    request_menu_focus(ctx, *next);
    ctx.request_repaint();
}

} // namespace

Id show_menu_bar(Ui& ui, const std::function<void(Ui&)>& headings,
                 const std::function<void(Style&)>& modifier) {
    Context& ctx = ui.ctx();
    UiOptions options;
    options.id_salt = "rudez-menu-bar";
    options.layout = Layout::LeftToRight;
    Ui bar = ui.child(options);
    if (modifier)
        modifier(bar.style_mut());
    const Id bar_id = bar.id();
    MenuConfig config;
    config.menu = bar_id;
    config.bar = true;
    bar.set_tag<MenuConfig>(menu_config_tag, std::make_shared<const MenuConfig>(config));

    const Id key = menu_bar_key(bar_id);
    const std::uint64_t pass = ctx.pass_number();
    MenuBarNavigation record = read_menu_bar_navigation(ctx, key).value_or(MenuBarNavigation{});
    // A record from pass 7 is still current in pass 8 (8 < 8 is false) but stale in pass 9 (8 <
    // 9).
    if (record.pass + 1 < pass) {
        // Not drawn in the previous pass: nothing of it is current.
        record.headings.clear();
        record.focus_when_open.reset();
    } else if (record.focus_when_open) {
        const Id heading = *record.focus_when_open;
        record.focus_when_open.reset();
        if (is_popup_open(ctx, popup_of(heading))) {
            request_menu_focus(ctx, record.focus_target);
            ctx.request_repaint();
        }
    }

    const auto pointer = ctx.pointer_pos();
    const bool pointer_moved =
        pointer && (!record.last_pointer || *record.last_pointer != *pointer);
    record.last_pointer = pointer;

    // Hover-follow: only on pure pointer motion, never in a pass with a click or a key.
    std::optional<HoverMode> mode;
    Id hover_to;
    std::optional<Id> from;
    std::optional<Id> from_item;
    std::optional<Id> focus_before;
    if (pointer_moved && ctx.only_pointer_motion() && bar.is_enabled()) {
        std::optional<Id> open;
        for (const MenuEntry& h : record.headings)
            if (is_popup_open(ctx, popup_of(h.id))) {
                open = h.id;
                break;
            }
        std::optional<Id> hovered;
        for (const MenuEntry& h : record.headings)
            if (h.enabled && ctx.hovered_last_pass(h.id)) {
                hovered = h.id;
                break;
            }
        if (open && hovered && *hovered != *open) {
            focus_before = ctx.focused();
            // The switch relies on enabled flags from the previous pass, so it is made at once
            // only if another pass can still repair it. Otherwise it waits until the headings have
            // reported.
            if (ctx.can_run_another_pass()) {
                // Read before clear_open_item, which would lose the open submenu that an undo has
                // to restore.
                from_item = menu_open_item(ctx, popup_of(*open));
                clear_open_item(ctx, popup_of(*open));
                close_popup(ctx, popup_of(*open));
                record.open_next.reset();
                open_popup(ctx, popup_of(*hovered));
                focus_menu_and_repaint(ctx, *hovered);
                mode = HoverMode::AtOnce;
            } else {
                mode = HoverMode::Deferred;
            }
            from = open;
            hover_to = *hovered;
        }
    }

    // A menu body drawn during the callback may step along the bar while the record's own list is
    // half filled, so sync_menu_bar_navigation reads this copy of the previous list.
    store_menu_bar_complete_headings(ctx, key, record.headings);
    bar_keys(ctx, record);

    record.headings.clear();
    record.pass = pass;
    record.hover_to = hover_to;
    record.hover_mode = mode;
    record.hover_from = from;
    record.hover_from_item = from_item;
    record.hover_focus_before = focus_before;
    store_menu_bar_navigation(ctx, key, std::move(record));

    headings(bar);

    record = read_menu_bar_navigation(ctx, key).value_or(MenuBarNavigation{});
    store_menu_bar_complete_headings(ctx, key, record.headings);
    if (record.hover_mode == HoverMode::AtOnce && !enabled_in(record.headings, record.hover_to)) {
        // The heading switched to turned out disabled in this pass: undo the switch and lay
        // the pass out again, so that no frame shows the disabled menu.
        close_popup(ctx, popup_of(record.hover_to));
        ctx.surrender_focus(record.hover_to);
        // The old menu comes back only if its heading is still enabled and no other popup is open.
        if (record.hover_from && enabled_in(record.headings, *record.hover_from) &&
            !open_popup_id(ctx)) {
            const Id popup = popup_of(*record.hover_from);
            if (record.hover_from_item)
                set_open_item(ctx, popup, *record.hover_from_item);
            collect_open_menu_chain(ctx, popup);
            open_popup(ctx, popup);
            // The earlier focus is given back in the next pass, provided the restored menu is
            // still open then.
            if (record.hover_focus_before) {
                record.focus_when_open = *record.hover_from;
                record.focus_target = *record.hover_focus_before;
            }
            ctx.request_discard("menu hover target became disabled this pass");
            ctx.request_repaint();
        }
    } else if (record.hover_mode == HoverMode::Deferred &&
               enabled_in(record.headings, record.hover_to) && record.hover_from &&
               is_popup_open(ctx, popup_of(*record.hover_from))) {
        clear_open_item(ctx, popup_of(*record.hover_from));
        open_popup(ctx, popup_of(record.hover_to));
        request_menu_focus(ctx, record.hover_to);
        ctx.request_repaint();
    }
    // Cleared so that a switch is judged once, in the pass that made it.
    record.hover_mode.reset();
    store_menu_bar_navigation(ctx, key, std::move(record));
    ui.end_child(bar);
    return bar_id;
}

} // namespace rudez
