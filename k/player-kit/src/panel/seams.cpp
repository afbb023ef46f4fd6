/*
 * Gives the panel fixed answers: no audition note, a model name for bass alone, and a sound list
 * with one row for the track's own sound.
 */
#include "player_kit/panel/seams.hpp"

#include "player_kit/panel/sound.hpp"

#include <rudez/menu/containers.hpp>

namespace player_kit {

std::optional<player::AuditionNote> show_stage_action(const StageInput&, rudez::Ui&, rudez::Rect,
                                                      rudez::Id) {
    return std::nullopt;
}

std::string_view rack_model_label(std::uint8_t role, const rudez::Catalogue&) {
    return role == static_cast<std::uint8_t>(player::PartRole::Bass) ? "Pummaro" : "";
}

void show_sound_choice_list(rudez::Ui& ui, const PlayerView& view, const rack::PatchSource&,
                            std::optional<int>& result, std::span<const rack::InstrumentProgram>,
                            std::uint8_t&) {
    if (ui.button(track_sound_label(view)).clicked) {
        // The result -1 lies outside the program list, and the sound panel turns such a choice
        // into a direct patch.
        result = -1;
        rudez::close_menu(ui);
    }
}

} // namespace player_kit
