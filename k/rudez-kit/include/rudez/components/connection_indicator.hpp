#pragma once
// The card shown while something the window waits for is connecting: a filled rounded
// rectangle with a thin busy bar along its top, an icon in the middle and a caption under it.
// It draws into a rectangle the caller laid out and allocates nothing.

#include "rudez/primitives/icon.hpp"
#include "rudez/theme.hpp"
#include "rudez/ui/ui.hpp"

#include <string_view>

namespace rudez {

void show_connection_indicator(Ui& ui, Rect rect, float corner_radius, const Theme& theme,
                               Icon icon, std::string_view caption);

} // namespace rudez
