#include "rudez/shell/companion.hpp"

namespace rudez {

void reset_companion_window(CompanionWindow& window, Context&) {
    // Dropping the handle frees the texture once nothing else draws it.
    window = CompanionWindow{};
}

} // namespace rudez
