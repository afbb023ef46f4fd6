#pragma once
// Building the style manifests from the constant tables: the ten family baselines, the 54
// built-in styles (each its family's baseline with the catalogue's identity and recipe) and the
// compatibility styles kept for older choices. There is no manifest file; the two lists are
// built once per process on first use and never change afterwards.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arranger/style/catalog.hpp"
#include "arranger/style/manifest.hpp"
#include "rhythm/feel/groove.hpp"

namespace arranger {

/// A family's tempo range, genre category, phrase recipe, engine parameters and timbre.
struct FamilyEngineRow {
    StyleFamily family = StyleFamily::Rock;
    float minimum_bpm = 0.0f;
    float preferred_bpm = 0.0f;
    float maximum_bpm = 0.0f;
    GenreCategory genre_category = GenreCategory::Rock;
    std::uint8_t phrase_recipe = 0;
    std::optional<rhythm::GrooveFeel> groove_feel;
    float swing = 0.0f;
    float bass_intensity = 0.0f;
    float drum_intensity = 0.0f;
    float bass_octave_chance = 0.0f;
    float fill_probability = 0.0f;
    float fill_density = 0.0f;
    float humanize_scale = 0.0f;
    std::uint8_t bass_pattern = 0;
    std::uint8_t drum_pattern = 0;
    std::uint8_t bass_subdivision = 1;
    std::uint8_t drum_subdivision = 1;
    std::uint8_t bass_velocity_variation = 0;
    std::uint8_t drum_velocity_variation = 0;
    DrumTimbre drums;
    BassTimbre bass;
};

/// The ten rows in family order.
[[nodiscard]] std::span<const FamilyEngineRow, style_family_count> family_engine_rows();

/// The family baseline manifest of one row.
[[nodiscard]] StyleManifest build_family_manifest(const FamilyEngineRow& row);
/// The 54 built-in manifests in kind order (a fresh build; builtin_manifests() keeps one).
[[nodiscard]] std::vector<StyleManifest> build_builtin_manifests();
[[nodiscard]] StyleManifest build_compatibility_manifest(const CompatibilityStyleRecord& record);

/// The 54 built-in manifests, built once on first use.
[[nodiscard]] const std::vector<StyleManifest>& builtin_manifests();
/// The ten family baselines in family order followed by the seven compatibility manifests,
/// built once on first use.
[[nodiscard]] const std::vector<StyleManifest>& compatibility_manifests();

} // namespace arranger
