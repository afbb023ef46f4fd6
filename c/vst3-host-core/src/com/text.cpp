/*
 * Converts text between UTF-8 and the UTF-16 or fixed-size char fields used at the VST3 boundary.
 * The UTF-8 readers step through the input by the length decode_utf8 reports, and code points from
 * 0x10000 up are split into or joined from surrogate pairs.
 */
#include "vst3_host/com/text.hpp"

#include <cstring>

#include "base/utf8.hpp"

namespace vst3_host {

// Writes at most 127 units, so the last one keeps the zero from memset as terminator. Longer text
// is cut without notice.
void write_string128(std::string_view text, vst3::String128 out) noexcept {
    std::memset(out, 0, sizeof(vst3::String128));
    std::size_t used = 0;
    for (std::size_t at = 0; at < text.size();) {
        const base::DecodedChar d = base::decode_utf8(text, at);
        at += d.length;
        if (d.code_point >= 0x10000) {
            // A pair goes in whole or not at all: with 126 units used, the text ends there instead
            // of keeping half a character.
            if (used + 2 > 127)
                break;
            // For U+1F600, `v` is 0xF600, which gives the units 0xD83D and 0xDE00.
            const char32_t v = d.code_point - 0x10000;
            out[used++] = static_cast<char16_t>(0xD800 + (v >> 10));
            out[used++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            if (used + 1 > 127)
                break;
            out[used++] = static_cast<char16_t>(d.code_point);
        }
    }
}

// Stops at the first zero unit or after `count` units, so a completely filled field needs no
// terminator.
std::string string_from_string128(const vst3::char16* units, std::size_t count) {
    std::string out;
    if (units == nullptr)
        return out;
    std::size_t end = 0;
    while (end < count && units[end] != 0)
        ++end;
    for (std::size_t i = 0; i < end; ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < end && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            base::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                       (static_cast<char32_t>(units[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // A surrogate without its partner has no UTF-8 form, so it becomes the replacement
            // character U+FFFD.
            base::append_utf8(out, 0xFFFD);
        } else {
            base::append_utf8(out, u);
        }
    }
    return out;
}

std::string string_from_char8(const char* bytes, std::size_t count) {
    std::string out;
    if (bytes == nullptr)
        return out;
    // strnlen bounds the scan, so a field filled to `count` without a zero byte is not read past
    // its end.
    const std::string_view raw(bytes, strnlen(bytes, count));
    for (std::size_t at = 0; at < raw.size();) {
        const base::DecodedChar d = base::decode_utf8(raw, at);
        base::append_utf8(out, d.code_point);
        at += d.length;
    }
    return out;
}

std::u16string utf16_from_utf8(std::string_view text) {
    std::u16string out;
    for (std::size_t at = 0; at < text.size();) {
        const base::DecodedChar d = base::decode_utf8(text, at);
        at += d.length;
        if (d.code_point >= 0x10000) {
            const char32_t v = d.code_point - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(d.code_point);
        }
    }
    return out;
}

} // namespace vst3_host
