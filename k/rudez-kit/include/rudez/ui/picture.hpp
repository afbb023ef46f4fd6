#pragma once
// Pictures: drawing that changes only with its rectangle is made once into a texture of the
// screen's own pixels and from then on drawn as one textured rectangle a frame. A picture
// covers its rectangle grown to whole pixels and is placed on them, so that each of its pixels
// lands on exactly one pixel of the screen and it looks as the drawing itself would.

#include "rudez/ui/context.hpp"
#include "rudez/ui/painter.hpp"

#include <cstdint>
#include <functional>

namespace rudez {

/// Paints `content` through the picture kept under `id` in the context's data store (one per
/// id): made again when the rectangle, the pixel density, the font atlas or `version` changes,
/// else only drawn. `content` gets a painter clipped to the picture; what it draws outside is
/// lost. Where the texture store cannot draw pictures, `content` paints into `painter` itself.
void paint_picture(Context& ctx, const Painter& painter, Id id, Rect rect, std::uint64_t version,
                   const std::function<void(const Painter&)>& content);

} // namespace rudez
