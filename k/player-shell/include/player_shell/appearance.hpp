#pragma once
// The application's two appearances, dark and light, each a fixed theme. Every start installs
// the dark one; the switch lasts until the window closes.

#include "rudez/theme.hpp"
#include "rudez/ui/context.hpp"

namespace player_shell {

/// The fixed palette of one appearance.
[[nodiscard]] rudez::Theme app_theme(bool dark) noexcept;

/// The interface language (the saved choice, else the system's, else English), the fonts,
/// the panel fonts and the dark theme.
void install_app_appearance(rudez::Context& ctx);

/// Installs the theme of the requested appearance.
void apply_appearance(rudez::Context& ctx, bool dark);

} // namespace player_shell
