// Locale strings come from the environment and the saved choice from the state file. Whatever
// the text, the language it names (if any) is one of the ten, and that language's own text
// form names it again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rudez/language.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto code = rudez::parse_language_tag(text);
    if (!code)
        return 0;
    if (static_cast<int>(*code) >= rudez::language_count)
        std::abort();
    if (rudez::parse_language_tag(rudez::language_tag(*code)) != code)
        std::abort();
    return 0;
}
