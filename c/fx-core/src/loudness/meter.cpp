#include "fx/loudness/meter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx {

TruePeakMeter new_true_peak_meter() {
    TruePeakMeter meter;
    constexpr float pi = std::numbers::pi_v<float>;
    for (std::size_t i = 0; i < 4; ++i) {
        float sum = 0.0f;
        for (std::size_t j = 0; j < 25; ++j) {
            const float t = static_cast<float>(j) - 12.0f + static_cast<float>(i) / 4.0f;
            const float sinc = std::fabs(t) < 1e-8f ? 1.0f : std::sin(pi * t) / (pi * t);
            const float window = 0.5f - 0.5f * std::cos(2.0f * pi * static_cast<float>(j) / 24.0f);
            meter.coefficients[j * 4 + i] = window * sinc;
            sum += window * sinc;
        }
        if (std::fabs(sum) > 1e-9f) {
            for (std::size_t j = 0; j < 25; ++j) {
                meter.coefficients[j * 4 + i] /= sum;
            }
        }
    }
    return meter;
}

void clear_true_peak_meter(TruePeakMeter& meter) {
    meter.history.fill(0.0f);
    meter.index = 0;
}

float push_true_peak_sample(TruePeakMeter& meter, float sample) {
    meter.history[meter.index] = sample;
    meter.history[meter.index + 25] = sample;
    meter.index = (meter.index + 1) % 25;
    // The 25 most recent samples, oldest first, start at the new index.
    const float* window = &meter.history[meter.index];
    std::array<float, 4> y{};
    for (std::size_t j = 0; j < 25; ++j) {
        for (std::size_t i = 0; i < 4; ++i) {
            y[i] += meter.coefficients[j * 4 + i] * window[j];
        }
    }
    return std::max({std::fabs(y[0]), std::fabs(y[1]), std::fabs(y[2]), std::fabs(y[3])});
}

} // namespace fx
