/*
 * Checks how a performance sequence, a list of steps that each name a section and a repeat count,
 * is validated against a song and expanded into a performed song. Small songs go through
 * `validate_performance_sequence` or `compile_performance`, and lengths, ids, spans and refusal
 * texts are compared. Playing each section once in timeline order gives a linear result that
 * copies the song, gaps included. The reordered and repeated sequences instead lay the sections
 * back to back, clip chords to them, carry over meter and instructions, and settle the schema
 * version anew.
 */
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "sequencer/model/sequence.hpp"

namespace sequencer {
namespace {

// Fields not set here keep their defaults; the expansion test relies on `source` being "user" by
// default. The last argument is a length, whereas `section` takes an end tick.
ChordEvent chord(std::string id, std::string label, Tick start, Tick length) {
    ChordEvent c;
    c.id = std::move(id);
    c.label = std::move(label);
    c.start_tick = start;
    c.length_ticks = length;
    return c;
}

Section section(std::string id, std::string label, Tick start, Tick end) {
    return Section{std::move(id), std::move(label), start, end, 1.0f, default_section_kind};
}

// Sections listed out of timeline order, with a one-bar gap (3 "gap") between verse and outro.
Song sectioned_song() {
    Song song;
    // Five bars of 3840 ticks, so the outro ends exactly at the song's end, 19200, and the gap
    // covers 11520..15360.
    song.length_ticks = 5 * 3840;
    song.sections = {section("outro", "C", 15360, 19200), section("intro", "A", 0, 3840),
                     section("verse", "B", 3840, 11520)};
    song.chords = {
        chord("c1", "Am", 0, 5760),      // crosses from intro into verse
        chord("c2", "F", 5760, 5760),    // rest of verse
        chord("gap", "E7", 11520, 3840), // in no section
        chord("c4", "C", 15360, 3840),
    };
    return song;
}

PerformanceSequence steps(std::vector<SequenceStep> list) {
    return PerformanceSequence{std::move(list), 1};
}

std::string sequence_error(const PerformanceSequence& sequence, const Song& song) {
    const auto result = validate_performance_sequence(sequence, song);
    return result ? "ok" : result.error().message();
}

// Step ids are made of `linear:` and the section id. The song lists the outro first, so the order
// found here proves a sort by start tick.
TEST(PerformanceSequence, DefaultIsEverySectionOnceInTimelineOrder) {
    const PerformanceSequence sequence = default_performance_sequence(sectioned_song());
    ASSERT_EQ(sequence.steps.size(), 3u);
    EXPECT_EQ(sequence.steps[0].id, "linear:intro");
    EXPECT_EQ(sequence.steps[1].section_id, "verse");
    EXPECT_EQ(sequence.steps[2].section_id, "outro");
    EXPECT_EQ(sequence.schema_version, 1u);
    for (const SequenceStep& step : sequence.steps)
        EXPECT_EQ(step.repeat, 1u) << step.id;
    EXPECT_TRUE(performance_sequence_is_linear(sequence, sectioned_song()));

    // A sequence with steps is used as it stands; one without steps falls back to the default of
    // three.
    const PerformanceSequence custom = steps({{"x", "verse", 2}});
    EXPECT_EQ(effective_performance_sequence(custom, sectioned_song()).steps[0].id, "x");
    EXPECT_EQ(effective_performance_sequence(steps({}), sectioned_song()).steps.size(), 3u);
}

// With no steps the default sequence applies, hence the `linear:` ids in the parts. The attachment
// and the chord in the gap must survive, and the sections keep the order in which the song lists
// them, though the parts follow the timeline.
TEST(CompilePerformance, NoStepsIsALinearCopy) {
    Song song = sectioned_song();
    song.attachment = SongAttachment{"note", 0.5f, 1, 2};
    const auto compiled = compile_performance(song, steps({}));
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
    EXPECT_TRUE(compiled->is_linear);
    EXPECT_EQ(compiled->song.length_ticks, song.length_ticks);
    EXPECT_TRUE(chord_events_equal(compiled->song.chords, song.chords));
    EXPECT_TRUE(sections_equal(compiled->song.sections, song.sections));
    ASSERT_TRUE(compiled->song.attachment.has_value());
    EXPECT_EQ(compiled->song.attachment->text, "note");
    // A part holds the step id, the section id, the source span, the performed span and the
    // zero-based number of the repeat. Here both spans are equal because nothing moves.
    const std::vector<PerformedPart> expected{
        {"linear:intro", "intro", 0, 3840, 0, 3840, 0},
        {"linear:verse", "verse", 3840, 11520, 3840, 11520, 0},
        {"linear:outro", "outro", 15360, 19200, 15360, 19200, 0}};
    EXPECT_EQ(compiled->parts, expected);
}

// Linearity depends on the sections played, not on the step ids. The outro still starts at 15360,
// not at 11520 where back-to-back playing would put it, and schema 3 is kept although nothing in
// the song needs it.
TEST(CompilePerformance, TimelineOrderWithAnyStepIdsIsLinearAndKeepsGapsAndSchema) {
    Song song = sectioned_song();
    song.schema_version = 3;
    const auto compiled = compile_performance(
        song, steps({{"one", "intro", 1}, {"two", "verse", 1}, {"three", "outro", 1}}));
    ASSERT_TRUE(compiled.has_value());
    EXPECT_TRUE(compiled->is_linear);
    EXPECT_EQ(compiled->song.schema_version, 3u);
    EXPECT_EQ(compiled->parts[2].step_id, "three");
    EXPECT_EQ(compiled->parts[2].performance_start, 15360u);
}

TEST(CompilePerformance, ExpandsBackToBackWithClippedChords) {
    Song song = sectioned_song();
    song.schema_version = 3; // nothing needs it once expanded
    // Every piece carries its source chord's fields other than id and span.
    song.chords[0].weight = 0.5f;
    song.chords[0].root = 9;
    song.chords[0].kind = SongChordKind::Minor;
    song.chords[0].source = "import";
    const auto compiled =
        compile_performance(song, steps({{"i", "intro", 1}, {"v", "verse", 2}, {"o", "outro", 1}}));
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
    EXPECT_FALSE(compiled->is_linear);
    const Song& performed = compiled->song;
    EXPECT_EQ(performed.schema_version, 2u);
    // Intro, two verses and outro add up to 23040 ticks; the bar between verse and outro belongs
    // to no section and drops out, along with its chord.
    EXPECT_EQ(performed.length_ticks, 3840u + 2 * 7680 + 3840);
    EXPECT_TRUE(performed.meter_points.empty());

    // Ids carry the step id and a pass number counted from 1, which keeps the two verse copies
    // distinct. The parts count the same passes from 0, as the last check of this test shows.
    std::vector<std::string> section_ids;
    for (const Section& s : performed.sections) {
        section_ids.push_back(s.id + "@" + std::to_string(s.start_tick) + ".." +
                              std::to_string(s.end_tick));
    }
    EXPECT_EQ(section_ids, (std::vector<std::string>{"performance-section:i:1@0..3840",
                                                     "performance-section:v:1@3840..11520",
                                                     "performance-section:v:2@11520..19200",
                                                     "performance-section:o:1@19200..23040"}));

    struct Expected {
        std::string id;
        Tick start, length;
    };
    // A chord is cut to the section and then moved with it. In the verse, c1 keeps 3840..5760,
    // which is 1920 ticks, so c2 begins 1920 ticks after the verse does: at 3840 + 1920 = 5760 in
    // the first pass and at 11520 + 1920 = 13440 in the second.
    const std::vector<Expected> expected{
        {"performance-chord:i:1:c1", 0, 3840},
        // c1 began before the verse: clipped to the verse start in both occurrences.
        {"performance-chord:v:1:c1", 3840, 1920},
        {"performance-chord:v:1:c2", 5760, 5760},
        {"performance-chord:v:2:c1", 11520, 1920},
        {"performance-chord:v:2:c2", 13440, 5760},
        {"performance-chord:o:1:c4", 19200, 3840},
    };
    ASSERT_EQ(performed.chords.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(performed.chords[i].id, expected[i].id);
        EXPECT_EQ(performed.chords[i].start_tick, expected[i].start);
        EXPECT_EQ(performed.chords[i].length_ticks, expected[i].length);
    }
    for (const std::size_t i : {0u, 1u, 3u}) {
        const ChordEvent& piece = performed.chords[i];
        EXPECT_EQ(piece.label, "Am") << i;
        EXPECT_EQ(piece.source, "import") << i;
        EXPECT_EQ(piece.weight, 0.5f) << i;
        EXPECT_EQ(piece.root, 9) << i;
        EXPECT_EQ(piece.kind, SongChordKind::Minor) << i;
    }
    EXPECT_EQ(performed.chords[2].label, "F");
    EXPECT_EQ(performed.chords[2].source, "user");
    EXPECT_EQ(compiled->parts[2], (PerformedPart{"v", "verse", 3840, 11520, 11520, 19200, 1}));
}

// Sections A (4/4) and B (3/4, from a meter point) played B A B, with a drum silence over B.
TEST(CompilePerformance, CarriesTheMeterMapAndInstructions) {
    Song song;
    song.schema_version = 3;
    song.length_ticks = 3840 + 2880;
    song.meter_points = {MeterPoint{3840, TimeSignature{3, 4}, {}, 0}};
    song.playback_instructions = {
        PlaybackInstruction{3840, 6720, PlaybackKind::silence(), InstructionLane::Drums}};
    song.sections = {section("a", "A", 0, 3840), section("b", "B", 3840, 6720)};
    song.chords = {chord("c1", "C", 0, 3840), chord("c2", "G", 3840, 2880)};

    // Playing B first makes 3/4 the opening time signature, so no meter point is needed at tick 0.
    // A begins at 2880 and brings back 4/4, and the second B begins at 2880 + 3840 = 6720 with 3/4
    // again. The silence follows B to 0..2880 and 6720..9600; the copies do not touch, so both
    // remain.
    const auto compiled =
        compile_performance(song, steps({{"1", "b", 1}, {"2", "a", 1}, {"3", "b", 1}}));
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
    const Song& performed = compiled->song;
    EXPECT_EQ(performed.schema_version, 3u);
    EXPECT_EQ(performed.time_signature, (TimeSignature{3, 4}));
    EXPECT_EQ(performed.meter_points,
              (std::vector<MeterPoint>{MeterPoint{2880, TimeSignature{4, 4}, {}, 0},
                                       MeterPoint{6720, TimeSignature{3, 4}, {}, 0}}));
    EXPECT_EQ(
        performed.playback_instructions,
        (std::vector<PlaybackInstruction>{
            PlaybackInstruction{0, 2880, PlaybackKind::silence(), InstructionLane::Drums},
            PlaybackInstruction{6720, 9600, PlaybackKind::silence(), InstructionLane::Drums}}));
    EXPECT_TRUE(validate_song(performed).has_value());
}

// A performed song needs the newer schema as soon as it carries either a meter map or
// playback instructions; the older one holds neither.
TEST(CompilePerformance, AMeterMapOrInstructionsAloneNeedTheNewerSchema) {
    auto two_sections = [] {
        Song song;
        song.schema_version = 3;
        song.length_ticks = 2 * 3840;
        song.sections = {section("a", "A", 0, 3840), section("b", "B", 3840, 7680)};
        song.chords = {chord("c1", "C", 0, 3840), chord("c2", "G", 3840, 3840)};
        return song;
    };
    // B shrinks to 2880 ticks, one bar of 3/4, so song length, section and chord must all change
    // together.
    Song meter_only = two_sections();
    meter_only.length_ticks = 3840 + 2880;
    meter_only.sections[1].end_tick = 6720;
    meter_only.chords[1].length_ticks = 2880;
    meter_only.meter_points = {MeterPoint{3840, TimeSignature{3, 4}, {}, 0}};
    Song instructions_only = two_sections();
    instructions_only.playback_instructions = {
        PlaybackInstruction{3840, 7680, PlaybackKind::silence(), InstructionLane::Drums}};

    // Playing B before A forces an expansion; a linear copy would keep the song's own schema 3 and
    // prove nothing. Comparing addresses tells which song is at hand, so each result must hold its
    // own kind of data and lack the other.
    for (const Song* song : {&meter_only, &instructions_only}) {
        const auto compiled = compile_performance(*song, steps({{"1", "b", 1}, {"2", "a", 1}}));
        ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
        EXPECT_FALSE(compiled->is_linear);
        EXPECT_EQ(compiled->song.meter_points.empty(), song == &instructions_only);
        EXPECT_EQ(compiled->song.playback_instructions.empty(), song == &meter_only);
        EXPECT_EQ(compiled->song.schema_version, 3u);
    }
}

TEST(ValidatePerformanceSequence, FirstFailingCheck) {
    const std::string long_id(256, 'x');
    std::string accented;
    for (int i = 0; i < 256; ++i)
        accented += "\xc3\xa9"; // 256 characters, 512 bytes
    struct Case {
        const char* name;
        PerformanceSequence sequence;
        std::string expected;
    };
    // An empty section reference is refused as a malformed id, not as an unknown section. The
    // accented id passes because the limit counts characters, not bytes, and one more `x` makes it
    // too long. The byte 0xff cannot occur in UTF-8, so that id is refused with the same text. The
    // last row both repeats `s1` and has an empty reference; the reference is what gets reported.
    const std::vector<Case> cases = {
        {"schema", PerformanceSequence{{}, 2},
         "performance sequence schema 2 is unsupported; this build supports 1"},
        {"repeat 0", steps({{"s1", "intro", 0}}),
         "sequence step `s1` repeat count 0 must be in 1..=32"},
        {"repeat 33", steps({{"s1", "intro", 33}}),
         "sequence step `s1` repeat count 33 must be in 1..=32"},
        {"leading blank", steps({{" s1", "intro", 1}}),
         "sequence step id ` s1` must be trimmed, non-empty, and at most 256 characters"},
        {"empty section reference", steps({{"s1", "", 1}}),
         "section reference id `` must be trimmed, non-empty, and at most 256 characters"},
        {"256 characters", steps({{long_id, "intro", 1}, {accented, "verse", 1}}), "ok"},
        {"257 characters", steps({{accented + "x", "intro", 1}}),
         "sequence step id `" + accented +
             "x` must be trimmed, non-empty, and at most 256 characters"},
        {"ill-formed UTF-8", steps({{std::string("s\xff"), "intro", 1}}),
         "sequence step id `s\xff` must be trimmed, non-empty, and at most 256 characters"},
        {"duplicate step", steps({{"s1", "intro", 1}, {"s1", "verse", 1}}),
         "duplicate sequence step id `s1`"},
        {"unknown section", steps({{"s1", "bridge", 1}}),
         "sequence references unknown section id `bridge`"},
        {"id checked before duplication", steps({{"s1", "intro", 1}, {"s1", "", 1}}),
         "section reference id `` must be trimmed, non-empty, and at most 256 characters"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sequence_error(c.sequence, sectioned_song()), c.expected) << c.name;
    }

    // The step limit is checked before any step, and 128 itself passes.
    PerformanceSequence at_limit;
    for (int i = 0; i < 128; ++i)
        at_limit.steps.push_back({"s" + std::to_string(i), "intro", 1});
    EXPECT_EQ(sequence_error(at_limit, sectioned_song()), "ok");
    PerformanceSequence too_many;
    // Each of these steps is also wrong in its id, section reference and repeat count, so a step
    // check that ran earlier would give another message.
    for (int i = 0; i < 129; ++i)
        too_many.steps.push_back({"", "", 0});
    EXPECT_EQ(sequence_error(too_many, sectioned_song()),
              "performance sequence has 129 steps; the maximum is 128");

    Song broken = sectioned_song();
    // The sequence has no steps and is valid by itself, so the refusal can only come from the
    // song's tempo.
    broken.tempo_bpm = 500;
    const auto refused = validate_performance_sequence(steps({}), broken);
    ASSERT_FALSE(refused);
    ASSERT_TRUE(std::holds_alternative<SequenceError::SongNotSequenceable>(refused.error().value));
    // The song's refusal is kept whole, as validation made it.
    EXPECT_EQ(std::get<SequenceError::SongNotSequenceable>(refused.error().value).error,
              validate_song(broken).error());
    EXPECT_EQ(refused.error().message(), "song cannot be sequenced: invalid song model: tempo 500 "
                                         "must be finite and in 20..=320 BPM");
}

TEST(ValidatePerformanceSequence, OccurrenceLimitCountsRepeats) {
    const Song song = sectioned_song();
    PerformanceSequence sequence;
    // 16 steps of 32 repeats make 512 parts, exactly the limit, though the number of steps is far
    // below its own limit of 128. The seventeenth step adds 32 more, and 544 is refused. The error
    // carries the count found, then the maximum.
    for (int i = 0; i < 16; ++i)
        sequence.steps.push_back({"s" + std::to_string(i), "intro", 32});
    EXPECT_EQ(sequence_error(sequence, song), "ok");
    const auto compiled = compile_performance(song, sequence);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
    EXPECT_EQ(compiled->parts.size(), 512u);
    EXPECT_EQ(compiled->song.length_ticks, 512u * 3840);

    sequence.steps.push_back({"s16", "intro", 32});
    const auto refused = validate_performance_sequence(sequence, song);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (SequenceError{SequenceError::TooManyParts{544, 512}}));
    EXPECT_EQ(refused.error().message(),
              "performance sequence expands to 544 parts; the maximum is 512");
}

TEST(ValidatePerformanceSequence, LengthLimit) {
    Song song;
    song.length_ticks = max_song_length_ticks;
    // The first section alone fills the longest performance allowed. The one-tick section, which
    // overlaps it in the source, brings the sum to 268435455 + 1, the first length to be refused.
    song.sections = {section("all", "A", 0, max_song_length_ticks), section("one", "B", 0, 1)};
    EXPECT_EQ(sequence_error(steps({{"a", "all", 1}}), song), "ok");
    EXPECT_EQ(sequence_error(steps({{"a", "all", 1}, {"b", "one", 1}}), song),
              "compiled performance length 268435456 ticks exceeds the maximum 268435455");
}

// The end tick is exclusive, so 0..1 is a single tick, the shortest span that is not empty. The
// section lies inside the intro, and playing it alone gives one part at 0..1.
TEST(CompilePerformance, OneTickIsAPerformance) {
    Song song = sectioned_song();
    song.sections.push_back(section("tick", "T", 0, 1));
    EXPECT_EQ(sequence_error(steps({{"t", "tick", 1}}), song), "ok");
    const auto compiled = compile_performance(song, steps({{"t", "tick", 1}}));
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
    EXPECT_EQ(compiled->song.length_ticks, 1u);
    EXPECT_EQ(compiled->parts, (std::vector<PerformedPart>{{"t", "tick", 0, 1, 0, 1, 0}}));
}

TEST(SequenceError, TextsOfTheRemainingKinds) {
    // Both errors are built directly, with no song involved, so only the wording is tested. The
    // second puts its own prefix before the text it is given.
    EXPECT_EQ(SequenceError{SequenceError::TimelineOverflow{}}.message(),
              "the expanded performance timeline overflowed");
    EXPECT_EQ(
        SequenceError{SequenceError::InvalidCompiledPerformance{"invalid song model: x"}}.message(),
        "compiled performance is invalid: invalid song model: x");
}

} // namespace
} // namespace sequencer
