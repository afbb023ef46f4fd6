/*
 * Draws a card for a connection in progress into a rectangle the caller has already laid out. The
 * background is painted first, then a busy bar from `show_progress_bar` runs along the top edge,
 * and the icon and caption are stacked around the centre. The bar lives in a child `Ui` with its
 * own theme tag, so the caller's `ui` keeps its settings.
 */
#include "rudez/components/connection_indicator.hpp"

#include "rudez/components/progress_bar.hpp"
#include "rudez/primitives/icons.hpp"
#include "rudez/ui/context.hpp"

namespace rudez {

void show_connection_indicator(Ui& ui, Rect rect, float corner_radius, const Theme& theme,
                               Icon icon, std::string_view caption) {
    if (!ui.is_visible() || !rect.intersect(ui.clip_rect()).is_positive())
        return;
    const Painter painter = ui.painter();
    painter.rect_filled(rect, corner_radius, theme.background);

    UiOptions options;
    options.id_salt = "editor-connecting";
    options.max_rect = Rect{rect.min, {rect.max.x, rect.min.y + 3.0f}};
    Ui strip = ui.child(options);
    strip.set_clip_rect(ui.clip_rect());
    // The bar takes its colours and motion switch from the theme given for the card.
    strip.set_tag(scoped_theme_tag, make_scoped_theme(theme, strip.style_ptr()));
    ProgressBar bar;
    bar.accessible_label = std::string(caption);
    bar.id_salt = Id::make("connection").value;
    // A busy bar neither draws nor announces this value.
    bar.progress = 0.0f;
    bar.height = 3.0f;
    bar.tone = ProgressTone::Accent;
    bar.busy = true;
    show_progress_bar(strip, bar);

    const Vec2 centre = rect.center();
    // The 20 by 20 icon covers centre.y - 23 to centre.y - 3, leaving room for the caption centred
    // at centre.y + 14.
    const Vec2 icon_centre{centre.x, centre.y - 13.0f};
    paint_icon(icon, painter,
               {{icon_centre.x - 10.0f, icon_centre.y - 10.0f},
                {icon_centre.x + 10.0f, icon_centre.y + 10.0f}},
               theme.accent_strong);

    const FontId font{proportional_family, 12.5f};
    ImFont* im = ui.ctx().font_for(font, caption);
    const Vec2 size = text_size(caption, font.size, im);
    painter.text({centre.x - size.x * 0.5f, centre.y + 14.0f - size.y * 0.5f}, caption, font.size,
                 theme.muted, im);
}

} // namespace rudez
