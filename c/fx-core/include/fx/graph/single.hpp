#pragma once
// Single-effect graphs: the rack holds several of its modules as one compiled graph each, an
// effect node (id 1) fed by the input (id 0) with gain 1, plus the values it last pushed. The
// rack hands over the whole array of values; only those whose bits changed reach the graph, as
// targets, so the graph's own smoothing turns them into glides. The stereo image module has its
// own builder and a block entry that runs the StereoImage processor directly.

#include <array>
#include <bit>
#include <cstdint>
#include <expected>
#include <span>

#include "fx/graph/compile.hpp"
#include "fx/graph/process.hpp"

namespace fx {

inline constexpr EffectNodeId single_effect_node_id = 1;
inline constexpr const char* single_effect_graph_error = "valid single-effect DSP graph";
inline constexpr const char* stereo_image_output_error =
    "internal error: entered unreachable code: prepared stereo image output";

template <std::size_t N> struct SingleEffectGraph {
    CompiledEffectGraph graph;
    std::span<const ParameterDescriptor> descriptors; // static data, N records
    std::array<float, N> values{};                    // as last pushed, descriptor order
};

/// Rate for a single-effect graph: 48000 when not finite, else clamped to 8000..=384000.
[[nodiscard]] float single_effect_sample_rate(float sample_rate);

/// The two-node document: Input (id 0), then the effect node (id 1, sub-kind 0, datum 0, every
/// parameter at its default) reading the input with gain 1 and serving as the output.
[[nodiscard]] EffectGraphDocument single_effect_document(EffectNodeKind kind);

namespace detail {
[[nodiscard]] std::expected<CompiledEffectGraph, EffectGraphError>
compile_single_effect(EffectNodeKind kind, std::size_t count,
                      std::span<const ParameterDescriptor> descriptors, float sample_rate);
} // namespace detail

/// Compiles the kind's graph at the clamped rate with `values` at the descriptors' defaults. A
/// descriptor list that is not the kind's N records, or any compilation failure, gives
/// Invalid("valid single-effect DSP graph"). Allocates (control side).
template <std::size_t N>
[[nodiscard]] std::expected<SingleEffectGraph<N>, EffectGraphError>
build_single_effect_graph(EffectNodeKind kind, std::span<const ParameterDescriptor> descriptors,
                          float sample_rate) {
    auto graph = detail::compile_single_effect(kind, N, descriptors, sample_rate);
    if (!graph) {
        return std::unexpected(graph.error());
    }
    SingleEffectGraph<N> single{std::move(*graph), descriptors, {}};
    for (std::size_t i = 0; i < N; ++i) {
        single.values[i] = static_cast<float>(descriptors[i].default_value);
    }
    return single;
}

/// Pushes each value whose bits differ from the stored one (so −0 differs from +0, and a NaN
/// equal in bits to the stored one is no change) to node 1 under its descriptor's role, stores
/// it, and returns whether any position changed. A non-finite value is ignored by the graph
/// but still stored. No allocation.
template <std::size_t N>
bool sync_single_effect_parameters(SingleEffectGraph<N>& single,
                                   const std::array<float, N>& values) {
    bool changed = false;
    for (std::size_t i = 0; i < N; ++i) {
        if (std::bit_cast<std::uint32_t>(values[i]) ==
            std::bit_cast<std::uint32_t>(single.values[i])) {
            continue;
        }
        set_effect_parameter(single.graph, single_effect_node_id, single.descriptors[i].role,
                             values[i]);
        single.values[i] = values[i];
        changed = true;
    }
    return changed;
}

using SingleEffectGraph13 = SingleEffectGraph<13>; // dynamic EQ
using SingleEffectGraph15 = SingleEffectGraph<15>; // octave
using SingleEffectGraph16 = SingleEffectGraph<16>; // expander
using SingleEffectGraph18 = SingleEffectGraph<18>; // acoustic room, envelope filter
using StereoImageGraph = SingleEffectGraph<8>;

[[nodiscard]] inline std::expected<SingleEffectGraph13, EffectGraphError>
build_single_effect_graph_13(EffectNodeKind kind, std::span<const ParameterDescriptor> d,
                             float sample_rate) {
    return build_single_effect_graph<13>(kind, d, sample_rate);
}
[[nodiscard]] inline std::expected<SingleEffectGraph15, EffectGraphError>
build_single_effect_graph_15(EffectNodeKind kind, std::span<const ParameterDescriptor> d,
                             float sample_rate) {
    return build_single_effect_graph<15>(kind, d, sample_rate);
}
[[nodiscard]] inline std::expected<SingleEffectGraph16, EffectGraphError>
build_single_effect_graph_16(EffectNodeKind kind, std::span<const ParameterDescriptor> d,
                             float sample_rate) {
    return build_single_effect_graph<16>(kind, d, sample_rate);
}
[[nodiscard]] inline std::expected<SingleEffectGraph18, EffectGraphError>
build_single_effect_graph_18(EffectNodeKind kind, std::span<const ParameterDescriptor> d,
                             float sample_rate) {
    return build_single_effect_graph<18>(kind, d, sample_rate);
}

/// One StereoImage node (document version 2) over its own descriptor copy, values at the
/// StereoImage defaults, marked for block use so neutral settings pass frames bit for bit. An
/// output that is not a StereoImage node gives Invalid("internal error: entered unreachable
/// code: prepared stereo image output").
[[nodiscard]] std::expected<StereoImageGraph, EffectGraphError>
build_stereo_image_graph(float sample_rate);

/// For each frame of the shorter slice: the output node's parameters advance, then the
/// StereoImage processor runs in place (no input sum, no guard). A graph whose output is not a
/// StereoImage node is a caller's fault: it asserts in debug builds and leaves the slices.
void process_stereo_image_block(StereoImageGraph& graph, std::span<float> left,
                                std::span<float> right);

inline bool sync_single_effect_parameters_8(StereoImageGraph& g, const std::array<float, 8>& v) {
    return sync_single_effect_parameters(g, v);
}
inline bool sync_single_effect_parameters_13(SingleEffectGraph13& g,
                                             const std::array<float, 13>& v) {
    return sync_single_effect_parameters(g, v);
}
inline bool sync_single_effect_parameters_15(SingleEffectGraph15& g,
                                             const std::array<float, 15>& v) {
    return sync_single_effect_parameters(g, v);
}
inline bool sync_single_effect_parameters_16(SingleEffectGraph16& g,
                                             const std::array<float, 16>& v) {
    return sync_single_effect_parameters(g, v);
}
inline bool sync_single_effect_parameters_18(SingleEffectGraph18& g,
                                             const std::array<float, 18>& v) {
    return sync_single_effect_parameters(g, v);
}

} // namespace fx
