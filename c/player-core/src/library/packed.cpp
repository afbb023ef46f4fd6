/*
 * Rebuilds a SoundFont from its packed form and keeps the outcome for each bank for the life of
 * the process. The packed data is a 24-byte header, the zlib-compressed metadata and the samples
 * as a FLAC stream. Verification checks the digest of the whole, inflates the metadata, decodes
 * the samples into the gap between its two parts and checks the digest of the result. The image is
 * then validated as a font and searched for the presets it must have. Failures travel back as
 * texts, and get_sound_bank remembers them just like a loaded font.
 */
#include "player/library/packed.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include <FLAC/stream_decoder.h>
#include <fmt/format.h>
#include <zlib.h>

#include "base/sha256.hpp"
#include "bass_bank_info.hpp"

extern "C" const unsigned char ostinel_bass_bank_begin[];
extern "C" const unsigned char ostinel_bass_bank_end[];

namespace player {

namespace {

constexpr std::string_view signature_error = "Packed SoundFont signature or checksum differs.";
constexpr std::string_view sizes_error = "Packed SoundFont sizes are invalid.";
constexpr std::string_view memory_error = "Not enough memory to prepare the SoundFont.";
constexpr std::string_view exceeds_error =
    "Packed SoundFont exceeds its declared mono sample length.";

// Counts attempts to load, including those that fail.
std::atomic<std::uint64_t> loads{0};

// Reads the lowest byte first: 01 02 00 00 gives 1 + 2 * 256 = 513. There is no bounds check, so
// the caller must make sure that four bytes exist at `at`.
std::uint32_t read_u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Inflates at most `limit` bytes; a stream that would give more stops there without an error
// (the caller's length check reports it). Sizes are at most 64 MiB, so zlib's counters suffice.
std::expected<void, std::string> inflate_bounded(std::span<const std::uint8_t> input,
                                                 std::vector<std::uint8_t>& out,
                                                 std::size_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::unexpected(
            fmt::format("Could not decode SoundFont metadata: {}", zError(Z_MEM_ERROR)));
    // Sized to the limit at once, because zlib writes straight into it; the unused end is cut off
    // below.
    out.resize(limit);
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(limit);
    int status = Z_OK;
    while (status == Z_OK)
        status = inflate(&z, Z_FINISH);
    // A full output buffer is accepted as the intended stop. The same status with room left means
    // that the input ended too early, which is an error.
    const bool full = status == Z_BUF_ERROR && z.avail_out == 0;
    // Doubles as the failure flag: it stays empty on success. The text is copied before inflateEnd
    // releases the stream.
    std::string message;
    if (status != Z_STREAM_END && !full)
        message = z.msg != nullptr ? z.msg : zError(status);
    // avail_out is the room left over: with a limit of 100 and 30 left, 70 bytes remain.
    out.resize(limit - z.avail_out);
    inflateEnd(&z);
    if (!message.empty())
        return std::unexpected(fmt::format("Could not decode SoundFont metadata: {}", message));
    return {};
}

// The state that the decoder callbacks share; libFLAC hands it to each of them as the `data`
// pointer.
struct FlacInput {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    // Not owned: the caller's image, which already holds the metadata that precedes the samples.
    std::vector<std::uint8_t>* image = nullptr;
    // The size in bytes the whole image must reach, metadata included, not the length of the
    // samples alone.
    std::size_t target = 0;
    bool have_stream_info = false;
    unsigned bits_per_sample = 0;
    std::string error; // the first failure; ends the decode
};

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                        size_t* bytes, void* data) {
    auto* in = static_cast<FlacInput*>(data);
    // Gives what is left if the decoder asks for more: with 10 bytes left and a buffer of 8192, it
    // gets 10.
    const std::size_t n = std::min(*bytes, in->bytes.size() - in->position);
    if (n == 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    std::memcpy(buffer, in->bytes.data() + in->position, n);
    in->position += n;
    *bytes = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// Appends one decoded block to the image as little-endian 16-bit samples, and aborts before
// writing anything if the block is not mono or does not fit.
FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* data) {
    auto* in = static_cast<FlacInput*>(data);
    const std::size_t frames = frame->header.blocksize;
    // Counted in samples of two bytes: a target of 1000 with 400 bytes present leaves room for
    // 300. The subtraction cannot wrap, because decode_packed_soundfont checks the starting size
    // and each block is checked against the room.
    const std::size_t room = (in->target - in->image->size()) / 2;
    if (frame->header.channels != 1 || frames > room) {
        in->error = exceeds_error;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // The decoder hands 16-bit samples right-aligned in 32-bit values: each is stored as is.
    const std::size_t at = in->image->size();
    in->image->resize(at + frames * 2); // within the reserved capacity: no reallocation
    std::uint8_t* out = in->image->data() + at;
    for (std::size_t i = 0; i < frames; ++i) {
        // The unsigned form makes the byte split well defined: -2 becomes 0xFFFE and is stored as
        // FE FF.
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(buffer[0][i]));
        out[2 * i] = static_cast<std::uint8_t>(v & 0xff);
        out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Notes that the stream header was seen and how wide its samples are; the decode function judges
// both before it decodes any audio.
void flac_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
    auto* in = static_cast<FlacInput*>(data);
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
        in->have_stream_info = true;
        in->bits_per_sample = metadata->data.stream_info.bits_per_sample;
    }
}

// libFLAC tries to carry on after this callback, so the error is only recorded here, and the
// decode loop stops on it. The first one is kept, since later ones are often its consequences.
void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
    auto* in = static_cast<FlacInput*>(data);
    if (in->error.empty())
        in->error = FLAC__StreamDecoderErrorStatusString[status];
}

// Lets unique_ptr free the decoder on every early return.
struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};

// One bank's cached outcome. `result` is empty until the guarded first call has filled it, and is
// not changed afterwards.
struct Cell {
    std::once_flag once;
    std::optional<std::expected<std::shared_ptr<const synth::SoundFont>, BankError>> result;
};

// Indexed by the numeric value of SoundBank. As a local static it is built on first use, safely
// even when several threads arrive together.
std::array<Cell, 3>& cells() {
    static std::array<Cell, 3> c;
    return c;
}

// Only the bass bank is built in; the others yield an error text, which is cached like any other
// outcome.
std::expected<std::shared_ptr<const synth::SoundFont>, BankError> init_sound_bank(SoundBank bank) {
    if (bank != SoundBank::Bass)
        return std::unexpected(fmt::format("Recordings unavailable for {}", display_name(bank)));
    return load_sound_bank(built_in_bass_descriptor(), built_in_bass_asset());
}

} // namespace

static std::expected<std::shared_ptr<const synth::SoundFont>, BankError>
load_unchecked(const SoundBankDescriptor& descriptor, std::span<const std::uint8_t> packed);

std::string_view display_name(SoundBank bank) noexcept {
    switch (bank) {
    case SoundBank::Bass:
        return "Bass";
    case SoundBank::Drums:
        return "Drums";
    case SoundBank::Guitar:
        return "Guitar";
    }
    // Reached only by a value outside the enumeration, made by a cast.
    return "Bass";
}

// Without a packed length the separate size check is skipped; the digest already covers every
// byte. Presets 0, 1 and 2 of bank 0 must be present.
SoundBankDescriptor built_in_bass_descriptor() {
    return {.bank = SoundBank::Bass,
            .reconstructed_size = bass_bank_sf2_bytes,
            .packed_sha256 = std::string(bass_bank_packed_sha256),
            .sf2_sha256 = std::string(bass_bank_sf2_sha256),
            .packed_length = std::nullopt,
            .sf2_bank = 0,
            .required_presets = 3};
}

// The data is embedded in the program, and its length is the distance between the two linker
// symbols. The span owns nothing and stays valid while the program runs.
std::span<const std::uint8_t> built_in_bass_asset() noexcept {
    return {reinterpret_cast<const std::uint8_t*>(ostinel_bass_bank_begin),
            static_cast<std::size_t>(ostinel_bass_bank_end - ostinel_bass_bank_begin)};
}

// Returns an empty vector with the capacity set aside, and turns both ways a reserve can fail, no
// memory or an impossible size, into an ordinary error.
std::expected<std::vector<std::uint8_t>, std::string>
reserve_soundfont_buffer(std::size_t capacity) {
    std::vector<std::uint8_t> buffer;
    try {
        buffer.reserve(capacity);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string(memory_error));
    } catch (const std::length_error&) {
        return std::unexpected(std::string(memory_error));
    }
    return buffer;
}

// Appends samples to `image` until it is exactly `target_length` bytes long. The caller should
// have reserved that much, so that the image does not move while it grows. After a failure the
// image may hold part of the samples.
std::expected<void, std::string> decode_packed_soundfont(std::span<const std::uint8_t> stream,
                                                         std::vector<std::uint8_t>& image,
                                                         std::size_t target_length) {
    // Also keeps the room calculation in flac_write from wrapping below zero.
    if (image.size() > target_length)
        return std::unexpected(std::string(exceeds_error));
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (!decoder)
        return std::unexpected(std::string(memory_error));
    // The SF2 digest covers the samples, so the stream's own MD5 is not checked.
    FLAC__stream_decoder_set_md5_checking(decoder.get(), false);
    FlacInput in;
    in.bytes = stream;
    in.image = &image;
    in.target = target_length;
    const FLAC__StreamDecoderInitStatus init =
        FLAC__stream_decoder_init_stream(decoder.get(), flac_read, nullptr, nullptr, nullptr,
                                         nullptr, flac_write, flac_metadata, flac_error, &in);
    if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return std::unexpected(std::string(FLAC__StreamDecoderInitStatusString[init]));

    // Prefers the text recorded by a callback, because the decoder's own state often says only
    // that it was aborted.
    auto failure = [&]() -> std::unexpected<std::string> {
        if (!in.error.empty())
            return std::unexpected(in.error);
        return std::unexpected(std::string(
            FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(decoder.get())]));
    };
    const bool metadata_ok = FLAC__stream_decoder_process_until_end_of_metadata(decoder.get());
    // A failure before any stream header was seen is left to the next check, whose message is
    // clearer.
    if (!in.error.empty() || (!metadata_ok && in.have_stream_info))
        return failure();
    if (!in.have_stream_info)
        return std::unexpected(std::string("Packed SoundFont is missing its sample track."));
    // Must come before the first audio block, since flac_write cuts every value down to 16 bits.
    if (in.bits_per_sample != 16)
        return std::unexpected(std::string("Packed SoundFont samples must be 16-bit."));
    // One step at a time, because a recorded error does not by itself make the decoder report
    // failure.
    for (;;) {
        const bool ok = FLAC__stream_decoder_process_single(decoder.get());
        if (!in.error.empty() || !ok)
            return failure();
        if (FLAC__stream_decoder_get_state(decoder.get()) == FLAC__STREAM_DECODER_END_OF_STREAM)
            break;
    }
    // Too many samples were already refused in flac_write, so only a shortfall can be left here.
    if (image.size() != target_length)
        return std::unexpected(std::string("The decoded SoundFont has too few samples."));
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string>
verify_packed_soundfont(std::span<const std::uint8_t> packed, std::string_view packed_sha256,
                        std::uint64_t reconstructed_size, std::string_view sf2_sha256) {
    // 1-2. Frame and whole-file digest.
    if (packed.size() < 24 || packed.size() > max_packed_soundfont_bytes ||
        std::memcmp(packed.data(), "TSF2FL01", 8) != 0)
        return std::unexpected(std::string(signature_error));
    // Checked before any header value is read, so damaged data is reported as such and not as odd
    // sizes.
    if (base::sha256_hex(packed) != packed_sha256)
        return std::unexpected(std::string(signature_error));
    // 3. Header values.
    const std::uint64_t e = read_u32(packed, 8), o = read_u32(packed, 12), s = read_u32(packed, 16),
                        d = read_u32(packed, 20);
    // The order matters: `o > e` is tested before `e - o` is formed, and the frame check ensured
    // at least 24 bytes, so no subtraction wraps. `s` must be even because a sample takes two
    // bytes.
    if (d > packed.size() - 24 || o > e || s > e - o ||
        reconstructed_size > max_packed_soundfont_bytes || e != reconstructed_size || s == 0 ||
        s % 2 != 0)
        return std::unexpected(std::string(sizes_error));
    // The metadata is everything but the samples. With e = 1000, o = 200 and s = 700 it is 300
    // bytes: 200 go before the samples and 100 after them.
    const std::uint64_t m = e - s;
    // 4-6. Metadata: one byte of room more than needed shows an over-long stream.
    auto metadata = reserve_soundfont_buffer(static_cast<std::size_t>(m + 1));
    if (!metadata)
        return std::unexpected(metadata.error());
    if (auto inflated = inflate_bounded(packed.subspan(24, static_cast<std::size_t>(d)), *metadata,
                                        static_cast<std::size_t>(m + 1));
        !inflated)
        return std::unexpected(inflated.error());
    if (metadata->size() != m)
        return std::unexpected(std::string("Decoded SoundFont metadata length differs."));
    // 7-10. Rebuild in place: metadata before the samples, the samples, the rest.
    auto image = reserve_soundfont_buffer(static_cast<std::size_t>(e));
    if (!image)
        return std::unexpected(image.error());
    image->insert(image->end(), metadata->begin(),
                  metadata->begin() + static_cast<std::ptrdiff_t>(o));
    // The target is the end of the samples, 900 in the example above, so the image has to grow
    // from 200 to exactly 900 bytes.
    if (auto decoded = decode_packed_soundfont(packed.subspan(24 + static_cast<std::size_t>(d)),
                                               *image, static_cast<std::size_t>(o + s));
        !decoded)
        return std::unexpected(decoded.error());
    image->insert(image->end(), metadata->begin() + static_cast<std::ptrdiff_t>(o),
                  metadata->end());
    // 11.
    if (base::sha256_hex(*image) != sf2_sha256)
        return std::unexpected(std::string("Reconstructed SoundFont checksum differs."));
    return std::move(*image);
}

// Catches a lack of memory anywhere in the load, such as while the font is built, and reports it
// like the other errors.
std::expected<std::shared_ptr<const synth::SoundFont>, BankError>
load_sound_bank(const SoundBankDescriptor& descriptor, std::span<const std::uint8_t> packed) {
    try {
        return load_unchecked(descriptor, packed);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string(memory_error));
    }
}

static std::expected<std::shared_ptr<const synth::SoundFont>, BankError>
load_unchecked(const SoundBankDescriptor& descriptor, std::span<const std::uint8_t> packed) {
    loads.fetch_add(1);
    if (descriptor.packed_length && packed.size() != *descriptor.packed_length)
        return std::unexpected(
            std::string("The offline guitar bank failed its packed size/integrity check."));
    auto image = verify_packed_soundfont(packed, descriptor.packed_sha256,
                                         descriptor.reconstructed_size, descriptor.sf2_sha256);
    if (!image)
        return std::unexpected(image.error());
    // The font keeps its own copy; the rebuilt image goes when this returns.
    auto font = synth::validate_soundfont_bank(*image);
    if (!font)
        return std::unexpected(std::move(font.error()));
    // Presets are numbered from 0, so a requirement of 3 looks for 0, 1 and 2.
    for (int p = 0; p < descriptor.required_presets; ++p)
        if (!(*font)->has_preset(descriptor.sf2_bank, p))
            return std::unexpected(fmt::format("A required recording is missing from the {} bank",
                                               display_name(descriptor.bank)));
    return *font;
}

// The first call for a bank does the whole load, while other threads asking for the same bank
// wait. Later calls return the kept outcome, so all callers share one font and a failed load is
// not tried again.
std::expected<std::shared_ptr<const synth::SoundFont>, BankError> get_sound_bank(SoundBank bank) {
    const auto index = static_cast<std::size_t>(bank);
    if (index >= cells().size())
        return std::unexpected(std::string("Recordings unavailable for this bank"));
    Cell& cell = cells()[index];
    std::call_once(cell.once, [&] {
        // An exception leaving call_once would leave the flag unset and the next call would load
        // again. Catching it here stores the failure instead.
        try {
            cell.result = init_sound_bank(bank);
        } catch (const std::bad_alloc&) {
            cell.result = std::unexpected(BankError(std::string(memory_error)));
        }
    });
    return *cell.result;
}

std::uint64_t sound_bank_loads() noexcept {
    return loads.load();
}

} // namespace player
