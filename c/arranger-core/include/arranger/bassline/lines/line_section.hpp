#pragma once
// The operations of one line section (the bass line over one chord span in modes 0 to 6): the
// mode patterns and their expansion into cells, the meter grid of the two-beat mode, the feel
// clock, fret-position scoring and the shaping of one cell into a note.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "arranger/bassline/line_records.hpp"
#include "harmony/note/pitch.hpp"
#include "rhythm/clock/beats.hpp"

namespace arranger {

/// One step of a mode's pattern; rows are used cyclically.
struct LinePatternRow {
    float velocity = 0.0f; ///< before scaling by the line's intensity
    float gate = 0.0f;     ///< sounding fraction of the slot
    BassStepKind role = BassStepKind::Root;
    BassArticulation articulation = BassArticulation::Finger;
    bool accent = false;
};

/// The pattern of a mode; empty for the walking mode, which has none.
[[nodiscard]] std::span<const LinePatternRow> line_pattern_rows(BassLineMode mode);

/// One note-to-be of a span.
struct LineCell {
    float start = 0.0f;
    float end = 0.0f;
    float velocity = 0.0f;
    float gate = 0.0f;
    BassStepKind role = BassStepKind::Root;
    BassArticulation articulation = BassArticulation::Finger;
    bool accent = false;
    friend bool operator==(const LineCell&, const LineCell&) = default;
};

/// One cell per slot index in [first_slot, end_slot), from rows[index mod row count].
[[nodiscard]] std::vector<LineCell> expand_line_pattern(std::span<const LinePatternRow> rows,
                                                        float span_start, float span_end,
                                                        float slot_length, std::size_t first_slot,
                                                        std::size_t end_slot);

/// The two-beat mode's cells: one per one or two meter pulses of every bar the span touches.
[[nodiscard]] std::expected<std::vector<LineCell>, BassLineError>
plan_line_section_grid(const BassLineOptions& options, float span_start, float span_end);

/// The line's clock: constant tempo when the options carry one, else their beat map.
[[nodiscard]] std::expected<rhythm::BeatClock, BassLineError>
section_feel_clock(const BassLineOptions& options);

/// A straight time moved by a groove feel on the options' meter; compound meters come back
/// unchanged.
[[nodiscard]] std::expected<float, BassLineError> apply_feel_to_time(const rhythm::BeatClock& clock,
                                                                     const BassLineOptions& options,
                                                                     rhythm::GrooveFeel feel,
                                                                     float time);

/// How a fret position is measured: its distance from a target pitch, or its height above the
/// lowest open string.
enum class BassPositionMetric : std::uint8_t { Distance, Height };

/// Lower is better: 0.12 per fret plus the metric, with the options' string preferences.
[[nodiscard]] float score_bass_position(const fret::FretPosition& position,
                                        BassPositionMetric metric, std::int16_t target,
                                        const BassLineOptions& options);

[[nodiscard]] std::expected<fret::FretPosition, BassLineError>
nearest_bass_position(std::uint8_t pitch_class, const BassLineOptions& options,
                      BassPositionMetric metric, std::int16_t target);

/// One cell as a note over the span's chord, placed near the span's anchor position.
[[nodiscard]] std::expected<LineNote, BassLineError>
shape_line_section_notes(const harmony::ChordSymbol& chord, const fret::FretPosition& anchor,
                         float velocity, BassStepKind role, BassArticulation articulation,
                         bool accent, const BassLineOptions& options, float start, float end);

} // namespace arranger
