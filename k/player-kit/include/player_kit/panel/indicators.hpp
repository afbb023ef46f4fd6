#pragma once
// The painters that frame and label the player body: the rack frame, the product badge, the
// indicator cluster of the transport band and the session strip shown inside a plug-in host.

#include "player_kit/panel/view.hpp"

#include <rudez/ui/ui.hpp>

#include <cstdint>
#include <string>

namespace player_kit {

/// Paints the body's frame and returns the inner rectangle [x0 + 14, y0 + 1, x1 − 14, y1 − 1].
rudez::Rect paint_rack_frame(rudez::Ui& ui, rudez::Rect rect, bool dark);
void show_product_badge(rudez::Ui& ui, rudez::Rect rect, const PlayerView& view);
void show_indicators(rudez::Ui& ui, rudez::Rect rect, const PlayerView& view);
void show_session_strip(rudez::Ui& ui, rudez::Rect rect, const PlayerView& view);

/// The translated name of the view's instrument role.
std::string_view instrument_label(const PlayerView& view) noexcept;
/// The colour of the session strip's lamp and status text.
rudez::Color32 session_status_colour(const PlayerView& view) noexcept;
/// The strip's third column: the bar counter with a prepared score, else "thinking".
std::string session_position_text(const PlayerView& view);

} // namespace player_kit
