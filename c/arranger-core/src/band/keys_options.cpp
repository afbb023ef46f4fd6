/*
 * Derives the settings for keyboard comping from the generation options and the style manifest,
 * and tests whether a stored comping still fits a song. The pattern is found in steps: the style's
 * category, or the first word of its id, gives a family, and the family gives a pattern from 1 to
 * 4. keyboard_options_for joins that pattern with the groove, touch, fill and timing settings.
 */
#include "arranger/band/keys_options.hpp"

#include <string>

#include "arranger/style/catalog.hpp"

namespace arranger {
namespace {

constexpr std::uint8_t keys_pattern_count = 4;

// Families not listed, among them 0 and the 13 used for an unknown word, get pattern 1.
std::uint8_t family_pattern(std::uint8_t family) {
    switch (family) {
    case 2:
    case 4:
    case 8:
    case 11:
        return 3;
    case 5:
    case 12:
        return 4;
    case 6:
    case 10:
        return 2;
    default:
        return 1;
    }
}

std::uint8_t keys_family_of_word(std::string_view word) {
    const std::optional<StyleFamily> family = style_family_from_id(word);
    if (!family)
        return 13;
    switch (*family) {
    case StyleFamily::Pop:
        return 1;
    case StyleFamily::Blues:
    case StyleFamily::Funk:
        return 7;
    case StyleFamily::Metal:
        return 5;
    case StyleFamily::Country:
        return 10;
    case StyleFamily::Jazz:
        return 2;
    default: // rock, indie, punk, alternative
        return 0;
    }
}

} // namespace

std::uint8_t keys_pattern_family(const StyleManifest& manifest) {
    const std::uint8_t category = manifest.genre_category;
    if (category == 3 || category == 4)
        return 7;
    if (category == 6)
        return 10;
    // Category 14 is settled by the id's first word: "blues-slow" gives "blues", then family 7,
    // then pattern 1. An id without a hyphen is used whole, as substr accepts npos as its length.
    if (category == 14) {
        const std::string_view id = manifest.id.value;
        return keys_family_of_word(id.substr(0, id.find('-')));
    }
    return category;
}

bool style_id_mentions_ballad(std::string_view style_id) {
    return style_id.find("ballad") != std::string_view::npos;
}

// A ballad id takes pattern 2 before the family is considered. In category 14, "jazz-ballad" gives
// 2, while "jazz-swing" goes through family 2 to pattern 3. The search is case-sensitive.
std::uint8_t keys_style_pattern(const StyleManifest& manifest) {
    if (style_id_mentions_ballad(manifest.id.value))
        return 2;
    return family_pattern(keys_pattern_family(manifest));
}

float keys_attack_bias(std::optional<std::uint8_t> touch, std::uint8_t touch_level) {
    // Maps 0 to -1 and 255 to 1. The middle value 128 is set to zero explicitly, since the formula
    // would give about 0.004. Without a fine touch value, the coarse level picks one of three
    // fixed biases, and levels above 1 share the last.
    if (touch)
        return *touch == 128 ? 0.0f : static_cast<float>(*touch) / 255.0f * 2.0f - 1.0f;
    return touch_level == 0 ? -0.68f : touch_level == 1 ? 0.0f : 0.62f;
}

KeyboardOptions keyboard_options_for(const GenerationOptions& options,
                                     const KeyboardSettings& keyboard,
                                     const StyleManifest& manifest) {
    KeyboardOptions k;
    // A groove in the options overrides the one in the manifest. When neither is set, the kind and
    // the swing ratio keep their KeyboardOptions defaults.
    const std::optional<rhythm::GrooveFeel>& feel =
        options.groove_feel ? options.groove_feel : manifest.engine.groove_feel;
    if (feel) {
        k.groove_kind = static_cast<std::uint32_t>(feel->kind);
        k.swing_ratio = feel->ratio;
    }
    // The offset gives the keys a different seed while the shared variation seed stays as it is.
    k.variation_seed = options.variation_seed + options.keys_seed_offset;
    k.intensity = scale_intensity_for_touch(options.keys_controls.touch, options.keys_touch,
                                            options.intensity);
    k.accent_balance = keys_attack_bias(options.keys_controls.touch, options.keys_touch);
    // A fill control of 51 gives 51 / 255 = 0.2; without the control, the general fill level is
    // used.
    k.pickup_chance = options.keys_controls.fill
                          ? static_cast<float>(*options.keys_controls.fill) / 255.0f
                          : options.fill_level;
    k.looseness = options.humanize;
    k.subdivision = options.alt_time == 1 ? 0.5f : options.alt_time == 2 ? 2.0f : 1.0f;
    k.quantized = options.strict_drum_timing;
    k.articulation = keyboard.hand;
    // Only the four pattern families comp; any other value leaves the choice to the style.
    const bool known = keyboard.style_pattern >= 1 && keyboard.style_pattern <= keys_pattern_count;
    k.pattern = known ? keyboard.style_pattern : keys_style_pattern(manifest);
    k.density = keyboard.pattern;
    return k;
}

// The chord counts are compared before the loop, which indexes both lists with one counter. Spans
// must match chords in the same order, and a span may be without notes exactly when its chord is a
// no-chord symbol.
bool keys_source_matches_song(const KeyboardComping& comping, const sequencer::Song& source) {
    if (comping.length != source.length_ticks ||
        comping.ticks_per_quarter != source.ticks_per_quarter ||
        comping.numerator != source.time_signature.numerator ||
        comping.denominator != source.time_signature.denominator ||
        comping.meter_points != source.meter_points ||
        comping.harmony.size() != source.chords.size())
        return false;
    for (std::size_t i = 0; i < source.chords.size(); ++i) {
        const sequencer::ChordEvent& chord = source.chords[i];
        const KeyboardHarmonySpan& span = comping.harmony[i];
        if (span.start != chord.start_tick ||
            span.end != base::saturating_add(chord.start_tick, chord.length_ticks) ||
            span.label != chord.label || span.notes.empty() != sequencer::is_no_chord_symbol(chord))
            return false;
    }
    return true;
}

} // namespace arranger
