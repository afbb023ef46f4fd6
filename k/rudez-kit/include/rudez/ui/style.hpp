#pragma once
// The look and spacing of regions. A Style is immutable once shared: regions hold it by
// shared pointer, and a region that changes its style copies it first, so a snapshot taken
// by anyone stays what it was.

#include "rudez/ui/color.hpp"
#include "rudez/ui/geometry.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace rudez {

struct Stroke {
    float width = 0.0f; // points
    Color32 color;
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct Shadow {
    Vec2 offset;         // points
    float blur = 0.0f;   // points
    float spread = 0.0f; // points
    Color32 color;
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

/// The look of widgets in one interaction state.
struct WidgetVisuals {
    Color32 bg_fill;        // fill of filled widgets (buttons' calm fill is weak_bg_fill)
    Color32 weak_bg_fill;   // fill of widgets that are filled only in some states
    Stroke bg_stroke;       // outline
    Stroke fg_stroke;       // text and glyph colour
    float rounding = 2.0f;  // corner radius, points
    float expansion = 0.0f; // grows the widget's painted rect, points
    friend bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

struct WidgetStates {
    WidgetVisuals noninteractive; // labels, separators, frames
    WidgetVisuals inactive;       // interactive, neither hovered nor pressed
    WidgetVisuals hovered;
    WidgetVisuals active; // pressed or dragged
    WidgetVisuals open;   // an open menu or combo box
    friend bool operator==(const WidgetStates&, const WidgetStates&) = default;
};

struct Selection {
    Color32 bg_fill;
    Stroke stroke;
    friend bool operator==(const Selection&, const Selection&) = default;
};

/// How text is turned into glyphs. Kept from the current style when a theme is applied.
struct TextRendering {
    std::uint8_t alpha_mode = 0;      // 0 gamma-correct blend, 1 linear, 2 by the value below
    std::optional<float> alpha_gamma; // for mode 2
    float weight_boost = 0.0f;        // extra stroke weight of small text, points
    bool hinting = true;
    bool subpixel_positioning = true;
    friend bool operator==(const TextRendering&, const TextRendering&) = default;
};

struct Visuals {
    bool dark_mode = true;
    std::optional<Color32> override_text_color;
    Color32 weak_text_color;
    Color32 hyperlink_color;
    Color32 faint_bg_color;   // striping and faint backgrounds (may be translucent)
    Color32 extreme_bg_color; // text fields and plots
    Color32 code_bg_color;
    Color32 warn_fg_color;
    Color32 error_fg_color;
    Color32 window_fill;
    Color32 panel_fill;
    Color32 text_edit_bg_color;
    Stroke window_stroke;
    Shadow window_shadow;
    Shadow popup_shadow;
    float window_rounding = 6.0f; // the same radius at all four corners, points
    float menu_rounding = 6.0f;
    WidgetStates widgets;
    Selection selection;
    Stroke text_cursor;                // width and colour of the text cursor
    Stroke text_cursor_preview;        // follows the text cursor (insertion marker of drags)
    Stroke focus_stroke;               // 2 points in translucent blue by default
    float text_cursor_blink_on = 0.5f; // seconds
    float text_cursor_blink_off = 0.5f;
    float resize_corner_size = 12.0f;
    float disabled_alpha = 0.5f;       // fading of disabled widgets
    bool interact_cursor_hand = false; // show a hand over interactive widgets
    bool slider_trailing_fill = false;
    bool striped = false;
    bool indent_has_left_vline = true;
    std::uint8_t numeric_color_mode = 1; // 0 plain, 1 by the value below
    float numeric_color_value = 0.75f;
    TextRendering text_rendering;
    friend bool operator==(const Visuals&, const Visuals&) = default;
};

struct Margin {
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
    static constexpr Margin same(float v) noexcept { return {v, v, v, v}; }
    friend bool operator==(const Margin&, const Margin&) = default;
};

struct ScrollStyle {
    bool floating = true;
    float bar_width = 6.0f;
    float handle_min_length = 12.0f;
    float bar_inner_margin = 4.0f;
    float bar_outer_margin = 0.0f;
    float floating_width = 2.0f;
    float floating_allocated_width = 0.0f;
    float dormant_background_opacity = 0.0f;
    float active_background_opacity = 0.4f;
    float interact_background_opacity = 0.7f;
    float dormant_handle_opacity = 0.0f;
    float active_handle_opacity = 0.6f;
    float interact_handle_opacity = 1.0f;
    bool foreground_color = true;
    friend bool operator==(const ScrollStyle&, const ScrollStyle&) = default;
};

struct Spacing {
    Vec2 item_spacing{8.0f, 3.0f};
    Vec2 button_padding{4.0f, 1.0f};
    Margin window_margin = Margin::same(6.0f);
    Margin menu_margin = Margin::same(6.0f);
    Vec2 interact_size{40.0f, 18.0f}; // minimum size of interactive widgets
    float indent = 18.0f;
    float slider_width = 100.0f;
    float slider_rail_height = 8.0f;
    float text_edit_width = 280.0f;
    float icon_width = 14.0f;
    float icon_width_inner = 8.0f;
    float icon_spacing = 4.0f;
    float menu_width = 400.0f;
    float tooltip_width = 500.0f;
    ScrollStyle scroll;
    friend bool operator==(const Spacing&, const Spacing&) = default;
};

struct Interaction {
    float tooltip_delay = 0.5f; // seconds
    float resize_grab_radius_side = 5.0f;
    bool selectable_labels = true;
    friend bool operator==(const Interaction&, const Interaction&) = default;
};

/// A named text style: body, button, heading, small, monospace.
struct TextStyle {
    std::string family; // a font family registered with the context's fonts
    float size = 14.0f; // points
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct ScrollAnimation {
    float points_per_second = 1000.0f; // 0 jumps
    float duration_min = 0.1f;         // seconds
    float duration_max = 0.3f;
    friend bool operator==(const ScrollAnimation&, const ScrollAnimation&) = default;
};

struct Style {
    std::map<std::string, TextStyle>
        text_styles; // "body", "button", "heading", "small", "monospace"
    std::optional<std::string> override_font_family;
    Spacing spacing;
    Interaction interaction;
    Visuals visuals;
    float animation_time = 1.0f / 12.0f; // seconds
    ScrollAnimation scroll_animation;

    /// The toolkit's own defaults.
    static Style dark();
    static Style light();
    friend bool operator==(const Style&, const Style&) = default;
};

inline constexpr const char* proportional_family = "proportional";
inline constexpr const char* monospace_family = "monospace";

/// The toolkit's default visuals, which a theme resets to before applying itself.
Visuals dark_visuals();
Visuals light_visuals();

} // namespace rudez
