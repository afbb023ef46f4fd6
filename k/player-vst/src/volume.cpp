/*
 * Converts the volume between its normalized value from 0 to 1 and the percent text a host shows
 * or lets the user type. Formatting clamps and prints one decimal; parsing turns the host's UTF-16
 * into UTF-8, strips spaces and percent signs, and reads a decimal number.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "base/float_text.hpp"
#include "base/utf8.hpp"
#include "player_vst/plugin.hpp"

namespace player_vst {

namespace {

// At most 31 units of text fit, since the terminating zero must fall within these 32.
constexpr std::size_t max_text_units = 32;

// Writes one to four bytes depending on the size of `c`. It does not check for surrogates;
// `decode_utf16` keeps them out.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

/// Strict: an unpaired surrogate refuses the whole text.
std::optional<std::string> decode_utf16(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return std::nullopt;
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                               (static_cast<char32_t>(units[i + 1]) - 0xDC00);
            append_utf8(out, c);
            // Skips the low half, which has just been used.
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

} // namespace

std::string format_volume(double value) {
    // 0.5 gives "50.0%", and 1.2 is held to "100.0%".
    return fmt::format("{:.1f}%", std::clamp(value, 0.0, 1.0) * 100.0);
}

// `text` must not be null. Text that is no number gives no value, while a number out of range is
// clamped: "150%" gives 1.
std::optional<double> parse_volume(const vst3::TChar* text) {
    std::size_t length = 0;
    while (length < max_text_units && text[length] != 0)
        ++length;
    if (length == max_text_units)
        return std::nullopt; // no terminating zero within the units a host may send
    const auto decoded = decode_utf16(std::u16string_view(text, length));
    if (!decoded)
        return std::nullopt;
    std::string_view rest = base::trim_whitespace(*decoded);
    while (!rest.empty() && rest.back() == '%')
        rest.remove_suffix(1);
    // Trimmed again because "50 %" still ends in a space once the sign is gone.
    rest = base::trim_whitespace(rest);
    // from_chars takes no leading '+', and a second sign after it is no number.
    if (!rest.empty() && rest.front() == '+') {
        rest.remove_prefix(1);
        if (!rest.empty() && (rest.front() == '-' || rest.front() == '+'))
            return std::nullopt;
    }
    if (rest.empty())
        return std::nullopt;
    // A number below the double range is finite and reads as zero; one beyond it is not.
    const auto number = base::read_decimal(rest);
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return std::clamp(*number / 100.0, 0.0, 1.0);
}

} // namespace player_vst
