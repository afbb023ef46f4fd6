#pragma once
// The voice panel flag of an instrument role: while it is set the role's instrument area shows
// its sound face instead of its playing-style face. One temporary entry per context and role;
// absent reads as closed, and it is never saved with the interface state.

#include <player/parts/score.hpp>
#include <rudez/ui/context.hpp>

namespace player_kit {

/// The role's seven-byte tag in the flag's key: the bass's is the badge "OL–01".
[[nodiscard]] std::string_view role_tag(player::PartRole role) noexcept;

/// The key of the role's flag: the window's id with "voice-panel" and the role's tag.
[[nodiscard]] rudez::Id voice_panel_id(const rudez::Context& ctx, player::PartRole role) noexcept;
/// A temporary flag; false when absent or stored as another type.
[[nodiscard]] bool load_panel_flag(const rudez::Context& ctx, rudez::Id id) noexcept;
/// Opens or closes the role's voice panel. Closing also drops the sound panel's cached program
/// list (stored under the flag's key with "presets"), so that the next opening starts a fresh
/// one. Asks for a repaint.
void toggle_voice_panel_section(rudez::Context& ctx, player::PartRole role, bool open);

} // namespace player_kit
