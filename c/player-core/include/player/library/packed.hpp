#pragma once
// Packed SoundFont banks and the process-wide bank cache.
//
// A bank travels as a packed SoundFont: a 24-byte header ("TSF2FL01", the rebuilt image size E,
// the sample data offset O, its byte count S, the metadata stream length D), the SF2 image
// without its sample data as a zlib stream, then the samples as a mono 16-bit FLAC stream. Both
// the packed file and the rebuilt image are checked against SHA-256 digests made with the
// asset, so a damaged or substituted bank is refused before the synthesizer parses it.
//
// Only the bass bank is built in; drums and guitar report that their recordings are
// unavailable without looking for an asset.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "synth/soundfont.hpp"

namespace player {

/// Why a bank cannot be had: the unpacker's or the cache's own text, or the synthesizer's
/// refusal of the rebuilt SoundFont.
using BankError = base::Cause<synth::AudioError>;

enum class SoundBank : std::uint8_t {
    Bass = 0,
    Drums = 1,
    Guitar = 2,
};

/// "Bass", "Drums", "Guitar": the name used in messages.
[[nodiscard]] std::string_view display_name(SoundBank bank) noexcept;

inline constexpr std::size_t max_packed_soundfont_bytes = 67'108'864;

/// What a bank's asset must match. The sizes and digests are made together with the asset.
struct SoundBankDescriptor {
    SoundBank bank = SoundBank::Bass;
    std::uint64_t reconstructed_size = 0;       // bytes of the rebuilt SF2 image
    std::string packed_sha256;                  // 64 lowercase hexadecimal characters
    std::string sf2_sha256;                     // likewise
    std::optional<std::uint64_t> packed_length; // checked before anything else when present
    int sf2_bank = 0;                           // SF2 bank number of the required presets
    int required_presets = 0;                   // presets 0 .. required_presets - 1
};

/// The built-in bass bank's descriptor (bank 0, presets 0 to 2).
[[nodiscard]] SoundBankDescriptor built_in_bass_descriptor();
/// The built-in bass bank's packed bytes, in the program's read-only data.
[[nodiscard]] std::span<const std::uint8_t> built_in_bass_asset() noexcept;

/// An empty buffer of that capacity, or "Not enough memory to prepare the SoundFont.".
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
reserve_soundfont_buffer(std::size_t capacity);

/// Checks the header and the digests and rebuilds exactly the SF2 image that was packed.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
verify_packed_soundfont(std::span<const std::uint8_t> packed, std::string_view packed_sha256,
                        std::uint64_t reconstructed_size, std::string_view sf2_sha256);

/// Appends the FLAC stream's samples (signed 16-bit little-endian) to `image` until it is
/// `target_length` bytes long.
[[nodiscard]] std::expected<void, std::string>
decode_packed_soundfont(std::span<const std::uint8_t> sample_stream,
                        std::vector<std::uint8_t>& image, std::size_t target_length);

/// Unpacks, verifies, parses and checks the required presets.
[[nodiscard]] std::expected<std::shared_ptr<const synth::SoundFont>, BankError>
load_sound_bank(const SoundBankDescriptor& descriptor, std::span<const std::uint8_t> packed);

/// The shared font of a bank, loaded on the first request and kept (success or error) for the
/// life of the process. Threads asking meanwhile wait for the first load and see its result.
[[nodiscard]] std::expected<std::shared_ptr<const synth::SoundFont>, BankError>
get_sound_bank(SoundBank bank);

/// How many times load_sound_bank has run in this process (diagnostics).
[[nodiscard]] std::uint64_t sound_bank_loads() noexcept;

} // namespace player
