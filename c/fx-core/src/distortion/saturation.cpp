/*
 * Each sample is driven, biased and shaped at four times the sample rate, passes a one-pole low
 * cut and high cut, and is mixed with a delayed dry copy. The setter turns changed parameters into
 * gains and coefficients, which the per-sample code then only reads. Both channels share those
 * values and one delay position, so a stereo pair must be processed as one step.
 */
#include "fx/distortion/saturation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "fx/helpers.hpp"

namespace fx {

namespace {

// The order here is the index scheme for stored and changed: 1 is the bias, 2 the curve, 7 the
// mix.
std::array<double, 8> as_array(const SaturationValues& v) {
    return {v.drive_db,           v.bias,           v.curve,  v.wet_low_cut, v.wet_high_cut,
            v.drive_compensation, v.output_gain_db, v.dry_wet};
}

// curve·(a − a³/3 − e) + e with a = clamp(g, ±1) and e = g/√(g² + 1). The offset for silence
// is this same expression of the bias, so that silence gives exactly 0.
float blended_curve(float g, float curve) {
    const float a = std::clamp(g, -1.0f, 1.0f);
    const float e = g / std::sqrt(g * g + 1.0f);
    // At g = 1, curve 1 gives 1 - 1/3 = 0.667 and curve 0 gives 1/√2 = 0.707.
    return curve * (a - a * a * a / 3.0f - e) + e;
}

float channel_step(Saturation& state, SaturationChannel& ch, float x) {
    // Read before write: the slot still holds the input from four_times_dry_delay samples ago.
    const float d = ch.dry[state.position];
    ch.dry[state.position] = x;
    const float bias = static_cast<float>(state.stored[1]);
    const float curve = static_cast<float>(state.stored[2]);
    float w = oversample_4x_sample(ch.oversampler, x, [&](float s) {
        return blended_curve(s * state.drive_gain + bias, curve) - state.curve_offset;
    });
    // A coefficient of 0 means the cut is off. Its state is then zeroed, so switching it on again
    // does not start from an old level.
    if (state.low_cut_coefficient != 0.0f) {
        ch.low_cut_state =
            flush_subnormal(ch.low_cut_state + state.low_cut_coefficient * (w - ch.low_cut_state));
        w -= ch.low_cut_state;
    } else {
        ch.low_cut_state = 0.0f;
    }
    ch.high_cut_state =
        flush_subnormal(ch.high_cut_state + state.high_cut_coefficient * (w - ch.high_cut_state));
    w = ch.high_cut_state;
    const float m = static_cast<float>(state.stored[7]);
    // Tested only after the oversampler and filters have run, so their states are current when the
    // mix is raised from 0.
    if (m == 0.0f) {
        return d;
    }
    const float wet = w * state.output_gain;
    return m == 1.0f ? wet : d + m * (wet - d);
}

} // namespace

Saturation instantiate_saturation(const SaturationValues& values, float sample_rate) {
    Saturation state;
    for (SaturationChannel& ch : state.channels) {
        ch.oversampler = new_oversampler(OversamplingMode::four_times, 1);
    }
    // NaN equals nothing, so the first set call derives every value; the sample rate must be in
    // place before it.
    state.stored.fill(std::numeric_limits<double>::quiet_NaN());
    state.sample_rate = sample_rate;
    set_saturation_parameters(state, values);
    return state;
}

void set_saturation_parameters(Saturation& state, const SaturationValues& values) {
    const std::array<double, 8> v = as_array(values);
    std::array<bool, 8> changed{};
    (void)mark_changed_values(v, state.stored, changed);
    const double fs = state.sample_rate;
    if (changed[0]) {
        state.drive_gain = static_cast<float>(std::pow(10.0, v[0] / 20.0));
    }
    if (changed[1] || changed[2]) {
        // Uses the same float casts as channel_step, otherwise silence would leave a small
        // rounding residue.
        const float bias = static_cast<float>(v[1]);
        state.curve_offset = blended_curve(bias, static_cast<float>(v[2]));
    }
    if (changed[3]) {
        state.low_cut_coefficient =
            v[3] == 0.0 ? 0.0f
                        : static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * v[3] / fs));
    }
    if (changed[4]) {
        // Solves the one-pole filter for exactly -3 dB at v[4]. At a quarter of the sample rate y
        // = 1 and the coefficient is √3 - 1 = 0.732.
        const double s = std::sin(std::numbers::pi * v[4] / fs);
        const double y = 2.0 * s * s;
        state.high_cut_coefficient = static_cast<float>(std::sqrt(y * y + 2.0 * y) - y);
    }
    // Only positive drive is compensated: 12 dB at 0.5 lowers the output by 6 dB, while -12 dB
    // changes nothing.
    if (changed[0] || changed[5] || changed[6]) {
        state.output_gain =
            static_cast<float>(std::pow(10.0, (v[6] - std::max(v[0], 0.0) * v[5]) / 20.0));
    }
    state.stored = v;
}

std::pair<float, float> process_saturation(Saturation& state, float left, float right) {
    const float l = channel_step(state, state.channels[0], left);
    const float r = channel_step(state, state.channels[1], right);
    // Moves on only after both channels have used the slot.
    state.position = (state.position + 1) % four_times_dry_delay;
    return {l, r};
}

void reset_saturation(Saturation& state) {
    for (SaturationChannel& ch : state.channels) {
        clear_oversampler(ch.oversampler);
        ch.dry.fill(0.0f);
        ch.low_cut_state = 0.0f;
        ch.high_cut_state = 0.0f;
    }
    state.position = 0;
}

} // namespace fx
