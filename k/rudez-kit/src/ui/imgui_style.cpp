/*
 * Translates the kit's Style into ImGui's style, so that stock ImGui widgets match the kit's own.
 * Sizes are copied first, then the colour table, with each colour converted to ImGui's float form
 * on the way. ImGui has fewer settings per widget state than the kit, so several entries share one
 * source and some kit values are dropped.
 */
#include "imgui_style.hpp"

#include <imgui.h>

namespace rudez {
namespace {

// ImGui blends with alpha that is not multiplied into the colour channels, so the colour goes
// through its straight form first.
ImVec4 straight(Color32 c) {
    const std::uint32_t packed = to_straight_packed(c);
    return ImGui::ColorConvertU32ToFloat4(packed);
}

ImVec4 with_alpha(Color32 c, float alpha) {
    ImVec4 v = straight(c);
    v.w *= alpha;
    return v;
}

} // namespace

void map_to_imgui(const Style& style, ImGuiStyle& out) {
    const Visuals& v = style.visuals;
    const Spacing& s = style.spacing;
    const WidgetStates& w = v.widgets;
    // An override colour wins over the text colour of the noninteractive state.
    const Color32 text = v.override_text_color.value_or(w.noninteractive.fg_stroke.color);

    out.Alpha = 1.0f;
    out.DisabledAlpha = v.disabled_alpha;
    // ImGui keeps one padding per axis, so only the left and top margins are used.
    out.WindowPadding = ImVec2(s.window_margin.left, s.window_margin.top);
    out.WindowRounding = v.window_rounding;
    out.WindowBorderSize = v.window_stroke.width;
    out.ChildRounding = v.window_rounding;
    out.PopupRounding = v.menu_rounding;
    out.PopupBorderSize = v.window_stroke.width;
    out.FramePadding = ImVec2(s.button_padding.x, s.button_padding.y);
    // Frame rounding and border have a single value for all states in ImGui; the inactive state
    // supplies it.
    out.FrameRounding = w.inactive.rounding;
    out.FrameBorderSize = w.inactive.bg_stroke.width;
    out.ItemSpacing = ImVec2(s.item_spacing.x, s.item_spacing.y);
    out.ItemInnerSpacing = ImVec2(s.icon_spacing, s.icon_spacing);
    out.IndentSpacing = s.indent;
    out.ScrollbarSize = s.scroll.bar_width;
    // Half the bar's width gives fully round ends: a bar 8 wide gets a radius of 4.
    out.ScrollbarRounding = s.scroll.bar_width * 0.5f;
    out.GrabMinSize = s.scroll.handle_min_length;
    out.GrabRounding = w.inactive.rounding;
    out.TabRounding = w.inactive.rounding;
    out.AntiAliasedLines = true;
    out.AntiAliasedFill = true;

    ImVec4* c = out.Colors;
    c[ImGuiCol_Text] = straight(text);
    c[ImGuiCol_TextDisabled] = straight(v.weak_text_color);
    c[ImGuiCol_WindowBg] = straight(v.window_fill);
    // Transparent, so a child region shows the window behind it.
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = straight(v.window_fill);
    c[ImGuiCol_Border] = straight(v.window_stroke.color);
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    // At rest a frame looks like a text field; hovered and active frames take the widget fills.
    c[ImGuiCol_FrameBg] = straight(v.text_edit_bg_color);
    c[ImGuiCol_FrameBgHovered] = straight(w.hovered.bg_fill);
    c[ImGuiCol_FrameBgActive] = straight(w.active.bg_fill);
    c[ImGuiCol_TitleBg] = straight(v.panel_fill);
    c[ImGuiCol_TitleBgActive] = straight(v.panel_fill);
    c[ImGuiCol_TitleBgCollapsed] = straight(v.panel_fill);
    c[ImGuiCol_MenuBarBg] = straight(v.panel_fill);
    // Scrollbar opacity rises through separate settings: dormant at rest, active when hovered,
    // interact while dragged.
    c[ImGuiCol_ScrollbarBg] = with_alpha(v.extreme_bg_color, s.scroll.dormant_background_opacity);
    c[ImGuiCol_ScrollbarGrab] = with_alpha(w.inactive.bg_fill, s.scroll.dormant_handle_opacity);
    c[ImGuiCol_ScrollbarGrabHovered] =
        with_alpha(w.hovered.bg_fill, s.scroll.active_handle_opacity);
    c[ImGuiCol_ScrollbarGrabActive] =
        with_alpha(w.active.bg_fill, s.scroll.interact_handle_opacity);
    c[ImGuiCol_CheckMark] = straight(w.active.fg_stroke.color);
    c[ImGuiCol_SliderGrab] = straight(w.inactive.fg_stroke.color);
    c[ImGuiCol_SliderGrabActive] = straight(w.active.fg_stroke.color);
    c[ImGuiCol_Button] = straight(w.inactive.weak_bg_fill);
    c[ImGuiCol_ButtonHovered] = straight(w.hovered.weak_bg_fill);
    c[ImGuiCol_ButtonActive] = straight(w.active.weak_bg_fill);
    // A header at rest uses the open state's fill, unlike a button, which uses the inactive one.
    c[ImGuiCol_Header] = straight(w.open.weak_bg_fill);
    c[ImGuiCol_HeaderHovered] = straight(w.hovered.weak_bg_fill);
    c[ImGuiCol_HeaderActive] = straight(w.active.weak_bg_fill);
    c[ImGuiCol_Separator] = straight(w.noninteractive.bg_stroke.color);
    c[ImGuiCol_SeparatorHovered] = straight(w.hovered.bg_stroke.color);
    c[ImGuiCol_SeparatorActive] = straight(w.active.bg_stroke.color);
    // The resize grip stays invisible until the pointer is over it.
    c[ImGuiCol_ResizeGrip] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ResizeGripHovered] = straight(w.hovered.bg_stroke.color);
    c[ImGuiCol_ResizeGripActive] = straight(w.active.bg_stroke.color);
    c[ImGuiCol_Tab] = straight(w.inactive.weak_bg_fill);
    c[ImGuiCol_TabHovered] = straight(w.hovered.weak_bg_fill);
    c[ImGuiCol_TabActive] = straight(w.active.weak_bg_fill);
    c[ImGuiCol_TabUnfocused] = straight(w.inactive.weak_bg_fill);
    // The selected tab of an unfocused window takes the open fill, which sets it apart from its
    // inactive neighbours.
    c[ImGuiCol_TabUnfocusedActive] = straight(w.open.weak_bg_fill);
    c[ImGuiCol_PlotLines] = straight(v.hyperlink_color);
    c[ImGuiCol_PlotLinesHovered] = straight(w.hovered.fg_stroke.color);
    c[ImGuiCol_PlotHistogram] = straight(v.selection.bg_fill);
    c[ImGuiCol_PlotHistogramHovered] = straight(w.hovered.fg_stroke.color);
    c[ImGuiCol_TableHeaderBg] = straight(v.faint_bg_color);
    // Strong and light table borders share one colour, so outer and inner lines look alike.
    c[ImGuiCol_TableBorderStrong] = straight(w.noninteractive.bg_stroke.color);
    c[ImGuiCol_TableBorderLight] = straight(w.noninteractive.bg_stroke.color);
    c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_TableRowBgAlt] = straight(v.faint_bg_color);
    c[ImGuiCol_TextSelectedBg] = straight(v.selection.bg_fill);
    c[ImGuiCol_DragDropTarget] = straight(v.selection.stroke.color);
    c[ImGuiCol_NavHighlight] = straight(v.focus_stroke.color);
    c[ImGuiCol_NavWindowingHighlight] = straight(v.focus_stroke.color);
    // The dimming layers are fixed black, at 20 and 35 percent opacity, and do not follow the
    // style.
    c[ImGuiCol_NavWindowingDimBg] = ImVec4(0, 0, 0, 0.2f);
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.35f);
}

} // namespace rudez
