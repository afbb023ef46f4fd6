#pragma once
// The plug-in's editor view. The view draws nothing itself: `attached` opens an editor frame
// whose thread runs the player's interface, either in an X11 child window of the host's window
// or on a frame surface the host lends. The view keeps the logical size and content scale,
// passes size, scale and focus changes on, negotiates sizes with the host, and delivers the
// editor's queued parameter edits on the host's thread (from a 16 ms run-loop timer and from
// every view method).

#include <cstdint>
#include <memory>

#include "player_vst/plugin.hpp"
#include "vst3/gui.hpp"

namespace player_vst {

inline constexpr std::uint32_t default_editor_width = 1080; // logical pixels
inline constexpr std::uint32_t default_editor_height = 670; // logical pixels
inline constexpr std::uint32_t min_editor_width = 800;      // logical pixels
inline constexpr std::uint32_t min_editor_height = 548;     // logical pixels
inline constexpr std::uint32_t max_editor_side = 8192;      // physical pixels
inline constexpr std::uint64_t max_editor_pixels = 16'777'216;
inline constexpr vst3::uint64 view_timer_interval_ms = 16;

/// The scale a physical size is made with: the factor limited to 0.5..=4, 1 when not finite.
[[nodiscard]] float view_scale(float factor) noexcept;
/// logical × scale to the nearest integer (halves away from zero), at least 1, saturated to
/// 32 bits.
[[nodiscard]] std::uint32_t physical_side(std::uint32_t logical, float scale) noexcept;
/// physical / scale, rounded and limited in the same way.
[[nodiscard]] std::uint32_t logical_side(std::uint32_t physical, float scale) noexcept;

/// The body of createView: a new view (one reference) for the name "editor", registered with the
/// hub; null for any other name or while the hub is shut down.
[[nodiscard]] vst3::IPlugView* create_editor_view(const SharedController& shared,
                                                  const std::shared_ptr<EditorHub>& hub,
                                                  const char* name) noexcept;

} // namespace player_vst
