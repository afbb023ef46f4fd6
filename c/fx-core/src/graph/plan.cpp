/*
 * Computes the memory an effect graph needs at a given sample rate, together with the initial
 * parameter values and processor layouts, before anything is built. plan_effect_graph_storage
 * validates the document, plans latency, checks the state budget and then adds up the graph's
 * arrays, parameter slots, delay rings and processors. The budget covers the signal histories and
 * rings, while the required total also counts the state objects and arrays around them. Sums that
 * could exceed 64 bits are checked, and a failure at any step returns an error instead of a
 * partial plan.
 */
#include "fx/graph/plan.hpp"

#include <algorithm>
#include <cmath>

#include "base/ticks.hpp"
#include "fx/graph/compile.hpp"
#include "fx/graph/latency.hpp"

namespace fx {

namespace {

// Keeps later byte counts within 64 bits: at eight bytes per entry for both channels, this length
// gives 2^64 - 8.
constexpr std::uint64_t largest_chorus_length = (std::uint64_t{1} << 61) - 1;

bool valid_sample_rate(float fs) {
    // Both limits are inclusive, and NaN is refused.
    return std::isfinite(fs) && fs >= 8000.0f && fs <= 384000.0f;
}

// These roles get an upper limit tied to the sample rate in bind_descriptor_to_sample_rate. A role
// left out here keeps its descriptor's own maximum, whatever the rate.
bool frequency_role(ParameterRole role) {
    switch (role) {
    case 2:
    case 8:
    case 34:
    case 35:
    case 72:
    case 73:
    case 178:
    case 213:
        return true;
    default:
        return false;
    }
}

StorageSize block(std::uint64_t bytes) {
    // Zero bytes count as no allocation, so empty lists add nothing to the allocation count.
    return StorageSize{bytes, bytes > 0 ? 1u : 0u};
}

/// count × size as one block; CapacityOverflow when the product does not fit.
std::expected<StorageSize, StorageError> array_block(std::uint64_t count, std::uint64_t size) {
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        return std::unexpected(StorageError::capacity_overflow());
    }
    return block(bytes);
}

/// Adds `part` to `total`; false on overflow.
bool add(StorageSize& total, const std::expected<StorageSize, StorageError>& part) {
    if (!part) {
        return false;
    }
    // The sum goes into a temporary, so total keeps its old value when the addition fails.
    const auto sum = sum_storage_sizes({total, *part});
    if (!sum) {
        return false;
    }
    total = *sum;
    return true;
}

EffectGraphError storage(StorageError e) {
    return EffectGraphError::from_storage(e);
}

// The layout is kept for building the processor later; the size covers its state object and the
// buffers that object owns.
struct PlannedProcessor {
    ProcessorLayout layout;
    StorageSize size;
};

std::expected<PlannedProcessor, EffectGraphError> plan_processor(const EffectNode& node, float fs) {
    using K = EffectNodeKind;
    switch (node.kind) {
    case K::Input:
    case K::Balance:
    case K::Gain:
        // These kinds work straight from their parameter slots and own no state, so they cost
        // nothing here.
        return PlannedProcessor{StatelessLayout{}, {}};
    case K::EqBand:
        return PlannedProcessor{EqBandLayout{}, block(sizeof(dsp::CachedBiquad))};
    case K::StereoImage:
        return PlannedProcessor{StereoImageLayout{}, block(sizeof(StereoImageState))};
    case K::StereoBus:
        return PlannedProcessor{StereoBusLayout{}, block(sizeof(StereoBusNode))};
    case K::Compressor:
        return PlannedProcessor{CompressorLayout{}, block(sizeof(GraphCompressor))};
    case K::Drive:
        return PlannedProcessor{DriveLayout{}, block(sizeof(DriveNode))};
    case K::Echo: {
        const auto echo = plan_echo_layout(echo_capacity_ms(node), fs);
        if (!echo) {
            return std::unexpected(storage(echo.error()));
        }
        const auto size = sum_storage_sizes(
            {block(sizeof(EchoNode)), StorageSize{echo->total_bytes, echo->allocation_count}});
        if (!size) {
            return std::unexpected(storage(size.error()));
        }
        return PlannedProcessor{*echo, *size};
    }
    case K::PlateReverb: {
        const auto plate = plan_plate_reverb_layout(fs);
        if (!plate) {
            return std::unexpected(storage(plate.error()));
        }
        const auto size = sum_storage_sizes({block(sizeof(PlateNode)), plate->storage});
        if (!size) {
            return std::unexpected(storage(size.error()));
        }
        return PlannedProcessor{*plate, *size};
    }
    case K::Chorus: {
        const auto length = chorus_plan_length(fs);
        if (!length) {
            return std::unexpected(storage(length.error()));
        }
        // Samples take 4 bytes and the two channels have one buffer each. At 48000 Hz the length
        // is 2888, so a channel needs 11552 bytes and the node 23104 in two allocations, plus its
        // state object.
        const ChorusLayout chorus{*length, 4 * *length};
        const auto size = sum_storage_sizes(
            {block(sizeof(ChorusNode)), StorageSize{2 * chorus.bytes_per_channel, 2}});
        if (!size) {
            return std::unexpected(storage(size.error()));
        }
        return PlannedProcessor{chorus, *size};
    }
    case K::Phaser: {
        const PhaserLayout phaser{node.datum, fs};
        // Four stage memories per channel, one entry per stage each.
        const auto size = sum_storage_sizes(
            {block(sizeof(PhaserNode)), StorageSize{32 * std::uint64_t{node.datum}, 8}});
        if (!size) {
            return std::unexpected(storage(size.error()));
        }
        return PlannedProcessor{phaser, *size};
    }
    default:
        break;
    }
    // Kinds without a case above are treated as studio effects, and the layout planner's error is
    // passed on if it has no layout for one.
    const auto studio = plan_studio_effect_layout(node.kind, node.sub_kind, fs);
    if (!studio) {
        return std::unexpected(storage(studio.error()));
    }
    const auto size = studio_effect_storage_size(*studio);
    if (!size) {
        return std::unexpected(storage(size.error()));
    }
    return PlannedProcessor{*studio, *size};
}

/// The history bytes the state budget counts for one node.
std::expected<std::uint64_t, EffectGraphError> budget_bytes(const EffectNode& node, float fs,
                                                            std::uint64_t chorus_length) {
    using K = EffectNodeKind;
    switch (node.kind) {
    case K::Echo: {
        const auto echo = plan_echo_layout(echo_capacity_ms(node), fs);
        if (!echo) {
            return std::unexpected(storage(echo.error()));
        }
        return echo->total_bytes;
    }
    case K::PlateReverb: {
        const auto plate = plan_plate_reverb_layout(fs);
        if (!plate) {
            return std::unexpected(storage(plate.error()));
        }
        return plate->storage.bytes;
    }
    case K::Chorus:
        // Two channels at 4 bytes per sample. The caller passes 0 when the length could not be
        // computed, but it returns an error before reaching a chorus node in that case.
        return 8 * chorus_length;
    case K::Phaser:
        // Checked again because check_graph_state_budget can be called with a document that has
        // not been validated.
        if (node.datum < 2 || node.datum > 12) {
            return std::unexpected(storage(StorageError::invalid_shape()));
        }
        return 32 * std::uint64_t{node.datum};
    default:
        break;
    }
    // Kinds without a history of their own, such as Gain or EqBand, count as 0 against the budget
    // even though the storage plan may still reserve a state object for them.
    if (!studio_kind_for_node(node.kind)) {
        return 0;
    }
    const auto studio = plan_studio_effect_layout(node.kind, node.sub_kind, fs);
    if (!studio) {
        return std::unexpected(storage(studio.error()));
    }
    const auto histories = measure_studio_histories(*studio);
    if (!histories) {
        return std::unexpected(storage(histories.error()));
    }
    return histories->bytes;
}

} // namespace

// Narrows a descriptor to what the sample rate allows, working on its own copy. At 48000 Hz the
// frequency roles stop at 21600, roles 166 and 167 stop at 20160, and role 5 starts at about
// 0.0208.
std::expected<ParameterDescriptor, EffectGraphError>
bind_descriptor_to_sample_rate(ParameterDescriptor d, float sample_rate) {
    if (!valid_sample_rate(sample_rate)) {
        return std::unexpected(EffectGraphError::invalid_sample_rate());
    }
    const double fs = sample_rate;
    if (frequency_role(d.role)) {
        d.maximum = std::fmin(d.maximum, 0.45 * fs); // a NaN maximum takes the bound
    } else if (d.role == 166 || d.role == 167) {
        d.maximum = std::fmin(d.maximum, 0.42 * fs);
    } else if (d.role == 5) {
        d.minimum = 1000.0 / fs;
    }
    // The negated comparison also refuses a NaN minimum. This has to come before the clamp, which
    // requires the lower limit not to exceed the upper one.
    if (!std::isfinite(d.maximum) || !(d.minimum <= d.maximum)) {
        return std::unexpected(EffectGraphError::invalid("invalid physical parameter range"));
    }
    // The default may lie outside the narrowed range, for example above a maximum lowered by a
    // slow sample rate.
    d.default_value = std::clamp(d.default_value, d.minimum, d.maximum);
    return d;
}

std::expected<double, EffectGraphError> make_parameter_slot(const ParameterDescriptor& descriptor,
                                                            double initial, float sample_rate) {
    const auto bound = bind_descriptor_to_sample_rate(descriptor, sample_rate);
    if (!bound) {
        return std::unexpected(bound.error());
    }
    if (!std::isfinite(initial)) {
        return std::unexpected(EffectGraphError::invalid("non-finite physical effect parameter"));
    }
    // A value that passed document validation can still be lowered here, because validation does
    // not know the sample rate. A requested 20000 in a frequency role becomes 19845 at 44100 Hz.
    const double clamped = std::clamp(initial, bound->minimum, bound->maximum);
    // Rounding comes after clamping and takes halves away from zero, so 2.5 becomes 3.
    return bound->integer_only ? std::round(clamped) : clamped;
}

std::expected<std::uint64_t, StorageError> chorus_plan_length(float sample_rate) {
    // Saturating conversion turns an oversized product into a huge count, which the next check
    // refuses. At 48000 Hz the product is 2880 and the result 2888.
    const std::uint64_t c = base::saturating_tick_from(std::ceil(60.0f * sample_rate / 1000.0f));
    // The 8 is subtracted from the limit rather than added to c, so the comparison itself cannot
    // overflow.
    if (c > largest_chorus_length - 8) {
        return std::unexpected(StorageError::capacity_overflow());
    }
    return c + 8;
}

// Starts from the bytes already planned, such as delay rings, and adds the history bytes of each
// node until the budget is exceeded. Returns the final total when everything fits.
std::expected<std::uint64_t, EffectGraphError>
check_graph_state_budget(const EffectGraphDocument& document, float sample_rate,
                         std::uint64_t planned) {
    if (!valid_sample_rate(sample_rate)) {
        return std::unexpected(EffectGraphError::invalid_sample_rate());
    }
    const auto chorus = chorus_plan_length(sample_rate);
    std::uint64_t total = planned;
    for (const EffectNode& node : document.nodes) {
        // A failed chorus length matters only when the graph contains a chorus, so the error is
        // held back until one is met.
        if (node.kind == EffectNodeKind::Chorus && !chorus) {
            return std::unexpected(storage(chorus.error()));
        }
        const auto bytes = budget_bytes(node, sample_rate, chorus ? *chorus : 0);
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        // The overflow test comes first; otherwise a wrapped total could look small enough to
        // pass.
        if (__builtin_add_overflow(total, *bytes, &total) || total > graph_state_budget_bytes) {
            return std::unexpected(EffectGraphError::too_large());
        }
    }
    return total;
}

std::expected<StoragePlan, EffectGraphError>
plan_effect_graph_storage(const EffectGraphDocument& document, float sample_rate) {
    auto validated = validate_effect_graph(document);
    if (!validated) {
        return std::unexpected(validated.error());
    }
    LatencyPlan latency = plan_latency_compensation(document, *validated);
    std::uint64_t ring_bytes = 0;
    for (const auto& list : latency.delays) {
        for (const std::uint64_t d : list) {
            std::uint64_t bytes = 0;
            // A delayed frame holds two floats, so 240 frames cost 1920 bytes.
            if (__builtin_mul_overflow(d, std::uint64_t{8}, &bytes) ||
                __builtin_add_overflow(ring_bytes, bytes, &ring_bytes)) {
                return std::unexpected(storage(StorageError::capacity_overflow()));
            }
        }
    }
    // This also refuses an unusable sample rate, ahead of the descriptor and layout work below.
    const auto budget = check_graph_state_budget(document, sample_rate, ring_bytes);
    if (!budget) {
        return std::unexpected(budget.error());
    }

    const std::size_t n = document.nodes.size();
    StoragePlan plan;
    plan.node_count = n;
    // Element counts of the four arrays sized below, in the same order: runtime nodes, output
    // frames, processing order and source lists.
    plan.blocks = {n, n, validated->order.size(), n};
    plan.latency = latency.latency;
    plan.sample_rate = sample_rate;
    const auto overflow = std::unexpected(storage(StorageError::capacity_overflow()));
    StorageSize total;
    if (!add(total, array_block(n, sizeof(RuntimeNode))) ||
        !add(total, array_block(n, sizeof(std::array<float, 2>))) ||
        !add(total, array_block(validated->order.size(), sizeof(std::size_t))) ||
        !add(total, array_block(n, sizeof(std::vector<ResolvedSource>)))) {
        return overflow;
    }
    for (const auto& sources : validated->sources) {
        // The lists' own elements are separate allocations, beyond the vector objects counted
        // above; a node without sources adds none.
        if (!add(total, array_block(sources.size(), sizeof(ResolvedSource)))) {
            return overflow;
        }
    }

    plan.nodes.reserve(n);
    // Plans are appended in document order, so the positions in the validated order and source
    // lists also index plan.nodes.
    for (std::size_t i = 0; i < n; ++i) {
        const EffectNode& node = document.nodes[i];
        NodePlan entry;
        entry.id = node.id;
        entry.kind = node.kind;
        entry.sub_kind = node.sub_kind;
        entry.datum = node.datum;
        for (const ParameterDescriptor& d :
             describe_node_parameters(node.kind, node.sub_kind, node.datum)) {
            const auto bound = bind_descriptor_to_sample_rate(d, sample_rate);
            if (!bound) {
                return std::unexpected(bound.error());
            }
            const auto set = node.parameters.find(d.role);
            const double requested =
                set == node.parameters.end() ? bound->default_value : set->second;
            // Takes the unbound descriptor and binds it again, which gives the same limits as
            // bound above.
            const auto initial = make_parameter_slot(d, requested, sample_rate);
            if (!initial) {
                return std::unexpected(initial.error());
            }
            // The echo's feedback and mix follow their targets at once: its engine smooths
            // them itself.
            const bool echo_own_smoothing =
                node.kind == EffectNodeKind::Echo && (d.role == 6 || d.role == 7);
            entry.parameters.push_back(
                {*initial, echo_own_smoothing ? 0.0 : bound->smoothing_ms, *bound});
        }
        if (!add(total, array_block(entry.parameters.size(), sizeof(ParameterSlot)))) {
            return overflow;
        }
        // The delay table is empty when no node in the graph adds latency, so indexing it without
        // this test would run past its end.
        if (!latency.delays.empty()) {
            entry.delays = latency.delays[i];
        }
        if (!add(total, array_block(entry.delays.size(), sizeof(NodeInputRecord)))) {
            return overflow;
        }
        for (const std::uint64_t d : entry.delays) {
            // Cannot overflow, because the same products were checked while summing ring_bytes. A
            // zero delay still gets an entry, keeping this list parallel to delays.
            entry.ring_bytes.push_back(8 * d);
            if (!add(total, block(8 * d))) {
                return overflow;
            }
        }
        auto processor = plan_processor(node, sample_rate);
        if (!processor) {
            return std::unexpected(processor.error());
        }
        entry.layout = std::move(processor->layout);
        if (!add(total, processor->size)) {
            return overflow;
        }
        plan.nodes.push_back(std::move(entry));
    }
    plan.required = total;
    // Moved out last, after the final reads of its order and source lists.
    plan.graph = std::move(*validated);
    return plan;
}

} // namespace fx
