#pragma once
// SoundFont 2 banks: the checks an image passes before the synthesizer parses it, the shared
// parsed font, and the synthesizer instances that prepared instruments play.
//
// The synthesizer engine cannot share one parsed font between instances, so the shared font is
// the validated image itself with its preset list; each instance loads it from memory. Loading
// runs on preparation threads; note and render calls run on the audio thread and neither lock
// nor allocate.
//
// The engine renders in fixed 64-frame blocks: a note starts at the next block boundary with a
// silent first frame, so it sounds up to 64 frames after its call.
//
// The engine takes rates up to 96 kHz. Above that a synthesizer runs its engine at half the
// rate and brings the output up with a half-band interpolator: its notes then fall on the
// engine's 64-frame grid at the half rate (128 output frames), and the interpolator's impulse
// response centres them 12.5 engine frames later still.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

struct _fluid_synth_t;
struct _fluid_hashtable_t;

namespace synth {

/// The synthesizer library's error record.
struct AudioError {
    struct IoError {
        std::string text;
        friend bool operator==(const IoError&, const IoError&) = default;
    };
    struct DecodeError {
        std::string text;
        friend bool operator==(const DecodeError&, const DecodeError&) = default;
    };
    struct EncodeError {
        std::string text;
        friend bool operator==(const EncodeError&, const EncodeError&) = default;
    };
    struct UnsupportedSampleRate {
        std::uint32_t rate;
        friend bool operator==(const UnsupportedSampleRate&,
                               const UnsupportedSampleRate&) = default;
    };
    struct InvalidInput {
        std::string text;
        friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
    };
    struct AllocationFailed {
        std::string context; // what was being allocated
        std::uint64_t requested_bytes;
        friend bool operator==(const AllocationFailed&, const AllocationFailed&) = default;
    };
    struct BackendUnavailable {
        std::string text;
        friend bool operator==(const BackendUnavailable&, const BackendUnavailable&) = default;
    };
    std::variant<IoError, DecodeError, EncodeError, UnsupportedSampleRate, InvalidInput,
                 AllocationFailed, BackendUnavailable>
        kind;

    [[nodiscard]] std::string message() const;
    [[nodiscard]] std::string debug_text() const;
    friend bool operator==(const AudioError&, const AudioError&) = default;
};

/// The display text (also AudioError::message()).
[[nodiscard]] std::string fmt_audio_error(const AudioError& error);

inline constexpr std::size_t max_soundfont_bytes = 67'108'864;

struct PresetId {
    int bank;
    int number;
    friend bool operator==(const PresetId&, const PresetId&) = default;
};

/// A validated SF2 image and the presets it holds; immutable, shared by every synthesizer.
struct SoundFont {
    std::vector<std::uint8_t> image;
    std::vector<PresetId> presets;

    [[nodiscard]] bool has_preset(int bank, int number) const noexcept;
};

/// Checks the RIFF frame, parses the image and keeps a copy of it with its preset list.
[[nodiscard]] std::expected<std::shared_ptr<const SoundFont>, AudioError>
validate_soundfont_bank(std::span<const std::uint8_t> image);

/// The synthesizer's master gain: a velocity-100 bass note peaks near 0.12 before role gain.
inline constexpr double soundfont_master_gain = 0.4;

/// The highest rate the engine runs at; faster synthesizers run it at half their rate.
inline constexpr std::int32_t max_soundfont_engine_rate = 96000;

/// The rate the engine of a synthesizer at `sample_rate` runs at.
[[nodiscard]] double soundfont_engine_rate(std::int32_t sample_rate) noexcept;

/// The most frames, at `sample_rate`, from a note-on to the note's first sound: the rest of the
/// engine's 64-frame block and its silent first frame, plus the whole blocks of the shortest
/// envelope delay the engine keeps (about 1 ms, counted in whole blocks: one from 65.5 kHz on);
/// twice that for an engine at half the rate.
[[nodiscard]] std::uint32_t soundfont_onset_bound(std::int32_t sample_rate) noexcept;

/// The synthesizer's own delay at `sample_rate`, in frames: how much later than a note-on on
/// the engine's block boundary its sound comes, beyond the silent first frame. The whole
/// blocks of the shortest envelope delay (64 engine frames from 65.5 kHz of the engine's rate
/// on, 0 below), twice that for an engine at half the rate, which the interpolator then
/// centres its 25 frames later. The host is told it, so a note on the grid sounds on time.
[[nodiscard]] std::uint32_t soundfont_latency(std::int32_t sample_rate) noexcept;

/// One synthesizer instance over a shared font. Move-only; dropped on the control side.
class SoundFontSynth {
public:
    SoundFontSynth(SoundFontSynth&& other) noexcept;
    SoundFontSynth& operator=(SoundFontSynth&& other) noexcept;
    SoundFontSynth(const SoundFontSynth&) = delete;
    SoundFontSynth& operator=(const SoundFontSynth&) = delete;
    ~SoundFontSynth();

    /// The engine's own note-off, for the instrument's note handling.
    void note_off(std::uint8_t channel, std::uint8_t key) noexcept;
    [[nodiscard]] const std::shared_ptr<const SoundFont>& font() const noexcept { return font_; }
    /// The rate its engine runs at: the synthesizer's own, or half of it above 96 kHz.
    [[nodiscard]] double engine_rate() const noexcept { return engine_rate_; }

private:
    friend std::expected<SoundFontSynth, AudioError>
    create_soundfont_synth(std::shared_ptr<const SoundFont> font, std::int32_t sample_rate,
                           std::uint16_t polyphony);
    friend void render_soundfont_synth(SoundFontSynth&, std::span<float>,
                                       std::span<float>) noexcept;
    friend void soundfont_note_on(SoundFontSynth&, std::uint8_t, std::uint8_t, std::uint8_t,
                                  std::uint8_t) noexcept;
    friend void soundfont_notes_off(SoundFontSynth&, bool) noexcept;
    SoundFontSynth() = default;
    void destroy() noexcept;

    struct HalfRate; // the interpolators and their buffers, when the engine runs at half rate

    std::shared_ptr<const SoundFont> font_;
    _fluid_hashtable_t* settings_ = nullptr;
    _fluid_synth_t* synth_ = nullptr;
    std::unique_ptr<HalfRate> half_rate_;
    double engine_rate_ = 0.0;
};

/// Reverb and chorus off, one core, no internal locking, voices allocated up front.
[[nodiscard]] std::expected<SoundFontSynth, AudioError>
create_soundfont_synth(std::shared_ptr<const SoundFont> font, std::int32_t sample_rate,
                       std::uint16_t polyphony);

/// Renders min(left, right) frames into both; the rest of the longer span becomes 0.
void render_soundfont_synth(SoundFontSynth& synth, std::span<float> left,
                            std::span<float> right) noexcept;

/// Selects the program on the channel, then starts the note; out-of-range requests do nothing.
void soundfont_note_on(SoundFontSynth& synth, std::uint8_t channel, std::uint8_t program,
                       std::uint8_t key, std::uint8_t velocity) noexcept;

/// Immediate: every voice stops and every channel returns to its initial state. Otherwise
/// every playing voice enters its release.
void soundfont_notes_off(SoundFontSynth& synth, bool immediate) noexcept;

} // namespace synth
