#include "rudez/ui/platform.hpp"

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

TextureHandle MemoryTextureStore::upload(const std::string&, int width, int height,
                                         std::span<const std::uint8_t>, TextureOptions) {
    ++uploads_;
    return std::make_shared<MemoryTexture>(next_id_++, width, height);
}

} // namespace rudez
