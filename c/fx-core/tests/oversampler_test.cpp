/*
 * Tests the 2× and 4× oversampler from its filter kernels up to whole blocks. A block is raised to
 * the higher rate, handed to a caller's shaper and brought back in place; passing identity as the
 * shaper leaves only the filters to be measured. Filter history lives in the Oversampler between
 * calls, so the later tests split one signal in different ways, or clear the history, and demand
 * bit-equal output.
 */
#include "fx/oversample/engine.hpp"

#include <cmath>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

const auto identity = [](std::span<float>) {};

TEST(OversamplingKernels, ShapesAndSums) {
    const fx::HalfBandKernel half = fx::half_band_kernel();
    // The 24 values are the odd taps on both sides of the centre, so tap j mirrors tap 23 - j, and
    // 11 and 12 are the two nearest the centre.
    for (std::size_t j = 0; j < 24; ++j) {
        EXPECT_EQ(half[j], half[23 - j]) << j;
    }
    // Interpolation doubles the odd taps, so their sum must be 1/2 for unity gain at DC.
    EXPECT_NEAR(std::accumulate(half.begin(), half.end(), 0.0), 0.5, 1e-4);
    // Independent values: the nearest odd taps are 1/π times the window near its centre.
    EXPECT_NEAR(half[11], 1.0 / std::numbers::pi, 0.01);
    const fx::LowpassKernel79 low = fx::lowpass_kernel_79();
    EXPECT_NEAR(std::accumulate(low.begin(), low.end(), 0.0), 1.0, 1e-4);
    // Index 39 is the centre of the 79 taps, with 39 on each side; tap i pairs with tap 78 - i.
    EXPECT_EQ(low[39], 0.435f);
    for (std::size_t i = 0; i < 39; ++i) {
        EXPECT_FLOAT_EQ(low[i], low[78 - i]) << i;
    }
    // Reference values of the modified Bessel function I0. At 0 the result must be exactly 1,
    // while the looser bound at 8 allows for a value some 400 times larger.
    EXPECT_NEAR(fx::bessel_i0(0.0), 1.0, 0.0);
    EXPECT_NEAR(fx::bessel_i0(1.0), 1.2660658777520082, 1e-12);
    EXPECT_NEAR(fx::bessel_i0(8.0), 427.56411572180474, 1e-9);
}

std::vector<float> impulse_response(fx::OversamplingMode mode, std::size_t length) {
    fx::Oversampler os = fx::new_oversampler(mode);
    std::vector<float> x(length, 0.0f);
    x[0] = 1.0f;
    fx::process_oversampled_block(os, x, identity);
    return x;
}

TEST(Oversampler, ImpulseIsCentredOnTheStatedLatency) {
    // 42.5 lies halfway between two samples, so the 4× response has no single centre sample.
    const struct {
        fx::OversamplingMode mode;
        double latency;
    } cases[] = {
        {fx::OversamplingMode::off, 0.0},
        {fx::OversamplingMode::two_times, 31.0},
        {fx::OversamplingMode::four_times, 42.5},
    };
    for (const auto& c : cases) {
        const std::vector<float> h = impulse_response(c.mode, 128);
        double mass = 0.0;
        double moment = 0.0;
        for (std::size_t n = 0; n < h.size(); ++n) {
            mass += h[n];
            // Moment over mass is the mean position of the response, which for a symmetric
            // response is its centre and therefore its delay in samples.
            moment += h[n] * static_cast<double>(n);
        }
        EXPECT_NEAR(moment / mass, c.latency, 1e-3) << static_cast<int>(c.mode);
        EXPECT_EQ(fx::oversampler_latency(c.mode), c.latency);
        // Symmetric about the latency: h[L − i] = h[L + i] (between samples at 4×).
        for (int i = 0; i < 40; ++i) {
            // At 4× the pairs start at 42 and 43 and move apart; at 2× both start at 31. With
            // latency 0 the left index turns negative after the first pair, which ends the loop.
            const double left = c.latency - (c.latency == 42.5 ? 0.5 : 0.0) - i;
            const double right = c.latency + (c.latency == 42.5 ? 0.5 : 0.0) + i;
            if (left < 0) {
                break;
            }
            EXPECT_NEAR(h[static_cast<std::size_t>(left)], h[static_cast<std::size_t>(right)], 1e-6)
                << static_cast<int>(c.mode) << " " << i;
        }
    }
    // Mode off runs the shaper directly on the block.
    fx::Oversampler os = fx::new_oversampler(fx::OversamplingMode::off);
    std::vector<float> x{1.0f, -2.0f};
    fx::process_oversampled_block(os, x, [](std::span<float> s) {
        for (float& v : s) {
            v *= 3.0f;
        }
    });
    EXPECT_EQ(x, (std::vector<float>{3.0f, -6.0f}));
}

TEST(Oversampler, ConstantSettlesToOne) {
    for (const auto mode : {fx::OversamplingMode::two_times, fx::OversamplingMode::four_times}) {
        fx::Oversampler os = fx::new_oversampler(mode);
        std::vector<float> x(512, 1.0f);
        fx::process_oversampled_block(os, x, identity);
        // The first 200 samples are skipped because the filters are still filling. The 4× response
        // is centred on 42.5 and symmetric, so it has faded out well before that.
        for (std::size_t n = 200; n < x.size(); ++n) {
            ASSERT_NEAR(x[n], 1.0f, 1e-4) << n;
        }
    }
    // The one-sample form gets an oversampler built for a size of 1 and keeps its filter history
    // from call to call.
    fx::Oversampler os = fx::new_oversampler(fx::OversamplingMode::four_times, 1);
    float y = 0.0f;
    for (int n = 0; n < 300; ++n) {
        y = fx::oversample_4x_sample(os, 1.0f, [](float s) { return s; });
    }
    EXPECT_NEAR(y, 1.0f, 1e-4);
}

std::vector<float> test_signal(std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<float>(0.8 * std::sin(0.05 * static_cast<double>(i)) +
                                  0.3 * std::sin(1.3 * static_cast<double>(i)));
    }
    return x;
}

// A stateful shaper: the pieces must see the 4× samples in the same order.
struct Rectifier {
    float memory = 0.0f;
    void operator()(std::span<float> s) {
        for (float& v : s) {
            // Half of the old memory is kept for each value, so the output depends on all earlier
            // samples, and a dropped, repeated or reordered one changes what follows.
            memory = 0.5f * memory + std::fabs(v);
            v = std::tanh(2.0f * v) + 0.01f * memory;
        }
    }
};

TEST(Oversampler, BlockSizesGiveTheSameOutputAndNothingAllocates) {
    const std::vector<float> input = test_signal(4096);
    for (const auto mode : {fx::OversamplingMode::two_times, fx::OversamplingMode::four_times}) {
        fx::Oversampler whole = fx::new_oversampler(mode);
        std::vector<float> a = input;
        Rectifier ra;
        const std::size_t allocations =
            test_support::count_allocations([&] { fx::process_oversampled_block(whole, a, ra); });
        EXPECT_EQ(allocations, 0u);

        fx::Oversampler pieces = fx::new_oversampler(mode);
        std::vector<float> b = input;
        Rectifier rb;
        // 4096 divides evenly by 1024, so the last piece never runs past the end. The same rb
        // serves all four calls, and equality holds only if its memory survives from one to the
        // next.
        for (std::size_t start = 0; start < b.size(); start += 1024) {
            fx::process_oversampled_block(pieces, std::span<float>(b).subspan(start, 1024), rb);
        }
        EXPECT_EQ(a, b);

        fx::Oversampler odd = fx::new_oversampler(mode);
        std::vector<float> c = input;
        Rectifier rc;
        std::size_t start = 0;
        // Sizes run 1, 4, 13, 40, 121, 364, 1093, 218 and so on. The remainder keeps them at 1531
        // or less, and the added 1 keeps them above 0, so the loop always advances.
        for (std::size_t size = 1; start < c.size(); size = size * 3 % 1531 + 1) {
            // The last piece is cut to what is left.
            const std::size_t n = std::min(size, c.size() - start);
            fx::process_oversampled_block(odd, std::span<float>(c).subspan(start, n), rc);
            start += n;
        }
        EXPECT_EQ(a, c);
    }
}

TEST(Oversampler, PerSampleFormEqualsBlockForm) {
    const std::vector<float> input = test_signal(600);
    fx::Oversampler block = fx::new_oversampler(fx::OversamplingMode::four_times);
    std::vector<float> a = input;
    fx::process_oversampled_block(block, a, [](std::span<float> s) {
        for (float& v : s) {
            v = std::tanh(3.0f * v);
        }
    });
    fx::Oversampler single = fx::new_oversampler(fx::OversamplingMode::four_times, 1);
    for (std::size_t n = 0; n < input.size(); ++n) {
        // Exact equality: both forms must do the same float operations in the same order, not just
        // come close.
        ASSERT_EQ(
            fx::oversample_4x_sample(single, input[n], [](float s) { return std::tanh(3.0f * s); }),
            a[n])
            << n;
    }
}

TEST(Oversampler, ModeChangeAndClearEqualFresh) {
    const std::vector<float> input = test_signal(300);
    fx::Oversampler used = fx::new_oversampler(fx::OversamplingMode::two_times);
    std::vector<float> junk = input;
    // Fills the 2× filters with history that would leak into the next output if the mode change
    // kept it.
    fx::process_oversampled_block(used, junk, identity);
    fx::set_oversampler_mode(used, fx::OversamplingMode::four_times);
    fx::Oversampler fresh = fx::new_oversampler(fx::OversamplingMode::four_times);
    std::vector<float> a = input;
    std::vector<float> b = input;
    fx::process_oversampled_block(used, a, identity);
    fx::process_oversampled_block(fresh, b, identity);
    EXPECT_EQ(a, b);
    fx::clear_oversampler(used);
    fx::clear_oversampler(fresh);
    // Processing works in place, so both buffers hold filtered output by now and need the input
    // again.
    a = input;
    b = input;
    fx::process_oversampled_block(used, a, identity);
    fx::process_oversampled_block(fresh, b, identity);
    EXPECT_EQ(a, b);
    std::vector<float> empty;
    // An empty block must be accepted as well.
    fx::process_oversampled_block(used, std::span<float>(empty), identity);
}

} // namespace
