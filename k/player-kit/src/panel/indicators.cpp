/*
 * Paints the fixed parts around the playing panels: the rack frame, the product badge, the level
 * meter and the status strip. These functions take a PlayerView and draw from it without changing
 * it or reporting a user action. The frame comes first in a pass, since the rectangle it returns
 * is the space the other panels are laid out in. The strip combines three small helpers, for
 * colour, label and position, which turn the view's state into text that can be painted directly.
 */
#include "player_kit/panel/indicators.hpp"

#include "player_kit/panel/print.hpp"

#include <rudez/fonts.hpp>
#include <rudez/ui/context.hpp>
#include <rudez/ui/picture.hpp>
#include <rudez_studio/components/instrument/controls.hpp>
#include <rudez_studio/components/instrument/label_fonts.hpp>
#include <rudez_studio/components/instrument/materials.hpp>
#include <rudez_studio/components/instrument/readouts.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace player_kit {

using rudez::Color32;
using rudez::Rect;
using rudez::Vec2;
namespace studio = rudez_studio;

// Returns the area between the wooden rails, which callers use for layout. For a rect from x = 0
// to 1000 the rails cover 1 to 12 and 988 to 999, and the returned area runs from 14 to 986, so a
// dark gap of 2 stays between rail and panel. Change the rail width and this inset together.
Rect paint_rack_frame(rudez::Ui& ui, Rect rect, bool dark) {
    const Rect inner{{rect.min.x + 14.0f, rect.min.y + 1.0f},
                     {rect.max.x - 14.0f, rect.max.y - 1.0f}};
    // The inner area is still returned when nothing can be painted, because the caller's layout
    // depends on it.
    if (!studio::is_drawable(rect))
        return inner;
    rudez::Context& ctx = ui.ctx();
    const rudez::Painter p = ui.painter().with_clip(rect);
    // The frame and its panel's finish change only with the size and the appearance, and they
    // cover the whole body in several layers: a picture, drawn as one layer a frame.
    rudez::paint_picture(
        ctx, p, ui.id().with("rack-frame"), rect, dark ? 1 : 0, [&](const rudez::Painter& q) {
            // Paint through q here, not p: only what goes through q becomes part of the stored
            // picture. Anything else that alters the look must also enter the key, which now
            // carries just the dark flag beside the rect.
            q.rect_filled(rect, 0.0f, Color32::hex(0x080A09));
            const studio::GradientStop rail_light[] = {{0.0f, studio::rgba(0x00000040)},
                                                       {0.14f, studio::rgba(0x44444444)},
                                                       {0.38f, Color32::transparent()},
                                                       {0.75f, studio::rgba(0x00000020)},
                                                       {1.0f, studio::rgba(0x0000008A)}};
            for (float left : {rect.min.x + 1.0f, rect.max.x - 12.0f}) {
                const Rect rail{{left, rect.min.y + 1.0f}, {left + 11.0f, rect.max.y - 1.0f}};
                q.rect_filled(rail, 1.0f, Color32::hex(0x653A21));
                studio::studio_material_texture(4, ctx, q, rail);
                studio::paint_gradient_rect(q, rail, true, rail_light);
            }
            studio::paint_panel_surface({dark ? Color32::hex(0x303433) : Color32::hex(0xCAC2AC), 1},
                                        ctx, q, inner);
        });
    return inner;
}

// Sizes follow the height h, so the badge scales as a whole. With h = 100 the picture is 166 wide
// and the text column starts at about 118, over the picture's right part, where the gradient has
// already begun to fade it into the panel face.
void show_product_badge(rudez::Ui& ui, Rect rect, const PlayerView& view) {
    if (!studio::is_drawable(rect))
        return;
    rudez::Context& ctx = ui.ctx();
    const rudez::Painter p = ui.painter().with_clip(rect);
    const PanelStyle style = panel_style_for_view(view);
    const float h = rect.height();
    const float picture_width = 1.66f * h;
    const Rect picture{rect.min, {rect.min.x + picture_width, rect.max.y}};
    // The width divides the scale below, so zero must not get through. At a width of 166 the scale
    // passed on is about 4.63. Without a cell or a texture the gradient and the text are still
    // drawn.
    if (picture_width > 0.0f) {
        if (const auto cell = player_print_cell(ctx, 768.0f / picture_width); cell && cell->texture)
            p.image(*cell->texture, picture, cell->uv, studio::white);
    }
    const studio::GradientStop blend[] = {{0.0f, studio::rgba(0x00000016)},
                                          {0.49f, Color32::transparent()},
                                          {0.72f, studio::fade(style.face, 0.5f)},
                                          {1.0f, style.face}};
    studio::paint_gradient_rect(p, picture, true, blend);

    const float cx0 = rect.min.x + 0.71f * picture_width;
    const float cx1 = rect.max.x - 4.0f;
    const float y0 = rect.min.y;
    const Rect name{{cx0, y0 + 0.224f * h}, {cx1, y0 + 0.744f * h}};
    const rudez::FontId name_font =
        studio::pick_label_font(ui, "script", view.app.product_name, 0.47f * h, false);
    // The dark copy, shifted by 1 and 2, is the shadow and has to be painted before the cream text
    // that covers it.
    studio::paint_fitted_label(ctx, p, {name.min + Vec2{1, 2}, name.max + Vec2{1, 2}},
                               view.app.product_name, name_font, Color32::hex(0x101312));
    studio::paint_fitted_label(ctx, p, name, view.app.product_name, name_font, colours::cream);
    const rudez::FontId maker_font = studio::pick_label_font(ui, "barlow", "TARNEL", 11.0f, true);
    studio::paint_fitted_label(ctx, p, {{cx0, y0 + 0.065f * h}, {cx1, y0 + 0.214f * h}},
                               "T A R N E L   S O F T W A R E", maker_font, style.accent);
    const Rect badge{{cx0, y0 + 0.77f * h}, {cx1, y0 + 0.77f * h + 13.0f}};
    studio::paint_fitted_label(ctx, p, badge, view.app.badge, {"monospace", 10.0f}, colours::cream);
    const float m = (cx0 + cx1) / 2.0f;
    const float yb = badge.center().y;
    // Double rules on both sides of the badge text, leaving 64 free in the middle. For a column
    // from 118 to 296 the middle is 207, so the left pair runs from 118 to 175 and the right pair
    // from 239 to 296. A side of 5 or less is left out, which also covers a negative length in a
    // narrow column.
    for (const auto& [a, b] : {std::pair{cx0, m - 32.0f}, std::pair{m + 32.0f, cx1}}) {
        if (b - a <= 5.0f)
            continue;
        p.line({a, yb - 1.5f}, {b, yb - 1.5f}, 1.0f, style.accent);
        p.line({a, yb + 1.5f}, {b, yb + 1.5f}, 1.0f, style.accent);
    }
}

// The clip is 3 larger than the meter on each side, so paint that reaches slightly past the rect
// is not cut off.
void show_indicators(rudez::Ui& ui, Rect rect, const PlayerView& view) {
    const rudez::Painter p = ui.painter().with_clip({rect.min - Vec2{3, 3}, rect.max + Vec2{3, 3}});
    studio::paint_level_meter(ui.ctx(), p, rect, !view.audio_unavailable, view.peak);
}

std::string_view instrument_label(const PlayerView& view) noexcept {
    switch (view.defaults.role) {
    case player::PartRole::Bass:
        break;
    default:
        // Documents of another role are refused before they reach the player.
        break;
    }
    return translate(view, "bass");
}

// Failure keys are tested before busy, so an error keeps its colour while work is still going on.
Color32 session_status_colour(const PlayerView& view) noexcept {
    const std::string& key = view.status_key;
    if (key == "invalid" || key == "failed" || key == "device" || key == other_instrument_key)
        return Color32::hex(0xFF886D);
    return view.busy ? colours::amber : colours::mint;
}

// Position is in quarters and length in ticks; both are turned into bars of four quarters.
// Position 9.5 gives floor(2.375) + 1 = bar 3. A length of 7680 ticks at 480 per quarter gives 4
// bars, and 7681 ticks give 5, since a started bar counts.
std::string session_position_text(const PlayerView& view) {
    if (!view.score)
        return std::string(translate(view, "thinking"));
    // NaN would pass through the clamp, and converting it to an integer is undefined, so it is
    // replaced by 0 first. The clamp then holds negative positions at bar 1 and keeps huge ones
    // convertible.
    const double quarters = std::isfinite(view.position) ? view.position : 0.0;
    const double bar = std::floor(std::clamp(quarters / 4.0, 0.0, 4294967295.0)) + 1.0;
    // A resolution of zero is raised to 1 to keep the division below valid.
    const double tpq = std::max<double>(view.score->ticks_per_quarter, 1.0);
    const double bars = std::clamp(std::ceil(static_cast<double>(view.score->length) / tpq / 4.0),
                                   0.0, 4294967295.0);
    return fmt::format("{}    \u00B7    {:02}  /  {:02}",
                       translate(view, view.follow_host ? "host" : "session"),
                       static_cast<std::uint64_t>(bar), static_cast<std::uint64_t>(bars));
}

void show_session_strip(rudez::Ui& ui, Rect rect, const PlayerView& view) {
    if (!studio::is_drawable(rect))
        return;
    const rudez::Painter p = ui.painter().with_clip(rect);
    const studio::GradientStop ground[] = {{0.0f, Color32::hex(0x111615)},
                                           {1.0f, Color32::hex(0x202727)}};
    studio::paint_gradient_rect(p, rect, false, ground);
    const Color32 status = session_status_colour(view);
    const float cy = rect.center().y;
    studio::paint_lamp(p, status, true, {rect.min.x + 16.0f, cy}, 4.0f);
    // Three equal columns after the lamp. A width of 654 gives g = 200, with columns starting at
    // 28, 228 and 428, each 198 wide so that neighbouring texts stay 2 apart.
    const float g = (rect.width() - 54.0f) / 3.0f;
    const rudez::FontId font = rudez::resolve_font_id(ui, 12.0f);
    const std::string texts[] = {std::string(translate(view, view.status_key)),
                                 std::string(instrument_label(view)), session_position_text(view)};
    const Color32 text_colours[] = {status, colours::cream, colours::cream};
    for (int i = 0; i < 3; ++i) {
        const float left = rect.min.x + 28.0f + static_cast<float>(i) * g;
        studio::paint_fitted_label(ui.ctx(), p, {{left, rect.min.y}, {left + g - 2.0f, rect.max.y}},
                                   texts[i], font, text_colours[i]);
    }
}

} // namespace player_kit
