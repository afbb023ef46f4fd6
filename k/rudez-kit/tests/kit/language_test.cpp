/*
 * Checks how locale text becomes a supported language, how the environment becomes an ordered list
 * of locales, and how that list and a saved choice settle the language at start-up. Environment
 * variables belong to the whole process, so the tests that change them share a fixture that clears
 * and restores them. Start-up has a fixed order: environment and saved data first, then
 * init_language, then active_language. The last test carries a choice through a file into a second
 * Harness, like a restart.
 */
#include "rudez/language.hpp"
#include "rudez/ui/harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace rudez {
namespace {

// For Chinese a script outranks the region: zh-Hans-TW gives ZhCn although zh_TW gives ZhHant.
// Subtags of three letters may stand before the region, so zh-aaa-bbb-ccc-TW is still ZhHant. A
// subtag holds at most eight characters: en-abcdefgh parses, one letter more gives nullopt.
TEST(LanguageTag, ParsesLocalesAndSavedChoices) {
    const struct {
        const char* text;
        std::optional<LanguageCode> want;
    } cases[] = {
        {"en_US.UTF-8", LanguageCode::En},
        {"de_DE@euro", LanguageCode::De},
        {"pt_BR", LanguageCode::Pt},
        {"zh_TW.UTF-8", LanguageCode::ZhHant},
        {"zh-Hant-HK", LanguageCode::ZhHant},
        {"zh-Hans-TW", LanguageCode::ZhCn},
        {"zh_SG", LanguageCode::ZhCn},
        {"zh-Latn", std::nullopt},
        {"C.UTF-8", LanguageCode::En},
        {"POSIX", LanguageCode::En},
        {"c", LanguageCode::En},
        {"PoSiX", LanguageCode::En},
        {"eng", std::nullopt},
        {"fr-CA", LanguageCode::Fr},
        {"", std::nullopt},
        {"en--us", std::nullopt},
        {"en-abcdefghi", std::nullopt},
        {"en-abcdefgh", LanguageCode::En},
        {"  ja_JP.eucJP  ", LanguageCode::Ja},
        {"ko", LanguageCode::Ko},
        {"ru_RU", LanguageCode::Ru},
        {"es_ES", LanguageCode::Es},
        {"zh", LanguageCode::ZhCn},
        {"zh_HK.UTF-8", LanguageCode::ZhHant},
        {"zh_CN.GB18030", LanguageCode::ZhCn},
        {"zh-MO", LanguageCode::ZhHant},
        {"zh-yue-HK", LanguageCode::ZhHant},
        {"zh-yue", LanguageCode::ZhCn},
        {"zh-aaa-bbb-ccc-TW", LanguageCode::ZhHant},
        {"zh-aaa-bbb-ccc-ddd", LanguageCode::ZhCn},
        {"zh-12ab", LanguageCode::ZhCn},
        {"zh-419", LanguageCode::ZhCn},
        {"e1", std::nullopt},
        {"en_U$", std::nullopt},
        {"eo", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_language_tag(c.text), c.want) << '"' << c.text << '"';
    // Every text form parses back to its own code.
    for (int i = 0; i < language_count; ++i) {
        // The cast needs the enumerators to run from 0 to language_count - 1 without gaps.
        const auto code = static_cast<LanguageCode>(i);
        EXPECT_EQ(parse_language_tag(language_tag(code)), code) << language_tag(code);
    }
}

class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        // Values are copied before anything is unset, since unsetenv may invalidate the pointer
        // getenv returned.
        for (const char* name : names)
            if (const char* v = std::getenv(name))
                saved_.emplace_back(name, v);
        for (const char* name : names)
            unsetenv(name);
    }
    void TearDown() override {
        // Clearing first removes variables a test set that were absent before; saved_ has no entry
        // for those.
        for (const char* name : names)
            unsetenv(name);
        for (const auto& [name, value] : saved_)
            setenv(name.c_str(), value.c_str(), 1);
    }
    static constexpr const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(LocaleEnvironment, LocaleListOrderAndRepeats) {
    // The empty item and the second fr_CA drop out, the empty LC_ALL adds nothing, and de_DE from
    // LC_MESSAGES is already listed, so LANG supplies the third and last entry.
    setenv("LANGUAGE", "fr_CA::de_DE:fr_CA", 1);
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "de_DE", 1);
    setenv("LANG", "ja_JP.UTF-8", 1);
    EXPECT_EQ(system_locale_list(), (std::vector<std::string>{"fr_CA", "de_DE", "ja_JP.UTF-8"}));
}

TEST_F(LocaleEnvironment, StartUpChoice) {
    const struct {
        const char* name;
        const char* language;
        const char* lang;
        std::optional<std::string> saved;
        LanguageCode want;
    } cases[] = {
        {"first locale", "fr_CA:de_DE", "ja_JP.UTF-8", std::nullopt, LanguageCode::Fr},
        {"unsupported skipped", "eo:fr", nullptr, std::nullopt, LanguageCode::Fr},
        {"saved choice wins", nullptr, "de_DE.UTF-8", "ko", LanguageCode::Ko},
        {"unknown saved choice", nullptr, "de_DE.UTF-8", "tlh", LanguageCode::De},
        {"Hong Kong", nullptr, "zh_HK.UTF-8", std::nullopt, LanguageCode::ZhHant},
        {"GB18030", nullptr, "zh_CN.GB18030", std::nullopt, LanguageCode::ZhCn},
        {"C", nullptr, "C", std::nullopt, LanguageCode::En},
        {"nothing set", nullptr, nullptr, std::nullopt, LanguageCode::En},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture clears the variables once per test, not per row, so a LANGUAGE left by one
        // row would decide the next.
        unsetenv("LANGUAGE");
        unsetenv("LANG");
        if (c.language)
            setenv("LANGUAGE", c.language, 1);
        if (c.lang)
            setenv("LANG", c.lang, 1);
        // A new context for each row keeps an earlier saved choice or active language out of this
        // one.
        Harness h;
        if (c.saved)
            h.ctx().data().insert_persisted<std::string>(Id::make(language_selection_key),
                                                         *c.saved);
        EXPECT_FALSE(active_language(h.ctx()));
        init_language(h.ctx());
        EXPECT_EQ(active_language(h.ctx()), c.want);
        // The start-up choice is never saved.
        EXPECT_EQ(h.ctx().data().get_persisted<std::string>(Id::make(language_selection_key)),
                  c.saved);
    }
}

TEST_F(LocaleEnvironment, SavedChoiceThatIsNotTextCountsAsAbsent) {
    setenv("LANG", "ru_RU.UTF-8", 1);
    Harness h;
    // The entry is tagged i:, whereas a saved language is written with s:, so init_language falls
    // back to LANG.
    h.ctx().data().load_persisted_text(Id::make(language_selection_key), "i:5");
    init_language(h.ctx());
    EXPECT_EQ(active_language(h.ctx()), LanguageCode::Ru);
}

TEST(SetLanguage, ActiveAtOnceAndSavedAtTheNextSave) {
    // mkdtemp overwrites the X's in place, so this must be a writable array, and the path can be
    // built only afterwards.
    char pattern[] = "/tmp/rudez-language-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path path = std::filesystem::path(pattern) / "interface.ini";
    {
        // This scope ends the first Harness, leaving the file as the only link to the restarted
        // one.
        Harness h;
        set_language(h.ctx(), LanguageCode::Es);
        EXPECT_EQ(active_language(h.ctx()), LanguageCode::Es);
        ASSERT_TRUE(h.ctx().save_state(path));
    }
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    EXPECT_NE(text.find("=s:es\n"), std::string::npos) << text;
    Harness restarted;
    // Loading must come before init_language, which would otherwise find no saved choice and go by
    // the environment.
    ASSERT_TRUE(restarted.ctx().load_state(path));
    init_language(restarted.ctx());
    EXPECT_EQ(active_language(restarted.ctx()), LanguageCode::Es);
    std::filesystem::remove_all(pattern);
}

} // namespace
} // namespace rudez
