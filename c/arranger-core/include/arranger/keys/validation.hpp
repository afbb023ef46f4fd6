#pragma once
// The guards of every keys part: a comping agrees with its written harmony, and a performance's
// events, pedal spans and rests are ordered, bounded and playable by two hands.

#include <expected>

#include "arranger/keys/phrasing.hpp"

namespace arranger {

[[nodiscard]] std::expected<void, KeysError>
validate_keyboard_comping(const KeyboardComping& comping);

[[nodiscard]] std::expected<void, KeysError>
validate_keyboard_controls(const KeyboardPerformance& performance, base::Tick length);

} // namespace arranger
