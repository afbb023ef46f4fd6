#pragma once
// The fixed guitar tables every planner and the verifier share: which strum recipe a style's
// genre plays under recipe planning, which pattern family a style kind uses in the catalog,
// the style option flag, the figure codes that decide which single-string entries count as a
// figure, and which strings a stroke figure strikes. All are pure functions of a style manifest
// and the guitar records.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arranger/guitar/performance.hpp"

namespace arranger {

/// The kind byte standing for a style that is not built in.
inline constexpr std::uint8_t catalog_style_kind = 54;
/// The declared guitar role code standing for none.
inline constexpr std::uint8_t no_guitar_role = 17;

/// The style's built-in kind, or catalog_style_kind.
[[nodiscard]] std::uint8_t guitar_style_kind(const StyleManifest& style) noexcept;
/// A catalog style's declared guitar role code, or no_guitar_role.
[[nodiscard]] std::uint8_t declared_guitar_role(const StyleManifest& style) noexcept;

struct GuitarRecipe {
    std::uint8_t present = 1;
    std::uint8_t revision = 1;
    GenreCategory genre_category = GenreCategory::Pop;
    /// 0..=8; becomes the source's pattern family.
    std::uint8_t recipe = 0;
    friend bool operator==(const GuitarRecipe&, const GuitarRecipe&) = default;
};

struct GuitarPatternFamily {
    std::uint8_t present = 1;
    /// 0..=26.
    std::uint8_t family = 0;
    friend bool operator==(const GuitarPatternFamily&, const GuitarPatternFamily&) = default;
};

/// `Style` with a copy of the manifest's id.
[[nodiscard]] GuitarError guitar_style_error(const StyleManifest& style, std::string reason);

/// The strum recipe of a captured catalog style (recipe revision 4 only).
[[nodiscard]] GuitarResult<GuitarRecipe> resolve_catalog_guitar_recipe(const StyleManifest& style);
/// The pattern family by style kind, or by the declared guitar role for a catalog style.
[[nodiscard]] GuitarResult<GuitarPatternFamily>
guitar_pattern_for_style(const StyleManifest& style);
/// What take preparation stores in bit 0 of the playing mode.
[[nodiscard]] GuitarResult<bool> guitar_style_option_flag(const StyleManifest& style);

/// 0..=15: which single-string figures the completeness check accepts for the source.
[[nodiscard]] std::uint8_t guitar_figure_code(const CapturedGuitarSource& source) noexcept;

/// Whether notes on these strings (in the given order) form one figure of the span.
[[nodiscard]] bool is_guitar_figure(const CapturedGuitarSource& source, const HarmonicSpan& span,
                                    std::span<const std::uint8_t> note_strings);

/// The strings a stroke of the figure strikes, in striking order (reversed for an up stroke).
[[nodiscard]] std::vector<StrikeString> strike_strings_for_role(const HarmonicSpan& span,
                                                                std::uint8_t figure,
                                                                std::uint8_t argument, bool up);

/// The first string sounding the bass's root or fifth above the bass pitch; strings without a
/// pitch are passed over.
[[nodiscard]] std::optional<StrikeString>
first_root_or_fifth_string(std::span<const StrikeString> strings, const HarmonicSpan& span,
                           std::uint8_t bass_pitch);

} // namespace arranger
