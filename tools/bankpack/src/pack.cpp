/*
 * Cuts an SF2 image at the data of its "smpl" chunk and compresses the two parts separately.
 * pack_soundfont drives the run: split_image copies the bytes around the samples and widens the
 * samples to 32 bits, flac_encode takes the samples, zlib_compress takes the rest, and
 * assemble_packed joins both streams behind the sizes a reader needs to rebuild the image. The
 * FLAC encoder hands its output to callbacks that share one Sink, a growing buffer with a write
 * position. Failures travel up as text in std::expected.
 */
#include "bankpack/pack.hpp"

#include <cstring>

#include <FLAC/stream_encoder.h>
#include <zlib.h>

namespace bankpack {

namespace {

// Each byte is widened before its shift, since a high byte shifted by 24 as a plain int would
// reach the sign bit. Callers make sure that four bytes exist at `at`.
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The position is kept apart from bytes.size() because the encoder goes back to rewrite its first
// metadata, and those writes land inside data already stored.
struct Sink {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
};

FLAC__StreamEncoderWriteStatus write_cb(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                        size_t bytes, uint32_t, uint32_t, void* data) {
    auto* sink = static_cast<Sink*>(data);
    // Grows only when the write passes the end, so an overwrite after a seek keeps what follows
    // it. With 1000 bytes stored and position 26, a 16-byte write ends at 42 and the size stays
    // 1000.
    if (sink->position + bytes > sink->bytes.size())
        sink->bytes.resize(sink->position + bytes);
    std::memcpy(sink->bytes.data() + sink->position, buffer, bytes);
    sink->position += bytes;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Seeking lets the encoder finish STREAMINFO (sample count, MD5) at the end.
FLAC__StreamEncoderSeekStatus seek_cb(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    auto* sink = static_cast<Sink*>(data);
    // An offset equal to the size is accepted and means appending; a larger one would leave a gap.
    if (offset > sink->bytes.size())
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    sink->position = static_cast<std::size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell_cb(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                      void* data) {
    *offset = static_cast<Sink*>(data)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

} // namespace

std::expected<SplitImage, std::string> split_image(std::span<const std::uint8_t> sf2) {
    if (sf2.size() < 12 || std::memcmp(sf2.data(), "RIFF", 4) != 0)
        return std::unexpected(std::string("not a RIFF file"));
    std::size_t at = 12;
    while (at + 12 <= sf2.size()) {
        const std::uint64_t size = u32(sf2, at + 4);
        const std::uint64_t end = at + 8 + size;
        if (end > sf2.size())
            break;
        if (std::memcmp(sf2.data() + at, "LIST", 4) == 0 &&
            std::memcmp(sf2.data() + at + 8, "sdta", 4) == 0) {
            std::size_t sub = at + 12;
            while (sub + 8 <= end) {
                const std::uint32_t sub_size = u32(sf2, sub + 4);
                if (std::memcmp(sf2.data() + sub, "smpl", 4) == 0) {
                    if (sub + 8 + std::uint64_t{sub_size} > sf2.size())
                        break;
                    SplitImage out;
                    out.image_size = static_cast<std::uint32_t>(sf2.size());
                    // This lies past the 8-byte chunk header, so the "smpl" id and size stay in
                    // the metadata. With an image of 1000 bytes, O = 200 and S = 600, the metadata
                    // is bytes 0-199 and 800-999, and there are 300 samples.
                    out.sample_offset = static_cast<std::uint32_t>(sub + 8);
                    out.sample_bytes = sub_size;
                    const auto o = static_cast<std::size_t>(out.sample_offset);
                    out.metadata.assign(sf2.begin(), sf2.begin() + static_cast<std::ptrdiff_t>(o));
                    out.metadata.insert(out.metadata.end(),
                                        sf2.begin() + static_cast<std::ptrdiff_t>(o + sub_size),
                                        sf2.end());
                    out.samples.resize(sub_size / 2);
                    // The cast to 16 bits restores the sign before widening: bytes FF FF combine
                    // to 65535 and become -1.
                    for (std::size_t i = 0; i < out.samples.size(); ++i)
                        out.samples[i] =
                            static_cast<std::int16_t>(sf2[o + 2 * i] | sf2[o + 2 * i + 1] << 8);
                    return out;
                }
                sub += 8 + sub_size + (sub_size & 1);
            }
        }
        // RIFF pads odd chunks to an even length without counting the pad byte in the size.
        at = static_cast<std::size_t>(end + (size & 1));
    }
    return std::unexpected(std::string("no sample data"));
}

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes) {
    // compressBound gives the worst-case length, so the buffer can hold even data that doesn't
    // shrink. compress2 then replaces size with the length it really wrote, and the resize trims
    // to that.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9);
    out.resize(size);
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string>
flac_encode(std::span<const std::int32_t> interleaved, unsigned channels,
            unsigned bits_per_sample) {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr)
        return std::unexpected(std::string("could not create the FLAC encoder"));
    // A frame is one value per channel, so channels must not be zero.
    const std::size_t frames = interleaved.size() / channels;
    FLAC__stream_encoder_set_channels(encoder, channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder, bits_per_sample);
    // One rate is declared for the whole stream; the rate of each SF2 sample is in its header
    // record, which travels with the metadata.
    FLAC__stream_encoder_set_sample_rate(encoder, 44100);
    FLAC__stream_encoder_set_compression_level(encoder, 8);
    FLAC__stream_encoder_set_total_samples_estimate(encoder, frames);
    Sink sink;
    if (FLAC__stream_encoder_init_stream(encoder, write_cb, seek_cb, tell_cb, nullptr, &sink) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        FLAC__stream_encoder_delete(encoder);
        return std::unexpected(std::string("could not start the FLAC encoder"));
    }
    constexpr std::size_t chunk = 4096;
    bool ok = true;
    for (std::size_t done = 0; ok && done < frames; done += chunk) {
        // The last block may be short: 10000 frames go in as 4096, 4096 and 1808.
        const std::size_t n = std::min(chunk, frames - done);
        ok = FLAC__stream_encoder_process_interleaved(encoder, interleaved.data() + done * channels,
                                                      static_cast<uint32_t>(n)) != 0;
    }
    // Finish stands first in the expression so that it runs even after a failed block. It flushes
    // pending frames through the callbacks, so the sink must still be alive here.
    ok = (FLAC__stream_encoder_finish(encoder) != 0) && ok;
    FLAC__stream_encoder_delete(encoder);
    if (!ok)
        return std::unexpected(std::string("FLAC encoding failed"));
    return std::move(sink.bytes);
}

std::vector<std::uint8_t> assemble_packed(std::uint32_t image_size, std::uint32_t sample_offset,
                                          std::uint32_t sample_bytes,
                                          std::span<const std::uint8_t> zlib_stream,
                                          std::span<const std::uint8_t> flac_stream) {
    std::vector<std::uint8_t> out(24 + zlib_stream.size() + flac_stream.size());
    std::memcpy(out.data(), "TSF2FL01", 8);
    const std::uint32_t header[4] = {image_size, sample_offset, sample_bytes,
                                     static_cast<std::uint32_t>(zlib_stream.size())};
    // The four fields land little-endian at offsets 8, 12, 16 and 20, whatever the host's byte
    // order. The FLAC length isn't stored: with D = 100 that stream starts at 124 and runs to the
    // end.
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t b = 0; b < 4; ++b)
            out[8 + 4 * i + b] = static_cast<std::uint8_t>(header[i] >> (8 * b));
    if (!zlib_stream.empty())
        std::memcpy(out.data() + 24, zlib_stream.data(), zlib_stream.size());
    if (!flac_stream.empty())
        std::memcpy(out.data() + 24 + zlib_stream.size(), flac_stream.data(), flac_stream.size());
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string>
pack_soundfont(std::span<const std::uint8_t> sf2) {
    auto split = split_image(sf2);
    if (!split)
        return std::unexpected(split.error());
    // The samples of the whole bank are encoded as one continuous mono stream, with no marks
    // between them; only the metadata knows where each begins.
    auto flac = flac_encode(split->samples, 1, 16);
    if (!flac)
        return std::unexpected(flac.error());
    return assemble_packed(split->image_size, split->sample_offset, split->sample_bytes,
                           zlib_compress(split->metadata), *flac);
}

} // namespace bankpack
