#pragma once
// The one groove-feel rule styles and options check: a swing ratio must be finite in 1..=3.

#include <expected>

#include "rhythm/feel/groove.hpp"

namespace arranger::detail {

/// InvalidSwingRatio for a swing with a bad ratio; straight and triplet feels ignore whatever
/// ratio is stored beside them.
[[nodiscard]] std::expected<void, rhythm::GrooveError>
check_groove_feel(const rhythm::GrooveFeel& feel);

} // namespace arranger::detail
