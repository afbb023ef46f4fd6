#pragma once
// The companion editor window: a second native window, titled with the plug-in's name, that
// shows the insert plug-in's embedded editor through a hosted surface while one is attached,
// and closes the editor when the user closes the window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "player_kit/surface/hosted.hpp"
#include "player_shell/plugin_host.hpp"
#include "rudez/ui/context.hpp"
#include "vst3_host/editor/embedded.hpp"

namespace player_shell {

/// The window for an editor of a size, fitted to the monitor (none: 1368 × 805 of room).
struct CompanionWindowSize {
    rudez::Vec2 natural;   // the editor's size counted within 600..1700 × 340..1060
    float scale = 1.0f;    // 0.5..1: how much of the natural size the window opens at
    rudez::Vec2 inner;     // natural × scale
    rudez::Vec2 min_inner; // 0.6 × natural
};
[[nodiscard]] CompanionWindowSize companion_window_size(vst3_host::EditorSize editor,
                                                        std::optional<rudez::Vec2> monitor);

/// The window's identity: another plug-in name opens another window.
[[nodiscard]] rudez::Id companion_viewport_id(rudez::Id main_window, std::string_view name);
/// The identity of the program's main window.
inline const rudez::Id main_window_id = rudez::Id::make("player-main-window");

/// Once per frame, at the end of the main window's drawing: opens, sizes and titles the window
/// while the slot's embedded editor is attached, draws it, and closes the editor when the user
/// closed the window.
void show_companion_editor_window(PluginHostState& host, rudez::Context& ctx);

/// The window's contents for one frame; true when the window was asked to close (nothing is
/// drawn then).
bool show_companion_contents(rudez::Ui& root, rudez::CompanionWindow& surface, bool& first_show,
                             player_kit::SurfaceEditor& editor, std::uint8_t language,
                             rudez::Vec2 natural);

} // namespace player_shell
