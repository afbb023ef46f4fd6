#include "player_kit/panel/view.hpp"
#include "player_kit/texts.hpp"

#include <base/utf8.hpp>
#include <rudez/ui/harness.hpp>
#include <rudez_studio/components/instrument/label_fonts.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>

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

TEST(AppCatalogue, TranslationsSayWhatTheControlDoes) {
    struct Case {
        const char* key;
        LanguageCode language;
        const char* text;
    };
    const Case cases[] = {
        // The on-screen gesture pad, not a laptop's touchpad.
        {"guidePad", LanguageCode::ZhCn, "在手势板上横向移动让演奏更密集，向上移动让力度更强。"},
        {"guidePad", LanguageCode::ZhHant, "在手勢板上橫向移動讓演奏更密集，向上移動讓力度更強。"},
        {"take", LanguageCode::ZhCn, "新版本"},
        {"take", LanguageCode::ZhHant, "新版本"},
        // Taking the plug-in out of the slot, not downloading it.
        {"vstRemove", LanguageCode::Es, "Quitar el plug-in"},
        {"vstRemove", LanguageCode::Pt, "Remover o plug-in"},
        // The music's mood, not courage.
        {"mood", LanguageCode::Es, "Ambiente"},
        {"autoStyle", LanguageCode::Es, "Seguir el ambiente"},
        {"styleTip", LanguageCode::Es, "Elige un estilo para mantenerlo al cambiar de ambiente."},
        {"hint", LanguageCode::De,
         "Ein Akkord pro Takt; einen Takt teilen Sie mit Leerzeichen zwischen den Taktstrichen."},
        {"press", LanguageCode::De,
         "Tippen Sie auf das Instrument oder gleiten Sie darüber, um ohne Aufnahme vorzuhören."},
        {"guidePad", LanguageCode::De,
         "Bewegen Sie sich quer über das Pad für dichteres Spiel, nach oben für mehr Kraft."},
        {"choose", LanguageCode::De,
         "Ziehen Sie über das Taktraster, um nur diese Schläge zu ändern."},
        {"guideAB", LanguageCode::De,
         "Kopieren Sie A nach B, ändern Sie eine Geste und wechseln Sie dann zwischen den "
         "Versionen."},
        {"offbeat", LanguageCode::Pt, "Contratempo"},
        {"backbeat", LanguageCode::Pt, "Backbeat"},
        // Listening before playing, not watching.
        {"manual", LanguageCode::Ko, "미리 듣기"},
        {"hint", LanguageCode::Ko,
         "마디마다 코드를 하나씩 씁니다. 마디를 나누려면 마디선 사이에 공백을 넣으세요."},
        {"press", LanguageCode::Ko, "악기를 탭하거나 훑으면 녹음 없이 미리 들을 수 있습니다."},
        // The panel's look, not a deadline.
        {"finish", LanguageCode::Ko, "패널 외관"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translate(app_catalogue(c.language), c.key), c.text)
            << c.key << " in language " << static_cast<int>(c.language);
}

// One thing, one word: a take is 版本 wherever the Chinese interface names it, and the word the
// New take button once used for it appears nowhere.
TEST(AppCatalogue, ChineseNamesATakeWithOneWord) {
    const char* naming_a_take[] = {"take", "compare", "copy", "lever", "guideAB"};
    for (const LanguageCode language : {LanguageCode::ZhCn, LanguageCode::ZhHant}) {
        const rudez::Catalogue c = app_catalogue(language);
        for (const char* key : naming_a_take)
            EXPECT_NE(translate(c, key).find("版本"), std::string_view::npos) << key;
        for (const rudez::CatalogueEntry& e : c.default_entries)
            EXPECT_EQ(translate(c, e.key).find("遍"), std::string_view::npos) << e.key;
    }
}

// Two controls, two words; and the German guide addresses the user as the rest of the German
// texts do.
TEST(AppCatalogue, RowsThatMustNotReadAlike) {
    for (int code = 0; code < rudez::language_count; ++code) {
        const rudez::Catalogue c = app_catalogue(static_cast<LanguageCode>(code));
        EXPECT_NE(translate(c, "offbeat"), translate(c, "backbeat")) << code;
    }
    const rudez::Catalogue de = app_catalogue(LanguageCode::De);
    for (const char* key : {"hint", "press", "guidePad", "choose", "guideAB"})
        EXPECT_NE(translate(de, key).find(" Sie "), std::string_view::npos) << key;
}

// The transport band prints its captions in the panel's display face; in Chinese that face is
// a subset, and each caption must find all its characters in it (none falls back to the plain
// face beside its neighbours).
TEST(AppCatalogue, ChineseTransportCaptionsAreAllInTheDisplayFace) {
    const char* captions[] = {"play", "stop", "take", "host", "tempo", "gain"};
    rudez::Harness h;
    rudez_studio::install_panel_fonts(h.ctx());
    const std::string family = PanelStyle{}.label_family;
    std::vector<std::pair<std::string, rudez::FontId>> picked;
    for (int i = 0; i < 3; ++i) {
        picked.clear();
        h.frame({}, [&](rudez::Ui& ui) {
            for (const LanguageCode language : {LanguageCode::ZhCn, LanguageCode::ZhHant})
                for (const char* key : captions) {
                    const std::string text(translate(app_catalogue(language), key));
                    const rudez::FontId id =
                        rudez_studio::pick_label_font(ui, family, text, 12.0f, false);
                    ui.ctx().font_for(id, text);
                    picked.emplace_back(text, id);
                }
        });
    }
    ASSERT_EQ(picked.size(), 12u);
    for (const auto& [text, id] : picked) {
        EXPECT_EQ(id.family, "stamp") << text;
        for (std::size_t i = 0; i < text.size();) {
            const base::DecodedChar d = base::decode_utf8(text, i);
            EXPECT_TRUE(h.ctx().has_glyph(id, d.code_point))
                << text << ": U+" << std::hex << static_cast<std::uint32_t>(d.code_point);
            i += d.length;
        }
    }
}

} // namespace
} // namespace player_kit
