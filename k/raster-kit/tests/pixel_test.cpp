/*
 * Tests the byte arithmetic beneath the rasteriser: rounding division by 255, unit floats to
 * bytes, source-over blending, channel swapping and the rule that picks a SIMD level. The scalar
 * over is checked against worked numbers first and then serves as the reference for
 * blend_row_over, which must give the same bytes at each supported level.
 */
#include <gtest/gtest.h>

#include "raster_fixtures.hpp"

namespace {

using namespace raster;
using raster::testing::rgba;

TEST(RasterPixel, Div255AndByteProduct) {
    EXPECT_EQ(div255(127), 0u);
    EXPECT_EQ(div255(128), 1u);
    // The bound 65025 is 255 * 255, the largest product of two bytes. Rounding is to nearest: 127
    // gives 0 and 128 gives 1, as 127.5 would be the halfway point.
    EXPECT_EQ(div255(25400), 100u);
    EXPECT_EQ(div255(65025), 255u);
    for (std::uint32_t x = 0; x <= 65025; ++x) {
        const std::uint32_t m = x + 128;
        ASSERT_EQ(div255(x), (m + (m >> 8)) >> 8) << x; // the two forms agree everywhere
        ASSERT_EQ(div255(x), static_cast<std::uint32_t>((2 * x + 255) / 510)) << x;
    }
    for (std::uint32_t b = 0; b < 256; ++b)
        ASSERT_EQ(mul(b, 255), b);
}

TEST(RasterPixel, UnitToByte) {
    EXPECT_EQ(unit_to_byte(0.5f), 128);
    EXPECT_EQ(unit_to_byte(0.25f), 64);
    // Results slightly outside 0 to 1, as interpolation can give, are clamped, and not-a-number
    // becomes 0.
    EXPECT_EQ(unit_to_byte(1.00001f), 255);
    EXPECT_EQ(unit_to_byte(-0.00001f), 0);
    EXPECT_EQ(unit_to_byte(std::numeric_limits<float>::quiet_NaN()), 0);
    for (std::uint32_t b = 0; b < 256; ++b)
        ASSERT_EQ(unit_to_byte(static_cast<float>(b) / 255.0f), b);
}

TEST(RasterPixel, SourceOverExamples) {
    struct Case {
        std::uint32_t source, destination, expected;
    };
    // Each channel is source + destination * (255 - source alpha) / 255, capped at 255. In the
    // third case 10 + 200 * 127 / 255 gives 110; in the fourth 200 + 155 passes the cap and gives
    // 255.
    const Case cases[] = {
        {0, rgba(1, 2, 3, 4), rgba(1, 2, 3, 4)},
        {rgba(9, 8, 7, 255), rgba(200, 200, 200, 255), rgba(9, 8, 7, 255)},
        {rgba(10, 20, 30, 128), rgba(200, 200, 200, 255), rgba(110, 120, 130, 255)},
        {rgba(200, 0, 0, 100), rgba(255, 0, 0, 0), rgba(255, 0, 0, 100)},
        {rgba(40, 0, 0, 0), rgba(100, 0, 0, 0), rgba(140, 0, 0, 0)},
        {rgba(200, 0, 0, 0), rgba(100, 0, 0, 0), rgba(255, 0, 0, 0)},
        // Tinted and shaded pixels of the fill kinds.
        {mul_pixels(rgba(200, 100, 50, 200), rgba(128, 128, 128, 128)), rgba(10, 20, 30, 255),
         rgba(106, 62, 43, 255)},
        {rgba(128, 64, 0, 128), rgba(0, 0, 200, 255), rgba(128, 64, 100, 255)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(over(c.source, c.destination), c.expected) << std::hex << c.source;
        for (const SimdLevel level : raster::testing::supported_levels()) {
            std::uint32_t d = c.destination;
            blend_row_over(level, {&c.source, 1}, {&d, 1});
            EXPECT_EQ(d, c.expected) << static_cast<int>(level);
        }
    }
}

TEST(RasterPixel, RowsGiveTheSameBytesAtEveryLevel) {
    // The lengths lie on both sides of 4 and 8, the pixels held by an SSE and an AVX2 register, so
    // whole groups and leftovers are both blended.
    for (const std::size_t n : {1, 2, 3, 4, 5, 7, 8, 33}) {
        std::vector<std::uint32_t> source(n), destination(n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto a = static_cast<std::uint32_t>((i * 97) % 256);
            source[i] = rgba(a * 3 / 4, a / 2, a, a);
            if (i % 5 == 0)
                source[i] = rgba(30, 40, 50, 0); // colour without alpha brightens
            destination[i] = rgba(static_cast<std::uint32_t>(i * 31 % 256), 200, 17, 255);
        }
        std::vector<std::uint32_t> expected = destination;
        for (std::size_t i = 0; i < n; ++i)
            expected[i] = over(source[i], destination[i]);
        for (const SimdLevel level : raster::testing::supported_levels()) {
            std::vector<std::uint32_t> d = destination;
            blend_row_over(level, source, d);
            EXPECT_EQ(d, expected) << "n=" << n << " level " << static_cast<int>(level);
        }
    }
}

TEST(RasterPixel, LevelRuleAndByteOrder) {
    EXPECT_EQ(choose_simd_level(true, true), SimdLevel::avx2);
    EXPECT_EQ(choose_simd_level(true, false), SimdLevel::sse41);
    EXPECT_EQ(choose_simd_level(false, false), SimdLevel::portable);
    // The second feature without the first does not raise the level.
    EXPECT_EQ(choose_simd_level(false, true), SimdLevel::portable);
    EXPECT_EQ(swap_red_blue(rgba(255, 0, 0, 255)), 0xffff0000u);
    EXPECT_EQ(swap_red_blue(rgba(10, 20, 30, 40)), rgba(30, 20, 10, 40));
    // 255 * 128 / 255 is 128, and 128 * 128 / 255 rounds to 64; alpha itself stays.
    EXPECT_EQ(premultiply(rgba(255, 128, 0, 128)), rgba(128, 64, 0, 128));
    EXPECT_FALSE(new_surface_buffer(nullptr, 0, 0, 1));
    EXPECT_FALSE(new_surface_buffer(nullptr, 0, 1, 0));
    std::uint32_t pixel = 0;
    const auto one = new_surface_buffer(&pixel, 1, 1, 1);
    ASSERT_TRUE(one);
    // max_x and max_y are the last valid column and row, which a size of zero would not have.
    EXPECT_EQ(one->max_x, 0u);
    EXPECT_EQ(one->max_y, 0u);
}

} // namespace
