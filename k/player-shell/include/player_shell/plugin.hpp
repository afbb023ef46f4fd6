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
#include "player_shell/controller.hpp"

namespace player_shell {

/// The longest the host's preparation waits for the session's first take.
inline constexpr std::chrono::milliseconds plugin_stream_wait{20'000};

/// Waits (at most `wait`) while the session prepares a take, then opens a stream at the rate;
/// none when the take the session holds is not the one last asked for, or the rate is refused.
[[nodiscard]] std::optional<player::StreamConsumer>
open_plugin_stream(PlayerController& controller, std::uint32_t sample_rate,
                   std::chrono::milliseconds wait = plugin_stream_wait);

/// The open document's JSON, the volume included; none when the document does not validate.
[[nodiscard]] std::optional<std::string> encode_plugin_state(PlayerController& controller);

/// Whether the bytes are a document that the controller took as its open performance; a
/// document that waits for the session's take is awaited (as long as a stream would be).
[[nodiscard]] bool load_plugin_state(PlayerController& controller,
                                     std::span<const std::uint8_t> bytes);

} // namespace player_shell
