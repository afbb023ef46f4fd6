#pragma once
// Stand-ins for three pieces the instrument area and the sound panel call but that are built
// beside them: the stage's frame, the sound choice list and the rack model's label. Each keeps
// the signature the real one has; replace this header's definitions when those land.

#include "player_kit/panel/view.hpp"

#include <rack/bass/program.hpp>
#include <rudez/ui/ui.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace player_kit {

/// What the instrument area hands the stage each frame.
struct StageInput {
    std::string role_name;                              // translated "bass"
    std::string hint;                                   // translated "press"
    std::shared_ptr<const player::PreparedScore> score; // may be absent
    double position = 0.0;                              // playhead, beats
    rudez::Color32 accent;                              // opaque
    float effort = 0.0f;                                // the take's, 0..=1
    std::uint8_t role = 1;                              // a PartRole byte
    bool playing = false;
};

/// The stage's frame over `rect`: returns the note a touch or Enter auditions, if any.
/// Stand-in: draws nothing and auditions nothing.
std::optional<player::AuditionNote> show_stage_action(const StageInput& input, rudez::Ui& ui,
                                                      rudez::Rect rect, rudez::Id id);

/// The rack model's name of a role ("Pummaro" for the bass), not translated.
std::string_view rack_model_label(std::uint8_t role, const rudez::Catalogue& catalogue);

/// The rows of the sound popup: the take's own sound (writes -1), then the entries (write their
/// index). Stand-in: the first row only.
void show_sound_choice_list(rudez::Ui& ui, const PlayerView& view, const rack::PatchSource& current,
                            std::optional<int>& result,
                            std::span<const rack::InstrumentProgram> entries,
                            std::uint8_t& user_section);

} // namespace player_kit
