#pragma once
// How a take names the sound it plays through: the instrument on its own, a factory program
// of the rack, or an imported (user) program identified by the digest of its preset file.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace rack {

/// The instrument's own sound, without a program.
struct DirectPatch {
    friend bool operator==(const DirectPatch&, const DirectPatch&) = default;
};

/// A factory program, by its name.
struct FactoryPatch {
    std::string name;
    friend bool operator==(const FactoryPatch&, const FactoryPatch&) = default;
};

/// An imported program, by the SHA-256 digest of its preset file's bytes.
struct UserPatch {
    std::array<std::uint8_t, 32> key{};
    friend bool operator==(const UserPatch&, const UserPatch&) = default;
};

/// The variant index is the source's tag: 0 direct, 1 factory, 2 user.
using PatchSource = std::variant<DirectPatch, FactoryPatch, UserPatch>;

inline constexpr std::size_t max_program_name_bytes = 128;

/// True for direct and user sources; a factory source needs a name of 1..=128 bytes of valid
/// UTF-8 without control characters (see has_control_character).
[[nodiscard]] bool is_valid_program_name(const PatchSource& source) noexcept;

/// Whether the text holds a character below U+0020 or in U+007F..=U+009F (the C0 and C1
/// control characters and DEL). Names shown to the user must not carry them.
[[nodiscard]] bool has_control_character(std::string_view text) noexcept;

} // namespace rack
