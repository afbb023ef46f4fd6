#pragma once
// The instrument area, the secondary pane of the player: the stage above, and below it a band
// that shows either the playing-style face (mood dial, gesture pad, phrasing and technique
// panels) or, while the role's voice panel is open, the sound face.

#include "player_kit/panel/view.hpp"
#include "player_kit/stage/action.hpp"

#include <rudez/ui/context.hpp>
#include <rudez/ui/ui.hpp>

namespace player_kit {

void show_instrument_area(rudez::Ui& ui, const PlayerView& view, EditState& edit, UiAction& action);

/// The lower band's height for an area `h` points high.
float instrument_band_height(float h) noexcept;

/// The stage's input for this frame.
StageInput stage_input(const PlayerView& view, const EditState& edit);

/// The key of a role's voice panel flag (the sound face is shown while it is set).
rudez::Id voice_panel_id(rudez::Context& ctx, std::uint8_t role);
/// A temporary flag of the data store; false when absent or of another type.
bool load_panel_flag(rudez::Context& ctx, rudez::Id id);
/// Opens or closes a role's voice panel; closing drops the sound panel's cached program list.
void toggle_voice_panel_section(rudez::Context& ctx, std::uint8_t role, bool open);

} // namespace player_kit
