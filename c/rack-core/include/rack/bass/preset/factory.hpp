#pragma once
// The 44 factory bass programs: each a named rack state, built from the default state.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "rack/bass/rack/state.hpp"

namespace rack {

inline constexpr std::size_t factory_program_count = 44;

/// The programs' names in list order.
[[nodiscard]] std::span<const std::string_view, factory_program_count>
factory_program_names() noexcept;

/// The state of the program named exactly `name` (byte for byte), sanitised; none for any
/// other text.
[[nodiscard]] std::optional<RackState> factory_program_state(std::string_view name) noexcept;

} // namespace rack
