/*
 * Adapts chorus, phaser and drive processors to stereo graph nodes that take their parameters as a
 * list of doubles. Constructors build one mono processor per channel and give both channels the
 * same settings. The setters may be called for every frame: they compare the incoming values with
 * those held in the node and return early when nothing changed. Value positions are fixed by kind,
 * so the list order must match the order of the node's parameter slots.
 */
#include "fx/graph/node_layers.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

#include "base/ticks.hpp"

namespace fx {

namespace {

// Builds with assertions stop here; in others the true result makes constructors use defaults and
// setters leave the node as it is. Callers must test it before indexing the list.
bool short_list(std::span<const double> values, std::size_t needed) {
    assert(values.size() >= needed && "node value list shorter than its kind's parameters");
    return values.size() < needed;
}

// Narrowed to float so that changes are detected at the precision the processors receive.
std::array<float, chorus_node_parameter_count> chorus_values(std::span<const double> v) {
    std::array<float, chorus_node_parameter_count> f{};
    for (std::size_t i = 0; i < f.size(); ++i) {
        f[i] = static_cast<float>(v[i]);
    }
    return f;
}

ChorusSettings chorus_settings(std::span<const double> v) {
    ChorusSettings s;
    // A whole number of voices; NaN and negatives give 0, which the clamp lifts to 1.
    s.voices = base::saturating_tick_from(v[0]);
    s.rate = static_cast<float>(v[1]);
    s.depth = static_cast<float>(v[2]);
    s.spread = static_cast<float>(v[3]);
    s.mix = static_cast<float>(v[4]);
    s.base_delay = static_cast<float>(v[5]);
    s.excursion = static_cast<float>(v[6]);
    return s;
}

template <std::size_t N>
bool same_bits(const std::array<float, N>& a, const std::array<float, N>& b) {
    for (std::size_t i = 0; i < N; ++i) {
        // Comparing bits lets a NaN equal itself, so an unchanged NaN does not trigger an update,
        // while 0.0 and -0.0 count as different.
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) {
            return false;
        }
    }
    return true;
}

void apply_phaser(PhaserNode& node) {
    for (PhaserHalf& half : node.halves) {
        half.rate = node.rate;
        half.depth = node.depth;
        half.feedback = node.feedback;
        half.mix = node.mix;
    }
}

void set_drive_gains(DriveNode& node, std::array<float, 2> pair) {
    node.applied = pair;
    // The first value is in decibels and the second is a plain factor. 0 dB gives a drive gain of
    // 1 and 20 dB gives 10. The pair is recorded in applied so the setter can skip the power
    // function while nothing moves.
    const float drive_gain = std::pow(10.0f, pair[0] / 20.0f);
    for (DriveState& channel : node.channels) {
        channel.drive_gain = drive_gain;
        channel.output_gain = pair[1];
    }
}

} // namespace

ChorusNode new_chorus_node(std::span<const double> values, std::size_t length, float sample_rate) {
    ChorusNode node;
    if (short_list(values, chorus_node_parameter_count)) {
        ChorusSettings defaults;
        node.cores = {instantiate_chorus(length, defaults, sample_rate),
                      instantiate_chorus(length, defaults, sample_rate)};
        return node;
    }
    // Recorded at construction, so a first set call with the same values changes nothing.
    node.values = chorus_values(values);
    const ChorusSettings settings = chorus_settings(values);
    node.cores = {instantiate_chorus(length, settings, sample_rate),
                  instantiate_chorus(length, settings, sample_rate)};
    return node;
}

std::pair<float, float> process_chorus_node(ChorusNode& node, float left, float right) {
    // left and right are this function's own copies; they are processed in place as blocks of one
    // sample and then returned.
    process_chorus_block(node.cores[0], std::span<float>(&left, 1));
    process_chorus_block(node.cores[1], std::span<float>(&right, 1));
    return {left, right};
}

void set_chorus_node_parameters(ChorusNode& node, std::span<const double> values) {
    if (short_list(values, chorus_node_parameter_count)) {
        return;
    }
    const auto next = chorus_values(values);
    if (same_bits(next, node.values)) {
        return;
    }
    node.values = next;
    ChorusSettings settings = chorus_settings(values);
    for (ChorusCore& core : node.cores) {
        set_chorus_parameters(core, settings);
    }
}

void reset_chorus_node(ChorusNode& node) {
    for (ChorusCore& core : node.cores) {
        // Copied out first, so the settings passed on do not live inside the core that is being
        // configured.
        ChorusSettings settings = core.settings;
        configure_chorus_immediately(core, settings);
    }
}

PhaserNode new_phaser_node(std::span<const double> values, std::size_t stages, float sample_rate) {
    PhaserNode node;
    node.stages = stages;
    node.halves = {new_phaser_half(stages, sample_rate), new_phaser_half(stages, sample_rate)};
    if (!short_list(values, phaser_node_parameter_count)) {
        node.rate = static_cast<float>(values[0]);
        node.depth = std::clamp(static_cast<float>(values[1]), 0.0f, 1.0f);
        // Feedback stays below 1 in magnitude, which keeps the recirculated signal from sustaining
        // itself at full level. The rate is taken without a limit.
        node.feedback = std::clamp(static_cast<float>(values[2]), -0.95f, 0.95f);
        node.mix = std::clamp(static_cast<float>(values[3]), 0.0f, 1.0f);
    }
    // Runs for a short list too, so both halves receive the node's default values.
    apply_phaser(node);
    return node;
}

void set_phaser_node_parameters(PhaserNode& node, std::span<const double> values) {
    if (short_list(values, phaser_node_parameter_count)) {
        return;
    }
    const std::array<float, 4> next{static_cast<float>(values[0]), static_cast<float>(values[1]),
                                    static_cast<float>(values[2]), static_cast<float>(values[3])};
    const std::array<float, 4> held{node.rate, node.depth, node.feedback, node.mix};
    if (same_bits(next, held)) {
        return;
    }
    node.rate = next[0];
    node.depth = std::clamp(next[1], 0.0f, 1.0f);
    node.feedback = std::clamp(next[2], -0.95f, 0.95f);
    node.mix = std::clamp(next[3], 0.0f, 1.0f);
    apply_phaser(node);
}

DriveNode new_drive_node_settings(std::uint8_t curve, std::span<const double> values) {
    DriveNode node;
    for (DriveState& channel : node.channels) {
        channel.curve = curve;
    }
    const std::array<float, 2> pair =
        short_list(values, drive_node_parameter_count)
            ? std::array<float, 2>{0.0f, 1.0f}
            : std::array<float, 2>{static_cast<float>(values[0]), static_cast<float>(values[1])};
    set_drive_gains(node, pair);
    return node;
}

void set_drive_node_parameters(DriveNode& node, std::span<const double> values) {
    if (short_list(values, drive_node_parameter_count)) {
        return;
    }
    const std::array<float, 2> pair{static_cast<float>(values[0]), static_cast<float>(values[1])};
    if (!same_bits(pair, node.applied)) {
        set_drive_gains(node, pair);
    }
}

} // namespace fx
