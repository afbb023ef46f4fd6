#pragma once
// The chart meter capture of a plan: the performed song's meter map and every chart source's
// clock and pulse policy, so that a stored plan of chart sources can be checked without
// composing again. Every occurrence must map onto its source with the same meters, grouping
// and phase; the occurrences must tile the performance; every bar must stay playable.

#include <cstdint>
#include <expected>
#include <map>
#include <string>

#include "arranger/band/plan.hpp"
#include "sequencer/model/song.hpp"
#include "sequencer/timing/entry/clock.hpp"

namespace arranger {

/// Most meter points of a capture and its sources together, and most bars one check walks.
inline constexpr std::uint64_t max_chart_capture_points = 65536;
inline constexpr std::uint64_t max_chart_capture_bars = 65536;

/// InvalidOptions with the text or the lower failure.
[[nodiscard]] AccompanimentError chart_capture_error(AccompanimentError::Cause cause);

/// A copy of the plan at schema 6 holding the song's meter map and the sources, checked
/// against the song composed at `tempo` (BPM). The given plan is never changed.
[[nodiscard]] std::expected<AccompanimentPlan, AccompanimentError>
attach_chart_capture(const AccompanimentPlan& plan, const sequencer::Song& song, float tempo,
                     const std::map<std::string, CapturedChartSource>& sources);

/// The capture's consistency, or, without one, that nothing asks for a chart pulse.
[[nodiscard]] std::expected<void, AccompanimentError>
validate_chart_pulse_capture(const AccompanimentPlan& plan);

/// The full consistency check of a capture against its plan.
[[nodiscard]] std::expected<void, AccompanimentError>
capture_chart_meter(const ChartMeterCapture& capture, const AccompanimentPlan& plan);

/// capture_chart_meter, and plan, capture and the current performed song, composed at `tempo`
/// (BPM), agree.
[[nodiscard]] std::expected<void, AccompanimentError>
check_chart_clock_capture(const ChartMeterCapture& capture, const AccompanimentPlan& plan,
                          const sequencer::Song& song, float tempo);

/// The clock of the performed song the plan was captured on.
[[nodiscard]] std::expected<sequencer::TickClock, AccompanimentError>
capture_chart_source_clock(const ChartMeterCapture& capture, const AccompanimentPlan& plan);

/// The clock of one captured source, from tick 0 to its length.
[[nodiscard]] std::expected<sequencer::TickClock, AccompanimentError>
check_chart_source_range(const CapturedChartSource& source, std::uint16_t ticks_per_quarter);

/// Every bar of the clock is playable under the pulse policy; `bars` counts the bars walked
/// by all calls of one check.
[[nodiscard]] std::expected<void, AccompanimentError>
capture_chart_bars(const sequencer::TickClock& clock, std::uint32_t revision,
                   sequencer::StylePulse pulse, std::uint64_t& bars);

} // namespace arranger
