/*
 * Draws the hand position selector as a vertical lever beside four labelled rows, and stores a new
 * choice in the edit state. Lever and rows both feed the local variable chosen, which is applied
 * once at the end. The cap and the highlighted row are painted from the setting as it stood before
 * that, so a new choice shows the next time the panel is drawn.
 */
#include "player_kit/panel/technique.hpp"

#include "player_kit/panel/phrasing.hpp"
#include "widgets/controls.hpp"

#include <rudez/ui/context.hpp>
#include <rudez_studio/components/instrument/controls.hpp>
#include <rudez_studio/components/instrument/materials.hpp>

#include <algorithm>
#include <optional>

namespace player_kit {

using rudez::Color32;
using rudez::Rect;
namespace studio = rudez_studio;
using namespace panel_detail;

// Maps a height to row 0 to 3 and holds positions beyond either end at the nearest row. With top
// 10 and step 20, y = 55 gives 2.25 and so row 2, while y = 95 gives 4.25 and so row 3.
int technique_row_at(float y, float top, float step) noexcept {
    const float t = (y - top) / step;
    if (!(t > 0.0f)) // NaN too
        return 0;
    // The limit is applied before the cast, because converting a float too large for int is
    // undefined.
    return static_cast<int>(std::min(t, 3.0f));
}

void show_technique_panel(rudez::Ui& ui, Rect r, const PlayerView& view, EditState& edit,
                          UiAction& action) {
    if (!studio::is_drawable(r))
        return;
    rudez::Context& ctx = ui.ctx();
    const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
    const Color32 accent = accent_of(view);
    const Color32 lit = technique_lit(view.dark, accent);
    const Color32 ink = panel_ink(view.dark);
    paint_panel_heading(ui, rect(x0 + 11.0f, y0 + 7.0f, x1 - 11.0f, y0 + 33.0f),
                        translate(view, "technique"), accent, view.dark);
    const float L = x0 + 11.0f, T = y0 + 38.0f, R = x1 - 11.0f, B = y1 - 7.0f;
    const float W = R - L, H = B - T, s = H * 0.25f;
    // Written as a negated test so that NaN sizes are rejected along with zero and negative ones.
    if (!(W > 0.0f && H > 0.0f))
        return;
    const rudez::Painter p = ui.painter().with_clip(rect(L, T, R, B));

    const float tx0 = L + W * 0.162f, tx1 = tx0 + 7.0f, tx = tx0 + 3.5f;
    const float ty0 = T + 0.38f * s, ty1 = B - 0.38f * s;
    p.rect_filled(rect(tx0, ty0 + 1.5f, tx1, ty1 + 1.5f), 4.0f, Color32::hex(0x9A9B90));
    p.rect_filled(rect(tx0, ty0, tx1, ty1), 4.0f, Color32::hex(0x0D1011));
    for (int m = 0; m <= 12; ++m) {
        // Four ticks span one row. m = 0, 4, 8 and 12 fall at 0.5, 1.5, 2.5 and 3.5 rows, the row
        // centres, and get the long marks.
        const float y = T + (0.5f + 0.25f * static_cast<float>(m)) * s;
        const float len = m % 4 == 0 ? 10.0f : 4.0f;
        p.line({tx0 - 6.0f - len, y}, {tx0 - 6.0f, y}, 1.0f, ink);
    }

    std::optional<int> chosen;
    const rudez::Response lever =
        ui.interact(rect(tx0 - 17.0f, T, tx1 + 17.0f, B), ui.id().with("pickup-switch"),
                    rudez::Sense::click_and_drag());
    if (lever.hovered)
        ctx.set_cursor(rudez::CursorIcon::ResizeVertical);
    // The row follows the absolute pointer height rather than the drag distance, so a plain click
    // jumps straight to the row under it.
    if ((lever.clicked || lever.dragged) && lever.pointer_pos)
        chosen = technique_row_at(lever.pointer_pos->y, T, s);
    // This numeric code is compared with the row number below and rebuilt from it at the end, so
    // the codes of the hand positions must follow the order of the rows and of technique_keys.
    const std::uint8_t current = static_cast<std::uint8_t>(edit.settings.hand);
    ui.widget_info(lever, rudez::WidgetKind::Slider, std::string(translate(view, "technique")),
                   std::nullopt, std::to_string(current));

    for (int i = 0; i < 4; ++i) {
        const float top = T + static_cast<float>(i) * s, bottom = top + s;
        const Rect row = rect(tx1 + 18.0f, top, R, bottom);
        const rudez::Response rr = ui.interact(
            row, ui.id().with("hand").with(static_cast<std::uint64_t>(i)), rudez::Sense::clicks());
        if (rr.clicked)
            chosen = i;
        const bool selected = current == i;
        const float py = (top + bottom) / 2.0f;
        if (selected) {
            p.rect_filled(rect(tx - 17.5f, py - 8.5f, tx + 17.5f, py + 12.5f), 4.0f,
                          studio::rgba(0x000000AA));
            static constexpr studio::GradientStop body[] = {
                {0.0f, studio::rgb(0x342F2C)},  {0.15f, studio::rgb(0xF4E6C7)},
                {0.36f, studio::rgb(0xB6AE9C)}, {0.61f, studio::rgb(0x45474A)},
                {0.92f, studio::rgb(0xB8B6A7)}, {1.0f, studio::rgb(0x4D5051)}};
            studio::paint_gradient_rect(p, rect(tx - 15.5f, py - 8.5f, tx + 15.5f, py + 8.5f),
                                        false, body);
            p.line({tx - 15.5f, py}, {tx + 15.5f, py}, 2.0f, Color32::hex(0x182225));
            studio::paint_lamp(p, accent, true, {row.min.x + 9.0f, py}, 3.0f);
        }
        const std::string_view label = translate(view, technique_keys[static_cast<std::size_t>(i)]);
        plain_label(ui, p, rect(row.min.x + 17.0f, top, R - 5.0f, bottom), label, 12.0f,
                    selected || rr.hovered || rr.has_focus ? lit : ink);
        ui.widget_info(rr, rudez::WidgetKind::RadioButton, std::string(label), selected);
    }

    if (chosen) {
        // The conversion can come back empty, in which case nothing changes. Comparing with the
        // current hand keeps a drag within one row from sending ControlsChanged again on every
        // frame.
        const auto hand = player::hand_position_from_code(static_cast<std::uint8_t>(*chosen));
        if (hand && *hand != edit.settings.hand) {
            edit.settings.hand = *hand;
            action = plain_action(UiCode::ControlsChanged);
        }
    }
}

} // namespace player_kit
