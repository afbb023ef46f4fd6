#pragma once
// Storage planning, the first phase of compilation: everything the compiled graph will own is
// decided and counted (bytes and allocations, with overflow checks) before a single buffer is
// allocated, and the graph's state budget of 64 MiB is enforced. The plan is self-contained:
// it copies what it needs of each node, so it never refers back to the document.

#include <cstdint>
#include <expected>
#include <variant>
#include <vector>

#include "fx/blocks/error.hpp"
#include "fx/delay/engine.hpp"
#include "fx/graph/descriptors.hpp"
#include "fx/graph/document.hpp"
#include "fx/graph/studio_layout.hpp"
#include "fx/reverb/dattorro.hpp"

namespace fx {

inline constexpr std::uint64_t graph_state_budget_bytes = 67108864; // 64 MiB

/// Layouts of the kinds that own a fixed state block only, or nothing.
struct StatelessLayout {};
struct EqBandLayout {};
struct StereoImageLayout {};
struct StereoBusLayout {};
struct CompressorLayout {};
struct DriveLayout {};

struct ChorusLayout {
    std::uint64_t length = 0;            // C samples per channel
    std::uint64_t bytes_per_channel = 0; // 4C
};

struct PhaserLayout {
    std::size_t stages = 2;
    float sample_rate = 48000.0f;
};

/// The dimensions a node's processor is built with.
using ProcessorLayout = std::variant<StatelessLayout, EqBandLayout, EchoLayout, PlateReverbLayout,
                                     StereoImageLayout, StereoBusLayout, CompressorLayout,
                                     DriveLayout, ChorusLayout, PhaserLayout, StudioLayout>;

struct BoundParameter {
    double initial = 0.0;
    double smoothing_ms = 0.0;
    ParameterDescriptor descriptor; // bound to the graph's rate
};

struct NodePlan {
    EffectNodeId id = 0;
    EffectNodeKind kind = EffectNodeKind::Input;
    std::uint8_t sub_kind = 0;
    std::uint32_t datum = 0;
    std::vector<BoundParameter> parameters; // descriptor order
    std::vector<std::uint64_t> delays;      // per connection, empty when aligned
    std::vector<std::uint64_t> ring_bytes;  // 8 × delay each
    ProcessorLayout layout;
};

/// Entry counts of the graph-level blocks.
struct GraphBlocks {
    std::size_t node_records = 0;
    std::size_t node_outputs = 0;
    std::size_t order_entries = 0;
    std::size_t source_lists = 0;
};

struct StoragePlan {
    ValidatedEffectGraph graph;
    std::vector<NodePlan> nodes; // document order
    std::size_t node_count = 0;
    GraphBlocks blocks;
    std::uint64_t latency = 0; // frames
    StorageSize required;
    float sample_rate = 48000.0f;
};

/// The rate must be finite and in 8000..=384000 (InvalidSampleRate). Frequencies (roles 2, 8,
/// 34, 35, 72, 73, 178, 213) get maximum min(maximum, 0.45 fs), the detection band (166, 167)
/// min(maximum, 0.42 fs); Delay (5) gets minimum 1000/fs, one sample. A maximum that is not
/// finite or below the minimum gives Invalid("invalid physical parameter range"). The default
/// is clamped into the range.
[[nodiscard]] std::expected<ParameterDescriptor, EffectGraphError>
bind_descriptor_to_sample_rate(ParameterDescriptor descriptor, float sample_rate);

/// The initial value bound, clamped and, for whole numbers, rounded; a non-finite value gives
/// Invalid("non-finite physical effect parameter").
[[nodiscard]] std::expected<double, EffectGraphError>
make_parameter_slot(const ParameterDescriptor& descriptor, double initial, float sample_rate);

/// C = ⌈60 × fs / 1000⌉ + 8 (single precision, saturating), the graph Chorus's line per
/// channel; CapacityOverflow when C would pass 2^61 − 1.
[[nodiscard]] std::expected<std::uint64_t, StorageError> chorus_plan_length(float sample_rate);

/// The rate (InvalidSampleRate), then every node's histories and buffers on top of `planned`
/// bytes: an Echo its two lines, a PlateReverb its lines, a Chorus 8 × C, a Phaser 32 bytes a
/// stage (2..=12, else Storage(InvalidShape)), a studio node its histories. A total above
/// 64 MiB, or an overflow, gives TooLarge.
[[nodiscard]] std::expected<std::uint64_t, EffectGraphError>
check_graph_state_budget(const EffectGraphDocument& document, float sample_rate,
                         std::uint64_t planned);

/// Validation, latency compensation, ring bytes, the state budget, then every node's bound
/// parameters, input records and processor layout, all counted. Allocates (control side).
[[nodiscard]] std::expected<StoragePlan, EffectGraphError>
plan_effect_graph_storage(const EffectGraphDocument& document, float sample_rate);

} // namespace fx
