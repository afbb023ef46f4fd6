#pragma once
// SHA-256 digests through libcrypto: the identity of imported preset files and the check of
// the packed sound banks.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace base {

using Sha256Digest = std::array<std::uint8_t, 32>;

[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> bytes) noexcept;

/// The digest as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::span<const std::uint8_t> bytes);

} // namespace base
