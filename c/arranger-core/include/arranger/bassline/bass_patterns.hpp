#pragma once
// The eight bass pattern presets that configure the line generators, indexed by a style's bass
// pattern byte (the same values as BassLineMode).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "arranger/bassline/line_records.hpp"
#include "fret/tuning/tuning.hpp"

namespace arranger {

struct BassPatternPreset {
    std::string_view id;
    std::string_view display_name;
    fret::TuningKind tuning = fret::TuningKind::Standard;
    std::optional<float> preset_tempo;
    std::uint64_t step_limit = 32;
    float base_intensity = 0.85f;
    float swing = 0.0f;
    std::uint8_t subdivision = 1;
    std::uint8_t highest_fret = 12;
};

inline constexpr std::size_t bass_pattern_preset_count = 8;

[[nodiscard]] std::span<const BassPatternPreset, bass_pattern_preset_count> bass_pattern_presets();

/// The preset of a bass pattern byte; a byte outside 0..=7 gets the neutral preset.
[[nodiscard]] const BassPatternPreset& bass_pattern_preset(std::uint8_t bass_pattern);

/// The line options a preset gives before a style fills in its song: the preset's tuning,
/// tempo, slot cap (1..=256), swing (0..=0.45, 0 when not finite), subdivision (1..=16), base
/// intensity and highest fret; 4/4, no groove feel, no beat map, offset 0, low strings preferred
/// and open strings allowed. A byte outside 0..=7 gives the neutral options in mode 0.
[[nodiscard]] BassLineOptions bass_line_options_for_mode(std::uint8_t bass_pattern);

} // namespace arranger
