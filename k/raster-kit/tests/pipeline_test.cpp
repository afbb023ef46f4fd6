/*
 * Checks the raster pipeline from single primitives up to whole frames. The primitive tests call
 * prepare_primitive, prepare_mesh, identify_primitive and collect_layer_tiles directly, so they
 * fill in a renderer's canvas and tile sizes by hand. The frame tests go through Frame, whose
 * renderer keeps its textures, layer cache and canvas from one run to the next, so what a run can
 * reuse depends on the runs before it. Expected tile flags follow from 64-pixel tiles: a 128 x 64
 * target has two, left then right.
 */
#include <gtest/gtest.h>

#include "raster_fixtures.hpp"

namespace {

using namespace raster;
using namespace raster::testing;

const TextureKey white_key{0, 1};

TextureSetEntry white_entry(TextureKey key = white_key, std::uint32_t texel = 0xffffffff) {
    // With no position the entry is a whole 1 x 1 texture, not a patch of an existing one. A white
    // texel leaves a vertex colour as it is, so tests can compare pixels with the colour given to
    // rect.
    return TextureSetEntry{key, std::nullopt, 1, 1, {texel}, {}};
}

ClippedPrimitive rect(float x0, float y0, float x1, float y1, std::uint32_t colour,
                      TextureKey key = white_key) {
    ClippedPrimitive p;
    p.clip = {0, 0, 10000, 10000};
    p.mesh.texture = key;
    // Corners run top left, top right, bottom left, bottom right. The triangles share the edge
    // between corners 1 and 2, and both have the winding that prepare_mesh keeps.
    p.mesh.indices = {0, 1, 2, 1, 3, 2};
    p.mesh.vertices = {vertex(x0, y0, colour), vertex(x1, y0, colour), vertex(x0, y1, colour),
                       vertex(x1, y1, colour)};
    return p;
}

// Repeated calls of run act as successive frames on a target of constant size. A test that resizes
// hands the renderer another surface itself.
struct Frame {
    RasterRenderer renderer = new_raster_renderer(false);
    Canvas target;
    explicit Frame(std::uint64_t w, std::uint64_t h) : target(w, h) {}
    void run(const std::vector<ClippedPrimitive>& primitives, const TextureDelta& delta = {}) {
        // A fatal assertion in a helper returns from the helper alone, so after a failed frame the
        // calling test still goes on to its own expectations.
        ASSERT_TRUE(rasterize_frame(renderer, target.surface(), primitives, delta, 1.0f));
    }
    [[nodiscard]] std::vector<std::uint8_t> flags() const { return renderer.tile_flags; }
};

TEST(RasterPrimitive, PrepareSkipsWhatCannotBeDrawn) {
    RasterRenderer r = new_raster_renderer(false);
    r.width_f = 100;
    r.height_f = 100;
    // No frame has run on this renderer, so the sizes are set here: 100 pixels need two 64-pixel
    // tiles each way.
    r.tiles_across = r.tiles_down = 2;
    ClippedPrimitive ok = rect(1, 1, 5, 5, rgba(1, 1, 1, 255));
    // Each copy is spoiled in one respect, so a wrong outcome points at the one rule concerned.
    ClippedPrimitive no_indices = ok, no_vertices = ok, no_width = ok, beyond = ok, nan = ok,
                     callback = ok, bad_index = ok, no_height = ok, inverted = ok;
    no_indices.mesh.indices.clear();
    no_vertices.mesh.vertices.clear();
    no_width.clip = {5, 0, 5, 100};
    // A clip of no height (or width) between pixel edges still covers one row of pixels once
    // rounded outwards: it must show nothing all the same.
    no_height.clip = {0, 2.5f, 100, 2.5f};
    inverted.clip = {0, 3.5f, 100, 2.5f};
    beyond.clip = {200, 200, 300, 300};
    for (Vertex& v : nan.mesh.vertices)
        v.x = v.y = std::numeric_limits<float>::quiet_NaN();
    callback.paint_callback = true;
    // The mesh has four vertices, so 3 is the last valid index and 4 is the first one past the
    // end.
    bad_index.mesh.indices[5] = 4;
    for (const auto* p : {&no_indices, &no_vertices, &no_width, &beyond, &nan, &callback,
                          &bad_index, &no_height, &inverted})
        EXPECT_TRUE(std::holds_alternative<Skipped>(prepare_primitive(r, *p, 0, 1.0f)));
    // The unspoiled primitive must give a layer, or the skips above would prove nothing. It does
    // so although no texture has been uploaded to this renderer.
    EXPECT_TRUE(std::holds_alternative<NewLayer>(prepare_primitive(r, ok, 0, 1.0f)));
}

TEST(RasterPrimitive, LayerRectangleAndSizeLimits) {
    RasterRenderer r = new_raster_renderer(false);
    // The canvas is far larger than the rectangles below, so it is the limit on a layer's size
    // that refuses one and not the edge of the canvas.
    r.width_f = r.height_f = 20000;
    r.tiles_across = r.tiles_down = 400;
    const auto layer_of = [&](const ClippedPrimitive& p) -> std::optional<PrimitiveLayer> {
        auto outcome = prepare_primitive(r, p, 0, 1.0f);
        if (auto* created = std::get_if<NewLayer>(&outcome))
            return created->layer;
        return std::nullopt;
    };
    // Edges round outwards: 10.5 goes down to 10 and 20.25 up to 21, which gives an origin of 10
    // and a width of 11.
    const auto layer = layer_of(rect(10.5f, 0, 20.25f, 4, rgba(1, 1, 1, 255)));
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->origin_x, 10u);
    EXPECT_EQ(layer->width, 11u);
    EXPECT_EQ(layer->height, 4u);
    EXPECT_FALSE(layer_of(rect(0, 0, 8193, 4, rgba(1, 1, 1, 255))));
    // 4097 is past the narrow precision's span but within the layer limit, so the primitive is
    // kept.
    EXPECT_TRUE(layer_of(rect(0, 0, 4097, 4, rgba(1, 1, 1, 255))));
    // The layer is drawn: its pixels hold the rectangle.
    RasterRenderer drawn = new_raster_renderer(false);
    drawn.width_f = drawn.height_f = 64;
    drawn.tiles_across = drawn.tiles_down = 1;
    ASSERT_TRUE(apply_texture_deltas(drawn, std::vector{white_entry()}));
    auto outcome = prepare_primitive(drawn, rect(2, 2, 6, 6, rgba(9, 9, 9, 255)), 0, 1.0f);
    const auto& created = std::get<NewLayer>(outcome);
    // The rectangle from 2 to 6 is 4 x 4 pixels, hence 16 of them, all inside the first tile.
    EXPECT_EQ(created.layer.pixels, std::vector<std::uint32_t>(16, rgba(9, 9, 9, 255)));
    EXPECT_EQ(created.layer.tiles.size(), 1u);
}

// The narrow precision holds a mesh only while all of it, not only its visible part, spans at
// most 4096 points each way: a mesh reaching farther is drawn in the wide one.
TEST(RasterPrimitive, AMeshReachingFarBeyondItsClipIsDrawnInTheWidePrecision) {
    // The limit is inclusive: -2040 to 2056 spans exactly 4096 and stays narrow, while the last
    // two cases span 6000 and 6001 and must go wide.
    const struct {
        const char* name;
        float left, right, top, bottom;
        MeshPrecision precision;
    } cases[] = {
        {"small", -2.7f, 18.7f, -3.3f, 19.6f, MeshPrecision::narrow},
        {"4096 tall", -2.7f, 18.7f, -2040.0f, 2056.0f, MeshPrecision::narrow},
        {"4096 wide", -2040.0f, 2056.0f, -3.3f, 19.6f, MeshPrecision::narrow},
        {"taller", -2.7f, 18.7f, -3000.0f, 3000.0f, MeshPrecision::wide},
        {"wider", -3000.3f, 3000.7f, -3.3f, 19.6f, MeshPrecision::wide},
    };
    const RasterTexture white = solid_texture(0xffffffff);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A triangle over the whole 16 x 16 clip, so that its layer is the clip.
        ClippedPrimitive p;
        p.clip = {0, 0, 16, 16};
        p.mesh.texture = white_key;
        p.mesh.indices = {0, 1, 2};
        p.mesh.vertices = {
            vertex(c.left, c.top, rgba(200, 10, 10, 255)),
            vertex(c.right, c.top, rgba(10, 200, 10, 255)),
            vertex(0.5f * (c.left + c.right) + 0.37f, c.bottom, rgba(10, 10, 200, 255))};
        RasterRenderer r = new_raster_renderer(false);
        r.width_f = r.height_f = 16;
        r.tiles_across = r.tiles_down = 1;
        ASSERT_TRUE(apply_texture_deltas(r, std::vector{white_entry()}));
        auto outcome = prepare_primitive(r, p, 0, 1.0f);
        const auto* created = std::get_if<NewLayer>(&outcome);
        ASSERT_NE(created, nullptr);
        // With the layer equal to the 16 x 16 clip, its pixels have the same layout as the
        // reference canvases and can be compared whole.
        ASSERT_EQ(created->layer.width * created->layer.height, 256u);
        Canvas narrow(16, 16), wide(16, 16);
        // Both references use the renderer's own SIMD level and fast path settings, so they differ
        // in precision alone.
        for (auto [canvas, precision] :
             {std::pair{&narrow, MeshPrecision::narrow}, std::pair{&wide, MeshPrecision::wide}})
            draw(*canvas, white, p.mesh.indices, p.mesh.vertices, r.simd_level,
                 r.rectangle_fast_path, r.triangle_fast_paths, precision);
        // If both precisions gave the same pixels, the comparison below would pass whichever one
        // had been chosen.
        ASSERT_NE(narrow.pixels, wide.pixels); // the colours interpolate differently
        EXPECT_EQ(created->layer.pixels,
                  (c.precision == MeshPrecision::wide ? wide : narrow).pixels);
    }
}

TEST(RasterPrimitive, WindingContentHashAndIdentity) {
    ClippedPrimitive p;
    p.mesh.indices = {0, 1, 2};
    p.mesh.vertices = {vertex(0, 0, 0xffffffff), vertex(0, 1, 0xffffffff),
                       vertex(1, 0, 0xffffffff)};
    // The edges from vertex 0 are (0, 1) and (1, 0), whose cross product is -1, so the last two
    // indices are swapped. The second mesh gives +1 and keeps its order.
    EXPECT_EQ(prepare_mesh(p, 1.0f, false).first.indices, (std::vector<std::uint32_t>{0, 2, 1}));
    p.mesh.vertices = {vertex(0, 0, 0xffffffff), vertex(1, 0, 0xffffffff),
                       vertex(0, 1, 0xffffffff)};
    auto [mesh, bounds] = prepare_mesh(p, 1.0f, false);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    const VisibleRect rect{0, 0, 1, 1};
    const PrimitiveIdentity id = identify_primitive(mesh, rect, 0, 0);
    // A fixed value pins the hash itself, so a change of the hashed fields or their order shows up
    // here.
    EXPECT_EQ(id.content_hash, 0xD451C4C4u);

    EXPECT_FALSE(identity_equal(id, identify_primitive(mesh, rect, 1, 0)));
    EXPECT_TRUE(identity_equal(id, identify_primitive(mesh, rect, 0, 0)));
    // The hash covers vertices that an index reaches, but identity_equal must also tell apart
    // meshes that differ elsewhere. Equal hashes alone are therefore not enough to call two
    // primitives the same.
    PreparedMesh extra = mesh;
    extra.vertices.push_back(vertex(5, 5, 0));
    PreparedMesh extra_changed = extra;
    extra_changed.vertices.back().x = 6;
    const PrimitiveIdentity a = identify_primitive(extra, rect, 0, 0);
    const PrimitiveIdentity b = identify_primitive(extra_changed, rect, 0, 0);
    EXPECT_EQ(a.content_hash, b.content_hash); // no index names the changed vertex
    EXPECT_FALSE(identity_equal(a, b));
}

TEST(RasterPrimitive, TilesOfALayer) {
    const auto tiles = [](std::uint64_t column) {
        PrimitiveLayer layer = new_primitive_layer(60, 0, 10, 2, 0);
        // The layer starts at x = 60, so column 3 is canvas x 63 in tile 0 and column 4 is x 64 in
        // tile 1. The value 1 has zero alpha and still counts, because source-over adds colour
        // even without alpha.
        layer.pixels[column] = 1;
        collect_layer_tiles(layer, 4, 4);
        return layer.tiles;
    };
    using Tiles = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
    EXPECT_EQ(tiles(3), (Tiles{{0, 0}}));
    EXPECT_EQ(tiles(4), (Tiles{{1, 0}}));
    PrimitiveLayer empty = new_primitive_layer(60, 0, 10, 2, 0);
    collect_layer_tiles(empty, 4, 4);
    EXPECT_TRUE(empty.tiles.empty());
}

TEST(RasterFrame, SameListTwiceDrawsNothingNew) {
    Frame f(128, 64);
    const std::vector<ClippedPrimitive> list = {rect(0, 0, 128, 64, rgba(10, 10, 10, 255)),
                                                rect(70, 10, 90, 30, rgba(200, 0, 0, 255))};
    TextureDelta delta;
    delta.set.push_back(white_entry());
    f.run(list, delta);
    EXPECT_EQ(f.renderer.new_layers, 2u);
    EXPECT_TRUE(f.renderer.canvas_resized);
    const auto canvas = f.renderer.canvas;
    // Wiping the target shows that the second frame really writes the unchanged canvas out again,
    // instead of the old pixels just having stayed there.
    f.target.pixels.assign(f.target.pixels.size(), 0);
    f.run(list);
    EXPECT_EQ(f.renderer.new_layers, 0u);
    EXPECT_FALSE(f.renderer.canvas_resized);
    EXPECT_EQ(f.flags(), (std::vector<std::uint8_t>{tile_covered, tile_covered}));
    EXPECT_EQ(f.renderer.canvas, canvas);
    EXPECT_EQ(f.target.pixels, canvas); // presented again
}

TEST(RasterFrame, TheButtonExample) {
    Frame f(128, 64);
    TextureDelta delta;
    delta.set.push_back(white_entry());
    f.run({rect(0, 0, 128, 64, rgba(10, 10, 10, 255)), rect(70, 10, 90, 30, rgba(200, 0, 0, 255))},
          delta);
    // Only the small rectangle changes colour. It spans x 70 to 90, so the right tile alone turns
    // dirty, and the cache stays at two layers because the old one is dropped.
    f.run({rect(0, 0, 128, 64, rgba(10, 10, 10, 255)), rect(70, 10, 90, 30, rgba(0, 200, 0, 255))});
    EXPECT_EQ(f.renderer.new_layers, 1u);
    EXPECT_EQ(f.flags(), (std::vector<std::uint8_t>{tile_covered, tile_covered | tile_dirty}));
    EXPECT_EQ(f.renderer.layer_cache.size(), 2u);
    EXPECT_EQ(f.target.at(80, 20), rgba(0, 200, 0, 255));
    EXPECT_EQ(f.target.at(100, 50), rgba(10, 10, 10, 255));
}

TEST(RasterFrame, InsertingAtTheFrontRelayersEverything) {
    Frame f(128, 64);
    TextureDelta delta;
    delta.set.push_back(white_entry());
    const auto a = rect(0, 0, 20, 20, rgba(1, 0, 0, 255));
    const auto b = rect(70, 0, 90, 20, rgba(2, 0, 0, 255));
    f.run({a, b}, delta);
    // A primitive's place in the list is part of its identity: a and b move from places 0 and 1 to
    // 1 and 2, so neither finds its old layer.
    f.run({rect(30, 30, 40, 40, rgba(3, 0, 0, 255)), a, b});
    EXPECT_EQ(f.renderer.new_layers, 3u);
    EXPECT_EQ(f.renderer.layer_cache.size(), 3u);
    EXPECT_EQ(f.flags(),
              (std::vector<std::uint8_t>{tile_covered | tile_dirty, tile_covered | tile_dirty}));
}

TEST(RasterFrame, TextureChangesRelayerTheirUsers) {
    Frame f(128, 64);
    const TextureKey other{1, 7};
    TextureDelta delta;
    delta.set = {white_entry(), white_entry(other, rgba(0, 0, 255, 255))};
    const std::vector<ClippedPrimitive> list = {rect(0, 0, 20, 20, 0xffffffff),
                                                rect(70, 0, 90, 20, 0xffffffff, other)};
    f.run(list, delta);
    EXPECT_EQ(f.target.at(80, 10), rgba(0, 0, 255, 255));
    TextureDelta change;
    change.set = {white_entry(other, rgba(0, 255, 0, 255))};
    // The list is unchanged, yet the layer that uses the changed texture must be drawn again,
    // while the white one comes from the cache.
    f.run(list, change);
    EXPECT_EQ(f.renderer.new_layers, 1u);
    EXPECT_EQ(f.target.at(80, 10), rgba(0, 255, 0, 255));
    // A texture freed in a frame is still drawn by it, then gone.
    TextureDelta free_it;
    free_it.set = {white_entry(other, rgba(255, 0, 0, 255))};
    // Setting and freeing in one delta shows the order: sets apply before drawing, frees after it.
    free_it.free = {other};
    f.run(list, free_it);
    EXPECT_EQ(f.target.at(80, 10), rgba(255, 0, 0, 255));
    EXPECT_FALSE(f.renderer.textures.contains(other));
    EXPECT_FALSE(f.renderer.texture_generations.contains(other));
}

TEST(RasterFrame, AVanishedLayerLeavesTheTargetAlone) {
    Frame f(128, 64);
    TextureDelta delta;
    delta.set.push_back(white_entry());
    f.run({rect(0, 0, 20, 20, rgba(1, 2, 3, 255)), rect(70, 0, 90, 20, rgba(4, 5, 6, 255))}, delta);
    // The right tile has lost its one layer. It is still flagged for this frame so that its canvas
    // pixels are cleared, and the next identical frame leaves its flag at 0.
    f.run({rect(0, 0, 20, 20, rgba(1, 2, 3, 255))});
    EXPECT_EQ(f.flags(), (std::vector<std::uint8_t>{tile_covered, tile_covered | tile_dirty}));
    EXPECT_EQ(f.renderer.canvas[10 * 128 + 80], 0u);
    EXPECT_EQ(f.target.at(80, 10), rgba(4, 5, 6, 255)); // the target keeps what it had
    f.run({rect(0, 0, 20, 20, rgba(1, 2, 3, 255))});
    EXPECT_EQ(f.flags(), (std::vector<std::uint8_t>{tile_covered, 0}));
}

TEST(RasterFrame, ResizeAndOrdering) {
    Frame f(65, 1);
    TextureDelta delta;
    delta.set.push_back(white_entry());
    f.run({rect(0, 0, 65, 1, rgba(1, 1, 1, 255))}, delta);
    EXPECT_EQ(f.renderer.tiles_across, 2u);
    EXPECT_EQ(f.target.at(64, 0), rgba(1, 1, 1, 255));

    Frame g(64, 64);
    // The later primitive lies on top: blue 200 keeps 127/255 of itself, about 100, beneath the
    // added red 100. The delta is passed again because this renderer has its own textures.
    g.run({rect(0, 0, 64, 64, rgba(0, 0, 200, 255)), rect(0, 0, 64, 64, rgba(100, 0, 0, 128))},
          delta);
    EXPECT_EQ(g.target.at(5, 5), over(rgba(100, 0, 0, 128), rgba(0, 0, 200, 255)));
    Canvas bigger(96, 64);
    ASSERT_TRUE(rasterize_frame(g.renderer, bigger.surface(),
                                std::vector{rect(0, 0, 96, 64, rgba(0, 0, 200, 255))}, {}, 1.0f));
    EXPECT_TRUE(g.renderer.canvas_resized);
    EXPECT_EQ(g.renderer.new_layers, 1u);
    EXPECT_EQ(bigger.at(90, 5), rgba(0, 0, 200, 255));
}

TEST(RasterFrame, RefusesZeroSizesAndScales) {
    RasterRenderer r = new_raster_renderer(false);
    const auto refused = [&](std::uint64_t w, std::uint64_t h, float s) {
        const auto done = run_tile_pipeline(r, w, h, {}, {}, s);
        return done ? std::string("ok") : done.error().message();
    };
    EXPECT_EQ(refused(0, 4, 1), "assertion failed: width > 0");
    EXPECT_EQ(refused(4, 0, 1), "assertion failed: height > 0");
    EXPECT_EQ(refused(4, 4, 0), "assertion failed: pixels_per_point > 0.0");
    // A comparison with not-a-number is false, so the check for a scale above zero refuses it as
    // well.
    EXPECT_EQ(refused(4, 4, std::numeric_limits<float>::quiet_NaN()),
              "assertion failed: pixels_per_point > 0.0");
    EXPECT_EQ(refused(4, 4, 1), "ok");
}

TEST(RasterFrame, SwappedRendererWritesBlueGreenRedAlpha) {
    Frame f(8, 8);
    // The byte order is fixed when a renderer is made, so the replacement must come before the
    // first run; textures uploaded earlier would go with the old renderer.
    f.renderer = new_raster_renderer(true);
    TextureDelta delta;
    delta.set.push_back(white_entry());
    f.run({rect(0, 0, 8, 8, rgba(255, 0, 0, 255))}, delta);
    EXPECT_EQ(f.target.at(3, 3), 0xffff0000u);
}

} // namespace
