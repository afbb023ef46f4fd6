#pragma once
// The harmonic tremolo: each channel is split by a one-pole crossover into a low and a high
// band, and one oscillator modulates the two bands at two phases (opposite by default), so the
// tremolo moves the tone between bass and treble rather than only the level. The oscillator
// runs in Hz or in beats of the tempo, is skewed and squared, and passes a photocell-like
// smoother (fast rise, 2.35 times slower fall). A pick detector briefly reduces the depth on
// hard attacks.

#include <array>
#include <span>
#include <utility>

namespace fx {

inline constexpr std::size_t harmonic_tremolo_parameter_count = 17;

/// Values in descriptor order: rate (Hz), low depth, high depth, mix, division in beats (0 =
/// free), wave shape, symmetry, optical response (ms), band phase (°), stereo phase (°),
/// crossover (Hz), low, high and wet trim (dB), pick protection, pick floor (dBFS), pick
/// recovery (ms).
struct HarmonicTremoloState {
    double phase = 0.0;
    std::array<double, 4> oscillators{}; // left low, left high, right low, right high
    bool oscillators_set = false;
    std::array<double, harmonic_tremolo_parameter_count> values{};
    std::array<double, 2> crossover_states{};
    double crossover = 0.0; // g = t / (1 + t), t = tan(π·f/fs)
    double low_gain = 1.0;
    double high_gain = 1.0;
    double rise = 1.0;
    double fall = 1.0;
    double fast = 0.0;
    double slow = 0.0;
    double envelope = 0.0;
    double peak_decay = 0.0;
    double slow_coefficient = 0.0;
    double pick_floor = 0.0; // linear
    double recovery = 0.0;
    float sample_rate = 48000.0f;
};

[[nodiscard]] HarmonicTremoloState
instantiate_harmonic_tremolo(std::span<const double, harmonic_tremolo_parameter_count> values,
                             float sample_rate);
void reset_harmonic_tremolo(HarmonicTremoloState& state);
/// Nothing happens when every value equals the stored copy (a NaN always differs).
void set_harmonic_tremolo_parameters(
    HarmonicTremoloState& state, std::span<const double, harmonic_tremolo_parameter_count> values);
std::pair<float, float> process_harmonic_tremolo(HarmonicTremoloState& state, float left,
                                                 float right, double tempo);

/// One channel with its smoothed band oscillators (−1..1) and the pick depth scale q.
[[nodiscard]] float harmonic_tremolo_band_mix(HarmonicTremoloState& state, std::size_t c, float x,
                                              double low_oscillator, double high_oscillator,
                                              double q);

} // namespace fx
