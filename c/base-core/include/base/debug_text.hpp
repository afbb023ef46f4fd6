#pragma once
// Debug forms of texts inside error records: quoted, with quotes, backslashes and control
// characters escaped, so a message shows unambiguously what was stored.

#include <string>
#include <string_view>

namespace base {

/// "a\"b" for a"b; control characters as \n, \t, \0 or \u{1b}; other bytes unchanged.
[[nodiscard]] std::string debug_quote(std::string_view text);

} // namespace base
