/*
 * Reads and resets settings that an accompaniment plan holds in two places, its own options and
 * those of its section styles. Queries look in both or let the more specific one win, while the
 * keyboard reset clears both and restores the schema version saved by the capture.
 */
#include "arranger/band/plan.hpp"

#include <algorithm>
#include <limits>

namespace arranger {

bool any_section_options(const AccompanimentPlan& plan, bool (*test)(const GenerationOptions&)) {
    return std::any_of(plan.section_styles.begin(), plan.section_styles.end(),
                       [&](const auto& entry) { return test(entry.second.options); });
}

bool plan_has_section_sources(const AccompanimentPlan& plan) {
    if (plan.sampled_seed_locks)
        return true;
    // A practice section plan carries its revision in its own options; a combined plan in its
    // section styles.
    const auto practising = [](const GenerationOptions& options) {
        // An absent revision and a revision of zero both count as not practising.
        return options.slow_practice.value_or(0) != 0;
    };
    return practising(plan.options) || any_section_options(plan, practising);
}

std::uint32_t effective_schema_version(const AccompanimentPlan& plan) {
    return plan.keyboard_capture ? plan.keyboard_capture->saved_schema_version
                                 : plan.schema_version;
}

// Keeps the order of the parts. Occurrence is clamped to 65535, so 70000 is stored as 65535 and
// does not wrap to 4464.
std::vector<SourceSegment> keyboard_segments(const std::vector<sequencer::PerformedPart>& parts) {
    std::vector<SourceSegment> segments;
    segments.reserve(parts.size());
    for (const sequencer::PerformedPart& part : parts)
        segments.push_back({part.step_id, part.section_id, part.source_start, part.source_end,
                            part.performance_start, part.performance_end,
                            static_cast<std::uint16_t>(std::min<std::uint64_t>(
                                part.occurrence, std::numeric_limits<std::uint16_t>::max()))});
    return segments;
}

// Without a captured guitar there is nothing to differ. A different number of segments counts as a
// difference, but a change in occurrence alone does not.
bool guitar_capture_differs(const std::optional<CapturedGuitar>& guitar,
                            const KeyboardCapture& keyboard) {
    if (!guitar)
        return false;
    const auto same_window = [](const SourceSegment& a, const SourceSegment& b) {
        return a.id == b.id && a.source_key == b.source_key && a.source_start == b.source_start &&
               a.source_end == b.source_end && a.output_start == b.output_start &&
               a.output_end == b.output_end;
    };
    return !std::equal(guitar->segments.begin(), guitar->segments.end(), keyboard.segments.begin(),
                       keyboard.segments.end(), same_window);
}

void reset_plan_section_flags(AccompanimentPlan& plan) {
    // The saved version must be read before the reset destroys it. effective_schema_version gives
    // the same answer before and after.
    if (plan.keyboard_capture) {
        plan.schema_version = plan.keyboard_capture->saved_schema_version;
        plan.keyboard_capture.reset();
    }
    const auto keyboard_off = [](GenerationOptions& options) {
        options.keyboard.reset();
        options.keys_controls = {};
        options.keys_touch = 1;
        options.keys_seed_offset = 0;
        options.keys_locked = false;
    };
    keyboard_off(plan.options);
    for (auto& entry : plan.section_styles)
        keyboard_off(entry.second.options);
}

// Bass comes first, then drums. A variation seed of 100 with offsets 2 and 5 gives 102 and 105, so
// changing the variation moves both parts together.
SectionSeeds option_seeds(const GenerationOptions& options) {
    return {options.variation_seed + options.bass_seed_offset,
            options.variation_seed + options.drum_seed_offset};
}

// A sampled lock wins over the section's style, and that over the plan's options. A section
// without its own lock falls through even when other sections are locked.
SectionSeeds lookup_section_seeds(const AccompanimentPlan& plan, const std::string& section_id) {
    if (plan.sampled_seed_locks) {
        const auto& seeds = plan.sampled_seed_locks->section_seeds;
        if (auto found = seeds.find(section_id); found != seeds.end())
            return found->second;
    }
    const auto style = plan.section_styles.find(section_id);
    return option_seeds(style != plan.section_styles.end() ? style->second.options : plan.options);
}

} // namespace arranger
