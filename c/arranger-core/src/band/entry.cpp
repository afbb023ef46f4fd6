/*
 * Builds an accompaniment plan for a song in one style taken from the registry, with or without an
 * earlier plan to work from. Both public functions end in one helper, which looks the style up,
 * checks that it supports the song at this tempo, generates the uniform plan and then realises it
 * with the same manifest. A failure at one step returns its error and skips the later steps.
 */
#include "arranger/band/entry.hpp"

#include "arranger/band/section_arrangement/realisation.hpp"
#include "arranger/band/uniform.hpp"

namespace arranger {

namespace {

std::expected<AccompanimentPlan, AccompanimentError>
generate_for_style(const sequencer::Song& song, float tempo, const StyleId& style_id,
                   const GenerationOptions& options, const AccompanimentPlan* previous,
                   const StyleRegistry& registry) {
    auto manifest = lookup_style(registry, style_id);
    if (!manifest)
        return std::unexpected(AccompanimentError::style(std::move(manifest.error())));
    if (auto supported = check_style_supports_song(song, tempo, **manifest); !supported)
        return std::unexpected(std::move(supported.error()));
    auto plan =
        generate_uniform_accompaniment(song, tempo, capture_style_manifest(style_id, **manifest),
                                       options, previous, false, 1.0f, tempo);
    if (!plan)
        return plan;
    // Realisation comes last because it works on the finished uniform plan, and its result is
    // checked here just for failure.
    if (auto realised = realize_catalog_style(song, tempo, *plan, **manifest); !realised)
        return std::unexpected(std::move(realised.error()));
    return plan;
}

} // namespace

std::expected<AccompanimentPlan, AccompanimentError>
generate_accompaniment_for_style(const sequencer::Song& song, float tempo, const StyleId& style_id,
                                 const GenerationOptions& options, const StyleRegistry& registry) {
    // This entry hands the helper a null previous plan, so a bass or drum lock would have nothing
    // to hold on to.
    if (options.bass_locked || options.drums_locked)
        return std::unexpected(AccompanimentError::invalid_options(
            "track locks require regenerate_accompaniment_for_style and a previous plan"));
    return generate_for_style(song, tempo, style_id, options, nullptr, registry);
}

std::expected<AccompanimentPlan, AccompanimentError>
regenerate_accompaniment_for_style(const sequencer::Song& song, float tempo,
                                   const StyleId& style_id, const GenerationOptions& options,
                                   const AccompanimentPlan& previous,
                                   const StyleRegistry& registry) {
    // Taking the previous plan by reference means the helper's pointer is never null on this path,
    // so locks need no refusal here.
    return generate_for_style(song, tempo, style_id, options, &previous, registry);
}

} // namespace arranger
