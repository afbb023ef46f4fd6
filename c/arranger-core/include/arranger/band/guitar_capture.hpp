#pragma once
// The band guitar: every source section of a performance is planned once (or, under a guitar
// lock, taken unchanged from the previous plan after proving nothing it rests on has changed),
// the section parts are joined along the performed order and stored in the plan with the
// sources they came from. Every failure is a BandError, as composition refuses with it.

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "arranger/band/band_error.hpp"
#include "arranger/band/plan.hpp"
#include "arranger/band/section_arrangement/plan.hpp"
#include "sequencer/model/sequence.hpp"

namespace arranger {

/// Most notes of all captured guitar sources together.
inline constexpr std::uint64_t band_guitar_note_budget = 65536;

/// check_guitar_lock's answers: guitar work is needed, or the plan goes on without it.
struct GuitarCaptureNeeded {};
struct KeepWithoutGuitar {
    AccompanimentPlan plan;
};
using GuitarLockDecision = std::variant<GuitarCaptureNeeded, KeepWithoutGuitar>;

/// Whether guitar work is needed; a guitar lock with no guitar anywhere is refused.
[[nodiscard]] std::expected<GuitarLockDecision, BandError>
check_guitar_lock(const sequencer::CompiledPerformance& performed, const SectionStyle& band,
                  const BandSettings& sections, const AccompanimentPlan* previous,
                  AccompanimentPlan plan);

/// Every source section of the performance captured once, keyed by section id, each clocked at
/// `tempo` (BPM), the tempo the band is composed at.
[[nodiscard]] std::expected<CanonicalSourceMap, BandError>
capture_band_guitar(const sequencer::Song& song, float tempo,
                    const sequencer::CompiledPerformance& performed, const SectionStyle& band,
                    const BandSettings& sections, bool guitar_controls,
                    const AccompanimentPlan* previous);

/// The catalog guitar of a chart-pulse source planned at `tempo` (BPM); a comping lane with more
/// than silences is projected first.
[[nodiscard]] GuitarResult<GuitarPerformance>
plan_captured_guitar(const sequencer::Song& source, float tempo, const StyleManifest& style,
                     std::uint8_t pulse_scale, const GuitarOptions& configuration,
                     std::uint32_t chart_pulse_revision, std::uint8_t chart_pulse);

/// The section ids among `sections` whose options lock the guitar.
[[nodiscard]] std::set<std::string> locked_guitar_sections(const CanonicalSourceMap& sections,
                                                           const BandSettings& settings,
                                                           const SectionStyle& band);

/// The performed parts as guitar segments: source key = section id, windows = the spans.
[[nodiscard]] std::vector<SourceSegment>
performed_guitar_segments(const std::vector<sequencer::PerformedPart>& parts);

/// Whether the song has a playback instruction on the comping lane.
[[nodiscard]] bool has_guitar_controls(const sequencer::Song& song);

/// The captured sources joined along the performance at `tempo` (BPM) and stored in the plan,
/// its seed locks derived and the whole plan validated.
[[nodiscard]] std::expected<AccompanimentPlan, BandError>
finish_band_guitar(const sequencer::CompiledPerformance& performed, float tempo,
                   const SectionStyle& band, const BandSettings& sections, bool guitar_controls,
                   CanonicalSourceMap sources, const AccompanimentPlan* previous,
                   AccompanimentPlan plan);

} // namespace arranger
