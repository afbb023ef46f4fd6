/*
 * Checks how colour palettes turn into toolkit styles and back again. Most tests install a palette
 * on a harness context, open a frame, and compare the theme read from a Ui or from the context
 * with the palette or a hand-built expectation. Nested scopes then change their own copy of the
 * style or carry a tagged theme, which shows what a region inherits and what stays outside it. The
 * last tests skip the harness and apply control and menu styles straight to Style values, so there
 * the order of the apply calls decides the result.
 */
#include "rudez/styles.hpp"
#include "rudez/theme.hpp"
#include "rudez/ui/harness.hpp"

#include <imgui.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace rudez {
namespace {

// Runs f inside a single frame with empty input. A Ui exists just for the length of a frame, so
// checks that need one have to happen inside the callback.
void in_frame(Harness& h, const std::function<void(Ui&)>& f) {
    h.frame({}, f);
}

// The soft accents agree with a blend of accent into surface, at 14 % in the dark palette and 8 %
// in the light one. Dark red: 21 + (79 − 21) × 0.14 = 29.12, giving 0x1D. Light red: 240 − (240 −
// 67) × 0.08 = 226.16, giving 0xE2.
TEST(Theme, BuiltinPalettes) {
    EXPECT_EQ(builtin_dark_theme().accent_soft, Color32::hex(0x1D213B));
    EXPECT_EQ(builtin_light_theme().accent_soft, Color32::hex(0xE2E5F8));
    EXPECT_TRUE(builtin_dark_theme().dark);
    EXPECT_FALSE(builtin_light_theme().dark);
    EXPECT_TRUE(builtin_light_theme().comfortable);
    EXPECT_FALSE(builtin_dark_theme().reduce_motion);
}

TEST(Theme, BuiltinPaletteColours) {
    struct Row {
        const char* field;
        // A pointer to member lets one row read the same field from both palettes, so a dark and a
        // light value can't be checked against different fields.
        Color32 Theme::*member;
        std::uint32_t dark, light;
    };
    const Row rows[] = {
        {"background", &Theme::background, 0x0E0F14, 0xF8F9FC},
        {"surface", &Theme::surface, 0x15171E, 0xF0F2F7},
        {"raised", &Theme::raised, 0x1D202A, 0xFFFFFF},
        {"text", &Theme::text, 0xF4F5FA, 0x17191F},
        {"muted", &Theme::muted, 0x9CA2B2, 0x5C616E},
        {"border", &Theme::border, 0x2D313F, 0xDFE3EC},
        {"accent", &Theme::accent, 0x4F5DF0, 0x4353FF},
        {"accent_strong", &Theme::accent_strong, 0x94A3FF, 0x3442D4},
        {"on_accent", &Theme::on_accent, 0xFFFFFF, 0xFFFFFF},
        {"subtle", &Theme::subtle, 0x262A36, 0xE8EBF3},
        {"danger", &Theme::danger, 0xFA786C, 0xB91C1C},
        {"success", &Theme::success, 0x34D399, 0x0A7248},
        {"warning", &Theme::warning, 0xFBBF24, 0xA44800},
    };
    const Theme dark = builtin_dark_theme();
    const Theme light = builtin_light_theme();
    for (const Row& r : rows) {
        EXPECT_EQ(dark.*r.member, Color32::hex(r.dark)) << r.field;
        EXPECT_EQ(light.*r.member, Color32::hex(r.light)) << r.field;
        EXPECT_EQ((dark.*r.member).a, 255) << r.field << ": every colour is opaque";
    }
}

// With nothing installed, the theme has to come from the style's own colours. Success is compared
// with a fixed value, the same one the built-in dark palette holds, while background, accent and
// surface are compared with the live style.
TEST(Theme, WithoutAnInstallItIsDerivedFromTheStyle) {
    Harness h;
    in_frame(h, [](Ui& ui) {
        const Theme t = theme_for_ui(ui);
        EXPECT_EQ(t.background, ui.style().visuals.panel_fill);
        EXPECT_EQ(t.success, Color32::hex(0x34D399));
        EXPECT_TRUE(t.dark);
        EXPECT_FALSE(t.comfortable); // the toolkit's default controls are 18 points high
        EXPECT_EQ(t.accent, ui.style().visuals.selection.bg_fill);
        // The surface is a composite: the faint fill may be translucent, so it is laid over the
        // panel fill instead of being taken as it is.
        EXPECT_EQ(t.surface,
                  lay_over(ui.style().visuals.panel_fill, ui.style().visuals.faint_bg_color));
    });
    // The context lookup works outside a frame too, and must agree with what the context's style
    // says.
    EXPECT_EQ(theme_for_context(h.ctx()).background, h.ctx().style()->visuals.panel_fill);
}

// The whole Theme is compared, including fields that a fresh derivation could get wrong. The light
// accent_soft is one: a 14 % mix, as the region tests use, would give red 216, where the palette
// holds 226.
TEST(Theme, InstalledPaletteReadsBackExactly) {
    for (const Theme& palette : {builtin_dark_theme(), builtin_light_theme()}) {
        // A new harness for each palette keeps the first install from influencing the second.
        Harness h;
        install_theme(palette, h.ctx(), true);
        in_frame(h, [&](Ui& ui) { EXPECT_EQ(theme_for_ui(ui), palette); });
        EXPECT_EQ(theme_for_context(h.ctx()), palette);
        EXPECT_EQ(h.ctx().dark_mode(), palette.dark);
    }
}

// Edits to a region's style must win over the installed palette, field by field, and must end with
// the region.
TEST(Theme, RegionStyleChangesShowThrough) {
    Harness h;
    const Theme dark = builtin_dark_theme();
    install_theme(dark, h.ctx(), true);
    const Color32 red = Color32::opaque(255, 0, 0);
    in_frame(h, [&](Ui& ui) {
        ui.scope({}, [&](Ui& region) {
            region.style_mut().visuals.selection.bg_fill = red;
            const Theme t = theme_for_ui(region);
            EXPECT_EQ(t.accent, red);
            // accent_soft isn't a style colour of its own here; it is mixed again from the
            // unchanged surface and the new accent.
            EXPECT_EQ(t.accent_soft, mix(dark.surface, red, 0.14f));
            EXPECT_EQ(t.text, dark.text);
        });
        // Back in the parent, the accent is the installed one, so the scope edited its own style
        // and not the shared one.
        EXPECT_EQ(theme_for_ui(ui).accent, dark.accent);
        ui.scope({}, [&](Ui& region) {
            // A translucent faint background over a new panel fill: surface and accent_soft follow.
            region.style_mut().visuals.panel_fill = Color32::hex(0x202020);
            // The colour is premultiplied with alpha 16, so each channel becomes about 8 + 32 ×
            // 239/255 = 38 over the 0x20 panel. Reading the fill without laying it over the panel
            // would give a nearly black surface.
            region.style_mut().visuals.faint_bg_color = {8, 8, 8, 16};
            const Theme t = theme_for_ui(region);
            EXPECT_EQ(t.background, Color32::hex(0x202020));
            EXPECT_EQ(t.surface, lay_over(Color32::hex(0x202020), {8, 8, 8, 16}));
            EXPECT_EQ(t.accent_soft, mix(t.surface, dark.accent, 0.14f));
        });
        ui.scope({}, [&](Ui& region) {
            // Zero animation time is how a style expresses reduced motion, so the flag is read
            // back from the time.
            region.style_mut().animation_time = 0.0f;
            EXPECT_TRUE(theme_for_ui(region).reduce_motion);
            region.style_mut().animation_time = std::nanf("");
            EXPECT_FALSE(theme_for_ui(region).reduce_motion); // NaN ≤ 0 is false
            region.style_mut().visuals.dark_mode = false;     // another mode: derived afresh
            EXPECT_FALSE(theme_for_ui(region).dark);
            // Success didn't change in the region's style, yet it must switch to the light
            // palette's value. Keeping the installed dark theme after a mode change would leave
            // the dark green here.
            EXPECT_EQ(theme_for_ui(region).success, builtin_light_theme().success);
        });
    });
}

// One style colour changed in a region: the theme colour it maps to follows, and so do the
// colours made from it (the surface from the panel and faint fills, accent_soft from the surface
// and the accent); every other colour stays as installed.
TEST(Theme, EachRegionStyleColourShowsThroughAsItsOwnThemeColour) {
    const Theme dark = builtin_dark_theme();
    const Color32 probe = Color32::hex(0x3A7F21);
    const Color32 glaze{8, 8, 8, 16}; // a translucent faint fill
    const Color32 panel = Color32::hex(0x202020);
    // Each row pairs a style edit with the same edit expressed on the expected theme. A new
    // mapping needs both halves, otherwise the comparison of whole themes fails.
    struct Row {
        const char* name;
        std::function<void(Visuals&)> change;
        std::function<void(Theme&)> follows;
    };
    // Reads surface and accent from the theme it is given, so a row must set those before calling
    // it; called first, it would mix the old colours.
    const auto soft = [](Theme& t) { t.accent_soft = mix(t.surface, t.accent, 0.14f); };
    const Row rows[] = {
        {"panel fill, opaque faint fill", [&](Visuals& v) { v.panel_fill = probe; },
         [&](Theme& t) { t.background = probe; }}, // the opaque faint fill hides the panel
        {"opaque faint fill", [&](Visuals& v) { v.faint_bg_color = probe; },
         [&](Theme& t) {
             t.surface = probe;
             soft(t);
         }},
        {"translucent faint fill", [&](Visuals& v) { v.faint_bg_color = glaze; },
         [&](Theme& t) {
             // The panel keeps its installed colour in this row, so the glaze is composited over
             // the dark background. The later row that changes both fills must use the new panel
             // instead.
             t.surface = lay_over(dark.background, glaze);
             soft(t);
         }},
        {"panel fill under a translucent faint fill",
         [&](Visuals& v) {
             v.panel_fill = panel;
             v.faint_bg_color = glaze;
         },
         [&](Theme& t) {
             t.background = panel;
             t.surface = lay_over(panel, glaze);
             soft(t);
         }},
        {"window fill", [&](Visuals& v) { v.window_fill = probe; },
         [&](Theme& t) { t.raised = probe; }},
        {"text", [&](Visuals& v) { v.override_text_color = probe; },
         [&](Theme& t) { t.text = probe; }},
        {"weak text", [&](Visuals& v) { v.weak_text_color = probe; },
         [&](Theme& t) { t.muted = probe; }},
        {"border", [&](Visuals& v) { v.widgets.noninteractive.bg_stroke.color = probe; },
         [&](Theme& t) { t.border = probe; }},
        {"selection", [&](Visuals& v) { v.selection.bg_fill = probe; },
         [&](Theme& t) {
             t.accent = probe;
             soft(t);
         }},
        {"hyperlink", [&](Visuals& v) { v.hyperlink_color = probe; },
         [&](Theme& t) { t.accent_strong = probe; }},
        {"selection stroke", [&](Visuals& v) { v.selection.stroke.color = probe; },
         [&](Theme& t) { t.on_accent = probe; }},
        {"hovered weak fill", [&](Visuals& v) { v.widgets.hovered.weak_bg_fill = probe; },
         [&](Theme& t) { t.subtle = probe; }},
        {"error", [&](Visuals& v) { v.error_fg_color = probe; },
         [&](Theme& t) { t.danger = probe; }},
        {"warning", [&](Visuals& v) { v.warn_fg_color = probe; },
         [&](Theme& t) { t.warning = probe; }},
    };
    Harness h;
    install_theme(dark, h.ctx(), true);
    in_frame(h, [&](Ui& ui) {
        for (const Row& r : rows) {
            // A scope per row throws the edit away afterwards. Without it the changes would pile
            // up and later rows would differ from the installed theme in more than their own
            // colour.
            ui.scope({}, [&](Ui& region) {
                r.change(region.style_mut().visuals);
                // Starting from the full installed theme means a colour that moves when it
                // shouldn't fails the row as well.
                Theme want = dark;
                r.follows(want);
                EXPECT_EQ(theme_for_ui(region), want) << r.name;
            });
        }
    });
}

// The lookup walks outwards through enclosing regions: a tag on a reaches d three levels further
// in, until a closer tag on b takes over.
TEST(Theme, ScopedThemesNestAndTheNearestWins) {
    Harness h;
    install_theme(builtin_dark_theme(), h.ctx(), true);
    Theme outer = builtin_dark_theme();
    outer.accent = Color32::hex(0x00FF00);
    Theme inner = builtin_dark_theme();
    inner.accent = Color32::hex(0x0000FF);
    in_frame(h, [&](Ui& ui) {
        ui.scope({}, [&](Ui& a) {
            a.set_tag<StoredTheme>(scoped_theme_tag, make_scoped_theme(outer, a.style_ptr()));
            a.scope({}, [&](Ui& b) {
                // This branch runs before b gets its own tag, so its descendants still find the
                // outer theme on a.
                b.scope({}, [&](Ui& c) {
                    c.scope({}, [&](Ui& d) { EXPECT_EQ(theme_for_ui(d).accent, outer.accent); });
                });
                // Tagging b after its first child has closed affects just the children opened from
                // here on.
                b.set_tag<StoredTheme>(scoped_theme_tag, make_scoped_theme(inner, b.style_ptr()));
                b.scope({}, [&](Ui& c) { EXPECT_EQ(theme_for_ui(c).accent, inner.accent); });
            });
        });
        // Neither tag leaks out of the scope that holds it, so the root still sees the installed
        // palette.
        EXPECT_EQ(theme_for_ui(ui).accent, builtin_dark_theme().accent);
    });
}

TEST(Theme, InstallIsIdempotentAndSwitchesMode) {
    Harness h;
    install_theme(builtin_dark_theme(), h.ctx(), true);
    // The style handle is kept so that the later checks compare identity; equal contents in a new
    // object would not pass.
    const auto installed = h.ctx().style();
    install_theme(builtin_dark_theme(), h.ctx(), true);
    EXPECT_EQ(h.ctx().style(), installed); // same object
    install_theme(builtin_light_theme(), h.ctx(), true);
    EXPECT_FALSE(h.ctx().dark_mode());
    EXPECT_NE(h.ctx().style(), installed);
    EXPECT_EQ(h.ctx().style()->visuals.panel_fill, Color32::hex(0xF8F9FC));
    // The dark style keeps what was installed for it.
    EXPECT_EQ(h.ctx().style_of(true), installed);
}

TEST(Theme, TextRenderingIsCopiedToBothModes) {
    Harness h;
    // Starts as a copy of the current style, so hinting is the one setting that differs from the
    // harness default.
    auto custom = std::make_shared<Style>(*h.ctx().style());
    custom->visuals.text_rendering.hinting = false;
    // The harness starts in dark mode, so this custom style is the current one when the light
    // palette is installed. Its text rendering must then reach the light style and survive in the
    // dark one.
    h.ctx().set_style_of(true, custom);
    install_theme(builtin_light_theme(), h.ctx(), true);
    EXPECT_FALSE(h.ctx().style_of(false)->visuals.text_rendering.hinting);
    EXPECT_FALSE(h.ctx().style_of(true)->visuals.text_rendering.hinting);
}

TEST(Theme, FlatnessOfCorners) {
    struct Case {
        bool flat;
        float window, widget;
    };
    for (const Case c : {Case{true, 0.0f, 0.0f}, Case{false, 10.0f, 6.0f}}) {
        Harness h;
        // Read before the install, because a theme with rounded corners is expected to leave this
        // rounding as the toolkit had it, while a flat one sets it to zero.
        const float default_noninteractive =
            h.ctx().style()->visuals.widgets.noninteractive.rounding;
        install_theme(builtin_dark_theme(), h.ctx(), c.flat);
        const Visuals& v = h.ctx().style()->visuals;
        EXPECT_EQ(v.window_rounding, c.window);
        EXPECT_EQ(v.menu_rounding, c.window);
        for (const WidgetVisuals* w :
             {&v.widgets.inactive, &v.widgets.hovered, &v.widgets.active, &v.widgets.open})
            EXPECT_EQ(w->rounding, c.widget);
        EXPECT_EQ(v.widgets.noninteractive.rounding, c.flat ? 0.0f : default_noninteractive);
        // Re-installing with the other flatness is not a no-op.
        const auto before = h.ctx().style();
        // The palette is unchanged, so flatness must be part of the comparison that decides
        // whether an install can be skipped.
        install_theme(builtin_dark_theme(), h.ctx(), !c.flat);
        EXPECT_NE(h.ctx().style(), before);
    }
}

// Applies themes directly to Style values, then derives them back. Comfort and reduced motion are
// not stored as flags in the style: they have to survive as a control height and an animation
// time.
TEST(Theme, MappingOfSpacingAndMotion) {
    Theme compact = builtin_dark_theme();
    compact.comfortable = false;
    compact.reduce_motion = true;
    // The light start makes the dark_mode check below mean something, since the dark theme has to
    // overwrite it.
    Style style = Style::light();
    apply_theme_visuals(compact, style);
    EXPECT_EQ(style.spacing.item_spacing, (Vec2{6.0f, 4.0f}));
    EXPECT_EQ(style.spacing.button_padding, (Vec2{8.0f, 3.0f}));
    EXPECT_EQ(style.spacing.interact_size, (Vec2{40.0f, 24.0f})); // width kept
    EXPECT_EQ(style.animation_time, 0.0f);
    EXPECT_EQ(style.scroll_animation.duration_max, 0.0f);
    EXPECT_TRUE(style.visuals.dark_mode);
    EXPECT_EQ(style.visuals.window_rounding, 10.0f); // the light default was not flat
    EXPECT_EQ(style.interaction.tooltip_delay, 0.45f);
    EXPECT_EQ(style.spacing.scroll.bar_width, 10.0f);
    // A height of 24 reads back as compact, just as the toolkit's 18 does; the comfortable theme
    // below writes 28.
    EXPECT_EQ(derive_theme(style).comfortable, false);
    EXPECT_TRUE(derive_theme(style).reduce_motion);

    Style comfortable = Style::dark();
    apply_theme_visuals(builtin_dark_theme(), comfortable);
    EXPECT_EQ(comfortable.spacing.interact_size.y, 28.0f);
    EXPECT_EQ(comfortable.animation_time, 0.14f);
    EXPECT_EQ(comfortable.visuals.widgets.hovered.fg_stroke,
              (Stroke{1.5f, Color32::hex(0x94A3FF)}));
    EXPECT_EQ(comfortable.visuals.window_shadow.color.a, 150);
    // The accent is scaled to 14 % opacity and laid over the surface. Red: 79 × 0.14 is about 11
    // at alpha 36, plus 21 × 219/255, about 18, gives 29, or 0x1D.
    EXPECT_EQ(derive_theme(comfortable).accent_soft,
              lay_over(Color32::hex(0x15171E), scale(Color32::hex(0x4F5DF0), 0.14f)));
}

TEST(Theme, ToolkitWidgetsGetTheStyle) {
    Harness h;
    install_theme(builtin_light_theme(), h.ctx(), true);
    h.frame({}, [](Ui&) {});
    // ImGui's current context is global, so the frame lock is held while this test swaps it and
    // reads the style.
    std::lock_guard lock(Context::frame_lock());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(h.ctx().imgui());
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_EQ(style.WindowRounding, 0.0f);
    // The ImGui window background takes the palette's raised colour, 0xFFFFFF, and not its
    // background, 0xF8F9FC. ImGui keeps straight alpha, hence the packing helper.
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_WindowBg]),
              to_straight_packed(Color32::hex(0xFFFFFF)));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Text]),
              to_straight_packed(Color32::hex(0x17191F)));
    // Puts the earlier context back before the lock is released. The EXPECT checks above don't
    // return early, so this line is reached even when one of them fails.
    ImGui::SetCurrentContext(previous);
}

TEST(ControlStyles, MenuRowsAndPopupsWhateverTheDensity) {
    for (bool comfortable : {true, false}) {
        Theme t = builtin_dark_theme();
        t.comfortable = comfortable;
        Style s = Style::dark();
        apply_theme_visuals(t, s);
        // Must follow apply_theme_visuals, which sets a height of 24 for the compact theme; the
        // control style then brings it to 28 for both densities.
        apply_control_style(s, t);
        EXPECT_EQ(s.spacing.interact_size.y, 28.0f);
        EXPECT_EQ(s.spacing.menu_width, 232.0f);
        EXPECT_EQ(s.visuals.menu_rounding, 6.0f);
        EXPECT_EQ(s.spacing.item_spacing.y, 2.0f);
        EXPECT_EQ(s.spacing.menu_margin, Margin::same(6.0f));
        EXPECT_EQ(s.visuals.widgets.hovered.rounding, 3.0f);
        EXPECT_EQ(s.visuals.widgets.hovered.weak_bg_fill, t.accent_soft);
        EXPECT_EQ(s.visuals.widgets.inactive.weak_bg_fill, Color32::transparent());
        EXPECT_EQ(s.visuals.widgets.hovered.bg_stroke.width, 0.0f);
    }
}

TEST(ControlStyles, PopupShadowIsDeeperInTheDark) {
    Style dark = Style::dark(), light = Style::light();
    // Applied without apply_theme_visuals first, so the shadow has to follow from the theme passed
    // in and the control style alone.
    apply_control_style(dark, builtin_dark_theme());
    apply_control_style(light, builtin_light_theme());
    EXPECT_EQ(dark.visuals.popup_shadow,
              (Shadow{{0.0f, 18.0f}, 44.0f, 0.0f, Color32::from_straight(0, 0, 0, 168)}));
    EXPECT_EQ(light.visuals.popup_shadow,
              (Shadow{{0.0f, 14.0f}, 36.0f, 0.0f, Color32::from_straight(0, 0, 0, 36)}));
}

TEST(ControlStyles, MenuBarButtons) {
    const Theme t = builtin_dark_theme();
    Style s = Style::dark();
    apply_theme_visuals(t, s);
    // Runs on top of the theme's visuals and replaces some of them: the comfortable height of 28
    // becomes 26, for instance.
    apply_menu_style(s, t);
    const WidgetStates& w = s.visuals.widgets;
    EXPECT_EQ(w.hovered.weak_bg_fill, t.subtle);
    EXPECT_EQ(w.hovered.bg_stroke.width, 0.0f); // no outline
    EXPECT_EQ(w.open.weak_bg_fill, t.accent_soft);
    EXPECT_EQ(w.open.fg_stroke.color, t.accent_strong);
    EXPECT_EQ(w.hovered.fg_stroke.color, t.text);
    // floor(text × 0.56 + muted × 0.44 + 0.5): #F4F5FA and #9CA2B2.
    EXPECT_EQ(w.inactive.fg_stroke.color, Color32::opaque(0xCD, 0xD0, 0xDA));
    EXPECT_EQ(s.spacing.interact_size.y, 26.0f);
    EXPECT_EQ(s.spacing.button_padding, (Vec2{7.0f, 3.0f}));
    EXPECT_EQ(s.spacing.item_spacing.x, 1.0f);
    for (const WidgetVisuals* v : {&w.inactive, &w.hovered, &w.active, &w.open})
        EXPECT_EQ(v->rounding, 4.0f);
}

} // namespace
} // namespace rudez
