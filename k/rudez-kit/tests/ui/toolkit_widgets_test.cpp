#include "rudez/ui/harness.hpp"

#include <imgui.h>

#include <gtest/gtest.h>

namespace rudez {
namespace {

// The toolkit's stock widgets run inside the kit's regions and get the frame's input.

TEST(ToolkitWidgets, TextFieldTakesTypedTextAndKeys) {
    Harness h;
    char buffer[64] = "";
    bool focus = true;
    auto build = [&](Ui&) {
        if (focus)
            ImGui::SetKeyboardFocusHere();
        focus = false;
        ImGui::InputText("##field", buffer, sizeof buffer);
    };
    h.frame({}, build);
    h.frame({}, build); // the focus request makes it active
    h.frame({TextEvent{"Am7 | D7"}}, build);
    h.frame({KeyEvent{Key::Backspace, true, false, {}}}, build);
    h.frame({KeyEvent{Key::Backspace, false, false, {}}, TextEvent{"9"}}, build);
    EXPECT_STREQ(buffer, "Am7 | D9");
}

TEST(ToolkitWidgets, PressAndReleaseInOneFrameReachTheToolkit) {
    // A quick tap (remote desktops, touch, synthetic clicks) brings the press and its release
    // in one frame; the text field still takes the click and the keys typed into it, and the
    // frame asks for the next one, which delivers the release.
    Harness h;
    char buffer[64] = "";
    auto build = [&](Ui&) {
        ImGui::SetCursorScreenPos(ImVec2(20.0f, 20.0f));
        ImGui::SetNextItemWidth(200.0f);
        ImGui::InputText("##field", buffer, sizeof buffer);
    };
    const Vec2 at{60.0f, 28.0f};
    h.frame({PointerMoved{at}}, build);
    const FrameOutput tapped =
        h.frame({PointerButtonEvent{at, PointerButton::Primary, true, {}},
                 PointerButtonEvent{at, PointerButton::Primary, false, {}}, TextEvent{"E7"},
                 KeyEvent{Key::Backspace, true, false, {}},
                 KeyEvent{Key::Backspace, false, false, {}}, TextEvent{"m7"}},
                build);
    EXPECT_EQ(tapped.repaint_after, 0.0) << "the release waits for the next frame";
    for (int i = 0; i < 4; ++i)
        h.frame({}, build);
    EXPECT_STREQ(buffer, "Em7");
    ImGui::SetCurrentContext(h.ctx().imgui());
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]) << "the release arrived";
    ImGui::SetCurrentContext(nullptr);
}

TEST(ToolkitWidgets, ButtonOfADiscardedPassActsOnce) {
    Harness h;
    int clicks = 0;
    auto build = [&](Ui& ui) {
        ImGui::SetCursorScreenPos(ImVec2(20.0f, 20.0f));
        if (ImGui::Button("Export", ImVec2(80.0f, 24.0f)))
            ++clicks;
        if (ui.ctx().pass_index() == 0)
            ui.ctx().request_discard("test");
    };
    h.frame({PointerMoved{{60.0f, 32.0f}}}, build);
    h.frame({PointerButtonEvent{{60.0f, 32.0f}, PointerButton::Primary, true, {}}}, build);
    h.frame({PointerButtonEvent{{60.0f, 32.0f}, PointerButton::Primary, false, {}}}, build);
    h.frame({}, build);
    EXPECT_EQ(clicks, 1);
}

} // namespace
} // namespace rudez
