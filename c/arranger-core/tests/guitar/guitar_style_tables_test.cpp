/*
 * Checks the lookups that turn a style into guitar behaviour, and the choice of strings for a
 * stroke. A style manifest resolves to a recipe or a typed refusal, and separately to a pattern
 * family and an option flag. The style kind or else the family gives a figure code, which together
 * with the playing mode decides whether a set of strings counts as a guitar figure. The string
 * tests all start from one open E major shape, with strings numbered 0 to 5 from low to high.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger/guitar/style_tables.hpp"
#include "guitar_fixtures.hpp"

namespace arranger {
namespace {

using namespace guitar_fixtures;

// Folds success and refusal into one string, so a single table can list recipe numbers beside
// refusal texts.
std::string recipe_outcome(const StyleManifest& m) {
    const auto r = resolve_catalog_guitar_recipe(m);
    return r ? "recipe " + std::to_string(r->recipe) : r.error().message();
}

TEST(GuitarStyleTables, RecipesByStyleKind) {
    struct Case {
        BuiltinStyle kind;
        const char* outcome;
    };
    const Case cases[] = {
        {BuiltinStyle::IndiePop, "recipe 0"},
        {BuiltinStyle::ClassicRock, "recipe 1"},
        {BuiltinStyle::TraditionalBlues, "recipe 2"},
        {BuiltinStyle::Funk, "recipe 3"},
        {BuiltinStyle::Swing, "recipe 4"},
        {BuiltinStyle::Americana, "recipe 5"},
        {BuiltinStyle::Ska, "recipe 6"},
        {BuiltinStyle::BossaNova, "recipe 7"},
        {BuiltinStyle::Ambient, "recipe 8"},
        {BuiltinStyle::Bebop, "guitar style bebop: fast bebop chordal policy not yet authored"},
        {BuiltinStyle::Techno, "guitar style techno: electronic-family guitar texture not yet "
                               "authored; no silent generic fallback"},
        {BuiltinStyle::Punk, "guitar style punk: fast/muted rock-metal guitar gestures are not "
                             "admitted by this ordinary clean-strum slice"},
        {BuiltinStyle::Trap, "guitar style trap: trap guitar pattern not yet authored"},
        {BuiltinStyle::Bluegrass,
         "guitar style bluegrass: bluegrass cross-picking is not a strummed-guitar substitution"},
        {BuiltinStyle::Salsa,
         "guitar style salsa: fast Latin guitar hand pattern not yet authored"},
        {BuiltinStyle::World, "guitar style world: this family requires a declared guitar "
                              "role/technique beyond this slice"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recipe_outcome(builtin_style(c.kind)), c.outcome) << style_id_text(c.kind);

    // Role 6 is enough for a pattern family in CatalogStylesByDeclaredRole, but the recipe lookup
    // refuses the same style.
    EXPECT_EQ(recipe_outcome(catalog_style(6)),
              "guitar style house-style: no explicit catalog guitar recipe mapping");
    StyleManifest old = builtin_style(BuiltinStyle::ModernPop);
    old.recipe_revision = 3;
    EXPECT_EQ(recipe_outcome(old),
              "guitar style pop: this planner authors captured catalog revision4 only");
}

TEST(GuitarStyleTables, IndiePopRecipeFamilyAndFlag) {
    const StyleManifest m = builtin_style(BuiltinStyle::IndiePop);
    const auto recipe = resolve_catalog_guitar_recipe(m);
    ASSERT_TRUE(recipe);
    EXPECT_EQ(*recipe, (GuitarRecipe{1, 1, style_genre_category(BuiltinStyle::IndiePop), 0}));
    EXPECT_EQ(guitar_pattern_for_style(m)->family, 0);
    EXPECT_EQ(guitar_style_option_flag(m), true);
}

TEST(GuitarStyleTables, BebopHasAFamilyButNoRecipe) {
    const StyleManifest m = builtin_style(BuiltinStyle::Bebop);
    const auto recipe = resolve_catalog_guitar_recipe(m);
    ASSERT_FALSE(recipe);
    EXPECT_EQ(
        recipe.error(),
        (GuitarError{GuitarError::Style{"bebop", "fast bebop chordal policy not yet authored"}}));
    // A refused recipe does not block the other lookups: family and flag still resolve, so having
    // a family is no proof that the style has a recipe.
    EXPECT_EQ(guitar_pattern_for_style(m)->family, 19);
    EXPECT_EQ(guitar_style_option_flag(m), false);
}

TEST(GuitarStyleTables, RecipeAgreesWithFamilyWhereBothExist) {
    for (BuiltinStyle kind : builtin_styles()) {
        const StyleManifest m = builtin_style(kind);
        const auto recipe = resolve_catalog_guitar_recipe(m);
        const auto family = guitar_pattern_for_style(m);
        ASSERT_TRUE(family) << style_id_text(kind);
        // guitar_figure_code has entries for families 0 to 26 and gives 0 for 27, so a family past
        // the end could lose its figure without an error.
        EXPECT_LE(family->family, 26);
        if (recipe) {
            EXPECT_EQ(recipe->recipe, family->family) << style_id_text(kind);
        }
    }
}

TEST(GuitarStyleTables, CatalogStylesByDeclaredRole) {
    struct Case {
        std::optional<std::uint8_t> role;
        int family; // -1: refused
        bool flag;
    };
    // Roles do not map one to one: 5, 6 and 7 share family 0 but only 6 sets the flag. Role 200
    // gets family 1 just as 0 does, while 17 is refused like a missing role.
    const Case cases[] = {
        {2, 15, false}, {5, 0, false},  {6, 0, true},    {7, 0, false},   {8, 2, false},
        {9, 2, false},  {11, 4, false}, {13, 4, false},  {14, 3, false},  {15, 16, false},
        {16, 5, false}, {0, 1, false},  {200, 1, false}, {17, -1, false}, {std::nullopt, -1, false},
    };
    for (const Case& c : cases) {
        const StyleManifest m = catalog_style(c.role);
        const auto family = guitar_pattern_for_style(m);
        const auto flag = guitar_style_option_flag(m);
        if (c.family < 0) {
            // Both lookups must fail with the same error. The role is not printed here because the
            // nullopt row takes this branch and has no value to dereference.
            ASSERT_FALSE(family);
            EXPECT_EQ(family.error().message(),
                      "guitar style house-style: no declared catalog or phrase guitar role");
            ASSERT_FALSE(flag);
            EXPECT_EQ(flag.error(), family.error());
        } else {
            ASSERT_TRUE(family) << int(*c.role);
            EXPECT_EQ(family->family, c.family) << int(*c.role);
            EXPECT_EQ(*flag, c.flag) << int(*c.role);
        }
    }
}

TEST(GuitarStyleTables, OptionFlagByKindAndFamily) {
    const BuiltinStyle flagged[] = {
        BuiltinStyle::IndiePop,
        BuiltinStyle::Ballad,
        BuiltinStyle::ContemporaryRnB,
        BuiltinStyle::NeoSoul,
        BuiltinStyle::Folk,
        BuiltinStyle::LatinPop,
        BuiltinStyle::Orchestral,
        BuiltinStyle::Cinematic,
        BuiltinStyle::Ambient,
        // by family 7, 9, 13, 20, 21, 24
        BuiltinStyle::BossaNova,
        BuiltinStyle::SynthPop,
        BuiltinStyle::Trance,
        BuiltinStyle::Synthwave,
        BuiltinStyle::Downtempo,
        BuiltinStyle::Trap,
        BuiltinStyle::Bluegrass,
        BuiltinStyle::Classical,
    };
    // The loop sees only the styles that builtin_styles() returns. If a flagged style dropped out
    // of that list no comparison would fail, but the count would fall below 17, which is nine by
    // kind and eight by family.
    int count = 0;
    for (BuiltinStyle kind : builtin_styles()) {
        const bool flag = *guitar_style_option_flag(builtin_style(kind));
        count += flag ? 1 : 0;
        bool expected = false;
        for (BuiltinStyle f : flagged)
            expected = expected || f == kind;
        EXPECT_EQ(flag, expected) << style_id_text(kind);
    }
    EXPECT_EQ(count, 17);
}

TEST(GuitarStyleTables, FigureCodes) {
    CapturedGuitarSource source;
    source.style = builtin_style(BuiltinStyle::Ballad);
    // Family 3 alone would give code 3, as the table below shows, so the 12 for Ballad proves that
    // a code set by kind goes before the family.
    source.pattern_family = 3;
    EXPECT_EQ(guitar_figure_code(source), 12); // by kind
    source.style = builtin_style(BuiltinStyle::DrumAndBass);
    EXPECT_EQ(guitar_figure_code(source), 8);
    source.style = builtin_style(BuiltinStyle::ModernPop);
    // ModernPop has no code of its own, so the family decides. The index is the family number:
    // family 5 gives code 1 and family 24 gives code 12.
    const std::uint8_t by_family[27] = {0, 0, 2,  3,  4,  1, 5,  6,  14, 8, 5,  8,  11, 14,
                                        9, 9, 10, 11, 11, 4, 14, 13, 6,  7, 12, 14, 6};
    for (std::uint8_t f = 0; f < 27; ++f) {
        source.pattern_family = f;
        EXPECT_EQ(guitar_figure_code(source), by_family[f]) << int(f);
    }
    source.pattern_family = 27;
    EXPECT_EQ(guitar_figure_code(source), 0);
}

// Keeps the order of the strings, since that order shows the direction of the stroke and is part
// of the comparison.
std::vector<int> strings_of(const std::vector<StrikeString>& v) {
    std::vector<int> out;
    for (const StrikeString& s : v)
        out.push_back(s.string);
    return out;
}

TEST(GuitarStyleTables, StrikeStringsForRole) {
    const HarmonicSpan six = e_major_span();
    const HarmonicSpan two = with_strings(six, {3, 5});
    const HarmonicSpan four = with_strings(six, {1, 2, 3, 4});
    struct Case {
        const HarmonicSpan* span;
        std::uint8_t figure, argument;
        bool up;
        std::vector<int> strings;
    };
    // Figure 0 strikes all sounding strings, reversed for an up stroke. Figure 1 takes the top two
    // of six, and figure 2 the middle two, which for strings 1 to 4 are 2 and 3. Figure 4 takes
    // the first string above the bass that is its root or fifth: from B2 at 47, pitches 52 and 56
    // lie 5 and 9 semitones up and fail, and 59 lies 12 up and fits.
    const Case cases[] = {
        {&six, 0, 0, false, {0, 1, 2, 3, 4, 5}},
        {&six, 0, 0, true, {5, 4, 3, 2, 1, 0}},
        {&six, 1, 0, false, {4, 5}},
        {&two, 1, 0, false, {5}}, // two strings: the top one only
        {&six, 2, 0, false, {2, 3}},
        {&four, 2, 0, false, {2, 3}},
        {&six, 3, 5, false, {5}},
        {&four, 3, 5, false, {4}}, // argument 5 gives the top string
        {&six, 3, 2, false, {2}},
        // E2 bass: B2 on string 1 is the fifth above it.
        {&six, 4, 0, false, {1}},
        // B2 lowest (string 1): E3 and G#3 are neither, B3 an octave up is its root.
        {&four, 4, 0, true, {4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strings_of(strike_strings_for_role(*c.span, c.figure, c.argument, c.up)),
                  c.strings)
            << int(c.figure) << " " << int(c.argument);
}

TEST(GuitarStyleTables, FirstRootOrFifthSkipsStringsAtOrBelowTheBass) {
    const HarmonicSpan span = e_major_span(); // E2 B2 E3 G#3 B3 E4
    const std::vector<StrikeString> all = strike_strings(span);
    // A fifth is 7 semitones, so 47 - 40 picks string 1. Over 52, strings 0 to 2 are skipped, 56
    // is 4 up and fits neither, and 59 is 7 up. Over 64 the top string only equals the bass, so
    // nothing is left.
    EXPECT_EQ(first_root_or_fifth_string(all, span, 40)->string, 1);     // B2 over E2
    EXPECT_EQ(first_root_or_fifth_string(all, span, 52)->string, 4);     // B3 over E3
    EXPECT_FALSE(first_root_or_fifth_string(all, span, 64).has_value()); // nothing above E4
}

TEST(GuitarStyleTables, IsGuitarFigure) {
    const HarmonicSpan span = e_major_span();
    CapturedGuitarSource source;
    source.style = builtin_style(BuiltinStyle::ModernPop); // figure code by family
    struct Case {
        std::uint8_t mode;
        std::uint8_t family;
        std::vector<std::uint8_t> strings;
        bool figure;
    };
    // Mode 4 is bit 2 alone and mode 5 adds bit 0. Family 5 gives code 1 and family 0 gives code
    // 0. With bit 0 set, strings 3 and 4 are refused although they are adjacent and in order;
    // without it the run 2, 3, 4 passes.
    const Case cases[] = {
        {8, 5, {0}, false},                             // no playing mode
        {12, 5, {0}, false},                            // bit 3 set
        {2, 5, {0}, false},                             // bit 2 clear
        {4, 5, {}, false},                              // nothing given
        {5, 0, {3}, true},                              // style option bit: any one strike string
        {5, 0, {3, 4}, false},   {4, 5, {0}, true},     // code 1: the lowest string
        {4, 5, {1}, true},                              // code 1: the bass-note string
        {4, 5, {3}, false},      {4, 0, {0}, false},    // code 0 accepts no single string
        {4, 0, {2, 3, 4}, true},                        // a contiguous run
        {4, 0, {2, 4}, false},   {4, 0, {4, 3}, false}, // not in string order
    };
    for (const Case& c : cases) {
        source.options.playing_mode = c.mode;
        source.pattern_family = c.family;
        EXPECT_EQ(is_guitar_figure(source, span, c.strings), c.figure)
            << int(c.mode) << " " << int(c.family) << " " << c.strings.size();
    }
    // Strings 3 to 5 are muted in this span, so string 5 does not sound. The source also still
    // carries family 0 from the last table row, whose code accepts no single string.
    source.options.playing_mode = 4;
    EXPECT_FALSE(
        is_guitar_figure(source, with_strings(span, {0, 1, 2}), std::vector<std::uint8_t>{5}));
}

} // namespace
} // namespace arranger
