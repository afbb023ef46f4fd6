/*
 * Checks the partitioned convolver against a direct double-precision convolution, and the cabinet
 * responses against expected lengths, level and averaging. fx::process_convolver_block overwrites
 * the span it gets, so inputs needed later are copied first. An fx::Convolver carries its history
 * from call to call, which is why whole, chunked and reset runs can be compared for equality. The
 * cabinet tests measure responses with a small DFT whose bins are numbered like those of
 * fx::cabinet_median_band.
 */
#include "fx/cabinet/normalize.hpp"
#include "fx/cabinet/response.hpp"
#include "fx/convolver/engine.hpp"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

// The weights 0.7 and 0.3 keep samples within ±1. The seed scales the slow sine's frequency and
// shifts the fast one's phase, so equal arguments repeat the same samples.
std::vector<float> signal(std::size_t n, double seed) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        x[i] =
            static_cast<float>(0.7 * std::sin(0.013 * t * seed) + 0.3 * std::sin(2.1 * t + seed));
    }
    return x;
}

// Reference result: y[n] sums h[j] * x[n - j] in double, with j <= n so that samples before the
// start count as 0. The output is cut to the input length, as in-place processing does.
std::vector<double> direct_convolution(const std::vector<float>& x, const std::vector<float>& h) {
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n) {
        for (std::size_t j = 0; j < h.size() && j <= n; ++j) {
            y[n] += double{h[j]} * x[n - j];
        }
    }
    return y;
}

// A request is rounded up to a power of two and held in 16..4096: 17 gives 32, 3000 gives 4096,
// and 5000 is held at 4096.
TEST(Convolver, PartitionSizes) {
    const struct {
        std::size_t requested;
        std::size_t partition;
    } cases[] = {{0, 16}, {10, 16}, {16, 16}, {17, 32}, {128, 128}, {3000, 4096}, {5000, 4096}};
    for (const auto& c : cases) {
        EXPECT_EQ(fx::convolver_partition_size(c.requested), c.partition) << c.requested;
    }
}

// partition_count leaves out the first B samples of the response and rounds the remainder up. For
// 1000 samples and B = 64, (1000 - 64) / 64 = 14.6 gives 15; 16 samples with B = 16 leave none.
TEST(Convolver, EqualsDirectConvolutionWithoutLatency) {
    const struct {
        std::size_t length;
        std::size_t partition;
        std::size_t partitions;
    } cases[] = {
        {10, 16, 0},                 // shorter than a partition: a pure direct-form filter
        {16, 16, 0},    {17, 16, 1}, // one partition whose first sample is B frames late
        {1000, 64, 15}, {2000, 128, 15},
    };
    const std::vector<float> x = signal(3000, 1.0);
    for (const auto& c : cases) {
        const std::vector<float> h = signal(c.length, 3.7);
        fx::Convolver conv = fx::new_convolver(h, c.partition);
        EXPECT_EQ(conv.partition_count, c.partitions) << c.length;
        std::vector<float> y = x;
        fx::process_convolver_block(conv, y);
        const std::vector<double> want = direct_convolution(x, h);
        // The input stays within ±1, so no output can exceed this sum of |h|; the tolerance is
        // scaled by it to stay relative to the largest possible output.
        double energy = 0.0;
        for (const float v : h) {
            energy += std::fabs(v);
        }
        for (std::size_t n = 0; n < x.size(); ++n) {
            ASSERT_NEAR(y[n], want[n], 2e-6 * energy) << c.length << " " << n;
        }
    }
    // A unit impulse response passes the input unchanged and at once.
    fx::Convolver unit = fx::new_convolver(std::vector<float>{1.0f}, 32);
    std::vector<float> y = x;
    fx::process_convolver_block(unit, y);
    EXPECT_EQ(y, x);
}

TEST(Convolver, AnyChunkingGivesTheSameBits) {
    const std::vector<float> h = signal(700, 2.3);
    const std::vector<float> x = signal(5000, 0.4);
    fx::Convolver whole = fx::new_convolver(h, 64);
    std::vector<float> a = x;
    fx::process_convolver_block(whole, a);
    fx::Convolver pieces = fx::new_convolver(h, 64);
    std::vector<float> b = x;
    std::size_t start = 0;
    // Sizes run 1, 8, 57, 189, 58, 196 and so on within 1..211, so blocks shorter and longer than
    // the 64-frame partition occur and partition borders fall inside blocks.
    for (std::size_t size = 1; start < b.size(); size = size * 7 % 211 + 1) {
        const std::size_t n = std::min(size, b.size() - start);
        fx::process_convolver_block(pieces, std::span<float>(b).subspan(start, n));
        start += n;
    }
    EXPECT_EQ(a, b);
}

TEST(Convolver, ResetEqualsFreshAndNothingAllocates) {
    const std::vector<float> h = signal(300, 1.9);
    fx::Convolver used = fx::new_convolver(h, 32);
    // 1000 frames are 31 partitions of 32 plus 8, so the reset comes partway through a partition,
    // not on its border.
    std::vector<float> junk = signal(1000, 0.8);
    const std::size_t allocations = test_support::count_allocations([&] {
        fx::process_convolver_block(used, junk);
        fx::reset_convolver(used);
    });
    EXPECT_EQ(allocations, 0u);
    fx::Convolver fresh = fx::new_convolver(h, 32);
    std::vector<float> a = signal(900, 0.3);
    std::vector<float> b = a;
    fx::process_convolver_block(used, a);
    fx::process_convolver_block(fresh, b);
    EXPECT_EQ(a, b);
}

// The angle pi * bin * j / 256 equals 2 pi * bin * j / 512, so this is bin `bin` of a 512-point
// DFT and bin 256 is half the sample rate. Responses longer than 512 samples are still summed in
// full.
double magnitude(const std::vector<float>& h, std::size_t bin) {
    std::complex<double> sum;
    for (std::size_t j = 0; j < h.size(); ++j) {
        sum += double{h[j]} *
               std::polar(1.0, -std::numbers::pi * static_cast<double>(bin * j) / 256.0);
    }
    return std::abs(sum);
}

// The lengths are durations at the effective rate: 960 / 48000 is 20 ms, 440 / 8000 is 55 ms for
// the requested 1000 Hz, and 45 ms at 44100 is 1984.5 frames, which becomes 1985.
TEST(CabinetResponse, LengthsAndLevel) {
    const struct {
        fx::CabinetModel model;
        std::uint32_t rate;
        std::size_t length;
    } cases[] = {{7, 48000, 960},
                 {6, 8000, 200},
                 {5, 48000, 2880},
                 {0, 44100, 1985},
                 {2, 1000, 440}}; // rates below 8000 count as 8000
    for (const auto& c : cases) {
        const auto built = fx::build_cabinet_response(c.model, c.rate);
        ASSERT_TRUE(built.has_value());
        ASSERT_EQ(built->responses.size(), 1u);
        EXPECT_FALSE(built->second.has_value());
        const std::vector<float>& h = built->responses[0];
        EXPECT_EQ(h.size(), c.length) << static_cast<int>(c.model);
        EXPECT_EQ(built->sample_rate, std::max<std::uint32_t>(c.rate, 8000));
        // Normalised: the median magnitude of the band is 1, unless the peak limit of 3.5
        // lowered the gain.
        const fx::MedianBand band = fx::cabinet_median_band(c.rate);
        std::vector<double> mags;
        double peak = 0.0;
        for (std::size_t k = 0; k <= 256; ++k) {
            peak = std::max(peak, magnitude(h, k));
            if (k >= band.first && k <= band.last) {
                mags.push_back(magnitude(h, k));
            }
        }
        std::sort(mags.begin(), mags.end());
        const double median = mags[mags.size() / 2];
        EXPECT_TRUE(std::fabs(median - 1.0) < 1e-4 || std::fabs(peak - 3.5) < 1e-3)
            << static_cast<int>(c.model) << " " << median << " " << peak;
        EXPECT_LE(peak, 3.5 + 1e-3);
    }
    EXPECT_EQ(fx::build_cabinet_response(8, 48000).error(), "cabinet model must be 0..=7");
}

TEST(CabinetResponse, MedianBandAndSilentResponses) {
    EXPECT_EQ(fx::cabinet_median_band(48000), (fx::MedianBand{2, 43}));
    EXPECT_EQ(fx::cabinet_median_band(8000), (fx::MedianBand{10, 256}));
    EXPECT_EQ(fx::cabinet_median_band(0), (fx::MedianBand{10, 256}));
    EXPECT_EQ(fx::cabinet_median_band(384000), (fx::MedianBand{1, 5}));
    // At 768 kHz 4 kHz falls on bin u itself: the band is u..u + 1.
    EXPECT_EQ(fx::cabinet_median_band(2000000), (fx::MedianBand{1, 2}));
    std::vector<float> quiet(100, 0.0f);
    quiet[3] = 1e-8f;
    fx::normalize_cabinet_response(quiet, 48000);
    EXPECT_EQ(quiet[3], 1e-8f);
    std::vector<float> empty;
    fx::normalize_cabinet_response(empty, 48000);
    // A unit impulse is flat: its median is already 1.
    std::vector<float> unit(64, 0.0f);
    unit[0] = 1.0f;
    fx::normalize_cabinet_response(unit, 48000);
    EXPECT_EQ(unit[0], 1.0f);
    // A 512-frame step sounds only at DC (0 Hz, the loudest bin): the scale is capped so that
    // DC peaks at 3.5.
    std::vector<float> dc(512, 1.0f);
    fx::normalize_cabinet_response(dc, 48000);
    for (std::size_t i = 0; i < dc.size(); ++i)
        ASSERT_EQ(dc[i], 3.5f / 512.0f) << i;
}

// Samples missing from a shorter response count as 0 while the divisor stays the number of
// responses: (1 + 0) / 2 = 0.5. The first response sets the length; when it is empty the result is
// empty, even if a later one is longer.
TEST(CabinetResponse, Averaging) {
    using R = std::vector<float>;
    const struct {
        std::vector<R> in;
        R want;
    } cases[] = {
        {{{1, 1, 1, 1}, {1, 1}}, {1, 1, 0.5f, 0.5f}},
        {{{0.25f, -2}}, {0.25f, -2}},
        {{{1, 2}, {3, 4}, {5, 6}}, {3, 4}},
        {{}, {}},
        {{{}, {1, 2}}, {}},
    };
    for (const auto& c : cases) {
        const auto got = fx::average_cabinet_responses(c.in);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.want);
    }
    const std::vector<R> longer{{1, 1}, {1, 1, 1}};
    EXPECT_EQ(fx::average_cabinet_responses(longer).error(),
              "cabinet responses longer than the first");
}

} // namespace
