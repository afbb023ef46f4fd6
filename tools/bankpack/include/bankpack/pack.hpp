#pragma once
// Building packed SoundFont files: the SF2 image without its sample data, deflated, followed
// by the samples as a FLAC stream, behind a 24-byte header.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace bankpack {

/// An SF2 image cut at its sample data.
struct SplitImage {
    std::uint32_t image_size = 0;       // E
    std::uint32_t sample_offset = 0;    // O: first byte of the "smpl" data
    std::uint32_t sample_bytes = 0;     // S
    std::vector<std::uint8_t> metadata; // image without [O, O + S)
    std::vector<std::int32_t> samples;  // S / 2 signed 16-bit values
};

[[nodiscard]] std::expected<SplitImage, std::string> split_image(std::span<const std::uint8_t> sf2);

[[nodiscard]] std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes);

/// A FLAC stream of interleaved samples, right-aligned in 32-bit values.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
flac_encode(std::span<const std::int32_t> interleaved, unsigned channels, unsigned bits_per_sample);

/// The header (with D = metadata stream length) followed by both streams.
[[nodiscard]] std::vector<std::uint8_t> assemble_packed(std::uint32_t image_size,
                                                        std::uint32_t sample_offset,
                                                        std::uint32_t sample_bytes,
                                                        std::span<const std::uint8_t> zlib_stream,
                                                        std::span<const std::uint8_t> flac_stream);

/// split_image, zlib_compress, flac_encode (mono, 16-bit) and assemble_packed in one.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
pack_soundfont(std::span<const std::uint8_t> sf2);

} // namespace bankpack
