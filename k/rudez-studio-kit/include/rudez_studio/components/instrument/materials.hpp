#pragma once
// The materials of the hardware-look panels: colour operations, gradient rectangles, the
// procedural surface and cap materials (made once per context) and the panel plate painter.

#include <rudez/primitives/print.hpp>
#include <rudez/ui/painter.hpp>

#include <array>
#include <cstdint>
#include <span>

namespace rudez_studio {

using rudez::Color32;
using rudez::Painter;
using rudez::Rect;
using rudez::Vec2;

inline constexpr Color32 white = {255, 255, 255, 255};
inline constexpr Color32 black = {0, 0, 0, 255};
/// #RRGGBBAA, premultiplied as written.
constexpr Color32 rgba(std::uint32_t v) noexcept {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}
constexpr Color32 rgb(std::uint32_t v) noexcept {
    return Color32::hex(v);
}

/// Per channel (alpha too) c × (1 − x) + t × x + 0.5, clamped to 0..255 and truncated.
Color32 lerp(Color32 c, Color32 t, float x) noexcept;
/// scale(c, x), a weaker copy of a colour, is the kit's rudez::scale.
using rudez::scale;
/// The colour channels to linear light, all four premultiplied channels times x, and back.
Color32 fade(Color32 c, float x) noexcept;

struct GradientStop {
    float position = 0.0f; // 0..1
    Color32 colour;
};
/// The mesh of a gradient over a rectangle: two vertices per stop, two triangles per stop
/// after the first (a single stop gives none).
rudez::ColouredMesh gradient_mesh(Rect rect, bool horizontal, std::span<const GradientStop> stops);
void paint_gradient_rect(const Painter& painter, Rect rect, bool horizontal,
                         std::span<const GradientStop> stops);

/// Whether a painter should draw into the rectangle at all: positive and finite.
bool is_drawable(Rect rect) noexcept;

inline constexpr int surface_material_count = 7;
inline constexpr int cap_style_count = 16;
using CapStyle = std::uint8_t; // 0..15

struct PanelFinish {
    Color32 colour;            // the plate's base colour
    std::uint8_t material = 0; // surface material kind 0..6
};

/// The pixels of a surface material (w × 96; w = 256 for kinds 0, 1, 4, 6 and 96 for 2, 3, 5).
/// A kind above 6 gives an empty image.
rudez::RgbaImage make_surface_material(int kind);
/// The 136 × 136 pixels of a cap material; a style above 15 gives an empty image.
rudez::RgbaImage make_cap_material(int style);

/// The cached materials of a context (made on first use, kept for its life).
rudez::Print surface_material(rudez::Context& ctx, int kind);
rudez::Print cap_material(rudez::Context& ctx, CapStyle style);

/// One tile quad of a tiled material: where it is drawn and the part of the image it shows.
struct Tile {
    Rect rect;
    Vec2 uv_max; // uv starts at (0, 0)
};
/// The tiles covering `rect` with an image of `tile` points, in row order; edge tiles are
/// cropped, never squeezed. Tiles wholly outside `visible` are left out.
std::vector<Tile> material_tiles(Rect rect, Vec2 tile, Rect visible = Rect::everything());
void studio_material_texture(int kind, rudez::Context& ctx, const Painter& painter, Rect rect);

void paint_panel_surface(PanelFinish finish, rudez::Context& ctx, const Painter& painter,
                         Rect rect);
/// The same surface through the picture kept under `picture`: its layers change only with the
/// rectangle and the finish, so a frame draws them as one.
void paint_panel_surface_picture(PanelFinish finish, rudez::Context& ctx, const Painter& painter,
                                 Rect rect, rudez::Id picture);
/// A key of everything a finish's look depends on, for pictures that hold one.
std::uint64_t finish_key(PanelFinish finish) noexcept;

} // namespace rudez_studio
