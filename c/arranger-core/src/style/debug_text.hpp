#pragma once
// Debug forms of texts inside error records: quoted, with quotes, backslashes and control
// characters escaped, so a message shows unambiguously what was stored.

#include <string>
#include <string_view>

namespace arranger::detail {

[[nodiscard]] std::string quoted_debug(std::string_view text);

} // namespace arranger::detail
