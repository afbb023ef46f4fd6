/*
 * Settles which audio buses a VST3 component runs with, how many channels each carries and which
 * are switched on. The default path proposes stereo for the first bus of each direction, accepts
 * what the plug-in then reports, and activates buses from the resulting BusTopology. The requested
 * path is stricter: it fills the gaps of an AudioLayoutRequest from the plug-in's own report,
 * negotiates, and compares a fresh snapshot with the request. Its negotiation returns the bus
 * counts that the confirmation takes to detect a changed layout. Nothing is stored here between
 * calls, and failures travel as HostError values.
 */
#include "vst3_host/runtime/topology.hpp"

#include <algorithm>
#include <bit>
#include <fmt/format.h>

#include "vst3_host/com/text.hpp"

namespace vst3_host {
namespace {

using Arrangement = vst3::SpeakerArrangement;

HostError config_error(std::string detail) {
    return HostError{host_error::InvalidAudioConfiguration{std::move(detail)}};
}

std::string_view direction_text(vst3::BusDirection direction) {
    return direction == vst3::kInput ? "Input" : "Output";
}

BusDirectionName direction_name(vst3::BusDirection direction) {
    return direction == vst3::kInput ? BusDirectionName::input : BusDirectionName::output;
}

// Each set bit of a mask stands for one speaker, so 0x3 gives 2 and an empty mask gives 0.
std::uint64_t speaker_count(Arrangement mask) {
    return static_cast<std::uint64_t>(std::popcount(mask));
}

// Fresh, zero-filled storage for every call: a plug-in that fills only part of it must not see
// or leave the previous bus's values.
vst3::tresult bus_info(vst3::IComponent& component, vst3::MediaType type,
                       vst3::BusDirection direction, std::int32_t index, vst3::BusInfo& info) {
    info = vst3::BusInfo{};
    return component.getBusInfo(type, direction, index, info);
}

// The mask is printed in hex without a prefix, so 0x3 reads as Some(3).
std::string arrangement_text(const std::optional<Arrangement>& a) {
    return a ? fmt::format("Some({:x})", *a) : std::string("None");
}

// Entry i belongs to bus i. A bus without a readable arrangement keeps its place as an empty
// optional, so indexes still match the bus numbers.
std::vector<std::optional<Arrangement>> arrangements_of(const std::vector<AudioBusInfo>& buses) {
    std::vector<std::optional<Arrangement>> out;
    out.reserve(buses.size());
    for (const auto& b : buses)
        out.push_back(b.arrangement);
    return out;
}

// setBusArrangements takes plain masks and has no way to say "unknown", so a single missing entry
// fails the whole list, and the error names that bus.
std::expected<std::vector<Arrangement>, HostError>
plain_arrangements(const std::vector<std::optional<Arrangement>>& resolved,
                   vst3::BusDirection direction) {
    std::vector<Arrangement> out;
    out.reserve(resolved.size());
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        if (!resolved[i])
            return std::unexpected(
                config_error(fmt::format("plugin omitted the speaker arrangement for {} bus {}",
                                         direction_text(direction), i)));
        out.push_back(*resolved[i]);
    }
    return out;
}

} // namespace

// Asks the processor first and derives a mask from the channel count only when that gives nothing
// usable. The result is empty when both sources fail, and the caller picks its own default.
std::optional<Arrangement> current_bus_arrangement(vst3::IComponent& component,
                                                   vst3::IAudioProcessor& processor,
                                                   vst3::BusDirection direction,
                                                   std::int32_t index) {
    Arrangement mask = 0;
    // An empty mask counts as no answer even with kResultOk, so the channel count gets its turn.
    if (processor.getBusArrangement(direction, index, mask) == vst3::kResultOk && mask != 0)
        return mask;
    vst3::BusInfo info;
    if (bus_info(component, vst3::kAudio, direction, index, info) != vst3::kResultOk ||
        info.channel_count < 1)
        return std::nullopt;
    if (info.channel_count == 1)
        return vst3::kMono;
    if (info.channel_count == 2)
        return vst3::kStereo;
    // Sets one low bit per channel: 6 channels give (1 << 6) - 1 = 0x3f. Such a mask has the right
    // count but says nothing reliable about speaker positions. The cap of 63 keeps the shift below
    // the width of the 64-bit mask, where it would be undefined; a bus with 70 channels therefore
    // gets 63 bits.
    const int bits = std::min(info.channel_count, 63);
    return (Arrangement{1} << bits) - 1;
}

// Tries three sources in order: the processor's mask, the component's BusInfo, then the speakers
// in `fallback`. Called after the negotiation, it gives the count the plug-in settled on rather
// than the one proposed.
std::uint64_t bus_channel_count(vst3::IComponent& component, vst3::IAudioProcessor& processor,
                                vst3::BusDirection direction, std::int32_t index,
                                Arrangement fallback) {
    Arrangement mask = 0;
    if (processor.getBusArrangement(direction, index, mask) == vst3::kResultOk && mask != 0)
        return speaker_count(mask);
    vst3::BusInfo info;
    // Zero channels is a valid answer here, whereas current_bus_arrangement needs at least one to
    // build a mask. Only a failed call or a negative count leads to the fallback.
    if (bus_info(component, vst3::kAudio, direction, index, info) == vst3::kResultOk &&
        info.channel_count >= 0)
        return static_cast<std::uint64_t>(info.channel_count);
    return speaker_count(fallback);
}

// Works in the order validate, record, propose, read back. The current arrangements have to be
// collected before setBusArrangements, because they serve both to undo a refused proposal and as
// the fallback for the channel counts.
std::expected<BusTopology, HostError> negotiate_default_buses(vst3::IComponent& component,
                                                              vst3::IAudioProcessor& processor,
                                                              const SidechainRequest& sidechain) {
    // A negative count is treated as no buses, which keeps the loops and the sum below from going
    // negative.
    const std::int32_t inputs = std::max(component.getBusCount(vst3::kAudio, vst3::kInput), 0);
    const std::int32_t outputs = std::max(component.getBusCount(vst3::kAudio, vst3::kOutput), 0);
    if (inputs > max_audio_buses || outputs > max_audio_buses)
        return std::unexpected(config_error(fmt::format(
            "plugin declares unsupported audio bus count ({} in, {} out)", inputs, outputs)));

    // A signed 64-bit copy can be compared with the int32 counts and loop indexes without a sign
    // conversion.
    const auto side = static_cast<std::int64_t>(sidechain.bus);
    if (sidechain.requested) {
        // Bus 0 is the main input and cannot double as the sidechain. With two inputs only index 1
        // passes; with one input or none, every index fails.
        if (side == 0 || side >= inputs)
            return std::unexpected(
                config_error(fmt::format("no auxiliary audio input bus {}", sidechain.bus)));
        vst3::BusInfo info;
        const auto r =
            bus_info(component, vst3::kAudio, vst3::kInput, static_cast<std::int32_t>(side), info);
        if (r != vst3::kResultOk)
            return std::unexpected(abi_call_failed("getBusInfo(sidechain)", r));
        if (info.bus_type != vst3::kAux)
            return std::unexpected(
                config_error(fmt::format("audio input bus {} is not auxiliary", sidechain.bus)));
    }

    // Fills two parallel lists, indexed by bus. `current` holds what the plug-in has now, or
    // stereo if it reports nothing; `wanted` is the same except that bus 0 becomes stereo. A mono
    // main input with a mono auxiliary bus gives current {mono, mono} and wanted {stereo, mono}.
    auto arrangements = [&](vst3::BusDirection direction, std::int32_t count,
                            std::vector<Arrangement>& current, std::vector<Arrangement>& wanted) {
        for (std::int32_t i = 0; i < count; ++i) {
            current.push_back(current_bus_arrangement(component, processor, direction, i)
                                  .value_or(vst3::kStereo));
            wanted.push_back(i == 0 ? vst3::kStereo : current.back());
        }
    };
    std::vector<Arrangement> current_in, wanted_in, current_out, wanted_out;
    arrangements(vst3::kInput, inputs, current_in, wanted_in);
    arrangements(vst3::kOutput, outputs, current_out, wanted_out);

    // A component without audio buses has nothing to arrange, so the call is skipped.
    if (inputs + outputs > 0) {
        // An empty list is passed as a null pointer next to its count of 0, since data() on an
        // empty vector has no specified value.
        auto data = [](std::vector<Arrangement>& v) { return v.empty() ? nullptr : v.data(); };
        const auto r =
            processor.setBusArrangements(data(wanted_in), inputs, data(wanted_out), outputs);
        // Going back is only useful if the proposal differed from the current arrangements. A
        // plug-in that answers kNotImplemented is not asked a second time either.
        if (r != vst3::kResultOk && r != vst3::kNotImplemented &&
            (wanted_in != current_in || wanted_out != current_out)) {
            // A refusal is no failure: the plug-in's own arrangements go back and the channel
            // counts it then reports decide.
            (void)processor.setBusArrangements(data(current_in), inputs, data(current_out),
                                               outputs);
        }
    }

    BusTopology topology;
    for (std::int32_t i = 0; i < inputs; ++i) {
        const auto index = static_cast<std::size_t>(i);
        // Reads the count anew, because the plug-in may have accepted, refused or adjusted the
        // proposal. The arrangement recorded earlier is used only if it now reports nothing.
        const std::uint64_t channels =
            bus_channel_count(component, processor, vst3::kInput, i, current_in[index]);
        if (channels > max_default_bus_channels)
            return std::unexpected(
                config_error(fmt::format("audio input bus {} requires {} channels (max {})", i,
                                         channels, max_default_bus_channels)));
        const bool is_sidechain = sidechain.requested && i == side;
        // A requested sidechain has to be mono or stereo. One with 0 or 3 channels fails the whole
        // negotiation instead of being silently left out.
        if (is_sidechain && channels != 1 && channels != 2)
            return std::unexpected(
                config_error(fmt::format("sidechain bus {} has {} channels", i, channels)));
        // Inactive buses are listed too, so a position in the topology equals the plug-in's bus
        // index. Of the inputs, just the main one and the requested sidechain are marked active.
        topology.inputs.push_back({channels, i == 0 || is_sidechain});
    }
    for (std::int32_t j = 0; j < outputs; ++j) {
        const std::uint64_t channels = bus_channel_count(component, processor, vst3::kOutput, j,
                                                         current_out[static_cast<std::size_t>(j)]);
        if (channels > max_default_bus_channels)
            return std::unexpected(
                config_error(fmt::format("audio output bus {} requires {} channels (max {})", j,
                                         channels, max_default_bus_channels)));
        // Output 0 alone is marked active; further outputs keep their channel counts but stay off.
        topology.outputs.push_back({channels, j == 0});
    }
    return topology;
}

// Sends an explicit on or off for every bus, so buses the plug-in enables by itself are told to
// switch off when the topology does not use them.
std::expected<void, HostError> activate_default_buses(vst3::IComponent& component,
                                                      const BusTopology& topology) {
    for (std::size_t i = 0; i < topology.inputs.size(); ++i) {
        const bool active = topology.inputs[i].active;
        const auto r = component.activateBus(vst3::kAudio, vst3::kInput,
                                             static_cast<std::int32_t>(i), active ? 1 : 0);
        // Only a sidechain that cannot be switched on is an error, since the caller asked for it
        // by name. Results for the main input, for buses being switched off and for the outputs
        // are ignored.
        if (i > 0 && active && r != vst3::kResultOk)
            return std::unexpected(abi_call_failed("activateBus(sidechain)", r));
    }
    for (std::size_t j = 0; j < topology.outputs.size(); ++j)
        (void)component.activateBus(vst3::kAudio, vst3::kOutput, static_cast<std::int32_t>(j),
                                    topology.outputs[j].active ? 1 : 0);
    return {};
}

// The strict reader used by the requested path: contradictory answers become errors, where the
// default path would fall back to another source.
std::expected<AudioBusInfo, HostError> read_audio_bus_info(vst3::IComponent& component,
                                                           vst3::IAudioProcessor& processor,
                                                           vst3::BusDirection direction,
                                                           std::int32_t index) {
    vst3::BusInfo info;
    const auto r = bus_info(component, vst3::kAudio, direction, index, info);
    if (r != vst3::kResultOk)
        return std::unexpected(abi_call_failed("getBusInfo(audio)", r));
    // The plug-in fills in the media type and direction itself, so both are compared with what was
    // asked. The channel range is checked here too, before the count is cast to unsigned below.
    if (info.media_type != vst3::kAudio || info.direction != direction || info.channel_count < 0 ||
        info.channel_count > max_requested_bus_channels)
        return std::unexpected(config_error(
            fmt::format("invalid BusInfo for {} bus {}", direction_text(direction), index)));
    if (info.bus_type != vst3::kMain && info.bus_type != vst3::kAux)
        return std::unexpected(config_error(fmt::format(
            "unknown bus type {} for {} bus {}", info.bus_type, direction_text(direction), index)));
    AudioBusInfo out;
    Arrangement mask = 0;
    // A failed call is tolerated and leaves `arrangement` empty, which later code treats as "not
    // reported". An empty mask on a bus with 0 channels passes the check and is stored as a
    // present value of 0.
    if (processor.getBusArrangement(direction, index, mask) == vst3::kResultOk) {
        // Mask and channel count must agree: 2 channels with mask 0x7 fail, because 0x7 holds 3
        // speakers.
        if (speaker_count(mask) != static_cast<std::uint64_t>(info.channel_count))
            return std::unexpected(config_error(
                fmt::format("{} bus {} reports {} channels but its speaker mask is "
                            "{:#x}",
                            direction_text(direction), index, info.channel_count, mask)));
        out.arrangement = mask;
    }
    out.name = string_from_string128(info.name, 128);
    out.channels = info.channel_count;
    out.bus = index;
    out.bus_type = static_cast<std::uint8_t>(info.bus_type);
    out.default_active = (info.flags & vst3::kDefaultActive) != 0;
    out.control_voltage = (info.flags & vst3::kIsControlVoltage) != 0;
    return out;
}

// Returns the buses in index order, so position i is bus i; resolving and verifying a request rely
// on that. One unreadable bus fails the whole list.
std::expected<std::vector<AudioBusInfo>, HostError>
read_audio_buses(vst3::IComponent& component, vst3::IAudioProcessor& processor,
                 vst3::BusDirection direction) {
    const std::int32_t count = component.getBusCount(vst3::kAudio, direction);
    // Checked before the reserve below, where a negative count would turn into a huge size.
    if (count < 0 || count > max_audio_buses)
        return std::unexpected(
            config_error(fmt::format("plugin reported {} {} buses (max {})", count,
                                     direction_text(direction), max_audio_buses)));
    std::vector<AudioBusInfo> buses;
    buses.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        auto info = read_audio_bus_info(component, processor, direction, i);
        if (!info)
            return std::unexpected(std::move(info.error()));
        buses.push_back(std::move(*info));
    }
    return buses;
}

std::expected<BusSnapshot, HostError> read_bus_snapshot(vst3::IComponent& component,
                                                        vst3::IAudioProcessor& processor) {
    auto inputs = read_audio_buses(component, processor, vst3::kInput);
    if (!inputs)
        return std::unexpected(std::move(inputs.error()));
    auto outputs = read_audio_buses(component, processor, vst3::kOutput);
    if (!outputs)
        return std::unexpected(std::move(outputs.error()));
    return BusSnapshot{std::move(*inputs), std::move(*outputs)};
}

// Lays the requested arrangements over the reported ones and returns one entry per bus, including
// buses nobody requested. With reported {stereo, mono}, a request for bus 1 without an arrangement
// is completed to mono and the result equals the report; a request for stereo on bus 1 gives
// {stereo, stereo}. On an error `requested` may already be partly filled in, so callers pass a
// copy.
std::expected<std::vector<std::optional<Arrangement>>, HostError>
resolve_requested_buses(std::vector<RequestedBus>& requested,
                        const std::vector<AudioBusInfo>& buses, vst3::BusDirection direction) {
    auto resolved = arrangements_of(buses);
    std::vector<bool> bound(buses.size(), false);
    for (auto& request : requested) {
        // This has to come before `bound` and `resolved` are indexed with the same number.
        if (request.bus >= buses.size())
            return std::unexpected(
                HostError{host_error::AudioBusUnavailable{direction_name(direction), request.bus}});
        // A second entry for a bus would otherwise overwrite the arrangement set by the first.
        if (bound[request.bus])
            return std::unexpected(
                HostError{host_error::AudioBusBoundTwice{direction_name(direction), request.bus}});
        bound[request.bus] = true;
        // An explicit arrangement wins; otherwise the bus keeps the one it reports. If neither
        // exists, or the value is 0, there is nothing to negotiate.
        const auto value = request.arrangement ? request.arrangement : resolved[request.bus];
        if (!value || *value == 0)
            return std::unexpected(
                config_error(fmt::format("{} bus {} needs a nonempty speaker arrangement",
                                         direction_text(direction), request.bus)));
        resolved[request.bus] = value;
        // Written back so that verify_requested_layout later compares against a concrete mask.
        request.arrangement = value;
    }
    return resolved;
}

// Compares only the requested buses; the others may change their arrangement freely. The bus
// counts must stay the same in both directions, because the request refers to buses by index.
std::expected<void, HostError> verify_requested_layout(const BusSnapshot& snapshot,
                                                       const AudioLayoutRequest& request,
                                                       std::size_t inputs, std::size_t outputs) {
    if (snapshot.inputs.size() != inputs || snapshot.outputs.size() != outputs)
        return std::unexpected(
            config_error("plugin changed its audio bus counts during preparation"));
    auto check = [](const std::vector<AudioBusInfo>& buses,
                    const std::vector<RequestedBus>& requested,
                    vst3::BusDirection direction) -> std::expected<void, HostError> {
        for (const auto& r : requested) {
            // An index beyond the list reads as "not reported" and shows up as None in the
            // message.
            const auto reported = r.bus < buses.size() ? buses[r.bus].arrangement : std::nullopt;
            if (reported != r.arrangement)
                return std::unexpected(config_error(
                    fmt::format("{} bus {} requested speaker arrangement {}, plugin reports {}",
                                direction_text(direction), r.bus, arrangement_text(r.arrangement),
                                arrangement_text(reported))));
        }
        return {};
    };
    if (auto r = check(snapshot.inputs, request.inputs, vst3::kInput); !r)
        return r;
    return check(snapshot.outputs, request.outputs, vst3::kOutput);
}

// Returns the input and output bus counts the layout was agreed on. On failure `request` keeps its
// old contents, although the plug-in itself may already have been given new arrangements.
std::expected<std::pair<std::size_t, std::size_t>, HostError>
negotiate_requested_layout(vst3::IComponent& component, vst3::IAudioProcessor& processor,
                           AudioLayoutRequest& request) {
    auto snapshot = read_bus_snapshot(component, processor);
    if (!snapshot)
        return std::unexpected(std::move(snapshot.error()));
    const std::size_t inputs = snapshot->inputs.size();
    const std::size_t outputs = snapshot->outputs.size();

    // The request is completed in a copy and kept only when the negotiation succeeds.
    AudioLayoutRequest completed = request;
    auto resolved_in = resolve_requested_buses(completed.inputs, snapshot->inputs, vst3::kInput);
    if (!resolved_in)
        return std::unexpected(std::move(resolved_in.error()));
    auto resolved_out =
        resolve_requested_buses(completed.outputs, snapshot->outputs, vst3::kOutput);
    if (!resolved_out)
        return std::unexpected(std::move(resolved_out.error()));

    // Nothing would change, so the plug-in is not called. This also lets a plug-in through that
    // reports no arrangement for a bus nobody requested, which plain_arrangements would reject.
    if (*resolved_in == arrangements_of(snapshot->inputs) &&
        *resolved_out == arrangements_of(snapshot->outputs)) {
        request = std::move(completed);
        return std::pair{inputs, outputs};
    }

    // The call sets all buses of both directions at once, so from here on even an unrequested bus
    // needs a mask.
    auto plain_in = plain_arrangements(*resolved_in, vst3::kInput);
    if (!plain_in)
        return std::unexpected(std::move(plain_in.error()));
    auto plain_out = plain_arrangements(*resolved_out, vst3::kOutput);
    if (!plain_out)
        return std::unexpected(std::move(plain_out.error()));
    const auto r = processor.setBusArrangements(
        plain_in->empty() ? nullptr : plain_in->data(), static_cast<std::int32_t>(inputs),
        plain_out->empty() ? nullptr : plain_out->data(), static_cast<std::int32_t>(outputs));
    // kResultFalse and kNotImplemented are not final: the plug-in may still report the wanted
    // layout, which the new snapshot shows. Other codes count as a failed call.
    if (r != vst3::kResultOk && r != vst3::kResultFalse && r != vst3::kNotImplemented)
        return std::unexpected(abi_call_failed("setBusArrangements", r));

    // Whatever the plug-in answered, what it reports now decides.
    auto fresh = read_bus_snapshot(component, processor);
    if (!fresh)
        return std::unexpected(std::move(fresh.error()));
    // Checked against `completed`, since `request` may still lack arrangements that were filled in
    // from the first snapshot.
    if (auto v = verify_requested_layout(*fresh, completed, inputs, outputs); !v)
        return std::unexpected(std::move(v.error()));
    request = std::move(completed);
    return std::pair{inputs, outputs};
}

// Switches on the listed buses, inputs first, and leaves all others as they are. Unlike the
// default path, any refusal is an error; buses activated before it stay on. Indexes are not
// checked here, so the request should have passed negotiate_requested_layout.
std::expected<void, HostError> activate_requested_buses(vst3::IComponent& component,
                                                        const AudioLayoutRequest& request) {
    for (auto [list, direction] :
         {std::pair{&request.inputs, vst3::kInput}, std::pair{&request.outputs, vst3::kOutput}}) {
        for (const auto& r : *list) {
            const auto result =
                component.activateBus(vst3::kAudio, direction, static_cast<std::int32_t>(r.bus), 1);
            if (result != vst3::kResultOk)
                return std::unexpected(abi_call_failed("activateBus(audio)", result));
        }
    }
    return {};
}

// Takes a new snapshot, so a layout that changed after the negotiation is caught before a topology
// is built from it. `inputs` and `outputs` are the bus counts to hold the plug-in to.
std::expected<BusTopology, HostError> confirm_requested_layout(vst3::IComponent& component,
                                                               vst3::IAudioProcessor& processor,
                                                               const AudioLayoutRequest& request,
                                                               std::size_t inputs,
                                                               std::size_t outputs) {
    auto snapshot = read_bus_snapshot(component, processor);
    if (!snapshot)
        return std::unexpected(std::move(snapshot.error()));
    if (auto v = verify_requested_layout(*snapshot, request, inputs, outputs); !v)
        return std::unexpected(std::move(v.error()));
    auto topology_of = [](const std::vector<AudioBusInfo>& buses,
                          const std::vector<RequestedBus>& requested) {
        std::vector<TopologyBus> out;
        out.reserve(buses.size());
        for (const auto& b : buses) {
            // A bus is active if the request lists it; the plug-in's own default_active flag plays
            // no part. Unlisted buses are still added, to keep positions equal to bus indexes.
            const bool listed = std::any_of(requested.begin(), requested.end(), [&](const auto& r) {
                return static_cast<std::int64_t>(r.bus) == b.bus;
            });
            out.push_back({static_cast<std::uint64_t>(b.channels), listed});
        }
        return out;
    };
    return BusTopology{topology_of(snapshot->inputs, request.inputs),
                       topology_of(snapshot->outputs, request.outputs)};
}

} // namespace vst3_host
