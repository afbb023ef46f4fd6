/*
 * Checks texture sampling and the renderer's texture store. The sampling tests build a texture
 * directly and compare sample_texture with texels worked out by hand, for the nearest and linear
 * filters under each wrap mode. The store tests send whole images and partial updates through
 * apply_texture_deltas, then inspect the renderer's textures and generation numbers.
 */
#include <gtest/gtest.h>

#include "raster_fixtures.hpp"

namespace {

using namespace raster;
using raster::testing::coordinate_texture;
using raster::testing::rgba;

constexpr TextureSettings nearest_with(TextureWrap wrap) {
    return {TextureFilter::nearest, TextureFilter::nearest, wrap, 0};
}
constexpr TextureSettings linear_with(TextureWrap wrap) {
    return {TextureFilter::linear, TextureFilter::linear, wrap, 0};
}

// coordinate_texture puts the column in the red byte, so that byte tells which column was sampled.
std::uint32_t column_of(std::uint32_t texel) {
    return byte_of(texel, 0);
}

TEST(RasterTexture, OriginShortcutAndRepeatedLinearAverage) {
    RasterTexture t = coordinate_texture(2, 2, linear_with(TextureWrap::clamp_to_edge));
    t.texels = {rgba(0, 0, 0, 0), rgba(100, 0, 0, 100), rgba(0, 200, 0, 200), rgba(1, 1, 1, 1)};
    // The value differs from texels[0], so a result that came from the texel array would be
    // noticed.
    t.first_texel = 0x12345678; // the shortcut returns it without arithmetic
    EXPECT_EQ(sample_texture(t, 0, 0), 0x12345678u);
    t.options = linear_with(TextureWrap::mirrored_repeat);
    EXPECT_EQ(sample_texture(t, 0, 0), 0x12345678u);
    t.options = nearest_with(TextureWrap::repeat);
    EXPECT_EQ(sample_texture(t, 0, 0), 0x12345678u);
    // Repeat with linear filtering: all four texels, equally weighted, rounded.
    t.options = linear_with(TextureWrap::repeat);
    // Coordinate 0 lies half a texel before the first centre, so repeat also reaches the opposite
    // edges and the shortcut would be wrong. Red is (0 + 100 + 0 + 1) / 4 = 25.25, rounded to 25;
    // alpha is 301 / 4 = 75.25, rounded to 75.
    EXPECT_EQ(sample_texture(t, 0, 0), rgba(25, 50, 0, 75));
}

TEST(RasterTexture, NearestWrapModes) {
    struct Case {
        TextureWrap wrap;
        float u;
        std::uint32_t column;
    };
    // On 8 columns, repeat turns -0.25 into 0.75, and 0.75 * 8 is column 6. Mirroring folds 1.25
    // back to 0.75, column 6, and -0.25 to 0.25, column 2. Clamping 1.0 must give column 7, not 8.
    const Case cases[] = {
        {TextureWrap::clamp_to_edge, 1.0f, 7},    {TextureWrap::clamp_to_edge, -3.0f, 0},
        {TextureWrap::repeat, -0.25f, 6},         {TextureWrap::repeat, 0.75f, 6},
        {TextureWrap::mirrored_repeat, 1.25f, 6}, {TextureWrap::mirrored_repeat, -0.25f, 2},
        {TextureWrap::mirrored_repeat, 0.25f, 2},
    };
    for (const Case& c : cases) {
        const RasterTexture t = coordinate_texture(8, 1, nearest_with(c.wrap));
        EXPECT_EQ(column_of(sample_texture(t, c.u, 0.5f)), c.column)
            << static_cast<int>(c.wrap) << " u=" << c.u;
    }
}

TEST(RasterTexture, LinearAtATexelCentreIsThatTexel) {
    for (const TextureWrap wrap :
         {TextureWrap::clamp_to_edge, TextureWrap::repeat, TextureWrap::mirrored_repeat}) {
        // Texel centres lie at half steps: 2.5 / 8 * 8 - 0.5 is exactly 2, so the neighbouring
        // texels get no weight.
        const RasterTexture t = coordinate_texture(8, 4, linear_with(wrap));
        EXPECT_EQ(sample_texture(t, 2.5f / 8.0f, 1.5f / 4.0f), t.texels[1 * 8 + 2]);
    }
    RasterTexture t = coordinate_texture(8, 4, linear_with(TextureWrap::clamp_to_edge));
    // With u = 3 / 8 the position is 3 - 0.5 = 2.5, so each of these two texels weighs one half:
    // red (0 + 200) / 2 = 100, green 50, alpha 100.
    t.texels[1 * 8 + 2] = rgba(0, 0, 0, 0);
    t.texels[1 * 8 + 3] = rgba(200, 100, 0, 200);
    // Half way between columns 2 and 3 of row 1.
    EXPECT_EQ(sample_texture(t, 3.0f / 8.0f, 1.5f / 4.0f), rgba(100, 50, 0, 100));
}

TEST(RasterTexture, SetsUpdatesFreesAndGenerations) {
    RasterRenderer r = new_raster_renderer(true);
    const TextureKey key{1, 42};
    // An entry with a position is a partial update; one with std::nullopt replaces the whole
    // image.
    TextureSetEntry update{key, std::array<std::uint64_t, 2>{0, 0}, 1, 1, {rgba(1, 2, 3, 4)}, {}};
    // An update before any whole image changes nothing and takes no generation.
    ASSERT_TRUE(apply_texture_deltas(r, std::span(&update, 1)));
    EXPECT_TRUE(r.textures.empty());
    EXPECT_EQ(r.next_generation, 0u);

    const TextureSetEntry first{key,
                                std::nullopt,
                                2,
                                2,
                                std::vector<std::uint32_t>(4, rgba(10, 20, 30, 40)),
                                nearest_with(TextureWrap::repeat)};
    // Only texel 0 and the settings differ from the first set, and the checks below use both to
    // tell which set won.
    TextureSetEntry second = first;
    second.pixels[0] = rgba(50, 60, 70, 80);
    second.settings = linear_with(TextureWrap::clamp_to_edge);
    const std::vector<TextureSetEntry> both = {first, second};
    ASSERT_TRUE(apply_texture_deltas(r, both));
    EXPECT_EQ(r.texture_generations.at(key), 2u); // two sets, two generations; the second wins
    const RasterTexture& t = r.textures.at(key);
    // This renderer was created with true, and red and blue come out exchanged: 10, 20, 30 is
    // stored as 30, 20, 10.
    EXPECT_EQ(t.texels[1], rgba(30, 20, 10, 40)); // stored in the target's byte order
    EXPECT_EQ(t.first_texel, rgba(70, 60, 50, 80));
    EXPECT_EQ(t.options, second.settings);

    // An update reaching past the texture writes only the texels inside it.
    TextureSetEntry past{key,
                         std::array<std::uint64_t, 2>{1, 1},
                         2,
                         2,
                         std::vector<std::uint32_t>(4, rgba(9, 9, 9, 9)),
                         {}};
    // The 2 by 2 patch starts at (1, 1) in a 2 by 2 texture, so only its first texel fits, at
    // index 1 * 2 + 1 = 3. The update still succeeds and takes a generation.
    ASSERT_TRUE(apply_texture_deltas(r, std::span(&past, 1)));
    EXPECT_EQ(r.textures.at(key).texels,
              (std::vector<std::uint32_t>{rgba(70, 60, 50, 80), rgba(30, 20, 10, 40),
                                          rgba(30, 20, 10, 40), rgba(9, 9, 9, 9)}));
    EXPECT_EQ(r.texture_generations.at(key), 3u);

    // With the counter at its maximum, the next set has to fail with an error rather than wrap
    // round to numbers already used.
    r.next_generation = std::numeric_limits<std::uint64_t>::max();
    const auto exhausted = apply_texture_deltas(r, std::span(&first, 1));
    ASSERT_FALSE(exhausted);
    EXPECT_EQ(exhausted.error().message(), "texture generations exhausted");
}

TEST(RasterTexture, UpdateStartingPastAnEdgeWritesNothing) {
    // Positions so far past the texture that their texel offset wraps back into its storage:
    // they are outside the texture all the same.
    constexpr std::uint64_t huge = std::uint64_t{1} << 63;
    // With a width of 2, row 2^63 gives offset 2^64, which wraps to 0, and column 2^64 - 1 in row
    // 1 wraps to 1. Column 2 of row 0 needs no wrapping: its offset 2 is the first texel of row 1.
    // Checking the offset alone would therefore miss these, so each axis has to be compared with
    // its own size.
    for (const std::array<std::uint64_t, 2> at :
         {std::array<std::uint64_t, 2>{0, huge}, std::array<std::uint64_t, 2>{0, 2},
          std::array<std::uint64_t, 2>{std::numeric_limits<std::uint64_t>::max(), 1},
          std::array<std::uint64_t, 2>{2, 0}}) {
        SCOPED_TRACE(::testing::Message() << at[0] << ", " << at[1]);
        // A new renderer for each position keeps one case from affecting the next.
        RasterRenderer r = new_raster_renderer(false);
        const TextureKey key{1, 7};
        const std::vector<std::uint32_t> whole = {rgba(1, 1, 1, 1), rgba(2, 2, 2, 2),
                                                  rgba(3, 3, 3, 3), rgba(4, 4, 4, 4)};
        const TextureSetEntry set{key, std::nullopt, 2, 2, whole, {}};
        ASSERT_TRUE(apply_texture_deltas(r, std::span(&set, 1)));
        const TextureSetEntry update{key, at, 1, 1, {rgba(9, 9, 9, 9)}, {}};
        ASSERT_TRUE(apply_texture_deltas(r, std::span(&update, 1)));
        EXPECT_EQ(r.textures.at(key).texels, whole);
        // The cached first texel is checked too, because the offset that wraps to 0 would land on
        // it.
        EXPECT_EQ(r.textures.at(key).first_texel, rgba(1, 1, 1, 1));
    }
}

} // namespace
