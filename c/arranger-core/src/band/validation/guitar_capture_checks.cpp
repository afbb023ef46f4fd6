/*
 * Checks that a captured guitar belongs to the plan that stores it and can be rebuilt from its own
 * sources. Validation against a plan looks at the capture by itself, then at schema stage and
 * clock, then at each canonical source beside the options of its section and, with a chart
 * capture, the band's entry for that source. Recomposition works from the live song and tempo
 * instead and demands an equal performance. Validating does not recompose, so a caller that has
 * the song must run that step as well.
 */
#include "arranger/band/validation/guitar_capture_checks.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include "arranger/guitar/catalog/score/physical.hpp"
#include "arranger/guitar/compose/assembly.hpp"
#include "arranger/guitar/compose/captured_checks.hpp"
#include "arranger/guitar/compose/performed.hpp"

namespace arranger {
namespace {

const std::string clocks_disagree = "captured guitar and accompaniment clocks/revisions disagree";

std::unexpected<AccompanimentError> data_failure(std::string text) {
    return std::unexpected(guitar_data_error(std::move(text)));
}

bool has_chart_pulse_bar(const GuitarPerformance& p) {
    return std::any_of(p.sources.begin(), p.sources.end(), [](const CapturedGuitarSource& s) {
        return s.chart_pulse != no_chart_pulse;
    });
}

// Any one of the three signs is enough: part 3, a pulse in the performance's sources, or one in
// the canonical sources. stage_agrees uses this to keep such captures out of plans below the chart
// schema.
bool has_chart_bars(const CapturedGuitar& capture) {
    return capture.part == 3 || has_chart_pulse_bar(capture.performance) ||
           guitar_has_chart_pulse_bars(capture.canonical_sources);
}

// The stage the plan's captures put it in must be one a guitar capture may be stored at.
bool stage_agrees(const CapturedGuitar& capture, const AccompanimentPlan& plan) {
    const std::uint32_t v = effective_schema_version(plan);
    if (v == chart_capture_schema)
        return plan.chart_capture && (capture.part == 3 || capture.part == 4);
    if (plan.chart_capture || has_chart_bars(capture))
        return false;
    // Schema 3 is accepted as it stands, while the two others also need the data that belongs to
    // them. A plan at the rhythm controls schema without rhythm controls is refused here.
    return v == 3 ||
           (v == section_source_schema &&
            (plan.sampled_seed_locks || plan_has_section_sources(plan))) ||
           (v == rhythm_controls_schema && plan.rhythm_controls);
}

// Tempo must match bit for bit. The meter points are compared only when the plan has a chart
// capture to compare them with.
bool clock_agrees(const GuitarPerformance& p, const AccompanimentPlan& plan) {
    const bool clock =
        p.length == plan.length_ticks && p.ticks_per_quarter == plan.ticks_per_quarter &&
        p.numerator == plan.numerator && p.denominator == plan.denominator &&
        std::bit_cast<std::uint32_t>(p.tempo) == std::bit_cast<std::uint32_t>(plan.tempo_bpm);
    return clock && (!plan.chart_capture || plan.chart_capture->meter_points == p.meter_points);
}

// A section without a style of its own falls back to the plan-wide options, which also serves
// plans that have no sections.
const GenerationOptions& section_options(const AccompanimentPlan& plan, const std::string& id) {
    const auto style = plan.section_styles.find(id);
    return style != plan.section_styles.end() ? style->second.options : plan.options;
}

// Returns true on a difference, and a section without a chart pulse counts as one. A source that
// holds no performance is compared by span and pulse only.
bool chart_guitar_entry_differs(const CapturedChartSource& entry, const CanonicalSource& source,
                                const GenerationOptions& options) {
    if (entry.start != source.span_start || entry.end != source.span_end || !options.chart_pulse ||
        options.chart_pulse->mode != entry.pulse || options.chart_pulse->revision != entry.revision)
        return true;
    if (!source.performance)
        return false;
    const GuitarPerformance& p = *source.performance;
    if (p.numerator != entry.time_signature.numerator ||
        p.denominator != entry.time_signature.denominator || p.meter_points != entry.meter_points)
        return true;
    // Entries with no chart pulse are passed over; those that carry one must match the band's
    // pulse and revision.
    return std::any_of(p.sources.begin(), p.sources.end(), [&](const CapturedGuitarSource& s) {
        return s.chart_pulse != no_chart_pulse &&
               (s.chart_pulse != static_cast<std::uint8_t>(entry.pulse) ||
                s.chart_pulse_revision != entry.revision);
    });
}

} // namespace

bool same_guitar_setup(const GuitarOptions& a, const GuitarOptions& b) {
    return same_guitar_hand(a, b) && a.trailing == b.trailing;
}

// An absent capture counts as valid. The practice ceiling check relies on this when a plan has
// neither bass nor drums.
bool guitar_capture_is_valid(const std::optional<CapturedGuitar>& capture) {
    if (!capture)
        return true;
    return validate_captured_guitar_sources(*capture).has_value() &&
           is_ordinary_guitar_source(capture->performance) &&
           guitar_entries_valid(capture->canonical_sources);
}

std::expected<void, AccompanimentError> validate_captured_guitar(const CapturedGuitar& capture,
                                                                 const AccompanimentPlan& plan) {
    if (auto sources = validate_captured_guitar_sources(capture); !sources)
        return sources;
    if (!stage_agrees(capture, plan) || !clock_agrees(capture.performance, plan))
        return data_failure(clocks_disagree);
    const auto configured = [](const auto& entry) {
        return entry.second.configuration.has_value();
    };
    // At least one source must be configured. An empty source map is refused too, since none_of is
    // true for it.
    if (std::none_of(capture.canonical_sources.begin(), capture.canonical_sources.end(),
                     configured))
        return data_failure("an all-disabled guitar has no captured part");
    for (const auto& [id, source] : capture.canonical_sources) {
        const GenerationOptions& options = section_options(plan, id);
        const std::optional<GuitarOptions>& requested = options.guitar;
        // Membership is compared first, so the setup comparison dereferences the source's
        // configuration only when both sides have one.
        if (requested.has_value() != source.configuration.has_value() ||
            (requested && !same_guitar_setup(*requested, *source.configuration)))
            return data_failure(
                "captured guitar source disagrees with its requested membership/renderer/setup");
        if (!plan.chart_capture)
            continue;
        const auto entry = plan.chart_capture->sources.find(id);
        if (entry == plan.chart_capture->sources.end())
            return data_failure("chart guitar has no captured canonical clock");
        if (chart_guitar_entry_differs(entry->second, source, options))
            return data_failure("chart guitar disagrees with its band source pulse or clock");
    }
    return {};
}

std::expected<void, AccompanimentError>
verify_captured_guitar_recomposition(const CapturedGuitar& capture, const sequencer::Song& song,
                                     float tempo) {
    if (auto sources = validate_captured_guitar_sources(capture); !sources)
        return sources;
    const CanonicalSourceMap canonical = collect_canonical_guitar_sources(capture);
    const bool loops = capture.performance.witness.loops;
    const bool controlled = !capture.performance.instructions.empty();
    // An explicit control policy takes the controls composer with its last flag set. Part 2, or
    // part 3 with instructions, takes the same composer with the flag clear, and the rest is
    // assembled directly. Part 3 with no instructions and no explicit policy therefore goes to the
    // assembler. Choosing another route than the capture was made with could turn an unchanged
    // guitar into a mismatch.
    GuitarResult<GuitarPerformance> again =
        capture.explicit_control_policy ? compose_performed_guitar_controls(
                                              song, tempo, canonical, capture.segments, loops, true)
        : capture.part == 2 || (capture.part == 3 && controlled)
            ? compose_performed_guitar_controls(song, tempo, canonical, capture.segments, loops,
                                                false)
            : assemble_guitar_from_sources(song, tempo, canonical, capture.segments, true);
    if (!again)
        return std::unexpected(guitar_error_text(again.error()));
    if (*again != capture.performance)
        return data_failure("captured guitar performance differs from its canonical sources");
    return {};
}

} // namespace arranger
