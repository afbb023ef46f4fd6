/*
 * Estimates the peak between samples by running each input through a bank of interpolation
 * filters, one for each phase. The coefficients are built once and then only read, while the
 * history and write index change with each pushed sample. The coefficients lie tap by tap with the
 * phases side by side, and building and pushing must use the same index formula.
 */
#include "fx/loudness/meter.hpp"

#include <cmath>
#include <numbers>

namespace fx {

TruePeakMeter new_true_peak_meter() {
    TruePeakMeter meter;
    constexpr float pi = std::numbers::pi_v<float>;
    for (std::size_t i = 0; i < true_peak_meter_phases; ++i) {
        const float offset = static_cast<float>(i) / 4.0f;
        float sum = 0.0f;
        for (std::size_t j = 0; j < true_peak_meter_taps; ++j) {
            // Distance from the centre tap in samples: tap 12 in phase 2 gives 0 + 0.5.
            const float t = static_cast<float>(j) - 12.0f + offset;
            // The limit at zero is 1; dividing there would give 0 / 0.
            const float sinc = std::fabs(t) < 1e-8f ? 1.0f : std::sin(pi * t) / (pi * t);
            // Hann window, 0 at taps 0 and 24 and 1 at tap 12.
            const float window = 0.5f - 0.5f * std::cos(2.0f * pi * static_cast<float>(j) / 24.0f);
            const float h = window * sinc;
            meter.coefficients[j * true_peak_meter_phases + i] = h;
            sum += h;
        }
        // Scales each phase to a sum of 1, so a constant input keeps its level in each phase.
        if (std::fabs(sum) > 1e-9f) {
            for (std::size_t j = 0; j < true_peak_meter_taps; ++j) {
                meter.coefficients[j * true_peak_meter_phases + i] /= sum;
            }
        }
    }
    return meter;
}

void clear_true_peak_meter(TruePeakMeter& meter) {
    meter.history.fill(0.0f);
    meter.write_index = 0;
}

float push_true_peak_sample(TruePeakMeter& meter, float sample) {
    meter.history[meter.write_index] = sample;
    // The second copy keeps the latest window contiguous from write_index on, so the filter loop
    // needs no wrap.
    meter.history[meter.write_index + true_peak_meter_taps] = sample;
    meter.write_index = (meter.write_index + 1) % true_peak_meter_taps;
    // After the advance the write index marks the oldest of the 25 most recent samples.
    std::array<float, true_peak_meter_phases> y{};
    for (std::size_t j = 0; j < true_peak_meter_taps; ++j) {
        const float x = meter.history[meter.write_index + j];
        for (std::size_t i = 0; i < true_peak_meter_phases; ++i) {
            y[i] += meter.coefficients[j * true_peak_meter_phases + i] * x;
        }
    }
    float peak = 0.0f;
    for (const float v : y) {
        peak = std::fmax(peak, std::fabs(v));
    }
    return peak;
}

} // namespace fx
