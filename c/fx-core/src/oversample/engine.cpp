/*
 * Supplies the filters for running audio at two or four times its rate and bringing it back down.
 * The half-band stage doubles or halves the rate, and the 79-tap lowpass does a final halving.
 * Each stage keeps its history in a ring with a power-of-two mask, so blocks of any length join
 * without a seam until clear_oversampler wipes them. The latency figures follow from the filter
 * lengths and from which sample of each pair is newest, so these must change together.
 */
#include "fx/oversample/engine.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx {

// Sums the squares of term_root until a term no longer matters at a relative 1e-12, or after 22
// terms. For x = 0 the first term is 0 and the result is 1.
double bessel_i0(double x) {
    double sum = 1.0;
    double term_root = 1.0; // (x/2)^m / m!
    for (int m = 1; m < 23; ++m) {
        term_root *= (x / 2.0) / m;
        const double term = term_root * term_root;
        sum += term;
        if (term < 1e-12 * sum) {
            break;
        }
    }
    return sum;
}

namespace {

double kaiser_window(double beta, double offset, double half_width) {
    // At the outermost tap the ratio is 1; the max keeps rounding from putting a negative number
    // under the root.
    const double r = offset / half_width;
    return bessel_i0(beta * std::sqrt(std::max(1.0 - r * r, 0.0))) / bessel_i0(beta);
}

} // namespace

HalfBandKernel half_band_kernel() {
    HalfBandKernel taps{};
    for (int k = 0; k < 24; ++k) {
        // Offsets run over the odd numbers from -23 to 23, so e is not zero and the division
        // holds. The centre tap of 0.5 is left out of the table and applied by the code that uses
        // it; the other even taps of a half-band filter are zero.
        const double e = 2.0 * k - 23.0;
        const double s = std::sin(std::numbers::pi * e / 2.0) / (std::numbers::pi * e);
        taps[static_cast<std::size_t>(k)] = static_cast<float>(s * kaiser_window(8.0, e, 23.0));
    }
    return taps;
}

LowpassKernel79 lowpass_kernel_79() {
    LowpassKernel79 taps{};
    for (int i = 0; i < 79; ++i) {
        const double c = i - 39.0;
        // The centre takes the limit of the formula, 1.3665929 / pi = 0.435, where the division
        // would be 0 / 0.
        const double s = c == 0.0 ? 0.435 : std::sin(1.3665929 * c) / (std::numbers::pi * c);
        taps[static_cast<std::size_t>(i)] = static_cast<float>(s * kaiser_window(7.0, c, 39.0));
    }
    return taps;
}

Oversampler new_oversampler(OversamplingMode mode, std::size_t block_limit) {
    Oversampler os;
    os.final_taps = lowpass_kernel_79();
    os.half_band = half_band_kernel();
    os.block_limit = std::max<std::size_t>(block_limit, 1);
    os.scratch_2x.assign(2 * os.block_limit, 0.0f);
    os.scratch_4x.assign(4 * os.block_limit, 0.0f);
    os.mode = mode;
    return os;
}

void clear_oversampler(Oversampler& os) {
    os.final_ring.fill(0.0f);
    os.final_position = 0;
    os.stage1 = HalfBandStage{};
    os.stage2 = HalfBandStage{};
}

void set_oversampler_mode(Oversampler& os, OversamplingMode mode) {
    if (mode != os.mode) {
        os.mode = mode;
        clear_oversampler(os);
    }
}

double oversampler_latency(OversamplingMode mode) {
    switch (mode) {
    case OversamplingMode::two_times:
        // Interpolating delays by 23 samples and the final lowpass by 39, both at twice the rate:
        // 11.5 + 19.5 = 31 frames.
        return 31.0;
    case OversamplingMode::four_times:
        // The second half-band pair adds 23 samples each way at four times the rate, 5.75 + 5.75
        // frames on top of 31.
        return 42.5;
    case OversamplingMode::off:
        break;
    }
    return 0.0;
}

void interpolate_half_band(HalfBandStage& stage, const HalfBandKernel& c,
                           std::span<const float> input, std::span<float> output) {
    const std::size_t n = std::min(input.size(), output.size() / 2);
    auto& ring = stage.interpolator_ring;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned newest = stage.interpolator_position;
        ring[newest] = input[i];
        float sum = 0.0f;
        for (unsigned k = 0; k < 24; ++k) {
            sum += c[k] * ring[(newest - k) & 31u];
        }
        // The factor 2 restores the level lost by inserting zeros between samples. It also turns
        // the centre tap of 0.5 into 1, so the odd output is just a delayed input.
        output[2 * i] = 2.0f * sum;
        output[2 * i + 1] = ring[(newest - 11u) & 31u];
        stage.interpolator_position = static_cast<std::uint8_t>((newest + 1u) & 31u);
    }
}

void push_half_band_decimator(HalfBandStage& stage, float y) {
    stage.decimator_ring[stage.decimator_position] = y;
    stage.decimator_position = (stage.decimator_position + 1u) & 63u;
}

// Expects the newest sample to have been pushed already. It reaches back 46 samples, which the
// 64-entry ring covers.
float decimate_half_band_sample(const HalfBandStage& stage, const HalfBandKernel& c) {
    const auto& ring = stage.decimator_ring;
    const std::uint32_t newest = (stage.decimator_position - 1u) & 63u;
    float sum = 0.5f * ring[(newest - 23u) & 63u];
    for (std::uint32_t k = 0; k < 24; ++k) {
        sum += c[k] * ring[(newest - 2u * k) & 63u];
    }
    return sum;
}

void decimate_half_band_block(HalfBandStage& stage, const HalfBandKernel& c,
                              std::span<const float> input, std::span<float> output) {
    const std::size_t n = std::min(input.size() / 2, output.size());
    for (std::size_t i = 0; i < n; ++i) {
        push_half_band_decimator(stage, input[2 * i]);
        // Computed between the two pushes so that the first sample of the pair is the newest;
        // moving it would shift the delay by one sample.
        output[i] = decimate_half_band_sample(stage, c);
        push_half_band_decimator(stage, input[2 * i + 1]);
    }
}

void decimate_final(Oversampler& os, std::span<const float> input, std::span<float> output) {
    const std::size_t n = std::min(input.size() / 2, output.size());
    auto& ring = os.final_ring;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned newest = os.final_position;
        ring[newest] = input[2 * i];
        float sum = 0.0f;
        for (unsigned j = 0; j < 79; ++j) {
            sum += os.final_taps[j] * ring[(newest - j) & 127u];
        }
        output[i] = sum;
        // Stored after the sum because it belongs to the next output's history.
        ring[(newest + 1u) & 127u] = input[2 * i + 1];
        os.final_position = static_cast<std::uint8_t>((newest + 2u) & 127u);
    }
}

} // namespace fx
