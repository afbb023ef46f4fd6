/*
 * Hands every text of a catalogue, in all its languages, to the glyph preloader, one string at a
 * time.
 */
#include "rudez/text_preload.hpp"

#include "rudez/ui/glyph_preload.hpp"

namespace rudez {

void preload_catalogue(Context& ctx, const Catalogue& catalogue) {
    for (std::string_view text : every_text(catalogue))
        preload_glyphs(ctx, text);
}

} // namespace rudez
