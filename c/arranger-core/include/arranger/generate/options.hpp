#pragma once
// Generation options: everything one generation asks for beyond the song and the style (overall
// intensity, fills and humanisation, the variation seed with per-instrument offsets, the
// player's touch per instrument, track locks, the ALT TIME interpretation and the optional slow
// practice, chart pulse, guitar and keyboard blocks), their defaults, derived fields and
// validation.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "arranger/records/errors.hpp"
#include "rhythm/feel/groove.hpp"
#include "sequencer/model/song/written_meter.hpp"

namespace arranger {

inline constexpr std::uint64_t default_variation_seed = 0x52494646414e4f01;

/// Per-instrument player overrides. Generation reads only touch and fill; validation checks
/// scene; the two values between them are carried and copied, never read here.
struct PlayerControls {
    /// Explicit touch 0..=255 (see scale_intensity_for_touch).
    std::optional<std::uint8_t> touch;
    /// Explicit fill 0..=255, read as value / 255.
    std::optional<std::uint8_t> fill;
    std::optional<std::uint8_t> extra_1;
    std::optional<std::uint8_t> extra_2;
    /// The player scene 0..=2.
    std::optional<std::uint8_t> scene;

    friend bool operator==(const PlayerControls&, const PlayerControls&) = default;
};

/// The guitar block. The seven millisecond bounds are the hand recovery and preparation times
/// the guitar planner works with.
struct GuitarOptions {
    /// Normalization copies the shared feel here.
    std::optional<rhythm::GrooveFeel> groove_feel;
    /// Normalization sets it to the options' seed plus the guitar's offset.
    std::uint64_t variation_seed = 0;
    // Tuning word.
    std::uint8_t allow_barre = 0;
    /// Open-string MIDI pitches, lowest string first; each 24..=96.
    std::array<std::uint8_t, 6> open_strings = {40, 45, 50, 55, 59, 64};
    /// 0..=12, added to every open string.
    std::uint8_t capo = 0;
    // Neck word.
    std::uint8_t fret_min = 0;
    std::uint8_t fret_max = 12;
    /// 1..=5.
    std::uint8_t hand_span = 4;
    /// 2..=6.
    std::uint8_t minimum_strings = 3;
    /// Normalization derives both from the shared values and the guitar's touch.
    float intensity = 0.82f;
    float fill = 0.35f;
    // Hand bounds, in this order: 20..=500, 2..=30, 25..=500, 1..=30, 5..=80, 2..=30, 2..=50.
    std::uint16_t minimum_gate_ms = 60;
    std::uint16_t sweep_per_string_ms = 6;
    std::uint16_t pick_recovery_ms = 45;
    std::uint16_t pick_recovery_per_string_ms = 3;
    std::uint16_t shift_per_fret_ms = 18;
    std::uint16_t change_per_string_ms = 8;
    std::uint16_t preparation_base_ms = 8;
    std::uint8_t loops = 0;
    /// Must be 0 at revision 1.
    std::uint8_t hand = 0;
    /// Must be exactly 8 at revision 1.
    std::uint8_t playing_mode = 8;
    /// 1 or 2.
    std::uint32_t revision = 1;
    /// Must be 0 at revision 1.
    std::uint8_t trailing = 0;

    friend bool operator==(const GuitarOptions&, const GuitarOptions&) = default;
};

/// The instrument and the hand agree: tuning, neck and every hand bound (seed, touch, mode and
/// revision aside).
[[nodiscard]] inline bool same_guitar_hand(const GuitarOptions& a,
                                           const GuitarOptions& b) noexcept {
    return a.allow_barre == b.allow_barre && a.open_strings == b.open_strings && a.capo == b.capo &&
           a.fret_min == b.fret_min && a.fret_max == b.fret_max && a.hand_span == b.hand_span &&
           a.minimum_strings == b.minimum_strings && a.minimum_gate_ms == b.minimum_gate_ms &&
           a.sweep_per_string_ms == b.sweep_per_string_ms &&
           a.pick_recovery_ms == b.pick_recovery_ms &&
           a.pick_recovery_per_string_ms == b.pick_recovery_per_string_ms &&
           a.shift_per_fret_ms == b.shift_per_fret_ms &&
           a.change_per_string_ms == b.change_per_string_ms &&
           a.preparation_base_ms == b.preparation_base_ms;
}

struct ChartPulse {
    sequencer::StylePulse mode = sequencer::StylePulse::EvenEighths;
    std::uint32_t revision = 1;

    friend bool operator==(const ChartPulse&, const ChartPulse&) = default;
};

/// The keys part; absent options mean the keyboard is switched off.
struct KeyboardSettings {
    /// 0..=2.
    std::uint8_t pattern = 0;
    std::uint8_t hand = 0;
    /// The keys style pattern 1..=4; 0 (or any value beyond the four) derives it from the
    /// style.
    std::uint8_t style_pattern = 0;

    friend bool operator==(const KeyboardSettings&, const KeyboardSettings&) = default;
};

struct GenerationOptions {
    /// Slow-practice generation revision; only 1 is accepted.
    std::optional<std::uint32_t> slow_practice;
    /// The shared feel; when present it overrides the style's feel and swing.
    std::optional<rhythm::GrooveFeel> groove_feel;
    std::optional<GuitarOptions> guitar;
    PlayerControls bass_controls;
    PlayerControls drum_controls;
    PlayerControls guitar_controls;
    PlayerControls keys_controls;
    /// Only revision 1, and only without ALT TIME.
    std::optional<ChartPulse> chart_pulse;
    std::uint64_t variation_seed = default_variation_seed;
    std::uint32_t bass_seed_offset = 0;
    std::uint32_t drum_seed_offset = 0;
    std::uint32_t guitar_seed_offset = 0;
    std::uint32_t keys_seed_offset = 0;
    bool bass_locked = false;
    bool drums_locked = false;
    bool guitar_locked = false;
    bool keys_locked = false;
    /// Implicit touch per instrument: 0 soft, 1 medium, 2 or more hard.
    std::uint8_t bass_touch = 1;
    std::uint8_t drum_touch = 1;
    std::uint8_t guitar_touch = 1;
    std::uint8_t keys_touch = 1;
    float intensity = 0.82f;
    float fill_level = 0.35f;
    float humanize = 0.22f;
    bool drum_change_touch = false;
    bool strict_drum_timing = false;
    /// 0..=2.
    std::uint8_t bass_density = 1;
    std::uint8_t drum_density = 1;
    /// 0 off, 1 half-time, 2 double-time.
    std::uint8_t alt_time = 0;
    /// 0..=3.
    std::uint8_t bass_hand = 0;
    /// 0..=3; also the drum touch mode.
    std::uint8_t drum_hand = 0;
    std::optional<KeyboardSettings> keyboard;

    friend bool operator==(const GenerationOptions&, const GenerationOptions&) = default;
};

/// The reason validate_band_options refuses a guitar block.
struct GuitarOptionsError {
    enum class Kind : std::uint8_t {
        IntensityOrFill,
        SharedGrooveFeel,
        NeckBounds,
        HandBounds,
    };
    Kind kind = Kind::IntensityOrFill;

    [[nodiscard]] std::string message() const;
    friend bool operator==(const GuitarOptionsError&, const GuitarOptionsError&) = default;
};

[[nodiscard]] GenerationOptions default_generation_options();

/// The guitar block's feel, seed, intensity and fill derived from the shared values; unchanged
/// when there is no guitar block.
[[nodiscard]] GenerationOptions normalize_generation_options(GenerationOptions options);

/// The validated and normalized options, or the first failure as InvalidOptions.
[[nodiscard]] std::expected<GenerationOptions, AccompanimentError>
validate_generation_options(const GenerationOptions& options);

/// One instrument's copy: its own seed, touch-scaled intensity and fill, every offset, touch
/// level and player override reset.
[[nodiscard]] GenerationOptions instrument_options(const GenerationOptions& options,
                                                   std::uint32_t seed_offset,
                                                   std::uint8_t touch_level,
                                                   const PlayerControls& controls);

/// An explicit touch scales down to 0.14 × intensity (touch 0) or up towards 1 (touch 255),
/// 128 leaving it unchanged; without one the touch level decides (soft 0.58 × intensity,
/// medium unchanged, hard 58 % of the way to 1).
[[nodiscard]] float scale_intensity_for_touch(std::optional<std::uint8_t> touch,
                                              std::uint8_t touch_level, float intensity);

/// A copy of the block with the derived fields normalization would give it.
[[nodiscard]] GuitarOptions effective_guitar_options(GuitarOptions guitar,
                                                     const GenerationOptions& options);

[[nodiscard]] std::expected<GuitarOptions, AccompanimentError>
validate_guitar_configuration(const GuitarOptions& guitar);

[[nodiscard]] std::expected<GuitarOptions, GuitarOptionsError>
validate_band_options(const GuitarOptions& guitar);

/// InvalidOptions "{name} must be finite and in 0..=1" unless the value is.
[[nodiscard]] std::expected<void, AccompanimentError> check_unit_interval(std::string_view name,
                                                                          float value);

/// A groove-feel check's failure as InvalidOptions with the groove error's text.
[[nodiscard]] std::expected<void, AccompanimentError>
map_feel_error(const std::expected<void, rhythm::GrooveError>& check);

} // namespace arranger
