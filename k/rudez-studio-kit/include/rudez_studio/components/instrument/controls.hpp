#pragma once
// Round controls and small hardware: caps, knobs, toggle and push buttons on hex nuts, lamps,
// screw heads and the focus marks of panel controls. Angles are radians with y pointing down.

#include "rudez_studio/components/instrument/materials.hpp"

#include <rudez/ui/response.hpp>

#include <vector>

namespace rudez_studio {

/// The colours a panel hands to its controls.
struct ControlPalette {
    Color32 ink;       // scale marks
    Color32 highlight; // the index line of a metal fader cap
    Color32 accent;    // lit marks, accent dots, the inset frame of a dark fader cap
};

/// The angle of a value: a 270° sweep from 135° (lower left) over the top to 405°.
float value_angle(float value) noexcept;
/// The number of scale marks of a knob of this style and size.
int knob_mark_count(CapStyle style, float size) noexcept;

/// One scale mark of a knob: a dot (styles 1, 5, 8) or a short radial line.
struct KnobMark {
    Vec2 at;
    Vec2 direction; // unit, outwards
    bool major = false;
    bool dot = false;
    float half_length = 0.0f; // lines
    float width = 0.0f;       // lines; the radius for dots
    Color32 colour;
};
std::vector<KnobMark> knob_marks(Vec2 centre, CapStyle style, const ControlPalette& palette,
                                 bool active, float size, float value);

/// A cap of radius d; a direction of (0, 0) draws no pointer.
void paint_control_cap(rudez::Context& ctx, const Painter& painter, CapStyle style, Color32 accent,
                       Vec2 centre, float d, Vec2 direction);
/// The scale and the cap of a knob of diameter `size`, centred in the rectangle.
void paint_knob(rudez::Context& ctx, const Painter& painter, Rect rect, CapStyle style,
                const ControlPalette& palette, bool active, float size, float value);

void paint_hex_nut(const Painter& painter, Vec2 centre, float r);
/// A bat-handle toggle switch.
void paint_round_control(const Painter& painter, bool up, bool short_lever, Vec2 centre);
/// A push button with a cap.
void paint_glow_dot(rudez::Context& ctx, const Painter& painter, bool pressed, CapStyle style,
                    Vec2 centre, float r);
void paint_lamp(const Painter& painter, Color32 colour, bool lit, Vec2 centre, float r);
void paint_screw_head(const Painter& painter, Vec2 centre, float slot_angle);
/// The focus ring (window focused and control focused) or the hover corner mark.
void paint_control_focus(const rudez::Context& ctx, const Painter& painter, Rect rect,
                         const rudez::Response& response, Color32 colour);

/// The vertical fader: scale, slot and cap at `value` (0 bottom .. 1 top) of `travel` points.
void paint_fader(const Painter& painter, Rect rect, bool dark_cap, const ControlPalette& palette,
                 float travel, float value);
/// The cap centre of a fader at `value` (0..1) whose scale is centred at `centre_y`.
float fader_cap_y(float centre_y, float travel, float value) noexcept;
/// The half length of a fader scale mark for a fader `width` wide.
float fader_mark_half_length(int index, float width) noexcept;
void paint_inset_frame(const Painter& painter, Rect frame, Color32 colour, bool lit);
void paint_recessed_well(const Painter& painter, Rect well, Color32 fill);
void paint_engraved_line(const Painter& painter, Rect slot);

} // namespace rudez_studio
