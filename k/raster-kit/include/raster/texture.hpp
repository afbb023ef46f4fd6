#pragma once
// The renderer's copy of the toolkit's textures, in the target's byte order, with a
// generation per change so that cached drawings know when they are stale, and texel lookup.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace raster {

/// The toolkit's texture id: kind 0 a toolkit-managed texture (the font atlas), 1 a user one.
struct TextureKey {
    std::uint32_t kind = 0;
    std::uint64_t value = 0;
    friend bool operator==(const TextureKey&, const TextureKey&) = default;
};

enum class TextureFilter : std::uint8_t { nearest = 0, linear = 1 };
enum class TextureWrap : std::uint8_t { clamp_to_edge = 0, repeat = 1, mirrored_repeat = 2 };

/// As the toolkit gives them; only the magnification filter and the wrap mode affect drawing.
struct TextureSettings {
    TextureFilter magnification = TextureFilter::linear;
    TextureFilter minification = TextureFilter::linear;
    TextureWrap wrap = TextureWrap::clamp_to_edge;
    std::uint8_t mipmap = 0;
    friend bool operator==(const TextureSettings&, const TextureSettings&) = default;
};

/// One texture change of a frame: a whole image, or (with a position) a rectangle of it.
struct TextureSetEntry {
    TextureKey key;
    std::optional<std::array<std::uint64_t, 2>> position; // x, y of an updated rectangle
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::vector<std::uint32_t>
        pixels; // width × height, bytes red, green, blue, alpha (premultiplied)
    TextureSettings settings;
};

struct TextureDelta {
    std::vector<TextureSetEntry> set;
    std::vector<TextureKey> free;
};

struct RasterTexture {
    std::vector<std::uint32_t> texels; // width × height, row-major, in the target's byte order
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    float width_f = 0.0f;
    float height_f = 0.0f;
    TextureSettings options;
    std::uint32_t first_texel = 0; // texel 0, for the (0, 0) shortcut
    std::uint32_t max_x = 0;
    std::uint32_t max_y = 0;
};

/// The texel at (u, v) (0 ..= 1 spanning the texture) by the texture's wrap mode and
/// magnification filter, in the target's byte order.
[[nodiscard]] std::uint32_t sample_texture(const RasterTexture& texture, float u, float v) noexcept;

} // namespace raster
