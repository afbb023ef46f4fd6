/*
 * Splits each channel into a low and a high band with a one-pole crossover and modulates the two
 * bands with separately phased oscillators. Parameters are turned into coefficients and gains when
 * they change, while the per-frame call advances one shared phase, smooths four oscillator values
 * and follows the input's attacks. That attack envelope reduces the modulation depth for both
 * channels before each one is mixed. The sample rate has to be in the state before parameters are
 * set, because the derived coefficients depend on it.
 */
#include "fx/tremolo/harmonic.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

#include "fx/spatial/buffer.hpp"

namespace fx {

namespace {

enum Slot : std::size_t {
    rate = 0,
    low_depth = 1,
    high_depth = 2,
    mix = 3,
    division = 4,
    shape = 5,
    symmetry = 6,
    optical = 7,
    band_phase = 8,
    stereo_phase = 9,
    crossover = 10,
    low_trim = 11,
    high_trim = 12,
    wet_trim = 13,
    protection = 14,
    pick_floor = 15,
    pick_recovery = 16,
};

// Written as a negated equality so that a stored NaN counts as changed; the first parameter set
// relies on this.
bool changed(double stored, double next) {
    return !(stored == next);
}

double tiny_to_zero(double x) {
    return std::fabs(x) < 1e-25 ? 0.0 : x;
}

// 1 + expm1(x) with the expm1 rounded to float.
double decay_multiplier(double x) {
    // Rounding the small difference from 1 keeps more precision than rounding the multiplier
    // itself. For 7 ms at 48000 Hz, x is about -0.002976 and the result about 0.997028.
    return 1.0 + static_cast<double>(static_cast<float>(std::expm1(x)));
}

void pick_coefficients(HarmonicTremoloState& s) {
    const double fs = s.sample_rate;
    s.peak_decay = decay_multiplier(-1000.0 / (7.0 * fs));
    s.slow_coefficient =
        static_cast<double>(static_cast<float>(1.0 - std::exp(-1000.0 / (29.0 * fs))));
}

} // namespace

HarmonicTremoloState
instantiate_harmonic_tremolo(std::span<const double, harmonic_tremolo_parameter_count> values,
                             float sample_rate) {
    HarmonicTremoloState s;
    s.sample_rate = sample_rate;
    pick_coefficients(s);
    // NaN equals nothing, so the call below cannot return early and derives every coefficient
    // once.
    s.values.fill(std::numeric_limits<double>::quiet_NaN());
    set_harmonic_tremolo_parameters(s, values);
    return s;
}

void reset_harmonic_tremolo(HarmonicTremoloState& s) {
    s.phase = 0.0;
    s.oscillators = {};
    // Makes the next frame jump to the oscillator targets instead of gliding up from the cleared
    // zeros. Parameters and the gains derived from them are kept.
    s.oscillators_set = false;
    s.crossover_states = {};
    s.fast = 0.0;
    s.slow = 0.0;
    s.envelope = 0.0;
    pick_coefficients(s);
}

void set_harmonic_tremolo_parameters(HarmonicTremoloState& s,
                                     std::span<const double, harmonic_tremolo_parameter_count> v) {
    if (std::equal(v.begin(), v.end(), s.values.begin())) {
        return;
    }
    const double fs = s.sample_rate;
    if (changed(s.values[optical], v[optical])) {
        const double t = v[optical];
        if (t == 0.0) {
            // Coefficients of exactly 1 mark smoothing as off; the frame code tests for them and
            // copies the targets.
            s.rise = 1.0;
            s.fall = 1.0;
        } else {
            s.rise = static_cast<float>(1.0 - std::exp(-1000.0 / (t * fs)));
            s.fall = static_cast<float>(1.0 - std::exp(-1000.0 / (2.35 * t * fs)));
        }
    }
    if (changed(s.values[crossover], v[crossover])) {
        const double t = std::tan(std::numbers::pi * v[crossover] / fs);
        // Gain of a trapezoidal one-pole filter: at a quarter of the sample rate the tangent is 1
        // and the gain 0.5.
        s.crossover = t / (1.0 + t);
    }
    if (changed(s.values[low_trim], v[low_trim]) || changed(s.values[high_trim], v[high_trim]) ||
        changed(s.values[wet_trim], v[wet_trim])) {
        s.low_gain = std::pow(10.0, (v[low_trim] + v[wet_trim]) / 20.0);
        s.high_gain = std::pow(10.0, (v[wet_trim] + v[high_trim]) / 20.0);
    }
    if (changed(s.values[pick_floor], v[pick_floor])) {
        s.pick_floor = std::pow(10.0, v[pick_floor] / 20.0);
    }
    if (changed(s.values[pick_recovery], v[pick_recovery])) {
        s.recovery = decay_multiplier(-1000.0 / (v[pick_recovery] * fs));
    }
    std::copy(v.begin(), v.end(), s.values.begin());
}

float harmonic_tremolo_band_mix(HarmonicTremoloState& s, std::size_t c, float x,
                                double low_oscillator, double high_oscillator, double q) {
    assert(c < 2 && "tremolo channel outside 0..1");
    double& state = s.crossover_states[std::min<std::size_t>(c, 1)];
    const auto& v = s.values;
    const double in = x;
    const double step = (in - state) * s.crossover;
    const double low = state + step;
    // The state advances by the step twice, as the trapezoidal form needs. From state 0 with input
    // 1 and gain 0.5, low is 0.5 and the new state 1.
    state = tiny_to_zero(low + step);
    // An oscillator at 1 leaves the band at its trim gain, and one at -1 removes the full depth:
    // with depth 0.5 and q 1 the factor is 0.5.
    const double g_low = (1.0 - (1.0 - low_oscillator) * 0.5 * q * v[low_depth]) * s.low_gain;
    const double g_high = (1.0 - (1.0 - high_oscillator) * 0.5 * q * v[high_depth]) * s.high_gain;
    // Wet minus dry, with the high band taken as input minus low. Returning x when this or the mix
    // is 0 keeps the sample bit-exact, and the filter state has already moved on by then.
    const double d = low * (g_low - g_high) + (g_high - 1.0) * in;
    if (v[mix] == 0.0 || d == 0.0) {
        return x;
    }
    return static_cast<float>(in + v[mix] * d);
}

std::pair<float, float> process_harmonic_tremolo(HarmonicTremoloState& s, float left, float right,
                                                 double tempo) {
    const auto& v = s.values;
    const double beats = v[division];
    // A positive division overrides the free rate: 120 beats per minute with division 0.5 gives 4
    // Hz.
    const double hz = beats > 0.0 ? std::clamp(tempo, 20.0, 480.0) / (60.0 * beats) : v[rate];
    const double increment = hz / s.sample_rate;
    const double b = v[band_phase] / 360.0;
    const double st = v[stereo_phase] / 360.0;
    // The order is left low, left high, right low, right high, which the two band mix calls at the
    // end depend on.
    const std::array<double, 4> offsets{0.0, b, st, b + st};
    std::array<double, 4> targets{};
    for (std::size_t i = 0; i < 4; ++i) {
        targets[i] = shape_harmonic_tremolo_lfo(s.phase, offsets[i], v[symmetry], v[shape]);
    }
    s.phase += increment;
    s.phase -= std::floor(s.phase);
    for (std::size_t i = 0; i < 4; ++i) {
        double& value = s.oscillators[i];
        if (s.rise == 1.0 && s.fall == 1.0) {
            value = targets[i];
        } else if (s.oscillators_set) {
            // Falling values use the slower coefficient, whose time is 2.35 times the rise time.
            value += (targets[i] - value) * (value > targets[i] ? s.fall : s.rise);
        } else {
            value = targets[i];
        }
    }
    s.oscillators_set = true;

    const double a = std::max(std::fabs(double{left}), std::fabs(double{right}));
    // Jumps to a louder peak at once and otherwise decays; the slow follower then trails this
    // value, so the gap between them marks an attack.
    s.fast = tiny_to_zero(std::max(a, s.fast * s.peak_decay));
    s.slow = tiny_to_zero(s.slow + (s.fast - s.slow) * s.slow_coefficient);
    // With slow near 0, fast 0.5 and floor 0.01 the quotient is about 1.92 and is capped at 1. On
    // a steady level slow catches up with fast and the result is 0.
    const double t = std::min(1.0, 2.0 * std::max(0.0, s.fast - 1.28 * s.slow - s.pick_floor) /
                                       (s.fast + s.pick_floor));
    s.envelope = tiny_to_zero(std::max(t, s.envelope * s.recovery));
    const double q = 1.0 - v[protection] * s.envelope;
    return {harmonic_tremolo_band_mix(s, 0, left, s.oscillators[0], s.oscillators[1], q),
            harmonic_tremolo_band_mix(s, 1, right, s.oscillators[2], s.oscillators[3], q)};
}

} // namespace fx
