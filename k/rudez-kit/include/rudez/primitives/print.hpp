#pragma once
// Bitmaps drawn much smaller than their pixel size shimmer, so the kit keeps them as prints:
// the full image and up to three halved copies, and uploads only the copy that suits the size
// at which it is drawn. Uploaded textures are cached per interface context.

#include "rudez/ui/context.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rudez {

/// Premultiplied RGBA pixels, rows top down.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width × height × 4
};

struct Print {
    std::string name;
    Id id; // from "rudez.print", the name and the maker's 64-bit value
    /// Level 0 is the full image; levels 1 to 3 are built from the level before on first need
    /// and kept. Shared by every copy of the print (and every context drawing it).
    struct Levels {
        std::mutex mutex;
        std::array<std::shared_ptr<const RgbaImage>, 4> images;
    };
    std::shared_ptr<Levels> levels;
};

inline constexpr float print_halving_threshold = 1.65f; // source pixels per screen pixel

/// Uploads an image under a texture name (linear filtering, clamped edges, no mipmaps unless
/// the options say otherwise).
TextureHandle load_named_texture(Context& ctx, const std::string& name, const RgbaImage& image,
                                 TextureOptions options = {});

Print make_print(std::string name, std::uint64_t value, RgbaImage image);

/// The level a print drawn at `source_pixels_per_point` uses in a context of
/// `context_pixels_per_point`, building the levels it needs.
int print_level(const Print& print, float source_pixels_per_point, float context_pixels_per_point);

/// The image of one level (built if needed; an unbuildable level gives the last one there is).
std::shared_ptr<const RgbaImage> print_image(const Print& print, int level);

/// The texture of the suitable level, uploaded once per context.
TextureHandle print_texture(const Print& print, Context& ctx, float source_pixels_per_point);

} // namespace rudez
