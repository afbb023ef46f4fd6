#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <complex>
#include <numbers>

#include "bankpack/sf2.hpp"
#include "dsp/halfband.hpp"
#include "synth/soundfont.hpp"
#include "test_support/threads.hpp"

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
        // Exactly 64 MiB is within the limit: the frame check is the next to refuse it.
        {"64 MiB", std::vector<std::uint8_t>(synth::max_soundfont_bytes, 0),
         "invalid input: SoundFont bank must be an uncompressed SF2 RIFF bank"},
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
        {"channel 15, the last", 0, 15, 0, 60, 100, true},
        {"channel 16", 0, 16, 0, 60, 100, false},
        {"velocity 127, the loudest", 0, 0, 0, 60, 127, true},
        {"velocity 128", 0, 0, 0, 60, 128, false},
        {"key 127, the top note", 0, 0, 0, 127, 100, true},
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

// The engine's own reverb and chorus stay off: the rack adds the room, so an instrument that
// asks for full effect sends plays exactly as one that asks for none.
TEST(SoundFontSynth, AnInstrumentsEffectSendsAddNothing) {
    bankpack::Bank wet = bankpack::sine_bank(1);
    auto& generators = wet.instruments[0].zones[0].generators;
    // Sends in tenths of a percent, before the sample, which must stay the zone's last.
    constexpr std::uint16_t chorus_send = 15;
    constexpr std::uint16_t reverb_send = 16;
    generators.insert(generators.end() - 1, {{chorus_send, 1000}, {reverb_send, 1000}});
    const auto wet_font = synth::validate_soundfont_bank(bankpack::write_sf2(wet));
    ASSERT_TRUE(wet_font) << wet_font.error().message();
    auto dry = synth::create_soundfont_synth(sine_font(1), 48000, 12);
    auto sent = synth::create_soundfont_synth(*wet_font, 48000, 12);
    ASSERT_TRUE(dry && sent);
    synth::soundfont_note_on(*dry, 0, 0, 69, 110);
    synth::soundfont_note_on(*sent, 0, 0, 69, 110);
    const Render a = render(*dry, 8192);
    const Render b = render(*sent, 8192);
    EXPECT_GT(peak(a.left), 0.01f);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    // The release rings out dry as well: no reverb tail after the note has gone.
    synth::soundfont_notes_off(*dry, false);
    synth::soundfont_notes_off(*sent, false);
    EXPECT_EQ(render(*dry, 48000).left, render(*sent, 48000).left);
}

// Amplitude of the component at `hz`, Hann-windowed so a strong tone far away leaks nothing.
double amplitude_at(const std::vector<float>& x, double hz, double rate) {
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i);
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / n);
        sum += w * static_cast<double>(x[i]) *
               std::polar(1.0, -2.0 * std::numbers::pi * hz * t / rate);
        weight += w;
    }
    return 2.0 * std::abs(sum) / weight;
}

using test_support::process_threads;

TEST(SoundFontSynth, ALoadRunsOnItsOwnThreadAloneAndKeepsThatThreadsSetting) {
    // Checking a bank and preparing synthesizers, on this thread and on a fresh one, start no
    // thread that outlives them (a team started by the engine's library would stay, docked
    // and first spinning); the calling thread's own team size is the one it had before.
    const std::size_t threads = process_threads();
    omp_set_num_threads(3);
    const auto font = sine_font(2);
    ASSERT_TRUE(font);
    for (const std::int32_t rate : {48000, 192000})
        EXPECT_TRUE(synth::create_soundfont_synth(font, rate, 12)) << rate;
    EXPECT_EQ(omp_get_max_threads(), 3);
    EXPECT_EQ(process_threads(), threads);
    {
        // A synthesizer renders on its caller's thread alone: it keeps no worker of its own.
        auto playing = synth::create_soundfont_synth(font, 48000, 12);
        ASSERT_TRUE(playing);
        synth::soundfont_note_on(*playing, 0, 0, 60, 100);
        EXPECT_GT(peak(render(*playing, 1024).left), 0.0f);
        EXPECT_EQ(process_threads(), threads);
    }

    std::jthread([&] {
        const int before = omp_get_max_threads();
        EXPECT_TRUE(synth::create_soundfont_synth(font, 48000, 12));
        EXPECT_EQ(omp_get_max_threads(), before);
        EXPECT_EQ(process_threads(), threads + 1) << "this thread alone";
    }).join();
    EXPECT_EQ(test_support::process_threads_settling_at(threads), threads);
}

TEST(SoundFontSynth, EngineRunsAtHalfTheRateAbove96kHz) {
    const struct {
        std::int32_t rate;
        double engine;
    } cases[] = {{16000, 16000.0}, {44100, 44100.0},  {96000, 96000.0},
                 {96001, 48000.5}, {176400, 88200.0}, {192000, 96000.0}};
    const auto font = sine_font(1);
    for (const auto& c : cases) {
        EXPECT_EQ(synth::soundfont_engine_rate(c.rate), c.engine) << c.rate;
        auto s = synth::create_soundfont_synth(font, c.rate, 12);
        ASSERT_TRUE(s) << c.rate << ": " << s.error().message();
        EXPECT_EQ(s->engine_rate(), c.engine) << c.rate;
    }
}

TEST(SoundFontSynth, NotesSoundWithinTheEngineGrid) {
    // A note-on anywhere in the engine's 64-frame block sounds by the next block (two from
    // 65.5 kHz on, where the shortest envelope delay is a whole block), counted at the
    // synthesizer's own rate. The delay the host is told is that whole block (none below
    // 65.5 kHz of the engine's rate), and above 96 kHz the interpolator's 25 frames as well.
    const struct {
        std::int32_t rate;
        std::uint32_t bound;
        std::uint32_t latency;
    } cases[] = {{16000, 65, 0},    {44100, 65, 0},     {48000, 65, 0},     {65535, 65, 0},
                 {65536, 129, 64},  {88200, 129, 64},   {96000, 129, 64},   {96001, 130, 25},
                 {131071, 130, 25}, {131072, 258, 153}, {176400, 258, 153}, {192000, 258, 153}};
    const auto font = sine_font(1);
    for (const auto& c : cases) {
        EXPECT_EQ(synth::soundfont_onset_bound(c.rate), c.bound) << c.rate;
        EXPECT_EQ(synth::soundfont_latency(c.rate), c.latency) << c.rate;
        std::size_t latest = 0;
        auto s = synth::create_soundfont_synth(font, c.rate, 12);
        ASSERT_TRUE(s);
        // Each wait moves the note-on to another place in the engine's block.
        for (const std::size_t wait : {0, 1, 62, 1, 64, 65, 129, 1001}) {
            render(*s, wait);
            synth::soundfont_note_on(*s, 0, 0, 69, 110);
            const Render r = render(*s, 1024);
            std::size_t onset = 0;
            while (onset < r.left.size() && r.left[onset] == 0.0f)
                ++onset;
            EXPECT_LE(onset, c.bound) << c.rate << " after " << wait;
            latest = std::max(latest, onset);
            synth::soundfont_notes_off(*s, true);
            render(*s, 1024); // the buffered rest of the block
        }
        EXPECT_GT(latest + 2 * (c.rate > 96000 ? 2 : 1), c.bound / 2) << "the bound is tight";
    }
}

TEST(SoundFontSynth, AboveTheEngineRateKeepsPitchAndRemovesImages) {
    // The sine bank's key 69 plays 441 Hz; rendered at 192 kHz from a 96 kHz engine, the tone
    // stays and its image at 96000 - 441 Hz is gone.
    for (const std::int32_t rate : {176400, 192000}) {
        auto s = synth::create_soundfont_synth(sine_font(1), rate, 12);
        ASSERT_TRUE(s);
        synth::soundfont_note_on(*s, 0, 0, 69, 110);
        render(*s, static_cast<std::size_t>(rate / 20)); // past the attack
        const Render r = render(*s, static_cast<std::size_t>(rate / 5));
        const double engine = s->engine_rate();
        const double tone = amplitude_at(r.left, 441.0, rate);
        EXPECT_GT(tone, 0.01) << rate;
        EXPECT_LT(20.0 * std::log10(amplitude_at(r.left, engine - 441.0, rate) / tone), -90.0)
            << rate;
        // 2 cents either side of 441 Hz the tone is already far weaker: the pitch holds.
        for (const double cents : {-2.0, 2.0}) {
            const double off = 441.0 * std::exp2(cents / 1200.0);
            EXPECT_LT(amplitude_at(r.left, off, rate), tone) << rate << " " << cents;
        }
    }
}

TEST(SoundFontSynth, AboveTheEngineRateNotesKeepTheEngineTimeline) {
    // A 192 kHz synthesizer is its engine at 96 kHz brought up two to one: whatever sizes the
    // renders come in (odd ones too), a note started after k output frames sounds exactly as a
    // 96 kHz engine's note started after ceil(k / 2) of its frames, interpolated.
    const auto font = sine_font(1);
    const struct {
        const char* name;
        std::vector<std::size_t> before; // output frames rendered before the note-on
    } cases[] = {{"even", {2000}}, {"odd pieces", {1, 7, 333, 1659}}, {"one odd", {2001}}};
    for (const auto& c : cases) {
        auto fast = synth::create_soundfont_synth(font, 192000, 12);
        auto engine = synth::create_soundfont_synth(font, 96000, 12);
        ASSERT_TRUE(fast && engine);
        std::size_t before = 0;
        std::vector<float> out;
        for (const std::size_t n : c.before) {
            const Render r = render(*fast, n);
            out.insert(out.end(), r.left.begin(), r.left.end());
            before += n;
        }
        synth::soundfont_note_on(*fast, 0, 0, 69, 110);
        const Render after = render(*fast, 8000);
        out.insert(out.end(), after.left.begin(), after.left.end());

        const std::size_t engine_before = (before + 1) / 2;
        std::vector<float> half = render(*engine, engine_before).left;
        synth::soundfont_note_on(*engine, 0, 0, 69, 110);
        const Render rest = render(*engine, (out.size() + 1) / 2 - engine_before);
        half.insert(half.end(), rest.left.begin(), rest.left.end());
        dsp::HalfBandInterpolator up;
        std::vector<float> expected(2 * half.size());
        up.process(half, expected);
        expected.resize(out.size());
        EXPECT_EQ(out, expected) << c.name;

        std::size_t onset = 0;
        while (onset < out.size() && out[onset] == 0.0f)
            ++onset;
        EXPECT_GE(onset, before) << c.name;
        EXPECT_LE(onset, before + synth::soundfont_onset_bound(192000)) << c.name;
    }
}

TEST(SoundFontSynth, AboveTheEngineRateAnImmediateStopLeavesNoTail) {
    auto s = synth::create_soundfont_synth(sine_font(1), 192000, 12);
    ASSERT_TRUE(s);
    synth::soundfont_note_on(*s, 0, 0, 69, 110);
    render(*s, 4095); // 2048 engine frames, a whole number of its blocks; one frame carried
    synth::soundfont_notes_off(*s, true);
    EXPECT_EQ(peak(render(*s, 512).left), 0.0f);
}

} // namespace
