#pragma once
// The modelled piano: every note is 20 decaying sine partials in two slightly detuned sets (the
// unison strings), stretched by string inharmonicity and excited by a hammer model, plus a short
// filtered noise thump at the strike. It needs no recordings.
//
// Created on the control side, then played and rendered only on the audio thread: nothing here
// allocates, locks or throws after new_piano_synth.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace synth {

/// The tone settings; normalise_piano_tone gives non-finite values their default and clamps.
struct PianoTone {
    float brightness = 0.62f;  // 0..=1: output low-pass cutoff, hammer power
    float hardness = 0.52f;    // 0..=1: hammer hardness (attack time, noise length), noise level
    float sustain = 0.68f;     // 0..=1: decay times of the partials
    float spread = 0.72f;      // 0..=1: detune between the partial sets, stereo spread by key
    float damper_ms = 650.0f;  // 20..=5000 ms: damper (release) time
    float tuning_cents = 0.0f; // -100..=100 cents: global tuning offset
    float level = 0.9f;        // 0..=4: output gain
};

[[nodiscard]] PianoTone normalise_piano_tone(const PianoTone& tone) noexcept;

inline constexpr std::size_t piano_partial_count = 20;
inline constexpr std::size_t piano_max_polyphony = 64;
inline constexpr std::size_t piano_scratch_frames = 256;

/// One sounding string group: partial m lives at index m - 1.
struct ModalVoice {
    template <class T> using PerPartial = std::array<T, piano_partial_count>;
    // Unit phasors of the two sets and their per-sample rotators (re, im), double precision so
    // that long notes stay in tune.
    PerPartial<double> z1_re{}, z1_im{}, z2_re{}, z2_im{};
    PerPartial<double> r1_re{}, r1_im{}, r2_re{}, r2_im{};
    PerPartial<float> a1{}, a2{};  // amplitudes of the two sets
    PerPartial<float> y{};         // smoothed envelope
    PerPartial<float> d1{}, d2{};  // per-sample decay while key or pedal holds the note
    PerPartial<float> d_release{}; // per-sample decay while the damper is down
    std::size_t partials = 0;      // partials in use: those below 0.45 x sample rate

    float sample_rate = 48000.0f;
    PianoTone tone{};

    std::uint8_t key = 60;
    float detune = 0.0f;   // cents
    float velocity = 0.0f; // 0..=1
    float g = 0.0f;        // velocity squared

    float attack_coef = 0.0f;
    float lowpass_coef = 0.0f;
    float out_left = 0.0f, out_right = 0.0f; // output low-pass states
    float gain_left = 1.0f, gain_right = 1.0f;

    std::uint32_t noise_position = 0, noise_length = 0;
    float noise_low1 = 0.0f, noise_low2 = 0.0f, noise_high = 0.0f;
    float c420 = 0.0f, c75 = 0.0f;
    std::uint32_t noise_state = 1;
    std::uint32_t strike_count = 0;

    bool active = false;
    bool released = false;
};

struct PianoVoice {
    ModalVoice modal;
    bool fading = false; // hard stop in progress
    float fade = 1.0f;
    float fade_step = 1.0f; // -60 dB in 3 ms
    std::uint8_t key = 60;
    std::uint64_t stamp = 0; // value of `strikes` when last started
    bool held = false;       // key still down, as far as this voice is concerned
};

struct PianoSynth {
    std::vector<PianoVoice> voices; // sized once at creation
    std::uint64_t strikes = 0;
    std::array<bool, 128> key_down{};
    bool pedal = false;
    float sample_rate = 48000.0f;
    PianoTone tone{};
    std::vector<float> scratch_left, scratch_right; // piano_scratch_frames each
};

/// Polyphony clamped to 1..=64; a non-finite rate becomes 48000, otherwise at least 8000.
[[nodiscard]] PianoSynth new_piano_synth(std::size_t polyphony, float sample_rate,
                                         const PianoTone& tone = {});

/// Strikes key min(key, 127); a velocity that rounds to 0 of 127 (or is not finite) is a
/// note-off.
void piano_note(PianoSynth& synth, unsigned key, float detune_cents, float velocity) noexcept;
void piano_note_off(PianoSynth& synth, unsigned key) noexcept;
void piano_set_sustain(PianoSynth& synth, bool down) noexcept;
/// Writes min(left.size(), right.size()) frames.
void render_piano(PianoSynth& synth, std::span<float> left, std::span<float> right) noexcept;
/// Soft: every voice falls to its damper. Hard: every voice fades out within about 3 ms.
void reset_piano(PianoSynth& synth, bool hard) noexcept;

[[nodiscard]] bool piano_voice_active(const PianoVoice& voice) noexcept;

} // namespace synth
