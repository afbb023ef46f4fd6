#pragma once
// The style manifest: one musical idiom's identity and display texts in two languages, the
// tempo range and meters it accepts, the engine parameters that steer the bass and drum
// generators, and a timbre profile for the sound side; with the validation every manifest passes
// before it is registered or captured in a plan. Validation is a pure function of the manifest.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arranger/records/style_id.hpp"
#include "arranger/style/catalog.hpp"
#include "rhythm/feel/groove.hpp"
#include "sequencer/model/song.hpp"
#include "sequencer/timing/entry/clock.hpp"

namespace arranger {

inline constexpr std::uint32_t max_style_schema_version = 2;
inline constexpr std::uint32_t timbre_schema_version = 1;
inline constexpr std::size_t max_locale_tag_bytes = 35;

/// A per-locale override of the metadata; an absent field leaves the base field in force.
struct StyleLocalization {
    std::optional<std::string> display_name;
    std::optional<std::string> description;
    std::optional<std::string> genre;
    std::optional<std::vector<std::string>> tags;

    friend bool operator==(const StyleLocalization&, const StyleLocalization&) = default;
};

struct StyleMetadata {
    std::string display_name;
    std::string description;
    std::string genre;
    std::vector<std::string> tags;
    /// The language of the base fields.
    std::string default_locale;
    /// Keyed by locale tag in byte order.
    std::map<std::string, StyleLocalization> localizations;

    friend bool operator==(const StyleMetadata&, const StyleMetadata&) = default;
};

struct StyleEngine {
    /// Absent: the style states no feel of its own.
    std::optional<rhythm::GrooveFeel> groove_feel;
    float swing = 0.0f;
    float bass_intensity = 1.0f;
    float drum_intensity = 1.0f;
    float bass_octave_chance = 0.0f;
    float fill_probability = 0.0f;
    float fill_density = 0.0f;
    float humanize_scale = 1.0f;
    std::uint8_t bass_pattern = 0;
    std::uint8_t drum_pattern = 0;
    /// Phrase recipe of a family or compatibility style.
    std::optional<std::uint8_t> phrase_recipe;
    /// The built-in style whose recipe generates this style.
    std::optional<BuiltinStyle> catalog_recipe;
    std::uint8_t bass_subdivision = 1;
    std::uint8_t drum_subdivision = 1;
    std::uint8_t bass_velocity_variation = 0;
    std::uint8_t drum_velocity_variation = 0;

    friend bool operator==(const StyleEngine&, const StyleEngine&) = default;
};

struct DrumTimbre {
    float brightness = 0.5f;
    float body = 0.5f;
    float decay = 0.5f;
    float noise = 0.5f;
    /// Drum kit voice 0..=5.
    std::uint8_t kit = 0;

    friend bool operator==(const DrumTimbre&, const DrumTimbre&) = default;
};

struct BassTimbre {
    float brightness = 0.5f;
    float sustain = 0.5f;
    /// Bass voice in BassInstrumentFamily order (0 Acoustic .. 3 Synth).
    std::uint8_t family = 3;

    friend bool operator==(const BassTimbre&, const BassTimbre&) = default;
};

/// Defaults to the legacy profile.
struct TimbreProfile {
    std::uint32_t schema_version = timbre_schema_version;
    DrumTimbre drums;
    BassTimbre bass;

    friend bool operator==(const TimbreProfile&, const TimbreProfile&) = default;
};

struct StyleManifest {
    /// 1 or 2; version 1 allows only the legacy timbre profile.
    std::uint32_t schema_version = max_style_schema_version;
    StyleId id;
    StyleMetadata metadata;
    std::vector<sequencer::TimeSignature> supported_time_signatures;
    StyleEngine engine;
    TimbreProfile timbre;
    /// Nonzero; 3 for the family and compatibility styles, 4 for the built-in catalogue.
    std::uint32_t recipe_revision = 3;
    float minimum_bpm = sequencer::min_tempo_bpm;
    float preferred_bpm = 120.0f;
    float maximum_bpm = sequencer::max_tempo_bpm;
    /// 0..=13. Not part of validation: read it through genre_category_from_code.
    std::uint8_t genre_category = 0;

    friend bool operator==(const StyleManifest&, const StyleManifest&) = default;
};

/// Ok, or the first failure of the manifest rules in their fixed order.
[[nodiscard]] std::expected<void, StyleError> validate_style_manifest(const StyleManifest& m);
[[nodiscard]] std::expected<void, StyleError> validate_style_engine(const StyleEngine& engine);
[[nodiscard]] std::expected<void, StyleError> validate_timbre_profile(const TimbreProfile& timbre);
[[nodiscard]] std::expected<void, StyleError>
validate_tempo_range(float minimum_bpm, float preferred_bpm, float maximum_bpm);
[[nodiscard]] std::expected<void, StyleError>
validate_style_localization(std::string_view locale, const StyleLocalization& localization);

/// Schema 1, all six floats exactly 0.5, kit 0 and bass family 3 (a NaN is not 0.5).
[[nodiscard]] bool is_legacy_timbre_profile(const TimbreProfile& timbre);

// Field checks; each fails with InvalidManifest naming the field by its key path.
[[nodiscard]] std::expected<void, StyleError> check_finite_range(std::string_view name, float value,
                                                                 float lower, float upper);
[[nodiscard]] std::expected<void, StyleError>
check_text_length(std::string_view name, std::string_view text, std::size_t max_bytes);
/// Blank means empty after trimming Unicode white space; then the length check.
[[nodiscard]] std::expected<void, StyleError>
check_nonblank_text(std::string_view name, std::string_view text, std::size_t max_bytes);
[[nodiscard]] std::expected<void, StyleError> check_locale_tag(std::string_view name,
                                                               std::string_view text);

/// Equal byte length and equal bytes after mapping A..Z to a..z.
[[nodiscard]] bool locale_tags_equal(std::string_view a, std::string_view b);

} // namespace arranger
