/*
 * Collects characters per font family in the context's temporary data, under one id shared by all
 * the functions here. When a set grows or is copied to another context, that context is given its
 * own font definitions again.
 */
#include "rudez/ui/glyph_preload.hpp"

#include "base/utf8.hpp"

namespace rudez {
namespace {

Id preload_id() {
    return Id::make("rudez.glyph-preload");
}

} // namespace

void preload_glyphs(Context& ctx, std::string_view text, const std::string& family) {
    std::set<char32_t>& chars =
        ctx.data().get_temp_or_insert<GlyphPreload>(preload_id()).chars[family];
    bool added = false;
    for (std::size_t i = 0; i < text.size();) {
        const base::DecodedChar d = base::decode_utf8(text, i);
        // The insert runs for each character and reports true only for a new one, so repeated text
        // leaves the fonts alone.
        added |= chars.insert(d.code_point).second;
        i += d.length;
    }
    if (added)
        ctx.set_font_definitions(ctx.font_definitions());
}

std::set<char32_t> preloaded_glyphs(Context& ctx, const std::string& family) {
    std::set<char32_t> out;
    // Characters stored under the empty family name are added to those of the requested family.
    if (const GlyphPreload* preload = ctx.data().get_temp<GlyphPreload>(preload_id()))
        for (const std::string& f : {std::string(), family})
            if (auto it = preload->chars.find(f); it != preload->chars.end())
                out.insert(it->second.begin(), it->second.end());
    return out;
}

void copy_glyph_preload(Context& from, Context& to) {
    if (const GlyphPreload* preload = from.data().get_temp<GlyphPreload>(preload_id())) {
        to.data().insert_temp<GlyphPreload>(preload_id(), *preload);
        to.set_font_definitions(to.font_definitions());
    }
}

} // namespace rudez
