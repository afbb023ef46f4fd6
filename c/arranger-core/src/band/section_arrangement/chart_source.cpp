// Chart sources on the section road: each composed under its explicit pulse policy, locked
// tracks taken from the previous capture, and pinned to its address, meter map and policy.

#include <bit>

#include "arranger/band/chart_meter.hpp"
#include "arranger/band/section_arrangement/plan.hpp"
#include "arranger/band/section_sources.hpp"
#include "arranger/band/validation/chart_capture.hpp"
#include "arranger/band/validation/plan.hpp"
#include "arranger/style/registry.hpp"
#include "base/ticks.hpp"

namespace arranger {

namespace {

// A missing pulse on the first side never matches; otherwise both mode and revision have to agree.
bool same_pulse(const std::optional<ChartPulse>& a, const ChartPulse& b) {
    return a && a->mode == b.mode && a->revision == b.revision;
}

// The previous capture a locked chart source is regenerated against must be of the same
// source: tempo, meter, resolution, length, meter map and pulse policy.
bool same_native_source(const AccompanimentPlan& previous, const sequencer::Song& source,
                        float tempo, const ChartPulse& pulse) {
    // The tempo is compared bit by bit, so there is no tolerance for rounding. The chart pulse is
    // part of the match because the same chart under another policy is a different performance.
    return std::bit_cast<std::uint32_t>(previous.tempo_bpm) ==
               std::bit_cast<std::uint32_t>(tempo) &&
           previous.numerator == source.time_signature.numerator &&
           previous.denominator == source.time_signature.denominator &&
           previous.ticks_per_quarter == source.ticks_per_quarter &&
           previous.length_ticks == source.length_ticks &&
           !chart_meter_points_differ(previous.chart_capture, source) &&
           same_pulse(previous.options.chart_pulse, pulse);
}

} // namespace

bool chart_meter_points_differ(const std::optional<ChartMeterCapture>& capture,
                               const sequencer::Song& song) {
    // A missing capture counts as different, so a previous plan without one can never pass
    // same_native_source.
    return !capture || !sequencer::meter_points_equal(capture->meter_points, song.meter_points);
}

// Composes one chart source and returns its plan with the capture attached. The checks run first:
// options, pulse policy, song, and then the previous plan. Composition uses a reduced copy of the
// options, after which the requested options and any locked parts are put into the result.
std::expected<AccompanimentPlan, AccompanimentError>
apply_chart_source_pulse_policy(const sequencer::Song& source, float tempo,
                                const StyleManifest& manifest, const GenerationOptions& options,
                                const AccompanimentPlan* previous) {
    auto validated = validate_generation_options(options);
    if (!validated)
        return std::unexpected(validated.error());
    if (!validated->chart_pulse)
        return std::unexpected(
            section_arrangement_error("every performed chart source needs its explicit pulse "
                                      "policy; legacy sources are not silently reinterpreted"));
    const ChartPulse pulse = *validated->chart_pulse;
    if (auto valid = sequencer::validate_song(source); !valid)
        return std::unexpected(AccompanimentError::from_song_error(valid.error()));
    if (validated->alt_time != 0 || validated->guitar || validated->guitar_locked)
        return std::unexpected(section_arrangement_error(
            "chart source rhythm requires normal ALT and an independent guitar capture"));
    // A previous plan is validated and matched whenever it is given, even if nothing is locked.
    // Without one, a bass or drum lock has nothing to copy from and is refused.
    if (previous != nullptr) {
        if (auto valid = validate_accompaniment_plan(*previous); !valid)
            return std::unexpected(valid.error());
        if (!same_native_source(*previous, source, tempo, pulse))
            return std::unexpected(AccompanimentError::incompatible_lock(
                "locked chart source differs in native tempo, meter, phase or pulse policy"));
    } else if (validated->bass_locked || validated->drums_locked) {
        return std::unexpected(section_arrangement_error(
            "locked chart source requires its previous canonical capture"));
    }

    // Practice mode 1 changes only the tempo used for composing; the plan itself is given the
    // original tempo afterwards.
    const float planning = validated->slow_practice == 1u
                               ? practice_planning_tempo(tempo, manifest.minimum_bpm)
                               : tempo;
    // The chart composer plays the written notes; locks, practice and the bass touch are the
    // section arrangement's, applied once the sources are joined.
    GenerationOptions composition = *validated;
    // The pulse is cleared here because its revision and mode go to the composer as separate
    // arguments.
    composition.slow_practice.reset();
    composition.guitar.reset();
    composition.chart_pulse.reset();
    composition.bass_locked = false;
    composition.drums_locked = false;
    composition.guitar_locked = false;
    composition.keys_locked = false;
    composition.alt_time = 0;
    composition.bass_hand = 0;

    // Local to this call, so registering the manifest does not alter a registry used elsewhere.
    // The composer then finds the style by the manifest's id.
    StyleRegistry registry;
    if (auto registered = register_style_manifest(registry, manifest); !registered)
        return std::unexpected(AccompanimentError::style(registered.error()));
    auto composed = compose_chart_accompaniment(source, planning, manifest.id, composition,
                                                pulse.revision, pulse.mode, registry);
    if (!composed)
        return std::unexpected(composed.error());
    AccompanimentPlan plan = std::move(composed->plan);
    // Puts back what composition left out: the real tempo, and the validated options with their
    // locks, practice setting and bass hand. Guitar and ALT stay cleared, as the check above
    // demands.
    plan.tempo_bpm = tempo;
    plan.options = *validated;
    plan.options.guitar.reset();
    plan.options.guitar_locked = false;
    plan.options.alt_time = 0;
    // Locked parts replace the composed ones whole, since the previous plan was shown to have the
    // same tempo, meter and length.
    if (previous != nullptr) {
        if (validated->bass_locked) {
            plan.bass = previous->bass;
            plan.sampled_performance = previous->sampled_performance;
        }
        // Bass and drums share one sampled_performance value. If bass is locked its value has
        // already been copied, even when empty, and the drums must not override it. With drums
        // alone locked, a previous plan that has none gives 1.
        if (validated->drums_locked) {
            plan.drums = previous->drums;
            if (!validated->bass_locked)
                plan.sampled_performance = previous->sampled_performance.value_or(1);
        }
    }
    // Done last, so that the capture is attached to the plan with its locked parts and final
    // options in place.
    return attach_chart_capture(plan, source, tempo, {});
}

// Records where a source sits in the song, along with its meter and pulse. A start of 1920 and a
// length of 3840 give the range 1920 to 5760. The capture is returned only after its range and its
// bars have been checked.
std::expected<CapturedChartSource, AccompanimentError>
capture_chart_source(const sequencer::Song& source, base::Tick start, std::uint32_t revision,
                     sequencer::StylePulse pulse) {
    if (auto valid = sequencer::validate_song(source); !valid)
        return std::unexpected(AccompanimentError::from_song_error(valid.error()));
    // The checked sum refuses an end beyond the tick range instead of wrapping to a small one,
    // which would place the end before the start.
    const auto end = base::checked_add(start, source.length_ticks);
    if (!end)
        return std::unexpected(chart_capture_error("chart source address overflow"));
    CapturedChartSource capture{source.meter_points,  revision, pulse, start, *end,
                                source.time_signature};
    auto clock = check_chart_source_range(capture, source.ticks_per_quarter);
    if (!clock)
        return std::unexpected(clock.error());
    // The walk serves as a check that the bars can be captured under this revision and pulse; the
    // bar count it fills is not kept.
    std::uint64_t bars = 0;
    if (auto walked = capture_chart_bars(*clock, revision, pulse, bars); !walked)
        return std::unexpected(walked.error());
    return capture;
}

// Takes the start address from the section in the song, but length and meter from the resolved
// source. Returning the id with the capture lets the caller store the pair directly.
std::expected<std::pair<std::string, CapturedChartSource>, AccompanimentError>
capture_section_chart_source(const sequencer::Song& song, const std::string& id,
                             const SectionStyle& settings) {
    auto section = find_source_section(song, id);
    if (!section)
        return std::unexpected(section.error());
    auto source = resolve_section_source(song, id);
    if (!source)
        return std::unexpected(source.error());
    // Must come before the dereference below; a section without a pulse policy is refused rather
    // than given a default.
    if (!settings.options.chart_pulse)
        return std::unexpected(section_arrangement_error(
            "performed chart source is missing its explicit pulse policy"));
    const ChartPulse& pulse = *settings.options.chart_pulse;
    auto capture = capture_chart_source(*source, section->start_tick, pulse.revision, pulse.mode);
    if (!capture)
        return std::unexpected(capture.error());
    return std::pair{id, std::move(*capture)};
}

// The top-level meter points come from the performed song, while each source is looked up in the
// song it was written in. Every section style in the plan yields one capture, and the first
// failure ends the call with no partial result. A plan without section styles gives an empty
// source list.
std::expected<ChartMeterCapture, AccompanimentError>
capture_chart_clock(const sequencer::Song& song, const sequencer::Song& performed,
                    const AccompanimentPlan& plan) {
    ChartMeterCapture capture;
    capture.meter_points = performed.meter_points;
    for (const auto& [id, settings] : plan.section_styles) {
        auto source = capture_section_chart_source(song, id, settings);
        if (!source)
            return std::unexpected(source.error());
        capture.sources.emplace(std::move(source->first), std::move(source->second));
    }
    return capture;
}

} // namespace arranger
