/*
 * Decides whether a whole accompaniment plan is consistent, without changing it. It goes from the
 * captures and the schema they imply, through tempo, meter and options, to the chart, rhythm and
 * seed captures, the style, and last the events. The first failure is returned. Several captures
 * are checked in sibling code that reads the same plan, so a new kind of capture has to fit both
 * the schema choice here and those checks.
 */
#include "arranger/band/validation/plan.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "arranger/band/validation/chart_capture.hpp"
#include "arranger/band/validation/guitar_capture_checks.hpp"
#include "arranger/band/validation/mapping.hpp"
#include "arranger/band/validation/rhythm_capture.hpp"
#include "sequencer/timing/entry/clock.hpp"

namespace arranger {

namespace {

bool has_keyboard(const GenerationOptions& options) {
    return options.keyboard.has_value();
}
bool has_guitar(const GenerationOptions& options) {
    return options.guitar.has_value();
}

// The length argument picks the field to measure, so bass and drums share one test. An event with
// zero length is refused, and the saturating sum keeps a late tick from wrapping back inside. On a
// timeline of 3840, tick 3360 with length 480 passes and with 481 fails.
template <class Event, class Length>
bool inside_timeline(const std::vector<Event>& events, base::Tick length_ticks, Length length) {
    return std::all_of(events.begin(), events.end(), [&](const Event& e) {
        const base::Tick gate = length(e);
        return gate != 0 && base::saturating_add(e.tick, gate) <= length_ticks;
    });
}

// A keyboard part is stored with its capture; a plan that asks for one without the capture
// was never composed for it, and the capture exists only at the keyboard schema.
std::expected<void, AccompanimentError> check_keyboard_agreement(const AccompanimentPlan& plan) {
    const bool at_keyboard_schema = plan.schema_version == keyboard_capture_schema;
    const bool captured = plan.keyboard_capture.has_value();
    const bool sections_want = any_section_options(plan, has_keyboard);
    // A plan-wide keyboard needs both the capture and the keyboard schema. Without one, three
    // facts must be all true or all false: some section wants a keyboard, a capture is stored, and
    // the plan is at that schema. This reads the plan's own schema_version, not the effective one,
    // which a keyboard capture can hold apart from it.
    const bool agree = plan.options.keyboard
                           ? captured && at_keyboard_schema
                           : captured == sections_want && sections_want == at_keyboard_schema;
    if (!agree)
        return std::unexpected(
            plan_validation_error("Keyboard configuration, capture and plan revision disagree."));
    return {};
}

// The limit is in bytes here, unlike the character count used for section ids in the mapping
// check.
bool valid_part_id(const std::string& id) {
    return !id.empty() && id.size() <= 256;
}

const GenerationOptions& section_options(const AccompanimentPlan& plan, const std::string& id) {
    const auto style = plan.section_styles.find(id);
    return style != plan.section_styles.end() ? style->second.options : plan.options;
}

// The plan must hold a keyboard capture, as it is dereferenced at once;
// validate_accompaniment_plan tests for it before calling.
std::expected<void, AccompanimentError> check_keyboard_capture(const AccompanimentPlan& plan) {
    const KeyboardCapture& capture = *plan.keyboard_capture;
    const auto disagree = [] {
        return std::unexpected(plan_validation_error(
            "Keyboard source map, controls or clock disagree with the band."));
    };
    if (capture.length != plan.length_ticks || capture.ticks_per_quarter != plan.ticks_per_quarter)
        return disagree();
    // Several segments may share one comping through the same source key, so there can be fewer
    // compings than segments but never more.
    if (capture.segments.empty() || capture.segments.size() > max_plan_sections ||
        capture.compings.empty() || capture.compings.size() > capture.segments.size())
        return disagree();
    // The segments must equal those derived from the performed parts. A plan without parts has
    // nothing to derive them from, so its segments are judged only by the loop below.
    if (!plan.performed_parts.empty() &&
        keyboard_segments(plan.performed_parts) != capture.segments)
        return disagree();
    if (guitar_capture_differs(plan.guitar_capture, capture))
        return disagree();
    for (const sequencer::PlaybackInstruction& instruction : capture.instructions)
        if (instruction.lane != sequencer::InstructionLane::Comping)
            return disagree();
    // Stored instructions are built again and compared with themselves, so only a list the builder
    // would return unchanged is accepted.
    const auto built =
        sequencer::build_playback_instructions(capture.instructions, plan.length_ticks);
    if (auto text = instruction_error_text(built); !text)
        return text;
    if (*built != capture.instructions)
        return disagree();

    // Remembers the source range first seen for each source key, so that later occurrences can be
    // held to it.
    std::map<std::string, std::pair<base::Tick, base::Tick>> spans;
    std::set<std::string> named;
    base::Tick previous_end = 0;
    for (const SourceSegment& part : capture.segments) {
        const base::Tick performed = part.output_end - part.output_start;
        const bool valid = valid_part_id(part.id) && valid_part_id(part.source_key) &&
                           part.source_end > part.source_start && part.value <= 31 &&
                           part.output_start >= previous_end &&
                           part.output_end > part.output_start &&
                           part.output_end <= plan.length_ticks &&
                           part.source_end - part.source_start == performed;
        // The first occurrence of a key records its range and later ones must repeat it exactly.
        // If A is first taken from 0..1920, a second A from 0..960 is refused, even though that
        // segment would be valid by itself.
        const auto [seen, inserted] =
            spans.try_emplace(part.source_key, part.source_start, part.source_end);
        if (!valid || (!inserted && seen->second != std::pair{part.source_start, part.source_end}))
            return std::unexpected(plan_validation_error("Invalid keyboard section occurrence."));
        previous_end = part.output_end;
        const auto comping = capture.compings.find(part.source_key);
        // A comping must be stored exactly when the section's options ask for a keyboard, so an
        // extra one fails just like a missing one. Its length is compared with the performed
        // length, which by now equals the source length.
        const bool wanted = section_options(plan, part.source_key).keyboard.has_value();
        const bool stored = comping != capture.compings.end();
        if (wanted != stored || (stored && comping->second.length != performed))
            return std::unexpected(plan_validation_error(
                "Keyboard section membership or length differs from its source."));
        named.insert(part.source_key);
    }
    // The loop looks up compings only from the segments' side. This catches the reverse case, a
    // stored comping that no segment uses.
    if (has_unreferenced_key(capture.compings, named))
        return std::unexpected(plan_validation_error("Unreferenced keyboard source."));
    // The projection is run only to learn whether it succeeds; the projected part itself is
    // dropped.
    if (auto projected = project_keyboard_part(capture); !projected)
        return std::unexpected(
            AccompanimentError::invalid_song(base::HeldError(std::move(projected.error()))));
    return {};
}

std::expected<void, AccompanimentError> check_schema_version(const AccompanimentPlan& plan) {
    const std::uint32_t v = effective_schema_version(plan);
    const bool sourced = plan_has_section_sources(plan) || plan.sampled_seed_locks.has_value();
    // The order of the cases sets which capture decides the schema. A plan with both a chart
    // capture and rhythm controls must be at the chart schema, and one with rhythm controls and
    // section sources at the rhythm controls schema. Only a plan with none of these may use the
    // low range, where a guitar capture allows 3 as well as 1 and 2.
    const bool valid = plan.chart_capture     ? v == chart_capture_schema
                       : plan.rhythm_controls ? v == rhythm_controls_schema
                       : sourced              ? v == section_source_schema
                       : plan.guitar_capture  ? v >= 1 && v <= 3
                                              : v >= 1 && v <= 2;
    if (!valid)
        return std::unexpected(
            plan_validation_error(fmt::format("unsupported accompaniment schema version {}", v)));
    return {};
}

// Applies only to plans with section sources. These must hold a manifest even if they play
// nothing, because that test comes before the exit for empty bands.
std::expected<void, AccompanimentError> check_practice_ceiling(const AccompanimentPlan& plan) {
    if (!plan_has_section_sources(plan))
        return {};
    if (!plan.manifest)
        return std::unexpected(AccompanimentError::invalid_options(
            "slow-practice plans require a captured style manifest"));
    // With no bass or drum notes and a valid or absent guitar, no tempo ceiling is applied.
    if (plan.bass.empty() && plan.drums.empty() && guitar_capture_is_valid(plan.guitar_capture))
        return {};
    // Both the plan's own manifest and those of its section styles set a ceiling, and the lowest
    // one decides. With maxima of 180 and 140, a tempo of 150 is refused.
    if (plan.tempo_bpm > plan.manifest->maximum_bpm || section_style_tempo_exceeded(plan))
        return std::unexpected(AccompanimentError::invalid_options(
            "practice tempo exceeds a captured physical planning ceiling"));
    return {};
}

// The style id and timbre are checked by themselves when present, even without a manifest. Once a
// manifest is stored both become required and must equal its copies, so the plan cannot name one
// style and carry another.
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

// Keyboard agreement runs before the capture is opened, and the sectioned event check runs last,
// after the timeline has been found valid. Steps return early, so a new check should go after
// those whose results it relies on.
std::expected<void, AccompanimentError> validate_accompaniment_plan(const AccompanimentPlan& plan) {
    if (auto keyboard = check_keyboard_agreement(plan); !keyboard)
        return keyboard;
    if (plan.keyboard_capture)
        if (auto capture = check_keyboard_capture(plan); !capture)
            return capture;
    if (auto schema = check_schema_version(plan); !schema)
        return schema;
    // The finite test is needed because NaN compares false with both limits and would pass the
    // range tests.
    if (!std::isfinite(plan.tempo_bpm) || plan.tempo_bpm < sequencer::min_tempo_bpm ||
        plan.tempo_bpm > sequencer::max_tempo_bpm)
        return std::unexpected(
            plan_validation_error("accompaniment tempo must be finite and in 20..=320 BPM"));
    if (auto practice = check_practice_ceiling(plan); !practice)
        return practice;
    // A stored guitar is checked against the requests in the plan. The other branch covers the
    // reverse case, a guitar asked for plan-wide or by a section with no performance stored.
    if (plan.guitar_capture) {
        if (auto guitar = validate_captured_guitar(*plan.guitar_capture, plan); !guitar)
            return guitar;
    } else if (plan.options.guitar || any_section_options(plan, has_guitar)) {
        return std::unexpected(
            AccompanimentError::invalid_options("requested guitar has no captured performance"));
    }
    if (auto meter = sequencer::validate_time_signature(plan.numerator, plan.denominator); !meter)
        return std::unexpected(AccompanimentError::from_song_error(meter.error()));
    if (plan.ticks_per_quarter < sequencer::min_ticks_per_quarter ||
        plan.ticks_per_quarter > sequencer::max_ticks_per_quarter || plan.length_ticks == 0)
        return std::unexpected(
            plan_validation_error("accompaniment timeline has invalid resolution or length"));
    if (auto options = validate_generation_options(plan.options); !options)
        return std::unexpected(options.error());
    // The clocks built in this check use the plan's meter, resolution and length, which have been
    // tested just above.
    if (auto chart = validate_chart_pulse_capture(plan); !chart)
        return chart;
    if (plan.rhythm_controls)
        if (auto capture = check_plan_rhythm_capture(*plan.rhythm_controls, plan); !capture)
            return std::unexpected(
                AccompanimentError::invalid_song(base::HeldError(std::move(capture.error()))));
    if (auto seeds = validate_captured_sampled_seeds(plan); !seeds)
        return seeds;
    if (plan.sampled_performance &&
        (*plan.sampled_performance < 1 || *plan.sampled_performance > 3))
        return std::unexpected(
            AccompanimentError::invalid_options("unsupported sampled performance revision"));
    // Zero is accepted as a section's law, although the plan-wide revision above has to be 1 to 3
    // when set. Each law must also belong to a section that has a style.
    for (const auto& [id, law] : plan.section_performance_laws)
        if (law > 3 || !plan.section_styles.contains(id))
            return std::unexpected(AccompanimentError::invalid_options(
                "section sampled performance laws require a captured source and revision 0, 1, "
                "2 or 3"));
    if (auto style = check_style_capture(plan); !style)
        return style;
    // These two tests hold for plans without sections as well, which the mapping check lets
    // through without looking at their events.
    if (!inside_timeline(plan.bass, plan.length_ticks,
                         [](const BassNote& n) { return n.duration; }))
        return std::unexpected(
            plan_validation_error("bass event falls outside the accompaniment timeline"));
    if (!inside_timeline(plan.drums, plan.length_ticks, [](const DrumHit& h) { return h.length; }))
        return std::unexpected(
            plan_validation_error("drum event falls outside the accompaniment timeline"));
    return validate_section_arrangement_mapping(plan);
}

std::expected<void, AccompanimentError>
validate_captured_sampled_seeds(const AccompanimentPlan& plan) {
    if (!plan.sampled_seed_locks)
        return {};
    const SampledSeedLocks& locks = *plan.sampled_seed_locks;
    const std::uint32_t v = effective_schema_version(plan);
    // The later schemas are accepted only together with the capture that belongs to them. Equal
    // sizes plus the key test below make seeds and styles cover the same sections: styles A, B
    // with seeds A, C agree in size but fail on C. Without section styles the size test is waived,
    // but then any section seed fails the key test, so the seed map has to be empty.
    bool valid =
        (v == section_source_schema || (v == chart_capture_schema && plan.chart_capture) ||
         (v == rhythm_controls_schema && plan.rhythm_controls)) &&
        locks.revision == 1 && locks.section_seeds.size() <= max_plan_sections &&
        (plan.section_styles.empty() || plan.section_styles.size() == locks.section_seeds.size());
    for (const auto& entry : locks.section_seeds)
        valid = valid && plan.section_styles.contains(entry.first);
    if (!valid)
        return std::unexpected(AccompanimentError::invalid_options(
            "captured sampled seeds require schema 4, revision 1, and exactly the captured "
            "canonical sources"));
    return {};
}

} // namespace arranger
