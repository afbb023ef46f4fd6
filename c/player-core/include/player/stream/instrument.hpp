#pragma once
// An instrument ready for the audio thread: its voice, an optional rack chain, its rate and
// role. Prepared (and later freed) on the control side, where every voice, bank and chain is
// allocated; played, rendered and reset on the audio thread without allocating or locking.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "player/library/packed.hpp"
#include "player/model/document.hpp"
#include "player/model/role.hpp"
#include "player/parts/score.hpp"
#include "rack/bass/program_chain.hpp"
#include "synth/piano.hpp"
#include "synth/soundfont.hpp"

namespace player {

/// The modelled piano.
struct PianoInstrument {
    synth::PianoSynth synth;
};

/// Keys played through a rack chain: the chain makes the sound, the voice stays silent.
struct SilentInstrument {};

/// One drum-kit channel: its own synthesizer and the gains it is mixed with.
struct KitLayer {
    synth::SoundFontSynth synth;
    float gain_l = 1.0f, gain_r = 1.0f;     // applied now
    float target_l = 1.0f, target_r = 1.0f; // being ramped to
    float step_l = 0.0f, step_r = 0.0f;     // added per frame while a ramp runs
    std::uint64_t ramp_left = 0;            // frames left in the ramp; 0: none
};

inline constexpr std::size_t kit_layer_count = 6;

/// Six layers in kit-channel order: kick, snare, hi-hat, toms, ride, crash and the rest.
struct DrumKitInstrument {
    std::vector<KitLayer> layers; // exactly kit_layer_count, made once at preparation
    std::array<Channel, kit_channel_count> channels{}; // the mix the layer gains came from
    std::uint64_t ramp_frames = 1;                     // length of a gain change, frames
};

/// One SoundFont synthesizer for the bass or the guitar.
struct SoundFontInstrument {
    synth::SoundFontSynth synth;
};

using InstrumentVoice =
    std::variant<PianoInstrument, SilentInstrument, DrumKitInstrument, SoundFontInstrument>;

struct PreparedInstrument {
    InstrumentVoice voice;
    std::unique_ptr<rack::PreparedChain> chain; // the take's program, when it has one
    std::uint32_t sample_rate = 48000;          // Hz
    PartRole role = PartRole::Bass;
};

struct KitGain {
    float left = 0.0f;
    float right = 0.0f;
    friend bool operator==(const KitGain&, const KitGain&) = default;
};

/// The (left, right) gains of the six kit channels: solo, mute and -60 dB silence a channel;
/// otherwise dB (at most 12) and an equal-power pan.
[[nodiscard]] std::array<KitGain, kit_channel_count>
kit_channel_gains(std::span<const Channel, kit_channel_count> channels) noexcept;

/// Why an instrument cannot be prepared or handed over: a text of its own, or the rack's, the
/// bank's or the synthesizer's error.
using InstrumentError = base::Cause<rack::ProgramChainError, BankError, synth::AudioError>;

/// A drum kit over a drums font: six synthesizers of 16 voices, mixed by the sound's kit mix (a
/// bypassed sound plays every layer at 0 dB, centred). Fails with the synthesizer's error.
[[nodiscard]] std::expected<DrumKitInstrument, InstrumentError>
new_drum_kit(const std::shared_ptr<const synth::SoundFont>& font, std::uint32_t sample_rate,
             const Sound& sound);

/// Control side: the playback or audition instrument of a role and sound at a rate. Fails with
/// "Unsupported audio clock", the rack's, the bank's or the synthesizer's error.
[[nodiscard]] std::expected<PreparedInstrument, InstrumentError>
prepare_instrument(PartRole role, std::uint32_t sample_rate, const Sound& sound);

/// The MIDI channel of a note on a single SoundFont synthesizer: keys 7, bass 0, drums 9,
/// guitar its string.
[[nodiscard]] std::uint8_t instrument_note_channel(PartRole role, const ScoreNote& note) noexcept;

/// The channel of a string's release noise (9, the drums', is skipped); none past string 5.
[[nodiscard]] std::optional<std::uint8_t> release_noise_channel(std::uint8_t lane) noexcept;

/// The release noise's velocity: the note's, held to 24..=94, halved.
[[nodiscard]] std::uint8_t release_noise_velocity(std::uint8_t velocity) noexcept;

/// The kit layer a drum key plays on.
[[nodiscard]] std::size_t drum_layer_of_key(std::uint8_t key) noexcept;

/// Audio thread: starts (`on`) or stops one note; a stopped note with a lift also plays its
/// release noise on a single SoundFont synthesizer.
void trigger_instrument_note(PreparedInstrument& instrument, const ScoreNote& note,
                             bool on) noexcept;

/// The frames by which the instrument delays its sound: its rack's delay and its SoundFont
/// synthesizer's own (0 for the piano and below 65.5 kHz).
[[nodiscard]] std::uint32_t instrument_latency(const PreparedInstrument& instrument) noexcept;

/// Audio thread: the next min(left, right) frames through role gain, chain and soft clipper;
/// the rest of the longer buffer becomes 0.
void render_instrument(PreparedInstrument& instrument, std::span<float> left,
                       std::span<float> right) noexcept;

/// Audio thread. Hard: every voice stops at once, the chain is cleared and kit ramps end.
/// Soft: every voice enters its release.
void reset_instrument(PreparedInstrument& instrument, bool hard) noexcept;

/// x x gain, bent above 0.82 towards at most 0.98; a non-finite product gives 0.
[[nodiscard]] float soft_clip(float x, float gain) noexcept;

/// Audio thread: the piano's sustain pedal; other voices ignore it.
void set_instrument_pedal(PreparedInstrument& instrument, bool down) noexcept;

} // namespace player
