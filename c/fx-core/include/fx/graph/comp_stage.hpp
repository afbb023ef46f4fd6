#pragma once
// The two compressors built on the compressor channel: the comp stage (an optional channel on
// the louder side, then a sample-peak guard), which is the stereo bus's processor and the
// rack's compressor module, and the graph's Compressor node, a full stereo compressor with a
// parallel mix and sidechain listening.

#include <array>
#include <optional>
#include <utility>

#include "fx/blocks/compressor.hpp"
#include "fx/outputdynamics/sample_guard.hpp"

namespace fx {

struct CompStageSettings {
    bool enabled = false;
    CompressorSettings compressor;
    float sample_ceiling = 0.95f; // linear
    float guard_release_ms = 60.0f;
};

struct CompStage {
    // Built in place when the stage becomes enabled, so enabling it never allocates.
    std::optional<CompressorChannel> channel;
    SamplePeakGuard guard;
    float sample_rate = 48000.0f; // 1000..=768000
};

/// A rate that is not finite is 48000, others are clamped to 1000..=768000.
[[nodiscard]] CompStage new_comp_stage(CompStageSettings settings, float sample_rate);

/// Keeps a running channel (its gain, hold and program level survive); a stage enabled anew
/// gets a fresh channel; disabling drops it.
void configure_comp_stage(CompStage& stage, CompStageSettings settings);

[[nodiscard]] std::pair<float, float> process_comp_stage(CompStage& stage, float left, float right);

void reset_comp_stage(CompStage& stage);

inline constexpr std::size_t graph_compressor_parameter_count = 16;
using GraphCompressorParameters = std::array<double, graph_compressor_parameter_count>;

struct GraphCompressor {
    std::array<float, graph_compressor_parameter_count> values{}; // the last applied, as f32
    Compressor compressor;
    float parallel_mix = 1.0f; // 0 dry .. 1 compressed
};

/// Values in the node's descriptor order: Threshold, Ratio, Attack, Compressor release, Knee,
/// Makeup, Parallel dry/wet, Sidechain low cut, Sidechain high cut, RMS average, Peak/RMS
/// blend, Reduction limit, Gain hold, Program release, Stereo link, Listen to sidechain.
[[nodiscard]] GraphCompressor new_graph_compressor(const GraphCompressorParameters& values,
                                                   float sample_rate);

/// Reconfigures only the groups whose f32 values changed bit for bit.
void set_graph_compressor_parameters(GraphCompressor& node,
                                     const GraphCompressorParameters& values);

[[nodiscard]] std::pair<float, float> process_graph_compressor(GraphCompressor& node, float left,
                                                               float right);

void reset_graph_compressor(GraphCompressor& node);

} // namespace fx
