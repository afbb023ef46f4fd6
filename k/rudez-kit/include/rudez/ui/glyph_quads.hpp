#pragma once
// Text drawn below the size its atlas was rasterised at can give a glyph a quad narrower (or
// lower) than a pixel, and a quad that covers no pixel centre is not drawn at all: a thin
// letter (an "l", an "i") would vanish from its word.

struct ImDrawList;

namespace rudez {

/// Stretches each glyph quad of `list` from `first_vertex` on that is narrower or lower than a
/// pixel over the one pixel its centre lies in, so that every glyph leaves ink; glyphs a pixel
/// wide and high or more are left as they are.
void keep_glyphs_visible(ImDrawList& list, int first_vertex, float pixels_per_point) noexcept;

} // namespace rudez
