#pragma once
// The kit's texts whose glyphs are preloaded (see rudez/ui/glyph_preload.hpp).

#include "rudez/translation.hpp"
#include "rudez/ui/context.hpp"

#include <string_view>

namespace rudez {

/// The symbols the kit's widgets draw beside their texts: the menus' submenu arrow and key
/// glyphs, the ellipsis of shortened text, the close cross, separators, dashes and minus.
inline constexpr std::string_view kit_symbols = "\u23F4\u23F5\u23F6\u23F7\u2190\u2191\u2192\u2193"
                                                "\u2026\u00D7\u00B7\u2013\u2014\u2212\u00A0";

/// Preloads every text of the catalogue, in every language, into every family.
void preload_catalogue(Context& ctx, const Catalogue& catalogue);

} // namespace rudez
