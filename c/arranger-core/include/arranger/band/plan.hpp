#pragma once
// The accompaniment plan: the one record that carries a generated accompaniment through every
// stage of composition, its schema versions and the helpers that read or reset it. The plan's
// contract is checked by validate_accompaniment_plan (band/validation/plan.hpp), which is built
// on this record and on everything its captures need.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arranger/band/rhythm_controls/types.hpp"
#include "arranger/generate/options.hpp"
#include "arranger/guitar/sources.hpp"
#include "arranger/keys/projection.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/records/notes.hpp"
#include "arranger/records/style_id.hpp"
#include "arranger/style/manifest.hpp"
#include "base/ticks.hpp"
#include "sequencer/model/sequence.hpp"
#include "sequencer/model/song/written_meter.hpp"
#include "sequencer/timing/instructions.hpp"

namespace arranger {

/// The schema version the uniform generator writes.
inline constexpr std::uint32_t uniform_plan_schema = 1;
/// Plans with section sources or sampled seed locks.
inline constexpr std::uint32_t section_source_schema = 4;
/// Most entries of a plan's section maps and seed locks.
inline constexpr std::size_t max_plan_sections = 512;

/// A (bass seed, drum seed) pair.
using SectionSeeds = std::pair<std::uint64_t, std::uint64_t>;

/// The seeds a plan's tracks were drawn with, so that a locked track can be drawn again from
/// the same seed.
struct SampledSeedLocks {
    /// Plan-wide: variation seed + bass offset, variation seed + drum offset.
    std::uint64_t bass_seed = 0;
    std::uint64_t drum_seed = 0;
    /// Per source section id.
    std::map<std::string, SectionSeeds> section_seeds;
    /// Always 1.
    std::uint32_t revision = 1;

    friend bool operator==(const SampledSeedLocks&, const SampledSeedLocks&) = default;
};

/// The style, manifest copy and options one section (or the whole band) is composed with.
struct SectionStyle {
    /// Not yet parsed as a style id.
    std::string style_id;
    /// Absent: the built-in registry's manifest of the id.
    std::optional<StyleManifest> manifest;
    GenerationOptions options;

    friend bool operator==(const SectionStyle&, const SectionStyle&) = default;
};

/// The source clock one chart source was composed on, relative to its start.
struct CapturedChartSource {
    std::vector<sequencer::MeterPoint> meter_points;
    /// The chart-meter revision of the source's pulse policy.
    std::uint32_t revision = sequencer::written_meter_revision;
    sequencer::StylePulse pulse = sequencer::StylePulse::EvenEighths;
    /// The range on the source song; end > start.
    base::Tick start = 0;
    base::Tick end = 0;
    /// The meter at the source's start.
    sequencer::TimeSignature time_signature{4, 4};

    friend bool operator==(const CapturedChartSource&, const CapturedChartSource&) = default;
};

/// What makes a plan of chart sources checkable without composing again: the performed song's
/// meter map and every source's clock and pulse policy.
struct ChartMeterCapture {
    std::vector<sequencer::MeterPoint> meter_points;
    /// By source id in byte order; at most 512.
    std::map<std::string, CapturedChartSource> sources;
    /// Always 1.
    std::uint32_t revision = 1;

    friend bool operator==(const ChartMeterCapture&, const ChartMeterCapture&) = default;
};

/// The schema version of plans with performed rhythm controls.
inline constexpr std::uint32_t rhythm_controls_schema = 5;
/// The schema version of plans with a chart meter capture.
inline constexpr std::uint32_t chart_capture_schema = 6;
/// The schema version a plan carries while it holds a keyboard capture.
inline constexpr std::uint32_t keyboard_capture_schema = 7;

struct AccompanimentPlan {
    std::optional<SampledSeedLocks> sampled_seed_locks;
    /// The performed section occurrences the plan covers; empty for a uniform plan.
    std::vector<sequencer::PerformedPart> performed_parts;
    /// On the plan's timeline.
    std::vector<BassNote> bass;
    std::vector<DrumHit> drums;
    /// Shown with the result (omitted chords, silent sections).
    std::vector<std::string> notices;
    std::optional<ChartMeterCapture> chart_capture;
    std::optional<StyleId> style_id;
    /// The captured manifest, a full copy.
    std::optional<StyleManifest> manifest;
    /// Marker of a catalogue-style performance, revision 1..=3.
    std::optional<std::uint32_t> sampled_performance;
    /// The validated options the plan was made with.
    GenerationOptions options;
    /// By section id in byte order.
    std::map<std::string, SectionStyle> section_styles;
    /// Per section id: the sampled performance law 0..=3.
    std::map<std::string, std::uint32_t> section_performance_laws;
    base::Tick length_ticks = 0;
    std::optional<TimbreProfile> timbre;
    /// The performed rhythm controls, with the capture they were made from.
    std::optional<RhythmControls> rhythm_controls;
    /// The band guitar with the canonical sources and segments it was composed from.
    std::optional<CapturedGuitar> guitar_capture;
    /// The keys part; it keeps the schema version the plan had before it was stored.
    std::optional<KeyboardCapture> keyboard_capture;
    std::uint32_t schema_version = uniform_plan_schema;
    // The captured clock: the clock of the song the parts were made for.
    float tempo_bpm = 120.0f;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    std::uint16_t ticks_per_quarter = 960;
    /// The captured style's family byte.
    std::uint8_t style_family = 0;

    friend bool operator==(const AccompanimentPlan&, const AccompanimentPlan&) = default;
};

/// The version the plan's captures are judged by: the one saved in the keyboard capture when the
/// plan holds one, else the plan's own.
[[nodiscard]] std::uint32_t effective_schema_version(const AccompanimentPlan& plan);

/// The performed parts as keyboard segments: source key = section id, windows = the spans,
/// value = the occurrence (saturated).
[[nodiscard]] std::vector<SourceSegment>
keyboard_segments(const std::vector<sequencer::PerformedPart>& parts);

/// False without a guitar capture; else whether its segments differ from the keyboard's in count
/// or in any id or window.
[[nodiscard]] bool guitar_capture_differs(const std::optional<CapturedGuitar>& guitar,
                                          const KeyboardCapture& keyboard);

/// Whether the test holds for the options of some section style.
[[nodiscard]] bool any_section_options(const AccompanimentPlan& plan,
                                       bool (*test)(const GenerationOptions&));

/// Sampled seed locks present, or a slow-practice revision in the options or a section style.
[[nodiscard]] bool plan_has_section_sources(const AccompanimentPlan& plan);

/// Takes out a keyboard capture (restoring the schema version saved in it) and switches the
/// keyboard off in a working plan: in its options and every section style's.
void reset_plan_section_flags(AccompanimentPlan& plan);

/// The (bass, drum) seeds of a section: its section style's options (else the plan's) seeds,
/// unless the plan's seed locks record the section.
[[nodiscard]] SectionSeeds lookup_section_seeds(const AccompanimentPlan& plan,
                                                const std::string& section_id);

/// The seeds an options record draws its bass and drums from (wrapping addition).
[[nodiscard]] SectionSeeds option_seeds(const GenerationOptions& options);

} // namespace arranger
