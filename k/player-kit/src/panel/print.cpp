/*
 * Exposes the PNG bytes lying between two external symbols, wraps them in an atlas and looks up
 * its cell 0 for drawing.
 */
#include "player_kit/panel/print.hpp"

extern "C" const unsigned char player_kit_player_print_begin[];
extern "C" const unsigned char player_kit_player_print_end[];

namespace player_kit {

std::span<const std::uint8_t> player_print_png() noexcept {
    return {player_kit_player_print_begin, player_kit_player_print_end};
}

const rudez::Atlas& player_print_atlas() {
    // Built on the first call; later calls return a reference to the same object.
    static const rudez::Atlas atlas(player_print_png(), "Player print", std::nullopt, 1, 1);
    return atlas;
}

std::optional<rudez::CellUv> player_print_cell(rudez::Context& ctx, float source_pixels_per_point) {
    return rudez::atlas_cell_uv(player_print_atlas(), ctx, 0, 2.0f, source_pixels_per_point);
}

} // namespace player_kit
