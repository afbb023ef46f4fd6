#pragma once
// The toolkit's draw list as the kit's plain one: vertices, 16-bit indices and commands.

#include "rudez/ui/context.hpp"

struct ImDrawList;

namespace rudez {

DrawList copy_draw_list(const ImDrawList& list);

} // namespace rudez
