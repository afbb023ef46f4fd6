/*
 * Ties a captured meter map to an accompaniment plan and checks that map, plan and song agree on
 * one clock. Attaching works on a copy of the plan: it stamps the chart schema, stores the song's
 * meter points with the given sources, then runs the whole plan validator and a comparison with
 * the live song. The plan validator comes back here for the structural check, which reads plan and
 * capture only. That check runs from membership and point budget to pulse settings, bar walks and
 * the match of performed parts with their sources. The order counts, because later steps
 * dereference a chart pulse that the membership step has required.
 */
#include "arranger/band/validation/chart_capture.hpp"

#include <algorithm>
#include <bit>
#include <set>

#include "arranger/band/validation/guitar_capture_checks.hpp"
#include "arranger/band/validation/plan.hpp"
#include "arranger/band/validation/rhythm_capture.hpp"
#include "base/ticks.hpp"
#include "sequencer/model/song/written_meter.hpp"
#include "sequencer/timing/entry/bars.hpp"
#include "sequencer/timing/instructions.hpp"

namespace arranger {

namespace {

// An unset pulse never matches, so callers can hand over an optional setting without testing it
// first.
bool pulse_matches(const std::optional<ChartPulse>& pulse, sequencer::StylePulse mode,
                   std::uint32_t revision) {
    return pulse && pulse->mode == mode && pulse->revision == revision;
}

// Rewraps a timing failure as a chart capture error, so the checks here can pass it straight on in
// their own error type. Both the clock and the error are moved out of the argument, which is why
// it is taken by value.
std::expected<sequencer::TickClock, AccompanimentError>
clock_or_refusal(std::expected<sequencer::TickClock, sequencer::TimingError> clock) {
    if (!clock)
        return std::unexpected(chart_capture_error(std::move(clock.error())));
    return std::move(*clock);
}

std::expected<void, AccompanimentError> check_membership(const ChartMeterCapture& capture,
                                                         const AccompanimentPlan& plan) {
    // The sizes are compared before the keys, and the pairwise key comparison relies on both maps
    // iterating in the same order. Sources and performed parts must be both empty or both filled,
    // so a capture describes either a sectioned plan or one with no sections. The pulse test at
    // the end is what lets capture_chart_meter dereference the plan's chart pulse later.
    bool valid =
        capture.revision == 1 && effective_schema_version(plan) == chart_capture_schema &&
        capture.sources.size() <= max_plan_sections &&
        plan.performed_parts.size() <= max_plan_sections &&
        capture.sources.size() == plan.section_styles.size() &&
        std::ranges::equal(capture.sources, plan.section_styles,
                           [](const auto& a, const auto& b) { return a.first == b.first; }) &&
        capture.sources.empty() == plan.performed_parts.empty() &&
        plan.options.chart_pulse.has_value();
    if (!valid)
        return std::unexpected(chart_capture_error(
            "chart meter capture requires schema 6 and exact source membership"));
    return {};
}

std::expected<void, AccompanimentError> check_point_budget(const ChartMeterCapture& capture) {
    // The budget covers the performance's own meter points and those of every source together, not
    // each map by itself.
    std::optional<std::uint64_t> points = capture.meter_points.size();
    // Once an addition overflows, the total stays empty; the remaining sources are passed over and
    // the test below refuses the capture.
    for (const auto& [id, source] : capture.sources)
        if (points)
            points = base::checked_add(*points, source.meter_points.size());
    if (!points || *points > max_chart_capture_points)
        return std::unexpected(chart_capture_error("captured chart maps exceed the point budget"));
    return {};
}

// Every performed part in order: contiguous, inside its captured source, with the source's
// meters, grouping and phase.
std::expected<void, AccompanimentError> check_occurrences(const ChartMeterCapture& capture,
                                                          const AccompanimentPlan& plan,
                                                          const sequencer::TickClock& performed) {
    // Holds the tick at which the next part has to start. Parts at 0..1920 and 1920..3840 pass; a
    // second part starting at 2000 leaves a gap and one starting at 1900 overlaps, and both are
    // refused.
    base::Tick expected = 0;
    for (const auto& part : plan.performed_parts) {
        if (part.performance_start != expected || part.performance_end <= part.performance_start)
            return std::unexpected(chart_capture_error(
                "captured chart occurrences must cover one contiguous performance"));
        const auto found = capture.sources.find(part.section_id);
        if (found == capture.sources.end())
            return std::unexpected(
                chart_capture_error("chart occurrence has no captured source clock"));
        const CapturedChartSource& source = found->second;
        // Source positions are compared in the same ticks as the captured range. The part has to
        // lie wholly inside that range, and both its spans must run forward before their lengths
        // are subtracted and compared, so a part cannot be stretched or shortened in performance.
        if (part.source_start < source.start || part.source_end <= part.source_start ||
            part.source_end > source.end ||
            part.source_end - part.source_start != part.performance_end - part.performance_start)
            return std::unexpected(
                chart_capture_error("chart occurrence is outside its canonical source"));
        auto source_clock = check_chart_source_range(source, plan.ticks_per_quarter);
        if (!source_clock)
            return std::unexpected(source_clock.error());
        // The source clock counts from zero at the source's start, so the part's positions are
        // shifted before cutting. With a source at 3840..7680 and a part taking 5760..7680, the
        // cut is 1920..3840 of that clock.
        auto cut = clock_or_refusal(sequencer::clock_for_span(
            *source_clock, part.source_start - source.start, part.source_end - source.start));
        if (!cut)
            return std::unexpected(cut.error());
        // The performed clock already starts at zero with the performance, so these positions are
        // used without a shift.
        auto played = clock_or_refusal(
            sequencer::clock_for_span(performed, part.performance_start, part.performance_end));
        if (!played)
            return std::unexpected(played.error());
        if (!sequencer::clocks_equivalent(*cut, *played))
            return std::unexpected(chart_capture_error(
                "performed chart meter, grouping or phase differs from its source"));
        expected = part.performance_end;
    }
    // Contiguity alone would accept parts that stop early, so the last end must also meet the
    // plan's length. With no parts this would fail for any nonzero length, which is why
    // capture_chart_meter returns before calling here in that case.
    if (expected != plan.length_ticks)
        return std::unexpected(
            chart_capture_error("captured chart occurrences do not cover the whole performance"));
    return {};
}

} // namespace

// Gives refusals the invalid-options kind whether the cause is a message, a timing error or a held
// error from another check.
AccompanimentError chart_capture_error(AccompanimentError::Cause cause) {
    return AccompanimentError::invalid_options(std::move(cause));
}

// The caller's plan is left as it was, and the working copy is returned only after both checks at
// the end pass. The plan must already carry a chart pulse in its options, since nothing here sets
// one and the membership check demands it.
std::expected<AccompanimentPlan, AccompanimentError>
attach_chart_capture(const AccompanimentPlan& plan, const sequencer::Song& song, float tempo,
                     const std::map<std::string, CapturedChartSource>& sources) {
    AccompanimentPlan working = begin_section_arrangement(plan);
    // A stored keyboard capture holds the plan's own stage; the plan stays at the keyboard
    // schema.
    if (working.keyboard_capture)
        working.keyboard_capture->saved_schema_version = chart_capture_schema;
    else
        working.schema_version = chart_capture_schema;
    // The schema has to be stamped before validation, because the membership check refuses a
    // capture whose plan is not at the chart schema. The 1 is the only capture revision that check
    // accepts.
    working.chart_capture = ChartMeterCapture{song.meter_points, sources, 1};
    // This already reaches capture_chart_meter through validate_chart_pulse_capture. The clock
    // check after it runs the same structural test once more before it turns to the song, as it
    // can also be called by itself.
    if (auto valid = validate_accompaniment_plan(working); !valid)
        return std::unexpected(valid.error());
    if (auto checked = check_chart_clock_capture(*working.chart_capture, working, song, tempo);
        !checked)
        return std::unexpected(checked.error());
    return working;
}

// Pulse settings and a clock capture must come together. With a capture, the full meter check
// decides; without one, the chart schema, a plan-wide pulse or a pulse in one section is enough to
// refuse the plan.
std::expected<void, AccompanimentError>
validate_chart_pulse_capture(const AccompanimentPlan& plan) {
    if (plan.chart_capture)
        return capture_chart_meter(*plan.chart_capture, plan);
    const bool sections_pulse = std::ranges::any_of(plan.section_styles, [](const auto& entry) {
        return entry.second.options.chart_pulse.has_value();
    });
    if (effective_schema_version(plan) == chart_capture_schema || plan.options.chart_pulse ||
        sections_pulse)
        return std::unexpected(
            chart_capture_error("chart pulse settings require an explicit schema 6 clock capture"));
    return {};
}

// Judges the capture against the plan alone and needs no song. Membership and the point budget
// come first, so an ill-matched or oversized capture is refused before a clock is built from its
// points.
std::expected<void, AccompanimentError> capture_chart_meter(const ChartMeterCapture& capture,
                                                            const AccompanimentPlan& plan) {
    if (auto member = check_membership(capture, plan); !member)
        return member;
    if (auto points = check_point_budget(capture); !points)
        return points;
    auto performed = capture_chart_source_clock(capture, plan);
    if (!performed)
        return std::unexpected(performed.error());

    // A section may be performed several times, so the set folds repeats and puts the ids in order
    // for the pairwise comparison. Parts A, B, A give {A, B}, and a source C that is never
    // performed makes the capture fail even if a style for C exists.
    std::set<std::string> named;
    for (const auto& part : plan.performed_parts)
        named.insert(part.section_id);
    if (!std::ranges::equal(named, capture.sources,
                            [](const auto& id, const auto& entry) { return id == entry.first; }))
        return std::unexpected(
            chart_capture_error("chart capture must contain exactly its performed source clocks"));
    // The membership check has already required this option to be set.
    const ChartPulse& primary = *plan.options.chart_pulse;
    if (!plan.performed_parts.empty()) {
        const auto first = plan.section_styles.find(plan.performed_parts.front().section_id);
        if (first == plan.section_styles.end() ||
            !pulse_matches(first->second.options.chart_pulse, primary.mode, primary.revision))
            return std::unexpected(
                chart_capture_error("chart plan's primary pulse differs from its first source"));
    }

    // One counter runs through all the walks below, so the bar budget limits their sum rather than
    // each clock.
    std::uint64_t bars = 0;
    // The performed clock is walked only when there are no sources. Otherwise the sources' own
    // clocks are walked, and check_occurrences compares the performed clock with them.
    if (capture.sources.empty())
        if (auto walked = capture_chart_bars(*performed, primary.revision, primary.mode, bars);
            !walked)
            return walked;
    // Each source is walked over its full captured range once, however often it is performed, and
    // its pulse must equal the setting of the section with the same id.
    for (const auto& [id, source] : capture.sources) {
        const auto style = plan.section_styles.find(id);
        if (style == plan.section_styles.end() ||
            !pulse_matches(style->second.options.chart_pulse, source.pulse, source.revision))
            return std::unexpected(
                chart_capture_error("captured chart policy differs from its source settings"));
        auto clock = check_chart_source_range(source, plan.ticks_per_quarter);
        if (!clock)
            return std::unexpected(clock.error());
        if (auto walked = capture_chart_bars(*clock, source.revision, source.pulse, bars); !walked)
            return walked;
    }
    if (plan.performed_parts.empty())
        return {};
    return check_occurrences(capture, plan, *performed);
}

// Adds the live song to the structural check: the song must be valid, captured rhythm and guitar
// must still agree with it, and finally the clock fields must be equal. The capture goes first so
// that the song is compared only with a consistent plan.
std::expected<void, AccompanimentError> check_chart_clock_capture(const ChartMeterCapture& capture,
                                                                  const AccompanimentPlan& plan,
                                                                  const sequencer::Song& song,
                                                                  float tempo) {
    if (auto meter = capture_chart_meter(capture, plan); !meter)
        return meter;
    if (auto valid = sequencer::validate_song(song); !valid)
        return std::unexpected(AccompanimentError::from_song_error(valid.error()));
    // Bass and drum instructions change what the band plays. If the song has them but the plan
    // holds no rhythm controls, the plan would silently lose them, so it is refused below.
    const bool band_instructions =
        std::ranges::any_of(song.playback_instructions, [](const auto& instruction) {
            return instruction.lane == sequencer::InstructionLane::Bass ||
                   instruction.lane == sequencer::InstructionLane::Drums;
        });
    if (plan.rhythm_controls) {
        if (auto same = check_captured_rhythm_matches_song(*plan.rhythm_controls, song, tempo);
            !same)
            return std::unexpected(chart_capture_error(base::HeldError(std::move(same.error()))));
    } else if (band_instructions) {
        return std::unexpected(
            chart_capture_error("chart clock capture cannot discard played rhythm instructions"));
    }
    if (plan.guitar_capture)
        if (auto guitar = verify_captured_guitar_recomposition(*plan.guitar_capture, song, tempo);
            !guitar)
            return guitar;
    // Tempo is compared by its bits, with no tolerance: a value that came back from rounding as
    // 119.99999 instead of 120 counts as a different clock.
    const bool same_clock =
        std::bit_cast<std::uint32_t>(plan.tempo_bpm) == std::bit_cast<std::uint32_t>(tempo) &&
        plan.numerator == song.time_signature.numerator &&
        plan.denominator == song.time_signature.denominator &&
        plan.ticks_per_quarter == song.ticks_per_quarter &&
        plan.length_ticks == song.length_ticks &&
        sequencer::meter_points_equal(capture.meter_points, song.meter_points);
    if (!same_clock)
        return std::unexpected(
            chart_capture_error("captured chart clock differs from the current performed song"));
    return {};
}

// Builds the clock of the whole performance from the plan's opening meter and the capture's own
// meter points, counted from tick zero to the plan's length.
std::expected<sequencer::TickClock, AccompanimentError>
capture_chart_source_clock(const ChartMeterCapture& capture, const AccompanimentPlan& plan) {
    return clock_or_refusal(sequencer::build_clock({plan.numerator, plan.denominator},
                                                   plan.ticks_per_quarter, plan.length_ticks,
                                                   capture.meter_points, 0));
}

std::expected<sequencer::TickClock, AccompanimentError>
check_chart_source_range(const CapturedChartSource& source, std::uint16_t ticks_per_quarter) {
    // An empty or reversed range is refused before the subtraction below, so the clock is built
    // with a positive length.
    if (source.end <= source.start)
        return std::unexpected(chart_capture_error("invalid captured chart source range"));
    return clock_or_refusal(sequencer::build_clock(source.time_signature, ticks_per_quarter,
                                                   source.end - source.start, source.meter_points,
                                                   0));
}

// Adds to the caller's count instead of starting its own, which lets several clocks share one
// budget. A count equal to the limit is still accepted; the next bar is refused before its meter
// is prepared.
std::expected<void, AccompanimentError> capture_chart_bars(const sequencer::TickClock& clock,
                                                           std::uint32_t revision,
                                                           sequencer::StylePulse pulse,
                                                           std::uint64_t& bars) {
    sequencer::BarCursor cursor = sequencer::BarCursor::whole(clock);
    while (auto piece = cursor.next_bar_position()) {
        ++bars;
        if (bars > max_chart_capture_bars)
            return std::unexpected(
                chart_capture_error("captured chart sources exceed the bar budget"));
        const sequencer::BarPosition& at = piece->position;
        // Only success matters here: the prepared meter is dropped, and a bar whose meter,
        // grouping and pulse cannot be prepared under this revision fails the whole capture.
        auto meter = sequencer::prepare_written_meter(at.meter.numerator, at.meter.denominator,
                                                      clock.ticks_per_quarter(), at.beat_groups,
                                                      revision, pulse);
        if (!meter)
            return std::unexpected(chart_capture_error(std::move(meter.error())));
    }
    return {};
}

} // namespace arranger
