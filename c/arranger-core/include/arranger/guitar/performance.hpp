#pragma once
// The guitar part as one value: harmonic spans (one fretted chord shape each), per-string notes,
// strum gestures, rests, the captured sources it was planned from and the physical admission
// witness that proves it playable. Every guitar planner produces a GuitarPerformance and the
// independent verifier re-proves it. Also the planner's error vocabulary, its intermediate
// stroke record, the tempo ceiling at which hand timings become ticks, and the input limits
// every planner checks first.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "arranger/generate/options.hpp"
#include "arranger/style/manifest.hpp"
#include "base/error.hpp"
#include "base/ticks.hpp"
#include "fret/chord_fingering.hpp"
#include "fret/fretted_voicing.hpp"
#include "fret/material/search/entry.hpp"
#include "fret/phrase/request.hpp"
#include "harmony/note/pitch.hpp"
#include "rhythm/feel/groove.hpp"
#include "sequencer/model/song.hpp"
#include "sequencer/model/song/written_meter.hpp"
#include "sequencer/song_error.hpp"
#include "sequencer/timing/entry/clock.hpp"
#include "sequencer/timing/instructions.hpp"

namespace arranger {

using GuitarTick = std::uint64_t;

// Capacities of a performance's lists.
inline constexpr std::size_t max_guitar_meter_points = 4096;
inline constexpr std::size_t max_guitar_list_entries = 65536;
inline constexpr std::size_t max_guitar_sources = 256;
inline constexpr std::size_t max_guitar_text_bytes = 1024;
inline constexpr std::size_t max_omission_reason_bytes = 2048;

struct GuitarError {
    // Each text kind holds its own text or the lower failure it passes on under its prefix.
    struct Options {
        base::Cause<GuitarOptionsError> reason = std::string();
        friend bool operator==(const Options&, const Options&) = default;
    };
    using SongCause =
        base::Cause<sequencer::SongError, StyleError, sequencer::PlaybackInstructionError,
                    sequencer::WrittenMeterError, sequencer::TimingError, rhythm::GrooveError>;
    using CompositionCause = base::Cause<sequencer::TimingError, sequencer::WrittenMeterError,
                                         sequencer::SongError, sequencer::PlaybackInstructionError>;
    using PerformanceCause =
        base::Cause<sequencer::PlaybackInstructionError, fret::ArrangementError,
                    sequencer::TimingError, sequencer::WrittenMeterError, StyleError,
                    harmony::HarmonyError>;

    struct Song {
        SongCause text;
        friend bool operator==(const Song&, const Song&) = default;
    };
    struct Style {
        std::string style_id;
        std::string reason;
        friend bool operator==(const Style&, const Style&) = default;
    };
    struct Meter {
        std::uint8_t numerator = 0;
        std::uint8_t denominator = 0;
        friend bool operator==(const Meter&, const Meter&) = default;
    };
    struct Control {
        std::string reason;
        friend bool operator==(const Control&, const Control&) = default;
    };
    struct IncompleteControlledTemplate {
        friend bool operator==(const IncompleteControlledTemplate&,
                               const IncompleteControlledTemplate&) = default;
    };
    struct Chord {
        std::string chord_id;
        std::string chord_text;
        base::Cause<fret::VoicingSearchError, harmony::HarmonyError> reason;
        friend bool operator==(const Chord&, const Chord&) = default;
    };
    struct BoundedPreparation {
        std::string reason;
        friend bool operator==(const BoundedPreparation&, const BoundedPreparation&) = default;
    };
    struct PhysicalWitness {
        GuitarTick tick = 0;
        std::string reason;
        friend bool operator==(const PhysicalWitness&, const PhysicalWitness&) = default;
    };
    struct Performance {
        PerformanceCause text;
        friend bool operator==(const Performance&, const Performance&) = default;
    };
    /// The shared search over every span's candidate shapes found no phrase.
    struct PhraseSearch {
        fret::ArrangementError error;
        friend bool operator==(const PhraseSearch&, const PhraseSearch&) = default;
    };
    struct SourceComposition {
        CompositionCause text;
        friend bool operator==(const SourceComposition&, const SourceComposition&) = default;
    };

    std::variant<Options, Song, Style, Meter, Control, IncompleteControlledTemplate, Chord,
                 BoundedPreparation, PhysicalWitness, Performance, PhraseSearch, SourceComposition>
        value;

    [[nodiscard]] std::string message() const;
    friend bool operator==(const GuitarError&, const GuitarError&) = default;
};

template <typename T> using GuitarResult = std::expected<T, GuitarError>;

/// The display text of a guitar error ("guitar options: {}", …), for where it is shown.
[[nodiscard]] std::string fmt_guitar_error(const GuitarError& error);
/// A broken internal invariant or a foreign failure as `Performance`.
[[nodiscard]] GuitarError performance_error(GuitarError::PerformanceCause cause);
/// A song, style or timing the guitar cannot play, as `Song`.
[[nodiscard]] GuitarError guitar_song_error(GuitarError::SongCause cause);
/// Captured sources that do not compose into the performance, as `SourceComposition`.
[[nodiscard]] GuitarError source_composition_error(GuitarError::CompositionCause cause);
[[nodiscard]] GuitarError bounded_preparation_error(std::string reason);
[[nodiscard]] GuitarError physical_witness_error(GuitarTick tick, std::string reason);

/// An optional strum the planner left out, with its reason.
struct GuitarOmission {
    std::string span_id; // 1..=1024 bytes
    std::string reason;  // at most 2048 bytes
    GuitarTick tick = 0; // < the performance's length
    friend bool operator==(const GuitarOmission&, const GuitarOmission&) = default;
};

/// The left hand's move between two consecutive spans.
struct HandPreparation {
    std::uint64_t from_span = 0;
    std::uint64_t to_span = 0;
    GuitarTick release_tick = 0;
    /// Moved by the length for the pair that wraps from the last span to the first.
    GuitarTick next_onset_tick = 0;
    GuitarTick required_ticks = 0;
    std::uint8_t hand_shift_frets = 0;
    std::uint8_t changed_strings = 0;
    friend bool operator==(const HandPreparation&, const HandPreparation&) = default;
};

/// The stored physical proof of a performance, computed by the verifier.
struct AdmissionWitness {
    /// The smallest pick-recovery gap over consecutive gestures; absent with fewer than two.
    std::optional<GuitarTick> minimum_pick_slack;
    /// One per consecutive span pair with a nonzero left-hand preparation, in pair order.
    std::vector<HandPreparation> preparations;
    std::vector<GuitarOmission> omissions;
    std::uint64_t note_count = 0;
    std::uint64_t gesture_count = 0;
    std::uint32_t policy_revision = 1;
    /// BPM at which every hand timing became ticks.
    float tempo_ceiling = 0.0f;
    bool loops = false;
    friend bool operator==(const AdmissionWitness&, const AdmissionWitness&) = default;
};

/// Rest kinds.
inline constexpr std::uint8_t rest_no_chord = 0;
inline constexpr std::uint8_t rest_preparation = 1;
inline constexpr std::uint8_t rest_disabled_source = 2;
inline constexpr std::uint8_t rest_authored = 3;

struct GuitarRest {
    GuitarTick start = 0;
    GuitarTick end = 0; // exclusive
    std::uint8_t kind = rest_no_chord;
    friend bool operator==(const GuitarRest&, const GuitarRest&) = default;
};

/// A resolved comping-lane control carried by an instruction-bearing part.
struct GuitarInstruction {
    GuitarTick start = 0;
    GuitarTick end = 0;
    std::uint8_t kind = 0; // 0..=5, see the controls lane
    std::uint8_t lane = 2;
    friend bool operator==(const GuitarInstruction&, const GuitarInstruction&) = default;
};

/// chart_pulse value meaning no chart pulse.
inline constexpr std::uint8_t no_chart_pulse = 2;

struct CapturedGuitarSource {
    StyleManifest style;
    /// The style's maximum tempo.
    float tempo_ceiling = 0.0f;
    std::optional<std::string> source_id; // 1..=1024 bytes
    GuitarOptions options;
    std::uint32_t chart_pulse_revision = 0;
    /// Any value but no_chart_pulse makes the part chart-pulse.
    std::uint8_t chart_pulse = no_chart_pulse;
    /// 0 or 3 = ×1, 1 = ×0.5, 2 = ×2.
    std::uint8_t pulse_scale = 0;
    /// The guitar pattern family or strum recipe.
    std::uint8_t pattern_family = 0;
    friend bool operator==(const CapturedGuitarSource&, const CapturedGuitarSource&) = default;
};

/// One fretted chord shape over one chord event that is not N.C.
struct HarmonicSpan {
    std::string chord_id;
    std::string chord_text;
    std::vector<fret::FingerAssignment> fingering;
    std::optional<std::string> section_id;
    GuitarTick start = 0;
    GuitarTick end = 0;
    std::uint64_t source_index = 0;
    std::uint64_t candidate_count = 0;
    std::uint64_t candidate_index = 0;
    std::array<std::optional<std::uint8_t>, 6> string_pitches{};
    fret::StringFrets strings{};
    /// The barre of the shape's finger assignment, when it has one.
    std::optional<fret::Barre> candidate_value;
    bool search_bound_reached = false;
    friend bool operator==(const HarmonicSpan&, const HarmonicSpan&) = default;
};

/// A string the span strikes, with its fret (0 when open).
struct StrikeString {
    std::uint8_t string = 0;
    std::uint8_t fret = 0;
    friend bool operator==(const StrikeString&, const StrikeString&) = default;
};

/// The sounding strings of a span from the lowest string up.
[[nodiscard]] std::vector<StrikeString> strike_strings(const HarmonicSpan& span);

struct GuitarNote {
    std::string span_id;
    std::optional<std::string> section_id;
    std::uint64_t id = 0;    // its index in notes at creation
    std::uint64_t order = 0; // the same value
    GuitarTick onset = 0;
    GuitarTick end = 0;
    std::uint64_t gesture_index = 0;
    std::uint64_t span_index = 0;
    std::uint8_t direction = 0; // 0 down, 1 up
    std::uint8_t string = 0;    // 0..=5, lowest string 0
    std::uint8_t fret = 0;      // 0 for an open string
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 1; // 1..=127
    friend bool operator==(const GuitarNote&, const GuitarNote&) = default;
};

struct GuitarGesture {
    std::vector<std::uint64_t> note_ids;
    std::uint64_t index = 0;
    std::uint64_t span_index = 0;
    GuitarTick tick = 0;        // onset of its first note
    GuitarTick last_onset = 0;  // onset of its last note
    std::uint8_t direction = 0; // 0 down, 1 up
    std::uint8_t optional = 0;  // 1 for an optional turnaround
    friend bool operator==(const GuitarGesture&, const GuitarGesture&) = default;
};

struct GuitarPerformance {
    AdmissionWitness witness;
    std::vector<sequencer::MeterPoint> meter_points;
    /// Empty exactly for schema revision 1.
    std::vector<GuitarInstruction> instructions;
    std::vector<CapturedGuitarSource> sources;
    std::vector<GuitarNote> notes;
    std::vector<GuitarGesture> gestures;
    std::vector<HarmonicSpan> spans;
    std::vector<GuitarRest> rests;
    GuitarTick length = 1;
    /// 1 plain, 2 instruction-bearing, 3 chart-pulse.
    std::uint32_t schema_revision = 1;
    /// 1 recipe planning, 2 catalog planning.
    std::uint32_t policy_revision = 1;
    float tempo = 120.0f; // BPM, 20..=320
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    std::uint16_t ticks_per_quarter = 960;
    friend bool operator==(const GuitarPerformance&, const GuitarPerformance&) = default;
};

/// Stroke figures.
inline constexpr std::uint8_t figure_full_strum = 0;
inline constexpr std::uint8_t figure_treble_pair = 1;
inline constexpr std::uint8_t figure_middle_pair = 2;
inline constexpr std::uint8_t figure_single_string = 3;
inline constexpr std::uint8_t figure_bass_note = 4;

/// A planned stroke before it becomes notes; never stored in a performance.
struct Stroke {
    GuitarTick tick = 0;
    std::uint8_t figure = figure_full_strum;
    std::uint8_t figure_argument = 0;
    std::uint8_t up = 0; // struck from the highest string down
    std::uint8_t accent = 0;
    std::uint8_t fixed = 0;    // variation never moves or flips it
    std::uint8_t optional = 0; // physical admission may drop it
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

/// A no-chord event (the N.C. label and the no-chord kind); one rule with the song model's.
[[nodiscard]] inline bool is_no_chord_event(const sequencer::ChordEvent& chord) noexcept {
    return sequencer::is_no_chord_symbol(chord);
}

/// The factor a pulse-scale byte stands for: 0.5 for 1, 2.0 for 2, else 1.0.
[[nodiscard]] float pulse_scale_factor(std::uint8_t pulse_scale) noexcept;

/// A source's planning ceiling: under policy 2 its tempo ceiling capped by 320 / f (320 / f
/// alone when the ceiling is not a number), under policy 1 the ceiling itself.
[[nodiscard]] float source_tempo_ceiling(const CapturedGuitarSource& source,
                                         std::uint32_t policy_revision) noexcept;

/// The tempo at which the whole performance plans its hand timings: the song tempo without
/// sources, else the least source ceiling (a NaN never wins).
[[nodiscard]] float physical_tempo_ceiling(const GuitarPerformance& performance) noexcept;

/// ceil(ms × ceiling × ticks_per_quarter / 60000) in double precision, saturating; negative or
/// NaN gives 0.
[[nodiscard]] GuitarTick guitar_ms_to_ticks(double ms, float ceiling,
                                            std::uint16_t ticks_per_quarter) noexcept;

/// BoundedPreparation unless the song's collections and identity texts fit the limits every
/// guitar operation assumes before it reads a song.
[[nodiscard]] std::expected<void, GuitarError>
check_song_input_capacity(const sequencer::Song& song);

/// The checks every guitar planner makes before it reads its inputs, in this order: the song's
/// capacity, the song, the style, and the options, which it returns validated.
[[nodiscard]] std::expected<GuitarOptions, GuitarError>
check_guitar_inputs(const sequencer::Song& song, const StyleManifest& style,
                    const GuitarOptions& options);

} // namespace arranger
