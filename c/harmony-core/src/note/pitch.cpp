/*
 * Reads typed chord texts into a root, a quality and an optional bass through static tables, and
 * turns chords into pitch classes. parse_chord_symbol first tries read_direct, which maps common
 * spellings onto the 21 kinds; failing that, parse_chord_spelling cleans the text, splits off root
 * and bass, resolves an alias and searches the 81 vocabulary rows, and classify then picks the
 * nearest kind. Both paths build their text with canonical_text. The voicing helper reads that
 * text again when a chord's intervals differ from its kind's, so text, intervals and kind have to
 * agree.
 */
#include "harmony/note/pitch.hpp"

#include <array>
#include <initializer_list>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace harmony {
namespace {

// Longest interval list of any chord (the thirteenths).
using IntervalArray = std::array<std::uint8_t, 7>;

// A fixed-capacity list, so that the tables can be constexpr without allocating. Unused slots hold
// 0, which is also the root's interval, so only count tells real entries from padding.
struct IntervalList {
    IntervalArray values{};
    std::uint8_t count = 0;

    constexpr IntervalList() = default;
    // There is no length check: an eighth value would index past the array, which a constexpr
    // table reports as a compile error.
    constexpr IntervalList(std::initializer_list<std::uint8_t> list) {
        for (const std::uint8_t v : list)
            values[count++] = v;
    }
    // The view points into this object, so it must not outlive the list; the tables here have
    // static storage.
    [[nodiscard]] constexpr std::span<const std::uint8_t> span() const {
        return {values.data(), count};
    }
};

// Owns the interval storage of a vocabulary row; the public ChordQuality rows are views into it.
struct QualityData {
    std::string_view suffix;
    IntervalList intervals;
    IntervalList essential;
    std::uint8_t family;
};

constexpr QualityData row(std::string_view suffix, IntervalList intervals, IntervalList essential,
                          std::uint8_t family) {
    return {suffix, intervals, essential, family};
}

// Intervals are not folded into one octave: 14 is the ninth and reduces to 2 only when pitch
// classes are taken. The essential list usually drops a plain fifth, so "9" keeps 0, 4, 10, 14 out
// of 0, 4, 7, 10, 14, but keeps an altered one, as the 6 in "7b5". Suffixes must stay unique,
// because the lookup stops at the first match.
constexpr std::array<QualityData, 81> quality_data{{
    row("", {0, 4, 7}, {0, 4, 7}, 0),
    row("m", {0, 3, 7}, {0, 3, 7}, 0),
    row("5", {0, 7}, {0, 7}, 0),
    row("dim", {0, 3, 6}, {0, 3, 6}, 0),
    row("aug", {0, 4, 8}, {0, 4, 8}, 0),
    row("6", {0, 4, 7, 9}, {0, 4, 9}, 2),
    row("m6", {0, 3, 7, 9}, {0, 3, 9}, 2),
    row("6/9", {0, 4, 7, 9, 14}, {0, 4, 9, 14}, 2),
    row("m6/9", {0, 3, 7, 9, 14}, {0, 3, 9, 14}, 2),
    row("add9", {0, 4, 7, 14}, {0, 4, 7, 14}, 2),
    row("madd9", {0, 3, 7, 14}, {0, 3, 7, 14}, 2),
    row("add11", {0, 4, 7, 17}, {0, 4, 7, 17}, 2),
    row("madd11", {0, 3, 7, 17}, {0, 3, 7, 17}, 2),
    row("add#11", {0, 4, 7, 18}, {0, 4, 7, 18}, 4),
    row("addb9", {0, 4, 7, 13}, {0, 4, 7, 13}, 4),
    row("7", {0, 4, 7, 10}, {0, 4, 10}, 1),
    row("maj7", {0, 4, 7, 11}, {0, 4, 11}, 1),
    row("m7", {0, 3, 7, 10}, {0, 3, 10}, 1),
    row("mMaj7", {0, 3, 7, 11}, {0, 3, 11}, 1),
    row("m7b5", {0, 3, 6, 10}, {0, 3, 6, 10}, 1),
    row("dim7", {0, 3, 6, 9}, {0, 3, 6, 9}, 1),
    row("9", {0, 4, 7, 10, 14}, {0, 4, 10, 14}, 2),
    row("maj9", {0, 4, 7, 11, 14}, {0, 4, 11, 14}, 2),
    row("m9", {0, 3, 7, 10, 14}, {0, 3, 10, 14}, 2),
    row("mMaj9", {0, 3, 7, 11, 14}, {0, 3, 11, 14}, 2),
    row("11", {0, 4, 7, 10, 14, 17}, {0, 4, 10, 17}, 2),
    row("m11", {0, 3, 7, 10, 14, 17}, {0, 3, 10, 17}, 2),
    row("maj11", {0, 4, 7, 11, 14, 17}, {0, 4, 11, 17}, 2),
    row("13", {0, 4, 7, 10, 14, 17, 21}, {0, 4, 10, 21}, 2),
    row("maj13", {0, 4, 7, 11, 14, 21}, {0, 4, 11, 21}, 2),
    row("m13", {0, 3, 7, 10, 14, 17, 21}, {0, 3, 10, 21}, 2),
    row("mMaj13", {0, 3, 7, 11, 14, 21}, {0, 3, 11, 21}, 2),
    row("sus2", {0, 2, 7}, {0, 2, 7}, 3),
    row("sus4", {0, 5, 7}, {0, 5, 7}, 3),
    row("7sus2", {0, 2, 7, 10}, {0, 2, 10}, 3),
    row("7sus4", {0, 5, 7, 10}, {0, 5, 10}, 3),
    row("9sus4", {0, 5, 7, 10, 14}, {0, 5, 10, 14}, 3),
    row("13sus4", {0, 5, 7, 10, 14, 21}, {0, 5, 10, 21}, 3),
    row("sus2add6", {0, 2, 7, 9}, {0, 2, 7, 9}, 3),
    row("7b5", {0, 4, 6, 10}, {0, 4, 6, 10}, 4),
    row("7#5", {0, 4, 8, 10}, {0, 4, 8, 10}, 4),
    row("7b9", {0, 4, 7, 10, 13}, {0, 4, 10, 13}, 4),
    row("7#9", {0, 4, 7, 10, 15}, {0, 4, 10, 15}, 4),
    row("7#11", {0, 4, 7, 10, 18}, {0, 4, 10, 18}, 4),
    row("7b13", {0, 4, 7, 10, 20}, {0, 4, 10, 20}, 4),
    row("7add11", {0, 4, 7, 10, 17}, {0, 4, 10, 17}, 4),
    row("7b9#11", {0, 4, 7, 10, 13, 18}, {0, 4, 10, 13, 18}, 4),
    row("7b9b13", {0, 4, 7, 10, 13, 20}, {0, 4, 10, 13, 20}, 4),
    row("7#9b13", {0, 4, 7, 10, 15, 20}, {0, 4, 10, 15, 20}, 4),
    row("7b9sus4", {0, 5, 7, 10, 13}, {0, 5, 10, 13}, 3),
    row("9#5", {0, 4, 8, 10, 14}, {0, 4, 8, 10, 14}, 4),
    row("9b5", {0, 4, 6, 10, 14}, {0, 4, 6, 10, 14}, 4),
    row("9#11", {0, 4, 7, 10, 14, 18}, {0, 4, 10, 14, 18}, 4),
    row("13b9", {0, 4, 7, 10, 13, 21}, {0, 4, 10, 13, 21}, 4),
    row("13#9", {0, 4, 7, 10, 15, 21}, {0, 4, 10, 15, 21}, 4),
    row("13#11", {0, 4, 7, 10, 14, 18, 21}, {0, 4, 10, 18, 21}, 4),
    row("maj7#5", {0, 4, 8, 11}, {0, 4, 8, 11}, 4),
    row("maj7b5", {0, 4, 6, 11}, {0, 4, 6, 11}, 4),
    row("maj7#11", {0, 4, 7, 11, 18}, {0, 4, 11, 18}, 4),
    row("maj9#11", {0, 4, 7, 11, 14, 18}, {0, 4, 11, 14, 18}, 4),
    row("maj13#11", {0, 4, 7, 11, 14, 18, 21}, {0, 4, 11, 18, 21}, 4),
    row("m7add11", {0, 3, 7, 10, 17}, {0, 3, 10, 17}, 2),
    row("m7b9", {0, 3, 7, 10, 13}, {0, 3, 10, 13}, 4),
    row("m9b5", {0, 3, 6, 10, 14}, {0, 3, 6, 10, 14}, 4),
    row("m11b5", {0, 3, 6, 10, 14, 17}, {0, 3, 6, 10, 17}, 4),
    row("mb6", {0, 3, 7, 8}, {0, 3, 8}, 4),
    row("m#5", {0, 3, 8}, {0, 3, 8}, 4),
    row("m7b6", {0, 3, 7, 10, 20}, {0, 3, 10, 20}, 4),
    row("m9b6", {0, 3, 7, 10, 14, 20}, {0, 3, 10, 14, 20}, 4),
    row("mMaj11", {0, 3, 7, 11, 14, 17}, {0, 3, 11, 17}, 2),
    row("7#9#5", {0, 4, 8, 10, 15}, {0, 4, 8, 10, 15}, 4),
    row("7#9b5", {0, 4, 6, 10, 15}, {0, 4, 6, 10, 15}, 4),
    row("7#9#11", {0, 4, 7, 10, 15, 18}, {0, 4, 10, 15, 18}, 4),
    row("7b9b5", {0, 4, 6, 10, 13}, {0, 4, 6, 10, 13}, 4),
    row("7b9#5", {0, 4, 8, 10, 13}, {0, 4, 8, 10, 13}, 4),
    row("7b9#9", {0, 4, 7, 10, 13, 15}, {0, 4, 10, 13, 15}, 4),
    row("7alt", {0, 4, 6, 8, 10, 13, 15}, {0, 4, 10, 13, 15}, 4),
    row("7susadd3", {0, 4, 5, 7, 10}, {0, 4, 5, 10}, 3),
    row("7b13sus4", {0, 5, 7, 10, 20}, {0, 5, 10, 20}, 3),
    row("maj7#9", {0, 4, 7, 11, 15}, {0, 4, 11, 15}, 4),
    row("7add13", {0, 4, 7, 10, 21}, {0, 4, 10, 21}, 2),
}};

// Built at compile time, so that a static initialiser in another library may read the
// vocabulary before this file's dynamic initialisers would have run.
constexpr std::array<ChordQuality, 81> quality_rows = [] {
    std::array<ChordQuality, 81> rows{};
    for (std::size_t i = 0; i < quality_data.size(); ++i) {
        const QualityData& d = quality_data[i];
        // The spans refer to quality_data, not to copies; its static storage is what allows a
        // constexpr array to hold them.
        rows[i] = {d.suffix, d.intervals.span(), d.essential.span(), d.family};
    }
    return rows;
}();

// What the song model knows of one kind: the canonical suffix, the exact intervals and what a
// voicing must cover.
struct KindData {
    std::string_view suffix;
    IntervalList intervals;
    // Empty: a voicing must cover every interval of the chord as it was read.
    IntervalList essential;
};

// Indexed by the value of ChordKind, so the rows must keep the enumeration's order: "m7b5" stands
// at index 6 because HalfDiminished is 6. The interval lists must also equal those of the
// vocabulary rows with the same suffix, or classify would miss the exact match.
constexpr std::array<KindData, chord_kind_count> kind_data{{
    {"", {0, 4, 7}, {}},
    {"m", {0, 3, 7}, {}},
    {"7", {0, 4, 7, 10}, {0, 4, 10}},
    {"maj7", {0, 4, 7, 11}, {0, 4, 11}},
    {"m7", {0, 3, 7, 10}, {0, 3, 10}},
    {"mMaj7", {0, 3, 7, 11}, {0, 3, 11}},
    {"m7b5", {0, 3, 6, 10}, {}},
    {"dim7", {0, 3, 6, 9}, {}},
    {"dim", {0, 3, 6}, {}},
    {"aug", {0, 4, 8}, {}},
    {"sus2", {0, 2, 7}, {}},
    {"sus4", {0, 5, 7}, {}},
    {"7sus4", {0, 5, 7, 10}, {0, 5, 10}},
    {"add9", {0, 4, 7, 14}, {}},
    {"6", {0, 4, 7, 9}, {}},
    {"m6", {0, 3, 7, 9}, {}},
    {"9", {0, 4, 7, 10, 14}, {0, 4, 10, 14}},
    {"maj9", {0, 4, 7, 11, 14}, {0, 4, 11, 14}},
    {"m9", {0, 3, 7, 10, 14}, {0, 3, 10, 14}},
    {"11", {0, 4, 7, 10, 14, 17}, {0, 4, 10, 17}},
    {"13", {0, 4, 7, 10, 14, 17, 21}, {0, 4, 10, 21}},
}};

// A ChordKind can hold a byte that names no enumerator, so the index is checked and null returned
// from 21 upwards. Callers have to test for null.
const KindData* kind_entry(ChordKind kind) noexcept {
    const auto index = static_cast<std::size_t>(std::to_underlying(kind));
    return index < kind_data.size() ? &kind_data[index] : nullptr;
}

// Compared with the suffix after cleaning, so "from" is written with b and # and without brackets
// or spaces. Case counts: "M" is major while "m" is minor. The replacement is applied once, so
// "to" must itself be a vocabulary suffix and not another alias.
struct Alias {
    std::string_view from;
    std::string_view to;
};

// Spellings of the vocabulary that users type in place of the canonical suffix.
constexpr std::array<Alias, 57> aliases{{
    {"-", "m"},
    {"M", ""},
    {"^", "maj7"},
    {"h", "m7b5"},
    {"2", "sus2"},
    {"o", "dim"},
    {"+", "aug"},
    {"M6", "6"},
    {"M7", "maj7"},
    {"^7", "maj7"},
    {"-7", "m7"},
    {"M9", "maj9"},
    {"^9", "maj9"},
    {"-6", "m6"},
    {"69", "6/9"},
    {"-9", "m9"},
    {"h7", "m7b5"},
    {"h9", "m9b5"},
    {"o7", "dim7"},
    {"ø", "m7b5"},
    {"°", "dim"},
    {"maj", ""},
    {"min", "m"},
    {"Δ7", "maj7"},
    {"-^7", "mMaj7"},
    {"M13", "maj13"},
    {"^13", "maj13"},
    {"-69", "m6/9"},
    {"-^9", "mMaj9"},
    {"-11", "m11"},
    {"-b6", "mb6"},
    {"-#5", "m#5"},
    {"sus", "sus4"},
    {"ø7", "m7b5"},
    {"°7", "dim7"},
    {"△7", "maj7"},
    {"min7", "m7"},
    {"^7#5", "maj7#5"},
    {"-7b5", "m7b5"},
    {"7sus", "7sus4"},
    {"9sus", "9sus4"},
    {"major", ""},
    {"minor", "m"},
    {"mmaj7", "mMaj7"},
    {"min^7", "mMaj7"},
    {"^7#11", "maj7#11"},
    {"^9#11", "maj9#11"},
    {"min13", "m13"},
    {"13sus", "13sus4"},
    {"min^11", "mMaj11"},
    {"min^13", "mMaj13"},
    {"min7b6", "m7b6"},
    {"min9b6", "m9b6"},
    {"7b9sus", "7b9sus4"},
    {"majadd4", "add11"},
    {"minadd4", "madd11"},
    {"7b13sus", "7b13sus4"},
}};

// The text must be stored with its ASCII letters in lower case, since it is compared with a
// lowered copy; an entry with a capital would never match.
struct DirectText {
    std::string_view text;
    ChordKind kind;
};

// The quality texts the direct reading accepts once ASCII letters are lower-cased.
constexpr std::array<DirectText, 51> direct_texts{{
    {"maj", ChordKind::Major},
    {"major", ChordKind::Major},
    {"m", ChordKind::Minor},
    {"min", ChordKind::Minor},
    {"minor", ChordKind::Minor},
    {"7", ChordKind::Dominant7},
    {"dom7", ChordKind::Dominant7},
    {"maj7", ChordKind::Major7},
    {"ma7", ChordKind::Major7},
    {"major7", ChordKind::Major7},
    {"Δ7", ChordKind::Major7},
    {"△7", ChordKind::Major7},
    {"m7", ChordKind::Minor7},
    {"min7", ChordKind::Minor7},
    {"minor7", ChordKind::Minor7},
    {"mmaj7", ChordKind::MinorMajor7},
    {"minmaj7", ChordKind::MinorMajor7},
    {"minmajor7", ChordKind::MinorMajor7},
    {"mΔ7", ChordKind::MinorMajor7},
    {"m△7", ChordKind::MinorMajor7},
    {"m7b5", ChordKind::HalfDiminished},
    {"ø", ChordKind::HalfDiminished},
    {"ø7", ChordKind::HalfDiminished},
    {"halfdim", ChordKind::HalfDiminished},
    {"half-dim", ChordKind::HalfDiminished},
    {"dim7", ChordKind::Diminished7},
    {"°7", ChordKind::Diminished7},
    {"dim", ChordKind::Diminished},
    {"°", ChordKind::Diminished},
    {"aug", ChordKind::Augmented},
    {"+", ChordKind::Augmented},
    {"sus2", ChordKind::Sus2},
    {"sus4", ChordKind::Sus4},
    {"sus", ChordKind::Sus4},
    {"7sus4", ChordKind::Dominant7Sus4},
    {"7sus", ChordKind::Dominant7Sus4},
    {"sus7", ChordKind::Dominant7Sus4},
    {"add9", ChordKind::Add9},
    {"6", ChordKind::Sixth},
    {"m6", ChordKind::Minor6},
    {"min6", ChordKind::Minor6},
    {"minor6", ChordKind::Minor6},
    {"9", ChordKind::Dominant9},
    {"maj9", ChordKind::Major9},
    {"ma9", ChordKind::Major9},
    {"major9", ChordKind::Major9},
    {"m9", ChordKind::Minor9},
    {"min9", ChordKind::Minor9},
    {"minor9", ChordKind::Minor9},
    {"11", ChordKind::Eleventh},
    {"13", ChordKind::Thirteenth},
}};

struct PitchText {
    std::string_view text;
    PitchClass pitch_class;
};

// Keys are in the form parse_pitch_class builds: an upper-case letter, then # or B for a flat.
// "CB" is 11 and "B#" is 0, both wrapped round the octave. Double accidentals have no entry and
// are rejected.
constexpr std::array<PitchText, 21> pitch_texts{{
    {"C", 0},   {"D", 2},  {"E", 4},  {"F", 5},  {"G", 7},  {"A", 9},   {"B", 11},
    {"C#", 1},  {"D#", 3}, {"E#", 5}, {"F#", 6}, {"G#", 8}, {"A#", 10}, {"B#", 0},
    {"CB", 11}, {"DB", 1}, {"EB", 3}, {"FB", 4}, {"GB", 6}, {"AB", 8},  {"BB", 10},
}};

// Sharp names only, so flats change spelling in canonical texts: Bb has pitch class 10 and is
// written A#.
constexpr std::array<std::string_view, 12> pitch_names{"C",  "C#", "D",  "D#", "E",  "F",
                                                       "F#", "G",  "G#", "A",  "A#", "B"};

// Compared byte by byte with UTF-8 input, so the literals must be encoded as UTF-8, where each
// sign takes three bytes.
constexpr std::string_view flat_sign = "\u266d";
constexpr std::string_view sharp_sign = "\u266f";

constexpr bool is_ascii_lower(char c) noexcept {
    return c >= 'a' && c <= 'z';
}
// Changes ASCII letters alone, whatever the locale, so the bytes of a multi-byte character pass
// through intact.
constexpr char ascii_upper(char c) noexcept {
    return is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char ascii_lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Copies the text, because callers pass views into local strings that are gone once the error is
// returned.
HarmonyError error(HarmonyError::Kind kind, std::string_view text) {
    return HarmonyError{kind, std::string(text)};
}

// Names are only built from pitch classes this file produced, so they are always in range.
std::string_view name_of(PitchClass pitch_class) noexcept {
    return pitch_names[static_cast<std::size_t>(pitch_class % 12)];
}

std::string canonical_text(PitchClass root, std::string_view suffix, std::uint8_t bass) {
    std::string text(name_of(root));
    text += suffix;
    // Without this test name_of would reduce no_bass, 12, to 0 and write a false "/C". With it,
    // root 10, suffix "maj7" and bass 2 give "A#maj7/D".
    if (bass != no_bass) {
        text += '/';
        text += name_of(bass);
    }
    return text;
}

struct RootSplitView {
    std::string_view root;
    std::string_view rest;
};

// Views into the caller's text, for use within one call.
std::expected<RootSplitView, HarmonyError> split_root_view(std::string_view text) {
    const std::string_view trimmed = base::trim_whitespace(text);
    if (trimmed.empty())
        return std::unexpected(error(HarmonyError::Kind::InvalidChordName, text));
    // Lower-case roots are accepted. A multi-byte character in this place shows its lead byte,
    // which lies outside A to G and ends as InvalidRoot.
    const char letter = ascii_upper(trimmed.front());
    if (letter < 'A' || letter > 'G') {
        return std::unexpected(error(HarmonyError::Kind::InvalidRoot, trimmed));
    }
    // An upper-case B after the letter is a flat too, so that "Bbm" and "BBm" agree.
    const std::string_view after = trimmed.substr(1);
    // Counted in bytes: 1 for a bare letter, 2 with an ASCII accidental, 4 with a flat or sharp
    // sign.
    std::size_t root_length = 1;
    // The accidental is taken greedily, so "Cb9" is the ninth chord on C flat, not C with a flat
    // nine.
    if (!after.empty() && (after.front() == '#' || after.front() == 'b' || after.front() == 'B')) {
        root_length = 2;
    } else if (after.starts_with(flat_sign) || after.starts_with(sharp_sign)) {
        // The flat sign's size serves for the sharp sign too, as both have the same length in
        // UTF-8.
        root_length = 1 + flat_sign.size();
    }
    return RootSplitView{trimmed.substr(0, root_length), trimmed.substr(root_length)};
}

std::optional<ChordKind> direct_kind(std::string_view quality) {
    // Upper-case M is the major mark here, so these are compared before lower-casing.
    if (quality.empty() || quality == "M")
        return ChordKind::Major;
    if (quality == "M6")
        return ChordKind::Sixth;
    if (quality == "M7")
        return ChordKind::Major7;
    if (quality == "M9")
        return ChordKind::Major9;
    // Lowering lets "MAJ7" and "mMaj7" match, but it also merges M with m. A new direct text that
    // begins with m may therefore need its M twin handled above: adding "m13" would capture "M13",
    // which now goes on to the alias for "maj13".
    std::string lowered(quality);
    for (char& c : lowered)
        c = ascii_lower(c);
    for (const DirectText& d : direct_texts) {
        if (d.text == lowered)
            return d.kind;
    }
    return std::nullopt;
}

// The common spellings, read straight into the 21 kinds; nullopt hands the text to the
// vocabulary reader.
std::optional<ChordSymbol> read_direct(std::string_view text) {
    std::string_view body = base::trim_whitespace(text);
    if (body.empty())
        return std::nullopt;
    std::uint8_t bass = no_bass;
    // Cuts at the first slash. In "C6/9" the part after it, "9", is no pitch name, so the whole
    // text goes to the vocabulary reader, which knows 6/9 as a suffix.
    if (const std::size_t slash = body.find('/'); slash != std::string_view::npos) {
        const std::string_view bass_text = base::trim_whitespace(body.substr(slash + 1));
        // "C/" is not read as plain C: it goes on to the vocabulary reader, which rejects the
        // suffix "/".
        if (bass_text.empty())
            return std::nullopt;
        const auto bass_class = parse_pitch_class(bass_text);
        if (!bass_class)
            return std::nullopt;
        bass = *bass_class;
        // Trimmed again so that "Am7 / G" leaves "Am7" without its trailing space.
        body = base::trim_whitespace(body.substr(0, slash));
    }
    const auto split = split_root_view(body);
    if (!split)
        return std::nullopt;
    const auto root = parse_pitch_class(split->root);
    if (!root)
        return std::nullopt;
    const auto kind = direct_kind(base::trim_whitespace(split->rest));
    if (!kind)
        return std::nullopt;
    // Needs no range check, because direct_kind returns named enumerators only. The suffix comes
    // from the kind and not from the typed text, so "Cmin7" becomes "Cm7".
    const KindData& data = kind_data[static_cast<std::size_t>(std::to_underlying(*kind))];
    const auto intervals = data.intervals.span();
    return ChordSymbol{canonical_text(*root, data.suffix, bass),
                       std::vector<std::uint8_t>(intervals.begin(), intervals.end()), *root, bass,
                       *kind};
}

bool contains(std::span<const std::uint8_t> list, std::uint8_t value) noexcept {
    for (const std::uint8_t v : list) {
        if (v == value)
            return true;
    }
    return false;
}

// Compares in order, not as sets; this suffices for the tables because their lists are ascending.
bool equal_lists(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// The nearest of the 21 kinds for a vocabulary interval list: an exact match first, then by
// the chord's third and seventh.
ChordKind classify(std::span<const std::uint8_t> intervals) noexcept {
    // The exact match has to come first: "dim" (0, 3, 6) would otherwise end as Minor and "aug"
    // (0, 4, 8) as Major in the tests below.
    for (std::uint8_t k = 0; k < chord_kind_count; ++k) {
        if (equal_lists(kind_data[k].intervals.span(), intervals))
            return static_cast<ChordKind>(k);
    }
    // Tests for interval 3 itself; a sharp ninth is 15, so "7#9" does not count as minor and ends
    // as Dominant7.
    const bool minor_third = contains(intervals, 3);
    // Must precede the Minor7 test, which "m9b5" (0, 3, 6, 10, 14) would also pass.
    if (minor_third && contains(intervals, 6) && contains(intervals, 10)) {
        return ChordKind::HalfDiminished;
    }
    if (minor_third && contains(intervals, 11))
        return ChordKind::MinorMajor7;
    if (minor_third && contains(intervals, 10))
        return ChordKind::Minor7;
    // Takes the minor chords without a seventh that have no kind of their own, such as "madd9" and
    // "m6/9".
    if (minor_third)
        return ChordKind::Minor;
    if (contains(intervals, 11))
        return ChordKind::Major7;
    // A fourth counts as suspended only when the major third is absent: "9sus4" becomes
    // Dominant7Sus4, while "7susadd3", which holds both 4 and 5, becomes Dominant7. The eleventh
    // of "7add11" is 17 and does not count as 5.
    if (contains(intervals, 5) && !contains(intervals, 4) && contains(intervals, 10)) {
        return ChordKind::Dominant7Sus4;
    }
    if (contains(intervals, 10))
        return ChordKind::Dominant7;
    // What is left has neither a minor third nor a seventh, for example "5", "6/9" and "sus2add6".
    return ChordKind::Major;
}

} // namespace

std::optional<ChordKind> chord_kind_from_code(std::uint8_t code) noexcept {
    // Checked before the cast, since the cast itself would accept a byte such as 21 and yield a
    // value with no enumerator.
    if (code >= chord_kind_count)
        return std::nullopt;
    return static_cast<ChordKind>(code);
}

// The rows live as long as the program, so callers may keep the span and pointers to its rows.
std::span<const ChordQuality> chord_qualities() noexcept {
    return quality_rows;
}

std::string HarmonyError::message() const {
    switch (kind) {
    case Kind::InvalidRoot:
        return fmt::format("invalid root: {}", text);
    case Kind::InvalidChordName:
        return fmt::format("invalid chord name: {}", text);
    case Kind::UnsupportedChordQuality:
        return fmt::format("unsupported chord quality: {}", text);
    }
    // Reached only when kind holds a value outside the three enumerators. The switch has no
    // default, so a compiler that checks enum switches can point out a newly added one.
    return text;
}

// Rewrites the name into the form of the pitch_texts keys and looks it up whole: "e♭" becomes "EB"
// and gives 3, while "Cm" matches nothing and gives InvalidRoot.
std::expected<PitchClass, HarmonyError> parse_pitch_class(std::string_view text) {
    const std::string_view trimmed = base::trim_whitespace(text);
    if (trimmed.empty())
        return std::unexpected(error(HarmonyError::Kind::InvalidRoot, text));
    std::string normalised;
    std::size_t offset = 0;
    // Goes by whole characters, so that a sign is compared with all its bytes. The loop relies on
    // decode_utf8 returning a length of at least 1, even for ill-formed bytes.
    while (offset < trimmed.size()) {
        const base::DecodedChar c = base::decode_utf8(trimmed, offset);
        const std::string_view bytes = trimmed.substr(offset, c.length);
        // The flat and sharp signs are only accidentals after the letter, never in its place.
        if (offset > 0 && bytes == flat_sign) {
            normalised += 'B';
        } else if (offset > 0 && bytes == sharp_sign) {
            normalised += '#';
        } else if (c.length == 1) {
            normalised += ascii_upper(bytes.front());
        } else {
            // No key holds a multi-byte character, so copying one here makes the lookup fail
            // instead of dropping it unnoticed.
            normalised += bytes;
        }
        offset += c.length;
    }
    for (const PitchText& p : pitch_texts) {
        if (p.text == normalised)
            return p.pitch_class;
    }
    return std::unexpected(error(HarmonyError::Kind::InvalidRoot, text));
}

// Returns owned copies of the views. Only the root is checked: "Am7/G" gives "A" and "m7/G", and
// an unknown quality in the rest is no error.
std::expected<ChordRootSplit, HarmonyError> split_chord_root(std::string_view text) {
    const auto split = split_root_view(text);
    if (!split)
        return std::unexpected(split.error());
    return ChordRootSplit{std::string(split->root), std::string(split->rest)};
}

// Unlike the direct reading, this keeps the case of the suffix, as "M7" and "m7" are different
// chords here.
std::expected<ChordSpelling, HarmonyError> parse_chord_spelling(std::string_view text) {
    const std::string_view trimmed = base::trim_whitespace(text);
    // The tables spell alterations with b and #, so the signs are replaced first: "C7♭9" becomes
    // "C7b9". Other bytes are copied unchanged, ill-formed ones included.
    std::string signs;
    signs.reserve(trimmed.size());
    for (std::size_t i = 0; i < trimmed.size();) {
        const std::string_view at = trimmed.substr(i);
        if (at.starts_with(flat_sign)) {
            signs += 'b';
            i += flat_sign.size();
        } else if (at.starts_with(sharp_sign)) {
            signs += '#';
            i += sharp_sign.size();
        } else {
            signs += at.front();
            ++i;
        }
    }
    // Brackets, commas and spaces only group alterations: C7(b9, #11) is C7b9#11.
    std::string cleaned;
    cleaned.reserve(signs.size());
    for (const char c : signs) {
        if (c != '(' && c != ')' && c != ',' && c != ' ')
            cleaned += c;
    }

    // The split and the suffix below are views into cleaned, so whatever leaves this function must
    // be copied out of them.
    const auto split = split_root_view(cleaned);
    if (!split)
        return std::unexpected(split.error());
    const auto root = parse_pitch_class(split->root);
    if (!root)
        return std::unexpected(root.error());

    // Only a pitch name after the last slash is a bass: the slash of 6/9 belongs to the suffix.
    std::string_view suffix = split->rest;
    std::uint8_t bass = no_bass;
    // Searches from the end, so "C6/9/E" yields bass 4 and suffix "6/9". If the last part is no
    // pitch name, the slash stays in the suffix: "C6/9" is found as a row, while "C/H" fails with
    // "/H".
    if (const std::size_t slash = suffix.rfind('/'); slash != std::string_view::npos) {
        if (const auto bass_class = parse_pitch_class(suffix.substr(slash + 1))) {
            bass = *bass_class;
            suffix = suffix.substr(0, slash);
        }
    }

    // A suffix without an alias is looked up as it stands; the empty suffix matches the major
    // triad's row.
    std::string_view canonical = suffix;
    for (const Alias& a : aliases) {
        if (a.from == suffix) {
            canonical = a.to;
            break;
        }
    }
    for (const ChordQuality& q : quality_rows) {
        if (q.suffix == canonical) {
            // Dropping the grouping characters can join the bytes around them into a character
            // that was never typed ("G\xC2(\x85" becomes "G" and a trimmed U+0085), so text
            // that is not UTF-8 is never a chord, however it reads once cleaned.
            if (!base::is_valid_utf8(trimmed))
                return std::unexpected(error(HarmonyError::Kind::InvalidChordName, text));
            // The pointer to q stays valid after the return because quality_rows has static
            // storage.
            return ChordSpelling{canonical_text(*root, q.suffix, bass), &q, *root, bass};
        }
    }
    return std::unexpected(error(HarmonyError::Kind::UnsupportedChordQuality, suffix));
}

std::expected<ChordSymbol, HarmonyError> parse_chord_symbol(std::string_view text) {
    // The direct reading also knows spellings the vocabulary lacks, such as "dom7" and "halfdim",
    // so it cannot be left out as a mere shortcut.
    if (auto direct = read_direct(text))
        return std::move(*direct);
    auto spelling = parse_chord_spelling(text);
    if (!spelling)
        return std::unexpected(std::move(spelling.error()));
    const auto intervals = spelling->quality->intervals;
    // "C7(b9)" arrives here as text "C7b9" with intervals 0, 4, 7, 10, 13 and kind Dominant7: the
    // intervals keep the alteration that the kind cannot express. Moving the text out first is
    // harmless, since intervals views the static row.
    return ChordSymbol{std::move(spelling->text),
                       std::vector<std::uint8_t>(intervals.begin(), intervals.end()),
                       spelling->root, spelling->bass, classify(intervals)};
}

std::span<const std::uint8_t> chord_kind_intervals(ChordKind kind) noexcept {
    const KindData* data = kind_entry(kind);
    return data != nullptr ? data->intervals.span() : std::span<const std::uint8_t>{};
}

// Does not wrap as name_of does, so no_bass, 12, gives nullopt and not "C".
std::optional<std::string_view> pitch_class_name(PitchClass pitch_class) noexcept {
    if (pitch_class >= pitch_names.size())
        return std::nullopt;
    return pitch_names[pitch_class];
}

std::vector<PitchClass> pitch_classes_from_intervals(PitchClass root,
                                                     std::span<const std::uint8_t> intervals) {
    std::vector<PitchClass> result;
    result.reserve(intervals.size());
    for (const std::uint8_t interval : intervals) {
        // Added in a type wider than a byte, so large inputs do not wrap at 256 before the modulo.
        // Root 10 with interval 14 gives 24 % 12 = 0.
        const auto pc = static_cast<PitchClass>((unsigned{root} + unsigned{interval}) % 12u);
        // Two intervals an octave apart fall on one pitch class: 2 and 14 above C both give 2,
        // which is kept once.
        if (!contains(result, pc))
            result.push_back(pc);
    }
    return result;
}

std::vector<PitchClass> chord_pitch_classes(const ChordSymbol& chord) {
    // Uses root and intervals alone, so a slash bass is not part of the result: C/D gives 0, 4, 7.
    return pitch_classes_from_intervals(chord.root, chord.intervals);
}

std::vector<PitchClass> essential_chord_pitch_classes(const ChordSymbol& chord) {
    const KindData* data = kind_entry(chord.kind);
    // A chord richer than its kind (C7b9 is a Dominant7) takes the essentials of its own
    // vocabulary row, so that the alteration is kept in every voicing.
    if (data == nullptr || !equal_lists(chord.intervals, data->intervals.span())) {
        // For C7b9 the row's essentials 0, 4, 10, 13 give pitch classes 0, 4, 10, 1; the Dominant7
        // entry would lose the 1. If the text cannot be read, the choice falls through to the
        // kind's own data below.
        if (const auto spelling = parse_chord_spelling(chord.text)) {
            return pitch_classes_from_intervals(spelling->root,
                                                spelling->quality->essential_intervals);
        }
    }
    // An unknown kind or an empty essential list means the full chord: C6 must cover 0, 4, 7 and
    // 9, although the vocabulary row for "6" leaves out the 7.
    if (data == nullptr || data->essential.count == 0) {
        return pitch_classes_from_intervals(chord.root, chord.intervals);
    }
    return pitch_classes_from_intervals(chord.root, data->essential.span());
}

} // namespace harmony
