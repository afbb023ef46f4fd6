/*
 * Runs a compiled effect graph one stereo frame at a time, and also resets it and reads its
 * meters. For each node in the validated order, process_effect_graph_frame mixes the delayed
 * source outputs, moves the node's parameters one step, runs its processor and stores the result
 * for later nodes. Outputs and parameter slots live in the graph, so the steps within a frame must
 * keep this order and one graph cannot process two frames at once. Samples are limited on entry,
 * after mixing and after each node, which stops a NaN from spreading to the next node.
 */
#include "fx/graph/process.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

namespace fx {

namespace {

constexpr double sample_limit = 1000000.0;
constexpr std::size_t pushed_parameter_limit = 16; // no built-in kind has more

using Values = std::array<double, pushed_parameter_limit>;

/// Advances the first min(n, 16) slots; missing values are 0.
Values advance_slots(RuntimeNode& node) {
    Values p{};
    const std::size_t n = std::min(node.slots.size(), p.size());
    for (std::size_t i = 0; i < n; ++i) {
        p[i] = dsp::advance_smoothed_value(node.slots[i].value);
    }
    return p;
}

// Compares the half-open range from..to, which must lie within the stored copy. Bits are compared,
// so an unchanged NaN does not count as a change.
template <std::size_t N>
bool differs(const Values& p, std::size_t from, std::size_t to, const std::array<double, N>& copy) {
    for (std::size_t i = from; i < to; ++i) {
        if (std::bit_cast<std::uint64_t>(p[i]) != std::bit_cast<std::uint64_t>(copy[i])) {
            return true;
        }
    }
    return false;
}

// n must not exceed the 16 stored values.
std::span<const double> view(const Values& p, std::size_t n) {
    return std::span<const double>(p).first(n);
}

// Updates just the groups that changed: slots 0 to 5 are the main settings, slot 6 the offset and
// slots 7 to 9 the tone stage. Slot 5 acts as a switch that turns on at 0.5.
void push_echo(EchoNode& node, const Values& p) {
    if (differs(p, 0, 6, node.applied)) {
        set_echo_parameters(node.echo, EchoSettings{p[0], p[1], p[2], p[3], p[4], p[5] >= 0.5});
    }
    if (differs(p, 6, 7, node.applied)) {
        set_echo_offset(node.echo, p[6]); // ignored when not finite
    }
    if (differs(p, 7, 10, node.applied)) {
        set_wet_tone_stage(node.echo.tone, p[7], p[8], p[9]);
    }
    // Stored after all three comparisons; an earlier copy would hide changes from the groups still
    // to be checked.
    std::copy_n(p.begin(), node.applied.size(), node.applied.begin());
}

// The same scheme as push_echo, with slots 0 to 3 for the main settings, 4 and 5 for diffusion and
// 6 to 8 for the tone stage.
void push_plate(PlateNode& node, const Values& p) {
    if (differs(p, 0, 4, node.applied)) {
        configure_plate_reverb(node.plate, view(p, 4));
    }
    if (differs(p, 4, 6, node.applied)) {
        set_plate_diffusion(node.plate, static_cast<float>(p[4]), static_cast<float>(p[5]));
    }
    if (differs(p, 6, 9, node.applied)) {
        set_wet_tone_stage(node.plate.tone, p[6], p[7], p[8]);
    }
    std::copy_n(p.begin(), node.applied.size(), node.applied.begin());
}

void push_eq_band(dsp::CachedBiquad& filter, std::uint8_t shape, const Values& p) {
    // For these two shapes the second slot goes in as the fourth argument and a zero takes the
    // place before it, so their slot layout is one shorter than that of the others.
    if (shape == 3 || shape == 4) {
        dsp::update_cached_biquad(filter, p[0], 0.0, p[1], shape);
    } else {
        dsp::update_cached_biquad(filter, p[0], p[1], p[2], shape);
    }
}

/// Direct form I in f64, one memory set per channel: x1, x2, y1, y2.
double run_biquad(dsp::CachedBiquad& filter, std::size_t channel, double x) {
    const dsp::BiquadCoefficients& c = filter.coefficients;
    // Channel 0 uses memories 0 to 3 and channel 1 uses 4 to 7.
    double* m = filter.memories.data() + 4 * channel;
    const double y = c.b0 * x + c.b1 * m[0] + c.b2 * m[1] - c.a1 * m[2] - c.a2 * m[3];
    // The older entry of each pair is overwritten first; swapping these lines would lose the
    // previous sample.
    m[1] = m[0];
    m[0] = x;
    m[3] = m[2];
    m[2] = y;
    return y;
}

// Expects the parameters to have been applied for this frame already. Results of most processors
// are returned unguarded, because the caller limits the output before storing it.
std::pair<float, float> run_node(RuntimeNode& node, std::array<float, 2> in, double tempo) {
    const float l = in[0];
    const float r = in[1];
    // A slot that does not exist reads as 0.
    const auto slot = [&](std::size_t i) {
        return i < node.slots.size() ? node.slots[i].value.current : 0.0;
    };
    switch (node.runtime_kind) {
    case RuntimeNodeKind::Input:
        return {l, r};
    case RuntimeNodeKind::Balance: {
        const double level = slot(0);
        const double balance = slot(1);
        // Balance lowers the side it moves away from and leaves the other at full level: 0.5
        // halves the left, and -1 silences the right.
        return {guard_sample(l * level * (1.0 - std::max(balance, 0.0))),
                guard_sample(r * level * (1.0 + std::min(balance, 0.0)))};
    }
    case RuntimeNodeKind::Gain:
        return {guard_sample(l * slot(0)), guard_sample(r * slot(0))};
    case RuntimeNodeKind::EqBand: {
        auto* filter = node_state<RuntimeNodeKind::EqBand>(node);
        // Filtering runs in double precision and is narrowed to float at the end, while the
        // memories keep the full precision.
        return {static_cast<float>(run_biquad(*filter, 0, l)),
                static_cast<float>(run_biquad(*filter, 1, r))};
    }
    case RuntimeNodeKind::Echo: {
        float left = l;
        float right = r;
        process_echo(node_state<RuntimeNodeKind::Echo>(node)->echo, std::span<float>(&left, 1),
                     std::span<float>(&right, 1));
        return {left, right};
    }
    case RuntimeNodeKind::PlateReverb:
        return process_plate_reverb(node_state<RuntimeNodeKind::PlateReverb>(node)->plate, l, r);
    case RuntimeNodeKind::StereoImage:
        return process_stereo_image_frame(*node_state<RuntimeNodeKind::StereoImage>(node), l, r);
    case RuntimeNodeKind::StereoBus:
        return process_comp_stage(node_state<RuntimeNodeKind::StereoBus>(node)->stage, l, r);
    case RuntimeNodeKind::Compressor:
        return process_graph_compressor(*node_state<RuntimeNodeKind::Compressor>(node), l, r);
    case RuntimeNodeKind::Drive: {
        const auto& channels = node_state<RuntimeNodeKind::Drive>(node)->channels;
        return {process_drive(channels[0], l), process_drive(channels[1], r)};
    }
    case RuntimeNodeKind::Chorus:
        return process_chorus_node(*node_state<RuntimeNodeKind::Chorus>(node), l, r);
    case RuntimeNodeKind::Phaser: {
        auto& halves = node_state<RuntimeNodeKind::Phaser>(node)->halves;
        return {process_phaser(halves[0], l), process_phaser(halves[1], r)};
    }
    case RuntimeNodeKind::Studio:
        return process_studio_effect(*node_state<RuntimeNodeKind::Studio>(node), l, r, tempo);
    }
    return {l, r};
}

// reset_effect_graph calls this on nodes of any kind and relies on a null result when the node
// holds a different state.
template <RuntimeNodeKind K> auto* mutable_state(RuntimeNode& node) {
    return node_state<K>(node);
}

const RuntimeNode* find_node(const CompiledEffectGraph& graph, EffectNodeId id) {
    const auto found = std::find_if(graph.nodes.begin(), graph.nodes.end(),
                                    [&](const RuntimeNode& n) { return n.id == id; });
    return found == graph.nodes.end() ? nullptr : &*found;
}

// Gives null when the node is absent, is not a studio effect or holds another studio kind, so the
// meter readers need a single test. State spells out the pointer type so that all return paths
// agree.
template <StudioEffectKind K> auto* studio_node_state(const RuntimeNode* node) {
    using State = std::remove_pointer_t<decltype(studio_state<K>(std::declval<StudioEffect&>()))>;
    if (node == nullptr) {
        return static_cast<State*>(nullptr);
    }
    const StudioEffect* effect = node_state<RuntimeNodeKind::Studio>(*node);
    return effect == nullptr ? static_cast<State*>(nullptr) : studio_state<K>(*effect);
}

} // namespace

// Turns NaN and infinity into silence and limits other values to ±1000000. The finite test comes
// first because a clamp would let NaN through.
float guard_sample(double value) {
    if (!std::isfinite(value)) {
        return 0.0f;
    }
    return static_cast<float>(std::clamp(value, -sample_limit, sample_limit));
}

void guard_samples(std::span<float> samples) noexcept {
    for (float& x : samples)
        x = guard_sample(x);
}

std::pair<float, float> process_effect_graph_frame(CompiledEffectGraph& graph, float left,
                                                   float right) {
    const std::array<float, 2> input{guard_sample(left), guard_sample(right)};
    for (const std::size_t index : graph.order) {
        RuntimeNode& node = graph.nodes[index];
        // Input nodes keep this outside frame; the others replace it with their mix.
        std::array<float, 2> in = input;
        if (node.runtime_kind != RuntimeNodeKind::Input) {
            double sum_l = 0.0;
            double sum_r = 0.0;
            const auto& sources = graph.sources[index];
            for (std::size_t c = 0; c < sources.size(); ++c) {
                // Sources come earlier in the order, so this is their output for the current
                // frame, not the previous one.
                std::array<float, 2> frame = graph.outputs[sources[c].index];
                // Nodes whose sources are already aligned have no input records and take the frame
                // directly.
                if (c < node.inputs.size()) {
                    // Must run for each frame, silent ones included, because the ring advances by
                    // one place per call.
                    frame = pass_input_record(node.inputs[c], frame);
                }
                // Gain is applied after the delay and the sum is kept in double. Frames of 0.5 at
                // gain 2 and 0.25 at gain -1 mix to 0.75. A node without sources gets silence but
                // still runs.
                sum_l += frame[0] * sources[c].gain;
                sum_r += frame[1] * sources[c].gain;
            }
            in = {guard_sample(sum_l), guard_sample(sum_r)};
        }
        // Comes before run_node, so the processor uses this frame's parameter values.
        apply_node_parameters(node);
        const auto [out_l, out_r] = run_node(node, in, graph.tempo);
        graph.outputs[index] = {guard_sample(out_l), guard_sample(out_r)};
    }
    const auto& out = graph.outputs[graph.output];
    return {out[0], out[1]};
}

// Advances the node's slots by one step and hands the new values to its processor. Call it once
// per frame and node.
void apply_node_parameters(RuntimeNode& node) {
    if (node.runtime_kind == RuntimeNodeKind::Studio) {
        // Studio effects receive the slots themselves instead of advanced values, so they return
        // before advance_slots is reached.
        set_studio_effect_parameters(*mutable_state<RuntimeNodeKind::Studio>(node), node.slots);
        return;
    }
    const Values p = advance_slots(node);
    switch (node.runtime_kind) {
    case RuntimeNodeKind::EqBand:
        push_eq_band(*mutable_state<RuntimeNodeKind::EqBand>(node), node.sub_kind, p);
        return;
    case RuntimeNodeKind::Echo:
        push_echo(*mutable_state<RuntimeNodeKind::Echo>(node), p);
        return;
    case RuntimeNodeKind::PlateReverb:
        push_plate(*mutable_state<RuntimeNodeKind::PlateReverb>(node), p);
        return;
    case RuntimeNodeKind::StereoImage:
        update_stereo_image(*mutable_state<RuntimeNodeKind::StereoImage>(node),
                            view(p, stereo_image_parameter_count));
        return;
    case RuntimeNodeKind::StereoBus:
        update_stereo_bus(*mutable_state<RuntimeNodeKind::StereoBus>(node),
                          view(p, stereo_bus_parameter_count));
        return;
    case RuntimeNodeKind::Compressor: {
        GraphCompressorParameters values{};
        std::copy_n(p.begin(), values.size(), values.begin());
        set_graph_compressor_parameters(*mutable_state<RuntimeNodeKind::Compressor>(node), values);
        return;
    }
    case RuntimeNodeKind::Chorus:
        set_chorus_node_parameters(*mutable_state<RuntimeNodeKind::Chorus>(node),
                                   view(p, chorus_node_parameter_count));
        return;
    case RuntimeNodeKind::Phaser:
        set_phaser_node_parameters(*mutable_state<RuntimeNodeKind::Phaser>(node),
                                   view(p, phaser_node_parameter_count));
        return;
    case RuntimeNodeKind::Drive:
        set_drive_node_parameters(*mutable_state<RuntimeNodeKind::Drive>(node),
                                  view(p, drive_node_parameter_count));
        return;
    default:
        return; // Input, Balance and Gain read their slots directly
    }
}

// Ends all parameter glides at their targets and empties the signal histories. With
// restore_initial the targets first go back to the planned initial values; without it the latest
// targets stay in force.
void reset_effect_graph(CompiledEffectGraph& graph, bool restore_initial) {
    for (RuntimeNode& node : graph.nodes) {
        for (ParameterSlot& slot : node.slots) {
            if (restore_initial) {
                slot.value.target = slot.initial;
            }
            // A target that is not finite is not copied, leaving the last current value in place.
            if (std::isfinite(slot.value.target)) {
                slot.value.current = slot.value.target;
            }
        }
        apply_node_parameters(node);
        if (auto* echo = mutable_state<RuntimeNodeKind::Echo>(node)) {
            const auto target = [&](std::size_t i) { return node.slots[i].value.target; };
            // The echo smooths some values itself, so pushing parameters alone would let it glide.
            // It is configured straight from the targets, using slots 0 to 5 in the order
            // push_echo uses.
            configure_echo_immediately_f64(echo->echo,
                                           EchoSettings{target(0), target(1), target(2), target(3),
                                                        target(4), target(5) >= 0.5});
        }
    }
    for (RuntimeNode& node : graph.nodes) {
        if (auto* chorus = mutable_state<RuntimeNodeKind::Chorus>(node)) {
            // Follows the parameter pass, since it reuses the settings held in the chorus cores.
            reset_chorus_node(*chorus);
        }
    }
    // Clearing comes last, so histories end up empty whatever the configuration calls above did to
    // them.
    clear_effect_graph_state(graph);
}

// Empties delay rings, processor histories and stored outputs but leaves parameter slots as they
// are, so sound restarts from silence with the same settings.
void clear_effect_graph_state(CompiledEffectGraph& graph) {
    for (RuntimeNode& node : graph.nodes) {
        for (NodeInputRecord& record : node.inputs) {
            clear_input_record(record);
        }
        switch (node.runtime_kind) {
        case RuntimeNodeKind::EqBand:
            // Filter coefficients stay; just the past samples go.
            mutable_state<RuntimeNodeKind::EqBand>(node)->memories.fill(0.0);
            break;
        case RuntimeNodeKind::Echo:
            reset_echo(mutable_state<RuntimeNodeKind::Echo>(node)->echo);
            break;
        case RuntimeNodeKind::PlateReverb:
            reset_plate_reverb(mutable_state<RuntimeNodeKind::PlateReverb>(node)->plate);
            break;
        case RuntimeNodeKind::StereoImage:
            clear_stereo_image(*mutable_state<RuntimeNodeKind::StereoImage>(node));
            break;
        case RuntimeNodeKind::StereoBus:
            reset_comp_stage(mutable_state<RuntimeNodeKind::StereoBus>(node)->stage);
            break;
        case RuntimeNodeKind::Compressor:
            reset_graph_compressor(*mutable_state<RuntimeNodeKind::Compressor>(node));
            break;
        case RuntimeNodeKind::Chorus:
            for (ChorusCore& core : mutable_state<RuntimeNodeKind::Chorus>(node)->cores) {
                reset_chorus(core);
            }
            break;
        case RuntimeNodeKind::Phaser:
            for (PhaserHalf& half : mutable_state<RuntimeNodeKind::Phaser>(node)->halves) {
                clear_phaser_half(half);
            }
            break;
        case RuntimeNodeKind::Studio:
            reset_studio_effect(*mutable_state<RuntimeNodeKind::Studio>(node));
            break;
        // Input, Balance, Gain and Drive nodes need no clearing here.
        default:
            break;
        }
    }
    std::fill(graph.outputs.begin(), graph.outputs.end(), std::array<float, 2>{0.0f, 0.0f});
}

// The second value is the damping and goes through a separate call; the first, third and fourth
// are passed together. Fewer than four values leave the plate unchanged when assertions are off.
void configure_plate_reverb(PlateReverb& plate, std::span<const double> values) {
    if (values.size() < 4) {
        assert(false && "plate reverb needs four values");
        return;
    }
    // Each taken as f32 first, as the plate stores them.
    const auto f32 = [](double v) { return static_cast<double>(static_cast<float>(v)); };
    set_plate_parameters(plate, f32(values[0]), f32(values[2]), f32(values[3]));
    set_plate_damping(plate, f32(values[1]));
}

std::pair<float, float> read_octave_meter(const CompiledEffectGraph& graph) {
    // Looks at the node with identity 1, wherever it stands in the graph. The reading itself comes
    // from the overload that takes the octave state.
    const auto* octave = studio_node_state<StudioEffectKind::Octave>(find_node(graph, 1));
    return octave == nullptr ? std::pair<float, float>{0.0f, 0.0f} : read_octave_meter(*octave);
}

std::optional<std::pair<double, double>> read_expander_meter(const CompiledEffectGraph& graph,
                                                             EffectNodeId node) {
    const auto* expander = studio_node_state<StudioEffectKind::Expander>(find_node(graph, node));
    if (expander == nullptr) {
        return std::nullopt;
    }
    constexpr std::size_t stereo_link = 13;
    const double link = expander->values[stereo_link];
    const double linked = expander->gains[2].reduction;
    // Blends each channel's own reduction towards the shared one. With a shared value of 6,
    // channels at 2 and 4 and a link of 0.5, the readings are 4 and 5; a link of 1 gives 6 for
    // both.
    return std::pair<double, double>{
        linked + (expander->gains[0].reduction - linked) * (1.0 - link),
        linked + (expander->gains[1].reduction - linked) * (1.0 - link)};
}

std::optional<float> read_dynamic_eq_meter(const CompiledEffectGraph& graph, EffectNodeId node) {
    const auto* eq = studio_node_state<StudioEffectKind::DynamicEq>(find_node(graph, node));
    if (eq == nullptr) {
        return std::nullopt;
    }
    constexpr std::size_t dynamic_range = 3;
    constexpr std::size_t listen = 12;
    const double larger = std::fmax(eq->amounts[0], eq->amounts[1]); // a NaN reading is ignored
    // The negated range caps the reading, and a positive range gives a cap of 0. Amounts of 8 and
    // 3 with a range of -6 read 6, which fades to 0 as the listen value reaches 1.
    const double reading =
        (1.0 - eq->values[listen]) * std::min(larger, std::max(-eq->values[dynamic_range], 0.0));
    return static_cast<float>(reading);
}

// Also tied to identity 1. Zeros mean that no envelope filter is there to read.
std::pair<double, double> read_envelope_filter_meter(const CompiledEffectGraph& graph) {
    const auto* filter = studio_node_state<StudioEffectKind::EnvelopeFilter>(find_node(graph, 1));
    if (filter == nullptr) {
        return {0.0, 0.0};
    }
    return {filter->cutoffs[0], filter->cutoffs[1]};
}

} // namespace fx
