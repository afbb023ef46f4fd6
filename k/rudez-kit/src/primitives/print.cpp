/*
 * Keeps a picture together with smaller copies of itself and hands a context the texture that
 * suits its pixel density. make_print stores the full image as level 0; print_level compares the
 * two densities and picks a level, print_image builds missing levels by repeated halving, and
 * print_texture uploads the picked one and caches its handle in the context. The levels sit behind
 * a shared pointer with a mutex, so copies of a print share them.
 */
#include "rudez/primitives/print.hpp"

#include <cmath>

namespace rudez {
namespace {

/// Half the size; each pixel the rounded mean of the 2 × 2 block above it, per channel.
RgbaImage halve(const RgbaImage& src) {
    RgbaImage out;
    out.width = src.width / 2;
    out.height = src.height / 2;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) *
                      4);
    const auto row = static_cast<std::size_t>(src.width) * 4;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (std::size_t c = 0; c < 4; ++c) {
                const std::size_t a =
                    static_cast<std::size_t>(2 * y) * row + static_cast<std::size_t>(2 * x) * 4 + c;
                // The added 2 rounds to nearest, ties going up: 1 + 1 + 0 + 0 gives (2 + 2) / 4 =
                // 1, where plain division gives 0.
                const unsigned sum = src.pixels[a] + src.pixels[a + 4] + src.pixels[a + row] +
                                     src.pixels[a + row + 4] + 2;
                out.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                            static_cast<std::size_t>(x)) *
                               4 +
                           c] = static_cast<std::uint8_t>(sum / 4);
            }
    return out;
}

// Odd sides stop the halving, since halve would drop their last row or column.
bool halvable(const RgbaImage& image) {
    return image.width >= 2 && image.height >= 2 && image.width % 2 == 0 && image.height % 2 == 0;
}

} // namespace

TextureHandle load_named_texture(Context& ctx, const std::string& name, const RgbaImage& image,
                                 TextureOptions options) {
    return ctx.textures().upload(name, image.width, image.height, image.pixels, options);
}

Print make_print(std::string name, std::uint64_t value, RgbaImage image) {
    Print print;
    // Must come before name is moved from. Equal name and value give equal ids and so share a
    // cached texture, whatever the pixels.
    print.id = Id::make("rudez.print").with(name).with(value);
    print.name = std::move(name);
    print.levels = std::make_shared<Print::Levels>();
    print.levels->images[0] = std::make_shared<const RgbaImage>(std::move(image));
    return print;
}

// Returns the deepest level reachable up to the one asked for: 12 × 8 halves to 6 × 4 and then 3 ×
// 2, so asking for level 3 yields 3 × 2.
std::shared_ptr<const RgbaImage> print_image(const Print& print, int level) {
    std::lock_guard lock(print.levels->mutex);
    auto& images = print.levels->images;
    int have = 0;
    for (; have < level && have + 1 < static_cast<int>(images.size()); ++have) {
        auto& next = images[static_cast<std::size_t>(have + 1)];
        if (!next) {
            const RgbaImage& current = *images[static_cast<std::size_t>(have)];
            if (!halvable(current))
                break;
            next = std::make_shared<const RgbaImage>(halve(current));
        }
    }
    return images[static_cast<std::size_t>(have)];
}

int print_level(const Print& print, float source_pixels_per_point, float context_pixels_per_point) {
    float factor = source_pixels_per_point / context_pixels_per_point;
    int level = 0;
    // A context density of zero gives infinity or NaN, which ends the loop at level 0.
    while (std::isfinite(factor) && factor >= print_halving_threshold && level < 3) {
        const auto image = print_image(print, level);
        if (!halvable(*image))
            break;
        print_image(print, level + 1);
        factor *= 0.5f;
        ++level;
    }
    return level;
}

TextureHandle print_texture(const Print& print, Context& ctx, float source_pixels_per_point) {
    const int level = print_level(print, source_pixels_per_point, ctx.pixels_per_point());
    const Id id = print.id.with(static_cast<std::uint64_t>(level));
    if (const TextureHandle* cached = ctx.data().get_temp<TextureHandle>(id))
        return *cached;
    TextureHandle texture = load_named_texture(ctx, print.name, *print_image(print, level));
    ctx.data().insert_temp<TextureHandle>(id, texture);
    return texture;
}

} // namespace rudez
