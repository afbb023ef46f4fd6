#pragma once
// The slim style drawer under the mood dial: names the take's style and opens the style popup.

#include "player_kit/panel/view.hpp"

#include <rudez/ui/ui.hpp>

#include <string>

namespace player_kit {

void show_style_drawer(rudez::Ui& ui, rudez::Rect rect, const PlayerView& view,
                       const EditState& edit, UiAction& action);

/// The label the drawer shows: the take's own style, else its scene's, else "Style".
std::string style_drawer_text(const PlayerView& view, const player::Settings& settings);

} // namespace player_kit
