#pragma once
// The generic menu bar: one horizontal strip of menu headings. Each pass it keeps the bar's
// navigation record, switches the open menu when the pointer moves onto another heading
// (at once while the frame may still be laid out again, else at the end of the bar, and undone
// when the new heading turns out disabled), moves keyboard focus along the headings with Left
// and Right, and lets the application draw its headings with show_menu_popup.

#include "rudez/menu/behavior_menu.hpp"

#include <functional>

namespace rudez {

/// Draws the bar in a left-to-right region of `ui`; `headings` draws the headings in order.
/// `modifier`, when given, is applied to the bar's style first (the kit's menu_bar_style).
/// Returns the bar's id.
Id show_menu_bar(Ui& ui, const std::function<void(Ui&)>& headings,
                 const std::function<void(Style&)>& modifier = {});

} // namespace rudez
