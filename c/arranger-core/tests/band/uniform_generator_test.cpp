/*
 * Drives the uniform accompaniment generator through its refusals, its half-time and double-time
 * clocks, its track locks and its handling of unusable harmony. Most cases go through the local
 * generate helper, while the clock, span, harmony and sampled-marker steps are also called
 * directly so that their arithmetic shows without a whole plan around it. A previous plan is an
 * optional input: it can supply locked parts, and what it carries can itself cause a refusal.
 * Refusals are compared by their full message, so both the wording and the order of the checks are
 * fixed here. Each test alters its own copies of the fixture songs, plans and options.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "arranger/band/entry.hpp"
#include "arranger/band/uniform.hpp"
#include "arranger/band/validation/plan.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

using testing::captured;
using testing::default_song;
using testing::no_chord;

// Fills in the arguments most tests don't vary. The song's own tempo is passed twice, so no case
// here makes the two differ, and the false makes a song without one supported chord a refusal.
// HarmonyChecks calls the generator directly where it needs true there.
std::expected<AccompanimentPlan, AccompanimentError>
generate(const sequencer::Song& song, const std::string& style, const GenerationOptions& options,
         const AccompanimentPlan* previous = nullptr) {
    return generate_uniform_accompaniment(song, song.tempo_bpm, captured(style), options, previous,
                                          false, 1.0f, song.tempo_bpm);
}

// A compatibility style (no catalogue recipe) and a built-in catalogue style.
constexpr const char* family_style = "britpop";
constexpr const char* catalogue_style = "modern-hip-hop";

// Where a case breaks two rules at once, the expected message tells which check runs first. Moving
// a check in the generator can therefore fail this test even though each check still works on its
// own.
TEST(UniformGenerator, RefusalOrder) {
    sequencer::Song metered = default_song();
    metered.schema_version = 3;
    // The point states plain 4/4 at tick 3840, the start of the second chord, so the refusal comes
    // from a meter map being there at all and not from an unusual meter.
    metered.meter_points.push_back({3840, {4, 4}, {}, 0});
    struct Case {
        const char* name;
        sequencer::Song song;
        std::function<void(GenerationOptions&)> mutate;
        const char* message;
    };
    // The intensity of 2.0 appears twice for a reason. On the metered song the meter message must
    // win; on the default song the same value reaches the range check and gets its 0..=1 message.
    const Case cases[] = {
        {"chart pulse before guitar", default_song(),
         [](GenerationOptions& o) {
             // Both requests are refused when made alone. Together they must give the chart pulse
             // text, which puts that check ahead of the guitar's.
             o.chart_pulse = ChartPulse{};
             o.guitar = GuitarOptions{};
         },
         "invalid generation options: chart pulse generation requires its explicit captured "
         "source adapter"},
        {"slow practice", default_song(), [](GenerationOptions& o) { o.slow_practice = 1; },
         "invalid generation options: slow-practice generation requires the explicit "
         "source-aware adapter"},
        {"keyboard before guitar", default_song(),
         [](GenerationOptions& o) {
             // Neither lock has a previous plan behind it, yet the expected text is the keyboard's
             // and not the one about a missing plan. The checks for keyboard and guitar requests
             // thus come before the general lock check.
             o.keys_locked = true;
             o.guitar_locked = true;
         },
         "invalid generation options: keyboard requires explicit shared planner/source "
         "composition"},
        {"guitar", default_song(), [](GenerationOptions& o) { o.guitar = GuitarOptions{}; },
         "invalid generation options: guitar requires explicit shared planner/source composition"},
        {"meter point before bad options", metered,
         [](GenerationOptions& o) { o.intensity = 2.0f; },
         "invalid song model: meter maps and playback instructions require a meter-aware "
         "generation adapter; this compatibility generator cannot discard musical timing"},
        {"bad options", default_song(), [](GenerationOptions& o) { o.intensity = 2.0f; },
         "invalid generation options: intensity must be finite and in 0..=1"},
        {"lock without previous plan", default_song(),
         [](GenerationOptions& o) { o.drums_locked = true; },
         "invalid generation options: track locks require a previous plan"},
        {"ALT TIME with a lock", default_song(),
         [](GenerationOptions& o) {
             // This lock has no previous plan either. The ALT TIME message must still win, so a
             // user hears that the mode and the lock clash before hearing that there is nothing to
             // lock.
             o.alt_time = 2;
             o.bass_locked = true;
         },
         "locked accompaniment is incompatible: ALT TIME recomposes the metrical clock; unlock "
         "tracks before changing its interpretation"},
    };
    for (const Case& c : cases) {
        // Options start afresh for each case, so a lock or mode set by one mutate function can't
        // leak into the next and change which check fires.
        GenerationOptions options = default_generation_options();
        c.mutate(options);
        auto plan = generate(c.song, family_style, options);
        // An ASSERT, because the next line reads error(), which must not be called on an expected
        // that holds a value.
        ASSERT_FALSE(plan.has_value()) << c.name;
        EXPECT_EQ(plan.error().message(), c.message) << c.name;
    }
}

// A previous plan's chart, keyboard and guitar captures belong to other roads: each is refused
// with its road's text, in the same order as the options that ask for them. The captures are
// not validated before the refusal, so empty ones do.
TEST(UniformGenerator, PreviousPlanCapturesAreRefusedInOrder) {
    AccompanimentPlan chart = testing::small_plan();
    chart.chart_capture = ChartMeterCapture{};
    AccompanimentPlan keyboard = testing::small_plan();
    keyboard.keyboard_capture = KeyboardCapture{};
    AccompanimentPlan guitar = testing::small_plan();
    guitar.guitar_capture = CapturedGuitar{};
    // Starts from the chart plan and adds the other two captures, so all three refusals compete.
    // The chart text must come out, as it does for the options in RefusalOrder.
    AccompanimentPlan all = chart;
    all.keyboard_capture = KeyboardCapture{};
    all.guitar_capture = CapturedGuitar{};
    AccompanimentPlan keys_and_guitar = keyboard;
    keys_and_guitar.guitar_capture = CapturedGuitar{};
    // The same plan gives two different refusals. With the bass locked, its section sources matter
    // first and the slow-practice text comes out; with nothing locked they are passed over and the
    // keyboard capture is what refuses.
    AccompanimentPlan sourced_keys = keyboard;
    sourced_keys.sampled_seed_locks = SampledSeedLocks{};

    const std::string chart_text = "invalid generation options: chart pulse generation requires "
                                   "its explicit captured source adapter";
    const std::string practice_text = "invalid generation options: slow-practice generation "
                                      "requires the explicit source-aware adapter";
    const std::string keyboard_text = "invalid generation options: keyboard requires explicit "
                                      "shared planner/source composition";
    const std::string guitar_text = "invalid generation options: guitar requires explicit shared "
                                    "planner/source composition";
    struct Case {
        const char* name;
        const AccompanimentPlan* previous;
        bool bass_locked;
        std::string message;
    };
    // The cases hold pointers to the plans above, so those plans must stay alive and unchanged
    // until the loop has finished.
    const Case cases[] = {
        {"chart capture before keys and guitar", &all, false, chart_text},
        {"keyboard capture", &keyboard, false, keyboard_text},
        {"keyboard capture before guitar capture", &keys_and_guitar, false, keyboard_text},
        {"guitar capture", &guitar, false, guitar_text},
        {"a lock over section sources before the keyboard", &sourced_keys, true, practice_text},
        {"the keyboard capture without a lock", &sourced_keys, false, keyboard_text},
    };
    for (const Case& c : cases) {
        GenerationOptions options = default_generation_options();
        options.bass_locked = c.bass_locked;
        EXPECT_EQ(testing::error_text(generate(default_song(), family_style, options, c.previous)),
                  c.message)
            << c.name;
    }

    // The entry hands its previous plan to the same checks.
    const StyleRegistry& registry = **builtin_style_registry();
    EXPECT_EQ(testing::error_text(regenerate_accompaniment_for_style(
                  default_song(), 100.0f, StyleId{family_style}, default_generation_options(),
                  guitar, registry)),
              guitar_text);
    // The control case: a previous plan without captures and without locks is accepted. That shows
    // the refusals above come from the captures and not from passing a previous plan.
    AccompanimentPlan plain = testing::small_plan();
    EXPECT_EQ(testing::error_text(
                  generate(default_song(), family_style, default_generation_options(), &plain)),
              "<ok>");
}

TEST(UniformGenerator, AltTimeClocks) {
    // Half-time needs even boundaries: a chord starting on an odd tick cannot be halved.
    sequencer::Song odd = default_song();
    // The three edits move one boundary by one tick and keep the chords joined: 3841 + 3839 =
    // 7680, where the third chord starts. The odd tick is thus the one thing wrong with the song.
    odd.chords[1].start_tick = 3841;
    odd.chords[0].length_ticks = 3841;
    odd.chords[1].length_ticks = 3839;
    auto options = default_generation_options();
    options.alt_time = 1;
    auto refused = generate(odd, family_style, options);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "invalid generation options: Half-time would lose a chord or section boundary at "
              "this tick resolution");

    const sequencer::Song song = default_song();
    // Mode 2 doubles ticks and tempo together: 15360 becomes 30720, the chord at 3840 moves to
    // 7680 and 100 BPM becomes 200. Twice the ticks at twice the tempo last as long as before.
    auto doubled = apply_alt_time(2, song, song.tempo_bpm);
    ASSERT_TRUE(doubled.has_value());
    EXPECT_EQ(doubled->length_ticks, 30720u);
    EXPECT_FLOAT_EQ(doubled->tempo_bpm, 200.0f);
    EXPECT_EQ(doubled->chords[1].start_tick, 7680u);
    EXPECT_EQ(song.length_ticks, 15360u); // the caller's song is never re-clocked

    // Whichever clock the parts were composed on, the finished plan must be back on the song's
    // own: 15360 ticks at 100 BPM. Only options.alt_time still tells which mode was used. Both
    // kinds of style are run through both modes.
    for (const char* style : {family_style, catalogue_style}) {
        for (const std::uint8_t mode : {std::uint8_t{1}, std::uint8_t{2}}) {
            options.alt_time = mode;
            auto plan = generate(song, style, options);
            ASSERT_TRUE(plan.has_value()) << style << ": " << plan.error().message();
            EXPECT_EQ(plan->length_ticks, 15360u) << style;
            EXPECT_FLOAT_EQ(plan->tempo_bpm, 100.0f) << style;
            EXPECT_EQ(plan->options.alt_time, mode) << style;
            EXPECT_FALSE(plan->bass.empty()) << style;
        }
    }

    // Doubling 2^63 would give 2^64, one more than a 64-bit tick can hold, so the check has to
    // refuse instead of wrapping round to 0.
    EXPECT_EQ(testing::error_text(check_half_time_boundaries(2, base::Tick{1} << 63)),
              "invalid generation options: ALT TIME timeline overflowed");
    // Mode 0 scales nothing, so even an odd tick such as 7 comes back unchanged.
    EXPECT_EQ(check_half_time_boundaries(0, 7).value(), 7u);
}

// Half and double time re-clock a plain song only: a meter map or a played control, either on
// its own, refuses them, while normal time takes both.
TEST(UniformGenerator, AltTimeRefusesMeterMapsAndPlayedControls) {
    const auto with = [](bool meter_map, bool controls) {
        sequencer::Song song = default_song();
        // Set for the plain song too. As mode 1 accepts that one, the schema version by itself is
        // shown not to cause the refusal.
        song.schema_version = 3;
        if (meter_map)
            song.meter_points = {{7680, {4, 4}, {}, 0}};
        if (controls)
            song.playback_instructions = {
                {0, 960, sequencer::PlaybackKind::shot(), sequencer::InstructionLane::Bass}};
        return song;
    };
    const std::string refused = "invalid generation options: ALT TIME is unavailable for songs "
                                "with meter maps or playback instructions";
    struct Case {
        std::uint8_t mode;
        bool meter_map;
        bool controls;
        bool accepted;
    };
    // Each refused case has just one of the two features, so a check that needed both would fail
    // here. Mode 2 on a plain song isn't listed because AltTimeClocks already generates with it.
    const Case cases[] = {
        {0, true, true, true},   {1, false, false, true}, {1, true, false, false},
        {1, false, true, false}, {2, true, false, false}, {2, false, true, false},
    };
    // The mode is widened to int for the failure text, since a std::uint8_t would be streamed as a
    // character.
    for (const Case& c : cases)
        EXPECT_EQ(testing::error_text(apply_alt_time(c.mode, with(c.meter_map, c.controls),
                                                     default_song().tempo_bpm)),
                  c.accepted ? "<ok>" : refused)
            << int{c.mode} << " " << c.meter_map << " " << c.controls;
}

// Start and end are mapped separately and the length is what lies between them, so rounding can
// shorten a span. The result must stay within the 15360 ticks of the song and be at least one tick
// long.
TEST(UniformGenerator, AltTimeSpansMapBackInsideTheSong) {
    struct Case {
        std::uint8_t mode;
        base::Tick start;
        base::Tick length;
        std::pair<base::Tick, base::Tick> expected;
    };
    // Mode 2 halves: 30718 and 30720 become 15359 and 15360, one tick apart. Mode 1 doubles:
    // 100..150 becomes 200..300, while 7680 would land on 15360, just outside, and is pulled back
    // to 15359. Mode 0 keeps the start, but the end 16000 is cut at 15360, which leaves 360.
    const Case cases[] = {
        {2, 3, 4, {2, 2}}, // ceil(3 / 2) .. ceil(7 / 2)
        {2, 30718, 2, {15359, 1}},
        {1, 100, 50, {200, 100}},
        {1, 7680, 10, {15359, 1}}, // past the end: the last tick, one tick long
        {0, 15000, 1000, {15000, 360}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map_alt_time_span(c.mode, c.start, c.length, 15360), c.expected)
            << int(c.mode) << " " << c.start;
}

// Back on the source song's clock every bass note and drum hit is scaled; a plan holding a
// chart capture keeps a clock of its own that cannot be scaled this way, so it is refused.
TEST(UniformGenerator, AltTimeSourceClockScalesThePartsOrRefusesAChartCapture) {
    const sequencer::Song song = default_song();
    AccompanimentPlan plan = testing::small_plan();
    plan.bass[0].tick = 100;
    plan.bass[0].duration = 50;
    plan.drums[0].tick = 3;
    plan.drums[0].length = 4;
    // A plan as half-time composes it: 50 BPM over 7680 ticks lasts as long as the song's 100 BPM
    // over 15360. Going back to the source clock must double both together with the notes.
    plan.tempo_bpm = 50.0f;
    plan.length_ticks = 7680;
    ASSERT_EQ(
        testing::error_text(alt_time_source_clock(1, song, song.tempo_bpm, song.tempo_bpm, plan)),
        "<ok>");
    EXPECT_EQ(plan.bass[0].tick, 200u);
    EXPECT_EQ(plan.bass[0].duration, 100u);
    EXPECT_EQ(plan.drums[0].tick, 6u);
    EXPECT_EQ(plan.drums[0].length, 8u);
    EXPECT_EQ(plan.length_ticks, 15360u);
    EXPECT_FLOAT_EQ(plan.tempo_bpm, 100.0f);

    for (const std::uint8_t mode : {std::uint8_t{1}, std::uint8_t{2}}) {
        // A new plan for each mode, so the second mode doesn't start from whatever the first call
        // left behind.
        AccompanimentPlan charted = testing::small_plan();
        charted.chart_capture = ChartMeterCapture{};
        EXPECT_EQ(testing::error_text(
                      alt_time_source_clock(mode, song, song.tempo_bpm, song.tempo_bpm, charted)),
                  "invalid generation options: captured chart ALT requires an explicit scaled "
                  "source clock")
            << int{mode};
        EXPECT_EQ(charted.bass[0].tick, 0u) << int{mode};
    }
}

// A lock copies a part from the previous plan, which works only if both plans share the same
// clock. The test first breaks that condition with the tempo, then locks the bass and the drums in
// turn.
TEST(UniformGenerator, LocksKeepPartsOfAMatchingPlan) {
    const auto previous =
        generate(default_song(120.0f), family_style, default_generation_options());
    ASSERT_TRUE(previous.has_value());
    auto options = default_generation_options();
    options.bass_locked = true;
    // The new seed makes unlocked parts come out differently. Without it a locked bass could match
    // the old one simply because the same input gives the same notes.
    options.variation_seed = 12345;

    // One BPM of difference, 121 against 120, is enough for a refusal: the locked notes are not
    // stretched to fit the new tempo.
    auto refused = generate(default_song(121.0f), family_style, options, &*previous);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "locked accompaniment is incompatible: tempo, meter, "
                                         "resolution, and length must match the song");

    auto locked = generate(default_song(120.0f), family_style, options, &*previous);
    ASSERT_TRUE(locked.has_value()) << locked.error().message();
    EXPECT_EQ(locked->bass, previous->bass);

    // Locked drums are kept as they were, the drummer's touch included.
    options.bass_locked = false;
    options.drums_locked = true;
    // A changed drum setting must not reach locked drums, or they would no longer equal the
    // previous ones.
    options.drum_hand = 3;
    auto drums = generate(default_song(120.0f), family_style, options, &*previous);
    ASSERT_TRUE(drums.has_value()) << drums.error().message();
    EXPECT_EQ(drums->drums, previous->drums);
    // The bass is unlocked by now and the seed still differs, so it has to change. This shows that
    // the equal drums above are due to the lock.
    EXPECT_NE(drums->bass, previous->bass);
}

TEST(UniformGenerator, HarmonyChecks) {
    sequencer::Song silent = default_song();
    // Each chord becomes a written "no chord". The first has other capitals and surrounding
    // spaces, so the spelling has to be normalised before it is recognised.
    for (std::size_t i = 0; i < silent.chords.size(); ++i)
        silent.chords[i] =
            no_chord(silent.chords[i].id, i * 3840, 3840, i == 0 ? " n.c. " : "N.C.");

    const StyleEngine catalogue = captured(catalogue_style).engine;
    // A catalogue style takes written silence as a valid chart even when silence isn't allowed. No
    // chords are left, yet the silent flag stays false and no section notice is added, unlike a
    // song whose chords can't be used.
    auto written = check_supported_harmony(silent, catalogue, false);
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->chords.empty());
    EXPECT_FALSE(written->silent);
    for (const std::string& notice : written->notices)
        EXPECT_EQ(notice.find("This section"), std::string::npos) << notice;

    // The same song in a family style is refused, as this style needs at least one chord to build
    // its part from.
    auto refused = generate(silent, family_style, default_generation_options());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "invalid song model: at least one supported chord is "
                                         "required to generate accompaniment");

    auto allowed = check_supported_harmony(silent, captured(family_style).engine, true);
    ASSERT_TRUE(allowed.has_value());
    EXPECT_TRUE(allowed->silent);
    EXPECT_EQ(allowed->notices.back(),
              "This section has no supported harmony; its legacy band part stays silent.");

    // Silence allowed: the bass rests; a catalogue style's written drum part continues.
    sequencer::Song unusable = default_song();
    for (std::size_t i = 0; i < unusable.chords.size(); ++i)
        unusable.chords[i] = no_chord(unusable.chords[i].id, i * 3840, 3840, "H7");
    struct SilentCase {
        const char* style;
        bool drums;
        const char* notice;
    };
    for (const SilentCase& c :
         {SilentCase{catalogue_style, true,
                     "This section has no supported harmony; bass stays silent while the written "
                     "drum part continues."},
          SilentCase{family_style, false,
                     "This section has no supported harmony; its legacy band part stays "
                     "silent."}}) {
        // Called without the generate helper, because the true in the sixth place allows silence
        // and the helper passes false.
        auto plan = generate_uniform_accompaniment(unusable, unusable.tempo_bpm, captured(c.style),
                                                   default_generation_options(), nullptr, true,
                                                   1.0f, unusable.tempo_bpm);
        ASSERT_TRUE(plan.has_value()) << c.style << ": " << plan.error().message();
        EXPECT_TRUE(plan->bass.empty()) << c.style;
        EXPECT_EQ(!plan->drums.empty(), c.drums) << c.style;
        // Four chords give one omission notice each and the section notice comes last, which makes
        // five.
        ASSERT_EQ(plan->notices.size(), 5u) << c.style;
        EXPECT_EQ(plan->notices.back(), c.notice) << c.style;
    }

    // With one unusable chord among four the song still generates. Just the chord's own notice
    // appears, and no section notice, since there is harmony left.
    sequencer::Song one_bad = default_song();
    one_bad.chords[1] = no_chord("chord-2", 3840, 3840, "H7");
    for (const char* style : {family_style, catalogue_style}) {
        auto plan = generate(one_bad, style, default_generation_options());
        ASSERT_TRUE(plan.has_value()) << style << ": " << plan.error().message();
        EXPECT_EQ(plan->notices,
                  std::vector<std::string>{
                      "chord chord-2 (H7) was retained in the song but omitted from generation"});
    }
}

TEST(UniformGenerator, SampledPerformanceMarker) {
    const StyleManifest catalogue = captured(catalogue_style).manifest;
    const StyleManifest family = captured(family_style).manifest;
    AccompanimentPlan previous = testing::small_plan();
    // The previous revision is 2 and a fresh one is 3, so the result shows which of the two was
    // taken.
    previous.sampled_performance = 2;
    auto options = default_generation_options();
    struct Case {
        const char* name;
        const StyleManifest* manifest;
        const AccompanimentPlan* previous;
        bool bass_locked;
        bool drums_locked;
        SampledPerformance expected;
    };
    // The family style gets an unmarked result even with a marked previous plan. For the catalogue
    // style a lock on either track keeps revision 2, while the same previous plan with nothing
    // locked gives the fresh 3.
    const Case cases[] = {
        {"no manifest", nullptr, nullptr, false, false, {false, 3}},
        {"fresh catalogue", &catalogue, nullptr, false, false, {true, 3}},
        {"family style", &family, &previous, false, false, {false, 3}},
        {"bass locked keeps the previous marker", &catalogue, &previous, true, false, {true, 2}},
        {"nothing locked", &catalogue, &previous, false, false, {true, 3}},
        {"drums locked keep the previous revision", &catalogue, &previous, false, true, {true, 2}},
    };
    for (const Case& c : cases) {
        options.bass_locked = c.bass_locked;
        options.drums_locked = c.drums_locked;
        EXPECT_EQ(plan_sampled_performance(c.manifest, c.previous, options), c.expected) << c.name;
    }
    // A locked plan from before any marker was set counts as revision 1, not as the current 3: its
    // kept drums can't be claimed for the newer revision.
    AccompanimentPlan unmarked = previous;
    unmarked.sampled_performance.reset();
    // Both locks are set again here so that this check doesn't depend on which case ran last in
    // the loop.
    options.bass_locked = false;
    options.drums_locked = true;
    EXPECT_EQ(plan_sampled_performance(&catalogue, &unmarked, options),
              (SampledPerformance{true, 1}));
}

TEST(UniformGenerator, EveryRegisteredStyleOnTheDefaultSong) {
    const StyleRegistry& registry = **builtin_style_registry();
    // The registry is const and keeps the compatibility styles in a separate table, so the ids are
    // copied and then extended to cover both kinds.
    std::vector<StyleId> ids = registry.ids;
    for (const auto& entry : registry.compatibility)
        ids.push_back(entry.first);
    // The total is fixed, so adding or removing a style means changing this number. It also keeps
    // the loop below from passing over an empty or shortened list.
    EXPECT_EQ(ids.size(), 59u);
    const sequencer::Song song = default_song();
    for (const StyleId& id : ids) {
        auto plan = generate(song, id.value, default_generation_options());
        ASSERT_TRUE(plan.has_value()) << id.value << ": " << plan.error().message();
        EXPECT_EQ(plan->schema_version, 1u) << id.value;
        EXPECT_TRUE(validate_accompaniment_plan(*plan).has_value()) << id.value;
        EXPECT_FALSE(plan->bass.empty()) << id.value;
        EXPECT_FALSE(plan->drums.empty()) << id.value;
        EXPECT_EQ(plan->style_id, id);
        // The same song, style and options must give an equal plan. This catches hidden state or
        // unseeded randomness, which would also break the lock tests that compare two runs.
        auto again = generate(song, id.value, default_generation_options());
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, *plan) << id.value;
    }
}

} // namespace
} // namespace arranger
