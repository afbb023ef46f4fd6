// The editor's X11 window reads the parent's visual, the server's pixmap format and its request
// length from the X server. Whatever the server says, an accepted format has three disjoint
// byte channels (and alpha only outside them); converting keeps every channel's byte where the
// format says; a pixel the format sends unchanged converts to itself; the upload tiles fit the
// request length (less the PutImage header) and 1 MiB, and never exceed the frame.

#include <algorithm>
#include <cstdint>

#include "check.hpp"
#include "rudez/child/window.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    rudez::child::VisualFacts facts;
    facts.depth = fuzz::take<std::uint8_t>(p, end);
    facts.visual_class = fuzz::take<std::uint8_t>(p, end);
    facts.red_mask = fuzz::take<std::uint32_t>(p, end);
    facts.green_mask = fuzz::take<std::uint32_t>(p, end);
    facts.blue_mask = fuzz::take<std::uint32_t>(p, end);
    facts.format_depth = fuzz::take<std::uint8_t>(p, end);
    facts.bits_per_pixel = fuzz::take<std::uint8_t>(p, end);
    facts.scanline_pad = fuzz::take<std::uint8_t>(p, end);
    facts.image_byte_order = fuzz::take<std::uint8_t>(p, end);
    const auto word = fuzz::take<std::uint32_t>(p, end);
    const auto max_request = fuzz::take<std::uint32_t>(p, end) * std::uint64_t{4};
    const auto width = static_cast<std::uint32_t>(fuzz::take<std::uint16_t>(p, end) % 8193);
    const auto height = static_cast<std::uint32_t>(fuzz::take<std::uint16_t>(p, end) % 8193);

    if (const auto format = rudez::child::derive_pixel_format(facts)) {
        fuzz::check(format->depth == 24 || format->depth == 32, "depth 24 or 32");
        const std::uint32_t red = 0xFFu << format->red_shift;
        const std::uint32_t green = 0xFFu << format->green_shift;
        const std::uint32_t blue = 0xFFu << format->blue_shift;
        fuzz::check(format->red_shift <= 24 && format->green_shift <= 24 &&
                        format->blue_shift <= 24 && (red & green) == 0 && (red & blue) == 0 &&
                        (green & blue) == 0,
                    "three disjoint byte channels");
        fuzz::check(!format->has_alpha ||
                        ((0xFFu << format->alpha_shift) & (red | green | blue)) == 0,
                    "alpha outside the colour channels");
        std::uint32_t out = rudez::child::convert_pixel(word, *format);
        if (format->byte_order == 1)
            out = __builtin_bswap32(out);
        fuzz::check(((out >> format->red_shift) & 0xFF) == ((word >> 16) & 0xFF) &&
                        ((out >> format->green_shift) & 0xFF) == ((word >> 8) & 0xFF) &&
                        ((out >> format->blue_shift) & 0xFF) == (word & 0xFF),
                    "channels land where the format says");
        if (rudez::child::sends_unchanged(*format))
            fuzz::check(format->depth == 24 ? (out & 0xFFFFFF) == (word & 0xFFFFFF) : out == word,
                        "an unchanged format converts to itself");
    }

    if (const auto tiles = rudez::child::plan_upload_tiles(max_request, width, height)) {
        const std::uint64_t bytes = std::uint64_t{tiles->width} * tiles->height * 4;
        fuzz::check(tiles->width >= 1 && tiles->height >= 1, "tiles are not empty");
        fuzz::check(tiles->width <= std::max<std::uint32_t>(width, 1) &&
                        tiles->height <= std::max<std::uint32_t>(height, 1),
                    "tiles fit the frame");
        fuzz::check(bytes <= std::max<std::uint64_t>(
                                 std::min<std::uint64_t>(max_request - 28, 1'048'576), 4),
                    "tiles fit the request");
    } else {
        fuzz::check(max_request <= 31, "only a tiny request length is refused");
    }
    return 0;
}
