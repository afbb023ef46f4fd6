// The mesh rasteriser in its three instruction-set builds, and the entry that picks one.

#include "raster/mesh.hpp"

#include <array>
#include <vector>

namespace raster {
namespace portable {
// The three builds declare the same two entries with identical parameters, so rasterize_mesh can
// choose by level and precision alone.
void rasterize_mesh_narrow(const SurfaceBuffer&, const MeshRequest&, std::vector<FillKind>*);
void rasterize_mesh_wide(const SurfaceBuffer&, const MeshRequest&, std::vector<FillKind>*);
} // namespace portable
namespace sse41 {
void rasterize_mesh_narrow(const SurfaceBuffer&, const MeshRequest&, std::vector<FillKind>*);
void rasterize_mesh_wide(const SurfaceBuffer&, const MeshRequest&, std::vector<FillKind>*);
} // namespace sse41
namespace avx2 {
void rasterize_mesh_narrow(const SurfaceBuffer&, const MeshRequest&, std::vector<FillKind>*);
void rasterize_mesh_wide(const SurfaceBuffer&, const MeshRequest&, std::vector<FillKind>*);
} // namespace avx2
} // namespace raster

// The same body is compiled once per build. Both macros are undefined after each pass so that the
// next can define them anew; the empty RASTER_TARGET here keeps to the instructions the whole file
// is compiled for.
#define RASTER_BUILD portable
#define RASTER_TARGET
#include "mesh_body.inl"
#undef RASTER_TARGET
#undef RASTER_BUILD

#define RASTER_BUILD sse41
// The attribute lets a function use SSE4.1 even when the rest of the file is built without it.
// Such a function may run only on a processor that has these instructions, which is why the level
// comes from detection.
#define RASTER_TARGET __attribute__((target("sse4.1")))
#include "mesh_body.inl"
#undef RASTER_TARGET
#undef RASTER_BUILD

#define RASTER_BUILD avx2
// The same condition holds here for AVX2.
#define RASTER_TARGET __attribute__((target("avx2")))
#include "mesh_body.inl"
#undef RASTER_TARGET
#undef RASTER_BUILD

namespace raster {

// This and the next three functions take no level and run the portable build. Narrow precision
// picks the instantiation with 8, wide the one with 2.
TriangleEdges setup_triangle(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                             Float2 p0, Float2 p1, Float2 p2, MeshPrecision precision) noexcept {
    return precision == MeshPrecision::narrow ? portable::setup<8>(x0, y0, x1, y1, p0, p1, p2)
                                              : portable::setup<2>(x0, y0, x1, y1, p0, p1, p2);
}

std::optional<EdgeSpan> find_edge_span(const std::array<std::int64_t, 3>& e,
                                       const std::array<std::int64_t, 3>& step_x,
                                       std::int64_t width) noexcept {
    return portable::span_of(e.data(), step_x.data(), width);
}

AttributePlane attribute_plane(const TriangleEdges& edges, const Float4& v0, const Float4& v1,
                               const Float4& v2) noexcept {
    return portable::plane(edges, v0, v1, v2);
}

bool detect_rect_pair(const std::array<RectVertex, 3>& first,
                      const std::array<RectVertex, 3>& second, const Float4& bbox) noexcept {
    return portable::rect_pair(first, second, bbox);
}

// Level and precision are settled once per mesh, outside the pixel loops; kinds is handed through
// untouched.
void rasterize_mesh(SimdLevel level, const SurfaceBuffer& target, const MeshRequest& mesh,
                    std::vector<FillKind>* kinds) {
    const bool narrow = mesh.precision == MeshPrecision::narrow;
    switch (level) {
    case SimdLevel::avx2:
        return narrow ? avx2::rasterize_mesh_narrow(target, mesh, kinds)
                      : avx2::rasterize_mesh_wide(target, mesh, kinds);
    case SimdLevel::sse41:
        return narrow ? sse41::rasterize_mesh_narrow(target, mesh, kinds)
                      : sse41::rasterize_mesh_wide(target, mesh, kinds);
    // Portable leaves the switch for the final return, which also catches a value outside the
    // enumeration.
    case SimdLevel::portable:
        break;
    }
    return narrow ? portable::rasterize_mesh_narrow(target, mesh, kinds)
                  : portable::rasterize_mesh_wide(target, mesh, kinds);
}

} // namespace raster
