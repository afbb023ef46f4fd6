#include "rudez/translation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace rudez {
namespace {

constexpr CatalogueEntry english[] = {
    {"hello", "Hello"}, {"only.en", "English only"}, {"", "empty key"}};
constexpr CatalogueEntry german[] = {{"hello", "Hallo"}};
constexpr CatalogueEntry german_again[] = {{"hello", "Servus"}, {"only.en", "Nur hier"}};
constexpr LanguageTable tables[] = {{german, LanguageCode::De}, {german_again, LanguageCode::De}};

TEST(Translate, FallsBackToEnglishThenTheKey) {
    const Catalogue de{english, tables, LanguageCode::De};
    const Catalogue fr{english, tables, LanguageCode::Fr}; // no table for it
    const Catalogue en{english, tables, LanguageCode::En};
    const struct {
        const Catalogue& catalogue;
        std::string_view key;
        std::string_view want;
    } cases[] = {
        {de, "hello", "Hallo"},
        {de, "only.en", "English only"}, // the second German table is
                                         // never consulted
        {fr, "hello", "Hello"},
        {en, "hello", "Hello"},
        {de, "missing", "missing"},
        {de, "Hello", "Hello"},   // keys are compared exactly: no case folding
        {de, " hello", " hello"}, // nor trimming
        {de, "hell", "hell"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translate(c.catalogue, c.key), c.want) << c.key;
    const std::string key = "not there";
    EXPECT_EQ(translate(de, key).data(), key.data()); // the caller's own key, not a copy
}

TEST(Translate, EmptyKeyIsMissingUnlessListed) {
    const Catalogue without{german, {}, LanguageCode::De};
    EXPECT_EQ(translate(without, ""), "");
    const Catalogue with{english, {}, LanguageCode::En};
    EXPECT_EQ(translate(with, ""), "empty key");
}

TEST(KitCatalogue, TellingLookups) {
    EXPECT_EQ(kit_text(LanguageCode::Ja, "window.restore"), "元に戻す");
    EXPECT_EQ(kit_text(LanguageCode::En, "page.summary"), "{start}–{end} of {total}");
    EXPECT_EQ(kit_text(LanguageCode::Ru, "command.count.many"), "{count} команд");
    // "Custom" is a choice in any list, not only of sounds; "IN" must not read as "one".
    EXPECT_EQ(kit_text(LanguageCode::De, "select.custom"), "Benutzerdefiniert");
    EXPECT_EQ(kit_text(LanguageCode::De, "gain.input"), "EINGANG dB");
    // The rows grow or shrink in height; they do not move in pitch.
    EXPECT_EQ(kit_text(LanguageCode::Fr, "roll.shorter"),
              "Réduire la hauteur des lignes (Alt+molette)");
    EXPECT_EQ(kit_text(LanguageCode::ZhHant, "page.summary"), "第 {start}–{end} 項，共 {total} 項");
    EXPECT_EQ(kit_text(LanguageCode::Ko, "no.such.key"), "no.such.key");
    // Brazilian Portuguese saves with "salvar", in this row as in every other ("aguarde"
    // waits, it does not save).
    EXPECT_EQ(kit_text(LanguageCode::Pt, "settings.save_failed"),
              "Esta máquina não conseguiu salvar a escolha, então {product} abrirá como antes.");
    for (const CatalogueEntry& e : kit_catalogue().default_entries) {
        const std::string_view pt = kit_text(LanguageCode::Pt, e.key);
        for (std::size_t at = pt.find("guard"); at != std::string_view::npos;
             at = pt.find("guard", at + 1))
            EXPECT_TRUE(at > 0 && pt[at - 1] != ' ') << e.key << ": " << pt;
        EXPECT_FALSE(pt.starts_with("Guard")) << e.key;
    }
}

/// Every table has the English keys in order, a non-empty text for each, and the same
/// placeholders.
void check_tables(const Catalogue& c, std::size_t count) {
    ASSERT_EQ(c.default_entries.size(), count);
    ASSERT_EQ(c.languages.size(), 9u);
    std::set<std::string_view> keys;
    for (const CatalogueEntry& e : c.default_entries)
        EXPECT_TRUE(keys.insert(e.key).second) << "repeated key " << e.key;
    // "{word}" with lower-case ASCII letters between the braces.
    auto placeholders = [](std::string_view text) {
        std::multiset<std::string_view> found;
        for (std::size_t open = text.find('{'); open != std::string_view::npos;
             open = text.find('{', open + 1)) {
            const std::size_t close = text.find('}', open);
            if (close == std::string_view::npos)
                break;
            const std::string_view name = text.substr(open + 1, close - open - 1);
            if (!name.empty() && std::all_of(name.begin(), name.end(),
                                             [](char ch) { return ch >= 'a' && ch <= 'z'; }))
                found.insert(text.substr(open, close - open + 1));
        }
        return found;
    };
    for (std::size_t l = 0; l < c.languages.size(); ++l) {
        const LanguageTable& table = c.languages[l];
        EXPECT_EQ(static_cast<std::size_t>(table.code), l + 1);
        ASSERT_EQ(table.entries.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const CatalogueEntry& en = c.default_entries[i];
            const CatalogueEntry& tr = table.entries[i];
            EXPECT_EQ(tr.key, en.key);
            EXPECT_FALSE(tr.value.empty()) << en.key;
            EXPECT_EQ(placeholders(tr.value), placeholders(en.value)) << en.key << " in " << l + 1;
        }
    }
}

TEST(KitCatalogue, TablesAreAligned) {
    check_tables(kit_catalogue(), 123);
}

} // namespace
} // namespace rudez
