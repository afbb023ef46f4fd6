#pragma once
// The catalogue bass admission: proves that a bassist can play a catalogue bass line at the
// style's fastest tempo and keep playing the very same notes at the song's own tempo. The line
// is fingered at the fastest tempo first; the active line then follows the notes and pitches that
// fingering chose, is fingered at its own tempo and must keep the written contour. Pure.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "arranger/playability/fretboard/solving.hpp"
#include "arranger/records/notes.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// The hand material a caller hands in. The technique stored in either hand is never read.
struct BassHandSettings {
    /// Longest cut of the released fingering attempt.
    std::uint16_t phrase_release_ms = 0;
    /// The hand of the Finger and Pick families.
    BassHandOptions electric_hand;
    /// The hand of the Acoustic family.
    BassHandOptions acoustic_hand;
    std::uint8_t retained_gate_percent = 100;
    friend bool operator==(const BassHandSettings&, const BassHandSettings&) = default;
};

/// The settings of the catalogue realisation, the chart composition and the band's played bass
/// instructions: released attempts allowed, octave substitution on.
[[nodiscard]] BassHandSettings catalog_bass_hand_settings();
/// The settings of the section arrangement: no release, octave substitution off.
[[nodiscard]] BassHandSettings section_bass_hand_settings();

/// What a successful admission returns: the fingering of the admitted active part, counted in
/// the caller's active numbering, and the hand it was solved with (octave substitution clear).
struct BassReachabilityWitness {
    BassFingering fingering;
    BassHandOptions hand;
    friend bool operator==(const BassReachabilityWitness&,
                           const BassReachabilityWitness&) = default;
};

struct BassAdmissionError {
    struct TechniqueMix {
        friend bool operator==(const TechniqueMix&, const TechniqueMix&) = default;
    };
    struct ReferenceChanged {
        std::uint64_t index = 0;
        friend bool operator==(const ReferenceChanged&, const ReferenceChanged&) = default;
    };
    /// The first active note the active-tempo fingering left out, in the caller's numbering;
    /// not shown, but it tells callers which note to repair.
    struct NoteRemoved {
        std::uint64_t index = 0;
        friend bool operator==(const NoteRemoved&, const NoteRemoved&) = default;
    };
    struct Contour {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        std::string retained_motion;
        std::uint8_t proposed_interval = 0;
        std::optional<FretboardError> retry;
        friend bool operator==(const Contour&, const Contour&) = default;
    };
    struct Unreachable {
        FretboardError reason;
        BassTechnique technique = BassTechnique::Fingerstyle;
        BassInstrumentFamily family = BassInstrumentFamily::Finger;
        friend bool operator==(const Unreachable&, const Unreachable&) = default;
    };

    std::variant<TechniqueMix, ReferenceChanged, NoteRemoved, Contour, Unreachable> value;

    [[nodiscard]] std::string message() const;
    [[nodiscard]] std::string debug_text() const;
    friend bool operator==(const BassAdmissionError&, const BassAdmissionError&) = default;
};

/// A style whose bass part the admission refuses, as composition reports it: the style, whether
/// the chart's composition asked (else a section's realisation), and the admission's error.
struct StyleBassAdmissionError {
    std::string style_id;
    bool chart = false;
    BassAdmissionError error;

    [[nodiscard]] std::string message() const;
    friend bool operator==(const StyleBassAdmissionError&,
                           const StyleBassAdmissionError&) = default;
};

/// The planning tempo text of an Unreachable admission.
inline constexpr std::string_view planning_tempo_text =
    "maximum planning tempo must cover the active clock and be at most 320 BPM";

/// Every field but the gate length is equal: a reference may differ from the part it proves
/// only in how long its notes sound.
[[nodiscard]] bool same_written_note(const BassNote& a, const BassNote& b);

/// The hand model of a family (absent for Synth), its technique chosen from the notes.
[[nodiscard]] std::expected<std::optional<BassHandOptions>, BassAdmissionError>
select_bass_hand_model(BassInstrumentFamily family, const std::vector<BassNote>& notes,
                       const BassHandSettings& settings);

/// A violation of the written contour: the retained-motion text, the two input indices and the
/// performed interval.
struct BassMotionViolation {
    std::string_view retained_motion;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint8_t proposed_interval = 0;
    friend bool operator==(const BassMotionViolation&, const BassMotionViolation&) = default;
};

/// The first pair of performed notes that breaks the written contour, or absent.
[[nodiscard]] std::optional<BassMotionViolation>
check_written_bass_motion(const std::vector<BassNote>& written,
                          const std::vector<BassNote>& performed, const BassFingering& fingering);

using PlanningFingering = std::pair<BassFingering, BassHandOptions>;

/// Fingers the notes at the planning tempo, which must cover `tempo`, the tempo the song is
/// composed at: exact, then octave-displaced (only with Legato or Sustain notes), then released.
/// On success `notes` is replaced by the notes as played; absent when the family has no hand
/// model.
[[nodiscard]] std::expected<std::optional<PlanningFingering>, BassAdmissionError>
solve_planning_tempo_fingering(const sequencer::Song& song, float tempo,
                               BassInstrumentFamily family, std::vector<BassNote>& notes,
                               const BassHandSettings& settings, float planning_tempo);

/// Admits the active part, composed at `tempo`, against the reference at the planning tempo,
/// which must cover `tempo`; the active part is then fingered at `tempo`. On success the active
/// part becomes its fingered form; absent when the family has no hand model. On error nothing
/// changes.
[[nodiscard]] std::expected<std::optional<BassReachabilityWitness>, BassAdmissionError>
admit_catalog_bass_reachability(const sequencer::Song& song, float tempo,
                                BassInstrumentFamily family, std::vector<BassNote>& active,
                                const std::vector<BassNote>& reference, float planning_tempo,
                                const BassHandSettings& settings);

} // namespace arranger
