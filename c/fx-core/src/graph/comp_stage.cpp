/*
 * Wraps the compressor code in two forms. CompStage runs an optional compressor channel, keyed by
 * the louder side, and then a peak guard that is in the path even when compression is off.
 * GraphCompressor drives a full compressor from an indexed parameter array and adds a parallel mix
 * and a sidechain listen. Both are created first, reconfigured in place, and processed one stereo
 * frame at a time.
 */
#include "fx/graph/comp_stage.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace fx {

namespace {

float sanitised(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

CompressorSettings main_settings(const std::array<float, graph_compressor_parameter_count>& v) {
    // Indices 0 to 5 go here and 7 to 15 to the options. Index 6 is the parallel mix, which the
    // node applies itself.
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

CompressorOptions options_from(const std::array<float, graph_compressor_parameter_count>& v) {
    return {v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15] >= 0.5f};
}

bool bitwise_differ(const std::array<float, graph_compressor_parameter_count>& a,
                    const std::array<float, graph_compressor_parameter_count>& b, std::size_t first,
                    std::size_t last) {
    for (std::size_t i = first; i <= last; ++i) {
        // Comparing bits makes an unchanged NaN count as equal, so it doesn't trigger
        // reconfiguration on each call; 0 and −0 count as different. The last index is included.
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) {
            return true;
        }
    }
    return false;
}

// Narrowing before comparison means a change too small for a float isn't treated as a change.
std::array<float, graph_compressor_parameter_count>
narrowed(const GraphCompressorParameters& values) {
    std::array<float, graph_compressor_parameter_count> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<float>(values[i]);
    }
    return out;
}

} // namespace

CompStage new_comp_stage(CompStageSettings settings, float sample_rate) {
    CompStage stage;
    stage.sample_rate =
        std::isfinite(sample_rate) ? std::clamp(sample_rate, 1000.0f, 768000.0f) : 48000.0f;
    stage.guard = new_sample_peak_guard(PeakGuardSettings{}, stage.sample_rate);
    set_sample_peak_limits(stage.guard, settings.sample_ceiling, settings.guard_release_ms);
    if (settings.enabled) {
        stage.channel.emplace(new_compressor_channel(settings.compressor, stage.sample_rate));
    }
    return stage;
}

void configure_comp_stage(CompStage& stage, CompStageSettings settings) {
    if (!settings.enabled) {
        // Disabling discards the channel with its state, so enabling again starts from a new one.
        // While it stays enabled, the existing channel is adjusted instead.
        stage.channel.reset();
    } else if (stage.channel) {
        configure_compressor_channel(*stage.channel, settings.compressor);
    } else {
        stage.channel.emplace(new_compressor_channel(settings.compressor, stage.sample_rate));
    }
    set_sample_peak_limits(stage.guard, settings.sample_ceiling, settings.guard_release_ms);
}

std::pair<float, float> process_comp_stage(CompStage& stage, float left, float right) {
    if (stage.channel) {
        left = sanitised(left);
        right = sanitised(right);
        // One level from the louder side gives both sides the same gain and preserves the stereo
        // balance. The floor of 1e-6 is −120 dB and keeps silence out of the logarithm.
        const float level =
            20.0f * std::log10(std::max(std::max(std::fabs(left), std::fabs(right)), 1e-6f));
        const float g = compute_compressor_gain(*stage.channel, level);
        // The computed gain is in decibels, the makeup gain already linear: −6 dB with a makeup of
        // 2 gives about 1.0.
        const float gain = std::pow(10.0f, g / 20.0f) * stage.channel->makeup_gain;
        left *= gain;
        right *= gain;
    }
    return process_sample_peak_guard(stage.guard, left, right);
}

void reset_comp_stage(CompStage& stage) {
    reset_sample_peak_guard(stage.guard);
    if (stage.channel) {
        reset_compressor_channel(*stage.channel);
    }
}

GraphCompressor new_graph_compressor(const GraphCompressorParameters& values, float sample_rate) {
    GraphCompressor node;
    node.values = narrowed(values);
    node.compressor = new_compressor(main_settings(node.values), sample_rate);
    set_compressor_parameters(node.compressor, options_from(node.values));
    node.parallel_mix = node.values[6];
    return node;
}

void set_graph_compressor_parameters(GraphCompressor& node,
                                     const GraphCompressorParameters& values) {
    const auto v = narrowed(values);
    // These ranges must match the indices read by main_settings and options_from, or a changed
    // value would be stored without reaching the compressor.
    if (bitwise_differ(v, node.values, 0, 5)) {
        configure_compressor_channels(node.compressor, main_settings(v));
    }
    if (bitwise_differ(v, node.values, 7, 15)) {
        set_compressor_parameters(node.compressor, options_from(v));
    }
    node.parallel_mix = v[6];
    // Stored after both comparisons, which need the previous values.
    node.values = v;
}

std::pair<float, float> process_graph_compressor(GraphCompressor& node, float left, float right) {
    // Runs even at a mix of 0, so the compressor state keeps following the signal.
    const CompressorFrame f = process_compressor(node.compressor, left, right);
    const float m = node.parallel_mix;
    float l = left;
    float r = right;
    if (m == 1.0f) {
        l = f.gain_left * left;
        r = f.gain_right * right;
    } else if (m != 0.0f) {
        // At a mix of 0.5 and a gain of 0.5, the output is 0.5 + 0.25 = 0.75 of the input. The
        // exact ends are handled separately to skip this arithmetic.
        l = left * (1.0f - m) + f.gain_left * left * m;
        r = right * (1.0f - m) + f.gain_right * right * m;
    }
    const float listen = f.listen;
    if (listen == 1.0f) {
        return {f.sidechain_left, f.sidechain_right};
    }
    if (listen != 0.0f) {
        // Fades from the mixed output to the sidechain as listen goes from 0 to 1.
        l += (f.sidechain_left - l) * listen;
        r += (f.sidechain_right - r) * listen;
    }
    return {l, r};
}

void reset_graph_compressor(GraphCompressor& node) {
    reset_compressor(node.compressor);
}

} // namespace fx
