#pragma once
// Running a compiled graph, one stereo frame at a time on the audio thread: each node's input
// is summed from its sources (through its latency rings), its smoothed parameters advance one
// step and are pushed into its processor, the processor runs, and every node input and output
// is guarded (non-finite → 0, clamped to ±1e6). Also the reset and the meter readers. Nothing
// here allocates, locks or waits.

#include <optional>
#include <span>
#include <utility>

#include "fx/graph/compile.hpp"

namespace fx {

/// Non-finite → 0, else clamped to ±1e6, as f32.
[[nodiscard]] float guard_sample(double value);

/// guard_sample on every sample in place: what any signal from outside a processor (an
/// instrument, a hosted plug-in) goes through before it reaches recursive state, so that no
/// finite value can overflow a filter or a reverb into NaN.
void guard_samples(std::span<float> samples) noexcept;

/// One frame through the graph; returns the output node's frame.
[[nodiscard]] std::pair<float, float> process_effect_graph_frame(CompiledEffectGraph& graph,
                                                                 float left, float right);

/// Advances the node's smoothers one step and pushes the values into its processor.
void apply_node_parameters(RuntimeNode& node);

/// Settles every parameter at its target (with `restore_initial`, the targets first return to
/// the values the graph was compiled with) and clears all processing state.
void reset_effect_graph(CompiledEffectGraph& graph, bool restore_initial = false);

/// Zeroes every latency ring, every processor's running state and every node output.
void clear_effect_graph_state(CompiledEffectGraph& graph);

/// Decay, damping, dry/wet and predelay from the first four values, each only when finite.
/// Fewer than four values are a caller's fault: they assert in debug builds and do nothing.
void configure_plate_reverb(PlateReverb& plate, std::span<const double> values);

/// The octave node at id 1: (locked pitch Hz, confidence), or (0, 0).
[[nodiscard]] std::pair<float, float> read_octave_meter(const CompiledEffectGraph& graph);

/// The expander node with the id: its left and right reductions (dB) moved toward the linked
/// one by the stereo link; none for another kind or no such node.
[[nodiscard]] std::optional<std::pair<double, double>>
read_expander_meter(const CompiledEffectGraph& graph, EffectNodeId node);

/// The dynamic EQ node with the id: (1 − listen) × min(larger reduction, max(−range, 0)).
[[nodiscard]] std::optional<float> read_dynamic_eq_meter(const CompiledEffectGraph& graph,
                                                         EffectNodeId node);

/// The envelope filter node at id 1: its two channels' cutoffs of the last frame, or (0, 0).
[[nodiscard]] std::pair<double, double>
read_envelope_filter_meter(const CompiledEffectGraph& graph);

} // namespace fx
