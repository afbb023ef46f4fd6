#pragma once
// The mesh rasteriser: one prepared triangle mesh into a surface, triangle by triangle, each
// sorted by what varies across it so that per-pixel work stays what it must be. Coverage is
// all or nothing (a pixel is drawn when its centre is inside), with a tie rule that draws each
// pixel along an edge shared by two triangles exactly once.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raster/pixel.hpp"
#include "raster/primitive.hpp"
#include "raster/surface.hpp"
#include "raster/texture.hpp"

namespace raster {

/// The sub-pixel scale of a mesh: 1/256 pixel, or 1/4 pixel for layers and meshes wider or
/// taller than 4096 pixels (so that edge arithmetic keeps its range).
enum class MeshPrecision : std::uint8_t { narrow, wide };

using Float4 = std::array<float, 4>;
using Float2 = std::array<float, 2>;

/// One triangle as the mesh rasteriser hands it to a fill kind.
struct TriangleSetup {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // the clip's pixel box, ends exclusive
    Float4 c0{}, c1{}, c2{};                     // vertex colours, byte / 255
    Float4 texel_f{1, 1, 1, 1};                  // the constant texel as floats
    Float4 flat_f{1, 1, 1, 1};                   // the uniform vertex colour as floats
    Float2 p0{}, p1{}, p2{};                     // translated positions
    Float2 uv0{}, uv1{}, uv2{};
    Float4 bbox{};                       // min x, min y, max x, max y of the positions
    std::uint32_t texel = 0xffffffff;    // sampled at uv0 when the three uv are equal
    std::uint32_t flat = 0xffffffff;     // the uniform vertex colour
    std::uint32_t combined = 0xffffffff; // texel × colour of a one-texel, one-colour triangle
};

struct EdgeFunction {
    std::int64_t step_x = 0; // A
    std::int64_t step_y = 0; // B
    std::int64_t origin = 0; // C: the value at the box origin's sample
};

struct TriangleEdges {
    bool valid = false;
    std::int64_t bx0 = 0, by0 = 0, bx1 = 0, by1 = 0; // pixel box inside the clip box
    float inv_area = 0.0f;
    std::array<EdgeFunction, 3> edges{}; // edge k lies opposite vertex k
    std::array<bool, 3> exclusive{};     // a sample exactly on the edge is outside
};

struct EdgeSpan {
    std::uint64_t first = 0; // covered: bx0 + first ≤ x < bx0 + end
    std::uint64_t end = 0;
};

struct AttributePlane {
    Float4 ddx{};
    Float4 ddy{};
    Float4 base{}; // the value at the box origin
};

[[nodiscard]] TriangleEdges setup_triangle(std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                           std::int64_t y1, Float2 p0, Float2 p1, Float2 p2,
                                           MeshPrecision precision) noexcept;
/// The covered run of one row from the biased row values, or none when the row is empty.
[[nodiscard]] std::optional<EdgeSpan> find_edge_span(const std::array<std::int64_t, 3>& e,
                                                     const std::array<std::int64_t, 3>& step_x,
                                                     std::int64_t width) noexcept;
[[nodiscard]] AttributePlane attribute_plane(const TriangleEdges& edges, const Float4& v0,
                                             const Float4& v1, const Float4& v2) noexcept;

/// One corner of a triangle as the rectangle test reads it.
struct RectVertex {
    Float2 position{};
    Float2 uv{};
    std::uint32_t colour = 0;
};

/// Whether two triangles exactly tile the axis-aligned rectangle `bbox` (of the first) with one
/// colour, sharing a diagonal, and a texture mapping that grows with x and y.
[[nodiscard]] bool detect_rect_pair(const std::array<RectVertex, 3>& first,
                                    const std::array<RectVertex, 3>& second,
                                    const Float4& bbox) noexcept;

/// Where a triangle or rectangle pair of a mesh went, for tests and statistics.
enum class FillKind : std::uint8_t {
    fill_solid,
    blend_solid,
    fill_shaded,
    blend_shaded,
    blend_textured,
    blend_textured_shaded,
    fill_rect,
    blend_rect,
    blend_textured_rect,
};

struct MeshRequest {
    const RasterTexture* texture = nullptr; // the mesh's texture, or none: nothing is drawn
    std::array<float, 4> clip{};            // min x, min y, max x, max y in target pixels
    std::span<const std::uint32_t> indices;
    std::span<const Vertex> vertices;
    bool triangle_fast_paths = true;
    bool rectangle_fast_path = true;
    float dx = 0.0f; // added to every position
    float dy = 0.0f;
    MeshPrecision precision = MeshPrecision::narrow;
};

/// Draws the mesh's triangles in index order into the target. A mesh whose index count is not
/// a multiple of three or that names a vertex it does not have is not drawn. `kinds`, when
/// given, receives the kind of every triangle or rectangle drawn, in order.
void rasterize_mesh(SimdLevel level, const SurfaceBuffer& target, const MeshRequest& mesh,
                    std::vector<FillKind>* kinds = nullptr);

} // namespace raster
