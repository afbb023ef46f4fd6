/*
 * Draws the button that switches a voice between the player and its rack panel. The open state is
 * a flag in the context, keyed by the role's panel id; it is read at the start of the pass and
 * chooses the label, the icon and the colour, and a click flips it at the end.
 */
#include "player_kit/panel/rack_toggle.hpp"

#include "player_kit/panel/instrument.hpp"

#include <rudez/fonts.hpp>
#include <rudez/ui/context.hpp>
#include <rudez_studio/components/instrument/label_fonts.hpp>

#include <algorithm>
#include <string>

namespace player_kit {

using rudez::Color32;
using rudez::Rect;

namespace {

constexpr float label_size = 12.5f;

} // namespace

// Roles other than bass get an empty label.
std::string_view rack_model_label(std::uint8_t role, const rudez::Catalogue&) {
    return role == static_cast<std::uint8_t>(player::PartRole::Bass) ? "Pummaro" : "";
}

// The offsets are measured from the icon's middle line, negative being up. Opening swaps the two
// values, so the icon flips vertically.
RackToggleKnobs rack_toggle_knobs(bool open) noexcept {
    return open ? RackToggleKnobs{-2.5f, 3.0f} : RackToggleKnobs{3.0f, -2.5f};
}

void show_rack_toggle(rudez::Ui& ui, std::uint8_t role, const rudez::Catalogue& catalogue) {
    rudez::Context& ctx = ui.ctx();
    const rudez::Id flag_id = voice_panel_id(ctx, role);
    const bool open = load_panel_flag(ctx, flag_id);
    const std::string label(open ? rudez::translate(catalogue, "backToPlayer")
                                 : rack_model_label(role, catalogue));

    const Rect available = ui.available_rect();
    const float width = std::min(available.width(), rack_toggle_max_width);
    // The negated test also catches a NaN width. Returning here leaves the space unallocated.
    if (!(width >= rack_toggle_min_width))
        return;
    const Rect allocated = ui.allocate_space({width, available.height()});
    const Rect area{{allocated.min.x + 6.0f, allocated.min.y},
                    {allocated.max.x - 6.0f, allocated.max.y}};

    const rudez::FontId font = rudez::resolve_font_id(ui, label_size);
    const float label_width = rudez::text_size(label, label_size, ctx.font_for(font, label)).x;
    // The click area hugs the right edge and is as wide as the text plus 41 points. The icon and
    // margins use 32 of these, which leaves the label 9 points to spare; a narrow area cuts the
    // width at its left edge.
    const Rect click{{std::max(area.min.x, area.max.x - 41.0f - label_width), area.min.y},
                     area.max};
    const rudez::Response response =
        ui.interact(click, flag_id.with("menu"), rudez::Sense::clicks());

    const rudez::Visuals& visuals = ui.style().visuals;
    const Color32 accent = visuals.dark_mode ? Color32::hex(0xFFB44B) : Color32::hex(0x983010);
    const Color32 text =
        visuals.override_text_color.value_or(visuals.widgets.noninteractive.fg_stroke.color);
    const Color32 label_colour = response.hovered || open || response.has_focus ? accent : text;

    const rudez::Painter painter = ui.painter().with_clip(area);
    const float x0 = click.min.x + 12.0f;
    const float ym = (area.min.y + area.max.y) / 2.0f;
    const RackToggleKnobs knobs = rack_toggle_knobs(open);
    for (const int i : {-1, 0, 1}) {
        const float x = x0 + 6.0f * static_cast<float>(i);
        painter.line({x, ym - 6.0f}, {x, ym + 6.0f}, 1.0f, text);
        const float k = ym + (i == 0 ? knobs.middle : knobs.outer);
        painter.rect_filled({{x - 2.35f, k - 1.6f}, {x + 2.35f, k + 1.6f}}, 0.0f, accent);
    }
    rudez_studio::paint_fitted_label(ctx, painter,
                                     {{x0 + 16.0f, area.min.y}, {area.max.x - 4.0f, area.max.y}},
                                     label, font, label_colour);

    // The flag is set to the opposite of the value read above, so this pass still shows the old
    // state.
    if (response.clicked)
        toggle_voice_panel_section(ctx, role, !open);
    if (response.hovered)
        ctx.set_cursor(rudez::CursorIcon::PointingHand);
    ui.widget_info(response, rudez::WidgetKind::Button, label, open, std::nullopt,
                   response.hovered ? std::optional<std::string>(label) : std::nullopt);
}

} // namespace player_kit
