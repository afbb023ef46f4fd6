/*
 * Provides a two-axis pad: the horizontal position of a puck sets density, the vertical one
 * effort. One function lays out the pad and its labels, another turns a pointer position into
 * values, and the panel function ties both to input and painting. Within a frame input comes
 * first: pointer, arrow keys, then the double-click reset write into edit.settings, and an action
 * is raised if a value ended up different. Painting follows and reads those same settings, so the
 * puck shows the new values at once.
 */
#include "player_kit/panel/gesture.hpp"

#include "player_kit/panel/phrasing.hpp"
#include "widgets/controls.hpp"

#include <rudez/ui/context.hpp>
#include <rudez/ui/picture.hpp>
#include <rudez_studio/components/instrument/materials.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace player_kit {

using rudez::Color32;
using rudez::Rect;
using rudez::Vec2;
namespace studio = rudez_studio;
using namespace panel_detail;

namespace {

float clamp01(float v) noexcept {
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; // NaN gives 0
}

// Ellipse outlines as polylines: the painter has circles only.
void ellipse_stroke(const rudez::Painter& p, Vec2 c, float rx, float ry, float width,
                    Color32 colour) {
    if (!(rx > 0.0f && ry > 0.0f))
        return;
    constexpr int segments = 48;
    Vec2 pts[segments];
    for (int k = 0; k < segments; ++k) {
        const float a =
            2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / static_cast<float>(segments);
        pts[k] = {c.x + rx * std::cos(a), c.y + ry * std::sin(a)};
    }
    p.polyline(pts, true, width, colour);
}

} // namespace

GestureGeometry gesture_geometry(Rect r, float space_width, float busy_width) noexcept {
    GestureGeometry g;
    const float cl = r.min.x + 11.0f, cr = r.max.x - 11.0f, ct = r.min.y + 38.0f,
                cb = r.max.y - 9.0f;
    g.content = rect(cl, ct, cr, cb);
    const float W = cr - cl, hc = cb - ct;
    g.small = hc < 113.0f;
    g.label_size = g.small ? 11.5f : 12.5f;
    g.label_band = g.small ? 16.0f : 19.0f;
    // Two or three units more than label_band, so the pad clears the labels above and below it.
    const float margin = g.small ? 18.0f : 22.0f;
    // Three steps set the side columns: a share of the width, then at least the wider label plus
    // 6, then a cap that leaves the pad 94 wide where W allows it. With W = 278 and labels 40 and
    // 60 wide, that is 51.43, then 66, which is under the cap of 92, so the pad is 146 wide. The
    // cap comes last, so a narrow panel squeezes the labels before the pad.
    float u = std::clamp(W * 0.185f, 36.0f, 59.0f);
    u = std::max({u, std::ceil(space_width) + 6.0f, std::ceil(busy_width) + 6.0f});
    u = std::min(u, std::max(W - 94.0f, 0.0f) / 2.0f);
    g.pad = rect(cl + u, ct + margin, cr - u, cb - margin);
    g.puck_radius = std::clamp(g.pad.height() * 0.17f, 8.0f, 14.0f);
    // The puck's centre travels this far inside the pad, so at either extreme its rim stays 1.5
    // within the edge.
    g.inset = g.puck_radius + 1.5f;
    return g;
}

// Measures within the puck's travel, not the full pad, and flips y because screen y grows
// downwards: the top is effort 1. With a pad from 0 to 100 and an inset of 10, x = 30 gives 20 /
// 80 = 0.25. Points beyond the travel, such as on the labels, give 0 or 1 on the axis they
// overshoot.
PadValue gesture_value_at(const GestureGeometry& g, Vec2 at) noexcept {
    const float e = g.inset;
    const float left = g.pad.min.x + e, right = g.pad.max.x - e;
    const float top = g.pad.min.y + e, bottom = g.pad.max.y - e;
    return {clamp01((at.x - left) / (right - left)), clamp01((bottom - at.y) / (bottom - top))};
}

void show_gesture_panel(rudez::Ui& ui, Rect r, const PlayerView& view, EditState& edit,
                        UiAction& action) {
    if (!studio::is_drawable(r))
        return;
    rudez::Context& ctx = ui.ctx();
    const Color32 accent = accent_of(view);
    const Color32 ink = panel_ink(view.dark);
    const std::string_view title = translate(view, "attack"), space = translate(view, "space"),
                           busy = translate(view, "busy"), gentle = translate(view, "gentle"),
                           strong = translate(view, "strong");
    paint_panel_heading(ui, rect(r.min.x + 11.0f, r.min.y + 7.0f, r.max.x - 11.0f, r.min.y + 33.0f),
                        title, accent, view.dark);
    // The labels have to be measured before the geometry exists, so this repeats its height test;
    // if the two drift apart, the columns are sized for the wrong font.
    const float small_size = r.max.y - 9.0f - (r.min.y + 38.0f) < 113.0f ? 11.5f : 12.5f;
    const rudez::FontId font{"proportional", small_size};
    const float space_w = rudez::text_size(space, small_size, ctx.font_for(font, space)).x;
    const float busy_w = rudez::text_size(busy, small_size, ctx.font_for(font, busy)).x;
    const GestureGeometry g = gesture_geometry(r, space_w, busy_w);
    const float cl = g.content.min.x, ct = g.content.min.y, cr = g.content.max.x,
                cb = g.content.max.y;
    const Rect P = g.pad;
    const float e = g.inset, pr = g.puck_radius;

    // Taken before any input, so the comparison further down covers pointer, keys and reset
    // together.
    const float density0 = edit.settings.density, effort0 = edit.settings.effort;
    const Rect area = rect(cl, ct + 1.0f, cr, cb - 1.0f);
    const rudez::Id id = ui.id().with("touch");
    const rudez::Response resp = ui.interact(area, id, rudez::Sense::click_and_drag());
    if (resp.pointer_pos && (resp.clicked || resp.dragged || resp.pressed)) {
        ctx.request_focus(id);
        const PadValue v = gesture_value_at(g, *resp.pointer_pos);
        edit.settings.density = v.density;
        edit.settings.effort = v.effort;
    }
    if (resp.has_focus) {
        edit.settings.density =
            nudge(ctx, edit.settings.density, rudez::Key::ArrowLeft, rudez::Key::ArrowRight);
        edit.settings.effort =
            nudge(ctx, edit.settings.effort, rudez::Key::ArrowDown, rudez::Key::ArrowUp);
    }
    // Comes after the pointer handling, so the scene's values replace the ones the click just set.
    // A scene index past the list leaves the clicked values in place.
    if (resp.double_clicked && edit.settings.scene < view.defaults.scenes.size()) {
        const player::ScenePreset& scene = view.defaults.scenes[edit.settings.scene];
        edit.settings.density = scene.density;
        edit.settings.effort = scene.effort;
    }
    // The platform has no grab hand: the four-way move cursor stands for both grab states.
    if (resp.hovered || resp.dragged)
        ctx.set_cursor(rudez::CursorIcon::Grabbing);
    // Written as a negated equality, so a NaN value counts as a change too.
    if (!(edit.settings.density == density0) || !(edit.settings.effort == effort0))
        action = plain_action(UiCode::ControlsChanged);
    ui.widget_info(resp, rudez::WidgetKind::Slider,
                   fmt::format("{}   {} ↔ {}   {} ↔ {}", title, space, busy, gentle, strong),
                   std::nullopt,
                   fmt::format("{}, {}", edit.settings.density, edit.settings.effort));

    const rudez::Painter p = ui.painter().with_clip(area);
    const float band = g.label_band, ls = g.label_size;
    plain_label(ui, p, rect(cl + 2.0f, ct, P.min.x - 2.0f, cb), space, ls, ink);
    plain_label(ui, p, rect(P.max.x + 2.0f, ct, cr - 2.0f, cb), busy, ls, ink);
    plain_label(ui, p, rect(P.min.x, ct, P.max.x, ct + band), strong, ls, ink);
    plain_label(ui, p, rect(P.min.x, cb - band, P.max.x, cb), gentle, ls, ink);
    if (!studio::is_drawable(P))
        return;

    const float vx0 = P.min.x + e, vx1 = P.max.x - e, vy0 = P.min.y + e, vy1 = P.max.y - e;
    // The pad itself (bed, rim, face, engraved rings, inner shadow and scale) changes only
    // with its size: a picture made once per size.
    rudez::paint_picture(
        ctx, p, id.with("pad-picture"), grown(P, 3.0f), 0, [&](const rudez::Painter& q) {
            q.rect_filled(moved(P, 0.0f, 1.7f), 10.0f, studio::rgba(0x9A9A9A9A));
            q.rect_filled(grown(P, 0.8f), 10.0f, Color32::hex(0x111717));
            q.rect_filled(grown(P, -1.5f), 8.0f, panel_style_for_view(view).face);
            const Vec2 c = P.center();
            const float rx = P.width() / 2.0f - 5.0f, ry = P.height() / 2.0f - 4.0f;
            for (int j = 1; j <= 8; ++j) {
                const float f = static_cast<float>(j) / 8.0f;
                ellipse_stroke(p, {c.x, c.y + 0.75f}, f * rx, f * ry, 0.7f,
                               studio::rgba(0x26262626));
                ellipse_stroke(p, c, f * rx, f * ry, 0.8f, studio::rgba(0x0000003E));
            }
            const std::uint8_t shade[] = {70, 57, 44, 31, 18};
            // Five strokes one unit apart, each fainter than the last, from alpha 70 to 18, make
            // the edge look sunken.
            for (int k = 0; k < 5; ++k) {
                const float in = 2.0f + static_cast<float>(k);
                // Stroked inside: the outline's centre sits half its width within the shrunk edge.
                q.rect_stroke(grown(P, -in - 0.55f), 8.0f - static_cast<float>(k), 1.1f,
                              {0, 0, 0, shade[k]});
            }
            const float hx = P.width() / 2.0f - 3.0f, hy = P.height() / 2.0f - 3.0f;
            // Nine marks over the puck's travel: long at 0, 0.5 and 1, short between. The left and
            // right sides get only the five even ones.
            for (int k = 0; k <= 8; ++k) {
                const float t = static_cast<float>(k) / 8.0f;
                const bool major = k % 4 == 0;
                const float len = major ? 3.8f : 1.6f;
                const Color32 col = studio::fade(colours::cream, major ? 0.8f : 0.38f);
                const float x = vx0 + t * (vx1 - vx0);
                q.line({x, c.y - hy}, {x, c.y - hy + len}, 1.0f, col);
                q.line({x, c.y + hy}, {x, c.y + hy - len}, 1.0f, col);
                if (k % 2 == 0) {
                    const float y = vy0 + t * (vy1 - vy0);
                    q.line({c.x - hx, y}, {c.x - hx + len, y}, 1.0f, col);
                    q.line({c.x + hx, y}, {c.x + hx - len, y}, 1.0f, col);
                }
            }
        });
    // The inverse of gesture_value_at; both must use the same inset, or the puck drifts from the
    // pointer.
    const float X = vx0 + edit.settings.density * (vx1 - vx0);
    const float Y = vy1 - edit.settings.effort * (vy1 - vy0);
    p.circle_filled({X, P.max.y - 4.0f}, 1.7f, Color32::hex(0xFFB445));
    p.circle_filled({P.min.x + 4.0f, Y}, 1.7f, Color32::hex(0xFFB445));
    // Five translucent discs drawn over one another: the middle gets all five layers and the outer
    // rim one, which gives a soft shadow.
    for (int k = 4; k >= 0; --k)
        p.circle_filled({X + 1.0f, Y + 2.7f}, pr + static_cast<float>(k), {0, 0, 0, 42});
    p.circle_filled({X, Y}, pr, Color32::hex(0x171B19));
    p.circle_filled({X, Y}, pr - 1.0f, Color32::hex(0xA49170));
    for (int k = 0; k < 32; ++k) {
        const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / 32.0f;
        // Lights the grip lines from the upper left: straight left gives 0.87, straight right
        // 0.11, and the faintest are held at 0.1.
        const float o = std::clamp(0.49f - 0.38f * std::cos(a) - 0.22f * std::sin(a), 0.1f, 1.0f);
        const Vec2 d{std::cos(a), std::sin(a)};
        p.line({X + d.x * (pr - 2.6f), Y + d.y * (pr - 2.6f)},
               {X + d.x * (pr - 0.8f), Y + d.y * (pr - 0.8f)}, 1.15f,
               studio::fade(colours::cream, o));
    }
    const Vec2 cap{X - 0.4f, Y - 1.0f};
    p.circle_filled(cap, pr - 2.4f, Color32::hex(0xF9EDCF));
    p.circle_stroke(cap, pr - 3.0f, 1.0f, studio::white);
    p.circle_filled({cap.x, cap.y + 0.7f}, 0.4f * pr, Color32::hex(0xFFF9EA));
    p.circle_filled(cap, 0.4f * pr, Color32::hex(0xC0AD8A));
    p.circle_filled({cap.x + 0.3f, cap.y + 0.8f}, 0.33f * pr, Color32::hex(0xE2D0AE));
    // The stroke is 1.3 wide and centred on its outline, so the extra 0.65 leaves a gap of 1
    // around the pad.
    if (resp.has_focus || resp.hovered)
        p.rect_stroke(grown(P, 1.0f + 0.65f), 10.0f, 1.3f, resp.pressed ? accent : ink);
}

} // namespace player_kit
