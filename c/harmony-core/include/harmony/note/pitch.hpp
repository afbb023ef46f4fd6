#pragma once
// Chord symbols and pitch classes: the reader of the chord texts a user types into a chart
// ("Am7", "Bbmaj7/D", "F#ø7", "C7(b9)", "C6/9") and the pitch-class helpers built on it.
//
// Every function is pure and works on static tables; results own their text, so a parsed chord
// never refers back into the caller's string. Input may be any bytes (text straight from the
// keyboard): ill-formed UTF-8 gives an error value, never a read past the end.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace harmony {

/// Semitones above C, 0..=11.
using PitchClass = std::uint8_t;

/// The pitch class of any MIDI pitch or interval, negative ones included.
[[nodiscard]] constexpr PitchClass pitch_class_of(int pitch) noexcept {
    return static_cast<PitchClass>(((pitch % 12) + 12) % 12);
}

/// The bass byte of a chord without a slash bass.
inline constexpr std::uint8_t no_bass = 12;

/// The harmony class of a chord, as the song model stores it.
enum class ChordKind : std::uint8_t {
    Major = 0,
    Minor = 1,
    Dominant7 = 2,
    Major7 = 3,
    Minor7 = 4,
    MinorMajor7 = 5,
    HalfDiminished = 6,
    Diminished7 = 7,
    Diminished = 8,
    Augmented = 9,
    Sus2 = 10,
    Sus4 = 11,
    Dominant7Sus4 = 12,
    Add9 = 13,
    Sixth = 14,
    Minor6 = 15,
    Dominant9 = 16,
    Major9 = 17,
    Minor9 = 18,
    Eleventh = 19,
    Thirteenth = 20,
};

inline constexpr std::uint8_t chord_kind_count = 21;

/// A stored kind byte read back; nullopt for bytes outside 0..=20.
[[nodiscard]] std::optional<ChordKind> chord_kind_from_code(std::uint8_t code) noexcept;

/// One row of the full chord-quality vocabulary (81 rows).
struct ChordQuality {
    std::string_view suffix; ///< written after the root in canonical texts; unique per row
    std::span<const std::uint8_t> intervals;
    std::span<const std::uint8_t> essential_intervals; ///< what a voicing must cover
    /// 0 triads and the power chord, 1 sevenths, 2 sixth / added-tone / extended, 3 suspended,
    /// 4 altered.
    std::uint8_t family;
};

/// The vocabulary rows in their fixed order.
[[nodiscard]] std::span<const ChordQuality> chord_qualities() noexcept;

/// A chord read with the full vocabulary.
struct ChordSpelling {
    std::string text;              ///< canonical text, sharp names
    const ChordQuality* quality{}; ///< a row of chord_qualities(); never null in a result
    PitchClass root{};
    std::uint8_t bass = no_bass; ///< 0..=11, or no_bass
};

/// A chord as the song model and the generators see it.
struct ChordSymbol {
    std::string text;                    ///< canonical text, begins with the root's sharp name
    std::vector<std::uint8_t> intervals; ///< ascending semitones above the root, first is 0
    PitchClass root{};
    std::uint8_t bass = no_bass; ///< 0..=11, or no_bass
    ChordKind kind = ChordKind::Major;

    friend bool operator==(const ChordSymbol&, const ChordSymbol&) = default;
};

/// The harmony library's error, as the chord and note readers raise it.
struct HarmonyError {
    enum class Kind : std::uint8_t {
        InvalidRoot,
        InvalidChordName,
        UnsupportedChordQuality,
    };
    Kind kind;
    std::string text; ///< the offending text

    [[nodiscard]] std::string message() const;
    friend bool operator==(const HarmonyError&, const HarmonyError&) = default;
};

/// The chart-chord reader: a direct reading of the common spellings into the 21 kinds, falling
/// back to the full vocabulary (whose error is then the result).
[[nodiscard]] std::expected<ChordSymbol, HarmonyError> parse_chord_symbol(std::string_view text);

/// The full-vocabulary reader (81 qualities with their essential intervals).
[[nodiscard]] std::expected<ChordSpelling, HarmonyError>
parse_chord_spelling(std::string_view text);

/// A chord text cut after its root letter and optional accidental.
struct ChordRootSplit {
    std::string root; ///< the letter as typed plus "#", "b", "B", "♭" or "♯" when present
    std::string rest; ///< everything after the root text, not trimmed
};
[[nodiscard]] std::expected<ChordRootSplit, HarmonyError> split_chord_root(std::string_view text);

/// A note name ("C", "db", "E♭", "B#", "Cb") as a pitch class.
[[nodiscard]] std::expected<PitchClass, HarmonyError> parse_pitch_class(std::string_view text);

/// The canonical intervals of a kind (empty for a byte outside the enumeration).
[[nodiscard]] std::span<const std::uint8_t> chord_kind_intervals(ChordKind kind) noexcept;

/// The sharp name of a pitch class ("C", "C#", ... "B"); nullopt outside 0..=11.
[[nodiscard]] std::optional<std::string_view> pitch_class_name(PitchClass pitch_class) noexcept;

/// (root + interval) mod 12 for each interval, first occurrence kept, in interval order.
[[nodiscard]] std::vector<PitchClass>
pitch_classes_from_intervals(PitchClass root, std::span<const std::uint8_t> intervals);

/// All pitch classes of a chord.
[[nodiscard]] std::vector<PitchClass> chord_pitch_classes(const ChordSymbol& chord);

/// The pitch classes a voicing of the chord must cover.
[[nodiscard]] std::vector<PitchClass> essential_chord_pitch_classes(const ChordSymbol& chord);

} // namespace harmony
