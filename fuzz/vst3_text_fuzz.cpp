// Text fields a plug-in fills (fixed-size byte and UTF-16 arrays) are untrusted. Property: the
// host text made from them is always valid UTF-8, and writing it back into a String128 and
// reading that again gives a prefix of it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "vst3_host/com/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string from8 =
        vst3_host::string_from_char8(reinterpret_cast<const char*>(data), size);
    std::vector<char16_t> units(size / 2);
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * 2);
    const std::string from16 = vst3_host::string_from_string128(units.data(), units.size());
    if (!base::is_valid_utf8(from8) || !base::is_valid_utf8(from16))
        __builtin_trap();
    vst3::String128 array;
    vst3_host::write_string128(from16, array);
    const std::string back = vst3_host::string_from_string128(array, 128);
    if (from16.compare(0, back.size(), back) != 0)
        __builtin_trap();
    return 0;
}
