#pragma once
// The effect graph document and its validation. A document is a plain value: callers start
// from new_effect_graph_document(), add nodes, connect them and set the output; validation
// checks it in a fixed order and puts the nodes in processing order, before anything is sized
// or allocated.

#include <bit>
#include <cstdint>
#include <expected>
#include <map>
#include <utility>
#include <vector>

#include "fx/blocks/error.hpp"
#include "fx/graph/descriptors.hpp"
#include "fx/graph/node_kind.hpp"

namespace fx {

using EffectNodeId = std::uint32_t;

/// One incoming edge of a node.
struct EffectConnection {
    double gain = 1.0;       // factor on the source's output, finite, −4..=4
    EffectNodeId source = 0; // the node whose output is taken
    friend bool operator==(const EffectConnection&, const EffectConnection&) = default;
};

struct EffectNode {
    EffectNodeId id = 0;
    EffectNodeKind kind = EffectNodeKind::Input;
    // Kind settings. sub_kind: an EqBand's shape, a Drive's curve 0..=3, an Expander's
    // lookahead selection 0..=3. datum: an Echo's capacity in ms as f32 bits, a Phaser's stage
    // count. Other kinds ignore them.
    std::uint8_t sub_kind = 0;
    std::uint32_t datum = 0;
    std::map<ParameterRole, double> parameters; // physical values the document sets
    std::vector<EffectConnection> inputs;       // summed in this order
    friend bool operator==(const EffectNode&, const EffectNode&) = default;
};

[[nodiscard]] inline float echo_capacity_ms(const EffectNode& node) {
    return std::bit_cast<float>(node.datum);
}
inline void set_echo_capacity_ms(EffectNode& node, float ms) {
    node.datum = std::bit_cast<std::uint32_t>(ms);
}

struct EffectGraphDocument {
    std::vector<EffectNode> nodes; // document order; a node's index is its position
    std::uint32_t version = 1;
    EffectNodeId output = 0;
    friend bool operator==(const EffectGraphDocument&, const EffectGraphDocument&) = default;
};

struct ResolvedSource {
    std::size_t index = 0; // the source node's position in the document
    double gain = 1.0;
    friend bool operator==(const ResolvedSource&, const ResolvedSource&) = default;
};

struct ValidatedEffectGraph {
    std::vector<std::size_t> order;                   // every node once, sources first
    std::vector<std::vector<ResolvedSource>> sources; // per node in document order
    std::size_t output = 0;                           // index of the output node
    friend bool operator==(const ValidatedEffectGraph&, const ValidatedEffectGraph&) = default;
};

inline constexpr std::size_t maximum_effect_nodes = 64;
inline constexpr std::size_t maximum_effect_connections = 256;

/// Only the Input node with id 0, version 1, output 0.
[[nodiscard]] EffectGraphDocument new_effect_graph_document();

/// Appends {gain, source} to the node's inputs; checks nothing (validation does).
[[nodiscard]] EffectNode connect_effect_node(EffectNode node, EffectNodeId source, double gain);

/// The lowest document version that may hold the node with the roles it sets.
[[nodiscard]] std::uint32_t minimum_document_version(const EffectNode& node);

/// Checks version, size, node settings, parameters and connections in a fixed order and
/// returns the first failure; on success the processing order (Kahn's algorithm, ties to the
/// smaller id), the resolved sources and the output index. Allocates: control side only.
[[nodiscard]] std::expected<ValidatedEffectGraph, EffectGraphError>
validate_effect_graph(const EffectGraphDocument& document);

} // namespace fx
