#pragma once
// The bass fingering solver: proves that a monophonic bass line can be played by one fretting
// hand and one plucking hand on a four-string bass, and says how (string, fret, hand position,
// plucking finger per note). It may drop optional notes, move notes by octaves and cut notes
// short so that the fretting hand can shift in time. A layered minimum-cost path search, one
// layer per kept note; pure and single-threaded.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "arranger/records/notes.hpp"
#include "base/error.hpp"
#include "base/ticks.hpp"
#include "fret/tuning/tuning.hpp"
#include "sequencer/model/song.hpp"
#include "sequencer/song_error.hpp"

namespace arranger {

enum class BassTechnique : std::uint8_t {
    Fingerstyle = 0,
    AlternatePick = 1,
};
/// The text form: "Fingerstyle", "AlternatePick".
[[nodiscard]] std::string_view debug_name(BassTechnique technique);

/// The hand model of one bass instrument family.
struct BassHandOptions {
    /// Between two attacks by different plucking fingers (strokes). 1..=1000.
    std::uint16_t attack_ms = 0;
    /// Between two attacks by the same finger (stroke). attack_ms..=2 x attack_ms.
    std::uint16_t repeat_ms = 0;
    /// Extra time per string crossed between two attacks. 0..=250.
    std::uint16_t crossing_ms = 0;
    /// Time the fretting hand needs per hand position moved. 1..=1000.
    std::uint16_t shift_ms_per_fret = 0;
    /// Frets covered by the hand at one position. 1..=4.
    std::uint8_t hand_width = 0;
    /// Largest interval between consecutive fingered notes. 1..=24.
    std::uint8_t leap_semitones = 0;
    BassTechnique technique = BassTechnique::Fingerstyle;
    /// Whether a note may sound an octave (or two) away from its written pitch.
    bool octave_substitution = false;
    friend bool operator==(const BassHandOptions&, const BassHandOptions&) = default;
};

/// How far fretted notes may be cut short so the hand can shift, and whether the written
/// contour must be kept.
struct PhraseRelease {
    /// The longest cut, 0..=1000 ms.
    std::uint16_t release_ms = 0;
    /// The share of a cut note's length that must remain, 1..=100.
    std::uint8_t retained_gate_percent = 100;
    /// Approach notes resolve by step, passing motion stays bounded, written octaves stay
    /// octaves.
    bool contour_rules = false;
    friend bool operator==(const PhraseRelease&, const PhraseRelease&) = default;
};

/// One way to play one note.
struct FretCandidate {
    bool fretted = false;
    /// (fret + 1 - hand_position) mod 256: 1..=hand_width for fretted notes; meaningless for
    /// open strings.
    std::uint8_t finger = 0;
    /// 0 or 1 under Fingerstyle, 2 or 3 (the stroke directions) under AlternatePick.
    std::uint8_t plucking_finger = 0;
    std::uint8_t midi = 0;          ///< 28..=55
    std::uint8_t string = 0;        ///< 1-based, 1 = the low E string
    std::uint8_t fret = 0;          ///< 0..=12, 0 = open
    std::uint8_t hand_position = 0; ///< 1..=12, the fret under the index finger
    friend bool operator==(const FretCandidate&, const FretCandidate&) = default;
};

/// One fingered note of the result.
struct BassPlacement {
    std::uint64_t event_index = 0; ///< index in the caller's input list
    std::uint64_t note_index = 0;  ///< index in the rewritten list
    base::Tick tick = 0;
    FretCandidate candidate;
    friend bool operator==(const BassPlacement&, const BassPlacement&) = default;
};

/// A note cut short so that the hand could shift: input index and ticks cut.
struct ShortenedEvent {
    std::uint64_t event_index = 0;
    base::Tick ticks = 0;
    friend bool operator==(const ShortenedEvent&, const ShortenedEvent&) = default;
};

struct BassFingering {
    /// One per kept note, in time order.
    std::vector<BassPlacement> placements;
    /// Input indices of the notes left out, ascending.
    std::vector<std::uint64_t> dropped_events;
    /// Input indices of the notes played at another octave, in time order.
    std::vector<std::uint64_t> repitched_events;
    /// Notes cut for a hand shift, in time order.
    std::vector<ShortenedEvent> shortened_events;
    /// How often the hand position changes between consecutive placements.
    std::uint64_t position_shifts = 0;
    friend bool operator==(const BassFingering&, const BassFingering&) = default;
};

/// Largest number of notes one call fingers.
inline constexpr std::size_t max_fingering_events = 16384;

struct FretboardError {
    /// A policy value is out of range.
    struct InvalidOptions {
        std::string_view text;
        friend bool operator==(const InvalidOptions&, const InvalidOptions&) = default;
    };
    /// The song or the note timing is invalid: its own text, or the song's failure.
    struct InvalidTimeline {
        base::Cause<sequencer::SongError> text;
        friend bool operator==(const InvalidTimeline&, const InvalidTimeline&) = default;
    };
    struct TooManyEvents {
        friend bool operator==(const TooManyEvents&, const TooManyEvents&) = default;
    };
    struct UnsupportedPitch {
        std::uint64_t index = 0;
        friend bool operator==(const UnsupportedPitch&, const UnsupportedPitch&) = default;
    };
    struct UnsupportedArticulation {
        std::uint64_t index = 0;
        BassArticulation articulation = BassArticulation::Finger;
        BassTechnique mode = BassTechnique::Fingerstyle;
        friend bool operator==(const UnsupportedArticulation&,
                               const UnsupportedArticulation&) = default;
    };
    struct RequiredNoteUnreachable {
        std::uint64_t index = 0;
        base::Tick start_tick = 0;
        friend bool operator==(const RequiredNoteUnreachable&,
                               const RequiredNoteUnreachable&) = default;
    };

    std::variant<InvalidOptions, InvalidTimeline, TooManyEvents, UnsupportedPitch,
                 UnsupportedArticulation, RequiredNoteUnreachable>
        value;

    [[nodiscard]] std::string message() const;
    /// Variant and field names: "UnsupportedPitch { index: 3 }".
    [[nodiscard]] std::string debug_text() const;
    friend bool operator==(const FretboardError&, const FretboardError&) = default;
};

/// The display text of a fretboard error.
[[nodiscard]] std::string fmt_fretboard_error(const FretboardError& error);

/// The options unchanged, or InvalidOptions naming every bound of the hand model.
[[nodiscard]] std::expected<BassHandOptions, FretboardError>
validate_hand_options(const BassHandOptions& options);

/// The ways to play one pitch class on the tuning (frets 0..=12, MIDI 28..=55), ordered by
/// position (string lowest first, then fret), then hand position, then plucking finger.
[[nodiscard]] std::vector<FretCandidate> bass_fret_candidates(const BassHandOptions& options,
                                                              const fret::Tuning& tuning,
                                                              std::uint8_t pitch_class);

/// Fingers the notes at the tempo ceiling, which must cover `tempo`, the tempo the song is
/// composed at. On success `notes` is replaced by the notes as played (dropped notes removed,
/// pitches and lengths adjusted); on failure it is untouched.
[[nodiscard]] std::expected<BassFingering, FretboardError>
solve_bass_fingering(const BassHandOptions& options, const sequencer::Song& song, float tempo,
                     std::vector<BassNote>& notes, PhraseRelease release, float tempo_ceiling);

/// solve_bass_fingering with the given release and the contour rules on.
[[nodiscard]] std::expected<BassFingering, FretboardError>
solve_bass_fingering_with_release(const BassHandOptions& options, const sequencer::Song& song,
                                  float tempo, std::vector<BassNote>& notes,
                                  std::uint16_t release_ms, std::uint8_t retained_gate_percent,
                                  float tempo_ceiling);

} // namespace arranger
