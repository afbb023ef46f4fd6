#pragma once

// The digest of the reference sweeps: a sweep folds everything it observes into one FNV-1a
// value per group, which testing/reference_table.hpp compares with the recorded table.

#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

namespace test_support {

/// FNV-1a over bytes. Words go in as 8 little-endian bytes, texts and byte spans as their length
/// word and then their bytes, so that neighbouring fields cannot trade bytes unnoticed.
struct Digest {
    std::uint64_t value = 0xcbf29ce484222325ULL;

    void add_byte(std::uint8_t b) {
        value ^= b;
        value *= 0x100000001b3ULL;
    }
    void add(std::uint64_t word) {
        for (int i = 0; i < 8; ++i)
            add_byte(static_cast<std::uint8_t>(word >> (8 * i)));
    }
    void add_bytes(std::span<const std::uint8_t> bytes) {
        add(bytes.size());
        for (const std::uint8_t b : bytes)
            add_byte(b);
    }
    void add_text(std::string_view text) {
        add(text.size());
        for (const char c : text)
            add_byte(static_cast<std::uint8_t>(c));
    }
    /// A number on a grid of 1/steps: what is drawn or heard, not the float's last bit. Values
    /// off the grid's range (and infinities, NaN) go in as one marker per kind.
    void add_grid(double v, double steps) {
        if (!std::isfinite(v) || std::abs(v * steps) > 1.0e15)
            add(std::isnan(v) ? 0x7ff8ULL : (v > 0 ? 0x7ff0ULL : 0xfff0ULL));
        else
            add(static_cast<std::uint64_t>(std::llround(v * steps)));
    }
};

} // namespace test_support
