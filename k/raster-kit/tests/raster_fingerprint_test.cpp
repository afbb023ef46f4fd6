// A later build must paint the same plug-in editor for the same frame: every pixel of the
// editor inside a host goes through this rasteriser, and a changed rounding, tie rule, filter
// or cache decision silently changes what users see. So the pixel operations, texture lookup,
// the mesh rasteriser with every fill kind and fast path, and whole frames through the layer
// cache and the tiles (moving, recoloured, re-textured and freed content, at several scales,
// in both byte orders, with the error cases) run over a deterministic sweep, and every pixel,
// kind, layer count, tile flag and error text is folded into one FNV-1a digest per group. The
// SIMD levels this processor runs must give the portable level's pixels exactly.
//
// After an intended change of the pictures, run the test with OSTINEL_PRINT_REFERENCE=1 and
// paste the table it prints over `references` below.

#include <gtest/gtest.h>

#include "raster/imgui_input.hpp"
#include "raster_fixtures.hpp"
#include "test_support/digest.hpp"
#include "test_support/reference_table.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace raster;
using namespace raster::testing;

/// The digest with pixels folded as their four bytes each.
struct Digest : test_support::Digest {
    // The count goes in first, so the same pixels split differently between calls give another
    // digest. Shifting the bytes out, lowest first, keeps the result independent of the
    // processor's byte order.
    void add_pixels(std::span<const std::uint32_t> pixels) {
        add(pixels.size());
        for (const std::uint32_t p : pixels)
            for (int i = 0; i < 4; ++i)
                add_byte(static_cast<std::uint8_t>(p >> (8 * i)));
    }
};

/// A small deterministic pixel source (an LCG's high bits).
struct Draw {
    // Each Draw starts from the same state, so its sequence repeats from run to run. The number
    // and order of calls are part of the result: one extra call shifts all later values and with
    // them the digest.
    std::uint64_t x = 0x243F6A8885A308D3ULL;
    std::uint32_t next() {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(x >> 32);
    }
    /// A premultiplied pixel: no channel above its alpha, some fully opaque or clear.
    std::uint32_t premultiplied() {
        // A quarter of the pixels are opaque and a quarter clear by choice; the rest take a random
        // alpha, which may also happen to be 0 or 255.
        const std::uint32_t kind = next() % 4;
        const std::uint32_t a = kind == 0 ? 255 : kind == 1 ? 0 : next() & 255;
        std::uint32_t p = a << 24;
        // The remainder by a + 1 keeps a channel within 0 to a: for alpha 100 it gives 0 to 100.
        // With alpha 0 the generator is not called at all, so a clear pixel uses up fewer values
        // of the sequence than the others.
        for (int i = 0; i < 3; ++i)
            p |= (a == 0 ? 0 : next() % (a + 1)) << (8 * i);
        return p;
    }
};

// ---- the groups -----------------------------------------------------------------------------

/// The byte arithmetic (division by 255, products, source-over, premultiplication, the byte
/// swap, unit floats to bytes) and row blending at every level over odd row lengths.
std::uint64_t pixel_operations() {
    Digest d;
    for (std::uint32_t x = 0; x <= 65025; x += 7)
        d.add(div255(x));
    // Steps of 7 end at 65023, so the largest product of two bytes is added separately.
    d.add(div255(65025));
    Draw draw;
    for (int i = 0; i < 3000; ++i) {
        // The values are taken in separate statements because C++ leaves the evaluation order of
        // function arguments open, and the sequence must not depend on it. The third one is
        // unconstrained, so its channels may exceed its alpha.
        const std::uint32_t s = draw.premultiplied();
        const std::uint32_t t = draw.premultiplied();
        const std::uint32_t straight = draw.next();
        d.add(over(s, t));
        d.add(mul_pixels(s, straight));
        d.add(premultiply(straight));
        d.add(swap_red_blue(straight));
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Several values sit next to a rounding step: 0.0019 * 255 is about 0.48 and gives 0, while
    // 0.002 * 255 is 0.51 and gives 1. Likewise 0.998 gives 254 and 0.999 gives 255.
    for (const float c : {-1.0f, -0.0f, 0.0f, 0.001f, 0.0019f, 0.002f, 0.5f, 0.998f, 0.999f, 1.0f,
                          2.0f, nan, INFINITY, -INFINITY})
        d.add(unit_to_byte(c));
    for (int i = 0; i <= 256; i += 3)
        d.add(unit_to_byte(static_cast<float>(i) / 256.0f));
    // The four answers share one word, a byte each, so a change in any one of the rules changes
    // the folded value.
    d.add(static_cast<std::uint64_t>(choose_simd_level(false, false)) |
          static_cast<std::uint64_t>(choose_simd_level(false, true)) << 8 |
          static_cast<std::uint64_t>(choose_simd_level(true, false)) << 16 |
          static_cast<std::uint64_t>(choose_simd_level(true, true)) << 24);
    // Lengths from 0 to 37 take in the empty row and all remainders left over by groups of four
    // and eight pixels.
    for (std::size_t n = 0; n <= 37; ++n) {
        std::vector<std::uint32_t> src(n), dst(n);
        for (std::size_t i = 0; i < n; ++i) {
            src[i] = draw.premultiplied();
            dst[i] = draw.premultiplied();
        }
        std::vector<std::uint32_t> first;
        // The portable level has to come first in supported_levels, because its row becomes the
        // one that the others are compared with.
        for (const SimdLevel level : supported_levels()) {
            std::vector<std::uint32_t> out = dst;
            blend_row_over(level, src, out);
            if (level == SimdLevel::portable) {
                first = out;
                d.add_pixels(out);
            } else {
                EXPECT_EQ(out, first) << "row of " << n << " at level " << int(level);
            }
            // Spans of different lengths blend nothing.
            std::vector<std::uint32_t> longer = dst;
            longer.push_back(0x80402010);
            blend_row_over(level, src, longer);
            d.add_pixels(longer);
        }
    }
    return d.value;
}

/// Texel lookup over textures of several sizes, both filters and every wrap mode, at texture
/// coordinates inside, on and past the edges, negative, huge and not a number.
std::uint64_t texture_sampling() {
    Digest d;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The list has points on and next to texel borders, whole numbers where a wrap mode starts
    // again, negatives, and 3e9, which is beyond a signed 32-bit integer. All pairs of u and v are
    // tried, 441 for each texture.
    const float coords[] = {0.0f,    0.001f, 0.1f,  0.25f, 0.4999f, 0.5f,     0.75f,
                            0.9999f, 1.0f,   1.3f,  1.75f, 2.0f,    2.6f,     -0.1f,
                            -0.75f,  -1.0f,  -1.6f, 3e9f,  -3e9f,   INFINITY, nan};
    const std::pair<std::uint64_t, std::uint64_t> sizes[] = {{1, 1}, {2, 2}, {3, 2}, {17, 5}};
    for (const auto& [w, h] : sizes)
        for (const TextureFilter filter : {TextureFilter::nearest, TextureFilter::linear})
            for (const TextureWrap wrap :
                 {TextureWrap::clamp_to_edge, TextureWrap::repeat, TextureWrap::mirrored_repeat}) {
                TextureSettings settings;
                settings.magnification = filter;
                settings.wrap = wrap;
                // The alpha written below is 40 + (37 * i) % 216, so it runs from 40 to 255: texel
                // 5 gets 225 and texel 6 wraps round to 46. Premultiplying afterwards keeps the
                // channels within their alpha.
                RasterTexture t = coordinate_texture(w, h, settings);
                // Translucent texels too, so the filter's weights show in every channel.
                for (std::size_t i = 0; i < t.texels.size(); ++i)
                    t.texels[i] = premultiply((t.texels[i] & 0x00FFFFFF) |
                                              static_cast<std::uint32_t>(40 + 37 * i % 216) << 24);
                // first_texel is a separate copy of texels[0], so it must be renewed after the
                // texels are rewritten or the two would disagree.
                t.first_texel = t.texels[0];
                for (const float u : coords)
                    for (const float v : coords)
                        d.add(sample_texture(t, u, v));
            }
    // This texture claims 2 x 2 but holds three texels. What the lookup returns for it, and for a
    // texture without texels, belongs to the digest too.
    RasterTexture broken = solid_texture(0xFFFFFFFF, 2, 2);
    broken.texels.pop_back();
    d.add(sample_texture(broken, 0.5f, 0.5f));
    d.add(sample_texture(RasterTexture{}, 0.5f, 0.5f));
    return d.value;
}

// One mesh for the sweep in meshes(). The name is folded into the digest along with the pixels, so
// renaming a case changes the reference; textured decides which textures it is drawn with.
struct MeshCase {
    const char* name;
    std::vector<std::uint32_t> indices;
    std::vector<Vertex> vertices;
    bool textured = false;
};

// The cases cover the fill kinds, the conditions for a fast path, and meshes that are awkward or
// malformed. Their order counts, since they are folded one after another.
std::vector<MeshCase> mesh_cases() {
    const std::uint32_t opaque = rgba(200, 100, 50, 255);
    // The channels do not exceed alpha 128, so this is a valid premultiplied colour. Being
    // translucent, it shows up a pixel that is blended twice.
    const std::uint32_t half = rgba(60, 30, 90, 128);
    const std::uint32_t red = rgba(255, 0, 0, 255), green = rgba(0, 160, 0, 160),
                        blue = rgba(0, 0, 255, 255);
    std::vector<MeshCase> cases;
    const auto tri = [](float x0, float y0, float x1, float y1, float x2, float y2,
                        std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, Float2 uv0 = {},
                        Float2 uv1 = {}, Float2 uv2 = {}) {
        return std::vector<Vertex>{vertex(x0, y0, c0, uv0[0], uv0[1]),
                                   vertex(x1, y1, c1, uv1[0], uv1[1]),
                                   vertex(x2, y2, c2, uv2[0], uv2[1])};
    };
    cases.push_back(
        {"solid", {0, 1, 2}, tri(3.3f, 2.1f, 40.7f, 9.5f, 12.2f, 37.9f, opaque, opaque, opaque)});
    cases.push_back(
        {"blend solid", {0, 1, 2}, tri(40.0f, 0.5f, 63.5f, 30.25f, 5.0f, 20.0f, half, half, half)});
    cases.push_back(
        {"shaded", {0, 1, 2}, tri(1.0f, 1.0f, 60.0f, 6.0f, 20.0f, 45.0f, red, red, blue)});
    cases.push_back(
        {"blend shaded", {0, 1, 2}, tri(2.0f, 40.0f, 62.0f, 44.0f, 30.0f, 2.0f, red, green, blue)});
    cases.push_back({"textured",
                     {0, 1, 2},
                     tri(0.5f, 0.5f, 50.0f, 3.0f, 8.0f, 47.0f, 0xFFFFFFFFu, 0xFFFFFFFFu,
                         0xFFFFFFFFu, {0, 0}, {1, 0.1f}, {0.2f, 1}),
                     true});
    // These texture coordinates reach from -0.2 to 2.0, so the wrap mode matters as well as the
    // filter.
    cases.push_back({"textured shaded",
                     {0, 1, 2},
                     tri(60.0f, 60.0f, 4.0f, 50.0f, 30.0f, 3.0f, red, green, half, {1.5f, -0.2f},
                         {0, 0.9f}, {0.5f, 2.0f}),
                     true});
    // Rectangle pairs: solid, translucent, textured, and pairs that are not rectangles.
    const auto quad = [](float x0, float y0, float x1, float y1, std::uint32_t c, float u1 = 0,
                         float v1 = 0) {
        // With the default u1 and v1 of 0 all corners have the same texture coordinate, so the
        // colour stays constant over the whole rectangle.
        return std::vector<Vertex>{vertex(x0, y0, c, 0, 0), vertex(x1, y0, c, u1, 0),
                                   vertex(x0, y1, c, 0, v1), vertex(x1, y1, c, u1, v1)};
    };
    const std::vector<std::uint32_t> pair = {0, 1, 2, 1, 3, 2};
    cases.push_back({"fill rect", pair, quad(4.5f, 6.25f, 50.75f, 33.0f, opaque)});
    cases.push_back({"blend rect", pair, quad(0.0f, 0.0f, 64.0f, 64.0f, half)});
    cases.push_back(
        {"textured rect", pair, quad(10.0f, 12.0f, 42.0f, 36.0f, 0xFFFFFFFFu, 1, 1), true});
    // Both axes are reversed, which turns the rectangle by half a circle and leaves the winding of
    // its triangles as it was. Corner 0 is now the bottom right one.
    cases.push_back({"mirrored rect", pair, quad(42.0f, 36.0f, 10.0f, 12.0f, opaque), false});
    // The pair covers a rectangle but shares the edge between corners 0 and 3, unlike the index
    // order used by the cases above.
    cases.push_back({"other diagonal", {0, 1, 3, 0, 3, 2}, quad(3.0f, 3.0f, 30.0f, 20.0f, half)});
    std::vector<Vertex> skew = quad(3.0f, 3.0f, 30.0f, 20.0f, opaque);
    // Half a point on one corner makes the right edge slant, so the pair no longer fills an
    // axis-aligned rectangle.
    skew[3].x += 0.5f;
    cases.push_back({"not a rectangle", pair, skew});
    std::vector<Vertex> two = quad(5.0f, 5.0f, 25.0f, 25.0f, opaque);
    // Corner 3 belongs to the second triangle alone: the first is still a single colour, while the
    // pair as a whole is not.
    two[3].colour = half;
    cases.push_back({"two colours", pair, two});
    // Shared edges, slivers, degenerate and out-of-range meshes.
    cases.push_back({"fan",
                     {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1},
                     {vertex(32, 32, half), vertex(60, 10, half), vertex(55, 58, green),
                      vertex(4, 50, half), vertex(8, 6, red)}});
    // The triangle is at most half a point tall, so it misses most pixel centres. In the first
    // row, whose centres lie at y = 0.5, it covers them just from about x = 25.6 to 51.1.
    cases.push_back(
        {"sliver", {0, 1, 2}, tri(0.1f, 0.1f, 63.9f, 0.6f, 63.9f, 1.1f, opaque, opaque, opaque)});
    // These are the points of the "solid" case in the opposite order. rasterize_mesh is called
    // directly here, without prepare_mesh to turn the winding round first.
    cases.push_back(
        {"clockwise", {0, 2, 1}, tri(3.3f, 2.1f, 40.7f, 9.5f, 12.2f, 37.9f, red, green, blue)});
    cases.push_back({"zero area", {0, 1, 2}, tri(1, 1, 20, 20, 40, 40, opaque, opaque, opaque)});
    cases.push_back({"partly outside",
                     {0, 1, 2},
                     tri(-30.0f, -10.0f, 90.0f, 20.0f, 20.0f, 99.0f, red, green, blue)});
    // The corners are pixel centres, and the slanted edge x + y = 9 also runs through centres such
    // as (1.5, 7.5). The tie rule alone decides whether those pixels are drawn.
    cases.push_back({"pixel centres",
                     {0, 1, 2},
                     tri(0.5f, 0.5f, 8.5f, 0.5f, 0.5f, 8.5f, opaque, opaque, opaque)});
    cases.push_back(
        {"not a multiple of three", {0, 1}, tri(1, 1, 20, 1, 1, 20, opaque, opaque, opaque)});
    // Index 3 is one past the last of the three vertices.
    cases.push_back(
        {"index past the vertices", {0, 1, 3}, tri(1, 1, 20, 1, 1, 20, opaque, opaque, opaque)});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    cases.push_back({"not a number", {0, 1, 2}, tri(nan, 1, 20, 1, 1, 20, opaque, opaque, opaque)});
    return cases;
}

/// Every fill kind of the mesh rasteriser, with and without its fast paths, in both precisions,
/// offset and clipped, over a translucent background.
std::uint64_t meshes() {
    Digest d;
    const RasterTexture white = solid_texture(0xFFFFFFFFu);
    TextureSettings nearest;
    nearest.magnification = TextureFilter::nearest;
    const RasterTexture grid = coordinate_texture(7, 5);
    RasterTexture grid_nearest = coordinate_texture(7, 5, nearest);
    const RasterTexture tint = solid_texture(rgba(128, 64, 32, 160));
    Draw draw;
    std::vector<std::uint32_t> background(64 * 64);
    for (std::uint32_t& p : background)
        p = draw.premultiplied() & 0x7F7F7F7Fu;
    // The whole canvas, a clip with fractional edges and an empty one.
    const std::array<float, 4> clips[] = {{0, 0, 64, 64}, {5.5f, 3.25f, 41.75f, 60}, {0, 0, 0, 0}};
    unsigned kinds_seen = 0;
    for (const MeshCase& c : mesh_cases()) {
        // A textured case gets the grid with two filter settings; the others get a tinted single
        // colour in place of it, so their vertex colours are also multiplied by something other
        // than white.
        const RasterTexture* textures[] = {&white, c.textured ? &grid : &tint,
                                           c.textured ? &grid_nearest : &white};
        // Numbers the 12 combinations of texture, fast path and precision for one mesh, and
        // selects the clip and the shift from that. Another loop, or another order of loops, would
        // pair them differently and change the digest.
        int variant = 0;
        for (const RasterTexture* texture : textures)
            for (const bool fast : {true, false})
                for (const MeshPrecision precision : {MeshPrecision::narrow, MeshPrecision::wide}) {
                    const std::array<float, 4>& clip = clips[variant % 3];
                    // Variants 1, 5 and 9 are shifted. They use clips 1, 2 and 0, so the offset
                    // meets each clip once for a mesh, always with the fast paths on and in the
                    // wide precision.
                    const float shift = variant % 4 == 1 ? 0.375f : 0.0f;
                    ++variant;
                    std::vector<std::uint32_t> first;
                    for (const SimdLevel level : supported_levels()) {
                        Canvas canvas(64, 64);
                        // Each level starts from the same background, since blending depends on
                        // what is already there.
                        canvas.pixels = background;
                        std::vector<FillKind> kinds;
                        const MeshRequest request{
                            .texture = texture,
                            .clip = clip,
                            .indices = c.indices,
                            .vertices = c.vertices,
                            .triangle_fast_paths = fast,
                            .rectangle_fast_path = fast,
                            .dx = shift,
                            .dy = -shift,
                            .precision = precision,
                        };
                        rasterize_mesh(level, canvas.surface(), request, &kinds);
                        // The portable result alone is folded, so here the digest does not depend
                        // on how many levels the processor has. The other levels are compared with
                        // it, which needs portable to be visited first.
                        if (level == SimdLevel::portable) {
                            first = canvas.pixels;
                            d.add_text(c.name);
                            d.add(kinds.size());
                            for (const FillKind k : kinds) {
                                d.add(static_cast<std::uint64_t>(k));
                                kinds_seen |= 1U << static_cast<unsigned>(k);
                            }
                            d.add_pixels(canvas.pixels);
                        } else {
                            EXPECT_EQ(canvas.pixels, first) << c.name << " at level " << int(level);
                        }
                    }
                }
        // No texture: nothing is drawn.
        Canvas canvas(8, 8);
        const MeshRequest none{
            .texture = nullptr, .clip = {0, 0, 8, 8}, .indices = c.indices, .vertices = c.vertices};
        rasterize_mesh(SimdLevel::portable, canvas.surface(), none);
        d.add_pixels(canvas.pixels);
    }
    // The sweep must reach every fill kind to mean anything.
    EXPECT_EQ(kinds_seen, 0x1FFU);
    // The edge set-up and spans of one triangle in both precisions.
    for (const MeshPrecision precision : {MeshPrecision::narrow, MeshPrecision::wide}) {
        const TriangleEdges e =
            setup_triangle(0, 0, 64, 64, {3.3f, 2.1f}, {40.7f, 9.5f}, {12.2f, 37.9f}, precision);
        d.add(e.valid);
        // The bounds lie within the 64 x 64 area, so each fits its 16 bits without touching the
        // next.
        d.add(static_cast<std::uint64_t>(e.bx0) | static_cast<std::uint64_t>(e.by0) << 16 |
              static_cast<std::uint64_t>(e.bx1) << 32 | static_cast<std::uint64_t>(e.by1) << 48);
        d.add_grid(e.inv_area, 1e12);
        for (const EdgeFunction& f : e.edges) {
            d.add(static_cast<std::uint64_t>(f.step_x));
            d.add(static_cast<std::uint64_t>(f.step_y));
            d.add(static_cast<std::uint64_t>(f.origin));
        }
        for (const bool x : e.exclusive)
            d.add(x);
        // In the first three channels one vertex has 1 and the others 0, so the plane shows the
        // weight of each vertex directly. The fourth channel mixes all three.
        const AttributePlane plane =
            attribute_plane(e, {1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 0.25f});
        for (const Float4* f : {&plane.ddx, &plane.ddy, &plane.base})
            for (const float v : *f)
                d.add_grid(v, 1e9);
    }
    return d.value;
}

const TextureKey atlas_key{0, 1};
const TextureKey user_key{1, 7};

// Unlike a plain coloured rectangle, this one spans the texture from 0 to 1 both ways, so a
// textured quad shows all of its texels. The default clip is far outside the targets used here.
ClippedPrimitive quad_primitive(float x0, float y0, float x1, float y1, std::uint32_t colour,
                                TextureKey key = atlas_key, ClipRect clip = {0, 0, 10000, 10000}) {
    ClippedPrimitive p;
    p.clip = clip;
    p.mesh.texture = key;
    p.mesh.indices = {0, 1, 2, 1, 3, 2};
    p.mesh.vertices = {vertex(x0, y0, colour, 0, 0), vertex(x1, y0, colour, 1, 0),
                       vertex(x0, y1, colour, 0, 1), vertex(x1, y1, colour, 1, 1)};
    return p;
}

ClippedPrimitive triangle_primitive(float x, float y, float size, std::uint32_t c0,
                                    std::uint32_t c1, TextureKey key = atlas_key) {
    ClippedPrimitive p;
    p.clip = {0, 0, 10000, 10000};
    p.mesh.texture = key;
    p.mesh.indices = {0, 1, 2};
    // All three edges slant, and the first and last vertices share c0. At (5, 60) with size 50 the
    // corners are (5, 60), (55, 75) and (15, 110).
    p.mesh.vertices = {vertex(x, y, c0, 0.1f, 0.2f), vertex(x + size, y + size * 0.3f, c1, 0.9f, 0),
                       vertex(x + size * 0.2f, y + size, c0, 0.5f, 1)};
    return p;
}

// Folds the renderer's bookkeeping along with the pixels. A changed cache decision, such as
// drawing a layer again that could have been reused, then changes the digest even when the picture
// stays the same.
void fold_renderer(Digest& d, const RasterRenderer& r, const Canvas& target) {
    d.add_pixels(target.pixels);
    d.add(r.new_layers);
    d.add(r.layer_cache.size());
    d.add(r.canvas_width << 32 | r.canvas_height);
    d.add(r.tiles_across << 32 | r.tiles_down);
    for (const std::uint8_t f : r.tile_flags)
        d.add(f);
    d.add(r.textures.size());
    d.add(r.next_generation);
}

/// Whole frames through the layer cache and tiles: content that stays, moves, changes colour,
/// is re-textured by a whole or partial texture update, freed, clipped, a callback, too large
/// for a layer; a resized target; in both byte orders, tiled or not, with and without fast
/// paths, at several scales; and the errors of a mismatched target and a zero scale.
std::uint64_t frames() {
    Digest d;
    const std::uint32_t white = 0xFFFFFFFFu;
    std::vector<std::uint32_t> checker(8 * 8);
    // Adding the row number i / 8 offsets alternate rows, which makes a checkerboard instead of
    // stripes: texel 0 gives an even sum, and texel 8 below it gives 9.
    for (std::size_t i = 0; i < checker.size(); ++i)
        checker[i] = (i + i / 8) % 2 == 0 ? rgba(250, 240, 10, 255) : rgba(10, 20, 200, 128);
    struct Setup {
        bool swap;
        bool tiled;
        bool fast;
        float scale;
        SimdLevel level;
    };
    // All setups use the portable level, so the folded frames do not depend on the processor. The
    // target keeps its 150 x 130 pixels while the scale varies: at 2.0 the scene reaches past it,
    // and at 0.75 a border stays uncovered.
    std::vector<Setup> setups = {{false, true, true, 1.0f, SimdLevel::portable},
                                 {true, true, true, 1.0f, SimdLevel::portable},
                                 {false, false, true, 1.5f, SimdLevel::portable},
                                 {true, true, false, 2.0f, SimdLevel::portable},
                                 {false, true, true, 0.75f, SimdLevel::portable}};
    std::uint64_t layers_made = 0;
    for (const Setup& setup : setups) {
        // One renderer serves all the frames of a setup. Each run starts from the textures, layers
        // and canvas left by the one before, so the order of the runs below is part of what is
        // tested.
        RasterRenderer r = new_raster_renderer(setup.swap);
        r.tiled = setup.tiled;
        r.rectangle_fast_path = setup.fast;
        r.triangle_fast_paths = setup.fast;
        r.simd_level = setup.level;
        // The target starts with a colour of its own, so that pixels no primitive covers can be
        // told from pixels painted black or clear.
        Canvas target(150, 130, rgba(1, 2, 3, 255));
        const auto run = [&](const std::vector<ClippedPrimitive>& primitives,
                             const TextureDelta& delta) {
            const auto done = rasterize_frame(r, target.surface(), primitives, delta, setup.scale);
            d.add(done.has_value());
            if (!done)
                d.add_text(done.error().message());
            fold_renderer(d, r, target);
            layers_made += r.new_layers;
        };
        TextureDelta first;
        first.set.push_back(texture_set_entry(atlas_key, 1, 1, std::vector{white}));
        first.set.push_back(texture_set_entry(user_key, 8, 8, checker));
        // Later steps change entries by index, so the order matters beyond which one lies on top.
        // The last entry's own clip cuts it down to 70 x 20 points.
        std::vector<ClippedPrimitive> scene = {
            quad_primitive(0, 0, 150, 130, rgba(30, 40, 50, 255)),
            quad_primitive(10.5f, 12.25f, 70, 50, rgba(200, 30, 30, 180)),
            quad_primitive(60, 40, 120.5f, 100, white, user_key),
            triangle_primitive(5, 60, 50, rgba(0, 200, 100, 255), rgba(0, 0, 255, 90)),
            triangle_primitive(80, 5, 40, white, rgba(255, 255, 0, 200), user_key),
            quad_primitive(20, 80, 140, 125, rgba(255, 255, 255, 60), atlas_key,
                           {30, 90, 100, 110}),
        };
        run(scene, first);
        run(scene, {}); // nothing changed: every layer from the cache
        // This entry moves by 4 and 8 points with its size and colour kept, while entry 3 keeps
        // its shape and has one vertex recoloured. The others should still find their layers.
        scene[1] = quad_primitive(14.5f, 20.25f, 74, 58, rgba(200, 30, 30, 180));
        scene[3].mesh.vertices[1].colour = rgba(90, 0, 0, 255);
        run(scene, {});
        TextureDelta partial;
        TextureSetEntry patch;
        patch.key = user_key;
        // Having a position makes this a partial update: 3 x 2 texels, hence the six pixels, are
        // written into the 8 x 8 texture that exists already.
        patch.position = std::array<std::uint64_t, 2>{2, 3};
        patch.width = 3;
        patch.height = 2;
        patch.pixels.assign(6, rgba(0, 255, 0, 255));
        partial.set.push_back(patch);
        run(scene, partial);
        TextureDelta freed;
        freed.free.push_back(user_key);
        run(scene, freed); // the user texture's primitives draw nothing now
        ClippedPrimitive callback = scene[1];
        callback.paint_callback = true;
        ClippedPrimitive huge = quad_primitive(0, 0, 9000, 20, white);
        // Entries 0 and 3 keep their old places in the list, and so can still match their layers;
        // a primitive that changes place is drawn again.
        run({scene[0], callback, huge, scene[3]}, {});
        run({}, {});
        // A resized target and canvas.
        target = Canvas(97, 61, rgba(9, 9, 9, 255));
        run(scene, first);
        // Errors: a target of another size than the canvas's pixels, and a scale of zero.
        Canvas wrong(97, 61);
        SurfaceBuffer bad = wrong.surface();
        // The surface still says 97 x 61, which is 5917 pixels, but now claims to hold 5916.
        bad.pixel_count -= 1;
        const auto mismatch = rasterize_frame(r, bad, scene, {}, setup.scale);
        d.add(mismatch.has_value());
        if (!mismatch)
            d.add_text(mismatch.error().message());
        const auto zero = rasterize_frame(r, target.surface(), scene, {}, 0.0f);
        d.add(zero.has_value());
        if (!zero)
            d.add_text(zero.error().message());
        // Zero width, zero height, and scales of zero and below zero, given straight to the tile
        // pipeline without a target surface.
        for (const auto& [w, h, s] : {std::tuple{0, 10, 1.0f}, std::tuple{10, 0, 1.0f},
                                      std::tuple{10, 10, 0.0f}, std::tuple{10, 10, -1.0f}}) {
            const auto piped = run_tile_pipeline(r, static_cast<std::uint64_t>(w),
                                                 static_cast<std::uint64_t>(h), scene, {}, s);
            d.add(piped.has_value());
            if (!piped)
                d.add_text(piped.error().message());
        }
    }
    // Guards against a sweep that passes while hardly drawing: the five setups together must make
    // more than 40 layers.
    EXPECT_GT(layers_made, 40U);
    // A canvas wider than the largest layer: a primitive wider than it is left out, one wider
    // than the narrow precision's limit is drawn in the wide one, sub-pixel edges and all.
    {
        RasterRenderer r = new_raster_renderer(false);
        Canvas target(8300, 3, rgba(5, 6, 7, 255));
        TextureDelta first;
        first.set.push_back(texture_set_entry(atlas_key, 1, 1, std::vector{white}));
        // The quad starts at 0.25, so the right edge 4097.5 spans 4097.25 and needs the wide
        // precision, while 4096 spans 4095.75 and fits the narrow one. At 8200 the quad is left
        // out but the small triangle near its end is still drawn.
        for (const float right : {8200.0f, 8192.0f, 4097.5f, 4096.0f, 4095.25f}) {
            const std::vector<ClippedPrimitive> scene = {
                quad_primitive(0.25f, 0.5f, right, 2.75f, rgba(200, 30, 30, 180)),
                triangle_primitive(right - 40.0f, 0.0f, 30.0f, rgba(0, 90, 0, 255),
                                   rgba(0, 0, 255, 90))};
            const auto done = rasterize_frame(r, target.surface(), scene, first, 1.0f);
            // The texture is uploaded in the first pass and kept by the renderer. Sending it again
            // would count as a texture change and cause its users to be drawn anew.
            first = {};
            d.add(done.has_value());
            fold_renderer(d, r, target);
        }
    }
    // Every level paints the same frames.
    std::vector<std::uint32_t> reference;
    // This comparison is not folded into the digest. The portable level must again come first, as
    // its frame is the reference.
    for (const SimdLevel level : supported_levels()) {
        RasterRenderer r = new_raster_renderer(false);
        r.simd_level = level;
        Canvas target(150, 130);
        TextureDelta first;
        first.set.push_back(texture_set_entry(atlas_key, 1, 1, std::vector{white}));
        first.set.push_back(texture_set_entry(user_key, 8, 8, checker));
        const std::vector<ClippedPrimitive> scene = {
            quad_primitive(3, 4, 140, 120, rgba(30, 40, 50, 200)),
            triangle_primitive(5, 60, 50, rgba(0, 200, 100, 255), rgba(0, 0, 255, 90), user_key)};
        EXPECT_TRUE(rasterize_frame(r, target.surface(), scene, first, 1.25f));
        if (level == SimdLevel::portable)
            reference = target.pixels;
        else
            EXPECT_EQ(target.pixels, reference) << "frame at level " << int(level);
    }
    return d.value;
}

/// The toolkit's draw data as primitives: texture kinds, clip rectangles less the display
/// origin, widened indices and premultiplied colours, with its font atlas and a user texture.
std::uint64_t toolkit_input() {
    // Runs two small toolkit frames and folds what the conversion makes of their draw data, then
    // checks the key and entry helpers by themselves, which need no toolkit context.
    Digest d;
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name the toolkit neither loads nor saves window settings, so an earlier run
    // cannot change the layout.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(320, 200);
    // A fixed display size and time step keep the frames the same on each run; the toolkit needs
    // both before NewFrame.
    io.DeltaTime = 1.0f / 60.0f;
    const auto atlas_id = reinterpret_cast<ImTextureID>(std::uintptr_t{1});
    // Made before the first NewFrame, because the toolkit expects its font atlas to be built by
    // the time a frame starts.
    const TextureSetEntry atlas = font_atlas_entry(*io.Fonts, atlas_id);
    d.add(atlas.key.kind);
    d.add(atlas.key.value);
    d.add(atlas.width << 32 | atlas.height);
    d.add_pixels(atlas.pixels);
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(300, 180));
        ImGui::Begin("Take");
        ImGui::Text("Am7 | D7 | Fmaj7 | E7");
        ImGui::Button("Play");
        ImGui::Image(reinterpret_cast<ImTextureID>(std::uintptr_t{42}), ImVec2(40, 20));
        // The callback does nothing. It is there to put a callback command into the draw list,
        // which should come out as a primitive with paint_callback set.
        ImGui::GetWindowDrawList()->AddCallback([](const ImDrawList*, const ImDrawCmd*) {},
                                                nullptr);
        // The four corners have alpha 0x80, 0xFF, 0x40 and 0, so premultiplying shows in each of
        // them: the last one, white with no alpha, becomes zero.
        ImGui::GetWindowDrawList()->AddRectFilledMultiColor(
            ImVec2(20, 120), ImVec2(200, 170), 0x80FF0000, 0xFF00FF00, 0x400000FF, 0x00FFFFFF);
        ImGui::End();
        ImGui::Render();
        ImDrawData* data = ImGui::GetDrawData();
        // Changed after Render, which fills in the draw data, and before the conversion reads it.
        // A clip edge at x = 10 then becomes 2.5, and one at y = 10 becomes 13.25.
        if (frame == 1) {
            data->DisplayPos = ImVec2(7.5f, -3.25f);
        }
        // The draw data belongs to the toolkit and holds until its next frame, so it is converted
        // and folded inside the loop.
        for (const ClippedPrimitive& p : primitives_from_draw_data(*data, io.Fonts->TexID)) {
            d.add(p.paint_callback);
            d.add_grid(p.clip.min_x, 64);
            d.add_grid(p.clip.min_y, 64);
            d.add_grid(p.clip.max_x, 64);
            d.add_grid(p.clip.max_y, 64);
            d.add(p.mesh.texture.kind);
            // The value is folded for kind 0; any other kind contributes a 0 here, so just its
            // kind counts.
            d.add(p.mesh.texture.kind == 0 ? p.mesh.texture.value : 0);
            d.add(p.mesh.indices.size());
            for (const std::uint32_t i : p.mesh.indices)
                d.add(i);
            for (const Vertex& v : p.mesh.vertices) {
                d.add_grid(v.x, 64);
                d.add_grid(v.y, 64);
                d.add_grid(v.u, 1048576);
                d.add_grid(v.v, 1048576);
                d.add(v.colour);
            }
        }
    }
    // The context goes once both frames have been folded; data still points into it until then.
    ImGui::DestroyContext(context);
    // Id 1 is the atlas's own id and the other two are not, so both outcomes of the comparison are
    // covered.
    for (const std::uintptr_t id : {1u, 2u, 42u}) {
        const TextureKey k = texture_key_of(reinterpret_cast<ImTextureID>(id), atlas_id);
        d.add(k.kind);
    }
    Draw draw;
    std::vector<std::uint32_t> straight(5 * 3);
    for (std::uint32_t& p : straight)
        p = draw.next();
    TextureSettings settings;
    // A wrap mode is set explicitly to show that the entry carries the settings it was given.
    settings.wrap = TextureWrap::mirrored_repeat;
    const TextureSetEntry e = texture_set_entry(user_key, 5, 3, straight, settings);
    d.add(e.width << 32 | e.height);
    d.add(e.position.has_value());
    d.add_pixels(e.pixels);
    d.add(static_cast<std::uint64_t>(e.settings.wrap));
    return d.value;
}

// Ties a digest function to the name under which its reference is found, so the names here and in
// references must agree.
struct Group {
    const char* name;
    std::uint64_t (*run)();
};
const Group groups[] = {
    {"pixel operations", pixel_operations},
    {"texture sampling", texture_sampling},
    {"meshes", meshes},
    {"frames", frames},
    {"toolkit input", toolkit_input},
};

using test_support::Reference;
// One value for each group. A group starts its own digest, so a change in one leaves the values of
// the others as they are.
const Reference references[] = {
    {"pixel operations", 0xa7b45e43bb0ce435ULL}, {"texture sampling", 0x19030dc7e7203813ULL},
    {"meshes", 0x5c3eda539f402b04ULL},           {"frames", 0xeb4015064485a5daULL},
    {"toolkit input", 0xddbb6ec7ef50cbe2ULL},
};

TEST(RasterFingerprint, SweptPicturesPaintAsBefore) {
    // This line and the closing brace after the loop frame the rows, so that the finished text is
    // C++ source that can replace the whole array.
    std::string table = "const Reference references[] = {\n";
    for (const Group& g : groups) {
        const std::uint64_t got = g.run();
        test_support::check_reference(references, g.name, got, table, "the pixels changed");
    }
    table += "};\n";
    test_support::print_reference_table(table);
}

} // namespace
