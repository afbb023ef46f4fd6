/*
 * Paints the instrument's read-outs: a needle meter, seven-segment characters and the dark screen
 * behind them. For the meter, meter_geometry fits a face and a circular arc into the rectangle,
 * meter_position turns a level into a place from 0 to 1 on that arc, and the scale and needle both
 * go through MeterGeometry::angle, so they agree. Nothing is kept between calls; every painter
 * works from its arguments alone and returns without drawing when the size or position is
 * unusable.
 */
#include "rudez_studio/components/instrument/readouts.hpp"

#include "rudez_studio/components/instrument/controls.hpp"
#include "rudez_studio/components/instrument/label_fonts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace rudez_studio {
namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr Color32 meter_ink = rgb(0x392D24);
constexpr Color32 meter_red = rgb(0xB33922);

} // namespace

// Position 0.5 points straight up, since y grows downwards, and 0 and 1 lie half_angle to the left
// and right.
float MeterGeometry::angle(float p) const noexcept {
    return (2.0f * p - 1.0f) * half_angle - pi / 2.0f;
}

Vec2 MeterGeometry::point(float p) const noexcept {
    const float psi = angle(p);
    return {pivot.x + radius * std::cos(psi), pivot.y + radius * std::sin(psi)};
}

MeterGeometry meter_geometry(Rect rect) noexcept {
    MeterGeometry g;
    const float w = rect.width(), h = rect.height();
    const Vec2 c = rect.center();
    const float fw = std::min(w, 186.0f);
    const float fh = std::min(h, 0.61f * w);
    g.face = {{c.x - fw / 2.0f, c.y - fh / 2.0f}, {c.x + fw / 2.0f, c.y + fh / 2.0f}};
    g.chord = std::min(0.79f * fw, 2.16f * fh);
    g.sagitta = std::min(0.28f * fh, 0.17f * g.chord);
    // Radius of the circle through an arc of this chord and height: c²/(8s) + s/2. A chord of 80
    // and a sagitta of 10 give 85. The floor of 1 keeps a tiny face from dividing by almost
    // nothing.
    g.radius = g.chord * g.chord / (8.0f * std::max(g.sagitta, 1.0f)) + g.sagitta / 2.0f;
    // Puts the top of the arc 30% down the face, with the pivot one radius below that.
    g.pivot = {c.x, g.face.min.y + 0.3f * fh + g.radius};
    g.half_angle = std::asin(std::clamp(g.chord / 2.0f / g.radius, 0.0f, 1.0f));
    return g;
}

// An unlit meter or a level that is not finite counts as -60 dB and rests at 0. The floor under
// the level keeps log10 away from zero and negative input.
float meter_position(float level, bool lit) noexcept {
    const float db =
        lit && std::isfinite(level) ? 20.0f * std::log10(std::max(level, 0.00001f)) : -60.0f;
    // Two straight scales meet at -12 dB, position 0.5: the lower half spans 24 dB and the upper
    // half 12. A level of 0.5 is about -6 dB and lands near 0.75.
    const float p = db < -12.0f ? (36.0f + db) / 48.0f : db / 24.0f + 1.0f;
    return std::clamp(p, 0.0f, 1.0f);
}

// Takes a tick index, not decibels. A chord from 52 up to 77 keeps only ticks 0, 12 and 24, which
// leaves room between the labels; a shorter one shows none.
bool meter_label_shown(int c, float chord) noexcept {
    if (c % 6 != 0)
        return false;
    return chord >= 77.0f || (chord >= 52.0f && c % 12 == 0);
}

void paint_level_meter(rudez::Context& ctx, const Painter& painter, Rect rect, bool lit,
                       float level) {
    if (!is_drawable(rect))
        return;
    const MeterGeometry g = meter_geometry(rect);
    const Rect face = g.face;
    const float fh = face.height();
    const Vec2 c = rect.center();
    paint_recessed_well(painter, face, lit ? rgb(0xFFEFC1) : rgb(0xBDB299));
    const GradientStop vertical[] = {{0.0f, rgba(0x0000004A)},
                                     {0.28f, Color32::transparent()},
                                     {0.73f, rgba(0x35353535)},
                                     {1.0f, rgba(0x0000003E)}};
    paint_gradient_rect(painter, face, false, vertical);
    const GradientStop horizontal[] = {{0.0f, rgba(0x00000035)},
                                       {0.14f, Color32::transparent()},
                                       {0.86f, Color32::transparent()},
                                       {1.0f, rgba(0x00000035)}};
    paint_gradient_rect(painter, face, true, horizontal);

    const Painter p = painter.with_clip(face.shrink(1.0f));
    static constexpr const char* labels[] = {"\u221236", "\u221224", "\u221212", "\u22126", "0"};
    const rudez::FontId label_font{"proportional", 9.0f};
    // 25 ticks with a major one every sixth, so i / 6 picks the label. Tick 18 is position 0.75,
    // or -6 dB, where the scale turns red.
    for (int i = 0; i <= 24; ++i) {
        const float pos = static_cast<float>(i) / 24.0f;
        const Color32 colour = i < 18 ? meter_ink : meter_red;
        const Vec2 q = g.point(pos);
        const float psi = g.angle(pos);
        const Vec2 out{std::cos(psi), std::sin(psi)};
        const bool major = i % 6 == 0;
        const float len = major ? 5.6f : 2.9f;
        p.line(q, q - out * len, major ? 1.3f : 0.72f, colour);
        // Draws the arc as a chord to the next tick; the last tick has none.
        if (i < 24)
            p.line(q, g.point(pos + 1.0f / 24.0f), i < 18 ? 1.0f : 2.1f, colour);
        if (major && meter_label_shown(i, g.chord)) {
            const Vec2 at = q + out * (0.14f * fh);
            paint_fitted_label(ctx, p, {{at.x - 9.5f, at.y - 6.0f}, {at.x + 9.5f, at.y + 6.0f}},
                               labels[i / 6], label_font, colour);
        }
    }
    if (fh >= 47.0f && g.chord >= 77.0f)
        paint_fitted_label(ctx, p, {{c.x - 18.5f, c.y + 4.0f - 6.5f}, {c.x + 18.5f, c.y + 10.5f}},
                           "dBFS", label_font, meter_ink);

    const float needle = g.angle(meter_position(level, lit));
    // The needle starts at the bottom centre of the face instead of the pivot, but its tip lies on
    // the ray from the pivot, one unit past the arc, so it still meets the right tick.
    const Vec2 tip = g.pivot + Vec2{std::cos(needle), std::sin(needle)} * (g.radius + 1.0f);
    const Vec2 base{c.x, face.max.y};
    p.line(base, tip + Vec2{2.0f, 1.6f}, 1.8f, rgba(0x0000003E));
    p.line(base, tip, 1.5f, meter_red);
    // Covers the foot of the needle, so it must follow it. The clip cuts off the part below the
    // face.
    p.rect_filled(
        {{c.x - 0.2f * g.chord, face.max.y - 4.0f}, {c.x + 0.2f * g.chord, face.max.y + 4.0f}},
        2.0f, meter_ink);
    p.circle_filled(base, 5.0f, rgb(0x242323));
    p.circle_filled({c.x - 0.6f, face.max.y - 2.4f}, 1.3f, rgb(0xAD9980));
}

// Bit i lights entry i of the segment table in paint_seven_segment_char, so the two orders must
// stay in step. Signs light just bit 6, the middle bar; unknown characters light nothing.
std::uint8_t seven_segment_mask(char32_t c) noexcept {
    constexpr std::uint8_t digits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                         0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    if (c >= U'0' && c <= U'9')
        return digits[c - U'0'];
    if (c == U'+' || c == U'-')
        return 0x40;
    return 0;
}

// `b` is the length of one segment, so a character is about b wide and 2b tall round its centre.
// Unlit segments are still drawn, faintly, so a blank shows all seven as ghosts.
void paint_seven_segment_char(const Painter& painter, char32_t ch, Color32 colour, Vec2 centre,
                              float b) {
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(b) || !(b > 0.0f))
        return;
    struct Segment {
        float qx, qy;
        bool horizontal;
    };
    constexpr Segment segments[7] = {
        {0.0f, -1.0f, true},  {0.5f, -0.5f, false},  {0.5f, 0.5f, false}, {0.0f, 1.0f, true},
        {-0.5f, 0.5f, false}, {-0.5f, -0.5f, false}, {0.0f, 0.0f, true}};
    const std::uint8_t mask = seven_segment_mask(ch);
    for (int i = 0; i < 7; ++i) {
        const Segment& s = segments[i];
        // Leans the character to the right: the top bar moves 0.06b right and the bottom one 0.06b
        // left. The upright segments use the same slope in d.
        const Vec2 m{centre.x + (s.qx - 0.06f * s.qy) * b, centre.y + s.qy * b};
        const Vec2 d = s.horizontal ? Vec2{b, 0.0f} : Vec2{-0.06f * b, b};
        const Vec2 n{d.y, -d.x};
        const std::array<Vec2, 6> hex = {
            m - d * 0.46f, m - d * 0.38f + n * 0.08f, m + d * 0.38f + n * 0.08f,
            m + d * 0.46f, m + d * 0.38f - n * 0.08f, m - d * 0.38f - n * 0.08f};
        if (mask & (1u << i)) {
            // The wide, faint glow goes down first so that the solid segment stays crisp on top.
            painter.line(m - d * 0.35f, m + d * 0.35f, 0.4f * b, fade(colour, 0.13f));
            painter.convex_filled(hex, colour);
        } else {
            painter.convex_filled(hex, fade(colour, 0.09f));
        }
    }
    // The mask gives a plus only its middle bar; this adds the upright stroke.
    if (ch == U'+')
        painter.line({centre.x, centre.y - 0.46f * b}, {centre.x, centre.y + 0.46f * b}, 0.15f * b,
                     colour);
}

void paint_display_screen(const Painter& painter, Rect s, Color32 c) {
    // At the minimum of 6, the inset of 2 on each side still leaves 2 units for the glass.
    if (!is_drawable(s) || std::min(s.width(), s.height()) < 6.0f)
        return;
    const Painter p = painter.with_clip(s);
    p.rect_filled(s, 2.0f, rgb(0x050607));
    p.line({s.min.x + 2.0f, s.max.y - 0.5f}, {s.max.x - 2.0f, s.max.y - 0.5f}, 1.0f,
           rgba(0x4B4B4B4B));
    // An inside outline of width 1 on the rectangle inset by 1.5.
    p.rect_stroke(s.shrink(2.0f), 1.0f, 1.0f, rgba(0x13131313));
    // The glass is nearly black with a trace of the display colour: a channel of 200 becomes 20 at
    // the top edge.
    const GradientStop glass[] = {{0.0f, lerp(c, black, 0.9f)},
                                  {0.2f, lerp(c, black, 0.93f)},
                                  {0.8f, lerp(c, black, 0.965f)},
                                  {1.0f, lerp(c, black, 0.94f)}};
    paint_gradient_rect(p, s.shrink(2.0f), false, glass);
    p.line({s.min.x + 2.0f, s.min.y + 3.0f}, {s.max.x - 2.0f, s.min.y + 3.0f}, 1.0f,
           rgba(0x11111111));
}

} // namespace rudez_studio
