#pragma once
// The list inside the sound panel's popup: a row for the track's own sound, then the preset
// entries under the headings "Factory presets" and "My presets". Picking a row reports its
// index (−1 for the track's own sound) and closes the popup.

#include "player_kit/surface.hpp"

#include <rack/bass/program.hpp>
#include <rudez/ui/ui.hpp>

#include <cstdint>
#include <optional>
#include <span>

namespace player_kit {

/// Whether an entry's source is the take's: the same kind and, for a factory program, the
/// same name byte for byte, for a user program all 32 key bytes.
[[nodiscard]] bool same_patch_source(const rack::PatchSource& a,
                                     const rack::PatchSource& b) noexcept;

/// The rows. `chosen` gets −1 or the entry's position when a row is clicked and is left alone
/// otherwise; `user_section` is set at the first entry and becomes 1 once the "My presets"
/// heading is drawn.
void show_sound_choice_list(rudez::Ui& ui, const PlayerView& view, const rack::PatchSource& current,
                            std::optional<int>& chosen,
                            std::span<const rack::InstrumentProgram> entries,
                            std::uint8_t& user_section);

/// One preset row in a child region of its own (salted with the index); true when clicked.
bool show_sound_entry_row(rudez::Ui& ui, std::size_t index, const rack::InstrumentProgram& entry,
                          const rack::PatchSource& current);

} // namespace player_kit
