#pragma once
// The studio look the player's panels share, drawn from the frame's view model (`PlayerView`).

#include "player_kit/surface.hpp"

#include <player/parts/score.hpp>
#include <rudez/translation.hpp>
#include <rudez/ui/color.hpp>

#include <memory>
#include <optional>
#include <string>

namespace player_kit {

/// The look of the studio panels.
struct PanelStyle {
    std::string label_family = "barlow";
    rudez::Color32 face = rudez::Color32::hex(0x183F59);
    rudez::Color32 label = rudez::Color32::hex(0xF4E6C7);
    rudez::Color32 highlight = rudez::Color32::hex(0xFFB44B);
    rudez::Color32 accent; // the application accent, opaque
    std::uint8_t knob_kind = 0x07;
    std::uint8_t second_kind = 4;
};
PanelStyle panel_style_for_view(const PlayerView& view);

/// The application accent of a view, opaque.
rudez::Color32 accent_of(const PlayerView& view) noexcept;

/// The colours the panels share.
namespace colours {
inline constexpr rudez::Color32 cream = rudez::Color32::hex(0xF4E6C7);
inline constexpr rudez::Color32 amber = rudez::Color32::hex(0xFFB44B);
inline constexpr rudez::Color32 mint = rudez::Color32::hex(0x7CF4BE);
/// The plate of the sound face's library and insert side.
inline constexpr rudez::Color32 library_plate = rudez::Color32::hex(0x343737);
} // namespace colours

/// The ink of the playing-style panels' labels, scale ticks and headings. The panel face keeps
/// its deep blue in both appearances, so both inks are light: cream in the dark appearance, a
/// cool paper white (the light appearance's surface) in the light one.
rudez::Color32 panel_ink(bool dark) noexcept;
/// The chosen or hovered technique row: the accent in the dark appearance, a light copper in
/// the light one.
rudez::Color32 technique_lit(bool dark, rudez::Color32 accent) noexcept;

std::string_view translate(const PlayerView& view, std::string_view key) noexcept;

} // namespace player_kit
