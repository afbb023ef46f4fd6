/*
 * Plays notes on the piano synthesizer and checks both the sound it renders and the state it
 * keeps: its voices, the keys that are down and the pedal. Notes, pedal and resets go in through
 * free functions, and render moves the synth's time forward, so a fade or a damper needs rendered
 * frames before its end can be seen. Several tests read voice 0 directly, because a fresh synth
 * gives its first note the lowest idle voice. The spectral tests measure single frequencies with
 * magnitude_at.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "synth/piano.hpp"

namespace {

using synth::new_piano_synth;
using synth::piano_note;
using synth::piano_note_off;
using synth::piano_set_sustain;
using synth::PianoSynth;
using synth::render_piano;
using synth::reset_piano;

struct Stereo {
    std::vector<float> left, right;
};

// Rendering advances the synth, so calls that drop the result are there to let time pass. At 48
// kHz, 480 frames are 10 ms.
Stereo render(PianoSynth& s, std::size_t frames) {
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    render_piano(s, out.left, out.right);
    return out;
}

// Magnitude of the Hann-windowed signal's spectrum at one frequency.
double magnitude_at(const std::vector<float>& x, double hz, double rate) {
    // This is a Fourier sum at one frequency, not divided by the length or the window's gain, so
    // compare results only between signals of equal length. The window brings both ends to zero,
    // which keeps the abrupt cut of the signal from leaking across the spectrum.
    double re = 0.0, im = 0.0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i);
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / n);
        const double phase = 2.0 * std::numbers::pi * hz * t / rate;
        re += w * x[i] * std::cos(phase);
        im -= w * x[i] * std::sin(phase);
    }
    return std::hypot(re, im);
}

// The strongest frequency within +-range of centre, searched in 0.2 Hz steps.
double peak_near(const std::vector<float>& x, double centre, double range, double rate) {
    // Magnitudes are never negative, so starting at -1 lets the first candidate win even in
    // silence. On a tie the lower frequency stays.
    double best_hz = centre, best = -1.0;
    for (double hz = centre - range; hz <= centre + range; hz += 0.2) {
        const double m = magnitude_at(x, hz, rate);
        if (m > best) {
            best = m;
            best_hz = hz;
        }
    }
    return best_hz;
}

// Finds the most recently struck active voice on a key by its stamp, or -1 when there is none.
// Released and fading voices count as long as they are still active.
int voice_of(const PianoSynth& s, unsigned key) {
    int found = -1;
    for (std::size_t i = 0; i < s.voices.size(); ++i)
        if (s.voices[i].modal.active && s.voices[i].key == key &&
            (found < 0 || s.voices[i].stamp > s.voices[static_cast<std::size_t>(found)].stamp))
            found = static_cast<int>(i);
    return found;
}

TEST(PianoSynth, CreationClampsPolyphonyAndRate) {
    // Finite values go to the nearest limit, so 0 voices become 1, 100 become 64 and 4000 Hz
    // becomes 8000 Hz. A rate that is NaN or infinite has no nearest limit worth using and gives
    // 48000 Hz.
    const struct {
        std::size_t polyphony;
        float rate;
        std::size_t voices;
        float sample_rate;
    } cases[] = {
        {0, 48000.0f, 1, 48000.0f},
        {24, 44100.0f, 24, 44100.0f},
        {100, 4000.0f, 64, 8000.0f},
        {2, std::numeric_limits<float>::quiet_NaN(), 2, 48000.0f},
        {2, std::numeric_limits<float>::infinity(), 2, 48000.0f},
    };
    for (const auto& c : cases) {
        const PianoSynth s = new_piano_synth(c.polyphony, c.rate);
        EXPECT_EQ(s.voices.size(), c.voices);
        EXPECT_EQ(s.sample_rate, c.sample_rate);
        EXPECT_FALSE(s.voices[0].modal.active);
        EXPECT_EQ(s.voices[0].modal.noise_state, 1U);
    }
}

TEST(PianoSynth, ToneTakesDefaultsForNonFiniteValuesThenClamps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const synth::PianoTone t =
        synth::normalise_piano_tone({.brightness = nan,
                                     .hardness = 2.0f,
                                     .sustain = -1.0f,
                                     .spread = 0.5f,
                                     .damper_ms = 1.0f,
                                     .tuning_cents = 500.0f,
                                     .level = std::numeric_limits<float>::infinity()});
    EXPECT_EQ(t.brightness, 0.62f);
    EXPECT_EQ(t.hardness, 1.0f);
    EXPECT_EQ(t.sustain, 0.0f);
    EXPECT_EQ(t.spread, 0.5f);
    EXPECT_EQ(t.damper_ms, 20.0f);
    EXPECT_EQ(t.tuning_cents, 100.0f);
    // Infinity ends at the default and not at the upper limit, which shows that the finite check
    // comes before the clamp. Clamping first would give the loudest level.
    EXPECT_EQ(t.level, 0.9f);
}

TEST(PianoSynth, A4PeaksAtItsStretchedPartials) {
    constexpr double rate = 48000.0;
    PianoSynth s = new_piano_synth(24, static_cast<float>(rate));
    piano_note(s, 69, 0.0f, 1.0f);
    const Stereo out = render(s, 48000);
    // The stretch grows with the key and with the square of the partial number. For key 69, b is
    // about 1.62e-4, which puts partial 1 only 0.04 Hz above 440 Hz but partial 6 near 2647.7 Hz
    // instead of 2640 Hz.
    const double b = 4.2e-5 + 4.6e-4 * std::pow(69.0 / 127.0, 2.2);
    for (int m = 1; m <= 6; ++m) {
        const double stretched = 440.0 * m * std::sqrt(1.0 + b * m * m);
        const double harmonic = 440.0 * m;
        const double peak = peak_near(out.left, stretched, 6.0, rate);
        // The two detuned sets beat within about a hertz of the stretched frequency.
        EXPECT_NEAR(peak, stretched, 1.2) << "partial " << m;
        // At partial 5 the stretch is about 4.5 Hz, so a peak 1.2 Hz too low is still more than
        // twice as near to the stretched frequency as to the harmonic. At partial 4 it is only 2.3
        // Hz, and the same error would fail the check.
        if (m >= 5) { // stretched far enough to tell apart from the plain harmonic
            EXPECT_LT(std::abs(peak - stretched), std::abs(peak - harmonic) / 2.0)
                << "partial " << m;
        }
    }
}

TEST(PianoSynth, PartialsStopBelowFortyFivePercentOfTheRate) {
    PianoSynth s = new_piano_synth(4, 16000.0f);
    piano_note(s, 108, 0.0f, 1.0f);
    const synth::ModalVoice& v = s.voices[0].modal;
    ASSERT_EQ(v.partials, 1U) << "4186.8 Hz stays, 8375 Hz is above 7200 Hz";
    // Slots past the partial count must hold neutral values: 1 + 0i leaves a product unchanged and
    // zero adds nothing to a sum.
    for (std::size_t i = 1; i < synth::piano_partial_count; ++i) {
        EXPECT_EQ(v.r1_re[i], 1.0);
        EXPECT_EQ(v.r1_im[i], 0.0);
        EXPECT_EQ(v.a1[i], 0.0f);
        EXPECT_EQ(v.a2[i], 0.0f);
    }
    const Stereo out = render(s, 4000);
    for (float x : out.left)
        ASSERT_TRUE(std::isfinite(x));
}

// The hammer's strike rises smoothly to each partial's level: the onset adds nothing near the
// top of the band, where a rise that overshoots and rings back would put the partials' mirror
// images.
TEST(PianoSynth, TheStrikeRisesWithoutRingingAtTheTopOfTheBand) {
    for (const float velocity : {0.3f, 1.0f}) {
        PianoSynth s = new_piano_synth(4, 48000.0f);
        piano_note(s, 69, 0.0f, velocity);
        // 256 frames are about 5.3 ms, short enough for the strike itself to weigh heavily in the
        // spectrum.
        const Stereo onset = render(s, 256);
        const double fundamental = magnitude_at(onset.left, 440.0, 48000.0);
        EXPECT_GT(fundamental, 0.0) << velocity;
        // The mirror image of 440 Hz lies at 23560 Hz and has to stay 60 dB below the fundamental.
        EXPECT_LT(magnitude_at(onset.left, 24000.0 - 440.0, 48000.0), 1e-3 * fundamental)
            << velocity;
    }
}

TEST(PianoSynth, RestrikingRaisesAmplitudesUpToTheirCaps) {
    PianoSynth s = new_piano_synth(4, 48000.0f);
    piano_note(s, 40, 0.0f, 1.0f);
    render(s, 100);
    // A copy is needed because the later strikes change these same arrays in place.
    const std::vector<float> before(s.voices[0].modal.a1.begin(), s.voices[0].modal.a1.end());
    // Nothing is rendered between the strikes, so no decay can offset what they add.
    for (int i = 0; i < 5; ++i)
        piano_note(s, 40, 0.0f, 1.0f);
    EXPECT_EQ(voice_of(s, 40), 0) << "the same voice is struck again";
    EXPECT_FALSE(s.voices[1].modal.active);
    const synth::ModalVoice& v = s.voices[0].modal;
    EXPECT_GT(v.a1[0], before[0]);
    for (std::size_t i = 0; i < v.partials; ++i) {
        // The caps fall with the partial number. For the second partial m102 is about 2.03, which
        // limits a1 to about 0.436 and a2 to about 0.333.
        const float m102 = std::pow(static_cast<float>(i + 1), 1.02f);
        EXPECT_LE(v.a1[i], 0.884f / m102) << i;
        EXPECT_LE(v.a2[i], 0.676f / m102) << i;
    }
    EXPECT_EQ(v.a1[0], 0.884f) << "the fundamental is driven to its cap";
}

TEST(PianoSynth, VoiceStealing) {
    // Polyphony 3; keys 60, 61, 62 take voices 0, 1, 2 in that order (idle, lowest index).
    struct Case {
        const char* name;
        std::vector<unsigned> released; // keys let go before the new key
        std::size_t expected_voice;
    };
    // In the second case key 62 is let go before 61, yet voice 1 is taken: age counts from the
    // strike, not from the release.
    const Case cases[] = {
        {"all held: the oldest start", {}, 0},
        {"released ones first, the oldest of them", {62, 61}, 1},
        {"a single released voice", {62}, 2},
    };
    for (const Case& c : cases) {
        PianoSynth s = new_piano_synth(3, 48000.0f);
        for (unsigned k = 60; k <= 62; ++k)
            piano_note(s, k, 0.0f, 0.8f);
        for (std::size_t i = 0; i < 3; ++i)
            ASSERT_EQ(s.voices[i].key, 60 + i) << c.name;
        for (unsigned k : c.released)
            piano_note_off(s, k);
        piano_note(s, 70, 0.0f, 0.8f);
        EXPECT_EQ(s.voices[c.expected_voice].key, 70) << c.name;
        // The three first notes took stamps 1 to 3. Note-offs do not advance the count, so the new
        // note gets 4 whatever was released.
        EXPECT_EQ(s.voices[c.expected_voice].stamp, 4U) << c.name;
        EXPECT_TRUE(s.voices[c.expected_voice].held) << c.name;
    }

    // An idle voice is preferred to any sounding one; among idle ones the least recently used.
    PianoSynth s = new_piano_synth(3, 48000.0f);
    piano_note(s, 60, 0.0f, 0.8f);
    piano_note(s, 61, 0.0f, 0.8f);
    piano_note(s, 62, 0.0f, 0.8f);
    // The hard reset fades out within 4 ms, so the 10 ms rendered next leave the voices idle.
    // Their stamps survive, which is why voice 0 is taken first and voice 1 after it.
    reset_piano(s, true);
    render(s, 480); // all three fade out and become idle
    piano_note(s, 63, 0.0f, 0.8f);
    EXPECT_EQ(s.voices[0].key, 63) << "idle, smallest stamp";
    piano_note(s, 64, 0.0f, 0.8f);
    EXPECT_EQ(s.voices[1].key, 64);

    // The 25th key of 24 held voices takes the voice with the oldest start.
    PianoSynth full = new_piano_synth(24, 48000.0f);
    for (unsigned k = 0; k < 24; ++k)
        piano_note(full, 40 + k, 0.0f, 0.7f);
    piano_note(full, 100, 0.0f, 0.7f);
    EXPECT_EQ(full.voices[0].key, 100);
    EXPECT_EQ(voice_of(full, 40), -1);
}

TEST(PianoSynth, SustainPedal) {
    PianoSynth s = new_piano_synth(4, 48000.0f);
    piano_set_sustain(s, true);
    piano_note(s, 60, 0.0f, 0.8f);
    piano_note_off(s, 60);
    // Under the pedal a note-off leaves the voice held; only the key's own state changes.
    EXPECT_TRUE(s.voices[0].held);
    EXPECT_FALSE(s.voices[0].modal.released) << "the pedal keeps the note ringing";
    piano_set_sustain(s, false);
    EXPECT_TRUE(s.voices[0].modal.released) << "lifting the pedal lets the damper fall";

    // Pressing the key again while the pedal holds it re-strikes the same voice; lifting the
    // pedal then leaves it sounding because the key is down.
    PianoSynth t = new_piano_synth(4, 48000.0f);
    piano_set_sustain(t, true);
    piano_note(t, 60, 0.0f, 0.8f);
    piano_note_off(t, 60);
    piano_note(t, 60, 0.0f, 0.8f);
    EXPECT_EQ(voice_of(t, 60), 0);
    EXPECT_EQ(t.voices[0].stamp, 2U);
    EXPECT_FALSE(t.voices[1].modal.active);
    piano_set_sustain(t, false);
    // Lifting the pedal releases only voices whose key is up. The second strike put key 60 down
    // again, so its own note-off has to end the note.
    EXPECT_FALSE(t.voices[0].modal.released);
    piano_note_off(t, 60);
    EXPECT_TRUE(t.voices[0].modal.released);
}

// Keys above the keyboard play its top key: their note-off lifts that key, and only the pedal
// keeps it ringing.
TEST(PianoSynth, AKeyAboveTheKeyboardStrikesAndReleasesTheTopKey) {
    for (const bool pedal : {false, true}) {
        PianoSynth s = new_piano_synth(4, 48000.0f);
        piano_set_sustain(s, pedal);
        piano_note(s, 300, 0.0f, 0.8f);
        ASSERT_EQ(voice_of(s, 127), 0) << pedal;
        piano_note_off(s, 300);
        EXPECT_FALSE(s.key_down[127]) << pedal;
        EXPECT_EQ(s.pedal, pedal);
        // Without the pedal the note-off releases the voice at once; with it, the release waits
        // for the pedal to lift below.
        EXPECT_EQ(s.voices[0].modal.released, !pedal) << pedal;
        piano_set_sustain(s, false);
        EXPECT_TRUE(s.voices[0].modal.released) << pedal;
    }
}

TEST(PianoSynth, VelocityRoundsToMidiSteps) {
    PianoSynth s = new_piano_synth(4, 48000.0f);
    piano_note(s, 60, 0.0f, 1.0f / 127.0f);
    EXPECT_TRUE(s.voices[0].modal.active) << "1/127 sounds";
    const Stereo out = render(s, 2000);
    EXPECT_GT(*std::max_element(out.left.begin(), out.left.end()), 0.0f);

    // Velocity is rounded to whole steps of 1/127, so 0.49 of a step becomes 0 and acts as a
    // note-off for the key. No pedal is down, so the voice is released immediately.
    piano_note(s, 60, 0.0f, 0.49f / 127.0f);
    EXPECT_TRUE(s.voices[0].modal.released) << "below half a step is a note-off";
    EXPECT_FALSE(s.key_down[60]);
    // A NaN velocity must not start a note, which leaves voice 1 idle for the next strike.
    piano_note(s, 61, 0.0f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(s.voices[1].modal.active);
    piano_note(s, 300, 0.0f, 0.5f);
    EXPECT_EQ(s.voices[1].key, 127) << "keys above 127 count as 127";
}

TEST(PianoSynth, HardResetIsSilentFromFourMilliseconds) {
    PianoSynth s = new_piano_synth(24, 48000.0f);
    for (unsigned k : {36u, 48u, 60u, 64u, 67u, 72u, 84u})
        piano_note(s, k, 0.0f, 1.0f);
    render(s, 4800);
    reset_piano(s, true);
    const Stereo out = render(s, 960);
    EXPECT_NE(out.left[0], 0.0f) << "the fade starts from the sounding level";
    // 4 ms at 48 kHz are 192 frames. From there the samples must be exactly zero, not merely
    // quiet.
    for (std::size_t i = 192; i < out.left.size(); ++i) {
        ASSERT_EQ(out.left[i], 0.0f) << i;
        ASSERT_EQ(out.right[i], 0.0f) << i;
    }
    for (const auto& v : s.voices)
        EXPECT_FALSE(v.modal.active);
}

TEST(PianoSynth, StrikingAFadingVoiceStartsItFromRest) {
    PianoSynth s = new_piano_synth(4, 48000.0f);
    piano_note(s, 60, 0.0f, 1.0f);
    render(s, 480);
    reset_piano(s, true);
    // 16 frames are a third of a millisecond, well inside the 192-frame fade, so the voice is
    // still sounding when it is struck again.
    render(s, 16);
    ASSERT_TRUE(s.voices[0].fading);
    piano_note(s, 60, 0.0f, 0.5f);
    EXPECT_EQ(voice_of(s, 60), 0) << "the fading voice on that key is taken";
    const synth::PianoVoice& v = s.voices[0];
    EXPECT_FALSE(v.fading);
    // The fade gain has to return to 1, or the new note would start at the level the fade had
    // reached.
    EXPECT_EQ(v.fade, 1.0f);
    EXPECT_TRUE(v.held);
    EXPECT_EQ(v.modal.z1_re[0], 1.0) << "phases restart";
    EXPECT_EQ(v.modal.y[0], 0.0f) << "the envelope restarts";
    EXPECT_FALSE(s.voices[1].modal.active);
}

TEST(PianoSynth, SoftResetLetsEveryVoiceFallToItsDamper) {
    PianoSynth s = new_piano_synth(4, 48000.0f);
    // With the pedal down, the test also shows that a soft reset lifts it; otherwise the pedal
    // would keep the voices from being released.
    piano_set_sustain(s, true);
    piano_note(s, 60, 0.0f, 1.0f);
    piano_note(s, 64, 0.0f, 1.0f);
    render(s, 480);
    reset_piano(s, false);
    EXPECT_FALSE(s.pedal);
    EXPECT_FALSE(s.key_down[60]);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(s.voices[i].modal.released);
        EXPECT_FALSE(s.voices[i].fading);
        EXPECT_FALSE(s.voices[i].held);
    }
    const Stereo out = render(s, 480);
    // A hard reset would be silent from frame 192, so sound at frame 479 tells the two resets
    // apart.
    EXPECT_NE(out.left[479], 0.0f) << "still ringing out after 10 ms";
    render(s, 48000 * 4);
    EXPECT_FALSE(s.voices[0].modal.active) << "the damper ends it";
}

TEST(PianoSynth, LevelScalesTheOutputAndUnequalSpansRenderTheShorter) {
    PianoSynth a = new_piano_synth(4, 48000.0f);
    // The default level is 0.9, so 1.8 must give exactly twice the output of the first synth.
    PianoSynth b = new_piano_synth(4, 48000.0f, {.level = 1.8f});
    piano_note(a, 57, 0.0f, 0.9f);
    piano_note(b, 57, 0.0f, 0.9f);
    // The left span is longer and filled with 7 so that a write past frame 299 would show. Unlike
    // render_soundfont_synth, which zeroes the rest of the longer span, render_piano leaves it as
    // it was.
    std::vector<float> al(600, 7.0f), ar(300, 7.0f), bl(300), br(300);
    render_piano(a, al, ar);
    render_piano(b, bl, br);
    for (std::size_t i = 0; i < 300; ++i)
        ASSERT_FLOAT_EQ(bl[i], al[i] * 2.0f) << i;
    EXPECT_EQ(al[300], 7.0f) << "frames past the shorter span are not written";
}

} // namespace
