/*
 * Checks the way from a take's settings to a finished score: prepare_take_arrangement gives the
 * composed arrangement or a typed error, and prepare_session_score the notes, chords and guitar
 * shapes to play. Tables of small edits to a default bass take compare the error text, or the
 * tempo, style and options that result. Other tests pin which SessionError kind a failing step
 * keeps, and sweep styles, tempos, roles and hand settings, where a chart slower than its style
 * must still give a score.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/style/catalog.hpp"
#include "arranger/style/registry.hpp"
#include "player/chart/grid.hpp"
#include "player/session/worker/take.hpp"

namespace {

using namespace player;

// The first built-in style whose range the predicate accepts, by its catalogue kind.
std::optional<arranger::BuiltinStyle>
builtin_style_where(const std::function<bool(const arranger::StyleManifest&)>& wanted) {
    const auto registry = arranger::builtin_style_registry();
    if (!registry)
        return std::nullopt;
    // When several styles match, the catalogue's order decides. An empty result means that none
    // matched or that the registry could not be built, so the caller has to check it before use.
    for (const arranger::BuiltinStyle kind : arranger::builtin_styles()) {
        const arranger::StyleManifest* style = arranger::find_builtin_style(**registry, kind);
        if (style && wanted(*style))
            return kind;
    }
    return std::nullopt;
}

// One edit of the default take and its expected outcome. Rows with an error leave `check` empty,
// and calling an empty std::function throws, so the loop must move on before reaching it.
struct Case {
    const char* name;
    std::function<void(Settings&)> edit;
    const char* error; // nullptr: success, checked by `check`
    std::function<void(const PreparedTake&)> check;
};

TEST(PrepareTakeArrangement, Cases) {
    const InstrumentProfile& profile = bass_profile();
    // The cases below play at 40 and 220 BPM, so they need one style that starts above 40 and one
    // that ends below 220. Choosing by range avoids tying the cases to a named style.
    const auto slow_style =
        builtin_style_where([](const arranger::StyleManifest& s) { return s.minimum_bpm > 40.0f; });
    const auto fast_style = builtin_style_where(
        [](const arranger::StyleManifest& s) { return s.maximum_bpm < 220.0f; });
    ASSERT_TRUE(slow_style && fast_style);
    // The chart reader's own text is passed on unchanged.
    const auto unreadable = parse_chord_chart("Am7 | H7", 100);
    ASSERT_FALSE(unreadable);
    // The table keeps a pointer from c_str() into this string, so the string has to outlive the
    // table and stay unchanged.
    const std::string chart_text = unreadable.error().message();

    const Case cases[] = {
        {"the default take", [](Settings&) {}, nullptr,
         [&](const PreparedTake& t) {
             EXPECT_EQ(t.chart_tempo(), 100.0f);
             EXPECT_EQ(t.song.tempo_bpm, 100.0f);
             EXPECT_EQ(t.arrangement.length_ticks, t.song.length_ticks);
             ASSERT_TRUE(t.arrangement.style_id.has_value());
             EXPECT_EQ(t.arrangement.style_id->value, profile.scenes[0].style_id);
         }},
        {"scene 2 without a style plays the third scene's style", [](Settings& s) { s.scene = 2; },
         nullptr,
         [&](const PreparedTake& t) {
             // Scenes count from 0, so scene 2 is the third entry. The take names no style, which
             // leaves the choice to the scene's style_id.
             ASSERT_TRUE(t.arrangement.style_id.has_value());
             EXPECT_EQ(t.arrangement.style_id->value, profile.scenes[2].style_id);
         }},
        {"scene 3 fails before the chart is read",
         [](Settings& s) {
             // Both the scene and the chart are bad here. Getting the scene's text back shows that
             // the scene is checked first.
             s.scene = 3;
             s.chart = "H7 | ?";
         },
         "Unknown scene",
         {}},
        {"scene 3 fails even with a style",
         [](Settings& s) {
             // With a style of its own the take does not need the scene's, yet the scene number is
             // still checked.
             s.scene = 3;
             s.style = arranger::BuiltinStyle::ModernPop;
         },
         "Unknown scene",
         {}},
        {"density 1.01 fails before the chart is read",
         [](Settings& s) {
             // This is just above the limit: 1.01 is refused, while the next case shows that 1
             // itself passes, as does an effort of 0. The unreadable chart again proves the order
             // of the checks.
             s.density = 1.01f;
             s.chart = "H7 | ?";
         },
         "Invalid hand position",
         {}},
        {"density 1 and effort 0 pass",
         [](Settings& s) {
             s.density = 1.0f;
             s.effort = 0.0f;
         },
         nullptr, [](const PreparedTake&) {}},
        {"an unreadable chart", [](Settings& s) { s.chart = "Am7 | H7"; }, chart_text.c_str(), {}},
        {"slower than the style: composed at the chart's tempo with slow practice",
         [&](Settings& s) {
             // The chosen style starts above 40 BPM, so this take lies below its range. The
             // arrangement stays at 40 instead of being raised to the style's minimum, and
             // slow_practice is filled in.
             s.style = *slow_style;
             s.bpm = 40;
         },
         nullptr,
         [](const PreparedTake& t) {
             EXPECT_EQ(t.chart_tempo(), 40.0f);
             EXPECT_EQ(t.arrangement.tempo_bpm, 40.0f);
             EXPECT_EQ(t.arrangement.options.slow_practice, std::optional<std::uint32_t>(1));
         }},
        {"faster than the style: composed at its fastest, still the chart's tempo",
         [&](Settings& s) {
             // Here the two tempos part. The arrangement and composed_tempo() stop at the style's
             // maximum, while chart_tempo() and the song keep 220; a style ending at 180 would
             // give 180 and 220.
             s.style = *fast_style;
             s.bpm = 220;
         },
         nullptr,
         [](const PreparedTake& t) {
             // The lines below read through the manifest, so it is asserted first. A failed ASSERT
             // in a lambda leaves only the lambda, and the loop goes on to the next case.
             ASSERT_TRUE(t.arrangement.manifest.has_value());
             EXPECT_EQ(t.arrangement.tempo_bpm, t.arrangement.manifest->maximum_bpm);
             EXPECT_EQ(t.composed_tempo(), t.arrangement.manifest->maximum_bpm);
             EXPECT_EQ(t.chart_tempo(), 220.0f);
             EXPECT_EQ(t.song.tempo_bpm, 220.0f);
             EXPECT_FALSE(t.arrangement.options.slow_practice.has_value());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh take for each case keeps one row's edits out of the next.
        Settings take = new_settings(profile);
        c.edit(take);
        const auto prepared = prepare_take_arrangement(profile, take);
        if (c.error != nullptr) {
            ASSERT_FALSE(prepared);
            EXPECT_EQ(prepared.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(prepared) << prepared.error().message();
        c.check(*prepared);
    }
}

// Each instantiation is a plain function, which lets a table row name the variant alternative it
// expects through a function pointer.
template <class Kind> bool is(const SessionError& error) {
    return std::holds_alternative<Kind>(error.value);
}

// Chromatic chords, one a beat: the guitar finds no playable route through them.
constexpr const char* chromatic_chart = "C Db D Eb | E F Gb G | Ab A Bb B | C C# D D#";
// The two literals join into one string, which is compared whole, so a change of wording in the
// planner has to be repeated here.
constexpr const char* unplayable_guitar_text =
    "guitar physical witness at tick 0: no complete shared candidate route fits minimum gates "
    "and real chord-change preparation at the captured ceiling";

// Each failure keeps the kind of the step that failed, and shows that step's own text.
TEST(PrepareTakeArrangement, FailuresKeepTheKindOfTheirStep) {
    const auto unreadable = parse_chord_chart("Am7 | H7", 100);
    ASSERT_FALSE(unreadable);
    const auto registry = arranger::builtin_style_registry();
    ASSERT_TRUE(registry);
    // The failing lookup is made directly to obtain its text, which the session must then show
    // unchanged.
    const auto unknown_style =
        arranger::lookup_style(**registry, arranger::StyleId{"no-such-style"});
    ASSERT_FALSE(unknown_style);
    // The edit receives the profile as well as the take, because some failures start there: an
    // unregistered scene style, or the guitar role.
    const struct {
        const char* name;
        std::function<void(InstrumentProfile&, Settings&)> edit;
        bool (*kind)(const SessionError&);
        std::string text;
    } cases[] = {
        {"scene 3", [](InstrumentProfile&, Settings& s) { s.scene = 3; },
         is<SessionError::UnknownScene>, "Unknown scene"},
        {"a scene style nobody registered",
         [](InstrumentProfile& p, Settings&) { p.scenes[0].style_id = "no-such-style"; },
         is<SessionError::Style>, unknown_style.error().message()},
        {"density 1.01", [](InstrumentProfile&, Settings& s) { s.density = 1.01f; },
         is<SessionError::InvalidHandPosition>, "Invalid hand position"},
        {"an unreadable chart", [](InstrumentProfile&, Settings& s) { s.chart = "Am7 | H7"; },
         is<SessionError::Chart>, unreadable.error().message()},
        {"a guitar the band cannot play",
         [](InstrumentProfile& p, Settings& s) {
             p.role = PartRole::Guitar;
             s.style = arranger::BuiltinStyle::GrooveMetal;
             s.bpm = 40;
             s.chart = chromatic_chart;
         },
         is<SessionError::Composition>, unplayable_guitar_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The edits change the profile too, so both values are made anew for each row; otherwise
        // the unregistered style would still be in place for the rows after it.
        InstrumentProfile profile = bass_profile();
        Settings take = new_settings(profile);
        c.edit(profile, take);
        const auto prepared = prepare_take_arrangement(profile, take);
        ASSERT_FALSE(prepared);
        EXPECT_TRUE(c.kind(prepared.error()));
        EXPECT_EQ(prepared.error().message(), c.text);
    }
    // Down to the song model: the chart's kind holds the reader's error, which holds the model's.
    InstrumentProfile profile = bass_profile();
    Settings take = new_settings(profile);
    take.chart = "Am7 | H7";
    const auto prepared = prepare_take_arrangement(profile, take);
    ASSERT_FALSE(prepared);
    const auto* chart = std::get_if<SessionError::Chart>(&prepared.error().value);
    ASSERT_NE(chart, nullptr);
    // A null pointer would mean that the model's error is no longer in the chain, even if the text
    // shown to the player stayed the same.
    EXPECT_NE(chart->error.get<sequencer::SongError>(), nullptr);
    // And a refused take keeps band composition's error, which holds the step that stopped it.
    profile.role = PartRole::Guitar;
    take.style = arranger::BuiltinStyle::GrooveMetal;
    take.bpm = 40;
    // The take is reused from the chart failure above. Without a readable chart it would stop at
    // the reader again and never reach composition.
    take.chart = chromatic_chart;
    const auto refused = prepare_take_arrangement(profile, take);
    ASSERT_FALSE(refused);
    const auto* composition = std::get_if<SessionError::Composition>(&refused.error().value);
    ASSERT_NE(composition, nullptr);
    EXPECT_NE(composition->error.get<arranger::GuitarError>(), nullptr);
}

// The texts the session shows: three of its own, every other kind its step's text unchanged.
TEST(SessionError, ShowsEachStepsOwnText) {
    const arranger::StyleError style =
        arranger::StyleError::unknown_style_id(arranger::StyleId{"x"});
    const arranger::GuitarError guitar{arranger::GuitarError::Options{"no strings"}};
    const sequencer::SequenceError sequence{sequencer::SequenceError::TimelineOverflow{}};
    // Where a row wraps a step's error, the expected text is taken from that error before
    // wrapping, so a prefix added by the session would fail the comparison. The other rows spell
    // the text out.
    const struct {
        SessionError error;
        std::string text;
    } cases[] = {
        {{SessionError::UnknownScene{}}, "Unknown scene"},
        {{SessionError::InvalidHandPosition{}}, "Invalid hand position"},
        {{SessionError::IncompatibleSound{}}, "Incompatible instrument settings"},
        {{SessionError::Internal{base::Internal{"input is validated"}}}, "input is validated"},
        {{SessionError::Style{style}}, style.message()},
        {{SessionError::Guitar{guitar}}, arranger::fmt_guitar_error(guitar)},
        {{SessionError::Chart{"chart text"}}, "chart text"},
        {{SessionError::Sequence{sequence}}, sequence.message()},
        {{SessionError::Composition{arranger::BandError::refused("refusal")}}, "refusal"},
        {{SessionError::Parts{"No guitar in this performance"}}, "No guitar in this performance"},
        {{SessionError::Variation{VariationError{VariationError::Kind::TooManyRegions}}},
         "Too many individual regions"},
        {{SessionError::Score{ScoreError{"Invalid gesture"}}}, "Invalid gesture"},
        {{SessionError::Instruments{"Audio port closed"}}, "Audio port closed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.message(), c.text);
}

TEST(PrepareSessionScore, TheDefaultBassTakeTwice) {
    const InstrumentProfile& profile = bass_profile();
    Settings take = new_settings(profile);
    take.variations.push_back({Beats{0, 4}, 9}); // left out: one take number is prepared
    const auto first = prepare_session_score(take, profile, 0);
    ASSERT_TRUE(first) << first.error().message();
    // The same settings and take number must give an equal score in every compared field. State
    // kept between calls, or a random seed not derived from the take number, would break this.
    const auto again = prepare_session_score(take, profile, 0);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*first, *again);

    EXPECT_EQ(first->role, PartRole::Bass);
    EXPECT_EQ(first->tempo, 100.0f);
    EXPECT_EQ(first->ticks_per_quarter, 960);
    // A bar is four beats of 960 ticks, or 3840, so the four bars of the default chart make 15360
    // ticks.
    EXPECT_EQ(first->length, 4u * 3840u);
    ASSERT_EQ(first->chords.size(), 4u);
    EXPECT_EQ(first->chords[0].label, "Am7");
    EXPECT_FALSE(first->notes.empty());
    // Fingering on the bass is a fret on each note, without chord shapes; the guitar tests further
    // down expect shapes.
    EXPECT_TRUE(first->shapes.empty());
    EXPECT_TRUE(std::ranges::all_of(first->notes, [](const ScoreNote& n) {
        return n.fret.has_value();
    })) << "the written line is fingered";

    // Another take number is another accompaniment of the same chart.
    const auto other = prepare_session_score(take, profile, 1);
    ASSERT_TRUE(other) << other.error().message();
    EXPECT_NE(other->notes, first->notes);
    EXPECT_EQ(other->chords, first->chords);
}

// Legato synth lines whose hand shifts no gap left room for: the neck once showed them empty.
TEST(PrepareSessionScore, BassTakesInsideTheStyleRangeAreFingered) {
    // The first two rows share chart and style and differ in tempo and hand position, so the
    // fingering is tried both at 120 BPM with the natural hand and at 175 with the third position.
    const struct {
        const char* chart;
        arranger::BuiltinStyle style;
        std::uint16_t bpm;
        HandPosition hand;
        std::uint32_t take;
    } cases[] = {
        {"Bb7 | Eb7 | Bb7 | Bb7 | Eb7 | Eb7 | Bb7 | G7 | Cm7 | F7 | Bb7 F7 | Bb7",
         arranger::BuiltinStyle::ModernHipHop, 120, HandPosition::Natural, 0},
        {"Bb7 | Eb7 | Bb7 | Bb7 | Eb7 | Eb7 | Bb7 | G7 | Cm7 | F7 | Bb7 F7 | Bb7",
         arranger::BuiltinStyle::ModernHipHop, 175, HandPosition::Third, 0},
        {"E | A | B | E | C#m | F#m | B7 | E", arranger::BuiltinStyle::DrumAndBass, 65,
         HandPosition::Natural, 3},
    };
    const InstrumentProfile& profile = bass_profile();
    for (const auto& c : cases) {
        Settings take = new_settings(profile);
        take.chart = c.chart;
        take.bpm = c.bpm;
        take.style = c.style;
        take.density = 1.0f;
        take.effort = 1.0f;
        take.hand = c.hand;
        const auto score = prepare_session_score(take, profile, c.take);
        ASSERT_TRUE(score) << score.error().message();
        // The charts are twelve and eight bars long. Asking for more than 30 notes keeps the loop
        // below from passing on an empty or very thin score.
        EXPECT_GT(score->notes.size(), 30u) << c.chart;
        for (const ScoreNote& note : score->notes) {
            EXPECT_TRUE(note.fret.has_value()) << c.chart << " at " << c.bpm << ", " << note.start;
            // Lanes count from 0, so with four of them the highest allowed is 3.
            EXPECT_LT(note.lane, 4u);
        }
    }
}

// Slow practice composes whatever the chart: a jazz walk no hand could play at the style's
// fastest tempo is still practised at 40 BPM, in every role and with every setting.
TEST(PrepareSessionScore, SlowJazzPracticeComposesWithEverySetting) {
    const std::string chart = "Cmaj7 | Am7 | Dm7 | G7";
    for (const arranger::BuiltinStyle style :
         {arranger::BuiltinStyle::Swing, arranger::BuiltinStyle::Bebop,
          arranger::BuiltinStyle::CoolJazz}) {
        const std::string name(arranger::style_id_text(style));
        InstrumentProfile profile = bass_profile();
        // The take is shared by all the loops for this style. Each loop overwrites its own fields,
        // and the chart and style set here hold throughout.
        Settings take = new_settings(profile);
        take.chart = chart;
        take.style = style;
        take.density = 1.0f;
        take.effort = 0.55f;
        // The B take that was refused, at each tempo below the style's 45 BPM and in every role.
        for (std::uint16_t bpm = 40; bpm < 45; ++bpm) {
            take.bpm = bpm;
            for (const PartRole role :
                 {PartRole::Bass, PartRole::Drums, PartRole::Guitar, PartRole::Keys}) {
                profile.role = role;
                const auto score = prepare_session_score(take, profile, 1);
                ASSERT_TRUE(score) << name << " at " << bpm << ": " << score.error().message();
                EXPECT_FALSE(score->notes.empty()) << name << " at " << bpm;
            }
        }
        // The loops above end with the role at Keys and the tempo at 44, so both are put back
        // before the settings are swept.
        profile.role = PartRole::Bass;
        take.bpm = 40;
        // Three densities, four efforts, four hand positions and 18 take numbers make 864 scores
        // for a style, and 2592 for the three styles. Adding a value to one list multiplies the
        // running time.
        for (const float density : {0.0f, 0.5f, 1.0f}) {
            for (const float effort : {0.0f, 0.5f, 0.55f, 1.0f}) {
                for (const HandPosition hand : {HandPosition::Natural, HandPosition::First,
                                                HandPosition::Second, HandPosition::Third}) {
                    take.density = density;
                    take.effort = effort;
                    take.hand = hand;
                    for (std::uint32_t number = 0; number < 18; ++number) {
                        const auto score = prepare_session_score(take, profile, number);
                        // The first failure ends the whole test, so the message has to name the
                        // full combination for it to be repeated alone.
                        ASSERT_TRUE(score)
                            << name << ", density " << density << ", effort " << effort << ", hand "
                            << static_cast<int>(hand) << ", take " << number << ": "
                            << score.error().message();
                    }
                }
            }
        }
    }
}

// The sanitizer build sweeps one style per family; the optimised build every built-in style.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool whole_catalogue = false;
#else
constexpr bool whole_catalogue = true;
#endif

// A chart slower than its style is practised slowly: every role is prepared, and the guitar,
// whose planner only plans inside the style's range, is planned at the style's slowest tempo
// and plays at the chart's.
TEST(PrepareSessionScore, ChartsSlowerThanTheirStyleGiveEveryRole) {
    const auto registry = arranger::builtin_style_registry();
    ASSERT_TRUE(registry);
    std::set<arranger::StyleFamily> families;
    // Counts the style and tempo pairs that were really tried. If every pair were skipped, the
    // loops would pass without testing anything, and the check at the end catches that.
    std::size_t slow_takes = 0;
    for (const arranger::BuiltinStyle kind : arranger::builtin_styles()) {
        // The insert stands first so that it runs in both builds. Its `second` is false for a
        // family already seen, so the reduced sweep keeps the first style of each family.
        if (!families.insert(arranger::style_family(kind)).second && !whole_catalogue)
            continue;
        const arranger::StyleManifest& style = *arranger::find_builtin_style(**registry, kind);
        std::vector<std::uint16_t> tempos = {40};
        // The highest whole tempo strictly below the style's minimum: 62.5 rounds up to 63 and
        // gives 62, while 60 gives 59. It is added only above 40, so that 40 is not tried twice.
        const float below = std::ceil(style.minimum_bpm) - 1.0f;
        if (below > 40.0f)
            tempos.push_back(static_cast<std::uint16_t>(below));
        for (const std::uint16_t bpm : tempos) {
            // A style that starts at 40 BPM or lower has no slow case: 40 is inside its range or
            // above its start, and no second tempo was added.
            if (static_cast<float>(bpm) >= style.minimum_bpm)
                continue;
            ++slow_takes;
            for (const PartRole role :
                 {PartRole::Bass, PartRole::Drums, PartRole::Guitar, PartRole::Keys}) {
                const std::string name = style.id.value + " at " + std::to_string(bpm) + " as " +
                                         std::to_string(static_cast<int>(role));
                SCOPED_TRACE(name);
                InstrumentProfile profile = bass_profile();
                profile.role = role;
                Settings take = new_settings(profile);
                take.style = kind;
                take.bpm = bpm;
                const auto score = prepare_session_score(take, profile, 0);
                ASSERT_TRUE(score) << score.error().message();
                // The score carries the chart's tempo for every role, even where the planning was
                // done at another one.
                EXPECT_EQ(score->tempo, static_cast<float>(bpm));
                EXPECT_FALSE(score->notes.empty());
                if (role != PartRole::Guitar)
                    continue;
                EXPECT_FALSE(score->shapes.empty());
                // The arrangement holds the captured guitar performance, so the same take is
                // prepared once more, this time only that far.
                const auto prepared = prepare_take_arrangement(profile, take);
                ASSERT_TRUE(prepared) << prepared.error().message();
                ASSERT_TRUE(prepared->arrangement.guitar_capture);
                const arranger::GuitarPerformance& part =
                    prepared->arrangement.guitar_capture->performance;
                EXPECT_EQ(part.tempo, static_cast<float>(bpm));
                // The part plays at the chart's tempo, but its witness belongs to the plan made at
                // the style's slowest. For a style starting at 60 and a chart at 40, the copy is
                // set back to 60 before verifying, and must then give the same witness. A copy is
                // used because the part is const and must keep its own tempo.
                arranger::GuitarPerformance planned = part;
                planned.tempo = style.minimum_bpm;
                const auto witness = arranger::verify_guitar_performance(planned);
                ASSERT_TRUE(witness) << arranger::fmt_guitar_error(witness.error());
                EXPECT_EQ(*witness, part.witness);
            }
        }
    }
    EXPECT_GT(slow_takes, 0u);
}

TEST(PrepareSessionScore, APopGuitarTakeAtFortyBeatsPerMinute) {
    InstrumentProfile profile = bass_profile();
    // Only the role is changed; the rest of the profile is still that of the bass.
    profile.role = PartRole::Guitar;
    Settings take = new_settings(profile);
    take.chart = "G | G | G | G";
    take.bpm = 40;
    take.style = arranger::BuiltinStyle::ModernPop;
    const auto score = prepare_session_score(take, profile, 0);
    ASSERT_TRUE(score) << score.error().message();
    EXPECT_EQ(score->role, PartRole::Guitar);
    EXPECT_EQ(score->tempo, 40.0f);
    EXPECT_FALSE(score->notes.empty());
    EXPECT_FALSE(score->shapes.empty());
    // Repeated chords are not merged: four bars of G give four entries, one for each bar.
    ASSERT_EQ(score->chords.size(), 4u);
    EXPECT_EQ(score->chords[0].label, "G");
}

} // namespace
