/*
 * Draws the small metal and plastic parts of the stage from plain discs, rectangles and gradients.
 * Each function paints back to front, shadow or glow first and highlight last, so the order of the
 * calls is what gives the parts their depth. Nothing is kept between calls; position and size come
 * from the caller.
 */
#include "player_kit/stage/hardware.hpp"

#include "widgets/controls.hpp"

#include <rudez_studio/components/instrument/materials.hpp>

#include <array>

namespace player_kit {

using rudez::Color32;
using rudez::Rect;
using rudez::Vec2;
namespace studio = rudez_studio;

using panel_detail::grown;
using panel_detail::moved;

// The stops run dark, bright, dark, bright, dark, which reads as a rounded, polished bar even when
// the plate is only a few points wide, as a fret is.
void paint_metal_plate(const rudez::Painter& painter, Rect rect, bool horizontal) {
    static constexpr std::array<studio::GradientStop, 9> stops{{
        {0.0f, Color32::hex(0x323331)},
        {0.05f, Color32::hex(0xBEBCB2)},
        {0.23f, Color32::hex(0xFFF7DF)},
        {0.33f, Color32::hex(0xA8ABA7)},
        {0.48f, Color32::hex(0x5C6465)},
        {0.56f, Color32::hex(0x323D42)},
        {0.77f, Color32::hex(0xB3AAAA)},
        {0.9f, Color32::hex(0xE8E3D2)},
        {1.0f, Color32::hex(0x525150)},
    }};
    studio::paint_gradient_rect(painter, rect, horizontal, stops);
}

// All radii and offsets scale with r. The shadow reaches 1.5 r below the centre, while the shifted
// highlight ends about 0.92 r from it and so stays on the head.
void paint_stage_screw(const rudez::Painter& painter, Vec2 c, float r) {
    painter.circle_filled({c.x, c.y + 0.4f * r}, 1.1f * r, {0, 0, 0, 180});
    painter.circle_filled(c, r, Color32::hex(0xB8AC99));
    painter.circle_filled({c.x, c.y + 0.08f * r}, 0.84f * r, Color32::hex(0x494946));
    painter.circle_filled({c.x - 0.16f * r, c.y - 0.23f * r}, 0.64f * r, Color32::hex(0xE1DCCC));
    painter.circle_filled(c, 0.35f * r, Color32::hex(0x171818));
}

void paint_stage_lamp(const rudez::Painter& painter, Color32 colour, Vec2 c, float r) {
    struct Halo {
        float radius, opacity;
    };
    // Largest disc first: the faint halos overlap and add up towards the centre, and the core at
    // full opacity goes on last. A lamp with r = 2.7 glows out to 9.72.
    for (const Halo h : {Halo{3.6f, 0.05f}, Halo{2.5f, 0.1f}, Halo{1.65f, 0.15f}, Halo{1.0f, 1.0f}})
        painter.circle_filled(c, h.radius * r, studio::fade(colour, h.opacity));
    painter.circle_filled({c.x - 0.18f * r, c.y - 0.3f * r}, 0.44f * r, studio::white);
}

// string_y must be in the same coordinates as rect, since the pole pieces are placed at those
// heights without a check against the rectangle. Each string gets two, 5 points either side of the
// middle; with their radius of 4 they need a half width of at least 9.
void paint_bass_pickup(const rudez::Painter& painter, Rect rect, std::span<const float> string_y) {
    painter.rect_filled(grown(moved(rect, 2.0f, 5.0f), 3.0f), 7.0f, {0, 0, 0, 104});
    painter.rect_filled(grown(rect, 1.0f), 6.0f, Color32::hex(0x0B0C0C));
    // A stroke of width 1 inside the rectangle: its centre line lies half a point in.
    painter.rect_stroke(rect.shrink(0.5f), 5.0f, 1.0f, Color32::hex(0x6E6B61));
    static constexpr std::array<studio::GradientStop, 4> cover{{
        {0.0f, Color32::hex(0x292E30)},
        {0.19f, Color32::hex(0x434341)},
        {0.75f, Color32::hex(0x1E1F21)},
        {1.0f, Color32::hex(0x0B0D0D)},
    }};
    studio::paint_gradient_rect(painter, rect.shrink(3.0f), true, cover);
    const float cx = (rect.min.x + rect.max.x) / 2.0f;
    for (const float y : string_y) {
        for (const float s : {-1.0f, 1.0f}) {
            const float x = cx + 5.0f * s;
            painter.circle_filled({x, y}, 4.0f, Color32::hex(0x0D1012));
            painter.circle_filled({x, y}, 3.125f, Color32::hex(0x999488));
            painter.circle_filled({x - 0.9f, y - 0.7f}, 2.0f, Color32::hex(0xD2CBBB));
        }
    }
}

} // namespace player_kit
