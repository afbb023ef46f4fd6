#pragma once
// A view of the pixels a frame draws into; it owns nothing and lives for one call.

#include <cstdint>
#include <optional>

namespace raster {

struct SurfaceBuffer {
    std::uint32_t* pixels = nullptr; // row-major, row stride = width
    std::uint64_t pixel_count = 0;   // what may be written: nothing past it ever is
    std::uint64_t width = 0;         // ≥ 1
    std::uint64_t height = 0;        // ≥ 1
    std::uint64_t max_x = 0;         // width − 1
    std::uint64_t max_y = 0;         // height − 1
};

/// None for a zero width or height (nothing can be drawn into it).
[[nodiscard]] inline std::optional<SurfaceBuffer>
new_surface_buffer(std::uint32_t* pixels, std::uint64_t pixel_count, std::uint64_t width,
                   std::uint64_t height) noexcept {
    if (width == 0 || height == 0)
        return std::nullopt;
    return SurfaceBuffer{pixels, pixel_count, width, height, width - 1, height - 1};
}

} // namespace raster
