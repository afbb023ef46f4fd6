#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "arranger/strum/planner/pattern/cells.hpp"
#include "arranger/strum/planner/style_tables.hpp"
#include "guitar_fixtures.hpp"

namespace arranger {
namespace {

using namespace guitar_fixtures;

CapturedGuitarSource source_of(StyleManifest style, std::uint8_t mode, std::uint8_t family = 0) {
    CapturedGuitarSource s;
    s.style = std::move(style);
    s.options.playing_mode = mode;
    s.pattern_family = family;
    return s;
}

// Cells in the tables' notation ("0.2 U!", "1.0 S3", "2.0 B"), for readable expectations.
std::string notation(const std::vector<PatternCell>& cells) {
    std::string out;
    for (const PatternCell& c : cells) {
        if (!out.empty())
            out += ", ";
        out += std::to_string(c.position / 4) + "." + std::to_string(c.position % 4) + " ";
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
            out += "B";
        }
        if (c.up)
            out += "^";
        if (c.accent)
            out += "!";
        if (c.accent != c.fixed)
            out += "?";
    }
    return out;
}

TEST(StrumPatternCells, BaseTablesHoldOrderedCellsInsideOneBar) {
    std::size_t kinds_total = 0;
    for (BuiltinStyle kind : builtin_styles()) {
        const auto cells = select_pattern_cells(source_of(builtin_style(kind), 0));
        ASSERT_FALSE(cells.empty()) << style_id_text(kind);
        kinds_total += cells.size();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_LT(cells[i].position, 16);
            EXPECT_EQ(cells[i].accent, cells[i].fixed);
            EXPECT_EQ(cells[i].up, cells[i].figure == figure_treble_pair);
            if (i > 0) {
                EXPECT_LT(cells[i - 1].position, cells[i].position) << style_id_text(kind);
            }
        }
    }
    EXPECT_EQ(kinds_total, 283u);
    std::size_t families_total = 0;
    for (std::uint8_t f = 0; f < 27; ++f)
        families_total += select_pattern_cells(source_of(catalog_style(6), 0, f)).size();
    EXPECT_EQ(families_total, 150u);
}

TEST(StrumPatternCells, SpotValues) {
    struct Case {
        const char* name;
        CapturedGuitarSource source;
        const char* cells;
    };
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
    EXPECT_EQ(bar_pattern_cells(salsa, 0), select_pattern_cells(salsa));
    EXPECT_EQ(notation(bar_pattern_cells(salsa, 1)), "0.2 M!, 1.0 T^, 2.0 M!, 2.2 T^, 3.2 M!");
    // Mode 7: even bars the base cells except for the kinds that have none.
    const auto pop7 = source_of(builtin_style(BuiltinStyle::ModernPop), 7);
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
        const std::string expected =
            *c.even_bar == '\0' ? notation(select_pattern_cells(source)) : c.even_bar;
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
    for (std::uint64_t seed = 0; seed < 64; ++seed) {
        pop7.options.variation_seed = seed;
        seen.insert(notation(bar_pattern_cells(pop7, 1)));
    }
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
    source.options.variation_seed = 12345;
    // The draw index is bar / 4 and the parity shifts the choice, so bars 0 and 2 agree and
    // bars 0 and 1 differ.
    EXPECT_EQ(bar_pattern_cells(source, 0), bar_pattern_cells(source, 2));
    EXPECT_NE(bar_pattern_cells(source, 0), bar_pattern_cells(source, 1));
}

TEST(StrumPatternCells, FillsUseTheThreeByteSetWithoutTheStyleOptionBit) {
    auto source = source_of(builtin_style(BuiltinStyle::ClassicRock), 4); // figure code 0
    std::set<std::string> seen;
    for (std::uint64_t seed = 0; seed < 32; ++seed) {
        source.options.variation_seed = seed;
        const auto cells = fill_pattern_cells(source, 3);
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
    ASSERT_EQ(guitar_figure_code(funk), 3);
    std::set<std::string> funk_seen;
    for (std::uint64_t seed = 0; seed < 32; ++seed) {
        funk.options.variation_seed = seed;
        funk_seen.insert(notation(fill_pattern_cells(funk, 0)));
    }
    const std::set<std::string> funk_expected = {"0.2 T^!, 1.0 M, 1.2 T^!",
                                                 "0.0 M, 0.2 T^!, 1.2 M!"};
    EXPECT_EQ(funk_seen, funk_expected);
}

TEST(StrumPatternCells, MapCellFigure) {
    struct Case {
        std::uint8_t mode, family;
        BuiltinStyle kind;
        std::uint8_t figure, argument;
        std::uint8_t out_figure, out_argument;
    };
    using B = BuiltinStyle;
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
        {5, 0, B::ModernPop, 4, 0, 4, 0}, // bass notes never change
    };
    for (const Case& c : cases) {
        const auto source = source_of(builtin_style(c.kind), c.mode, c.family);
        const auto [f, a] = map_cell_figure(source, c.figure, c.argument);
        EXPECT_EQ(f, c.out_figure) << int(c.mode) << " " << int(c.figure) << " " << int(c.argument);
        EXPECT_EQ(a, c.out_argument) << int(c.mode) << " " << int(c.figure);
    }
}

} // namespace
} // namespace arranger
