// Pictures are decoded with limits. Whatever the bytes (the first one chooses a row limit):
// an accepted image stays inside the limits, has exactly its pixels, and is premultiplied.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "rudez/primitives/atlas.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::optional<std::uint32_t> rows =
        data[0] == 0 ? std::nullopt : std::optional<std::uint32_t>(data[0]);
    const auto image = rudez::decode_png(std::span(data + 1, size - 1), rows);
    if (!image)
        return 0;
    if (image->width < 1 || image->height < 1 || image->width > rudez::png_max_side ||
        image->height > rudez::png_max_side ||
        static_cast<std::uint64_t>(image->width) * static_cast<std::uint64_t>(image->height) >
            rudez::png_max_pixels ||
        (rows && static_cast<std::uint32_t>(image->height) != *rows) ||
        image->pixels.size() !=
            static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4)
        std::abort();
    for (std::size_t i = 0; i < image->pixels.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            if (image->pixels[i + c] > image->pixels[i + 3])
                std::abort();
    return 0;
}
