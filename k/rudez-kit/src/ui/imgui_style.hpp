#pragma once
// The toolkit's stock widgets (text fields, scroll areas, tooltips) drawn with the kit's Style.

#include "rudez/ui/style.hpp"

struct ImGuiStyle;

namespace rudez {

void map_to_imgui(const Style& style, ImGuiStyle& out);

} // namespace rudez
