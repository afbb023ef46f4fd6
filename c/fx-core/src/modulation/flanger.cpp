/*
 * Runs a stereo modulated delay with low-passed feedback, one sample at a time. process_flanger
 * converts the millisecond settings to sample counts, advances an LFO phase shared by both
 * channels, then has process_flanger_channel read each delay line before pushing the new input.
 * Coefficients that need an exponential or trigonometry are cached in the state and recomputed
 * when their parameter changes, while the other settings are read from the stored values on each
 * sample.
 */
#include "fx/modulation/flanger.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

#include "fx/delay/stereo_delay.hpp"
#include "fx/helpers.hpp"

namespace fx {

namespace {

enum Slot : std::size_t {
    rate = 0,
    base_delay = 1,
    depth = 2,
    feedback = 3,
    lowpass = 4,
    right_phase = 5,
    invert = 6,
    dry_wet = 7,
};

void set_phase(FlangerState& s, double degrees) {
    const double phi = degrees * std::numbers::pi / 180.0;
    s.right_phase_sin = std::sin(phi);
    s.right_phase_cos = std::cos(phi);
}

} // namespace

std::expected<StereoHistoryLayout, StorageError> plan_flanger_layout(double sample_rate) {
    return plan_stereo_history_layout(20.0, 20.0, sample_rate);
}

FlangerState instantiate_flanger(const StereoHistoryLayout& layout,
                                 std::span<const double, flanger_parameter_count> values) {
    FlangerState s;
    auto [left, right] = allocate_stereo_history(layout);
    s.left = std::move(left);
    s.right = std::move(right);
    s.sample_rate = layout.sample_rate;
    s.lowpass = static_cast<float>(exact_one_pole_coefficient(values[lowpass], s.sample_rate));
    set_phase(s, values[right_phase]);
    std::copy(values.begin(), values.end(), s.values.begin());
    return s;
}

void reset_flanger(FlangerState& s) {
    clear_history(s.left);
    clear_history(s.right);
    s.feedback_state = {};
    s.lfo_phase = 0.0;
}

void set_flanger_parameters(FlangerState& s,
                            std::span<const double, flanger_parameter_count> values) {
    // The negated equality makes a NaN on either side count as a change, so the cached coefficient
    // is recomputed rather than left stale.
    if (!(values[lowpass] == s.values[lowpass])) {
        s.lowpass = static_cast<float>(exact_one_pole_coefficient(values[lowpass], s.sample_rate));
    }
    if (!(values[right_phase] == s.values[right_phase])) {
        set_phase(s, values[right_phase]);
    }
    std::copy(values.begin(), values.end(), s.values.begin());
}

float process_flanger_channel(FlangerState& s, std::size_t c, double base, double depth,
                              double modulation, float input) {
    assert(c < 2 && "flanger channel outside 0..1");
    HistoryBuffer& line = c == 0 ? s.left : s.right;
    float& state = s.feedback_state[std::min<std::size_t>(c, 1)];
    const double d = base + depth * modulation;
    const float wet = read_history_cubic(line, d);
    // The feedback path has its own linear read and one-pole smoothing, separate from the cubic
    // read that is heard. The low-pass therefore colours only what recirculates, not the first
    // echo.
    const float linear = read_history_linear(line, 0.0f, d);
    state = flush_subnormal(state + (linear - state) * s.lowpass);
    push_history(line, flush_subnormal(state * static_cast<float>(s.values[feedback]) + input));
    // An invert value of 0 gives a factor of 1, and 1 gives -1.
    return wet * (1.0f - 2.0f * static_cast<float>(s.values[invert]));
}

std::pair<float, float> process_flanger(FlangerState& s, float left, float right) {
    const auto& v = s.values;
    const double fs = s.sample_rate;
    const double b = v[base_delay] * fs * 0.001;
    const double m = v[depth] * fs * 0.001;
    // Capping the depth at two samples below the base delay stops the sweep from reaching the
    // newest samples. At 48000 Hz a 1 ms base is 48 samples, so a 3 ms depth (144) is cut to 46
    // and the delay swings between 2 and 94. std::min would pass a NaN depth through, hence the
    // separate test.
    const double a = std::isnan(m) ? b - 2.0 : std::min(m, b - 2.0);
    const double theta = 2.0 * std::numbers::pi * s.lfo_phase;
    s.lfo_phase += v[rate] / fs;
    if (s.lfo_phase >= 1.0) {
        s.lfo_phase -= 1.0;
    }
    const double sine = std::sin(theta);
    // This is sin(theta + phi) expanded by the angle-sum identity, so the right channel needs no
    // phase of its own.
    const double modulation_right = sine * s.right_phase_cos + std::cos(theta) * s.right_phase_sin;
    const float wl = process_flanger_channel(s, 0, b, a, sine, left);
    const float wr = process_flanger_channel(s, 1, b, a, modulation_right, right);
    // The channels have already run, so the delay lines and feedback stay current while the output
    // is exactly the dry input.
    if (v[dry_wet] == 0.0) {
        return {left, right};
    }
    const auto mix = static_cast<float>(v[dry_wet]);
    return {left * (1.0f - mix) + wl * mix, right * (1.0f - mix) + wr * mix};
}

} // namespace fx
