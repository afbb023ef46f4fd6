#pragma once
// Which of the ten interface languages is shown: the user's saved choice, else the first
// supported language of the system's locale list, else English.

#include "rudez/ui/context.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rudez {

/// An interface language; the byte 10 of the saved state ("none") is an empty optional here.
enum class LanguageCode : std::uint8_t { En, ZhCn, ZhHant, Ja, Ko, De, Fr, Es, Pt, Ru };
inline constexpr int language_count = 10;
inline constexpr std::uint8_t no_language_byte = 10;

inline constexpr const char* language_selection_key = "rudez.language.selection";
inline constexpr const char* language_active_key = "rudez.language.active";

/// "en", "zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru".
std::string_view language_tag(LanguageCode code) noexcept;

/// The language a locale string or a saved choice names; empty when none of the ten.
std::optional<LanguageCode> parse_language_tag(std::string_view text);

/// LANGUAGE split at ':', then LC_ALL, LC_MESSAGES and LANG; empty values skipped, repeats
/// kept at their first place.
std::vector<std::string> system_locale_list();

/// The start-up choice from a saved choice (if any) and a locale list.
LanguageCode choose_language(std::optional<std::string> saved,
                             const std::vector<std::string>& locales);

/// Decides and stores the active language; never writes the saved choice.
void init_language(Context& ctx);
/// The user's pick: saved (persisted with the interface state) and made active.
void set_language(Context& ctx, LanguageCode code);
/// The active language; empty before init_language.
std::optional<LanguageCode> active_language(Context& ctx);
/// The active language for a lookup: English when none is active.
inline LanguageCode lookup_language(Context& ctx) {
    return active_language(ctx).value_or(LanguageCode::En);
}

} // namespace rudez
