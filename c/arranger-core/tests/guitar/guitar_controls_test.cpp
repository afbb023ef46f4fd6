/*
 * Tests how playback instructions (Hold, Shot, Silence, suppressed attacks) shape a guitar part at
 * three stages. First a four-bar song goes through project_controlled_guitar_lane, which recuts
 * its chords where strikes fall and lists the instructions in guitar form. Next, hand-written
 * instruction lists go to recut_controlled_strokes and find_hold_chain. Last,
 * validate_guitar_controls judges a small performance that starts out valid and is then edited to
 * break a rule. Helpers return fresh values, so the tests share no state. Refusals are compared by
 * full message, so rewording an error means changing the expected strings here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger/guitar/comping_lane.hpp"
#include "guitar_fixtures.hpp"

namespace arranger {
namespace {

using namespace guitar_fixtures;
using sequencer::InstructionLane;
using sequencer::PlaybackInstruction;
using sequencer::PlaybackKind;

// Four bars of E A D G with instructions allowed.
sequencer::Song controlled_song(std::vector<PlaybackInstruction> instructions) {
    // The expectations below rely on this layout: bars of 3840 ticks starting at 0, 3840, 7680 and
    // 11520, one chord to a bar, with ids chord-1 to chord-4.
    auto song = sequencer::build_default_song(120.0f, {"E", "A", "D", "G"});
    EXPECT_TRUE(song);
    song->schema_version = 3;
    song->playback_instructions = std::move(instructions);
    return *song;
}

// Changes label and kind together so they agree, and leaves the ticks alone: the event still fills
// its bar but has no harmony to strike.
void make_no_chord(sequencer::ChordEvent& chord) {
    chord.label = "N.C.";
    chord.kind = sequencer::SongChordKind::NoChord;
}

// A span's end is the first tick after it, so 0-960 and 960-1920 touch without overlapping; the
// chained holds below depend on that.
PlaybackInstruction comping(std::uint64_t start, std::uint64_t end, PlaybackKind kind) {
    return {start, end, kind, InstructionLane::Comping};
}

// Projected chords as "id start+length <- source".
std::vector<std::string> projection(const ControlledGuitarLane& lane) {
    std::vector<std::string> out;
    // at() throws when a projected chord has no recorded source, so a missing mapping fails the
    // test instead of printing an empty name.
    for (const sequencer::ChordEvent& c : lane.song.chords)
        out.push_back(c.id + " " + std::to_string(c.start_tick) + "+" +
                      std::to_string(c.length_ticks) + " <- " + lane.source_chord_ids.at(c.id));
    return out;
}

TEST(GuitarControls, HoldInsideAChordSplitsIt) {
    // The cut comes from the strike at 1920, not from the hold's end: chord-1 becomes 0+1920 and
    // 1920+1920, and nothing starts at 2880. Both halves still name chord-1 as their source.
    const auto lane = project_controlled_guitar_lane(
        controlled_song({comping(1920, 2880, PlaybackKind::hold(true))}));
    ASSERT_TRUE(lane) << lane.error().message();
    EXPECT_EQ(projection(*lane), (std::vector<std::string>{
                                     "guitar-control-0 0+1920 <- chord-1",
                                     "guitar-control-1 1920+1920 <- chord-1",
                                     "guitar-control-2 3840+3840 <- chord-2",
                                     "guitar-control-3 7680+3840 <- chord-3",
                                     "guitar-control-4 11520+3840 <- chord-4",
                                 }));
    EXPECT_EQ(lane->instructions,
              (std::vector<GuitarInstruction>{{1920, 2880, control_hold, comping_lane}}));
    EXPECT_TRUE(lane->song.playback_instructions.empty()); // only Silence spans stay
}

TEST(GuitarControls, SuppressAttacksKeepsOneChord) {
    // A suppression strikes nothing, so its start at 1920 cuts no chord. Compare the Hold at the
    // same tick above, which does.
    const auto lane = project_controlled_guitar_lane(
        controlled_song({comping(1920, 3840, PlaybackKind::suppress_attacks())}));
    ASSERT_TRUE(lane);
    EXPECT_EQ(projection(*lane)[0], "guitar-control-0 0+3840 <- chord-1");
    EXPECT_EQ(lane->song.chords.size(), 4u);
}

TEST(GuitarControls, SilenceOverNoChordCarriesNoHarmony) {
    // The Silence covers exactly bar 2, whose chord becomes N.C. That bar yields no projected
    // chord, and the ids stay consecutive: guitar-control-1 is bar 3, taken from chord-3.
    auto song = controlled_song({comping(3840, 7680, PlaybackKind::silence())});
    make_no_chord(song.chords[1]);
    const auto lane = project_controlled_guitar_lane(song);
    ASSERT_TRUE(lane) << lane.error().message();
    EXPECT_EQ(projection(*lane), (std::vector<std::string>{
                                     "guitar-control-0 0+3840 <- chord-1",
                                     "guitar-control-1 7680+3840 <- chord-3",
                                     "guitar-control-2 11520+3840 <- chord-4",
                                 }));
    ASSERT_EQ(lane->song.playback_instructions.size(), 1u);
    EXPECT_EQ(lane->song.playback_instructions[0].start_tick, 3840u);
}

TEST(GuitarControls, ProjectionRefusals) {
    struct Case {
        const char* name;
        sequencer::Song song;
        const char* error;
    };
    // The Hold starts on the N.C. bar's first tick, so its strike has a chord event under it but
    // no harmony to play.
    auto nc = controlled_song({comping(3840, 4800, PlaybackKind::hold(true))});
    make_no_chord(nc.chords[1]);
    // Chord-2 now starts at 3000 while chord-1 still runs to 3840. No instruction is needed for
    // the refusal; the harmony alone causes it.
    auto overlapping = controlled_song({});
    overlapping.chords[1].start_tick = 3000;
    // Chord-1 now ends at 1920 and chord-2 starts at 3840, so the Shot at 2000 falls where no
    // chord sounds.
    auto gap = controlled_song({comping(2000, 2100, PlaybackKind::shot())});
    gap.chords[0].length_ticks = 1920;
    // hold(true) strikes and hold(false) continues a strike. The second case has nothing before
    // its continuation; the third has a Shot ending exactly at 960, which shows that touching is
    // not enough and the earlier span must be a hold.
    const Case cases[] = {
        {"strike over N.C.", nc,
         "guitar control: a guitar strike over N.C. must be authored as Silence, not an invented "
         "chord"},
        {"clipped hold continuation", controlled_song({comping(0, 960, PlaybackKind::hold(false))}),
         "guitar control: a hold continuation requires its contiguous captured guitar strike; a "
         "clipped source cannot manufacture one"},
        {"continuation after a Shot",
         controlled_song({comping(0, 960, PlaybackKind::shot()),
                          comping(960, 1920, PlaybackKind::hold(false))}),
         "guitar control: a hold continuation requires its contiguous captured guitar strike; a "
         "clipped source cannot manufacture one"},
        {"overlapping chords", overlapping,
         "guitar song: controlled guitar requires ordered, nonoverlapping authored harmony"},
        {"strike without harmony", gap,
         "guitar control: a guitar strike needs concrete harmony at its exact start"},
    };
    for (const Case& c : cases) {
        const auto lane = project_controlled_guitar_lane(c.song);
        // ASSERT rather than EXPECT, because error() on the next line may be read only when the
        // projection failed.
        ASSERT_FALSE(lane) << c.name;
        EXPECT_EQ(lane.error().message(), c.error) << c.name;
    }
    // A chained hold passes.
    EXPECT_TRUE(project_controlled_guitar_lane(
        controlled_song({comping(0, 960, PlaybackKind::hold(true)),
                         comping(960, 1920, PlaybackKind::hold(false))})));
}

TEST(GuitarControls, ProjectionCapacity) {
    // One-tick Shots at 0, 3, 6 and so on. The bar lines are multiples of 3 (3840 is 3 * 1280), so
    // they coincide with Shots. With 4096 Shots the last starts at 12285, inside the fourth bar,
    // so the limit is reached by count and not by running off the song.
    auto shots = [](std::size_t count) {
        std::vector<PlaybackInstruction> list;
        for (std::uint64_t k = 0; k < count; ++k)
            list.push_back(comping(3 * k, 3 * k + 1, PlaybackKind::shot()));
        return list;
    };
    const auto many = project_controlled_guitar_lane(controlled_song(shots(4097)));
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().message(),
              "guitar bounded preparation: controlled harmonic projection capacity");
    // Every Shot starts a chord; the bar lines fall on Shots and add none.
    const auto fits = project_controlled_guitar_lane(controlled_song(shots(4096)));
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->song.chords.size(), 4096u);
}

TEST(GuitarControls, RecutStrokes) {
    // Supplies just the chord bounds; the instructions under test are passed separately as the
    // lane below.
    const auto song = controlled_song({});
    std::vector<std::vector<Stroke>> strokes(4);
    for (std::uint64_t t : {0, 960, 1920, 2880})
        strokes[0].push_back({.tick = t, .figure = figure_treble_pair, .up = 1});
    // The suppression 900-2000 drops the strokes at 960 and 1920. The Shot replaces the stroke at
    // 2880 with a fixed, accented one that loses the treble-pair figure and the upstroke. The Hold
    // at 4000 lies in the second chord (3840-7680), which had no strokes, so it adds one there, at
    // an absolute tick.
    const std::vector<GuitarInstruction> lane = {
        {900, 2000, control_suppress_attacks, comping_lane},
        {2880, 3000, control_shot, comping_lane},
        {4000, 4500, control_hold, comping_lane},
    };
    const auto out = recut_controlled_strokes(song.chords, strokes, lane);
    ASSERT_EQ(out[0].size(), 2u);
    EXPECT_EQ(out[0][0], (Stroke{.tick = 0, .figure = figure_treble_pair, .up = 1}));
    EXPECT_EQ(out[0][1], (Stroke{.tick = 2880, .accent = 1, .fixed = 1}));
    EXPECT_EQ(out[1], (std::vector<Stroke>{{.tick = 4000, .accent = 1, .fixed = 1}}));
}

TEST(GuitarControls, HoldChains) {
    // From 0 the chain runs through both continuations, 960 to 1920 to 2000, and stops at the
    // Shot. The other lookups return an empty chain: 960 starts a continuation, 5 is inside the
    // Hold but starts nothing, and 2000 starts a Shot. The continuation at 2100 follows a Shot and
    // belongs to no chain.
    const std::vector<GuitarInstruction> lane = {
        {0, 960, control_hold, comping_lane},
        {960, 1920, control_hold_continuation, comping_lane},
        {1920, 2000, control_hold_continuation, comping_lane},
        {2000, 2100, control_shot, comping_lane},
        {2100, 2200, control_hold_continuation, comping_lane},
    };
    EXPECT_EQ(find_hold_chain(lane, 0), (HoldChain{true, 2000}));
    EXPECT_EQ(find_hold_chain(lane, 960), HoldChain{});
    EXPECT_EQ(find_hold_chain(lane, 5), HoldChain{});
    EXPECT_EQ(find_hold_chain(lane, 2000), HoldChain{});
}

// One E span over a 3840-tick part with a held strike at 0 and a plain strum at 1920.
GuitarPerformance held_performance() {
    GuitarPerformance p;
    p.length = 3840;
    p.tempo = 120.0f;
    p.policy_revision = 2;
    p.schema_revision = 2;
    CapturedGuitarSource source;
    source.tempo_ceiling = 120.0f;
    p.sources = {source};
    HarmonicSpan span = e_major_span();
    span.start = 0;
    span.end = 3840;
    p.spans = {span};
    for (std::uint64_t tick : {0u, 1920u}) {
        GuitarGesture g;
        g.index = p.gestures.size();
        g.tick = tick;
        // Strings sound 12 ticks apart, so a strum at tick t spans t to t + 60. Note ids equal
        // their index in p.notes: 0-5 are the held strike, 6-11 the plain strum. The edits below
        // address notes by these positions.
        for (std::uint8_t s = 0; s < 6; ++s) {
            GuitarNote n;
            n.id = n.order = p.notes.size();
            n.onset = tick + 12u * s;
            // Held to the hold's end, or 20 ticks (10 ms) before the string is struck again.
            n.end = tick == 0 ? std::min<std::uint64_t>(1920, 1900 + 12u * s) : 3000;
            n.string = s;
            n.gesture_index = g.index;
            g.note_ids.push_back(n.id);
            g.last_onset = n.onset;
            p.notes.push_back(n);
        }
        p.gestures.push_back(g);
    }
    p.instructions = {{0, 1920, control_hold, comping_lane}};
    return p;
}

TEST(GuitarControls, ValidationOfAHeldStrike) {
    EXPECT_TRUE(validate_guitar_controls(held_performance()));
    struct Case {
        const char* name;
        void (*edit)(GuitarPerformance&);
        const char* error;
    };
    // The second strum's last onset is 1980, so spans added from 2000 on meet no sweep and trigger
    // just the rule they are meant for. The suppression at 30 splits the first sweep: onsets 0, 12
    // and 24 come before it, 36, 48 and 60 inside. The lone continuation at 2000 misses the Hold's
    // end at 1920 by 80 ticks. Note 2 should end at 1920, so 1921 is one tick late.
    const Case cases[] = {
        {"another lane", [](GuitarPerformance& p) { p.instructions[0].lane = 1; },
         "guitar performance: a guitar score may only capture comping controls"},
        {"out of order",
         [](GuitarPerformance& p) {
             p.instructions = {{3000, 3100, control_silence, comping_lane},
                               {0, 1920, control_hold, comping_lane}};
         },
         "guitar performance: guitar controls must be canonical"},
        {"touching suppressions not merged",
         [](GuitarPerformance& p) {
             p.instructions.push_back({2000, 2500, control_suppress_attacks, comping_lane});
             p.instructions.push_back({2500, 3000, control_suppress_attacks, comping_lane});
         },
         "guitar performance: guitar controls must be canonical"},
        {"outside the part", [](GuitarPerformance& p) { p.instructions[0].end = 5000; },
         "guitar performance: instruction 0 has an empty, reversed, or out-of-bounds span"},
        {"a sweep into a suppression",
         [](GuitarPerformance& p) {
             p.instructions = {{30, 100, control_suppress_attacks, comping_lane}};
         },
         "guitar performance: physical guitar sweep crosses a suppressed attack boundary"},
        {"a Hold without its strike", [](GuitarPerformance& p) { p.instructions[0].start = 1000; },
         "guitar performance: guitar Hold/Shot is missing its exact physical strike"},
        {"a lone continuation",
         [](GuitarPerformance& p) {
             p.instructions.push_back({2000, 2400, control_hold_continuation, comping_lane});
         },
         "guitar performance: hold continuation lacks its contiguous captured strike"},
        {"a Shot on five of six strings",
         [](GuitarPerformance& p) {
             p.instructions[0].kind = control_shot;
             p.gestures[0].note_ids.pop_back();
         },
         "guitar performance: guitar instruction strike omits a physical chord string"},
        {"a held string released late", [](GuitarPerformance& p) { p.notes[2].end = 1921; },
         "guitar performance: held guitar string release differs from the actual hold and "
         "hand-change boundary"},
    };
    for (const Case& c : cases) {
        // Edits a new copy for each case, so one broken rule cannot hide or cause the next case's
        // error.
        GuitarPerformance p = held_performance();
        c.edit(p);
        const auto r = validate_guitar_controls(p);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message(), c.error) << c.name;
    }
    // A Shot is not held: its notes may end anywhere.
    GuitarPerformance shot = held_performance();
    shot.instructions[0].kind = control_shot;
    shot.notes[2].end = 1700;
    EXPECT_TRUE(validate_guitar_controls(shot));
}

/// The held E of held_performance() up to 1920, then an A shape to 3840 (string 0 muted, so
/// its note is gone). The A's first onset is 1932 (string 1); every held string of the E lets
/// go at 1820.
GuitarPerformance e_then_a_performance() {
    GuitarPerformance p = held_performance();
    // Frets and pitches are changed in pairs so they keep agreeing; strings 2 and 5 stay as the E
    // span has them.
    HarmonicSpan a = e_major_span();
    a.strings[1] = fret::StringFret::open();
    a.string_pitches[1] = 45;
    a.strings[3] = fret::StringFret::fretted(2);
    a.string_pitches[3] = 57;
    a.strings[4] = fret::StringFret::fretted(2);
    a.string_pitches[4] = 61;
    a.strings[0] = fret::StringFret::muted();
    a.string_pitches[0] = std::nullopt;
    a.start = 1920;
    a.end = 3840;
    p.spans[0].end = 1920;
    p.spans.push_back(a);
    p.gestures[1].span_index = 1;
    // Index 6 is string 0 of the second strum, now muted. Later notes move down one place, so ids
    // and orders are renumbered to match their index again, and the gesture then lists 6-10 for
    // strings 1-5.
    p.notes.erase(p.notes.begin() + 6);
    for (std::size_t i = 0; i < p.notes.size(); ++i) {
        p.notes[i].id = p.notes[i].order = i;
        if (i >= 6)
            p.notes[i].span_index = 1;
    }
    p.gestures[1].note_ids = {6, 7, 8, 9, 10};
    // 1932 - 112 = 1820 for all six strings, since the hand must leave the whole shape at once;
    // the per-string releases of held_performance() no longer apply.
    for (std::size_t i = 0; i < 6; ++i)
        p.notes[i].end = 1820;
    return p;
}

TEST(GuitarControls, HeldStringsReleaseForTheNextShape) {
    // A second span at 1920 with an A shape: the hold's release moves back by the 58 ms
    // preparation (112 ticks at 120 BPM) before the A's first onset.
    GuitarPerformance p = e_then_a_performance();
    EXPECT_TRUE(validate_guitar_controls(p)) << validate_guitar_controls(p).error().message();
}

TEST(GuitarControls, AHeldLastChordPreparesForTheFirstOnlyWhenThePartLoops) {
    // The E at 0 and the A at 1920 of the fixture above, now with the A held to the part's end.
    // A part played once lets the A ring to its end; a looping part comes back to the E, so the
    // A lets go 112 ticks (58 ms) before the wrapped first onset at 3840.
    GuitarPerformance p = e_then_a_performance();
    // This Hold touches the first one but is a new strike, not a continuation, so the E's chain
    // still ends at 1920. It matches the second gesture by its tick, 1920, though the first string
    // sounds at 1932.
    p.instructions.push_back({1920, 3840, control_hold, comping_lane});
    const struct {
        bool loops;
        GuitarTick release;
    } cases[] = {{false, 3840}, {true, 3728}};
    for (const auto& c : cases) {
        GuitarPerformance held = p;
        held.witness.loops = c.loops;
        for (std::size_t i = 6; i < held.notes.size(); ++i)
            held.notes[i].end = c.release;
        const auto r = validate_guitar_controls(held);
        EXPECT_TRUE(r) << "loops " << c.loops << ": " << r.error().message();
        // The other case's release is refused.
        for (std::size_t i = 6; i < held.notes.size(); ++i)
            held.notes[i].end = c.loops ? 3840 : 3728;
        const auto other = validate_guitar_controls(held);
        ASSERT_FALSE(other) << "loops " << c.loops;
        EXPECT_EQ(other.error().message(),
                  "guitar performance: held guitar string release differs from the actual hold "
                  "and hand-change boundary")
            << "loops " << c.loops;
    }
}

// A held strike lets go for the next shape's first onset, found through that note's span and
// the held span's source; a captured part naming a span or a source it does not have is refused
// rather than read past its lists.
TEST(GuitarControls, AHeldStrikeRefusesAnIndexOutsideThePart) {
    struct Case {
        const char* name;
        void (*edit)(GuitarPerformance&);
    };
    // The fixture has spans 0 and 1 and a single source, so span 2 and source 1 are the first
    // indexes past each list.
    const Case cases[] = {
        {"the next shape's notes name a span past the spans",
         [](GuitarPerformance& p) {
             for (std::size_t i = 6; i < p.notes.size(); ++i)
                 p.notes[i].span_index = 2;
         }},
        {"the held span names a source past the sources",
         [](GuitarPerformance& p) { p.spans[0].source_index = 1; }},
    };
    for (const Case& c : cases) {
        GuitarPerformance p = e_then_a_performance();
        c.edit(p);
        const auto r = validate_guitar_controls(p);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message(), "guitar performance: span or source index outside the part")
            << c.name;
    }
}

} // namespace
} // namespace arranger
