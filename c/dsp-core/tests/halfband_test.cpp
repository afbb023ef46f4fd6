/*
 * Checks a half-band kernel by its frequency response and a two-times interpolator by what it does
 * to tones, an impulse and a signal cut into blocks. The measuring helpers evaluate one Fourier
 * sum at one frequency, so a tone and its image can be read without a full transform. Frequencies
 * are fractions of the output rate, except the test tones, which are fractions of the input rate
 * and are halved before measuring. The upsampling helper builds a fresh interpolator on every
 * call, so its output serves as the reference for block-wise and reset runs.
 */
#include "dsp/halfband.hpp"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

constexpr double pi = std::numbers::pi;

double db(double linear) {
    return 20.0 * std::log10(linear);
}

// |H| of the kernel at a frequency relative to the output rate.
double kernel_magnitude(double f) {
    const auto h = dsp::half_band_kernel();
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar(1.0, -2.0 * pi * f * static_cast<double>(n));
    return std::abs(sum);
}

// Amplitude of the component at `f` (relative to the output rate) over whole cycles.
double amplitude_at(const std::vector<float>& x, std::size_t from, std::size_t count, double f) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = from; n < from + count; ++n)
        sum += static_cast<double>(x[n]) * std::polar(1.0, -2.0 * pi * f * static_cast<double>(n));
    // A real sine of amplitude A puts A/2 at +f, so the sum reaches A/2 * count and the factor 2 /
    // count gives A back.
    return 2.0 * std::abs(sum) / static_cast<double>(count);
}

std::vector<float> upsample(const std::vector<float>& input) {
    dsp::HalfBandInterpolator up;
    std::vector<float> out(2 * input.size());
    up.process(input, out);
    return out;
}

TEST(HalfBandKernel, FlatPassbandAndNinetyDecibelStopband) {
    const auto h = dsp::half_band_kernel();
    EXPECT_EQ(h[dsp::half_band_delay], 0.5);
    for (std::size_t n = 0; n < h.size(); ++n) {
        EXPECT_EQ(h[n], h[h.size() - 1 - n]) << "linear phase, tap " << n;
        // Signed, because taps before the centre have a negative distance and an unsigned
        // subtraction would wrap.
        const auto distance = static_cast<long>(n) - static_cast<long>(dsp::half_band_delay);
        if (distance != 0 && distance % 2 == 0) {
            EXPECT_EQ(h[n], 0.0) << n;
        }
    }
    for (double f = 0.0; f <= 0.18; f += 0.0005)
        EXPECT_LT(std::fabs(db(kernel_magnitude(f))), 0.001) << f;
    for (double f = 0.32; f <= 0.5; f += 0.0005)
        EXPECT_LT(db(kernel_magnitude(f)), -90.0) << f;
}

TEST(HalfBandInterpolator, KeepsTonesAndRemovesTheirImages) {
    // Tones at fractions of the input rate; over 4000 output samples both the tone and its
    // image (at the input rate minus the tone) complete whole cycles.
    for (const double tone : {0.02, 0.1, 0.25, 0.36}) {
        const std::size_t frames = 6000;
        std::vector<float> input(frames);
        for (std::size_t m = 0; m < frames; ++m)
            input[m] = static_cast<float>(0.5 * std::sin(2.0 * pi * tone * static_cast<double>(m)));
        const std::vector<float> out = upsample(input);
        const std::size_t from = 2000, count = 4000; // well after the filter has filled
        // Tone 0.36 is the tightest case: it lands at 0.18 and its image at 0.32, the two band
        // edges the kernel test checks.
        const double kept = amplitude_at(out, from, count, tone / 2.0);
        const double image = amplitude_at(out, from, count, 0.5 - tone / 2.0);
        EXPECT_LT(std::fabs(db(kept / 0.5)), 0.001) << tone;
        EXPECT_LT(db(image / 0.5), -90.0) << tone;
    }
}

TEST(HalfBandInterpolator, DelaysByTwentyFiveOutputSamples) {
    std::vector<float> input(64, 0.0f);
    input[0] = 1.0f;
    const std::vector<float> out = upsample(input);
    std::size_t peak = 0;
    for (std::size_t k = 0; k < out.size(); ++k)
        if (std::fabs(out[k]) > std::fabs(out[peak]))
            peak = k;
    EXPECT_EQ(peak, dsp::half_band_delay);
    // The kernel's centre tap is 0.5, so 1.0 here also pins the gain of 2 that keeps the level
    // when the rate doubles.
    EXPECT_EQ(out[dsp::half_band_delay], 1.0f) << "one phase is the input itself";
    for (std::size_t k = dsp::half_band_taps; k < out.size(); ++k)
        EXPECT_EQ(out[k], 0.0f) << k;
}

TEST(HalfBandInterpolator, BlocksOfAnySizeGiveTheSameOutputWithoutAllocating) {
    std::vector<float> input(1000);
    for (std::size_t m = 0; m < input.size(); ++m)
        input[m] = static_cast<float>(std::sin(0.07 * static_cast<double>(m)) +
                                      0.3 * std::cos(1.9 * static_cast<double>(m)));
    const std::vector<float> whole = upsample(input);

    dsp::HalfBandInterpolator up;
    std::vector<float> pieces(2 * input.size());
    // One round of sizes takes 278 frames. Three rounds reach 834, then 1, 7, 64 and 3 reach 909,
    // and the next 200 is clamped to the last 91.
    const std::size_t sizes[] = {1, 7, 64, 3, 200, 1, 2};
    std::size_t done = 0;
    const std::size_t allocations = test_support::count_allocations([&] {
        for (std::size_t i = 0; done < input.size(); ++i) {
            const std::size_t n = std::min(sizes[i % std::size(sizes)], input.size() - done);
            up.process(std::span(input).subspan(done, n),
                       std::span(pieces).subspan(2 * done, 2 * n));
            done += n;
        }
    });
    EXPECT_EQ(allocations, 0u);
    // Exact equality: history carried across a block edge must give bit-identical samples, not
    // merely close ones.
    EXPECT_EQ(pieces, whole);

    // After a reset the interpolator starts again from silence.
    up.reset();
    std::vector<float> again(2 * input.size());
    up.process(input, again);
    EXPECT_EQ(again, whole);
}

} // namespace
