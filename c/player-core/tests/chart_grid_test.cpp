/*
 * Feeds chord chart texts to player::parse_chord_chart and checks either the refusal's message or
 * the song that comes back. The table from cases() holds both sorts of row; the first test walks
 * it and takes an empty error string to mean success. Two smaller tests then check what the table
 * has no columns for: the song's fixed fields, the chord ids, the parsed harmony and a slash bass.
 * Times are in ticks at 960 to the quarter note, so a bar of 4/4 is 3840 ticks long.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/chart/grid.hpp"

namespace {

// One expected chord: label, start tick, length in ticks.
struct Expected {
    std::string label;
    std::uint64_t start;
    std::uint64_t length;
    // Memberwise equality lets a test compare a whole vector of chords in one EXPECT_EQ.
    friend bool operator==(const Expected&, const Expected&) = default;
};

// Separators go between pieces only, so 32 pieces joined with a bar line hold 31 lines and none at
// the ends. Appending two bar lines to that text adds an empty 33rd bar, since one outer line is
// dropped.
std::string repeat(std::string_view piece, int n, std::string_view separator) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            out += separator;
        out += piece;
    }
    return out;
}

struct Case {
    std::string name;
    std::string chart;
    std::uint16_t bpm;
    std::string error; // empty: success
    std::vector<Expected> chords;
};

std::vector<Case> cases() {
    const std::string sym48 = "C" + std::string(47, 'x'); // passes the length test only
    const std::string sym49 = "C" + std::string(48, 'x');
    // Each is one white-space character outside ASCII, spelled as its UTF-8 bytes. The rows that
    // use them expect them to divide and trim as a plain space does, the line separator and
    // next-line characters included.
    const std::string nbsp = "\xC2\xA0", ideo = "\xE3\x80\x80", line_sep = "\xE2\x80\xA8",
                      em = "\xE2\x80\x83", nel = "\xC2\x85";
    std::vector<Expected> thirty_two;
    // Bar i starts at i * 3840, so the last of the 32 starts at 119040 and ends at 122880.
    for (std::uint64_t i = 0; i < 32; ++i)
        thirty_two.push_back({"C", i * 3840, 3840});
    // One chord fills a bar, two take 1920 ticks each, three take 1920, 960 and 960, four take 960
    // each. With no bar line in the text every word is a bar of its own; one bar line anywhere
    // makes bar lines the sole bar dividers, so three lines closed by one are a single bar of
    // three chords. Rows with two faults fix the order of the checks: text size before emptiness,
    // bar count before an empty bar, chord count before symbols, and symbols from left to right.
    return {
        {"four bars",
         "Am7 | D7 | Fmaj7 | E7",
         90,
         "",
         {{"Am7", 0, 3840}, {"D7", 3840, 3840}, {"Fmaj7", 7680, 3840}, {"E7", 11520, 3840}}},
        {"outer bar lines dropped",
         "| C G | Am |",
         90,
         "",
         {{"C", 0, 1920}, {"G", 1920, 1920}, {"Am", 3840, 3840}}},
        {"words without bar lines",
         "C D E",
         90,
         "",
         {{"C", 0, 3840}, {"D", 3840, 3840}, {"E", 7680, 3840}}},
        {"three chords in one bar",
         "C D E |",
         90,
         "",
         {{"C", 0, 1920}, {"D", 1920, 960}, {"E", 2880, 960}}},
        {"four chords in one bar",
         "|C D E F|",
         90,
         "",
         {{"C", 0, 960}, {"D", 960, 960}, {"E", 1920, 960}, {"F", 2880, 960}}},
        {"lines without bar lines",
         "C\nF\r\nG",
         90,
         "",
         {{"C", 0, 3840}, {"F", 3840, 3840}, {"G", 7680, 3840}}},
        {"lines ending in a bar line",
         "C\nF\nG |",
         90,
         "",
         {{"C", 0, 1920}, {"F", 1920, 960}, {"G", 2880, 960}}},
        {"unicode white space splits and trims",
         em + "|" + nbsp + "C" + ideo + "G" + line_sep + "|" + nel + "Am" + em,
         90,
         "",
         {{"C", 0, 1920}, {"G", 1920, 1920}, {"Am", 3840, 3840}}},
        {"unicode white space between words",
         "C" + ideo + "G",
         90,
         "",
         {{"C", 0, 3840}, {"G", 3840, 3840}}},
        {"32 bars", repeat("C", 32, "|"), 90, "", thirty_two},
        {"33 bars", repeat("C", 33, "|"), 90, "Too many measures", {}},
        {"33rd bar empty", repeat("C", 32, "|") + "||", 90, "Too many measures", {}},
        {"33 words", repeat("C", 33, " "), 90, "Too many measures", {}},
        {"empty", "", 90, "Enter a chord progression", {}},
        {"white space only", " \n\t" + ideo, 90, "Enter a chord progression", {}},
        {"a bar line only", "|", 90, "Enter one to four chords per bar", {}},
        {"two bar lines only", "||", 90, "Enter one to four chords per bar", {}},
        {"a spaced bar line", " | ", 90, "Enter one to four chords per bar", {}},
        {"empty middle bar", "C || G", 90, "Enter one to four chords per bar", {}},
        {"second leading bar line", "|| C", 90, "Enter one to four chords per bar", {}},
        {"five chords", "C D E F G |", 90, "Enter one to four chords per bar", {}},
        {"49-byte symbol", sym49, 90, "Chord symbol is too long", {}},
        {"48-byte symbol reaches the parser",
         sym48,
         90,
         "invalid chord: unsupported chord quality: " + sym48.substr(1),
         {}},
        {"bad chord", "C | Xyz", 90, "invalid chord: invalid root: Xyz", {}},
        {"bad chord before a long one",
         "Xyz " + sym49 + " |",
         90,
         "invalid chord: invalid root: Xyz",
         {}},
        {"long chord before a bad one", sym49 + " Xyz |", 90, "Chord symbol is too long", {}},
        {"count checked before symbols",
         "Xyz D E F G |",
         90,
         "Enter one to four chords per bar",
         {}},
        {"tempo 39", "C", 39, "Outside the supported tempo or chart length", {}},
        {"tempo 221", "C", 221, "Outside the supported tempo or chart length", {}},
        {"tempo 40", "C", 40, "", {{"C", 0, 3840}}},
        {"tempo 220", "C", 220, "", {{"C", 0, 3840}}},
        {"2048 bytes", "C" + std::string(2047, ' '), 90, "", {{"C", 0, 3840}}},
        {"2049 bytes",
         "C" + std::string(2048, ' '),
         90,
         "Outside the supported tempo or chart length",
         {}},
        {"2049 bytes of nothing",
         std::string(2049, ' '),
         90,
         "Outside the supported tempo or chart length",
         {}},
        {"invalid UTF-8", "C \xFF", 90, "Enter a chord progression", {}},
    };
}

TEST(ChordChart, ReadsChartsAndRefusesWithTheUsersMessage) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto song = player::parse_chord_chart(c.chart, c.bpm);
        if (!c.error.empty()) {
            ASSERT_FALSE(song.has_value());
            EXPECT_EQ(song.error().message(), c.error);
            // A chord the song model refuses keeps the model's error; the rest are the reader's.
            const auto* model = song.error().get<sequencer::SongError>();
            // Comparing the two flags checks both directions: a model error must come with the
            // prefix, and a refusal by the reader must come without it.
            EXPECT_EQ(model != nullptr, c.error.starts_with("invalid chord: "));
            if (model) {
                EXPECT_EQ(model->kind, sequencer::SongError::Kind::InvalidChord);
            }
            // Refusal rows list no chords, so going on would call back() on an empty vector.
            continue;
        }
        ASSERT_TRUE(song.has_value()) << song.error().message();
        std::vector<Expected> got;
        for (const auto& chord : song->chords)
            got.push_back({chord.label, chord.start_tick, chord.length_ticks});
        EXPECT_EQ(got, c.chords);
        // The song must end where its last chord ends: for three chords in one bar, 2880 + 960 =
        // 3840.
        const std::uint64_t length = c.chords.back().start + c.chords.back().length;
        EXPECT_EQ(song->length_ticks, length);
        ASSERT_EQ(song->sections.size(), 1u);
        EXPECT_EQ(song->sections[0].end_tick, length);
        // Exact comparison is sound here because a float holds every 16-bit integer exactly.
        EXPECT_EQ(song->tempo_bpm, static_cast<float>(c.bpm));
    }
}

TEST(ChordChart, BuildsTheSongAroundTheChords) {
    const auto song = player::parse_chord_chart("Am7 | D7 | Fmaj7 | E7", 90);
    ASSERT_TRUE(song.has_value()) << song.error().message();
    EXPECT_EQ(song->title, "Accompaniment");
    EXPECT_EQ(song->ticks_per_quarter, 960);
    EXPECT_EQ(song->time_signature.numerator, 4);
    EXPECT_EQ(song->time_signature.denominator, 4);
    // Four bars of four quarters at 960 ticks give 15360, which the single section must span as
    // well.
    EXPECT_EQ(song->length_ticks, 15360u);
    EXPECT_FALSE(song->attachment.has_value());
    const auto& section = song->sections.at(0);
    EXPECT_EQ(section.id, "section-a");
    EXPECT_EQ(section.label, "A");
    EXPECT_EQ(section.start_tick, 0u);
    EXPECT_EQ(section.end_tick, 15360u);
    std::vector<std::string> ids;
    for (const auto& chord : song->chords) {
        ids.push_back(chord.id);
        EXPECT_EQ(chord.source, "user");
        EXPECT_EQ(chord.weight, 1.0f);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"chord-1", "chord-2", "chord-3", "chord-4"}));
    // The parsed harmony is stored, not just the label.
    EXPECT_EQ(song->chords[0].root, 9);
    EXPECT_EQ(song->chords[0].kind, sequencer::SongChordKind::Minor7);
    EXPECT_EQ(song->chords[2].kind, sequencer::SongChordKind::Major7);
}

TEST(ChordChart, NumbersChordsAcrossBarsAndKeepsSlashBass) {
    const auto song = player::parse_chord_chart("C G/B | Am", 120);
    ASSERT_TRUE(song.has_value()) << song.error().message();
    ASSERT_EQ(song->chords.size(), 3u);
    // Ids count from 1 through the whole song and do not restart at a bar line: Am opens the
    // second bar but is the third chord.
    EXPECT_EQ(song->chords[2].id, "chord-3");
    EXPECT_EQ(song->chords[1].label, "G/B");
    // Pitch classes count from C = 0, so the root G is 7 and the B after the slash is 11. The
    // label keeps the slash as typed.
    EXPECT_EQ(song->chords[1].root, 7);
    EXPECT_EQ(song->chords[1].bass, 11);
}

} // namespace
