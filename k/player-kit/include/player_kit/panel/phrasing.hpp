#pragma once
// The phrasing panel of the playing-style face: two balance sliders over the take's tone
// shaping (balance and ring), and the heading painter the playing-style panels share.

#include "player_kit/panel/view.hpp"

#include <rudez/ui/ui.hpp>

#include <string_view>

namespace player_kit {

/// A panel heading centred in `rect` between two hairlines, each with a dot in its middle.
void paint_panel_heading(rudez::Ui& ui, rudez::Rect rect, std::string_view text,
                         rudez::Color32 colour, bool dark);

void show_phrasing_panel(rudez::Ui& ui, rudez::Rect rect, const PlayerView& view, EditState& edit,
                         UiAction& action);

/// Where a press on a slider puts its value: along the track from `xs` over `length` points,
/// clamped; a click in the label strip jumps to 1 right of the row's centre, else to 0.
float phrasing_value_at(float x, float xs, float length, bool label_strip_click,
                        float row_centre) noexcept;

} // namespace player_kit
