// Practice section generation: one source section through the uniform generator.

#include <bit>

#include "arranger/band/section_arrangement/plan.hpp"
#include "arranger/band/section_sources.hpp"
#include "arranger/band/uniform.hpp"
#include "arranger/band/validation/plan.hpp"
#include "arranger/style/registry.hpp"

namespace arranger {

namespace {

// Compares the stored bits, so there is no tolerance: tempos that merely print alike count as
// different, as do 0.0 and -0.0.
bool same_tempo(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

} // namespace

// Two tempos travel through here: the style check and the composing use tempo, while played_tempo
// is handed on separately as the speed of performance.
std::expected<AccompanimentPlan, AccompanimentError>
generate_section_with_style(const sequencer::Song& song, float tempo, const StyleManifest& manifest,
                            const GenerationOptions& options, const AccompanimentPlan* previous,
                            float played_tempo) {
    if (auto supported = check_style_supports_song(song, tempo, manifest); !supported)
        return std::unexpected(supported.error());
    return generate_uniform_accompaniment(song, tempo,
                                          capture_style_manifest(manifest.id, manifest), options,
                                          previous, true, 1.0f, played_tempo);
}

std::expected<AccompanimentPlan, AccompanimentError>
generate_practice_section(const sequencer::Song& source, float tempo, const StyleManifest& manifest,
                          const GenerationOptions& options, const AccompanimentPlan* previous) {
    auto validated = validate_generation_options(options);
    if (!validated)
        return std::unexpected(validated.error());
    if (auto valid = sequencer::validate_song(source); !valid)
        return std::unexpected(AccompanimentError::from_song_error(valid.error()));

    const float lo = manifest.minimum_bpm;
    // Only the value 1 asks for slow practice; an unset option or any other number does not.
    const bool explicit_practice = options.slow_practice == 1u;
    const bool locked = options.bass_locked || options.drums_locked;
    // Needs a previous plan too, since without one there is nothing for the two locks to preserve.
    // With a minimum of 80, a tempo of 60 passes only by this route or by explicit slow practice.
    const bool both = options.bass_locked && options.drums_locked && previous != nullptr;
    if (tempo < lo && !explicit_practice && !both)
        return std::unexpected(section_arrangement_error(
            "below-style-minimum generation requires an explicit source slow-practice revision; "
            "old sources can only preserve both locked tracks"));
    // Must be tested against the untouched previous plan, because the reference copy made below
    // has its tempo overwritten.
    if (previous != nullptr && locked && !same_tempo(tempo, previous->tempo_bpm))
        return std::unexpected(AccompanimentError::incompatible_lock(
            "locked sources must already match the actual practice tempo before reference "
            "planning"));

    // The parts are composed at the planning tempo, inside the style's range; the plan is made
    // recording the tempo the section is played at.
    const float planning =
        explicit_practice || (tempo < lo && both) ? practice_planning_tempo(tempo, lo) : tempo;

    // The generator works at the planning tempo, so it is given the request without the
    // slow-practice mark; the caller's options are put back on the finished plan.
    GenerationOptions generation = options;
    generation.slow_practice.reset();

    std::optional<AccompanimentPlan> reference;
    if (previous != nullptr) {
        // The locked parts are planned again at the planning tempo and checked there.
        reference = *previous;
        reference->tempo_bpm = planning;
        reference->options.slow_practice.reset();
        // Each section style carries its own options, so clearing the mark on the plan alone would
        // leave it set there.
        for (auto& entry : reference->section_styles)
            entry.second.options.slow_practice.reset();
        // Without the slow-practice mark the copy goes back to a plain schema: 1 if it has no
        // performed parts, 2 if it has. Plans with sampled seed locks keep their version.
        if (reference->schema_version == section_source_schema && !reference->sampled_seed_locks)
            reference->schema_version = reference->performed_parts.empty() ? 1 : 2;
    }

    auto plan = generate_section_with_style(source, planning, manifest, generation,
                                            reference ? &*reference : nullptr, tempo);
    if (!plan)
        return std::unexpected(plan.error());
    // Options and schema are set before validation, so that the plan checked is exactly the plan
    // returned.
    plan->options = options;
    if (explicit_practice)
        plan->schema_version = section_source_schema;
    if (auto valid = validate_accompaniment_plan(*plan); !valid)
        return std::unexpected(valid.error());
    return plan;
}

} // namespace arranger
