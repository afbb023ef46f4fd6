/*
 * Checks the built-in style catalogue and its fallbacks. Each style has a public id, a separate
 * kind name, a family, a genre category and texts in two languages, and lookups between them must
 * agree in both directions. Unknown text or codes give no value from the readers, while accessors
 * that take an enumerator fall back to a fixed entry. A last test covers the compatibility
 * records, which supply the phrase recipes that the families leave free.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "arranger/records/style_id.hpp"
#include "arranger/style/catalog.hpp"

namespace arranger {
namespace {

TEST(StyleCatalog, EveryKindHasAUniqueValidIdAndKindName) {
    std::set<std::string_view> ids;
    std::set<std::string_view> names;
    // Walks the whole catalogue, so a newly added style is checked here without a new row.
    for (const BuiltinStyle kind : builtin_styles()) {
        const std::string_view id = style_id_text(kind);
        const std::string_view name = style_kind_name(kind);
        EXPECT_TRUE(validate_style_id(id).has_value()) << id;
        // insert() reports false for a value already in the set, which names the repeated id at
        // once; the size check after the loop could tell that there was a repeat but not which.
        EXPECT_TRUE(ids.insert(id).second) << id;
        EXPECT_TRUE(names.insert(name).second) << name;
        // Text goes back to the same kind by either vocabulary, and the direct conversions between
        // name and id must agree with going through the kind.
        EXPECT_EQ(parse_style_kind_name(name), kind);
        EXPECT_EQ(builtin_style_from_id(id), kind);
        EXPECT_EQ(style_id_for_kind_name(name), id);
        EXPECT_EQ(style_kind_name_for_id(id), name);
        // Code 13 is OtherStyles, the fallback category, so the bound of 12 means that each
        // built-in style has a real category.
        EXPECT_LE(code_of(style_genre_category(kind)), 12);
        EXPECT_FALSE(style_display_name(kind, "en").empty());
        EXPECT_FALSE(style_display_name(kind, "zh-CN").empty());
        EXPECT_FALSE(style_description(kind, "en").empty());
        EXPECT_FALSE(style_description(kind, "zh-CN").empty());
    }
    // The total is fixed along with uniqueness, because a style dropped from the list would
    // otherwise go unnoticed.
    EXPECT_EQ(ids.size(), 54u);
    EXPECT_EQ(style_kind_names().front(), "modern_pop");
    EXPECT_EQ(style_kind_names().back(), "world");
}

TEST(StyleCatalog, KindNamesAndIdsAreDifferentVocabularies) {
    struct Case {
        const char* kind_name;
        const char* id;
        BuiltinStyle kind;
    };
    // A kind name can't be turned into an id by swapping underscores for hyphens: swing maps to
    // jazz, and contemporary_rn_b to contemporary-rnb. Ska has the same word in both.
    const Case cases[] = {
        {"modern_pop", "pop", BuiltinStyle::ModernPop},
        {"swing", "jazz", BuiltinStyle::Swing},
        {"ballad", "pop-ballad", BuiltinStyle::Ballad},
        {"classic_rock", "rock", BuiltinStyle::ClassicRock},
        {"indie_rock", "indie", BuiltinStyle::IndieRock},
        {"heavy_metal", "metal", BuiltinStyle::HeavyMetal},
        {"traditional_blues", "blues", BuiltinStyle::TraditionalBlues},
        {"contemporary_rn_b", "contemporary-rnb", BuiltinStyle::ContemporaryRnB},
        {"modern_hip_hop", "modern-hip-hop", BuiltinStyle::ModernHipHop},
        {"ska", "ska", BuiltinStyle::Ska},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_style_kind_name(c.kind_name), c.kind) << c.kind_name;
        EXPECT_EQ(style_id_for_kind_name(c.kind_name), c.id) << c.kind_name;
        EXPECT_EQ(style_kind_name_for_id(c.id), c.kind_name) << c.id;
    }
    // Names are matched exactly: neither case folding nor an id is accepted as a kind name.
    for (const char* refused : {"Modern_Pop", "pop", "jazz", "modern-pop", "", "swing "}) {
        EXPECT_EQ(parse_style_kind_name(refused), std::nullopt) << refused;
        EXPECT_EQ(style_id_for_kind_name(refused), std::nullopt) << refused;
    }
    // The kind name swing is not an id, since that style's id is jazz. The id britpop belongs to a
    // compatibility record, so the built-in lookups don't know it.
    EXPECT_EQ(builtin_style_from_id("swing"), std::nullopt);
    EXPECT_EQ(builtin_style_from_id("britpop"), std::nullopt);
    EXPECT_EQ(style_kind_name_for_id("britpop"), std::nullopt);
    EXPECT_EQ(style_kind_name_for_id("ModernPop"), std::nullopt);
}

TEST(StyleCatalog, FamiliesAndCategoriesOfSampleKinds) {
    EXPECT_EQ(style_family(BuiltinStyle::ModernPop), StyleFamily::Pop);
    EXPECT_EQ(style_family(BuiltinStyle::PopRock), StyleFamily::Rock);
    // Family and category are separate groupings: World belongs to the jazz family but to the
    // cinematic and traditional category, so neither can be derived from the other.
    EXPECT_EQ(style_family(BuiltinStyle::World), StyleFamily::Jazz);
    EXPECT_EQ(style_genre_category(BuiltinStyle::ModernHipHop), GenreCategory::HipHopAndRnB);
    EXPECT_EQ(style_genre_category(BuiltinStyle::HeavyMetal), GenreCategory::Metal);
    EXPECT_EQ(style_genre_category(BuiltinStyle::World), GenreCategory::CinematicAndTraditional);
}

TEST(StyleCatalog, LocaleRuleChoosesChineseOnlyForTheZhSubtag) {
    // The first two letters match in any case, and then the text must end or go on with a hyphen.
    for (const char* zh : {"zh", "ZH", "zh-CN", "zh-TW", "zh-Hant", "Zh-x"}) {
        EXPECT_TRUE(uses_chinese_texts(zh)) << zh;
        EXPECT_EQ(style_display_name(BuiltinStyle::ModernPop, zh), "现代流行") << zh;
    }
    // These are the near misses: zho goes on with a letter, zh_CN with an underscore, and in en-zh
    // the subtag is not the first. Unknown and empty locales also get English.
    for (const char* en : {"en", "zho", "", "zh_CN", "z", "-zh", "en-zh", "fr"}) {
        EXPECT_FALSE(uses_chinese_texts(en)) << en;
        EXPECT_EQ(style_display_name(BuiltinStyle::ModernPop, en), "Modern Pop") << en;
    }
    // Some Chinese names equal the English ones.
    EXPECT_EQ(style_display_name(BuiltinStyle::ModernHipHop, "zh-CN"), "Modern Hip-Hop");
    EXPECT_EQ(style_display_name(BuiltinStyle::Swing, "en"), "Swing");
    EXPECT_EQ(style_id_text(BuiltinStyle::Swing), "jazz");
    EXPECT_EQ(style_description(BuiltinStyle::World, "zh"),
              "3+3+2 贝斯分组与交错通鼓；仅贝斯与打击乐。");
    EXPECT_EQ(style_description(BuiltinStyle::World, "en"),
              "3+3+2 bass groups with interlocking toms; bass/percussion only.");
    EXPECT_EQ(genre_display_name(GenreCategory::LatinAndReggae, "zh-CN"), "拉丁/加勒比");
    EXPECT_EQ(genre_display_name(GenreCategory::HipHopAndRnB, "zh"), "Hip-Hop & R&B");
    EXPECT_EQ(genre_display_name(GenreCategory::OtherStyles, "en"), "Other styles");
}

TEST(StyleCatalog, ReadersAndFamilyWords) {
    // Codes run from 0, so 53 is the last of the 54 styles.
    EXPECT_EQ(builtin_style_from_code(53), BuiltinStyle::World);
    EXPECT_EQ(builtin_style_from_code(no_builtin_style_code), std::nullopt);
    EXPECT_EQ(style_family_from_code(9), StyleFamily::Jazz);
    EXPECT_EQ(style_family_from_code(no_style_family_code), std::nullopt);
    // Code 13 can be read although no built-in style uses it; the first refused code is 14.
    EXPECT_EQ(genre_category_from_code(13), GenreCategory::OtherStyles);
    EXPECT_EQ(genre_category_from_code(14), std::nullopt);

    // The words stand in the order of the family codes, because the loop uses one index for both.
    const char* words[] = {"rock", "pop",  "blues",   "metal",       "indie",
                           "funk", "punk", "country", "alternative", "jazz"};
    for (std::uint8_t f = 0; f < style_family_count; ++f) {
        // Dereferencing without a check relies on the reader accepting each code below
        // style_family_count.
        const StyleFamily family = *style_family_from_code(f);
        EXPECT_EQ(family_id_text(family), words[f]);
        EXPECT_EQ(style_family_from_id(words[f]), family);
    }
    for (const char* other : {"Rock", "britpop", "", "rock "}) {
        EXPECT_EQ(style_family_from_id(other), std::nullopt) << other;
    }
}

TEST(StyleCatalog, ForgedValuesNeverReadPastTheTables) {
    // A cast can make an enumerator that has no table row. The accessors must check the code
    // before they index, and each has its own fallback: an empty id, the rock family and the
    // category for other styles.
    const auto forged = static_cast<BuiltinStyle>(200);
    EXPECT_EQ(style_id_text(forged), "");
    EXPECT_EQ(style_family(forged), StyleFamily::Rock);
    EXPECT_EQ(style_genre_category(forged), GenreCategory::OtherStyles);
    EXPECT_EQ(genre_display_name(static_cast<GenreCategory>(99), "en"), "Other styles");
    // A family code past the ten reads the rock family's texts.
    const FamilyTexts& unknown = family_texts(static_cast<StyleFamily>(no_style_family_code));
    EXPECT_EQ(unknown.id, "rock");
    // The same object is returned, so the fallback is the rock row itself and not a copy that
    // could drift from it.
    EXPECT_EQ(&unknown, &family_texts(StyleFamily::Rock));
}

TEST(StyleCatalog, CompatibilityRecordsCompleteThePhraseRecipes) {
    std::set<std::uint8_t> recipes = {0, 1, 2, 4, 5, 8, 11, 14, 15, 16}; // the families'
    for (const CompatibilityStyleRecord& r : compatibility_style_records()) {
        EXPECT_TRUE(validate_style_id(r.id).has_value()) << r.id;
        // The set starts with the ten family recipes, so this fails both when two records share a
        // recipe and when a record takes one from a family.
        EXPECT_TRUE(recipes.insert(r.phrase_recipe).second) << r.id;
    }
    EXPECT_EQ(recipes.size(), 17u);
    // Seventeen different unsigned values with a largest value of 16 must be exactly 0 to 16, so
    // the two checks together prove that there is no gap.
    EXPECT_EQ(*recipes.rbegin(), 16);
    EXPECT_EQ(compatibility_style_records()[0].id, "britpop");
    // Seven records bring the ten recipes to seventeen, so index 6 is the last one.
    EXPECT_EQ(compatibility_style_records()[6].display_name_zh, "爵士抒情");
}

} // namespace
} // namespace arranger
