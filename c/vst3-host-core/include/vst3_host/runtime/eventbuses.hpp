#pragma once
// Which event buses of a hosted plug-in are used, their activation during preparation, and
// the capture of what the plug-in sends back from process (events and parameter changes),
// collected per rendered block. Configuration and activation run on the preparing thread;
// the block steps run on the rendering thread and never allocate.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "vst3/vst.hpp"
#include "vst3_host/com/params.hpp"
#include "vst3_host/com/ptr.hpp"
#include "vst3_host/error.hpp"
#include "vst3_host/runtime/outputevents.hpp"
#include "vst3_host/runtime/topology.hpp"

namespace vst3_host {

/// The largest capacity a capture configuration may name.
inline constexpr std::uint64_t max_capture_capacity = 2147483647;

/// Sorted ascending; a repeated index is "VST3 event input bus {} is selected more than once".
[[nodiscard]] std::expected<std::vector<std::uint32_t>, HostError>
check_event_input_selection(std::vector<std::uint32_t> selection);

/// Activates event input 0 when the plug-in has one; the answers are not looked at.
void activate_first_event_input(vst3::IComponent& component) noexcept;

/// The selected event buses of a direction (all of them without a selection), in the order
/// taken.
[[nodiscard]] std::expected<std::vector<EventBusInfo>, HostError>
read_event_buses(vst3::IComponent& component, vst3::BusDirection direction,
                 const std::vector<std::uint32_t>* selection);
[[nodiscard]] std::expected<void, HostError>
activate_event_buses(vst3::IComponent& component, vst3::BusDirection direction,
                     const std::vector<std::uint32_t>* selection);

struct EventCaptureConfig {
    std::vector<std::uint32_t> output_buses; // event output bus indices
    std::uint64_t events = 0;                // output list entries; nonzero exactly with buses
    std::uint64_t data_bytes = 0;            // data-event payload bytes
    std::uint64_t text_units = 0;            // UTF-16 units of texts
    std::uint64_t parameter_queues = 0;      // output parameter queues; both or neither zero
    std::uint64_t parameter_points = 0;      // output parameter points
};

enum class CaptureState : std::uint8_t { empty = 0, completed = 1, off = 2 };

struct EventCapture {
    CaptureState state = CaptureState::off;
    std::uint64_t frames = 0; // of the completed block
    EventCaptureConfig config;
    ComPtr<OutputEventList> events;            // when output buses are selected
    ComPtr<OutputParameterChanges> parameters; // when parameter capacities are given
};

/// What one process call writes into.
struct CaptureTargets {
    vst3::IEventList* events = nullptr;
    vst3::IParameterChanges* parameters = nullptr;
};

[[nodiscard]] std::expected<EventCapture, HostError>
configure_event_capture(EventCaptureConfig config);
void reset_event_capture(EventCapture& capture) noexcept;
[[nodiscard]] std::expected<void, HostError>
activate_event_capture_buses(const EventCapture& capture, vst3::IComponent& component);
[[nodiscard]] std::expected<void, HostError>
install_event_capture_buses(EventCapture& capture, vst3::IComponent& component);
[[nodiscard]] std::expected<CaptureTargets, HostError>
begin_event_capture_block(EventCapture& capture, std::uint64_t start, std::int32_t frames) noexcept;
[[nodiscard]] std::expected<void, HostError>
complete_event_capture_block(EventCapture& capture, std::uint64_t frames) noexcept;

} // namespace vst3_host
