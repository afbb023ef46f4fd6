#pragma once
// The GUI toolkit's frame output as the rasteriser's input. The toolkit delivers straight
// alpha; the rasteriser works premultiplied, so every vertex colour and every texel is
// premultiplied once, here, on its way in.

#include <cstdint>
#include <span>
#include <vector>

#include <imgui.h>

#include "raster/primitive.hpp"
#include "raster/texture.hpp"

namespace raster {

/// Kind 0 for the toolkit's font atlas, 1 for every other (the kit's own) texture.
[[nodiscard]] TextureKey texture_key_of(ImTextureID id, ImTextureID font_atlas) noexcept;

/// One clipped primitive per draw command: clip rectangle and positions less the display
/// origin, in points; 16-bit indices widened with the command's vertex offset; a command with
/// a user callback becomes a paint callback.
[[nodiscard]] std::vector<ClippedPrimitive> primitives_from_draw_data(const ImDrawData& data,
                                                                      ImTextureID font_atlas);

/// A whole-image set entry from straight-alpha pixels (bytes red, green, blue, alpha).
[[nodiscard]] TextureSetEntry texture_set_entry(TextureKey key, std::uint64_t width,
                                                std::uint64_t height,
                                                std::span<const std::uint32_t> straight_pixels,
                                                TextureSettings settings = {});

/// Builds the toolkit's font atlas, names it `id` (building clears the name) and gives it as a
/// whole-image set entry under its key.
[[nodiscard]] TextureSetEntry font_atlas_entry(ImFontAtlas& atlas, ImTextureID id);

} // namespace raster
