#pragma once
// The gesture panel: a touch pad with a brass puck; across is the take's density, upward its
// effort.

#include "player_kit/panel/view.hpp"

#include <rudez/ui/ui.hpp>

namespace player_kit {

void show_gesture_panel(rudez::Ui& ui, rudez::Rect rect, const PlayerView& view, EditState& edit,
                        UiAction& action);

/// Where the pad and its value area lie in a panel.
struct GestureGeometry {
    rudez::Rect content; // cl, ct, cr, cb
    rudez::Rect pad;     // px0, py0, px1, py1
    float puck_radius = 0.0f;
    float inset = 0.0f; // e: the value area is the pad shrunk by it
    bool small = false;
    float label_size = 12.5f;
    float label_band = 19.0f;
};
/// The layout for a panel rectangle, given the widths of the "space" and "busy" labels.
GestureGeometry gesture_geometry(rudez::Rect rect, float space_width, float busy_width) noexcept;

/// Density and effort at a pointer position, each clamped to 0..=1.
struct PadValue {
    float density = 0.0f;
    float effort = 0.0f;
};
PadValue gesture_value_at(const GestureGeometry& g, rudez::Vec2 pointer) noexcept;

} // namespace player_kit
