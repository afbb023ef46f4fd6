#pragma once
// Built-in PNG pictures: decoding with limits, atlases (a print cut into a grid of equal cells)
// and the product mark.

#include "rudez/primitives/print.hpp"

#include <optional>
#include <span>

namespace rudez {

inline constexpr std::size_t png_memory_limit = 64u << 20;
inline constexpr int png_max_side = 4096;
inline constexpr std::uint64_t png_max_pixels = 4'194'304;

/// Decodes 8-bit RGB (made opaque) or 8-bit RGBA PNG data into premultiplied pixels: at most
/// 4096 × 4096 and 4,194,304 pixels. With a row limit n (1..height) only the first n rows of a
/// plain (not interlaced, not animated) image are decoded. Anything else gives nothing.
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> png,
                                    std::optional<std::uint32_t> row_limit = std::nullopt);

class Atlas {
public:
    Atlas(std::span<const std::uint8_t> png, std::string name,
          std::optional<std::uint32_t> row_limit, std::uint32_t columns, std::uint32_t rows)
        : png_(png), name_(std::move(name)), row_limit_(row_limit), columns_(columns), rows_(rows) {
    }

    /// The decoded print, decoded on first use; nothing when the PNG was refused (then never
    /// decoded again).
    const Print* print() const;
    std::uint32_t columns() const noexcept { return columns_; }
    std::uint32_t rows() const noexcept { return rows_; }

private:
    std::span<const std::uint8_t> png_;
    std::string name_;
    std::optional<std::uint32_t> row_limit_;
    std::uint32_t columns_;
    std::uint32_t rows_;
    mutable std::once_flag decoded_;
    mutable std::optional<Print> print_;
};

struct CellUv {
    TextureHandle texture;
    Rect uv; // texture coordinates of the full-size image, valid for every level
};

/// The texture and texture rectangle of one cell, its edges moved in by `inset` source pixels.
std::optional<CellUv> atlas_cell_uv(const Atlas& atlas, Context& ctx, std::uint32_t cell,
                                    float inset, float source_pixels_per_point);

/// The product mark: an 8-bit RGBA PNG of at most 512 × 512, uploaded once per context and
/// name (a refusal is remembered too).
std::optional<TextureHandle> load_product_mark(Context& ctx, const std::string& name,
                                               std::span<const std::uint8_t> png);

} // namespace rudez
