#pragma once
// Just enough RIFF walking to answer what the synthesizer engine does not tell us.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace synth::riff {

[[nodiscard]] inline std::uint32_t read_u32(std::span<const std::uint8_t> bytes,
                                            std::size_t at) noexcept {
    if (at > bytes.size() || bytes.size() - at < 4)
        return 0;
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

/// The size of the "smpl" data inside the "sdta" list of an SF2 image; 0 when there is none.
[[nodiscard]] inline std::uint64_t sample_data_bytes(std::span<const std::uint8_t> image) noexcept {
    auto is = [&](std::size_t at, const char* id) {
        return at + 4 <= image.size() && std::memcmp(image.data() + at, id, 4) == 0;
    };
    std::size_t at = 12;
    while (at + 8 <= image.size()) {
        const std::uint64_t size = read_u32(image, at + 4);
        const std::uint64_t end = at + 8 + size;
        if (is(at, "LIST") && is(at + 8, "sdta")) {
            std::size_t sub = at + 12;
            while (sub + 8 <= image.size() && sub + 8 <= end) {
                const std::uint64_t sub_size = read_u32(image, sub + 4);
                if (is(sub, "smpl"))
                    return sub_size;
                sub += 8 + static_cast<std::size_t>(sub_size + (sub_size & 1));
            }
            return 0;
        }
        at = static_cast<std::size_t>(end + (size & 1));
    }
    return 0;
}

} // namespace synth::riff
