#include "player_kit/texts.hpp"

#include <gtest/gtest.h>

#include <set>

namespace player_kit {
namespace {

using rudez::LanguageCode;
using rudez::translate;

TEST(AppCatalogue, LookupsFollowTheActiveLanguage) {
    EXPECT_EQ(translate(app_catalogue(LanguageCode::De), "take"), "Neue Version");
    EXPECT_EQ(translate(app_catalogue(LanguageCode::En), "take"), "New take");
    EXPECT_EQ(translate(app_catalogue(std::nullopt), "take"), "New take");
    EXPECT_EQ(translate(app_catalogue(LanguageCode::ZhCn), "thinking"), "准备中");
    // Preparing a take is not loading a file.
    EXPECT_EQ(translate(app_catalogue(LanguageCode::De), "thinking"), "Wird vorbereitet");
    EXPECT_EQ(translate(app_catalogue(LanguageCode::Ru), "autoStyle"), "По настроению");
    EXPECT_EQ(translate(app_catalogue(LanguageCode::Fr), "noSuchKey"), "noSuchKey");
    // Style labels: "jazz" and "rock" are shown through their group keys, the rest by id.
    EXPECT_EQ(translate(app_catalogue(LanguageCode::En), "swingJazz"), "Swing");
    EXPECT_EQ(translate(app_catalogue(LanguageCode::En), "classicRock"), "Classic Rock");
    EXPECT_EQ(translate(app_catalogue(LanguageCode::En), "modern-hip-hop"), "Modern Hip-Hop");
    // Typographic characters survive.
    EXPECT_EQ(translate(app_catalogue(LanguageCode::En), "failed"),
              "Couldn’t read or save the file");
    EXPECT_EQ(translate(app_catalogue(LanguageCode::En), "unavailableTone"),
              "Unavailable · playing direct");
}

TEST(AppCatalogue, TablesHoldTheEnglishKeysInOrder) {
    const rudez::Catalogue c = app_catalogue(LanguageCode::En);
    ASSERT_EQ(c.default_entries.size(), 216u);
    ASSERT_EQ(c.languages.size(), 9u);
    std::set<std::string_view> keys;
    for (const rudez::CatalogueEntry& e : c.default_entries) {
        EXPECT_TRUE(keys.insert(e.key).second) << e.key;
        EXPECT_EQ(e.key.find('.'), std::string_view::npos) << e.key; // never a kit key
        EXPECT_EQ(rudez::kit_text(LanguageCode::En, e.key), e.key) << "shared with the kit";
    }
    for (std::size_t l = 0; l < 9; ++l) {
        EXPECT_EQ(static_cast<std::size_t>(c.languages[l].code), l + 1);
        ASSERT_EQ(c.languages[l].entries.size(), 216u);
        for (std::size_t i = 0; i < 216; ++i) {
            const auto& en = c.default_entries[i];
            const auto& tr = c.languages[l].entries[i];
            EXPECT_EQ(tr.key, en.key);
            EXPECT_FALSE(tr.value.empty()) << en.key;
            // The player's texts take no placeholders.
            EXPECT_EQ(tr.value.find('{'), std::string_view::npos) << en.key;
        }
    }
}

} // namespace
} // namespace player_kit
