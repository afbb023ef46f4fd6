#pragma once
// The host-owned audio memory a hosted plug-in sees in ProcessData: built from the negotiated
// topology on the preparing thread, filled and read back per chunk on the audio thread without
// allocating.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "vst3/vst.hpp"
#include "vst3_host/runtime/topology.hpp"

namespace vst3_host {

struct BusBuffer {
    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers; // what channelBuffers32 points to
    bool active = false;
};

struct BusBufferSet {
    std::optional<std::size_t> sidechain; // input bus index
    std::vector<BusBuffer> inputs;
    std::vector<BusBuffer> outputs;
    std::vector<vst3::AudioBusBuffers> input_entries;
    std::vector<vst3::AudioBusBuffers> output_entries;
};

struct MonoSidechain {
    std::span<const float> samples;
};
struct StereoSidechain {
    std::span<const float> left;
    std::span<const float> right;
};
using SidechainInput = std::variant<std::monostate, MonoSidechain, StereoSidechain>;

/// The bus half of ProcessData for one chunk.
struct ChunkBuses {
    std::int32_t input_count = 0;
    vst3::AudioBusBuffers* inputs = nullptr; // null without input buses
    std::int32_t output_count = 0;
    vst3::AudioBusBuffers* outputs = nullptr; // null without output buses
};

/// Every channel zero-filled to `block_length`; none when memory runs out.
[[nodiscard]] std::optional<BusBufferSet> build_bus_buffers(const BusTopology& topology,
                                                            std::size_t block_length);
[[nodiscard]] bool bus_buffers_match(const BusBufferSet& set, const BusTopology& topology);
/// Makes every channel exactly `frames` long; false when memory runs out.
[[nodiscard]] bool resize_bus_buffers(BusBufferSet& set, std::size_t frames);

/// Fills the buses for one chunk of `frames` samples: the main pair into input bus 0 and, as a
/// pass-through default, output bus 0; the sidechain into its bus; every other bus silent.
/// `left` and `right` hold at least `frames` samples; a chunk longer than the prepared block
/// is cut to it.
ChunkBuses prepare_chunk_buses(BusBufferSet& set, std::span<const float> left,
                               std::span<const float> right, std::size_t frames,
                               const SidechainInput& sidechain) noexcept;

/// Copies the main output bus into the stereo output (a mono bus to both sides) and answers
/// how many output samples were not finite and written as 0. Without an output bus, or with a
/// main output bus without channels, the outputs are left as they are.
std::size_t read_main_output(const BusBufferSet& set, std::span<float> left, std::span<float> right,
                             std::size_t frames) noexcept;

} // namespace vst3_host
