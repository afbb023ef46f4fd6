#pragma once
// What the plug-in asks of the controller, each called with the controller holder's lock held:
// an engine stream at the host's rate once the session has its take ready, the open document as
// the host's saved state, and a saved state applied as the open performance.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "player/stream/render.hpp"
#include "player_kit/status_line.hpp"
#include "player_shell/controller.hpp"
#include "rudez/ui/context.hpp"
#include "rudez/ui/ui.hpp"

namespace player_shell {

/// The longest the host's preparation waits for the session's take and its instruments.
inline constexpr std::chrono::milliseconds plugin_stream_wait{20'000};

/// Waits (at most `wait` in all) while the session prepares a take, then opens a stream at the
/// rate and waits until the take's instruments and program are published to it; none when the
/// take the session holds is not the one last asked for, the rate is refused or the
/// instruments could not be prepared in time (the session then keeps its previous stream).
[[nodiscard]] std::optional<player::StreamConsumer>
open_plugin_stream(PlayerController& controller, std::uint32_t sample_rate,
                   std::chrono::milliseconds wait = plugin_stream_wait);

/// The open document's JSON, the volume included; none when the document does not validate.
[[nodiscard]] std::optional<std::string> encode_plugin_state(PlayerController& controller);

/// Whether the bytes are a document that the controller took as its open performance; a
/// document that waits for the session's take is awaited (as long as a stream would be).
[[nodiscard]] bool load_plugin_state(PlayerController& controller,
                                     std::span<const std::uint8_t> bytes);

/// The host's appearance byte as the editor passes it on.
inline constexpr std::uint8_t host_appearance_light = 0;
inline constexpr std::uint8_t host_appearance_dark = 1;
inline constexpr std::uint8_t host_appearance_unchanged = 2;

/// Prepares an editor's context: on its first frame the interface's language, fonts and theme;
/// then the host's appearance, the one given (when not unchanged) or else the one kept from
/// before, if any.
void apply_editor_context(PlayerController& controller, rudez::Context& ctx, bool first_frame,
                          std::uint8_t host_appearance);

/// What one editor frame reports to the plug-in.
struct EditorInterfaceResult {
    /// Bit 0: the host is to read the parameter values again (the Volume changed by something
    /// other than the user's own gesture, such as undo or an opened file).
    std::uint8_t changed = 0;
    bool level_changed = false; // the user set the Volume in this frame
    float level = 0.0f;         // the output level as the interface left it
};
inline constexpr std::uint8_t editor_values_changed = 1;

/// The player's interface for one editor frame (pass): the toolbar panel and the panels, in
/// host mode. A pass the toolkit discards reports nothing; what it saw is reported by the pass
/// that stays.
EditorInterfaceResult run_editor_interface(PlayerController& controller, rudez::Ui& ui);
/// The same with another body in place of the player's panels.
EditorInterfaceResult run_editor_interface(PlayerController& controller, rudez::Ui& ui,
                                           const player_kit::PlayerBody& body);

} // namespace player_shell
