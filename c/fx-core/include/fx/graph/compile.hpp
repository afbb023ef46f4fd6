#pragma once
// Compilation, the second phase: the plan is carried out, every runtime node is built with its
// parameter slots, processor state, latency records and output frame. The compiled graph owns
// all of it and never changes shape; processing, parameter setting and reset allocate nothing.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "dsp/filters.hpp"
#include "fx/delay/engine.hpp"
#include "fx/graph/comp_stage.hpp"
#include "fx/graph/latency.hpp"
#include "fx/graph/node_kind.hpp"
#include "fx/graph/node_layers.hpp"
#include "fx/graph/plan.hpp"
#include "fx/graph/stereo_image.hpp"
#include "fx/graph/studio.hpp"
#include "fx/reverb/dattorro.hpp"

namespace fx {

/// 0..=11 as the built-in node kinds; every studio kind is 12.
enum class RuntimeNodeKind : std::uint8_t {
    OSTINEL_FX_BUILT_IN_NODE_KINDS(OSTINEL_FX_NODE_KIND_ENUMERATOR) // 0 to 11
    Studio = 12,
};

[[nodiscard]] RuntimeNodeKind runtime_kind_for_node(EffectNodeKind kind);

struct EchoNode {
    Echo echo;
    std::array<double, 10> applied{}; // p0..p9 as last pushed
};

struct PlateNode {
    PlateReverb plate;
    std::array<double, 9> applied{}; // p0..p8 as last pushed
};

inline constexpr std::size_t stereo_bus_parameter_count = 9;

struct StereoBusNode {
    CompStage stage;
    std::array<float, stereo_bus_parameter_count> values{}; // as converted, last applied
};

/// One block per node; alternative i belongs to RuntimeNodeKind i, Input, Balance and Gain
/// holding nothing.
using NodeProcessor =
    std::variant<std::monostate, std::monostate, std::monostate, std::unique_ptr<dsp::CachedBiquad>,
                 std::unique_ptr<EchoNode>, std::unique_ptr<PlateNode>,
                 std::unique_ptr<StereoImageState>, std::unique_ptr<StereoBusNode>,
                 std::unique_ptr<GraphCompressor>, std::unique_ptr<DriveNode>,
                 std::unique_ptr<ChorusNode>, std::unique_ptr<PhaserNode>, StudioEffect>;

struct RuntimeNode {
    RuntimeNodeKind runtime_kind = RuntimeNodeKind::Input;
    NodeProcessor processor;
    ProcessorLayout layout; // the dimensions the processor was built with
    float sample_rate = 48000.0f;
    EffectNodeKind kind = EffectNodeKind::Input;
    std::uint8_t sub_kind = 0;
    std::uint32_t datum = 0;
    std::vector<ParameterSlot> slots;    // descriptor order
    std::vector<NodeInputRecord> inputs; // empty when the inputs need no alignment
    EffectNodeId id = 0;
};

struct CompiledEffectGraph {
    std::vector<std::size_t> order;                   // sources first
    std::vector<std::vector<ResolvedSource>> sources; // per node, connection order
    std::size_t output = 0;
    std::vector<RuntimeNode> nodes;            // document order
    std::vector<std::array<float, 2>> outputs; // per node, the last frame
    std::uint64_t latency = 0;                 // frames
    double tempo = 120.0;                      // beats per minute
    float sample_rate = 48000.0f;
};

/// The node's processor state if it is of runtime kind K, else null.
template <RuntimeNodeKind K, class Node> [[nodiscard]] auto* node_state(Node& node) {
    auto* held = std::get_if<static_cast<std::size_t>(K)>(&node.processor);
    if constexpr (K == RuntimeNodeKind::Studio) {
        return held;
    } else {
        return held == nullptr ? nullptr : held->get();
    }
}

/// Plans, then instantiates. The document is only read during the call.
[[nodiscard]] std::expected<CompiledEffectGraph, EffectGraphError>
compile_effect_graph(const EffectGraphDocument& document, float sample_rate);

/// Builds the graph the plan describes. Fails only on a plan that does not hold together (a
/// node without its layout, a studio node without its parameter count), which a plan made by
/// plan_effect_graph_storage never is.
[[nodiscard]] std::expected<CompiledEffectGraph, EffectGraphError>
instantiate_effect_graph(StoragePlan plan);

/// The runtime nodes of the plan, in document order.
[[nodiscard]] std::expected<std::vector<RuntimeNode>, EffectGraphError>
prepare_effect_nodes(const StoragePlan& plan);

/// The StereoBus processor from nine values: enabled = p0 ≥ 0.5 (compared in f64), threshold,
/// ratio, attack, release, knee, makeup, sample ceiling and peak-guard release as f32. Fewer
/// than nine values are a caller's fault: they assert in debug builds and build the defaults.
[[nodiscard]] StereoBusNode new_stereo_bus(std::span<const double> values, float sample_rate);

/// Reconfigures the stage only when a converted value differs bitwise from the kept copy.
void update_stereo_bus(StereoBusNode& bus, std::span<const double> values);

/// Sets the target of the first slot with the role in the first node with the id, clamped (and
/// rounded) to its bound descriptor; false for a non-finite value, an unknown node or a role
/// the node lacks. No allocation: callable between frames on the audio thread.
bool set_effect_parameter(CompiledEffectGraph& graph, EffectNodeId node, ParameterRole role,
                          double value);

} // namespace fx
