/*
 * Builds small packed sound banks, breaks them one step at a time, and checks the exact text with
 * which the loader refuses each. A Fixture carries a bank through the whole packing chain, from
 * SF2 image to split, compressed metadata, FLAC samples and packed file, with a hook at each
 * stage, and then writes the descriptor the loader compares against. The cache tests use the
 * built-in banks instead and watch a load counter shared by the whole process, so they compare it
 * with an earlier reading and not with a fixed number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bankpack/pack.hpp"
#include "bankpack/sf2.hpp"
#include "base/sha256.hpp"
#include "player/library/packed.hpp"

namespace {

using player::SoundBank;
using player::SoundBankDescriptor;
using Bytes = std::vector<std::uint8_t>;

// Writes the value with its lowest byte first, in the header's byte order. The range from at to at
// + 3 must already exist, since nothing is appended.
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A small packed bank and the descriptor it matches. Each case changes one thing in the
// pieces before they are put together, and re-signs the file unless it tests the digest.
struct Fixture {
    bankpack::Bank bank = bankpack::sine_bank(3, 0, 1500);
    std::function<void(bankpack::SplitImage&)> edit_split; // before streams are made
    std::function<void(Bytes& metadata)> edit_metadata;    // before deflating
    std::function<void(std::vector<std::int32_t>& samples, unsigned& channels, unsigned& bits)>
        edit_samples;                               // before FLAC encoding
    std::function<void(Bytes& flac)> edit_flac;     // the FLAC stream
    std::function<void(Bytes& packed)> edit_packed; // re-signed afterwards
    std::function<void(Bytes& packed)> damage;      // not re-signed
    std::function<void(SoundBankDescriptor&)> edit_descriptor;

    Bytes sf2;
    Bytes packed;
    SoundBankDescriptor descriptor;

    // Runs the chain in a fixed order, since each hook sees the output of the step before it. The
    // ASSERT macros return from this function alone, so it has to stay void, and the caller
    // carries on after a failure here.
    void build() {
        sf2 = bankpack::write_sf2(bank);
        auto split = bankpack::split_image(sf2);
        ASSERT_TRUE(split) << split.error();
        // Taken before the hooks run, so the header keeps describing the untouched bank. This is
        // what makes metadata or samples of a changed length disagree with it.
        const std::uint32_t e = split->image_size, o = split->sample_offset,
                            s = split->sample_bytes;
        if (edit_split)
            edit_split(*split);
        if (edit_metadata)
            edit_metadata(split->metadata);
        unsigned channels = 1, bits = 16;
        if (edit_samples)
            edit_samples(split->samples, channels, bits);
        auto flac = bankpack::flac_encode(split->samples, channels, bits);
        ASSERT_TRUE(flac) << flac.error();
        if (edit_flac)
            edit_flac(*flac);
        packed =
            bankpack::assemble_packed(e, o, s, bankpack::zlib_compress(split->metadata), *flac);
        // Runs before the digest is taken below, so an edited header still carries a matching
        // signature and the loader gets as far as the size checks.
        if (edit_packed)
            edit_packed(packed);
        // The SF2 digest is that of the untouched image, so a change made to the split or the
        // samples shows up as a difference after rebuilding.
        descriptor = {.bank = SoundBank::Bass,
                      .reconstructed_size = sf2.size(),
                      .packed_sha256 = base::sha256_hex(packed),
                      .sf2_sha256 = base::sha256_hex(sf2),
                      .packed_length = std::nullopt,
                      .sf2_bank = 0,
                      .required_presets = 3};
        // Comes after the digest, so the file no longer matches it.
        if (damage)
            damage(packed);
        if (edit_descriptor)
            edit_descriptor(descriptor);
    }
};

struct Case {
    const char* name;
    Fixture fixture;
    std::string error; // empty: loads; ending in '*': a prefix of the text
};

std::vector<Case> cases() {
    std::vector<Case> c;
    // Stores the fixture unbuilt, with its hooks set. The building waits until the test loop
    // reaches the case.
    auto add = [&](const char* name, std::string error, auto&& setup) {
        Fixture f;
        setup(f);
        c.push_back({name, std::move(f), std::move(error)});
    };
    const std::string signature = "Packed SoundFont signature or checksum differs.";
    const std::string sizes = "Packed SoundFont sizes are invalid.";
    const std::string metadata_length = "Decoded SoundFont metadata length differs.";
    const std::string exceeds = "Packed SoundFont exceeds its declared mono sample length.";
    add("valid", "", [](Fixture&) {});
    // The fixed header takes 24 bytes: an 8-byte signature, then E, O, S and D at offsets 8, 12,
    // 16 and 20. A file of 23 bytes is one short of it, and is refused although its digest
    // matches.
    add("23 bytes", signature, [](Fixture& f) { f.edit_packed = [](Bytes& p) { p.resize(23); }; });
    add("wrong signature", signature,
        [](Fixture& f) { f.edit_packed = [](Bytes& p) { p[7] = '2'; }; });
    add("one byte changed after signing", signature,
        [](Fixture& f) { f.damage = [](Bytes& p) { p[p.size() / 2] ^= 1; }; });
    // S counts bytes of 16-bit samples, so an odd number such as 3 cannot be right.
    add("odd S", sizes, [](Fixture& f) { f.edit_packed = [](Bytes& p) { put_u32(p, 16, 3); }; });
    add("S = 0", sizes, [](Fixture& f) { f.edit_packed = [](Bytes& p) { put_u32(p, 16, 0); }; });
    // The offset lies 256 below the 32-bit limit, so O + S worked out in 32 bits would wrap round
    // for an S of 256 or more and could look small enough.
    add("O > E", sizes,
        [](Fixture& f) { f.edit_packed = [](Bytes& p) { put_u32(p, 12, 0xffffff00u); }; });
    add("O + S > E", sizes, [](Fixture& f) {
        f.edit_packed = [](Bytes& p) {
            std::uint32_t e = 0;
            std::memcpy(&e, p.data() + 8, 4);
            put_u32(p, 16, e); // S = E while O > 0
        };
    });
    add("E differs from the bank's size", sizes, [](Fixture& f) {
        f.edit_descriptor = [](SoundBankDescriptor& d) { d.reconstructed_size += 2; };
    });
    // 64 MiB is 67,108,864 bytes, and this is 2 more. The header and the descriptor agree on the
    // number, so the upper limit alone can refuse it.
    add("expected size above 64 MiB", sizes, [](Fixture& f) {
        f.edit_packed = [](Bytes& p) { put_u32(p, 8, 67'108'866u); };
        f.edit_descriptor = [](SoundBankDescriptor& d) { d.reconstructed_size = 67'108'866u; };
    });
    // After the 24-byte header, size - 24 bytes remain. D is set to size - 23, the smallest value
    // that does not fit.
    add("D beyond the file", sizes, [](Fixture& f) {
        f.edit_packed = [](Bytes& p) { put_u32(p, 20, static_cast<std::uint32_t>(p.size() - 23)); };
    });
    // Byte 24 is the first of the metadata stream, where zlib expects its own header.
    add("metadata is not zlib", "Could not decode SoundFont metadata: incorrect header check",
        [](Fixture& f) { f.edit_packed = [](Bytes& p) { p[24] = 0x00; }; });
    add("metadata stream cut short", "Could not decode SoundFont metadata: buffer error",
        [](Fixture& f) {
            f.edit_packed = [](Bytes& p) {
                // Cuts the last 6 bytes off the compressed metadata and lowers D to match. The
                // header stays consistent and the FLAC stream still starts where D says, so the
                // fault is met while inflating.
                std::uint32_t d = 0;
                std::memcpy(&d, p.data() + 20, 4);
                p.erase(p.begin() + 24 + d - 6, p.begin() + 24 + d);
                put_u32(p, 20, d - 6);
            };
        });
    // The shorter metadata is compressed properly, so it inflates without an error and the length
    // check has to catch it.
    add("metadata M - 1", metadata_length,
        [](Fixture& f) { f.edit_metadata = [](Bytes& m) { m.pop_back(); }; });
    add("metadata M + 1", metadata_length,
        [](Fixture& f) { f.edit_metadata = [](Bytes& m) { m.push_back(0); }; });
    add("stereo FLAC", exceeds, [](Fixture& f) {
        f.edit_samples = [](std::vector<std::int32_t>& s, unsigned& channels, unsigned&) {
            channels = 2;
            // Writes each sample twice, once per channel. The number of frames stays the same, but
            // the total number of samples is double what the header declares for mono.
            std::vector<std::int32_t> stereo;
            for (std::int32_t v : s)
                stereo.insert(stereo.end(), {v, v});
            s = std::move(stereo);
        };
    });
    add("24-bit FLAC", "Packed SoundFont samples must be 16-bit.", [](Fixture& f) {
        f.edit_samples = [](std::vector<std::int32_t>& s, unsigned&, unsigned& bits) {
            bits = 24;
            // Multiplying by 256 moves the 16-bit values into the 24-bit range, so the stream is
            // valid FLAC with the wrong depth.
            for (auto& v : s)
                v *= 256;
        };
    });
    add("one sample more", exceeds, [](Fixture& f) {
        f.edit_samples = [](std::vector<std::int32_t>& s, unsigned&, unsigned&) { s.push_back(1); };
    });
    add("one sample fewer", "The decoded SoundFont has too few samples.", [](Fixture& f) {
        f.edit_samples = [](std::vector<std::int32_t>& s, unsigned&, unsigned&) { s.pop_back(); };
    });
    add("no FLAC stream", "Packed SoundFont is missing its sample track.",
        [](Fixture& f) { f.edit_flac = [](Bytes& flac) { flac.clear(); }; });
    // The decoder's own text passes through; which one depends on where the damage falls.
    add("FLAC frames damaged", "FLAC__STREAM_DECODER_ERROR_STATUS_*",
        [](Fixture& f) { f.edit_flac = [](Bytes& flac) { flac[flac.size() - 3] ^= 0x40; }; });
    // Lengths and signature all agree here, so the digest of the rebuilt image is the first check
    // that can notice the changed sample.
    add("sample changed before packing", "Reconstructed SoundFont checksum differs.",
        [](Fixture& f) {
            f.edit_samples = [](std::vector<std::int32_t>& s, unsigned&, unsigned&) { s[10] += 1; };
        });
    // Byte 4 belongs to the RIFF size field at the start of the image. The test loop replaces the
    // image digest for this case, found by its name, or the checksum would refuse it first.
    add("image refused by validation",
        "invalid input: SoundFont RIFF size does not match the supplied asset",
        [](Fixture& f) { f.edit_split = [](bankpack::SplitImage& s) { s.metadata[4] ^= 2; }; });
    // The descriptor asks for 3 presets and the bank has 2. The file is otherwise sound, so the
    // refusal comes after the image has been rebuilt.
    add("preset 2 missing", "A required recording is missing from the Bass bank",
        [](Fixture& f) { f.bank = bankpack::sine_bank(2, 0, 1500); });
    add("presets in another bank", "A required recording is missing from the Bass bank",
        [](Fixture& f) { f.bank = bankpack::sine_bank(3, 128, 1500); });
    // A packed length of 5 cannot match the file. The other cases leave the length empty, apart
    // from the next one, which has the real size filled in by the test loop.
    add("guitar of the wrong length",
        "The offline guitar bank failed its packed size/integrity check.", [](Fixture& f) {
            f.edit_descriptor = [](SoundBankDescriptor& d) {
                d.bank = SoundBank::Guitar;
                d.packed_length = 5;
            };
        });
    add("guitar of the right length", "", [](Fixture& f) {
        f.edit_descriptor = [](SoundBankDescriptor& d) { d.bank = SoundBank::Guitar; };
    });
    return c;
}

TEST(PackedSoundFont, LoadChecksEveryStepWithItsText) {
    for (Case& c : cases()) {
        c.fixture.build();
        SoundBankDescriptor descriptor = c.fixture.descriptor;
        if (std::string(c.name) == "image refused by validation") {
            // The rebuilt image's own digest, so that validation is what refuses it.
            Bytes image = c.fixture.sf2;
            // Repeats on the plain image the same bit change that the hook makes in the metadata,
            // which holds the image's first bytes unchanged.
            image[4] ^= 2;
            descriptor.sf2_sha256 = base::sha256_hex(image);
        }
        // The length is known once the fixture is built, so it cannot be set in the hook, which
        // sees the descriptor alone.
        if (std::string(c.name) == "guitar of the right length")
            descriptor.packed_length = c.fixture.packed.size();
        const auto font = player::load_sound_bank(descriptor, c.fixture.packed);
        if (c.error.empty()) {
            ASSERT_TRUE(font) << c.name << ": " << font.error().message();
            // Presets 0 to 2 in bank 0 are the three that the descriptor requires.
            for (int p = 0; p < 3; ++p)
                EXPECT_TRUE((*font)->has_preset(0, p)) << c.name;
            EXPECT_EQ((*font)->image, c.fixture.sf2) << c.name;
        } else {
            ASSERT_FALSE(font) << c.name;
            if (c.error.ends_with('*'))
                EXPECT_TRUE(
                    font.error().message().starts_with(c.error.substr(0, c.error.size() - 1)))
                    << c.name << ": " << font.error().message();
            else
                EXPECT_EQ(font.error().message(), c.error) << c.name;
        }
    }
}

// Calls the verifying step directly, without parsing a font, so a failure here points at the
// unpacking and not at the SoundFont reader.
TEST(PackedSoundFont, RebuildsThePackedImageByteForByte) {
    Fixture f;
    f.build();
    const auto image = player::verify_packed_soundfont(f.packed, f.descriptor.packed_sha256,
                                                       f.sf2.size(), f.descriptor.sf2_sha256);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(*image, f.sf2) << "including the smpl chunk header kept in the metadata";
}

TEST(PackedSoundFont, ReserveFailsSoftly) {
    // One more than a vector can ever hold makes reserve throw at once, so the soft failure is
    // tested without using up memory.
    const auto none = player::reserve_soundfont_buffer(std::vector<std::uint8_t>().max_size() + 1);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Not enough memory to prepare the SoundFont.");
    const auto some = player::reserve_soundfont_buffer(1000);
    ASSERT_TRUE(some);
    EXPECT_TRUE(some->empty());
    EXPECT_GE(some->capacity(), 1000U);
}

TEST(SoundBankCache, DrumsAndGuitarAreUnavailableWithoutLoading) {
    // Other tests in the same process may already have loaded a bank, so the counter is compared
    // with this reading. The second round shows that asking again gives the same refusal and still
    // loads nothing.
    const std::uint64_t before = player::sound_bank_loads();
    for (int round = 0; round < 2; ++round) {
        const auto drums = player::get_sound_bank(SoundBank::Drums);
        ASSERT_FALSE(drums);
        EXPECT_EQ(drums.error().message(), "Recordings unavailable for Drums");
        const auto guitar = player::get_sound_bank(SoundBank::Guitar);
        ASSERT_FALSE(guitar);
        EXPECT_EQ(guitar.error().message(), "Recordings unavailable for Guitar");
    }
    EXPECT_EQ(player::sound_bank_loads(), before);
}

// A file that cannot be opened gives an empty result and no error, so the caller has to check for
// emptiness.
Bytes read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SoundBankCache, BuiltInBassLoadsOnceAndMatchesTheBuiltBank) {
    const Bytes built = read_file(OSTINEL_BASS_SF2);
    ASSERT_FALSE(built.empty());
    const auto first = player::get_sound_bank(SoundBank::Bass);
    ASSERT_TRUE(first) << first.error().message();
    // Read after the first request, which may or may not have caused a load depending on the tests
    // run before. The second request must leave it unchanged.
    const std::uint64_t loads = player::sound_bank_loads();
    const auto second = player::get_sound_bank(SoundBank::Bass);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->get(), second->get()) << "one shared font";
    EXPECT_EQ(player::sound_bank_loads(), loads) << "loaded once";
    for (int p = 0; p < 3; ++p)
        EXPECT_TRUE((*first)->has_preset(0, p)) << p;
    EXPECT_EQ((*first)->image, built);

    // Unpacks the built-in asset again outside the cache, so the asset and its descriptor are
    // checked against the built bank on their own.
    const SoundBankDescriptor d = player::built_in_bass_descriptor();
    const auto image = player::verify_packed_soundfont(
        player::built_in_bass_asset(), d.packed_sha256, d.reconstructed_size, d.sf2_sha256);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(*image, built);
}

// The two synthesizers share one font but must not share playing state. Equal calls have to give
// equal samples, compared exactly and without a tolerance. The 9600 frames are a fifth of a second
// at 48000.
TEST(SoundBankCache, BassNoteRendersIdenticallyOnTwoSynthesizers) {
    const auto font = player::get_sound_bank(SoundBank::Bass);
    ASSERT_TRUE(font) << font.error().message();
    auto a = synth::create_soundfont_synth(*font, 48000, 12);
    auto b = synth::create_soundfont_synth(*font, 48000, 12);
    ASSERT_TRUE(a && b);
    std::vector<float> al(9600), ar(9600), bl(9600), br(9600);
    synth::soundfont_note_on(*a, 0, 1, 40, 100);
    synth::soundfont_note_on(*b, 0, 1, 40, 100);
    synth::render_soundfont_synth(*a, al, ar);
    synth::render_soundfont_synth(*b, bl, br);
    // The bounds below rule out silence and a wildly wrong gain. Only the left channel is
    // measured, while the finite check covers both.
    float peak = 0.0f;
    for (std::size_t i = 0; i < al.size(); ++i) {
        ASSERT_TRUE(std::isfinite(al[i]) && std::isfinite(ar[i])) << i;
        peak = std::max(peak, std::abs(al[i]));
    }
    EXPECT_GT(peak, 0.01f);
    EXPECT_LT(peak, 0.5f);
    EXPECT_EQ(al, bl);
    EXPECT_EQ(ar, br);
}

} // namespace
