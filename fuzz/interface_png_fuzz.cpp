// Pictures are decoded with limits. Whatever the bytes (the first one chooses a row limit): an
// accepted image stays inside the limits, and its pixels are exactly what libpng's simplified
// reader decodes from the same bytes (first rows only under a row limit), premultiplied.
//
// The simplified reader converts colours by the file's colour-space chunks and applies a
// transparency chunk to RGB images; the kit's decoder does neither (RGB is made opaque, gamma
// is the painter's business), so files with such chunks are compared on the limits only.

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "check.hpp"
#include "rudez/primitives/atlas.hpp"
#include "rudez/ui/color.hpp"

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Whether a chunk that changes the simplified reader's colours stands before the image data.
bool has_colour_chunk(std::span<const std::uint8_t> png) {
    static const char* const ids[] = {"gAMA", "sRGB", "iCCP", "cHRM", "tRNS"};
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::uint8_t* chunk = png.data() + at;
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0)
            return false;
        for (const char* id : ids)
            if (std::memcmp(chunk + 4, id, 4) == 0)
                return true;
        const std::uint64_t next = at + std::uint64_t{12} + be32(chunk);
        if (next > png.size())
            return false;
        at = static_cast<std::size_t>(next);
    }
    return false;
}

std::optional<std::vector<std::uint8_t>> simplified_decode(std::span<const std::uint8_t> png,
                                                           int& width, int& height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0)
        return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::optional<std::uint32_t> rows =
        data[0] == 0 ? std::nullopt : std::optional<std::uint32_t>(data[0]);
    const std::span<const std::uint8_t> png(data + 1, size - 1);
    const auto image = rudez::decode_png(png, rows);
    if (!image)
        return 0;
    fuzz::check(image->width >= 1 && image->height >= 1 && image->width <= rudez::png_max_side &&
                    image->height <= rudez::png_max_side &&
                    static_cast<std::uint64_t>(image->width) *
                            static_cast<std::uint64_t>(image->height) <=
                        rudez::png_max_pixels,
                "an accepted image stays inside the limits");
    fuzz::check(!rows || static_cast<std::uint32_t>(image->height) == *rows,
                "a row limit gives exactly that many rows");
    fuzz::check(image->pixels.size() == static_cast<std::size_t>(image->width) *
                                            static_cast<std::size_t>(image->height) * 4,
                "the image has exactly its pixels");
    if (has_colour_chunk(png))
        return 0;

    int width = 0;
    int height = 0;
    const auto reference = simplified_decode(png, width, height);
    // The simplified reader also reads what follows the image rows and refuses damage there,
    // which the kit's decoder never reads: such files are compared on the limits only.
    if (!reference)
        return 0;
    fuzz::check(width == image->width && height >= image->height, "both readers see the same size");
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
        const rudez::Color32 c = rudez::Color32::from_straight(
            (*reference)[i], (*reference)[i + 1], (*reference)[i + 2], (*reference)[i + 3]);
        const std::uint8_t want[4] = {c.r, c.g, c.b, c.a};
        fuzz::check(std::memcmp(image->pixels.data() + i, want, 4) == 0,
                    "each pixel is the simplified reader's, premultiplied");
    }
    return 0;
}
