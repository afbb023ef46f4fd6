#pragma once
// The kit's textures and frames as the rasteriser's input: uploads become set entries and
// dropped textures free entries of the next frame's delta; draw lists become clipped
// primitives with premultiplied vertex colours.

#include "rudez/ui/context.hpp"
#include "rudez/ui/platform.hpp"

#include "raster/primitive.hpp"
#include "raster/texture.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace rudez::child {

class RasterTextureStore final : public TextureStore {
public:
    TextureHandle upload(const std::string& name, int width, int height,
                         std::span<const std::uint8_t> premultiplied_rgba,
                         TextureOptions options) override;
    /// The texture changes since the last call, in order.
    raster::TextureDelta take_delta();

    struct Pending {
        std::mutex mutex;
        raster::TextureDelta delta;
    };

private:
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
    std::uint64_t next_id_ = 1;
};

/// One clipped primitive per draw command, positions in points, colours premultiplied.
std::vector<raster::ClippedPrimitive> primitives_of(const FrameOutput& output);

} // namespace rudez::child
