/*
 * Checks the program's fixed identity and the small action values that the interface hands on. An
 * action pairs a code with an optional payload; helper functions build it, and the checks read it
 * back through `byte()` or by payload type.
 */
#include "player_kit/surface.hpp"

#include <gtest/gtest.h>

namespace player_kit {
namespace {

TEST(AppInfo, TheProgramsIdentity) {
    const AppInfo info = ostinel_app_info();
    EXPECT_EQ(info.product_name, "Ostinel");
    // The literal is split because a hex escape takes in every hex digit after it: written in one
    // piece, `\x93` would swallow the 01.
    EXPECT_EQ(info.badge, "OL\xE2\x80\x93"
                          "01")
        << "an en dash, U+2013";
    EXPECT_EQ(info.accent, (std::array<std::uint8_t, 4>{0x48, 0xD7, 0xBC, 0}));
    EXPECT_EQ(ostinel_app_id, "com.tarnelsoftware.ostinel");
}

TEST(UiAction, CodesAndTheirPayloads) {
    EXPECT_EQ(ui_code_from_byte(0), UiCode::ControlsChanged);
    EXPECT_EQ(ui_code_from_byte(27), UiCode::FollowHost);
    // `None` has a byte of its own, 28, so an unknown byte such as 29 gives an empty optional and
    // the two stay distinguishable.
    EXPECT_EQ(ui_code_from_byte(28), UiCode::None);
    EXPECT_EQ(ui_code_from_byte(29), std::nullopt);
    EXPECT_EQ(UiAction{}.code, UiCode::None);

    struct Case {
        UiAction action;
        UiCode code;
        std::optional<std::uint8_t> byte;
    };
    const Case cases[] = {
        {set_style_action(54), UiCode::SetStyle, 54},
        {compare_action(1), UiCode::Compare, 1},
        {language_action(3), UiCode::Language, 3},
        {plugin_choice_action(2), UiCode::PluginChoice, 2},
        {plain_action(UiCode::ExportWav), UiCode::ExportWav, std::nullopt},
        // A code that needs a payload cannot be made without one.
        {plain_action(UiCode::SetStyle), UiCode::None, std::nullopt},
        {plain_action(UiCode::Audition), UiCode::None, std::nullopt},
        {plain_action(UiCode::SelectBeats), UiCode::None, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.action.code, c.code);
        EXPECT_EQ(c.action.byte(), c.byte);
    }

    const player::AuditionNote note{100, 40, 0, 90, 0};
    const UiAction audition = audition_action(note);
    EXPECT_EQ(audition.code, UiCode::Audition);
    EXPECT_EQ(std::get<player::AuditionNote>(audition.payload), note);
    // `byte()` answers for single-byte payloads; a note is a payload of another type, so it is
    // empty here.
    EXPECT_EQ(audition.byte(), std::nullopt);

    const UiAction whole = select_beats_action(std::nullopt);
    const UiAction range = select_beats_action(player::Beats{4, 8});
    EXPECT_EQ(whole.code, UiCode::SelectBeats);
    // The empty selection is itself a stored payload: `std::get` would throw if the action held
    // another type.
    EXPECT_EQ(std::get<UiAction::BeatSelection>(whole.payload), std::nullopt);
    EXPECT_EQ(std::get<UiAction::BeatSelection>(range.payload), (player::Beats{4, 8}));
    EXPECT_NE(whole, range);
}

} // namespace
} // namespace player_kit
