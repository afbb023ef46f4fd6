#include "rudez/ui/harness.hpp"

#include <imgui.h>

#include <algorithm>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

namespace rudez {
namespace {

// The toolkit's stock widgets run inside the kit's regions and get the frame's input.

// A label in the toolkit's own style is mid-grey: lighter than the dark panel, darker than
// the light one.
TEST(DefaultStyle, LabelsAreGreyInEachMode) {
    for (const bool dark : {true, false}) {
        Harness h;
        h.ctx().set_dark_mode(dark);
        h.frame({}, [](Ui& ui) { ui.label("Label"); });
        std::set<std::uint32_t> colours;
        for (const DrawList& list : h.last().lists)
            for (const Vertex& v : list.vertices)
                colours.insert(v.color);
        const std::uint8_t grey = dark ? 140 : 80;
        EXPECT_EQ(colours,
                  (std::set<std::uint32_t>{to_straight_packed(Color32::opaque(grey, grey, grey))}))
            << dark;
    }
}

// A label is set in the style's "body" text style and a button in its "button" one (with the
// style's family override, when it has one); a style that lacks them uses 14-point proportional.
TEST(DefaultStyle, LabelsAndButtonsFollowTheTextStyles) {
    const struct {
        const char* name;
        std::optional<TextStyle> style; // the body and button style; none: both removed
        std::optional<std::string> override_family;
        FontId font;
    } cases[] = {
        {"monospace 20", TextStyle{monospace_family, 20.0f}, std::nullopt, {monospace_family, 20}},
        {"family override",
         TextStyle{proportional_family, 20.0f},
         monospace_family,
         {monospace_family, 20}},
        {"no text styles", std::nullopt, std::nullopt, {proportional_family, 14}},
    };
    const std::string_view text = "Wide label";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        Vec2 want, label, button;
        Vec2 padding;
        h.frame({}, [&](Ui& ui) {
            Style& style = ui.style_mut();
            for (const char* name : {"body", "button"})
                if (c.style)
                    style.text_styles[name] = *c.style;
                else
                    style.text_styles.erase(name);
            style.override_font_family = c.override_family;
            style.spacing.interact_size = {0.0f, 0.0f};
            padding = style.spacing.button_padding;
            want = text_size(text, c.font.size, ui.ctx().font_for(c.font, text));
            label = ui.label(text).rect.size();
            button = ui.button(text).rect.size();
        });
        EXPECT_EQ(label, want);
        EXPECT_EQ(button, want + padding * 2.0f);
    }
}

TEST(ToolkitWidgets, ScrollBarColoursCarryTheStyleOpacities) {
    // The stock scroll bars take the kit's colours with the style's opacity for each state
    // scaling the colour's own alpha: dormant, hovered and dragged handles, and the track.
    Harness h;
    ImVec4 colours[ImGuiCol_COUNT];
    h.frame({}, [&](Ui&) {
        const ImGuiStyle& style = ImGui::GetStyle();
        std::copy(std::begin(style.Colors), std::end(style.Colors), std::begin(colours));
    });
    const std::shared_ptr<const Style> style = h.ctx().style();
    const Visuals& v = style->visuals;
    const ScrollStyle& scroll = style->spacing.scroll;
    const struct {
        const char* name;
        ImGuiCol slot;
        Color32 colour;
        float opacity;
    } cases[] = {
        {"track", ImGuiCol_ScrollbarBg, v.extreme_bg_color, scroll.dormant_background_opacity},
        {"dormant handle", ImGuiCol_ScrollbarGrab, v.widgets.inactive.bg_fill,
         scroll.dormant_handle_opacity},
        {"hovered handle", ImGuiCol_ScrollbarGrabHovered, v.widgets.hovered.bg_fill,
         scroll.active_handle_opacity},
        {"dragged handle", ImGuiCol_ScrollbarGrabActive, v.widgets.active.bg_fill,
         scroll.interact_handle_opacity},
    };
    for (const auto& c : cases) {
        const ImVec4 straight = ImGui::ColorConvertU32ToFloat4(to_straight_packed(c.colour));
        const ImVec4 got = colours[c.slot];
        EXPECT_EQ(got.x, straight.x) << c.name;
        EXPECT_EQ(got.y, straight.y) << c.name;
        EXPECT_EQ(got.z, straight.z) << c.name;
        EXPECT_FLOAT_EQ(got.w, straight.w * c.opacity) << c.name;
    }
}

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
