/*
 * Tests how generation options are defaulted, scaled, copied per instrument, normalized and
 * validated. Validation returns either the normalized options or an error, and many cases break
 * two rules at once so that the text that comes back shows which check runs first. A guitar block
 * is checked with its own values, then has its seed, feel, intensity and fill replaced from the
 * shared options. Most tables start from a valid object and let a small function spoil it, so each
 * case states only its difference. Error texts are compared in full, which makes their wording
 * part of what is tested.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "arranger/generate/options.hpp"

namespace arranger {
namespace {

using rhythm::GrooveFeel;
using rhythm::GrooveFeelKind;

// NaN makes every ordered comparison false, so a range check that only looks for values below 0 or
// above 1 would let it pass.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Folds success and failure into one string, so a table can state either outcome in a single
// column.
std::string outcome(const GenerationOptions& o) {
    const auto r = validate_generation_options(o);
    return r ? std::string("ok") : r.error().message();
}

// The block a take of a catalogue style gets.
GuitarOptions revision_two_block() {
    GuitarOptions g;
    // A default block is a valid revision 1, which must keep hand 0 and mode 8. These values
    // therefore hold only together with revision 2, and the tables below use the block as their
    // valid starting point.
    g.allow_barre = 1;
    g.loops = 1;
    g.hand = 2;
    g.playing_mode = 5;
    g.revision = 2;
    g.trailing = 2;
    return g;
}

TEST(GenerateOptions, DefaultsValidateUnchanged) {
    const GenerationOptions d = default_generation_options();
    // Spelled out as a number and not taken from default_variation_seed, so a changed constant is
    // noticed here.
    EXPECT_EQ(d.variation_seed, 0x52494646414e4f01u);
    EXPECT_EQ(d.intensity, 0.82f);
    EXPECT_EQ(d.fill_level, 0.35f);
    EXPECT_EQ(d.humanize, 0.22f);
    EXPECT_EQ(d.bass_touch, 1);
    EXPECT_EQ(d.keys_touch, 1);
    EXPECT_EQ(d.bass_density, 1);
    EXPECT_EQ(d.drum_density, 1);
    EXPECT_FALSE(d.guitar.has_value());
    EXPECT_FALSE(d.keyboard.has_value());
    // Validation hands back a copy that may be normalized; without a guitar block it must equal
    // its input.
    const auto v = validate_generation_options(d);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, d);
}

// A touch byte of 128 is neutral, lower values shrink the intensity and higher ones move it toward
// 1. An explicit byte beats the level: 128 with level 0 still returns the intensity unchanged.
TEST(GenerateOptions, TouchScaling) {
    const float i = 0.82f;
    EXPECT_EQ(scale_intensity_for_touch(0, 1, i), i * 0.14f);
    EXPECT_EQ(scale_intensity_for_touch(128, 0, i), i);
    // The factor runs in a straight line from 0.14 at touch 0 to 0.86 + 0.14 = 1 at 128, as
    // 0.0078125 is 1/128. For 64 it is 0.43 + 0.14 = 0.57, so 0.82 becomes about 0.467.
    EXPECT_EQ(scale_intensity_for_touch(64, 1, i), i * (64.0f * 0.86f * 0.0078125f + 0.14f));
    // Above 128 the steps cover 94 percent of the room left up to 1: at 255 that is 0.82 + 0.94 *
    // 0.18 = 0.9892, so full intensity is not reached.
    EXPECT_FLOAT_EQ(scale_intensity_for_touch(255, 1, i), i + 0.94f * (1.0f - i));
    // One step above neutral adds 1/127 of that range. The comparison is exact, so the order of
    // the float operations matters here.
    EXPECT_EQ(scale_intensity_for_touch(129, 1, i), i + ((1.0f - i) * 0.94f * 1.0f) / 127.0f);
    // Without an explicit touch the level decides; every level above 1 is hard.
    EXPECT_EQ(scale_intensity_for_touch(std::nullopt, 0, i), i * 0.58f);
    EXPECT_EQ(scale_intensity_for_touch(std::nullopt, 1, i), i);
    // With 0.18 of room left, a hard level gives 0.82 + 0.18 * 0.58 = 0.9244.
    EXPECT_EQ(scale_intensity_for_touch(std::nullopt, 2, i), i + (1.0f - i) * 0.58f);
    EXPECT_EQ(scale_intensity_for_touch(std::nullopt, 200, i), i + (1.0f - i) * 0.58f);
}

// An instrument copy has the player's seed offset, touch and fill already worked into the shared
// seed, intensity and fill level. The per-player fields are then set back to neutral, so handling
// the copy again does not apply them twice.
TEST(GenerateOptions, InstrumentCopies) {
    GenerationOptions o;
    o.bass_seed_offset = 3;
    o.drum_seed_offset = 4;
    o.bass_touch = 0;
    o.bass_controls.touch = 0;
    o.bass_controls.scene = 1;
    o.drum_controls.fill = 51;
    o.bass_locked = true;
    o.alt_time = 2;
    o.humanize = 0.5f;

    const GenerationOptions bass = instrument_options(o, 7, o.bass_touch, o.bass_controls);
    // The offset comes from the argument 7, not from bass_seed_offset, which is 3 in the source
    // and 0 in the copy.
    EXPECT_EQ(bass.variation_seed, default_variation_seed + 7);
    EXPECT_EQ(bass.bass_seed_offset, 0u);
    EXPECT_EQ(bass.drum_seed_offset, 0u);
    EXPECT_EQ(bass.intensity, 0.82f * 0.14f); // the explicit touch wins over the soft level
    // The bass controls set no fill, so the shared level stays. The fill of 51 belongs to the drum
    // controls and must not leak in.
    EXPECT_EQ(bass.fill_level, 0.35f);
    // Level 1 is the neutral touch, which leaves the already scaled intensity as it is.
    EXPECT_EQ(bass.bass_touch, 1);
    EXPECT_EQ(bass.bass_controls, PlayerControls{});
    EXPECT_EQ(bass.drum_controls, PlayerControls{});
    // Everything else is copied.
    EXPECT_TRUE(bass.bass_locked);
    EXPECT_EQ(bass.alt_time, 2);
    EXPECT_EQ(bass.humanize, 0.5f);

    const GenerationOptions drums = instrument_options(o, 4, o.drum_touch, o.drum_controls);
    // A fill byte is divided by 255, so 51 gives 0.2 in place of the shared 0.35.
    EXPECT_EQ(drums.fill_level, 51.0f / 255.0f);
    EXPECT_EQ(drums.intensity, 0.82f);

    // Unsigned addition wraps modulo 2^64, so the largest seed plus 2 is 1.
    o.variation_seed = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(instrument_options(o, 2, 1, {}).variation_seed, 1u); // wraps
}

// Each case spoils one fresh set of options and expects the full error text, or ok. Where two
// rules are broken, the expected text names the check that has to run first, so moving a check in
// the validator can fail a case even though the options are still refused.
TEST(GenerateOptions, ValidationOrderAndTexts) {
    struct Case {
        const char* what;
        std::function<void(GenerationOptions&)> mutate;
        std::string error;
    };
    const std::string p = "invalid generation options: ";
    const Case cases[] = {
        // The scene check comes first, before the locked disabled keyboard.
        {"keys scene 3 with keys locked and keyboard off",
         [](GenerationOptions& o) {
             o.keys_controls.scene = 3;
             o.keys_locked = true;
         },
         p + "Unknown player scene"},
        {"bass scene 2", [](GenerationOptions& o) { o.bass_controls.scene = 2; }, "ok"},
        {"keys locked, keyboard off", [](GenerationOptions& o) { o.keys_locked = true; },
         p + "A disabled keyboard cannot be locked."},
        {"keys locked, keyboard on",
         [](GenerationOptions& o) {
             o.keys_locked = true;
             o.keyboard = KeyboardSettings{};
         },
         "ok"},
        {"chart pulse with half-time",
         [](GenerationOptions& o) {
             o.chart_pulse = ChartPulse{sequencer::StylePulse::EvenEighths, 1};
             o.alt_time = 1;
         },
         p + "unsupported chart meter revision or scaled source interpretation"},
        {"chart pulse revision 2",
         [](GenerationOptions& o) {
             o.chart_pulse = ChartPulse{sequencer::StylePulse::Triplet, 2};
         },
         p + "unsupported chart meter revision or scaled source interpretation"},
        {"double time without chart pulse", [](GenerationOptions& o) { o.alt_time = 2; }, "ok"},
        {"slow practice 2", [](GenerationOptions& o) { o.slow_practice = 2; },
         p + "unsupported slow-practice generation revision"},
        {"slow practice 1", [](GenerationOptions& o) { o.slow_practice = 1; }, "ok"},
        {"intensity 1", [](GenerationOptions& o) { o.intensity = 1.0f; }, "ok"},
        {"intensity 1.01", [](GenerationOptions& o) { o.intensity = 1.01f; },
         p + "intensity must be finite and in 0..=1"},
        {"NaN fill level", [](GenerationOptions& o) { o.fill_level = nan; },
         p + "fill_level must be finite and in 0..=1"},
        {"negative humanize", [](GenerationOptions& o) { o.humanize = -0.1f; },
         p + "humanize must be finite and in 0..=1"},
        {"swing 3.5", [](GenerationOptions& o) { o.groove_feel = GrooveFeel::swing(3.5f); },
         p + "swing ratio must be finite and in 1..=3"},
        {"swing 1", [](GenerationOptions& o) { o.groove_feel = GrooveFeel::swing(1.0f); }, "ok"},
        {"triplet, stray ratio",
         [](GenerationOptions& o) {
             o.groove_feel = GrooveFeel{GrooveFeelKind::TripletFeel, nan};
         },
         "ok"},
        // The guitar block is checked before the shared values it will be derived from.
        {"bad guitar block and NaN intensity",
         [](GenerationOptions& o) {
             o.guitar = revision_two_block();
             o.guitar->capo = 13;
             o.intensity = nan;
         },
         p + "guitar options: invalid six-string pitch/capo/neck/span bounds"},
        // With a guitar block the shared feel reaches it, and its check speaks first.
        {"bad shared swing with a guitar block",
         [](GenerationOptions& o) {
             o.guitar = revision_two_block();
             o.groove_feel = GrooveFeel::swing(0.5f);
         },
         p + "guitar options: invalid shared groove feel"},
        // The block's own values are checked as they came, before normalization replaces them.
        {"guitar block with its own NaN fill",
         [](GenerationOptions& o) {
             o.guitar = revision_two_block();
             o.guitar->fill = nan;
         },
         p + "guitar options: intensity/fill must be finite in0..=1"},
        {"guitar block with its own bad swing",
         [](GenerationOptions& o) {
             o.guitar = revision_two_block();
             o.guitar->groove_feel = GrooveFeel::swing(9.0f);
         },
         p + "guitar options: invalid shared groove feel"},
    };
    for (const Case& c : cases) {
        GenerationOptions o;
        c.mutate(o);
        EXPECT_EQ(outcome(o), c.error) << c.what;
    }
}

// The block starts with intensity 0 and fill 0, both valid, so the values found afterwards can
// only come from the shared options and the guitar controls.
TEST(GenerateOptions, ValidationNormalizesTheGuitarBlock) {
    GenerationOptions o;
    o.guitar = revision_two_block();
    o.guitar->intensity = 0.0f;
    o.guitar->fill = 0.0f;
    o.groove_feel = GrooveFeel::swing(1.5f);
    o.guitar_seed_offset = 9;
    o.guitar_touch = 0;
    o.guitar_controls.fill = 255;
    const auto v = validate_generation_options(o);
    ASSERT_TRUE(v.has_value());
    ASSERT_TRUE(v->guitar.has_value());
    EXPECT_EQ(v->guitar->groove_feel, GrooveFeel::swing(1.5f));
    EXPECT_EQ(v->guitar->variation_seed, default_variation_seed + 9);
    // Level 0 is the soft touch and no touch byte is set, which gives 0.82 * 0.58 = 0.4756.
    EXPECT_EQ(v->guitar->intensity, 0.82f * 0.58f);
    // The fill byte 255 is the top of its range, 255 / 255 = 1, and overrides the shared fill
    // level.
    EXPECT_EQ(v->guitar->fill, 1.0f);
    // Three ways must agree: validating, normalizing, and deriving the guitar block directly from
    // the unchanged input.
    EXPECT_EQ(*v->guitar, effective_guitar_options(*o.guitar, o));
    EXPECT_EQ(normalize_generation_options(o), *v);

    // An absent shared feel clears the block's own.
    o.groove_feel.reset();
    o.guitar->groove_feel = GrooveFeel::swing(2.0f);
    EXPECT_EQ(normalize_generation_options(o).guitar->groove_feel, std::nullopt);
    // Without a guitar block normalization changes nothing.
    GenerationOptions plain;
    plain.intensity = 0.3f;
    EXPECT_EQ(normalize_generation_options(plain), plain);
}

// The highest fret and the capo share a limit of 24: capo 12 with frets to 12 passes, frets to 13
// does not. Open strings of pitch 23 and 97 are refused, while 96 passes.
TEST(GenerateOptions, GuitarBounds) {
    struct Case {
        const char* what;
        std::function<void(GuitarOptions&)> mutate;
        std::string error;
    };
    const std::string neck = "invalid six-string pitch/capo/neck/span bounds";
    const std::string hand = "invalid declared hand recovery/preparation bounds";
    const std::string revision = "unsupported guitar configuration revision";
    // Sets the three values that depend on each other in one call. Only the last string gets the
    // pitch; the others keep their defaults.
    const auto set_capo = [](GuitarOptions& g, std::uint8_t capo, std::uint8_t fret_max,
                             std::uint8_t pitch) {
        g.capo = capo;
        g.fret_max = fret_max;
        g.open_strings[5] = pitch;
    };
    const Case cases[] = {
        {"revision-2 block", [](GuitarOptions&) {}, "ok"},
        {"capo 12, frets to 12", [&](GuitarOptions& g) { set_capo(g, 12, 12, 64); }, "ok"},
        {"capo 12, frets to 13", [&](GuitarOptions& g) { set_capo(g, 12, 13, 64); }, neck},
        {"capo 13", [&](GuitarOptions& g) { set_capo(g, 13, 0, 64); }, neck},
        {"pitch 96, capo 12, fret 12", [&](GuitarOptions& g) { set_capo(g, 12, 12, 96); }, "ok"},
        // 15 + 10 + 96 = 121 fits, but 15 is above 24 - 10.
        {"capo 10, fret 15, pitch 96", [&](GuitarOptions& g) { set_capo(g, 10, 15, 96); }, neck},
        {"capo 10, fret 14, pitch 96", [&](GuitarOptions& g) { set_capo(g, 10, 14, 96); }, "ok"},
        {"pitch 97", [](GuitarOptions& g) { g.open_strings[5] = 97; }, neck},
        {"lowest string 23", [](GuitarOptions& g) { g.open_strings[0] = 23; }, neck},
        {"fret window inverted",
         [](GuitarOptions& g) {
             g.fret_min = 5;
             g.fret_max = 4;
         },
         neck},
        {"span 0", [](GuitarOptions& g) { g.hand_span = 0; }, neck},
        {"span 6", [](GuitarOptions& g) { g.hand_span = 6; }, neck},
        {"one sounding string", [](GuitarOptions& g) { g.minimum_strings = 1; }, neck},
        {"seven sounding strings", [](GuitarOptions& g) { g.minimum_strings = 7; }, neck},
        {"gate 19 ms", [](GuitarOptions& g) { g.minimum_gate_ms = 19; }, hand},
        {"gate 500 ms", [](GuitarOptions& g) { g.minimum_gate_ms = 500; }, "ok"},
        {"sweep 31 ms", [](GuitarOptions& g) { g.sweep_per_string_ms = 31; }, hand},
        {"pick recovery 24 ms", [](GuitarOptions& g) { g.pick_recovery_ms = 24; }, hand},
        {"pick recovery 500 ms", [](GuitarOptions& g) { g.pick_recovery_ms = 500; }, "ok"},
        {"pick recovery 501 ms", [](GuitarOptions& g) { g.pick_recovery_ms = 501; }, hand},
        {"recovery per string 0", [](GuitarOptions& g) { g.pick_recovery_per_string_ms = 0; },
         hand},
        {"shift 81 ms", [](GuitarOptions& g) { g.shift_per_fret_ms = 81; }, hand},
        {"change 1 ms", [](GuitarOptions& g) { g.change_per_string_ms = 1; }, hand},
        {"preparation 51 ms", [](GuitarOptions& g) { g.preparation_base_ms = 51; }, hand},
        {"preparation 2 ms", [](GuitarOptions& g) { g.preparation_base_ms = 2; }, "ok"},
        // Intensity and fill first, then the feel, then the neck, then the hand.
        {"NaN fill and bad neck",
         [](GuitarOptions& g) {
             g.fill = nan;
             g.capo = 13;
         },
         "intensity/fill must be finite in0..=1"},
        {"bad swing and bad hand",
         [](GuitarOptions& g) {
             g.groove_feel = GrooveFeel::swing(3.01f);
             g.minimum_gate_ms = 0;
         },
         "invalid shared groove feel"},
        {"bad neck and bad hand",
         [](GuitarOptions& g) {
             g.hand_span = 9;
             g.minimum_gate_ms = 0;
         },
         neck},
        // A revision-1 block must carry hand 0, mode 8 and a zero trailing byte, and that is
        // checked before any bound.
        {"revision 1 with mode 6",
         [](GuitarOptions& g) {
             g = GuitarOptions{};
             g.playing_mode = 6;
             g.capo = 20;
         },
         revision},
        {"revision 1 with hand 1",
         [](GuitarOptions& g) {
             g = GuitarOptions{};
             g.hand = 1;
         },
         revision},
        {"revision 1 with trailing 1",
         [](GuitarOptions& g) {
             g = GuitarOptions{};
             g.trailing = 1;
         },
         revision},
        {"plain revision 1", [](GuitarOptions& g) { g = GuitarOptions{}; }, "ok"},
        {"revision 3", [](GuitarOptions& g) { g.revision = 3; }, revision},
        {"revision 0", [](GuitarOptions& g) { g.revision = 0; }, revision},
    };
    for (const Case& c : cases) {
        GuitarOptions g = revision_two_block();
        // The revision 1 cases assign a whole new default block here, since the starting block
        // carries revision 2.
        c.mutate(g);
        const auto band = validate_band_options(g);
        const auto config = validate_guitar_configuration(g);
        // Bounds errors are checked through both functions: validate_band_options returns the bare
        // text, and validate_guitar_configuration puts its prefixes in front. Revision errors are
        // expected from the configuration check alone.
        if (c.error == "ok") {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on a successful result.
            EXPECT_TRUE(config.has_value()) << c.what << ": " << config.error().message();
            if (config) {
                // A valid block must come back unchanged, with nothing clamped or filled in.
                EXPECT_EQ(*config, g) << c.what;
            }
        } else if (c.error == revision) {
            ASSERT_FALSE(config.has_value()) << c.what;
            EXPECT_EQ(config.error().message(), "invalid generation options: " + revision)
                << c.what;
        } else {
            // ASSERT is needed before error(), which must not be called on a result that holds a
            // value. It leaves the whole test, so later cases do not run after such a failure.
            ASSERT_FALSE(band.has_value()) << c.what;
            EXPECT_EQ(band.error().message(), c.error) << c.what;
            ASSERT_FALSE(config.has_value()) << c.what;
            EXPECT_EQ(config.error().message(),
                      "invalid generation options: guitar options: " + c.error)
                << c.what;
        }
    }
}

// Every hand timing takes both ends of its range and refuses one millisecond past either.
TEST(GenerateOptions, EveryHandTimingTakesBothEndsOfItsRange) {
    struct Bound {
        const char* what;
        // A pointer to member lets one loop write to a different timing field for each row.
        std::uint16_t GuitarOptions::*field;
        std::uint16_t low;
        std::uint16_t high;
    };
    const Bound bounds[] = {
        {"gate", &GuitarOptions::minimum_gate_ms, 20, 500},
        {"sweep per string", &GuitarOptions::sweep_per_string_ms, 2, 30},
        {"pick recovery", &GuitarOptions::pick_recovery_ms, 25, 500},
        {"pick recovery per string", &GuitarOptions::pick_recovery_per_string_ms, 1, 30},
        {"shift per fret", &GuitarOptions::shift_per_fret_ms, 5, 80},
        {"change per string", &GuitarOptions::change_per_string_ms, 2, 30},
        {"preparation base", &GuitarOptions::preparation_base_ms, 2, 50},
    };
    const std::string hand = "invalid declared hand recovery/preparation bounds";
    for (const Bound& b : bounds) {
        // Arithmetic on 16-bit values is done in int, so the casts bring the neighbours back to
        // the type of the field. The smallest lower bound is 1, so low - 1 reaches 0 at worst and
        // does not wrap.
        const std::pair<std::uint16_t, bool> values[] = {
            {static_cast<std::uint16_t>(b.low - 1), false},
            {b.low, true},
            {b.high, true},
            {static_cast<std::uint16_t>(b.high + 1), false}};
        for (const auto& [value, accepted] : values) {
            // A fresh block for each value keeps the other timings valid, so a refusal can only
            // come from the field under test.
            GuitarOptions g = revision_two_block();
            g.*b.field = value;
            const auto band = validate_band_options(g);
            if (accepted) {
                EXPECT_TRUE(band.has_value())
                    << b.what << " " << value << ": " << band.error().message();
            } else {
                ASSERT_FALSE(band.has_value()) << b.what << " " << value;
                EXPECT_EQ(band.error().message(), hand) << b.what << " " << value;
            }
        }
    }
}

// The helpers are called directly here to pin how an error is put together, apart from the order
// of checks in full validation.
TEST(GenerateOptions, SmallChecks) {
    EXPECT_TRUE(check_unit_interval("x", 0.0f).has_value());
    const auto outside = check_unit_interval("x", -0.01f);
    ASSERT_FALSE(outside);
    // The name passed in becomes the start of the message, which is how one check serves
    // intensity, fill_level and humanize.
    EXPECT_EQ(outside.error(),
              AccompanimentError::invalid_options("x must be finite and in 0..=1"));
    // Empty braces make a successful result, which must pass through as success.
    EXPECT_TRUE(map_feel_error({}).has_value());
    const auto feel = map_feel_error(
        std::unexpected(rhythm::GrooveError{rhythm::GrooveError::Kind::InvalidSwingRatio}));
    ASSERT_FALSE(feel);
    // The groove error is turned into the same text that a shared swing of 3.5 produces in full
    // validation.
    EXPECT_EQ(feel.error().message(),
              "invalid generation options: swing ratio must be finite and in 1..=3");
}

} // namespace
} // namespace arranger
