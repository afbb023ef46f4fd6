#pragma once
// The fixed catalogue of built-in styles: their ids, the kind names under which settings store
// them, their families and genre categories and their display texts in English and Chinese;
// the ten style families, the fourteen genre categories and the compatibility style records.
//
// Kind names and style ids are two separate vocabularies ("swing" is stored for the style whose
// id is "jazz"), so every conversion between them goes through the table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace arranger {

/// The built-in styles in catalogue order.
enum class BuiltinStyle : std::uint8_t {
    ModernPop,
    PopRock,
    SynthPop,
    IndiePop,
    Ballad,
    ClassicRock,
    Alternative,
    IndieRock,
    HardRock,
    Punk,
    GarageRock,
    HeavyMetal,
    ThrashMetal,
    GrooveMetal,
    AlternativeMetal,
    ProgressiveMetal,
    TraditionalBlues,
    BluesRock,
    Soul,
    Funk,
    Motown,
    Swing,
    Bebop,
    CoolJazz,
    JazzFusion,
    SmoothJazz,
    LatinJazz,
    BoomBap,
    Trap,
    ModernHipHop,
    ContemporaryRnB,
    NeoSoul,
    House,
    Techno,
    Trance,
    DrumAndBass,
    Downtempo,
    Synthwave,
    Folk,
    Country,
    Bluegrass,
    Americana,
    FolkRock,
    Reggae,
    Ska,
    BossaNova,
    Samba,
    Salsa,
    LatinPop,
    Classical,
    Orchestral,
    Cinematic,
    Ambient,
    World,
};
inline constexpr std::size_t builtin_style_count = 54;
/// The stored byte that marks "no built-in style" wherever a kind is optional.
inline constexpr std::uint8_t no_builtin_style_code = 54;

enum class StyleFamily : std::uint8_t {
    Rock,
    Pop,
    Blues,
    Metal,
    Indie,
    Funk,
    Punk,
    Country,
    Alternative,
    Jazz,
};
inline constexpr std::size_t style_family_count = 10;
/// The stored byte that stands for "no family".
inline constexpr std::uint8_t no_style_family_code = 10;

enum class GenreCategory : std::uint8_t {
    Rock,
    Pop,
    Jazz,
    Blues,
    Funk,
    Metal,
    Country,
    BluesAndSoul,
    HipHopAndRnB,
    Electronic,
    FolkAndCountry,
    LatinAndReggae,
    CinematicAndTraditional,
    OtherStyles,
};
inline constexpr std::size_t genre_category_count = 14;

/// Readers for stored bytes; nullopt for a byte outside the enumeration (the reserved absent
/// bytes 54 and 10 included).
[[nodiscard]] std::optional<BuiltinStyle> builtin_style_from_code(std::uint8_t code);
[[nodiscard]] std::optional<StyleFamily> style_family_from_code(std::uint8_t code);
[[nodiscard]] std::optional<GenreCategory> genre_category_from_code(std::uint8_t code);

[[nodiscard]] constexpr std::uint8_t code_of(BuiltinStyle kind) {
    return static_cast<std::uint8_t>(kind);
}
[[nodiscard]] constexpr std::uint8_t code_of(StyleFamily family) {
    return static_cast<std::uint8_t>(family);
}
[[nodiscard]] constexpr std::uint8_t code_of(GenreCategory category) {
    return static_cast<std::uint8_t>(category);
}

/// Every built-in style in catalogue order.
[[nodiscard]] std::span<const BuiltinStyle, builtin_style_count> builtin_styles();

// Catalogue lookups. A value outside its enumeration can only be made by a cast; such a value
// gets empty texts, the rock family and the "Other styles" category instead of a read past the
// tables.
[[nodiscard]] std::string_view style_id_text(BuiltinStyle kind);
[[nodiscard]] std::string_view style_kind_name(BuiltinStyle kind);
[[nodiscard]] StyleFamily style_family(BuiltinStyle kind);
[[nodiscard]] GenreCategory style_genre_category(BuiltinStyle kind);
[[nodiscard]] std::string_view style_display_name(BuiltinStyle kind, std::string_view locale);
[[nodiscard]] std::string_view style_description(BuiltinStyle kind, std::string_view locale);
[[nodiscard]] std::string_view genre_display_name(GenreCategory category, std::string_view locale);

/// The family's id word ("rock" .. "jazz").
[[nodiscard]] std::string family_id_text(StyleFamily family);
/// The family whose id word equals the text exactly; nullopt (stored as 10) otherwise.
[[nodiscard]] std::optional<StyleFamily> style_family_from_id(std::string_view text);

/// The kind whose kind name equals the text exactly (case-sensitive): "contemporary_rn_b".
[[nodiscard]] std::optional<BuiltinStyle> parse_style_kind_name(std::string_view text);
/// The 54 kind names in catalogue order, for readers that list the accepted names.
[[nodiscard]] std::span<const std::string_view, builtin_style_count> style_kind_names();
/// The built-in style whose id equals the text exactly ("jazz" gives Swing).
[[nodiscard]] std::optional<BuiltinStyle> builtin_style_from_id(std::string_view id);
/// Kind name ↔ id through the table: "swing" ↔ "jazz", "modern_pop" ↔ "pop".
[[nodiscard]] std::optional<std::string_view> style_id_for_kind_name(std::string_view name);
[[nodiscard]] std::optional<std::string_view> style_kind_name_for_id(std::string_view id);

/// Texts are Chinese when the locale's first '-'-separated subtag is exactly "zh" (ASCII case
/// ignored): zh, ZH, zh-CN, zh-Hant; English for en, zho, zh_CN and the empty text.
[[nodiscard]] bool uses_chinese_texts(std::string_view locale);

/// The fixed texts of a family baseline; its genre repeats its display name in each language.
struct FamilyTexts {
    std::string_view id;
    std::string_view display_name;
    std::string_view display_name_zh;
    std::string_view description;
    std::string_view description_zh;
    std::array<std::string_view, 4> tags; // the first tag_count entries are used
    std::array<std::string_view, 4> tags_zh;
    std::size_t tag_count = 0;
};
[[nodiscard]] const FamilyTexts& family_texts(StyleFamily family);

/// A style kept for older choices; it becomes a manifest from its family's baseline.
struct CompatibilityStyleRecord {
    std::string_view id;
    std::string_view display_name;
    std::string_view display_name_zh;
    StyleFamily family = StyleFamily::Rock;
    GenreCategory genre_category = GenreCategory::Rock;
    std::uint8_t phrase_recipe = 0;
    std::string_view description;
    std::string_view description_zh;
};
inline constexpr std::size_t compatibility_style_count = 7;
/// The seven records in table order.
[[nodiscard]] std::span<const CompatibilityStyleRecord, compatibility_style_count>
compatibility_style_records();

} // namespace arranger
