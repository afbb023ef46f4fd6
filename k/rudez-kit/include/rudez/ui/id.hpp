#pragma once
// 64-bit widget and memory ids. A child's id is derived from its parent's id and a few bytes,
// so ids stay stable from frame to frame without anyone storing them.

#include <cstdint>
#include <functional>
#include <string_view>

namespace rudez {

struct Id {
    std::uint64_t value = 0;

    /// The id of a top-level name.
    static Id make(std::string_view bytes) noexcept { return Id{}.with(bytes); }
    /// A child id from bytes (their length takes part, so "ab"+"c" differs from "a"+"bc").
    Id with(std::string_view bytes) const noexcept;
    /// A child id from a number (list indices, hashes).
    Id with(std::uint64_t number) const noexcept;

    friend constexpr bool operator==(Id, Id) noexcept = default;
    friend constexpr auto operator<=>(Id, Id) noexcept = default;
};

} // namespace rudez

template <> struct std::hash<rudez::Id> {
    std::size_t operator()(rudez::Id id) const noexcept { return id.value; }
};
