// The CJK font is searched for in folders around the program, where anyone may have put a file.
// Whatever the bytes (the first one says whether they are Brotli-packed): an accepted font is
// at most 64 MiB and starts with an OpenType signature.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rudez/fonts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const auto font = rudez::accept_font_bytes(std::vector<std::uint8_t>(data + 1, data + size),
                                               (data[0] & 1) != 0);
    if (!font)
        return 0;
    if (font->size() < 12 || font->size() > rudez::font_file_limit)
        std::abort();
    static const char* const signatures[] = {"\x00\x01\x00\x00", "OTTO", "true", "ttcf"};
    for (const char* s : signatures)
        if (std::memcmp(font->data(), s, 4) == 0)
            return 0;
    std::abort();
}
