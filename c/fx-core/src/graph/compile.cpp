/*
 * Turns an effect graph document into a graph that can run, and changes its parameters afterwards.
 * Control goes from compile_effect_graph, which plans the storage, to instantiate_effect_graph and
 * prepare_effect_nodes, where build_processor creates the state each node kind needs. Any failure
 * comes back as an error instead of a partial graph. Parameter positions carry meaning throughout:
 * slots, initial values and the indices used by the processors follow the order in the plan.
 */
#include "fx/graph/compile.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

#include "fx/graph/process.hpp"

namespace fx {

namespace {

// Returned when a node's layout alternative doesn't fit its kind.
constexpr const char* unreachable_layout =
    "internal error: entered unreachable code: the borrowed document retains its validated "
    "processor layout";

// Works only with temporaries or moved values: for an lvalue, T would deduce to a reference, which
// unique_ptr can't hold.
template <class T> std::unique_ptr<T> boxed(T&& value) {
    return std::make_unique<T>(std::forward<T>(value));
}

// Skips f[0], the on/off value, because callers decide it from the double and pass it as enabled.
CompStageSettings stereo_bus_settings(const std::array<float, stereo_bus_parameter_count>& f,
                                      bool enabled) {
    CompStageSettings s;
    s.enabled = enabled;
    s.compressor.threshold_db = f[1];
    s.compressor.ratio = f[2];
    s.compressor.attack_ms = f[3];
    s.compressor.release_ms = f[4];
    s.compressor.knee_db = f[5];
    s.compressor.makeup_db = f[6];
    s.sample_ceiling = f[7];
    s.guard_release_ms = f[8];
    return s;
}

// Reads nine values without checking, so callers must ensure that many.
std::array<float, stereo_bus_parameter_count> as_f32(std::span<const double> v) {
    std::array<float, stereo_bus_parameter_count> f{};
    for (std::size_t i = 0; i < f.size(); ++i) {
        f[i] = static_cast<float>(v[i]);
    }
    return f;
}

// Takes the leading N values; a shorter span leaves the rest at zero and a longer one is cut.
template <std::size_t N> std::array<double, N> first(std::span<const double> v) {
    std::array<double, N> a{};
    std::copy_n(v.begin(), std::min(N, v.size()), a.begin());
    return a;
}

EchoSettings echo_settings(std::span<const double> p) {
    return EchoSettings{p[0], p[1], p[2], p[3], p[4], p[5] >= 0.5};
}

// p holds the node's initial parameter values in plan order, and the indices below depend on it.
// The in_place_index numbers must match the order of alternatives in NodeProcessor, so reordering
// those means changing them here.
std::expected<NodeProcessor, EffectGraphError>
build_processor(const NodePlan& node, std::span<const double> p, float fs) {
    const auto wrong = std::unexpected(EffectGraphError::invalid(unreachable_layout));
    switch (runtime_kind_for_node(node.kind)) {
    case RuntimeNodeKind::Input:
    case RuntimeNodeKind::Balance:
    case RuntimeNodeKind::Gain:
        // These kinds need no processor state, so the default first alternative is enough.
        return NodeProcessor{};
    case RuntimeNodeKind::EqBand: {
        // Sub-kinds 3 and 4 have no gain parameter, which moves Q from the third position to the
        // second. Gain is then passed as 0.
        const bool pass_shape = node.sub_kind == 3 || node.sub_kind == 4;
        const double gain = pass_shape ? 0.0 : p[1];
        const double q = pass_shape ? p[1] : p[2];
        return NodeProcessor(std::in_place_index<3>,
                             boxed(dsp::new_cached_biquad(p[0], gain, q, node.sub_kind, fs)));
    }
    case RuntimeNodeKind::Echo: {
        // get_if gives null when another alternative is held, so a mismatch becomes an error value
        // and not an exception.
        const auto* layout = std::get_if<EchoLayout>(&node.layout);
        if (layout == nullptr) {
            return wrong;
        }
        // The first ten values are kept beside the echo as the node's record of its parameters.
        // The offset and tone settings aren't part of EchoSettings and are applied separately
        // below.
        EchoNode echo{instantiate_echo(*layout, echo_settings(p)), first<10>(p)};
        set_echo_offset(echo.echo, p[6]); // ignored when not finite; at once before processing
        set_wet_tone_stage(echo.echo.tone, p[7], p[8], p[9]);
        return NodeProcessor(std::in_place_index<4>, boxed(std::move(echo)));
    }
    case RuntimeNodeKind::PlateReverb: {
        const auto* layout = std::get_if<PlateReverbLayout>(&node.layout);
        if (layout == nullptr) {
            return wrong;
        }
        PlateNode plate{instantiate_plate_reverb(*layout), first<9>(p)};
        // The plate is built from its layout alone, so its parameters, diffusion and tone have to
        // be applied before the node is complete.
        configure_plate_reverb(plate.plate, p);
        set_plate_diffusion(plate.plate, static_cast<float>(p[4]), static_cast<float>(p[5]));
        set_wet_tone_stage(plate.plate.tone, p[6], p[7], p[8]);
        return NodeProcessor(std::in_place_index<5>, boxed(std::move(plate)));
    }
    case RuntimeNodeKind::StereoImage:
        return NodeProcessor(std::in_place_index<6>, boxed(new_stereo_image(p, fs)));
    case RuntimeNodeKind::StereoBus:
        return NodeProcessor(std::in_place_index<7>, boxed(new_stereo_bus(p, fs)));
    case RuntimeNodeKind::Compressor:
        return NodeProcessor(std::in_place_index<8>, boxed(new_graph_compressor(first<16>(p), fs)));
    case RuntimeNodeKind::Drive:
        return NodeProcessor(std::in_place_index<9>,
                             boxed(new_drive_node_settings(node.sub_kind, p)));
    case RuntimeNodeKind::Chorus: {
        const auto* layout = std::get_if<ChorusLayout>(&node.layout);
        if (layout == nullptr) {
            return wrong;
        }
        return NodeProcessor(
            std::in_place_index<10>,
            boxed(new_chorus_node(p, static_cast<std::size_t>(layout->length), fs)));
    }
    case RuntimeNodeKind::Phaser: {
        const auto* layout = std::get_if<PhaserLayout>(&node.layout);
        if (layout == nullptr) {
            return wrong;
        }
        // Stage count and sample rate both come from the layout here, not from fs.
        return NodeProcessor(std::in_place_index<11>,
                             boxed(new_phaser_node(p, layout->stages, layout->sample_rate)));
    }
    case RuntimeNodeKind::Studio: {
        const auto* layout = std::get_if<StudioLayout>(&node.layout);
        if (layout == nullptr) {
            return wrong;
        }
        auto effect = instantiate_studio_effect(*layout, p);
        // Studio effects can fail on their own account, and their error is passed on unchanged.
        // The result is moved in directly, without boxing.
        if (!effect) {
            return std::unexpected(effect.error());
        }
        return NodeProcessor(std::in_place_index<12>, std::move(*effect));
    }
    }
    // Reached when the runtime kind matches no case above.
    return wrong;
}

} // namespace

RuntimeNodeKind runtime_kind_for_node(EffectNodeKind kind) {
    // The built-in kinds keep their byte; the first studio kind's byte is the runtime's Studio.
    const auto value = static_cast<std::uint8_t>(kind);
    constexpr auto studio = static_cast<std::uint8_t>(RuntimeNodeKind::Studio);
    static_assert(studio == static_cast<std::uint8_t>(EffectNodeKind::StereoDelay));
    // The cast is valid only while both enumerations list the kinds before Studio with the same
    // values. The assertion checks just the boundary, so a reordering below it would go unnoticed.
    // Kinds from StereoDelay upwards all become Studio.
    return value < studio ? static_cast<RuntimeNodeKind>(value) : RuntimeNodeKind::Studio;
}

std::expected<std::vector<RuntimeNode>, EffectGraphError>
prepare_effect_nodes(const StoragePlan& plan) {
    // A plan whose node list disagrees with its own count is refused before anything is built.
    if (plan.nodes.size() != plan.node_count) {
        return std::unexpected(EffectGraphError::invalid("one validated layout per node"));
    }
    const float fs = plan.sample_rate;
    std::vector<RuntimeNode> nodes;
    nodes.reserve(plan.nodes.size());
    // Reused for all nodes to avoid an allocation per node; it must be cleared each time so one
    // node's values don't leak into the next.
    std::vector<double> initial;
    for (const NodePlan& entry : plan.nodes) {
        RuntimeNode node;
        node.runtime_kind = runtime_kind_for_node(entry.kind);
        node.layout = entry.layout;
        node.sample_rate = fs;
        node.kind = entry.kind;
        node.sub_kind = entry.sub_kind;
        node.datum = entry.datum;
        node.id = entry.id;
        initial.clear();
        node.slots.reserve(entry.parameters.size());
        // Slots and initial values are filled in the same pass, so index i means the same
        // parameter in both.
        for (const BoundParameter& b : entry.parameters) {
            node.slots.push_back(
                ParameterSlot{dsp::new_smoothed_value(b.initial, b.smoothing_ms, fs), b.initial,
                              b.smoothing_ms, b.descriptor});
            initial.push_back(b.initial);
        }
        auto processor = build_processor(entry, initial, fs);
        if (!processor) {
            // Returning here releases the nodes built so far through their destructors.
            return std::unexpected(processor.error());
        }
        node.processor = std::move(*processor);
        node.inputs = prepare_input_records(entry.delays);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Takes the plan by value because its order and sources are moved into the graph. The nodes have
// to be prepared first, while the plan is still whole.
std::expected<CompiledEffectGraph, EffectGraphError> instantiate_effect_graph(StoragePlan plan) {
    auto nodes = prepare_effect_nodes(plan);
    if (!nodes) {
        return std::unexpected(nodes.error());
    }
    CompiledEffectGraph graph;
    graph.nodes = std::move(*nodes);
    // One silent stereo frame per node, so each output can be read before its node has first run.
    graph.outputs.assign(graph.nodes.size(), {0.0f, 0.0f});
    graph.order = std::move(plan.graph.order);
    graph.sources = std::move(plan.graph.sources);
    graph.output = plan.graph.output;
    graph.latency = plan.latency;
    // Starting tempo of a newly built graph; it isn't taken from the plan.
    graph.tempo = 120.0;
    graph.sample_rate = plan.sample_rate;
    return graph;
}

std::expected<CompiledEffectGraph, EffectGraphError>
compile_effect_graph(const EffectGraphDocument& document, float sample_rate) {
    auto plan = plan_effect_graph_storage(document, sample_rate);
    // Planning errors are returned as they are, and nothing has been instantiated at that point.
    if (!plan) {
        return std::unexpected(plan.error());
    }
    return instantiate_effect_graph(std::move(*plan));
}

StereoBusNode new_stereo_bus(std::span<const double> values, float sample_rate) {
    assert(values.size() >= stereo_bus_parameter_count && "stereo bus needs nine values");
    // Defaults for positions the caller leaves out when assertions are disabled. The first is 0,
    // below the 0.5 switch point, so an empty span gives a bus with its compressor off.
    std::array<double, stereo_bus_parameter_count> v{0.0, -20.0, 4.0,  10.0, 120.0,
                                                     6.0, 0.0,   0.95, 60.0};
    std::copy_n(values.begin(), std::min(values.size(), v.size()), v.begin());
    const auto f = as_f32(v);
    return StereoBusNode{new_comp_stage(stereo_bus_settings(f, v[0] >= 0.5), sample_rate), f};
}

void update_stereo_bus(StereoBusNode& bus, std::span<const double> values) {
    // With assertions disabled, a short span leaves the bus exactly as it was.
    if (values.size() < stereo_bus_parameter_count) {
        assert(false && "stereo bus needs nine values");
        return;
    }
    const auto f = as_f32(values);
    // Compares the bits of the narrowed values, so repeated identical updates skip the
    // reconfiguration, even if one of them is NaN.
    const bool same = std::equal(f.begin(), f.end(), bus.values.begin(), [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    });
    if (same) {
        return;
    }
    configure_comp_stage(bus.stage, stereo_bus_settings(f, values[0] >= 0.5));
    // Becomes the reference for the next comparison.
    bus.values = f;
}

// Changes only the target of the smoothed value; the current value is left where it is. The result
// is false for a non-finite value, an unknown node or a role the node lacks.
bool set_effect_parameter(CompiledEffectGraph& graph, EffectNodeId node, ParameterRole role,
                          double value) {
    if (!std::isfinite(value)) {
        return false;
    }
    const auto found = std::find_if(graph.nodes.begin(), graph.nodes.end(),
                                    [&](const RuntimeNode& n) { return n.id == node; });
    if (found == graph.nodes.end()) {
        return false;
    }
    for (ParameterSlot& slot : found->slots) {
        if (slot.descriptor.role == role) {
            // If the value can't be converted for this parameter, the earlier target is kept. The
            // function still returns true, so true means the parameter was found, not that its
            // target changed.
            slot.value.target =
                physical_parameter_value(slot.descriptor, value).value_or(slot.value.target);
            return true;
        }
    }
    return false;
}

} // namespace fx
