#pragma once
// Standard Base64 (RFC 4648, alphabet with '+' and '/'), strict in both directions: the encoder
// always pads with '=', and the decoder accepts only the canonical form — a length that is a
// multiple of four, padding present where needed and nowhere else, and no set bits left over in
// the last character before the padding. Nothing else (white space, line breaks, the URL-safe
// alphabet) is accepted, so every valid text has exactly one byte string and back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

/// The decoded bytes, or nullopt when the text is not canonical standard Base64.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

/// Whether base64_decode would succeed, without keeping the bytes.
[[nodiscard]] bool is_valid_base64(std::string_view text) noexcept;

} // namespace base
