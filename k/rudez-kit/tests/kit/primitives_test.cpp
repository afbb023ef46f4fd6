/*
 * Checks how images are decoded, shrunk, uploaded and cut into cells, using PNG files encoded in
 * memory instead of fixtures. A spec becomes PNG bytes through libpng, and those bytes go to the
 * decoder, to an atlas or to the product mark loader, while plain filled images feed the tests of
 * prints. Tests that need textures run them through a harness, whose context holds the textures
 * and whose upload counter shows when a cached one was reused. The last test covers a companion
 * window's state, which must give up its texture when it is reset.
 */
#include "rudez/primitives/atlas.hpp"
#include "rudez/shell/companion.hpp"
#include "rudez/ui/harness.hpp"

#include <png.h>

#include <gtest/gtest.h>

#include <cmath>

namespace rudez {
namespace {

struct PngSpec {
    int width = 4;
    int height = 4;
    int colour = PNG_COLOR_TYPE_RGBA;
    int depth = 8;
    bool interlaced = false;
    // Where an acTL chunk (the mark of an animated PNG) is written: 0 nowhere, 1 before the
    // image data, 2 after it.
    int animation_mark = 0;
};

/// A PNG whose pixel (x, y) has every 8-bit sample equal to (x + y) & 0xFF (alpha 128).
std::vector<std::uint8_t> make_png(const PngSpec& s) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here. The caller then gets an empty vector, so tests
    // that expect a refusal must first check that there are bytes.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            // The callback captures nothing, since libpng takes a plain function pointer; it
            // reaches `out` through the io pointer registered with it.
            auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height),
                 s.depth, s.colour, s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Writes the signature and the header chunks. An acTL chunk written next therefore lies before
    // the first image data.
    png_write_info(png, info);
    const png_byte actl[8] = {0, 0, 0, 2, 0, 0, 0, 0}; // two frames, played forever
    const auto mark = [&] {
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("acTL"), actl, 8);
    };
    if (s.animation_mark == 1)
        mark();
    const int channels = png_get_channels(png, info);
    const std::size_t row_bytes = static_cast<std::size_t>(s.width) * channels * (s.depth / 8);
    std::vector<std::uint8_t> row(row_bytes);
    // 7 passes for Adam7, otherwise 1. libpng expects the full set of full-width rows in each pass
    // and picks out the pixels that belong to it, so the loop below does not depend on the pass.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x)
                for (int c = 0; c < channels; ++c)
                    for (int b = 0; b < s.depth / 8; ++b)
                        row[((static_cast<std::size_t>(x) * channels + c) * (s.depth / 8)) + b] =
                            static_cast<std::uint8_t>(c == 3 ? 128 : (x + y) & 0xFF);
            png_write_row(png, row.data());
        }
    if (s.animation_mark == 2)
        mark();
    png_write_end(png, nullptr);
    // An error takes the branch above, so the success path has to free the structs itself.
    png_destroy_write_struct(&png, &info);
    return out;
}

// Every byte is 200, alpha included: the tests that use it look at sizes and textures, not at
// colours.
RgbaImage solid(int w, int h) {
    RgbaImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 200)};
    return image;
}

// The factor is source pixels per point over context pixels per point, and the image is halved
// while the factor is at least 1.65. For 2.56 one halving leaves 1.28, so the level is 1; for
// 10.24 the steps are 5.12, 2.56 and 1.28, so it is 3. A NaN or infinite factor keeps level 0.
TEST(Prints, LevelFollowsTheDrawingScale) {
    const Print wide = make_print("wide", 1, solid(1024, 8));
    const struct {
        const char* name;
        float source_ppp, context_ppp;
        int level;
    } cases[] = {
        {"200 points wide at 2 px/pt: factor 2.56", 1024.0f / 200.0f, 2.0f, 1},
        {"100 points wide at 1 px/pt: factor 10.24", 1024.0f / 100.0f, 1.0f, 3},
        {"exactly the threshold halves", 1.65f, 1.0f, 1},
        {"just below keeps", std::nextafter(1.65f, 0.0f), 1.0f, 0},
        {"NaN keeps", std::nanf(""), 1.0f, 0},
        {"infinite keeps", INFINITY, 1.0f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(print_level(wide, c.source_ppp, c.context_ppp), c.level) << c.name;
    EXPECT_EQ(print_image(wide, 1)->width, 512);
    EXPECT_EQ(print_image(wide, 3)->width, 128);
    // 1023 cannot be halved evenly, so the level stays 0 although the factor is 10.
    EXPECT_EQ(print_level(make_print("odd", 1, solid(1023, 8)), 10.0f, 1.0f), 0);
    // 6 × 6 halves to 3 × 3, which is odd: it stops there.
    EXPECT_EQ(print_level(make_print("six", 1, solid(6, 6)), 100.0f, 1.0f), 1);
}

TEST(Prints, HalvingIsTheRoundedMean) {
    // Four RGBA pixels, chosen so that rounding shows: a truncating mean would give 2, 0, 127 and
    // 254 instead of the values expected below.
    RgbaImage image{2, 2, {1, 0, 255, 255, 2, 0, 255, 255, 3, 1, 0, 255, 4, 1, 0, 254}};
    const auto half = print_image(make_print("mean", 7, image), 1);
    ASSERT_EQ(half->width, 1);
    // (1+2+3+4+2)/4 = 3, (0+0+1+1+2)/4 = 1, (255+255+0+0+2)/4 = 128, (255×3+254+2)/4 = 255.
    EXPECT_EQ(half->pixels, (std::vector<std::uint8_t>{3, 1, 128, 255}));
}

TEST(Prints, TexturesAreUploadedOncePerLevelAndContext) {
    Harness h;
    const Print print = make_print("panel", 42, solid(64, 64));
    h.frame({}, [](Ui&) {});
    const TextureHandle a = print_texture(print, h.ctx(), 1.0f);
    // 1.2 is below the 1.65 threshold, so it picks level 0 as 1.0 does and must return the very
    // same handle.
    const TextureHandle b = print_texture(print, h.ctx(), 1.2f);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->width(), 64);
    const int before = h.textures().uploads();
    // Factor 4 halves to 2 and then to 1, which is level 2: 64 / 4 = 16 pixels wide, and one new
    // upload.
    EXPECT_EQ(print_texture(print, h.ctx(), 4.0f)->width(), 16);
    EXPECT_EQ(h.textures().uploads(), before + 1);
    Harness other;
    EXPECT_NE(print_texture(print, other.ctx(), 1.0f), nullptr); // another context uploads its own
    EXPECT_EQ(other.textures().uploads() > 0, true);
}

// Pairs each PNG with an optional row limit and the expected verdict. A limit is accepted from 1
// up to the image height, and only for an image that is neither interlaced nor animated; Adam7
// spreads the rows over several passes, so the first rows are not complete early in the data. 4096
// × 1025 is refused for its 4,198,400 pixels, as its width alone is allowed.
TEST(Png, WhatIsDecoded) {
    const struct {
        const char* name;
        PngSpec spec;
        std::optional<std::uint32_t> rows;
        bool accepted;
    } cases[] = {
        {"RGBA", {}, std::nullopt, true},
        {"RGB", {4, 4, PNG_COLOR_TYPE_RGB}, std::nullopt, true},
        {"16-bit", {4, 4, PNG_COLOR_TYPE_RGBA, 16}, std::nullopt, false},
        {"greyscale", {4, 4, PNG_COLOR_TYPE_GRAY}, std::nullopt, false},
        {"grey with alpha", {4, 4, PNG_COLOR_TYPE_GRAY_ALPHA}, std::nullopt, false},
        {"4096 wide", {4096, 1}, std::nullopt, true},
        {"4097 wide", {4097, 1}, std::nullopt, false},
        {"too many pixels", {4096, 1025}, std::nullopt, false},
        {"interlaced", {8, 8, PNG_COLOR_TYPE_RGBA, 8, true}, std::nullopt, true},
        {"row limit", {8, 8}, 3, true},
        {"row limit of all rows", {8, 8}, 8, true},
        {"row limit 0", {8, 8}, 0, false},
        {"row limit past the end", {8, 8}, 9, false},
        {"row limit on an interlaced image", {8, 8, PNG_COLOR_TYPE_RGBA, 8, true}, 3, false},
        {"animated", {8, 8, PNG_COLOR_TYPE_RGBA, 8, false, 1}, std::nullopt, true},
        {"row limit on an animated image", {8, 8, PNG_COLOR_TYPE_RGBA, 8, false, 1}, 3, false},
        // A mark after the image data does not make an animation.
        {"row limit, acTL after the data", {8, 8, PNG_COLOR_TYPE_RGBA, 8, false, 2}, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto png = make_png(c.spec);
        // Without this a failed encoding would pass for a correct refusal in the cases that expect
        // one.
        ASSERT_FALSE(png.empty());
        const auto image = decode_png(png, c.rows);
        ASSERT_EQ(image.has_value(), c.accepted);
        if (!image)
            continue;
        EXPECT_EQ(image->width, c.spec.width);
        // With a limit the decoded image is only that many rows high: 8 × 8 limited to 3 gives 8 ×
        // 3, thus 96 bytes.
        EXPECT_EQ(image->height, c.rows ? static_cast<int>(*c.rows) : c.spec.height);
        EXPECT_EQ(image->pixels.size(), static_cast<std::size_t>(image->width) * image->height * 4);
    }
    const auto rgba = decode_png(make_png({}));
    // Pixel (3, 2): samples 5 with alpha 128 → premultiplied (5 × 128 + 127) / 255 = 3.
    EXPECT_EQ(rgba->pixels[(2 * 4 + 3) * 4], 3);
    // Alpha itself is not scaled.
    EXPECT_EQ(rgba->pixels[(2 * 4 + 3) * 4 + 3], 128);
    const auto rgb = decode_png(make_png({4, 4, PNG_COLOR_TYPE_RGB}));
    // With alpha 255 premultiplying changes nothing, so the sample x + y = 5 comes through as it
    // is.
    EXPECT_EQ(rgb->pixels[(2 * 4 + 3) * 4], 5);
    EXPECT_EQ(rgb->pixels[(2 * 4 + 3) * 4 + 3], 255); // made opaque
    const auto whole = make_png({8, 8});
    const std::vector<std::uint8_t> truncated(whole.begin(), whole.begin() + whole.size() / 2);
    EXPECT_FALSE(decode_png(truncated));
    // Shorter than the 8-byte PNG signature.
    EXPECT_FALSE(decode_png(std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(Atlases, CellCoordinates) {
    const auto png = make_png({64, 32});
    const Atlas atlas(png, "caps", std::nullopt, 4, 2);
    Harness h;
    h.frame({}, [](Ui&) {});
    // Cells are counted along the rows: 5 in a 4 × 2 atlas is column 1, row 1. Each cell is 16 ×
    // 16 pixels, so it spans 16 to 32 both ways, and the inset of 1 narrows that to 17 to 31. The
    // result is divided by the image size.
    const auto cell = atlas_cell_uv(atlas, h.ctx(), 5, 1.0f, 1.0f);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->uv, (Rect{{17.0f / 64.0f, 17.0f / 32.0f}, {31.0f / 64.0f, 31.0f / 32.0f}}));
    EXPECT_EQ(cell->texture->width(), 64);
    const struct {
        const char* name;
        std::uint32_t cell;
        float inset;
    } refused[] = {
        {"index 8 of 4 × 2", 8, 0.0f},
        {"inset of half a cell side", 0, 8.0f},
        {"negative inset", 0, -1.0f},
        {"NaN inset", 0, std::nanf("")},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(atlas_cell_uv(atlas, h.ctx(), r.cell, r.inset, 1.0f)) << r.name;
    // The last valid index, with an inset just under half the side of 16: 0.2 of a pixel is left.
    EXPECT_TRUE(atlas_cell_uv(atlas, h.ctx(), 7, 7.9f, 1.0f));
    // At a small scale the texture is a halved level, the coordinates the same.
    const auto small = atlas_cell_uv(atlas, h.ctx(), 5, 1.0f, 2.0f);
    // Scale 2 is over the threshold, so one halving turns 64 into 32. The coordinates are
    // fractions of the image and hold for each level.
    EXPECT_EQ(small->texture->width(), 32);
    EXPECT_EQ(small->uv, cell->uv);

    const auto rows = make_png({16, 16});
    // The limit keeps 4 of the 16 rows, which makes a 16 × 4 strip of four square cells. Its print
    // is there without a cell being asked for first.
    const Atlas limited(rows, "strip", 4u, 4, 1);
    ASSERT_NE(limited.print(), nullptr);
    EXPECT_EQ(print_image(*limited.print(), 0)->height, 4);
    // Columns times rows is 2^32, which is 0 in 32 bits; even cell 0 must be refused.
    const Atlas overflowing(png, "huge", std::nullopt, 0x10000, 0x10000);
    EXPECT_FALSE(atlas_cell_uv(overflowing, h.ctx(), 0, 0.0f, 1.0f));
    const auto grey = make_png({8, 8, PNG_COLOR_TYPE_GRAY});
    // The decoder refuses greyscale, so the atlas has no print and its lookups come back empty.
    const Atlas refused_png(grey, "grey", std::nullopt, 1, 1);
    EXPECT_FALSE(atlas_cell_uv(refused_png, h.ctx(), 0, 0.0f, 1.0f));
    EXPECT_EQ(refused_png.print(), nullptr);
}

// A strip of cells in one row or one column, and a single-cell atlas, are whole atlases; an
// atlas without rows or columns has no cells.
TEST(Atlases, StripsAndSingleCells) {
    const auto png = make_png({64, 32});
    Harness h;
    h.frame({}, [](Ui&) {});
    const struct {
        const char* name;
        std::uint32_t columns;
        std::uint32_t rows;
        std::uint32_t cell;
        // Empty where the lookup must be refused. The cell size follows from the grid: 4 × 1 gives
        // 16 × 32 pixels and 1 × 4 gives 64 × 8, so the last cell of the column spans rows 24 to
        // 32, or 25 to 31 after the inset of 1.
        std::optional<Rect> uv;
    } cases[] = {
        {"last cell of one row", 4, 1, 3,
         Rect{{49.0f / 64.0f, 1.0f / 32.0f}, {63.0f / 64.0f, 31.0f / 32.0f}}},
        {"first cell of one row", 4, 1, 0,
         Rect{{1.0f / 64.0f, 1.0f / 32.0f}, {15.0f / 64.0f, 31.0f / 32.0f}}},
        {"past one row", 4, 1, 4, std::nullopt},
        {"last cell of one column", 1, 4, 3,
         Rect{{1.0f / 64.0f, 25.0f / 32.0f}, {63.0f / 64.0f, 31.0f / 32.0f}}},
        {"the only cell", 1, 1, 0,
         Rect{{1.0f / 64.0f, 1.0f / 32.0f}, {63.0f / 64.0f, 31.0f / 32.0f}}},
        {"no rows", 4, 0, 0, std::nullopt},
        {"no columns", 0, 4, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const Atlas atlas(png, c.name, std::nullopt, c.columns, c.rows);
        const auto cell = atlas_cell_uv(atlas, h.ctx(), c.cell, 1.0f, 1.0f);
        // Stops the test on a mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(cell.has_value(), c.uv.has_value()) << c.name;
        if (!cell)
            continue;
        EXPECT_EQ(cell->uv, *c.uv) << c.name;
        EXPECT_EQ(cell->texture->width(), 64) << c.name;
    }
}

// A mark may be 512 pixels wide but not 513, and it must be RGBA: an RGB image is refused here
// although `decode_png` accepts one.
TEST(ProductMark, SizeAndTypeAndMemory) {
    Harness h;
    h.frame({}, [](Ui&) {});
    const auto ok = make_png({512, 512});
    const auto wide = make_png({513, 512});
    const auto rgb = make_png({16, 16, PNG_COLOR_TYPE_RGB});
    EXPECT_TRUE(load_product_mark(h.ctx(), "Ostinel", ok));
    EXPECT_FALSE(load_product_mark(h.ctx(), "wide", wide));
    EXPECT_FALSE(load_product_mark(h.ctx(), "rgb", rgb));
    const int uploads = h.textures().uploads();
    // Found again by name, the refusal as well: nothing is decoded or uploaded twice.
    EXPECT_TRUE(load_product_mark(h.ctx(), "Ostinel", ok));
    // Passes the good bytes under the refused name: the answer belongs to the name, not to the
    // data.
    EXPECT_FALSE(load_product_mark(h.ctx(), "wide", ok));
    EXPECT_EQ(h.textures().uploads(), uploads);
}

TEST(CompanionWindowState, ResetReleasesAndForgetsWhatWasSent) {
    Harness h;
    CompanionWindow window;
    window.texture = load_named_texture(h.ctx(), "editor", solid(2, 2));
    // A weak pointer, so that the test does not keep the texture alive. It expires only if the
    // reset drops the window's handle and no other owner, such as the context, still holds one.
    const std::weak_ptr<const Texture> texture = *window.texture;
    window.last_frame_serial = 9;
    window.requested_width = 640;
    window.requested_height = 480;
    window.scale = 2.0f;
    // The fields are given values of their own before the reset, so the comparison with a fresh
    // window can show one that was left behind.
    window.pointer_inside = window.grab = window.editor_focus = true;
    window.last_sent_dark = true;
    window.last_sent_display = 1;
    window.last_sent_language = LanguageCode::Ko;
    reset_companion_window(window, h.ctx());
    EXPECT_TRUE(texture.expired());
    EXPECT_EQ(window, CompanionWindow{});
    EXPECT_FALSE(window.last_sent_dark); // so the current appearance is sent again
    EXPECT_FALSE(window.last_sent_language);
    reset_companion_window(window, h.ctx()); // nothing held: only the fields
    EXPECT_EQ(window, CompanionWindow{});
}

} // namespace
} // namespace rudez
