/*
 * Draws the list from which a sound is picked and reports the pick instead of applying it. The row
 * for the track's own sound comes first, followed by one row per entry, with a heading where a
 * group of factory or user sounds begins. selectable_row paints each row and returns its response,
 * from which the list learns of a click. A click writes chosen, as -1 for the track's own sound or
 * as the index into entries, and closes the menu. Without a click chosen keeps the value it came
 * in with.
 */
#include "player_kit/panel/sound_choice.hpp"

#include "player_kit/menu.hpp"
#include "player_kit/panel/sound.hpp"
#include "player_kit/panel/view.hpp"

#include <rudez/menu/containers.hpp>
#include <rudez/ui/context.hpp>

#include <string>

namespace player_kit {

namespace {

// Compared with patch.index(), so it depends on the order of the alternatives in
// rack::PatchSource, as does the test for index 0 that marks the track's own sound as current.
constexpr std::size_t user_kind = 2;

/// A full-width row with its label, filled while hovered or selected; clickable and focusable.
rudez::Response selectable_row(rudez::Ui& ui, rudez::Id id, std::string_view text, bool selected) {
    const rudez::Style& style = ui.style();
    const auto body = style.text_styles.find("body");
    // A style without a "body" entry gets the default FontId, because the end iterator must not be
    // dereferenced.
    const rudez::FontId font = body != style.text_styles.end()
                                   ? rudez::FontId{body->second.family, body->second.size}
                                   : rudez::FontId{};
    ImFont* im_font = ui.ctx().font_for(font, text);
    const rudez::Vec2 size = rudez::text_size(text, font.size, im_font);
    const rudez::Vec2 padding = style.spacing.button_padding;
    // The style's interact size is a lower bound, so a small font does not shrink the area that
    // takes clicks.
    const float height = std::max(size.y + 2.0f * padding.y, style.spacing.interact_size.y);
    const rudez::Rect rect = ui.allocate_space({ui.available_rect().width(), height});
    const rudez::Response r = ui.interact(rect, id, rudez::Sense::clicks());
    const rudez::Visuals& v = style.visuals;
    const rudez::Painter painter = ui.painter();
    if (selected)
        painter.rect_filled(rect, v.widgets.hovered.rounding, v.selection.bg_fill);
    else if (r.hovered || r.has_focus)
        painter.rect_filled(rect, v.widgets.hovered.rounding, v.widgets.hovered.weak_bg_fill);
    // Selection wins over hover, as it does for the fill. Keyboard focus alone changes the fill
    // but leaves the text in the inactive colour.
    const rudez::Color32 colour = selected    ? v.selection.stroke.color
                                  : r.hovered ? v.widgets.hovered.fg_stroke.color
                                              : v.widgets.inactive.fg_stroke.color;
    painter.text({rect.min.x + padding.x, rect.min.y + (height - size.y) / 2.0f}, text, font.size,
                 colour, im_font);
    ui.widget_info(r, rudez::WidgetKind::Button, std::string(text), selected);
    return r;
}

void heading(rudez::Ui& ui, const PlayerView& view, bool user) {
    menu_separator(ui);
    ui.label(translate(view, user ? "yourSounds" : "factorySounds"));
}

} // namespace

bool same_patch_source(const rack::PatchSource& a, const rack::PatchSource& b) noexcept {
    // The variants' equality is exactly the rule: kinds first, then the name or the key.
    return a == b;
}

bool show_sound_entry_row(rudez::Ui& ui, std::size_t index, const rack::InstrumentProgram& entry,
                          const rack::PatchSource& current) {
    rudez::UiOptions options;
    // The id comes from the position in the list, so two entries with the same name still get
    // separate rows.
    options.id = ui.id().with(static_cast<std::uint64_t>(index));
    return ui.scope(options, [&](rudez::Ui& row) {
        return selectable_row(row, row.id().with("row"), entry.name,
                              same_patch_source(entry.patch, current))
            .clicked;
    });
}

void show_sound_choice_list(rudez::Ui& ui, const PlayerView& view, const rack::PatchSource& current,
                            std::optional<int>& chosen,
                            std::span<const rack::InstrumentProgram> entries,
                            std::uint8_t& user_section) {
    if (selectable_row(ui, ui.id().with("track-sound"), track_sound_label(view),
                       current.index() == 0)
            .clicked) {
        chosen = -1;
        rudez::close_menu(ui);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const bool user = entries[i].patch.index() == user_kind;
        // The first entry resets user_section, so a value left from an earlier call has no effect;
        // an empty list leaves it untouched. Kinds 1, 1, 2, 2 give headings above rows 0 and 2.
        // The entries must hold user sounds last, since a factory entry after a user one gets no
        // heading.
        if (i == 0) {
            user_section = user ? 1 : 0;
            heading(ui, view, user);
        } else if (user_section == 0 && user) {
            user_section = 1;
            heading(ui, view, true);
        }
        if (show_sound_entry_row(ui, i, entries[i], current)) {
            chosen = static_cast<int>(i);
            rudez::close_menu(ui);
        }
    }
}

} // namespace player_kit
