/*
 * Checks how performed sections map source spans onto the performance and that bass and drum
 * events stay within them. A plan with neither styles nor parts has no mapping and passes.
 * Otherwise sizes and section settings come first, then the parts in order, then the events, which
 * are measured against parts already found valid. A separate test compares the plan's tempo with
 * the section styles' limits for the practice check.
 */
#include "arranger/band/validation/mapping.hpp"

#include <string_view>

#include "arranger/band/section_sources.hpp"
#include "base/utf8.hpp"

namespace arranger {

namespace {

// The limit counts characters rather than bytes, so an id in a multibyte script is not cut short
// by its encoding.
bool valid_section_id(const std::string& id) {
    return !id.empty() && base::count_chars(id) <= max_section_id_chars;
}

// Whether some performed part holds the event: it starts inside the part and ends by its end.
// Performed rhythm controls may hold a note across a section seam, so with them an event only
// has to start inside a section.
bool inside_some_part(const std::vector<sequencer::PerformedPart>& parts, base::Tick tick,
                      base::Tick length, bool start_only) {
    // Saturating keeps a huge length from wrapping round to a small end that would seem to fit.
    // For a part at 0..1920, an event at 1440 with length 480 ends at 1920 and fits, while one
    // starting at 1920 is outside.
    const base::Tick end = base::saturating_add(tick, length);
    for (const sequencer::PerformedPart& part : parts)
        if (part.performance_start <= tick && tick < part.performance_end &&
            (start_only || end <= part.performance_end))
            return true;
    return false;
}

} // namespace

std::expected<void, AccompanimentError>
validate_section_arrangement_mapping(const AccompanimentPlan& plan) {
    if (plan.section_styles.empty() && plan.performed_parts.empty())
        return {};
    if (auto totals = check_section_note_totals(plan.bass.size(), plan.drums.size()); !totals)
        return std::unexpected(totals.error());
    const std::uint32_t revision = effective_schema_version(plan);
    // Sections need at least revision 2. Styles without performed parts are refused here, and
    // parts without styles fail the lookup in the loop below.
    if (revision < 2 || plan.section_styles.size() > max_plan_sections ||
        plan.performed_parts.empty() || plan.performed_parts.size() > max_plan_sections)
        return std::unexpected(plan_validation_error("invalid section arrangement mapping"));
    for (const auto& entry : plan.section_styles)
        if (auto valid = validate_section_band_settings(entry.second); !valid)
            return std::unexpected(valid.error());
    base::Tick previous_end = 0;
    for (const sequencer::PerformedPart& part : plan.performed_parts) {
        // Parts may not overlap or run backwards, but gaps are allowed, as a start only has to
        // reach the previous end. The chart capture check is stricter and wants them contiguous.
        // Source and performance lengths must match: source 0..1920 may play at 3840..5760 but not
        // at 3840..5000.
        const bool valid =
            valid_section_id(part.section_id) && valid_section_id(part.step_id) &&
            part.occurrence <= max_section_occurrence && part.source_start < part.source_end &&
            part.performance_start >= previous_end &&
            part.performance_start < part.performance_end &&
            part.performance_end <= plan.length_ticks &&
            part.performance_end - part.performance_start == part.source_end - part.source_start &&
            plan.section_styles.contains(part.section_id);
        if (!valid)
            return std::unexpected(plan_validation_error("invalid section arrangement span"));
        previous_end = part.performance_end;
    }
    const bool controlled = plan.rhythm_controls.has_value();
    for (const BassNote& note : plan.bass)
        if (!inside_some_part(plan.performed_parts, note.tick, note.duration, controlled))
            return std::unexpected(plan_validation_error("event escapes its section arrangement"));
    for (const DrumHit& hit : plan.drums)
        if (!inside_some_part(plan.performed_parts, hit.tick, hit.length, controlled))
            return std::unexpected(plan_validation_error("event escapes its section arrangement"));
    return {};
}

// A tempo equal to a style's maximum is not over it. A style whose manifest does not resolve gives
// no limit here and is passed over.
bool section_style_tempo_exceeded(const AccompanimentPlan& plan) {
    for (const auto& entry : plan.section_styles) {
        auto manifest = resolve_section_style_manifest(entry.second);
        if (manifest && manifest->maximum_bpm < plan.tempo_bpm)
            return true;
    }
    return false;
}

AccompanimentError plan_validation_error(AccompanimentError::Cause cause) {
    return AccompanimentError::invalid_song(std::move(cause));
}

} // namespace arranger
