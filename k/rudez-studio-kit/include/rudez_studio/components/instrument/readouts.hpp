#pragma once
// The read-outs of the studio panels: a needle level meter with a dBFS scale, seven-segment
// digits and the dark glass screen behind displays.

#include "rudez_studio/components/instrument/materials.hpp"

#include <rudez/ui/fonts.hpp>

#include <cstdint>

namespace rudez_studio {

/// The meter's face and scale arc for a rectangle.
struct MeterGeometry {
    Rect face;
    float chord = 0.0f;   // t
    float sagitta = 0.0f; // s
    float radius = 0.0f;  // R
    Vec2 pivot;
    float half_angle = 0.0f;             // α
    float angle(float p) const noexcept; // ψ(p)
    Vec2 point(float p) const noexcept;  // Q(p)
};
MeterGeometry meter_geometry(Rect rect) noexcept;
/// The needle's scale position 0..1 for a linear level (1.0 = 0 dBFS); −60 dB when unlit or
/// not finite.
float meter_position(float level, bool lit) noexcept;
/// Whether the major tick C (0, 6, 12, 18, 24) carries a label at this chord width.
bool meter_label_shown(int c, float chord) noexcept;
void paint_level_meter(rudez::Context& ctx, const Painter& painter, Rect rect, bool lit,
                       float level);

/// The lit segments of a character, bit 0 = a … bit 6 = g.
std::uint8_t seven_segment_mask(char32_t c) noexcept;
/// One character cell centred at `centre`; b is half the digit's height.
void paint_seven_segment_char(const Painter& painter, char32_t c, Color32 colour, Vec2 centre,
                              float b);

void paint_display_screen(const Painter& painter, Rect screen, Color32 tint);

} // namespace rudez_studio
