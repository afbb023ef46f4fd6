/*
 * Builds, plays and renders the sound source of one part, held as a variant of piano synth,
 * SoundFont synth, layered drum kit or silence. prepare_instrument chooses the voice from the part
 * role and may add a rack chain; note, pedal, reset and render calls then branch on the voice that
 * is held. Audio runs from the voice through the role gain and the chain, if there is one, into
 * the soft clipper. Each drum layer owns a synth, so mixer gains can act per layer and glide
 * sample by sample. Preparation reports failures as errors, while the calls used during playback
 * are noexcept and return none.
 */
#include "player/stream/instrument.hpp"

#include <algorithm>
#include <cmath>

#include "player/library/packed.hpp"

namespace player {

namespace {

constexpr std::uint32_t min_sample_rate = 16000;
constexpr std::uint32_t max_sample_rate = 192000;
// Below the knee samples pass unchanged; above it the curve has clip_width of room left, so the
// output tops out at 0.82 + 0.16 = 0.98.
constexpr float clip_knee = 0.82f;
constexpr float clip_width = 0.16f;
constexpr std::size_t kit_chunk_frames = 256;
constexpr std::uint8_t drum_channel = 9;

constexpr std::uint16_t piano_polyphony = 24;
constexpr std::uint16_t bass_polyphony = 12;
// Handed to the synth of each layer separately, so a busy hi-hat cannot use up the voices of the
// kick.
constexpr std::uint16_t kit_layer_polyphony = 16;
constexpr std::uint16_t guitar_polyphony = 48;

// Release noises of strings 0..=5; channel 9 is the drums' and is skipped.
constexpr std::array<std::uint8_t, 6> release_noise_channels = {6, 7, 8, 10, 11, 12};

// Level applied to the voice ahead of the chain or, without a chain, inside the clipper. Keys need
// the 1.48 only when the piano synth plays: with a chain their voice renders zeros, which no gain
// would change.
float role_gain(const PreparedInstrument& instrument) noexcept {
    switch (instrument.role) {
    case PartRole::Keys:
        return instrument.chain ? 1.0f : 1.48f;
    case PartRole::Bass:
        return 6.5f;
    case PartRole::Drums:
        return 6.0f;
    case PartRole::Guitar:
        return 1.8f;
    }
    return 1.0f;
}

} // namespace

// Note-on and note-off both take their channel from here, so an off reaches the channel its on
// used. Guitar notes use the lane as channel, which lets two strings hold the same pitch and be
// released independently.
std::uint8_t instrument_note_channel(PartRole role, const ScoreNote& note) noexcept {
    switch (role) {
    case PartRole::Keys:
        return 7;
    case PartRole::Bass:
        return 0;
    case PartRole::Drums:
        return drum_channel;
    case PartRole::Guitar:
        return note.lane;
    }
    return 0;
}

// The bounds check must come first, as a lane of 6 or more would read past the table. Lane 2 gives
// channel 8 and lane 3 gives 10, stepping over the drum channel.
std::optional<std::uint8_t> release_noise_channel(std::uint8_t lane) noexcept {
    if (lane >= release_noise_channels.size())
        return std::nullopt;
    return release_noise_channels[lane];
}

// The clamp before halving keeps the result in 12..=47: velocity 10 gives 12, 60 gives 30 and 120
// gives 47. It can't reach 0, which MIDI treats as a note-off.
std::uint8_t release_noise_velocity(std::uint8_t velocity) noexcept {
    return static_cast<std::uint8_t>(std::clamp<int>(velocity, 24, 94) / 2);
}

namespace {

// Sums the layers into the output, which is cleared first because the mixing below only adds. The
// length comes from left, so right must be at least as long; render_instrument passes equal spans.
void render_kit(DrumKitInstrument& kit, std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = left.size();
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    std::array<float, kit_chunk_frames> scratch_l{};
    std::array<float, kit_chunk_frames> scratch_r{};
    for (std::size_t done = 0; done < n;) {
        // The scratch buffers have a fixed size on the stack, so longer blocks are split: 600
        // frames run as 256, 256 and 88.
        const std::size_t chunk = std::min(kit_chunk_frames, n - done);
        for (KitLayer& layer : kit.layers) {
            synth::render_soundfont_synth(layer.synth, std::span(scratch_l).first(chunk),
                                          std::span(scratch_r).first(chunk));
            for (std::size_t i = 0; i < chunk; ++i) {
                // The gain moves before it is used, so the first sample after a mix change is
                // already one step along. On the last step it is set to the target itself, which
                // drops the rounding error gathered by the repeated additions.
                if (layer.ramp_left > 0) {
                    --layer.ramp_left;
                    layer.gain_l += layer.step_l;
                    layer.gain_r += layer.step_r;
                    if (layer.ramp_left == 0) {
                        layer.gain_l = layer.target_l;
                        layer.gain_r = layer.target_r;
                    }
                }
                left[done + i] += layer.gain_l * scratch_l[i];
                right[done + i] += layer.gain_r * scratch_r[i];
            }
        }
        done += chunk;
    }
}

} // namespace

// Scales by gain and then bends peaks with tanh. The curve meets the straight part at the knee
// with the same value and slope, so there is no corner to hear. A scaled sample of 1.0 becomes
// 0.82 + 0.16 * tanh(1.125), about 0.949, and the sign is kept.
float soft_clip(float x, float gain) noexcept {
    const float y = x * gain;
    const float a = std::fabs(y);
    if (a <= clip_knee)
        return y;
    // NaN fails the knee comparison above and so arrives here along with the infinities. Both
    // become silence instead of spreading to later stages.
    if (!std::isfinite(y))
        return 0.0f;
    return std::copysign(clip_knee + clip_width * std::tanh((a - clip_knee) / clip_width), y);
}

std::array<KitGain, kit_channel_count>
kit_channel_gains(std::span<const Channel, kit_channel_count> channels) noexcept {
    // One soloed channel is enough to drop the channels that are not soloed, so this has to be
    // known before the loop.
    const bool solo =
        std::any_of(channels.begin(), channels.end(), [](const Channel& c) { return c.solo; });
    std::array<KitGain, kit_channel_count> gains{};
    for (std::size_t i = 0; i < kit_channel_count; ++i) {
        const Channel& c = channels[i];
        // Mute wins over solo, and a fader at -60 dB or lower counts as off. A skipped channel
        // keeps its value-initialised entry in gains.
        if (c.mute || c.db < -59 || (solo && !c.solo))
            continue;
        const float a = std::pow(10.0f, static_cast<float>(std::min<int>(c.db, 12)) / 20.0f);
        // Equal-power pan: the squares of the two gains add up to 2 * a * a at every position.
        // Centre gives a on both sides, while pan 100 gives 0 on the left and about 1.414 * a on
        // the right. The clamp keeps both square roots away from negative numbers.
        const float p = static_cast<float>(std::clamp<int>(c.pan, -100, 100)) / 100.0f;
        gains[i] = {a * std::sqrt(1.0f - p), a * std::sqrt(1.0f + p)};
    }
    return gains;
}

// Creates one synth per layer from the shared font. Layer i takes the gain of mixer channel i, so
// the two orders must agree. The first synth that fails abandons the whole kit.
std::expected<DrumKitInstrument, InstrumentError>
new_drum_kit(const std::shared_ptr<const synth::SoundFont>& font, std::uint32_t sample_rate,
             const Sound& sound) {
    const KitMix kit = sound.bypass ? KitMix{} : sound.kit;
    const auto gains = kit_channel_gains(kit.channels);
    DrumKitInstrument drums;
    drums.layers.reserve(kit_layer_count);
    for (std::size_t i = 0; i < kit_layer_count; ++i) {
        auto synth = synth::create_soundfont_synth(font, static_cast<std::int32_t>(sample_rate),
                                                   kit_layer_polyphony);
        if (!synth)
            return std::unexpected(std::move(synth.error()));
        KitLayer layer{std::move(*synth)};
        // Gain and target start equal, so a new kit sounds at its mixed level at once instead of
        // fading in.
        layer.gain_l = layer.target_l = gains[i].left;
        layer.gain_r = layer.target_r = gains[i].right;
        drums.layers.push_back(std::move(layer));
    }
    // Kept so that apply_kit_channel_mix can tell whether a later mix differs from the one in
    // force.
    drums.channels = kit.channels;
    // A 200th of a second, 240 frames at 48000 Hz. The floor of 1 matters because
    // apply_kit_channel_mix divides by this value.
    drums.ramp_frames = std::max<std::uint64_t>(1, sample_rate / 200);
    return drums;
}

// Validates first, then builds the chain, then the voice, whose choice for keys depends on whether
// a chain came out. An early return destroys whatever was built so far, so the caller gets a
// complete instrument or an error.
std::expected<PreparedInstrument, InstrumentError>
prepare_instrument(PartRole role, std::uint32_t sample_rate, const Sound& sound) {
    // Both ends of the rate range are accepted. A sound that does not validate for this role gives
    // the same error as an unsupported rate.
    if (sample_rate < min_sample_rate || sample_rate > max_sample_rate ||
        !validate_sound(sound, role))
        return std::unexpected(InstrumentError("Unsupported audio clock"));

    PreparedInstrument instrument{SilentInstrument{}, nullptr, sample_rate, role};
    // Drums skip the rack; their part of the sound, the kit mix, is applied inside new_drum_kit.
    if (role != PartRole::Drums) {
        const rack::ProgramFamily family = role == PartRole::Keys   ? rack::ProgramFamily::Keys
                                           : role == PartRole::Bass ? rack::ProgramFamily::Bass
                                                                    : rack::ProgramFamily::Guitar;
        const rack::PatchSource patch =
            sound.bypass ? rack::PatchSource{rack::DirectPatch{}} : sound.patch;
        auto chain = rack::prepare_program_chain(family, patch, sample_rate);
        if (!chain)
            return std::unexpected(std::move(chain.error()));
        // Two layers of result: the outer one says whether preparation worked, the inner one
        // whether the patch needs a chain at all. No chain is a valid outcome.
        if (chain->has_value())
            instrument.chain = std::move(**chain);
    }

    switch (role) {
    case PartRole::Keys:
        // With a chain in place the keys voice feeds it nothing but zeros, and
        // trigger_instrument_note does nothing for that voice.
        if (instrument.chain)
            instrument.voice = SilentInstrument{};
        else
            instrument.voice = PianoInstrument{
                synth::new_piano_synth(piano_polyphony, static_cast<float>(sample_rate))};
        break;
    case PartRole::Bass:
    case PartRole::Guitar: {
        const auto bank =
            get_sound_bank(role == PartRole::Bass ? SoundBank::Bass : SoundBank::Guitar);
        if (!bank)
            return std::unexpected(bank.error());
        auto synth = synth::create_soundfont_synth(*bank, static_cast<std::int32_t>(sample_rate),
                                                   role == PartRole::Bass ? bass_polyphony
                                                                          : guitar_polyphony);
        if (!synth)
            return std::unexpected(std::move(synth.error()));
        instrument.voice = SoundFontInstrument{std::move(*synth)};
        break;
    }
    case PartRole::Drums: {
        const auto bank = get_sound_bank(SoundBank::Drums);
        if (!bank)
            return std::unexpected(bank.error());
        auto kit = new_drum_kit(*bank, sample_rate, sound);
        if (!kit)
            return std::unexpected(std::move(kit.error()));
        instrument.voice = std::move(*kit);
        break;
    }
    }
    return instrument;
}

// The groups follow the General MIDI drum map: kicks, snares with side stick and clap, hi-hats,
// toms, rides, then the rest, such as crash 49. The result indexes DrumKitInstrument::layers and
// so also selects the mixer channel.
std::size_t drum_layer_of_key(std::uint8_t key) noexcept {
    switch (key) {
    case 35:
    case 36:
        return 0;
    case 37:
    case 38:
    case 39:
    case 40:
        return 1;
    case 42:
    case 44:
    case 46:
        return 2;
    case 41:
    case 43:
    case 45:
    case 47:
    case 48:
    case 50:
        return 3;
    case 51:
    case 53:
    case 59:
        return 4;
    default:
        return 5;
    }
}

// Routes one note edge to the voice. A silent voice matches no branch, so the call then has no
// effect.
void trigger_instrument_note(PreparedInstrument& instrument, const ScoreNote& note,
                             bool on) noexcept {
    if (auto* piano = std::get_if<PianoInstrument>(&instrument.voice)) {
        if (on)
            synth::piano_note(piano->synth, note.pitch, 0.0f,
                              static_cast<float>(note.velocity) / 127.0f);
        else
            synth::piano_note_off(piano->synth, std::min<unsigned>(note.pitch, 127));
    } else if (auto* kit = std::get_if<DrumKitInstrument>(&instrument.voice)) {
        const std::size_t layer = drum_layer_of_key(note.pitch);
        // Guards against a kit with fewer layers than the key map can name.
        if (layer >= kit->layers.size())
            return;
        // For drums a note-on with velocity 0 is handled as a note-off, the usual MIDI reading.
        const std::uint8_t velocity = on ? note.velocity : 0;
        if (velocity > 0)
            synth::soundfont_note_on(kit->layers[layer].synth, drum_channel, note.take, note.pitch,
                                     velocity);
        else
            kit->layers[layer].synth.note_off(drum_channel, note.pitch);
    } else if (auto* font = std::get_if<SoundFontInstrument>(&instrument.voice)) {
        const std::uint8_t channel = instrument_note_channel(instrument.role, note);
        if (on) {
            synth::soundfont_note_on(font->synth, channel, note.take, note.pitch, note.velocity);
            return;
        }
        font->synth.note_off(channel, note.pitch);
        // Strings beyond the six-entry table have no release-noise channel.
        const auto noise_channel = release_noise_channel(note.lane);
        // The noise is a separate note on its own channel, so the note-off just sent does not cut
        // it. It sounds only if the note carries a lift value, which is passed where the main note
        // passes its take. Bass notes take this path as well.
        if (note.lift && noise_channel)
            synth::soundfont_note_on(font->synth, *noise_channel, *note.lift, note.pitch,
                                     release_noise_velocity(note.velocity));
    }
}

// Voice and chain run one after the other, so their delays add up. Piano and silent voices
// contribute 0. The offline render drops this many leading frames to keep notes on time.
std::uint32_t instrument_latency(const PreparedInstrument& instrument) noexcept {
    const std::uint32_t chain =
        instrument.chain ? rack::prepared_chain_latency(*instrument.chain) : 0;
    const bool soundfont = std::holds_alternative<SoundFontInstrument>(instrument.voice) ||
                           std::holds_alternative<DrumKitInstrument>(instrument.voice);
    const std::uint32_t voice =
        soundfont ? synth::soundfont_latency(static_cast<std::int32_t>(instrument.sample_rate)) : 0;
    return chain + voice;
}

// Renders the frames both spans share, then applies gain, chain and clipper in place. The clipper
// comes last so that peaks raised by the chain are also held below its ceiling.
void render_instrument(PreparedInstrument& instrument, std::span<float> left,
                       std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    const auto l = left.first(n);
    const auto r = right.first(n);
    float g = role_gain(instrument);

    if (auto* piano = std::get_if<PianoInstrument>(&instrument.voice)) {
        synth::render_piano(piano->synth, l, r);
    } else if (auto* kit = std::get_if<DrumKitInstrument>(&instrument.voice)) {
        render_kit(*kit, l, r);
    } else if (auto* font = std::get_if<SoundFontInstrument>(&instrument.voice)) {
        synth::render_soundfont_synth(font->synth, l, r);
    } else {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
    }

    if (instrument.chain) {
        for (float& x : l)
            x *= g;
        for (float& x : r)
            x *= g;
        rack::process_prepared_chain(*instrument.chain, l, r);
        // The role gain has already been applied ahead of the chain; leaving g as it was would
        // apply it a second time in soft_clip.
        g = 1.0f;
    }
    for (float& x : l)
        x = soft_clip(x, g);
    for (float& x : r)
        x = soft_clip(x, g);
    // If the spans differ in length, the surplus is silenced rather than left with old data: with
    // 128 left and 100 right frames, the last 28 on the left become 0.
    std::fill(left.begin() + static_cast<std::ptrdiff_t>(n), left.end(), 0.0f);
    std::fill(right.begin() + static_cast<std::ptrdiff_t>(n), right.end(), 0.0f);
}

// A soft reset leaves the chain and any running gain ramps alone. A hard one also resets the chain
// and jumps each kit layer to its target gain, so no leftover glide is heard afterwards.
void reset_instrument(PreparedInstrument& instrument, bool hard) noexcept {
    if (hard && instrument.chain)
        rack::reset_prepared_chain(*instrument.chain);
    if (auto* piano = std::get_if<PianoInstrument>(&instrument.voice)) {
        synth::reset_piano(piano->synth, hard);
    } else if (auto* kit = std::get_if<DrumKitInstrument>(&instrument.voice)) {
        for (KitLayer& layer : kit->layers) {
            synth::soundfont_notes_off(layer.synth, hard);
            if (hard) {
                layer.ramp_left = 0;
                layer.gain_l = layer.target_l;
                layer.gain_r = layer.target_r;
            }
        }
    } else if (auto* font = std::get_if<SoundFontInstrument>(&instrument.voice)) {
        synth::soundfont_notes_off(font->synth, hard);
    }
}

// The other voices ignore the pedal, so callers need not check the role first.
void set_instrument_pedal(PreparedInstrument& instrument, bool down) noexcept {
    if (auto* piano = std::get_if<PianoInstrument>(&instrument.voice))
        synth::piano_set_sustain(piano->synth, down);
}

} // namespace player
