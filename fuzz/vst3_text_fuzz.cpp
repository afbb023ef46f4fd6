// Text fields a plug-in fills (fixed-size byte and UTF-16 arrays) are untrusted. Property: the
// host text made from them is always valid UTF-8, and each reading equals the conversion
// written out here by the encodings' rules: UTF-16 units up to the first 0 unit, a surrogate
// pair one character and an unpaired surrogate U+FFFD; bytes up to the first 0 byte kept as they
// are when well-formed; a text written back into a String128 keeps the characters whose units
// fit in 127 (a pair that would not fit is left out whole), and reads back as exactly those.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "check.hpp"
#include "generate.hpp"
#include "utf8_model.hpp"
#include "vst3_host/com/text.hpp"

namespace {

// The code points of UTF-16 units up to the first 0 unit.
std::u32string from_utf16(const char16_t* units, std::size_t count) {
    std::u32string out;
    for (std::size_t i = 0; i < count && units[i] != 0; ++i) {
        const char32_t u = units[i];
        const bool high = u >= 0xd800 && u <= 0xdbff;
        const bool low_next = i + 1 < count && units[i + 1] >= 0xdc00 && units[i + 1] <= 0xdfff;
        if (high && low_next) {
            out += 0x10000 + ((u - 0xd800) << 10) + (char32_t{units[i + 1]} - 0xdc00);
            ++i;
        } else if (u >= 0xd800 && u <= 0xdfff) {
            out += 0xfffd;
        } else {
            out += u;
        }
    }
    return out;
}

// The UTF-16 units of code points.
std::u16string to_utf16(std::u32string_view text) {
    std::u16string out;
    for (const char32_t c : text) {
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string from8 =
        vst3_host::string_from_char8(reinterpret_cast<const char*>(data), size);
    std::vector<char16_t> units(size / 2);
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * 2);
    const std::string from16 = vst3_host::string_from_string128(units.data(), units.size());
    fuzz::check(base::is_valid_utf8(from8) && base::is_valid_utf8(from16),
                "host texts are valid UTF-8");

    const std::u32string chars = from_utf16(units.data(), units.size());
    fuzz::check(from16 == fuzz::utf8(chars), "UTF-16 units read by the encoding's rule");
    const std::string_view bytes(reinterpret_cast<const char*>(data),
                                 strnlen(reinterpret_cast<const char*>(data), size));
    if (fuzz::well_formed(bytes)) {
        fuzz::check(from8 == bytes, "well-formed bytes are kept as they are");
        fuzz::check(vst3_host::utf16_from_utf8(bytes) == to_utf16(fuzz::u32(bytes)),
                    "well-formed UTF-8 becomes its UTF-16 units");
    }

    vst3::String128 array;
    vst3_host::write_string128(from16, array);
    std::u32string kept;
    std::size_t used = 0;
    for (const char32_t c : chars) {
        const std::size_t n = c >= 0x10000 ? 2 : 1;
        if (used + n > 127)
            break;
        used += n;
        kept += c;
    }
    fuzz::check(array[used] == 0, "the written array ends after the characters that fit");
    fuzz::check(vst3_host::string_from_string128(array, 128) == fuzz::utf8(kept),
                "a written text keeps exactly the characters that fit");
    return 0;
}
