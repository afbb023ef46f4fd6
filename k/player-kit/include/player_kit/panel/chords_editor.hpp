#pragma once
// The chord chart editor, the primary pane of the player body: a glass screen whose top row
// holds the title, the chart field, the apply-or-selection button and the note-detail switch,
// and whose rest is the performance display. Typing changes nothing until the chart is applied
// (Enter or the button), which hands code 10 to the controller.

#include "player_kit/panel/view.hpp"

#include <rudez/ui/ui.hpp>

#include <string>

namespace player_kit {

void show_chords_editor(rudez::Ui& ui, const PlayerView& view, EditState& edit, UiAction& action);
/// Draws the switch at the right end of `rect`, toggles the flag on click and returns `rect`
/// without its right 42 points.
rudez::Rect show_note_detail_switch(rudez::Ui& ui, rudez::Rect rect, const PlayerView& view);

/// The edited text differs from the applied one (white space at either end does not count).
bool chart_dirty(const EditState& edit) noexcept;
/// The screen's margin for a pane h points high.
float chords_margin(float h) noexcept;
/// The apply-or-range button's caption.
std::string apply_button_caption(const PlayerView& view, const EditState& edit);
/// The length of the longest prefix of `text` that holds at most `limit` bytes and ends on a
/// character boundary (a byte that starts no well-formed UTF-8 sequence counts as a character).
std::size_t chart_limit_bytes(std::string_view text, std::size_t limit) noexcept;

} // namespace player_kit
