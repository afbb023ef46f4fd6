/*
 * Validates generation options and works out the values each instrument actually plays with.
 * validate_generation_options checks the raw input, normalises it so that the guitar takes over
 * the shared feel, seed, intensity and fill, and then checks the result, which is what the caller
 * should use. instrument_options derives a copy for one player with its touch, fill and seed
 * offset already applied. Validation stops at the first rule that fails and returns that error.
 */
#include "arranger/generate/options.hpp"

#include <cmath>

#include <fmt/format.h>

#include "style/feel_check.hpp"

namespace arranger {

namespace {

bool in_unit_interval(float v) {
    return std::isfinite(v) && v >= 0.0f && v <= 1.0f;
}

float fill_from_control(std::uint8_t fill) {
    return static_cast<float>(fill) / 255.0f;
}

std::unexpected<AccompanimentError> invalid_options(AccompanimentError::Cause cause) {
    return std::unexpected(AccompanimentError::invalid_options(std::move(cause)));
}

// The capo is tested first so that 24 - g.capo stays at 12 or more. Frets are counted from the
// capo: with a capo at 5, fret_max may be at most 19.
bool neck_in_bounds(const GuitarOptions& g) {
    if (g.capo > 12 || g.fret_min > g.fret_max || g.fret_max > 24 - g.capo)
        return false;
    if (g.hand_span < 1 || g.hand_span > 5)
        return false;
    if (g.minimum_strings < 2 || g.minimum_strings > 6)
        return false;
    for (const std::uint8_t pitch : g.open_strings) {
        if (pitch < 24 || pitch > 96)
            return false;
        if (g.fret_max + g.capo + pitch > 127)
            return false;
    }
    return true;
}

// Both ends of each range are allowed, so a minimum gate of 20 or 500 ms passes and 19 or 501
// fails.
bool hand_in_bounds(const GuitarOptions& g) {
    struct Bound {
        std::uint16_t value;
        std::uint16_t low;
        std::uint16_t high;
    };
    const Bound bounds[] = {
        {g.minimum_gate_ms, 20, 500},   {g.sweep_per_string_ms, 2, 30},
        {g.pick_recovery_ms, 25, 500},  {g.pick_recovery_per_string_ms, 1, 30},
        {g.shift_per_fret_ms, 5, 80},   {g.change_per_string_ms, 2, 30},
        {g.preparation_base_ms, 2, 50},
    };
    for (const Bound& b : bounds) {
        if (b.value < b.low || b.value > b.high)
            return false;
    }
    return true;
}

// A missing scene is acceptable; a given one must be 0, 1 or 2.
bool scene_out_of_range(const PlayerControls& c) {
    return c.scene && *c.scene > 2;
}

} // namespace

std::string GuitarOptionsError::message() const {
    switch (kind) {
    case Kind::IntensityOrFill:
        return "intensity/fill must be finite in0..=1";
    case Kind::SharedGrooveFeel:
        return "invalid shared groove feel";
    case Kind::NeckBounds:
        return "invalid six-string pitch/capo/neck/span bounds";
    case Kind::HandBounds:
        return "invalid declared hand recovery/preparation bounds";
    }
    // Reached only if kind holds a value outside the enumeration.
    return "intensity/fill must be finite in0..=1";
}

GenerationOptions default_generation_options() {
    return GenerationOptions{};
}

// An explicit touch wins over the coarse touch_level. Both leave the intensity unchanged at their
// middle setting, 128 or 1, and an intensity within 0..1 stays within it.
float scale_intensity_for_touch(std::optional<std::uint8_t> touch, std::uint8_t touch_level,
                                float intensity) {
    if (touch) {
        const std::uint8_t t = *touch;
        if (t <= 128) {
            // The factor rises in a straight line from 0.14 at touch 0 through 0.57 at 64 to 1.0
            // at 128, where it meets the upper branch.
            return intensity * (static_cast<float>(t) * 0.86f * 0.0078125f + 0.14f);
        }
        // Covers part of the distance left to 1, so it cannot overshoot. At touch 255 an intensity
        // of 0.5 becomes 0.5 + 0.5 * 0.94 = 0.97.
        return intensity + ((1.0f - intensity) * 0.94f * static_cast<float>(t - 128)) / 127.0f;
    }
    switch (touch_level) {
    case 0:
        return intensity * 0.58f;
    case 1:
        return intensity;
    default:
        // Closes 58% of the gap to full intensity: 0.5 becomes 0.79.
        return intensity + (1.0f - intensity) * 0.58f;
    }
}

// Derives each value from the shared options and overwrites the guitar's own, so applying it again
// with the same options gives the same result.
GuitarOptions effective_guitar_options(GuitarOptions guitar, const GenerationOptions& options) {
    guitar.groove_feel = options.groove_feel;
    guitar.variation_seed = options.variation_seed + options.guitar_seed_offset;
    guitar.intensity = scale_intensity_for_touch(options.guitar_controls.touch,
                                                 options.guitar_touch, options.intensity);
    guitar.fill = options.guitar_controls.fill ? fill_from_control(*options.guitar_controls.fill)
                                               : options.fill_level;
    return guitar;
}

GenerationOptions normalize_generation_options(GenerationOptions options) {
    if (options.guitar)
        options.guitar = effective_guitar_options(*options.guitar, options);
    return options;
}

// Applies one player's seed offset, touch and fill to the shared fields, then resets the
// per-player fields to neutral. Without that reset, a later stage scaling by touch or adding an
// offset would apply it a second time.
GenerationOptions instrument_options(const GenerationOptions& options, std::uint32_t seed_offset,
                                     std::uint8_t touch_level, const PlayerControls& controls) {
    GenerationOptions copy = options;
    copy.variation_seed = options.variation_seed + seed_offset;
    copy.bass_seed_offset = 0;
    copy.drum_seed_offset = 0;
    copy.guitar_seed_offset = 0;
    copy.keys_seed_offset = 0;
    copy.intensity = scale_intensity_for_touch(controls.touch, touch_level, options.intensity);
    copy.fill_level = controls.fill ? fill_from_control(*controls.fill) : options.fill_level;
    // Level 1 is the setting at which scale_intensity_for_touch returns the intensity unchanged.
    copy.bass_touch = 1;
    copy.drum_touch = 1;
    copy.guitar_touch = 1;
    copy.keys_touch = 1;
    copy.bass_controls = {};
    copy.drum_controls = {};
    copy.guitar_controls = {};
    copy.keys_controls = {};
    return copy;
}

std::expected<void, AccompanimentError> check_unit_interval(std::string_view name, float value) {
    if (in_unit_interval(value))
        return {};
    return invalid_options(fmt::format("{} must be finite and in 0..=1", name));
}

std::expected<void, AccompanimentError>
map_feel_error(const std::expected<void, rhythm::GrooveError>& check) {
    if (check)
        return {};
    return invalid_options(check.error());
}

// Reports only the first failure, in the order intensity or fill, feel, neck, hand. A guitar
// without a groove feel passes that check.
std::expected<GuitarOptions, GuitarOptionsError> validate_band_options(const GuitarOptions& g) {
    using Kind = GuitarOptionsError::Kind;
    if (!in_unit_interval(g.intensity) || !in_unit_interval(g.fill)) {
        return std::unexpected(GuitarOptionsError{Kind::IntensityOrFill});
    }
    if (g.groove_feel && !detail::check_groove_feel(*g.groove_feel)) {
        return std::unexpected(GuitarOptionsError{Kind::SharedGrooveFeel});
    }
    if (!neck_in_bounds(g))
        return std::unexpected(GuitarOptionsError{Kind::NeckBounds});
    if (!hand_in_bounds(g))
        return std::unexpected(GuitarOptionsError{Kind::HandBounds});
    return g;
}

std::expected<GuitarOptions, AccompanimentError>
validate_guitar_configuration(const GuitarOptions& g) {
    // Revision 1 is accepted only with these exact values in the three other fields; revision 2 is
    // accepted whatever they hold.
    const bool revision_ok = g.revision == 2 || (g.revision == 1 && g.trailing == 0 &&
                                                 g.playing_mode == 8 && g.hand == 0);
    if (!revision_ok)
        return invalid_options("unsupported guitar configuration revision");
    auto band = validate_band_options(g);
    if (!band)
        return invalid_options(fmt::format("guitar options: {}", band.error()));
    return *band;
}

std::expected<GenerationOptions, AccompanimentError>
validate_generation_options(const GenerationOptions& input) {
    for (const PlayerControls* c : {&input.bass_controls, &input.drum_controls,
                                    &input.guitar_controls, &input.keys_controls}) {
        if (scene_out_of_range(*c))
            return invalid_options("Unknown player scene");
    }
    if (input.keys_locked && !input.keyboard) {
        return invalid_options("A disabled keyboard cannot be locked.");
    }
    // A chart pulse needs revision 1 and cannot be combined with a non-zero alt_time.
    if (input.chart_pulse && (input.chart_pulse->revision != 1 || input.alt_time != 0)) {
        return invalid_options("unsupported chart meter revision or scaled source interpretation");
    }
    if (input.slow_practice && *input.slow_practice != 1) {
        return invalid_options("unsupported slow-practice generation revision");
    }
    // Runs before normalisation, which overwrites the guitar's intensity, fill and feel and would
    // otherwise hide bad values in the input.
    if (input.guitar) {
        if (auto r = validate_guitar_configuration(*input.guitar); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
    GenerationOptions options = normalize_generation_options(input);
    if (auto r = check_unit_interval("intensity", options.intensity); !r) {
        return std::unexpected(std::move(r.error()));
    }
    if (auto r = check_unit_interval("fill_level", options.fill_level); !r) {
        return std::unexpected(std::move(r.error()));
    }
    if (auto r = check_unit_interval("humanize", options.humanize); !r) {
        return std::unexpected(std::move(r.error()));
    }
    // Checks the guitar again with the values it took over. Because this comes before the shared
    // feel check, a bad feel is reported as a guitar error when a guitar is present.
    if (options.guitar) {
        if (auto r = validate_guitar_configuration(*options.guitar); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
    if (options.groove_feel) {
        if (auto r = map_feel_error(detail::check_groove_feel(*options.groove_feel)); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
    return options;
}

} // namespace arranger
