/*
 * Two stereo processors live here, a de-esser and a dynamic equaliser, and both work sample by
 * sample in two passes. The first pass filters out a band in each channel and measures it; the
 * second applies gain, using the larger of the two measurements for stereo linking. Setters
 * recompute only what depends on changed parameters, and the remaining parameters are read
 * directly from the stored copy while processing. Creation fills that copy with NaN, so that the
 * first set call applies everything.
 */
#include "fx/dynamics/de_esser.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fx/dynamics/detectors.hpp"
#include "fx/helpers.hpp"

namespace fx {

namespace {

constexpr double not_applied = std::numeric_limits<double>::quiet_NaN();

// A NaN in the stored copy always counts as a change.
template <std::size_t N>
bool changed(const std::array<double, N>& stored, const std::array<double, N>& values,
             std::initializer_list<std::size_t> indices) {
    for (const std::size_t i : indices) {
        // A NaN among the new values also counts as a change, so it is applied again on each call.
        if (!(stored[i] == values[i])) {
            return true;
        }
    }
    return false;
}

// Step size of a one-pole smoother that covers about 63% of a jump in the given time. 10 ms at
// 48000 Hz gives 1 - exp(-1/480) = 0.0021; 0 ms gives 1, which follows at once.
float time_coefficient(double ms, double sample_rate) {
    return static_cast<float>(1.0 - std::exp(-1000.0 / (ms * sample_rate)));
}

} // namespace

DeEsserState instantiate_de_esser(const DeEsserParameters& values, float sample_rate) {
    DeEsserState state;
    state.filters = {dsp::new_state_variable_filter(sample_rate),
                     dsp::new_state_variable_filter(sample_rate)};
    // NaN needs its own test because std::max returns its first argument when the comparison is
    // false, which would let the NaN through.
    const float fs = std::isnan(sample_rate) ? 1000.0f : std::max(sample_rate, 1000.0f);
    state.channels = {new_compressor_channel(CompressorSettings{}, fs),
                      new_compressor_channel(CompressorSettings{}, fs)};
    state.sample_rate = sample_rate;
    // Has to come before the set call, which compares against these values.
    state.values.fill(not_applied);
    set_de_esser_parameters(state, values);
    return state;
}

void set_de_esser_parameters(DeEsserState& state, const DeEsserParameters& v) {
    if (changed(state.values, v, {0, 1})) {
        for (dsp::StateVariableFilter& filter : state.filters) {
            dsp::set_state_variable_filter(filter, v[0], v[1]);
        }
    }
    // The compressor settings are replaced as a whole, so a change to one of them rebuilds the
    // set. v[4] is not among them; it becomes the floor below.
    if (changed(state.values, v, {2, 3, 4, 5, 6, 7})) {
        for (CompressorChannel& channel : state.channels) {
            CompressorSettings settings{static_cast<float>(v[2]), static_cast<float>(v[3]),
                                        static_cast<float>(v[5]), static_cast<float>(v[6]),
                                        static_cast<float>(v[7]), 0.0f};
            configure_compressor_channel(channel, settings);
        }
        // The largest reduction as a linear gain: v[4] = 12 gives 10^-0.6 = 0.25, and the channel
        // gain does not go below that.
        state.floor = static_cast<float>(std::pow(10.0, -0.05 * v[4]));
    }
    if (changed(state.values, v, {8})) {
        state.rms_coefficient = time_coefficient(v[8], state.sample_rate);
    }
    // Entries 9 to 12 have no derived form; process_de_esser reads them from here, so they take
    // effect with this assignment.
    state.values = v;
}

std::array<float, 2> process_de_esser(DeEsserState& state, float left, float right) {
    const std::array<float, 2> x{left, right};
    std::array<float, 2> band{};
    // Both mean squares must be updated before the larger one is taken, so this loop cannot be
    // merged with the next.
    for (std::size_t c = 0; c < 2; ++c) {
        band[c] = detect_de_esser_band(state.filters[c], state.mean_squares[c],
                                       state.rms_coefficient, x[c]);
    }
    const float larger = std::max(state.mean_squares[0], state.mean_squares[1]);
    const DeEsserMix mix{static_cast<float>(state.values[9]), state.floor,
                         static_cast<float>(state.values[10]), static_cast<float>(state.values[11]),
                         static_cast<float>(state.values[12])};
    std::array<float, 2> out{};
    for (std::size_t c = 0; c < 2; ++c) {
        out[c] = process_de_esser_channel(state.channels[c], state.mean_squares[c], larger, mix,
                                          x[c], band[c]);
    }
    return out;
}

// Clears signal history only; the stored values, the floor and the RMS coefficient stay, so no set
// call is needed afterwards.
void reset_de_esser(DeEsserState& state) {
    for (std::size_t c = 0; c < 2; ++c) {
        dsp::clear_state_variable_filter(state.filters[c]);
        reset_compressor_channel(state.channels[c]);
        state.mean_squares[c] = 0.0f;
    }
}

DynamicEqState instantiate_dynamic_eq(const DynamicEqParameters& values, float sample_rate) {
    DynamicEqState state;
    const dsp::StateVariableFilter filter = dsp::new_state_variable_filter(sample_rate);
    state.detectors = {filter, filter};
    // The bells are left untuned here because process_dynamic_eq_channel sets them again for each
    // sample from the current gain.
    state.bells = {filter, filter};
    state.sample_rate = sample_rate;
    state.values.fill(not_applied);
    set_dynamic_eq_parameters(state, values);
    return state;
}

void set_dynamic_eq_parameters(DynamicEqState& state, const DynamicEqParameters& v) {
    if (changed(state.values, v, {0, 1})) {
        for (dsp::StateVariableFilter& filter : state.detectors) {
            dsp::set_state_variable_filter(filter, v[0], v[1]);
        }
    }
    if (changed(state.values, v, {5})) {
        // Decibels of gain movement per decibel above the threshold: v[5] = 4 gives 0.75, and 1
        // gives 0, which turns detection off.
        state.slope = static_cast<float>(1.0 - 1.0 / v[5]);
    }
    if (changed(state.values, v, {7})) {
        state.attack_coefficient = time_coefficient(v[7], state.sample_rate);
    }
    if (changed(state.values, v, {8})) {
        state.release_coefficient = time_coefficient(v[8], state.sample_rate);
    }
    if (changed(state.values, v, {10})) {
        state.rms_coefficient = time_coefficient(v[10], state.sample_rate);
    }
    state.values = v;
}

std::array<float, 2> process_dynamic_eq(DynamicEqState& state, float left, float right) {
    const std::array<double, 2> x{left, right};
    const std::array<double, 13>& v = state.values;
    const float range = static_cast<float>(v[3]);
    // With no range or no slope the target w stays 0, so an amount left from earlier settings
    // fades out at the release rate instead of jumping.
    const bool detect = range != 0.0f && state.slope != 0.0f;
    const float threshold = static_cast<float>(v[4]);
    const float knee = static_cast<float>(v[6]);
    const double blend = v[9];
    std::array<double, 2> band{};
    for (std::size_t c = 0; c < 2; ++c) {
        dsp::StateVariableFilter& detector = state.detectors[c];
        const dsp::StateVariableOutputs out =
            dsp::step_state_variable_filter(detector, x[c], x[c] == 0.0);
        band[c] = detector.k * out.band;
        double& ms = state.mean_squares[c];
        // Updated even when the blend is 0 or detection is off, so the RMS value is already
        // current when it is needed.
        ms = flush_subnormal(ms + (band[c] * band[c] - ms) * state.rms_coefficient);
        float w = 0.0f;
        if (detect) {
            const double magnitude = std::fabs(band[c]);
            // Blend 0 is the plain peak magnitude, 1 the RMS level; the square root is skipped
            // when it would not count.
            const double level =
                blend == 0.0 ? magnitude : magnitude + (std::sqrt(ms) - magnitude) * blend;
            // The lower limit of 1e-6 is -120 dB and keeps the logarithm finite in silence.
            const float level_db = static_cast<float>(20.0 * std::log10(std::max(level, 1e-6)));
            const float over = level_db - threshold;
            // Quadratic knee that meets the straight line at its upper end. With a slope of 0.75
            // and a knee of 6, over = 0 gives 0.75·9/12 = 0.56 dB, and over = 3 would give 2.25
            // dB, the same as 0.75·3.
            if (knee > 0.0f && std::fabs(over) < knee / 2.0f) {
                w = state.slope * (over + knee / 2.0f) * (over + knee / 2.0f) / (2.0f * knee);
            } else if (over > 0.0f) {
                w = state.slope * over;
            }
            // The amount is a size without sign, at most |range|; process_dynamic_eq_channel adds
            // the direction.
            w = std::min(std::fabs(range), w);
        }
        float& a = state.amounts[c];
        // A rising amount moves at the attack rate, a falling one at the release rate.
        a = flush_subnormal(a + (w - a) *
                                    (w > a ? state.attack_coefficient : state.release_coefficient));
    }
    // Needs the finished amounts of both channels, hence the second loop.
    const float larger = std::max(state.amounts[0], state.amounts[1]);
    const DynamicEqBand bell{v[11], v[2], v[3], v[0], v[1], v[12]};
    std::array<float, 2> out{};
    for (std::size_t c = 0; c < 2; ++c) {
        out[c] = process_dynamic_eq_channel(state.bells[c], state.amounts[c], larger, bell, x[c],
                                            band[c]);
    }
    return out;
}

void reset_dynamic_eq(DynamicEqState& state) {
    for (std::size_t c = 0; c < 2; ++c) {
        dsp::clear_state_variable_filter(state.detectors[c]);
        dsp::clear_state_variable_filter(state.bells[c]);
        state.mean_squares[c] = 0.0;
        state.amounts[c] = 0.0f;
    }
}

} // namespace fx
