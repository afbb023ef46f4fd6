/*
 * Draws the phrasing panel: a heading between hairlines and two horizontal sliders that edit the
 * shaping balance and ring. show_phrasing_panel splits the area into rows and gives each slider a
 * pointer straight into the edit state. The slider writes new values through that pointer and
 * raises the action only when the value differs from the one it started the pass with. Pointer
 * positions become values through phrasing_value_at. The fixed track is painted as a cached
 * picture, while the knob is drawn afresh.
 */
#include "player_kit/panel/phrasing.hpp"

#include "widgets/controls.hpp"

#include <rudez/ui/context.hpp>
#include <rudez/ui/picture.hpp>
#include <rudez_studio/components/instrument/controls.hpp>
#include <rudez_studio/components/instrument/materials.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace player_kit {

using rudez::Color32;
using rudez::Rect;
using rudez::Vec2;
namespace studio = rudez_studio;
using namespace panel_detail;

void paint_panel_heading(rudez::Ui& ui, Rect r, std::string_view text, Color32 colour, bool dark) {
    if (!studio::is_drawable(r))
        return;
    const Color32 ink = panel_ink(dark);
    const rudez::FontId font{"proportional", 14.0f};
    ImFont* face = ui.ctx().font_for(font, text);
    const float w = rudez::text_size(text, 14.0f, face).x;
    // The half width is capped so that long text still leaves room at the sides: at the cap each
    // hairline keeps 17.5 - 8 = 9.5 points.
    const float d = std::min(r.width() - 35.0f, w) / 2.0f;
    const float cx = r.center().x, cy = r.center().y;
    const rudez::Painter p = ui.painter().with_clip(r);
    plain_label(ui, p, rect(cx - d, r.min.y, cx + d, r.max.y), text, 14.0f, ink);
    const Color32 hair = studio::fade(ink, 0.4f);
    const Color32 dot = dark ? colour : ink;
    const float left_end = cx - d - 8.0f, right_start = cx + d + 8.0f;
    p.line({r.min.x, cy}, {left_end, cy}, 1.0f, hair);
    p.line({right_start, cy}, {r.max.x, cy}, 1.0f, hair);
    p.circle_filled({(r.min.x + left_end) / 2.0f, cy}, 1.5f, dot);
    p.circle_filled({(right_start + r.max.x) / 2.0f, cy}, 1.5f, dot);
}

// A click on the label strip jumps to the end on that side of the row's centre, with the centre
// itself counting as left. Otherwise x is read along the track: with xs 20 and length 200, x = 70
// gives 0.25. Positions beyond the ends are held to 0 and 1.
float phrasing_value_at(float x, float xs, float length, bool label_strip_click,
                        float row_centre) noexcept {
    if (label_strip_click)
        return x > row_centre ? 1.0f : 0.0f;
    const float v = (x - xs) / length;
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; // NaN (a zero-length track) gives 0
}

namespace {

struct Slider {
    // Points at the setting being edited, so that setting must outlive the call.
    float* value;
    float reset;
    Color32 centre_line;
    std::string_view left, right;
};

void slider(rudez::Ui& ui, int index, Rect row, const Slider& s, Color32 ink, UiAction& action) {
    rudez::Context& ctx = ui.ctx();
    // This undoes the 3-point inset the caller put on the row, so the track ends lie 14 points
    // inside the row.
    const float L = row.min.x - 3.0f, R = row.max.x + 3.0f;
    const float top = row.min.y, bottom = row.max.y;
    const float xs = L + 17.0f, xe = R - 17.0f, lt = xe - xs;
    // The track is centred in the space above the 20-point label strip.
    const float yt = (top + bottom - 20.0f) / 2.0f;
    const float start = *s.value;
    const rudez::Response r =
        ui.interact(row, ui.id().with("phrasing").with(static_cast<std::uint64_t>(index)),
                    rudez::Sense::click_and_drag());
    // The order matters below: the pointer sets the value first, the arrow keys then nudge that
    // result, and a double click comes last so that the reset wins over the position its own click
    // has just set.
    if (r.pointer_pos && (r.pressed || r.clicked || r.dragged)) {
        const Vec2 at = *r.pointer_pos;
        // Only a completed click in the strip snaps to an end; a press or drag there still follows
        // x along the track.
        const bool strip = at.y >= bottom - 20.0f && r.clicked;
        *s.value = phrasing_value_at(at.x, xs, lt, strip, row.center().x);
    }
    if (r.has_focus)
        *s.value = nudge(ctx, *s.value, rudez::Key::ArrowLeft, rudez::Key::ArrowRight);
    if (r.double_clicked)
        *s.value = s.reset;
    // Comparing with the starting value keeps a click that changes nothing from raising an action.
    // The negated equality also counts a NaN as a change.
    if (!(*s.value == start))
        action = plain_action(UiCode::ControlsChanged);
    if (r.hovered)
        ctx.set_cursor(rudez::CursorIcon::ResizeHorizontal);
    ui.widget_info(r, rudez::WidgetKind::Slider, fmt::format("{} · {}", s.left, s.right),
                   std::nullopt, fmt::format("{}", *s.value));

    const rudez::Painter p = ui.painter().with_clip(row);
    // The track and its scale change only with the row's size and the ink: a picture.
    const std::uint64_t ink_key =
        std::uint64_t{ink.r} << 24 | std::uint64_t{ink.g} << 16 | std::uint64_t{ink.b} << 8 | ink.a;
    rudez::paint_picture(ctx, p, r.id.with("track"), row, ink_key, [&](const rudez::Painter& q) {
        // The groove runs 4 points past each end of the value range, while the ticks below cover
        // exactly that range, with a major one at each quarter.
        const float xc = (xs + xe) / 2.0f, half = (lt + 8.0f) / 2.0f;
        q.rect_filled(rect(xc - half, yt - 1.8f, xc + half, yt + 4.2f), 3.0f, {90, 90, 90, 90});
        q.rect_filled(rect(xc - half - 0.4f, yt - 3.4f, xc + half + 0.4f, yt + 3.4f), 3.0f,
                      Color32::hex(0x0A0D0E));
        for (int k = 0; k <= 24; ++k) {
            const float x = xs + static_cast<float>(k) / 24.0f * lt;
            const bool major = k % 6 == 0;
            const float len = major ? 6.0f : 2.5f;
            const Color32 c = studio::fade(ink, major ? 0.9f : 0.57f);
            q.line({x, yt - 6.0f}, {x, yt - 6.0f - len}, 1.0f, c);
            q.line({x, yt + 6.0f}, {x, yt + 6.0f + len}, 1.0f, c);
        }
    });
    const float kx = xs + *s.value * lt;
    // The knob fills the height above the labels but is kept between 22 and 35 points.
    const float kh = std::clamp((bottom - 20.0f) - top, 22.0f, 35.0f);
    const Rect knob = rect(kx - 10.5f, yt - kh / 2.0f, kx + 10.5f, yt + kh / 2.0f);
    p.rect_filled(grown(moved(knob, 1.0f, 1.0f), 2.0f), 3.0f, {0, 0, 0, 157});
    static constexpr std::array<studio::GradientStop, 8> face{{{0.0f, studio::rgb(0x202020)},
                                                               {0.14f, studio::rgb(0x918B7C)},
                                                               {0.23f, studio::rgb(0xE1D7BF)},
                                                               {0.34f, studio::rgb(0x414241)},
                                                               {0.65f, studio::rgb(0x282B2B)},
                                                               {0.75f, studio::rgb(0xD8D1BF)},
                                                               {0.84f, studio::rgb(0x77726C)},
                                                               {1.0f, studio::rgb(0x151616)}}};
    studio::paint_gradient_rect(p, knob, true, face);
    studio::paint_inset_frame(
        p, rect(kx - 1.5f, yt - (kh - 4.0f) / 2.0f, kx + 1.5f, yt + (kh - 4.0f) / 2.0f),
        s.centre_line, true);
    if (r.hovered || r.has_focus)
        p.circle_filled({kx, yt}, 3.25f, studio::white);
    // The two labels share the row equally with a 7-point gap. For a row 207 points wide hw is
    // 107, so the left label covers 0 to 100 and the right one 107 to 207.
    const float hw = ((R - 3.0f) - (L + 3.0f) + 7.0f) / 2.0f;
    plain_label(ui, p, rect(L + 3.0f, bottom - 20.0f, L + 3.0f + hw - 7.0f, bottom), s.left, 12.5f,
                ink);
    plain_label(ui, p, rect(L + 3.0f + hw, bottom - 20.0f, R - 3.0f, bottom), s.right, 12.5f, ink);
}

} // namespace

void show_phrasing_panel(rudez::Ui& ui, Rect r, const PlayerView& view, EditState& edit,
                         UiAction& action) {
    if (!studio::is_drawable(r))
        return;
    const float L = r.min.x + 11.0f, T = r.min.y + 7.0f, R = r.max.x - 11.0f, B = r.max.y - 7.0f;
    const Color32 ink = panel_ink(view.dark);
    paint_panel_heading(ui, rect(L, T, R, T + 26.0f), translate(view, "placement"), accent_of(view),
                        view.dark);
    // Two equal rows share what is left under the heading; each is trimmed by 1 point at top and
    // bottom, leaving 2 points between them.
    const float h = (B - (T + 29.0f)) / 2.0f;
    const Slider sliders[] = {
        {&edit.settings.shaping.balance, 0.5f, accent_of(view), translate(view, "beat"),
         translate(view, "offbeat")},
        {&edit.settings.shaping.ring, 1.0f, colours::amber, translate(view, "damp"),
         translate(view, "ring")},
    };
    // The index goes into the slider's id, which keeps the interaction state of the two rows
    // apart.
    for (int i = 0; i < 2; ++i) {
        const float fi = static_cast<float>(i);
        const float top = T + 29.0f + fi * h + 1.0f, bottom = T + 29.0f + (fi + 1.0f) * h - 1.0f;
        slider(ui, i, rect(L + 3.0f, top, R - 3.0f, bottom), sliders[i], ink, action);
    }
}

} // namespace player_kit
