/*
 * Keeps the editor's textures and turns the toolkit's draw lists into primitives for the software
 * rasteriser. Uploads and texture destruction write to a shared Pending object under its mutex:
 * delta collects changes until take_delta hands them over, while kept holds a copy of each live
 * texture. draw_picture needs those copies to render a list off screen, and stores the result
 * through upload as a new texture. append_primitives does the conversion for both pictures and
 * whole frames.
 */
#include "child/textures.hpp"

#include "raster/pixel.hpp"
#include "raster/renderer.hpp"
#include "raster/surface.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace rudez::child {

namespace {

// The handle's lifetime is the texture's lifetime: the destructor queues the free and drops the
// kept copy. It shares ownership of Pending, so a handle may outlive the store that made it.
class EditorTexture final : public Texture {
public:
    EditorTexture(std::shared_ptr<RasterTextureStore::Pending> pending, std::uint64_t id, int width,
                  int height)
        : pending_(std::move(pending)), id_(id), width_(width), height_(height) {}
    ~EditorTexture() override {
        const std::lock_guard lock(pending_->mutex);
        pending_->delta.free.push_back(raster::TextureKey{1, id_});
        pending_->kept.erase(id_);
    }
    std::uint64_t id() const noexcept override { return id_; }
    int width() const noexcept override { return width_; }
    int height() const noexcept override { return height_; }

private:
    std::shared_ptr<RasterTextureStore::Pending> pending_;
    std::uint64_t id_;
    int width_;
    int height_;
};

} // namespace

// Returns null for an empty size or a byte count other than four per pixel, and then uses up no
// id.
TextureHandle RasterTextureStore::upload(const std::string&, int width, int height,
                                         std::span<const std::uint8_t> premultiplied_rgba,
                                         TextureOptions options) {
    if (width <= 0 || height <= 0)
        return nullptr;
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (premultiplied_rgba.size() != count * 4)
        return nullptr;
    raster::TextureSetEntry entry;
    entry.key = raster::TextureKey{1, next_id_};
    entry.width = static_cast<std::uint64_t>(width);
    entry.height = static_cast<std::uint64_t>(height);
    entry.pixels.resize(count);
    // Bytes red, green, blue, alpha are the little-endian words the rasteriser reads.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = premultiplied_rgba.data() + i * 4;
        // Bytes 10 20 30 FF (hex) become the word 0xFF302010.
        entry.pixels[i] = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    }
    entry.settings.magnification =
        options.linear_magnify ? raster::TextureFilter::linear : raster::TextureFilter::nearest;
    entry.settings.minification =
        options.linear_minify ? raster::TextureFilter::linear : raster::TextureFilter::nearest;
    entry.settings.wrap =
        options.clamp_edges ? raster::TextureWrap::clamp_to_edge : raster::TextureWrap::repeat;
    {
        const std::lock_guard lock(pending_->mutex);
        // The copy into kept must come before the move into delta, which empties entry.
        pending_->kept.insert_or_assign(next_id_, entry);
        pending_->delta.set.push_back(std::move(entry));
    }
    return std::make_shared<EditorTexture>(pending_, next_id_++, width, height);
}

// Renders a draw list into a transparent buffer of width by height pixels and uploads that as a
// texture. Null means a bad size or scale, or a failed rasterisation.
TextureHandle RasterTextureStore::draw_picture(int width, int height, Vec2 origin,
                                               float pixels_per_point, const DrawList& list) {
    // Written as a negated comparison so that a NaN scale is refused too.
    if (width <= 0 || height <= 0 || !(pixels_per_point > 0.0f))
        return nullptr;
    std::vector<raster::ClippedPrimitive> primitives;
    append_primitives(list, primitives);
    raster::TextureDelta textures;
    {
        // Held only while entries are copied. The copies keep the pixels valid after unlocking,
        // and upload takes the same mutex at the end, so it must be free by then.
        const std::lock_guard lock(pending_->mutex);
        for (raster::ClippedPrimitive& primitive : primitives) {
            const raster::TextureKey key = primitive.mesh.texture;
            const auto kept = pending_->kept.find(key.value);
            // Adds each texture once, however many primitives use it; an id not in kept is left
            // out.
            if (kept != pending_->kept.end() &&
                std::none_of(textures.set.begin(), textures.set.end(),
                             [&](const raster::TextureSetEntry& e) { return e.key == key; }))
                textures.set.push_back(kept->second);
        }
    }
    // The picture's top left corner is the canvas's origin.
    for (raster::ClippedPrimitive& primitive : primitives) {
        // Clip and vertices must move together. With origin (100, 50), a vertex at (130, 60) goes
        // to (30, 10); scaling to pixels is left to rasterize_frame.
        primitive.clip = {primitive.clip.min_x - origin.x, primitive.clip.min_y - origin.y,
                          primitive.clip.max_x - origin.x, primitive.clip.max_y - origin.y};
        for (raster::Vertex& v : primitive.mesh.vertices) {
            v.x -= origin.x;
            v.y -= origin.y;
        }
    }
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint32_t> pixels(count, 0);
    const auto target = raster::new_surface_buffer(pixels.data(), count, std::uint64_t(width),
                                                   std::uint64_t(height));
    raster::RasterRenderer scratch = raster::new_raster_renderer(false);
    if (!target ||
        !raster::rasterize_frame(scratch, *target, primitives, textures, pixels_per_point))
        return nullptr;
    std::vector<std::uint8_t> rgba(count * 4);
    // Undoes the packing in upload: 0xFF302010 is split into 10 20 30 FF, lowest byte first.
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t b = 0; b < 4; ++b)
            rgba[i * 4 + b] = static_cast<std::uint8_t>(pixels[i] >> (8 * b));
    // Placed on whole pixels: the nearest texel is the pixel.
    return upload("picture", width, height, rgba, TextureOptions{false, false, true});
}

raster::TextureDelta RasterTextureStore::take_delta() {
    const std::lock_guard lock(pending_->mutex);
    // Leaves an empty delta behind, so a change is handed over once. kept is not touched, and
    // draw_picture can still use textures already taken.
    return std::exchange(pending_->delta, {});
}

// Adds one primitive per drawable command, in command order. Commands that are empty or point
// outside the index or vertex list are skipped, and the rest still go through.
void append_primitives(const DrawList& list, std::vector<raster::ClippedPrimitive>& primitives) {
    for (const DrawCommand& command : list.commands) {
        // Summed as size_t, so a large offset plus count does not wrap in 32 bits and slip past
        // the check.
        const std::size_t end = std::size_t{command.index_offset} + command.index_count;
        if (end > list.indices.size())
            continue;
        // Only the vertices the command uses, renumbered from the lowest.
        std::uint32_t low = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t high = 0;
        for (std::size_t i = command.index_offset; i < end; ++i) {
            const std::uint32_t v = command.vertex_offset + list.indices[i];
            low = std::min(low, v);
            high = std::max(high, v);
        }
        // With no indices, low and high keep their starting values and describe no range, so the
        // count is tested as well.
        if (command.index_count == 0 || high >= list.vertices.size())
            continue;
        raster::ClippedPrimitive primitive;
        primitive.clip = {command.clip.min.x, command.clip.min.y, command.clip.max.x,
                          command.clip.max.y};
        primitive.mesh.texture = raster::TextureKey{1, command.texture};
        primitive.mesh.indices.reserve(command.index_count);
        // With vertex_offset 100 and indices 3, 5, 4, low is 103 and high 105, so this stores 0,
        // 2, 1.
        for (std::size_t i = command.index_offset; i < end; ++i)
            primitive.mesh.indices.push_back(command.vertex_offset + list.indices[i] - low);
        primitive.mesh.vertices.reserve(high - low + 1);
        // Copies the whole range from low to high, because the renumbered indices count on it
        // having no gaps.
        for (std::uint32_t v = low; v <= high; ++v) {
            const Vertex& from = list.vertices[v];
            primitive.mesh.vertices.push_back(raster::Vertex{
                from.pos.x, from.pos.y, from.uv.x, from.uv.y, raster::premultiply(from.color)});
        }
        primitives.push_back(std::move(primitive));
    }
}

// Keeps the order of the lists and of the commands within them.
std::vector<raster::ClippedPrimitive> primitives_of(const FrameOutput& output) {
    std::vector<raster::ClippedPrimitive> primitives;
    for (const DrawList& list : output.lists)
        append_primitives(list, primitives);
    return primitives;
}

} // namespace rudez::child
