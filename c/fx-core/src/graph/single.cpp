/*
 * Builds effect graphs that hold one node, compiles them at a bounded sample rate and, for the
 * stereo image effect, runs the result in place over blocks of samples. Both build paths start
 * from the same one-node document and replace a compile error with one fixed error. A
 * StereoImageGraph has to be built before block processing, which finds the node through the
 * compiled graph's output index and expects stereo image state in it.
 */
#include "fx/graph/single.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace fx {

namespace {

constexpr std::uint32_t stereo_image_document_version = 2;

EffectGraphError single_effect_error() {
    return EffectGraphError::invalid(single_effect_graph_error);
}

} // namespace

// Non-finite rates are replaced before clamping because std::clamp passes NaN through. For
// example, 4000 becomes 8000, and infinity becomes 48000 rather than the upper bound.
float single_effect_sample_rate(float sample_rate) {
    return std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0f, 384000.0f) : 48000.0f;
}

EffectGraphDocument single_effect_document(EffectNodeKind kind) {
    EffectGraphDocument document = new_effect_graph_document();
    document.version = base_document_version(kind);
    EffectNode node;
    node.id = single_effect_node_id;
    node.kind = kind;
    document.nodes.push_back(connect_effect_node(std::move(node), 0, 1.0));
    document.output = single_effect_node_id;
    return document;
}

namespace detail {

std::expected<CompiledEffectGraph, EffectGraphError>
compile_single_effect(EffectNodeKind kind, std::size_t count,
                      std::span<const ParameterDescriptor> descriptors, float sample_rate) {
    // The caller's descriptors and the ones registered for the kind must both have the expected
    // count; a mismatch is refused before any compiling.
    if (descriptors.size() != count || kind_descriptors(kind).size() != count) {
        return std::unexpected(single_effect_error());
    }
    auto graph =
        compile_effect_graph(single_effect_document(kind), single_effect_sample_rate(sample_rate));
    if (!graph) {
        return std::unexpected(single_effect_error());
    }
    return graph;
}

} // namespace detail

std::expected<StereoImageGraph, EffectGraphError> build_stereo_image_graph(float sample_rate) {
    EffectGraphDocument document = single_effect_document(EffectNodeKind::StereoImage);
    // Replaces the version that single_effect_document derived from the kind, so it must be set
    // before compiling.
    document.version = stereo_image_document_version;
    auto graph = compile_effect_graph(document, single_effect_sample_rate(sample_rate));
    if (!graph) {
        return std::unexpected(single_effect_error());
    }
    auto* image = node_state<RuntimeNodeKind::StereoImage>(graph->nodes[graph->output]);
    if (image == nullptr) {
        return std::unexpected(EffectGraphError::invalid(stereo_image_output_error));
    }
    // Lets process_stereo_image_frame return its input directly when every setting is neutral.
    image->block_use = true;
    const auto descriptors = stereo_image_graph_descriptors();
    StereoImageGraph single{std::move(*graph), descriptors, {}};
    for (std::size_t i = 0; i < single.values.size(); ++i) {
        single.values[i] = static_cast<float>(descriptors[i].default_value);
    }
    return single;
}

void process_stereo_image_block(StereoImageGraph& single, std::span<float> left,
                                std::span<float> right) {
    CompiledEffectGraph& graph = single.graph;
    // Debug builds stop here; with assertions disabled the call returns and leaves both buffers as
    // they were.
    if (graph.output >= graph.nodes.size()) {
        assert(false && "prepared stereo image output");
        return;
    }
    RuntimeNode& node = graph.nodes[graph.output];
    auto* image = node_state<RuntimeNodeKind::StereoImage>(node);
    if (image == nullptr) {
        assert(false && "prepared stereo image output");
        return;
    }
    // With unequal channels only the shared length is processed, and the tail of the longer one
    // stays unchanged.
    const std::size_t frames = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < frames; ++i) {
        // Applied before each frame, not once per block, so a parameter change can take effect
        // inside a block.
        apply_node_parameters(node);
        const auto [l, r] = process_stereo_image_frame(*image, left[i], right[i]);
        left[i] = l;
        right[i] = r;
    }
}

} // namespace fx
