#pragma once
// The player's own texts: one catalogue for the standalone program and the plug-in, looked up
// with rudez::translate at draw time, so a language change shows on the next frame.

#include "rudez/translation.hpp"

#include <optional>

namespace player_kit {

/// The application catalogue with `active` as its language; no language is English.
rudez::Catalogue app_catalogue(std::optional<rudez::LanguageCode> active) noexcept;

} // namespace player_kit
