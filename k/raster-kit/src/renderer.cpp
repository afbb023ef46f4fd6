/*
 * Draws a frame by keeping one cached layer per visible primitive and rebuilding only the canvas
 * tiles whose layers changed. rasterize_frame runs the tile pipeline and then blends the canvas
 * over the target. The pipeline applies texture changes first, prepares every primitive against an
 * unchanging renderer, and only then updates the cache. Layers that are new or no longer claimed
 * mark their tiles dirty, and those tiles are cleared and composited again in z order. Texture
 * generations tie the parts together: a changed texture gets a new number, so layers drawn from
 * its old content are no longer found.
 */
#include "raster/renderer.hpp"

#include <sys/auxv.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/draw.hpp"

namespace raster {

namespace {

// Per-renderer hash keys: the kernel's per-process random bytes, mixed with a counter, so that
// two renderers of one process never share a key and nothing here asks for entropy per frame.
std::uint64_t new_hash_key() noexcept {
    // Atomic, so renderers created on different threads draw different numbers.
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t process = 0;
    // AT_RANDOM gives the address of sixteen random bytes, of which the first eight are used. If
    // the lookup returns zero, process stays 0 and the counter alone tells the keys apart.
    if (const auto* random = reinterpret_cast<const unsigned char*>(getauxval(AT_RANDOM)))
        std::memcpy(&process, random, sizeof process);
    return base::splitmix64(process ^ base::splitmix64(counter.fetch_add(1) + 1));
}

// Each step, a shift-xor or a multiplication by an odd number, can be undone, so different words
// stay different. Zero maps to zero.
std::uint32_t word_mix(std::uint32_t w) noexcept {
    w ^= w >> 16;
    w *= 0x7feb352du;
    w ^= w >> 15;
    w *= 0x846ca68bu;
    w ^= w >> 16;
    return w;
}

// An FNV-1a style hash over whole mixed words. It depends on their order, and even a zero word
// changes the state through the multiplication, so runs of zeros of different length are told
// apart.
struct ContentHash {
    std::uint32_t h = 2166136261u;
    void add(std::uint32_t w) noexcept { h = (h ^ word_mix(w)) * 16777619u; }
    // Hashing the bits agrees with same_bits: 0.0 and -0.0 count as different in both places.
    void add_float(float f) noexcept { add(std::bit_cast<std::uint32_t>(f)); }
    void add64(std::uint64_t v) noexcept {
        add(static_cast<std::uint32_t>(v));
        add(static_cast<std::uint32_t>(v >> 32));
    }
};

// Comparing bits lets a not-a-number equal itself; with == a mesh holding one would never match
// its cached layer and would be redrawn every frame. Telling 0.0 from -0.0 costs at most a redraw.
bool same_bits(float a, float b) noexcept {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool same_vertex(const Vertex& a, const Vertex& b) noexcept {
    return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.u, b.u) &&
           same_bits(a.v, b.v) && a.colour == b.colour;
}

// Numbers start at 1 and are shared by all textures, which leaves 0 for a texture without an
// entry. A key that is freed and set again therefore gets a number no earlier layer carries. On
// exhaustion the map stays as it was and only the flag reports it.
std::uint64_t take_generation(RasterRenderer& r, const TextureKey& key, bool& exhausted) {
    if (r.next_generation == std::numeric_limits<std::uint64_t>::max()) {
        exhausted = true;
        return 0;
    }
    r.texture_generations[key] = ++r.next_generation;
    return r.next_generation;
}

// Rounds up without forming a + b - 1, which could overflow: 130 / 64 is 2 with remainder 2,
// giving 3. b must not be zero.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) noexcept {
    return a / b + (a % b != 0 ? 1 : 0);
}

} // namespace

std::size_t KeyedHash::mix(std::uint64_t word) const noexcept {
    return static_cast<std::size_t>(base::splitmix64(word ^ key));
}

std::size_t KeyedHash::operator()(const TextureKey& k) const noexcept {
    // The value is mixed before kind is added, so the two kinds of one value land on different
    // words.
    return mix(base::splitmix64(k.value) ^ k.kind);
}

RasterRenderer new_raster_renderer(bool swap_red_blue) {
    const KeyedHash keyed{new_hash_key()};
    RasterRenderer r;
    r.swap_red_blue = swap_red_blue;
    r.simd_level = detect_simd_level();
    // A default-constructed map would hash with key 0, so each is replaced by an empty one
    // carrying the key. The canvas size stays 0 × 0, which sends the first frame down the resize
    // path.
    r.textures = decltype(RasterRenderer::textures)(0, keyed);
    r.texture_generations = decltype(RasterRenderer::texture_generations)(0, keyed);
    r.layer_cache = decltype(RasterRenderer::layer_cache)(0, IdentityHash{keyed});
    return r;
}

// ---- textures -----------------------------------------------------------------------------

std::expected<void, RasterError> apply_texture_deltas(RasterRenderer& r,
                                                      std::span<const TextureSetEntry> entries) {
    // Later entries see the effect of earlier ones, so a whole image may be followed by updates to
    // it. After an error the entries already handled remain applied.
    for (const TextureSetEntry& entry : entries) {
        // Entries the toolkit never sends (a pixel count that is not width × height, an empty
        // whole image) are ignored rather than trusted.
        if (entry.width == 0 || entry.height == 0 ||
            entry.width > std::numeric_limits<std::uint64_t>::max() / entry.height ||
            entry.pixels.size() != entry.width * entry.height)
            continue;
        bool exhausted = false;
        if (!entry.position) {
            RasterTexture texture;
            texture.texels = entry.pixels;
            if (r.swap_red_blue)
                for (std::uint32_t& t : texture.texels)
                    t = swap_red_blue(t);
            texture.width = entry.width;
            texture.height = entry.height;
            texture.width_f = static_cast<float>(entry.width);
            texture.height_f = static_cast<float>(entry.height);
            texture.options = entry.settings;
            // Reading texel 0 is valid because the check above leaves width × height at least 1.
            texture.first_texel = texture.texels[0];
            texture.max_x = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                entry.width - 1, std::numeric_limits<std::uint32_t>::max()));
            texture.max_y = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                entry.height - 1, std::numeric_limits<std::uint32_t>::max()));
            r.textures.insert_or_assign(entry.key, std::move(texture));
            take_generation(r, entry.key, exhausted);
        } else {
            const auto found = r.textures.find(entry.key);
            // An update for a texture that was never set is ignored and takes no generation.
            if (found == r.textures.end())
                continue;
            RasterTexture& texture = found->second;
            const auto [x, y] = *entry.position;
            // Only texels inside the texture are written: a rectangle reaching past an edge
            // is cut there.
            for (std::uint64_t row = 0; row < entry.height; ++row) {
                // Testing y first keeps the subtraction from wrapping. With height 128 and y =
                // 120, rows 0 to 7 are written and row 8 ends the loop; columns follow the same
                // pattern.
                if (y >= texture.height || row >= texture.height - y)
                    break;
                for (std::uint64_t col = 0; col < entry.width; ++col) {
                    if (x >= texture.width || col >= texture.width - x)
                        break;
                    const std::uint32_t pixel = entry.pixels[row * entry.width + col];
                    texture.texels[(y + row) * texture.width + x + col] =
                        r.swap_red_blue ? swap_red_blue(pixel) : pixel;
                }
            }
            // The rectangle may have covered texel (0, 0), so the stored copy is refreshed.
            texture.first_texel = texture.texels[0];
            texture.options = entry.settings;
            // Taken even when the rectangle was cut away entirely, since the settings may have
            // changed and they affect drawing too.
            take_generation(r, entry.key, exhausted);
        }
        if (exhausted)
            return std::unexpected(RasterError{"texture generations exhausted"});
    }
    return {};
}

// ---- primitives ---------------------------------------------------------------------------

std::pair<PreparedMesh, MeshBounds> prepare_mesh(const ClippedPrimitive& primitive,
                                                 float pixels_per_point, bool swap) {
    // Works on a copy; the caller's primitive keeps its points and its colour order.
    PreparedMesh mesh{primitive.mesh.texture, primitive.mesh.indices, primitive.mesh.vertices};
    constexpr float largest = std::numeric_limits<float>::max();
    // The box starts inside out. If no vertex has a usable coordinate it stays so, and the visible
    // rectangle later comes out empty.
    MeshBounds b{largest, largest, -largest, -largest};
    for (Vertex& v : mesh.vertices) {
        v.x *= pixels_per_point;
        v.y *= pixels_per_point;
        if (swap)
            v.colour = swap_red_blue(v.colour);
        b.min_x = std::fmin(b.min_x, v.x);
        b.min_y = std::fmin(b.min_y, v.y);
        b.max_x = std::fmax(b.max_x, v.x);
        b.max_y = std::fmax(b.max_y, v.y);
    }
    const std::size_t n = mesh.vertices.size();
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t ia = mesh.indices[t], ib = mesh.indices[t + 1],
                            ic = mesh.indices[t + 2];
        if (ia >= n || ib >= n || ic >= n)
            continue;
        const Vertex& a = mesh.vertices[ia];
        const Vertex& bv = mesh.vertices[ib];
        const Vertex& c = mesh.vertices[ic];
        const float d1x = bv.x - a.x, d1y = bv.y - a.y;
        const float d2x = c.x - a.x, d2y = c.y - a.y;
        // The sign is that of twice the area. For a (0, 0), b (0, 10), c (10, 0) it is 0 × 0 - 10
        // × 10 = -100, so b and c change places and the area becomes positive. A not-a-number area
        // compares false and keeps its order.
        if (d1x * d2y - d1y * d2x < 0.0f)
            std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
    }
    return {std::move(mesh), b};
}

// Hashes what the drawing depends on, then moves the mesh into the key. The hash must be complete
// before that move, as it reads the mesh.
PrimitiveIdentity identify_primitive(PreparedMesh mesh, const VisibleRect& rect,
                                     std::uint64_t draw_index, std::uint64_t generation) {
    ContentHash h;
    h.add_float(rect.lo_x);
    h.add_float(rect.lo_y);
    h.add_float(rect.hi_x);
    h.add_float(rect.hi_y);
    // The draw index is part of the identity, so a primitive that shifts in the draw order gets a
    // new layer, and a cached layer's z_order is always right for its key.
    h.add64(draw_index);
    h.add(mesh.texture.kind);
    h.add64(mesh.texture.value);
    h.add64(generation);
    // Vertices are hashed in the order the indices name them, not the indices themselves. Meshes
    // that only number their vertices differently may therefore share a hash; identity_equal then
    // separates them.
    for (const std::uint32_t index : mesh.indices) {
        if (index >= mesh.vertices.size())
            continue; // such a mesh is skipped before it is identified
        const Vertex& v = mesh.vertices[index];
        h.add_float(v.x);
        h.add_float(v.y);
        h.add_float(v.u);
        h.add_float(v.v);
        h.add(v.colour);
    }
    h.add(static_cast<std::uint32_t>(mesh.indices.size()));
    return PrimitiveIdentity{std::move(mesh), rect, draw_index, generation, h.h};
}

// Whatever feeds the content hash must be compared here, or equal keys could have different hashes
// and the map would miss them. The cheap fields come first, the vertex lists last.
bool identity_equal(const PrimitiveIdentity& a, const PrimitiveIdentity& b) noexcept {
    return a.draw_index == b.draw_index && a.generation == b.generation &&
           same_bits(a.rect.lo_x, b.rect.lo_x) && same_bits(a.rect.lo_y, b.rect.lo_y) &&
           same_bits(a.rect.hi_x, b.rect.hi_x) && same_bits(a.rect.hi_y, b.rect.hi_y) &&
           a.mesh.texture == b.mesh.texture && a.mesh.indices == b.mesh.indices &&
           std::ranges::equal(a.mesh.vertices, b.mesh.vertices, same_vertex);
}

PrimitiveLayer new_primitive_layer(std::uint64_t x, std::uint64_t y, std::uint64_t width,
                                   std::uint64_t height, std::uint64_t z_order) {
    PrimitiveLayer layer;
    // Zero is transparent, so pixels the mesh leaves uncovered add nothing when the layer is
    // blended.
    layer.pixels.assign(width * height, 0);
    layer.tiles.reserve(64);
    layer.origin_x = x;
    layer.origin_y = y;
    layer.width = width;
    layer.height = height;
    layer.z_order = z_order;
    return layer;
}

// Lists the tiles in which the layer has a non-zero pixel. An all-zero tile can be left out
// because blending a zero pixel leaves the destination exactly as it was.
void collect_layer_tiles(PrimitiveLayer& layer, std::uint64_t across, std::uint64_t down) {
    layer.tiles.clear();
    // For origin 100 and width 50, tiles 1 and 2 are visited, as 150 / 64 rounds up to 3. Tile 1
    // covers layer columns 0 to 27 and tile 2 columns 28 to 49.
    const std::uint64_t tx_end =
        std::min(across, ceil_div(layer.origin_x + layer.width, tile_size));
    const std::uint64_t ty_end = std::min(down, ceil_div(layer.origin_y + layer.height, tile_size));
    for (std::uint64_t ty = layer.origin_y / tile_size; ty < ty_end; ++ty) {
        const std::uint64_t row_lo = std::max(ty * tile_size, layer.origin_y) - layer.origin_y;
        const std::uint64_t row_hi =
            std::min((ty + 1) * tile_size, layer.origin_y + layer.height) - layer.origin_y;
        for (std::uint64_t tx = layer.origin_x / tile_size; tx < tx_end; ++tx) {
            const std::uint64_t col_lo = std::max(tx * tile_size, layer.origin_x) - layer.origin_x;
            const std::uint64_t col_hi =
                std::min((tx + 1) * tile_size, layer.origin_x + layer.width) - layer.origin_x;
            bool any = false;
            // One non-zero pixel settles the tile, so both loops stop there.
            for (std::uint64_t row = row_lo; row < row_hi && !any; ++row) {
                const std::uint32_t* line = layer.pixels.data() + row * layer.width;
                for (std::uint64_t col = col_lo; col < col_hi; ++col)
                    if (line[col] != 0) {
                        any = true;
                        break;
                    }
            }
            if (any)
                layer.tiles.emplace_back(static_cast<std::uint16_t>(tx),
                                         static_cast<std::uint16_t>(ty));
        }
    }
}

PrimitiveOutcome prepare_primitive(const RasterRenderer& r, const ClippedPrimitive& primitive,
                                   std::uint64_t draw_index, float s) {
    const Mesh& source = primitive.mesh;
    if (primitive.paint_callback || source.indices.empty() || source.vertices.empty())
        return Skipped{};
    // A mesh that names a vertex it does not have, or holds a partial triangle, cannot be
    // trusted: it is skipped whole.
    if (source.indices.size() % 3 != 0)
        return Skipped{};
    for (const std::uint32_t index : source.indices)
        if (index >= source.vertices.size())
            return Skipped{};
    const float cmin_x = primitive.clip.min_x * s, cmin_y = primitive.clip.min_y * s;
    const float cmax_x = primitive.clip.max_x * s, cmax_y = primitive.clip.max_y * s;
    // Written as a negation so that a not-a-number edge is rejected along with an empty clip.
    if (!(cmin_x < cmax_x && cmin_y < cmax_y))
        return Skipped{};
    auto [mesh, b] = prepare_mesh(primitive, s, r.swap_red_blue);

    // std::fmax/fmin pass over a not-a-number argument, as the bounds rules want.
    VisibleRect rect;
    // The visible area is where clip, mesh bounds and canvas meet. Only the clip is rounded
    // outwards: at scale 1.5 a clip from 10.5 to 20.5 becomes 15.75 to 30.75 and then 15 to 31,
    // while mesh bounds of 16.2 to 28.4 stay fractional and win.
    rect.lo_x = std::fmax(std::fmax(std::floor(cmin_x), b.min_x), 0.0f);
    rect.lo_y = std::fmax(std::fmax(std::floor(cmin_y), b.min_y), 0.0f);
    rect.hi_x = std::fmin(std::fmin(std::ceil(cmax_x), b.max_x), r.width_f);
    rect.hi_y = std::fmin(std::fmin(std::ceil(cmax_y), b.max_y), r.height_f);
    // Strict comparisons also drop meshes that lie off the canvas or have no width or height.
    if (!std::isfinite(rect.lo_x) || !std::isfinite(rect.lo_y) || !std::isfinite(rect.hi_x) ||
        !std::isfinite(rect.hi_y) || !(rect.lo_x < rect.hi_x) || !(rect.lo_y < rect.hi_y))
        return Skipped{};

    const auto generation = r.texture_generations.find(mesh.texture);
    // The mesh is moved from here on and must be read through identity; the bounds b remain valid.
    // Generation 0 stands for a texture that is not set.
    PrimitiveIdentity identity =
        identify_primitive(std::move(mesh), rect, draw_index,
                           generation == r.texture_generations.end() ? 0 : generation->second);
    // Only the key is returned, because the renderer is const here; run_tile_pipeline claims the
    // layer afterwards.
    if (r.layer_cache.contains(identity))
        return Cached{std::move(identity)};

    // Rounded outwards so that partly covered edge pixels get room: 16.2 to 28.4 gives columns 16
    // to 28, a width of 13. The values are not negative, so the conversions are valid.
    const auto x0 = static_cast<std::uint64_t>(std::floor(rect.lo_x));
    const auto y0 = static_cast<std::uint64_t>(std::floor(rect.lo_y));
    const auto x1 = static_cast<std::uint64_t>(std::ceil(rect.hi_x));
    const auto y1 = static_cast<std::uint64_t>(std::ceil(rect.hi_y));
    const std::uint64_t width = x1 - x0;
    const std::uint64_t height = y1 - y0;
    // An area above the limit on either side is skipped, not split.
    if (width > max_layer_side || height > max_layer_side)
        return Skipped{};
    // Narrow needs both a small layer and a small mesh. The span is that of the unclipped mesh,
    // since triangles reach beyond the layer: a mesh 5000 pixels across is wide even if only 200
    // of them show. A span that overflows to infinity stays wide too.
    bool wide = true;
    const float span_x = b.max_x - b.min_x;
    const float span_y = b.max_y - b.min_y;
    if (std::isfinite(span_x) && width <= narrow_layer_side && height <= narrow_layer_side)
        wide = span_x > 4096.0f || span_y > 4096.0f || !std::isfinite(span_y);

    PrimitiveLayer layer = new_primitive_layer(x0, y0, width, height, draw_index);
    const auto surface =
        new_surface_buffer(layer.pixels.data(), layer.pixels.size(), width, height);
    const auto texture = r.textures.find(identity.mesh.texture);
    // Without its texture the primitive still yields a layer, all zero and touching no tile. Once
    // the texture is set, its generation is no longer 0 and the primitive is drawn anew.
    if (surface && texture != r.textures.end()) {
        const float fx = static_cast<float>(x0);
        const float fy = static_cast<float>(y0);
        // Clip and offsets move the drawing to the layer's own origin. The vertices themselves
        // keep their canvas positions, because they are part of the cache key.
        const MeshRequest request{
            .texture = &texture->second,
            .clip = {rect.lo_x - fx, rect.lo_y - fy, rect.hi_x - fx, rect.hi_y - fy},
            .indices = identity.mesh.indices,
            .vertices = identity.mesh.vertices,
            .triangle_fast_paths = r.triangle_fast_paths,
            .rectangle_fast_path = r.rectangle_fast_path,
            .dx = -fx,
            .dy = -fy,
            .precision = wide ? MeshPrecision::wide : MeshPrecision::narrow,
        };
        rasterize_mesh(r.simd_level, *surface, request);
    }
    // Must follow the drawing, as it looks at the finished pixels.
    collect_layer_tiles(layer, r.tiles_across, r.tiles_down);
    return NewLayer{std::move(identity), std::move(layer)};
}

// ---- frames -------------------------------------------------------------------------------

std::expected<void, RasterError> run_tile_pipeline(RasterRenderer& r, std::uint64_t width,
                                                   std::uint64_t height,
                                                   std::span<const ClippedPrimitive> primitives,
                                                   const TextureDelta& delta,
                                                   float pixels_per_point) {
    // The three checks come before any change to the renderer; the negated comparison below also
    // refuses a not-a-number scale.
    if (width == 0)
        return std::unexpected(RasterError{"assertion failed: width > 0"});
    if (height == 0)
        return std::unexpected(RasterError{"assertion failed: height > 0"});
    if (!(pixels_per_point > 0.0f))
        return std::unexpected(RasterError{"assertion failed: pixels_per_point > 0.0"});
    r.new_layers = 0;
    if (width == r.canvas_width && height == r.canvas_height) {
        r.canvas_resized = false;
    } else {
        r.canvas.assign(width * height, 0);
        r.canvas_width = width;
        r.canvas_height = height;
        r.canvas_resized = true;
        // Layers were cut to the old canvas and list tiles of its grid, so none can be kept after
        // a resize.
        r.layer_cache.clear();
    }
    // Every layer counts as gone until a primitive of this frame claims it.
    for (auto& [identity, layer] : r.layer_cache)
        layer.used = false;
    r.width_f = static_cast<float>(width);
    r.height_f = static_cast<float>(height);
    r.tiles_across = ceil_div(width, tile_size);
    r.tiles_down = ceil_div(height, tile_size);

    // Runs before the primitives are prepared, so that their identities carry the new generations.
    if (auto applied = apply_texture_deltas(r, delta.set); !applied)
        return applied;

    std::vector<PrimitiveOutcome> outcomes;
    outcomes.reserve(primitives.size());
    for (std::size_t i = 0; i < primitives.size(); ++i)
        outcomes.push_back(prepare_primitive(r, primitives[i], i, pixels_per_point));

    // Claim cached layers before inserting new ones: an insertion may rehash the cache.
    for (PrimitiveOutcome& outcome : outcomes) {
        if (const auto* cached = std::get_if<Cached>(&outcome)) {
            if (const auto found = r.layer_cache.find(cached->identity);
                found != r.layer_cache.end()) {
                found->second.used = true;
                // A layer stays fresh until a later frame claims it; from then on it no longer
                // dirties its tiles.
                found->second.fresh = false;
            }
        }
    }
    for (PrimitiveOutcome& outcome : outcomes) {
        if (auto* created = std::get_if<NewLayer>(&outcome)) {
            ++r.new_layers;
            // Two primitives of one frame cannot replace each other here, as their draw indices
            // differ.
            r.layer_cache.insert_or_assign(std::move(created->identity), std::move(created->layer));
        }
    }

    r.tile_flags.assign(r.tiles_across * r.tiles_down, 0);
    bool any_dirty = false;
    for (const auto& [identity, layer] : r.layer_cache) {
        // Both directions count: a new layer adds pixels to its tiles, and an unclaimed one leaves
        // pixels that must be cleared.
        const bool changed = !layer.used || layer.fresh;
        for (const auto& [tx, ty] : layer.tiles) {
            std::uint8_t& flag = r.tile_flags[ty * r.tiles_across + tx];
            flag |= tile_covered;
            if (changed) {
                flag |= tile_dirty;
                any_dirty = true;
            }
        }
    }
    // Only now may unclaimed layers go, because the loop above needed their tile lists.
    std::erase_if(r.layer_cache, [](const auto& entry) { return !entry.second.used; });

    if (r.canvas_resized || r.new_layers != 0 || any_dirty) {
        // The pointers refer to elements of the map and stay valid because nothing is inserted or
        // erased while they are in use.
        std::vector<const PrimitiveLayer*> ordered;
        ordered.reserve(r.layer_cache.size());
        for (const auto& [identity, layer] : r.layer_cache)
            ordered.push_back(&layer);
        // The map's order is arbitrary, and source-over depends on order. Each surviving layer has
        // its own draw index, so there are no ties.
        std::ranges::sort(ordered, {}, &PrimitiveLayer::z_order);
        // Flags are row by row: with 20 tiles across, k = 45 is column 5 of row 2.
        for (std::uint64_t k = 0; k < r.tile_flags.size(); ++k)
            if (r.tile_flags[k] & tile_dirty)
                composite_tile(r, ordered, k % r.tiles_across, k / r.tiles_across);
    }

    // Textures are released after drawing, so this frame's primitives could still use them.
    // Dropping the generation as well keeps later primitives from matching layers drawn with the
    // freed texture.
    for (const TextureKey& key : delta.free) {
        r.textures.erase(key);
        r.texture_generations.erase(key);
    }
    return {};
}

void composite_tile(RasterRenderer& r, std::span<const PrimitiveLayer* const> layers,
                    std::uint64_t tx, std::uint64_t ty) {
    const std::uint64_t x0 = tx * tile_size;
    const std::uint64_t y0 = ty * tile_size;
    // The last column and row may be cut: on a canvas 1000 pixels wide, tile 15 spans 960 to 999,
    // 40 pixels.
    const std::uint64_t x1 = std::min(x0 + tile_size, r.canvas_width);
    const std::uint64_t y1 = std::min(y0 + tile_size, r.canvas_height);
    if (x0 >= x1 || y0 >= y1)
        return;
    // Blending reads the canvas, so without this the new layers would go over the previous
    // composite.
    for (std::uint64_t y = y0; y < y1; ++y)
        std::fill_n(r.canvas.begin() + static_cast<std::ptrdiff_t>(y * r.canvas_width + x0),
                    x1 - x0, 0u);
    const std::pair<std::uint16_t, std::uint16_t> tile{static_cast<std::uint16_t>(tx),
                                                       static_cast<std::uint16_t>(ty)};
    for (const PrimitiveLayer* layer : layers) {
        // The tile list, not the layer's rectangle, decides; a layer that is empty in this tile
        // costs no blending.
        if (std::ranges::find(layer->tiles, tile) == layer->tiles.end())
            continue;
        // The overlap in canvas coordinates. A layer at 100 with width 50 meets tile 2 from 128 to
        // 150: 22 pixels, starting at layer column 28.
        const std::uint64_t lx0 = std::max(x0, layer->origin_x);
        const std::uint64_t ly0 = std::max(y0, layer->origin_y);
        const std::uint64_t lx1 = std::min(x1, layer->origin_x + layer->width);
        const std::uint64_t ly1 = std::min(y1, layer->origin_y + layer->height);
        if (lx0 >= lx1 || ly0 >= ly1)
            continue;
        const std::uint64_t n = lx1 - lx0;
        for (std::uint64_t y = ly0; y < ly1; ++y) {
            const std::uint32_t* source = layer->pixels.data() +
                                          (y - layer->origin_y) * layer->width +
                                          (lx0 - layer->origin_x);
            std::uint32_t* destination = r.canvas.data() + y * r.canvas_width + lx0;
            blend_row_over(r.simd_level, {source, n}, {destination, n});
        }
    }
}

void present_canvas(const RasterRenderer& r, const SurfaceBuffer& target) {
    const std::uint64_t pixels = r.canvas_width * r.canvas_height;
    // One index addresses both buffers, so width and pixel count must agree with the canvas;
    // otherwise the target is left alone.
    if (r.canvas.size() != pixels || target.pixel_count != pixels || target.pixels == nullptr ||
        target.width != r.canvas_width)
        return;
    for (std::uint64_t k = 0; k < r.tile_flags.size(); ++k) {
        // Covered tiles are blended on every call, dirty or not, because the target does not
        // retain the interface. Elsewhere the canvas is zero and would change nothing.
        if (!(r.tile_flags[k] & tile_covered))
            continue;
        const std::uint64_t x0 = (k % r.tiles_across) * tile_size;
        const std::uint64_t y0 = (k / r.tiles_across) * tile_size;
        const std::uint64_t x1 = std::min(x0 + tile_size, r.canvas_width);
        const std::uint64_t y1 = std::min(y0 + tile_size, r.canvas_height);
        for (std::uint64_t y = y0; y < y1; ++y) {
            const std::uint64_t at = y * r.canvas_width + x0;
            blend_row_over(r.simd_level, {r.canvas.data() + at, x1 - x0},
                           {target.pixels + at, x1 - x0});
        }
    }
}

std::expected<void, RasterError> rasterize_frame(RasterRenderer& r, const SurfaceBuffer& target,
                                                 std::span<const ClippedPrimitive> primitives,
                                                 const TextureDelta& delta,
                                                 float pixels_per_point) {
    if (auto done =
            run_tile_pipeline(r, target.width, target.height, primitives, delta, pixels_per_point);
        !done)
        return done;
    // The canvas now has the target's width and height, so this tests the target's pixel count
    // against its own dimensions. On failure the canvas is already up to date, but nothing has
    // been written to the target.
    if (target.pixel_count != r.canvas_width * r.canvas_height)
        return std::unexpected(
            RasterError{"the target must hold exactly as many pixels as the canvas"});
    present_canvas(r, target);
    return {};
}

} // namespace raster
