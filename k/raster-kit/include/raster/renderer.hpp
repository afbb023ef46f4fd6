#pragma once
// The plug-in editor's software renderer. The toolkit redraws the whole interface every frame,
// but most primitives stay the same from one frame to the next: each visible primitive is drawn
// once into a small layer of its own, cached under a content identity, and only the 64 × 64
// tiles that layers entered or left are recomposited. A frame that changed nothing draws no
// triangle.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "raster/mesh.hpp"
#include "raster/pixel.hpp"
#include "raster/primitive.hpp"
#include "raster/surface.hpp"
#include "raster/texture.hpp"

namespace raster {

inline constexpr std::uint64_t tile_size = 64;
inline constexpr std::uint8_t tile_dirty = 1;   // recomposite in this frame
inline constexpr std::uint8_t tile_covered = 2; // some layer, kept or evicted, touches it
inline constexpr std::uint64_t max_layer_side = 8192;
inline constexpr std::uint64_t narrow_layer_side = 4096;

/// A hash with a per-renderer random key: nothing depends on the maps' order, and crafted
/// input cannot make them degenerate.
struct KeyedHash {
    std::uint64_t key = 0;
    [[nodiscard]] std::size_t operator()(const TextureKey& k) const noexcept;
    [[nodiscard]] std::size_t mix(std::uint64_t word) const noexcept;
};

/// A mesh with positions in pixels, colours in the target's byte order and every triangle
/// wound to a non-negative signed area.
struct PreparedMesh {
    TextureKey texture;
    std::vector<std::uint32_t> indices;
    std::vector<Vertex> vertices;
};

struct VisibleRect {
    float lo_x = 0, lo_y = 0, hi_x = 0, hi_y = 0;
};

/// The layer cache's key. Equality decides; the content hash only finds the entry.
struct PrimitiveIdentity {
    PreparedMesh mesh;
    VisibleRect rect;
    std::uint64_t draw_index = 0;
    std::uint64_t generation = 0;
    std::uint32_t content_hash = 0;
};

[[nodiscard]] bool identity_equal(const PrimitiveIdentity& a, const PrimitiveIdentity& b) noexcept;

struct IdentityHash {
    KeyedHash keyed;
    [[nodiscard]] std::size_t operator()(const PrimitiveIdentity& id) const noexcept {
        return keyed.mix(id.content_hash);
    }
};
struct IdentityEqual {
    [[nodiscard]] bool operator()(const PrimitiveIdentity& a,
                                  const PrimitiveIdentity& b) const noexcept {
        return identity_equal(a, b);
    }
};

struct PrimitiveLayer {
    std::vector<std::uint32_t> pixels; // width × height, all zero when created
    std::vector<std::pair<std::uint16_t, std::uint16_t>> tiles; // tiles with a non-zero pixel
    std::uint64_t origin_x = 0;
    std::uint64_t origin_y = 0;
    std::uint64_t width = 0;  // 1 ..= 8192
    std::uint64_t height = 0; // 1 ..= 8192
    std::uint64_t z_order = 0;
    bool used = true;
    bool fresh = true; // created in the current frame
};

struct RasterError {
    std::string text;
    [[nodiscard]] std::string message() const { return text; }
};

struct RasterRenderer {
    bool swap_red_blue = false; // target bytes blue, green, red, alpha (an X11 image)
    SimdLevel simd_level = SimdLevel::portable;
    bool tiled = true;
    bool rectangle_fast_path = true;
    bool triangle_fast_paths = true;

    std::vector<std::uint32_t> canvas; // the retained frame
    std::uint64_t canvas_width = 0;
    std::uint64_t canvas_height = 0;
    bool canvas_resized = false;
    float width_f = 0.0f;
    float height_f = 0.0f;
    std::uint64_t tiles_across = 0;
    std::uint64_t tiles_down = 0;
    std::vector<std::uint8_t> tile_flags;

    std::unordered_map<TextureKey, RasterTexture, KeyedHash> textures;
    std::unordered_map<TextureKey, std::uint64_t, KeyedHash> texture_generations;
    std::uint64_t next_generation = 0;
    std::unordered_map<PrimitiveIdentity, PrimitiveLayer, IdentityHash, IdentityEqual> layer_cache;
    std::uint64_t new_layers = 0;
};

[[nodiscard]] RasterRenderer new_raster_renderer(bool swap_red_blue);

/// Applies a frame's set entries in order; fails only when generations are exhausted.
[[nodiscard]] std::expected<void, RasterError>
apply_texture_deltas(RasterRenderer& renderer, std::span<const TextureSetEntry> entries);

// ---- primitives and layers ----------------------------------------------------------------

struct Skipped {};
struct Cached {
    PrimitiveIdentity identity; // equal to the cached layer's key
};
struct NewLayer {
    PrimitiveIdentity identity;
    PrimitiveLayer layer;
};
using PrimitiveOutcome = std::variant<Skipped, Cached, NewLayer>;

struct MeshBounds {
    float min_x, min_y, max_x, max_y;
};

/// The mesh in pixels and the target's byte order, each triangle wound to a non-negative area,
/// with the bounding box of all its positions (not-a-number ignored).
[[nodiscard]] std::pair<PreparedMesh, MeshBounds>
prepare_mesh(const ClippedPrimitive& primitive, float pixels_per_point, bool swap_red_blue);

[[nodiscard]] PrimitiveIdentity identify_primitive(PreparedMesh mesh, const VisibleRect& rect,
                                                   std::uint64_t draw_index,
                                                   std::uint64_t generation);

[[nodiscard]] PrimitiveLayer new_primitive_layer(std::uint64_t x, std::uint64_t y,
                                                 std::uint64_t width, std::uint64_t height,
                                                 std::uint64_t z_order);
void collect_layer_tiles(PrimitiveLayer& layer, std::uint64_t tiles_across,
                         std::uint64_t tiles_down);

/// What happens to one primitive: skipped, found in the cache, or drawn into a new layer.
/// Reads the renderer, changes nothing of it.
[[nodiscard]] PrimitiveOutcome prepare_primitive(const RasterRenderer& renderer,
                                                 const ClippedPrimitive& primitive,
                                                 std::uint64_t draw_index, float pixels_per_point);

// ---- frames -------------------------------------------------------------------------------

/// Brings the canvas up to date with the frame's primitives, then composites its covered tiles
/// over the target (whose pixels outside them are left as they are). A zero-sized target or
/// scale, or a target not of the canvas's size, draws nothing.
[[nodiscard]] std::expected<void, RasterError>
rasterize_frame(RasterRenderer& renderer, const SurfaceBuffer& target,
                std::span<const ClippedPrimitive> primitives, const TextureDelta& delta,
                float pixels_per_point);

[[nodiscard]] std::expected<void, RasterError>
run_tile_pipeline(RasterRenderer& renderer, std::uint64_t width, std::uint64_t height,
                  std::span<const ClippedPrimitive> primitives, const TextureDelta& delta,
                  float pixels_per_point);

/// Clears one tile of the canvas and composites every layer that touches it, in z order.
void composite_tile(RasterRenderer& renderer, std::span<const PrimitiveLayer* const> layers,
                    std::uint64_t tile_x, std::uint64_t tile_y);

/// Composites the covered tiles of the canvas over the target.
void present_canvas(const RasterRenderer& renderer, const SurfaceBuffer& target);

} // namespace raster
