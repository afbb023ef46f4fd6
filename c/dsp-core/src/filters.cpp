/*
 * Turns musical filter settings into coefficients and runs two of the filter kinds sample by
 * sample. The biquad designs reject non-finite input, clamp the rest in design_inputs and divide
 * out a0 in normalised; the cached biquad adds tighter limits and redesigns only when a normalised
 * setting changes. The state variable filter keeps its coefficients and its two integrator
 * memories in one struct, so a setter may run between steps without disturbing the sound's
 * history. The cut filters are one-pole stages whose cutoff and on/off blend are smoothed values,
 * advanced once per frame by run_cut_filter.
 */
#include "dsp/filters.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp {

namespace {

// Intermediate values of a design. The clamps in design_inputs keep w, in radians per sample,
// strictly between 0 and pi, so sin(w) and with it alpha stay positive.
struct DesignInputs {
    double w = 0.0;
    double alpha = 0.0;
    double a = 1.0; // 10^(G/40)
};

// Clamps shared by every cookbook design; fs' = max(fs, 1).
DesignInputs design_inputs(double frequency, double gain_db, double sample_rate, double q) {
    // The floor of 1 also keeps the frequency limits in order: at fs = 1 they are 1e-4 and 0.499.
    // At 48000 they are 0.048 Hz and 23952 Hz.
    const double fs = std::max(sample_rate, 1.0);
    const double f = std::clamp(frequency, std::max(1e-6 * fs, 1e-4), 0.499 * fs);
    const double qc = std::clamp(q, 1e-4, 1e4);
    const double g = std::clamp(gain_db, -120.0, 120.0);
    const double w = 2.0 * std::numbers::pi * f / fs;
    // The divisor 40 makes a the square root of the linear gain: 6 dB gives a = 1.4125 and a * a =
    // 1.995.
    return {w, std::sin(w) / (2.0 * qc), std::pow(10.0, g / 40.0)};
}

// Scales both polynomials so that the leading denominator coefficient becomes 1 and need not be
// stored. With the clamped inputs a0 is positive in each design.
BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Has to run before the clamps: std::clamp lets a NaN through and would turn an infinity into an
// ordinary limit value.
bool any_non_finite(double a, double b, double c, double d) {
    return !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d);
}

// Rounds to float only after the whole design was done in double, so rounding happens once per
// coefficient.
BiquadCoefficientsF32 narrowed(const BiquadCoefficients& c) {
    return {static_cast<float>(c.b0), static_cast<float>(c.b1), static_cast<float>(c.b2),
            static_cast<float>(c.a1), static_cast<float>(c.a2)};
}

// Time constant of the cutoff and on/off ramps: at 48 kHz it spans 576 frames, after which about
// 63 % of a change is done.
constexpr double cut_smoothing_ms = 12.0;

// Gives c = t / (1 + t) for run_one_pole. 1000 Hz at 48 kHz gives t = 0.0655 and c = 0.0615. The
// upper limit is applied last and wins over the 10 Hz floor; at 0.45 of the rate c is about 0.863,
// so it stays below 1.
double cut_coefficient(double frequency, double sample_rate) {
    const double f = std::min(std::max(frequency, 10.0), 0.45 * sample_rate);
    const double t = std::tan(std::numbers::pi * f / sample_rate);
    return t / (1.0 + t);
}

// A frequency that is zero, negative or non-finite means off. The coefficient target is then left
// alone, so that a smoothed fade-out keeps running at the last cutoff.
void set_cut_filter(CutFilter& filter, bool smooth, double frequency, double sample_rate) {
    if (std::isfinite(frequency) && frequency > 0.0) {
        filter.coefficient.target = cut_coefficient(frequency, sample_rate);
        filter.enable.target = 1.0;
    } else {
        filter.enable.target = 0.0;
    }
    // Without smoothing both ramps jump to their targets and the memories are cleared, so nothing
    // of the earlier signal remains.
    if (!smooth) {
        if (std::isfinite(filter.coefficient.target)) {
            filter.coefficient.current = filter.coefficient.target;
        }
        filter.enable.current = filter.enable.target;
        filter.state_left = 0.0;
        filter.state_right = 0.0;
    }
}

// One trapezoidal step: the output takes one increment v, the state takes two. With state 0, x = 1
// and c = 0.25, v is 0.25, the low-pass gives 0.25, the state becomes 0.5 and the high-pass gives
// 0.75.
double run_one_pole(double x, double& state, double c, bool high_pass) {
    const double v = (x - state) * c;
    const double lp = state + v;
    double next = lp + v;
    // A decaying tail is cut to zero long before it would reach the slow subnormal range.
    if (std::fabs(next) < 1e-24) {
        next = 0.0;
    }
    state = next;
    return high_pass ? x - lp : lp;
}

} // namespace

// Boosts or cuts around the frequency, with gain a * a at the centre. At 0 dB a is 1, numerator
// and denominator coincide, and the filter changes nothing.
BiquadCoefficients design_peaking_eq(double frequency, double gain_db, double sample_rate,
                                     double q) {
    if (any_non_finite(frequency, gain_db, sample_rate, q)) {
        return {};
    }
    const auto [w, alpha, a] = design_inputs(frequency, gain_db, sample_rate, q);
    const double cw = std::cos(w);
    return normalised(1.0 + alpha * a, -2.0 * cw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cw,
                      1.0 - alpha / a);
}

// Gain is a * a at 0 Hz and 1 at Nyquist; at the design frequency it is a, half the decibels.
BiquadCoefficients design_low_shelf(double frequency, double gain_db, double sample_rate,
                                    double q) {
    if (any_non_finite(frequency, gain_db, sample_rate, q)) {
        return {};
    }
    const auto [w, alpha, a] = design_inputs(frequency, gain_db, sample_rate, q);
    const double cw = std::cos(w);
    const double s = 2.0 * std::sqrt(a) * alpha;
    return normalised(a * ((a + 1.0) - (a - 1.0) * cw + s), 2.0 * a * ((a - 1.0) - (a + 1.0) * cw),
                      a * ((a + 1.0) - (a - 1.0) * cw - s), (a + 1.0) + (a - 1.0) * cw + s,
                      -2.0 * ((a - 1.0) + (a + 1.0) * cw), (a + 1.0) + (a - 1.0) * cw - s);
}

// Mirror image of the low shelf: the sign of cw and of both middle coefficients is flipped, which
// moves the full gain a * a to Nyquist and unity to 0 Hz.
BiquadCoefficients design_high_shelf(double frequency, double gain_db, double sample_rate,
                                     double q) {
    if (any_non_finite(frequency, gain_db, sample_rate, q)) {
        return {};
    }
    const auto [w, alpha, a] = design_inputs(frequency, gain_db, sample_rate, q);
    const double cw = std::cos(w);
    const double s = 2.0 * std::sqrt(a) * alpha;
    return normalised(a * ((a + 1.0) + (a - 1.0) * cw + s), -2.0 * a * ((a - 1.0) + (a + 1.0) * cw),
                      a * ((a + 1.0) + (a - 1.0) * cw - s), (a + 1.0) - (a - 1.0) * cw + s,
                      2.0 * ((a - 1.0) - (a + 1.0) * cw), (a + 1.0) - (a - 1.0) * cw - s);
}

// The numerator sums to 2(1 - cw), as does the denominator, so 0 Hz passes at unity. At the design
// frequency the gain equals q.
BiquadCoefficients design_low_pass(double frequency, double sample_rate, double q) {
    if (any_non_finite(frequency, 0.0, sample_rate, q)) {
        return {};
    }
    const auto [w, alpha, a] = design_inputs(frequency, 0.0, sample_rate, q);
    const double cw = std::cos(w);
    return normalised((1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0, 1.0 + alpha, -2.0 * cw,
                      1.0 - alpha);
}

// The numerator sums to zero, which blocks 0 Hz, while Nyquist passes at unity.
BiquadCoefficients design_high_pass(double frequency, double sample_rate, double q) {
    if (any_non_finite(frequency, 0.0, sample_rate, q)) {
        return {};
    }
    const auto [w, alpha, a] = design_inputs(frequency, 0.0, sample_rate, q);
    const double cw = std::cos(w);
    return normalised((1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw,
                      1.0 - alpha);
}

BiquadCoefficientsF32 design_peaking_eq_f32(float frequency, float gain_db, float sample_rate,
                                            float q) {
    return narrowed(design_peaking_eq(frequency, gain_db, sample_rate, q));
}

BiquadCoefficientsF32 design_low_shelf_f32(float frequency, float gain_db, float sample_rate,
                                           float q) {
    return narrowed(design_low_shelf(frequency, gain_db, sample_rate, q));
}

BiquadCoefficientsF32 design_high_shelf_f32(float frequency, float gain_db, float sample_rate,
                                            float q) {
    return narrowed(design_high_shelf(frequency, gain_db, sample_rate, q));
}

// Takes q before the sample rate, whereas the designs take it after. All are doubles, so a mix-up
// would compile silently. An unknown shape value falls back to the peaking design.
BiquadCoefficients design_biquad(std::uint8_t shape, double frequency, double gain_db, double q,
                                 double sample_rate) {
    switch (shape) {
    case static_cast<std::uint8_t>(BiquadShape::LowShelf):
        return design_low_shelf(frequency, gain_db, sample_rate, q);
    case static_cast<std::uint8_t>(BiquadShape::HighShelf):
        return design_high_shelf(frequency, gain_db, sample_rate, q);
    case static_cast<std::uint8_t>(BiquadShape::LowPass):
        return design_low_pass(frequency, sample_rate, q);
    case static_cast<std::uint8_t>(BiquadShape::HighPass):
        return design_high_pass(frequency, sample_rate, q);
    default:
        return design_peaking_eq(frequency, gain_db, sample_rate, q);
    }
}

namespace {

struct CachedInputs {
    double frequency;
    double gain_db;
    double q;
};

// Replaces non-finite settings by defaults, so the designs' identity fallback is not reached from
// here. The sample rate must already be limited: at the minimum of 8000 the upper frequency limit
// is 3600, safely above 20.
CachedInputs normalise_cached_inputs(double frequency, double gain_db, double q,
                                     double sample_rate) {
    const double f = std::isfinite(frequency) ? frequency : 1000.0;
    const double g = std::isfinite(gain_db) ? gain_db : 0.0;
    const double qq = std::isfinite(q) ? q : 0.707;
    return {std::clamp(f, 20.0, 0.45 * sample_rate), std::clamp(g, -24.0, 24.0),
            std::clamp(qq, 0.1, 24.0)};
}

} // namespace

CachedBiquad new_cached_biquad(double frequency, double gain_db, double q, std::uint8_t shape,
                               float sample_rate) {
    CachedBiquad filter;
    // The rate is settled first because the frequency limit below depends on it.
    filter.sample_rate =
        std::isfinite(sample_rate) ? std::clamp(double{sample_rate}, 8000.0, 384000.0) : 48000.0;
    const CachedInputs inputs = normalise_cached_inputs(frequency, gain_db, q, filter.sample_rate);
    filter.frequency = inputs.frequency;
    filter.gain_db = inputs.gain_db;
    filter.q = inputs.q;
    filter.shape = shape;
    filter.coefficients =
        design_biquad(shape, inputs.frequency, inputs.gain_db, inputs.q, filter.sample_rate);
    return filter;
}

// Compares normalised values, not the raw request: at 48 kHz, 25000 and 30000 Hz both become
// 21600, so moving between them returns false. True means the coefficients were redesigned; the
// sample rate and the filter memories are not touched.
bool update_cached_biquad(CachedBiquad& filter, double frequency, double gain_db, double q,
                          std::uint8_t shape) {
    const CachedInputs inputs = normalise_cached_inputs(frequency, gain_db, q, filter.sample_rate);
    if (inputs.frequency == filter.frequency && inputs.gain_db == filter.gain_db &&
        inputs.q == filter.q && shape == filter.shape) {
        return false;
    }
    filter.frequency = inputs.frequency;
    filter.gain_db = inputs.gain_db;
    filter.q = inputs.q;
    filter.shape = shape;
    filter.coefficients =
        design_biquad(shape, inputs.frequency, inputs.gain_db, inputs.q, filter.sample_rate);
    return true;
}

namespace {

// The tangent is the costly part and depends on the cutoff alone, so a change of k only redoes the
// divisions and products. The order matters: a2 needs a1, and a3 needs a2.
void recompute_svf(StateVariableFilter& filter, double cutoff, double k) {
    if (cutoff == filter.cutoff && k == filter.k) {
        return;
    }
    if (cutoff != filter.cutoff) {
        filter.g = std::tan(std::numbers::pi * cutoff / filter.sample_rate);
        filter.cutoff = cutoff;
    }
    filter.k = k;
    filter.a1 = 1.0 / (1.0 + filter.g * (filter.g + k));
    filter.a2 = filter.g * filter.a1;
    filter.a3 = filter.g * filter.a2;
}

double svf_cutoff(const StateVariableFilter& filter, double cutoff) {
    const double c = std::isfinite(cutoff) ? cutoff : 1000.0;
    return std::clamp(c, 20.0, 0.45 * filter.sample_rate);
}

double svf_q(double q) {
    return std::clamp(std::isfinite(q) ? q : 1.0, 0.25, 32.0);
}

} // namespace

StateVariableFilter new_state_variable_filter(float sample_rate) {
    StateVariableFilter filter;
    filter.sample_rate =
        std::isfinite(sample_rate) ? std::max(double{sample_rate}, 8000.0) : 48000.0;
    filter.cutoff = std::min(0.45 * filter.sample_rate, 1000.0);
    filter.k = 1.0;
    filter.g = std::tan(std::numbers::pi * filter.cutoff / filter.sample_rate);
    filter.a1 = 1.0 / (1.0 + filter.g * (filter.g + filter.k));
    filter.a2 = filter.g * filter.a1;
    filter.a3 = filter.g * filter.a2;
    return filter;
}

void set_state_variable_filter(StateVariableFilter& filter, double cutoff, double q) {
    recompute_svf(filter, svf_cutoff(filter, cutoff), 1.0 / svf_q(q));
}

// Returns the mix factor a * a - 1; the bell output is x + mix * k * band. At the centre k * band
// equals x, so the gain is a * a: for 6 dB the mix is 0.995 and the gain 1.995.
double set_state_variable_bell(StateVariableFilter& filter, double cutoff, double q,
                               double gain_db) {
    const double gain = std::clamp(std::isfinite(gain_db) ? gain_db : 0.0, -48.0, 48.0);
    const double a = std::pow(10.0, gain / 40.0);
    recompute_svf(filter, svf_cutoff(filter, cutoff), 1.0 / (svf_q(q) * a));
    return a * a - 1.0;
}

// Both outputs are computed from the old memories before either is overwritten. Each memory then
// becomes twice its output minus its old value, the trapezoidal integrator update.
StateVariableOutputs step_state_variable_filter(StateVariableFilter& f, double x, bool flush) {
    const double h = x - f.ic2eq;
    const double band = f.a1 * f.ic1eq + f.a2 * h;
    const double low = f.ic2eq + f.a2 * f.ic1eq + f.a3 * h;
    f.ic1eq = 2.0 * band - f.ic1eq;
    f.ic2eq = 2.0 * low - f.ic2eq;
    if (flush) {
        if (std::fpclassify(f.ic1eq) == FP_SUBNORMAL) {
            f.ic1eq = 0.0;
        }
        if (std::fpclassify(f.ic2eq) == FP_SUBNORMAL) {
            f.ic2eq = 0.0;
        }
    }
    return {low, band};
}

void clear_state_variable_filter(StateVariableFilter& filter) {
    filter.ic1eq = 0.0;
    filter.ic2eq = 0.0;
}

CutFilterPair new_cut_filter_pair(double sample_rate) {
    // Both filters start off with a zero coefficient; only the smoothing factor depends on the
    // rate (12 ms).
    const SmoothedValue smoother = new_smoothed_value(0.0, cut_smoothing_ms, sample_rate);
    CutFilterPair pair;
    pair.low_cut.coefficient = smoother;
    pair.low_cut.enable = smoother;
    pair.high_cut.coefficient = smoother;
    pair.high_cut.enable = smoother;
    pair.sample_rate = sample_rate;
    return pair;
}

void set_cut_filter_pair(CutFilterPair& pair, bool smooth, double low_cut, double high_cut) {
    set_cut_filter(pair.low_cut, smooth, low_cut, pair.sample_rate);
    set_cut_filter(pair.high_cut, smooth, high_cut, pair.sample_rate);
}

// Ends running ramps at their targets and forgets the signal, while the settings stay. A
// non-finite target is not copied.
void reset_cut_filter_pair(CutFilterPair& pair) {
    for (CutFilter* filter : {&pair.low_cut, &pair.high_cut}) {
        for (SmoothedValue* value : {&filter->enable, &filter->coefficient}) {
            if (std::isfinite(value->target)) {
                value->current = value->target;
            }
        }
        filter->state_left = 0.0;
        filter->state_right = 0.0;
    }
}

StereoFrame run_cut_filter(CutFilter& filter, StereoFrame frame, bool high_pass) {
    const double e = advance_smoothed_value(filter.enable);
    // The ramp nears zero exponentially, so it is snapped to off here. From then on frames pass
    // unchanged and the cutoff ramp stands still.
    if (filter.enable.target == 0.0 && e <= 1e-10) {
        filter.state_left = 0.0;
        filter.state_right = 0.0;
        filter.enable.current = 0.0;
        filter.enable.target = 0.0;
        return frame;
    }
    const double c = advance_smoothed_value(filter.coefficient);
    const double left = run_one_pole(frame.left, filter.state_left, c, high_pass);
    const double right = run_one_pole(frame.right, filter.state_right, c, high_pass);
    if (e == 1.0) {
        return {left, right};
    }
    // Crossfade between input and filtered signal: input 1, filtered 0.6 and e = 0.25 give 0.9.
    return {frame.left + e * (left - frame.left), frame.right + e * (right - frame.right)};
}

} // namespace dsp
