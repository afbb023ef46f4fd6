/*
 * Checks the prepared FFT from its tables up to its transforms. The plan's twiddle tables and swap
 * lists are compared with values worked out independently, then the forward transform with a
 * direct sum, the inverse with the original input, and the budgeted form with the whole one. Sizes
 * and buffers that do not fit are covered too, as is the absence of allocations. Transforms work
 * in place, so tests that need the input afterwards copy it first.
 */
#include "dsp/fft/fft.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Moves the plan out of the result. Callers pass only powers of two from 2 upwards; refused sizes
// are tested on prepare_fft directly.
dsp::PreparedFft plan_of(std::size_t n) {
    auto plan = dsp::prepare_fft(n);
    EXPECT_TRUE(plan.has_value()) << n;
    return std::move(*plan);
}

// A fixed, irregular test signal (no symmetry that could hide a wrong index).
void fill_signal(std::vector<float>& re, std::vector<float>& im) {
    // The length of re drives the loop, so im must be at least as long.
    for (std::size_t i = 0; i < re.size(); ++i) {
        re[i] = static_cast<float>(std::sin(0.37 * double(i) + 0.1) + 0.25 * double(i % 5));
        im[i] = static_cast<float>(std::cos(1.3 * double(i)) - 0.5 * double(i % 3));
    }
}

// A single butterfly with twiddle 1 gives sum and difference: 3 + 5 = 8 and 3 - 5 = -2, and for
// the imaginary parts 1 - 2 = -1 and 1 + 2 = 3. Indices 0 and 1 are their own reversals, hence no
// swaps.
TEST(PreparedFft, SizeTwo) {
    const dsp::PreparedFft plan = plan_of(2);
    EXPECT_EQ(plan.cosine, std::vector<float>{1.0f});
    EXPECT_EQ(plan.sine, std::vector<float>{0.0f});
    EXPECT_TRUE(plan.swaps.empty());
    std::vector<float> re{3.0f, 5.0f};
    std::vector<float> im{1.0f, -2.0f};
    dsp::fft_forward(plan, re, im);
    EXPECT_EQ(re, (std::vector<float>{8.0f, -2.0f}));
    EXPECT_EQ(im, (std::vector<float>{-1.0f, 3.0f}));
}

TEST(PreparedFft, SizeEightTablesAndStorage) {
    const dsp::PreparedFft plan = plan_of(8);
    // In three bits 001 pairs with 100 and 011 with 110; 0, 2, 5 and 7 read the same both ways.
    // The 7 twiddles are blocks of 4, 2 and 1.
    EXPECT_EQ(plan.swaps, (Pairs{{1, 4}, {3, 6}}));
    EXPECT_EQ(plan.cosine.size(), 7u);
    EXPECT_EQ(plan.sine.size(), 7u);
    EXPECT_EQ(dsp::fft_storage_requirement(8), (dsp::FftStorage{7, 7, 2}));
    // First block: k = 0..3 of 2πk/8 in single precision; then every second value; then cos 0.
    for (std::size_t k = 0; k < 4; ++k) {
        // The comparison is exact, so the angle is formed in float here; a double angle could
        // round to a different value.
        const float theta = static_cast<float>(k) * 6.2831855f / 8.0f;
        EXPECT_EQ(plan.cosine[k], std::cos(theta));
        EXPECT_EQ(plan.sine[k], std::sin(theta));
    }
    EXPECT_EQ(plan.cosine[4], plan.cosine[0]);
    EXPECT_EQ(plan.cosine[5], plan.cosine[2]);
    EXPECT_EQ(plan.sine[5], plan.sine[2]);
    EXPECT_EQ(plan.cosine[6], 1.0f);
    EXPECT_EQ(plan.sine[6], 0.0f);
}

TEST(PreparedFft, SwapListsMatchTheirCount) {
    EXPECT_EQ(plan_of(4).swaps, (Pairs{{1, 2}}));
    for (std::size_t n = 2; n <= 4096; n *= 2) {
        Pairs pairs;
        dsp::collect_bit_reversal_pairs(n, pairs);
        ASSERT_EQ(pairs.size(), dsp::fft_storage_requirement(n)->swap_count) << n;
        // Strictly rising first indices also rule out listing the same pair twice.
        for (std::size_t i = 1; i < pairs.size(); ++i) {
            EXPECT_LT(pairs[i - 1].first, pairs[i].first);
        }
        // Applying the swaps twice is the identity permutation; once, it is the bit reversal.
        std::vector<std::uint32_t> index(n);
        for (std::size_t i = 0; i < n; ++i) {
            index[i] = static_cast<std::uint32_t>(i);
        }
        for (const auto& [a, b] : pairs) {
            std::swap(index[a], index[b]);
        }
        // For a power of two the number of trailing zeros is its base-2 logarithm, here the width
        // of an index in bits.
        const auto bits = static_cast<unsigned>(std::countr_zero(n));
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t r = 0;
            for (unsigned b = 0; b < bits; ++b) {
                // Bit b moves to position bits - 1 - b: for n = 8, index 3 (011) becomes 6 (110).
                r |= ((static_cast<std::uint32_t>(i) >> b) & 1u) << (bits - 1 - b);
            }
            ASSERT_EQ(index[i], r) << n << " at " << i;
        }
    }
}

TEST(PreparedFft, RefusedSizes) {
    const struct {
        std::size_t size;
        const char* text;
    } cases[] = {
        {0, "FFT size must be a power of two >= 2"},
        {1, "FFT size must be a power of two >= 2"},
        {3, "FFT size must be a power of two >= 2"},
        {6, "FFT size must be a power of two >= 2"},
        {12, "FFT size must be a power of two >= 2"},
        {std::size_t{1} << 33, "FFT size must fit the bit-reversal table"},
    };
    for (const auto& c : cases) {
        // The pair collector has no error to return, so a refused small size must show up as an
        // empty list. The size 2^33 goes only through the two calls that report errors.
        if (c.size < 64) {
            Pairs pairs;
            dsp::collect_bit_reversal_pairs(c.size, pairs);
            EXPECT_TRUE(pairs.empty()) << c.size;
        }
        const auto storage = dsp::fft_storage_requirement(c.size);
        ASSERT_FALSE(storage.has_value()) << c.size;
        EXPECT_EQ(storage.error().message(), c.text);
        const auto plan = dsp::prepare_fft(c.size);
        ASSERT_FALSE(plan.has_value()) << c.size;
        EXPECT_EQ(plan.error().message(), c.text);
    }
    // The largest accepted size: its last index, 2^32 - 1, still fits 32 bits. Of the 32-bit
    // indices, 2^16 are their own reversal, and the others form pairs. Only the requirement is
    // asked for, since a plan of this size would take gigabytes.
    EXPECT_EQ(dsp::fft_storage_requirement(std::size_t{1} << 32),
              (dsp::FftStorage{(std::size_t{1} << 32) - 1, (std::size_t{1} << 32) - 1,
                               ((std::size_t{1} << 32) - (std::size_t{1} << 16)) / 2}));
}

// A length other than the plan's is a caller's fault: debug builds stop at it, optimised ones
// leave both arrays as they were rather than reading or writing past either.
TEST(PreparedFft, BuffersOfAnotherLengthAreLeftUntouched) {
    const dsp::PreparedFft plan = plan_of(8);
    // One array short, one long, and finally two that agree with each other but not with the plan,
    // so comparing the arrays only with one another would not be enough.
    for (const auto& [real_size, imaginary_size] :
         {std::pair<std::size_t, std::size_t>{7, 8}, {8, 7}, {9, 8}, {8, 16}, {4, 4}}) {
        std::vector<float> re(real_size);
        std::vector<float> im(imaginary_size);
        for (std::size_t i = 0; i < re.size(); ++i)
            re[i] = 0.5f + static_cast<float>(i);
        for (std::size_t i = 0; i < im.size(); ++i)
            im[i] = -0.25f * static_cast<float>(i + 1);
        const std::vector<float> re_before = re;
        const std::vector<float> im_before = im;
        // In a debug build the statement runs in a child process that must die with this message;
        // with NDEBUG it simply runs here. The comparisons below therefore matter most in
        // optimised builds.
        EXPECT_DEBUG_DEATH(dsp::fft_forward(plan, re, im), "exactly the plan's size");
        EXPECT_DEBUG_DEATH(dsp::fft_inverse(plan, re, im), "exactly the plan's size");
        dsp::FftProgress progress;
        EXPECT_DEBUG_DEATH(dsp::fft_forward_budgeted(plan, re, im, progress, 1000),
                           "exactly the plan's size");
        EXPECT_EQ(re, re_before) << real_size << " " << imaginary_size;
        EXPECT_EQ(im, im_before) << real_size << " " << imaginary_size;
    }
}

TEST(PreparedFft, ForwardMatchesADirectTransform) {
    for (const std::size_t n : {std::size_t{16}, std::size_t{256}}) {
        const dsp::PreparedFft plan = plan_of(n);
        std::vector<float> re(n);
        std::vector<float> im(n);
        fill_signal(re, im);
        const std::vector<float> in_re = re;
        const std::vector<float> in_im = im;
        dsp::fft_forward(plan, re, im);
        double largest = 0.0;
        for (std::size_t m = 0; m < n; ++m) {
            double sr = 0.0;
            double si = 0.0;
            for (std::size_t t = 0; t < n; ++t) {
                // Reducing m * t modulo n leaves the angle's sine and cosine unchanged but keeps
                // it within one turn, where they are most accurate.
                const double a = -2.0 * std::numbers::pi * double((m * t) % n) / double(n);
                sr += in_re[t] * std::cos(a) - in_im[t] * std::sin(a);
                si += in_re[t] * std::sin(a) + in_im[t] * std::cos(a);
            }
            largest = std::max({largest, std::fabs(sr - re[m]), std::fabs(si - im[m])});
        }
        // The tolerance grows with the size: 0.0032 for 16 points and 0.0512 for 256.
        EXPECT_LT(largest, 2e-4 * double(n)) << n;
    }
}

// The forward transform is an unscaled sum, so this also pins the factor 1/n on the inverse;
// without it the values would come back 1024 times too large.
TEST(PreparedFft, InverseUndoesForward) {
    const std::size_t n = 1024;
    const dsp::PreparedFft plan = plan_of(n);
    std::vector<float> re(n);
    std::vector<float> im(n);
    fill_signal(re, im);
    const std::vector<float> in_re = re;
    const std::vector<float> in_im = im;
    dsp::fft_forward(plan, re, im);
    dsp::fft_inverse(plan, re, im);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(re[i], in_re[i], 1e-5) << i;
        EXPECT_NEAR(im[i], in_im[i], 1e-5) << i;
    }
}

TEST(PreparedFft, SlicedEqualsWholeForEveryBudget) {
    for (const std::size_t n : {std::size_t{2}, std::size_t{16}, std::size_t{64}}) {
        const dsp::PreparedFft plan = plan_of(n);
        std::vector<float> whole_re(n);
        std::vector<float> whole_im(n);
        fill_signal(whole_re, whole_im);
        std::vector<float> in_re = whole_re;
        std::vector<float> in_im = whole_im;
        dsp::fft_forward(plan, whole_re, whole_im);
        // Each swap and each butterfly counts as one unit. For n = 16 that is 6 swaps plus 8 * 4
        // butterflies, 38 units; a budget of 5 then needs 8 calls.
        const std::size_t units =
            plan.swaps.size() + n / 2 * static_cast<std::size_t>(std::countr_zero(n));
        for (std::size_t budget = 1; budget <= n; ++budget) {
            std::vector<float> re = in_re;
            std::vector<float> im = in_im;
            dsp::FftProgress progress;
            std::size_t calls = 0;
            bool done = false;
            // The bound on calls makes a transform that never finishes fail the test instead of
            // hanging it.
            while (!done && calls <= units) {
                done = dsp::fft_forward_budgeted(plan, re, im, progress, budget);
                ++calls;
            }
            ASSERT_TRUE(done) << n << " budget " << budget;
            EXPECT_EQ(calls, (units + budget - 1) / budget) << n << " budget " << budget;
            // Exact equality: slicing may change when an operation runs, but not its result.
            EXPECT_EQ(re, whole_re) << n << " budget " << budget;
            EXPECT_EQ(im, whole_im) << n << " budget " << budget;
        }
        // A budget that covers everything completes in one call.
        dsp::FftProgress progress;
        EXPECT_TRUE(dsp::fft_forward_budgeted(plan, in_re, in_im, progress, units));
        EXPECT_EQ(in_re, whole_re);
    }
}

TEST(PreparedFft, TransformsDoNotAllocate) {
    const std::size_t n = 512;
    const dsp::PreparedFft plan = plan_of(n);
    std::vector<float> re(n);
    std::vector<float> im(n);
    fill_signal(re, im);
    dsp::FftProgress progress;
    // The buffers, plan and progress are created outside the counted lambda. At this size the
    // sliced transform has 240 + 2304 units, so a budget of 128 resumes it over 20 calls.
    EXPECT_EQ(test_support::count_allocations([&] {
                  dsp::fft_forward(plan, re, im);
                  dsp::fft_inverse(plan, re, im);
                  while (!dsp::fft_forward_budgeted(plan, re, im, progress, 128)) {
                  }
              }),
              0u);
}

} // namespace
