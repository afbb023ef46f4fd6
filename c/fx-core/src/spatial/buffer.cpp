/*
 * Supplies shared math for modulation and filtering: shaped LFO values, tempo-synced delay
 * lengths, Butterworth low-pass cascades and Hann windows. The LFO helpers build on one another: a
 * phase is skewed, turned into a cosine, flattened by shape, then scaled to a gain. The caller
 * keeps the filter sections, whose state carries over from one sample to the next.
 */
#include "fx/spatial/buffer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// Equals butterworth_section_q(k, 8) for k from 4 down to 1, so Q rises along the cascade: k = 4
// gives 1 / (2 sin(7π/16)) = 0.5098.
constexpr std::array<double, 4> butterworth_8_q{0.5097955791041592, 0.6013448869350453,
                                                0.8999762231364156, 2.5629154477415055};
constexpr std::array<double, 6> butterworth_12_q{0.5043144802900764, 0.541196100146197,
                                                 0.6302362070051323, 0.8213398158522908,
                                                 1.3065629648763764, 3.830648787770191};

template <std::size_t N>
std::array<dsp::StateVariableFilter, N> butterworth(float sample_rate, double cutoff,
                                                    const std::array<double, N>& qs) {
    std::array<dsp::StateVariableFilter, N> sections;
    for (std::size_t i = 0; i < N; ++i) {
        sections[i] = dsp::new_state_variable_filter(sample_rate);
        dsp::set_state_variable_filter(sections[i], cutoff, qs[i]);
    }
    return sections;
}

} // namespace

double skew_lfo_phase(double x, double symmetry) {
    if (x < symmetry) {
        return 0.5 * x / symmetry;
    }
    return 0.5 + 0.5 * (x - symmetry) / (1.0 - symmetry);
}

double shaped_lfo_value(double x, double symmetry, double shape) {
    const double c = std::cos(two_pi * skew_lfo_phase(x, symmetry));
    // The flattened curve still meets the cosine at -1, 0 and 1; in between, c = 0.5 becomes 0.875
    // at shape 1.
    return c + shape * (7.0 * c / (6.0 * std::fabs(c) + 1.0) - c);
}

float stereo_motion_lfo_gain(double phase, double symmetry, double shape, double depth) {
    const double w = shaped_lfo_value(phase, symmetry, shape);
    return static_cast<float>(1.0 - depth * (1.0 - w) / 2.0);
}

double shape_harmonic_tremolo_lfo(double phase, double offset, double symmetry, double shape) {
    double a = std::fmod(phase + offset, 1.0);
    // fmod keeps the sign of its input, so -0.25 has to be lifted to 0.75.
    if (a < 0.0) {
        a += 1.0;
    }
    return shaped_lfo_value(a, symmetry, shape);
}

double tempo_synced_delay_samples(double ms, double beats, double tempo, double sample_rate) {
    // Nonzero beats override ms: half a beat at tempo 120 is 250 ms, or 12000 samples at 48 kHz. A
    // plain ms value is not clamped.
    const double time = beats != 0.0 ? std::clamp(beats * 60000.0 / tempo, 1.0, 2000.0) : ms;
    return time * sample_rate * 0.001;
}

float read_history_linear_next(const HistoryBuffer& buffer, double d) {
    // At delay ≥ 1 the history's linear read never touches the frame's input.
    return read_history_linear(buffer, 0.0f, d + 1.0);
}

double butterworth_section_q(int k, int n) {
    return 1.0 / (2.0 * std::sin((2.0 * k - 1.0) * std::numbers::pi / (2.0 * n)));
}

std::array<dsp::StateVariableFilter, 4> new_butterworth_8(float sample_rate, double cutoff) {
    return butterworth(sample_rate, cutoff, butterworth_8_q);
}

std::array<dsp::StateVariableFilter, 6> new_butterworth_12(float sample_rate, double cutoff) {
    return butterworth(sample_rate, cutoff, butterworth_12_q);
}

template <std::size_t N>
double run_butterworth_lowpass(std::array<dsp::StateVariableFilter, N>& sections, double x) {
    for (dsp::StateVariableFilter& section : sections) {
        x = dsp::step_state_variable_filter(section, x, true).low;
    }
    return x;
}

// The template body lives in this source file, so other sources can link just these two sizes.
template double run_butterworth_lowpass<4>(std::array<dsp::StateVariableFilter, 4>&, double);
template double run_butterworth_lowpass<6>(std::array<dsp::StateVariableFilter, 6>&, double);

void fill_hann_window(std::vector<float>& window, std::size_t size, std::size_t first,
                      std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
        // Dividing by size rather than size - 1 makes the window periodic: size 4 yields 0, 0.5,
        // 1, 0.5.
        const double angle = two_pi * static_cast<double>(i) / static_cast<double>(size);
        window.push_back(static_cast<float>(0.5 - 0.5 * std::cos(angle)));
    }
}

} // namespace fx
