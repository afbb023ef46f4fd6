#pragma once
// Renders one block of stereo audio through a hosted plug-in, in place: the block is cut into
// chunks no longer than the prepared block, each carrying its sample-accurate parameter
// changes, notes and transport. The real-time entry only tries the plug-in's lock and never
// allocates; the blocking entry, for offline renders, waits for the lock.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "vst3_host/com/params.hpp"
#include "vst3_host/error.hpp"
#include "vst3_host/runtime/buses.hpp"
#include "vst3_host/runtime/clock.hpp"
#include "vst3_host/runtime/eventinput.hpp"
#include "vst3_host/runtime/events.hpp"
#include "vst3_host/runtime/instance.hpp"

namespace vst3_host {

/// Below this wet amount the dry input is mixed back in.
inline constexpr float full_wet = 0.9999f;

/// What the insert passes with each block.
struct InsertRenderContext {
    std::span<const NoteInput> notes;
    std::span<const AutomationLane> lanes;
    TransportSettings transport;
};

enum class RenderStatus : std::uint8_t { processed = 0, skipped = 1, busy = 2 };

struct RenderOutcome {
    RenderStatus status = RenderStatus::skipped;
    std::size_t replaced_samples = 0; // non-finite output samples written as 0
};

/// Everything one block brings to the chunk loop.
struct ProcessRequest {
    std::optional<RoutedSource> routed_source;
    std::span<const PendingEvent> routed; // sorted by position
    std::span<const ControllerInput> controllers;
    TransportSettings transport;
    std::span<const NoteInput> notes;
    std::span<const AutomationLane> lanes;
    SidechainInput sidechain;
};

/// Audio thread: `dry_left` and `dry_right` are the caller's scratch for a partial wet mix (may
/// be empty, then no mix).
[[nodiscard]] std::expected<RenderOutcome, HostError>
render_plugin_block(const SharedPlugin& shared, std::span<float> left, std::span<float> right,
                    std::span<float> dry_left, std::span<float> dry_right,
                    const InsertRenderContext& context) noexcept;
/// Offline renders: waits for the lock; copies the dry input itself when mixing. Answers the
/// replaced samples.
[[nodiscard]] std::expected<std::size_t, HostError>
render_plugin_block_blocking(const SharedPlugin& shared, std::span<float> left,
                             std::span<float> right, const InsertRenderContext& context);
/// The stereo entry on a locked instance, with the output capture bracket.
[[nodiscard]] std::expected<std::size_t, HostError>
render_stereo_block(HostedPlugin& plugin, std::span<float> left, std::span<float> right,
                    const InsertRenderContext& context) noexcept;
/// The chunk loop; `left` and `right` hold at least `frames` samples.
[[nodiscard]] std::expected<std::size_t, HostError>
render_chunks(HostedPlugin& plugin, std::uint64_t frames, const ProcessRequest& request,
              std::span<float> left, std::span<float> right) noexcept;
[[nodiscard]] std::expected<void, HostError>
check_processing_ready(const HostedPlugin& plugin) noexcept;

} // namespace vst3_host
