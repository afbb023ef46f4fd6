#pragma once
// UTF-8 at the boundaries: text from files, the keyboard or the clipboard is validated where it
// enters; inside the engine strings are known to be valid UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

/// Offset of the first byte that does not start a well-formed UTF-8 sequence (overlong forms,
/// surrogates and code points past U+10FFFF are ill-formed), or nullopt when all is valid.
[[nodiscard]] std::optional<std::size_t> first_invalid_utf8(std::string_view text) noexcept;

[[nodiscard]] inline bool is_valid_utf8(std::string_view text) noexcept {
    return !first_invalid_utf8(text).has_value();
}

/// One decoded code point and the number of bytes it took. Decoding ill-formed input yields
/// U+FFFD over one byte, so a loop over any bytes always advances and never reads past the end.
struct DecodedChar {
    char32_t code_point;
    std::size_t length;
};
[[nodiscard]] DecodedChar decode_utf8(std::string_view text, std::size_t offset) noexcept;

/// The Unicode White_Space property.
[[nodiscard]] constexpr bool is_unicode_whitespace(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

/// The text without leading and trailing Unicode white space.
[[nodiscard]] std::string_view trim_whitespace(std::string_view text) noexcept;
[[nodiscard]] std::string_view trim_whitespace_start(std::string_view text) noexcept;
[[nodiscard]] std::string_view trim_whitespace_end(std::string_view text) noexcept;

/// Appends the UTF-8 form of a code point (the caller passes a scalar value: not a surrogate,
/// not past U+10FFFF).
void append_utf8(std::string& out, char32_t c);

/// Number of code points (ill-formed bytes count one each).
[[nodiscard]] std::size_t count_chars(std::string_view text) noexcept;

} // namespace base
