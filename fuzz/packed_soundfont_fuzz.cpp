// Packed SoundFont files. The first byte chooses the input's form.
//
// Raw bytes: every failure is one of the reader's own texts (or the FLAC or zlib decoder's,
// passed through), and a decode never writes past its target length. The digests are made to
// match the input so that the fuzzer reaches the header, metadata and sample stages; the image
// digest is left empty, so a full rebuild ends in its checksum text.
//
// A bank packed by the build's own packer: a small bank described by the input (presets, bank
// number, sample values) is written, packed, then damaged where the rest of the input says,
// and loaded with a descriptor made from the undamaged bank (the packed digest from the bytes
// given, so the damage reaches the decoders). Undamaged, the unpack, verify and parse round trip
// gives back exactly the image that was packed with exactly its presets; damaged, the load
// fails with one of the reader's texts or still gives back exactly that image.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bankpack/pack.hpp"
#include "bankpack/sf2.hpp"
#include "base/sha256.hpp"
#include "check.hpp"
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

void round_trip(const std::uint8_t* p, const std::uint8_t* end) {
    const auto presets = static_cast<std::uint16_t>(1 + fuzz::take<std::uint8_t>(p, end) % 4);
    const auto bank_number = static_cast<std::uint16_t>(fuzz::take<std::uint8_t>(p, end) % 129);
    const std::size_t frames = 200 + 2 * std::size_t{fuzz::take<std::uint8_t>(p, end)};
    bankpack::Bank bank = bankpack::sine_bank(presets, bank_number, frames);
    // Sample values from the input where it has them, so the FLAC stream varies.
    for (std::int16_t& v : bank.samples.front().data) {
        if (end - p < 2)
            break;
        v = fuzz::take<std::int16_t>(p, end);
    }
    const std::vector<std::uint8_t> image = bankpack::write_sf2(bank);
    auto packed = bankpack::pack_soundfont(image);
    fuzz::check(packed.has_value(), "the packer packs a bank it wrote");

    bool damaged = false;
    while (end - p >= 3) {
        const auto offset = fuzz::take<std::uint16_t>(p, end) % packed->size();
        const auto value = fuzz::take<std::uint8_t>(p, end);
        damaged |= (*packed)[offset] != value;
        (*packed)[offset] = value;
    }
    player::SoundBankDescriptor descriptor;
    descriptor.reconstructed_size = image.size();
    descriptor.packed_sha256 = base::sha256_hex(*packed);
    descriptor.sf2_sha256 = base::sha256_hex(image);
    descriptor.packed_length = packed->size();
    descriptor.sf2_bank = bank_number;
    descriptor.required_presets = presets;
    const auto font = player::load_sound_bank(descriptor, *packed);
    if (!font) {
        fuzz::check(damaged, "an undamaged packed bank loads");
        fuzz::check(known_text(font.error().message()),
                    "a damaged bank fails with the reader's texts");
        return;
    }
    fuzz::check((*font)->image == image, "the rebuilt image is exactly the image packed");
    fuzz::check((*font)->presets.size() == presets, "every packed preset is listed");
    for (int number = 0; number < presets; ++number)
        fuzz::check((*font)->has_preset(bank_number, number), "every packed preset is found");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    if ((data[0] & 1) != 0) {
        round_trip(data + 1, data + size);
        return 0;
    }
    ++data, --size;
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
