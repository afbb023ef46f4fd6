#pragma once
// How a take names the sound it plays through: the instrument on its own, a factory program
// of the rack, or an imported (user) program identified by the digest of its preset file.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

/// Which product line a program belongs to, and so whose presets are imported for it. Only the
/// bass family has a rack: the others list no factory programs and never get a chain.
enum class ProgramFamily : std::uint8_t {
    Guitar = 0,
    Bass = 1,
    Keys = 2,
};

/// One entry of a program list: what the sound panel shows and what a take stores.
struct InstrumentProgram {
    std::string name;
    PatchSource patch; // factory with the name as id, or user with the file's digest
    friend bool operator==(const InstrumentProgram&, const InstrumentProgram&) = default;
};

/// The factory programs first, in table order, then the imported ones in import order.
using ProgramList = std::vector<InstrumentProgram>;

/// The bass family's 44 factory programs (id = name); an empty list for the others.
[[nodiscard]] ProgramList list_factory_programs(ProgramFamily family);

/// Whether the text holds a character below U+0020 or in U+007F..=U+009F (the C0 and C1
/// control characters and DEL). Names shown to the user must not carry them.
[[nodiscard]] bool has_control_character(std::string_view text) noexcept;

} // namespace rack
