#pragma once
// The material surfaces of the stage instrument (wood fretboard, lacquered body, tortoiseshell
// pickguard): procedural pictures made once per interface context, uploaded as textures and
// from then on only stretched over the rectangle asked for.

#include <rudez/primitives/print.hpp>
#include <rudez/ui/context.hpp>
#include <rudez/ui/painter.hpp>

#include <cstdint>

namespace player_kit {

enum class FinishKind : std::uint8_t {
    Fretboard = 1, // wood grain
    Body = 3,      // an outlined body in green lacquered wood
    Pickguard = 7, // an outlined tortoiseshell plate
};

inline constexpr int finish_width = 720;
inline constexpr int finish_height = 192;

/// The picture of a finish, premultiplied RGBA, finish_width × finish_height.
[[nodiscard]] rudez::RgbaImage make_instrument_finish(FinishKind kind);

/// The finish's texture stretched over the rectangle (white tint); the picture is made and
/// uploaded on the first call for the kind in this context.
void paint_instrument_finish(rudez::Context& ctx, const rudez::Painter& painter, rudez::Rect rect,
                             FinishKind kind);

} // namespace player_kit
