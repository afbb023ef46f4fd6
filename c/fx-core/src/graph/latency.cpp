/*
 * Works out how many frames each connection must wait so that signals meeting at a node line up,
 * and supplies the ring buffers that do the waiting. plan_latency_compensation walks the validated
 * order and yields delay lists, prepare_input_records turns one node's list into rings, and
 * pass_input_record then has to run once per frame and connection to keep the delay exact.
 */
#include "fx/graph/latency.hpp"

#include <algorithm>

#include "fx/distortion/saturation.hpp"
#include "fx/dynamics/expander.hpp"
#include "fx/outputdynamics/limiter.hpp"

namespace fx {

namespace {

bool delays_output(const EffectNode& node) {
    return node_latency(node.kind, node.sub_kind) > 0;
}

bool has_nonzero_channel(const std::array<float, 2>& f) {
    return f[0] != 0.0f || f[1] != 0.0f;
}

} // namespace

std::uint64_t node_latency(EffectNodeKind kind, std::uint8_t sub_kind) {
    switch (kind) {
    case EffectNodeKind::Saturation:
    case EffectNodeKind::HarmonicDrive:
        return four_times_dry_delay;
    case EffectNodeKind::Limiter:
        return limiter_latency;
    case EffectNodeKind::Expander:
        return expander_lookahead_frames(sub_kind);
    default:
        return 0;
    }
}

LatencyPlan plan_latency_compensation(const EffectGraphDocument& document,
                                      const ValidatedEffectGraph& graph) {
    LatencyPlan plan;
    // Without a delaying node the delay table stays empty, so callers must test for that before
    // indexing it by node.
    if (std::none_of(document.nodes.begin(), document.nodes.end(), delays_output)) {
        return plan;
    }
    const std::size_t n = document.nodes.size();
    plan.delays.assign(n, {});
    std::vector<std::uint64_t> output_latency(n, 0);
    for (const std::size_t index : graph.order) {
        const auto& sources = graph.sources[index];
        std::uint64_t arrival = 0;
        for (const ResolvedSource& s : sources) {
            // The validated order puts sources first, so their output latency is already final
            // here. With sources at 0 and 240 frames the arrival is 240 and the delays become 240
            // and 0.
            arrival = std::max(arrival, output_latency[s.index]);
        }
        const bool misaligned = std::any_of(sources.begin(), sources.end(), [&](const auto& s) {
            return output_latency[s.index] != arrival;
        });
        // Aligned nodes keep an empty list, which means no rings at all.
        if (misaligned) {
            auto& list = plan.delays[index];
            for (const ResolvedSource& s : sources) {
                list.push_back(arrival - output_latency[s.index]);
            }
        }
        const EffectNode& node = document.nodes[index];
        // Both terms are at most 480 per node and 64 nodes deep: no overflow.
        output_latency[index] = arrival + node_latency(node.kind, node.sub_kind);
    }
    plan.latency = output_latency[graph.output];
    return plan;
}

std::vector<NodeInputRecord> prepare_input_records(const std::vector<std::uint64_t>& delays) {
    std::vector<NodeInputRecord> records(delays.size());
    for (std::size_t i = 0; i < delays.size(); ++i) {
        records[i].ring.assign(static_cast<std::size_t>(delays[i]), {0.0f, 0.0f});
    }
    return records;
}

std::array<float, 2> pass_input_record(NodeInputRecord& record, std::array<float, 2> frame) {
    if (record.ring.empty()) {
        return frame;
    }
    std::array<float, 2>& slot = record.ring[record.position];
    // Copied before the slot is overwritten, since slot is a reference. A ring of 3 therefore
    // returns a frame three calls after it went in.
    const std::array<float, 2> oldest = slot;
    slot = frame;
    // Keeps a running count of the stored frames that are not silent, without scanning the ring.
    record.nonzero += has_nonzero_channel(frame) ? 1 : 0;
    record.nonzero -= has_nonzero_channel(oldest) ? 1 : 0;
    record.position = record.position + 1 == record.ring.size() ? 0 : record.position + 1;
    return oldest;
}

// Keeps the ring's length, and so the delay. The count must drop to zero together with the
// contents it describes.
void clear_input_record(NodeInputRecord& record) {
    std::fill(record.ring.begin(), record.ring.end(), std::array<float, 2>{0.0f, 0.0f});
    record.position = 0;
    record.nonzero = 0;
}

} // namespace fx
