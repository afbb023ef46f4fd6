/*
 * Supplies the lettering of the panels: it registers the embedded faces with a context, chooses a
 * face and size for a label from its characters, and fits and draws the text in a rectangle.
 * install_panel_fonts comes first, since the choice falls back to a general font while a family is
 * not registered. The chosen font then goes to paint_fitted_label, which measures the text, asks
 * plan_label_fit for a smaller or wrapped size and draws the result centred.
 */
#include "rudez_studio/components/instrument/label_fonts.hpp"

#include <rudez/fonts.hpp>
#include <rudez/ui/fonts.hpp>
#include <rudez/ui/glyph_preload.hpp>
#include <rudez/ui/glyph_quads.hpp>

#include <base/utf8.hpp>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

// Each face is a run of bytes between two linked symbols, so its size is the distance from begin
// to end.
#define PANEL_FACE(key)                                                                            \
    extern "C" const unsigned char rudez_studio_##key##_begin[];                                   \
    extern "C" const unsigned char rudez_studio_##key##_end[];
PANEL_FACE(barlow)
PANEL_FACE(serif)
PANEL_FACE(script)
PANEL_FACE(digital)
PANEL_FACE(brush)
PANEL_FACE(stamp)
PANEL_FACE(engraved)
PANEL_FACE(block)
#undef PANEL_FACE

namespace rudez_studio {

#include "panel_coverage.inc"

namespace {

// A Chinese face for labels and the sizes its labels are drawn at.
struct LabelFace {
    const char* family;
    float regular;
    float compact;
};
constexpr LabelFace brush_face{"brush", 27.0f, 17.5f};
constexpr LabelFace engraved_face{"engraved", 21.0f, 15.0f};
constexpr LabelFace stamp_face{"stamp", 26.0f, 17.0f};
constexpr LabelFace block_face{"block", 19.0f, 14.0f};
constexpr LabelFace cjk_label_faces[] = {brush_face, engraved_face, stamp_face, block_face};

#define PANEL_BYTES(key)                                                                           \
    std::span<const std::uint8_t>(rudez_studio_##key##_begin, rudez_studio_##key##_end)
// The digital face is instanced at wght 850 when the build makes it; the weight is recorded
// here for what it is.
const PanelFont panel_font_table[] = {
    {"barlow", PANEL_BYTES(barlow), 0.0f},     {"serif", PANEL_BYTES(serif), 0.0f},
    {"script", PANEL_BYTES(script), 0.0f},     {"digital", PANEL_BYTES(digital), 850.0f},
    {"brush", PANEL_BYTES(brush), 0.0f},       {"stamp", PANEL_BYTES(stamp), 0.0f},
    {"engraved", PANEL_BYTES(engraved), 0.0f}, {"block", PANEL_BYTES(block), 0.0f},
};
#undef PANEL_BYTES

// Everything up to Latin Extended-B, plus the non-breaking hyphen, the en dash and the right
// single quote, so typographic punctuation alone does not push a Latin label to another face.
bool is_latin(char32_t c) noexcept {
    return c < 0x250 || c == 0x2011 || c == 0x2013 || c == 0x2019;
}

// Every character has to be in the set, Latin letters and spaces included: one missing character
// rules the face out for the whole label. An empty text counts as covered.
bool covered(const std::u32string& text, std::u32string_view set) noexcept {
    return std::all_of(text.begin(), text.end(),
                       [set](char32_t c) { return set.find(c) != std::u32string_view::npos; });
}

// The loop moves on by the decoded length, so it depends on the decoder giving at least one byte
// per character.
std::u32string code_points(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const base::DecodedChar d = base::decode_utf8(text, i);
        out.push_back(d.code_point);
        i += d.length;
    }
    return out;
}

} // namespace

std::span<const PanelFont> panel_fonts() noexcept {
    return panel_font_table;
}

void install_panel_fonts(rudez::Context& ctx) {
    // Works on a copy of the context's definitions, so the families already there are kept and the
    // panel faces are added in one change.
    rudez::FontDefinitions defs = ctx.font_definitions();
    for (const PanelFont& font : panel_font_table) {
        if (font.ttf.empty())
            continue;
        const std::string name = std::string("panel-") + font.key;
        defs.fonts[name] = rudez::FontBytes{font.ttf, nullptr, 0};
        // Family names are the bare keys that pick_label_font looks up; the prefix belongs to the
        // font's own name.
        defs.families[font.key] = {name};
    }
    // Must come before the preloading and size requests below, which refer to the new families by
    // name.
    ctx.set_font_definitions(std::move(defs));
    // The Chinese faces hold few characters; all of them are baked from the start, so a label
    // never shows replacement glyphs on its first frame.
    const std::pair<const char*, std::u32string_view> coverages[] = {
        {"brush", brush_coverage},
        {"stamp", stamp_coverage},
        {"engraved", engraved_coverage},
        {"block", block_coverage}};
    for (const auto& [family, coverage] : coverages) {
        std::string text;
        for (char32_t c : coverage)
            base::append_utf8(text, c);
        rudez::preload_glyphs(ctx, text, family);
    }
    // Their sizes too: the first label of another script then finds its atlas made.
    for (const LabelFace& face : cjk_label_faces)
        for (float size : {face.regular, face.compact})
            ctx.want_font({face.family, size});
}

// Latin text, and an empty one, keeps the requested face and size. For other text the key sets
// which faces are tried, the block face is the next choice, and the last resort is the general
// font. The Chinese faces bring their own sizes: a brush label is 27 points, or 17.5 when compact,
// whatever `size` says.
rudez::FontId pick_label_font(const rudez::Ui& ui, std::string_view key, std::string_view text,
                              float size, bool compact) {
    const std::u32string chars = code_points(text);
    std::string family;
    float chosen = size;
    bool fallback = false;
    const auto first_non_latin = std::find_if_not(chars.begin(), chars.end(), is_latin);
    if (first_non_latin == chars.end()) {
        if (key == "mono")
            return {"monospace", size};
        family = std::string(key);
    } else {
        const auto pick = [&](const LabelFace& face) {
            family = face.family;
            chosen = compact ? face.compact : face.regular;
        };
        bool decided = false;
        if (key == "serif") {
            if (covered(chars, engraved_coverage)) {
                pick(engraved_face);
                decided = true;
            }
        } else if (key == "script") {
            // The limit is the end of the Cyrillic Supplement, so a label in Cyrillic letters
            // stays in the script face at the requested size.
            const bool beyond_cyrillic =
                std::any_of(chars.begin(), chars.end(), [](char32_t c) { return c > 0x52F; });
            if (!beyond_cyrillic) {
                family = "script";
                decided = true;
            } else if (covered(chars, brush_coverage)) {
                pick(brush_face);
                decided = true;
            } else if (covered(chars, engraved_coverage)) {
                pick(engraved_face);
                decided = true;
            }
        } else if (key == "barlow") {
            if (covered(chars, stamp_coverage)) {
                pick(stamp_face);
                decided = true;
            }
        }
        if (!decided) {
            if (covered(chars, block_coverage))
                pick(block_face);
            else
                fallback = true;
        }
    }
    const auto& families = ui.ctx().font_definitions().families;
    // This also catches a key that names no installed family. The general font is limited in size:
    // a chosen 27 becomes 18, or 14 when compact, while a smaller size is kept.
    if (fallback || !families.contains(family))
        return rudez::resolve_font_id(ui, std::min(chosen, compact ? 14.0f : 18.0f));
    return {family, chosen};
}

// Both text dimensions must be above zero because they are divisors; paint_fitted_label checks
// that first.
LabelFit plan_label_fit(Vec2 text_size, Rect rect, float font_size,
                        std::size_t characters) noexcept {
    LabelFit fit;
    const float s = std::min(rect.width() / text_size.x, rect.height() / text_size.y);
    if (s >= 1.0f) {
        fit.keep = true;
        fit.size = font_size;
        return fit;
    }
    // Rounds down to half points and stops at 6. A text of 100 by 20 at size 20 in a rectangle of
    // 60 by 30 has s = 0.6 and gets 12; size 17.5 with s = 0.5 gets 8.5 instead of 8.75.
    fit.size = std::max(std::floor(2.0f * s * font_size), 12.0f) / 2.0f;
    if (rect.height() >= 21.0f && fit.size < 9.5f && characters >= 7) {
        fit.try_wrap = true;
        // 2.42 is room for two lines of 1.21 times the size: a height of 24 gives about 9.9,
        // larger than the single line it may replace.
        fit.wrap_size = std::clamp(rect.height() / 2.42f, 8.0f, 10.5f);
    }
    return fit;
}

// Font face, size, layout and wrap width must change together: the layout centres the text, and
// the other three draw it.
void paint_fitted_label(rudez::Context& ctx, const Painter& painter, Rect rect,
                        std::string_view text, const rudez::FontId& font, Color32 colour) {
    if (text.empty() || !is_drawable(rect) || rect.width() < 2.0f || rect.height() < 3.0f ||
        !std::isfinite(font.size) || !(font.size > 0.0f))
        return;
    ImFont* face = ctx.font_for(font, text);
    const Vec2 natural = rudez::text_size(text, font.size, face);
    float size = font.size;
    float wrap = 0.0f; // no wrapping
    Vec2 layout = natural;
    if (natural.x > 0.0f && natural.y > 0.0f) {
        const LabelFit fit = plan_label_fit(natural, rect, font.size, base::count_chars(text));
        if (!fit.keep) {
            // Shrunk text is drawn from the atlas of its own size: scaled far below the size
            // its glyphs were rasterised at, a pixel samples one spot of a glyph and misses
            // thin strokes.
            size = fit.size;
            bool wrapped = false;
            if (fit.try_wrap) {
                ImFont* wrap_face = ctx.font_for({font.family, fit.wrap_size}, text);
                const ImVec2 w = wrap_face->CalcTextSizeA(fit.wrap_size, 1.0e9f, rect.width(),
                                                          text.data(), text.data() + text.size());
                // Wrapping is a trial measured with its own atlas. If the lines are too high or
                // too wide, the single shrunk line below is used.
                if (w.y <= rect.height() && w.x <= rect.width() + 0.5f) {
                    size = fit.wrap_size;
                    wrap = rect.width();
                    face = wrap_face;
                    layout = {w.x, w.y};
                    wrapped = true;
                }
            }
            if (!wrapped) {
                face = ctx.font_for({font.family, size}, text);
                layout = rudez::text_size(text, size, face);
                // That atlas's whole-pixel advances differ a little from the scaled ones the
                // size was chosen by; a label that then comes out too wide is narrowed to fit
                // (never below the smallest size).
                if (layout.x > rect.width()) {
                    size = std::max(size * rect.width() / layout.x, std::min(size, 6.0f));
                    layout = rudez::text_size(text, size, face);
                }
            }
        }
    }
    // The font requests above are made even for a hidden painter; just the drawing is left out.
    if (!painter.is_visible())
        return;
    // The extra 0.75 point keeps glyph edges that slightly cross the rectangle from being cut.
    const Rect clip = painter.clip_rect().intersect(
        {{rect.min.x - 0.75f, rect.min.y - 0.75f}, {rect.max.x + 0.75f, rect.max.y + 0.75f}});
    const Vec2 c = rect.center();
    const Vec2 pos{c.x - layout.x / 2.0f, c.y - layout.y / 2.0f};
    ImDrawList* list = painter.draw_list();
    list->PushClipRect({clip.min.x, clip.min.y}, {clip.max.x, clip.max.y}, true);
    list->PushTextureID(face->ContainerAtlas->TexID); // the atlas of this family and size
    // Taken before the text is added, so the adjustment afterwards starts at this label's own
    // vertices.
    const int first_vertex = list->VtxBuffer.Size;
    // ImGui expects straight alpha while Color32 is premultiplied, hence the conversion.
    list->AddText(face, size, {pos.x, pos.y}, rudez::to_straight_packed(colour), text.data(),
                  text.data() + text.size(), wrap);
    rudez::keep_glyphs_visible(*list, first_vertex, ctx.pixels_per_point());
    // Both pushes have to be undone, or later drawing in this list would keep the label's atlas
    // and clip.
    list->PopTextureID();
    list->PopClipRect();
}

} // namespace rudez_studio
