/*
 * Checks triangle rasterisation from two sides. Some tests draw meshes onto a small canvas and
 * compare the set of touched pixels with a hand-worked one; others call the setup steps directly
 * and check edge coefficients, row spans and attribute gradients. The drawing tests share
 * `covered`, which reduces a canvas to pixel coordinates. Each test builds its own input, so they
 * can run in any order.
 */
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "raster_fixtures.hpp"

namespace {

using namespace raster;
using namespace raster::testing;

using Pixels = std::set<std::pair<int, int>>;

// Collects the non-zero pixels as (x, y) pairs. A set drops draw order and values, so a pixel
// drawn twice looks the same as one drawn once; a test that cares must read the value too.
Pixels covered(const Canvas& canvas) {
    Pixels out;
    for (std::uint64_t y = 0; y < canvas.height; ++y)
        for (std::uint64_t x = 0; x < canvas.width; ++x)
            if (canvas.at(x, y) != 0)
                out.emplace(static_cast<int>(x), static_cast<int>(y));
    return out;
}

TEST(RasterTriangle, FillRuleDrawsSharedEdgesOnce) {
    const RasterTexture white = solid_texture(0xffffffff);
    const std::uint32_t one = rgba(1, 0, 0, 0); // additive: counts how often a pixel is drawn
    for (const SimdLevel level : supported_levels()) {
        Canvas first(8, 8);
        // The vertices sit on pixel centres, so every edge passes exactly through some. Row 0 and
        // column 0 lie on the top and left edges and stay empty, while (3, 1), (2, 2) and (1, 3)
        // lie on the diagonal x + y = 5 and are drawn.
        draw(first, white, {0, 1, 2},
             {vertex(0.5f, 0.5f, one), vertex(4.5f, 0.5f, one), vertex(0.5f, 4.5f, one)}, level);
        EXPECT_EQ(covered(first), (Pixels{{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {1, 3}}));

        Canvas both(8, 8);
        const std::vector<Vertex> v = {vertex(0.5f, 0.5f, one), vertex(4.5f, 0.5f, one),
                                       vertex(0.5f, 4.5f, one), vertex(4.5f, 4.5f, one)};
        // The second triangle shares the diagonal 1-2 and must leave its centres to the first: 6 +
        // 10 pixels make the 4 × 4 block. A double draw would read 2 in the red byte, a gap 0.
        const auto kinds = draw(both, white, {0, 1, 2, 1, 3, 2}, v, level, /*rectangles=*/false);
        EXPECT_EQ(kinds, (std::vector<FillKind>{FillKind::blend_solid, FillKind::blend_solid}));
        Pixels block;
        for (int y = 1; y <= 4; ++y)
            for (int x = 1; x <= 4; ++x) {
                block.emplace(x, y);
                EXPECT_EQ(both.at(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y)),
                          one)
                    << x << "," << y;
            }
        EXPECT_EQ(covered(both), block);
    }
}

TEST(RasterTriangle, FixedPointTruncation) {
    const auto edges = [](float x, MeshPrecision p) {
        return setup_triangle(0, 0, 64, 64, {x, 0.0f}, {40.0f, 0.0f}, {0.0f, 40.0f}, p).edges;
    };
    const auto same = [](const auto& a, const auto& b) {
        for (std::size_t k = 0; k < 3; ++k)
            if (a[k].step_x != b[k].step_x || a[k].step_y != b[k].step_y ||
                a[k].origin != b[k].origin)
                return false;
        return true;
    };
    // In steps of 1/256, 0.001 is 0.256 and becomes 0, while 0.004 is 1.024 and becomes 1. The
    // negative case tells truncation towards zero from flooring, which would give -1.
    EXPECT_TRUE(same(edges(0.001f, MeshPrecision::narrow), edges(0.0f, MeshPrecision::narrow)));
    EXPECT_TRUE(same(edges(-0.001f, MeshPrecision::narrow), edges(0.0f, MeshPrecision::narrow)));
    EXPECT_FALSE(same(edges(0.004f, MeshPrecision::narrow), edges(0.0f, MeshPrecision::narrow)));
    // In quarter steps 0.2 is 0.8 and drops to 0, where rounding to nearest would give 1; 0.3 is
    // 1.2 and lands on 0.25.
    EXPECT_TRUE(same(edges(0.2f, MeshPrecision::wide), edges(0.0f, MeshPrecision::wide)));
    EXPECT_TRUE(same(edges(0.3f, MeshPrecision::wide), edges(0.25f, MeshPrecision::wide)));
}

TEST(RasterTriangle, RejectsWhatCannotBeDrawn) {
    const struct {
        const char* name;
        Float2 p0, p1, p2;
    } cases[] = {
        {"collinear", {0, 0}, {1, 1}, {2, 2}},
        {"opposite winding", {0, 0}, {0, 4}, {4, 0}},
        {"sliver below 1/256", {0, 0}, {10, 0.001f}, {20, 0}},
        {"infinite", {0, 0}, {std::numeric_limits<float>::infinity(), 0}, {0, 4}},
        {"too large", {0, 0}, {1e20f, 0}, {0, 4}},
        {"outside the clip box", {100, 100}, {104, 100}, {100, 104}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(setup_triangle(0, 0, 64, 64, c.p0, c.p1, c.p2, MeshPrecision::narrow).valid)
            << c.name;
    // The control case: the "opposite winding" points with the last two swapped, so winding alone
    // decides between the two.
    EXPECT_TRUE(setup_triangle(0, 0, 64, 64, {0, 0}, {4, 0}, {0, 4}, MeshPrecision::narrow).valid);
}

TEST(RasterTriangle, EdgeSpans) {
    // A horizontal edge (step_x 0) covers the whole row or none of it.
    EXPECT_FALSE(find_edge_span({-1, 5, 5}, {0, 256, -256}, 10));
    // An edge value of exactly 0 counts as inside.
    const auto whole = find_edge_span({0, 0, 1000000}, {0, 0, 0}, 10);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->first, 0u);
    EXPECT_EQ(whole->end, 10u);
    // Rising from -300 by 256 a pixel: inside from pixel 2; falling from 700: until pixel 2.
    const auto run = find_edge_span({-300, 700, 0}, {256, -256, 0}, 10);
    ASSERT_TRUE(run);
    // At pixel 2 the edges are -300 + 512 = 212 and 700 - 512 = 188; at pixel 3 the falling one is
    // -68. `end` is exclusive, so the span is one pixel.
    EXPECT_EQ(run->first, 2u);
    EXPECT_EQ(run->end, 3u);
    // Starting from 400, the falling edge is already -112 at pixel 2, where the rising one first
    // gets inside, so no pixel satisfies both.
    EXPECT_FALSE(find_edge_span({-300, 400, 0}, {256, -256, 0}, 10));
}

TEST(RasterTriangle, ClipCutsATriangleToItsBox) {
    const RasterTexture white = solid_texture(0xffffffff);
    Canvas canvas(16, 16);
    std::vector<FillKind> kinds;
    const std::vector<std::uint32_t> indices = {0, 1, 2};
    // The long side runs along x + y = 100, far beyond the 16 × 16 canvas, so the clip box alone
    // shapes the result.
    const std::vector<Vertex> v = {vertex(-100, -100, rgba(9, 9, 9, 255)),
                                   vertex(200, -100, rgba(9, 9, 9, 255)),
                                   vertex(-100, 200, rgba(9, 9, 9, 255))};
    // Fractional clip sides widen to whole pixels: 2.5 to 6.2 gives columns 2 to 6, and 3 to 5
    // gives rows 3 and 4.
    const MeshRequest request{
        .texture = &white, .clip = {2.5f, 3.0f, 6.2f, 5.0f}, .indices = indices, .vertices = v};
    rasterize_mesh(SimdLevel::portable, canvas.surface(), request, &kinds);
    Pixels box;
    for (int y = 3; y < 5; ++y)
        for (int x = 2; x < 7; ++x)
            box.emplace(x, y);
    EXPECT_EQ(covered(canvas), box);
}

TEST(RasterTriangle, AttributePlanesInterpolateAtCentres) {
    const TriangleEdges t =
        setup_triangle(0, 0, 64, 64, {0, 0}, {8, 0}, {0, 8}, MeshPrecision::narrow);
    ASSERT_TRUE(t.valid);
    const AttributePlane p = attribute_plane(t, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0});
    // At the centre of pixel (0, 0), (0.5, 0.5): weight of vertex 1 is x / 8, of vertex 2 y / 8.
    EXPECT_NEAR(p.base[0], 0.0625f, 1e-6f);
    EXPECT_NEAR(p.base[1], 0.0625f, 1e-6f);
    // Gradients are per pixel: component 0 goes from 0 to 1 over 8 pixels in x, and component 1
    // does so in y, hence no change along x.
    EXPECT_NEAR(p.ddx[0], 0.125f, 1e-6f);
    EXPECT_NEAR(p.ddy[1], 0.125f, 1e-6f);
    EXPECT_NEAR(p.ddx[1], 0.0f, 1e-6f);
}

} // namespace
