// Segment extraction: a plan cut down to one performed section, on that section's timeline.

#include "arranger/band/section_arrangement/plan.hpp"
#include "arranger/band/section_sources.hpp"
#include "arranger/band/validation/chart_capture.hpp"
#include "arranger/band/validation/mapping.hpp"
#include "arranger/band/validation/plan.hpp"
#include "arranger/style/catalog.hpp"
#include "arranger/style/registry.hpp"
#include "base/ticks.hpp"

namespace arranger {

namespace {

// Consulted only for plans that hold no performance law for the section; section_plan.cpp has a
// constant of the same value.
constexpr std::uint32_t catalog_recipe_revision = 4;

// The events that start in a..b, moved to the segment's timeline and given back their
// source's ids.
template <class Event, class LengthOf>
void cut_events(const std::vector<Event>& from, std::vector<Event>& into, base::Tick a,
                base::Tick b, const sequencer::PerformedPart& section, LengthOf length_of) {
    // Occurrences are counted from zero in the part but from one in the id: the first play of step
    // "s2" gives "performance-chord:s2:1:".
    const std::string prefix =
        "performance-chord:" + section.step_id + ":" + std::to_string(section.occurrence + 1) + ":";
    for (const Event& event : from) {
        // The start is inclusive and the end exclusive. A note that begins before the segment is
        // dropped, even if it would sound into it.
        if (event.tick < a || event.tick >= b)
            continue;
        Event copy = event;
        copy.tick = event.tick - a;
        base::Tick& length = length_of(copy);
        // Keeps events inside the segment. With bounds 1920 and 3840, a note at 3600 lasting 480
        // moves to tick 1680 and is cut to 240.
        length = std::min(length, (b - a) - copy.tick);
        copy.section_id = section.section_id;
        // Ids without this performance prefix, as well as absent ones, are left as they are.
        if (copy.chord_id && copy.chord_id->starts_with(prefix))
            copy.chord_id = copy.chord_id->substr(prefix.size());
        into.push_back(std::move(copy));
    }
}

} // namespace

// Copies the plan's general fields first, then lets the section's own style and the chart clock
// override them, and validates the result last. The input plan is not changed.
std::expected<AccompanimentPlan, AccompanimentError>
extract_guitar_segments(const AccompanimentPlan& plan, const sequencer::PerformedPart& section) {
    // Keys, guitar and played controls are projected onto the whole performance; a cut of
    // their events would no longer be what they composed.
    if (plan.keyboard_capture)
        return std::unexpected(AccompanimentError::invalid_options(
            "keyboard segment extraction requires its source projection"));
    if (plan.guitar_capture)
        return std::unexpected(AccompanimentError::invalid_options(
            "guitar segment extraction requires its captured canonical source and shared "
            "performer projection"));
    if (plan.rhythm_controls)
        return std::unexpected(AccompanimentError::invalid_options(
            "controlled rhythm extraction needs its performed source/envelope projection"));
    const base::Tick a = section.performance_start;
    const base::Tick b = section.performance_end;
    // Beyond rejecting bad parts, this guarantees that the length b - a is positive and cannot
    // wrap.
    if (a >= b || b > plan.length_ticks)
        return std::unexpected(plan_validation_error("invalid arrangement segment bounds"));

    AccompanimentPlan segment;
    // The segment keeps just this section's pair of seeds, with an empty per-section collection,
    // since it no longer holds other sections.
    if (plan.sampled_seed_locks) {
        const SectionSeeds seeds = lookup_section_seeds(plan, section.section_id);
        segment.sampled_seed_locks = SampledSeedLocks{seeds.first, seeds.second, {}, 1};
    }
    segment.style_id = plan.style_id;
    segment.manifest = plan.manifest;
    segment.timbre = plan.timbre;
    segment.style_family = plan.style_family;
    segment.sampled_performance = plan.sampled_performance;
    segment.options = plan.options;
    segment.tempo_bpm = plan.tempo_bpm;
    segment.numerator = plan.numerator;
    segment.denominator = plan.denominator;
    segment.ticks_per_quarter = plan.ticks_per_quarter;
    segment.length_ticks = b - a;
    segment.schema_version = segment.sampled_seed_locks ? section_source_schema : 1;
    cut_events(plan.bass, segment.bass, a, b, section,
               [](BassNote& note) -> base::Tick& { return note.duration; });
    cut_events(plan.drums, segment.drums, a, b, section,
               [](DrumHit& hit) -> base::Tick& { return hit.length; });

    // A combined plan's general style fields come from its first performed section, so a later
    // section has to take its style and options from its own entry.
    if (const auto entry = plan.section_styles.find(section.section_id);
        entry != plan.section_styles.end()) {
        auto manifest = resolve_section_style_manifest(entry->second);
        if (!manifest)
            return std::unexpected(manifest.error());
        const CapturedStyle style =
            capture_style_manifest(StyleId{entry->second.style_id}, *manifest);
        segment.style_id = style.id;
        segment.manifest = style.manifest;
        segment.timbre = style.timbre;
        segment.style_family = code_of(style.family);
        segment.options = entry->second.options;
        // A recorded law decides by itself, and zero means no sampled performance. Without a
        // record, the plan's value is inherited only by a catalogue recipe of the expected
        // revision.
        if (const auto law = plan.section_performance_laws.find(section.section_id);
            law != plan.section_performance_laws.end()) {
            segment.sampled_performance =
                law->second != 0 ? std::optional<std::uint32_t>(law->second) : std::nullopt;
        } else {
            const bool catalogue = manifest->recipe_revision == catalog_recipe_revision &&
                                   manifest->engine.catalog_recipe.has_value();
            segment.sampled_performance = catalogue ? plan.sampled_performance : std::nullopt;
        }
    }

    if (plan.chart_capture) {
        auto clock = capture_chart_source_clock(*plan.chart_capture, plan);
        if (!clock)
            return std::unexpected(clock.error());
        auto span = sequencer::clock_for_span(*clock, a, b);
        if (!span)
            return std::unexpected(plan_validation_error(std::move(span.error())));
        // The meter comes from the clock at the segment's own span, because a section may start
        // under a different meter from the performance as a whole.
        segment.numerator = span->initial_meter().numerator;
        segment.denominator = span->initial_meter().denominator;
        segment.chart_capture = ChartMeterCapture{
            sequencer::clock_meter_points(*span), {}, plan.chart_capture->revision};
        // The chart schema takes precedence over those chosen earlier, and the slow-practice rule
        // below leaves it in place.
        segment.schema_version = chart_capture_schema;
    }
    if (segment.options.slow_practice && !segment.chart_capture)
        segment.schema_version = section_source_schema;
    if (auto valid = validate_accompaniment_plan(segment); !valid)
        return std::unexpected(valid.error());
    return segment;
}

} // namespace arranger
