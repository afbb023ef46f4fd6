#pragma once
// The small hardware of the stage instrument: chrome plates, screws, note lamps and the bass
// pickups. Pure drawing on a painter, positions already laid out by the neck view.

#include <rudez/ui/painter.hpp>

#include <span>

namespace player_kit {

/// A chrome plate: a nine-stop metal gradient across the width when `horizontal`, else down.
void paint_metal_plate(const rudez::Painter& painter, rudez::Rect rect, bool horizontal);
/// A screw head (or string ferrule) of radius `r` with its shadow and highlight.
void paint_stage_screw(const rudez::Painter& painter, rudez::Vec2 centre, float r);
/// A lit note lamp of radius `r`: three faint halos, the core and a white highlight.
void paint_stage_lamp(const rudez::Painter& painter, rudez::Color32 colour, rudez::Vec2 centre,
                      float r);
/// A bass pickup over the rectangle with two pole pieces at each string's height.
void paint_bass_pickup(const rudez::Painter& painter, rudez::Rect rect,
                       std::span<const float> string_y);

} // namespace player_kit
