/*
 * Turns the canonical section sources into one performed guitar part and stores it in the plan.
 * The part is composed with the played controls or assembled from the sources, then the plan's
 * schema, options and section styles are brought in line with the settings, and the capture is
 * attached. The source locks and the validation of the whole plan come last, so they see the
 * capture in place.
 */
#include <memory>

#include "arranger/band/guitar_capture.hpp"
#include "arranger/band/section_sources.hpp"
#include "arranger/band/seed_locks.hpp"
#include "arranger/band/validation/plan.hpp"
#include "arranger/guitar/compose/assembly.hpp"
#include "arranger/guitar/compose/performed.hpp"

namespace arranger {
namespace {

const SectionStyle& settings_of(const BandSettings& sections, const SectionStyle& band,
                                const std::string& id) {
    const auto found = sections.find(id);
    return found != sections.end() ? found->second : band;
}

} // namespace

std::expected<AccompanimentPlan, BandError>
finish_band_guitar(const sequencer::CompiledPerformance& performed, float tempo,
                   const SectionStyle& band, const BandSettings& sections, bool guitar_controls,
                   CanonicalSourceMap sources, const AccompanimentPlan* previous,
                   AccompanimentPlan plan) {
    const std::vector<SourceSegment> segments = performed_guitar_segments(performed.parts);
    bool fallback = false;
    GuitarResult<GuitarPerformance> performance =
        guitar_controls
            ? compose_performed_guitar_controls(performed.song, tempo, sources, segments, true,
                                                false)
            : assemble_guitar_from_sources(performed.song, tempo, sources, segments, true);
    // A controlled span without its complete chord-entry template is composed once more with
    // the relaxed templates; any other failure stands.
    if (guitar_controls && !performance &&
        std::holds_alternative<GuitarError::IncompleteControlledTemplate>(
            performance.error().value)) {
        performance =
            compose_performed_guitar_controls(performed.song, tempo, sources, segments, true, true);
        // Set only when the second attempt succeeded. The capture below records it, both in its
        // part number and in explicit_control_policy.
        fallback = performance.has_value();
    }
    if (!performance)
        return std::unexpected(BandError{std::move(performance.error())});

    // The first match wins: a plan with both a chart capture and rhythm controls gets the chart
    // capture schema, and 3 remains when none applies.
    plan.schema_version = plan.chart_capture     ? chart_capture_schema
                          : plan.rhythm_controls ? rhythm_controls_schema
                          : plan.sampled_seed_locks || plan_has_section_sources(plan)
                              ? section_source_schema
                              : 3;
    // The plan's options follow the first performed part. Both lists must be non-empty for that,
    // which also keeps front() valid; otherwise the band options are used.
    plan.options = plan.performed_parts.empty() || performed.parts.empty()
                       ? band.options
                       : settings_of(sections, band, performed.parts.front().section_id).options;
    // Refreshes the sections already recorded in the plan and adds no new ones.
    for (auto& [id, style] : plan.section_styles)
        style = settings_of(sections, band, id);
    reset_plan_section_flags(plan);

    auto manifest = resolve_section_style_manifest(band);
    if (!manifest)
        return std::unexpected(BandError{std::move(manifest.error())});
    CapturedGuitar capture;
    capture.performance = std::move(*performance);
    capture.segments = segments;
    // The sources are moved here, after composing has finished reading them.
    capture.canonical_sources = std::move(sources);
    capture.style = std::make_shared<const StyleManifest>(std::move(*manifest));
    // The order matters when conditions overlap: a fallback gives 4 even with a chart capture, and
    // a chart capture gives 3 even with guitar controls.
    capture.part = fallback ? 4 : plan.chart_capture ? 3 : guitar_controls ? 2 : 1;
    capture.explicit_control_policy = fallback;
    plan.guitar_capture = std::move(capture);

    // The plan is moved into the lock check, so validation and the return value must use what
    // comes back, not the old variable.
    auto locked = check_sampled_source_locks(std::move(plan), previous);
    if (!locked)
        return std::unexpected(BandError{std::move(locked.error())});
    if (auto valid = validate_accompaniment_plan(*locked); !valid)
        return std::unexpected(BandError{std::move(valid.error())});
    return std::move(*locked);
}

} // namespace arranger
