#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../guitar/guitar_fixtures.hpp"
#include "arranger/band/guitar_capture.hpp"
#include "arranger/band/validation/guitar_capture_checks.hpp"
#include "arranger/band/validation/plan.hpp"
#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/catalog/score/physical.hpp"
#include "band_fixtures.hpp"
#include "two_sections.hpp"

namespace arranger {
namespace {

using testing::Band;
using testing::band;

BandSettings guitar_settings() {
    GenerationOptions options = default_generation_options();
    options.slow_practice = 1;
    options.guitar = guitar_fixtures::catalog_options(4);
    return {{"a", SectionStyle{"pop", std::nullopt, options}},
            {"b", SectionStyle{"pop", std::nullopt, options}}};
}

const SectionStyle band_style{"pop", std::nullopt, default_generation_options()};

std::expected<AccompanimentPlan, std::string> compose(const Band& b, const BandSettings& settings,
                                                      const AccompanimentPlan* previous) {
    auto decision = check_guitar_lock(b.performed, band_style, settings, previous, b.working);
    if (!decision)
        return std::unexpected(decision.error().message());
    if (auto* keep = std::get_if<KeepWithoutGuitar>(&*decision))
        return keep->plan;
    auto sources = capture_band_guitar(b.song, b.song.tempo_bpm, b.performed, band_style, settings,
                                       false, previous);
    if (!sources)
        return std::unexpected(sources.error().message());
    auto finished = finish_band_guitar(b.performed, b.performed.song.tempo_bpm, band_style,
                                       settings, false, *sources, previous, b.working);
    if (!finished)
        return std::unexpected(finished.error().message());
    return std::move(*finished);
}

std::string outcome(const std::expected<AccompanimentPlan, std::string>& r) {
    return r ? "ok" : r.error();
}

TEST(BandGuitar, CapturesEachSourceOnceAndFinishes) {
    const Band b = band();
    auto plan = compose(b, guitar_settings(), nullptr);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    ASSERT_TRUE(plan->guitar_capture.has_value());
    const CapturedGuitar& capture = *plan->guitar_capture;
    // A is played twice and captured once.
    EXPECT_EQ(capture.canonical_sources.size(), 2u);
    EXPECT_EQ(capture.segments.size(), 3u);
    EXPECT_EQ(capture.part, 1);
    EXPECT_EQ(plan->schema_version, section_source_schema);
    EXPECT_TRUE(validate_accompaniment_plan(*plan).has_value());
    EXPECT_EQ(testing::error_text(verify_captured_guitar_recomposition(capture, b.performed.song,
                                                                       b.performed.song.tempo_bpm)),
              "<ok>");
    // A second run is identical.
    EXPECT_EQ(compose(b, guitar_settings(), nullptr), plan);
}

// Pop's slowest tempo is 65 BPM. Slow practice plans the guitar there and the part plays at
// the song's 40 BPM; without it the planner refuses the song's tempo.
TEST(BandGuitar, SlowPracticePlansAtTheStyleMinimumAndPlaysAtTheSongTempo) {
    const StyleManifest& pop = guitar_fixtures::registered_style("pop");
    ASSERT_EQ(pop.minimum_bpm, 65.0f);
    const Band b = band({"C", "G", "C", "G", "Am", "F", "Am", "F"}, 40.0f);
    auto plan = compose(b, guitar_settings(), nullptr);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_TRUE(validate_accompaniment_plan(*plan).has_value());
    const CapturedGuitar& capture = *plan->guitar_capture;
    EXPECT_EQ(capture.performance.tempo, 40.0f);
    EXPECT_FALSE(capture.performance.notes.empty());
    for (const auto& [id, source] : capture.canonical_sources) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(source.performance.has_value());
        EXPECT_EQ(source.performance->tempo, 40.0f);
        // The same part at the planning tempo passes the verifier with the same proof.
        GuitarPerformance planned = *source.performance;
        planned.tempo = pop.minimum_bpm;
        const auto witness = verify_guitar_performance(planned);
        ASSERT_TRUE(witness.has_value()) << fmt_guitar_error(witness.error());
        EXPECT_EQ(*witness, source.performance->witness);
    }
    EXPECT_EQ(testing::error_text(verify_captured_guitar_recomposition(capture, b.performed.song,
                                                                       b.performed.song.tempo_bpm)),
              "<ok>");

    // A locked guitar reuses the slow part against the song's own tempo.
    BandSettings locked = guitar_settings();
    locked.at("a").options.guitar_locked = true;
    EXPECT_EQ(outcome(compose(b, locked, &*plan)), "ok");

    BandSettings no_practice = guitar_settings();
    for (auto& entry : no_practice)
        entry.second.options.slow_practice.reset();
    const auto refused = capture_band_guitar(b.song, b.song.tempo_bpm, b.performed, band_style,
                                             no_practice, false, nullptr);
    ASSERT_FALSE(refused.has_value());
    ASSERT_NE(refused.error().get<GuitarError>(), nullptr);
    EXPECT_EQ(refused.error().message(),
              "guitar song: native catalog planning tempo is outside the declared "
              "style/ALT ceiling; practice generation must use its explicit "
              "reference-clock policy");
}

TEST(BandGuitar, AnAllNoChordSectionIsSilent) {
    const Band b = band({"C", "G", "C", "G", "N.C.", "N.C.", "N.C.", "N.C."});
    auto sources = capture_band_guitar(b.song, b.song.tempo_bpm, b.performed, band_style,
                                       guitar_settings(), false, nullptr);
    ASSERT_TRUE(sources.has_value()) << sources.error().message();
    const GuitarPerformance& silent = *sources->at("b").performance;
    EXPECT_TRUE(silent.notes.empty());
    EXPECT_FALSE(silent.rests.empty());
    EXPECT_FALSE(sources->at("a").performance->notes.empty());
    // The silence is stored under the revision of the guitar that would have played it.
    EXPECT_EQ(silent.policy_revision, 2u);
    BandSettings recipe = guitar_settings();
    recipe.at("b").options.guitar->revision = 1;
    auto recipe_sources = capture_band_guitar(b.song, b.song.tempo_bpm, b.performed, band_style,
                                              recipe, false, nullptr);
    ASSERT_TRUE(recipe_sources.has_value()) << recipe_sources.error().message();
    EXPECT_EQ(recipe_sources->at("b").performance->policy_revision, 1u);
    EXPECT_TRUE(recipe_sources->at("b").performance->notes.empty());
}

TEST(BandGuitar, LockTexts) {
    const Band b = band();
    const auto previous = compose(b, guitar_settings(), nullptr);
    ASSERT_TRUE(previous.has_value()) << previous.error();

    BandSettings locked = guitar_settings();
    locked.at("a").options.guitar_locked = true;
    EXPECT_EQ(outcome(compose(b, locked, &*previous)), "ok");
    EXPECT_EQ(outcome(compose(b, locked, nullptr)),
              "The locked guitar source has no captured previous performance.");

    BandSettings switched_off = locked;
    switched_off.at("a").options.guitar.reset();
    EXPECT_EQ(outcome(compose(b, switched_off, &*previous)),
              "A disabled guitar source cannot preserve an enabled guitar lock.");

    BandSettings capo = locked;
    capo.at("a").options.guitar->capo = 2;
    EXPECT_EQ(outcome(compose(b, capo, &*previous)),
              "The locked guitar source has incompatible harmony, clock, tuning, physical limits "
              "or renderer. Unlock guitar before changing those inputs.");

    BandSettings all_off = locked;
    for (auto& entry : all_off)
        entry.second.options.guitar.reset();
    EXPECT_EQ(outcome(compose(b, all_off, &*previous)),
              "A guitar lock requires an enabled compatible captured guitar source; it cannot "
              "silently disable the locked part.");

    BandSettings recipe = guitar_settings();
    recipe.at("a").options.guitar->revision = 1;
    recipe.at("a").options.guitar->playing_mode = 8;
    recipe.at("a").options.alt_time = 1;
    EXPECT_EQ(outcome(compose(b, recipe, nullptr)),
              "Guitar does not yet support ALT TIME; choose normal time or disable guitar for "
              "this source. The existing song and tracks are retained.");
}

// A locked guitar keeps its part only while the locked section's chords read as they did: a
// changed chord text or a moved chord change in that section refuses the lock, an edit in the
// other section does not touch it.
TEST(BandGuitar, LockFollowsTheLockedSectionsChords) {
    const Band b = band();
    const auto previous = compose(b, guitar_settings(), nullptr);
    ASSERT_TRUE(previous.has_value()) << previous.error();
    BandSettings locked = guitar_settings();
    locked.at("a").options.guitar_locked = true;
    const std::string incompatible =
        "The locked guitar source has incompatible harmony, clock, tuning, physical limits or "
        "renderer. Unlock guitar before changing those inputs.";

    const Band retexted = band({"C", "G", "C", "Em", "Am", "F", "Am", "F"});
    EXPECT_EQ(outcome(compose(retexted, locked, &*previous)), incompatible);

    Band moved = b;
    moved.song.chords[0].length_ticks = 960;
    moved.song.chords[1].start_tick = 960;
    moved.song.chords[1].length_ticks = 2880;
    auto performed = sequencer::compile_performance(moved.song, {{{"s1", "a", 2}, {"s2", "b", 1}}});
    ASSERT_TRUE(performed.has_value());
    moved.performed = *performed;
    EXPECT_EQ(outcome(compose(moved, locked, &*previous)), incompatible);

    const Band other = band({"C", "G", "C", "G", "Am", "F", "Am", "Dm"});
    const auto kept = compose(other, locked, &*previous);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ(kept->guitar_capture->canonical_sources.at("a"),
              previous->guitar_capture->canonical_sources.at("a"));
}

// A locked section keeps its part only over the bounds it was planned for: a section that grows
// by a bar still holds every chord the old part played, but the part no longer fills it, so the
// lock is refused.
TEST(BandGuitar, LockFollowsTheLockedSectionsBounds) {
    const Band b = band();
    const auto previous = compose(b, guitar_settings(), nullptr);
    ASSERT_TRUE(previous.has_value()) << previous.error();
    BandSettings locked = guitar_settings();
    locked.at("a").options.guitar_locked = true;

    Band longer = b;
    longer.song.sections = {{"a", "A", 0, 9600}, {"b", "B", 9600, 15360}};
    auto performed =
        sequencer::compile_performance(longer.song, {{{"s1", "a", 2}, {"s2", "b", 1}}});
    ASSERT_TRUE(performed.has_value());
    longer.performed = *performed;
    EXPECT_EQ(outcome(compose(longer, locked, &*previous)),
              "The locked guitar source has incompatible harmony, clock, tuning, physical limits "
              "or renderer. Unlock guitar before changing those inputs.");
}

// "C G | C Bb" as "a" in open position and "C G | C G" as "b" high on the neck (frets 8 to 14),
// played A, A, B and round again: the left hand must leave each section's last chord in time to
// reach the next section's first shape.
GuitarOptions high_neck() {
    GuitarOptions o = guitar_fixtures::catalog_options(4);
    o.fret_min = 8;
    o.fret_max = 14;
    return o;
}

BandSettings open_then_high() {
    BandSettings settings = guitar_settings();
    settings.at("b").options.guitar = high_neck();
    return settings;
}

bool has_gesture_at(const CanonicalSource& source, GuitarTick tick) {
    const auto& gestures = source.performance->gestures;
    return std::any_of(gestures.begin(), gestures.end(),
                       [&](const GuitarGesture& g) { return g.tick == tick; });
}

TEST(BandGuitar, CatalogSourcesYieldToTheHandChangeAtTheirSectionBoundaries) {
    const std::string yields =
        "authored final role yields to the actual outgoing source-order hand boundary";
    const Band b = band({"C", "G", "C", "Bb", "C", "G", "C", "G"});
    // Captured as for played guitar controls, whose composition prepares the hand itself, each
    // section keeps the last strum it planned on its own, at 7200.
    const auto own = capture_band_guitar(b.song, b.song.tempo_bpm, b.performed, band_style,
                                         open_then_high(), true, nullptr);
    ASSERT_TRUE(own.has_value()) << own.error().message();
    const auto admitted = capture_band_guitar(b.song, b.song.tempo_bpm, b.performed, band_style,
                                              open_then_high(), false, nullptr);
    ASSERT_TRUE(admitted.has_value()) << admitted.error().message();
    for (const char* id : {"a", "b"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(own->at(id).performance.has_value());
        ASSERT_TRUE(admitted->at(id).performance.has_value());
        EXPECT_TRUE(has_gesture_at(own->at(id), 7200));
        // "a" runs into "b"'s high shape and "b" back into "a"'s C: the last strum goes.
        EXPECT_FALSE(has_gesture_at(admitted->at(id), 7200));
        const auto& omissions = admitted->at(id).performance->witness.omissions;
        ASSERT_FALSE(omissions.empty());
        EXPECT_EQ(omissions.back().reason, yields);
        EXPECT_EQ(omissions.back().tick, 7200u);
        EXPECT_TRUE(reverify_guitar_admission(*admitted->at(id).performance));
    }

    // When "a"'s Bb is a single strum there is nothing left to withdraw: the take is refused.
    Band single = b;
    single.song.chords[2].length_ticks = 3360;
    single.song.chords[3].start_tick = 7200;
    single.song.chords[3].length_ticks = 480;
    sequencer::PerformanceSequence sequence;
    sequence.steps = {{"s1", "a", 2}, {"s2", "b", 1}};
    auto performed = sequencer::compile_performance(single.song, sequence);
    ASSERT_TRUE(performed.has_value());
    EXPECT_TRUE(capture_band_guitar(single.song, single.song.tempo_bpm, *performed, band_style,
                                    open_then_high(), true, nullptr)
                    .has_value());
    const auto refused = capture_band_guitar(single.song, single.song.tempo_bpm, *performed,
                                             band_style, open_then_high(), false, nullptr);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "guitar physical witness at tick 7200: actual source-order boundary leaves no "
              "complete harmonic entry with the captured hand preparation; locked scores were "
              "retained");
}

// Boundary admission belongs to the catalogue guitar (policy revision 2). Sources of the recipe
// guitar (revision 1) and sections whose guitar is off are captured as they plan themselves,
// in either order: on the fixture whose catalogue sources the admission refuses, the take is
// accepted with every strum the sources planned. A section whose guitar is off has no
// revision to read.
TEST(BandGuitar, BoundaryAdmissionOnlyForSourcesOfPolicyRevisionTwo) {
    Band single = band({"C", "G", "C", "Bb", "C", "G", "C", "G"});
    single.song.chords[2].length_ticks = 3360;
    single.song.chords[3].start_tick = 7200;
    single.song.chords[3].length_ticks = 480;
    auto performed =
        sequencer::compile_performance(single.song, {{{"s1", "a", 2}, {"s2", "b", 1}}});
    ASSERT_TRUE(performed.has_value());
    const auto recipe = [](BandSettings s, const char* id) {
        s.at(id).options.guitar->revision = 1;
        s.at(id).options.guitar->playing_mode = 8;
        return s;
    };
    const auto off = [](BandSettings s, const char* id) {
        s.at(id).options.guitar.reset();
        return s;
    };
    const struct {
        const char* name;
        BandSettings settings;
    } cases[] = {
        {"both recipe", recipe(recipe(open_then_high(), "a"), "b")},
        {"a off, b recipe", recipe(off(open_then_high(), "a"), "b")},
        {"a recipe, b off", off(recipe(open_then_high(), "a"), "b")},
        {"both off", off(off(open_then_high(), "a"), "b")},
    };
    for (const auto& c : cases) {
        const auto sources = capture_band_guitar(single.song, single.song.tempo_bpm, *performed,
                                                 band_style, c.settings, false, nullptr);
        ASSERT_TRUE(sources.has_value()) << c.name << ": " << sources.error().message();
        for (const char* id : {"a", "b"}) {
            const auto& source = sources->at(id);
            const bool on = c.settings.at(id).options.guitar.has_value();
            ASSERT_EQ(source.performance.has_value(), on) << c.name << " " << id;
            if (!on)
                continue;
            EXPECT_EQ(source.performance->policy_revision, 1u) << c.name << " " << id;
            // Nothing was withdrawn for the hand change at the boundary.
            EXPECT_TRUE(has_gesture_at(source, 7200)) << c.name << " " << id;
            EXPECT_TRUE(source.performance->witness.omissions.empty()) << c.name << " " << id;
        }
    }
}

TEST(BandGuitar, CaptureTexts) {
    const Band b = band();
    const auto capture = [&](const BandSettings& settings, bool guitar_controls,
                             const AccompanimentPlan* previous) {
        auto sources = capture_band_guitar(b.song, b.song.tempo_bpm, b.performed, band_style,
                                           settings, guitar_controls, previous);
        return sources ? std::string("ok") : sources.error().message();
    };
    // The recipe guitar of revision 1: no captured catalog source to clock or control.
    BandSettings recipe = guitar_settings();
    recipe.at("a").options.guitar->revision = 1;
    recipe.at("a").options.guitar->playing_mode = 8;
    EXPECT_EQ(capture(recipe, false, nullptr), "ok");
    EXPECT_EQ(capture(recipe, true, nullptr),
              "Played guitar controls require the catalog guitar capture and its matching "
              "physical admission.");
    BandSettings pulsed = recipe;
    pulsed.at("a").options.chart_pulse = ChartPulse{};
    EXPECT_EQ(capture(pulsed, false, nullptr),
              "The chart pulse clock requires a captured catalog guitar source. The existing "
              "source is retained.");

    // A lock on a section whose guitar the previous take had switched off.
    BandSettings b_off = guitar_settings();
    b_off.at("b").options.guitar.reset();
    const auto previous = compose(b, b_off, nullptr);
    ASSERT_TRUE(previous.has_value()) << previous.error();
    BandSettings locked_b = guitar_settings();
    locked_b.at("b").options.guitar_locked = true;
    EXPECT_EQ(capture(locked_b, false, &*previous), "The previous guitar source was disabled.");
}

// The budget counts every captured source once. Locked sections reuse the previous plan's
// captures as they are, so stuffing those with copies of one note reaches the bound without
// planning 80,000 notes. Capturing as for played guitar controls keeps the boundary admission,
// which would re-verify the stuffed notes, out of the way.
TEST(BandGuitar, NoteBudget) {
    const Band b = band();
    const auto previous = compose(b, guitar_settings(), nullptr);
    ASSERT_TRUE(previous.has_value()) << previous.error();
    BandSettings locked = guitar_settings();
    for (auto& entry : locked)
        entry.second.options.guitar_locked = true;
    const auto with_notes = [&](std::size_t a, std::size_t b_notes) {
        AccompanimentPlan stuffed = *previous;
        for (const auto& [id, count] : {std::pair{"a", a}, std::pair{"b", b_notes}}) {
            auto& notes = stuffed.guitar_capture->canonical_sources.at(id).performance->notes;
            notes.resize(count, notes.back());
        }
        return stuffed;
    };
    const auto capture = [&](const AccompanimentPlan& before) {
        auto sources = capture_band_guitar(b.song, b.song.tempo_bpm, b.performed, band_style,
                                           locked, true, &before);
        return sources ? std::string("ok") : sources.error().message();
    };
    const std::string budget = "Canonical guitar sources exceed the shared note budget.";
    // A is played twice and counted once: 40,000 + 25,536 is exactly the budget.
    EXPECT_EQ(capture(with_notes(40000, 25536)), "ok");
    EXPECT_EQ(capture(with_notes(40000, 25537)), budget);
    EXPECT_EQ(capture(with_notes(40000, 40000)), budget);
}

} // namespace
} // namespace arranger
