#pragma once
// The hardware-look band across the top of the player body: the product badge, play/stop, a
// new take, the A/B take lever, the tempo display, the indicator cluster and the output knob
// with its level ring. It edits the tempo, level and take index of the edit state in place and
// reports the user's intent through the frame's action.

#include "player_kit/panel/view.hpp"

#include <rudez/ui/ui.hpp>

#include <string>

namespace player_kit {

void show_transport_panel(rudez::Ui& ui, rudez::Rect rect, const PlayerView& view, EditState& edit,
                          UiAction& action);

/// The tempo shown: the host's, rounded, while following a host that reports one; else the
/// edit state's.
std::uint16_t shown_tempo(const PlayerView& view, const EditState& edit) noexcept;
/// Three characters, right-aligned with spaces.
std::string tempo_digits(std::uint16_t tempo);
/// One dragged frame of the tempo well, kept within the tempos a chart may have.
float drag_tempo(float value, float dx, float dy) noexcept;
/// One dragged frame of the output knob.
float drag_level(float level, float dx, float dy) noexcept;
/// How many of the 17 level-ring dots are lit.
int lit_level_dots(float level, bool audio_available) noexcept;
/// The hover text of the follow-host area: "{host}   {tempo:.2} BPM".
std::string follow_host_text(const PlayerView& view);

/// Removes this frame's presses of `key` made without modifiers and returns how many.
int take_plain_presses(rudez::Context& ctx, rudez::Key key);

} // namespace player_kit
