/*
 * Pins the exact behaviour of song validation, default-song building, chord text editing and the
 * equality helpers, mostly by comparing whole error strings. Nearly all tests start from a fresh
 * copy of one valid fixture and change a few fields, so a result can be traced to that change.
 * Where a case breaks several fields at once, the expected text fixes which check runs first, so
 * reordering checks in the validator fails here even if it still refuses the same songs. Expected
 * chord errors are taken from the harmony parser at run time, so its wording can change without
 * edits here.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harmony/note/pitch.hpp"
#include "sequencer/model/song.hpp"

namespace sequencer {
namespace {

using Kind = SongError::Kind;

// Sets five fields and leaves root, bass, weight and source at their defaults. The kind is not
// derived from the label, so "Am7" in the fixture carries Major. The fixture still validates,
// which shows that validation does not compare a chord's kind with its label.
ChordEvent chord(std::string id, std::string label, Tick start, Tick length,
                 SongChordKind kind = SongChordKind::Major) {
    ChordEvent c;
    c.id = std::move(id);
    c.label = std::move(label);
    c.start_tick = start;
    c.length_ticks = length;
    c.kind = kind;
    return c;
}

// Four bars of 4/4 then two of 3/4, one bass instruction: valid at schema 3.
Song valid_song() {
    // The parts depend on each other. 4 * 3840 = 15360 is where the 3/4 point, section B and chord
    // c4 begin, and 15360 + 2 * 2880 = 21120 is the song length, the end of section B and the end
    // of c4 (15360 + 5760). Change one number and the others must follow, as must the ticks quoted
    // in the error cases. Schema 3 is needed because the song has a meter point and an
    // instruction.
    Song song;
    song.schema_version = 3;
    song.length_ticks = 4 * 3840 + 2 * 2880;
    song.meter_points = {MeterPoint{15360, TimeSignature{3, 4}, {}, 0}};
    song.playback_instructions = {
        PlaybackInstruction{0, 960, PlaybackKind::silence(), InstructionLane::Bass}};
    song.sections = {Section{"verse", "A", 0, 15360}, Section{"tag", "B", 15360, 21120}};
    song.chords = {chord("c1", "Am7", 0, 3840), chord("c2", "D7", 3840, 3840),
                   chord("c3", "Fmaj7", 7680, 7680), chord("c4", "E7", 15360, 5760)};
    return song;
}

// Gives the parser's own message for a symbol it refuses. The "ok" branch keeps a wrong assumption
// visible: if the parser began to accept such a symbol, the expected text would become "ok" and
// the comparison would fail.
std::string harmony_error(std::string_view text) {
    const auto chord = harmony::parse_chord_symbol(text);
    return chord ? "ok" : chord.error().message();
}

// Covers layouts that look wrong but must stay legal, so that a stricter validator does not start
// to refuse existing songs. All the changes pile up on one song, which must still pass as a whole.
TEST(ValidateSong, AcceptsTheFixtureAndOddButLegalLayouts) {
    EXPECT_TRUE(validate_song(valid_song()).has_value());

    Song loose = valid_song();
    std::swap(loose.sections[0], loose.sections[1]);      // out of tick order
    loose.chords.push_back(chord("c5", "G", 1000, 2000)); // overlaps c1
    loose.chords.push_back(chord("nc", "N.C.", 0, 960, SongChordKind::NoChord));
    loose.chords.back().root = 200; // not looked at for a no-chord span
    // This is the upper limit itself, so it must be accepted. It also leaves everything after tick
    // 21120 without a section or chord, which shows that neither has to reach the end of the song.
    loose.length_ticks = max_song_length_ticks;
    EXPECT_TRUE(validate_song(loose).has_value());
}

// Runs each mutation on its own copy of the fixture and checks both the error kind and its text.
// Cases with one fault pin a limit, often one step outside it: resolution 23 against 24, or an end
// of 21121 against a length of 21120. Cases with several faults pin the order of the checks.
TEST(ValidateSong, FirstFailingCheck) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The name appears only in failure output. The mutation changes the song in place, and the
    // expected string is the bare text, without the prefix that message() adds.
    struct Case {
        const char* name;
        std::function<void(Song&)> mutate;
        Kind kind;
        std::string expected;
    };
    // A blank chord id has no message of its own: it is reported as an invalid span although its
    // ticks are fine, and the id is printed raw, so its two spaces show up inside the text.
    const std::vector<Case> cases = {
        {"schema 0 before a bad tempo",
         [](Song& s) {
             // Tempo 5 would be refused as well, so getting the schema message proves that the
             // schema version is checked before the tempo.
             s.schema_version = 0;
             s.tempo_bpm = 5;
         },
         Kind::InvalidSongModel, "unsupported song schema version 0"},
        {"schema 4", [](Song& s) { s.schema_version = 4; }, Kind::InvalidSongModel,
         "unsupported song schema version 4"},
        {"tempo 19.5", [](Song& s) { s.tempo_bpm = 19.5f; }, Kind::InvalidSongModel,
         "tempo 19.5 must be finite and in 20..=320 BPM"},
        {"tempo 500", [](Song& s) { s.tempo_bpm = 500; }, Kind::InvalidSongModel,
         "tempo 500 must be finite and in 20..=320 BPM"},
        {"tempo NaN", [nan](Song& s) { s.tempo_bpm = nan; }, Kind::InvalidSongModel,
         "tempo NaN must be finite and in 20..=320 BPM"},
        {"tempo inf", [inf](Song& s) { s.tempo_bpm = inf; }, Kind::InvalidSongModel,
         "tempo inf must be finite and in 20..=320 BPM"},
        {"numerator before denominator",
         [](Song& s) {
             // Both halves are out of range, 0 as numerator and 3 as denominator. The numerator
             // must be the one reported.
             s.time_signature = {0, 3};
         },
         Kind::InvalidSongModel, "time-signature numerator 0 must be in 1..=32"},
        {"denominator",
         [](Song& s) {
             s.time_signature = {4, 3};
         },
         Kind::InvalidSongModel, "time-signature denominator 3 must be a power of two in 1..=32"},
        {"resolution 23", [](Song& s) { s.ticks_per_quarter = 23; }, Kind::InvalidSongModel,
         "ticks per quarter 23 must be in 24..=9600"},
        {"resolution 9601", [](Song& s) { s.ticks_per_quarter = 9601; }, Kind::InvalidSongModel,
         "ticks per quarter 9601 must be in 24..=9600"},
        {"length 0", [](Song& s) { s.length_ticks = 0; }, Kind::InvalidSongModel,
         "song length 0 ticks must be in 1..=268435455"},
        {"length 2^28", [](Song& s) { s.length_ticks = 268435456; }, Kind::InvalidSongModel,
         "song length 268435456 ticks must be in 1..=268435455"},
        {"schema 2 with a valid meter point", [](Song& s) { s.schema_version = 2; },
         Kind::InvalidSongModel, "meter maps and playback instructions require song schema 3"},
        {"schema 1 with an instruction only",
         [](Song& s) {
             // With the meter points cleared, the bass instruction is all that still needs schema
             // 3. Together with the case above this shows that the version rule is not triggered
             // by meter points alone.
             s.schema_version = 1;
             s.meter_points.clear();
         },
         Kind::InvalidSongModel, "meter maps and playback instructions require song schema 3"},
        {"clock refuses a phase", [](Song& s) { s.meter_points[0].phase_ticks = 2880; },
         Kind::InvalidSongModel, "meter point 0 phase 2880 must be less than bar length 2880"},
        {"inexact resolution",
         [](Song& s) {
             // 25 lies within 24..=9600, so the plain range check passes. An eighth would then
             // last 25 * 4 / 8 = 12.5 ticks, which a whole tick count cannot hold, so the 6/8
             // point is refused.
             s.ticks_per_quarter = 25;
             s.meter_points[0].meter = {6, 8};
         },
         Kind::InvalidSongModel,
         "meter TimeSignature { numerator: 6, denominator: 8 } has fractional "
         "denominator-unit ticks at resolution 25"},
        {"initial meter overridden at tick 0",
         [](Song& s) {
             // A point at tick 0 would replace the song's own 4/4 from the very start. The
             // song-level signature must agree with the meter in force at tick 0, so the
             // contradiction is refused.
             s.meter_points.insert(s.meter_points.begin(), MeterPoint{0, {3, 4}, {}, 0});
         },
         Kind::InvalidSongModel, "time_signature must be the actual initial meter"},
        {"instruction overlap",
         [](Song& s) {
             // The new span 480..1440 meets the existing 0..960 on the same lane. The tick in the
             // message is the start of the later instruction, 480, not the end of the earlier one.
             s.playback_instructions.push_back(
                 PlaybackInstruction{480, 1440, PlaybackKind::hold(true), InstructionLane::Bass});
         },
         Kind::InvalidSongModel, "playback instructions overlap for Bass at tick 480"},
        {"instruction past the end", [](Song& s) { s.playback_instructions[0].end_tick = 21121; },
         Kind::InvalidSongModel, "instruction 0 has an empty, reversed, or out-of-bounds span"},
        {"duplicate section id before an inverted span",
         [](Song& s) {
             // Three faults at once: the first section becomes 0..0, "tag" appears twice, and two
             // chords share "c1". The bad span sits at index 0 and the repeated id at index 2, so
             // the expected message shows that ids are compared across the whole section list
             // before any span is checked, and before chord ids.
             s.sections[0].end_tick = 0;
             s.sections.push_back(s.sections[1]);
             s.chords[1].id = "c1";
         },
         Kind::InvalidSongModel, "duplicate section id tag"},
        {"duplicate chord id", [](Song& s) { s.chords[3].id = "c2"; }, Kind::InvalidSongModel,
         "duplicate chord id c2"},
        {"ids compare untrimmed",
         [](Song& s) {
             // The trailing space makes this id differ from "c2", so the duplicate check lets it
             // through and the unreadable label is reported instead. The space survives into the
             // message as "c2 : ".
             s.chords[3].id = "c2 ";
             s.chords[3].label = "H";
         },
         Kind::InvalidChord, "c2 : " + harmony_error("H")},
        {"blank section label", [](Song& s) { s.sections[1].label = " \t"; },
         Kind::InvalidSongModel, "section IDs and labels must not be empty"},
        {"empty section id", [](Song& s) { s.sections[1].id = ""; }, Kind::InvalidSongModel,
         "section IDs and labels must not be empty"},
        {"inverted section", [](Song& s) { s.sections[1].end_tick = 15360; },
         Kind::InvalidSongModel, "section tag has an invalid tick span"},
        {"section past the end", [](Song& s) { s.sections[1].end_tick = 21121; },
         Kind::InvalidSongModel, "section tag has an invalid tick span"},
        {"zero-length chord", [](Song& s) { s.chords[1].length_ticks = 0; }, Kind::InvalidSongModel,
         "chord c2 has an invalid tick span"},
        {"chord past the end", [](Song& s) { s.chords[3].length_ticks = 5761; },
         Kind::InvalidSongModel, "chord c4 has an invalid tick span"},
        {"chord end overflows",
         [](Song& s) {
             // Start plus length goes beyond the largest Tick, so a plain sum cannot be trusted as
             // an end to compare with the song length. Such a chord must get the ordinary
             // invalid-span error.
             s.chords[1].start_tick = std::numeric_limits<Tick>::max();
             s.chords[1].length_ticks = 2;
         },
         Kind::InvalidSongModel, "chord c2 has an invalid tick span"},
        {"blank chord id", [](Song& s) { s.chords[0].id = "  "; }, Kind::InvalidSongModel,
         "chord    has an invalid tick span"},
        {"blank no-chord label",
         [](Song& s) {
             // A no-chord span skips the harmony parser, but its label must still hold something
             // other than whitespace. The error is of the chord kind, not the song-model kind.
             s.chords[2].kind = SongChordKind::NoChord;
             s.chords[2].label = "   ";
         },
         Kind::InvalidChord, "c3 has an empty unknown-chord label"},
        {"unparsable label", [](Song& s) { s.chords[2].label = "Xmaj7"; }, Kind::InvalidChord,
         "c3: " + harmony_error("Xmaj7")},
    };
    for (const Case& c : cases) {
        Song song = valid_song();
        c.mutate(song);
        const auto result = validate_song(song);
        // An assertion rather than an expectation, because the lines below read error(), which
        // exists only on a refusal. A case that is wrongly accepted therefore ends the loop, while
        // a wrong kind or text lets the remaining cases run.
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name;
        EXPECT_EQ(result.error().text(), c.expected) << c.name;
    }
}

// The table above compares text(). This one covers message(), which puts "invalid song model: " in
// front of the same text.
TEST(ValidateSong, TempoRefusalDisplaysWithThePrefix) {
    Song song = valid_song();
    song.tempo_bpm = 500;
    const auto refused = validate_song(song);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "invalid song model: tempo 500 must be finite and in 20..=320 BPM");
}

// The fixture gives two segments, 4/4 from tick 0 and 3/4 from tick 15360. Bars count from zero,
// so the second segment starts at bar 15360 / 3840 = 4.
TEST(SongClock, BuildsFromTheSongFields) {
    const auto clock = song_clock(valid_song());
    ASSERT_TRUE(clock.has_value());
    EXPECT_EQ(clock->segments().size(), 2u);
    EXPECT_EQ(clock->segments()[1].first_bar, 4u);
    Song bad = valid_song();
    // Tick 30000 lies beyond the song end of 21120, and the clock's refusal must come back worded
    // as a song error.
    bad.meter_points[0].start_tick = 30000;
    const auto refused = song_clock(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "invalid song model: meter point 0 must start before timeline end 21120");
}

// The default song has one 4/4 bar per chord, 4 * 3840 = 15360 ticks, under a single section. It
// stays at schema 2, unlike the schema 3 fixture with its meter map and instruction.
TEST(BuildDefaultSong, FourBarsOfFourFour) {
    const auto song = build_default_song(120.0f, {"Am7", "D7", "Fmaj7", "E7"});
    ASSERT_TRUE(song.has_value()) << song.error().message();
    EXPECT_EQ(song->title, "Four-chord session");
    EXPECT_EQ(song->schema_version, 2u);
    EXPECT_EQ(song->time_signature, (TimeSignature{4, 4}));
    EXPECT_EQ(song->ticks_per_quarter, 960);
    EXPECT_EQ(song->length_ticks, 15360u);
    EXPECT_FALSE(song->attachment.has_value());
    ASSERT_EQ(song->sections.size(), 1u);
    EXPECT_EQ(song->sections[0].id, "section-a");
    EXPECT_EQ(song->sections[0].label, "A");
    EXPECT_EQ(song->sections[0].end_tick, 15360u);
    EXPECT_EQ(song->sections[0].section_kind, 10);
    ASSERT_EQ(song->chords.size(), 4u);
    const SongChordKind kinds[] = {SongChordKind::Minor7, SongChordKind::Dominant7,
                                   SongChordKind::Major7, SongChordKind::Dominant7};
    // Semitones above C for A, D, F and E, in the order of the labels passed in. Unlike in the
    // fixture, root and kind here come from parsing the text.
    const std::uint8_t roots[] = {9, 2, 5, 4};
    for (std::size_t i = 0; i < 4; ++i) {
        const ChordEvent& c = song->chords[i];
        EXPECT_EQ(c.id, "chord-" + std::to_string(i + 1));
        // Chords sit back to back: 0, 3840, 7680 and 11520.
        EXPECT_EQ(c.start_tick, i * 3840);
        EXPECT_EQ(c.length_ticks, 3840u);
        EXPECT_EQ(c.source, "user");
        EXPECT_EQ(c.kind, kinds[i]);
        EXPECT_EQ(c.root, roots[i]);
        // None of the labels has a slash, so the bass must hold the "none" value rather than
        // repeat the root.
        EXPECT_EQ(c.bass, harmony::no_bass);
    }
}

TEST(BuildDefaultSong, Refusals) {
    // None of the four labels needs to be readable, because the tempo is refused first. Swapping
    // the two checks would change this message.
    const auto slow = build_default_song(19.5f, {"not", "a", "chord", "!"});
    ASSERT_FALSE(slow.has_value());
    EXPECT_EQ(slow.error().message(),
              "invalid song model: tempo 19.5 must be finite and in 20..=320 BPM");
    EXPECT_FALSE(build_default_song(std::numeric_limits<float>::quiet_NaN(), {"C", "C", "C", "C"})
                     .has_value());
    EXPECT_FALSE(build_default_song(std::numeric_limits<float>::infinity(), {"C", "C", "C", "C"})
                     .has_value());

    // "Hm" and "Xq" are both unreadable, and the earlier one is reported. The text has no "id: "
    // in front, whereas validate_song puts the chord's id there.
    const auto bad_second = build_default_song(120.0f, {"C", "Hm", "Xq", "G"});
    ASSERT_FALSE(bad_second.has_value());
    EXPECT_EQ(bad_second.error().kind, Kind::InvalidChord);
    EXPECT_EQ(bad_second.error().text(), harmony_error("Hm"));
}

// A chord symbol the harmony reader refuses stays that reader's error inside the song error,
// named by its chord where the song has one, and shows as the text above.
TEST(SongErrorCause, AnUnreadableChordKeepsTheHarmonyError) {
    Song labelled = valid_song();
    labelled.chords[2].label = "Xmaj7";
    const auto validated = validate_song(labelled);
    const auto built = build_default_song(120.0f, {"C", "Hm", "Xq", "G"});
    ASSERT_FALSE(validated.has_value());
    ASSERT_FALSE(built.has_value());
    // Holds one refusal from each route, so the same checks run on both. An empty chord_id marks
    // the route that names no chord.
    const struct {
        const char* name;
        SongError error;
        const char* label;
        const char* chord_id;
    } cases[] = {
        {"validated song", validated.error(), "Xmaj7", "c3"},
        {"default song", built.error(), "Hm", ""},
    };
    for (const auto& c : cases) {
        const SongError& error = c.error;
        const auto parsed = harmony::parse_chord_symbol(c.label);
        ASSERT_FALSE(parsed.has_value()) << c.name;
        // get returns a pointer that is null when the detail holds some other type, so this must
        // pass before the next line dereferences it.
        ASSERT_NE(error.detail.get<harmony::HarmonyError>(), nullptr) << c.name;
        EXPECT_EQ(*error.detail.get<harmony::HarmonyError>(), parsed.error()) << c.name;
        EXPECT_EQ(error.chord_id, c.chord_id) << c.name;
        // Rebuilds the optional prefix: "c3: " for the validated song, nothing for the default
        // one.
        const std::string named = *c.chord_id == '\0' ? "" : std::string(c.chord_id) + ": ";
        EXPECT_EQ(error.message(), "invalid chord: " + named + parsed.error().message()) << c.name;
    }
    // A refusal of the song's own holds no lower error.
    EXPECT_EQ(SongError::invalid_chord("x").detail.get<harmony::HarmonyError>(), nullptr);

    // A meter map the clock refuses keeps the clock's error whole.
    Song late = valid_song();
    late.meter_points[0].start_tick = 30000;
    const auto clock = song_clock(late);
    ASSERT_FALSE(clock.has_value());
    // The clock's error is nested two deep, first a HeldError and then the TimingError inside it,
    // so each level is fetched and checked for null in turn. The outer message is the timing
    // message with only the song prefix added.
    const auto* held = clock.error().detail.get<base::HeldError>();
    ASSERT_NE(held, nullptr);
    const auto* timing = held->get<TimingError>();
    ASSERT_NE(timing, nullptr);
    EXPECT_EQ(clock.error().message(), "invalid song model: " + timing->message());
}

// Both functions parse the same padded text but differ in the label they store. Applying trims the
// ends and keeps the user's spelling; setting stores the parser's own text. Applying also resets
// the weight to 1 and the source to "user", so both are first given other values.
TEST(ChordText, ApplyKeepsTheUserSpellingSetStoresTheCanonicalText) {
    ChordEvent applied = chord("c", "C", 0, 960);
    applied.weight = 0.5f;
    applied.source = "import";
    ASSERT_TRUE(apply_chord_text(applied, "  Bbmaj7/D \t").has_value());
    EXPECT_EQ(applied.label, "Bbmaj7/D");
    // B flat is 10 semitones above C, and the slash bass D is 2.
    EXPECT_EQ(applied.root, 10);
    EXPECT_EQ(applied.bass, 2);
    EXPECT_EQ(applied.kind, SongChordKind::Major7);
    EXPECT_EQ(applied.weight, 1.0f);
    EXPECT_EQ(applied.source, "user");

    ChordEvent set = chord("c", "C", 0, 960);
    ASSERT_TRUE(set_chord_symbol(set, "  Bbmaj7/D \t").has_value());
    EXPECT_EQ(set.label, harmony::parse_chord_symbol("Bbmaj7/D")->text);
    EXPECT_EQ(set.root, 10);

    // A refused edit must leave the event as it was. The unusual weight of 0.25 would reveal a
    // reset that ran before the parse had succeeded.
    ChordEvent untouched = chord("c", "C", 0, 960);
    untouched.weight = 0.25f;
    const auto refused = apply_chord_text(untouched, "Hmaj");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "invalid chord: " + harmony_error("Hmaj"));
    EXPECT_EQ(untouched.label, "C");
    EXPECT_EQ(untouched.weight, 0.25f);
    // Ill-formed UTF-8 is refused, never read past.
    EXPECT_FALSE(apply_chord_text(untouched, std::string("C\xe2\x99", 3)).has_value());
}

TEST(SongChordKind, MapsEveryHarmonyKind) {
    // Indexed by the harmony kind's code, with the song kind's code as the value: harmony code 2
    // becomes song code 9. The two enums number their kinds differently, so a direct cast would be
    // wrong. The table needs an entry for each kind up to chord_kind_count.
    const std::uint8_t expected[] = {0, 1, 9,  10, 11, 12, 4,  3,  2,  5, 6,
                                     7, 8, 13, 14, 15, 16, 17, 18, 19, 20};
    for (std::uint8_t k = 0; k < harmony::chord_kind_count; ++k) {
        EXPECT_EQ(song_chord_kind(static_cast<harmony::ChordKind>(k)),
                  static_cast<SongChordKind>(expected[k]))
            << +k;
    }
    // 21 is one past the last harmony kind, so it has no mapping. As a song code, 21 is valid and
    // means NoChord, which no row of the table produces; 22 is the first code with no song kind.
    EXPECT_FALSE(song_chord_kind(static_cast<harmony::ChordKind>(21)).has_value());
    EXPECT_EQ(song_chord_kind_from_code(21), SongChordKind::NoChord);
    EXPECT_FALSE(song_chord_kind_from_code(22).has_value());
}

TEST(SongComparisons, FieldByFieldWithFloatWeights) {
    const Song song = valid_song();
    EXPECT_TRUE(chord_events_equal(song.chords, song.chords));
    EXPECT_TRUE(sections_equal(song.sections, song.sections));
    EXPECT_TRUE(meter_points_equal(song.meter_points, song.meter_points));

    std::vector<ChordEvent> nan_weight = song.chords;
    // NaN is not equal to itself, so this list must differ even from itself. A shortcut that
    // treats the same storage as equal would break the rule.
    nan_weight[0].weight = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(chord_events_equal(nan_weight, nan_weight));
    std::vector<ChordEvent> moved = song.chords;
    moved[2].bass = 4;
    EXPECT_FALSE(chord_events_equal(song.chords, moved));

    std::vector<Section> kinds = song.sections;
    kinds[1].section_kind = 3;
    EXPECT_FALSE(sections_equal(song.sections, kinds));

    std::vector<MeterPoint> grouped = song.meter_points;
    // The groups 2 + 1 add up to the bar's three beats, yet an explicit grouping still counts as
    // different from an empty one.
    grouped[0].beat_groups = {2, 1};
    EXPECT_FALSE(meter_points_equal(song.meter_points, grouped));
    EXPECT_FALSE(meter_points_equal(song.meter_points, {}));
}

// Guards against a comparison that skips a field or stops at the shorter list. A field added to
// ChordEvent or Section needs its own row here, since nothing else would notice that it was left
// out.
TEST(SongComparisons, EveryFieldAndTheCountDecide) {
    const Song song = valid_song();
    // A view, not a copy: it lets the tests pass prefixes cheaply and stays valid because song
    // outlives it.
    const std::span<const ChordEvent> chords = song.chords;
    // A list that is a prefix of the other is a different list, whichever side it is on.
    EXPECT_FALSE(chord_events_equal(chords.first(2), chords));
    EXPECT_FALSE(chord_events_equal(chords, chords.first(2)));
    EXPECT_FALSE(chord_events_equal({}, chords));
    EXPECT_TRUE(chord_events_equal({}, {}));
    const std::span<const Section> sections = song.sections;
    EXPECT_FALSE(sections_equal(sections.first(1), sections));
    EXPECT_FALSE(sections_equal(sections, sections.first(1)));
    EXPECT_TRUE(sections_equal({}, {}));
    EXPECT_FALSE(meter_points_equal({}, song.meter_points));

    // Each change must give a value that differs from the fixture's, otherwise the row proves
    // nothing.
    const struct {
        const char* field;
        std::function<void(ChordEvent&)> change;
    } chord_changes[] = {
        {"id", [](ChordEvent& c) { c.id = "c9"; }},
        {"label", [](ChordEvent& c) { c.label = "D9"; }},
        {"source", [](ChordEvent& c) { c.source = "chart"; }},
        {"start", [](ChordEvent& c) { c.start_tick += 1; }},
        {"length", [](ChordEvent& c) { c.length_ticks -= 1; }},
        {"weight", [](ChordEvent& c) { c.weight = 0.5f; }},
        {"root", [](ChordEvent& c) { c.root = 3; }},
        {"bass", [](ChordEvent& c) { c.bass = 7; }},
        {"kind", [](ChordEvent& c) { c.kind = SongChordKind::Minor; }},
    };
    for (const auto& c : chord_changes) {
        std::vector<ChordEvent> changed = song.chords;
        // The second chord is changed, so a comparison that looks only at the first element fails.
        // Both argument orders are tried because the result must be symmetric.
        c.change(changed[1]);
        EXPECT_FALSE(chord_events_equal(song.chords, changed)) << c.field;
        EXPECT_FALSE(chord_events_equal(changed, song.chords)) << c.field;
    }

    const struct {
        const char* field;
        std::function<void(Section&)> change;
    } section_changes[] = {
        {"id", [](Section& s) { s.id = "chorus"; }},
        {"label", [](Section& s) { s.label = "C"; }},
        {"start", [](Section& s) { s.start_tick += 1; }},
        {"end", [](Section& s) { s.end_tick -= 1; }},
        {"weight", [](Section& s) { s.weight = 0.5f; }},
        {"kind", [](Section& s) { s.section_kind = 4; }},
    };
    for (const auto& c : section_changes) {
        std::vector<Section> changed = song.sections;
        c.change(changed[0]);
        EXPECT_FALSE(sections_equal(song.sections, changed)) << c.field;
        EXPECT_FALSE(sections_equal(changed, song.sections)) << c.field;
    }
}

} // namespace
} // namespace sequencer

namespace {

// Letter case and surrounding whitespace are ignored, but both dots are required and nothing may
// stand between or after them. These tests sit outside the sequencer namespace, hence the
// qualified names.
TEST(NoChord, LabelAndKind) {
    for (const char* label : {"N.C.", "n.c.", " N.c. ", "\tn.C.\n"})
        EXPECT_TRUE(sequencer::is_no_chord_label(label)) << label;
    for (const char* label : {"NC", "N.C", "N.C.7", "", "N. C."})
        EXPECT_FALSE(sequencer::is_no_chord_label(label)) << label;
    sequencer::ChordEvent chord;
    chord.label = "n.c.";
    chord.kind = sequencer::SongChordKind::NoChord;
    EXPECT_TRUE(sequencer::is_no_chord_symbol(chord));
    // Same label, different kind: the text "n.c." alone does not make a chord event a no-chord.
    chord.kind = sequencer::SongChordKind::Major;
    EXPECT_FALSE(sequencer::is_no_chord_symbol(chord));
}

} // namespace
