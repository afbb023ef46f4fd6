#pragma once
// Host text (UTF-8) to and from the fixed-size text arrays of VST3.

#include <cstddef>
#include <string>
#include <string_view>

#include "vst3/base.hpp"

namespace vst3_host {

/// Zero-fills the array and writes the text as UTF-16, at most 127 units, so the array always
/// ends with a 0 unit. A character whose surrogate pair would not fit is left out whole, so the
/// array never holds half a pair.
void write_string128(std::string_view text, vst3::String128 out) noexcept;

/// The units up to the first 0 unit (all `count` without one) as UTF-8; an unpaired surrogate
/// becomes U+FFFD.
[[nodiscard]] std::string string_from_string128(const vst3::char16* units, std::size_t count);

/// The bytes up to the first 0 byte (all `count` without one) as UTF-8; ill-formed bytes become
/// U+FFFD.
[[nodiscard]] std::string string_from_char8(const char* bytes, std::size_t count);

/// UTF-8 text as UTF-16 units (ill-formed bytes become U+FFFD).
[[nodiscard]] std::u16string utf16_from_utf8(std::string_view text);

} // namespace vst3_host
