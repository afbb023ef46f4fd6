#pragma once
// Keyboard adjustment of focused panel controls and the frame clock of the stage views.

#include <rudez/ui/response.hpp>
#include <rudez/ui/ui.hpp>

namespace rudez_studio {

/// This frame's keyboard step of a focused control's normalised value (0 when no key applies);
/// the keys it uses are consumed. The caller adds it and clamps.
float control_animation_value(rudez::Ui& ui, const rudez::Response& response);

struct InputTime {
    double time = 0.0; // seconds of the current frame
    float step = 0.0f; // seconds since the previous frame
};
InputTime input_time(rudez::Context& ctx);

} // namespace rudez_studio
