/*
 * Checks how a part's role, sample rate and sound become a playable instrument, and what that
 * instrument then renders. Most rendering tests follow one path: prepare an instrument or take one
 * from the fixtures, trigger a note, render into left and right buffers, and measure the peak or
 * compare samples. The instrument keeps its voices, gain ramps and effect chain between render
 * calls, so the order of triggers, renders and resets decides the result. The remaining tests
 * check the plain calculations on that path: kit gains, key and channel mapping, release-noise
 * velocity and the soft clipper.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "player/stream/instrument.hpp"
#include "stream_fixtures.hpp"

namespace {

using namespace stream_test;

// The defaults give a sound that is not bypassed and has an untouched kit mix, so each case states
// only what it changes.
Sound sound_with(rack::PatchSource patch, bool bypass = false, KitMix kit = {}) {
    return Sound{std::move(patch), bypass, kit};
}

TEST(PrepareInstrument, RefusesRatesAndSoundsWithOneText) {
    // Each mix breaks one rule by the smallest step: -61 dB is one below the -60 floor, and pan
    // 101 is one past hard right.
    KitMix loud{};
    loud.channels[1].db = -61;
    KitMix wide{};
    wide.channels[4].pan = 101;
    // A gain of 1 dB is valid for drums. It is refused below because the role is bass, which
    // accepts no altered kit mix.
    KitMix touched{};
    touched.channels[0].db = 1;
    const struct {
        const char* name;
        PartRole role;
        std::uint32_t rate;
        Sound sound;
    } cases[] = {
        {"15999 Hz", PartRole::Keys, 15999, {}},
        {"192001 Hz", PartRole::Keys, 192001, {}},
        {"drums through a program", PartRole::Drums, 48000, sound_with(rack::FactoryPatch{"x"})},
        {"drums at -61 dB", PartRole::Drums, 48000, sound_with(rack::DirectPatch{}, false, loud)},
        {"drums panned 101", PartRole::Drums, 48000, sound_with(rack::DirectPatch{}, false, wide)},
        {"bass with a kit mix", PartRole::Bass, 48000,
         sound_with(rack::DirectPatch{}, false, touched)},
        {"empty program name", PartRole::Keys, 48000, sound_with(rack::FactoryPatch{""})},
    };
    for (const auto& c : cases) {
        const auto instrument = prepare_instrument(c.role, c.rate, c.sound);
        ASSERT_FALSE(instrument) << c.name;
        // Every refusal gives the same text, even when the rate is fine and the sound is at fault,
        // so callers cannot tell the causes apart by message.
        EXPECT_EQ(instrument.error().message(), "Unsupported audio clock") << c.name;
    }
}

TEST(PrepareInstrument, KeysPlayThePianoUnlessAChainMakesTheSound) {
    // The two rates are the inclusive ends of the accepted range; 15999 and 192001 are refused
    // above. The other cases name a program that yields no chain for keys, so the piano plays
    // instead of an error being returned.
    const struct {
        const char* name;
        std::uint32_t rate;
        Sound sound;
    } cases[] = {
        {"direct at 16000 Hz", 16000, {}},
        {"direct at 192000 Hz", 192000, {}},
        {"factory id (keys have no factory programs)", 48000,
         sound_with(rack::FactoryPatch{"Studio DI"})},
        {"bypassed program", 48000, sound_with(rack::FactoryPatch{"Studio DI"}, true)},
        {"user key matching no preset", 48000, sound_with(rack::UserPatch{})},
    };
    for (const auto& c : cases) {
        const auto instrument = prepare_instrument(PartRole::Keys, c.rate, c.sound);
        ASSERT_TRUE(instrument) << c.name << ": " << instrument.error().message();
        EXPECT_TRUE(std::holds_alternative<PianoInstrument>(instrument->voice)) << c.name;
        EXPECT_EQ(instrument->chain, nullptr) << c.name;
        EXPECT_EQ(instrument->sample_rate, c.rate) << c.name;
        EXPECT_EQ(instrument->role, PartRole::Keys) << c.name;
    }
}

TEST(PrepareInstrument, BanksWithoutRecordingsFailEveryTime) {
    // The second attempt shows that a failed load leaves nothing behind that would turn the next
    // call into a success or change its text.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto drums = prepare_instrument(PartRole::Drums, 48000, {});
        ASSERT_FALSE(drums);
        EXPECT_EQ(drums.error().message(), "Recordings unavailable for Drums");
        const auto guitar = prepare_instrument(PartRole::Guitar, 48000, {});
        ASSERT_FALSE(guitar);
        EXPECT_EQ(guitar.error().message(), "Recordings unavailable for Guitar");
    }
}

TEST(PrepareInstrument, BassPlaysTheBuiltInBank) {
    const auto bass = prepare_instrument(PartRole::Bass, 44100, {});
    ASSERT_TRUE(bass) << bass.error().message();
    EXPECT_TRUE(std::holds_alternative<SoundFontInstrument>(bass->voice));
    // The instrument reports the rate it was asked for, here 44100 Hz.
    EXPECT_EQ(bass->sample_rate, 44100u);
}

TEST(KitChannelGains, MuteSoloFloorAndPan) {
    // Centre gives 1.0 on both sides and a hard pan gives the square root of 2 on one side, so the
    // squared gains add up to 2 in either position.
    const float r2 = std::sqrt(2.0f);
    // Channel values are listed as dB, pan, mute, solo. For hard right at +6 dB the right gain is
    // 10^(6/20), about 1.995, times 1.414, about 2.82, while the left is 0.
    const struct {
        const char* name;
        Channel channel; // on channel 0; the others stay at 0 dB, centre
        bool solo_two;   // channel 2 soloed
        KitGain expected;
    } cases[] = {
        {"centre 0 dB", {}, false, {1.0f, 1.0f}},
        {"hard left", {0, -100, false, false}, false, {r2, 0.0f}},
        {"hard right +6 dB",
         {6, 100, false, false},
         false,
         {0.0f, std::pow(10.0f, 6.0f / 20.0f) * r2}},
        {"+13 dB is held at +12",
         {13, 0, false, false},
         false,
         {std::pow(10.0f, 12.0f / 20.0f), std::pow(10.0f, 12.0f / 20.0f)}},
        {"-59 dB still sounds",
         {-59, 0, false, false},
         false,
         {std::pow(10.0f, -59.0f / 20.0f), std::pow(10.0f, -59.0f / 20.0f)}},
        {"-60 dB is silent", {-60, 0, false, false}, false, {0.0f, 0.0f}},
        // A stored pan beyond either side plays as that side.
        {"pan 101 is hard right", {0, 101, false, false}, false, {0.0f, r2}},
        {"pan 127 is hard right", {0, 127, false, false}, false, {0.0f, r2}},
        {"pan -101 is hard left", {0, -101, false, false}, false, {r2, 0.0f}},
        {"pan -128 is hard left", {0, -128, false, false}, false, {r2, 0.0f}},
        {"muted", {0, 0, true, false}, false, {0.0f, 0.0f}},
        {"another channel soloed", {}, true, {0.0f, 0.0f}},
        {"soloed and muted", {0, 0, true, true}, false, {0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        std::array<Channel, kit_channel_count> channels{};
        channels[0] = c.channel;
        // Soloing channel 2 must silence channel 0 although channel 0 itself is neither muted nor
        // changed.
        channels[2].solo = c.solo_two;
        const auto gains = kit_channel_gains(channels);
        EXPECT_FLOAT_EQ(gains[0].left, c.expected.left) << c.name;
        EXPECT_FLOAT_EQ(gains[0].right, c.expected.right) << c.name;
        // The soloed channel keeps unit gain, and the untouched channel 1 falls silent along with
        // channel 0.
        if (c.solo_two) {
            EXPECT_EQ(gains[2], (KitGain{1.0f, 1.0f})) << c.name;
            EXPECT_EQ(gains[1], (KitGain{0.0f, 0.0f})) << c.name;
        }
    }
}

TEST(DrumKit, RampLengthFollowsTheRate) {
    // The ramp lasts five milliseconds, rounded down to whole frames: 44100 Hz gives 220.5 and so
    // 220, and 16000 Hz gives exactly 80.
    for (const auto& [rate, frames] : {std::pair{44100u, 220u}, std::pair{16000u, 80u}}) {
        auto kit = new_drum_kit(drum_font(), rate, Sound{});
        ASSERT_TRUE(kit);
        EXPECT_EQ(kit->ramp_frames, frames);
        ASSERT_EQ(kit->layers.size(), kit_layer_count);
        for (const KitLayer& layer : kit->layers)
            EXPECT_EQ(layer.gain_l, 1.0f);
    }
}

TEST(DrumKit, ABypassedSoundPlaysEveryLayerAtUnitGain) {
    // If this mix were applied, channel 0 would be silent, the solo on channel 2 would silence the
    // others, and channel 2 would be boosted and panned. Unit gain on every layer therefore proves
    // it was ignored.
    KitMix mix{};
    mix.channels[0] = {-60, 0, true, false};
    mix.channels[2] = {6, -100, false, true};
    auto kit = new_drum_kit(drum_font(), 16000, sound_with(rack::DirectPatch{}, true, mix));
    ASSERT_TRUE(kit);
    // Bypass also stores the default channels in the kit, not just unit gains in the layers.
    EXPECT_EQ(kit->channels, KitMix{}.channels);
    for (const KitLayer& layer : kit->layers) {
        EXPECT_EQ(layer.gain_l, 1.0f);
        EXPECT_EQ(layer.gain_r, 1.0f);
    }
    auto mixed = new_drum_kit(drum_font(), 16000, sound_with(rack::DirectPatch{}, false, mix));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->layers[0].gain_l, 0.0f);
    EXPECT_EQ(mixed->layers[1].gain_l, 0.0f) << "channel 2 is soloed";
    // 6 dB is 10^0.3, about 1.995; hard left multiplies it by 1.414, giving about 2.82.
    EXPECT_FLOAT_EQ(mixed->layers[2].gain_l, std::pow(10.0f, 0.3f) * std::sqrt(2.0f));
}

TEST(DrumKit, NoteMapRoutesKeysToLayers) {
    // Layer 5 is also the fallback: keys outside the mapped drums, such as 0, 34, 60 and 127, land
    // there instead of being dropped.
    const struct {
        std::uint8_t key;
        std::size_t layer;
    } cases[] = {{35, 0}, {36, 0}, {37, 1}, {38, 1}, {40, 1}, {42, 2}, {44, 2}, {46, 2},
                 {41, 3}, {50, 3}, {51, 4}, {53, 4}, {59, 4}, {49, 5}, {52, 5}, {54, 5},
                 {57, 5}, {58, 5}, {34, 5}, {60, 5}, {80, 5}, {0, 5},  {127, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(drum_layer_of_key(c.key), c.layer) << int(c.key);
}

// Renders one snare hit with only `audible` unmuted; sound means the hit went to that layer.
float snare_level_with_only(std::size_t audible) {
    // Muting all channels but one turns the peak level into a routing check, since a hit sent to a
    // muted layer leaves the output at exactly zero.
    KitMix mix{};
    for (std::size_t i = 0; i < kit_channel_count; ++i)
        mix.channels[i].mute = i != audible;
    PreparedInstrument kit = kit_instrument(mix);
    trigger_instrument_note(kit, note(0, 1, 38), true);
    std::vector<float> l(2048), r(2048);
    render_instrument(kit, l, r);
    return peak_of(l);
}

TEST(DrumKit, ASnareHitSoundsOnTheSnareLayerOnly) {
    EXPECT_GT(snare_level_with_only(1), 0.01f);
    // Exact zero is expected because a muted layer has a gain of 0, not merely a low one.
    for (std::size_t other : {0, 2, 3, 4, 5})
        EXPECT_EQ(snare_level_with_only(other), 0.0f) << other;

    // Off stops the key: the release dies away.
    PreparedInstrument kit = kit_instrument();
    trigger_instrument_note(kit, note(0, 1, 38), true);
    std::vector<float> l(4800), r(4800);
    render_instrument(kit, l, r);
    trigger_instrument_note(kit, note(0, 1, 38), false);
    std::vector<float> tail(48000), tail_r(48000);
    render_instrument(kit, tail, tail_r);
    // Only the last tenth of the tail is measured, so the release has time to fade before the
    // limit applies.
    EXPECT_LT(peak_of(std::vector<float>(tail.end() - 4800, tail.end())), 1e-4f);
}

// Renders a kick and a snare struck together, with the given channels muted.
std::pair<std::vector<float>, std::vector<float>> kick_and_snare(bool kick, bool snare) {
    // Muting by channel lets the same two hits be rendered together or one at a time, with
    // identical timing and velocity.
    KitMix mix{};
    mix.channels[0].mute = !kick;
    mix.channels[1].mute = !snare;
    PreparedInstrument kit = kit_instrument(mix);
    // Comparing a mix with the sum of its parts works only while the path stays linear; soft_clip,
    // for one, bends anything above 0.82. The hits are played at velocity 60.
    trigger_instrument_note(kit, note(0, 1, 36, 0, 60), true);
    trigger_instrument_note(kit, note(0, 1, 38, 0, 60), true);
    std::vector<float> l(4096), r(4096);
    render_instrument(kit, l, r);
    return {l, r};
}

TEST(DrumKit, BothChannelsSumTheLayersInPhase) {
    const auto [left, right] = kick_and_snare(true, true);
    const auto [kick_l, kick_r] = kick_and_snare(true, false);
    const auto [snare_l, snare_r] = kick_and_snare(false, true);
    // Both parts must be audible on their own, or the sums below would also match for silence.
    ASSERT_GT(peak_of(kick_l), 0.01f);
    ASSERT_GT(peak_of(snare_l), 0.01f);
    // These sums give the normalised correlation of the two sides: 1 for the same waveform, -1 for
    // an inverted one. They are kept in double so that thousands of small products do not lose
    // precision.
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_NEAR(left[i], kick_l[i] + snare_l[i], 1e-5f) << i;
        ASSERT_NEAR(right[i], kick_r[i] + snare_r[i], 1e-5f) << i;
        lr += double{left[i]} * right[i];
        ll += double{left[i]} * left[i];
        rr += double{right[i]} * right[i];
    }
    // Centred layers: the left channel follows the right, not its inverse.
    EXPECT_GT(lr / std::sqrt(ll * rr), 0.9);
}

TEST(SoundFontNotes, ChannelsAndReleaseNoise) {
    // For keys, bass and drums the channel differs from the lane given here (7, 0 and 9); the
    // guitar note in lane 4 goes to channel 4.
    EXPECT_EQ(instrument_note_channel(PartRole::Keys, note(0, 1, 60, 1)), 7);
    EXPECT_EQ(instrument_note_channel(PartRole::Bass, note(0, 1, 40, 3)), 0);
    EXPECT_EQ(instrument_note_channel(PartRole::Drums, note(0, 1, 38, 38)), 9);
    EXPECT_EQ(instrument_note_channel(PartRole::Guitar, note(0, 1, 50, 4)), 4);
    // The table skips channel 9, which drum notes use, and lane 6 is the first without an entry.
    const std::optional<std::uint8_t> channels[] = {6, 7, 8, 10, 11, 12, std::nullopt};
    for (std::uint8_t lane = 0; lane < 7; ++lane)
        EXPECT_EQ(release_noise_channel(lane), channels[lane]) << int(lane);
    EXPECT_EQ(release_noise_channel(255), std::nullopt);
    // The velocity is halved, rounded down and held between 12 and 47: 60 gives 30, 25 gives 12,
    // 10 is raised from 5 to 12, and 127 is lowered from 63 to 47.
    const struct {
        std::uint8_t in, out;
    } velocities[] = {{100, 47}, {10, 12}, {24, 12}, {25, 12}, {94, 47}, {127, 47}, {60, 30}};
    for (const auto& v : velocities)
        EXPECT_EQ(release_noise_velocity(v.in), v.out) << int(v.in);
}

TEST(SoftClip, KneeAndNonFiniteSamples) {
    const float inf = std::numeric_limits<float>::infinity();
    // Up to 0.82 the clipper only multiplies by the gain; above that a tanh curve approaches 0.98,
    // with the sign kept. NaN and infinities become 0, while a huge finite value such as 1e30
    // reaches the ceiling.
    const struct {
        float x, gain, expected;
    } cases[] = {
        {0.1f, 6.5f, 0.1f * 6.5f},
        {0.2f, 6.5f, 0.82f + 0.16f * std::tanh((0.2f * 6.5f - 0.82f) / 0.16f)},
        {-0.2f, 6.5f, -(0.82f + 0.16f * std::tanh((0.2f * 6.5f - 0.82f) / 0.16f))},
        {0.82f, 1.0f, 0.82f},
        {-0.82f, 1.0f, -0.82f},
        {1e30f, 1.0f, 0.98f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f},
        {inf, 1.0f, 0.0f},
        {-inf, 6.5f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(soft_clip(c.x, c.gain), c.expected) << c.x << " x " << c.gain;
    // Worked out separately: 0.2 x 6.5 is 1.3, (1.3 - 0.82) / 0.16 is 3, tanh(3) is about 0.995,
    // and 0.82 + 0.16 x 0.995 is about 0.9792.
    EXPECT_NEAR(soft_clip(0.2f, 6.5f), 0.9792f, 1e-4f);
}

TEST(RenderInstrument, WritesTheShorterLengthAndZeroesTheRest) {
    PreparedInstrument bass = font_instrument(PartRole::Bass);
    trigger_instrument_note(bass, note(0, 1, 40), true);
    // Filling both buffers with 1.0 makes an unwritten sample visible. Only 200 frames fit both
    // sides, so frames 200 to 299 of the left must be cleared.
    std::vector<float> l(300, 1.0f), r(200, 1.0f);
    render_instrument(bass, l, r);
    for (std::size_t i = 200; i < 300; ++i)
        ASSERT_EQ(l[i], 0.0f) << i;
    EXPECT_GT(peak_of(r), 0.0f);
}

TEST(RenderInstrument, KitRampEndsExactlyOnItsLastFrame) {
    PreparedInstrument kit = kit_instrument({}, 44100);
    auto& drums = std::get<DrumKitInstrument>(kit.voice);
    KitLayer& kick = drums.layers[0];
    // The ramp is set up by hand, from unit gain to silence in 220 steps of -1/220, so its last
    // frame can be examined alone.
    kick.target_l = kick.target_r = 0.0f;
    kick.ramp_left = drums.ramp_frames;
    kick.step_l = kick.step_r = -1.0f / 220.0f;
    // Rendering 219 of the 220 frames must leave exactly one step to go, with the gain still above
    // zero.
    std::vector<float> l(219), r(219);
    render_instrument(kit, l, r);
    EXPECT_GT(kick.gain_l, 0.0f);
    EXPECT_EQ(kick.ramp_left, 1u);
    std::vector<float> one(1), one_r(1);
    render_instrument(kit, one, one_r);
    // Since 1/220 has no exact binary form, adding the steps up may miss zero slightly. The exact
    // comparison requires the final frame to land on the target itself.
    EXPECT_EQ(kick.gain_l, 0.0f);
    EXPECT_EQ(kick.gain_r, 0.0f);
    EXPECT_EQ(kick.ramp_left, 0u);
}

TEST(RenderInstrument, HardResetEndsKitRamps) {
    PreparedInstrument kit = kit_instrument();
    auto& drums = std::get<DrumKitInstrument>(kit.voice);
    KitLayer& hats = drums.layers[2];
    hats.target_l = 0.25f;
    hats.target_r = 0.5f;
    hats.ramp_left = drums.ramp_frames;
    hats.step_l = hats.step_r = -0.001f;
    // Ten frames are far fewer than a ramp, which is 80 frames long even at 16000 Hz, so the ramp
    // is still under way when the resets come.
    std::vector<float> l(10), r(10);
    render_instrument(kit, l, r);
    reset_instrument(kit, false);
    EXPECT_NE(hats.ramp_left, 0u) << "a soft reset leaves the ramp running";
    // A hard reset jumps to the targets instead of returning to the starting gains, and leaves no
    // ramp frames to apply later.
    reset_instrument(kit, true);
    EXPECT_EQ(hats.ramp_left, 0u);
    EXPECT_EQ(hats.gain_l, 0.25f);
    EXPECT_EQ(hats.gain_r, 0.5f);
}

// Plays one bass note, releases it and returns the last 4800 of 24000 frames rendered after the
// release. The same note object is used for on and off, so its lift value and lane are there when
// the release is handled.
std::vector<float> render_after_off(std::optional<std::uint8_t> lift, std::uint8_t lane) {
    PreparedInstrument bass = font_instrument(PartRole::Bass);
    const ScoreNote n = note(0, 1, 40, lane, 100, lift);
    trigger_instrument_note(bass, n, true);
    std::vector<float> l(4800), r(4800);
    render_instrument(bass, l, r);
    trigger_instrument_note(bass, n, false);
    std::vector<float> tail(24000), tail_r(24000);
    render_instrument(bass, tail, tail_r);
    return std::vector<float>(tail.end() - 4800, tail.end());
}

// The test font's sample loops, so a release noise (never stopped) still sounds half a second
// after the note's own release has ended.
TEST(RenderInstrument, ALiftedNoteEndsWithAReleaseNoise) {
    // Without a lift the tail is silent, which shows that the sound in the next check comes from
    // the release noise and not from the note itself.
    EXPECT_LT(peak_of(render_after_off(std::nullopt, 1)), 1e-4f);
    EXPECT_GT(peak_of(render_after_off(3, 1)), 0.01f);
    // Strings past the six-entry table play no release noise (and read nothing past it).
    EXPECT_LT(peak_of(render_after_off(3, 6)), 1e-4f);
}

TEST(RenderInstrument, BassNoteLevelAndSilence) {
    auto bass = prepare_instrument(PartRole::Bass, 48000, {});
    ASSERT_TRUE(bass) << bass.error().message();
    std::vector<float> l(4800), r(4800);
    render_instrument(*bass, l, r);
    EXPECT_EQ(peak_of(l), 0.0f) << "silence before the first note";
    const ScoreNote n = note(0, 1, 40, 0, 100);
    trigger_instrument_note(*bass, n, true);
    std::vector<float> on(48000), on_r(48000);
    render_instrument(*bass, on, on_r);
    const float peak = std::max(peak_of(on), peak_of(on_r));
    // The lower limit catches a missing role gain or a near-silent bank; the upper one is the 0.98
    // ceiling of soft_clip.
    EXPECT_GE(peak, 0.3f);
    EXPECT_LE(peak, 0.98f);
    for (float x : on)
        ASSERT_TRUE(std::isfinite(x));
    trigger_instrument_note(*bass, n, false);
    // After five seconds the voice must have ended completely, because the check asks for exact
    // zero rather than a small level.
    std::vector<float> tail(5 * 48000), tail_r(5 * 48000);
    render_instrument(*bass, tail, tail_r);
    EXPECT_EQ(peak_of(std::vector<float>(tail.end() - 4800, tail.end())), 0.0f)
        << "silence after the tail";
}

TEST(PrepareInstrument, BassTakesGetTheirProgramsChain) {
    const auto chained =
        prepare_instrument(PartRole::Bass, 48000, sound_with(rack::FactoryPatch{"Studio DI"}));
    ASSERT_TRUE(chained) << chained.error().message();
    EXPECT_TRUE(std::holds_alternative<SoundFontInstrument>(chained->voice));
    EXPECT_NE(chained->chain, nullptr);
    // Either a direct patch or a bypass flag is enough to leave out the chain, and bypass wins
    // even when a valid program is named.
    const Sound without[] = {sound_with(rack::DirectPatch{}),
                             sound_with(rack::FactoryPatch{"Studio DI"}, true)};
    for (const Sound& sound : without) {
        const auto bass = prepare_instrument(PartRole::Bass, 48000, sound);
        ASSERT_TRUE(bass) << bass.error().message();
        EXPECT_EQ(bass->chain, nullptr);
    }
}

TEST(RenderInstrument, TheChainRunsBetweenTheRoleGainAndAUnitClipper) {
    const Sound studio = sound_with(rack::FactoryPatch{"Studio DI"});
    auto chained = prepare_instrument(PartRole::Bass, 48000, studio);
    // The plain instrument has the same voice but no chain, so its synthesizer can be rendered
    // directly, without the gain and clipping that render_instrument adds.
    auto plain = prepare_instrument(PartRole::Bass, 48000, {});
    ASSERT_TRUE(chained && plain);
    // A chain carries state from frame to frame, so the comparison needs its own fresh one rather
    // than sharing the instrument's. The result must hold both a success and an actual chain.
    auto reference = rack::prepare_program_chain(rack::ProgramFamily::Bass, studio.patch, 48000);
    ASSERT_TRUE(reference && reference->has_value());
    const ScoreNote n = note(0, 1, 40, 0, 100);
    trigger_instrument_note(*chained, n, true);
    trigger_instrument_note(*plain, n, true);

    std::vector<float> l(4096), r(4096);
    render_instrument(*chained, l, r);
    // The same voice by hand: the synthesizer, × 6.5, the chain, then the clipper at gain 1.
    std::vector<float> el(4096), er(4096);
    synth::render_soundfont_synth(std::get<SoundFontInstrument>(plain->voice).synth, el, er);
    // The role gain goes in before the chain. Applying it afterwards would give different samples
    // wherever the chain does not respond in proportion to its input.
    for (std::size_t i = 0; i < el.size(); ++i) {
        el[i] *= 6.5f;
        er[i] *= 6.5f;
    }
    rack::process_prepared_chain(***reference, el, er);
    for (std::size_t i = 0; i < el.size(); ++i) {
        // Samples must match exactly, so a changed gain, stage order or clipper setting shows at
        // the first frame it affects. The gain is 1 here because the 6.5 has already been applied.
        ASSERT_EQ(l[i], soft_clip(el[i], 1.0f)) << i;
        ASSERT_EQ(r[i], soft_clip(er[i], 1.0f)) << i;
    }
    EXPECT_GT(peak_of(l), 0.05f);

    // The counter must have moved first, otherwise finding it at zero after the hard reset would
    // prove nothing.
    ASSERT_GT(chained->chain->frames_processed, 0u);
    reset_instrument(*chained, false);
    EXPECT_GT(chained->chain->frames_processed, 0u) << "a soft reset keeps the chain";
    reset_instrument(*chained, true);
    EXPECT_EQ(chained->chain->frames_processed, 0u);
    // The hard reset clears the meters as well, so no level from before it is still shown.
    EXPECT_EQ(rack::read_rack_meters(*chained->chain->meters), rack::RackMeterReading{});
}

} // namespace
