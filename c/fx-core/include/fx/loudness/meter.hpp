#pragma once
// A true-peak meter: 4× oversampling with a 25-tap Hann-windowed sinc per phase, reporting the
// largest magnitude among the sample 12 frames back and the three points a quarter, a half and
// three quarters of a frame before it.

#include <array>
#include <cstddef>

namespace fx {

struct TruePeakMeter {
    std::array<float, 100> coefficients{}; // tap j of phase i at [j·4 + i]
    std::array<float, 50> history{};       // each sample at i and i + 25
    std::size_t index = 0;                 // 0..24
};

[[nodiscard]] TruePeakMeter new_true_peak_meter();

/// Zeroes the history and the index.
void clear_true_peak_meter(TruePeakMeter& meter);

/// Pushes a sample and returns the largest magnitude of the four phases (≥ 0).
float push_true_peak_sample(TruePeakMeter& meter, float sample);

} // namespace fx
