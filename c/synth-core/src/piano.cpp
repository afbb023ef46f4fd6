/*
 * Turns key, pedal and velocity events into stereo sound by additive synthesis. A strike picks a
 * voice and computes up front what its key, velocity and tone imply: rotators, decay multipliers,
 * filter coefficients and starting amplitudes. Rendering then only multiplies and adds these per
 * sample for each partial, and a voice returns itself to idle once it is inaudible. Note-off,
 * pedal and reset make no sound; they change flags that the next rendered frame reads. The synth
 * must come from new_piano_synth, since note handling relies on at least one voice and rendering
 * on the sized scratch buffers.
 */
#include "synth/piano.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// The finiteness test has to come before the clamp, because std::clamp would pass a NaN through.
float tone_value(float value, float fallback, float low, float high) {
    return std::clamp(std::isfinite(value) ? value : fallback, low, high);
}

// A per-sample multiplier that falls by 100 dB in t seconds.
float decay(float t, float sample_rate) {
    // exp(-11.512925) is 1e-5, which is -100 dB. The 1 ms floor keeps the divisor above zero.
    return std::exp(-11.512925f / (std::max(t, 0.001f) * sample_rate));
}

void clear_modal(ModalVoice& v) {
    // Everything a strike sets goes; the rate-dependent noise filter and the strike counter
    // (which only varies the noise) stay.
    ModalVoice fresh;
    fresh.sample_rate = v.sample_rate;
    fresh.tone = v.tone;
    fresh.c420 = v.c420;
    fresh.c75 = v.c75;
    fresh.noise_state = v.noise_state;
    fresh.strike_count = v.strike_count;
    v = fresh;
}

// The stamp stays, so choose_voice can still order idle voices by their last strike.
void make_idle(PianoVoice& voice) {
    clear_modal(voice.modal);
    voice.fading = false;
    voice.fade = 1.0f;
    voice.held = false;
}

void strike(ModalVoice& v, std::uint8_t k, float c, float velocity) {
    // 1. Velocity.
    if (!std::isfinite(velocity))
        velocity = 0.0f;
    const float vel = std::clamp(velocity, 0.0f, 1.0f);
    const float g = vel * vel;
    // A silent strike only releases what is sounding and leaves the voice's pitch and tone
    // untouched.
    if (g == 0.0f) {
        if (v.active)
            v.released = true;
        return;
    }
    // 2. A fresh string group starts from rest; a sounding one keeps ringing.
    if (!v.active) {
        // Each phasor starts at angle 0, where its sine is 0, so a new note begins without a step.
        for (std::size_t i = 0; i < piano_partial_count; ++i) {
            v.z1_re[i] = v.z2_re[i] = 1.0;
            v.z1_im[i] = v.z2_im[i] = 0.0;
            v.a1[i] = v.a2[i] = v.y[i] = 0.0f;
        }
        v.out_left = v.out_right = 0.0f;
    }
    // 3.
    const float sr = v.sample_rate;
    const PianoTone& tone = v.tone;
    v.key = k;
    v.detune = std::isfinite(c) ? std::clamp(c, -1200.0f, 1200.0f) : 0.0f;
    v.velocity = vel;
    v.g = g;
    v.active = true;
    v.released = false;
    // 4. Pitch.
    float p = tone.tuning_cents / 100.0f + v.detune / 100.0f + static_cast<float>(k);
    if (!std::isfinite(p))
        p = 69.0f;
    // One semitone is 1/12 octave from key 69 at 440 Hz: key 57 without detune gives 440 * 2^-1 =
    // 220 Hz.
    const double f0 =
        440.0 * std::exp2(static_cast<double>(std::clamp(p, -150.0f, 150.0f) - 69.0f) / 12.0);
    // 5. Inharmonicity: stiffer, shorter strings stretch their overtones more.
    const float kn = std::min(static_cast<float>(k) / 127.0f, 1.0f);
    // The stretch grows with the square of the partial number. For key 127 the coefficient is
    // about 5.0e-4, so partial 20 would sit at sqrt(1 + 0.0005 * 400), about 1.096 times its
    // harmonic place; for key 0 it is only about 1.008 times.
    const double inharmonicity = 4.2e-5 + 4.6e-4 * std::pow(static_cast<double>(kn), 2.2);
    // 6. Stereo: low keys lean left, high keys right.
    const float u = ((static_cast<float>(k) - 62.0f) / 64.0f) * 0.36f * tone.spread;
    // The squares of the two gains add up to 2, so panning keeps the power constant. Key 62 gives
    // 1 on both sides; key 127 at full spread has u near 0.366 and gives about 0.80 left and 1.17
    // right.
    v.gain_left = std::sqrt(std::max(1.0f - u, 0.1f));
    v.gain_right = std::sqrt(std::max(1.0f + u, 0.1f));
    // 7. Output low-pass.
    const float fc =
        std::min((0.55f * vel + 0.45f) * tone.brightness * 9200.0f + 3400.0f, 0.42f * sr);
    // One-pole coefficient. The cutoff peaks at 12600 Hz, and the 0.42 * sr cap takes over at low
    // rates: at 8000 Hz it is 3360, below even the 3400 base.
    v.lowpass_coef = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * fc / sr);
    // 8. Decay bases.
    const float s = tone.sustain * 1.18f + 0.45f;
    // The first set dies sooner than the second, which gives a quick early drop followed by a long
    // tail. With the default sustain, s is about 1.25, so key 0 gets roughly 1.6 s and 11.5 s for
    // a 100 dB fall.
    const float t1 = (0.45f * s + 0.65f) * std::max(1.35f - 0.85f * kn, 0.28f);
    const float t2 = std::max(9.2f - 6.3f * kn, 1.4f) * s;
    const float q = 1.3f - 0.42f * kn;
    const float b = 0.28f * kn;
    // 9. Partials.
    const double limit = 0.45 * static_cast<double>(sr);
    std::size_t partials = 0;
    bool off = false;
    for (std::size_t i = 0; i < piano_partial_count; ++i) {
        const double m = static_cast<double>(i + 1);
        const float mf = static_cast<float>(i + 1);
        const double fm = f0 * m * std::sqrt(1.0 + inharmonicity * m * m);
        // Frequencies rise with the partial number, so the first one at or over the limit ends the
        // series and the sounding partials form an unbroken run from index 0. The negated
        // comparison also turns away a NaN.
        if (off || !(fm < limit)) {
            off = true;
            v.r1_re[i] = v.r2_re[i] = 1.0;
            v.r1_im[i] = v.r2_im[i] = 0.0;
            v.a1[i] = v.a2[i] = v.y[i] = 0.0f;
            continue;
        }
        ++partials;
        const float dm = (0.032f * mf + 0.24f + b) * tone.spread;
        auto cents = [](float x) {
            return std::isfinite(x) ? std::clamp(x, -9600.0f, 9600.0f) : 0.0f;
        };
        // The first set goes flat by dm cents and the second sharp by 1.15 * dm, so the two beat
        // slowly against each other. Key 0, partial 20 at full spread gives 0.88 cents down and
        // about 1.01 up. Zero spread makes the sets coincide.
        const double f1 = fm * std::exp2(static_cast<double>(cents(-dm)) / 1200.0);
        const double f2 = fm * std::exp2(static_cast<double>(cents(1.15f * dm)) / 1200.0);
        const double w1 = two_pi * f1 / static_cast<double>(sr);
        const double w2 = two_pi * f2 / static_cast<double>(sr);
        v.r1_re[i] = std::cos(w1);
        v.r1_im[i] = std::sin(w1);
        v.r2_re[i] = std::cos(w2);
        v.r2_im[i] = std::sin(w2);
        // Higher partials decay faster: for partial 20 the first time is divided by about 7.7 and
        // the second by about 4.
        v.d1[i] = decay(t1 / std::max(std::pow(mf, 0.68f), 1.0f), sr);
        v.d2[i] = decay(t2 / std::max(std::pow(mf, 0.46f), 1.0f), sr);
        v.d_release[i] = decay(tone.damper_ms / 1000.0f * q / (0.06f * (mf - 1.0f) + 1.0f), sr);
    }
    // This can be 0: at 8000 Hz the limit is 3600 Hz, so key 127, near 12544 Hz, sounds as the
    // noise thump alone.
    v.partials = partials;
    // 10. Hammer hardness and attack.
    const float h = std::clamp(tone.hardness * 0.52f + 0.48f * vel, 0.0f, 1.0f);
    const float tau = std::clamp(0.0034f - 0.0026f * h, 0.00065f, 0.004f);
    // A harder hammer gives a quicker attack: tau runs from 3.4 ms at h = 0 down to 0.8 ms at h =
    // 1.
    v.attack_coef = 1.0f - std::exp(-1.0f / (tau * sr));
    // 11. Excitation: the strike adds energy to what still rings, up to each partial's cap.
    const float power = std::clamp((0.58f * vel + 0.42f) * tone.brightness, 0.0f, 1.0f);
    // Sets how far the excitation reaches up the series. At zero power the width is 3.2 and
    // partial 20 is damped to about 1e-8; at the 15.7 maximum it keeps about 0.47.
    const float width = std::max((0.55f * h + 0.45f) * 12.5f * power + 3.2f, 2.0f);
    // Acts as the striking point along the string: partials with a node near it are excited less.
    // For key 0 that point is about 1/7.6, so partial 8 gets a factor near 0.37 while partial 4
    // gets nearly 1.
    const float x = 0.13157895f - 0.026f * kn;
    // Harder strikes put a larger share, up to 0.66, into the fast-decaying set, so loud notes
    // drop more at first.
    const float q1 = 0.5f + 0.16f * vel;
    const float q2 = 1.0f - q1;
    const float rolloff = 1.48f - 0.52f * power;
    const float f0f = static_cast<float>(f0);
    for (std::size_t i = 0; i < partials; ++i) {
        const float mf = static_cast<float>(i + 1);
        float boost = 1.0f;
        if (i == 0 && f0f < 135.0f)
            boost = 0.56f + 0.44f * f0f / 135.0f;
        else if ((i == 1 || i == 2) && f0f < 185.0f)
            boost = 1.18f;
        const float r = (mf - 1.0f) / width;
        const float em = (0.24f + 0.76f * std::abs(std::sin(mf * std::numbers::pi_v<float> * x))) *
                         g * std::exp(-0.52f * (r * r)) * boost / std::pow(mf, rolloff);
        const float m102 = std::pow(mf, 1.02f);
        const float cap1 = 0.884f / m102;
        const float cap2 = 0.676f / m102;
        // Adding to the remaining amplitude lets a repeated strike build on the ringing string,
        // while the cap stops fast repeats from growing without bound: 0.7 left plus 0.3 new on
        // partial 1 gives 0.884, not 1.0.
        const float s1 = v.a1[i] + q1 * em;
        const float s2 = v.a2[i] + q2 * em;
        v.a1[i] = std::isnan(s1) ? cap1 : std::min(s1, cap1);
        v.a2[i] = std::isnan(s2) ? cap2 : std::min(s2, cap2);
    }
    // 12. Noise thump, seeded by key and strike so repeated notes differ.
    v.strike_count += 1;
    // Unsigned arithmetic wraps here by design. The strike count belongs to the voice and outlives
    // clear_modal, so a reused voice does not fall back to an earlier seed.
    v.noise_state = (static_cast<std::uint32_t>(k) * 0x85EBCA6Bu) ^ (v.strike_count * 0xC2B2AE35u) ^
                    0x9E3779B9u;
    v.noise_position = 0;
    const double frames = std::round(((1.0f - h) * 0.0045f + 0.0085f) * sr);
    // Converting an out-of-range value to an integer is undefined, hence the test before the cast.
    // The minimum of 1 keeps the window's division by noise_length valid. At 48 kHz the length
    // runs from 624 frames at h = 0 to 408 at h = 1.
    v.noise_length =
        frames >= 4294967295.0 ? 4294967295u : std::max(static_cast<std::uint32_t>(frames), 1u);
    v.noise_low1 = v.noise_low2 = v.noise_high = 0.0f;
}

// One frame of an active voice; false when it has just fallen silent (and became idle).
bool modal_frame(ModalVoice& v, float& out_left, float& out_right) {
    double left = 0.0, right = 0.0;
    float peak = 0.0f;
    for (std::size_t i = 0; i < v.partials; ++i) {
        // Release replaces both decay rates with the damper's single rate, starting from the
        // current amplitudes, so there is no jump when the key is let go.
        if (v.released) {
            v.a1[i] *= v.d_release[i];
            v.a2[i] *= v.d_release[i];
        } else {
            v.a1[i] *= v.d1[i];
            v.a2[i] *= v.d2[i];
        }
        // Strikes change a1 and a2 at once; the smoothed copy is what sounds, which turns that
        // jump into the hammer's attack.
        v.y[i] += (v.a1[i] + v.a2[i] - v.y[i]) * v.attack_coef;
        const double y = static_cast<double>(v.y[i]);
        // The imaginary parts are the sines. Mirrored 0.64/0.36 weights put the detuned sets
        // partly on opposite sides, so their beating moves across the stereo image.
        left += (0.64 * v.z1_im[i] + 0.36 * v.z2_im[i]) * y;
        right += (0.36 * v.z1_im[i] + 0.64 * v.z2_im[i]) * y;
        // Rotation with renormalisation instead of a sine per sample.
        const double a_re = v.z1_re[i] * v.r1_re[i] - v.z1_im[i] * v.r1_im[i];
        const double a_im = v.z1_re[i] * v.r1_im[i] + v.z1_im[i] * v.r1_re[i];
        // One Newton step towards 1/sqrt(n) for n near 1. A squared length of 1.0002 gives the
        // factor 0.9999 and brings it back to almost exactly 1; without it rounding errors would
        // pile up over a long note.
        const double n1 = (3.0 - (a_re * a_re + a_im * a_im)) / 2.0;
        v.z1_re[i] = a_re * n1;
        v.z1_im[i] = a_im * n1;
        const double b_re = v.z2_re[i] * v.r2_re[i] - v.z2_im[i] * v.r2_im[i];
        const double b_im = v.z2_re[i] * v.r2_im[i] + v.z2_im[i] * v.r2_re[i];
        const double n2 = (3.0 - (b_re * b_re + b_im * b_im)) / 2.0;
        v.z2_re[i] = b_re * n2;
        v.z2_im[i] = b_im * n2;
        peak = std::max({peak, std::abs(v.a1[i] + v.a2[i]), std::abs(v.y[i])});
    }
    float thump = 0.0f;
    if (v.noise_position < v.noise_length) {
        v.noise_state = v.noise_state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly and map 0..16777215 onto -1..1.
        const float w = static_cast<float>(v.noise_state >> 8) / 8388607.5f - 1.0f;
        v.noise_low1 += (w - v.noise_low1) * v.c420;
        v.noise_low2 += (v.noise_low1 - v.noise_low2) * v.c420;
        // Subtracting this slower follower from the twice-smoothed noise leaves a band of roughly
        // 75 to 420 Hz.
        v.noise_high += (v.noise_low2 - v.noise_high) * v.c75;
        const float phase = (static_cast<float>(v.noise_position) + 0.5f) /
                            static_cast<float>(v.noise_length) * std::numbers::pi_v<float>;
        // The window rises from near zero and returns there, so the burst has no clicks at its
        // ends. The max guards pow, which gives NaN for a negative base with a fractional
        // exponent.
        const float window = std::pow(std::max(std::sin(phase), 0.0f), 1.6f);
        thump = (0.14f + 0.16f * v.tone.hardness) * window * (v.noise_low2 - v.noise_high) * v.g;
        v.noise_position += 1;
    }
    v.out_left += (static_cast<float>(left) - v.out_left) * v.lowpass_coef;
    v.out_right += (static_cast<float>(right) - v.out_right) * v.lowpass_coef;
    // A voice ends only when the partials, the noise and both filter states are all finished; 1e-5
    // is -100 dB. Testing the filters too avoids cutting off their tail.
    if (peak >= 1e-5f || v.noise_position < v.noise_length || std::abs(v.out_left) >= 1e-5f ||
        std::abs(v.out_right) >= 1e-5f) {
        // The thump joins after the low-pass, so the brightness cutoff does not dull it.
        out_left = (0.58f * v.out_left + thump) * v.gain_left;
        out_right = (0.58f * v.out_right + thump) * v.gain_right;
        return true;
    }
    clear_modal(v);
    out_left = out_right = 0.0f;
    return false;
}

// Lets the dampers fall on a key's held voices. Callers must first check that neither the key nor
// the pedal still holds the note.
void release_key(PianoSynth& synth, std::uint8_t k) {
    for (PianoVoice& voice : synth.voices) {
        if (voice.modal.active && voice.key == k && !voice.fading && !voice.modal.released &&
            voice.held) {
            voice.held = false;
            voice.modal.released = true;
        }
    }
}

// Returns the index of the voice to strike. With at least one voice an index is always found,
// because each voice is either idle or active.
std::size_t choose_voice(const PianoSynth& synth, std::uint8_t k) {
    const std::size_t n = synth.voices.size();
    auto oldest = [&](auto&& eligible) {
        // n stands for "none found". Equal stamps go to the lowest index, so the first note of a
        // new synth takes voice 0.
        std::size_t best = n;
        for (std::size_t i = 0; i < n; ++i)
            if (eligible(synth.voices[i]) &&
                (best == n || synth.voices[i].stamp < synth.voices[best].stamp))
                best = i;
        return best;
    };
    // 1. The newest voice already sounding this key.
    std::size_t best = n;
    for (std::size_t i = 0; i < n; ++i) {
        const PianoVoice& v = synth.voices[i];
        if (v.modal.active && v.key == k && (best == n || v.stamp > synth.voices[best].stamp))
            best = i;
    }
    if (best != n)
        return best;
    // 2. The idle voice unused longest.
    best = oldest([](const PianoVoice& v) { return !v.modal.active; });
    if (best != n)
        return best;
    // 3. The oldest voice already dying away.
    best = oldest(
        [](const PianoVoice& v) { return v.modal.active && (v.modal.released || v.fading); });
    if (best != n)
        return best;
    // 4. The oldest voice of all.
    return oldest([](const PianoVoice& v) { return v.modal.active; });
}

} // namespace

PianoTone normalise_piano_tone(const PianoTone& t) noexcept {
    const PianoTone d;
    return {
        .brightness = tone_value(t.brightness, d.brightness, 0.0f, 1.0f),
        .hardness = tone_value(t.hardness, d.hardness, 0.0f, 1.0f),
        .sustain = tone_value(t.sustain, d.sustain, 0.0f, 1.0f),
        .spread = tone_value(t.spread, d.spread, 0.0f, 1.0f),
        .damper_ms = tone_value(t.damper_ms, d.damper_ms, 20.0f, 5000.0f),
        .tuning_cents = tone_value(t.tuning_cents, d.tuning_cents, -100.0f, 100.0f),
        .level = tone_value(t.level, d.level, 0.0f, 4.0f),
    };
}

bool piano_voice_active(const PianoVoice& voice) noexcept {
    return voice.modal.active;
}

PianoSynth new_piano_synth(std::size_t polyphony, float sample_rate, const PianoTone& tone) {
    PianoSynth synth;
    synth.sample_rate = std::isfinite(sample_rate) ? std::max(sample_rate, 8000.0f) : 48000.0f;
    synth.tone = normalise_piano_tone(tone);
    const float sr = synth.sample_rate;
    PianoVoice prototype;
    // exp(-6.9077554) is 0.001. At 48 kHz the fade spans 144 frames, each multiplied by about
    // 0.953.
    prototype.fade_step = std::exp(-6.9077554f / (std::max(sr, 8000.0f) * 0.003f));
    prototype.modal.sample_rate = sr;
    prototype.modal.tone = synth.tone;
    prototype.modal.c420 = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * 420.0f / sr);
    prototype.modal.c75 = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * 75.0f / sr);
    prototype.modal.noise_state = 1;
    prototype.modal.key = 60;
    // At least one voice must exist, since piano_note indexes the result of choose_voice
    // unchecked. A request for 0 gives 1 and one for 100 gives 64.
    synth.voices.assign(std::clamp<std::size_t>(polyphony, 1, piano_max_polyphony), prototype);
    synth.scratch_left.assign(piano_scratch_frames, 0.0f);
    synth.scratch_right.assign(piano_scratch_frames, 0.0f);
    return synth;
}

void piano_note(PianoSynth& synth, unsigned key, float detune_cents, float velocity) noexcept {
    const auto k = static_cast<std::uint8_t>(std::min(key, 127u));
    const float clamped = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
    // Rounds as a 7-bit velocity would: 0.003 * 127 = 0.38 counts as note-off, 0.004 * 127 = 0.51
    // strikes. The strike itself uses the unrounded value.
    if (std::round(clamped * 127.0f) == 0.0f) {
        piano_note_off(synth, k);
        return;
    }
    synth.key_down[k] = true;
    // A voice taken while still sounding is not cleared, so its phases and amplitudes carry on
    // into the new note.
    PianoVoice& voice = synth.voices[choose_voice(synth, k)];
    synth.strikes += 1;
    voice.stamp = synth.strikes;
    voice.key = k;
    voice.held = true;
    // A voice in a hard stop must start from rest with its fade back at 1, or the new note would
    // be faded out too. make_idle clears held, so it is set again.
    if (voice.fading) {
        make_idle(voice);
        voice.held = true;
    }
    strike(voice.modal, k, detune_cents, velocity);
}

void piano_note_off(PianoSynth& synth, unsigned key) noexcept {
    const auto k = static_cast<std::uint8_t>(std::min(key, 127u));
    if (!synth.key_down[k])
        return;
    // Cleared even while the pedal is down; the voice stays held, and lifting the pedal uses this
    // flag to find the keys to release.
    synth.key_down[k] = false;
    if (!synth.pedal)
        release_key(synth, k);
}

void piano_set_sustain(PianoSynth& synth, bool down) noexcept {
    if (synth.pedal == down)
        return;
    synth.pedal = down;
    // Keys still pressed keep sounding when the pedal lifts; only those already let go are damped.
    if (!down)
        for (std::size_t k = 0; k < synth.key_down.size(); ++k)
            if (!synth.key_down[k])
                release_key(synth, static_cast<std::uint8_t>(k));
}

void render_piano(PianoSynth& synth, std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    const float level = synth.tone.level;
    // Works in blocks that fit the scratch buffers: 600 frames run as 256, 256 and 88. Voice and
    // fade state carries over from one block to the next.
    for (std::size_t start = 0; start < n; start += piano_scratch_frames) {
        const std::size_t len = std::min(piano_scratch_frames, n - start);
        float* sl = synth.scratch_left.data();
        float* sr = synth.scratch_right.data();
        std::fill(sl, sl + len, 0.0f);
        std::fill(sr, sr + len, 0.0f);
        for (PianoVoice& voice : synth.voices) {
            for (std::size_t i = 0; i < len && voice.modal.active; ++i) {
                float l = 0.0f, r = 0.0f;
                if (!modal_frame(voice.modal, l, r)) {
                    // modal_frame has already cleared the modal part; this also resets the fade
                    // and the held flag around it.
                    make_idle(voice);
                    break;
                }
                if (voice.fading) {
                    l *= voice.fade;
                    r *= voice.fade;
                    voice.fade *= voice.fade_step;
                    // With fade_step as set at creation, this is reached about 3 ms after the stop
                    // began.
                    if (voice.fade < 0.001f) {
                        // This frame still sounds at its faded level; the voice ends after it.
                        sl[i] += l;
                        sr[i] += r;
                        make_idle(voice);
                        break;
                    }
                }
                sl[i] += l;
                sr[i] += r;
            }
        }
        for (std::size_t i = 0; i < len; ++i) {
            // Overwrites the output rather than adding to it, so the caller's buffers need no
            // clearing. Frames beyond the shorter span are left as they were.
            left[start + i] = sl[i] * level;
            right[start + i] = sr[i] * level;
        }
    }
}

void reset_piano(PianoSynth& synth, bool hard) noexcept {
    if (synth.pedal)
        piano_set_sustain(synth, false);
    // With all keys marked up, a late note-off for a key pressed before the reset does nothing.
    synth.key_down.fill(false);
    synth.pedal = false;
    for (PianoVoice& voice : synth.voices) {
        voice.held = false;
        if (!voice.modal.active)
            continue;
        // Only flags are set here; the fade itself happens in later render calls. A soft reset
        // leaves a voice already in a hard stop to finish its fade.
        if (hard)
            voice.fading = true;
        else if (!voice.fading)
            voice.modal.released = true;
    }
}

} // namespace synth
