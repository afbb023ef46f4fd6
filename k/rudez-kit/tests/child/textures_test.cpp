/*
 * Checks the texture store and the step that turns a frame's draw lists into meshes for the
 * rasteriser. Uploads, drawn pictures and dropped handles queue up in the store as set and free
 * entries until take_delta() hands them over and empties the queue. A test that looks at a
 * picture's entry therefore takes the earlier uploads out first. Pixels are 32-bit values with red
 * in the lowest byte and alpha in the highest.
 */
#include "child/textures.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace rudez::child {
namespace {

TEST(RasterTextureStore, UploadsAndDropsBecomeSetAndFreeEntries) {
    RasterTextureStore store;
    // Two pixels of four bytes each, in the order red, green, blue, alpha. The refused 3 x 1
    // upload would need 12 bytes.
    const std::vector<std::uint8_t> rgba = {0x10, 0x20, 0x30, 0x80, 1, 2, 3, 4};
    TextureHandle first = store.upload("a", 2, 1, rgba, TextureOptions{false, true, false});
    TextureHandle second = store.upload("b", 2, 1, rgba, {});
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->id(), second->id());
    EXPECT_EQ(store.upload("bad", 3, 1, rgba, {}), nullptr); // wrong byte count

    raster::TextureDelta delta = store.take_delta();
    ASSERT_EQ(delta.set.size(), 2u);
    EXPECT_EQ(delta.set[0].key, (raster::TextureKey{1, first->id()}));
    // The bytes 10 20 30 80 become 0x80302010. The colours are not scaled by the alpha of 0x80, so
    // an upload is taken as it is.
    EXPECT_EQ(delta.set[0].pixels, (std::vector<std::uint32_t>{0x80302010u, 0x04030201u}));
    EXPECT_EQ(delta.set[0].settings.magnification, raster::TextureFilter::nearest);
    EXPECT_EQ(delta.set[0].settings.wrap, raster::TextureWrap::repeat);
    EXPECT_TRUE(delta.free.empty());

    // Copied now because the handle is null after the reset, while the free entry must still name
    // this id.
    const std::uint64_t id = first->id();
    first.reset();
    delta = store.take_delta();
    EXPECT_TRUE(delta.set.empty());
    EXPECT_EQ(delta.free, (std::vector<raster::TextureKey>{{1, id}}));
    EXPECT_TRUE(store.take_delta().free.empty());
}

// A texture with no pixels along either side is refused, whatever the other side: the
// rasteriser is never handed an empty image.
TEST(RasterTextureStore, ATextureWithAnEmptySideIsRefused) {
    RasterTextureStore store;
    const std::vector<std::uint8_t> none;
    // An empty vector has exactly the bytes that 0 x 5 or 5 x 0 needs, so the byte count alone
    // would let those sizes through.
    for (const auto& [width, height] :
         {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}, std::pair{-1, 4}, std::pair{4, -1}})
        EXPECT_EQ(store.upload("empty", width, height, none, {}), nullptr)
            << width << " x " << height;
    EXPECT_TRUE(store.take_delta().set.empty());
}

TEST(FramePrimitives, OneMeshPerCommandWithItsOwnVerticesPremultiplied) {
    FrameOutput output;
    DrawList list;
    // The x of each vertex is its index, which shows later which vertices a mesh took. The first
    // three are opaque red, the others white at half alpha.
    for (int i = 0; i < 6; ++i)
        list.vertices.push_back(
            Vertex{{float(i), 0.0f}, {0.0f, 0.0f}, i < 3 ? 0xFF0000FFu : 0x80FFFFFFu});
    list.indices = {0, 1, 2, 0, 1, 2};
    // After the clip rectangle come the texture, the first index, the number of indices and an
    // offset added to each index. The second command reads indices 0, 1, 2 and adds 3, so it draws
    // vertices 3 to 5. The third would need indices 3 to 8 where the list ends at 5, so it yields
    // no mesh.
    list.commands.push_back(DrawCommand{{{0, 0}, {10, 10}}, 7, 0, 3, 0});
    list.commands.push_back(DrawCommand{{{1, 2}, {3, 4}}, 8, 3, 3, 3}); // second triangle
    list.commands.push_back(DrawCommand{{{0, 0}, {1, 1}}, 8, 3, 6, 0}); // past the indices
    output.lists.push_back(list);

    const auto primitives = primitives_of(output);
    ASSERT_EQ(primitives.size(), 2u);
    EXPECT_EQ(primitives[0].mesh.texture, (raster::TextureKey{1, 7}));
    EXPECT_EQ(primitives[0].mesh.vertices[0].colour, 0xFF0000FFu);
    const raster::Mesh& second = primitives[1].mesh;
    // The mesh carries just its own three vertices, so the indices count from 0 again.
    EXPECT_EQ(second.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    ASSERT_EQ(second.vertices.size(), 3u);
    EXPECT_FLOAT_EQ(second.vertices[0].x, 3.0f);
    EXPECT_EQ(second.vertices[0].colour, 0x80808080u); // white at half alpha, premultiplied
    EXPECT_FLOAT_EQ(primitives[1].clip.min_y, 2.0f);
    EXPECT_FLOAT_EQ(primitives[1].clip.max_x, 3.0f);
}

TEST(RasterTextureStore, PicturesAreDrawnWithTheTexturesTheyUse) {
    RasterTextureStore store;
    const std::vector<std::uint8_t> red = {0xFF, 0x00, 0x00, 0xFF};
    const TextureHandle texture = store.upload("red", 1, 1, red, {});
    // A textured quad over the points [10, 12] × [20, 22].
    DrawList list;
    // Two triangles share the diagonal from corner 0 to corner 2. The texture coordinates point at
    // the middle of the one-pixel texture, so the whole quad has its colour.
    const auto quad = [&](float x0, float y0, float x1, float y1, std::uint32_t colour) {
        const auto base = static_cast<std::uint16_t>(list.vertices.size());
        for (const Vec2 p : {Vec2{x0, y0}, Vec2{x1, y0}, Vec2{x1, y1}, Vec2{x0, y1}})
            list.vertices.push_back(Vertex{p, {0.5f, 0.5f}, colour});
        for (const int i : {0, 1, 2, 0, 2, 3})
            list.indices.push_back(static_cast<std::uint16_t>(base + i));
    };
    quad(10, 20, 12, 22, 0xFFFFFFFFu);
    list.commands.push_back(DrawCommand{{{0, 0}, {100, 100}}, texture->id(), 0, 6, 0});
    store.take_delta();

    struct Case {
        float pixels_per_point;
        std::vector<std::uint32_t> want; // 4 × 2 pixels, rows top down
    };
    constexpr std::uint32_t r = 0xFF0000FFu, o = 0;
    for (const Case& c :
         {Case{1.0f, {r, r, o, o, r, r, o, o}}, Case{2.0f, {r, r, r, r, r, r, r, r}}}) {
        // The picture starts at point (10, 20). At one pixel per point its four columns span x 10
        // to 14, and the quad, which ends at 12, fills the left two. At two pixels per point they
        // span 10 to 12, and the quad covers everything.
        const TextureHandle picture =
            store.draw_picture(4, 2, {10.0f, 20.0f}, c.pixels_per_point, list);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width(), 4);
        const raster::TextureDelta delta = store.take_delta();
        // The first picture's handle is dropped at the end of its round, but that adds a free
        // entry to the next delta, not a set entry.
        ASSERT_EQ(delta.set.size(), 1u);
        EXPECT_EQ(delta.set[0].key, (raster::TextureKey{1, picture->id()}));
        EXPECT_EQ(delta.set[0].pixels, c.want) << c.pixels_per_point;
        EXPECT_EQ(delta.set[0].settings.magnification, raster::TextureFilter::nearest);
    }
    EXPECT_EQ(store.draw_picture(0, 2, {}, 1.0f, list), nullptr);
}

TEST(RasterTextureStore, APictureSendsEachTextureItUsesOnceAndSkipsUnknownOnes) {
    RasterTextureStore store;
    const std::vector<std::uint8_t> red = {0xFF, 0x00, 0x00, 0xFF};
    const std::vector<std::uint8_t> blue = {0x00, 0x00, 0xFF, 0xFF};
    const TextureHandle first = store.upload("red", 1, 1, red, {});
    const TextureHandle second = store.upload("blue", 1, 1, blue, {});
    store.take_delta();
    // One quad per pixel of a 4 × 1 picture: red, blue, red, and one in a texture the store
    // does not hold (it stays clear).
    DrawList list;
    // Each quad gets its own command, starting at its own first index. The third quad, for
    // example, has base 8 and offset 12; its indices already include the base, so the command's
    // vertex offset stays 0.
    const auto quad = [&](float x0, std::uint64_t texture) {
        const auto base = static_cast<std::uint16_t>(list.vertices.size());
        const auto offset = static_cast<std::uint32_t>(list.indices.size());
        for (const Vec2 p : {Vec2{x0, 0}, Vec2{x0 + 1, 0}, Vec2{x0 + 1, 1}, Vec2{x0, 1}})
            list.vertices.push_back(Vertex{p, {0.5f, 0.5f}, 0xFFFFFFFFu});
        for (const int i : {0, 1, 2, 0, 2, 3})
            list.indices.push_back(static_cast<std::uint16_t>(base + i));
        list.commands.push_back(DrawCommand{{{0, 0}, {4, 1}}, texture, offset, 6, 0});
    };
    quad(0, first->id());
    quad(1, second->id());
    quad(2, first->id());
    quad(3, second->id() + 100);
    const TextureHandle picture = store.draw_picture(4, 1, {0.0f, 0.0f}, 1.0f, list);
    ASSERT_NE(picture, nullptr);
    const raster::TextureDelta delta = store.take_delta();
    // Drawing with the two uploaded textures does not queue them again; the picture is the sole
    // new entry.
    ASSERT_EQ(delta.set.size(), 1u);
    constexpr std::uint32_t r = 0xFF0000FFu, b = 0xFFFF0000u;
    EXPECT_EQ(delta.set[0].pixels, (std::vector<std::uint32_t>{r, b, r, 0}));
}

} // namespace
} // namespace rudez::child
