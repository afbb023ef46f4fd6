#pragma once
// The rack toggle at the end of the menu bar: it opens and closes an instrument role's voice
// panel (the sound face of its instrument area). Closed it names the role's rack model; open it
// reads "Playing style", the way back. A small fader icon in front of the label shows the state.

#include <rudez/translation.hpp>
#include <rudez/ui/ui.hpp>

#include <cstdint>
#include <string_view>

namespace player_kit {

inline constexpr float rack_toggle_max_width = 185.0f; // points
inline constexpr float rack_toggle_min_width = 44.0f;  // below it nothing is drawn

/// The name of a role's rack model, not translated: "Pummaro" for the bass; the other roles
/// have no rack and get an empty name.
[[nodiscard]] std::string_view rack_model_label(std::uint8_t role,
                                                const rudez::Catalogue& catalogue);

/// The toggle at the region's cursor, at most 185 points wide and as high as the region's
/// available height; nothing when less than 44 points are left.
void show_rack_toggle(rudez::Ui& ui, std::uint8_t role, const rudez::Catalogue& catalogue);

/// Where the knobs of the toggle's fader icon sit, relative to the middle line (positive is
/// down): closed the middle knob is 3 below and the outer two 2.5 above; open, swapped.
struct RackToggleKnobs {
    float middle = 0.0f;
    float outer = 0.0f;
};
[[nodiscard]] RackToggleKnobs rack_toggle_knobs(bool open) noexcept;

} // namespace player_kit
