/*
 * Prepares and checks the inputs of a section arrangement: running note totals, the song copy used
 * for generation, and the style manifest of each section. A section either brings its own captured
 * manifest or gets one from the built-in registry, and both go through the same validation.
 * Problems come back as accompaniment errors, with style errors wrapped on the way.
 */
#include "arranger/accompaniment/section_arrangement/sources.hpp"

#include "arranger/style/registry.hpp"
#include "base/ticks.hpp"

namespace arranger {

AccompanimentError section_arrangement_error(std::string text) {
    return AccompanimentError::invalid_options(std::move(text));
}

// Bass and drums have separate limits, and a total equal to its limit is still accepted.
std::expected<void, AccompanimentError> check_section_note_totals(std::uint64_t bass_count,
                                                                  std::uint64_t drum_count) {
    if (bass_count > max_section_bass_notes || drum_count > max_section_drum_hits)
        return std::unexpected(section_arrangement_error(
            "section arrangement exceeds the supported total note count"));
    return {};
}

std::expected<std::pair<std::uint64_t, std::uint64_t>, AccompanimentError>
add_section_note_counts(std::uint64_t running_bass, std::uint64_t running_drums,
                        std::uint64_t section_bass, std::uint64_t section_drums) {
    // The additions are checked first, because a wrapped sum could be small enough to pass the
    // limit test. On failure the caller's running totals are unchanged, as the new ones are only
    // returned.
    const auto bass = base::checked_add(running_bass, section_bass);
    const auto drums = base::checked_add(running_drums, section_drums);
    if (!bass || !drums)
        return std::unexpected(section_arrangement_error(
            "section arrangement exceeds the supported total note count"));
    if (auto checked = check_section_note_totals(*bass, *drums); !checked)
        return std::unexpected(checked.error());
    return std::pair{*bass, *drums};
}

sequencer::Song copy_song_for_generation(const sequencer::Song& song) {
    // A song is a plain value: its copy shares nothing with the caller's.
    return song;
}

std::expected<StyleManifest, AccompanimentError>
resolve_section_style_manifest(const SectionStyle& settings) {
    auto id = parse_style_id(settings.style_id);
    if (!id)
        return std::unexpected(AccompanimentError::style(id.error()));
    StyleManifest manifest;
    // A captured manifest takes precedence, and the registry is then not consulted, so the section
    // keeps the style data it was made with.
    if (settings.manifest) {
        manifest = *settings.manifest;
    } else {
        auto registry = builtin_style_registry();
        if (!registry)
            return std::unexpected(AccompanimentError::invalid_options(registry.error().message()));
        auto found = lookup_style(**registry, *id);
        if (!found)
            return std::unexpected(AccompanimentError::style(found.error()));
        // Copied out of the registry, so the returned manifest is independent of it.
        manifest = **found;
    }
    if (auto valid = validate_style_manifest(manifest); !valid)
        return std::unexpected(AccompanimentError::style(valid.error()));
    // A captured manifest may be valid and still belong to another style, so its id is compared
    // with the requested one.
    if (manifest.id.value != settings.style_id)
        return std::unexpected(
            section_arrangement_error("section style identity must match its captured manifest"));
    return manifest;
}

// The manifest is resolved only to prove that it can be, and is then discarded.
std::expected<void, AccompanimentError>
validate_section_band_settings(const SectionStyle& settings) {
    if (auto options = validate_generation_options(settings.options); !options)
        return std::unexpected(options.error());
    if (auto manifest = resolve_section_style_manifest(settings); !manifest)
        return std::unexpected(manifest.error());
    return {};
}

} // namespace arranger
