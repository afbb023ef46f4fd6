#include "dsp/halfband.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp {

namespace {

constexpr double kaiser_beta = 9.0;

/// The modified Bessel function of the first kind and order 0, by its power series.
double bessel_i0(double x) noexcept {
    double sum = 1.0;
    double term = 1.0;
    const double half = x / 2.0;
    for (int k = 1; k < 64; ++k) {
        const double f = half / k;
        term *= f * f;
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

} // namespace

std::array<double, half_band_taps> half_band_kernel() noexcept {
    constexpr auto centre = static_cast<int>(half_band_delay);
    std::array<double, half_band_taps> h{};
    double odd_sum = 0.0;
    for (int n = 0; n < static_cast<int>(half_band_taps); ++n) {
        const int m = n - centre;
        if (m == 0) {
            h[static_cast<std::size_t>(n)] = 0.5;
            continue;
        }
        if (m % 2 == 0)
            continue;
        const double r = static_cast<double>(m) / centre;
        const double window =
            bessel_i0(kaiser_beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / bessel_i0(kaiser_beta);
        const double ideal = std::sin(std::numbers::pi * m / 2.0) / (std::numbers::pi * m);
        h[static_cast<std::size_t>(n)] = ideal * window;
        odd_sum += h[static_cast<std::size_t>(n)];
    }
    // The window takes a little off the odd taps' sum; restoring it to 0.5 keeps 0 Hz at unity,
    // and with it both output phases at the same gain.
    for (int n = 0; n < static_cast<int>(half_band_taps); ++n)
        if ((n - centre) % 2 != 0)
            h[static_cast<std::size_t>(n)] *= 0.5 / odd_sum;
    return h;
}

HalfBandInterpolator::HalfBandInterpolator() noexcept {
    const auto h = half_band_kernel();
    // The even output phase sums the even-indexed taps (the odd distances from the centre);
    // tap j applies to the input j / 2 samples back. Doubled: zero-stuffing halves the level.
    for (std::size_t j = 0; j < phase_taps; ++j)
        taps_[j] = static_cast<float>(2.0 * h[2 * j]);
}

void HalfBandInterpolator::reset() noexcept {
    history_.fill(0.0f);
    position_ = 0;
}

void HalfBandInterpolator::process(std::span<const float> input, std::span<float> output) noexcept {
    const std::size_t n = std::min(input.size(), output.size() / 2);
    constexpr std::size_t centre_back = half_band_delay / 2; // inputs back of the centre tap
    for (std::size_t i = 0; i < n; ++i) {
        position_ = position_ == 0 ? phase_taps - 1 : position_ - 1;
        history_[position_] = input[i];
        history_[position_ + phase_taps] = input[i];
        // history_[position_ + k] is the input k samples back.
        const float* x = history_.data() + position_;
        float even = 0.0f;
        for (std::size_t j = 0; j < phase_taps; ++j)
            even += taps_[j] * x[j];
        output[2 * i] = even;
        output[2 * i + 1] = x[centre_back];
    }
}

} // namespace dsp
