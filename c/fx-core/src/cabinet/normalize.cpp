/*
 * Scales a cabinet response so that the median of its magnitude spectrum in the middle band
 * becomes 1, unless that would lift the peak above 3.5. Empty or nearly silent responses stay as
 * they are.
 */
#include "fx/cabinet/normalize.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace fx {

// Bins count 256 steps up to Nyquist, and both ends are inclusive. At 48000 Hz, 150 Hz gives 1.6,
// so bin 2, and 4000 Hz gives 42.7, so bin 43.
MedianBand cabinet_median_band(std::uint32_t sample_rate) {
    const double nyquist = std::max(static_cast<double>(sample_rate), 8000.0) / 2.0;
    const auto u =
        static_cast<std::size_t>(std::clamp(std::round(150.0 / nyquist * 256.0), 1.0, 254.0));
    const auto w = static_cast<std::size_t>(std::round(4000.0 / nyquist * 256.0));
    return {u, u >= w ? u + 1 : std::min<std::size_t>(w, 256)};
}

void normalize_cabinet_response(std::span<float> response, std::uint32_t sample_rate) {
    if (response.empty()) {
        return;
    }
    std::array<double, 257> magnitude{};
    for (std::size_t a = 0; a < magnitude.size(); ++a) {
        const double step = static_cast<double>(a) * std::numbers::pi / 256.0;
        const double step_cos = std::cos(step);
        const double step_sin = std::sin(step);
        double c = 1.0;
        double s = 0.0;
        double re = 0.0;
        double im = 0.0;
        for (const float x : response) {
            re += x * c;
            im -= x * s;
            // Rotates the cosine and sine pair by one step per sample, which spares a
            // trigonometric call for every sample of every bin.
            const double next_c = c * step_cos - s * step_sin;
            s = s * step_cos + c * step_sin;
            c = next_c;
        }
        magnitude[a] = std::hypot(re, im);
    }
    const double peak = *std::max_element(magnitude.begin(), magnitude.end());
    constexpr double epsilon = 1.1920928955078125e-7; // 2^−23
    if (peak <= epsilon) {
        return;
    }
    const MedianBand band = cabinet_median_band(sample_rate);
    std::array<double, 257> sorted{};
    const std::size_t count = band.last + 1 - band.first;
    std::copy_n(magnitude.begin() + static_cast<std::ptrdiff_t>(band.first), count, sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count));
    const double median = sorted[count / 2];
    double scale = 1.0 / std::max(median, epsilon);
    // With median 0.5 and peak 2 the scale 2 would raise the peak to 4, so it becomes 1.75.
    if (peak * scale > 3.5) {
        scale = 3.5 / peak;
    }
    const auto gain = static_cast<float>(scale);
    for (float& x : response) {
        x *= gain;
    }
}

} // namespace fx
