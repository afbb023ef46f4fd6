#pragma once
// The instrument role a performance, a prepared score and an instrument belong to.

#include <cstdint>
#include <optional>

namespace player {

enum class PartRole : std::uint8_t {
    Keys = 0,
    Bass = 1,
    Drums = 2,
    Guitar = 3,
};

/// A stored role byte read back; nullopt outside 0..=3.
[[nodiscard]] constexpr std::optional<PartRole> part_role_from_code(std::uint8_t code) noexcept {
    if (code > 3)
        return std::nullopt;
    return static_cast<PartRole>(code);
}

[[nodiscard]] constexpr std::uint8_t code_of(PartRole role) noexcept {
    return static_cast<std::uint8_t>(role);
}

} // namespace player
