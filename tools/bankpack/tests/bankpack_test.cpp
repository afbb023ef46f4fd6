/*
 * Exercises the SF2 reader and writer, preset extraction and the packed format on sine banks
 * generated in memory. Each test builds its own bank, so the tests share no state and can run in
 * any order. ASSERT guards each result before it is dereferenced.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "bankpack/pack.hpp"
#include "bankpack/sf2.hpp"

namespace {

// Copies four bytes in host byte order at any alignment; the caller must keep at + 4 within b.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(Bankpack, WrittenBanksReadBackUnchanged) {
    const std::vector<std::uint8_t> image = bankpack::write_sf2(bankpack::sine_bank(3, 128, 500));
    const auto bank = bankpack::read_sf2(image);
    ASSERT_TRUE(bank) << bank.error();
    EXPECT_EQ(bank->presets.size(), 3U);
    EXPECT_EQ(bank->presets[2].bank, 128);
    EXPECT_EQ(bank->samples[0].data.size(), 500U);
    EXPECT_EQ(bankpack::write_sf2(*bank), image);
}

TEST(Bankpack, ExtractedPresetKeepsOnlyWhatItUses) {
    bankpack::Bank source = bankpack::sine_bank(2);
    source.samples.push_back(source.samples[0]); // an unused second sample
    source.presets[1].number = 33;
    const std::uint16_t numbers[] = {0, 1, 2};
    const auto bass = bankpack::extract_preset(source, 0, 33, numbers);
    ASSERT_TRUE(bass) << bass.error();
    ASSERT_EQ(bass->presets.size(), 3U);
    for (std::uint16_t p = 0; p < 3; ++p)
        EXPECT_EQ(bass->presets[p].number, p);
    EXPECT_EQ(bass->samples.size(), 1U);
    EXPECT_FALSE(bankpack::extract_preset(source, 0, 34, numbers));
}

TEST(Bankpack, PackedHeaderDescribesTheSplit) {
    const std::vector<std::uint8_t> image = bankpack::write_sf2(bankpack::sine_bank(1, 0, 300));
    const auto split = bankpack::split_image(image);
    ASSERT_TRUE(split) << split.error();
    // 300 frames plus 46 padding frames at two bytes each give 692 bytes.
    EXPECT_EQ(split->sample_bytes, (300U + 46U) * 2U);
    // A RIFF chunk's four-byte id and four-byte size precede its payload, hence the 8.
    EXPECT_EQ(std::memcmp(image.data() + split->sample_offset - 8, "smpl", 4), 0);
    EXPECT_EQ(split->metadata.size(), image.size() - split->sample_bytes);
    const auto packed = bankpack::pack_soundfont(image);
    ASSERT_TRUE(packed) << packed.error();
    EXPECT_EQ(std::memcmp(packed->data(), "TSF2FL01", 8), 0);
    EXPECT_EQ(u32(*packed, 8), image.size());
    EXPECT_EQ(u32(*packed, 12), split->sample_offset);
    EXPECT_EQ(u32(*packed, 16), split->sample_bytes);
    // The field at 20 holds the length of the block between the 24-byte header and the FLAC
    // stream.
    EXPECT_EQ(std::memcmp(packed->data() + 24 + u32(*packed, 20), "fLaC", 4), 0);
}

} // namespace
