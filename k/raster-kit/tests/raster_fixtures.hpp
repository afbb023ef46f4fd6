/*
 * Builds texels, textures, meshes and a pixel canvas in memory so that a test can run the
 * rasteriser with little setup. A test passes a Canvas and a texture to draw, which returns the
 * fill kinds reported for the mesh, and then reads the result through Canvas::at. The canvas owns
 * the pixels and the surface is built on a pointer to them, so the vector must not be resized
 * while a surface is in use.
 */
#pragma once
// Small builders shared by the rasteriser's tests.

#include <cstdint>
#include <vector>

#include "raster/mesh.hpp"
#include "raster/pixel.hpp"
#include "raster/renderer.hpp"

namespace raster::testing {

// Red sits in the lowest byte, so rgba(1, 2, 3, 4) is 0x04030201. Channels are not masked: a value
// above 255 spills into the next one.
constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}

inline RasterTexture solid_texture(std::uint32_t texel, std::uint64_t w = 1, std::uint64_t h = 1,
                                   TextureSettings settings = {}) {
    RasterTexture t;
    t.texels.assign(w * h, texel);
    t.width = w;
    t.height = h;
    t.width_f = static_cast<float>(w);
    t.height_f = static_cast<float>(h);
    t.options = settings;
    t.first_texel = texel;
    // The last valid column and row, 7 for a width of 8. Both sizes must be at least 1, since 0 -
    // 1 wraps round.
    t.max_x = static_cast<std::uint32_t>(w - 1);
    t.max_y = static_cast<std::uint32_t>(h - 1);
    return t;
}

/// A texture whose texel (x, y) is the opaque colour (x, y, 7, 255).
inline RasterTexture coordinate_texture(std::uint64_t w, std::uint64_t h,
                                        TextureSettings settings = {}) {
    RasterTexture t = solid_texture(0, w, h, settings);
    for (std::uint64_t y = 0; y < h; ++y)
        for (std::uint64_t x = 0; x < w; ++x)
            t.texels[y * w + x] = rgba(static_cast<std::uint32_t>(x & 255),
                                       static_cast<std::uint32_t>(y & 255), 7, 255);
    // solid_texture cached 0 here before the loop rewrote the texels, so the copy has to be
    // refreshed.
    t.first_texel = t.texels[0];
    return t;
}

struct Canvas {
    std::uint64_t width;
    std::uint64_t height;
    std::vector<std::uint32_t> pixels;
    Canvas(std::uint64_t w, std::uint64_t h, std::uint32_t fill = 0)
        : width(w), height(h), pixels(w * h, fill) {}
    [[nodiscard]] SurfaceBuffer surface() {
        return *new_surface_buffer(pixels.data(), pixels.size(), width, height);
    }
    [[nodiscard]] std::uint32_t at(std::uint64_t x, std::uint64_t y) const {
        return pixels[y * width + x];
    }
};

inline Vertex vertex(float x, float y, std::uint32_t colour, float u = 0.0f, float v = 0.0f) {
    return Vertex{x, y, u, v, colour};
}

/// Draws one mesh at the given level with the whole canvas as its clip.
inline std::vector<FillKind> draw(Canvas& canvas, const RasterTexture& texture,
                                  const std::vector<std::uint32_t>& indices,
                                  const std::vector<Vertex>& vertices, SimdLevel level,
                                  bool rectangles = true, bool triangles = true,
                                  MeshPrecision precision = MeshPrecision::narrow) {
    std::vector<FillKind> kinds;
    const MeshRequest request{
        .texture = &texture,
        .clip = {0, 0, static_cast<float>(canvas.width), static_cast<float>(canvas.height)},
        .indices = indices,
        .vertices = vertices,
        .triangle_fast_paths = triangles,
        .rectangle_fast_path = rectangles,
        .precision = precision,
    };
    rasterize_mesh(level, canvas.surface(), request, &kinds);
    return kinds;
}

/// The levels this processor can run, portable first.
inline std::vector<SimdLevel> supported_levels() {
    std::vector<SimdLevel> levels{SimdLevel::portable};
    const SimdLevel best = detect_simd_level();
    // These comparisons rely on the enum being ordered from portable up to avx2; a processor with
    // avx2 gets all three levels.
    if (best >= SimdLevel::sse41)
        levels.push_back(SimdLevel::sse41);
    if (best >= SimdLevel::avx2)
        levels.push_back(SimdLevel::avx2);
    return levels;
}

} // namespace raster::testing
