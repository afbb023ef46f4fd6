/*
 * Writes stereo 32-bit float WAV data to a file descriptor through a small buffer. Opening a
 * writer emits a header whose sizes describe no samples, blocks are then appended as interleaved
 * frames, and finishing goes back to patch the two size fields. The caller must therefore finish
 * after the last block, on a descriptor that allows writes at an offset. The writer points to the
 * BufferedFileWriter without owning it, so the latter must outlive it.
 */
#include "player/wav/writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

namespace player {

namespace {

AudioFileError io_error(int code) {
    return AudioFileError{AudioFileError::Io{std::system_category().message(code)}};
}

// Every byte of `bytes` at `offset` (or at the current offset when none), retrying interrupted
// and partial writes.
std::expected<void, AudioFileError> write_all(int fd, std::span<const std::byte> bytes,
                                              const std::uint64_t* offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::byte* data = bytes.data() + done;
        const std::size_t left = bytes.size() - done;
        // pwrite leaves the descriptor's own offset untouched, so patching the header does not
        // move the place where later appends go.
        const ssize_t n = offset != nullptr
                              ? ::pwrite(fd, data, left, static_cast<off_t>(*offset + done))
                              : ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(io_error(errno));
        }
        // No progress and no error code would make the loop spin forever, so it is turned into an
        // I/O error.
        if (n == 0)
            return std::unexpected(io_error(EIO));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

template <std::size_t N>
void put_u16(std::array<std::byte, N>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::byte>(v & 0xFF);
    b[at + 1] = static_cast<std::byte>(v >> 8);
}

// Shifting out bytes one by one gives little-endian order on any host: 0x01020304 is stored as 04
// 03 02 01.
template <std::size_t N>
void put_u32(std::array<std::byte, N>& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
}

// Copies exactly four characters without the terminator, so shorter tags need padding, as in "fmt
// ".
template <std::size_t N>
void put_tag(std::array<std::byte, N>& b, std::size_t at, const char* tag) {
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::byte>(tag[i]);
}

constexpr std::uint32_t riff_size_offset = 4;
// The "data" tag sits at 60 and its size at 64, so samples begin at 68. Both size offsets count
// from the start of the header, not of the file.
constexpr std::uint32_t data_size_offset = 64;
// RIFF size without samples: "WAVE", the fmt chunk with its 8-byte head, the data chunk's head.
constexpr std::uint32_t riff_size_without_data = 4 + 8 + 40 + 8;
// Two channels of four bytes each.
constexpr std::uint32_t bytes_per_frame = 8;

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT as it is stored.
constexpr std::array<std::uint8_t, 16> ieee_float_subformat = {
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

} // namespace

// The descriptor may already stand past the start of a file, so that place is remembered. A pipe
// cannot seek; lseek then returns -1 and the start counts as 0.
BufferedFileWriter::BufferedFileWriter(int fd) noexcept : fd_(fd) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    start_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

// Small writes gather in the buffer. If one doesn't fit, the buffer is flushed first to keep the
// bytes in order; data at least as large as the buffer then goes straight to the descriptor.
std::expected<void, AudioFileError> BufferedFileWriter::write(std::span<const std::byte> bytes) {
    if (used_ + bytes.size() > capacity) {
        if (auto flushed = flush(); !flushed)
            return flushed;
        if (bytes.size() >= capacity) {
            if (auto r = write_all(fd_, bytes, nullptr); !r)
                return r;
            written_ += bytes.size();
            return {};
        }
    }
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ += bytes.size();
    return {};
}

std::expected<void, AudioFileError> BufferedFileWriter::flush() {
    if (used_ == 0)
        return {};
    const auto r = write_all(fd_, std::span(buffer_.data(), used_), nullptr);
    if (!r)
        return r;
    // The counters move only after the write has succeeded.
    written_ += used_;
    used_ = 0;
    return {};
}

// Flushing first is essential: the bytes to be patched may still be in the buffer, and a later
// flush would put the old ones in the file. The patch replaces bytes rather than appending, so
// written_ does not grow for it.
std::expected<void, AudioFileError> BufferedFileWriter::write_at(std::uint64_t offset,
                                                                 std::span<const std::byte> bytes) {
    if (auto flushed = flush(); !flushed)
        return flushed;
    return write_all(fd_, bytes, &offset);
}

std::expected<FloatWavWriter, AudioFileError> open_float_wav_writer(BufferedFileWriter& out,
                                                                    std::uint32_t sample_rate) {
    // The upper limit is 4294967295 / 8 rounded down, the largest rate whose byte rate, stored at
    // offset 28, still fits in 32 bits.
    if (sample_rate < 1 || sample_rate > max_wav_sample_rate)
        return std::unexpected(AudioFileError{
            AudioFileError::InvalidInput{"the WAV sample rate must lie in 1..=536870911 Hz"}});
    std::array<std::byte, wav_header_bytes> h{};
    put_tag(h, 0, "RIFF");
    put_u32(h, riff_size_offset, riff_size_without_data);
    put_tag(h, 8, "WAVE");
    put_tag(h, 12, "fmt ");
    // The extensible format chunk: 16 basic bytes, 2 for the extension size and 22 of extension.
    // Those 22, written at 36, are valid bits (2), channel mask (4) and subformat (16).
    put_u32(h, 16, 40);
    put_u16(h, 20, 0xFFFE); // WAVE_FORMAT_EXTENSIBLE
    put_u16(h, 22, 2);
    put_u32(h, 24, sample_rate);
    put_u32(h, 28, sample_rate * bytes_per_frame);
    put_u16(h, 32, bytes_per_frame);
    put_u16(h, 34, 32);
    put_u16(h, 36, 22);
    put_u16(h, 38, 32); // valid bits
    put_u32(h, 40, 3);  // front left, front right
    for (std::size_t i = 0; i < ieee_float_subformat.size(); ++i)
        h[44 + i] = static_cast<std::byte>(ieee_float_subformat[i]);
    put_tag(h, 60, "data");
    put_u32(h, data_size_offset, 0);
    // Must be read before the header is written, as finish_wav_writer adds the size offsets to it.
    const std::uint64_t at = out.position();
    if (auto r = out.write(h); !r)
        return std::unexpected(std::move(r.error()));
    return FloatWavWriter{&out, at, 0};
}

// Length, sample values and frame limit are checked before anything is written, so a block refused
// by them leaves the file and the frame count as they were.
std::expected<void, AudioFileError>
write_wav_block(FloatWavWriter& wav, std::span<const float> left, std::span<const float> right) {
    if (left.size() != right.size())
        return std::unexpected(AudioFileError{
            AudioFileError::InvalidInput{"the two channels of a WAV block differ in length"}});
    const auto finite = [](float x) { return std::isfinite(x); };
    if (!std::all_of(left.begin(), left.end(), finite) ||
        !std::all_of(right.begin(), right.end(), finite))
        return std::unexpected(
            AudioFileError{AudioFileError::Encode{"a sample is not a finite number"}});
    const std::uint64_t frames = left.size();
    // Comparing with the remaining room avoids a sum that could wrap around. The first test keeps
    // that subtraction from going below zero.
    if (frames > max_wav_frames || wav.frames > max_wav_frames - frames)
        return std::unexpected(AudioFileError{AudioFileError::LimitExceeded{
            "WAV frame count",
            frames > std::uint64_t(-1) - wav.frames ? std::uint64_t(-1) : wav.frames + frames,
            max_wav_frames}});

    // Interleaved and little-endian, a chunk of frames at a time.
    constexpr std::size_t chunk_frames = 512;
    std::array<std::byte, chunk_frames * bytes_per_frame> bytes{};
    for (std::size_t start = 0; start < left.size(); start += chunk_frames) {
        const std::size_t n = std::min(chunk_frames, left.size() - start);
        for (std::size_t i = 0; i < n; ++i) {
            // Frame i takes bytes i * 8 to i * 8 + 7, left first: frame 3 has left at 24 and right
            // at 28.
            put_u32(bytes, i * 8, std::bit_cast<std::uint32_t>(left[start + i]));
            put_u32(bytes, i * 8 + 4, std::bit_cast<std::uint32_t>(right[start + i]));
        }
        if (auto r = wav.out->write(std::span(bytes.data(), n * bytes_per_frame)); !r)
            return r;
    }
    // Counted only once the whole block has been accepted, since finish_wav_writer derives both
    // sizes from this number.
    wav.frames += frames;
    return {};
}

// For 100 frames the data size is 800 and the RIFF size 60 + 800 = 860. The 32-bit fields rely on
// the frame limit enforced in write_wav_block. write_at also flushes, so the last buffered samples
// reach the descriptor here.
std::expected<void, AudioFileError> finish_wav_writer(FloatWavWriter& wav) {
    const auto data_bytes = static_cast<std::uint32_t>(wav.frames * bytes_per_frame);
    std::array<std::byte, 4> size{};
    put_u32(size, 0, riff_size_without_data + data_bytes);
    if (auto r = wav.out->write_at(wav.header_offset + riff_size_offset, size); !r)
        return r;
    put_u32(size, 0, data_bytes);
    return wav.out->write_at(wav.header_offset + data_size_offset, size);
}

} // namespace player
