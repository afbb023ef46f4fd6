// Pictures: made once per rectangle, density and version, placed on whole pixels, and drawn
// straight into the frame where the store cannot make them.

#include "rudez/ui/harness.hpp"
#include "rudez/ui/picture.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace rudez {
namespace {

// Twenty small squares: far more vertices than the one textured rectangle of a picture.
void squares(const Painter& p) {
    for (int i = 0; i < 20; ++i)
        p.circle_filled({10.0f + 3.0f * float(i), 20.0f}, 1.0f, Color32::hex(0x336699));
}

TEST(Picture, MadeOncePerRectangleDensityAndVersion) {
    Harness h{{200.0f, 100.0f}};
    Rect rect{{10.2f, 10.0f}, {80.7f, 30.5f}};
    std::uint64_t version = 1;
    const auto frame = [&] {
        return h.frame({}, [&](Ui& ui) {
            paint_picture(ui.ctx(), ui.painter(), Id::make("squares"), rect, version, squares);
        });
    };
    frame();
    const int first = h.textures().pictures();
    EXPECT_GE(first, 1);
    const FrameOutput out = frame();
    EXPECT_EQ(h.textures().pictures(), first);
    EXPECT_EQ(out.vertex_count(), 4u); // one textured rectangle
    ASSERT_FALSE(out.lists.empty());
    // On whole pixels, covering the rectangle.
    const Vertex& corner = out.lists.back().vertices.front();
    EXPECT_FLOAT_EQ(corner.pos.x, 10.0f);
    EXPECT_FLOAT_EQ(corner.pos.y, 10.0f);

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    for (const Change& c :
         {Change{"version", [&] { version = 2; }}, Change{"rectangle", [&] { rect.max.x += 5.0f; }},
          Change{"density", [&] { h.set_pixels_per_point(1.5f); }}}) {
        const int before = h.textures().pictures();
        c.apply();
        frame();
        frame();
        EXPECT_GE(h.textures().pictures(), before + 1) << c.what;
    }
    // At 1.5 pixels a point 10.2 points is pixel 15.3: the corner lands on pixel 15, which
    // is 10 points again.
    const FrameOutput dense = frame();
    bool corner_found = false;
    for (const DrawList& list : dense.lists)
        for (const Vertex& v : list.vertices)
            corner_found = corner_found || (v.pos.x * 1.5f == 15.0f && v.pos.y * 1.5f == 15.0f);
    EXPECT_TRUE(corner_found);
}

// A picture is a texture, and textures have a largest side: a rectangle wider or taller than
// 8192 pixels (on whole pixels: 8192 points from x = 0.5 is 8193) is drawn straight into the
// frame instead, each time.
TEST(Picture, TooWideOrTooTallIsDrawnItself) {
    for (const Rect rect :
         {Rect{{0.0f, 0.0f}, {8193.0f, 20.0f}}, Rect{{0.0f, 0.0f}, {20.0f, 8193.0f}},
          Rect{{0.5f, 0.0f}, {8192.5f, 20.0f}}}) {
        Harness h{{200.0f, 100.0f}};
        FrameOutput out;
        for (int i = 0; i < 2; ++i)
            out = h.frame({}, [&](Ui& ui) {
                paint_picture(ui.ctx(), ui.painter(), Id::make("squares"), rect, 0, squares);
            });
        EXPECT_EQ(h.textures().pictures(), 0) << rect.width() << " x " << rect.height();
        EXPECT_GT(out.vertex_count(), 100u);
    }
    // 8192 pixels exactly still make a picture.
    Harness h{{200.0f, 100.0f}};
    h.frame({}, [&](Ui& ui) {
        paint_picture(ui.ctx(), ui.painter(), Id::make("squares"), {{0.0f, 0.0f}, {8192.0f, 20.0f}},
                      0, squares);
    });
    EXPECT_EQ(h.textures().pictures(), 1);
}

// The test store makes no picture of no pixels.
TEST(Picture, TheMemoryStoreRefusesAnEmptyPicture) {
    MemoryTextureStore store;
    const DrawList list;
    EXPECT_EQ(store.draw_picture(0, 10, {}, 1.0f, list), nullptr);
    EXPECT_EQ(store.draw_picture(10, 0, {}, 1.0f, list), nullptr);
    EXPECT_EQ(store.pictures(), 0);
    EXPECT_NE(store.draw_picture(1, 1, {}, 1.0f, list), nullptr);
    EXPECT_EQ(store.pictures(), 1);
}

class NoPictures final : public TextureStore {
public:
    TextureHandle upload(const std::string& name, int width, int height,
                         std::span<const std::uint8_t> pixels, TextureOptions options) override {
        return memory.upload(name, width, height, pixels, options);
    }
    MemoryTextureStore memory;
};

TEST(Picture, WithoutPicturesTheContentIsDrawnItself) {
    Context ctx(std::make_shared<NoPictures>());
    RawInput raw;
    raw.screen_size = {200.0f, 100.0f};
    std::size_t vertices = 0;
    for (int i = 0; i < 2; ++i) {
        raw.time += 1.0 / 60.0;
        vertices = ctx.run(raw,
                           [&](Ui& ui) {
                               paint_picture(ui.ctx(), ui.painter(), Id::make("squares"),
                                             {{0, 0}, {100, 40}}, 0, squares);
                           })
                       .vertex_count();
    }
    EXPECT_GT(vertices, 100u);
}

} // namespace
} // namespace rudez
