/*
 * Validates, decodes, trims, counts and encodes UTF-8. The reading functions share one
 * well-formedness check that yields a sequence length: validation stops where it gives 0, while
 * decoding turns that 0 into U+FFFD over one byte. Because a decoded length is therefore at least
 * 1, the trimming and counting loops get through any input. Trimming returns views into the
 * caller's text, which must outlive them.
 */
#include "base/utf8.hpp"

namespace base {
namespace {

constexpr bool is_continuation(unsigned char b) noexcept {
    return (b & 0xc0) == 0x80;
}

// Length of the well-formed sequence at offset, or 0 if ill-formed (RFC 3629 table).
std::size_t sequence_length(std::string_view s, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const std::size_t left = s.size() - i;
    const unsigned char b0 = byte(0);
    if (b0 < 0x80)
        return 1;
    // 0xc0 and 0xc1 are left out because they could only encode values below 0x80, which must take
    // one byte.
    if (b0 >= 0xc2 && b0 <= 0xdf)
        return left >= 2 && is_continuation(byte(1)) ? 2 : 0;
    if (b0 >= 0xe0 && b0 <= 0xef) {
        if (left < 3)
            return 0;
        const unsigned char b1 = byte(1);
        // After 0xe0, a second byte below 0xa0 would encode a value under 0x800, an overlong form.
        const bool ok1 = b0 == 0xe0   ? (b1 >= 0xa0 && b1 <= 0xbf)
                         : b0 == 0xed ? (b1 >= 0x80 && b1 <= 0x9f) // no surrogates
                                      : is_continuation(b1);
        return ok1 && is_continuation(byte(2)) ? 3 : 0;
    }
    if (b0 >= 0xf0 && b0 <= 0xf4) {
        if (left < 4)
            return 0;
        const unsigned char b1 = byte(1);
        // After 0xf0, a second byte below 0x90 would encode a value under 0x10000, again overlong.
        const bool ok1 = b0 == 0xf0   ? (b1 >= 0x90 && b1 <= 0xbf)
                         : b0 == 0xf4 ? (b1 >= 0x80 && b1 <= 0x8f) // at most U+10FFFF
                                      : is_continuation(b1);
        return ok1 && is_continuation(byte(2)) && is_continuation(byte(3)) ? 4 : 0;
    }
    return 0;
}

} // namespace

std::optional<std::size_t> first_invalid_utf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = sequence_length(text, i);
        if (n == 0)
            return i;
        i += n;
    }
    return std::nullopt;
}

// Masks strip the length bits from the lead and the marker bits from each continuation. For C3 A9
// that is (0x03 << 6) | 0x29 = 0xE9, length 2.
DecodedChar decode_utf8(std::string_view text, std::size_t offset) noexcept {
    if (offset >= text.size())
        return {0xfffd, 1};
    const std::size_t n = sequence_length(text, offset);
    const auto b = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[offset + k]));
    };
    switch (n) {
    case 1:
        return {b(0), 1};
    case 2:
        return {((b(0) & 0x1f) << 6) | (b(1) & 0x3f), 2};
    case 3:
        return {((b(0) & 0x0f) << 12) | ((b(1) & 0x3f) << 6) | (b(2) & 0x3f), 3};
    case 4:
        return {((b(0) & 0x07) << 18) | ((b(1) & 0x3f) << 12) | ((b(2) & 0x3f) << 6) |
                    (b(3) & 0x3f),
                4};
    default:
        return {0xfffd, 1};
    }
}

std::string_view trim_whitespace_start(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const DecodedChar c = decode_utf8(text, i);
        if (!is_unicode_whitespace(c.code_point))
            break;
        i += c.length;
    }
    return text.substr(i);
}

std::string_view trim_whitespace_end(std::string_view text) noexcept {
    // Walk forwards so that multi-byte characters are never split; remember where the last
    // non-white character ended.
    std::size_t i = 0;
    // Stays 0 when the text is all white space, which makes the result empty.
    std::size_t end = 0;
    while (i < text.size()) {
        const DecodedChar c = decode_utf8(text, i);
        i += c.length;
        if (!is_unicode_whitespace(c.code_point))
            end = i;
    }
    return text.substr(0, end);
}

std::string_view trim_whitespace(std::string_view text) noexcept {
    return trim_whitespace_end(trim_whitespace_start(text));
}

// Each byte that starts no well-formed sequence counts as one character.
std::size_t count_chars(std::string_view text) noexcept {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += decode_utf8(text, i).length)
        ++count;
    return count;
}

// Expects a Unicode scalar value; the range alone picks the length. For 0x23F5 the three parts are
// 2, 0x0F and 0x35, giving E2 8F B5.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace base
