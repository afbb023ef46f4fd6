#pragma once
// Which parameters of a hosted plug-in each MIDI controller drives, as its edit controller
// answers once when the mapping is prepared. The table is built on the preparing thread and
// never changed afterwards, so the render thread reads it without locking; a plug-in that
// reports new assignments, an I/O change or a reload gets a new table.

#include <compare>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vst3/vst.hpp"
#include "vst3_host/error.hpp"

namespace vst3_host {

/// The largest assignment limit a mapping configuration may name.
inline constexpr std::uint64_t max_midi_assignment_limit = 2147483647;
/// Channels asked per event input bus, whatever the bus declares.
inline constexpr std::uint8_t max_event_bus_channels = 16;
/// VST3 controller numbers of MIDI 1.0: 0..=127 control changes, 128 channel aftertouch, 129
/// pitch bend.
inline constexpr std::uint16_t midi1_controller_numbers = 130;
/// The parameter id that names no parameter.
inline constexpr vst3::ParamID no_parameter = 0xFFFFFFFF;

/// What the host asks to map.
struct MidiMappingConfig {
    std::vector<std::uint32_t> event_input_buses; // sorted before use; no repeats
    std::uint64_t assignment_limit = 0;           // at most max_midi_assignment_limit
    friend bool operator==(const MidiMappingConfig&, const MidiMappingConfig&) = default;
};

enum class ControllerKind : std::uint8_t { midi1 = 0, midi2_registered = 1, midi2_assignable = 2 };

/// A controller address in 32 bits: byte 0 the kind; for MIDI 1.0 the controller number in
/// bytes 2 and 3; for MIDI 2.0 the bank in byte 1 and the index in byte 2.
struct ControllerKey {
    std::uint32_t bits = 0;

    [[nodiscard]] static constexpr ControllerKey midi1(std::uint16_t number) noexcept {
        return {static_cast<std::uint32_t>(number) << 16};
    }
    [[nodiscard]] static constexpr ControllerKey midi2(bool registered, std::uint8_t bank,
                                                       std::uint8_t index) noexcept {
        const std::uint32_t kind = registered ? 1 : 2;
        return {kind | static_cast<std::uint32_t>(bank) << 8 |
                static_cast<std::uint32_t>(index) << 16};
    }
    [[nodiscard]] constexpr std::uint8_t kind() const noexcept { return bits & 0xFF; }
    [[nodiscard]] constexpr std::uint16_t number() const noexcept {
        return static_cast<std::uint16_t>(bits >> 16);
    }
    [[nodiscard]] constexpr std::uint8_t bank() const noexcept { return (bits >> 8) & 0xFF; }
    [[nodiscard]] constexpr std::uint8_t index() const noexcept { return (bits >> 16) & 0xFF; }
    /// MIDI 1.0: byte 1 clear and a number below 130; MIDI 2.0: bank and index below 128.
    [[nodiscard]] bool valid() const noexcept;
    /// The table order of keys: kind, then number, or bank and index.
    [[nodiscard]] std::strong_ordering order(ControllerKey other) const noexcept;
    friend bool operator==(ControllerKey, ControllerKey) = default;
};

struct MidiAssignment {
    ControllerKey key;
    std::uint32_t bus = 0;
    std::uint8_t channel = 0; // 0..=15
    vst3::ParamID parameter = 0;
    friend bool operator==(const MidiAssignment&, const MidiAssignment&) = default;
};

/// One configured event input bus as the plug-in describes it.
struct EventInputBus {
    std::uint32_t bus = 0;
    std::uint8_t channels = 0; // the bus's channel count, at most 16
    friend bool operator==(const EventInputBus&, const EventInputBus&) = default;
};

class MidiControllerMap {
public:
    MidiControllerMap() = default;

    [[nodiscard]] const MidiMappingConfig& config() const noexcept { return config_; }
    /// Sorted by bus, channel, key and parameter; no two equal.
    [[nodiscard]] std::span<const MidiAssignment> assignments() const noexcept {
        return assignments_;
    }
    [[nodiscard]] std::size_t distinct_parameters() const noexcept { return distinct_; }
    /// The handler's MIDI-assignment count when the table was built.
    [[nodiscard]] std::uint32_t layout_generation() const noexcept { return generation_; }

private:
    friend std::expected<MidiControllerMap, HostError>
    build_midi_controller_map(vst3::IComponent& component, vst3::FUnknown* controller,
                              const MidiMappingConfig& config,
                              std::uint32_t layout_generation) noexcept;
    MidiMappingConfig config_;
    std::vector<MidiAssignment> assignments_;
    std::size_t distinct_ = 0;
    std::uint32_t generation_ = 0;
};

/// The table of `controller` (none: an empty table) for the configured event input buses of
/// `component`. Interface references it takes are released before it returns.
[[nodiscard]] std::expected<MidiControllerMap, HostError>
build_midi_controller_map(vst3::IComponent& component, vst3::FUnknown* controller,
                          const MidiMappingConfig& config,
                          std::uint32_t layout_generation) noexcept;

/// Describes event input bus `index`, also checking that it exists and is an event input.
[[nodiscard]] std::expected<EventInputBus, HostError>
event_input_bus_info(vst3::IComponent& component, std::uint32_t index) noexcept;

/// Appends one assignment; one on a bus the table does not hold is skipped. `buses` is in
/// ascending bus order.
[[nodiscard]] std::expected<void, HostError>
add_midi_assignment(std::vector<MidiAssignment>& assignments, std::span<const EventInputBus> buses,
                    std::uint64_t limit, std::int64_t bus, std::int64_t channel, ControllerKey key,
                    vst3::ParamID parameter) noexcept;

/// The IMidiMapping question loop: every channel of every bus, every MIDI 1.0 controller.
[[nodiscard]] std::expected<void, HostError>
scan_midi_mapping(vst3::IMidiMapping& mapping, std::span<const EventInputBus> buses,
                  std::vector<MidiAssignment>& assignments, std::uint64_t limit) noexcept;

/// The assignments of one controller address, in parameter-id order; empty when none.
[[nodiscard]] std::span<const MidiAssignment> find_midi_assignments(const MidiControllerMap& map,
                                                                    ControllerKey key,
                                                                    std::uint32_t bus,
                                                                    std::uint8_t channel) noexcept;

/// One mapped controller value for one parameter, within one block.
struct ControllerChange {
    std::uint64_t position = 0; // frame in the block
    double value = 0;           // normalized, 0..=1
    std::uint64_t sequence = 0; // index of the controller event it came from
    vst3::ParamID parameter = 0;
    friend bool operator==(const ControllerChange&, const ControllerChange&) = default;
};

/// Given changes sorted by parameter, position and sequence, keeps one change per parameter
/// and position: the one from the earliest controller event. Never allocates.
void dedup_controller_changes(std::vector<ControllerChange>& changes) noexcept;

} // namespace vst3_host
