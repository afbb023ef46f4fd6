/*
 * Gives texture stores a default that makes no pictures, plus an in-memory store whose handles
 * carry an id and a size but no pixels.
 */
#include "rudez/ui/platform.hpp"

#include "rudez/ui/context.hpp"

namespace rudez {
namespace {

class MemoryTexture final : public Texture {
public:
    MemoryTexture(std::uint64_t id, int width, int height)
        : id_(id), width_(width), height_(height) {}
    std::uint64_t id() const noexcept override { return id_; }
    int width() const noexcept override { return width_; }
    int height() const noexcept override { return height_; }

private:
    std::uint64_t id_;
    int width_;
    int height_;
};

} // namespace

// A store that keeps this default makes paint_picture draw its content live on every call.
TextureHandle TextureStore::draw_picture(int, int, Vec2, float, const DrawList&) {
    return nullptr;
}

TextureHandle MemoryTextureStore::draw_picture(int width, int height, Vec2, float,
                                               const DrawList& list) {
    if (width <= 0 || height <= 0)
        return nullptr;
    // Counted after the size check, so a refused picture uses up no id.
    ++pictures_;
    picture_vertices_ += list.vertices.size();
    return std::make_shared<MemoryTexture>(next_id_++, width, height);
}

TextureHandle MemoryTextureStore::upload(const std::string&, int width, int height,
                                         std::span<const std::uint8_t>, TextureOptions) {
    // Ids come from the counter that draw_picture also advances.
    ++uploads_;
    return std::make_shared<MemoryTexture>(next_id_++, width, height);
}

} // namespace rudez
