#pragma once
// The technique panel: the take's hand position as four choices beside a pickup-selector lever.

#include "player_kit/panel/view.hpp"

#include <rudez/ui/ui.hpp>

#include <array>
#include <string_view>

namespace player_kit {

/// The text keys of the four choices, rows 0 to 3 (the row is the hand value).
inline constexpr std::array<std::string_view, 4> technique_keys{"natural", "kick", "mute",
                                                                "connect"};

void show_technique_panel(rudez::Ui& ui, rudez::Rect rect, const PlayerView& view, EditState& edit,
                          UiAction& action);

/// The row a lever press or drag at `y` points to, for content starting at `top` with rows
/// `step` points high: 0 above the track, 3 below it.
int technique_row_at(float y, float top, float step) noexcept;

} // namespace player_kit
