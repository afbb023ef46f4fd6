#pragma once
// Text known in advance (the catalogues in every language, the kit's symbols) is preloaded: its
// glyphs are baked into every atlas from the start, instead of joining an atlas only after the
// first frame that drew them (which showed "?" for that frame) and stalling the frame that first
// shows a new script while every atlas was made again.

#include "rudez/ui/context.hpp"

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace rudez {

/// The preloaded characters by family, "" for every family; kept in the context's data store.
struct GlyphPreload {
    std::map<std::string, std::set<char32_t>> chars;
};

/// Adds the characters of `text` to the glyphs baked into every size of `family` (of every
/// family when it is empty). When that adds any, the atlases are made again before the next
/// frame: preload while the interface is set up.
void preload_glyphs(Context& ctx, std::string_view text, const std::string& family = {});

/// The characters preloaded for `family`, those of every family included.
std::set<char32_t> preloaded_glyphs(Context& ctx, const std::string& family);

/// Gives `to` the preloads of `from`, for a window that shares another's fonts.
void copy_glyph_preload(Context& from, Context& to);

} // namespace rudez
