#pragma once
// Parameter descriptors and slots. Every control of every node kind is one static descriptor;
// a kind's descriptors form a fixed list whose position is the index its processor reads and
// whose role is the key documents and callers use.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dsp/smoothing.hpp"
#include "fx/graph/node_kind.hpp"

namespace fx {

/// The kind of control, 0..=215; unique within one node kind and shared by like controls of
/// different kinds (0 level, 2 frequency, 3 gain in dB, 7 dry/wet, 34 low cut, 35 high cut, …).
using ParameterRole = std::uint8_t;

struct ParameterDescriptor {
    std::string_view name; // display name, "Dry/wet"
    std::string_view unit; // "Hz", "dB", "ms", "linear", "×", "°", … or empty
    double minimum = 0.0;  // physical range, inclusive
    double maximum = 0.0;
    double default_value = 0.0; // taken when a document does not set the role
    double smoothing_ms = 0.0;  // one-pole time constant; 0 = a new target is taken at once
    ParameterRole role = 0;
    bool integer_only = false; // values are rounded to whole numbers (half away from zero)
    friend bool operator==(const ParameterDescriptor&, const ParameterDescriptor&) = default;
};

inline constexpr std::size_t parameter_descriptor_count = 422;

/// The 422 records of all node kinds, each kind's slice contiguous (Balance 0–1, Gain 0,
/// EqBand 2–4, then Echo onward in kind order).
[[nodiscard]] std::span<const ParameterDescriptor> parameter_descriptor_table();

/// A kind's stored slice, without the per-node changes of EqBand and Echo; Input is empty.
[[nodiscard]] std::span<const ParameterDescriptor> kind_descriptors(EffectNodeKind kind);

/// A separate copy of the StereoImage slice for the stereo image graph.
[[nodiscard]] std::span<const ParameterDescriptor> stereo_image_graph_descriptors();

/// The node's ordered descriptor list: its kind's slice, except that an EqBand of shape 3
/// (low-pass) or 4 (high-pass) has no Gain, and an Echo's Delay takes its maximum from the
/// capacity (the datum read as f32 milliseconds) and its default min(capacity, 350).
/// Allocates: control side only.
[[nodiscard]] std::vector<ParameterDescriptor>
describe_node_parameters(EffectNodeKind kind, std::uint8_t sub_kind, std::uint32_t datum);

/// The value made legal for the descriptor: none when not finite, else clamped and, for whole
/// numbers, rounded half away from zero. A descriptor whose minimum exceeds its maximum is a
/// caller's fault: none (and an assertion in debug builds).
[[nodiscard]] std::optional<double> physical_parameter_value(const ParameterDescriptor& d,
                                                             double value);

/// One parameter of a compiled graph, in descriptor order.
struct ParameterSlot {
    dsp::SmoothedValue value;
    double initial = 0.0; // the node's value at compilation
    double smoothing_ms = 0.0;
    ParameterDescriptor descriptor; // bound to the graph's sample rate
};

/// Steps slot `index` once and returns its current value. Studio nodes always have exactly
/// their kind's slots; an index past the end asserts in debug builds and reads the last slot
/// (0 for an empty list) so memory stays safe.
double advance_parameter_slot(std::span<ParameterSlot> slots, std::size_t index);

} // namespace fx
