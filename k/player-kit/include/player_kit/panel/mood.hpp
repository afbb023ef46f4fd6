#pragma once
// The mood dial of the playing-style face: one of the take's three scenes on a three-detent
// rotary dial, each detent labelled with its mood word; the style drawer sits under it.

#include "player_kit/panel/view.hpp"

#include <rudez/ui/ui.hpp>

#include <array>
#include <string_view>

namespace player_kit {

/// The text key of each mood index 0 to 2.
inline constexpr std::array<std::string_view, 3> mood_keys{"warm", "lilt", "lift"};

void show_mood_dial(rudez::Ui& ui, rudez::Rect rect, const PlayerView& view, EditState& edit,
                    UiAction& action);

/// Switches the take to scene `index` (0..=2) of the view's defaults: its density and effort
/// follow the scene's pad position. Returns false for an index without a scene.
bool choose_scene(const PlayerView& view, EditState& edit, std::size_t index);

/// One dragged frame of the dial's continuous position: 20 points right or up per detent.
float drag_detent(float position, float dx, float dy) noexcept;

/// The dial's radius for a dial area `height` high and `width` wide.
float mood_dial_radius(float height, float width) noexcept;

} // namespace player_kit
