/*
 * Compares a fast and a slow envelope of a stereo signal and hands both to shape_transient_channel
 * to reshape the sound. Processing takes two passes: the first updates the envelopes of both
 * channels, the second shapes the unfiltered input using each channel's own envelopes and the
 * maximum across channels. Parameters come as an indexed array; those needing an exponential or
 * power are cached as coefficients, the rest are read directly while processing.
 */
#include "fx/dynamics/transient_shaper.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fx/dynamics/detectors.hpp"
#include "fx/helpers.hpp"

namespace fx {

namespace {

// Share of the remaining distance covered per sample: 1 ms at 48000 Hz gives 1 − e^(−1/48), about
// 0.0206.
float time_coefficient(double ms, double sample_rate) {
    return static_cast<float>(1.0 - std::exp(-1000.0 / (ms * sample_rate)));
}

float low_cut_coefficient(double hz, double sample_rate) {
    // A coefficient of 0 is the marker that makes processing bypass the low cut.
    if (hz == 0.0) {
        return 0.0f;
    }
    return static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * hz / sample_rate));
}

float output_gain(double db) {
    return std::pow(10.0f, 0.05f * static_cast<float>(db));
}

} // namespace

TransientShaperState instantiate_transient_shaper(const TransientShaperParameters& values,
                                                  float sample_rate) {
    TransientShaperState state;
    state.sample_rate = sample_rate;
    state.fast_coefficient = time_coefficient(values[2], sample_rate);
    state.slow_coefficient = time_coefficient(values[3], sample_rate);
    state.low_cut_coefficient = low_cut_coefficient(values[5], sample_rate);
    state.output_gain = output_gain(values[6]);
    state.values = values;
    return state;
}

void set_transient_shaper_parameters(TransientShaperState& state,
                                     const TransientShaperParameters& v) {
    // True for NaN as well, so a NaN parameter is recomputed on each call.
    const auto differs = [&](std::size_t i) { return !(state.values[i] == v[i]); };
    if (differs(2)) {
        state.fast_coefficient = time_coefficient(v[2], state.sample_rate);
    }
    if (differs(3)) {
        state.slow_coefficient = time_coefficient(v[3], state.sample_rate);
    }
    if (differs(5)) {
        state.low_cut_coefficient = low_cut_coefficient(v[5], state.sample_rate);
    }
    if (differs(6)) {
        state.output_gain = output_gain(v[6]);
    }
    // Indices 0, 1, 4 and 7 have no cached form, so this copy is what puts them into effect,
    // without smoothing.
    state.values = v;
}

std::array<float, 2> process_transient_shaper(TransientShaperState& state, float left,
                                              float right) {
    const std::array<float, 2> x{left, right};
    for (std::size_t c = 0; c < 2; ++c) {
        TransientChannelState& ch = state.channels[c];
        float d = x[c];
        if (state.low_cut_coefficient != 0.0f) {
            // The one-pole state follows the low frequencies, and subtracting it leaves the higher
            // ones for the detector.
            ch.low_cut = flush_subnormal(ch.low_cut + (d - ch.low_cut) * state.low_cut_coefficient);
            d -= ch.low_cut;
        } else {
            // Clears the filter memory so that turning the cut back on doesn't start from an old
            // value.
            ch.low_cut = 0.0f;
        }
        const float e = std::fabs(d);
        ch.fast = flush_subnormal(ch.fast + (e - ch.fast) * state.fast_coefficient);
        ch.slow = flush_subnormal(ch.slow + (e - ch.slow) * state.slow_coefficient);
    }
    // Needs both channels' envelopes for this sample, hence the separate loops.
    const float fast = std::max(state.channels[0].fast, state.channels[1].fast);
    const float slow = std::max(state.channels[0].slow, state.channels[1].slow);
    const auto& v = state.values;
    const float w = static_cast<float>(v[7]);
    // Returns the input unchanged, but only after the envelopes have advanced, so raising the mix
    // later starts from current levels.
    if (w == 0.0f) {
        return x;
    }
    std::array<float, 2> out{};
    for (std::size_t c = 0; c < 2; ++c) {
        const TransientChannelState& ch = state.channels[c];
        const float y = shape_transient_channel(ch.fast, ch.slow, fast, slow,
                                                static_cast<float>(v[4]), static_cast<float>(v[0]),
                                                static_cast<float>(v[1]), state.output_gain, x[c]);
        out[c] = x[c] * (1.0f - w) + y * w;
    }
    return out;
}

void reset_transient_shaper(TransientShaperState& state) {
    // Clears only the per-channel memory; coefficients and parameter values remain valid.
    state.channels = {};
}

} // namespace fx
