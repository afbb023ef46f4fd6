#pragma once
// The display typefaces of the panel legends, the rule that picks a label's family and size
// from a requested family and the text (falling back to faces that cover the Chinese texts of
// the panels), and the painter that fits one label into a rectangle.

#include "rudez_studio/components/instrument/materials.hpp"

#include <rudez/ui/context.hpp>
#include <rudez/ui/fonts.hpp>
#include <rudez/ui/ui.hpp>

#include <cstdint>
#include <span>
#include <string_view>

namespace rudez_studio {

struct PanelFont {
    const char* key;                   // also the registered family name
    std::span<const std::uint8_t> ttf; // empty when the build has no such face
    float weight = 0.0f;               // a variation coordinate on wght, 0 for none
};
/// The eight panel label faces, in registration order.
std::span<const PanelFont> panel_fonts() noexcept;

/// The characters each subset face may be asked for (each set begins with a space).
extern const std::u32string_view brush_coverage;
extern const std::u32string_view stamp_coverage;
extern const std::u32string_view engraved_coverage;
extern const std::u32string_view block_coverage;

/// Registers the panel label families with the context (each its own family of one face).
void install_panel_fonts(rudez::Context& ctx);

/// The font of a label: the requested family for Latin text, else a subset face that covers
/// the text, else the region's emphasis font.
rudez::FontId pick_label_font(const rudez::Ui& ui, std::string_view key, std::string_view text,
                              float size, bool compact);

/// How a label is fitted: kept at its size, tried wrapped at `wrap_size`, or shrunk to `size`.
struct LabelFit {
    bool keep = false;
    bool try_wrap = false;
    float wrap_size = 0.0f;
    float size = 0.0f; // the one-line size when not kept
};
LabelFit plan_label_fit(Vec2 text_size, Rect rect, float font_size,
                        std::size_t characters) noexcept;

/// Paints the text centred in the rectangle, shrunk or wrapped to fit; nothing for a rectangle
/// narrower than 2 or lower than 3 points, or an empty text.
void paint_fitted_label(rudez::Context& ctx, const Painter& painter, Rect rect,
                        std::string_view text, const rudez::FontId& font, Color32 colour);

} // namespace rudez_studio
