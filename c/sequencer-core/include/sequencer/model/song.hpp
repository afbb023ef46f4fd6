#pragma once
// The song model: one chord chart on an integer tick timeline (title, tempo, initial meter and
// resolution, length, sections, chord events and, at schema 3, a meter map and playback
// instructions), and the validation every consumer runs before it uses a song. A song is a plain
// value; copying it copies every list and text.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harmony/note/pitch.hpp"
#include "sequencer/song_error.hpp"
#include "sequencer/timing/entry/clock.hpp"
#include "sequencer/timing/instructions.hpp"

namespace sequencer {

/// The chord class a song stores. 21 is a span without harmony, known only by its label.
enum class SongChordKind : std::uint8_t {
    Major = 0,
    Minor = 1,
    Diminished = 2,
    Diminished7 = 3,
    HalfDiminished = 4,
    Augmented = 5,
    Sus2 = 6,
    Sus4 = 7,
    Dominant7Sus4 = 8,
    Dominant7 = 9,
    Major7 = 10,
    Minor7 = 11,
    MinorMajor7 = 12,
    Add9 = 13,
    Sixth = 14,
    Minor6 = 15,
    Ninth = 16,
    Major9 = 17,
    Minor9 = 18,
    Eleventh = 19,
    Thirteenth = 20,
    NoChord = 21,
};

/// A stored kind byte read back; nullopt outside 0..=21.
[[nodiscard]] std::optional<SongChordKind> song_chord_kind_from_code(std::uint8_t code);

/// The song's class of a parsed chord kind; nullopt for a value outside the harmony library's
/// 21 kinds.
[[nodiscard]] std::optional<SongChordKind> song_chord_kind(harmony::ChordKind kind);

/// The kind of a section that names none, and the kind generation assumes for a tick that lies
/// in no section.
inline constexpr std::uint8_t default_section_kind = 10;

/// A named span of the timeline. Sections need not be sorted, cover the song or be disjoint.
struct Section {
    std::string id;
    std::string label;
    Tick start_tick = 0;
    /// Exclusive.
    Tick end_tick = 0;
    float weight = 1.0f;
    /// 0..=10.
    std::uint8_t section_kind = default_section_kind;
};

struct ChordEvent {
    std::string id;
    /// The text shown to the user: the canonical chord text or the user's own spelling.
    std::string label;
    std::string source = "user";
    Tick start_tick = 0;
    Tick length_ticks = 0;
    float weight = 1.0f;
    /// Pitch class 0..=11 from C.
    std::uint8_t root = 0;
    /// Slash-bass pitch class 0..=11, or harmony::no_bass.
    std::uint8_t bass = harmony::no_bass;
    SongChordKind kind = SongChordKind::Major;
};

/// A record the song only carries along (copies, the compiled performance).
struct SongAttachment {
    std::string text;
    float value = 0.0f;
    std::uint8_t code_a = 0;
    std::uint8_t code_b = 0;
};

inline constexpr std::uint32_t min_song_schema = 1;
inline constexpr std::uint32_t max_song_schema = 3;
inline constexpr float min_tempo_bpm = 20.0f;
inline constexpr float max_tempo_bpm = 320.0f;
inline constexpr std::uint16_t min_ticks_per_quarter = 24;
inline constexpr std::uint16_t max_ticks_per_quarter = 9600;
inline constexpr Tick max_song_length_ticks = 268435455; // 2^28 - 1

struct Song {
    std::string title = "Four-chord session";
    /// 1..=3; meter points and playback instructions only at 3.
    std::uint32_t schema_version = 2;
    float tempo_bpm = 120.0f;
    /// Must equal the meter the meter map gives at tick 0.
    TimeSignature time_signature;
    std::uint16_t ticks_per_quarter = 960;
    Tick length_ticks = 15360;
    std::vector<MeterPoint> meter_points;
    std::vector<PlaybackInstruction> playback_instructions;
    std::vector<Section> sections;
    std::vector<ChordEvent> chords;
    std::optional<SongAttachment> attachment;
};

/// The four-bar 4/4 song the chart reader starts from: one chord per bar from the four texts,
/// one section "section-a" over the whole song.
[[nodiscard]] std::expected<Song, SongError>
build_default_song(float tempo_bpm, const std::array<std::string_view, 4>& chord_texts);

/// Sets the chord from a parsed chord text, with the canonical text as its label. A failure
/// leaves the chord unchanged.
[[nodiscard]] std::expected<void, SongError> set_chord_symbol(ChordEvent& chord,
                                                              std::string_view text);

/// As set_chord_symbol, but the label keeps the user's spelling (trimmed of white space).
[[nodiscard]] std::expected<void, SongError> apply_chord_text(ChordEvent& chord,
                                                              std::string_view text);

[[nodiscard]] std::expected<void, SongError> validate_song(const Song& song);

/// Whether a label is the no-chord mark: "N.C." without regard to ASCII case, white space
/// around it trimmed.
[[nodiscard]] bool is_no_chord_label(std::string_view label) noexcept;

/// A no-chord event: the no-chord label and the no-chord kind.
[[nodiscard]] bool is_no_chord_symbol(const ChordEvent& chord) noexcept;

/// The song's meter timeline, first bar 0.
[[nodiscard]] std::expected<TickClock, SongError> song_clock(const Song& song);

/// Pairwise equal in every field; weights compare as floats, so NaN never matches.
[[nodiscard]] bool chord_events_equal(std::span<const ChordEvent> a, std::span<const ChordEvent> b);
[[nodiscard]] bool sections_equal(std::span<const Section> a, std::span<const Section> b);
[[nodiscard]] bool meter_points_equal(std::span<const MeterPoint> a, std::span<const MeterPoint> b);

} // namespace sequencer
