/*
 * Builds the style-picking menus: one row that follows the mood, a separator, then a submenu per
 * genre group listing that group's styles. The popup entry point turns the settings into a
 * one-byte current choice and hands it down, so the rows at both levels tick themselves by
 * comparing codes. A click travels back through the slot reference, which the caller owns and
 * which stays untouched when no row is clicked.
 */
#include "player_kit/menu.hpp"

#include <string>

namespace player_kit {

namespace {

constexpr float separator_spacing = 6.0f;

} // namespace

void menu_separator(rudez::Ui& ui) {
    // The space is claimed even when the ui is not visible, so the layout stays the same; only the
    // painting is skipped.
    const rudez::Rect r = ui.allocate_space({ui.available_rect().width(), separator_spacing});
    if (!ui.is_visible())
        return;
    const rudez::Stroke stroke = ui.style().visuals.widgets.noninteractive.bg_stroke;
    // The line runs through the middle of the strip: from 100 to 106 it lies at 103.
    const float y = (r.min.y + r.max.y) * 0.5f;
    ui.painter().line({r.min.x, y}, {r.max.x, y}, stroke.width, stroke.color);
}

std::string_view style_group_text_key(arranger::GenreCategory group) noexcept {
    // The group's code doubles as the table index, and a code past the end falls back to the first
    // key.
    const auto index = static_cast<std::size_t>(arranger::code_of(group));
    return index < style_group_key.size() ? style_group_key[index] : style_group_key[0];
}

std::string_view style_label(const rudez::Catalogue& catalogue,
                             std::string_view style_id) noexcept {
    // These two ids have translation keys of their own; every other id is itself the key.
    if (style_id == "jazz")
        return rudez::translate(catalogue, "swingJazz");
    if (style_id == "rock")
        return rudez::translate(catalogue, "classicRock");
    return rudez::translate(catalogue, style_id);
}

std::vector<arranger::BuiltinStyle> style_group_styles(arranger::GenreCategory group) {
    std::vector<arranger::BuiltinStyle> kinds;
    for (const arranger::BuiltinStyle kind : arranger::builtin_styles())
        if (arranger::style_genre_category(kind) == group)
            kinds.push_back(kind);
    return kinds;
}

std::uint8_t style_choice(const player::Settings& settings) noexcept {
    // An unset style becomes the follow-mood code, so one byte can stand for either case.
    return settings.style ? arranger::code_of(*settings.style) : follow_mood_style;
}

bool show_menu_row_closing(rudez::Ui& ui, const rudez::MenuRow& row, const UiAction& action,
                           UiAction& slot) {
    if (!rudez::show_menu_row(ui, true, row).clicked)
        return false;
    // The slot is written only on a click, so rows drawn later in the same pass leave an earlier
    // choice alone.
    slot = action;
    rudez::close_menu(ui);
    return true;
}

void style_group_menu_items(rudez::Ui& ui, const rudez::MenuIds& ids, arranger::GenreCategory group,
                            const rudez::Catalogue& catalogue, std::uint8_t current,
                            UiAction& slot) {
    rudez::show_menu_body(ui, ids, [&](rudez::Ui& rows) {
        // The list is rebuilt on each pass, in the order of the built-in styles; a group with no
        // styles gives no rows.
        for (const arranger::BuiltinStyle kind : style_group_styles(group)) {
            rudez::MenuRow row =
                rudez::new_menu_label(style_label(catalogue, arranger::style_id_text(kind)));
            row.icon = style_row_icon;
            row.checked = arranger::code_of(kind) == current;
            show_menu_row_closing(rows, row, set_style_action(arranger::code_of(kind)), slot);
        }
    });
}

void show_style_choices(rudez::Ui& ui, const rudez::Catalogue& catalogue, std::uint8_t current,
                        UiAction& slot) {
    rudez::MenuRow mood = rudez::new_menu_label(rudez::translate(catalogue, "autoStyle"));
    mood.icon = follow_mood_icon;
    mood.checked = current == follow_mood_style;
    show_menu_row_closing(ui, mood, set_style_action(follow_mood_style), slot);
    menu_separator(ui);
    for (const arranger::GenreCategory group : style_group_order) {
        rudez::show_menu_popup(ui, rudez::translate(catalogue, style_group_text_key(group)),
                               [&](rudez::Ui& sub, const rudez::MenuContext& ids) {
                                   style_group_menu_items(sub, ids, group, catalogue, current,
                                                          slot);
                               });
    }
}

void style_drawer_popup_content(rudez::Ui& ui, rudez::Rect anchor,
                                const rudez::Catalogue& catalogue, const player::Settings& settings,
                                UiAction& slot) {
    // The popup is at least as wide as its anchor, and never asks for less than the drawer
    // minimum.
    ui.set_min_width(std::max(anchor.width(), style_drawer_min_width));
    show_style_choices(ui, catalogue, style_choice(settings), slot);
}

} // namespace player_kit
