/*
 * Tests the mesh rasterizer through two results: the list of fill kinds that draw returns, and the
 * pixels left on a canvas. The first tests pin down which kind a mesh gets and which meshes are
 * skipped. The next ones fix the borders of rectangles and the texels they read, both when sampled
 * and when texels are taken directly. The last one draws pseudo-random meshes and requires each
 * supported SIMD level to give the same pixels as the portable one.
 */
#include <gtest/gtest.h>

#include "base/draw.hpp"
#include "raster_fixtures.hpp"

namespace {

using namespace raster;
using namespace raster::testing;
using K = FillKind;

// A square from (x0, y0) to (x1, y1) as two triangles sharing the diagonal from top-right to
// bottom-left, or (flip) from top-left to bottom-right.
std::vector<Vertex> square(float x0, float y0, float x1, float y1, std::uint32_t colour,
                           float u0 = 0, float v0 = 0, float u1 = 0, float v1 = 0) {
    // The order is top-left, top-right, bottom-left, bottom-right; the index lists below and the
    // vertices appended in later tests count on it.
    return {vertex(x0, y0, colour, u0, v0), vertex(x1, y0, colour, u1, v0),
            vertex(x0, y1, colour, u0, v1), vertex(x1, y1, colour, u1, v1)};
}
// The common side is 1-2, from top-right to bottom-left.
const std::vector<std::uint32_t> tr_bl = {0, 1, 2, 1, 3, 2};
// The common side is 0-3, from top-left to bottom-right.
const std::vector<std::uint32_t> tl_br = {0, 1, 3, 0, 3, 2};
// Both triangles contain the top side 0-1 and overlap, so they share a side without tiling the
// square and must stay two separate fills.
const std::vector<std::uint32_t> shared_side = {0, 1, 2, 0, 1, 3};

TEST(RasterMesh, DispatchTable) {
    const RasterTexture white = solid_texture(0xffffffff);
    const RasterTexture glass = solid_texture(rgba(128, 128, 128, 128));
    const RasterTexture pattern = coordinate_texture(4, 4);
    const std::uint32_t opaque = rgba(10, 20, 30, 255);
    const std::uint32_t faint = rgba(5, 10, 15, 128);
    const struct {
        const char* name;
        const RasterTexture* texture;
        std::vector<std::uint32_t> indices;
        std::vector<Vertex> vertices;
        // Handed to draw as its switch for the cheaper kinds. When false, even one opaque colour
        // over a one-texel texture is expected as blend_textured_shaded, once for each triangle.
        bool triangles;
        // One entry for each triangle drawn, or one for a pair merged into a rectangle. Nine
        // indices that hold a square and then a repeat of its first triangle give fill_rect, then
        // fill_solid. A pair that cannot merge, for instance because one corner differs in colour,
        // is classified triangle by triangle.
        std::vector<K> expected;
    } cases[] = {
        {"one colour, one texel, opaque",
         &white,
         {0, 1, 2},
         square(0, 0, 8, 8, opaque),
         true,
         {K::fill_solid}},
        {"translucent colour",
         &white,
         {0, 1, 2},
         square(0, 0, 8, 8, faint),
         true,
         {K::blend_solid}},
        {"translucent texel",
         &glass,
         {0, 1, 2},
         square(0, 0, 8, 8, opaque),
         true,
         {K::blend_solid}},
        {"shaded, all opaque",
         &white,
         {0, 1, 2},
         {vertex(0, 0, opaque), vertex(8, 0, rgba(1, 1, 1, 255)), vertex(0, 8, opaque)},
         true,
         {K::fill_shaded}},
        {"shaded, one alpha below 255",
         &white,
         {0, 1, 2},
         {vertex(0, 0, opaque), vertex(8, 0, faint), vertex(0, 8, opaque)},
         true,
         {K::blend_shaded}},
        {"textured, one colour",
         &pattern,
         {0, 1, 2},
         square(0, 0, 8, 8, opaque, 0, 0, 1, 1),
         true,
         {K::blend_textured}},
        {"textured and shaded",
         &pattern,
         {0, 1, 2},
         {vertex(0, 0, opaque, 0, 0), vertex(8, 0, faint, 1, 0), vertex(0, 8, opaque, 0, 1)},
         true,
         {K::blend_textured_shaded}},
        {"fast paths off",
         &white,
         tr_bl,
         square(0, 0, 8, 8, opaque),
         false,
         {K::blend_textured_shaded, K::blend_textured_shaded}},
        {"rectangle, opaque", &white, tr_bl, square(0, 0, 8, 8, opaque), true, {K::fill_rect}},
        {"rectangle, other diagonal",
         &white,
         tl_br,
         square(0, 0, 8, 8, opaque),
         true,
         {K::fill_rect}},
        {"rectangle, translucent", &white, tr_bl, square(0, 0, 8, 8, faint), true, {K::blend_rect}},
        {"rectangle, textured",
         &pattern,
         tr_bl,
         square(0, 0, 8, 8, opaque, 0, 0, 1, 1),
         true,
         {K::blend_textured_rect}},
        {"mirrored mapping",
         &pattern,
         tr_bl,
         square(0, 0, 8, 8, opaque, 1, 0, 0, 1),
         true,
         {K::blend_textured, K::blend_textured}},
        {"sharing a side",
         &white,
         shared_side,
         square(0, 0, 8, 8, opaque),
         true,
         {K::fill_solid, K::fill_solid}},
        {"not one colour",
         &white,
         tr_bl,
         {vertex(0, 0, opaque), vertex(8, 0, opaque), vertex(0, 8, opaque), vertex(8, 8, faint)},
         true,
         {K::fill_solid, K::blend_shaded}},
        {"uniform triangle at the end",
         &white,
         {0, 1, 2, 1, 3, 2, 0, 1, 2},
         square(0, 0, 8, 8, opaque),
         true,
         {K::fill_rect, K::fill_solid}},
    };
    for (const auto& c : cases) {
        Canvas canvas(16, 16);
        EXPECT_EQ(
            draw(canvas, *c.texture, c.indices, c.vertices, SimdLevel::portable, true, c.triangles),
            c.expected)
            << c.name;
    }
}

TEST(RasterMesh, CombinedAlphaDecidesStoreOrBlend) {
    Canvas canvas(8, 8, rgba(0, 0, 0, 255));
    const RasterTexture white = solid_texture(0xffffffff);
    // Alpha 254 is the closest case to opaque that must still blend; the same triangle with 255
    // below must be stored.
    EXPECT_EQ(
        draw(canvas, white, {0, 1, 2}, square(0, 0, 8, 8, rgba(0, 0, 0, 254)), SimdLevel::portable),
        (std::vector<K>{K::blend_solid}));
    EXPECT_EQ(
        draw(canvas, white, {0, 1, 2}, square(0, 0, 8, 8, rgba(0, 0, 0, 255)), SimdLevel::portable),
        (std::vector<K>{K::fill_solid}));
    // Colour with zero alpha adds, saturating.
    Canvas add(8, 8, rgba(250, 10, 0, 0));
    draw(add, white, tr_bl, square(0, 0, 8, 8, rgba(10, 10, 0, 0)), SimdLevel::portable);
    // Zero alpha leaves the old pixel at full weight, so the channels are summed: 250 + 10 = 260
    // stops at 255, and 10 + 10 = 20.
    EXPECT_EQ(add.at(3, 3), rgba(255, 20, 0, 0));
}

TEST(RasterMesh, SkipsMeshesItCannotTrust) {
    const RasterTexture white = solid_texture(0xffffffff);
    const std::uint32_t c = rgba(1, 2, 3, 255);
    // Each of these rejects the mesh as a whole. The four indices of the partial triangle begin
    // with a valid one, 0, 1, 2, yet not even that may be drawn.
    const struct {
        const char* name;
        std::vector<std::uint32_t> indices;
        std::vector<Vertex> vertices;
    } cases[] = {
        {"no indices", {}, square(0, 0, 8, 8, c)},
        {"no vertices", {0, 1, 2}, {}},
        {"index past the vertices", {0, 1, 9}, square(0, 0, 8, 8, c)},
        {"partial triangle", {0, 1, 2, 3}, square(0, 0, 8, 8, c)},
    };
    for (const auto& cs : cases) {
        Canvas canvas(8, 8);
        EXPECT_TRUE(draw(canvas, white, cs.indices, cs.vertices, SimdLevel::portable).empty())
            << cs.name;
        EXPECT_EQ(canvas.pixels, std::vector<std::uint32_t>(64, 0)) << cs.name;
    }
    // One triangle with a NaN is skipped, the next is drawn; so is a flat one.
    Canvas canvas(8, 8);
    std::vector<Vertex> v = square(0, 0, 8, 8, c);
    // The new vertices are numbered 4 to 7, after the square's 0 to 3. Vertex 4 carries the NaN,
    // while 5, 6 and 7 all lie on y = 3 and enclose no area. Of the three triangles drawn below,
    // only 0, 1, 2 may therefore report a kind.
    v.push_back(vertex(std::numeric_limits<float>::quiet_NaN(), 0, c));
    v.push_back(vertex(0, 3, c));
    v.push_back(vertex(5, 3, c));
    v.push_back(vertex(9, 3, c));
    EXPECT_EQ(draw(canvas, white, {4, 1, 2, 5, 6, 7, 0, 1, 2}, v, SimdLevel::portable),
              (std::vector<K>{K::fill_solid}));
    // No texture in the store: nothing.
    Canvas none(8, 8);
    const MeshRequest request{.texture = nullptr,
                              .clip = {0, 0, 8, 8},
                              .indices = tr_bl,
                              .vertices = square(0, 0, 8, 8, c)};
    // Called directly, because draw is given a texture rather than a pointer and so cannot express
    // a null one.
    rasterize_mesh(SimdLevel::portable, none.surface(), request);
    EXPECT_EQ(none.pixels, std::vector<std::uint32_t>(64, 0));
}

TEST(RasterMesh, RectangleBorders) {
    const RasterTexture white = solid_texture(0xffffffff);
    // A column belongs to the rectangle when its centre, x + 0.5, lies right of x0 and not beyond
    // x1. With edges 10.5 and 20.5, column 10 has its centre exactly on the left edge and is left
    // out, while column 20 has its centre exactly on the right edge and is filled. Moving both
    // edges outwards by 0.1 brings column 10 in.
    const struct {
        float x0, x1;
        int first, last;
    } cases[] = {{10.5f, 20.5f, 11, 20}, {10.4f, 20.6f, 10, 20}};
    for (const auto& c : cases) {
        Canvas canvas(32, 4);
        const auto kinds = draw(canvas, white, tr_bl, square(c.x0, 0, c.x1, 4, rgba(1, 1, 1, 255)),
                                SimdLevel::portable);
        ASSERT_EQ(kinds, (std::vector<K>{K::fill_rect}));
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(canvas.at(static_cast<std::uint64_t>(x), 1) != 0, x >= c.first && x <= c.last)
                << c.x0 << " column " << x;
    }
}

TEST(RasterMesh, TexturedRectangleSampledPath) {
    const RasterTexture t = coordinate_texture(
        64, 64, {TextureFilter::nearest, TextureFilter::nearest, TextureWrap::clamp_to_edge, 0});
    const std::uint32_t tint = 0xffffffff;
    Canvas canvas(64, 64);
    // Twenty pixels span the whole texture, so one pixel is 64 / 20 = 3.2 texels. Sampling happens
    // at pixel centres, which is why the first column reads 1.6 and not 0. Rows follow the same
    // steps.
    draw(canvas, t, tr_bl, square(10, 20, 30, 40, tint, 0, 0, 1, 1), SimdLevel::portable);
    // u = 0.025 + 0.05 i: columns 1.6, 4.8, 8.0, ... of the texture.
    EXPECT_EQ(canvas.at(10, 20), t.texels[1 * 64 + 1]);
    EXPECT_EQ(canvas.at(11, 21), t.texels[4 * 64 + 4]);
    EXPECT_EQ(canvas.at(12, 20), t.texels[1 * 64 + 8]);

    // Cut by the clip at column 0: the texture is not shifted, u = 5.5 steps.
    Canvas cut(64, 64);
    // The centre of column 0 is 5.5 pixels from the left edge at -5, and a pixel is 1/20 of the
    // range, so u = 0.275. Restarting the mapping at the clip edge would read texture column 1
    // instead of 17.
    draw(cut, t, tr_bl, square(-5, 20, 15, 40, tint, 0, 0, 1, 1), SimdLevel::portable);
    EXPECT_EQ(cut.at(0, 20), t.texels[1 * 64 + 17]); // 0.275 × 64 = 17.6
}

TEST(RasterMesh, TexturedRectangleDirectPath) {
    const TextureSettings linear{TextureFilter::linear, TextureFilter::linear,
                                 TextureWrap::clamp_to_edge, 0};
    RasterTexture t = coordinate_texture(64, 64, linear);
    // Turns the odd texels white so that mixing neighbours changes the result. Texel 0 is left
    // alone, which keeps first_texel correct.
    for (std::size_t i = 0; i < t.texels.size(); ++i)
        if (i % 2)
            t.texels[i] = rgba(255, 255, 255, 255);
    const std::uint32_t tint = rgba(128, 128, 128, 128);
    Canvas direct(32, 32);
    // The range 0.25 to 0.5 covers texels 16 to 31, sixteen texels over sixteen pixels. Every
    // pixel centre falls on a texel centre, so the expected value is the plain texel multiplied by
    // the tint.
    draw(direct, t, tr_bl, square(3, 5, 19, 21, tint, 0.25f, 0.25f, 0.5f, 0.5f),
         SimdLevel::portable);
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(
                direct.at(static_cast<std::uint64_t>(3 + i), static_cast<std::uint64_t>(5 + j)),
                mul_pixels(t.texels[static_cast<std::size_t>(16 + j) * 64 + 16 +
                                    static_cast<std::size_t>(i)],
                           tint));
    // A quarter texel off: sampled, and linear filtering mixes neighbours.
    Canvas sampled(32, 32);
    const float q = 0.25f / 64.0f;
    // The scale is still one texel per pixel; only the offset differs. At (3, 5) the filter now
    // takes three quarters of texel 16 and one quarter of its white neighbour.
    draw(sampled, t, tr_bl, square(3, 5, 19, 21, tint, 0.25f + q, 0.25f, 0.5f + q, 0.5f),
         SimdLevel::portable);
    EXPECT_NE(sampled.at(3, 5), direct.at(3, 5));
}

TEST(RasterMesh, DirectPathToleranceAccumulatesAlongTheRow) {
    // Alternating black and white texels: any resampling shows.
    RasterTexture t = solid_texture(
        0, 1024, 4, {TextureFilter::linear, TextureFilter::linear, TextureWrap::clamp_to_edge, 0});
    for (std::size_t i = 0; i < t.texels.size(); ++i)
        t.texels[i] = (i % 2) ? rgba(255, 255, 255, 255) : rgba(0, 0, 0, 255);
    // Texel 0 was overwritten, and sample_texture can return first_texel in its place, so the copy
    // has to be renewed.
    t.first_texel = t.texels[0];
    const auto exact = [&](int width) {
        Canvas canvas(256, 2);
        // Each pixel advances 1.0001 texels, so the error grows with the width: about 0.005 texel
        // at the end of 50 pixels and 0.02 at the end of 200. Between black and white, even 0.005
        // is worth about 1.3 of 255 when filtered, so an exact match means the texels were taken
        // unfiltered. The limit must lie between the two widths.
        const float u1 = static_cast<float>(width) * 1.0001f / 1024.0f;
        draw(canvas, t, tr_bl,
             square(0, 0, static_cast<float>(width), 1, 0xffffffff, 0, 0, u1, 0.25f),
             SimdLevel::portable);
        for (int i = 0; i < width; ++i)
            if (canvas.at(static_cast<std::uint64_t>(i), 0) !=
                t.texels[static_cast<std::size_t>(i)])
                return false;
        return true;
    };
    EXPECT_TRUE(exact(50));
    EXPECT_FALSE(exact(200));
}

TEST(RasterMesh, EveryLevelWritesTheSamePixels) {
    const std::vector<SimdLevel> levels = supported_levels();
    RasterTexture t = coordinate_texture(16, 16);
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        std::vector<Vertex> vertices;
        std::vector<std::uint32_t> indices;
        // Gives a repeatable value from lo up to but not including hi, in 10000 steps. Callers
        // shift i by 100, 200 and 300 to draw different numbers for one vertex; with i below 30
        // these ranges do not overlap.
        const auto draw_float = [&](std::uint64_t i, float lo, float hi) {
            return lo +
                   (hi - lo) * static_cast<float>(base::draw_bits(seed, i, 0) % 10000) / 10000.0f;
        };
        for (std::uint64_t i = 0; i < 30; ++i) {
            const auto colour = static_cast<std::uint32_t>(base::draw_bits(seed, i, 1));
            const std::uint32_t a = colour >> 24;
            // Positions run past the 64-pixel canvas on all sides and texture coordinates past 0
            // to 1, so clipping and wrapping take part. Every fourth vertex is made opaque; the
            // others keep the alpha they drew.
            vertices.push_back(vertex(draw_float(i, -8, 72), draw_float(i + 100, -8, 72),
                                      premultiply(colour | (i % 4 == 0 ? 0xff000000u : a << 24)),
                                      draw_float(i + 200, -1, 2), draw_float(i + 300, -1, 2)));
            // Thirty indices below 30 make ten triangles with valid corners. A corner may repeat
            // within a triangle, which then has no area.
            indices.push_back(static_cast<std::uint32_t>(base::draw_bits(seed, i, 2) % 30));
        }
        // The remainders by 3 and by 2 run through all six pairs within six seeds. Draw's flag
        // below also follows the parity of the seed, so it changes together with the magnification
        // filter.
        t.options.wrap = static_cast<TextureWrap>(seed % 3);
        t.options.magnification = static_cast<TextureFilter>(seed % 2);
        for (const MeshPrecision precision : {MeshPrecision::narrow, MeshPrecision::wide}) {
            // Starts afresh for each precision, so narrow and wide results are never compared with
            // each other.
            std::vector<std::uint32_t> reference;
            for (const SimdLevel level : levels) {
                Canvas canvas(64, 64, rgba(3, 2, 1, 200));
                draw(canvas, t, indices, vertices, level, seed % 2 == 0, true, precision);
                // Portable has to come first in the list of levels; any level before it would be
                // compared with an empty reference.
                if (level == SimdLevel::portable)
                    reference = canvas.pixels;
                else
                    ASSERT_EQ(canvas.pixels, reference)
                        << "seed " << seed << " level " << static_cast<int>(level);
            }
        }
    }
}

} // namespace
