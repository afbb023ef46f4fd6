/*
 * Checks that a composed accompaniment plan agrees with itself, and works out which seeds a
 * section uses. Validation runs a fixed series of checks and returns the first error, so a later
 * check can rely on what an earlier one established, such as a finite tempo or a nonzero length.
 * Options live both on the plan and on each entry of its section styles, so tests for requested
 * parts look in both places. Whether the plan depends on captured section sources steers both the
 * accepted schema and the tempo ceiling. Validation only reads the plan; resetting the keyboard
 * settings is the one operation here that changes it.
 */
#include "arranger/accompaniment/band/plan.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "arranger/accompaniment/chart/meter_capture.hpp"
#include "arranger/accompaniment/section_arrangement/mapping.hpp"
#include "arranger/accompaniment/section_arrangement/plan.hpp"
#include "sequencer/timing/entry/clock.hpp"

namespace arranger {

namespace {

// The test is a plain function pointer, so a lambda passed here must capture nothing. A plan
// without section styles gives false, which leaves the decision to the plan's own options.
bool any_section_options(const AccompanimentPlan& plan, bool (*test)(const GenerationOptions&)) {
    return std::any_of(plan.section_styles.begin(), plan.section_styles.end(),
                       [&](const auto& entry) { return test(entry.second.options); });
}

bool has_keyboard(const GenerationOptions& options) {
    return options.keyboard.has_value();
}
bool has_guitar(const GenerationOptions& options) {
    return options.guitar.has_value();
}

// An event passes when its gate is nonzero and it ends no later than the timeline: with a length
// of 1920, tick 1680 with gate 240 ends at 1920 and passes, while gate 241 fails. The saturating
// addition keeps a huge tick from wrapping round to a small end that would pass. An empty list
// passes.
template <class Event, class Length>
bool inside_timeline(const std::vector<Event>& events, base::Tick length_ticks, Length length) {
    return std::all_of(events.begin(), events.end(), [&](const Event& e) {
        const base::Tick gate = length(e);
        return gate != 0 && base::saturating_add(e.tick, gate) <= length_ticks;
    });
}

// Keyboard parts, guitar parts and chart pulses are stored with their captures; a plan that
// asks for one without the capture was never composed for it.
std::expected<void, AccompanimentError> check_requested_captures(const AccompanimentPlan& plan) {
    const bool sections_want_keyboard = any_section_options(plan, has_keyboard);
    // A keyboard request in either place is refused whatever else the plan holds, and so is
    // revision 7 even when no keyboard is requested.
    if (plan.options.keyboard || sections_want_keyboard || plan.schema_version == 7)
        return std::unexpected(
            plan_validation_error("Keyboard configuration, capture and plan revision disagree."));
    return {};
}

std::expected<void, AccompanimentError> check_schema_version(const AccompanimentPlan& plan) {
    const std::uint32_t v = plan.schema_version;
    const bool sourced = plan_has_section_sources(plan) || plan.sampled_seed_locks.has_value();
    // The cases are ordered by precedence, and the first feature present fixes the one schema
    // accepted. A plan with both a chart capture and rhythm controls must therefore carry the
    // chart capture schema. Only a plan with none of these features may use 1 or 2.
    const bool valid = plan.chart_capture     ? v == chart_capture_schema
                       : plan.rhythm_controls ? v == rhythm_controls_schema
                       : sourced              ? v == section_source_schema
                                              : v >= 1 && v <= 2;
    if (!valid)
        return std::unexpected(
            plan_validation_error(fmt::format("unsupported accompaniment schema version {}", v)));
    return {};
}

// The tempo ceiling matters only to plans built from section sources; others pass at once. The
// manifest has to be confirmed before the tempo comparison, because that comparison dereferences
// it.
std::expected<void, AccompanimentError> check_practice_ceiling(const AccompanimentPlan& plan) {
    if (!plan_has_section_sources(plan))
        return {};
    if (!plan.manifest)
        return std::unexpected(AccompanimentError::invalid_options(
            "slow-practice plans require a captured style manifest"));
    // With no bass and no drum events there is nothing to play too fast, so the ceiling is not
    // applied. The manifest is still required in that case.
    if (plan.bass.empty() && plan.drums.empty())
        return {};
    if (plan.tempo_bpm > plan.manifest->maximum_bpm || section_style_tempo_exceeded(plan))
        return std::unexpected(AccompanimentError::invalid_options(
            "practice tempo exceeds a captured physical planning ceiling"));
    return {};
}

// A style id and a timbre are each validated on their own even when no manifest was captured. Once
// a manifest is present both become mandatory and must equal the manifest's values, so a plan
// cannot name one style and carry the data of another.
std::expected<void, AccompanimentError> check_style_capture(const AccompanimentPlan& plan) {
    if (plan.style_id)
        if (auto id = parse_style_id(plan.style_id->value); !id)
            return std::unexpected(AccompanimentError::style(id.error()));
    if (plan.timbre)
        if (auto timbre = validate_timbre_profile(*plan.timbre); !timbre)
            return std::unexpected(AccompanimentError::style(timbre.error()));
    if (!plan.manifest)
        return {};
    if (auto manifest = validate_style_manifest(*plan.manifest); !manifest)
        return std::unexpected(AccompanimentError::style(manifest.error()));
    if (!plan.style_id || *plan.style_id != plan.manifest->id)
        return std::unexpected(AccompanimentError::style(StyleError::invalid_manifest(
            "accompaniment styleId must match the captured style manifest id")));
    if (!plan.timbre || !(*plan.timbre == plan.manifest->timbre))
        return std::unexpected(AccompanimentError::style(StyleError::invalid_manifest(
            "accompaniment timbre must match the captured style manifest timbre")));
    return {};
}

} // namespace

// The order decides which error a caller sees when several things are wrong. Tempo is checked
// before the practice ceiling compares it, and the timeline length before events are measured
// against it. The section mapping comes last, on a plan whose other parts have already passed.
std::expected<void, AccompanimentError> validate_accompaniment_plan(const AccompanimentPlan& plan) {
    if (auto keyboard = check_requested_captures(plan); !keyboard)
        return keyboard;
    if (auto schema = check_schema_version(plan); !schema)
        return schema;
    // The finite test is needed as well as the range: both comparisons are false for NaN, so the
    // range alone would let it through.
    if (!std::isfinite(plan.tempo_bpm) || plan.tempo_bpm < sequencer::min_tempo_bpm ||
        plan.tempo_bpm > sequencer::max_tempo_bpm)
        return std::unexpected(
            plan_validation_error("accompaniment tempo must be finite and in 20..=320 BPM"));
    if (auto practice = check_practice_ceiling(plan); !practice)
        return practice;
    if (plan.options.guitar || any_section_options(plan, has_guitar))
        return std::unexpected(
            AccompanimentError::invalid_options("requested guitar has no captured performance"));
    if (auto meter = sequencer::validate_time_signature(plan.numerator, plan.denominator); !meter)
        return std::unexpected(AccompanimentError::from_song_error(meter.error()));
    if (plan.ticks_per_quarter < sequencer::min_ticks_per_quarter ||
        plan.ticks_per_quarter > sequencer::max_ticks_per_quarter || plan.length_ticks == 0)
        return std::unexpected(
            plan_validation_error("accompaniment timeline has invalid resolution or length"));
    if (auto options = validate_generation_options(plan.options); !options)
        return std::unexpected(options.error());
    if (auto chart = validate_chart_pulse_capture(plan); !chart)
        return chart;
    if (plan.rhythm_controls)
        if (auto capture = check_plan_rhythm_capture(*plan.rhythm_controls, plan); !capture)
            return std::unexpected(AccompanimentError::invalid_song(capture.error().message()));
    if (auto seeds = validate_captured_sampled_seeds(plan); !seeds)
        return seeds;
    // When present, the plan-wide revision must be 1 to 3. The per-section laws below also accept
    // 0, so the two ranges are not interchangeable.
    if (plan.sampled_performance &&
        (*plan.sampled_performance < 1 || *plan.sampled_performance > 3))
        return std::unexpected(
            AccompanimentError::invalid_options("unsupported sampled performance revision"));
    // Each law must belong to a section that has a style entry; a law for an unknown id is an
    // error and is not ignored.
    for (const auto& [id, law] : plan.section_performance_laws)
        if (law > 3 || !plan.section_styles.contains(id))
            return std::unexpected(AccompanimentError::invalid_options(
                "section sampled performance laws require a captured source and revision 0, 1, "
                "2 or 3"));
    if (auto style = check_style_capture(plan); !style)
        return style;
    // Bass notes keep their gate in duration and drum hits in length, hence the accessor passed
    // with each list.
    if (!inside_timeline(plan.bass, plan.length_ticks,
                         [](const BassNote& n) { return n.duration; }))
        return std::unexpected(
            plan_validation_error("bass event falls outside the accompaniment timeline"));
    if (!inside_timeline(plan.drums, plan.length_ticks, [](const DrumHit& h) { return h.length; }))
        return std::unexpected(
            plan_validation_error("drum event falls outside the accompaniment timeline"));
    return validate_section_arrangement_mapping(plan);
}

// Locked seeds alone are enough to answer yes. Otherwise a nonzero slow practice revision is
// needed, on the plan or in one of its sections; an absent value and 0 both count as not
// practising.
bool plan_has_section_sources(const AccompanimentPlan& plan) {
    if (plan.sampled_seed_locks)
        return true;
    // A practice section plan carries its revision in its own options; a combined plan in its
    // section styles.
    const auto practising = [](const GenerationOptions& options) {
        return options.slow_practice.value_or(0) != 0;
    };
    return practising(plan.options) || any_section_options(plan, practising);
}

std::expected<void, AccompanimentError>
validate_captured_sampled_seeds(const AccompanimentPlan& plan) {
    if (!plan.sampled_seed_locks)
        return {};
    const SampledSeedLocks& locks = *plan.sampled_seed_locks;
    const std::uint32_t v = plan.schema_version;
    // Seed locks may travel with a chart capture or rhythm controls, but then the schema must
    // match that feature and the feature must really be present.
    bool valid =
        (v == section_source_schema || (v == chart_capture_schema && plan.chart_capture) ||
         (v == rhythm_controls_schema && plan.rhythm_controls)) &&
        locks.revision == 1 && locks.section_seeds.size() <= max_plan_sections &&
        (plan.section_styles.empty() || plan.section_styles.size() == locks.section_seeds.size());
    // Equal sizes together with each locked id being found among the styles make the two sets of
    // ids identical. When the plan has no section styles the size test is skipped, but any locked
    // id then fails here, so only an empty seed map passes.
    for (const auto& entry : locks.section_seeds)
        valid = valid && plan.section_styles.contains(entry.first);
    if (!valid)
        return std::unexpected(AccompanimentError::invalid_options(
            "captured sampled seeds require schema 4, revision 1, and exactly the captured "
            "canonical sources"));
    return {};
}

// The plan and its sections must be cleared together, because a keyboard left in either place
// makes validation fail. The schema version is left as it was.
void reset_plan_section_flags(AccompanimentPlan& plan) {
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

// Bass and drums share one base seed and differ only by their offsets: a variation seed of 100
// with offsets 3 and 8 gives 103 for bass and 108 for drums. Changing one offset leaves the other
// part's seed alone.
SectionSeeds option_seeds(const GenerationOptions& options) {
    return {options.variation_seed + options.bass_seed_offset,
            options.variation_seed + options.drum_seed_offset};
}

// Looks from the most specific source to the least: the locked seeds, then the section's own
// options, then the plan's options. An id missing from the locks falls through to the options
// instead of failing.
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
