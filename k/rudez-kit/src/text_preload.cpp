#include "rudez/text_preload.hpp"

#include "rudez/ui/glyph_preload.hpp"

namespace rudez {

void preload_catalogue(Context& ctx, const Catalogue& catalogue) {
    for (const CatalogueEntry& e : catalogue.default_entries)
        preload_glyphs(ctx, e.value);
    for (const LanguageTable& table : catalogue.languages)
        for (const CatalogueEntry& e : table.entries)
            preload_glyphs(ctx, e.value);
}

} // namespace rudez
