#pragma once
// UTF-8 and white space by their rules, written out on their own to compare readers with.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

// The White_Space code points.
inline bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

// The code point at `i` of well-formed UTF-8 and its length, or length 0 when the bytes there
// are not well-formed (overlong, surrogate, past U+10FFFF, cut short).
struct Char {
    char32_t c = 0;
    std::size_t length = 0;
};

inline Char decode(std::string_view t, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(t[i + k]); };
    const std::uint8_t lead = b(0);
    std::size_t n = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (lead < 0x80)
        return {lead, 1};
    if ((lead & 0xe0) == 0xc0) {
        n = 2, c = lead & 0x1f, min = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        n = 3, c = lead & 0x0f, min = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        n = 4, c = lead & 0x07, min = 0x10000;
    } else {
        return {};
    }
    if (i + n > t.size())
        return {};
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xc0) != 0x80)
            return {};
        c = (c << 6) | (b(k) & 0x3f);
    }
    if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return {};
    return {c, n};
}

inline bool well_formed(std::string_view t) {
    for (std::size_t i = 0; i < t.size();) {
        const Char ch = decode(t, i);
        if (ch.length == 0)
            return false;
        i += ch.length;
    }
    return true;
}

/// The offset of the first byte that does not begin a well-formed character, or the size.
inline std::size_t first_ill_formed(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size()) {
        const Char ch = decode(t, i);
        if (ch.length == 0)
            break;
        i += ch.length;
    }
    return i;
}

} // namespace fuzz
