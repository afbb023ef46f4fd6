/*
 * Tests how a band plan is tied to the song sections it is arranged from. One group builds a small
 * plan in which section "a" is played twice, spoils one detail per case and compares the refusal
 * text of the mapping check. The others cover limits on note counts, the choice of a style
 * manifest and its tempo ceiling, the cutting of one section out of a song so that it starts at
 * tick 0, and the ids given to performed copies. Tests share fixture builders but no state, since
 * each builds its own plan or song.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "arranger/band/section_sources.hpp"
#include "arranger/band/validation/mapping.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

using testing::no_chord;
using testing::small_plan;

// A plan arranged from source section "a" (0..960) played twice, at 0 and at 960.
AccompanimentPlan arranged_plan() {
    AccompanimentPlan plan = small_plan();
    plan.schema_version = 2;
    // The last section ends at 1920, so 1920 ticks stay free behind it. The cases need that room
    // to tell a harmless gap from a section that runs past the plan's end.
    plan.length_ticks = 3840;
    plan.section_styles.emplace("a", SectionStyle{"pop", std::nullopt, plan.options});
    // The fields are step id, section id, source start and end, performed start and end, and a
    // zero-based occurrence. Both parts read the same source span, and the second starts on the
    // tick where the first ends.
    plan.performed_parts = {{"verse", "a", 0, 960, 0, 960, 0},
                            {"verse", "a", 0, 960, 960, 1920, 1}};
    // The first bass note fills its section exactly, so a duration of 961 is the smallest one that
    // escapes it.
    plan.bass[0].duration = 960;
    return plan;
}

// Settings for unplayed sections up to `count` entries, each a copy of "a"'s.
void fill_settings(AccompanimentPlan& plan, std::size_t count) {
    // The plan must already hold settings for "a", because `at` throws for a missing key.
    const SectionStyle a = plan.section_styles.at("a");
    // The bound is the size of the map and not `i`, so the entry for "a" counts too: reaching 512
    // adds s0 to s510. A plan that already holds `count` entries is left as it is.
    for (std::size_t i = 0; plan.section_styles.size() < count; ++i)
        plan.section_styles.emplace("s" + std::to_string(i), a);
}

// Each case breaks one rule of an otherwise valid plan, mostly by a single tick or entry, so that
// a limit which shifts by one shows up under the name of its case.
TEST(SectionArrangementMapping, SpansAndEvents) {
    struct Case {
        const char* name;
        std::function<void(AccompanimentPlan&)> mutate;
        const char* message; // nullptr: passes; "": fails with the inner error's text
    };
    // The cases keep pointers into this string through `c_str()`, so it has to be declared before
    // them and stay unchanged while they run.
    const std::string span = "invalid song model: invalid section arrangement span";
    const Case cases[] = {
        {"touching sections pass", [](AccompanimentPlan&) {}, nullptr},
        {"a gap between sections passes",
         [](AccompanimentPlan& p) {
             // Both ends move by 40 ticks. The performed length stays 960 and the end, 1960, is
             // still within 3840, which leaves the gap as the one difference.
             p.performed_parts[1].performance_start = 1000;
             p.performed_parts[1].performance_end = 1960;
         },
         nullptr},
        {"overlap by one tick",
         [](AccompanimentPlan& p) {
             // Both ends move back by one tick, keeping the length at 960. The refusal can then
             // come only from the overlap with the first part, which ends at 960.
             p.performed_parts[1].performance_start = 959;
             p.performed_parts[1].performance_end = 1919;
         },
         span.c_str()},
        {"performed length differs by one",
         [](AccompanimentPlan& p) { p.performed_parts[1].performance_end = 1921; }, span.c_str()},
        {"past the plan's end",
         [](AccompanimentPlan& p) {
             // The length is still 960 and nothing overlaps, but 3960 lies 120 ticks beyond the
             // plan's 3840.
             p.performed_parts[1].performance_start = 3000;
             p.performed_parts[1].performance_end = 3960;
         },
         span.c_str()},
        {"step id of 257 characters",
         [](AccompanimentPlan& p) { p.performed_parts[0].step_id = std::string(257, 'x'); },
         span.c_str()},
        {"step id of 256 two-byte characters",
         [](AccompanimentPlan& p) {
             // This id takes 512 bytes for 256 characters and passes, while 257 one-byte
             // characters fail. The limit therefore counts characters, not bytes.
             std::string id;
             for (int i = 0; i < 256; ++i)
                 id += "\xC3\xA9";
             p.performed_parts[0].step_id = id;
         },
         nullptr},
        {"empty section id", [](AccompanimentPlan& p) { p.performed_parts[0].section_id = ""; },
         span.c_str()},
        {"occurrence 32", [](AccompanimentPlan& p) { p.performed_parts[1].occurrence = 32; },
         span.c_str()},
        {"section without settings",
         [](AccompanimentPlan& p) { p.performed_parts[1].section_id = "b"; }, span.c_str()},
        {"empty source span", [](AccompanimentPlan& p) { p.performed_parts[0].source_end = 0; },
         span.c_str()},
        {"a note ending one tick past its section",
         [](AccompanimentPlan& p) { p.bass[0].duration = 961; },
         "invalid song model: event escapes its section arrangement"},
        {"a hit after the last section", [](AccompanimentPlan& p) { p.drums[0].tick = 2000; },
         "invalid song model: event escapes its section arrangement"},
        {"with rhythm controls a note may sound past its section",
         [](AccompanimentPlan& p) {
             // Having the controls at all, even default ones, lifts the check on a note's end. The
             // note from 0 to 1500 then passes although its section ends at 960.
             p.rhythm_controls = RhythmControls{};
             p.bass[0].duration = 1500;
         },
         nullptr},
        {"with rhythm controls it must still start inside one",
         [](AccompanimentPlan& p) {
             // Tick 2000 lies behind the last section's end at 1920, and the controls do not relax
             // the rule for where a hit starts.
             p.rhythm_controls = RhythmControls{};
             p.drums[0].tick = 2000;
         },
         "invalid song model: event escapes its section arrangement"},
        {"512 section settings, the most a plan holds",
         [](AccompanimentPlan& p) { fill_settings(p, max_plan_sections); }, nullptr},
        {"513 section settings",
         [](AccompanimentPlan& p) { fill_settings(p, max_plan_sections + 1); },
         "invalid song model: invalid section arrangement mapping"},
        {"schema 1", [](AccompanimentPlan& p) { p.schema_version = 1; },
         "invalid song model: invalid section arrangement mapping"},
        {"settings without performed parts",
         [](AccompanimentPlan& p) { p.performed_parts.clear(); },
         "invalid song model: invalid section arrangement mapping"},
        {"settings whose options fail",
         [](AccompanimentPlan& p) { p.section_styles.at("a").options.intensity = 2.0f; },
         "invalid generation options: intensity must be finite and in 0..=1"},
        {"settings whose manifest has another id",
         [](AccompanimentPlan& p) {
             // The copied manifest keeps its own id while the settings name "pop-rock", so the two
             // no longer agree.
             p.section_styles.at("a").manifest = p.manifest;
             p.section_styles.at("a").style_id = "pop-rock";
         },
         "invalid generation options: section style identity must match its captured manifest"},
    };
    for (const Case& c : cases) {
        AccompanimentPlan plan = arranged_plan();
        c.mutate(plan);
        auto result = validate_section_arrangement_mapping(plan);
        if (c.message == nullptr) {
            // The text after `<<` is evaluated only when the expectation fails, so `error()` is
            // not called on a result that holds a value.
            EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().message();
            continue;
        }
        // An ASSERT leaves the whole test here, because the next lines read an error that would
        // not exist.
        ASSERT_FALSE(result.has_value()) << c.name;
        if (*c.message != '\0') {
            EXPECT_EQ(result.error().message(), c.message) << c.name;
        }
    }
    // The base plan must pass as well, without the settings and performed parts that
    // arranged_plan() adds.
    EXPECT_TRUE(validate_section_arrangement_mapping(small_plan()).has_value());
}

// Both limits are inclusive and apply separately: 65536 bass notes and 262144 drum hits pass
// together, while one more of either fails even when the other count is 0.
TEST(SectionArrangementMapping, NoteTotals) {
    const std::string text =
        "invalid generation options: section arrangement exceeds the supported total note count";
    struct Case {
        std::uint64_t bass;
        std::uint64_t drums;
        bool ok;
    };
    for (const Case c : {Case{65536, 262144, true}, Case{65537, 0, false}, Case{0, 262145, false},
                         Case{0, 0, true}}) {
        auto result = check_section_note_totals(c.bass, c.drums);
        EXPECT_EQ(result.has_value(), c.ok) << c.bass << " " << c.drums;
        if (!result) {
            EXPECT_EQ(result.error().message(), text);
        }
    }
    // The first two arguments are the running bass and drum counts and the last two are added to
    // them: 65000 + 536 = 65536 and 262000 + 144 = 262144, both exactly at their limits.
    EXPECT_EQ(add_section_note_counts(65000, 262000, 536, 144),
              (std::pair<std::uint64_t, std::uint64_t>{65536, 262144}));
    EXPECT_EQ(testing::error_text(add_section_note_counts(65000, 0, 537, 0)), text);
    // Unsigned addition would turn 1 plus the largest 64-bit value into 0, which is below the
    // limit. The sum must be refused for wrapping, not just compared with the limit.
    EXPECT_EQ(testing::error_text(add_section_note_counts(1, 0, ~std::uint64_t{0}, 0)), text);
    // Either running count wrapping round is refused, not only the bass.
    EXPECT_EQ(testing::error_text(add_section_note_counts(0, 1, 0, ~std::uint64_t{0})), text);
}

// Settings without a manifest are resolved by their style id. Settings that carry one must name
// the same id as that manifest.
TEST(SectionArrangementSources, ManifestResolution) {
    const StyleManifest pop = testing::captured("pop").manifest;
    auto built_in = resolve_section_style_manifest({"pop", std::nullopt, {}});
    ASSERT_TRUE(built_in.has_value());
    EXPECT_EQ(*built_in, pop);

    StyleManifest renamed = pop;
    renamed.id = StyleId{"pop-rock"};
    auto differs = resolve_section_style_manifest({"pop", renamed, {}});
    ASSERT_FALSE(differs.has_value());
    EXPECT_EQ(differs.error().message(),
              "invalid generation options: section style identity must match its captured "
              "manifest");

    // A well-formed id that names no style and an id of the wrong form both end in the Style kind,
    // so a caller cannot tell them apart by kind.
    auto unknown = resolve_section_style_manifest({"no-such-style", std::nullopt, {}});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, AccompanimentError::Kind::Style);
    auto malformed = resolve_section_style_manifest({"Bad Id", std::nullopt, {}});
    ASSERT_FALSE(malformed.has_value());
    EXPECT_EQ(malformed.error().kind, AccompanimentError::Kind::Style);

    GenerationOptions bad = default_generation_options();
    bad.intensity = 2.0f;
    EXPECT_EQ(testing::error_text(validate_section_band_settings({"pop", std::nullopt, bad})),
              "invalid generation options: intensity must be finite and in 0..=1");
    // Value-initialized options must be in range too, not just those from
    // default_generation_options().
    EXPECT_TRUE(validate_section_band_settings({"pop", std::nullopt, {}}).has_value());
}

TEST(SectionArrangementSources, TempoCeilingOfSectionStyles) {
    AccompanimentPlan plan = arranged_plan();
    EXPECT_FALSE(section_style_tempo_exceeded(plan));
    // The ceiling is taken from the plan's own manifest, so the test relies on it being no lower
    // than that of the "pop" style which section "a" resolves to.
    plan.tempo_bpm = plan.manifest->maximum_bpm + 0.5f;
    EXPECT_TRUE(section_style_tempo_exceeded(plan));
    plan.section_styles.at("a").style_id = "no-such-style"; // unresolved entries are skipped
    EXPECT_FALSE(section_style_tempo_exceeded(plan));
}

// Kind and label must both say that there is no chord. Letter case and surrounding spaces are
// ignored, but the dots have to stand in their exact places.
TEST(SectionArrangementSources, NoChordSymbols) {
    struct Case {
        const char* label;
        sequencer::SongChordKind kind;
        bool expected;
    };
    const Case cases[] = {
        {"N.C.", sequencer::SongChordKind::NoChord, true},
        {"n.c.", sequencer::SongChordKind::NoChord, true},
        {"  N.C. ", sequencer::SongChordKind::NoChord, true},
        {"N.C.", sequencer::SongChordKind::Major, false},
        {"N.C", sequencer::SongChordKind::NoChord, false},
        {"NC..", sequencer::SongChordKind::NoChord, false},
    };
    for (const Case& c : cases) {
        sequencer::ChordEvent chord = no_chord("c", 0, 960, c.label);
        // The kind is set after the fixture call so that an "N.C." label can be paired with a
        // Major kind, which must not count.
        chord.kind = c.kind;
        EXPECT_EQ(sequencer::is_no_chord_symbol(chord), c.expected) << "'" << c.label << "'";
    }
}

TEST(SectionArrangementSources, GenerationCopyIsIndependent) {
    sequencer::Song song = testing::default_song();
    sequencer::Song copy = copy_song_for_generation(song);
    // One change goes into an element and one to the list itself. If the copy shared storage with
    // its source, the original's label or section count would change as well.
    copy.chords[0].label = "C";
    copy.sections.clear();
    EXPECT_EQ(song.chords[0].label, "Am7");
    EXPECT_EQ(song.sections.size(), 1u);
}

// Two 4/4 bars: sections "a" (0..1920), "b" (1920..7680) and "m" (960..3840); chords c1
// (0..1920), c2 (1920..3840) and c3 (3840..7680).
sequencer::Song sectioned_song() {
    sequencer::Song song = testing::default_song();
    song.length_ticks = 7680;
    song.sections = {{"a", "A", 0, 1920}, {"b", "B", 1920, 7680}, {"m", "M", 960, 3840}};
    // The numbers given to no_chord are a start and a length, whereas those of a section are a
    // start and an end: c2 at 1920 with length 1920 ends at 3840.
    song.chords = {no_chord("c1", 0, 1920, "C"), no_chord("c2", 1920, 1920, "F"),
                   no_chord("c3", 3840, 3840, "G")};
    // The fixture serves here just to place the chords, and the loop then gives them the kind of
    // ordinary ones.
    for (auto& chord : song.chords)
        chord.kind = sequencer::SongChordKind::Major;
    return song;
}

// Both ways of cutting out a section run through the same table, so they must agree on length,
// section, title and chords.
TEST(SectionArrangementSources, SourceSongs) {
    struct Case {
        const char* section;
        sequencer::Tick length;
        // "id@start+length"
        std::vector<std::string> chords;
    };
    const Case cases[] = {
        // At the song's start chords keep their ticks; c2 only touches the end and is dropped.
        {"a", 1920, {"c1@0+1920"}},
        // At 1920 everything moves down by 1920; c1 ends exactly at the start and is dropped.
        {"b", 5760, {"c2@0+1920", "c3@1920+3840"}},
        // c1 begins before the section: it starts at 0 with its overlapping length only.
        {"m", 2880, {"c1@0+960", "c2@960+1920"}},
    };
    const sequencer::Song song = sectioned_song();
    for (const Case& c : cases) {
        for (bool chart : {false, true}) {
            auto source = chart ? resolve_section_source(song, c.section)
                                : source_song_for_section(song, c.section);
            ASSERT_TRUE(source.has_value()) << c.section << " " << source.error().message();
            EXPECT_EQ(source->length_ticks, c.length) << c.section;
            // Section "m" overlaps the other two, yet the cut holds a single section that spans it
            // from 0 to its length. The assertion also guards the index below.
            ASSERT_EQ(source->sections.size(), 1u);
            EXPECT_EQ(source->sections[0].id, c.section);
            EXPECT_EQ(source->sections[0].start_tick, 0u);
            EXPECT_EQ(source->sections[0].end_tick, c.length);
            EXPECT_EQ(source->title, song.title);
            // Writing the chords as text checks in one comparison which of them survive, in what
            // order and at which ticks. For "m", c3 starts exactly at the section's end, 3840, and
            // is left out.
            std::vector<std::string> chords;
            for (const auto& chord : source->chords)
                chords.push_back(chord.id + "@" + std::to_string(chord.start_tick) + "+" +
                                 std::to_string(chord.length_ticks));
            EXPECT_EQ(chords, c.chords) << c.section;
        }
    }
    // "A" is the display name of section "a". Lookup goes by id and is case-sensitive, so the name
    // finds nothing.
    for (bool chart : {false, true}) {
        auto missing =
            chart ? resolve_section_source(song, "A") : source_song_for_section(song, "A");
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error().kind, AccompanimentError::Kind::InvalidSong);
        EXPECT_EQ(missing.error().message(),
                  "invalid song model: section band settings refer to a missing source");
    }
    EXPECT_EQ(testing::error_text(find_source_section(song, "z")),
              "invalid song model: section band settings refer to a missing source");
}

// The whole song has to be validated before it is cut. Cutting to "a" drops c3 and leaves one
// section, which would hide both duplicate ids.
TEST(SectionArrangementSources, AnInvalidSongIsRefusedEvenWhereTheSectionAloneWouldPass) {
    // The faults lie outside section "a": cut down to it the song would be valid.
    const struct {
        std::function<void(sequencer::Song&)> spoil;
        const char* error;
    } cases[] = {
        {[](sequencer::Song& s) { s.chords[2].id = "c1"; },
         "invalid song model: duplicate chord id c1"},
        {[](sequencer::Song& s) { s.sections[2].id = "b"; },
         "invalid song model: duplicate section id b"},
    };
    for (const auto& c : cases) {
        sequencer::Song song = sectioned_song();
        c.spoil(song);
        for (bool chart : {false, true}) {
            auto source =
                chart ? resolve_section_source(song, "a") : source_song_for_section(song, "a");
            ASSERT_FALSE(source.has_value()) << c.error;
            EXPECT_EQ(source.error().kind, AccompanimentError::Kind::InvalidSong);
            EXPECT_EQ(source.error().message(), c.error);
        }
    }
}

TEST(SectionArrangementSources, ChartRoadMeterAndSchema) {
    sequencer::Song plain = sectioned_song();
    auto kept = resolve_section_source(plain, "a");
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept->meter_points.empty());
    EXPECT_EQ(kept->schema_version, plain.schema_version);

    sequencer::Song metered = testing::default_song();
    metered.schema_version = 3;
    metered.length_ticks = 11520;
    // The change to 3/4 comes at 7680, inside "y", which starts at 3840. In the cut the point
    // therefore moves to 7680 - 3840 = 3840.
    metered.meter_points = {{7680, {3, 4}, {}, 0}};
    metered.sections = {{"x", "X", 0, 3840}, {"y", "Y", 3840, 11520}};
    metered.chords = {};
    auto re_based = resolve_section_source(metered, "y");
    ASSERT_TRUE(re_based.has_value()) << re_based.error().message();
    EXPECT_EQ(re_based->schema_version, 3u);
    EXPECT_EQ(re_based->meter_points, (std::vector<sequencer::MeterPoint>{{3840, {3, 4}, {}, 0}}));
    // Before the change the cut has one plain meter and no meter points.
    auto first = resolve_section_source(metered, "x");
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->meter_points.empty());
}

// Occurrences are counted from 0 in the data but from 1 in the ids. The mapping check refuses
// occurrence 32, so 31, written as 32, is the highest that a valid plan can show.
TEST(SectionArrangementSources, PerformedIds) {
    EXPECT_EQ(performance_section_id("verse", 0), "performance-section:verse:1");
    EXPECT_EQ(performance_section_id("chorus", 31), "performance-section:chorus:32");
    const sequencer::PerformedPart part{"chorus", "b", 0, 960, 960, 1920, 2};
    EXPECT_EQ(performed_chord_id(part, std::string{"c1"}), "performance-chord:chorus:3:c1");
    // An event without a chord stays without one and gets no made-up id.
    EXPECT_EQ(performed_chord_id(part, std::nullopt), std::nullopt);
}

} // namespace
} // namespace arranger
