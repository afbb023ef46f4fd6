#pragma once
// Test support for effect graphs: documents of one effect node and of small chains, and a
// deterministic noise source.

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "fx/graph/document.hpp"

namespace graph_test {

inline constexpr std::uint32_t newest_version = 18;

/// Input (id 0) → one node of the kind (id 1) → output, at the newest version; an Echo gets a
/// 350 ms capacity and a Phaser four stages so that they validate.
inline fx::EffectGraphDocument one_node(fx::EffectNodeKind kind, std::uint8_t sub_kind = 0) {
    fx::EffectGraphDocument d = fx::new_effect_graph_document();
    d.version = newest_version;
    fx::EffectNode node;
    node.id = 1;
    node.kind = kind;
    node.sub_kind = sub_kind;
    if (kind == fx::EffectNodeKind::Echo) {
        fx::set_echo_capacity_ms(node, 350.0f);
    } else if (kind == fx::EffectNodeKind::Phaser) {
        node.datum = 4;
    }
    d.nodes.push_back(fx::connect_effect_node(std::move(node), 0, 1.0));
    d.output = 1;
    return d;
}

/// A node of the kind with the given id and connections {source, gain}.
inline fx::EffectNode node(fx::EffectNodeId id, fx::EffectNodeKind kind,
                           std::initializer_list<std::pair<fx::EffectNodeId, double>> inputs,
                           std::uint8_t sub_kind = 0) {
    fx::EffectNode n;
    n.id = id;
    n.kind = kind;
    n.sub_kind = sub_kind;
    for (const auto& [source, gain] : inputs) {
        n = fx::connect_effect_node(std::move(n), source, gain);
    }
    return n;
}

inline fx::EffectNode echo_node(fx::EffectNodeId id, float capacity_ms) {
    fx::EffectNode n = node(id, fx::EffectNodeKind::Echo, {{0, 1.0}});
    fx::set_echo_capacity_ms(n, capacity_ms);
    return n;
}

/// Uniform noise in [−0.5, 0.5), the same sequence for every seed value.
struct Noise {
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    float next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<float>(static_cast<double>(state >> 40) / 16777216.0 - 0.5);
    }
};

} // namespace graph_test
