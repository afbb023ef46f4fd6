#pragma once
// The sound face of the instrument area: the rack model's name on the left; on the right the
// insert plug-in panel in the standalone program, or, inside a plug-in host, the sound library
// (a screen naming the take's program that opens the sound popup, a program encoder and a
// bypass button).

#include "player_kit/panel/view.hpp"

#include <rack/bass/program.hpp>
#include <rudez/ui/ui.hpp>

#include <optional>
#include <span>
#include <string_view>

namespace player_kit {

void show_sound_panel(rudez::Ui& ui, rudez::Rect rect, const PlayerView& view, EditState& edit,
                      UiAction& action);

/// The label of the take's own instrument sound ("Direct").
std::string_view track_sound_label(const PlayerView& view);

/// Where the take's sound stands in the program list.
struct SoundMatch {
    enum class Kind : std::uint8_t { Direct, Found, Unavailable } kind = Kind::Direct;
    std::size_t index = 0; // of the entry, when found
};
SoundMatch match_sound(const rack::PatchSource& patch,
                       std::span<const rack::InstrumentProgram> entries) noexcept;

/// What moved the program encoder in one frame.
struct EncoderInput {
    bool double_clicked = false;
    bool clicked = false; // primary click or keyboard activation
    bool dragged = false;
    int drag_start = 0; // the position when the drag began
    float dx = 0.0f;    // pointer movement since the press
    float dy = 0.0f;
    float key_step = 0.0f; // the kit's keyboard step; its sign moves one program
};
/// The encoder's next position in 0..=n from position `p`.
int step_program_encoder(int p, int n, const EncoderInput& in) noexcept;

} // namespace player_kit
