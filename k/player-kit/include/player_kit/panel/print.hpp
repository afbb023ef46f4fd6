#pragma once
// The badge picture "Player print" (768 × 512, one cell), drawn at build time and linked in.

#include <rudez/primitives/atlas.hpp>
#include <rudez/ui/context.hpp>

#include <cstdint>
#include <span>

namespace player_kit {

std::span<const std::uint8_t> player_print_png() noexcept;
/// The picture's one cell.
const rudez::Atlas& player_print_atlas();
/// The picture's texture in this context, its edges moved in by 2 texels; none when the
/// picture could not be decoded.
std::optional<rudez::CellUv> player_print_cell(rudez::Context& ctx, float source_pixels_per_point);

} // namespace player_kit
