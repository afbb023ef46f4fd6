/*
 * Turns a texture coordinate pair into one packed 32-bit pixel. Coordinates are wrapped, then
 * scaled to texels; the nearest path clamps to one texel, while the linear path blends the four
 * around the point and wraps their indices again, since a neighbour can lie past an edge. The
 * lookup relies on the stored first_texel, max_x, max_y, width_f and height_f agreeing with the
 * texels and sizes.
 */
#include "raster/texture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "raster/pixel.hpp"

namespace raster {

namespace {

// Truncation toward zero into 32 bits, saturating; not-a-number gives 0.
std::int64_t saturate_i32(float f) {
    if (std::isnan(f))
        return 0;
    // The literal rounds to 2147483648 as a float, so the largest value that still reaches the
    // cast is 2147483520.
    if (f >= 2147483647.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (f <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int64_t>(f);
}

float wrap_coordinate(float t, TextureWrap wrap) {
    switch (wrap) {
    case TextureWrap::repeat: {
        float f = std::fmod(t, 1.0f);
        return f < 0.0f ? f + 1.0f : f;
    }
    case TextureWrap::mirrored_repeat: {
        // Folds with period 2: 1.25 becomes 0.75, and -0.25 becomes 1.75, then 0.25.
        float f = std::fmod(t, 2.0f);
        if (f < 0.0f)
            f += 2.0f;
        return f > 1.0f ? 2.0f - f : f;
    }
    case TextureWrap::clamp_to_edge:
        break;
    }
    return std::min(1.0f, std::max(0.0f, t));
}

std::int64_t wrap_index(std::int64_t i, std::uint64_t size, TextureWrap wrap) {
    const auto n = static_cast<std::int64_t>(size);
    switch (wrap) {
    case TextureWrap::repeat: {
        const std::int64_t m = i % n;
        return m < 0 ? m + n : m;
    }
    case TextureWrap::mirrored_repeat: {
        // With n = 4, index 4 folds to 3, and index -1 becomes 7, then 0, so the edge texel
        // repeats.
        const std::int64_t m = ((i % (2 * n)) + 2 * n) % (2 * n);
        return std::min(m, 2 * n - 1 - m);
    }
    case TextureWrap::clamp_to_edge:
        break;
    }
    return std::clamp<std::int64_t>(i, 0, n - 1);
}

} // namespace

std::uint32_t sample_texture(const RasterTexture& texture, float u, float v) noexcept {
    if (texture.texels.empty() || texture.texels.size() != texture.width * texture.height)
        return 0;
    const bool linear = texture.options.magnification != TextureFilter::nearest;
    const TextureWrap wrap = texture.options.wrap;
    // At the origin, nearest gives texel 0, and so does linear when clamped or mirrored, because
    // index -1 maps back to 0. Under repeat, -1 is the last texel, so the blend has to run.
    if (u == 0.0f && v == 0.0f && !(wrap == TextureWrap::repeat && linear))
        return texture.first_texel;
    float px = texture.width_f * wrap_coordinate(u, wrap);
    float py = texture.height_f * wrap_coordinate(v, wrap);
    const auto texel = [&](std::int64_t x, std::int64_t y) {
        return texture
            .texels[static_cast<std::size_t>(y) * texture.width + static_cast<std::size_t>(x)];
    };
    if (!linear) {
        const auto x = std::clamp<std::int64_t>(saturate_i32(px), 0, texture.max_x);
        const auto y = std::clamp<std::int64_t>(saturate_i32(py), 0, texture.max_y);
        return texel(x, y);
    }
    // Texel centres sit at half units: with width 4, u = 0.5 scales to 2.0, then 1.5, an even mix
    // of columns 1 and 2.
    px = px - 0.5f;
    py = py - 0.5f;
    const std::int64_t x0 = saturate_i32(std::floor(px));
    const std::int64_t y0 = saturate_i32(std::floor(py));
    const float fx = px - static_cast<float>(x0);
    const float fy = py - static_cast<float>(y0);
    const std::int64_t wx0 = wrap_index(x0, texture.width, wrap);
    const std::int64_t wx1 = wrap_index(x0 + 1, texture.width, wrap);
    const std::int64_t wy0 = wrap_index(y0, texture.height, wrap);
    const std::int64_t wy1 = wrap_index(y0 + 1, texture.height, wrap);
    const std::uint32_t t00 = texel(wx0, wy0);
    if (fx == 0.0f && fy == 0.0f)
        return t00;
    const std::uint32_t t10 = texel(wx1, wy0);
    const std::uint32_t t01 = texel(wx0, wy1);
    const std::uint32_t t11 = texel(wx1, wy1);
    const float w00 = (1.0f - fx) * (1.0f - fy);
    const float w01 = (1.0f - fx) * fy;
    const float w10 = fx * (1.0f - fy);
    const float w11 = fx * fy;
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const auto channel = [i](std::uint32_t t) {
            return static_cast<float>(byte_of(t, i)) / 255.0f;
        };
        const float s =
            ((w00 * channel(t00) + w01 * channel(t01)) + w10 * channel(t10)) + w11 * channel(t11);
        out |= std::uint32_t{unit_to_byte(s)} << (8 * i);
    }
    return out;
}

} // namespace raster
