/*
 * Draws the closed style selector as a recessed well with the current style's label, and opens a
 * popup with the choices. The settings are only read here, so a choice made in the popup reaches
 * the caller through action alone. The label is built by style_drawer_text, which the accessible
 * description uses as well.
 */
#include "player_kit/panel/style_drawer.hpp"

#include "player_kit/menu.hpp"
#include "widgets/controls.hpp"

#include <rudez/menu/behavior_menu.hpp>
#include <rudez/menu/containers.hpp>
#include <rudez/theme.hpp>
#include <rudez/ui/context.hpp>
#include <rudez_studio/components/instrument/controls.hpp>

#include <fmt/format.h>

namespace player_kit {

using rudez::Color32;
using rudez::Rect;
namespace studio = rudez_studio;
using namespace panel_detail;

std::string style_drawer_text(const PlayerView& view, const player::Settings& settings) {
    const std::optional<std::string> id = player::resolve_style_id(settings, view.defaults.scenes);
    // When the settings resolve to no style, the label of "notch" is shown, so the well is not
    // left blank for want of an id.
    return std::string(style_label(view.catalogue, id ? std::string_view(*id) : "notch"));
}

void show_style_drawer(rudez::Ui& ui, Rect r, const PlayerView& view, const EditState& edit,
                       UiAction& action) {
    if (!studio::is_drawable(r))
        return;
    rudez::Context& ctx = ui.ctx();
    const Color32 a = accent_of(view);
    const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y, cy = r.center().y;
    const rudez::Painter p = ui.painter().with_clip(grown(r, 2.0f));
    const rudez::Id id = ui.id().with("style-drawer");
    const rudez::Response resp = ui.interact(r, id, rudez::Sense::clicks());
    const std::string text = style_drawer_text(view, edit.settings);
    ui.widget_info(resp, rudez::WidgetKind::ComboBox,
                   fmt::format("{} · {}", translate(view, "notch"), text), std::nullopt,
                   std::nullopt, std::string(translate(view, "styleTip")));
    studio::paint_recessed_well(p, r, Color32::hex(0x0E1B19));
    const float bars[][2] = {{10.0f, 4.0f}, {13.0f, 11.0f}, {16.0f, 7.0f}};
    for (const auto& [dx, len] : bars)
        p.line({x0 + dx, cy - len / 2.0f}, {x0 + dx, cy + len / 2.0f}, 1.5f, a);
    // Two strokes meeting at (x1 - 14, cy + 2) form an arrow that points down.
    p.line({x1 - 19.0f, cy - 2.0f}, {x1 - 14.0f, cy + 2.0f}, 1.6f, a);
    p.line({x1 - 9.0f, cy - 2.0f}, {x1 - 14.0f, cy + 2.0f}, 1.6f, a);
    // The 23 unit margins keep the text clear of the bars, the last of which stands at x0 + 16,
    // and of the arrow, which starts at x1 - 19.
    plain_label(ui, p, rect(x0 + 23.0f, y0, x1 - 23.0f, y1), text, 13.0f, a);
    studio::paint_control_focus(ctx, p, r, resp, a);
    if (resp.hovered)
        ctx.set_cursor(rudez::CursorIcon::PointingHand);

    const rudez::Theme theme = rudez::theme_for_ui(ui);
    const rudez::MenuPopup placed = control_popup(ui, resp, id.with("popup"));
    rudez::MenuConfig config{placed.popup, false, placed.close, rudez::menu_popup_style(theme)};
    // The modifier works on a copy of the context's style, so the popup's look does not spread to
    // the other widgets that share the original.
    auto style = std::make_shared<rudez::Style>(*ctx.style());
    config.style_modifier(*style);
    rudez::show_root_popup(ui, placed, config, std::move(style), [&](rudez::Ui& content) {
        style_drawer_popup_content(content, r, view.catalogue, edit.settings, action);
    });
}

} // namespace player_kit
