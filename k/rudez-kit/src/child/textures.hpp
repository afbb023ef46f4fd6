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
#include <unordered_map>
#include <vector>

namespace rudez::child {

class RasterTextureStore final : public TextureStore {
public:
    TextureHandle upload(const std::string& name, int width, int height,
                         std::span<const std::uint8_t> premultiplied_rgba,
                         TextureOptions options) override;
    /// Rasterised here, at once, from the pixels of the textures it uses as they were
    /// uploaded; the picture becomes a texture upload like any other.
    TextureHandle draw_picture(int width, int height, Vec2 origin, float pixels_per_point,
                               const DrawList& list) override;
    /// The texture changes since the last call, in order.
    raster::TextureDelta take_delta();

    struct Pending {
        std::mutex mutex;
        raster::TextureDelta delta;
        // Every live texture as uploaded, for the pictures that draw with it.
        std::unordered_map<std::uint64_t, raster::TextureSetEntry> kept;
    };

private:
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
    std::uint64_t next_id_ = 1;
};

/// One clipped primitive per draw command, positions in points, colours premultiplied.
std::vector<raster::ClippedPrimitive> primitives_of(const FrameOutput& output);
/// The same for one draw list, appended to `primitives`.
void append_primitives(const DrawList& list, std::vector<raster::ClippedPrimitive>& primitives);

} // namespace rudez::child
