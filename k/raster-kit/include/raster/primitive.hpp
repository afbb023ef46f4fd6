#pragma once
// What the toolkit hands over each frame: clipped primitives, each a clip rectangle with an
// indexed triangle mesh (or a paint callback, which this renderer does not draw).

#include <cstdint>
#include <vector>

#include "raster/texture.hpp"

namespace raster {

struct Vertex {
    float x = 0.0f; // position
    float y = 0.0f;
    float u = 0.0f; // texture coordinate
    float v = 0.0f;
    std::uint32_t colour =
        0; // premultiplied, bytes red, green, blue, alpha (or the target's order)
    friend bool operator==(const Vertex&, const Vertex&) = default;
};

struct Mesh {
    TextureKey texture;
    std::vector<std::uint32_t> indices; // three per triangle
    std::vector<Vertex> vertices;
};

struct ClipRect {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;
};

struct ClippedPrimitive {
    ClipRect clip; // in points
    Mesh mesh;     // positions in points
    bool paint_callback = false;
};

} // namespace raster
