// The upload of a finished frame into the editor's X11 window.
#include "rudez/child/window.hpp"

#include <new>

namespace rudez::child {

// Sends one full frame from the top down, in tiles that plan_upload_tiles sizes from
// max_request_bytes_. The size, tile and memory checks come before the first request, so a frame
// they reject sends nothing.
std::expected<void, ChildWindowError> ChildWindow::present(std::span<const std::uint32_t> pixels) {
    using Kind = ChildWindowError::Kind;
    if (auto ok = check(); !ok)
        return ok;
    if (!size_in_range(width_, height_))
        return std::unexpected(ChildWindowError{Kind::size_out_of_range, {}, 0, 0, std::nullopt});
    // Widened before multiplying, so the product of two 32-bit sizes cannot wrap.
    const std::uint64_t expected = std::uint64_t{width_} * height_;
    if (pixels.size() != expected)
        return std::unexpected(ChildWindowError{
            Kind::pixel_count_mismatch, {}, expected, pixels.size(), std::nullopt});
    // Cleared before the empty-frame return, so a zero-sized window reports no requests.
    last_upload_requests_ = 0;
    if (expected == 0)
        return {};
    auto tiles = plan_upload_tiles(max_request_bytes_, width_, height_);
    if (!tiles)
        return std::unexpected(tiles.error());
    const bool unchanged = sends_unchanged(format_);
    const std::uint32_t tile_width = tiles->width;
    try {
        // One buffer of full tile size serves all tiles; it stays untouched when rows can go
        // straight from the caller's pixels.
        if (!unchanged || tile_width < width_)
            upload_.resize(std::size_t{tile_width} * tiles->height);
    } catch (const std::bad_alloc&) {
        return std::unexpected(ChildWindowError{Kind::out_of_memory, {}, 0, 0, std::nullopt});
    }
    for (std::uint32_t y = 0; y < height_; y += tiles->height) {
        // The last band may be shorter: height 700 with tiles of 300 gives 300, 300 and 100 rows.
        const std::uint32_t rows = std::min(tiles->height, height_ - y);
        for (std::uint32_t x = 0; x < width_; x += tile_width) {
            const std::uint32_t columns = std::min(tile_width, width_ - x);
            const std::uint32_t* data = nullptr;
            // Rows in the frame lie width_ apart, so only a full-width tile is contiguous there.
            if (unchanged && columns == width_) {
                data = pixels.data() + std::size_t{y} * width_;
            } else {
                for (std::uint32_t row = 0; row < rows; ++row) {
                    const std::uint32_t* from = pixels.data() + std::size_t{y + row} * width_ + x;
                    // Rows are packed columns apart, not tile_width, because the request carries
                    // no stride.
                    std::uint32_t* to = upload_.data() + std::size_t{row} * columns;
                    if (unchanged)
                        std::copy(from, from + columns, to);
                    else
                        for (std::uint32_t i = 0; i < columns; ++i)
                            to[i] = convert_pixel(from[i], format_);
                }
                data = upload_.data();
            }
            // xcb has queued or written the data when this returns, so the next tile may overwrite
            // upload_.
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
                          static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows),
                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0,
                          format_.depth, columns * rows * 4,
                          reinterpret_cast<const std::uint8_t*>(data));
            ++last_upload_requests_;
        }
    }
    if (xcb_flush(connection_) <= 0)
        return std::unexpected(
            ChildWindowError{Kind::connection, "the X11 connection failed", 0, 0, std::nullopt});
    return {};
}

} // namespace rudez::child
