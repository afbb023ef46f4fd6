#pragma once
// Style modifiers for the two places that show rows of commands: the menu bar's buttons and
// the contents of menus and popups. Both take a style already themed.

#include "rudez/theme.hpp"

namespace rudez {

void apply_menu_style(Style& style, const Theme& theme);
void apply_control_style(Style& style, const Theme& theme);

} // namespace rudez
