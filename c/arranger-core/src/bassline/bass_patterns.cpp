/*
 * Holds the table of bass patterns and turns a pattern number into ready-to-use line options. The
 * number serves both as the table index and as the BassLineMode value, so the two orders have to
 * agree. A number outside the table falls back to the first entry instead of failing.
 */
#include "arranger/bassline/bass_patterns.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace arranger {
namespace {

using fret::TuningKind;

// Inserting or reordering rows changes which mode each preset runs with. A row without a tempo
// leaves tempo_bpm empty, and the step count then comes from the pattern rows and beat times.
constexpr std::array<BassPatternPreset, bass_pattern_preset_count> presets{{
    {"neutral", "Neutral Bass", TuningKind::Standard, std::nullopt, 32, 0.85f, 0.0f, 1, 12},
    {"rock_eighth_drive", "Rock Eighth Drive", TuningKind::Standard, 128.0f, 64, 0.95f, 0.0f, 2,
     12},
    {"funk_octave_ghost", "Funk Octave Ghost", TuningKind::Standard, 104.0f, 96, 1.0f, 0.04f, 4,
     14},
    {"walking_jazz", "Walking Jazz", TuningKind::Standard, 132.0f, 48, 0.86f, 0.1f, 1, 12},
    {"metal_low_pedal", "Metal Low Pedal", TuningKind::FiveString, 150.0f, 96, 1.05f, 0.0f, 4, 12},
    {"pop_pocket", "Pop Pocket", TuningKind::Standard, 96.0f, 64, 0.88f, 0.02f, 2, 12},
    {"country_two_beat", "Country Root-Fifth", TuningKind::Standard, 112.0f, 96, 0.86f, 0.0f, 1,
     12},
    {"jazz_walking", "Harmonic Jazz Walking", TuningKind::Standard, 132.0f, 256, 0.88f, 0.0f, 1,
     12},
}};

} // namespace

std::span<const BassPatternPreset, bass_pattern_preset_count> bass_pattern_presets() {
    return presets;
}

const BassPatternPreset& bass_pattern_preset(std::uint8_t bass_pattern) {
    return bass_pattern < presets.size() ? presets[bass_pattern] : presets[0];
}

BassLineOptions bass_line_options_for_mode(std::uint8_t bass_pattern) {
    // The preset lookup hides its fallback, so the range is tested here as well; otherwise number
    // 200 would get the first preset with a mode outside the table.
    const bool known = bass_pattern < presets.size();
    const BassPatternPreset& preset = bass_pattern_preset(bass_pattern);
    BassLineOptions options;
    options.tuning = fret::tuning_for_kind(preset.tuning);
    options.beat_times.clear();
    options.tempo_bpm = preset.preset_tempo;
    options.groove.reset();
    // generate_bass_line_section rejects more than 256 slots, so the upper bound here keeps
    // presets within what it accepts.
    options.max_slots = std::clamp<std::uint64_t>(preset.step_limit, 1, 256);
    options.start_offset = 0.0f;
    // Clamping a NaN would return the NaN, hence the finite test first.
    options.swing = std::isfinite(preset.swing) ? std::clamp(preset.swing, 0.0f, 0.45f) : 0.0f;
    options.numerator = 4;
    options.denominator = 4;
    options.subdivision = std::clamp<std::uint8_t>(preset.subdivision, 1, 16);
    options.intensity = preset.base_intensity;
    options.prefer_low_strings = true;
    options.allow_open_strings = true;
    options.mode = static_cast<BassLineMode>(known ? bass_pattern : 0);
    options.max_fret = preset.highest_fret;
    return options;
}

} // namespace arranger
