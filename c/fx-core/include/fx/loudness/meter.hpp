#pragma once
// The true-peak meter: four times oversampling with a 25-tap windowed-sinc polyphase filter.
// It reports the largest magnitude among a sample 12 frames back and the three points a
// quarter, a half and three quarters of a frame before it, so inter-sample peaks show.

#include <array>
#include <cstddef>

namespace fx {

inline constexpr std::size_t true_peak_meter_taps = 25;
inline constexpr std::size_t true_peak_meter_phases = 4;

struct TruePeakMeter {
    // Tap by tap, the four phases of a tap side by side: coefficients[tap * 4 + phase].
    std::array<float, true_peak_meter_taps * true_peak_meter_phases> coefficients{};
    // Every sample is written at i and i + 25 so the last 25 are always contiguous.
    std::array<float, 2 * true_peak_meter_taps> history{};
    std::size_t write_index = 0; // 0..=24
};

[[nodiscard]] TruePeakMeter new_true_peak_meter();

/// Zeroes the history and the index; the coefficients stay.
void clear_true_peak_meter(TruePeakMeter& meter);

/// Pushes one sample and returns the largest of the four phases' magnitudes (≥ 0).
[[nodiscard]] float push_true_peak_sample(TruePeakMeter& meter, float sample);

} // namespace fx
