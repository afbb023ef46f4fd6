/*
 * Converts in both directions between a small Theme of named colours and the much larger Style
 * that widgets draw with. Installing a theme maps it into a fresh Style, makes that the context's
 * style and stores the pair of theme and style as a StoredTheme in the context's temporary data.
 * Reading a theme back compares the live style with that stored snapshot, so later edits to the
 * style show up while values the style cannot express survive. With nothing stored, the theme is
 * derived from the style alone.
 */
#include "rudez/theme.hpp"

#include <cmath>
#include <limits>

namespace rudez {
namespace {

// The override colour wins when it is set. The mapping writes the theme's text into both places,
// so either one reads back the same value.
Color32 text_of(const Style& style) {
    return style.visuals.override_text_color.value_or(
        style.visuals.widgets.noninteractive.fg_stroke.color);
}

// Judges by the window rounding alone, which the mapping sets to 0 for a flat style and to 10
// otherwise. A style whose window rounding is set to 0 by hand therefore counts as flat as well.
bool is_flat(const Style& style) {
    return style.visuals.window_rounding == 0.0f;
}

float soft_share(bool dark) {
    return dark ? 0.14f : 0.08f;
}

// Starts from the stored theme and replaces a field just where its source in the live style
// differs from the snapshot. Deriving afresh would lose information: the mapping writes a blend of
// raised and accent into the hovered weak fill, so reading that back would not return the original
// subtle colour. The snapshot pointer must not be null.
Theme reconcile(const StoredTheme& stored, const Style& live) {
    const Style& snap = *stored.snapshot;
    // The stored colours belong to the other palette, so a field-by-field comparison would mix
    // dark and light values.
    if (live.visuals.dark_mode != snap.visuals.dark_mode)
        return derive_theme(live);
    const Visuals& lv = live.visuals;
    const Visuals& sv = snap.visuals;
    Theme t = stored.theme;
    const bool panel_changed = lv.panel_fill != sv.panel_fill;
    const bool faint_changed = lv.faint_bg_color != sv.faint_bg_color;
    if (panel_changed)
        t.background = lv.panel_fill;
    bool surface_recomputed = false;
    // The surface is the faint colour laid over the panel. A new panel colour therefore matters to
    // it when the faint colour lets the panel shine through, while an opaque faint colour hides
    // the change.
    if (faint_changed || (panel_changed && !lv.faint_bg_color.is_opaque())) {
        t.surface = lay_over(lv.panel_fill, lv.faint_bg_color);
        surface_recomputed = true;
    }
    if (lv.window_fill != sv.window_fill)
        t.raised = lv.window_fill;
    if (text_of(live) != text_of(snap))
        t.text = text_of(live);
    if (lv.weak_text_color != sv.weak_text_color)
        t.muted = lv.weak_text_color;
    if (lv.widgets.noninteractive.bg_stroke.color != sv.widgets.noninteractive.bg_stroke.color)
        t.border = lv.widgets.noninteractive.bg_stroke.color;
    // The soft accent is a blend of surface and accent, so it is recomputed when either changes.
    // This has to come after the surface has been settled above.
    if (lv.selection.bg_fill != sv.selection.bg_fill) {
        t.accent = lv.selection.bg_fill;
        t.accent_soft = mix(t.surface, t.accent, soft_share(t.dark));
    } else if (surface_recomputed) {
        t.accent_soft = mix(t.surface, t.accent, soft_share(t.dark));
    }
    if (lv.hyperlink_color != sv.hyperlink_color)
        t.accent_strong = lv.hyperlink_color;
    if (lv.selection.stroke.color != sv.selection.stroke.color)
        t.on_accent = lv.selection.stroke.color;
    if (lv.widgets.hovered.weak_bg_fill != sv.widgets.hovered.weak_bg_fill)
        t.subtle = lv.widgets.hovered.weak_bg_fill;
    if (lv.error_fg_color != sv.error_fg_color)
        t.danger = lv.error_fg_color;
    if (lv.warn_fg_color != sv.warn_fg_color)
        t.warning = lv.warn_fg_color;
    // A NaN never equals itself, so a broken animation time is always read again.
    if (!(live.animation_time == snap.animation_time))
        t.reduce_motion = live.animation_time <= 0.0f;
    return t;
}

// Installing and reading must use the same key, or the stored theme would not be found.
Id global_id() {
    return Id::make(global_theme_key);
}

} // namespace

Theme builtin_dark_theme() {
    Theme t;
    t.background = Color32::hex(0x0E0F14);
    t.surface = Color32::hex(0x15171E);
    t.raised = Color32::hex(0x1D202A);
    t.text = Color32::hex(0xF4F5FA);
    t.muted = Color32::hex(0x9CA2B2);
    t.border = Color32::hex(0x2D313F);
    t.accent = Color32::hex(0x4F5DF0);
    t.accent_strong = Color32::hex(0x94A3FF);
    t.on_accent = Color32::hex(0xFFFFFF);
    // Needs the surface and accent set above. For red, 21 × 0.86 + 79 × 0.14 = 29.12, rounded to
    // 29.
    t.accent_soft = mix(t.surface, t.accent, 0.14f);
    t.subtle = Color32::hex(0x262A36);
    t.danger = Color32::hex(0xFA786C);
    t.success = Color32::hex(0x34D399);
    t.warning = Color32::hex(0xFBBF24);
    t.reduce_motion = false;
    t.dark = true;
    t.comfortable = true;
    return t;
}

Theme builtin_light_theme() {
    Theme t;
    t.background = Color32::hex(0xF8F9FC);
    t.surface = Color32::hex(0xF0F2F7);
    t.raised = Color32::hex(0xFFFFFF);
    t.text = Color32::hex(0x17191F);
    t.muted = Color32::hex(0x5C616E);
    t.border = Color32::hex(0xDFE3EC);
    t.accent = Color32::hex(0x4353FF);
    t.accent_strong = Color32::hex(0x3442D4);
    t.on_accent = Color32::hex(0xFFFFFF);
    // The share is smaller than in the dark theme and equals the one soft_share gives for light
    // mode. Red becomes 240 × 0.92 + 67 × 0.08 = 226.16, so 226.
    t.accent_soft = mix(t.surface, t.accent, 0.08f);
    t.subtle = Color32::hex(0xE8EBF3);
    t.danger = Color32::hex(0xB91C1C);
    t.success = Color32::hex(0x0A7248);
    t.warning = Color32::hex(0xA44800);
    t.reduce_motion = false;
    t.dark = false;
    t.comfortable = true;
    return t;
}

// The built-in theme of the same mode is the base, and it supplies what is not read from the style
// here, such as the success colour.
Theme derive_theme(const Style& style) {
    const Visuals& v = style.visuals;
    Theme t = v.dark_mode ? builtin_dark_theme() : builtin_light_theme();
    t.background = v.panel_fill;
    t.surface = lay_over(v.panel_fill, v.faint_bg_color);
    t.raised = v.window_fill;
    t.text = text_of(style);
    t.muted = v.weak_text_color;
    t.border = v.widgets.noninteractive.bg_stroke.color;
    t.accent = v.selection.bg_fill;
    t.accent_strong = v.hyperlink_color;
    t.on_accent = v.selection.stroke.color;
    // Scaling a premultiplied colour makes it translucent, and laying it over the surface then
    // blends the two. With accent red 79, surface red 21 and a share of 0.14, the scaled accent
    // has red 11 and alpha 36, and the result is 18 + 11 = 29, the same as mix gives.
    t.accent_soft = lay_over(t.surface, scale(t.accent, soft_share(t.dark)));
    t.subtle = v.widgets.hovered.weak_bg_fill;
    t.danger = v.error_fg_color;
    t.warning = v.warn_fg_color;
    t.reduce_motion = style.animation_time <= 0.0f;
    // The mapping writes a height of 28 for comfortable and 24 for compact, so this threshold
    // recovers the flag.
    t.comfortable = style.spacing.interact_size.y >= 28.0f;
    return t;
}

namespace {

// Visuals are rebuilt from the defaults of the theme's mode, so earlier edits to them are dropped,
// apart from the text rendering that is carried across. Spacing, interaction and animation are
// changed in place, and fields not named here keep their values.
void apply_mapping(const Theme& t, Style& style, bool flat) {
    const TextRendering text_rendering = style.visuals.text_rendering;
    Visuals v = t.dark ? dark_visuals() : light_visuals();
    v.text_rendering = text_rendering;
    const float window_radius = flat ? 0.0f : 10.0f;
    const float widget_radius = flat ? 0.0f : 6.0f;
    const Color32 shadow = Color32::from_straight(0, 0, 0, t.dark ? 150 : 38);

    v.override_text_color = t.text;
    v.weak_text_color = t.muted;
    v.text_edit_bg_color = t.raised;
    v.panel_fill = t.background;
    v.window_fill = t.raised;
    v.extreme_bg_color = t.raised;
    v.faint_bg_color = t.surface;
    v.selection = {t.accent, {1.0f, t.on_accent}};
    v.hyperlink_color = t.accent_strong;
    v.warn_fg_color = t.warning;
    v.error_fg_color = t.danger;
    v.window_stroke = {1.0f, t.border};
    v.text_cursor = {1.5f, t.accent_strong};
    v.text_cursor_preview = {1.5f, t.accent_strong};
    v.focus_stroke = {1.0f, t.muted};
    v.window_rounding = window_radius;
    v.menu_rounding = window_radius;
    v.window_shadow = {{0.0f, 10.0f}, t.dark ? 36.0f : 30.0f, 0.0f, shadow};
    v.popup_shadow = {{0.0f, t.dark ? 14.0f : 10.0f}, t.dark ? 36.0f : 30.0f, 0.0f, shadow};
    v.interact_cursor_hand = false;
    v.slider_trailing_fill = true;
    v.numeric_color_mode = 0;

    WidgetStates& w = v.widgets;
    w.noninteractive.bg_stroke = {1.0f, t.border};
    w.noninteractive.fg_stroke = {1.0f, t.text};
    if (flat)
        w.noninteractive.rounding = 0.0f;
    w.inactive.bg_fill = t.surface;
    w.inactive.weak_bg_fill = mix(t.surface, t.subtle, 0.35f);
    w.inactive.bg_stroke = {1.0f, mix(t.surface, t.border, 0.55f)};
    w.inactive.fg_stroke = {1.25f, t.text};
    w.inactive.rounding = widget_radius;
    w.hovered.bg_fill = mix(t.surface, t.accent, t.dark ? 0.14f : 0.06f);
    w.hovered.weak_bg_fill = mix(t.raised, t.accent, t.dark ? 0.14f : 0.07f);
    w.hovered.bg_stroke = {1.0f, mix(t.border, t.accent, 0.55f)};
    w.hovered.fg_stroke = {1.5f, t.accent_strong};
    w.hovered.rounding = widget_radius;
    w.hovered.expansion = 0.0f;
    // Pressed and open controls look the same, so both states are filled from one block and cannot
    // drift apart.
    for (WidgetVisuals* pressed : {&w.active, &w.open}) {
        pressed->bg_fill = t.accent_soft;
        pressed->weak_bg_fill = t.accent_soft;
        pressed->bg_stroke = {1.0f, t.accent};
        pressed->fg_stroke = {1.5f, t.accent_strong};
        pressed->rounding = widget_radius;
        pressed->expansion = 0.0f;
    }
    style.visuals = v;

    Spacing& s = style.spacing;
    s.item_spacing = t.comfortable ? Vec2{8.0f, 8.0f} : Vec2{6.0f, 4.0f};
    s.button_padding = t.comfortable ? Vec2{10.0f, 5.0f} : Vec2{8.0f, 3.0f};
    s.interact_size.y = t.comfortable ? 28.0f : 24.0f;
    s.icon_width = t.comfortable ? 16.0f : 14.0f;
    s.icon_width_inner = t.comfortable ? 10.0f : 8.0f;
    s.icon_spacing = t.comfortable ? 8.0f : 6.0f;
    s.menu_margin = Margin::same(5.0f);
    s.slider_rail_height = 3.0f;
    style.interaction.tooltip_delay = 0.45f;
    s.scroll = ScrollStyle{.floating = true,
                           .bar_width = 10.0f,
                           .handle_min_length = 12.0f,
                           .bar_inner_margin = 4.0f,
                           .bar_outer_margin = 0.0f,
                           .floating_width = 2.0f,
                           .floating_allocated_width = 6.0f,
                           .dormant_background_opacity = 1.0f,
                           .active_background_opacity = 1.0f,
                           .interact_background_opacity = 0.6f,
                           .dormant_handle_opacity = 1.0f,
                           .active_handle_opacity = 1.0f,
                           .interact_handle_opacity = 0.6f,
                           .foreground_color = false};
    // An animation time of 0 is what derive_theme and reconcile read back as reduced motion, so
    // the flag survives the round trip through a Style.
    if (t.reduce_motion) {
        style.animation_time = 0.0f;
        style.scroll_animation = {std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
    } else {
        style.animation_time = 0.14f;
        style.scroll_animation = {1000.0f, 0.1f, 0.3f};
    }
}

} // namespace

// Changes the given style and nothing else: no context is touched and no StoredTheme is recorded.
// The style keeps its own flat or rounded shape.
void apply_theme_visuals(const Theme& theme, Style& style) {
    apply_mapping(theme, style, is_flat(style));
}

// Can be called every frame, because it returns early when the same theme is already in place.
// Otherwise it builds a new style, switches the context to the theme's mode and records what it
// installed.
void install_theme(const Theme& theme, Context& ctx, bool flat) {
    const std::shared_ptr<const Style> current = ctx.style();
    const StoredTheme* stored = ctx.data().get_temp<StoredTheme>(global_id());
    // The snapshot is compared by pointer. Once another style object has been put in place, the
    // theme is installed again even if the two styles hold equal values.
    if (ctx.dark_mode() == theme.dark && is_flat(*current) == flat && stored != nullptr &&
        stored->theme == theme && stored->snapshot == current)
        return;
    // The current style is shared and const, so the mapping works on a copy. A new object is also
    // what makes Context::run notice the change, since it compares style pointers.
    auto copy = std::make_shared<Style>(*current);
    apply_mapping(theme, *copy, flat);
    // Text keeps its rendering across the switch between dark and light.
    for (bool dark : {true, false}) {
        const auto other = ctx.style_of(dark);
        if (other->visuals.text_rendering != current->visuals.text_rendering) {
            auto updated = std::make_shared<Style>(*other);
            updated->visuals.text_rendering = current->visuals.text_rendering;
            ctx.set_style_of(dark, updated);
        }
    }
    ctx.set_dark_mode(theme.dark);
    ctx.set_style_of(theme.dark, copy);
    // Stores the very pointer that was just set as the style, which is what the early return above
    // tests on the next call.
    ctx.data().insert_temp<StoredTheme>(global_id(), StoredTheme{copy, theme});
}

// The nearest source wins: a theme scoped to this part of the interface, then the one installed in
// the context, then one derived from the style. The first two are reconciled with the style of
// this Ui, so local style edits count.
Theme theme_for_ui(const Ui& ui) {
    if (auto scoped = ui.find_tag<StoredTheme>(scoped_theme_tag))
        return reconcile(*scoped, ui.style());
    if (const StoredTheme* global = ui.ctx().data().get_temp<StoredTheme>(global_id()))
        return reconcile(*global, ui.style());
    return derive_theme(ui.style());
}

Theme theme_for_context(Context& ctx) {
    const auto style = ctx.style();
    if (const StoredTheme* global = ctx.data().get_temp<StoredTheme>(global_id()))
        return reconcile(*global, *style);
    return derive_theme(*style);
}

// The style becomes the snapshot that reconcile compares against and dereferences, so it must be
// non-null and should be the one the theme was mapped into.
std::shared_ptr<const StoredTheme> make_scoped_theme(const Theme& theme,
                                                     std::shared_ptr<const Style> style) {
    return std::make_shared<const StoredTheme>(StoredTheme{std::move(style), theme});
}

} // namespace rudez
