/*
 * Draws menu headings, the popups under them and the rows inside. show_menu_popup draws a heading,
 * works out from mouse, keys and stored records whether its menu is open, and shows the body in a
 * popup with its own style and theme. show_menu_body wraps the rows of one menu: it starts the
 * pass record, lets show_menu_row and nested headings add themselves to it, then evens out the
 * width and handles the keys. The records outlive the pass, so a width measured or a focus move
 * requested in one pass can take effect in the next.
 */
#include "rudez/menu/behavior_menu.hpp"

#include "rudez/primitives/icons.hpp"
#include "rudez/styles.hpp"
#include "rudez/ui/animation.hpp"

#include <cmath>

namespace rudez {
namespace {

constexpr float label_size = 13.0f;
constexpr float shortcut_size = 12.0f;
constexpr const char* submenu_arrow = "\u23F5"; // ⏵

// A style without a "button" entry gives a default FontId. An overriding family replaces the
// entry's family but keeps its size.
FontId button_font(const Style& style) {
    auto it = style.text_styles.find("button");
    if (it == style.text_styles.end())
        return FontId{};
    return FontId{style.override_font_family.value_or(it->second.family), it->second.size};
}

std::string key_name(Key key) {
    const auto code = static_cast<std::uint16_t>(key);
    // The cast gives the right letter or digit because the values of these enumerators serve
    // directly as character codes.
    if ((key >= Key::Num0 && key <= Key::Num9) || (key >= Key::A && key <= Key::Z))
        return std::string(1, static_cast<char>(code));
    switch (key) {
    case Key::Enter:
        return "Enter";
    case Key::Escape:
        return "Escape";
    case Key::Space:
        return "Space";
    case Key::Tab:
        return "Tab";
    case Key::Backspace:
        return "Backspace";
    case Key::Delete:
        return "Delete";
    case Key::Insert:
        return "Insert";
    case Key::Home:
        return "Home";
    case Key::End:
        return "End";
    case Key::PageUp:
        return "PageUp";
    case Key::PageDown:
        return "PageDown";
    case Key::ArrowLeft:
        return "ArrowLeft";
    case Key::ArrowRight:
        return "ArrowRight";
    case Key::ArrowUp:
        return "ArrowUp";
    case Key::ArrowDown:
        return "ArrowDown";
    case Key::Minus:
        return "Minus";
    case Key::Plus:
        return "Plus";
    case Key::Comma:
        return "Comma";
    case Key::Period:
        return "Period";
    default:
        break;
    }
    // Counted from F1: F5 lies 4 above it, and 4 + 1 gives "F5".
    if (key >= Key::F1 && key <= Key::F12)
        return "F" + std::to_string(code - static_cast<std::uint16_t>(Key::F1) + 1);
    return "?";
}

/// The toolkit's short form of a key: its arrow glyph, else its name.
std::string key_symbol_or_name(Key key) {
    switch (key) {
    case Key::ArrowDown:
        return "\u23F7";
    case Key::ArrowLeft:
        return "\u23F4";
    case Key::ArrowRight:
        return "\u23F5";
    case Key::ArrowUp:
        return "\u23F6";
    default:
        return key_name(key);
    }
}

// Swaps the arrow glyphs of key_symbol_or_name for plain arrows. Other keys fall through to that
// function and so keep their names.
std::string menu_key_symbol(Key key) {
    switch (key) {
    case Key::ArrowDown:
        return "\u2193";
    case Key::ArrowLeft:
        return "\u2190";
    case Key::ArrowRight:
        return "\u2192";
    case Key::ArrowUp:
        return "\u2191";
    default:
        return key_symbol_or_name(key);
    }
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

/// muted × (1 − h) + text × h per channel, alpha too, rounded and clamped.
Color32 icon_mix(Color32 muted, Color32 text, float h) {
    auto channel = [h](std::uint8_t a, std::uint8_t b) {
        // With a = 100, b = 200 and h = 0.25 this is 75 + 50 = 125. The clamp below covers an h
        // outside 0 to 1: h = 2 would give 300, which does not fit the byte it is cast to.
        const float v = std::round(static_cast<float>(a) * (1.0f - h) + static_cast<float>(b) * h);
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    return {channel(muted.r, text.r), channel(muted.g, text.g), channel(muted.b, text.b),
            channel(muted.a, text.a)};
}

// Appends to the list that show_menu_bar emptied before its callback and reads back after it. Call
// order is therefore the order in which Left and Right step. The record is a copy, so it has to be
// stored again.
void register_bar_heading(Context& ctx, Id bar, Id heading, bool enabled) {
    const Id key = menu_bar_key(bar);
    MenuBarNavigation record = read_menu_bar_navigation(ctx, key).value_or(MenuBarNavigation{});
    record.headings.push_back({heading, enabled});
    store_menu_bar_navigation(ctx, key, std::move(record));
}

/// The heading's button: a bar heading, or a submenu row ending in "⏵".
Response draw_heading(Ui& ui, Id id, std::string_view label, bool inside, bool open,
                      const Theme& theme) {
    Context& ctx = ui.ctx();
    const Style& style = ui.style();
    const Spacing& s = style.spacing;
    const FontId font = button_font(style);
    ImFont* im_font = ctx.font_for(font, label);
    const Vec2 text = text_size(label, font.size, im_font);
    ImFont* arrow_font = inside ? ctx.font_for(font, submenu_arrow) : nullptr;
    const Vec2 arrow = inside ? text_size(submenu_arrow, font.size, arrow_font) : Vec2{};
    // A submenu row also needs room for its arrow and one item gap between label and arrow.
    float width = text.x + 2.0f * s.button_padding.x + (inside ? arrow.x + s.item_spacing.x : 0.0f);
    width = std::max(width, s.interact_size.x);
    if (inside) {
        // Rows are stretched to the menu's width.
        const float available = ui.available_rect().width();
        // An unbounded rect would make the row infinitely wide, so the row then keeps its own
        // width.
        if (std::isfinite(available))
            width = std::max(width, available);
    }
    const float height = std::max(text.y + 2.0f * s.button_padding.y, s.interact_size.y);
    const Rect rect = ui.allocate_space({width, height});
    const Response r = ui.interact(rect, id, Sense::clicks());
    const WidgetStates& w = style.visuals.widgets;
    // Only a bar heading gets the accent look for an open menu; a submenu row uses the style's
    // "open" visuals above. In a disabled ui neither the accent nor a stale open state shows as
    // selected.
    const bool selected = !inside && open && ui.is_enabled();
    WidgetVisuals look = !r.enabled               ? w.inactive
                         : r.pressed || r.dragged ? w.active
                         : r.hovered              ? w.hovered
                         : inside && open         ? w.open
                                                  : w.inactive;
    if (selected) {
        look.weak_bg_fill = theme.accent_soft;
        look.bg_stroke = {1.0f, theme.accent_strong};
        look.fg_stroke.color = theme.accent_strong;
    } else if (!inside && ctx.focused() == id && ctx.window_focused() && !r.hovered && !r.pressed) {
        // Its focus is shown by the ring instead.
        look.weak_bg_fill = Color32::transparent();
    }
    const Painter p = ui.painter();
    p.rect_filled(rect, look.rounding, look.weak_bg_fill);
    // A stroke of width 1 is drawn on the rect itself (0.5 - 0.5 = 0), and one of width 3 moves in
    // by 1, so wider strokes do not spread further outwards.
    if (look.bg_stroke.width > 0.0f)
        p.rect_stroke(rect.shrink(look.bg_stroke.width * 0.5f - 0.5f), look.rounding,
                      look.bg_stroke.width, look.bg_stroke.color);
    const float cy = rect.center().y;
    if (inside) {
        p.text({rect.min.x + s.button_padding.x, cy - text.y * 0.5f}, label, font.size,
               look.fg_stroke.color, im_font);
        p.text({rect.max.x - s.button_padding.x - arrow.x, cy - arrow.y * 0.5f}, submenu_arrow,
               font.size, look.fg_stroke.color, arrow_font);
    } else {
        p.text(rect.center() - text * 0.5f, label, font.size, look.fg_stroke.color, im_font);
    }
    ui.widget_info(r, WidgetKind::MenuButton, std::string(label), open);
    return r;
}

} // namespace

MenuRow new_menu_label(std::string_view text) {
    MenuRow row;
    row.label = std::string(text);
    return row;
}

// Builds the modifiers in a fixed order and then the key, showing "command" as Ctrl too. For Ctrl
// with ArrowUp the text is first "Ctrl+ArrowUp", and the key's name at the end is then replaced by
// its arrow. Ctrl with S has no symbol of its own and stays "Ctrl+S".
std::string format_shortcut_text(Context&, const Shortcut& shortcut) {
    std::string text;
    auto add = [&](bool held, const char* name) {
        if (!held)
            return;
        text += name;
        text += '+';
    };
    add(shortcut.ctrl || shortcut.command, "Ctrl");
    add(shortcut.alt, "Alt");
    add(shortcut.shift, "Shift");
    const std::string name = key_name(shortcut.key);
    const std::string short_form = key_symbol_or_name(shortcut.key);
    text += name;
    const std::string symbol = menu_key_symbol(shortcut.key);
    if (symbol != name && ends_with(text, name))
        text.replace(text.size() - name.size(), name.size(), symbol);
    else if (ends_with(text, short_form))
        text.replace(text.size() - short_form.size(), short_form.size(), symbol);
    return text;
}

void report_menu_row_info(Ui& ui, const Response& response, const MenuRow& row) {
    ui.widget_info(response, WidgetKind::Button, row.label, row.checked);
}

Response show_menu_row(Ui& ui, bool enabled, const MenuRow& row) {
    // Remembered because the row may disable the ui for itself; restoring it at the end keeps the
    // rows after it unaffected.
    const bool was_enabled = ui.is_enabled();
    const bool dimmed = !enabled || !row.enabled;
    if (dimmed)
        ui.disable();
    Context& ctx = ui.ctx();
    const Theme theme = theme_for_ui(ui);
    const std::string shortcut = row.shortcut ? format_shortcut_text(ctx, *row.shortcut) : "";
    const FontId label_font{proportional_family, label_size};
    const FontId shortcut_font{proportional_family, shortcut_size};
    ImFont* lf = ctx.font_for(label_font, row.label);
    ImFont* sf = ctx.font_for(shortcut_font, shortcut);
    const Vec2 label = text_size(row.label, label_size, lf);
    const Vec2 keys = shortcut.empty() ? Vec2{} : text_size(shortcut, shortcut_size, sf);
    // The 64 leaves room for the icon column, the gaps and the margins. Label 150 and keys 50 give
    // 264, while label 60 and keys 40 give 164, which is raised to 200.
    const float own = std::max(label.x + keys.x + 64.0f, 200.0f);
    // The row reports the width it needs, not the width it is stretched to. Otherwise a menu that
    // had once grown would keep measuring its own width and could not shrink again.
    record_menu_row_width(ui, own);
    const float available = ui.available_rect().width();
    const float width = std::isfinite(available) ? std::max(available, own) : own;
    const Id id = ui.next_auto_id();
    const Rect rect = ui.allocate_space({width, menu_row_height});
    const Response response = ui.interact(rect, id, Sense::clicks());
    // Registers the row for keyboard stepping, with the enabled state from this pass's response.
    // It comes before the visibility test so that rows scrolled out of view can still be reached
    // with the keys.
    with_menu_navigation(ui, response);
    report_menu_row_info(ui, response, row);

    // Only the painting is skipped for a clipped row. Its space, response and navigation entry are
    // already in place, so the layout does not depend on what is in view.
    if (ui.is_visible() && rect.intersect(ui.clip_rect()).is_positive()) {
        const bool keyboard_focus = ctx.window_focused() && response.has_focus;
        const float target = response.hovered || keyboard_focus ? 1.0f : 0.0f;
        const float h = animate_transition(Easing::EaseOutCubic, ctx, id.with("hover"),
                                           theme.reduce_motion, true, 0.1f, target)
                            .value;
        const Painter p = ui.painter();
        if (h > 0.0f)
            p.rect_filled({{rect.min.x, rect.min.y + 0.5f}, {rect.max.x, rect.max.y - 0.5f}}, 3.0f,
                          scale(theme.accent_soft, h));
        if (keyboard_focus)
            p.rect_stroke(rect.shrink(0.5f), 4.0f, 1.0f, theme.accent);
        const Color32 dim = scale(theme.muted, 0.5f);
        const Color32 icon_colour = dimmed        ? dim
                                    : row.checked ? theme.accent_strong
                                                  : icon_mix(theme.muted, theme.text, h);
        const float cy = rect.center().y;
        // A checked row shows the check mark in place of its own icon. The 16 wide box is centred
        // 15 from the left edge, so it spans 7 to 23 and ends before the label at 30.
        paint_icon(row.checked ? check_mark_icon : row.icon, p,
                   {{rect.min.x + 15.0f - 8.0f, cy - 8.0f}, {rect.min.x + 15.0f + 8.0f, cy + 8.0f}},
                   icon_colour);
        p.text({rect.min.x + 30.0f, cy - label.y * 0.5f}, row.label, label_size,
               dimmed ? dim : theme.text, lf);
        if (!shortcut.empty())
            p.text({rect.max.x - 9.0f - keys.x, cy - keys.y * 0.5f}, shortcut, shortcut_size,
                   dimmed ? dim : theme.muted, sf);
    }
    ui.set_enabled(was_enabled);
    return response;
}

// Compares the widest row of this pass with the width the pass started from, and stores a new
// width for menu_popup_width to return. Must run after the rows, since their reports make up
// widest_row.
void align_menu_row_widths(Ui& ui, const MenuLevel& level, float started_width) {
    Context& ctx = ui.ctx();
    auto record = read_menu_navigation(ctx, level.popup);
    const float measured =
        record && record->widest_row > menu_min_width ? record->widest_row : menu_min_width;
    const float old = started_width > menu_min_width ? started_width : menu_min_width;
    // A difference of up to 0.5 is ignored, so tiny changes cause no further layout. The negated
    // comparison also returns when the difference is NaN.
    if (!(std::fabs(measured - old) > 0.5f) || !record)
        return;
    record->applied_width = measured;
    store_menu_navigation(ctx, level.popup, std::move(*record));
    // A sizing pass can be thrown away and laid out again with the new width. A pass that is not
    // for sizing is kept, and the new width applies from the next one.
    if (ui.is_sizing_pass())
        ctx.request_discard("align menu row widths");
    else
        ctx.request_repaint();
}

void show_menu_body(Ui& ui, const MenuLevel& level, const std::function<void(Ui&)>& rows) {
    // Must come before the rows, which are ignored unless the record carries this pass's number.
    // The returned start also holds the old width and the pending focus move, which the last two
    // calls need. The keyboard step goes last because it needs the full row list, and because a
    // discard requested by the width step makes it leave the keys for the repeated pass.
    const MenuPassStart start = begin_menu_pass(ui, level);
    rows(ui);
    align_menu_row_widths(ui, level, start.width);
    menu_body_keyboard_step(ui, level, start.pending_focus);
}

// The theme is captured by value, so the returned function stays usable after the caller's theme
// is gone. The control style goes on after the visuals and wins where both set the same field.
std::function<void(Style&)> menu_popup_style(const Theme& theme) {
    return [theme](Style& style) {
        apply_theme_visuals(theme, style);
        apply_control_style(style, theme);
    };
}

std::function<void(Style&)> menu_bar_style(const Theme& theme) {
    return [theme](Style& style) { apply_menu_style(style, theme); };
}

void with_scoped_theme(Ui& ui, const Theme& theme, std::shared_ptr<const Style> style,
                       const std::function<void(Ui&)>& content) {
    Ui child = ui.child({});
    // Passes a copy of the pointer, because the next line moves it away; swapping the two lines
    // would set an empty style.
    child.set_style(style);
    child.set_tag<StoredTheme>(scoped_theme_tag, make_scoped_theme(theme, std::move(style)));
    content(child);
    ui.end_child(child);
}

void run_menu_body(Ui& ui, const Theme& theme, const MenuContext& menu, const MenuBody& body) {
    apply_control_style(ui.style_mut(), theme);
    // The width settled by an earlier pass. The rows see it as their available width and stretch
    // to it, which lines up their right edges.
    ui.set_min_width(menu_popup_width(ui.ctx(), menu.popup));
    body(ui, menu);
}

void menu_popup_contents(Ui& ui, bool hover_mark, const Theme& theme, const MenuContext& menu,
                         const MenuBody& body) {
    // After a hover switch along the bar, the new menu's first layout only measures it. Discarding
    // that pass lets the menu be laid out again within the same frame.
    if (hover_mark && ui.is_sizing_pass())
        ui.ctx().request_discard("measure the newly hovered menu");
    with_scoped_theme(ui, theme, ui.style_ptr(),
                      [&](Ui& inner) { run_menu_body(inner, theme, menu, body); });
}

void submenu_popup_contents(Ui& ui, const Response&, const Theme& theme, const MenuContext& menu,
                            const MenuBody& body) {
    // Every menu layer is brought to the front as it is shown, each submenu after the menu
    // that holds its row, so a submenu is always above its parent without asking.
    menu_popup_contents(ui, false, theme, menu, body);
}

void paint_menu_row_focus(Ui& ui, const Response& heading, const Theme& theme, bool was_open) {
    Context& ctx = ui.ctx();
    // A menu closed with the mouse leaves no focus ring behind.
    if (was_open && heading.clicked && !heading.keyboard_activated)
        ctx.surrender_focus(heading.id);
    // The ring stands in for the fill that draw_heading makes transparent on a focused bar
    // heading. Under the pointer the hover look is drawn instead.
    if (ctx.window_focused() && ctx.focused() == heading.id && !heading.hovered)
        ui.painter().rect_stroke(heading.rect.shrink(0.75f), 5.0f, 1.0f, theme.accent_strong);
}

// Handles three kinds of heading. Inside another menu it is a submenu row, directly in a bar it is
// a bar heading, and without a menu config it is a standalone menu button with neither parent nor
// bar. The state is read before drawing, keys are handled after it, and the popup comes last, so a
// key press can open the menu in the same pass.
MenuHeadingResult show_menu_popup(Ui& ui, std::string_view label, const MenuBody& body) {
    Context& ctx = ui.ctx();
    const Theme theme = theme_for_ui(ui);
    const auto config = find_menu_config(ui);
    const bool inside = config != nullptr && !config->bar;
    std::optional<Id> parent;
    std::optional<Id> bar;
    if (inside) {
        parent = config->menu;
        // The bar is passed down through the parent's record, so Left and Right can reach it from
        // a submenu at any depth.
        if (auto record = read_menu_navigation(ctx, *parent))
            bar = record->bar;
    } else if (config != nullptr) {
        bar = config->menu;
    }
    const Id heading = ui.next_auto_id();
    const Id popup = heading.with(inside ? "submenu" : "popup");
    // A submenu is open when its parent names it as the open item, while a root menu has popup
    // state of its own. Taken before keys and clicks are handled, so it tells what the user was
    // looking at.
    const bool was_open =
        inside ? read_open_item(ctx, *parent) == popup : is_popup_open(ctx, popup);

    const Response response = draw_heading(ui, heading, label, inside, was_open, theme);

    if (inside) {
        with_menu_navigation(ui, response);
    } else {
        // A heading that becomes disabled while its menu is open takes the menu down with it.
        if (!response.enabled)
            close_popup(ctx, popup);
        if (bar)
            register_bar_heading(ctx, *bar, heading, response.enabled);
    }
    const bool key_activated = response.keyboard_activated;
    bool open_now = false;
    if (!inside && bar) {
        const Id key = menu_bar_key(*bar);
        if (auto record = read_menu_bar_navigation(ctx, key);
            record && record->open_next == heading) {
            // Cleared and stored at once so that the request opens the menu a single time. A
            // disabled heading uses up the request without opening.
            record->open_next.reset();
            store_menu_bar_navigation(ctx, key, std::move(*record));
            open_now = response.enabled;
        }
    }
    const bool focus_last = menu_row_keyboard(ui, response, inside, open_now);
    // Leaves the first focus move in the record before the body runs; begin_menu_pass takes it out
    // and menu_body_keyboard_step applies it. A key activation of a menu that was already open
    // loads nothing.
    if (open_now || (key_activated && !was_open))
        load_menu_navigation_state(ctx, popup,
                                   focus_last ? MenuFocusMove::Last : MenuFocusMove::First);
    focus_menu_row(ui, response, inside, popup, open_now);

    const MenuContext menu{heading, popup, parent, bar};
    // With the bar flag false, a heading inside this popup counts as a submenu row. The close
    // behaviour is inherited from the enclosing menu or bar, and a standalone menu closes on
    // click.
    MenuConfig child{popup, false, config ? config->close : CloseBehavior::CloseOnClick,
                     menu_popup_style(theme)};
    auto style = std::make_shared<Style>(*ctx.style());
    child.style_modifier(*style);

    MenuHeadingResult result{response, false};
    if (inside) {
        // Under a resting pointer, a submenu closed from the keyboard stays shut and one opened
        // from it stays open.
        const bool resting = pointer_rests(ctx);
        SubmenuHold hold = SubmenuHold::None;
        if (resting && submenu_held_open(ctx, popup, key_activated, was_open)) {
            // The order matters: a submenu held open by the keyboard is tested first. The shut
            // state applies only if this pass brought no new request to open, be it by key,
            // activation or click.
            hold = SubmenuHold::Open;
        } else if (resting && !open_now && !key_activated && !response.clicked) {
            const auto record = read_menu_navigation(ctx, popup);
            if (record && record->closed_by_key)
                hold = SubmenuHold::Shut;
        }
        result.shown =
            show_submenu(ui, response, popup, child, std::move(style), hold, [&](Ui& content) {
                submenu_popup_contents(content, response, theme, menu, body);
            });
        // Closed by a key activation of its row, it stays shut under a resting pointer as it
        // does when Left or Escape closes it.
        if (key_activated && was_open && !result.shown)
            mark_menu_closed_by_key(ctx, popup);
        return result;
    }
    const MenuPopup placed = menu_row_interaction(ui, response, popup, child.close);
    // Marks the menu a hover switch has just opened, so that its measuring pass is discarded.
    // show_menu_bar clears the mode after its callback, so the mark lasts for this pass alone.
    bool hover_mark = false;
    if (bar && response.enabled)
        if (auto record = read_menu_bar_navigation(ctx, menu_bar_key(*bar)))
            hover_mark = record->hover_mode == HoverMode::AtOnce && record->hover_to == heading;
    result.shown = show_root_popup(ui, placed, child, std::move(style), [&](Ui& content) {
        menu_popup_contents(content, hover_mark, theme, menu, body);
    });
    // An open menu already shows on its heading through the accent look, so the ring is left to
    // closed ones.
    if (!is_popup_open(ctx, popup))
        paint_menu_row_focus(ui, response, theme, was_open);
    return result;
}

} // namespace rudez
