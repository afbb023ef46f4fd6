/*
 * Feeds chord and note texts to the harmony readers and compares every outcome with tables of
 * expected values. A text goes in through parse_chord_symbol, parse_chord_spelling,
 * parse_pitch_class or split_chord_root, and comes back as a std::expected holding either the
 * parsed parts or a HarmonyError whose kind and message are checked too. Parsed chords then go on
 * to the functions that turn intervals into pitch classes. Two tests walk the chord vocabulary
 * itself, so each suffix in it is read back through the parsers. The tests share no mutable state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "harmony/note/pitch.hpp"

namespace {

using harmony::ChordKind;
using harmony::HarmonyError;
using harmony::no_bass;
using Bytes = std::vector<std::uint8_t>;

// The error of a result, or nothing when it holds a value: never reads an absent error.
template <class T> std::optional<HarmonyError> error_of(const std::expected<T, HarmonyError>& r) {
    // Calling error() on a result that holds a value is undefined behaviour, so the value case
    // leaves first. A caller comparing the nullopt with an expected error then gets an ordinary
    // test failure.
    if (r.has_value())
        return std::nullopt;
    return r.error();
}

// std::span has no operator==, so the intervals are copied into a vector, which compares by length
// and content.
Bytes to_bytes(std::span<const std::uint8_t> s) {
    return Bytes(s.begin(), s.end());
}

// One accepted input with everything the reader must make of it. Root and bass are pitch classes
// counted in semitones from C, and bass is no_bass when no slash note was read. Intervals are
// semitones above the root and are not folded into one octave: a ninth stays 14 and a thirteenth
// 21.
struct ChordCase {
    std::string input;
    std::string text;
    std::uint8_t root;
    std::uint8_t bass;
    ChordKind kind;
    Bytes intervals;
};

TEST(ParseChordSymbol, ReadsChartTextsToCanonicalChords) {
    // Taking "Bbmaj7/D" as the model: B flat is pitch class 10 and is respelled with a sharp as
    // A#, D is 2, and the canonical text joins both around the suffix. The bass adds nothing to
    // the intervals, which stay {0, 4, 7, 11}.
    const ChordCase cases[] = {
        {"Am7", "Am7", 9, no_bass, ChordKind::Minor7, {0, 3, 7, 10}},
        {"Bbmaj7/D", "A#maj7/D", 10, 2, ChordKind::Major7, {0, 4, 7, 11}},
        // Refused by the direct reading, read by the vocabulary.
        {"C-7", "Cm7", 0, no_bass, ChordKind::Minor7, {0, 3, 7, 10}},
        {"CMaj7", "Cmaj7", 0, no_bass, ChordKind::Major7, {0, 4, 7, 11}},
        {"CMAJ7", "Cmaj7", 0, no_bass, ChordKind::Major7, {0, 4, 7, 11}},
        {"Cma7", "Cmaj7", 0, no_bass, ChordKind::Major7, {0, 4, 7, 11}},
        {"CΔ7", "Cmaj7", 0, no_bass, ChordKind::Major7, {0, 4, 7, 11}},
        {"C△7", "Cmaj7", 0, no_bass, ChordKind::Major7, {0, 4, 7, 11}},
        // Upper-case M is major, lower-case m minor.
        {"CM7", "Cmaj7", 0, no_bass, ChordKind::Major7, {0, 4, 7, 11}},
        {"Cm7", "Cm7", 0, no_bass, ChordKind::Minor7, {0, 3, 7, 10}},
        {"CM6", "C6", 0, no_bass, ChordKind::Sixth, {0, 4, 7, 9}},
        {"Cm6", "Cm6", 0, no_bass, ChordKind::Minor6, {0, 3, 7, 9}},
        {"CM9", "Cmaj9", 0, no_bass, ChordKind::Major9, {0, 4, 7, 11, 14}},
        {"CM", "C", 0, no_bass, ChordKind::Major, {0, 4, 7}},
        {"Cm", "Cm", 0, no_bass, ChordKind::Minor, {0, 3, 7}},
        {"CM13", "Cmaj13", 0, no_bass, ChordKind::Major7, {0, 4, 7, 11, 14, 21}},
        {"CmMaj7", "CmMaj7", 0, no_bass, ChordKind::MinorMajor7, {0, 3, 7, 11}},
        {"C-^7", "CmMaj7", 0, no_bass, ChordKind::MinorMajor7, {0, 3, 7, 11}},
        // 9 is no pitch name, so the slash stays in the suffix.
        {"C6/9", "C6/9", 0, no_bass, ChordKind::Major, {0, 4, 7, 9, 14}},
        {"C69", "C6/9", 0, no_bass, ChordKind::Major, {0, 4, 7, 9, 14}},
        {"C6/9/E", "C6/9/E", 0, 4, ChordKind::Major, {0, 4, 7, 9, 14}},
        {"C/E", "C/E", 0, 4, ChordKind::Major, {0, 4, 7}},
        {"am7  /  g", "Am7/G", 9, 7, ChordKind::Minor7, {0, 3, 7, 10}},
        {"\u00a0Dm7/F\u3000", "Dm7/F", 2, 5, ChordKind::Minor7, {0, 3, 7, 10}},
        {"C7(b9)", "C7b9", 0, no_bass, ChordKind::Dominant7, {0, 4, 7, 10, 13}},
        {"C7 b9", "C7b9", 0, no_bass, ChordKind::Dominant7, {0, 4, 7, 10, 13}},
        {"C7(b9, #11)", "C7b9#11", 0, no_bass, ChordKind::Dominant7, {0, 4, 7, 10, 13, 18}},
        {"F#ø7", "F#m7b5", 6, no_bass, ChordKind::HalfDiminished, {0, 3, 6, 10}},
        {"F#h7", "F#m7b5", 6, no_bass, ChordKind::HalfDiminished, {0, 3, 6, 10}},
        {"E♭m7", "D#m7", 3, no_bass, ChordKind::Minor7, {0, 3, 7, 10}},
        {"B♯", "C", 0, no_bass, ChordKind::Major, {0, 4, 7}},
        // A Unicode sign is one accidental wherever it stands, so the suffix after it still counts.
        {"F♯m7", "F#m7", 6, no_bass, ChordKind::Minor7, {0, 3, 7, 10}},
        {"C7♯11", "C7#11", 0, no_bass, ChordKind::Dominant7, {0, 4, 7, 10, 18}},
        {"BBm", "A#m", 10, no_bass, ChordKind::Minor, {0, 3, 7}},
        // C flat with the power-chord suffix.
        {"Cb5", "B5", 11, no_bass, ChordKind::Major, {0, 7}},
        {"C5", "C5", 0, no_bass, ChordKind::Major, {0, 7}},
        {"Cm11", "Cm11", 0, no_bass, ChordKind::Minor7, {0, 3, 7, 10, 14, 17}},
        {"Cmaj13", "Cmaj13", 0, no_bass, ChordKind::Major7, {0, 4, 7, 11, 14, 21}},
        {"C9sus4", "C9sus4", 0, no_bass, ChordKind::Dominant7Sus4, {0, 5, 7, 10, 14}},
        {"Cm7b5", "Cm7b5", 0, no_bass, ChordKind::HalfDiminished, {0, 3, 6, 10}},
        {"Cm9b5", "Cm9b5", 0, no_bass, ChordKind::HalfDiminished, {0, 3, 6, 10, 14}},
        {"CmMaj9", "CmMaj9", 0, no_bass, ChordKind::MinorMajor7, {0, 3, 7, 11, 14}},
        {"Cmadd9", "Cmadd9", 0, no_bass, ChordKind::Minor, {0, 3, 7, 14}},
        {"C7sus2", "C7sus2", 0, no_bass, ChordKind::Dominant7, {0, 2, 7, 10}},
        {"C7susadd3", "C7susadd3", 0, no_bass, ChordKind::Dominant7, {0, 4, 5, 7, 10}},
        {"Cmaj7#11", "Cmaj7#11", 0, no_bass, ChordKind::Major7, {0, 4, 7, 11, 18}},
        {"Gsus", "Gsus4", 7, no_bass, ChordKind::Sus4, {0, 5, 7}},
        {"G7sus", "G7sus4", 7, no_bass, ChordKind::Dominant7Sus4, {0, 5, 7, 10}},
        {"Ahalf-dim", "Am7b5", 9, no_bass, ChordKind::HalfDiminished, {0, 3, 6, 10}},
        {"Edim7", "Edim7", 4, no_bass, ChordKind::Diminished7, {0, 3, 6, 9}},
        {"E°", "Edim", 4, no_bass, ChordKind::Diminished, {0, 3, 6}},
        {"Ab+", "G#aug", 8, no_bass, ChordKind::Augmented, {0, 4, 8}},
        {"C13", "C13", 0, no_bass, ChordKind::Thirteenth, {0, 4, 7, 10, 14, 17, 21}},
    };
    for (const ChordCase& c : cases) {
        const auto chord = harmony::parse_chord_symbol(c.input);
        // A refused row has to end the test, because the checks below dereference the result. The
        // streamed error() is evaluated only when the assertion fails, which is exactly when an
        // error exists.
        ASSERT_TRUE(chord.has_value()) << c.input << ": " << chord.error().message();
        EXPECT_EQ(chord->text, c.text) << c.input;
        EXPECT_EQ(chord->root, c.root) << c.input;
        EXPECT_EQ(chord->bass, c.bass) << c.input;
        // The kind is coarser than the interval list: "C5", "C6/9" and "C" are all
        // ChordKind::Major with different intervals. Both fields are therefore compared.
        EXPECT_EQ(chord->kind, c.kind) << c.input;
        EXPECT_EQ(chord->intervals, c.intervals) << c.input;
    }
}

// One refused input with the kind of error and its full message. The quoted part depends on the
// kind: a bad root quotes the whole cleaned text, as "  x7(b9) " gives x7b9, while a bad quality
// quotes just what is left after the root.
struct ErrorCase {
    std::string input;
    HarmonyError::Kind kind;
    std::string message;
};

TEST(ParseChordSymbol, ReportsTheBrokenRuleWithTheOffendingText) {
    // "C/E/G" and "C/H" show how the slash is handled. In the first, G is a pitch name and is
    // taken off as the bass, which leaves "/E" as the unknown suffix. In the second, H is no pitch
    // name, so "/H" is never split off and is reported whole.
    const ErrorCase cases[] = {
        {"", HarmonyError::Kind::InvalidChordName, "invalid chord name: "},
        {"   ", HarmonyError::Kind::InvalidChordName, "invalid chord name: "},
        {"( , )", HarmonyError::Kind::InvalidChordName, "invalid chord name: "},
        // Inner white space other than the space character survives cleaning.
        {"(\t)", HarmonyError::Kind::InvalidChordName, "invalid chord name: \t"},
        {"N.C.", HarmonyError::Kind::InvalidRoot, "invalid root: N.C."},
        {"%", HarmonyError::Kind::InvalidRoot, "invalid root: %"},
        {"H7", HarmonyError::Kind::InvalidRoot, "invalid root: H7"},
        {"  x7(b9) ", HarmonyError::Kind::InvalidRoot, "invalid root: x7b9"},
        // A leading flat sign becomes the letter b: B with an unknown suffix.
        {"♭C", HarmonyError::Kind::UnsupportedChordQuality, "unsupported chord quality: C"},
        {"Cmi7", HarmonyError::Kind::UnsupportedChordQuality, "unsupported chord quality: mi7"},
        {"C/H", HarmonyError::Kind::UnsupportedChordQuality, "unsupported chord quality: /H"},
        {"C/E/G", HarmonyError::Kind::UnsupportedChordQuality, "unsupported chord quality: /E"},
        {"C/", HarmonyError::Kind::UnsupportedChordQuality, "unsupported chord quality: /"},
        {"C7(b9)/H", HarmonyError::Kind::UnsupportedChordQuality,
         "unsupported chord quality: 7b9/H"},
        {"Cmin11", HarmonyError::Kind::UnsupportedChordQuality, "unsupported chord quality: min11"},
        {"C##", HarmonyError::Kind::UnsupportedChordQuality, "unsupported chord quality: #"},
    };
    for (const ErrorCase& c : cases) {
        const auto chord = harmony::parse_chord_symbol(c.input);
        // The text of the unexpected chord is read only when this assertion fails, and then the
        // result does hold a value.
        ASSERT_FALSE(chord.has_value()) << c.input << " gave " << chord->text;
        EXPECT_EQ(chord.error().kind, c.kind) << c.input;
        EXPECT_EQ(chord.error().message(), c.message) << c.input;
        // The fmt formatter and message() are separate ways to the same text, so both are held to
        // the same string.
        EXPECT_EQ(fmt::format("{}", chord.error()), c.message);
        // The vocabulary reader fails the same way: its error is the symbol reader's error.
        EXPECT_EQ(error_of(harmony::parse_chord_spelling(c.input)), chord.error()) << c.input;
    }
}

TEST(ParseChordSymbol, IllFormedUtf8IsAnErrorNeverARunaway) {
    // Some literals are written in two pieces because a hex escape takes in every hex digit that
    // follows it: "\x99C" would be read as one oversized escape, not as byte 0x99 and the letter
    // C. Message texts repeat the broken bytes unchanged.
    const ErrorCase cases[] = {
        {"\xff", HarmonyError::Kind::InvalidRoot, "invalid root: \xff"},
        {"\xe2\x99"
         "C",
         HarmonyError::Kind::InvalidRoot,
         "invalid root: \xe2\x99"
         "C"},
        // A flat sign cut short after the letter is no accidental.
        {"C\xe2\x99", HarmonyError::Kind::UnsupportedChordQuality,
         "unsupported chord quality: \xe2\x99"},
        {"C\xc3", HarmonyError::Kind::UnsupportedChordQuality, "unsupported chord quality: \xc3"},
        {"E\xe2", HarmonyError::Kind::UnsupportedChordQuality, "unsupported chord quality: \xe2"},
        // Grouping characters between the bytes of a cut sequence do not join them into a
        // character (U+0085 and U+00A0 are white space, trimmed off the suffix).
        {"G\xc2(\x85", HarmonyError::Kind::InvalidChordName, "invalid chord name: G\xc2(\x85"},
        {"C7\xc2 \xa0", HarmonyError::Kind::InvalidChordName, "invalid chord name: C7\xc2 \xa0"},
        {"Am\xc2,\xa0", HarmonyError::Kind::InvalidChordName, "invalid chord name: Am\xc2,\xa0"},
    };
    for (const ErrorCase& c : cases) {
        const auto chord = harmony::parse_chord_symbol(c.input);
        ASSERT_FALSE(chord.has_value()) << c.input;
        EXPECT_EQ(chord.error().kind, c.kind);
        EXPECT_EQ(chord.error().message(), c.message);
    }
    // Every pair of bytes after a root and before a suffix: a value or an error, and every
    // value keeps the promises callers rely on.
    for (int a = 0; a < 256; ++a) {
        // The two loops give 65,536 byte pairs, and three texts are built from each pair, so
        // 196,608 strings are parsed.
        for (int b = 0; b < 256; ++b) {
            // The braces pick the initializer-list constructor, so the string is always two bytes
            // long, even when one of them is zero. Building it from a C string would stop at the
            // zero byte.
            const std::string tail{static_cast<char>(a), static_cast<char>(b)};
            // The three shapes put the bytes straight after a root, in front of everything, and
            // between a root and a slash bass, so root, suffix and bass handling all meet them.
            for (const std::string& text : {"E" + tail, tail + "m7", "B" + tail + "/D"}) {
                const auto chord = harmony::parse_chord_symbol(text);
                // A refusal is a valid outcome for arbitrary bytes. What is tested is that the
                // call returns and that an accepted chord is well formed.
                if (!chord)
                    continue;
                // This has to come before the next check, since front() on an empty vector is
                // undefined.
                ASSERT_FALSE(chord->intervals.empty());
                ASSERT_EQ(chord->intervals.front(), 0);
                ASSERT_LT(chord->root, 12);
                // The limit is one higher than for the root: 12 is accepted as a bass value but
                // would fail as a root.
                ASSERT_LE(chord->bass, 12);
            }
        }
    }
}

TEST(ParseChordSymbol, EveryKindReadsBackFromItsCanonicalText) {
    std::set<std::string> texts;
    for (std::uint8_t code = 0; code < harmony::chord_kind_count; ++code) {
        // The optional is dereferenced unchecked, which relies on every code below
        // chord_kind_count naming a kind.
        const ChordKind kind = *harmony::chord_kind_from_code(code);
        const auto intervals = to_bytes(harmony::chord_kind_intervals(kind));
        bool found = false;
        // The suffix of a kind is found by comparing interval lists. Rows that belong to no kind,
        // because their intervals match none, are passed over here.
        for (const harmony::ChordQuality& q : harmony::chord_qualities()) {
            if (to_bytes(q.intervals) != intervals)
                continue;
            // F# and C are already canonical names, so the text must come back exactly as it went
            // in. The slash bass makes the reader find the end of the suffix even when the suffix
            // is empty.
            const auto chord = harmony::parse_chord_symbol("F#" + std::string(q.suffix) + "/C");
            ASSERT_TRUE(chord.has_value()) << q.suffix;
            EXPECT_EQ(chord->kind, kind) << q.suffix;
            EXPECT_EQ(chord->intervals, intervals);
            EXPECT_EQ(chord->text, "F#" + std::string(q.suffix) + "/C");
            texts.insert(chord->text);
            found = true;
        }
        EXPECT_TRUE(found) << "kind " << int{code} << " has no vocabulary row";
    }
    // Together with the found check this ties each kind to one row. A second row with the same
    // intervals would add an extra text, and two kinds with equal intervals would insert the same
    // text twice and leave the set too small.
    EXPECT_EQ(texts.size(), harmony::chord_kind_count);
    // Lookups outside the enumeration give an empty answer: nullopt for the code, an empty span
    // for the cast value. A new kind that took code 21 would make both lines fail.
    EXPECT_EQ(harmony::chord_kind_from_code(21), std::nullopt);
    EXPECT_TRUE(harmony::chord_kind_intervals(static_cast<ChordKind>(21)).empty());
}

TEST(ChordQualities, VocabularyRowsAreWellFormedAndReadBack) {
    const auto rows = harmony::chord_qualities();
    // The exact size is asserted, not just expected, because the fixed indexes at the end of this
    // test reach up to row 80, the last one.
    ASSERT_EQ(rows.size(), 81u);
    std::set<std::string_view> suffixes;
    for (const harmony::ChordQuality& q : rows) {
        // insert() reports false in second for a suffix already in the set, so a duplicate row
        // shows up here by its suffix.
        EXPECT_TRUE(suffixes.insert(q.suffix).second) << q.suffix;
        ASSERT_FALSE(q.intervals.empty());
        EXPECT_EQ(q.intervals.front(), 0);
        // back() is the largest interval only because the list is sorted, which the next check
        // confirms. The ceiling of 21 semitones is the thirteenth.
        EXPECT_LE(q.intervals.back(), 21);
        EXPECT_TRUE(std::is_sorted(q.intervals.begin(), q.intervals.end()));
        EXPECT_LE(q.family, 4);
        // Essential intervals must be a subset of the row's own intervals, so reducing a chord to
        // its essentials can drop notes but never add one.
        for (const std::uint8_t e : q.essential_intervals) {
            EXPECT_NE(std::find(q.intervals.begin(), q.intervals.end(), e), q.intervals.end())
                << q.suffix;
        }
        // Flat names go in on purpose. The root and bass must come back as A# and D#, pitch
        // classes 10 and 3, while the suffix between them stays as the row spells it.
        const auto spelling = harmony::parse_chord_spelling("Bb" + std::string(q.suffix) + "/Eb");
        ASSERT_TRUE(spelling.has_value()) << q.suffix;
        // Pointers are compared, not contents: the spelling must refer to the row inside the
        // vocabulary, so chord_qualities() has to hand out the same storage on each call.
        EXPECT_EQ(spelling->quality, &q);
        EXPECT_EQ(spelling->text, "A#" + std::string(q.suffix) + "/D#");
        EXPECT_EQ(spelling->root, 10);
        EXPECT_EQ(spelling->bass, 3);
    }
    // These rows pin the order of the table. A row inserted or moved above them shifts the
    // indexes, even when the size check is updated.
    EXPECT_EQ(rows[7].suffix, "6/9");
    EXPECT_EQ(to_bytes(rows[64].essential_intervals), (Bytes{0, 3, 6, 10, 17}));
    EXPECT_EQ(rows[80].suffix, "7add13");
}

TEST(ParseChordSpelling, AliasesMapToTheirVocabularyRow) {
    // Aliases can combine and still give one canonical suffix: in "Cmin^13", min becomes m and ^
    // becomes Maj, which gives "CmMaj13". "C-69" gains a slash that belongs to the suffix and
    // names no bass.
    const std::pair<std::string, std::string> cases[] = {
        {"C-", "Cm"},
        {"CM", "C"},
        {"C^", "Cmaj7"},
        {"Ch", "Cm7b5"},
        {"C2", "Csus2"},
        {"Co", "Cdim"},
        {"C+", "Caug"},
        {"C^9", "Cmaj9"},
        {"Ch9", "Cm9b5"},
        {"Co7", "Cdim7"},
        {"Cø", "Cm7b5"},
        {"C°7", "Cdim7"},
        {"Cmaj", "C"},
        {"CΔ7", "Cmaj7"},
        {"C-69", "Cm6/9"},
        {"C-b6", "Cmb6"},
        {"C-#5", "Cm#5"},
        {"C^7#5", "Cmaj7#5"},
        {"Cmmaj7", "CmMaj7"},
        {"Cmin^7", "CmMaj7"},
        {"C^9#11", "Cmaj9#11"},
        {"C13sus", "C13sus4"},
        {"Cmin^13", "CmMaj13"},
        {"Cmin9b6", "Cm9b6"},
        {"C7b9sus", "C7b9sus4"},
        {"Cmajadd4", "Cadd11"},
        {"Cminadd4", "Cmadd11"},
        {"C7b13sus", "C7b13sus4"},
        {"C7b9sus/G", "C7b9sus4/G"},
    };
    for (const auto& [input, text] : cases) {
        const auto spelling = harmony::parse_chord_spelling(input);
        ASSERT_TRUE(spelling.has_value()) << input << ": " << spelling.error().message();
        EXPECT_EQ(spelling->text, text) << input;
    }
}

TEST(ParsePitchClass, AcceptsNoteNamesWithEitherAccidental) {
    // An accidental moves the letter by one semitone and wraps round the octave: C flat is 0 - 1,
    // which becomes 11, and B sharp is 11 + 1, which becomes 0. A second b counts as a flat in
    // either case, so "bb" is 10 and "CB" is 11.
    const std::pair<std::string, int> accepted[] = {
        {"C", 0},   {"c", 0},   {"Db", 1},  {"db", 1},    {"D♭", 1},   {"e#", 5},
        {"Cb", 11}, {"CB", 11}, {"B#", 0},  {"B♯", 0},    {" F# ", 6}, {"bb", 10},
        {"Fb", 4},  {"g", 7},   {"a♯", 10}, {"\tE\n", 4},
    };
    for (const auto& [text, pc] : accepted) {
        const auto parsed = harmony::parse_pitch_class(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, pc) << text;
    }
    // The error carries the text as passed in, untrimmed.
    const std::string refused[] = {"H", "C##", "Bbb", "", "  ", "♭C", "Cx", "C\xe2\x99", "\xff"};
    // The whole text must be one letter with at most one accidental. A second accidental as in
    // "Bbb", a sign before the letter, or a flat sign cut short is refused, not read as far as it
    // makes sense.
    for (const std::string& text : refused) {
        const auto parsed = harmony::parse_pitch_class(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(error_of(parsed), (HarmonyError{HarmonyError::Kind::InvalidRoot, text}));
        EXPECT_EQ(parsed.error().message(), "invalid root: " + text);
    }
}

TEST(SplitChordRoot, CutsAfterTheLetterAndAccidental) {
    // Splitting trims the outer white space but keeps the spelling: "E♭" is not rewritten with a
    // sharp, "BB" keeps its upper case, and the space inside "G♯ 7" stays at the front of the
    // rest. The rest is not checked as a suffix, so "/E" passes through.
    struct Case {
        std::string input, root, rest;
    } cases[] = {
        {"  Bbm7 ", "Bb", "m7"}, {"E♭m", "E♭", "m"},   {"C", "C", ""},     {"c#dim", "c#", "dim"},
        {"BBm", "BB", "m"},      {"G♯ 7", "G♯", " 7"}, {"A/E", "A", "/E"},
    };
    for (const Case& c : cases) {
        const auto split = harmony::split_chord_root(c.input);
        ASSERT_TRUE(split.has_value()) << c.input;
        EXPECT_EQ(split->root, c.root) << c.input;
        EXPECT_EQ(split->rest, c.rest) << c.input;
    }
    // The two errors quote differently: a blank input is returned with its white space, while a
    // bad root is quoted after trimming.
    EXPECT_EQ(error_of(harmony::split_chord_root(" \t")),
              (HarmonyError{HarmonyError::Kind::InvalidChordName, " \t"}));
    EXPECT_EQ(error_of(harmony::split_chord_root("  H7 ")),
              (HarmonyError{HarmonyError::Kind::InvalidRoot, "H7"}));
}

TEST(PitchClasses, NamesAndIntervalSets) {
    // The array index is the pitch class, and black keys are named with sharps, which is why flat
    // inputs elsewhere come back respelled.
    const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (std::uint8_t pc = 0; pc < 12; ++pc)
        EXPECT_EQ(harmony::pitch_class_name(pc), names[pc]);
    EXPECT_EQ(harmony::pitch_class_name(12), std::nullopt);
    // Pitches and intervals below zero wrap upwards, never to a negative class.
    EXPECT_EQ(harmony::pitch_class_of(40), 4);
    // The C++ remainder of a negative number is zero or negative, -1 % 12 being -1, so a plain
    // remainder would not give the 11 expected here.
    EXPECT_EQ(harmony::pitch_class_of(-1), 11);
    EXPECT_EQ(harmony::pitch_class_of(-12), 0);

    const auto c13 = harmony::parse_chord_symbol("C13");
    ASSERT_TRUE(c13.has_value());
    // The classes keep the order of the intervals and are not sorted: 14, 17 and 21 fold to 2, 5
    // and 9 and stay at the end.
    EXPECT_EQ(harmony::chord_pitch_classes(*c13), (Bytes{0, 4, 7, 10, 2, 5, 9}));
    // Notes that fold onto an earlier class are dropped. From root 11 the sums are 11, 23, 18 and
    // 30, which fold to 11, 11, 6 and 6, leaving {11, 6}.
    const Bytes with_octave{0, 12, 7, 19};
    EXPECT_EQ(harmony::pitch_classes_from_intervals(11, with_octave), (Bytes{11, 6}));
    EXPECT_EQ(harmony::pitch_classes_from_intervals(5, {}), Bytes{});
}

TEST(EssentialChordPitchClasses, CanonicalKindsAndRicherChords) {
    // For "G7" the essentials are root, third and seventh: 7 + 0, 7 + 4 and 7 + 10 fold to 7, 11
    // and 5, and the fifth is left out. Plain triads and "C5" keep the fifth. Vector comparison
    // makes the order of the classes part of the contract.
    const std::pair<std::string, Bytes> cases[] = {
        {"G7", {7, 11, 5}},
        // Not canonical for its kind: the vocabulary row's essentials keep the b9.
        {"C7b9", {0, 4, 10, 1}},
        // Sixth chords keep their fifth as a kind, unlike their vocabulary rows.
        {"C6", {0, 4, 7, 9}},
        {"Cm6", {0, 3, 7, 9}},
        {"C6/9", {0, 4, 9, 2}},
        {"C", {0, 4, 7}},
        {"D9", {2, 6, 0, 4}},
        {"Cm11", {0, 3, 10, 5}},
        {"C5", {0, 7}},
        {"Am7/G", {9, 0, 7}},
    };
    for (const auto& [text, expected] : cases) {
        const auto chord = harmony::parse_chord_symbol(text);
        ASSERT_TRUE(chord.has_value()) << text;
        EXPECT_EQ(harmony::essential_chord_pitch_classes(*chord), expected) << text;
    }
    // A chord whose text no longer reads falls back to its kind's essentials.
    const harmony::ChordSymbol edited{"bogus", {0, 4, 7, 10, 13}, 0, no_bass, ChordKind::Dominant7};
    // The flat ninth, interval 13, is in the chord's own list but missing from the result, because
    // with an unreadable text only the Dominant7 kind decides which notes count.
    EXPECT_EQ(harmony::essential_chord_pitch_classes(edited), (Bytes{0, 4, 10}));
    // For the Major kind the expected result covers the chord's whole interval list: from root 2
    // the sums 2, 6, 9, 11 and 16 fold to 2, 6, 9, 11 and 4.
    const harmony::ChordSymbol edited_major{
        "bogus", {0, 4, 7, 9, 14}, 2, no_bass, ChordKind::Major};
    EXPECT_EQ(harmony::essential_chord_pitch_classes(edited_major), (Bytes{2, 6, 9, 11, 4}));
}

TEST(HarmonyErrorText, EveryKindDisplaysItsRule) {
    // The message is the rule's wording, a colon and a space, then the stored text unchanged.
    const std::pair<HarmonyError::Kind, std::string> cases[] = {
        {HarmonyError::Kind::InvalidRoot, "invalid root: x"},
        {HarmonyError::Kind::InvalidChordName, "invalid chord name: x"},
        {HarmonyError::Kind::UnsupportedChordQuality, "unsupported chord quality: x"},
    };
    for (const auto& [kind, text] : cases)
        EXPECT_EQ((HarmonyError{kind, "x"}).message(), text);
}

} // namespace
