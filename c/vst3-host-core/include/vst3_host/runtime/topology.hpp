#pragma once
// Which audio buses of a hosted plug-in the host feeds, with which speaker arrangement and
// channel count: decided on the preparing thread each time the plug-in is prepared.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vst3/vst.hpp"
#include "vst3_host/error.hpp"

namespace vst3_host {

/// Neither mode accepts more audio buses per direction.
inline constexpr std::int32_t max_audio_buses = 16;
/// The widest bus the default mode feeds.
inline constexpr std::uint64_t max_default_bus_channels = 8;
/// The widest bus the requested mode accepts from getBusInfo.
inline constexpr std::int32_t max_requested_bus_channels = 64;

struct TopologyBus {
    std::uint64_t channels = 0;
    bool active = false;
    friend bool operator==(const TopologyBus&, const TopologyBus&) = default;
};

/// One entry per plug-in bus of each direction, in bus index order.
struct BusTopology {
    std::vector<TopologyBus> inputs;
    std::vector<TopologyBus> outputs;
    friend bool operator==(const BusTopology&, const BusTopology&) = default;
};

struct SidechainRequest {
    bool requested = false;
    std::uint32_t bus = 0; // auxiliary input bus index
};

struct RequestedBus {
    std::optional<vst3::SpeakerArrangement> arrangement;
    std::uint32_t bus = 0;
    friend bool operator==(const RequestedBus&, const RequestedBus&) = default;
};

/// A layout named by plug-in bus index; negotiation fills in the arrangements left open.
struct AudioLayoutRequest {
    std::vector<RequestedBus> inputs;
    std::vector<RequestedBus> outputs;
};

struct AudioBusInfo {
    std::optional<vst3::SpeakerArrangement> arrangement; // absent when getBusArrangement fails
    std::string name;
    std::int64_t channels = 0;
    std::int32_t bus = 0;
    std::uint8_t bus_type = 0; // 0 main, 1 auxiliary
    bool default_active = false;
    bool control_voltage = false;
};

struct BusSnapshot {
    std::vector<AudioBusInfo> inputs;
    std::vector<AudioBusInfo> outputs;
};

/// One event bus of a plug-in, as the output event list's bus table holds it.
struct EventBusInfo {
    std::string name;
    std::int32_t channels = 0; // never negative
    std::uint32_t bus = 0;
    bool default_active = false;
};

[[nodiscard]] std::expected<BusTopology, HostError>
negotiate_default_buses(vst3::IComponent& component, vst3::IAudioProcessor& processor,
                        const SidechainRequest& sidechain);
[[nodiscard]] std::expected<void, HostError> activate_default_buses(vst3::IComponent& component,
                                                                    const BusTopology& topology);

/// The arrangement a bus has now: the processor's answer, else one made from its channel count.
[[nodiscard]] std::optional<vst3::SpeakerArrangement>
current_bus_arrangement(vst3::IComponent& component, vst3::IAudioProcessor& processor,
                        vst3::BusDirection direction, std::int32_t index);
[[nodiscard]] std::uint64_t bus_channel_count(vst3::IComponent& component,
                                              vst3::IAudioProcessor& processor,
                                              vst3::BusDirection direction, std::int32_t index,
                                              vst3::SpeakerArrangement fallback);

/// The input and output bus counts; `request` gets the arrangements the plug-in reported for
/// the buses it left open.
[[nodiscard]] std::expected<std::pair<std::size_t, std::size_t>, HostError>
negotiate_requested_layout(vst3::IComponent& component, vst3::IAudioProcessor& processor,
                           AudioLayoutRequest& request);
[[nodiscard]] std::expected<void, HostError>
activate_requested_buses(vst3::IComponent& component, const AudioLayoutRequest& request);
[[nodiscard]] std::expected<BusTopology, HostError>
confirm_requested_layout(vst3::IComponent& component, vst3::IAudioProcessor& processor,
                         const AudioLayoutRequest& request, std::size_t inputs,
                         std::size_t outputs);

[[nodiscard]] std::expected<BusSnapshot, HostError>
read_bus_snapshot(vst3::IComponent& component, vst3::IAudioProcessor& processor);
[[nodiscard]] std::expected<std::vector<AudioBusInfo>, HostError>
read_audio_buses(vst3::IComponent& component, vst3::IAudioProcessor& processor,
                 vst3::BusDirection direction);
[[nodiscard]] std::expected<AudioBusInfo, HostError>
read_audio_bus_info(vst3::IComponent& component, vst3::IAudioProcessor& processor,
                    vst3::BusDirection direction, std::int32_t index);
/// One optional arrangement per plug-in bus of the direction.
[[nodiscard]] std::expected<std::vector<std::optional<vst3::SpeakerArrangement>>, HostError>
resolve_requested_buses(std::vector<RequestedBus>& requested,
                        const std::vector<AudioBusInfo>& buses, vst3::BusDirection direction);
[[nodiscard]] std::expected<void, HostError>
verify_requested_layout(const BusSnapshot& snapshot, const AudioLayoutRequest& request,
                        std::size_t inputs, std::size_t outputs);

} // namespace vst3_host
