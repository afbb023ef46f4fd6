#pragma once
// Latency compensation. A few node kinds delay their output by a fixed number of frames; where
// such a path meets an undelayed one at a node's inputs, each earlier input is delayed through
// a ring of stereo frames so that every input of every node arrives aligned. Planned at
// compilation; graphs without a delaying node get no rings and latency 0.

#include <array>
#include <cstdint>
#include <vector>

#include "fx/graph/document.hpp"

namespace fx {

/// Frames a node of this kind adds to its own output: Saturation and HarmonicDrive 42,
/// Limiter 384, an Expander its lookahead (0, 96, 240 or 480 by `sub_kind`), others 0.
[[nodiscard]] std::uint64_t node_latency(EffectNodeKind kind, std::uint8_t sub_kind);

struct LatencyPlan {
    // Per node in document order: empty when its inputs are aligned, else one delay (frames)
    // per connection in connection order, 0 for the inputs that arrive last.
    std::vector<std::vector<std::uint64_t>> delays;
    std::uint64_t latency = 0; // of the output node
    friend bool operator==(const LatencyPlan&, const LatencyPlan&) = default;
};

/// Cannot fail; allocates (control side).
[[nodiscard]] LatencyPlan plan_latency_compensation(const EffectGraphDocument& document,
                                                    const ValidatedEffectGraph& graph);

/// One incoming connection of a node whose inputs need alignment.
struct NodeInputRecord {
    std::vector<std::array<float, 2>> ring; // d stereo frames, zeroed; empty when d = 0
    std::size_t position = 0;               // the oldest frame, where the next is written
    std::uint64_t nonzero = 0;              // frames in the ring with a non-zero channel
};

/// One record per planned delay, each with a zeroed ring of d frames. Allocates.
[[nodiscard]] std::vector<NodeInputRecord>
prepare_input_records(const std::vector<std::uint64_t>& delays);

/// Passes the source's frame through the record: returns the frame stored d frames ago (the
/// frame itself without a ring) and stores the new one. No allocation.
[[nodiscard]] std::array<float, 2> pass_input_record(NodeInputRecord& record,
                                                     std::array<float, 2> frame);

/// Zeroes the ring, its position and its count.
void clear_input_record(NodeInputRecord& record);

} // namespace fx
