#pragma once
// The WAV files the export writes: stereo, 32-bit IEEE float, in the extensible header form
// with exactly three chunks (RIFF, a 40-byte "fmt " and "data"), nothing between the format
// and the samples. The header goes out first with provisional sizes; finishing fills them in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "player/audio_file_error.hpp"

namespace player {

/// Writes through an 8192-byte buffer to a file descriptor the caller owns and keeps open.
/// Interrupted system calls are retried; the first failure carries the system's text.
class BufferedFileWriter {
public:
    static constexpr std::size_t capacity = 8192;

    /// Starts at the descriptor's current offset.
    explicit BufferedFileWriter(int fd) noexcept;

    [[nodiscard]] std::expected<void, AudioFileError> write(std::span<const std::byte> bytes);
    /// Everything buffered goes to the file.
    [[nodiscard]] std::expected<void, AudioFileError> flush();
    /// Flushes, then overwrites bytes at an absolute file offset; later writes still append.
    [[nodiscard]] std::expected<void, AudioFileError> write_at(std::uint64_t offset,
                                                               std::span<const std::byte> bytes);
    /// The file offset the next appended byte lands on.
    [[nodiscard]] std::uint64_t position() const noexcept { return start_ + written_ + used_; }

private:
    int fd_;
    std::uint64_t start_ = 0;   // offset of the first byte written through this writer
    std::uint64_t written_ = 0; // bytes already handed to the file
    std::size_t used_ = 0;      // bytes waiting in the buffer
    std::array<std::byte, capacity> buffer_{};
};

inline constexpr std::uint32_t max_wav_sample_rate = 536'870'911; // byte rate still fits 32 bits
inline constexpr std::uint64_t max_wav_frames = 536'870'895;      // RIFF size still fits 32 bits
inline constexpr std::size_t wav_header_bytes = 68;

struct FloatWavWriter {
    BufferedFileWriter* out = nullptr;
    std::uint64_t header_offset = 0; // where "RIFF" starts
    std::uint64_t frames = 0;        // written so far
};

/// Writes the header with an empty data chunk. Refuses a rate outside 1..=536,870,911.
[[nodiscard]] std::expected<FloatWavWriter, AudioFileError>
open_float_wav_writer(BufferedFileWriter& out, std::uint32_t sample_rate);

/// Appends interleaved frames. Refuses, writing nothing, slices of different lengths, a
/// non-finite sample, or a total beyond 536,870,895 frames.
[[nodiscard]] std::expected<void, AudioFileError>
write_wav_block(FloatWavWriter& wav, std::span<const float> left, std::span<const float> right);

/// Fills in the RIFF and data sizes.
[[nodiscard]] std::expected<void, AudioFileError> finish_wav_writer(FloatWavWriter& wav);

} // namespace player
