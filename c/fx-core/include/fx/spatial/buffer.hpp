#pragma once
// Building blocks of the modulation, delay and spatial effects: LFO shapes, a tempo-synced
// delay time, the history read the rotor angles use, the Butterworth low-pass cascades that
// run before decimation in the analysers, and the periodic Hann window. Each works only on
// what it is given.

#include <array>
#include <cstddef>
#include <vector>

#include "dsp/filters.hpp"
#include "fx/history/buffer.hpp"

namespace fx {

/// The skewed phase: 0.5·x/s for x < s, else 0.5 + 0.5·(x − s)/(1 − s), so the first half of
/// the cosine covers the fraction s of the cycle.
[[nodiscard]] double skew_lfo_phase(double x, double symmetry);

/// c = cos 2πu of the skewed phase, squared toward 7c/(6|c| + 1) by `shape` (0 plain cosine,
/// 1 the squarer wave).
[[nodiscard]] double shaped_lfo_value(double x, double symmetry, double shape);

/// 1 − depth·(1 − c′)/2: 1 at the LFO's peak, 1 − depth at its trough.
[[nodiscard]] float stereo_motion_lfo_gain(double phase, double symmetry, double shape,
                                           double depth);

/// The shaped value at frac(phase + offset) (a negative remainder shifted into 0..1).
[[nodiscard]] double shape_harmonic_tremolo_lfo(double phase, double offset, double symmetry,
                                                double shape);

/// With beats ≠ 0 the time is clamp(beats × 60000 / tempo, 1, 2000) ms, else `ms` as given;
/// the result is ms × fs × 0.001 samples.
[[nodiscard]] double tempo_synced_delay_samples(double ms, double beats, double tempo,
                                                double sample_rate);

/// Linear read at delay d + 1, so that d = 0 returns the sample written last.
[[nodiscard]] float read_history_linear_next(const HistoryBuffer& buffer, double d);

/// Q of section k (1-based) of an order-n Butterworth cascade: 1 / (2 sin((2k − 1)π / (2n))).
[[nodiscard]] double butterworth_section_q(int k, int n);

/// Sections at the cutoff, set with the tabulated Qs of an 8th- and a 12th-order Butterworth
/// low-pass; run them in series with run_butterworth_lowpass.
[[nodiscard]] std::array<dsp::StateVariableFilter, 4> new_butterworth_8(float sample_rate,
                                                                        double cutoff);
[[nodiscard]] std::array<dsp::StateVariableFilter, 6> new_butterworth_12(float sample_rate,
                                                                         double cutoff);

/// Each section's low-pass output feeds the next.
template <std::size_t N>
double run_butterworth_lowpass(std::array<dsp::StateVariableFilter, N>& sections, double x);

/// Appends 0.5 − 0.5·cos(2πi/N) (computed in double, stored as float) for i in [first, last).
/// Allocates when the vector grows: control side only.
void fill_hann_window(std::vector<float>& window, std::size_t size, std::size_t first,
                      std::size_t last);

} // namespace fx
