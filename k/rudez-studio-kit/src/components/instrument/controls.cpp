/*
 * Draws the knobs, faders, levers, buttons, lamps and fittings of the panels, each as a stack of
 * flat shapes, gradients and cap images painted back to front. The functions keep no state of
 * their own: a painter takes its geometry, value and colours, and returns without drawing when the
 * geometry it checks is not usable. A knob value becomes an angle shared by the scale marks and
 * the cap's pointer, so the two agree; a fader value becomes a height on the same span as its
 * marks. Later shapes cover earlier ones, so the order of the calls is part of each picture.
 */
#include "rudez_studio/components/instrument/controls.hpp"

#include <rudez/ui/context.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace rudez_studio {
namespace {

constexpr float pi = std::numbers::pi_v<float>;

// A negative amount shrinks the rectangle, and nothing stops it from turning inside out.
Rect grow(Rect r, float by) noexcept {
    return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}};
}
Rect grow_xy(Rect r, float x, float y) noexcept {
    return {{r.min.x - x, r.min.y - y}, {r.max.x + x, r.max.y + y}};
}
Rect moved(Rect r, Vec2 by) noexcept {
    return {r.min + by, r.max + by};
}
bool finite(Vec2 p) noexcept {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// A point "at k" along the pointer, and "k along, m across" it.
struct Pointer {
    // e and f are the direction already multiplied by the cap's radius, so k = 1 is the rim of the
    // cap at any size, and k above 1 reaches past it.
    Vec2 c;
    float e;
    float f;
    Vec2 at(float k) const noexcept { return {c.x + k * e, c.y + k * f}; }
    // The across axis is (f, -e), the pointer turned by a quarter. With the pointer straight up,
    // (e, f) is (0, -d), so a positive m lies to the left.
    Vec2 along(float k, float m) const noexcept {
        return {c.x + k * e + m * f, c.y + k * f - m * e};
    }
};

} // namespace

float value_angle(float value) noexcept {
    return (1.5f * value + 0.75f) * pi;
}

// Each count is odd and above one: knob_marks relies on that for a mark exactly at the middle and
// for its division by n - 1.
int knob_mark_count(CapStyle style, float size) noexcept {
    if (style == 3 || style == 6)
        return 21;
    return size < 34.0f ? 9 : 11;
}

// `d` is the radius of the cap, not its diameter, and `direction` is expected at unit length
// because its length scales the whole pointer. A zero direction paints the cap without a pointer,
// which paint_glow_dot uses for its buttons.
void paint_control_cap(rudez::Context& ctx, const Painter& painter, CapStyle style, Color32 accent,
                       Vec2 centre, float d, Vec2 direction) {
    if (!finite(centre) || !std::isfinite(d) || !(d > 0.0f))
        return;
    const float x = centre.x, y = centre.y;
    struct Shadow {
        float k, r;
        std::uint8_t alpha;
    };
    // From wide and faint to tight and dark, so the overlapping discs build a soft edge. At d = 20
    // the first has radius 23.6 and lies 4.8 below the centre, the last radius 20 and 2 below.
    constexpr Shadow shadows[] = {
        {0.24f, 1.18f, 25}, {0.20f, 1.11f, 36}, {0.15f, 1.045f, 70}, {0.10f, 1.0f, 165}};
    for (const Shadow& s : shadows)
        painter.circle_filled({x + 0.055f * d, y + s.k * d}, s.r * d, {0, 0, 0, s.alpha});
    painter.circle_filled({x, y + 0.09f * d}, 0.99f * d, rgb(0x121111));
    // A style past the table gets no image, but the dark disc above and the default pointer below
    // are still painted.
    if (style < cap_style_count) {
        const rudez::Print print = cap_material(ctx, style);
        const float drawn = 2.0f * d;
        // The last argument is image pixels per point: the 136 pixel cap drawn 2d wide gives 3.4
        // at d = 20.
        const rudez::TextureHandle texture = rudez::print_texture(print, ctx, 136.0f / drawn);
        if (texture)
            painter.image(*texture, {{x - d, y - d}, {x + d, y + d}}, {{0, 0}, {1, 1}}, white);
    }
    if (direction.x == 0.0f && direction.y == 0.0f)
        return;
    const Pointer p{centre, d * direction.x, d * direction.y};
    // The stroke grows with the cap between two limits: d = 10 is held at 1.7, d = 20 gives 2.6
    // and d = 30 is held at 3.6.
    const float main_width = std::clamp(0.13f * d, 1.7f, 3.6f);
    switch (style) {
    case 0:
    case 1:
    case 8:
        painter.line(p.at(0.28f), p.at(0.87f), main_width, rgb(0xFFF5DB));
        break;
    case 7:
        painter.line(p.at(0.12f), p.at(0.58f), main_width, rgb(0x181616));
        painter.line(p.at(0.65f), p.at(1.0f), 1.8f, rgb(0xFFF8DE));
        break;
    case 2: {
        // The tip lies past the rim: at d = 20 it is 22.4 from the centre, on a base 6.4 wide.
        const Vec2 tri[] = {p.along(0.48f, 0.16f), p.at(1.12f), p.along(0.48f, -0.16f)};
        painter.convex_filled(tri, rgb(0xFBEDCF));
        painter.polyline(tri, true, 0.85f, rgb(0x211C14));
        painter.line(p.at(0.1f), p.at(0.85f), 1.8f, rgb(0x382E22));
        break;
    }
    case 6:
        painter.circle_filled(p.at(0.61f), 0.119f * d, rgb(0x14171A));
        painter.circle_filled(p.at(0.61f), 0.08f * d, accent);
        break;
    // This style gets no painted pointer, whatever the direction; the empty case keeps it out of
    // the default line.
    case 9:
        break;
    case 10: {
        // The points go round the outline in order, as the convex fill and the closed polyline
        // need. The shape is 0.19 d wide at the front and widest, 0.64 d, half a radius behind the
        // centre.
        const Vec2 hex[] = {p.along(1.08f, -0.095f), p.along(1.08f, 0.095f),
                            p.along(-0.5f, 0.32f),   p.along(-1.07f, 0.26f),
                            p.along(-1.07f, -0.26f), p.along(-0.5f, -0.32f)};
        painter.convex_filled(hex, rgb(0x171719));
        painter.polyline(hex, true, 1.0f, rgb(0x070606));
        painter.line(p.along(0.98f, -0.07f), p.along(-0.58f, -0.27f), 1.4f, rgb(0x545358));
        painter.line(p.at(0.13f), p.at(1.02f), 2.5f, rgb(0xFFEDD2));
        break;
    }
    case 11:
    case 12:
    case 14: {
        const Color32 c = style == 14 ? rgb(0x28262A) : rgb(0xFFF3E0);
        painter.line(p.at(0.44f), p.at(0.97f), std::max(0.15f * d, 1.6f), c);
        painter.circle_filled(p.at(0.25f), 0.087f * d, c);
        break;
    }
    case 13:
    case 15:
        painter.line(p.at(-0.14f), p.at(0.66f), 1.8f, rgb(0x2B130D));
        painter.circle_filled(p.at(0.8f), 0.11f * d, rgb(0x2B130D));
        break;
    default: // 3, 4, 5 and any style past the table
        painter.line(p.at(0.28f), p.at(0.87f), main_width, rgb(0x181616));
        break;
    }
}

// Works out the marks without painting them, in order from the lowest value to the highest. They
// sit on a ring 4.1 points outside the cap, so a knob of size 40 has its marks 24.1 from the
// centre.
std::vector<KnobMark> knob_marks(Vec2 c, CapStyle style, const ControlPalette& palette, bool active,
                                 float size, float value) {
    std::vector<KnobMark> marks;
    const int n = knob_mark_count(style, size);
    const float ring = size / 2.0f + 4.1f;
    for (int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n - 1);
        const float phi = value_angle(t);
        KnobMark m;
        m.direction = {std::cos(phi), std::sin(phi)};
        m.at = c + m.direction * ring;
        // Both ends and the middle are major. With 11 marks, n / 2 is 5 and t is exactly 0.5, so
        // that mark points straight up.
        m.major = i == 0 || i == n - 1 || i == n / 2;
        m.colour = fade(palette.ink, m.major ? 0.96f : 0.68f);
        if (style == 1 || style == 5 || style == 8) {
            m.dot = true;
            m.width = m.major ? 1.55f : 0.92f;
        } else if (style == 6) {
            // A lit arc that follows the value.
            m.colour = active && value >= t ? palette.accent : fade(palette.ink, 0.35f);
            m.half_length = 1.5f;
            m.width = 1.85f;
        } else {
            m.half_length = m.major ? 2.3f : 1.25f;
            m.width = m.major ? 1.55f : 0.9f;
        }
        marks.push_back(m);
    }
    return marks;
}

// `size` is the diameter of the cap, and the marks lie outside it, so the caller must leave room
// around the cap in `rect`, which is used for its centre and not as a clip.
void paint_knob(rudez::Context& ctx, const Painter& painter, Rect rect, CapStyle style,
                const ControlPalette& palette, bool active, float size, float value) {
    if (!is_drawable(rect) || !std::isfinite(size) || !std::isfinite(value))
        return;
    const Vec2 c = rect.center();
    // The marks go down before the cap, whose widest shadow reaches over those below it.
    for (const KnobMark& m : knob_marks(c, style, palette, active, size, value)) {
        if (m.dot)
            painter.circle_filled(m.at, m.width, m.colour);
        else
            painter.line(m.at - m.direction * m.half_length, m.at + m.direction * m.half_length,
                         m.width, m.colour);
    }
    // The same angle function as for the marks keeps the pointer on the mark of its value.
    const float phi = value_angle(value);
    paint_control_cap(ctx, painter, style, palette.accent, c, size / 2.0f,
                      {std::cos(phi), std::sin(phi)});
}

// `r` is the distance to a corner; the flats are nearer, at about 0.87 r.
void paint_hex_nut(const Painter& painter, Vec2 centre, float r) {
    if (!finite(centre) || !std::isfinite(r) || !(r > 0.0f))
        return;
    std::array<Vec2, 6> v;
    for (int i = 0; i < 6; ++i) {
        // Starting at 30 degrees puts a corner at the top and the bottom and an upright flat on
        // each side.
        const float theta = (static_cast<float>(i) * 60.0f + 30.0f) * pi / 180.0f;
        v[static_cast<std::size_t>(i)] = {centre.x + r * std::cos(theta),
                                          centre.y + r * std::sin(theta)};
    }
    painter.convex_filled(v, rgb(0x262626));
    painter.polyline(v, true, 1.0f, rgb(0x0D0C0B));
    constexpr std::uint32_t facets[6] = {0x575A61, 0xE2E3E4, 0x777983,
                                         0xDFDCD4, 0xFEFBF8, 0x848793};
    // One triangle per side, each with its own grey, which gives the bevelled look; the remainder
    // closes the last side from corner 5 back to corner 0.
    for (std::size_t i = 0; i < 6; ++i) {
        const Vec2 tri[] = {centre, v[i], v[(i + 1) % 6]};
        painter.convex_filled(tri, rgb(facets[i]));
    }
    // This disc hides the middle of the six triangles and leaves a thin rim, from 0.78 r to 0.87 r
    // at the flats.
    painter.circle_filled(centre, 0.78f * r, rgb(0x171718));
    painter.circle_stroke(centre, 0.8f * r, 1.1f, rgb(0xA09E96));
}

// A toggle of fixed size in points: the nut has radius 10, and the lever reaches 12 from the
// centre, or 8.5 when short, so the caller must leave that much room and the tip's 4.3 more.
void paint_round_control(const Painter& painter, bool up, bool short_lever, Vec2 centre) {
    if (!finite(centre))
        return;
    const float x = centre.x, y = centre.y;
    painter.circle_filled({x + 0.4f, y + 1.6f}, 10.2f, rgba(0x00000072));
    paint_hex_nut(painter, centre, 10.0f);
    painter.circle_filled(centre, 5.7f, rgb(0x161513));
    const float l = short_lever ? 8.5f : 12.0f;
    // Up is negative y. The lever's rectangle is centred halfway to the tip, at dy / 2, so it runs
    // from the pivot to the tip either way: with l = 12 and up, from y - 12 to y.
    const float dy = up ? -l : l;
    painter.line(centre, {x + 1.0f, y + dy + 2.0f}, 7.0f, rgba(0x00000070));
    const GradientStop lever[] = {{0.0f, rgb(0x615958)},
                                  {0.36f, rgb(0xFFFBF2)},
                                  {0.62f, rgb(0x9C9288)},
                                  {1.0f, rgb(0x302C2B)}};
    paint_gradient_rect(painter, {{x - 3.5f, y + dy / 2 - l / 2}, {x + 3.5f, y + dy / 2 + l / 2}},
                        true, lever);
    painter.circle_filled({x, y + dy}, 4.3f, rgb(0x454344));
    painter.circle_filled({x - 0.5f, y + dy - 0.8f}, 3.6f, rgb(0xCDCFCD));
    painter.circle_filled({x - 1.0f, y + dy - 2.0f}, 1.5f, rgb(0xFFF9EF));
}

void paint_glow_dot(rudez::Context& ctx, const Painter& painter, bool pressed, CapStyle style,
                    Vec2 centre, float r) {
    if (!finite(centre) || !std::isfinite(r) || !(r > 0.0f))
        return;
    const float x = centre.x, y = centre.y;
    painter.circle_filled({x + 1.0f, y + 3.0f}, 1.27f * r, rgba(0x00000050));
    painter.circle_filled(centre, 1.21f * r, rgb(0x292827));
    painter.circle_stroke(centre, 1.16f * r, 1.4f, rgb(0x918E89));
    paint_hex_nut(painter, centre, r);
    // Pressing lowers the stem and the cap together, as both hang on this height: at r = 10 they
    // sit 2 points above the centre and drop to 1.
    const float yp = pressed ? y - 1.0f : y - 0.2f * r;
    painter.circle_filled({x, yp}, 0.63f * r, rgb(0x52565A));
    const GradientStop stem[] = {{0.0f, rgb(0x434042)},
                                 {0.19f, rgb(0xD7D7D7)},
                                 {0.41f, rgb(0x525458)},
                                 {0.88f, rgb(0xF8F4F0)},
                                 {1.0f, rgb(0x121212)}};
    paint_gradient_rect(painter,
                        {{x - 0.615f * r, yp - 0.365f * r}, {x + 0.615f * r, yp + 0.365f * r}},
                        true, stem);
    const float cap = style == 3 ? 0.79f : style == 7 ? 0.88f : 0.69f;
    // The zero direction leaves out the pointer, so the accent passed here has no effect.
    paint_control_cap(ctx, painter, style, white, {x, yp}, r * cap, {0.0f, 0.0f});
}

void paint_lamp(const Painter& painter, Color32 c, bool lit, Vec2 centre, float r) {
    if (!finite(centre) || !std::isfinite(r) || !(r > 0.0f))
        return;
    const float x = centre.x, y = centre.y;
    // Equal channels in a premultiplied colour mean white, here at 0x50 / 0xFF, about 31 percent.
    // Shifted down and slightly larger than the socket, the disc shows as a light lip below it and
    // stays hidden at the top.
    painter.circle_filled({x, y + 0.75f}, r + 1.6f, rgba(0x50505050));
    painter.circle_filled(centre, r + 1.3f, rgb(0x141112));
    if (lit) {
        // The glow is made of widening discs, faint outside and stronger towards the lamp, and
        // reaches 3.6 r; in a tighter clip it is cut off.
        painter.circle_filled(centre, 3.6f * r, fade(c, 0.05f));
        painter.circle_filled(centre, 2.6f * r, fade(c, 0.09f));
        painter.circle_filled(centre, 1.77f * r, fade(c, 0.27f));
        painter.circle_filled(centre, 1.2f * r, fade(c, 0.54f));
        painter.circle_filled(centre, r, c);
        painter.circle_filled({x - 0.09f * r, y - 0.14f * r}, 0.56f * r, lerp(c, white, 0.78f));
    } else {
        // Some of the lamp's own colour stays in the dark face, so an unlit lamp can still be told
        // by its hue.
        painter.circle_filled(centre, r, lerp(rgb(0x1B1819), c, 0.17f));
    }
    painter.circle_filled({x - 0.25f * r, y - 0.41f * r}, 0.24f * r, rgba(0x96969696));
}

void paint_screw_head(const Painter& painter, Vec2 centre, float slot_angle) {
    if (!finite(centre) || !std::isfinite(slot_angle))
        return;
    const float x = centre.x, y = centre.y;
    painter.circle_filled({x, y + 0.8f}, 4.6f, rgb(0x08090A));
    painter.circle_filled(centre, 4.0f, rgb(0x737477));
    painter.circle_filled({x - 0.4f, y - 0.65f}, 3.4f, rgb(0xB7BABC));
    painter.circle_filled({x, y + 0.7f}, 2.9f, rgb(0x747575));
    // Two slots a quarter turn apart form a cross, so slot angles that differ by 90 degrees look
    // the same.
    for (float a : {slot_angle, slot_angle + pi / 2.0f}) {
        const Vec2 u{std::cos(a) * 2.45f, std::sin(a) * 2.45f};
        painter.line(centre - u, centre + u, 1.0f, rgb(0x1C1F23));
    }
}

void paint_control_focus(const rudez::Context& ctx, const Painter& painter, Rect rect,
                         const rudez::Response& response, Color32 colour) {
    if (!is_drawable(rect))
        return;
    // Keyboard focus wins over hovering. When the window itself is not focused, a focused control
    // falls through to the hover mark.
    if (ctx.window_focused() && response.has_focus) {
        // An inside outline of width 2 on the rectangle inset by 1.5: its centre line lies 1
        // further in.
        painter.rect_stroke(rect.shrink(2.5f), 0.0f, 2.0f, colour);
    } else if (response.hovered) {
        const Color32 c = fade(colour, 0.75f);
        // The hover mark is a small corner bracket at the lower left, with two arms of 6 points.
        const Vec2 corner{rect.min.x + 3.0f, rect.max.y - 3.0f};
        painter.line(corner, {corner.x, rect.max.y - 9.0f}, 1.5f, c);
        painter.line(corner, {rect.min.x + 9.0f, corner.y}, 1.5f, c);
    }
}

float fader_cap_y(float centre_y, float travel, float value) noexcept {
    const float bottom = centre_y + travel / 2.0f;
    return bottom - value * travel;
}

// Of the 13 marks every third is long. The limit of 25 takes hold from a width of about 70 for
// long marks and 93 for short ones, where both become equal.
float fader_mark_half_length(int index, float width) noexcept {
    const bool long_mark = index == 6 || index == 0 || index == 3 || index == 9 || index == 12;
    return std::min((long_mark ? 0.36f : 0.27f) * width, 25.0f);
}

void paint_fader(const Painter& painter, Rect rect, bool dark_cap, const ControlPalette& palette,
                 float travel, float value) {
    if (!is_drawable(rect) || !std::isfinite(travel) || !std::isfinite(value))
        return;
    const Vec2 c = rect.center();
    const float w = rect.width();
    const float bottom = c.y + travel / 2.0f;
    const float top = bottom - travel;
    for (int i = 0; i <= 12; ++i) {
        // Mark i stands where the cap's centre is at value i / 12, so mark 6 is the middle.
        const float y = bottom - static_cast<float>(i) * travel / 12.0f;
        const float k = i == 6 ? 0.85f : (i % 3 == 0 ? 0.56f : 0.27f);
        const float h = fader_mark_half_length(i, w);
        painter.line({c.x - h, y}, {c.x + h, y}, 0.95f, fade(palette.ink, k));
    }
    painter.rect_filled({{c.x - 3.5f, top - 1.0f}, {c.x + 3.5f, bottom + 1.0f}}, 0.0f,
                        rgba(0x3A3A3A3A));
    painter.rect_filled({{c.x - 2.5f, top}, {c.x + 2.5f, bottom}}, 0.0f, rgb(0x101214));
    const float y = fader_cap_y(c.y, travel, value);
    const Vec2 half = dark_cap ? Vec2{12.5f, 6.5f} : Vec2{13.5f, 10.5f};
    // The cap has a fixed size, 25 by 13 or 27 by 21, and at either end half of its height hangs
    // past the track, so the rectangle needs to be taller than the travel.
    const Rect cap{{c.x - half.x, y - half.y}, {c.x + half.x, y + half.y}};
    painter.rect_filled(grow(moved(cap, {1.0f, 2.0f}), 1.0f), 1.0f, rgba(0x0000006E));
    painter.rect_filled(grow(cap, 0.8f), 0.0f, rgb(0x151619));
    if (!dark_cap) {
        const GradientStop metal[] = {{0.0f, rgb(0xFAF5E8)},
                                      {0.36f, rgb(0x9C9B98)},
                                      {0.75f, rgb(0xE0DFDD)},
                                      {1.0f, rgb(0x787578)}};
        paint_gradient_rect(painter, cap, false, metal);
        // The highlight runs through the cap's centre and so shows the exact value against the
        // marks.
        painter.line({c.x - 13.5f, y}, {c.x + 13.5f, y}, 2.0f, palette.highlight);
    } else {
        const GradientStop dark[] = {{0.0f, rgb(0x676F74)}, {1.0f, rgb(0x262A30)}};
        paint_gradient_rect(painter, cap, false, dark);
        // The negative margins leave a lit slit of 19 by 3 points in the 25 by 13 cap.
        paint_inset_frame(painter, grow_xy(cap, -3.0f, -5.0f), palette.accent, true);
    }
}

// The layers go outside `f`: 1 point when unlit, 4 when lit, so neighbours need that gap.
void paint_inset_frame(const Painter& painter, Rect f, Color32 c, bool lit) {
    if (!is_drawable(f))
        return;
    painter.rect_filled(grow(f, 1.0f), 0.0f, rgb(0x101214));
    if (lit) {
        // The three tints overlap, so the glow gets stronger towards the glass; the narrowest also
        // colours the dark border painted before.
        painter.rect_filled(grow(f, 4.0f), 0.0f, fade(c, 0.07f));
        painter.rect_filled(grow(f, 2.0f), 0.0f, fade(c, 0.17f));
        painter.rect_filled(grow(f, 1.0f), 0.0f, fade(c, 0.32f));
        const GradientStop glass[] = {{0.0f, lerp(c, white, 0.67f)}, {1.0f, c}};
        paint_gradient_rect(painter, f, false, glass);
    } else {
        const GradientStop glass[] = {{0.0f, rgb(0x26282A)}, {1.0f, lerp(c, black, 0.79f)}};
        paint_gradient_rect(painter, f, false, glass);
    }
}

void paint_recessed_well(const Painter& painter, Rect w, Color32 fill) {
    if (!is_drawable(w))
        return;
    // A light lip under the well. Moved down 1.5 and grown by 1.8, it ends 3.3 below the well,
    // past the 2 points of the dark border; at the top and the sides the border covers it.
    painter.rect_filled(grow(moved(w, {0.0f, 1.5f}), 1.8f), 1.0f, rgba(0x64646464));
    painter.rect_filled(grow(w, 2.0f), 1.0f, rgb(0x0D1013));
    painter.rect_filled(w, 0.0f, fill);
    painter.rect_stroke(w.shrink(0.5f), 0.0f, 1.0f, rgba(0x00000092));
}

void paint_engraved_line(const Painter& painter, Rect e) {
    if (!is_drawable(e))
        return;
    painter.rect_filled(e, 4.0f, rgb(0x0C111B));
    // An outside outline of width 1: its centre line lies half a point out.
    painter.rect_stroke(grow(e, 0.5f), 4.5f, 1.0f, rgb(0x303B4D));
}

} // namespace rudez_studio
