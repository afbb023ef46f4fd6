#pragma once
// The playable result of one take for one instrument role: notes on the score's clock, the
// note, pedal and cut events in playing order, the chart's chord labels, the guitar's shapes
// and a sustain-pedal timeline. Immutable once finished: a change copies it and finishes the
// copy again.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/ticks.hpp"
#include "player/model/role.hpp"

namespace player {

using base::Tick;

struct ScoreNote {
    std::optional<Tick> release; // bass: where the fingering lets go early
    Tick start = 0;
    Tick end = 0;                     // after finishing, above start
    std::optional<std::uint8_t> fret; // bass and guitar
    std::optional<std::uint8_t> lift; // guitar: 3..=6 for some notes
    std::uint8_t pitch = 0;           // MIDI; drums: the percussion note
    std::uint8_t velocity = 0;        // 1..=127
    std::uint8_t lane = 0;            // bass/guitar string, keys hand, drums = pitch
    std::uint8_t take = 0;            // recorded take: 0..=2 bass/guitar, 0..=3 drums, 0 keys
    friend bool operator==(const ScoreNote&, const ScoreNote&) = default;
};

/// Ordered by this value at equal ticks: pedal release, note-offs, cuts, note-ons, pedal press.
enum class ScoreEventKind : std::uint8_t {
    PedalUp = 0,
    NoteOff = 1,
    Cut = 2, // everything sounding stops: the start of a keys rest
    NoteOn = 3,
    PedalDown = 4,
};

struct ScoreEvent {
    ScoreEventKind kind = ScoreEventKind::PedalUp;
    std::optional<std::size_t> note; // index into notes, for note events
    Tick tick = 0;
    friend bool operator==(const ScoreEvent&, const ScoreEvent&) = default;
};

struct ScoreChord {
    std::string label;
    Tick start = 0;
    Tick end = 0; // start + length, saturating
    friend bool operator==(const ScoreChord&, const ScoreChord&) = default;
};

struct StringState {
    bool fretted = false;
    std::uint8_t fret = 0; // 0 when not fretted
    friend bool operator==(const StringState&, const StringState&) = default;
};

struct GuitarShape {
    Tick start = 0;
    Tick end = 0;
    std::array<StringState, 6> strings{};       // lowest string first
    std::array<std::uint8_t, 6> open_pitches{}; // open pitch + capo, saturating at 255
    friend bool operator==(const GuitarShape&, const GuitarShape&) = default;
};

struct PedalMark {
    Tick tick = 0;
    bool down = false;
    friend bool operator==(const PedalMark&, const PedalMark&) = default;
};

struct PreparedScore {
    std::vector<ScoreNote> notes;    // sorted by (start, lane, pitch) once finished
    std::vector<ScoreEvent> events;  // sorted by (tick, kind, note index) once finished
    std::vector<ScoreChord> chords;  // one per chord event of the take's song
    std::vector<GuitarShape> shapes; // guitar only, by start
    std::vector<PedalMark> pedal;    // rebuilt from the events by finishing
    Tick length = 1;                 // never 0
    Tick longest_note = 0;           // largest end − start
    float tempo = 120.0f;            // BPM, finite and > 0
    std::uint16_t ticks_per_quarter = 960;
    PartRole role = PartRole::Bass;
    friend bool operator==(const PreparedScore&, const PreparedScore&) = default;
};

/// A failure of finishing: "Invalid note on the performance clock" or "Invalid string".
struct ScoreError {
    std::string text;
    [[nodiscard]] std::string message() const { return text; }
    friend bool operator==(const ScoreError&, const ScoreError&) = default;
};

/// Establishes every invariant: notes sorted and cut at the next onset of their key (pitch; for
/// the guitar pitch and string), empty notes removed, note events added and every event sorted,
/// the longest note and the pedal timeline rebuilt. Callers remove note events first. On error
/// the score must be discarded.
[[nodiscard]] std::expected<void, ScoreError> finalize_score(PreparedScore& score);

/// Whether the sustain pedal is down just before `tick` (a mark at the tick is not yet in force).
[[nodiscard]] bool pedal_down_at(const PreparedScore& score, double tick) noexcept;

/// The guitar shape in force at a playback position in quarter notes, wrapped over the score.
[[nodiscard]] std::optional<GuitarShape> guitar_shape_at(const PreparedScore& score,
                                                         double quarters) noexcept;

struct BeatWindow {
    std::uint16_t first = 0;
    std::uint16_t end = 0; // exclusive
};

/// Whether two scores differ in what a listener hears in the window: the onsets (to an eighth
/// of a quarter), pitches and lanes of a's notes there; durations and velocities do not count.
[[nodiscard]] bool scores_differ_in_region(const PreparedScore& a, const PreparedScore& b,
                                           std::optional<BeatWindow> window);

} // namespace player
