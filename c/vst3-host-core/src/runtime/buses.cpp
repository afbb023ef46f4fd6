/*
 * Keeps the planar float buffers that a VST3 processor works on and moves audio in and out of
 * them. build_bus_buffers allocates them from a topology, bus_buffers_match tells whether a set
 * still fits one, and resize_bus_buffers changes their length. For each chunk, prepare_chunk_buses
 * fills the buses and returns the bus entries, and after processing read_main_output copies the
 * first output bus back to stereo. The entries hold raw pointers into the set, so it must outlive
 * their use and must not be resized in between.
 */
#include "vst3_host/runtime/buses.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace vst3_host {
namespace {

// Sets one low bit per channel: 3 channels give (1 << 3) - 1 = 7.
std::uint64_t silence_mask(std::size_t channels) {
    if (channels == 0)
        return 0;
    // Shifting a 64-bit value by 64 is undefined, so the full mask is returned directly.
    if (channels >= 64)
        return ~std::uint64_t{0};
    return (std::uint64_t{1} << channels) - 1;
}

// Needs bus.pointers to have a slot for each channel, which build_bus_buffers arranges.
void refresh_pointers(BusBuffer& bus) noexcept {
    for (std::size_t c = 0; c < bus.channels.size(); ++c)
        bus.pointers[c] = bus.channels[c].data();
}

// The entry borrows bus.pointers and goes stale if that vector is reallocated. An inactive bus is
// flagged silent on its channels whatever the caller passes.
vst3::AudioBusBuffers bus_entry(BusBuffer& bus, bool silent) noexcept {
    refresh_pointers(bus);
    vst3::AudioBusBuffers entry{};
    entry.num_channels = static_cast<std::int32_t>(bus.channels.size());
    entry.silence_flags = silent || !bus.active ? silence_mask(bus.channels.size()) : 0;
    entry.channel_buffers32 = bus.channels.empty() ? nullptr : bus.pointers.data();
    return entry;
}

// Does no bounds checks: n must fit both spans and the channels of the bus.
void write_stereo_to_bus(BusBuffer& bus, std::span<const float> left, std::span<const float> right,
                         std::size_t n) noexcept {
    if (bus.channels.empty())
        return;
    if (bus.channels.size() == 1) {
        float* mono = bus.channels[0].data();
        // Averaging instead of summing keeps the mix within the range of its inputs: 0.8 and 0.4
        // give 0.6.
        for (std::size_t i = 0; i < n; ++i)
            mono[i] = (left[i] + right[i]) * 0.5f;
        return;
    }
    std::copy_n(left.data(), n, bus.channels[0].data());
    std::copy_n(right.data(), n, bus.channels[1].data());
    // Channels past the stereo pair are cleared so that samples from an earlier chunk do not
    // linger.
    for (std::size_t c = 2; c < bus.channels.size(); ++c)
        std::fill_n(bus.channels[c].data(), n, 0.0f);
}

void silence_bus(BusBuffer& bus, std::size_t n) noexcept {
    for (auto& channel : bus.channels)
        std::fill_n(channel.data(), n, 0.0f);
}

// With no channels at all the result is the largest size_t, which then has no effect in the
// std::min of prepare_chunk_buses.
std::size_t shortest_channel(const BusBufferSet& set) noexcept {
    std::size_t n = static_cast<std::size_t>(-1);
    for (const auto* list : {&set.inputs, &set.outputs})
        for (const auto& bus : *list)
            for (const auto& channel : bus.channels)
                n = std::min(n, channel.size());
    return n;
}

} // namespace

std::optional<BusBufferSet> build_bus_buffers(const BusTopology& topology,
                                              std::size_t block_length) {
    try {
        BusBufferSet set;
        auto make = [&](const std::vector<TopologyBus>& from, std::vector<BusBuffer>& to,
                        std::vector<vst3::AudioBusBuffers>& entries) {
            to.reserve(from.size());
            for (const auto& t : from) {
                BusBuffer bus;
                bus.channels.assign(static_cast<std::size_t>(t.channels),
                                    std::vector<float>(block_length, 0.0f));
                bus.pointers.assign(bus.channels.size(), nullptr);
                bus.active = t.active;
                to.push_back(std::move(bus));
            }
            // Entries are made once the buses have their final place in the list, because each one
            // points into its bus.
            entries.assign(to.size(), vst3::AudioBusBuffers{});
            for (std::size_t i = 0; i < to.size(); ++i)
                entries[i] = bus_entry(to[i], false);
        };
        make(topology.inputs, set.inputs, set.input_entries);
        make(topology.outputs, set.outputs, set.output_entries);
        // Bus 0 is the main input, so the search starts at 1 and takes the first active bus: with
        // bus 1 inactive and bus 2 active, the sidechain is 2.
        for (std::size_t i = 1; i < set.inputs.size(); ++i) {
            if (set.inputs[i].active) {
                set.sidechain = i;
                break;
            }
        }
        return set;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

// The four-iterator std::equal also fails on differing bus counts. Block length is not compared.
bool bus_buffers_match(const BusBufferSet& set, const BusTopology& topology) {
    auto same = [](const std::vector<BusBuffer>& buses, const std::vector<TopologyBus>& wanted) {
        return std::equal(buses.begin(), buses.end(), wanted.begin(), wanted.end(),
                          [](const BusBuffer& b, const TopologyBus& t) {
                              return b.channels.size() == t.channels && b.active == t.active;
                          });
    };
    return same(set.inputs, topology.inputs) && same(set.outputs, topology.outputs);
}

// Existing samples are kept and added ones are zero. After a false return some channels may
// already have the new length.
bool resize_bus_buffers(BusBufferSet& set, std::size_t frames) {
    try {
        for (auto* list : {&set.inputs, &set.outputs}) {
            for (auto& bus : *list) {
                for (auto& channel : bus.channels)
                    channel.resize(frames, 0.0f);
                // Growing may have moved a buffer.
                refresh_pointers(bus);
            }
        }
        for (std::size_t i = 0; i < set.inputs.size(); ++i)
            set.input_entries[i] = bus_entry(set.inputs[i], false);
        for (std::size_t i = 0; i < set.outputs.size(); ++i)
            set.output_entries[i] = bus_entry(set.outputs[i], false);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

ChunkBuses prepare_chunk_buses(BusBufferSet& set, std::span<const float> left,
                               std::span<const float> right, std::size_t frames,
                               const SidechainInput& sidechain) noexcept {
    // The shortest of the request, the two inputs and the channel buffers sets the length, so no
    // write below can run past a buffer.
    const std::size_t n = std::min({frames, left.size(), right.size(), shortest_channel(set)});
    const bool has_signal = !std::holds_alternative<std::monostate>(sidechain);
    for (std::size_t i = 0; i < set.inputs.size(); ++i) {
        BusBuffer& bus = set.inputs[i];
        if (i == 0) {
            write_stereo_to_bus(bus, left, right, n);
        } else if (set.sidechain == i && has_signal) {
            // A sidechain shorter than the chunk limits its own copy only; the main input still
            // gets n frames.
            if (const auto* stereo = std::get_if<StereoSidechain>(&sidechain)) {
                const std::size_t m = std::min({n, stereo->left.size(), stereo->right.size()});
                write_stereo_to_bus(bus, stereo->left, stereo->right, m);
            } else if (const auto* mono = std::get_if<MonoSidechain>(&sidechain);
                       mono != nullptr && !bus.channels.empty()) {
                std::copy_n(mono->samples.data(), std::min(n, mono->samples.size()),
                            bus.channels[0].data());
            }
        } else {
            silence_bus(bus, n);
        }
    }
    // The main output starts out as a copy of the input, so a processor that writes nothing there
    // passes the dry signal through.
    for (std::size_t j = 0; j < set.outputs.size(); ++j) {
        if (j == 0)
            write_stereo_to_bus(set.outputs[j], left, right, n);
        else
            silence_bus(set.outputs[j], n);
    }
    // Rebuilding the entries for each chunk discards flags or pointers changed during the previous
    // one. A sidechain bus without a signal is flagged silent as well as zeroed.
    for (std::size_t i = 0; i < set.input_entries.size() && i < set.inputs.size(); ++i)
        set.input_entries[i] = bus_entry(set.inputs[i], set.sidechain == i && !has_signal);
    for (std::size_t j = 0; j < set.output_entries.size() && j < set.outputs.size(); ++j)
        set.output_entries[j] = bus_entry(set.outputs[j], false);

    ChunkBuses out;
    out.input_count = static_cast<std::int32_t>(set.input_entries.size());
    out.inputs = set.input_entries.empty() ? nullptr : set.input_entries.data();
    out.output_count = static_cast<std::int32_t>(set.output_entries.size());
    out.outputs = set.output_entries.empty() ? nullptr : set.output_entries.data();
    return out;
}

// Returns how many samples were replaced, not how many were copied; 0 is also the result when
// there is no main output channel.
std::size_t read_main_output(const BusBufferSet& set, std::span<float> left, std::span<float> right,
                             std::size_t frames) noexcept {
    if (set.outputs.empty() || set.outputs[0].channels.empty())
        return 0;
    const auto& channels = set.outputs[0].channels;
    const auto& from_left = channels[0];
    // A mono output feeds both sides, so one non-finite sample there counts twice.
    const auto& from_right = channels.size() == 1 ? channels[0] : channels[1];
    const std::size_t n =
        std::min({frames, left.size(), right.size(), from_left.size(), from_right.size()});
    std::size_t replaced = 0;
    auto copy = [&replaced](float v) {
        if (std::isfinite(v))
            return v;
        ++replaced;
        return 0.0f;
    };
    for (std::size_t i = 0; i < n; ++i) {
        left[i] = copy(from_left[i]);
        right[i] = copy(from_right[i]);
    }
    return replaced;
}

} // namespace vst3_host
