// SF2 images from outside: a refusal is always one of the validator's error kinds, and an
// accepted bank keeps an exact copy of the image and lists at least one preset.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "synth/soundfont.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto font = synth::validate_soundfont_bank(bytes);
    if (!font) {
        const std::string text = font.error().message();
        if (!text.starts_with("invalid input: ") &&
            !text.starts_with("decode failed: SoundFont: ") &&
            !text.starts_with("backend unavailable: "))
            std::abort();
        return 0;
    }
    const synth::SoundFont& f = **font;
    if (f.presets.empty() || f.image.size() != size ||
        !std::equal(f.image.begin(), f.image.end(), bytes.begin()))
        std::abort();
    return 0;
}
