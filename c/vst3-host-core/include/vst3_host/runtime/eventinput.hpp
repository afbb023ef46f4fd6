#pragma once
// What a block brings for a hosted plug-in's event inputs, checked once before its first
// chunk: notes, events routed from another processor, and MIDI controllers, which VST3 turns
// into parameter changes through the plug-in's controller mapping.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "vst3_host/com/params.hpp"
#include "vst3_host/error.hpp"
#include "vst3_host/runtime/events.hpp"
#include "vst3_host/runtime/midimapping.hpp"
#include "vst3_host/runtime/topology.hpp"

namespace vst3_host {

/// A controller's address: kind 0 is a MIDI 1.0 controller (VST3 number 0..=129); kinds 1
/// and 2 a registered or assignable MIDI 2.0 controller with a 7-bit bank and index.
struct ControllerAddress {
    std::uint8_t kind = 0;
    std::uint8_t bank = 0;        // MIDI 2.0 only
    std::uint16_t controller = 0; // MIDI 1.0 number, or the MIDI 2.0 index in the low byte
    std::int32_t bus = 0;         // event input bus index
};

struct ControllerInput {
    std::uint64_t offset = 0; // frame in the block
    double value = 0;         // normalized, 0..=1
    ControllerAddress address;
    std::uint8_t channel = 0; // 0..=15
};

/// Where routed events come from: they must match the destination's rate and block.
struct RoutedSource {
    double sample_rate = 0;
    std::uint64_t frames = 0;
};

/// A block's event input.
struct EventInputRequest {
    std::span<const NoteInput> notes;
    std::span<const PendingEvent> routed;      // sorted by position
    std::optional<RoutedSource> routed_source; // present when events are routed
    std::span<const ControllerInput> controllers;
};

/// What the check needs to know of the instance.
struct EventInputState {
    bool processing = false;
    const std::vector<EventBusInfo>* selection = nullptr; // the selected inputs; null: none
    bool io_unchanged = false; // no I/O change since the last preparation
    double sample_rate = 0;
    std::size_t list_capacity = 0;
};

[[nodiscard]] std::expected<void, HostError> check_event_input(const EventInputState& state,
                                                               const EventInputRequest& request,
                                                               std::uint64_t frames) noexcept;

/// The block's controllers mapped to parameter changes in `changes`, whose reserved capacity
/// is the limit; sorted by parameter and offset, one per (parameter, offset), the earliest
/// controller record winning. Controllers of parameters that have an automation lane are left
/// out. Answers the mapping generation the changes were made under. Never allocates.
[[nodiscard]] std::expected<std::uint32_t, HostError>
map_controller_events(const MidiControllerMap* map, std::uint32_t current_generation,
                      std::span<const ControllerInput> controllers, std::uint64_t frames,
                      std::span<const AutomationLane> lanes,
                      std::vector<ControllerChange>& changes) noexcept;

} // namespace vst3_host
