/*
 * Implements the arrow-key nudge for 0 to 1 controls and the popup that opens from a control.
 */
#include "widgets/controls.hpp"

#include <algorithm>

namespace player_kit::panel_detail {

float nudge(rudez::Context& ctx, float value, rudez::Key down, rudez::Key up) {
    const rudez::Modifiers plain{};
    const rudez::Modifiers shift = rudez::Modifiers::shift_only();
    const struct {
        rudez::Key key;
        rudez::Modifiers mods;
        float by;
    } steps[] = {
        {down, plain, -0.05f}, {down, shift, -0.01f}, {up, plain, 0.05f}, {up, shift, 0.01f}};
    // Down presses are applied before up presses, and the value is clamped after each one: from
    // 0.02, one plain press of each gives 0 and then 0.05, not 0.02.
    for (const auto& s : steps)
        for (int n = take_presses(ctx, s.key, s.mods); n > 0; --n)
            value = std::clamp(value + s.by, 0.0f, 1.0f);
    return value;
}

rudez::MenuPopup control_popup(rudez::Ui& ui, const rudez::Response& control, rudez::Id popup) {
    return rudez::menu_row_interaction(ui, control, popup, rudez::CloseBehavior::CloseOnClick);
}

} // namespace player_kit::panel_detail
