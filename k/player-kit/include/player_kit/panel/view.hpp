#pragma once
// What the player's panels read each frame: the view model the player builds for one frame
// (read only) and the studio look the panels share.

#include "player_kit/surface.hpp"

#include <player/parts/score.hpp>
#include <rudez/translation.hpp>
#include <rudez/ui/color.hpp>

#include <memory>
#include <optional>
#include <string>

namespace player_kit {

/// The frame's view of the player, built anew every frame by the player and read by every
/// panel. Only the fields the panels read are here.
struct PlayerView {
    std::optional<float> host_tempo;   // BPM, present when the output reports a tempo above 0
    std::uint16_t default_tempo = 100; // of the built-in start request
    player::PartRole role = player::PartRole::Bass;
    AppInfo app;
    std::string status_key = "idle";
    rudez::Catalogue catalogue;
    std::shared_ptr<const player::PreparedScore> score; // none until the first take is ready
    double position = 0.0;                              // quarter notes from the start of playback
    float output_level = 0.0f;                          // linear peak, 0 is silence
    bool playing = false;
    bool busy = false; // a take is being prepared or a file job runs
    bool host_mode = false;
    bool follow_host = false;
    bool audio_unavailable = false;
    bool dark = true;
};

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
} // namespace colours

std::string_view translate(const PlayerView& view, std::string_view key) noexcept;

} // namespace player_kit
