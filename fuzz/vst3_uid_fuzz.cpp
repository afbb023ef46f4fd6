// Class uid texts come from probe replies, performance files and command lines. Property: a
// text parses exactly when its trimmed form is 32 hexadecimal digits, and printing the parsed
// bytes gives that form in lower case.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "vst3_host/model/descriptor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = vst3_host::parse_vst3_uid(text);
    const std::string_view trimmed = base::trim_whitespace(text);
    bool hex = trimmed.size() == 32;
    std::string lower;
    for (const char c : trimmed) {
        const bool digit =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        hex = hex && digit;
        lower += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (parsed.has_value() != hex)
        __builtin_trap();
    if (parsed && vst3_host::vst3_uid_text(*parsed) != lower)
        __builtin_trap();
    if (!parsed && parsed.error().message() != "invalid VST3 UID string: " + std::string(text))
        __builtin_trap();
    return 0;
}
