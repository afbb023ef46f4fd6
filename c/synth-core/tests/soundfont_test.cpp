#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bankpack/sf2.hpp"
#include "synth/soundfont.hpp"

namespace {

using synth::AudioError;

std::vector<std::uint8_t> riff(std::string_view form, std::size_t body_after_form) {
    std::vector<std::uint8_t> out(12 + body_after_form, 0);
    std::memcpy(out.data(), "RIFF", 4);
    const auto size = static_cast<std::uint32_t>(4 + body_after_form);
    for (int i = 0; i < 4; ++i)
        out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    std::memcpy(out.data() + 8, form.data(), 4);
    return out;
}

std::shared_ptr<const synth::SoundFont> sine_font(std::uint16_t presets, std::uint16_t bank = 0) {
    auto font =
        synth::validate_soundfont_bank(bankpack::write_sf2(bankpack::sine_bank(presets, bank)));
    EXPECT_TRUE(font) << font.error().message();
    return font ? *font : nullptr;
}

// Presets and an instrument, but no sample at all: the sample data chunk is empty.
bankpack::Bank sampleless_bank() {
    bankpack::Bank bank = bankpack::sine_bank(2);
    bank.samples.clear();
    bank.instruments[0].zones[0].generators.pop_back();
    return bank;
}

float peak(const std::vector<float>& x) {
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::abs(v));
    return p;
}

struct Render {
    std::vector<float> left, right;
};

Render render(synth::SoundFontSynth& s, std::size_t frames) {
    Render r{std::vector<float>(frames), std::vector<float>(frames)};
    synth::render_soundfont_synth(s, r.left, r.right);
    return r;
}

TEST(AudioError, DisplayAndDebugTexts) {
    const struct {
        AudioError error;
        const char* message;
        const char* debug;
    } cases[] = {
        {{AudioError::IoError{"gone"}}, "io error: gone", "IoError(\"gone\")"},
        {{AudioError::DecodeError{"SoundFont: bad"}},
         "decode failed: SoundFont: bad",
         "DecodeError(\"SoundFont: bad\")"},
        {{AudioError::EncodeError{"x"}}, "encode failed: x", "EncodeError(\"x\")"},
        {{AudioError::UnsupportedSampleRate{1000}},
         "unsupported sample rate: 1000",
         "UnsupportedSampleRate(1000)"},
        {{AudioError::InvalidInput{"y"}}, "invalid input: y", "InvalidInput(\"y\")"},
        {{AudioError::AllocationFailed{"voices", 4096}},
         "audio allocation failed for voices (4096 bytes requested)",
         "AllocationFailed { context: \"voices\", requested_bytes: 4096 }"},
        {{AudioError::BackendUnavailable{"z"}},
         "backend unavailable: z",
         "BackendUnavailable(\"z\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(synth::fmt_audio_error(c.error), c.message);
        EXPECT_EQ(c.error.debug_text(), c.debug);
    }
}

TEST(ValidateSoundFontBank, RefusesBadFramesWithTheirTexts) {
    std::vector<std::uint8_t> short_riff = riff("sfbk", 100);
    short_riff[4] -= 1; // RIFF size one byte short
    std::vector<std::uint8_t> not_riff = riff("sfbk", 0);
    not_riff[0] = 'X';
    const struct {
        const char* name;
        std::vector<std::uint8_t> image;
        const char* message;
    } cases[] = {
        {"11 bytes", std::vector<std::uint8_t>(11, 0),
         "invalid input: SoundFont bank must contain 12 bytes to 64 MiB"},
        {"64 MiB + 1", std::vector<std::uint8_t>(synth::max_soundfont_bytes + 1, 0),
         "invalid input: SoundFont bank must contain 12 bytes to 64 MiB"},
        {"not RIFF", not_riff,
         "invalid input: SoundFont bank must be an uncompressed SF2 RIFF bank"},
        {"not sfbk", riff("WAVE", 0),
         "invalid input: SoundFont bank must be an uncompressed SF2 RIFF bank"},
        {"size one short", short_riff,
         "invalid input: SoundFont RIFF size does not match the supplied asset"},
        {"no presets", bankpack::write_sf2(bankpack::sine_bank(0)),
         "invalid input: SoundFont bank has no playable presets or samples"},
    };
    for (const auto& c : cases) {
        const auto font = synth::validate_soundfont_bank(c.image);
        ASSERT_FALSE(font) << c.name;
        EXPECT_EQ(font.error().message(), c.message) << c.name;
    }
}

TEST(ValidateSoundFontBank, ParserRefusalCarriesTheParserText) {
    // Exactly 12 bytes pass the length and frame checks; the parser then finds nothing inside.
    // A bank whose sample data is empty is refused by the parser too.
    for (const auto& image : {riff("sfbk", 0), bankpack::write_sf2(sampleless_bank())}) {
        const auto font = synth::validate_soundfont_bank(image);
        ASSERT_FALSE(font);
        ASSERT_TRUE(std::holds_alternative<AudioError::DecodeError>(font.error().kind));
        const std::string text = font.error().message();
        EXPECT_TRUE(text.starts_with("decode failed: SoundFont: ")) << text;
        EXPECT_GT(text.size(), std::string("decode failed: SoundFont: ").size()) << text;
    }
}

TEST(ValidateSoundFontBank, KeepsTheImageAndListsPresets) {
    const std::vector<std::uint8_t> image = bankpack::write_sf2(bankpack::sine_bank(3, 128));
    const auto font = synth::validate_soundfont_bank(image);
    ASSERT_TRUE(font) << font.error().message();
    EXPECT_EQ((*font)->image, image);
    EXPECT_EQ((*font)->presets.size(), 3U);
    for (int p = 0; p < 3; ++p)
        EXPECT_TRUE((*font)->has_preset(128, p)) << p;
    EXPECT_FALSE((*font)->has_preset(0, 0));
}

TEST(SoundFontSynth, RefusedSettingsBecomeInvalidInput) {
    const auto font = sine_font(1);
    const auto s = synth::create_soundfont_synth(font, 1000, 12);
    ASSERT_FALSE(s);
    ASSERT_TRUE(std::holds_alternative<AudioError::InvalidInput>(s.error().kind));
    EXPECT_TRUE(s.error().message().starts_with("invalid input: ")) << s.error().message();
}

TEST(SoundFontSynth, RendersTheShorterSpanAndZeroesTheRest) {
    auto s = synth::create_soundfont_synth(sine_font(1), 48000, 12);
    ASSERT_TRUE(s) << s.error().message();
    synth::soundfont_note_on(*s, 0, 0, 69, 100);
    render(*s, 256);
    std::vector<float> left(64, 5.0f), right(32, 5.0f);
    synth::render_soundfont_synth(*s, left, right);
    EXPECT_GT(peak(right), 0.0f);
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_NE(left[i], 5.0f) << i;
    for (std::size_t i = 32; i < 64; ++i)
        EXPECT_EQ(left[i], 0.0f) << i;
}

TEST(SoundFontSynth, NoteOnSelectsTheProgramAndIgnoresOutOfRange) {
    const struct {
        const char* name;
        std::uint16_t font_bank;
        std::uint8_t channel, program, key, velocity;
        bool sounds;
    } cases[] = {
        {"present program", 0, 0, 2, 60, 100, true},
        {"channel 16", 0, 16, 0, 60, 100, false},
        {"velocity 128", 0, 0, 0, 60, 128, false},
        {"key 128", 0, 0, 0, 128, 100, false},
        {"program 128", 0, 0, 128, 60, 100, false},
        {"drum channel selects its program", 128, 9, 2, 60, 100, true},
    };
    for (const auto& c : cases) {
        auto s = synth::create_soundfont_synth(sine_font(3, c.font_bank), 48000, 12);
        ASSERT_TRUE(s) << c.name;
        synth::soundfont_note_on(*s, c.channel, c.program, c.key, c.velocity);
        EXPECT_EQ(peak(render(*s, 2048).left) > 0.0f, c.sounds) << c.name;
    }
}

TEST(SoundFontSynth, TwoSynthesizersRenderBitIdentically) {
    const auto font = sine_font(1);
    auto a = synth::create_soundfont_synth(font, 44100, 12);
    auto b = synth::create_soundfont_synth(font, 44100, 12);
    ASSERT_TRUE(a && b);
    synth::soundfont_note_on(*a, 0, 0, 45, 90);
    synth::soundfont_note_on(*b, 0, 0, 45, 90);
    const Render ra = render(*a, 4096), rb = render(*b, 4096);
    EXPECT_EQ(ra.left, rb.left);
    EXPECT_EQ(ra.right, rb.right);
    EXPECT_GT(peak(ra.left), 0.0f);
    // The engine starts a note at its next 64-frame block and the first frame is silent.
    EXPECT_EQ(ra.left[0], 0.0f);
    EXPECT_GT(peak(std::vector<float>(ra.left.begin(), ra.left.begin() + 66)), 0.0f);
}

TEST(SoundFontSynth, NotesOffImmediateSilencesAtOnceReleaseRingsOut) {
    const auto font = sine_font(1);
    auto hard = synth::create_soundfont_synth(font, 48000, 12);
    auto soft = synth::create_soundfont_synth(font, 48000, 12);
    ASSERT_TRUE(hard && soft);
    for (auto* s : {&*hard, &*soft}) {
        synth::soundfont_note_on(*s, 0, 0, 69, 110);
        render(*s, 1024);
    }
    synth::soundfont_notes_off(*hard, true);
    synth::soundfont_notes_off(*soft, false);
    EXPECT_EQ(peak(render(*hard, 512).left), 0.0f);
    EXPECT_GT(peak(render(*soft, 64).left), 0.0f) << "release phase, not a cut";
    // After the reset the channel plays again with the program that comes with the note.
    synth::soundfont_note_on(*hard, 0, 0, 69, 110);
    EXPECT_GT(peak(render(*hard, 1024).left), 0.0f);
}

} // namespace
