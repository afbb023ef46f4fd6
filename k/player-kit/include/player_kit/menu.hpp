#pragma once
// The player's own menu content on the kit's generic menus: the row that emits an action and
// closes its menu, and the style menu ("Follow mood", then ten style groups, each a submenu of
// its built-in styles), shown in the Performance menu and in the style drawer's popup.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "arranger/style/catalog.hpp"
#include "player_kit/surface.hpp"
#include "rudez/menu/behavior_menu.hpp"
#include "rudez/translation.hpp"

namespace player_kit {

/// The style byte that hands the choice back to the mood.
inline constexpr std::uint8_t follow_mood_style = 54;
inline constexpr rudez::Icon follow_mood_icon = rudez::Icon::ClockwiseArrow;
inline constexpr rudez::Icon style_row_icon = rudez::Icon::BeamedNotes;
/// The style drawer's popup is never narrower than this.
inline constexpr float style_drawer_min_width = 182.0f;

/// The text key of each genre category 0 to 12.
inline constexpr std::array<std::string_view, 13> style_group_key{
    "rock",
    "groupPop",
    "jazz",
    "blues",
    "funk",
    "groupMetal",
    "country",
    "blues_soul",
    "hip_hop_rnb",
    "electronic",
    "folk_country",
    "latin_reggae",
    "cinematic_traditional",
};

/// The groups the menu lists, in order; the others hold no built-in style.
inline constexpr std::array<arranger::GenreCategory, 10> style_group_order{
    arranger::GenreCategory::Pop,
    arranger::GenreCategory::Rock,
    arranger::GenreCategory::Metal,
    arranger::GenreCategory::BluesAndSoul,
    arranger::GenreCategory::Jazz,
    arranger::GenreCategory::HipHopAndRnB,
    arranger::GenreCategory::Electronic,
    arranger::GenreCategory::FolkAndCountry,
    arranger::GenreCategory::LatinAndReggae,
    arranger::GenreCategory::CinematicAndTraditional,
};

/// The text key of a group; a category without one falls back to its own key word "rock".
[[nodiscard]] std::string_view style_group_text_key(arranger::GenreCategory group) noexcept;

/// A style's label: the text of its id, except "jazz" ("Swing") and "rock" ("Classic Rock"),
/// whose ids name their groups.
[[nodiscard]] std::string_view style_label(const rudez::Catalogue& catalogue,
                                           std::string_view style_id) noexcept;

/// The built-in styles of a group, in catalogue order.
[[nodiscard]] std::vector<arranger::BuiltinStyle> style_group_styles(arranger::GenreCategory group);

/// The plain horizontal separator between groups of menu rows: a line in 6 points of space.
void menu_separator(rudez::Ui& ui);

/// Draws `row`; when it is clicked (or activated from the keyboard) the whole action goes into
/// `slot` and the menu or popup holding the row closes. Returns whether it was clicked.
bool show_menu_row_closing(rudez::Ui& ui, const rudez::MenuRow& row, const UiAction& action,
                           UiAction& slot);

/// "Follow mood", a separator and the ten group submenus. `current` is the take's style byte
/// (54: the mood chooses); the menu keeps nothing of it.
void show_style_choices(rudez::Ui& ui, const rudez::Catalogue& catalogue, std::uint8_t current,
                        UiAction& slot);

/// The body of one group's submenu: its styles as rows.
void style_group_menu_items(rudez::Ui& ui, const rudez::MenuIds& ids, arranger::GenreCategory group,
                            const rudez::Catalogue& catalogue, std::uint8_t current,
                            UiAction& slot);

/// The style drawer's popup: at least 182 points wide, as wide as the drawer when that is
/// wider, holding the style choices for the edit settings' style.
void style_drawer_popup_content(rudez::Ui& ui, rudez::Rect anchor,
                                const rudez::Catalogue& catalogue, const player::Settings& settings,
                                UiAction& slot);

/// The style byte of a take: its built-in style, or 54 when the mood chooses.
[[nodiscard]] std::uint8_t style_choice(const player::Settings& settings) noexcept;

} // namespace player_kit
