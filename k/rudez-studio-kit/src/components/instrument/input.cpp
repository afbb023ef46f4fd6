/*
 * Turns the keys a focused control receives into a change of its value, and supplies the frame's
 * time for animations. Both read the context's input for the current frame and store nothing here.
 */
#include "rudez_studio/components/instrument/input.hpp"

#include <rudez/ui/context.hpp>

#include <imgui.h>

namespace rudez_studio {

float control_animation_value(rudez::Ui& ui, const rudez::Response& response) {
    // Arrow keys never move the focus in this toolkit (Tab and Escape do), so a focused control
    // owns them without asking.
    if (!response.has_focus || !response.enabled)
        return 0.0f;
    rudez::FrameInput& input = ui.ctx().input();
    const rudez::Modifiers held = input.modifiers();
    if (held.alt || held.ctrl || held.command)
        return 0.0f;
    const float fine = held.shift ? 0.002f : 0.01f;
    struct Step {
        rudez::Key key;
        float step;
    };
    // Table order decides when several keys arrive in one frame: the first match is returned and
    // later rows are not asked. Home and End step by the full range, so the sum needs clamping to
    // 0..1.
    const Step steps[] = {{rudez::Key::ArrowUp, fine},    {rudez::Key::ArrowRight, fine},
                          {rudez::Key::ArrowDown, -fine}, {rudez::Key::ArrowLeft, -fine},
                          {rudez::Key::PageUp, 0.05f},    {rudez::Key::PageDown, -0.05f},
                          {rudez::Key::Home, -1.0f},      {rudez::Key::End, 1.0f}};
    rudez::Modifiers exact;
    exact.shift = held.shift;
    for (const Step& s : steps)
        if (input.take_key_events(exact, s.key))
            return s.step;
    return 0.0f;
}

InputTime input_time(rudez::Context& ctx) {
    InputTime t;
    t.time = ctx.time();
    // ImGui::GetIO reads the current context, so this one is made current briefly and the caller's
    // is put back.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx.imgui());
    t.step = ImGui::GetIO().DeltaTime;
    ImGui::SetCurrentContext(previous);
    return t;
}

} // namespace rudez_studio
