/*
 * Turns PNG bytes held in memory into premultiplied RGBA images and hands them out as prints,
 * atlas cell coordinates and named textures. Bytes pass a signature check, then one libpng
 * function that fills the image or reports false, then premultiplication. An atlas decodes on
 * first request and remembers the outcome, so its cell lookup yields nothing after a failed
 * decode. The product mark goes through the same decoder with tighter limits and keeps its outcome
 * in the context's data under its name.
 */
#include "rudez/primitives/atlas.hpp"

#include "base/draw.hpp"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>

namespace rudez {
namespace {

// A read cursor over bytes it does not own, so they must outlive the decode. The offset stays at
// or below the data size, which keeps the subtraction in read_bytes from wrapping.
struct Reader {
    std::span<const std::uint8_t> data;
    std::size_t offset = 0;
};

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding to the offset, so a huge count cannot overflow:
    // at offset 90 of 100 bytes, a count of 20 exceeds 10. png_error does not return, so the copy
    // is not reached.
    if (count > reader->data.size() - reader->offset)
        png_error(png, "truncated");
    std::memcpy(out, reader->data.data() + reader->offset, count);
    reader->offset += count;
}

void ignore_warning(png_structp, png_const_charp) {}
// Jumps back to the setjmp in decode_into; libpng requires that an error handler does not return.
[[noreturn]] void quiet_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

/// An animated PNG names itself with an acTL chunk before its first IDAT.
bool is_animated(std::span<const std::uint8_t> png) {
    // Chunks start after the 8-byte signature.
    std::size_t at = 8;
    while (at + 8 <= png.size()) {
        const std::uint32_t length = (std::uint32_t{png[at]} << 24) |
                                     (std::uint32_t{png[at + 1]} << 16) |
                                     (std::uint32_t{png[at + 2]} << 8) | png[at + 3];
        const std::string_view type(reinterpret_cast<const char*>(png.data() + at + 4), 4);
        if (type == "acTL")
            return true;
        if (type == "IDAT")
            return false;
        // Length, type and checksum take 12 bytes besides the data: a 13-byte IHDR at 8 puts the
        // next chunk at 33.
        at += 12 + static_cast<std::size_t>(length);
    }
    return false;
}

/// What decode_png needs of the header; the reading itself in one C-style function, since the
/// library reports errors by longjmp.
bool decode_into(std::span<const std::uint8_t> data, std::optional<std::uint32_t> row_limit,
                 bool rgba_only, int max_side, RgbaImage& out) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, ignore_warning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    Reader reader{data, 0};
    // The pixels live in the caller's image, so a longjmp skips no destructor of a local vector.
    std::vector<std::uint8_t>& pixels = out.pixels;
    // Comes back here with 1 on a libpng error, so both structs must exist and be set before this
    // point.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, read_bytes);
    // The limits are set before png_read_info so that they already hold while the header chunks
    // are read.
    png_set_chunk_malloc_max(png, png_memory_limit);
    png_set_user_limits(png, static_cast<png_uint_32>(max_side),
                        static_cast<png_uint_32>(max_side));
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int colour = png_get_color_type(png, info);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const bool accepted_type =
        colour == PNG_COLOR_TYPE_RGBA || (!rgba_only && colour == PNG_COLOR_TYPE_RGB);
    // Palette, grey and 16-bit images are refused, not converted. The pixel count is taken in 64
    // bits because width times height can exceed 32.
    if (depth != 8 || !accepted_type || width == 0 || height == 0 ||
        width > static_cast<png_uint_32>(max_side) || height > static_cast<png_uint_32>(max_side) ||
        std::uint64_t{width} * height > png_max_pixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_uint_32 rows = height;
    if (row_limit) {
        // A partial read needs rows stored top to bottom; an interlaced image spreads its rows
        // over several passes.
        if (*row_limit < 1 || *row_limit > height || interlaced || is_animated(data)) {
            png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
        rows = *row_limit;
    }
    // Adds an opaque alpha byte after each RGB triple, giving the 4 bytes per pixel that the
    // buffer is sized for.
    if (colour == PNG_COLOR_TYPE_RGB)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Gives 7 passes for an interlaced image and 1 otherwise; it must precede
    // png_read_update_info.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    pixels.assign(std::size_t{width} * height * 4, 0);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < (row_limit ? rows : height); ++y)
            png_read_row(png, pixels.data() + std::size_t{y} * width * 4, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    pixels.resize(std::size_t{width} * rows * 4);
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(rows);
    return true;
}

void premultiply(RgbaImage& image) {
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        const Color32 c = Color32::from_straight(image.pixels[i], image.pixels[i + 1],
                                                 image.pixels[i + 2], image.pixels[i + 3]);
        image.pixels[i] = c.r;
        image.pixels[i + 1] = c.g;
        image.pixels[i + 2] = c.b;
    }
}

std::optional<RgbaImage> decode(std::span<const std::uint8_t> png,
                                std::optional<std::uint32_t> row_limit, bool rgba_only,
                                int max_side) {
    // The length test comes first because png_sig_cmp reads 8 bytes.
    if (png.size() < 8 || png_sig_cmp(png.data(), 0, 8) != 0)
        return std::nullopt;
    RgbaImage image;
    if (!decode_into(png, row_limit, rgba_only, max_side, image))
        return std::nullopt;
    premultiply(image);
    return image;
}

std::uint64_t hash_bytes(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ULL;
    }
    return base::splitmix64(h);
}

} // namespace

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> png,
                                    std::optional<std::uint32_t> row_limit) {
    return decode(png, row_limit, false, png_max_side);
}

const Print* Atlas::print() const {
    // Runs once even with concurrent callers. A failed decode also counts as done: print_ stays
    // empty and later calls return null.
    std::call_once(decoded_, [this] {
        auto image = decode_png(png_, row_limit_);
        if (!image)
            return;
        // The size joins the key because the same bytes under another row limit decode to another
        // height.
        const std::uint64_t size = (static_cast<std::uint64_t>(image->width) << 32) |
                                   static_cast<std::uint32_t>(image->height);
        print_ = make_print(name_, hash_bytes(png_) ^ base::splitmix64(size), std::move(*image));
    });
    return print_ ? &*print_ : nullptr;
}

std::optional<CellUv> atlas_cell_uv(const Atlas& atlas, Context& ctx, std::uint32_t cell,
                                    float inset, float source_pixels_per_point) {
    // Multiplied in 64 bits, and checked before print() so that a bad request starts no decode.
    const std::uint64_t cells = std::uint64_t{atlas.columns()} * atlas.rows();
    if (atlas.columns() == 0 || atlas.rows() == 0 || cells > 0xFFFFFFFFu || cell >= cells ||
        !std::isfinite(inset) || inset < 0.0f)
        return std::nullopt;
    const Print* print = atlas.print();
    if (print == nullptr)
        return std::nullopt;
    const auto full = print_image(*print, 0);
    const float w = static_cast<float>(full->width);
    const float h = static_cast<float>(full->height);
    const float cw = w / static_cast<float>(atlas.columns());
    const float ch = h / static_cast<float>(atlas.rows());
    // The inset is taken from both sides, so a 16-pixel cell refuses an inset of 8.
    if (!(2.0f * inset < std::min(cw, ch)))
        return std::nullopt;
    // Cells run row by row: with 4 columns, cell 6 is column 2, row 1. In a 64 × 32 image with 2
    // rows and no inset, that gives 0.5 to 0.75 across and 0.5 to 1 down.
    const float column = static_cast<float>(cell % atlas.columns());
    const float row = static_cast<float>(cell / atlas.columns());
    const Rect uv{{(column * cw + inset) / w, (row * ch + inset) / h},
                  {(column * cw + cw - inset) / w, (row * ch + ch - inset) / h}};
    return CellUv{print_texture(*print, ctx, source_pixels_per_point), uv};
}

std::optional<TextureHandle> load_product_mark(Context& ctx, const std::string& name,
                                               std::span<const std::uint8_t> png) {
    const Id id = Id::make("rudez.product-mark").with(name);
    // The pointer tells whether an outcome is stored, the optional inside whether it succeeded, so
    // a failed mark is not decoded again.
    if (const auto* cached = ctx.data().get_temp<std::optional<TextureHandle>>(id))
        return *cached;
    std::optional<TextureHandle> mark;
    if (auto image = decode(png, std::nullopt, true, 512))
        mark = load_named_texture(ctx, name, *image);
    ctx.data().insert_temp<std::optional<TextureHandle>>(id, mark);
    return mark;
}

} // namespace rudez
