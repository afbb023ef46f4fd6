/*
 * Rewrites parts of a caller's Style in place so that menus or controls look quieter, with the
 * colours taken from a Theme. Both entry points run the shared flattening step first and their own
 * assignments after it, so their hover and open fills are not wiped again. Fields that neither
 * step writes keep the values the style arrived with.
 */
#include "rudez/styles.hpp"

#include <cmath>

namespace rudez {
namespace {

/// Calm states carry no outline, and inactive controls no fill of their own.
void flatten(Style& style) {
    WidgetStates& w = style.visuals.widgets;
    for (WidgetVisuals* state : {&w.inactive, &w.hovered, &w.active, &w.open})
        state->bg_stroke = {0.0f, Color32::transparent()};
    w.inactive.weak_bg_fill = Color32::transparent();
}

/// The menu bar's calm text: floor(text × 0.56 + muted × 0.44 + 0.5) on all four channels.
Color32 calm_text(const Theme& t) {
    // The weights sum to 1, so the result stays in 0..255. Text 244 with muted 156 gives 136.64 +
    // 68.64 + 0.5 = 205.78, floored to 205.
    auto channel = [](std::uint8_t text, std::uint8_t muted) {
        return static_cast<std::uint8_t>(std::floor(text * 0.56 + muted * 0.44 + 0.5));
    };
    return {channel(t.text.r, t.muted.r), channel(t.text.g, t.muted.g),
            channel(t.text.b, t.muted.b), channel(t.text.a, t.muted.a)};
}

} // namespace

void apply_menu_style(Style& style, const Theme& theme) {
    flatten(style);
    Spacing& s = style.spacing;
    s.item_spacing.x = 1.0f;
    s.button_padding = {7.0f, 3.0f};
    s.interact_size.y = 26.0f;
    WidgetStates& w = style.visuals.widgets;
    w.inactive.fg_stroke.color = calm_text(theme);
    w.hovered.fg_stroke.color = theme.text;
    w.hovered.weak_bg_fill = theme.subtle;
    w.open.fg_stroke.color = theme.accent_strong;
    w.open.weak_bg_fill = theme.accent_soft;
    for (WidgetVisuals* state : {&w.inactive, &w.hovered, &w.active, &w.open})
        state->rounding = 4.0f;
}

// Sets no text colours, unlike the menu style, so those of the incoming style stay in force.
void apply_control_style(Style& style, const Theme& theme) {
    flatten(style);
    Spacing& s = style.spacing;
    s.item_spacing.y = 2.0f;
    s.button_padding = {8.0f, 4.0f};
    s.interact_size.y = 28.0f;
    s.menu_margin = Margin::same(6.0f);
    s.menu_width = 232.0f;
    WidgetStates& w = style.visuals.widgets;
    w.hovered.weak_bg_fill = theme.accent_soft;
    w.open.weak_bg_fill = theme.accent_soft;
    // The other states keep the rounding they came with.
    w.hovered.rounding = 3.0f;
    Visuals& v = style.visuals;
    v.menu_rounding = 6.0f;
    v.window_fill = theme.raised;
    v.window_stroke = {1.0f, theme.border};
    v.popup_shadow = theme.dark
                         ? Shadow{{0.0f, 18.0f}, 44.0f, 0.0f, Color32::from_straight(0, 0, 0, 168)}
                         : Shadow{{0.0f, 14.0f}, 36.0f, 0.0f, Color32::from_straight(0, 0, 0, 36)};
}

} // namespace rudez
