#include "dsp/denormals.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t round_toward_zero = 0x6000; // MXCSR rounding-control bits

/// Opaque to the optimiser, so the arithmetic happens at run time under the thread's mode.
float product(float a, float b) {
    volatile float x = a;
    volatile float y = b;
    return x * y;
}

TEST(FlushDenormals, SetsBothBitsAndRestoresTheWordItFound) {
    const std::uint32_t original = dsp::float_control_word();
    // Starting words: both bits clear, both already set, one of them set, and another setting
    // (the rounding mode) that the guard must leave alone.
    const std::uint32_t starts[] = {
        original & ~dsp::flush_denormal_bits,
        original | dsp::flush_denormal_bits,
        (original & ~dsp::flush_denormal_bits) | 0x8000,
        (original & ~dsp::flush_denormal_bits) | round_toward_zero,
    };
    for (const std::uint32_t start : starts) {
        dsp::set_float_control_word(start);
        {
            const dsp::FlushDenormals scope;
            EXPECT_EQ(dsp::float_control_word(), start | dsp::flush_denormal_bits) << start;
        }
        EXPECT_EQ(dsp::float_control_word(), start) << start;
    }
    dsp::set_float_control_word(original);
}

TEST(FlushDenormals, SubnormalResultsAndInputsReadAsZeroOnlyInsideTheScope) {
    const std::uint32_t original = dsp::float_control_word();
    dsp::set_float_control_word(original & ~dsp::flush_denormal_bits);
    const float tiny = std::numeric_limits<float>::denorm_min() * 64.0f;
    ASSERT_EQ(std::fpclassify(tiny), FP_SUBNORMAL);

    EXPECT_EQ(std::fpclassify(product(1e-20f, 1e-20f)), FP_SUBNORMAL);
    EXPECT_GT(product(tiny, 2.0f), 0.0f);
    {
        const dsp::FlushDenormals scope;
        EXPECT_EQ(product(1e-20f, 1e-20f), 0.0f); // flush-to-zero: the result
        EXPECT_EQ(product(tiny, 2.0f), 0.0f);     // denormals-are-zero: the input
        EXPECT_EQ(std::fpclassify(product(1e-18f, 1e-18f)), FP_NORMAL); // normal numbers stay
    }
    EXPECT_EQ(std::fpclassify(product(1e-20f, 1e-20f)), FP_SUBNORMAL);
    dsp::set_float_control_word(original);
}

TEST(FlushDenormals, NestedScopesGiveBackTheOuterState) {
    const std::uint32_t original = dsp::float_control_word();
    dsp::set_float_control_word(original & ~dsp::flush_denormal_bits);
    {
        const dsp::FlushDenormals outer;
        {
            const dsp::FlushDenormals inner;
            EXPECT_EQ(product(1e-20f, 1e-20f), 0.0f);
        }
        // The inner scope found the bits set and leaves them set.
        EXPECT_EQ(dsp::float_control_word() & dsp::flush_denormal_bits, dsp::flush_denormal_bits);
    }
    EXPECT_EQ(dsp::float_control_word() & dsp::flush_denormal_bits, 0u);
    dsp::set_float_control_word(original);
}

} // namespace
