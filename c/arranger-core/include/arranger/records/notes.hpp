#pragma once
// The two note records every generator produces, moves and compares (BassNote, DrumHit), the
// enumerations they carry, their fixed sort orders, the drum pattern presets, and the small
// helpers the bass and drum generators share (chord spans in seconds, seconds to ticks, the
// section-scaled velocity).

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arranger/records/errors.hpp"
#include "base/ticks.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

enum class BassArticulation : std::uint8_t {
    Finger,
    Pick,
    PalmMute,
    Slap,
    Pop,
    Ghost,
    Legato,
    Sustain,
};
[[nodiscard]] std::optional<BassArticulation> bass_articulation_from_code(std::uint8_t code);
/// The Debug name ("PalmMute").
[[nodiscard]] std::string_view debug_name(BassArticulation articulation);

/// The role of the line step a bass note was made from.
enum class BassStepKind : std::uint8_t {
    Root,
    Fifth,
    Octave,
    Third,
    PassingTone, // the whole tone above the root
    Approach,    // from a half tone below
    GhostNote,   // a muted, ghosted root
    Sustain,
};
[[nodiscard]] std::optional<BassStepKind> bass_step_kind_from_code(std::uint8_t code);
/// The Debug name ("PassingTone").
[[nodiscard]] std::string_view debug_name(BassStepKind kind);

/// The bass voice; it selects the bass hand model and is the value set of a timbre's
/// bass.family.
enum class BassInstrumentFamily : std::uint8_t {
    Acoustic,
    Finger,
    Pick,
    Synth,
};
[[nodiscard]] std::optional<BassInstrumentFamily>
bass_instrument_family_from_code(std::uint8_t code);
[[nodiscard]] std::string_view debug_name(BassInstrumentFamily family);

struct BassNote {
    base::Tick tick = 0;
    /// Gate length; at least 1 in every note the generators write.
    base::Tick duration = 1;
    std::optional<std::uint8_t> pitch;
    std::uint8_t velocity = 1;
    BassArticulation articulation = BassArticulation::Finger;
    BassStepKind step_kind = BassStepKind::Root;
    bool accent = false;
    std::uint8_t section_kind = sequencer::default_section_kind;
    /// Id of the first song chord containing the attack tick.
    std::optional<std::string> chord_id;
    /// Id of the first section containing the attack tick.
    std::optional<std::string> section_id;

    friend bool operator==(const BassNote&, const BassNote&) = default;
};

/// Stable sort by tick, then pitch (a note without pitch counts as pitch 0).
void sort_bass_notes(std::vector<BassNote>& notes);

enum class KitPiece : std::uint8_t {
    Kick,
    Snare,
    ClosedHat,
    OpenHat,
    PedalHat,
    Ride,
    Crash,
    Tom1, // low
    Tom2,
    Tom3, // high
};
inline constexpr std::size_t kit_piece_count = 10;
[[nodiscard]] std::optional<KitPiece> kit_piece_from_code(std::uint8_t code);
[[nodiscard]] std::string_view debug_name(KitPiece piece);
/// The General MIDI percussion note the piece stands for.
[[nodiscard]] std::uint8_t general_midi_note(KitPiece piece);
/// Feet play the pieces whose code has bits 0, 1 and 3 clear (kick, pedal hat); hands the rest.
[[nodiscard]] constexpr bool is_foot_piece(KitPiece piece) {
    return (static_cast<std::uint8_t>(piece) & 0b1011) == 0;
}

/// Stroke variant codes of a drum hit.
namespace stroke {
inline constexpr std::uint8_t plain = 0;
/// Level scaled by the ghost level, humanised softly, sorted after the others at equal keys,
/// never accented by chord changes.
inline constexpr std::uint8_t ghost = 1;
/// Given with the accent on backbeats and by the hard touch.
inline constexpr std::uint8_t strong = 2;
/// A captured choke control: it stops a ringing cymbal and may have velocity 0.
inline constexpr std::uint8_t choke = 6;
} // namespace stroke

struct DrumHit {
    std::optional<std::string> chord_id;
    std::optional<std::string> section_id;
    base::Tick tick = 0;
    /// Gate length, at least 1.
    base::Tick length = 1;
    bool accent = false;
    /// Set only for hits that belong to a performance fill.
    bool fill = false;
    std::uint8_t variant = stroke::plain;
    KitPiece kit_piece = KitPiece::Kick;
    std::uint8_t section_kind = sequencer::default_section_kind;
    std::uint8_t velocity = 1;

    friend bool operator==(const DrumHit&, const DrumHit&) = default;
};

/// Orders `events` exactly as std::stable_sort by `before` does, moving each event once (notes and
/// hits carry texts, dear to move again and again); a list already in order is left untouched.
template <class Event, class Before>
void stable_sort_events(std::vector<Event>& events, Before before) {
    if (std::is_sorted(events.begin(), events.end(), before))
        return;
    std::vector<std::size_t> order(events.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return before(events[a], events[b]); });
    std::vector<Event> sorted;
    sorted.reserve(events.size());
    for (const std::size_t i : order)
        sorted.push_back(std::move(events[i]));
    events = std::move(sorted);
}

/// The tick key: stable sort by tick, then kit piece. A finished drum part is in this order.
void sort_events_by_tick_and_order(std::vector<DrumHit>& hits);
/// The limit key: stable sort by fill (false first), ghost strokes last, accented before
/// unaccented, then tick, then kit piece. The playability limits keep hits in this priority.
void sort_events_by_group_then_tick(std::vector<DrumHit>& hits);

struct DrumPatternPreset {
    std::string_view id;
    std::string_view display_name;
    std::optional<float> preset_tempo;
    std::uint16_t step_limit = 0;
    float base_intensity = 0.0f;
    float swing = 0.0f;
    float ghost_level = 0.0f;
    std::uint8_t subdivision = 1;
};
inline constexpr std::size_t drum_pattern_preset_count = 10;
/// The preset of a drumPattern value; a value with no row gets row 0 ("neutral").
[[nodiscard]] const DrumPatternPreset& drum_pattern_preset(std::uint8_t drum_pattern);
[[nodiscard]] std::span<const DrumPatternPreset, drum_pattern_preset_count> drum_pattern_presets();

/// A level 0..=1 as a byte: round(clamp(level, 0, 1) × 127) in single precision, half away
/// from zero; 0 for a level that is not finite.
[[nodiscard]] std::uint8_t level_byte(float level);

/// clamp(round(level × F[section_kind]), 1, 127) in single precision, F by section kind
/// 0..=10. Kinds above 10 cannot come from a validated song; they take the factor of "no
/// section" (10) rather than reading past the table.
[[nodiscard]] std::uint8_t section_scaled_velocity(std::uint8_t level, std::uint8_t section_kind);

/// The groove role the line and groove generators know a section by: section kinds 0..=10 map
/// to 0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9; kinds past the table count as "no section".
[[nodiscard]] std::uint8_t groove_role_of_section_kind(std::uint8_t section_kind);

/// One song chord placed in seconds on the song's constant tempo.
struct ChordSpan {
    std::string label;
    float start_seconds = 0.0f;
    float end_seconds = 0.0f;

    friend bool operator==(const ChordSpan&, const ChordSpan&) = default;
};

struct SectionMeasures {
    /// Index into the song's sections.
    std::size_t section_index = 0;
    std::vector<ChordSpan> spans;

    friend bool operator==(const SectionMeasures&, const SectionMeasures&) = default;
};

struct MeasureGrid {
    /// In song section order; only sections that received at least one chord.
    std::vector<SectionMeasures> sections;
    /// The requested chords that start in no section, in request order.
    std::vector<ChordSpan> unplaced;

    friend bool operator==(const MeasureGrid&, const MeasureGrid&) = default;
};

/// tick / ticks_per_quarter × 60 / tempo in double precision, stored as a float: where a tick
/// of the song lies in seconds at the constant tempo it is composed at.
[[nodiscard]] float song_seconds(const sequencer::Song& song, float tempo, base::Tick tick);

/// round(ticks_per_quarter × (tempo × seconds / 60)) half away from zero, clamped to the song's
/// length; 0 for a time that is not a finite number above 0.
[[nodiscard]] base::Tick seconds_to_song_ticks(const sequencer::Song& song, float tempo,
                                               float seconds);

/// The chord's span in seconds at `tempo`; nullopt for an index past the song's chords.
[[nodiscard]] std::optional<ChordSpan> chord_span_of(const sequencer::Song& song, float tempo,
                                                     std::size_t chord_index);

/// Whether every index names a chord of the song.
[[nodiscard]] bool chord_indices_valid(const sequencer::Song& song,
                                       std::span<const std::size_t> chord_indices);

/// The refusal of a chord index past the song's chords (InvalidSong "chord indices must name
/// chords of the song"): callers list only chords they hold, so this is a caller's fault
/// reported as a value rather than a read past the list.
[[nodiscard]] AccompanimentError chord_index_error();

/// Each requested chord goes to the first section (in song order) whose span holds its start;
/// a chord is placed once even when listed twice. Spans are in seconds at `tempo`. Nullopt when
/// an index lies past the song's chords.
[[nodiscard]] std::optional<MeasureGrid> measure_grid(const sequencer::Song& song, float tempo,
                                                      std::span<const std::size_t> chord_indices);

} // namespace arranger
