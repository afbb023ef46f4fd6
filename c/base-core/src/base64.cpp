/*
 * Converts between bytes and padded base64 text, three bytes to four digits. Encoding packs each
 * group into a 24-bit word and cuts it into 6-bit indexes. Decoding and validation share one walk
 * that differs only in what receives the bytes, and it accepts just the spelling the encoder would
 * produce, so line breaks, missing padding and stray low bits are refused.
 */
#include "base/base64.hpp"

#include <array>

namespace base {
namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Marks bytes outside the alphabet; real digits stop at 63, so the two cannot collide.
constexpr std::uint8_t no_digit = 0xff;

constexpr std::array<std::uint8_t, 256> make_digit_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(no_digit);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr std::array<std::uint8_t, 256> digit_table = make_digit_table();

std::uint8_t digit(char c) noexcept {
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    return digit_table[static_cast<unsigned char>(c)];
}

// Walks a text and hands every decoded byte to `emit`; false as soon as the text is not
// canonical. One routine serves validation and decoding so the two can never disagree.
template <class Emit> bool decode_into(std::string_view text, Emit&& emit) {
    if (text.size() % 4 != 0)
        return false;
    const std::size_t groups = text.size() / 4;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::string_view quad = text.substr(g * 4, 4);
        const bool last = g + 1 == groups;
        std::size_t padding = 0;
        // Only the last group may be padded; '=' in an earlier one reaches the digit lookup and
        // fails there.
        if (last) {
            if (quad[3] == '=')
                padding = quad[2] == '=' ? 2 : 1;
        }
        std::uint32_t word = 0;
        for (std::size_t i = 0; i < 4 - padding; ++i) {
            const std::uint8_t d = digit(quad[i]);
            if (d == no_digit)
                return false; // also '=' anywhere but the padding
            // The first digit lands in bits 23 to 18. "Zg==" gives 25 and 32, so word is 0x660000
            // and one byte, 0x66, comes out; "Zh==" leaves 0x1000 below that byte and is refused.
            word |= static_cast<std::uint32_t>(d) << (18 - 6 * i);
        }
        // With padding, the bits below the last whole byte must be zero.
        if (padding == 1 && (word & 0xffu) != 0)
            return false;
        if (padding == 2 && (word & 0xffffu) != 0)
            return false;
        emit(static_cast<std::uint8_t>(word >> 16));
        if (padding < 2)
            emit(static_cast<std::uint8_t>((word >> 8) & 0xffu));
        if (padding < 1)
            emit(static_cast<std::uint8_t>(word & 0xffu));
    }
    return true;
}

} // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes need 6 / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t word = (static_cast<std::uint32_t>(bytes[i]) << 16) |
                                   (static_cast<std::uint32_t>(bytes[i + 1]) << 8) | bytes[i + 2];
        out += alphabet[word >> 18];
        out += alphabet[(word >> 12) & 0x3fu];
        out += alphabet[(word >> 6) & 0x3fu];
        out += alphabet[word & 0x3fu];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t word = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (rest == 2)
            word |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        out += alphabet[word >> 18];
        out += alphabet[(word >> 12) & 0x3fu];
        out += rest == 2 ? alphabet[(word >> 6) & 0x3fu] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    // Bytes emitted before a failure are dropped with the vector; empty text yields an empty
    // vector, not nullopt.
    if (!decode_into(text, [&](std::uint8_t b) { out.push_back(b); }))
        return std::nullopt;
    return out;
}

bool is_valid_base64(std::string_view text) noexcept {
    return decode_into(text, [](std::uint8_t) {});
}

} // namespace base
