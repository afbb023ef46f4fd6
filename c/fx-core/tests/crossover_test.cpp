/*
 * Checks the crossovers that divide a signal into three bands or into a low and high pair.
 * Requested frequencies are clamped before a three-band splitter is built; a unit impulse then
 * shows the result, judged at single frequencies or by its total energy. Splitters carry filter
 * memory from sample to sample, so a measurement needs a new one, and a cleared one must match a
 * new one exactly.
 */
#include "fx/multiband/crossover.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// In these rows the high edge is held between 80 Hz and the smaller of 20000 Hz and 0.45 of the
// rate (3600 at 8000). The low edge then stays at least a sixth of an octave below it: 1.122462 is
// 2^(1/6), so a high of 3100 limits low to 2761.8.
TEST(ThreeBandCrossovers, Clamps) {
    const struct {
        float rate;
        double low;
        double high;
        double want_low;
        double want_high;
    } cases[] = {
        {48000.0f, 3000.0, 3100.0, 3100.0 / 1.122462048309373, 3100.0}, // ≈ 2761.8 Hz
        {48000.0f, 5000.0, 2800.0, 2800.0 / 1.122462048309373, 2800.0}, // ≈ 2494.5 Hz
        {8000.0f, 180.0, 8000.0, 180.0, 3600.0},
        {4000.0f, 180.0, 8000.0, 180.0, 3600.0}, // the rate counts as 8000
        {96000.0f, 180.0, 30000.0, 180.0, 20000.0},
        {std::numeric_limits<float>::quiet_NaN(), 180.0, 30000.0, 180.0, 20000.0},
        {48000.0f, nan, nan, 180.0, 2800.0},
        {48000.0f, 1.0, 1.0, 30.0, 80.0},
        {48000.0f, 19000.0, 20000.0, 20000.0 / 1.122462048309373, 20000.0},
    };
    for (const auto& c : cases) {
        const fx::ThreeBandCrossovers got = fx::clamp_three_band_crossovers(c.rate, c.low, c.high);
        EXPECT_DOUBLE_EQ(got.low, c.want_low) << c.rate << " " << c.low << " " << c.high;
        EXPECT_DOUBLE_EQ(got.high, c.want_high) << c.rate << " " << c.low << " " << c.high;
    }
    EXPECT_NEAR(fx::clamp_three_band_crossovers(48000.0f, 3000.0, 3100.0).low, 2761.8, 0.05);
}

// Magnitudes at one frequency from the impulse responses (a direct DFT of 16384 samples,
// long after they have decayed below double precision).
struct Response {
    double gain;
    double low_gain;
    double high_gain;
};

// Builds a new splitter with edges requested at 180 and 2800 Hz, so consecutive calls do not
// affect one another.
Response measure(double frequency, double rate = 48000.0) {
    fx::ThreeBandSplitter splitter = fx::new_three_band_splitter(
        fx::clamp_three_band_crossovers(static_cast<float>(rate), 180.0, 2800.0),
        static_cast<float>(rate));
    double sum_re = 0, sum_im = 0, low_re = 0, low_im = 0, high_re = 0, high_im = 0;
    for (int n = 0; n < 16384; ++n) {
        const fx::ThreeBands b = fx::split_three_bands(splitter, n == 0 ? 1.0 : 0.0);
        const double w = 2.0 * std::numbers::pi * frequency * n / rate;
        // The bands are added before the magnitude is taken: their phases differ, so magnitudes
        // taken one by one would not show whether the sum is flat.
        const double total = b.low + b.mid + b.high;
        sum_re += total * std::cos(w);
        sum_im -= total * std::sin(w);
        low_re += b.low * std::cos(w);
        low_im -= b.low * std::sin(w);
        high_re += b.high * std::cos(w);
        high_im -= b.high * std::sin(w);
    }
    return {std::hypot(sum_re, sum_im), std::hypot(low_re, low_im), std::hypot(high_re, high_im)};
}

TEST(ThreeBandSplitter, BandsSumToUnitMagnitude) {
    for (const double f : {40.0, 180.0, 700.0, 2800.0, 9000.0}) {
        const Response r = measure(f);
        EXPECT_NEAR(r.gain, 1.0, 1e-9) << f;
    }
    // A 4th-order Linkwitz-Riley edge is −6 dB at its crossover; far from it a band is closed.
    EXPECT_NEAR(measure(180.0).low_gain, 0.5, 1e-3);
    EXPECT_NEAR(measure(2800.0).high_gain, 0.5, 1e-3);
    EXPECT_LT(measure(9000.0).low_gain, 1e-3);
    EXPECT_LT(measure(40.0).high_gain, 1e-4);
}

TEST(ThreeBandSplitter, ClearEqualsFreshAndNothingAllocates) {
    const fx::ThreeBandCrossovers x = fx::clamp_three_band_crossovers(48000.0f, 200.0, 3000.0);
    fx::ThreeBandSplitter used = fx::new_three_band_splitter(x, 48000.0f);
    fx::ThreeBandSplitter fresh = fx::new_three_band_splitter(x, 48000.0f);
    const std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 500; ++n) {
            (void)fx::split_three_bands(used, std::sin(0.1 * n));
        }
        // The edges move away and back to x before the clear, so both splitters end with equal
        // settings and leftover filter memory is what could set them apart.
        fx::set_three_band_splitter(used, fx::clamp_three_band_crossovers(48000.0f, 150, 2500));
        fx::set_three_band_splitter(used, x);
        fx::clear_three_band_splitter(used);
    });
    EXPECT_EQ(allocations, 0u);
    for (int n = 0; n < 200; ++n) {
        const double in = std::cos(0.37 * n);
        const fx::ThreeBands a = fx::split_three_bands(used, in);
        const fx::ThreeBands b = fx::split_three_bands(fresh, in);
        ASSERT_EQ(a.low, b.low);
        ASSERT_EQ(a.mid, b.mid);
        ASSERT_EQ(a.high, b.high);
    }
}

TEST(RotaryCrossover, LowPlusHighIsAllPass) {
    fx::RotaryCrossover crossover = fx::new_rotary_crossover(48000.0f, 800.0);
    // The impulse response of low + high has unit energy (an all-pass), and the integrators
    // decay to exactly 0 instead of lingering in subnormals.
    double energy = 0.0;
    // By Parseval's theorem a response of magnitude 1 at all frequencies has energy 1. One second
    // is summed, enough for the 800 Hz filters to ring out within the 1e-9 tolerance.
    for (int n = 0; n < 48000; ++n) {
        const fx::BandPair b = fx::split_rotary_crossover(crossover, n == 0 ? 1.0 : 0.0);
        energy += (b.low + b.high) * (b.low + b.high);
    }
    EXPECT_NEAR(energy, 1.0, 1e-9);
    // Over four more seconds of silence follow, because exactly 0 is a stricter demand than the
    // tolerance above. One integrator from each of the two stages is then inspected.
    for (int n = 0; n < 200000; ++n) {
        (void)fx::split_rotary_crossover(crossover, 0.0);
    }
    EXPECT_EQ(crossover.first.ic1eq, 0.0);
    EXPECT_EQ(crossover.second.ic2eq, 0.0);
}

} // namespace
