/*
 * Builds the dark and light styles from one shared table of text styles and two sets of visuals.
 * The two sets use the same stroke widths and shadow shapes and differ in their colours and the
 * dark_mode flag. Each call returns a fresh Style, and what is not assigned here, such as spacing,
 * keeps its default.
 */
#include "rudez/ui/style.hpp"

namespace rudez {
namespace {

Color32 grey(std::uint8_t v) {
    return Color32::opaque(v, v, v);
}

// The keys are looked up by name: Ui::label asks for "body" and Ui::button for "button". Renaming
// one makes that lookup fall back to a default FontId.
std::map<std::string, TextStyle> default_text_styles() {
    return {
        {"small", {proportional_family, 10.0f}},  {"body", {proportional_family, 14.0f}},
        {"button", {proportional_family, 14.0f}}, {"heading", {proportional_family, 18.0f}},
        {"monospace", {monospace_family, 13.0f}},
    };
}

} // namespace

Visuals dark_visuals() {
    Visuals v;
    v.dark_mode = true;
    v.weak_text_color = grey(140);
    v.hyperlink_color = Color32::opaque(90, 170, 255);
    v.faint_bg_color = Color32::from_straight(5, 5, 5, 0); // no striping by default
    v.extreme_bg_color = grey(10);
    v.code_bg_color = grey(64);
    v.warn_fg_color = Color32::opaque(255, 143, 0);
    v.error_fg_color = Color32::opaque(255, 0, 0);
    v.window_fill = grey(27);
    v.panel_fill = grey(27);
    // Equals extreme_bg_color in both themes but is set separately, so changing one leaves the
    // other.
    v.text_edit_bg_color = grey(10);
    v.window_stroke = {1.0f, grey(60)};
    v.window_shadow = {{10.0f, 20.0f}, 15.0f, 0.0f, Color32::from_straight(0, 0, 0, 96)};
    v.popup_shadow = {{6.0f, 10.0f}, 8.0f, 0.0f, Color32::from_straight(0, 0, 0, 96)};
    // These initialisers are positional, so swapping the two greys or the two strokes would still
    // compile.
    v.widgets.noninteractive = {grey(27),          grey(27), {1.0f, grey(60)},
                                {1.0f, grey(140)}, 2.0f,     0.0f};
    v.widgets.inactive = {grey(60), grey(60), {0.0f, {}}, {1.0f, grey(180)}, 2.0f, 0.0f};
    v.widgets.hovered = {grey(70), grey(70), {1.0f, grey(150)}, {1.5f, grey(240)}, 3.0f, 1.0f};
    v.widgets.active = {grey(55), grey(55), {1.0f, grey(255)}, {2.0f, grey(255)}, 2.0f, 1.0f};
    // The one dark state whose two fills differ; the light theme uses 220 for both.
    v.widgets.open = {grey(27), grey(45), {1.0f, grey(60)}, {1.0f, grey(210)}, 2.0f, 0.0f};
    v.selection = {Color32::opaque(0, 92, 128), {1.0f, Color32::opaque(192, 222, 255)}};
    v.text_cursor = {2.0f, Color32::opaque(192, 222, 255)};
    // Copies the stroke, so it has to follow the assignment above.
    v.text_cursor_preview = v.text_cursor;
    // The hyperlink colour at about half opacity (128 of 255); the light theme pairs its own two
    // the same way.
    v.focus_stroke = {2.0f, Color32::from_straight(90, 170, 255, 128)};
    return v;
}

// Assigns the same fields as dark_visuals. A field added to just one of them would keep its
// Visuals default in the other.
Visuals light_visuals() {
    Visuals v;
    v.dark_mode = false;
    v.weak_text_color = grey(110);
    v.hyperlink_color = Color32::opaque(0, 104, 212);
    v.faint_bg_color = Color32::from_straight(5, 5, 5, 0);
    v.extreme_bg_color = grey(255);
    v.code_bg_color = grey(230);
    v.warn_fg_color = Color32::opaque(204, 102, 0);
    v.error_fg_color = Color32::opaque(204, 0, 0);
    v.window_fill = grey(248);
    v.panel_fill = grey(248);
    v.text_edit_bg_color = grey(255);
    v.window_stroke = {1.0f, grey(190)};
    v.window_shadow = {{10.0f, 20.0f}, 15.0f, 0.0f, Color32::from_straight(0, 0, 0, 25)};
    v.popup_shadow = {{6.0f, 10.0f}, 8.0f, 0.0f, Color32::from_straight(0, 0, 0, 25)};
    v.widgets.noninteractive = {grey(248),        grey(248), {1.0f, grey(190)},
                                {1.0f, grey(80)}, 2.0f,      0.0f};
    v.widgets.inactive = {grey(230), grey(230), {0.0f, {}}, {1.0f, grey(60)}, 2.0f, 0.0f};
    // Feedback darkens here, from 230 at rest to 220 hovered and 165 active, while the dark theme
    // goes from 60 up to 70 and then down to 55.
    v.widgets.hovered = {grey(220), grey(220), {1.0f, grey(105)}, {1.5f, grey(0)}, 3.0f, 1.0f};
    v.widgets.active = {grey(165), grey(165), {1.0f, grey(0)}, {2.0f, grey(0)}, 2.0f, 1.0f};
    v.widgets.open = {grey(220), grey(220), {1.0f, grey(160)}, {1.0f, grey(0)}, 2.0f, 0.0f};
    v.selection = {Color32::opaque(144, 209, 255), {1.0f, Color32::opaque(0, 83, 125)}};
    v.text_cursor = {2.0f, Color32::opaque(0, 83, 125)};
    v.text_cursor_preview = v.text_cursor;
    v.focus_stroke = {2.0f, Color32::from_straight(0, 104, 212, 128)};
    return v;
}

Style Style::dark() {
    Style s;
    s.text_styles = default_text_styles();
    s.visuals = dark_visuals();
    return s;
}

Style Style::light() {
    Style s;
    s.text_styles = default_text_styles();
    s.visuals = light_visuals();
    return s;
}

} // namespace rudez
