/*
 * Pins down guitar patterns cell by cell: which figure falls on which of a bar's sixteen steps,
 * with its string, stroke direction and accent. Tests build a captured source from a style, a
 * playing mode and a pattern family, ask it for base cells, a whole bar, a fill or one mapped
 * figure, and compare the answer with short texts such as "0.2 T^!". One helper turns cells into
 * that text and another reads it back, so the two have to change together. Where a seed decides
 * the result, the texts from many seeds go into a set that must match exactly, so a row that never
 * turns up fails as surely as an unexpected one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "arranger/guitar/pattern/cells.hpp"
#include "arranger/guitar/style_tables.hpp"
#include "guitar_fixtures.hpp"

namespace arranger {
namespace {

using namespace guitar_fixtures;

// Sets only the style, the playing mode and the pattern family; everything else in the source
// keeps its default, including the variation seed, which tests of drawn rows set afterwards. The
// family defaults to 0, so a test that leaves it out depends on the style and mode alone.
CapturedGuitarSource source_of(StyleManifest style, std::uint8_t mode, std::uint8_t family = 0) {
    CapturedGuitarSource s;
    s.style = std::move(style);
    s.options.playing_mode = mode;
    s.pattern_family = family;
    return s;
}

// Cells in the tables' notation ("0.2 U!", "1.0 S3", "2.0 B"), for readable expectations.
std::string notation(const std::vector<PatternCell>& cells) {
    // Cells are written in the order given, without sorting, so comparing two texts also compares
    // the order of the cells. An empty list gives an empty string.
    std::string out;
    for (const PatternCell& c : cells) {
        if (!out.empty())
            out += ", ";
        // The position counts sixteenth steps from the start of the bar and is split into beat and
        // step, both from zero: position 10 gives 10 / 4 = 2 and 10 % 4 = 2, written "2.2".
        out += std::to_string(c.position / 4) + "." + std::to_string(c.position % 4) + " ";
        // The literal codes have to agree with the named figure constants that cells_of uses: 0
        // full strum, 1 treble pair, 2 middle pair, 3 single string. If a constant were
        // renumbered, the text would show another letter and the comparisons would fail.
        switch (c.figure) {
        case 0:
            out += "D";
            break;
        case 1:
            out += "T";
            break;
        case 2:
            out += "M";
            break;
        case 3:
            out += "S" + std::to_string(c.argument);
            break;
        default:
            // Every code other than 0 to 3 lands here, so the letter B stands for the bass note
            // and for any further code alike.
            out += "B";
        }
        // Only a single string has an argument; a stray one shows so that a mismatch reads.
        if (c.figure != 3 && c.argument != 0)
            out += "#" + std::to_string(c.argument);
        // The marks come in a set order, the stroke before the accent, because cells_of looks for
        // "^" first and "!" second. An accented upstroke on the treble pair is therefore "T^!" and
        // not "T!^".
        if (c.up)
            out += "^";
        if (c.accent)
            out += "!";
        // A question mark shows that the accent and fixed flags disagree. None of the expected
        // texts contains one, so each comparison of texts also checks that the two flags are
        // equal, though only the accent has a mark of its own.
        if (c.accent != c.fixed)
            out += "?";
    }
    return out;
}

// The cells a notation text stands for (the inverse of `notation` for tables whose accent and
// fixed flags agree); every figure but a single string carries argument 0.
std::vector<PatternCell> cells_of(std::string_view text) {
    // Cuts one cell off the front on each pass until nothing is left, so an empty text gives no
    // cells. The input is one of the tables in this file and is taken to be well formed: one digit
    // for the beat, one for the step, and ", " between cells.
    std::vector<PatternCell> out;
    while (!text.empty()) {
        // For the last cell find returns npos, and the minimum turns that into the length of what
        // remains. In "0.0 D!, 0.3 T^" the first end is 6, so eight characters go, separator
        // included, and "0.3 T^" is left for the next pass.
        const std::size_t end = std::min(text.find(", "), text.size());
        const std::string_view cell = text.substr(0, end);
        // The second minimum matters on the last cell, where end + 2 would reach past the text,
        // which remove_prefix does not allow. The cell cut out above stays valid, since shortening
        // the view does not touch the characters.
        text.remove_prefix(std::min(end + 2, text.size()));
        PatternCell c;
        // Reverses the split made by notation: "3.2" becomes 3 * 4 + 2 = 14. Index 1 is the dot
        // and is skipped.
        c.position = static_cast<std::uint8_t>((cell[0] - '0') * 4 + (cell[2] - '0'));
        // Index 4 is the figure letter, after digit, dot, digit and space. From here the index
        // moves past whatever has been read, so the optional marks are found whether or not a
        // string number comes between: "0.2 S0^!" has "^" at index 6, "0.2 T^!" has it at 5.
        std::size_t i = 4;
        switch (cell[i++]) {
        case 'D':
            c.figure = figure_full_strum;
            break;
        case 'T':
            c.figure = figure_treble_pair;
            break;
        case 'M':
            c.figure = figure_middle_pair;
            break;
        case 'S':
            c.figure = figure_single_string;
            c.argument = static_cast<std::uint8_t>(cell[i++] - '0');
            break;
        default:
            c.figure = figure_bass_note;
        }
        // The length is tested first because a plain cell such as "1.0 D" ends right after its
        // letter, and reading on would run past the view. The index moves only if the mark was
        // there, so the accent check that follows works for both "D!" and "T^!".
        c.up = i < cell.size() && cell[i] == '^';
        i += c.up ? 1 : 0;
        // One mark sets both flags. Text therefore cannot express a cell whose accent and fixed
        // flags differ, and comparing such a cell with a parsed one fails.
        c.accent = c.fixed = i < cell.size() && cell[i] == '!';
        out.push_back(c);
    }
    return out;
}

// Checks the shape of the base rows, apart from their contents: no row is empty, positions stay
// inside the bar, and upstrokes belong to the treble pair and to nothing else. The totals at the
// end catch a cell added or lost even where the row still has a valid shape.
TEST(StrumPatternCells, BaseTablesHoldOrderedCellsInsideOneBar) {
    // Despite its name this adds up cells and not style kinds, as families_total does for the
    // families.
    std::size_t kinds_total = 0;
    for (BuiltinStyle kind : builtin_styles()) {
        const auto cells = select_pattern_cells(source_of(builtin_style(kind), 0));
        ASSERT_FALSE(cells.empty()) << style_id_text(kind);
        kinds_total += cells.size();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // A bar has four beats of four steps, so the last valid position is 15, written "3.3".
            EXPECT_LT(cells[i].position, 16);
            EXPECT_EQ(cells[i].accent, cells[i].fixed);
            EXPECT_EQ(cells[i].up, cells[i].figure == figure_treble_pair);
            if (i > 0) {
                // The comparison is strict, so a row is in rising order and two cells can never
                // share a position.
                EXPECT_LT(cells[i - 1].position, cells[i].position) << style_id_text(kind);
            }
        }
    }
    // This is the sum of the row lengths in the by_kind table of the next test: 6 for pop, 6 for
    // pop-rock, 11 for synth-pop and so on. Adding a cell to a base row means raising this number
    // and editing that row as well.
    EXPECT_EQ(kinds_total, 283u);
    std::size_t families_total = 0;
    for (std::uint8_t f = 0; f < 27; ++f)
        families_total += select_pattern_cells(source_of(catalog_style(6), 0, f)).size();
    // Matches the by_family rows below in the same way. The style is held at one catalog entry
    // while the family runs from 0 to 26, so the row is chosen by the family here, whereas the
    // built-in kinds above each get their own row with family 0.
    EXPECT_EQ(families_total, 150u);
}

// Every style kind's base row and every pattern family's, exactly as played in mode 0, where
// no picking list, fixed role or arpeggio table rewrites them.
TEST(StrumPatternCells, EveryKindAndFamilyPlaysItsBaseRow) {
    // The id sits beside the cells so that the test can check that a row stands at the right
    // index, and so that a failure names the style.
    struct Row {
        const char* style_id;
        const char* cells;
    };
    // Indexed by the number guitar_style_kind returns, so the order of the rows matters:
    // "folk-rock" is at index 42 because its kind is 42. A new kind has to go in at its own number
    // and not simply at the end.
    const Row by_kind[] = {
        {"pop", "0.0 D!, 0.3 T^, 1.0 D, 2.0 D!, 2.2 T^, 3.2 T^"},
        {"pop-rock", "0.0 D!, 1.0 D, 1.2 T^, 2.0 D!, 3.0 D, 3.2 T^"},
        {"synth-pop", "0.0 S0!, 0.1 S5, 0.3 S3, 1.0 S5, 1.2 S0, 1.3 S3, 2.0 S5!, 2.2 S3, 2.3 S0, "
                      "3.0 S3, 3.2 S5"},
        {"indie-pop", "0.2 T^!, 1.0 S0, 2.0 D!, 2.3 T^, 3.2 S5"},
        {"pop-ballad", "0.0 S0!, 1.0 S3, 2.0 S5!, 3.0 T^"},
        {"rock", "0.0 D!, 1.0 D, 2.0 D!, 3.0 T^"},
        {"alternative", "0.0 D!, 1.0 T^, 2.0 D!, 3.2 T^"},
        {"indie", "0.0 D!, 0.3 T^, 2.0 D!, 2.3 T^"},
        {"hard-rock", "0.0 D!, 0.2 S0, 1.0 D, 2.0 D!, 2.2 S0, 3.0 T^"},
        {"punk", "0.0 D!, 0.2 D, 1.0 D, 1.2 T^, 2.0 D!, 2.2 D, 3.0 D, 3.2 T^"},
        {"garage-rock", "0.0 D!, 0.2 S0, 1.0 D, 2.0 D!, 3.0 D, 3.2 T^"},
        {"metal", "0.0 S0!, 0.2 S0, 0.3 S0, 1.0 S0, 1.2 S0, 1.3 S0, 2.0 D!, 2.2 S0, 2.3 S0, 3.0 "
                  "S0, 3.2 S0, 3.3 S0"},
        {"thrash-metal", "0.0 S0!, 0.1 S0, 0.2 S0, 1.0 T^!, 1.1 S0, 1.2 S0, 2.0 D!, 2.1 S0, 2.2 "
                         "S0, 3.0 T^!, 3.1 S0, 3.2 S0"},
        {"groove-metal", "0.0 S0!, 0.3 T^, 1.2 D!, 2.0 S0, 2.2 T^, 3.0 D!"},
        {"alternative-metal", "0.0 S0!, 0.2 T^, 1.2 D!, 2.0 S0, 2.3 T^, 3.2 D!"},
        {"progressive-metal", "0.0 D!, 0.3 S0, 1.2 T^!, 2.0 S0, 2.2 D!, 3.1 T^"},
        {"blues", "0.0 S0!, 0.2 T^, 1.0 D, 2.0 S0!, 2.2 T^, 3.0 D"},
        {"blues-rock", "0.0 S0!, 0.2 D, 1.0 T^, 2.0 D!, 2.2 T^, 3.0 S0"},
        {"soul", "0.2 D!, 2.0 T^!"},
        {"funk", "0.2 T^!, 1.2 T^, 2.2 T^!, 3.2 T^"},
        {"motown", "0.0 D!, 1.0 T^, 2.0 S0!, 3.0 T^"},
        {"jazz", "0.2 D!, 1.3 T^, 2.2 D!, 3.2 T^"},
        {"bebop", "0.2 D!, 1.1 T^, 2.2 D!, 3.1 T^, 3.3 T^"},
        {"cool-jazz", "0.0 D!, 1.3 T^, 2.2 D!"},
        {"jazz-fusion", "0.0 S0!, 0.3 T^, 1.2 S5, 2.2 D!, 3.2 S5"},
        {"smooth-jazz", "0.0 D!, 1.2 T^, 2.2 D!, 3.2 T^"},
        {"latin-jazz", "0.0 S0!, 0.3 T^, 1.2 D, 2.0 S0!, 2.3 T^, 3.2 T^"},
        {"boom-bap", "0.0 S0!, 1.2 T^, 2.2 D!"},
        {"trap", "0.0 S5!, 1.2 S3, 2.3 S0, 3.2 S5"},
        {"modern-hip-hop", "0.0 S0!, 1.3 S5, 3.0 T^!"},
        {"contemporary-rnb", "0.0 D!, 1.2 T^, 2.2 T^!, 3.2 S5"},
        {"neo-soul", "0.0 T^!, 0.3 S3, 1.2 S5, 2.2 D!"},
        {"house", "0.2 T^!, 1.2 T^!, 2.2 T^!, 3.2 T^!"},
        {"techno", "0.0 S0!, 1.0 S0, 2.0 S0!, 3.0 S0"},
        {"trance", "0.0 S0!, 0.2 S5, 1.0 S3, 1.2 S5, 2.0 S0!, 2.2 S3, 3.0 S5, 3.2 S3"},
        {"drum-and-bass", "0.0 S0!, 0.3 T^, 1.2 S5!, 2.0 T^, 2.3 S0, 3.2 T^!"},
        {"downtempo", "0.0 S0!, 1.1 S3, 2.2 S5"},
        {"synthwave", "0.0 S0!, 0.3 S5, 1.0 S3, 1.3 S5, 2.0 S0!, 2.3 S3, 3.0 S5, 3.3 S5"},
        {"folk", "0.0 S0!, 1.0 T^, 2.0 D!, 3.0 T^, 3.2 S5"},
        {"country", "0.0 S0!, 1.0 T^, 2.0 S0!, 3.0 D"},
        {"bluegrass", "0.0 S0!, 0.2 S3, 1.0 S5, 1.2 S0, 2.0 S3!, 2.2 S5, 3.0 S0, 3.2 S3"},
        {"americana", "0.0 S0!, 0.3 S5, 2.0 T^!, 3.0 D"},
        {"folk-rock", "0.0 S0!, 1.0 T^, 2.0 D!, 3.0 T^"},
        {"reggae", "0.2 T^!, 1.2 T^!, 2.2 T^!, 3.2 T^!"},
        {"ska", "0.2 T^!, 1.2 D!, 2.2 T^!, 3.2 D!"},
        {"bossa-nova", "0.0 S0!, 0.3 T^, 1.2 T^, 2.0 S0!, 2.3 T^, 3.2 T^"},
        {"samba", "0.0 S0!, 0.2 T^, 1.2 T^, 2.0 S0!, 3.0 T^, 3.2 T^"},
        {"salsa", "0.0 T^!, 1.0 T^, 1.2 T^, 2.2 T^!, 3.0 T^"},
        {"latin-pop", "0.0 S0!, 0.3 T^, 1.2 D, 2.0 S0!, 2.3 T^, 3.2 D"},
        {"classical", "0.0 S0!, 0.2 S5, 1.0 S3, 1.2 S5, 2.0 S0!, 2.2 S3, 3.0 S5, 3.2 S3"},
        {"orchestral", "0.0 D!, 2.0 T^"},
        {"cinematic", "0.0 D!, 3.0 T^"},
        {"ambient", "0.0 S0!, 1.2 S3, 2.2 S5"},
        {"world", "0.0 S0!, 0.3 T^, 1.2 S3!, 2.0 S0, 2.3 T^, 3.0 S5!"},
    };
    ASSERT_EQ(std::size(by_kind), builtin_styles().size());
    for (BuiltinStyle kind : builtin_styles()) {
        const StyleManifest style = builtin_style(kind);
        const std::uint8_t k = guitar_style_kind(style);
        // This has to be a fatal assertion, because the next line already uses the number as an
        // index into the table.
        ASSERT_LT(k, std::size(by_kind));
        EXPECT_EQ(style_id_text(kind), by_kind[k].style_id) << "kind " << int(k);
        const auto cells = select_pattern_cells(source_of(style, 0));
        // Compares the parsed cells and not the texts, so every field the cells' equality covers
        // takes part. The notation is built only for the failure message, to show what was really
        // played.
        EXPECT_TRUE(cells == cells_of(by_kind[k].cells))
            << by_kind[k].style_id << " plays " << notation(cells);
    }
    // Indexed by pattern family, 0 to 26. Several rows equal a kind's row above, for example
    // family 8 and "cinematic", both "0.0 D!, 3.0 T^".
    const char* const by_family[] = {
        "0.0 D!, 0.3 T^, 1.0 D, 2.0 D!, 2.2 T^, 3.2 T^",
        "0.0 D!, 1.0 D, 2.0 D!, 3.0 T^",
        "0.0 S0!, 0.2 T^, 1.0 D, 2.0 S0!, 2.2 T^, 3.0 D",
        "0.2 T^!, 1.2 T^, 2.2 T^!, 3.2 T^",
        "0.2 D!, 1.3 T^, 2.2 D!, 3.2 T^",
        "0.0 S0!, 1.0 T^, 2.0 S0!, 3.0 D",
        "0.2 T^!, 1.2 T^!, 2.2 T^!, 3.2 T^!",
        "0.0 S0!, 0.3 T^, 1.2 T^, 2.0 S0!, 2.3 T^, 3.2 T^",
        "0.0 D!, 3.0 T^",
        "0.0 S0!, 0.1 S5, 0.3 S3, 1.0 S5, 1.2 S0, 1.3 S3, 2.0 S5!, 2.2 S3, 2.3 S0, 3.0 S3, 3.2 S5",
        "0.2 T^!, 1.2 T^!, 2.2 T^!, 3.2 T^!",
        "0.0 S0!, 1.0 S0, 2.0 S0!, 3.0 S0",
        "0.0 S0!, 0.3 T^, 1.2 S5!, 2.0 T^, 2.3 S0, 3.2 T^!",
        "0.0 S0!, 1.2 S3, 2.2 S5",
        "0.0 D!, 0.2 S0, 1.0 D, 2.0 D!, 2.2 S0, 3.0 T^",
        "0.0 D!, 0.2 D, 1.0 D, 1.2 T^, 2.0 D!, 2.2 D, 3.0 D, 3.2 T^",
        "0.0 S0!, 0.2 S0, 0.3 S0, 1.0 S0, 1.2 S0, 1.3 S0, 2.0 D!, 2.2 S0, 2.3 S0, 3.0 S0, 3.2 S0, "
        "3.3 S0",
        "0.0 S0!, 0.3 T^, 1.2 D!, 2.0 S0, 2.2 T^, 3.0 D!",
        "0.0 D!, 0.3 S0, 1.2 T^!, 2.0 S0, 2.2 D!, 3.1 T^",
        "0.2 D!, 1.1 T^, 2.2 D!, 3.1 T^, 3.3 T^",
        "0.0 S5!, 1.2 S3, 2.3 S0, 3.2 S5",
        "0.0 S0!, 0.2 S3, 1.0 S5, 1.2 S0, 2.0 S3!, 2.2 S5, 3.0 S0, 3.2 S3",
        "0.0 S0!, 0.2 T^, 1.2 T^, 2.0 S0!, 3.0 T^, 3.2 T^",
        "0.0 T^!, 1.0 T^, 1.2 T^, 2.2 T^!, 3.0 T^",
        "0.0 S0!, 0.2 S5, 1.0 S3, 1.2 S5, 2.0 S0!, 2.2 S3, 3.0 S5, 3.2 S3",
        "0.0 D!, 2.0 T^",
        "0.0 S0!, 0.3 T^, 1.2 S3!, 2.0 S0, 2.3 T^, 3.0 S5!",
    };
    for (std::uint8_t f = 0; f < std::size(by_family); ++f) {
        const auto cells = select_pattern_cells(source_of(catalog_style(6), 0, f));
        EXPECT_TRUE(cells == cells_of(by_family[f]))
            << "family " << int(f) << " plays " << notation(cells);
    }
    // A family past the vocabulary plays family 0.
    EXPECT_TRUE(select_pattern_cells(source_of(catalog_style(6), 0, 27)) == cells_of(by_family[0]));
}

// Picks single cases in which the mode or the family changes what a style plays, where the tables
// above cover mode 0 only. Each case carries a complete source, so style, mode and family can be
// combined freely.
TEST(StrumPatternCells, SpotValues) {
    struct Case {
        const char* name;
        CapturedGuitarSource source;
        const char* cells;
    };
    // In picking mode 3 the reggae row "0.2 T^!, 1.2 T^!, 2.2 T^!, 3.2 T^!" takes its strings from
    // the list 0 5 3 4, one per cell, while position, stroke and accent stay as they were. In folk
    // mode 2 only the strum on 2.0 changes, from "D!" to "S0!". Mode 1 works differently: its row
    // comes from the family and replaces the style's rhythm, so country plays three different rows
    // with families 3, 5 and 7.
    const Case cases[] = {
        {"pop", source_of(builtin_style(BuiltinStyle::ModernPop), 0),
         "0.0 D!, 0.3 T^, 1.0 D, 2.0 D!, 2.2 T^, 3.2 T^"},
        {"reggae mode 0", source_of(builtin_style(BuiltinStyle::Reggae), 0),
         "0.2 T^!, 1.2 T^!, 2.2 T^!, 3.2 T^!"},
        {"reggae mode 3: picking list 0 5 3 4", source_of(builtin_style(BuiltinStyle::Reggae), 3),
         "0.2 S0^!, 1.2 S5^!, 2.2 S3^!, 3.2 S4^!"},
        {"synth-pop picking wraps its list", source_of(builtin_style(BuiltinStyle::SynthPop), 5),
         "0.0 S0!, 0.1 S5, 0.3 S3, 1.0 S5, 1.2 S0, 1.3 S3, 2.0 S5!, 2.2 S3, 2.3 S0, 3.0 S3, 3.2 "
         "S5"},
        {"family 8 in mode 0", source_of(catalog_style(8), 0, 8), "0.0 D!, 3.0 T^"},
        {"family 16 metal", source_of(catalog_style(15), 8, 16),
         "0.0 S0!, 0.2 S0, 0.3 S0, 1.0 S0, 1.2 S0, 1.3 S0, 2.0 D!, 2.2 S0, 2.3 S0, 3.0 S0, 3.2 "
         "S0, 3.3 S0"},
        {"folk mode 2 anchors beat three", source_of(builtin_style(BuiltinStyle::Folk), 2),
         "0.0 S0!, 1.0 T^, 2.0 S0!, 3.0 T^, 3.2 S5"},
        {"folk mode 0 keeps the strum", source_of(builtin_style(BuiltinStyle::Folk), 0),
         "0.0 S0!, 1.0 T^, 2.0 D!, 3.0 T^, 3.2 S5"},
        {"mode 6 reads as 4", source_of(builtin_style(BuiltinStyle::FolkRock), 6),
         "0.0 S0!, 1.0 T^, 2.0 S0!, 3.0 T^"},
        {"mode 1 family 5", source_of(builtin_style(BuiltinStyle::Country), 1, 5),
         "0.0 S0!, 0.2 S3, 1.0 S5, 1.2 S1, 2.0 S4!, 2.2 S2, 3.0 S5, 3.2 S3"},
        // The other picking rows of mode 1, each shared by a group of families.
        {"mode 1 family 3", source_of(builtin_style(BuiltinStyle::Country), 1, 3),
         "0.2 S0!, 1.0 S2, 1.2 S5, 2.2 S3!, 3.0 S4, 3.2 S1"},
        {"mode 1 family 7", source_of(builtin_style(BuiltinStyle::Country), 1, 7),
         "0.0 S0!, 0.3 S2, 1.2 S5, 2.0 S3!, 2.3 S4, 3.2 S1"},
        {"mode 1 family 8", source_of(builtin_style(BuiltinStyle::Country), 1, 8),
         "0.0 S0!, 0.2 S1, 1.0 S2, 2.0 S3!, 2.2 S4, 3.0 S5"},
        {"mode 1 family 0 takes the default row",
         source_of(builtin_style(BuiltinStyle::Funk), 1, 0),
         "0.0 S0!, 0.2 S2, 1.0 S3, 1.2 S5, 2.0 S4!, 2.2 S3, 3.0 S2, 3.2 S1"},
        {"trance picks across the bar", source_of(builtin_style(BuiltinStyle::Trance), 0),
         "0.0 S0!, 0.2 S5, 1.0 S3, 1.2 S5, 2.0 S0!, 2.2 S3, 3.0 S5, 3.2 S3"},
        {"world", source_of(builtin_style(BuiltinStyle::World), 0),
         "0.0 S0!, 0.3 T^, 1.2 S3!, 2.0 S0, 2.3 T^, 3.0 S5!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(notation(select_pattern_cells(c.source)), c.cells) << c.name;
}

// Shows how the bar number takes part. A kind may have one pattern for all bars, like reggae in
// bars 0 and 5, or different ones for even and odd bars, like rock in bars 2 and 3. Where a kind
// has none for a bar, the bar falls back to the base cells.
TEST(StrumPatternCells, StyleBarPatternsOfModesSixAndSeven) {
    const auto reggae = source_of(builtin_style(BuiltinStyle::Reggae), 6);
    EXPECT_EQ(notation(bar_pattern_cells(reggae, 0)), "0.2 T^!, 1.2 M!, 2.2 T^!, 3.2 M!");
    EXPECT_EQ(notation(bar_pattern_cells(reggae, 5)), "0.2 T^!, 1.2 M!, 2.2 T^!, 3.2 M!");
    const auto rock = source_of(builtin_style(BuiltinStyle::ClassicRock), 6);
    EXPECT_EQ(notation(bar_pattern_cells(rock, 2)), "0.0 D!, 1.0 D!, 1.2 M, 2.0 D!, 3.2 D");
    EXPECT_EQ(notation(bar_pattern_cells(rock, 3)), "0.0 D!, 1.0 D!, 1.3 T^, 2.0 D!, 3.0 M");
    const auto country = source_of(builtin_style(BuiltinStyle::Country), 6);
    EXPECT_EQ(notation(bar_pattern_cells(country, 0)),
              "0.0 S0!, 1.0 M!, 1.2 T^, 2.0 B!, 3.0 D!, 3.2 T^");
    const auto salsa = source_of(builtin_style(BuiltinStyle::Salsa), 6);
    // Salsa has a pattern for its odd bars only, so bar 0 must equal the base cells while bar 1
    // plays a row of its own.
    EXPECT_EQ(bar_pattern_cells(salsa, 0), select_pattern_cells(salsa));
    EXPECT_EQ(notation(bar_pattern_cells(salsa, 1)), "0.2 M!, 1.0 T^, 2.0 M!, 2.2 T^, 3.2 M!");
    // Mode 7: even bars the base cells except for the kinds that have none.
    const auto pop7 = source_of(builtin_style(BuiltinStyle::ModernPop), 7);
    // The same kind does have an even-bar pattern in mode 6, "0.0 D!, 0.3 T^, 1.2 M!, 2.2 T^, 3.0
    // D!", as the next test shows. Equality with the base cells here therefore comes from the mode
    // and not from the kind.
    EXPECT_EQ(bar_pattern_cells(pop7, 4), select_pattern_cells(pop7));
}

TEST(StrumPatternCells, EachStyleKindPlaysItsOwnEvenBarInModeSix) {
    struct Case {
        BuiltinStyle kind;
        const char* even_bar; // empty: the base cells
    };
    const Case cases[] = {
        {BuiltinStyle::ModernPop, "0.0 D!, 0.3 T^, 1.2 M!, 2.2 T^, 3.0 D!"},
        {BuiltinStyle::PopRock, "0.0 D!, 0.2 M, 1.0 D!, 1.2 T^, 2.0 D!, 3.0 D!, 3.2 T^"},
        {BuiltinStyle::Funk, "0.2 T^!, 0.3 M, 1.1 T^, 1.3 M!, 2.2 T^!, 3.1 M, 3.3 T^"},
        {BuiltinStyle::Motown, ""},
        {BuiltinStyle::Swing, "0.0 M, 1.0 M!, 2.0 M, 3.0 M!"},
        {BuiltinStyle::Bebop, ""},
        {BuiltinStyle::CoolJazz, "0.2 M!, 2.0 M, 3.2 T^"},
        {BuiltinStyle::House, "0.2 M!, 1.2 T^, 2.2 M!, 2.3 T^, 3.2 M!"},
        {BuiltinStyle::Techno, ""},
    };
    for (const Case& c : cases) {
        const auto source = source_of(builtin_style(c.kind), 6);
        // An empty text means that the kind has no even-bar pattern. The expectation is then taken
        // from the base cells of the same source, so mode 6 applies to both sides of the
        // comparison.
        const std::string expected =
            *c.even_bar == '\0' ? notation(select_pattern_cells(source)) : c.even_bar;
        // Bars 0 and 2 lie in the first group of four and bar 6 in the second, since 6 / 4 = 1.
        // The same row in all three shows that a style pattern follows from the bar being even and
        // not from the group it is in.
        for (std::uint64_t bar : {0, 2, 6})
            EXPECT_EQ(notation(bar_pattern_cells(source, bar)), expected)
                << style_id_text(c.kind) << " bar " << bar;
    }
}

// With no style bar the draw picks the base cells or one of two texture variants; over many
// seeds an odd bar of mode 7 takes all three and never a style pattern.
TEST(StrumPatternCells, OddBarsOfModeSevenComeFromTheDraw) {
    auto pop7 = source_of(builtin_style(BuiltinStyle::ModernPop), 7);
    std::set<std::string> seen;
    // The set keeps each distinct text once, however often it is drawn. There have to be enough
    // seeds for all three outcomes to appear, because the final comparison also fails when one of
    // them is never seen.
    for (std::uint64_t seed = 0; seed < 64; ++seed) {
        pop7.options.variation_seed = seed;
        seen.insert(notation(bar_pattern_cells(pop7, 1)));
    }
    // The base cells are read once, after the loop, so a single text has to stand for the base
    // outcome of all 64 seeds. That holds only as long as select_pattern_cells does not depend on
    // the seed.
    const std::set<std::string> expected = {
        notation(select_pattern_cells(pop7)),
        // two-byte set, figure code 0 (pop family 0), bar form
        "0.0 S0!, 0.2 S2^, 1.0 S4, 1.2 S3^, 2.0 B!, 2.2 S3^, 3.0 S5, 3.2 S4^",
        "0.0 S0!, 0.3 S3^, 1.2 S5^, 2.0 B!, 2.2 S4^, 3.0 S2, 3.2 S3^",
    };
    EXPECT_EQ(seen, expected);
}

TEST(StrumPatternCells, TextureDrawIsSharedByPhraseAndAlternatesByBar) {
    auto source = source_of(builtin_style(BuiltinStyle::ClassicRock), 4);
    // Both sides of each comparison below use this one seed, so only the bar number can make the
    // cells equal or different.
    source.options.variation_seed = 12345;
    // The draw index is bar / 4 and the parity shifts the choice, so bars 0 and 2 agree and
    // bars 0 and 1 differ.
    EXPECT_EQ(bar_pattern_cells(source, 0), bar_pattern_cells(source, 2));
    // Bars 0 and 1 have the same draw index, as 0 / 4 and 1 / 4 are both 0. Only the parity
    // separates them, and it must be enough to give another choice.
    EXPECT_NE(bar_pattern_cells(source, 0), bar_pattern_cells(source, 1));
}

// A fill has no base cells to fall back on: every seed must give one of two rows, and the exact
// set comparison shows that both do occur. Rock covers the usual accents on the beat and funk the
// accents off the beat.
TEST(StrumPatternCells, FillsUseTheThreeByteSetWithoutTheStyleOptionBit) {
    auto source = source_of(builtin_style(BuiltinStyle::ClassicRock), 4); // figure code 0
    std::set<std::string> seen;
    for (std::uint64_t seed = 0; seed < 32; ++seed) {
        source.options.variation_seed = seed;
        const auto cells = fill_pattern_cells(source, 3);
        // Positions 0 to 7 are the two beats of a fill, so a cell at 8 or later would belong to a
        // whole bar.
        for (const PatternCell& c : cells)
            EXPECT_LT(c.position, 8); // two pulses
        seen.insert(notation(cells));
    }
    // The fill form also accents position 4 (pulse 1).
    const std::set<std::string> expected = {"0.0 D!, 0.2 T^, 1.0 M!, 1.2 T^",
                                            "0.0 D!, 0.3 T^, 1.2 M"};
    EXPECT_EQ(seen, expected);
    // Figure codes 3 and 5 accent the off-beat eighths instead.
    auto funk = source_of(builtin_style(BuiltinStyle::Funk), 4, 3);
    // Confirms that funk with family 3 really leads to figure code 3 before its rows are compared.
    // If that mapping changed, the expected rows would belong to another code and the failure
    // further down would mislead.
    ASSERT_EQ(guitar_figure_code(funk), 3);
    std::set<std::string> funk_seen;
    for (std::uint64_t seed = 0; seed < 32; ++seed) {
        funk.options.variation_seed = seed;
        funk_seen.insert(notation(fill_pattern_cells(funk, 0)));
    }
    // The accents sit on positions 2 and 6, the "0.2" and "1.2" cells, while "0.0 M" and "1.0 M"
    // stay plain. In the rock rows above it is the cells on 0 and 4 that are accented.
    const std::set<std::string> funk_expected = {"0.2 T^!, 1.0 M, 1.2 T^!",
                                                 "0.0 M, 0.2 T^!, 1.2 M!"};
    EXPECT_EQ(funk_seen, funk_expected);
}

/// Over many seeds a bar takes its base cells or either variant row, a fill always one of its
/// two rows: `c` names the two rows and what the case is (figure code, mode, fill or bar).
template <class Case> void expect_rows_over_seeds(CapturedGuitarSource source, const Case& c) {
    // Works with any case type that has the members first, second, fill, figure_code and mode,
    // which lets the two tests below keep their own local structs. The source is a copy, so the
    // seeds written to it do not reach the caller.
    std::set<std::string> seen;
    for (std::uint64_t seed = 0; seed < 64; ++seed) {
        source.options.variation_seed = seed;
        // Bar 1 is used throughout. In modes 4 and 5 the draw decides such a bar, so all of its
        // outcomes can be collected by changing the seed alone.
        seen.insert(
            notation(c.fill ? fill_pattern_cells(source, 1) : bar_pattern_cells(source, 1)));
    }
    // Being a set, this ignores which row is called first and which second. The exact comparison
    // means that each listed row must come up at least once in the 64 seeds and that nothing else
    // may.
    std::set<std::string> expected = {c.first, c.second};
    if (!c.fill)
        expected.insert(notation(select_pattern_cells(source)));
    EXPECT_EQ(seen, expected) << "figure code " << int{c.figure_code} << ", mode " << int{c.mode}
                              << (c.fill ? ", fill" : ", bar");
}

// The texture rows of two figure codes in all four forms: the two-byte set (odd playing modes)
// and the three-byte set (even ones), each as a whole bar and as a two-pulse fill. Over many
// seeds a bar takes the base cells or either variant; a fill always takes one of its two.
TEST(StrumPatternCells, TextureRowsOfBothSetsAsBarsAndFills) {
    struct Case {
        std::uint8_t family;
        std::uint8_t figure_code;
        std::uint8_t mode;
        bool fill;
        const char* first;
        const char* second;
    };
    // Families 14 and 15 both lead to code 9, and 8 and 13 both to code 14, which shows that the
    // rows hang on the figure code and not on the family. Some pairs stand in the opposite order
    // to the table of the next test, such as the whole bar of code 14 in mode 4; that makes no
    // difference to the comparison.
    const Case cases[] = {
        {14, 9, 5, false, "0.0 S0!, 0.2 S0^, 1.0 S3, 1.2 S0^, 2.0 B!, 2.2 S0^, 3.0 S4, 3.2 S0^",
         "0.0 S0!, 0.3 S2^, 1.0 S0, 1.2 S4^, 2.0 B!, 2.2 S0^, 3.0 S3, 3.2 S5^"},
        {14, 9, 5, true, "0.0 S0!, 0.2 S3^, 1.0 S0, 1.2 S5^", "0.0 S0!, 0.3 S4^, 1.0 S0, 1.2 S2^"},
        {15, 9, 4, true, "0.0 S0!, 0.2 M, 1.0 D!, 1.2 T^", "0.0 D!, 0.3 T^, 1.0 S0!, 1.2 M"},
        {8, 14, 4, false, "0.0 M!, 1.2 T^, 3.0 S0", "0.0 D!, 1.0 T^, 2.2 M"},
        {8, 14, 4, true, "0.0 M!, 1.2 T^", "0.0 T^!, 1.0 M!"},
        {13, 14, 5, true, "0.0 S3!, 1.2 S5^", "0.0 S5!, 1.0 S2"},
    };
    for (const Case& c : cases) {
        auto source = source_of(catalog_style(6), c.mode, c.family);
        // The helper only prints the figure code, so this is where the family is tied to it.
        // Without the check a changed mapping would compare the drawn rows with those of the wrong
        // code.
        ASSERT_EQ(guitar_figure_code(source), c.figure_code) << "family " << int{c.family};
        expect_rows_over_seeds(source, c);
    }
}

// The texture rows of every figure code in all four forms: the three-byte set (mode 4) and the
// two-byte set (mode 5), each as a whole bar and as a two-pulse fill. Each code is reached
// through a pattern family that carries it (code 15 only through the soul kind). Over many
// seeds a bar takes the base cells or either variant; a fill always takes one of its two.
TEST(StrumPatternCells, EveryFigureCodePlaysItsOwnTextureRows) {
    struct Case {
        std::uint8_t figure_code;
        std::uint8_t mode;
        bool fill;
        const char* first;
        const char* second;
    };
    // Four rows for each code from 0 to 15: mode 4 and mode 5, each as bar and fill. In the mode 5
    // rows a single string on step 2 or 3 of a beat is an upstroke, as in "0.2 S2^", and one on
    // step 0 or 1 is not, as in "1.1 S3". In the mode 4 rows the treble pair goes up wherever it
    // falls, and no other figure does. Codes may share rows, as 9 and 10 do for their fills.
    const Case cases[] = {
        {0, 4, false, "0.0 D!, 0.2 T^, 1.2 T^, 2.0 D!, 3.0 D, 3.2 T^",
         "0.0 D!, 1.0 D, 1.2 T^, 2.2 T^, 3.0 D, 3.2 T^"},
        {0, 4, true, "0.0 D!, 0.2 T^, 1.0 M!, 1.2 T^", "0.0 D!, 0.3 T^, 1.2 M"},
        {0, 5, false, "0.0 S0!, 0.2 S2^, 1.0 S4, 1.2 S3^, 2.0 B!, 2.2 S3^, 3.0 S5, 3.2 S4^",
         "0.0 S0!, 0.3 S3^, 1.2 S5^, 2.0 B!, 2.2 S4^, 3.0 S2, 3.2 S3^"},
        {0, 5, true, "0.0 B!, 0.2 S2^, 1.0 S4, 1.2 S5^", "0.0 B!, 0.2 S5^, 1.0 S3, 1.2 S2^"},
        {1, 4, false, "0.0 S0!, 0.3 T^, 1.0 M, 2.0 B!, 2.2 T^, 3.0 D",
         "0.0 S0!, 1.0 T^, 1.2 T^, 2.0 B!, 3.0 D, 3.2 T^"},
        {1, 4, true, "0.0 B!, 0.2 T^, 1.0 M!, 1.2 T^", "0.0 B!, 1.0 T^!, 1.2 M"},
        {1, 5, false, "0.0 S0!, 0.2 S2^, 1.0 B, 1.2 S4^, 2.0 S0!, 2.2 S5^, 3.0 B, 3.2 S3^",
         "0.0 S0!, 0.2 S3^, 1.0 B, 1.2 S5^, 2.0 S0!, 2.2 S2^, 3.0 B, 3.2 S4^"},
        {1, 5, true, "0.0 B!, 0.2 S2^, 1.0 S4, 1.2 S5^", "0.0 B!, 0.2 S5^, 1.0 S3, 1.2 S2^"},
        {2, 4, false, "0.0 S0!, 0.2 T^, 1.0 M, 2.0 B!, 2.2 T^, 3.0 M",
         "0.0 S0!, 1.0 M, 1.2 T^, 2.0 B!, 3.0 M, 3.2 T^"},
        {2, 4, true, "0.0 B!, 0.2 T^, 1.0 M!, 1.2 T^", "0.0 B!, 1.0 T^!, 1.2 M"},
        {2, 5, false, "0.0 S0!, 0.2 S2^, 1.0 B, 2.0 S0!, 2.2 S4^, 3.0 B, 3.2 S5^",
         "0.0 S0!, 0.2 S4^, 1.0 B, 1.2 S3^, 2.0 S0!, 2.2 S5^, 3.0 B, 3.2 S2^"},
        {2, 5, true, "0.0 B!, 0.2 S4^, 1.0 S3, 1.2 S2^", "0.0 S0!, 0.2 S2^, 1.0 S4, 1.2 S3^"},
        {3, 4, false, "0.2 M!, 1.2 T^!, 2.2 M!, 3.2 T^!", "0.2 T^!, 1.1 M, 2.2 T^!, 3.2 M!"},
        {3, 4, true, "0.0 M, 0.2 T^!, 1.2 M!", "0.2 T^!, 1.0 M, 1.2 T^!"},
        {3, 5, false, "0.2 S2^, 1.2 S4^, 2.2 S3^, 3.2 S5^", "0.2 S5^, 1.1 S3, 2.2 S4^, 3.2 S2^"},
        {3, 5, true, "0.2 S2^, 1.2 S5^", "0.2 S4^, 1.2 S2^"},
        {4, 4, false, "0.0 M!, 1.1 T^, 2.2 M, 3.2 T^", "0.2 M, 1.2 T^, 2.2 M, 3.1 T^"},
        {4, 4, true, "0.0 M!, 0.3 T^, 1.2 M", "0.2 T^, 1.0 M!, 1.2 T^"},
        {4, 5, false, "0.0 S0!, 1.1 S3, 2.2 S5^, 3.2 S2^", "0.2 S2^, 1.2 S4^, 2.2 S3^, 3.1 S5"},
        {4, 5, true, "0.0 S3!, 0.3 S5^, 1.2 S2^", "0.2 S5^, 1.0 S3, 1.2 S2^"},
        {5, 4, false, "0.2 M!, 1.2 T^!, 2.2 M!, 3.2 T^!", "0.2 T^!, 1.2 M!, 2.2 T^!, 3.2 M!"},
        {5, 4, true, "0.2 M!, 1.2 T^!", "0.2 T^!, 1.2 M!"},
        {5, 5, false, "0.2 S2^, 1.2 S5^, 2.2 S3^, 3.2 S4^", "0.2 S5^, 1.2 S3^, 2.2 S4^, 3.2 S2^"},
        {5, 5, true, "0.2 S2^, 1.2 S5^", "0.2 S4^, 1.2 S2^"},
        {6, 4, false, "0.0 S0!, 0.2 T^, 1.2 M, 2.0 B!, 2.2 M, 3.2 T^",
         "0.0 S0!, 0.3 M, 1.2 T^, 2.0 B!, 2.3 T^, 3.2 M"},
        {6, 4, true, "0.0 B!, 0.2 T^, 1.2 M", "0.0 B!, 0.3 M, 1.2 T^"},
        {6, 5, false, "0.0 S0!, 0.2 S4^, 1.2 S2^, 2.0 B!, 2.2 S3^, 3.2 S5^",
         "0.0 S0!, 0.3 S3^, 1.2 S5^, 2.0 B!, 2.3 S2^, 3.2 S4^"},
        {6, 5, true, "0.0 B!, 0.2 S3^, 1.2 S5^", "0.0 B!, 0.3 S5^, 1.2 S3^"},
        {7, 4, false, "0.0 M!, 1.0 T^, 1.2 M, 2.2 T^, 3.0 M",
         "0.0 T^!, 0.2 M, 1.2 T^, 2.0 M!, 3.0 T^, 3.2 M"},
        {7, 4, true, "0.0 M!, 0.2 T^, 1.2 M", "0.0 T^!, 1.0 M!, 1.2 T^"},
        {7, 5, false, "0.0 S2!, 1.0 S5, 1.2 S3^, 2.2 S4^, 3.0 S2",
         "0.0 S3!, 0.2 S5^, 1.2 S2^, 2.0 S4!, 3.0 S3, 3.2 S5^"},
        {7, 5, true, "0.0 S2!, 1.0 S5, 1.2 S3^", "0.0 S3!, 0.2 S5^, 1.2 S2^"},
        {8, 4, false, "0.0 M!, 0.2 T^, 1.0 M, 1.2 T^, 2.0 M!, 2.2 T^, 3.0 M, 3.2 T^",
         "0.0 S0!, 0.3 T^, 1.0 M, 1.3 T^, 2.0 S0!, 2.3 T^, 3.0 M, 3.3 T^"},
        {8, 4, true, "0.0 M!, 0.3 T^, 1.0 S0!, 1.3 T^", "0.0 S0!, 0.2 T^, 1.0 M!, 1.2 T^"},
        {8, 5, false, "0.0 S0!, 0.2 S3^, 1.0 S5, 1.2 S3^, 2.0 B!, 2.2 S2^, 3.0 S4, 3.2 S2^",
         "0.0 S0!, 0.3 S5^, 1.0 S2, 1.3 S4^, 2.0 B!, 2.3 S3^, 3.0 S5, 3.3 S3^"},
        {8, 5, true, "0.0 S0!, 0.2 S4^, 1.0 S3, 1.2 S5^", "0.0 S0!, 0.3 S5^, 1.0 S2, 1.3 S3^"},
        {9, 4, false, "0.0 D!, 0.2 S0, 1.0 D, 1.2 T^, 2.0 D!, 2.2 S0, 3.0 D, 3.2 T^",
         "0.0 D!, 0.3 S0, 1.0 M, 1.2 T^, 2.0 D!, 2.2 S0, 3.0 M, 3.2 T^"},
        {9, 4, true, "0.0 D!, 0.3 T^, 1.0 S0!, 1.2 M", "0.0 S0!, 0.2 M, 1.0 D!, 1.2 T^"},
        {9, 5, false, "0.0 S0!, 0.2 S0^, 1.0 S3, 1.2 S0^, 2.0 B!, 2.2 S0^, 3.0 S4, 3.2 S0^",
         "0.0 S0!, 0.3 S2^, 1.0 S0, 1.2 S4^, 2.0 B!, 2.2 S0^, 3.0 S3, 3.2 S5^"},
        {9, 5, true, "0.0 S0!, 0.2 S3^, 1.0 S0, 1.2 S5^", "0.0 S0!, 0.3 S4^, 1.0 S0, 1.2 S2^"},
        {10, 4, false,
         "0.0 D!, 0.2 S0, 0.3 S0, 1.0 M, 1.2 S0, 2.0 D!, 2.2 S0, 2.3 S0, 3.0 M, 3.2 S0",
         "0.0 S0!, 0.2 S0, 0.3 S0, 1.0 D, 1.2 S0, 1.3 S0, 2.0 D!, 2.2 S0, 2.3 S0, 3.0 M, 3.2 S0, "
         "3.3 S0"},
        {10, 4, true, "0.0 D!, 0.3 T^, 1.0 S0!, 1.2 M", "0.0 S0!, 0.2 M, 1.0 D!, 1.2 T^"},
        {10, 5, false,
         "0.0 S0!, 0.2 S0^, 0.3 S2^, 1.0 S0, 1.2 S3^, 2.0 B!, 2.2 S0^, 2.3 S5^, 3.0 S0, 3.2 S2^",
         "0.0 S0!, 0.2 S0^, 0.3 S3^, 1.0 S0, 1.2 S0^, 1.3 S4^, 2.0 B!, 2.2 S0^, 2.3 S3^, 3.0 S0, "
         "3.2 S0^, 3.3 S5^"},
        {10, 5, true, "0.0 S0!, 0.2 S3^, 1.0 S0, 1.2 S5^", "0.0 S0!, 0.3 S4^, 1.0 S0, 1.2 S2^"},
        {11, 4, false, "0.0 D!, 0.2 S0, 1.1 M, 2.0 D!, 2.2 S0, 3.1 T^",
         "0.0 S0!, 0.3 M, 1.2 D, 2.0 S0!, 2.3 T^, 3.2 M"},
        {11, 4, true, "0.0 D!, 0.2 M, 1.1 T^", "0.0 S0!, 0.3 M, 1.2 T^"},
        {11, 5, false, "0.0 S0!, 0.2 S4^, 1.1 S2, 2.0 B!, 2.2 S3^, 3.1 S5",
         "0.0 S0!, 0.3 S3^, 1.2 S0^, 2.0 B!, 2.3 S5^, 3.2 S2^"},
        {11, 5, true, "0.0 S0!, 0.2 S3^, 1.1 S5", "0.0 S0!, 0.3 S4^, 1.2 S2^"},
        {12, 4, false, "0.0 S0!, 0.2 T^, 1.2 M, 2.0 B!, 2.2 M, 3.2 T^",
         "0.0 S0!, 1.0 M, 1.2 T^, 2.0 B!, 3.0 M, 3.2 T^"},
        {12, 4, true, "0.0 B!, 0.2 M, 1.0 T^!, 1.2 M", "0.0 B!, 0.2 T^, 1.0 M!, 1.2 T^"},
        {12, 5, false, "0.0 S0!, 0.2 S2^, 1.0 S3, 1.2 S5^, 2.0 B!, 2.2 S5^, 3.0 S3, 3.2 S2^",
         "0.0 S0!, 0.2 S5^, 1.0 S3, 1.2 S4^, 2.0 B!, 2.2 S2^, 3.0 S4, 3.2 S3^"},
        {12, 5, true, "0.0 B!, 0.2 S2^, 1.0 S3, 1.2 S5^", "0.0 B!, 0.2 S5^, 1.0 S4, 1.2 S2^"},
        {13, 4, false, "0.0 S0!, 0.2 M, 1.0 T^, 1.2 S0, 2.0 M!, 2.2 T^, 3.0 B, 3.2 M",
         "0.0 S0!, 0.2 T^, 1.0 M, 1.2 S0, 2.0 T^!, 2.2 M, 3.0 B, 3.2 T^"},
        {13, 4, true, "0.0 B!, 0.2 M, 1.0 T^!, 1.2 M", "0.0 B!, 0.2 T^, 1.0 M!, 1.2 T^"},
        {13, 5, false, "0.0 S0!, 0.2 S2^, 1.0 S5, 1.2 S0^, 2.0 S3!, 2.2 S5^, 3.0 B, 3.2 S4^",
         "0.0 S0!, 0.2 S4^, 1.0 S5, 1.2 S0^, 2.0 S2!, 2.2 S5^, 3.0 B, 3.2 S3^"},
        {13, 5, true, "0.0 B!, 0.2 S4^, 1.0 S5, 1.2 S3^", "0.0 B!, 0.2 S5^, 1.0 S3, 1.2 S2^"},
        {14, 4, false, "0.0 D!, 1.0 T^, 2.2 M", "0.0 M!, 1.2 T^, 3.0 S0"},
        {14, 4, true, "0.0 M!, 1.2 T^", "0.0 T^!, 1.0 M!"},
        {14, 5, false, "0.0 S0!, 1.0 S5, 2.2 S3^", "0.0 S0!, 1.2 S4^, 3.0 S2"},
        {14, 5, true, "0.0 S3!, 1.2 S5^", "0.0 S5!, 1.0 S2"},
        {15, 4, false, "0.0 M!, 0.3 T^, 1.2 M, 2.2 T^, 3.2 M",
         "0.0 T^!, 1.2 M, 2.0 S0!, 2.3 T^, 3.2 M"},
        {15, 4, true, "0.0 M!, 0.3 T^, 1.2 M", "0.0 T^!, 0.2 M, 1.2 T^"},
        {15, 5, false, "0.0 S0!, 0.3 S4^, 1.2 S2^, 2.2 S5^, 3.2 S3^",
         "0.0 S0!, 1.2 S5^, 2.0 B!, 2.3 S3^, 3.2 S4^"},
        {15, 5, true, "0.0 S3!, 0.3 S5^, 1.2 S2^", "0.0 S5!, 0.2 S3^, 1.2 S4^"},

    };
    // The pattern family carrying each figure code; code 15 has none.
    constexpr std::uint8_t family_of_code[15] = {0, 5, 2, 3, 4, 6, 7, 23, 9, 14, 16, 12, 24, 21, 8};
    for (const Case& c : cases) {
        // The condition also guards the index: family_of_code has 15 entries, 0 to 14, and for
        // code 15 that branch is not evaluated. Code 7, for example, gives family 23, while code
        // 15 uses the soul style with the default family 0.
        CapturedGuitarSource source =
            c.figure_code < 15 ? source_of(catalog_style(6), c.mode, family_of_code[c.figure_code])
                               : source_of(builtin_style(BuiltinStyle::Soul), c.mode);
        ASSERT_EQ(guitar_figure_code(source), c.figure_code);
        expect_rows_over_seeds(source, c);
    }
}

// In a picking mode every style kind picks its base cells' strings in its own order, repeating
// the list when the bar has more cells than it (positions 0..=5 from the lowest sounding
// string).
TEST(StrumPatternCells, EachStyleKindPicksItsOwnStringOrder) {
    const std::pair<const char*, const char*> rows[] = {
        {"pop", "0 3 2 1 5 3"},
        {"pop-rock", "0 2 4 1 3 5"},
        {"synth-pop", "0 5 3 5 0 3 5 3 0 3 5"},
        {"indie-pop", "0 2 4 3 5"},
        {"pop-ballad", "0 2 4 5"},
        {"rock", "0 2 4 3"},
        {"alternative", "0 4 2 5"},
        {"indie", "0 3 5 2"},
        {"hard-rock", "0 0 3 1 0 4"},
        {"punk", "0 2 4 5 1 2 4 5"},
        {"garage-rock", "0 1 3 0 4 5"},
        {"metal", "0 0 3 0 0 4 1 1 3 1 1 5"},
        {"thrash-metal", "0 2 4 1 3 5 0 2 4 1 3 5"},
        {"groove-metal", "0 0 3 1 4 2"},
        {"alternative-metal", "0 3 2 0 5 4"},
        {"progressive-metal", "0 2 5 1 3 4"},
        {"blues", "0 3 5 1 2 4"},
        {"blues-rock", "0 2 5 1 3 0"},
        {"soul", "0 4"},
        {"funk", "0 4 2 5"},
        {"motown", "0 3 1 5"},
        {"jazz", "0 3 2 5"},
        {"bebop", "0 3 1 5 2"},
        {"cool-jazz", "0 2 5"},
        {"jazz-fusion", "0 2 5 3 4"},
        {"smooth-jazz", "0 3 4 5"},
        {"latin-jazz", "0 2 4 1 3 5"},
        {"boom-bap", "0 4 2"},
        {"trap", "0 3 1 5"},
        {"modern-hip-hop", "0 5 3"},
        {"contemporary-rnb", "0 2 4 5"},
        {"neo-soul", "0 3 5 2"},
        {"house", "0 2 4 5"},
        {"techno", "0 2 4 2"},
        {"trance", "0 2 3 5 1 3 4 5"},
        {"drum-and-bass", "0 3 5 2 1 4"},
        {"downtempo", "0 3 5"},
        {"synthwave", "0 5 3 5 1 3 4 5"},
        {"folk", "0 2 4 3 5"},
        {"country", "0 3 1 5"},
        {"bluegrass", "0 3 5 0 3 5 1 4"},
        {"americana", "0 5 2 4"},
        {"folk-rock", "0 2 4 5"},
        {"reggae", "0 5 3 4"},
        {"ska", "0 4 2 5"},
        {"bossa-nova", "0 2 5 1 3 4"},
        {"samba", "0 3 5 1 4 2"},
        {"salsa", "0 3 5 2 4"},
        {"latin-pop", "0 3 4 1 2 5"},
        {"classical", "0 2 3 5 1 2 3 5"},
        {"orchestral", "0 4"},
        {"cinematic", "0 5"},
        {"ambient", "0 3 5"},
        {"world", "0 2 4 1 3 5"},
    };
    // There must be one row for each built-in style, so a new style needs a row here too. Styles
    // are looked up by id, so unlike in the by_kind table the order of the rows is free.
    ASSERT_EQ(std::size(rows), builtin_styles().size());
    for (const auto& [id, order] : rows) {
        // Mode 7 reads as 5, so it must pick the same strings. Mode 1 also picks single strings
        // but is left out, because it plays the rows of the pattern family and not the style's own
        // order.
        for (const std::uint8_t mode : {std::uint8_t{3}, std::uint8_t{5}, std::uint8_t{7}}) {
            const auto cells = select_pattern_cells(source_of(registered_style(id), mode));
            std::string got;
            for (const PatternCell& c : cells) {
                EXPECT_EQ(c.figure, figure_single_string) << id;
                // Joins the string numbers with spaces in playing order, so one comparison checks
                // both the strings and the number of cells. Thrash-metal has twelve cells and
                // reads 0 2 4 1 3 5 twice over.
                got += (got.empty() ? "" : " ") + std::to_string(c.argument);
            }
            EXPECT_EQ(got, order) << id << " mode " << int{mode};
        }
    }
}

// In a strumming mode but 0 a low single-string cell stays on the low string only for the
// pattern families and style kinds built around a bass line; every other one strums it.
TEST(StrumPatternCells, ALowStringCellKeepsItsStringOnlyWhereTheStyleAsksForIt) {
    // The style is the same for all families, so only the family can decide whether the low string
    // is kept. Families outside the set must turn it into a full strum, and the argument is 0
    // either way.
    const std::set<std::uint8_t> keeping_families = {2, 5, 7, 14, 16, 17, 18, 26};
    for (std::uint8_t family = 0; family < 27; ++family) {
        const auto [f, a] =
            map_cell_figure(source_of(catalog_style(6), 4, family), figure_single_string, 0);
        EXPECT_EQ(f, keeping_families.contains(family) ? figure_single_string : figure_full_strum)
            << "family " << int{family};
        EXPECT_EQ(a, 0) << "family " << int{family};
    }
    // These are checked with family 0, which is not among the keeping families above, so a kept
    // string can only be due to the style kind. Mode 2 is used here and mode 4 above, so both of
    // these strumming modes are covered.
    const std::set<std::string_view> keeping_kinds = {"garage-rock", "blues-rock", "folk-rock"};
    for (BuiltinStyle kind : builtin_styles()) {
        const auto [f, a] =
            map_cell_figure(source_of(builtin_style(kind), 2, 0), figure_single_string, 0);
        EXPECT_EQ(f, keeping_kinds.contains(style_id_text(kind)) ? figure_single_string
                                                                 : figure_full_strum)
            << style_id_text(kind);
    }
}

TEST(StrumPatternCells, MapCellFigure) {
    // Figures are plain codes here, in the numbering notation uses: 0 full strum, 1 treble pair, 2
    // middle pair, 3 single string and 4 bass note. The argument has a meaning only for code 3,
    // where it is the string.
    struct Case {
        std::uint8_t mode, family;
        BuiltinStyle kind;
        std::uint8_t figure, argument;
        std::uint8_t out_figure, out_argument;
    };
    using B = BuiltinStyle;
    // The mapping runs both ways. Picking turns a strummed figure into one string: in mode 1 a
    // full strum becomes string 0 and a treble pair string 5. Strumming turns a string into a
    // strummed figure: in mode 0 string 4 becomes a treble pair and string 2 a full strum. Mode 0
    // maps string 0 to a strum even for family 2, yet the base rows played in mode 0 keep their
    // "S0" cells, so those are not passed through this mapping.
    const Case cases[] = {
        {8, 0, B::ModernPop, 2, 0, 2, 0}, // no playing mode keeps every cell
        {5, 0, B::ModernPop, 2, 0, 3, 2},
        {3, 0, B::ModernPop, 2, 0, 2, 0},
        {1, 0, B::ModernPop, 0, 0, 3, 0},
        {1, 0, B::ModernPop, 1, 0, 3, 5},
        {3, 0, B::ModernPop, 3, 4, 3, 4},
        {0, 0, B::ModernPop, 3, 4, 1, 0},
        {0, 0, B::ModernPop, 3, 2, 0, 0},
        {0, 2, B::ModernPop, 3, 0, 0, 0}, // mode 0 strums the low string
        {2, 2, B::ModernPop, 3, 0, 3, 0}, // family 2 keeps it
        {4, 0, B::FolkRock, 3, 0, 3, 0},  // kind 42 keeps it
        {4, 0, B::ModernPop, 3, 0, 0, 0},
        {6, 0, B::ModernPop, 1, 0, 1, 0}, // 6 reads as 4
        {7, 0, B::ModernPop, 1, 0, 3, 5}, // 7 reads as 5
        {7, 0, B::ModernPop, 2, 0, 3, 2}, // and so picks a middle pair on its string 2
        {5, 0, B::ModernPop, 4, 0, 4, 0}, // bass notes never change
    };
    for (const Case& c : cases) {
        const auto source = source_of(builtin_style(c.kind), c.mode, c.family);
        // The call returns figure and argument together, and both are checked, since a change of
        // figure can also set or clear the string: {3, 4} becomes {1, 0} in mode 0, and {2, 0}
        // becomes {3, 2} in mode 5.
        const auto [f, a] = map_cell_figure(source, c.figure, c.argument);
        EXPECT_EQ(f, c.out_figure) << int(c.mode) << " " << int(c.figure) << " " << int(c.argument);
        EXPECT_EQ(a, c.out_argument) << int(c.mode) << " " << int(c.figure);
    }
}

} // namespace
} // namespace arranger
