#pragma once
// The insert plug-in panel of the standalone's sound face: an open-editor button, a display
// that names the hosted plug-in (or its state) and chooses another, and a bypass button. Each
// control only asks: it emits the plug-in choice action for the application to carry out.

#include "player_kit/panel/view.hpp"

#include <rudez/ui/ui.hpp>

#include <string>

namespace player_kit {

/// The plug-in choices the panel emits as the payload of code 26.
inline constexpr std::uint8_t open_editor_choice = 0;
inline constexpr std::uint8_t choose_plugin_choice = 1;
inline constexpr std::uint8_t toggle_bypass_choice = 3;

/// Draws the panel; without a slot summary its three controls are drawn disabled.
void show_plugin_insert_panel(rudez::Ui& ui, rudez::Rect rect, const PlayerView& view,
                              UiAction& action);

/// The display's two texts and their colour for a summary (none: no plug-in host).
struct InsertDisplay {
    std::string caption_key;
    bool caption_amber = false;
    std::string main_text;
    bool main_amber = false; // else green
};
/// `attention`: the display is hovered or keyboard-focused.
InsertDisplay insert_display(const PlayerView& view, const std::optional<InsertSlotSummary>& slot,
                             bool attention);

} // namespace player_kit
