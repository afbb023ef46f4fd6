// Packed SoundFont files from outside: every failure is one of the reader's own texts (or the
// FLAC or zlib decoder's, passed through), and a decode never writes past its target length.
// The digests are made to match the input so that the fuzzer reaches the header, metadata and
// sample stages; the image digest is left empty, so a full rebuild ends in its checksum text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/sha256.hpp"
#include "player/library/packed.hpp"

namespace {

bool known_text(const std::string& e) {
    static constexpr std::string_view exact[] = {
        "Packed SoundFont signature or checksum differs.",
        "Packed SoundFont sizes are invalid.",
        "Not enough memory to prepare the SoundFont.",
        "Decoded SoundFont metadata length differs.",
        "Packed SoundFont is missing its sample track.",
        "Packed SoundFont samples must be 16-bit.",
        "Packed SoundFont exceeds its declared mono sample length.",
        "The decoded SoundFont has too few samples.",
        "Reconstructed SoundFont checksum differs.",
    };
    for (std::string_view t : exact)
        if (e == t)
            return true;
    return e.starts_with("Could not decode SoundFont metadata: ") || e.starts_with("FLAC__");
}

std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::uint64_t e = size >= 24 ? u32(data + 8) : 0;
    const auto image = player::verify_packed_soundfont(bytes, base::sha256_hex(bytes), e, "");
    if (image || !known_text(image.error()))
        std::abort();

    // The sample stream alone, into a buffer with a small prefix and target.
    std::vector<std::uint8_t> out(3, 0);
    const std::size_t target = 3 + 2 * (size % 257);
    const auto decoded = player::decode_packed_soundfont(bytes, out, target);
    if (out.size() > target || (decoded && out.size() != target) ||
        (!decoded && !known_text(decoded.error())))
        std::abort();
    return 0;
}
