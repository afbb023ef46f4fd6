#pragma once
// The records every bass line generator shares: the line's mode and options, the chart of
// sections and loose chord spans it reads, and the notes it writes.
//
// The generators work in seconds on a chord chart; turning their notes into ticks is the bass
// part's business.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arranger/records/notes.hpp"
#include "fret/tuning/tuning.hpp"
#include "rhythm/feel/groove.hpp"

namespace arranger {

/// The bass line style. Modes 0 to 6 run the line sections (mode 3 adds connecting notes,
/// mode 6 lays its cells on the meter grid); mode 7 is the walking bass.
enum class BassLineMode : std::uint8_t {
    neutral = 0,
    rock_eighth_drive = 1,
    funk_octave_ghost = 2,
    walking_jazz = 3,
    metal_low_pedal = 4,
    pop_pocket = 5,
    country_two_beat = 6,
    jazz_walking = 7,
};

/// Everything a generator needs besides the chart; read, never changed.
struct BassLineOptions {
    fret::Tuning tuning = fret::standard_bass_tuning(); ///< open strings, lowest first
    std::vector<float> beat_times; ///< a beat map in seconds; empty for a constant tempo
    std::optional<float> tempo_bpm;
    /// None: the line keeps its own swing. A swing whose ratio is not finite in 1..=3 makes
    /// every generator fail with "invalid bass timing".
    std::optional<rhythm::GrooveFeel> groove;
    /// 1..=256: most cells one chord span may receive (0 counts as 1; above 256 the pattern
    /// modes fail with "invalid bass timing").
    std::uint64_t max_slots = 32;
    float start_offset = 0.0f; ///< seconds of the clock's beat 0
    float swing = 0.0f;        ///< 0..=0.45, the line's own swing as a fraction of a slot
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    /// Cells per beat (at least 1); for the walking bass a switch: nonzero walks on every beat,
    /// zero on every second beat.
    std::uint8_t subdivision = 1;
    float intensity = 0.85f; ///< velocity scale, 0..=1.25
    bool prefer_low_strings = true;
    bool allow_open_strings = true;
    BassLineMode mode = BassLineMode::neutral;
    std::uint8_t max_fret = 12; ///< highest fret searched for positions
};

// One chord of the chart is a ChordSpan (notes.hpp): the chord as written in `label`, its
// times in `start_seconds` and `end_seconds`.

/// The role byte of spans that lie in no section.
inline constexpr std::uint8_t loose_span_role = 10;

/// One song section that holds chords.
struct LineSection {
    std::string label;
    std::vector<ChordSpan> spans; ///< chart order
    std::uint8_t role = loose_span_role;
};

/// The generators' input.
struct BassLineChart {
    std::vector<LineSection> sections;  ///< song order
    std::vector<ChordSpan> loose_spans; ///< chords in no section
};

/// One note of a bass line. The pitch is position.pitch.midi.
struct LineNote {
    fret::FretPosition position;
    float start = 0.0f; ///< seconds; start < end
    float end = 0.0f;
    float velocity = 0.0f; ///< 0..=1
    bool accent = false;
    BassStepKind role = BassStepKind::Root;
    BassArticulation articulation = BassArticulation::Finger;
    /// The section the note was written for: its label (none outside the sections) and its role
    /// byte (loose_span_role outside the sections).
    std::optional<std::string> section_label;
    std::uint8_t groove_role = loose_span_role;

    friend bool operator==(const LineNote&, const LineNote&) = default;
};

} // namespace arranger
