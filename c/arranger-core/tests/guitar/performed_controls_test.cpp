#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/comping_lane.hpp"
#include "arranger/guitar/compose/assembly.hpp"
#include "arranger/guitar/compose/controls/entries.hpp"
#include "arranger/guitar/compose/controls/gestures.hpp"
#include "arranger/guitar/compose/controls/timeline.hpp"
#include "arranger/guitar/compose/performed.hpp"
#include "guitar_fixtures.hpp"
#include "source_fixtures.hpp"

namespace arranger {
namespace {

using namespace guitar_fixtures;
using namespace source_fixtures;
using sequencer::InstructionLane;
using sequencer::PlaybackInstruction;
using sequencer::PlaybackKind;

template <typename T> std::string outcome(const GuitarResult<T>& r) {
    return r ? "ok" : r.error().message();
}

PlaybackInstruction comping(GuitarTick start, GuitarTick end, PlaybackKind kind) {
    return {start, end, kind, InstructionLane::Comping};
}

/// The A, A, B fixture with these comping-lane instructions.
SourceFixture with_instructions(std::vector<PlaybackInstruction> instructions,
                                std::uint8_t playing_mode = 4) {
    SourceFixture f = repeated_fixture();
    if (playing_mode != 4) {
        const sequencer::Song a = chart_song({"C", "G"});
        f.sources.at("A").performance = *build_catalog_guitar_score(
            a, a.tempo_bpm, registered_style("pop"), catalog_options(playing_mode), 0, nullptr, 1,
            no_chart_pulse);
        f.sources.at("A").configuration = catalog_options(playing_mode);
    }
    f.song.schema_version = 3;
    f.song.playback_instructions = std::move(instructions);
    return f;
}

/// A four-chord canonical source keyed by its section, performed once; its last chord (E)
/// sounds the lowest string.
struct EntryFixture {
    CanonicalSourceMap sources;
    GuitarPerformance part;
    ControlEntryContext context;
};

EntryFixture entry_fixture() {
    EntryFixture f;
    f.part = catalog_part(chart_song({"C", "G", "Am", "E"}));
    f.sources.emplace("section-a", CanonicalSource{0, 15360, f.part, catalog_options(4)});
    f.context.merged_segments = {{"s", "section-a", 0, 15360, 0, 15360, 0}};
    return f;
}

TEST(ControlEntries, StrikeNotesTakeReservedIdentities) {
    EntryFixture f = entry_fixture();
    f.context.sources = &f.sources;
    ASSERT_GE(f.part.spans.size(), 4u);
    const auto r = compose_control_entry(f.context, f.part, 3, f.part.spans[3].start);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_FALSE(r->notes.empty());
    for (const GuitarNote& n : r->notes)
        EXPECT_EQ(n.order, 4503599627370496u + 24u + n.string);
    const auto lowest = std::min_element(
        r->notes.begin(), r->notes.end(),
        [](const GuitarNote& a, const GuitarNote& b) { return a.string < b.string; });
    ASSERT_EQ(lowest->string, 0u);
    EXPECT_EQ(lowest->order, 4503599627370520u);
    EXPECT_EQ(f.context.scan_total,
              f.part.spans.size() + f.part.notes.size() + f.part.gestures.size());
}

TEST(ControlEntries, RefusedEntries) {
    struct Case {
        const char* name;
        void (*edit)(EntryFixture&);
        GuitarTick tick_offset;
        std::string text;
    };
    const Case cases[] = {
        {"no canonical source",
         [](EntryFixture& f) {
             f.part.sources[f.part.spans[3].source_index].source_id.reset();
             f.part.spans[3].section_id.reset();
         },
         0, "guitar source composition: control entry has no canonical source"},
        {"key not in the map", [](EntryFixture& f) { f.part.spans[3].section_id = "other"; }, 0,
         "guitar source composition: control entry has no captured source score"},
        {"disabled source", [](EntryFixture& f) { f.sources.at("section-a").performance.reset(); },
         0, "guitar source composition: control entry has no captured source score"},
        {"segment of another key at the tick",
         [](EntryFixture& f) {
             f.context.merged_segments = {{"s", "section-a", 0, 11520, 0, 11520, 0},
                                          {"t", "other", 0, 3840, 11520, 15360, 0}};
         },
         0, "guitar source composition: control entry has no exact canonical occurrence"},
        {"captured order in the reserved range",
         [](EntryFixture& f) {
             f.sources.at("section-a").performance->notes[0].order = 4503599627370496u;
         },
         0,
         "guitar source composition: captured note consumes the reserved control-entry "
         "identity namespace"},
        {"two canonical spans match",
         [](EntryFixture& f) {
             GuitarPerformance& c = *f.sources.at("section-a").performance;
             c.spans.push_back(c.spans[3]);
         },
         0, "guitar source composition: ambiguous captured control fingering"},
        {"different options",
         [](EntryFixture& f) {
             f.sources.at("section-a").performance->sources[0].options.variation_seed += 1;
         },
         0, "guitar source composition: control entry differs from its captured fingering"},
        {"scan budget", [](EntryFixture& f) { f.context.scan_total = control_entry_scan_budget; },
         0, "guitar bounded preparation: control entry source scan"},
    };
    for (const Case& c : cases) {
        EntryFixture f = entry_fixture();
        c.edit(f);
        f.context.sources = &f.sources;
        EXPECT_EQ(outcome(compose_control_entry(f.context, f.part, 3,
                                                f.part.spans[3].start + c.tick_offset)),
                  c.text)
            << c.name;
    }
}

TEST(ControlEntries, StrikeBounds) {
    const GuitarPerformance part = entry_fixture().part;
    const HarmonicSpan& span = part.spans[1];
    EXPECT_EQ(outcome(compose_control_entry_strike(part, 1, span.end - 1)), "ok");
    EXPECT_EQ(outcome(compose_control_entry_strike(part, 1, span.end)),
              "guitar bounded preparation: captured control attack outside its fingering");
    EXPECT_EQ(outcome(compose_control_entry_strike(part, part.spans.size(), 0)),
              "guitar bounded preparation: captured control voicing index");
    // A short minimum gate under a wide sweep: the strike rings for the gate and five strings of
    // sweep, still inside the part.
    GuitarPerformance quick = part;
    for (CapturedGuitarSource& s : quick.sources) {
        s.options.minimum_gate_ms = 20;
        s.options.sweep_per_string_ms = 30;
    }
    EXPECT_EQ(outcome(compose_control_entry_strike(quick, 1, span.start)), "ok");
    // A fingering stretched past the part's end cannot place an attack on the part's last tick:
    // the part's own timeline ends there.
    GuitarPerformance stretched = part;
    stretched.spans.back().end = part.length + 10;
    EXPECT_EQ(outcome(compose_control_entry_strike(stretched, part.spans.size() - 1, part.length)),
              fmt::format("guitar source composition: range {}..{} is outside timeline 0..{}",
                          part.length, part.length + 1, part.length));
}

// An entry strike rings for its family's share of one player beat. With a chart pulse the beat
// is that of the written span the attack falls in: 7/8 plays as two quarter-note pulses and then
// a 3/8 of eighth-note beats, so an attack in the last three eighths rings half as long. Without
// a chart pulse the beat is a quarter note throughout. "pop" strikes for 85% of the beat.
TEST(ControlEntries, AStrikeRingsForTheBeatOfTheWrittenSpanItFallsIn) {
    sequencer::Song song = chart_song({"C", "G"}, 100.0f, 3360);
    song.time_signature = {7, 8};
    const struct {
        std::uint8_t chart_pulse;
        GuitarTick attack;
        GuitarTick ring;
    } cases[] = {
        {0, 0, 816}, {0, 1919, 816}, {0, 1920, 408}, {0, 3359, 408}, {no_chart_pulse, 3359, 816},
    };
    for (const auto& c : cases) {
        const auto part =
            build_catalog_guitar_score(song, song.tempo_bpm, registered_style("pop"),
                                       catalog_options(4), 0, nullptr, 1, c.chart_pulse);
        ASSERT_TRUE(part) << part.error().message();
        const auto strike = compose_control_entry_strike(*part, 0, c.attack);
        ASSERT_TRUE(strike) << strike.error().message();
        ASSERT_FALSE(strike->notes.empty());
        for (const GuitarNote& n : strike->notes)
            EXPECT_EQ(n.end - n.onset, c.ring) << int{c.chart_pulse} << " at " << c.attack;
    }
}

TEST(ControlledGestures, StrikeGatePercentByFamily) {
    const std::pair<std::uint8_t, std::uint32_t> cases[] = {
        {0, 85}, {2, 85}, {3, 55}, {8, 95}, {14, 40}, {17, 40}, {19, 55}, {25, 95}, {26, 85}};
    for (const auto& [family, percent] : cases)
        EXPECT_EQ(strike_gate_percent(family), percent) << int{family};
    // Family 14 at 960 ticks per quarter: 384 ticks.
    EXPECT_EQ(strike_gate_percent(14) * 960u / 100u, 384u);
}

/// An assembled part of one span sounding strings 0..3, struck by four-note strums a bar apart,
/// and the part its controlled gestures are composed into: the same span, cut by no instruction.
struct StrummedSpan {
    GuitarPerformance assembled;
    GuitarPerformance controlled;
    std::vector<std::uint64_t> origins{0};
    ControlEntryContext context;

    void add_strum(std::uint8_t strings) {
        GuitarGesture g;
        g.index = assembled.gestures.size();
        g.tick = 1920 * g.index;
        for (std::uint8_t s = 0; s < strings; ++s) {
            GuitarNote n;
            n.id = n.order = assembled.notes.size();
            n.onset = g.tick + 12u * s;
            n.end = g.tick + 960;
            n.string = s;
            n.gesture_index = g.index;
            g.note_ids.push_back(n.id);
            g.last_onset = n.onset;
            assembled.notes.push_back(n);
        }
        assembled.gestures.push_back(g);
        assembled.length = assembled.spans[0].end = 1920 * assembled.gestures.size();
        controlled.length = controlled.spans[0].end = assembled.length;
    }
    GuitarResult<void> compose(bool relaxed = false) {
        return compose_controlled_gestures(assembled, origins, controlled, context, relaxed);
    }
};

StrummedSpan strummed_span(std::size_t strums) {
    StrummedSpan f;
    GuitarPerformance& a = f.assembled;
    a.schema_revision = 2;
    a.policy_revision = 2;
    CapturedGuitarSource source;
    source.tempo_ceiling = 120.0f;
    a.sources = {source};
    HarmonicSpan span = with_strings(e_major_span(), {0, 1, 2, 3});
    span.start = 0;
    span.end = 1920;
    a.spans = {span};
    f.controlled = a;
    for (std::size_t k = 0; k < strums; ++k)
        f.add_strum(4);
    return f;
}

// Moves every captured strum `by` ticks later.
void delay_captured_strums(StrummedSpan& f, GuitarTick by) {
    for (GuitarNote& n : f.assembled.notes) {
        n.onset += by;
        n.end += by;
    }
    for (GuitarGesture& g : f.assembled.gestures) {
        g.tick += by;
        g.last_onset += by;
    }
}

// The gesture's four notes sound one string every 12 ticks from `first_onset`.
void expect_sweep_from(const GuitarPerformance& p, const GuitarGesture& gesture,
                       GuitarTick first_onset) {
    ASSERT_EQ(gesture.note_ids.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        const auto note = std::find_if(p.notes.begin(), p.notes.end(), [&](const GuitarNote& n) {
            return n.id == gesture.note_ids[k];
        });
        ASSERT_NE(note, p.notes.end());
        EXPECT_EQ(note->onset, first_onset + 12u * k);
    }
}

TEST(ControlledGestures, NoteCountBudget) {
    // 16384 four-note strums are exactly the budget's 65536 notes; one more note is past it.
    StrummedSpan f = strummed_span(16384);
    const auto fits = f.compose();
    ASSERT_TRUE(fits) << fits.error().message();
    EXPECT_EQ(f.controlled.notes.size(), 65536u);
    EXPECT_EQ(f.controlled.gestures.size(), 16384u);

    StrummedSpan past = strummed_span(16384);
    past.add_strum(1);
    EXPECT_EQ(outcome(past.compose()),
              "guitar bounded preparation: controlled guitar event capacity");
    EXPECT_TRUE(past.controlled.notes.empty()) << "nothing partial is applied";
}

// A span cut in two at a strum: the strum on the cut belongs to the later piece only, and each
// piece keeps the captured strums that start inside it, with nothing left over to omit.
TEST(ControlledGestures, AStrumOnACutBelongsToTheLaterPiece) {
    StrummedSpan f = strummed_span(2);
    HarmonicSpan first = f.controlled.spans[0];
    HarmonicSpan second = first;
    first.end = 1920;
    second.start = 1920;
    f.controlled.spans = {first, second};
    f.origins = {0, 0};
    const auto r = f.compose();
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(f.controlled.gestures.size(), 2u);
    EXPECT_EQ(f.controlled.gestures[0].tick, 0u);
    EXPECT_EQ(f.controlled.gestures[0].span_index, 0u);
    EXPECT_EQ(f.controlled.gestures[1].tick, 1920u);
    EXPECT_EQ(f.controlled.gestures[1].span_index, 1u);
    EXPECT_EQ(f.controlled.notes.size(), 8u);
    EXPECT_TRUE(f.controlled.witness.omissions.empty());
}

// A Shot at a span's start strikes the span's first captured strum there, moved back to the
// Shot when the strum came later: every note keeps its place in the sweep.
TEST(ControlledGestures, AShotMovesTheCapturedEntryBackToItsStart) {
    StrummedSpan f = strummed_span(2);
    delay_captured_strums(f, 100);
    f.controlled.instructions = {{0, 960, control_shot, comping_lane}};
    const auto r = f.compose();
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_FALSE(f.controlled.gestures.empty());
    const GuitarGesture& shot = f.controlled.gestures.front();
    EXPECT_EQ(shot.tick, 0u);
    EXPECT_EQ(shot.last_onset, 36u);
    expect_sweep_from(f.controlled, shot, 0);
}

// The same move back when the Shot starts a later piece of a cut chord: the captured strum at
// 1100 is struck at the Shot's 960 with its sweep intact.
TEST(ControlledGestures, AShotOnALaterPieceMovesTheCapturedEntryBackToIt) {
    StrummedSpan f = strummed_span(2);
    delay_captured_strums(f, 1100);
    f.assembled.length = f.assembled.spans[0].end = 5760;
    HarmonicSpan first = f.controlled.spans[0];
    first.end = 960;
    HarmonicSpan second = first;
    second.start = 960;
    second.end = 5760;
    f.controlled.length = 5760;
    f.controlled.spans = {first, second};
    f.origins = {0, 0};
    f.controlled.instructions = {{960, 1500, control_shot, comping_lane}};
    const auto r = f.compose();
    ASSERT_TRUE(r) << r.error().message();
    const auto shot = std::find_if(f.controlled.gestures.begin(), f.controlled.gestures.end(),
                                   [](const GuitarGesture& g) { return g.tick == 960; });
    ASSERT_NE(shot, f.controlled.gestures.end());
    EXPECT_EQ(shot->span_index, 1u);
    EXPECT_EQ(shot->last_onset, 996u);
    expect_sweep_from(f.controlled, *shot, 960);
}

// A strum before a SuppressAttacks keeps its place only when its whole sweep (1920..1956) has
// sounded before the suppression starts; a last string struck on its first tick is an attack
// inside it, and the strum yields.
TEST(ControlledGestures, AStrumBeforeASuppressionMustFinishItsSweepFirst) {
    const struct {
        GuitarTick suppression;
        bool kept;
    } cases[] = {{1956, false}, {1957, true}};
    for (const auto& c : cases) {
        StrummedSpan f = strummed_span(2);
        f.controlled.instructions = {{c.suppression, 2500, control_suppress_attacks, comping_lane}};
        const auto r = f.compose();
        ASSERT_TRUE(r) << c.suppression << ": " << r.error().message();
        const bool kept = std::any_of(f.controlled.gestures.begin(), f.controlled.gestures.end(),
                                      [](const GuitarGesture& g) { return g.tick == 1920; });
        EXPECT_EQ(kept, c.kept) << c.suppression;
        if (!c.kept) {
            ASSERT_EQ(f.controlled.witness.omissions.size(), 1u) << c.suppression;
            EXPECT_EQ(f.controlled.witness.omissions[0].reason,
                      "captured role yields to the explicit attack boundary");
            EXPECT_EQ(f.controlled.witness.omissions[0].tick, 1920u);
        } else {
            EXPECT_TRUE(f.controlled.witness.omissions.empty()) << c.suppression;
        }
    }
}

TEST(ControlledGestures, RefusedSpans) {
    struct Case {
        const char* name;
        void (*edit)(StrummedSpan&);
        bool relaxed;
        std::string text;
    };
    const std::string no_template = "guitar source composition: controlled source span lacks its "
                                    "complete captured chord-entry template";
    const Case cases[] = {
        {"a span without its origin", [](StrummedSpan& f) { f.origins.clear(); }, false,
         "guitar performance: controlled span without origin"},
        {"an origin past the assembled spans", [](StrummedSpan& f) { f.origins = {1}; }, false,
         "guitar performance: controlled span origin"},
        {"a source past the part's sources",
         [](StrummedSpan& f) { f.controlled.spans[0].source_index = 1; }, false,
         "guitar performance: controlled span origin"},
        {"a first strum missing a voiced string",
         [](StrummedSpan& f) { f.assembled.gestures[0].note_ids.pop_back(); }, false, no_template},
        {"the same with relaxed templates",
         [](StrummedSpan& f) { f.assembled.gestures[0].note_ids.pop_back(); }, true, "ok"},
        {"no strum at all", [](StrummedSpan& f) { f.assembled.gestures.clear(); }, false,
         no_template},
        {"no strum at all with relaxed templates",
         [](StrummedSpan& f) { f.assembled.gestures.clear(); }, true,
         "guitar source composition: uncontrolled picked span has no captured attack"},
        {"a shot over no strum with relaxed templates",
         [](StrummedSpan& f) {
             f.assembled.gestures.clear();
             f.controlled.instructions = {{0, 960, control_shot, comping_lane}};
         },
         true, "guitar performance: control entry span index"},
        {"every strum suppressed",
         [](StrummedSpan& f) {
             f.controlled.instructions = {
                 {0, f.controlled.length, control_suppress_attacks, comping_lane}};
         },
         false,
         "guitar source composition: a suppressed source has no captured preceding guitar "
         "strike"},
    };
    for (const Case& c : cases) {
        StrummedSpan f = strummed_span(2);
        c.edit(f);
        EXPECT_EQ(outcome(f.compose(c.relaxed)), c.text) << c.name;
    }
}

TEST(PerformedControls, EachControlKindGivesAVerifiedControlledPart) {
    struct Case {
        const char* name;
        std::vector<PlaybackInstruction> instructions;
        std::vector<GuitarInstruction> resolved;
    };
    const Case cases[] = {
        {"hold",
         {comping(3840, 7680, PlaybackKind::hold(true))},
         {{3840, 7680, control_hold, 2}, {15360, 23040, control_silence, 2}}},
        {"hold over two chords",
         {comping(1920, 5760, PlaybackKind::hold(true))},
         {{1920, 5760, control_hold, 2}, {15360, 23040, control_silence, 2}}},
        {"hold and its continuation",
         {comping(1920, 3840, PlaybackKind::hold(true)),
          comping(3840, 5760, PlaybackKind::hold(false))},
         {{1920, 3840, control_hold, 2},
          {3840, 5760, control_hold_continuation, 2},
          {15360, 23040, control_silence, 2}}},
        {"shot",
         {comping(7680, 9600, PlaybackKind::shot())},
         {{7680, 9600, control_shot, 2}, {15360, 23040, control_silence, 2}}},
        {"suppress attacks",
         {comping(9600, 11520, PlaybackKind::suppress_attacks())},
         {{9600, 11520, control_suppress_attacks, 2}, {15360, 23040, control_silence, 2}}},
        {"silence among others",
         {comping(1920, 3840, PlaybackKind::hold(true)),
          comping(11520, 13440, PlaybackKind::silence())},
         {{1920, 3840, control_hold, 2},
          {11520, 13440, control_silence, 2},
          {15360, 23040, control_silence, 2}}},
    };
    for (const Case& c : cases) {
        const SourceFixture f = with_instructions(c.instructions);
        const auto r = compose_performed_guitar_controls(f.song, f.song.tempo_bpm, f.sources,
                                                         f.segments, true, false);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        EXPECT_EQ(r->instructions, c.resolved) << c.name;
        EXPECT_EQ(r->schema_revision, 2u) << c.name;
        EXPECT_TRUE(r->witness.loops) << c.name;
        EXPECT_TRUE(verify_guitar_performance(*r)) << c.name;
        EXPECT_TRUE(reverify_guitar_admission(*r)) << c.name;
        EXPECT_TRUE(validate_guitar_controls(*r)) << c.name;
    }
}

TEST(PerformedControls, HeldStrikeRingsToTheEndOfItsContinuations) {
    const SourceFixture f = with_instructions({comping(1920, 2880, PlaybackKind::hold(true)),
                                               comping(2880, 3360, PlaybackKind::hold(false)),
                                               comping(3360, 3840, PlaybackKind::hold(false))});
    const auto r = compose_performed_guitar_controls(f.song, f.song.tempo_bpm, f.sources,
                                                     f.segments, true, false);
    ASSERT_TRUE(r) << r.error().message();
    const auto strike = std::find_if(r->gestures.begin(), r->gestures.end(),
                                     [](const GuitarGesture& g) { return g.tick == 1920; });
    ASSERT_NE(strike, r->gestures.end());
    // Held through both continuations; only the hand's move to the next chord cuts it.
    for (std::uint64_t id : strike->note_ids) {
        EXPECT_GT(r->notes[id].end, 3360u);
        EXPECT_LE(r->notes[id].end, 3840u);
    }
}

// Two roles meet on one string when the later pluck comes before the earlier note has kept its
// minimum gate plus the 10 ms repluck (168 and 28 ticks at the style's ceiling). An entry (a
// span's first attack) never yields to a captured role after it; a role before an entry, or one
// that cannot keep its gate even alone, goes; an entry that would have to go refuses the part.
// In playing mode 4 the fixture's bar of C strums down at 0 and 960 and up (strings 3, 2) at
// 720; in mode 5 it picks string 1 at 0, string 2 at 720, string 1 at 960 and 1920, string 3 at
// 2400 and string 2 at 3360, and no span opens on a whole chord.
TEST(PerformedControls, SameStringCollisionsDecideWhichRoleYields) {
    const std::string yields = "captured role yields to instruction gates, same-string recovery "
                               "and actual hand preparation";
    const auto refusal = [](GuitarTick tick) {
        return "guitar physical witness at tick " + std::to_string(tick) +
               ": captured complete instruction entry cannot keep its minimum gate and real "
               "hand-change preparation";
    };
    struct Case {
        const char* name;
        std::uint8_t playing_mode;
        std::vector<PlaybackInstruction> instructions;
        std::string error;
        /// The captured role that yields, and the attack after it on its string that stays.
        GuitarTick yielded = 0;
        GuitarTick kept = 0;
    };
    const Case cases[] = {
        // String 2 at 737 still has its gate at the Hold's strike (908) but not the repluck
        // before that strike's own string-2 pluck at 925.
        {"a captured role before a Hold's strike",
         4,
         {comping(908, 1388, PlaybackKind::hold(true))},
         "",
         720,
         908},
        // The Shot's string 3 at 554 reaches the up-strum's pluck at 720 before its gate and
        // repluck have passed; the Shot is the entry.
        {"a captured role after a Shot's strike",
         4,
         {comping(520, 600, PlaybackKind::shot())},
         "",
         720,
         520},
        // The Silence from 728 leaves the pick at 720 no gate; the next pluck on string 2 is an
        // ordinary role at 3360 (the span after the Silence opens on string 1 at 1920), which
        // keeps its place. The Shot far away only puts the part on the controlled road.
        {"a role that cannot keep its gate before a Silence",
         5,
         {comping(728, 1208, PlaybackKind::silence()), comping(11520, 12000, PlaybackKind::shot())},
         "",
         720,
         3360},
        // The Hold's release at 180 keeps the gate, but the Shot's pluck on string 1 at 180
        // comes inside the repluck: the held entry would have to go.
        {"a Hold released into a Shot on the same string",
         4,
         {comping(0, 180, PlaybackKind::hold(true)), comping(180, 660, PlaybackKind::shot())},
         refusal(0)},
        // Held for 80 ticks the strike cannot keep its gate at all, whatever comes after it.
        {"a Hold shorter than the gate", 4, {comping(0, 80, PlaybackKind::hold(true))}, refusal(0)},
    };
    for (const Case& c : cases) {
        const SourceFixture f = with_instructions(c.instructions, c.playing_mode);
        const auto r = compose_performed_guitar_controls(f.song, f.song.tempo_bpm, f.sources,
                                                         f.segments, true, true);
        if (!c.error.empty()) {
            EXPECT_EQ(outcome(r), c.error) << c.name;
            continue;
        }
        if (!r) {
            ADD_FAILURE() << c.name << ": " << r.error().message();
            continue;
        }
        const auto at = [&](GuitarTick tick) {
            return std::any_of(r->gestures.begin(), r->gestures.end(),
                               [&](const GuitarGesture& g) { return g.tick == tick; });
        };
        EXPECT_FALSE(at(c.yielded)) << c.name;
        EXPECT_TRUE(at(c.kept)) << c.name;
        // The yielding role is the only one this collision drops.
        std::vector<GuitarTick> dropped;
        for (const GuitarOmission& o : r->witness.omissions)
            if (o.reason == yields)
                dropped.push_back(o.tick);
        EXPECT_EQ(dropped, std::vector<GuitarTick>{c.yielded}) << c.name;
        EXPECT_TRUE(reverify_guitar_admission(*r)) << c.name;
    }
}

TEST(PerformedControls, AHeldStrikeNeedsItsMinimumGateAfterEveryPluck) {
    // The Hold's strike plucks at 0, 17 and 34, and each pluck must sound for the 168-tick
    // minimum gate before the release: a release exactly a gate after a pluck keeps it, one tick
    // earlier refuses the entry at that pluck.
    const auto refusal = [](GuitarTick tick) {
        return "guitar physical witness at tick " + std::to_string(tick) +
               ": captured complete instruction entry cannot keep its minimum gate and real "
               "hand-change preparation";
    };
    const struct {
        GuitarTick release;
        std::string outcome;
    } cases[] = {
        {167, refusal(0)},  {168, refusal(17)}, {184, refusal(17)},
        {185, refusal(34)}, {201, refusal(34)}, {202, "ok"},
    };
    for (const auto& c : cases) {
        const SourceFixture f =
            with_instructions({comping(0, c.release, PlaybackKind::hold(true))});
        const auto r = compose_performed_guitar_controls(f.song, f.song.tempo_bpm, f.sources,
                                                         f.segments, true, true);
        EXPECT_EQ(outcome(r), c.outcome) << c.release;
        if (r) {
            EXPECT_TRUE(reverify_guitar_admission(*r)) << c.release;
        }
    }
}

TEST(PerformedControls, AHeldStrikeThatEndsTheSoundingPartNeedsOnlyItsOwnGate) {
    // A Hold over the last ticks before the disabled section (15360): nothing plucks its
    // strings after it, so each pluck only needs its 168-tick minimum gate before the release.
    // The strike plucks 0, 17 and 34 ticks after the Hold starts: starting 202 ticks before the
    // end its last pluck rings exactly its gate and the strike stays; one tick later it cannot.
    const std::string refused = "guitar physical witness at tick 15193: captured complete "
                                "instruction entry cannot keep its minimum gate and real "
                                "hand-change preparation";
    const SourceFixture late = with_instructions({comping(15159, 15360, PlaybackKind::hold(true))});
    EXPECT_EQ(outcome(compose_performed_guitar_controls(late.song, late.song.tempo_bpm,
                                                        late.sources, late.segments, true, true)),
              refused);

    const SourceFixture f = with_instructions({comping(15158, 15360, PlaybackKind::hold(true))});
    const auto r = compose_performed_guitar_controls(f.song, f.song.tempo_bpm, f.sources,
                                                     f.segments, true, true);
    ASSERT_TRUE(r) << r.error().message();
    const auto strike = std::find_if(r->gestures.begin(), r->gestures.end(),
                                     [](const GuitarGesture& g) { return g.tick == 15158; });
    ASSERT_NE(strike, r->gestures.end());
    std::vector<std::pair<GuitarTick, GuitarTick>> plucks;
    for (std::uint64_t id : strike->note_ids)
        plucks.emplace_back(r->notes[id].onset, r->notes[id].end);
    EXPECT_EQ(plucks, (std::vector<std::pair<GuitarTick, GuitarTick>>{
                          {15158, 15360}, {15175, 15360}, {15192, 15360}}));
    EXPECT_TRUE(reverify_guitar_admission(*r));
}

TEST(PerformedControls, MissingTemplateRetriesWithRelaxedTemplates) {
    // In playing mode 5 every span opens on a lone bass note, which is no complete template.
    const SourceFixture f = with_instructions({comping(3840, 5760, PlaybackKind::hold(true))}, 5);
    EXPECT_EQ(outcome(compose_performed_guitar_controls(f.song, f.song.tempo_bpm, f.sources,
                                                        f.segments, true, false)),
              "guitar source composition: controlled source span lacks its complete captured "
              "chord-entry template");
    const auto relaxed = compose_performed_guitar_controls(f.song, f.song.tempo_bpm, f.sources,
                                                           f.segments, true, true);
    ASSERT_TRUE(relaxed) << relaxed.error().message();
    EXPECT_TRUE(reverify_guitar_admission(*relaxed));
    // The strike at the Hold is a control entry: its notes carry reserved identities.
    const auto strike = std::find_if(relaxed->gestures.begin(), relaxed->gestures.end(),
                                     [](const GuitarGesture& g) { return g.tick == 3840; });
    ASSERT_NE(strike, relaxed->gestures.end());
    for (std::uint64_t id : strike->note_ids)
        EXPECT_GE(relaxed->notes[id].order, control_entry_order_base);
}

TEST(PerformedControls, CompositionFailures) {
    struct Case {
        const char* name;
        std::vector<PlaybackInstruction> instructions;
        std::string text;
    };
    const std::string no_strike =
        "guitar control: a performed hold continuation has no captured preceding strike";
    const auto witness = [](GuitarTick tick, const char* text) {
        return fmt::format("guitar physical witness at tick {}: {}", tick, text);
    };
    const char* sweep = "complete captured guitar sweep does not fit the instruction boundary";
    const char* recovery =
        "captured harmonic entries cannot satisfy one-pick recovery at the instruction";
    const char* gate = "captured complete instruction entry cannot keep its minimum gate and real "
                       "hand-change preparation";
    const Case cases[] = {
        {"hold starting under a silence",
         {comping(0, 1920, PlaybackKind::silence()), comping(960, 3840, PlaybackKind::hold(true))},
         ""},
        {"continuation one tick after its hold",
         {comping(1920, 2880, PlaybackKind::hold(true)),
          comping(2881, 3840, PlaybackKind::hold(false))},
         no_strike},
        {"continuation after a silence",
         {comping(1920, 2880, PlaybackKind::silence()),
          comping(2880, 3840, PlaybackKind::hold(false))},
         no_strike},
        // The first chord's sweep sounds its last string at tick 34; a second entry needs one
        // pick recovery after it, up to tick 177, and then the first entry its minimum gate.
        {"silence on the sweep's last string",
         {comping(34, 960, PlaybackKind::silence())},
         witness(0, sweep)},
        {"silence after the sweep", {comping(35, 960, PlaybackKind::silence())}, witness(0, gate)},
        {"second shot as the sweep ends",
         {comping(0, 35, PlaybackKind::shot()), comping(35, 960, PlaybackKind::shot())},
         witness(35, recovery)},
        {"second shot a tick before recovery",
         {comping(0, 176, PlaybackKind::shot()), comping(176, 960, PlaybackKind::shot())},
         witness(176, recovery)},
        {"second shot after recovery",
         {comping(0, 177, PlaybackKind::shot()), comping(177, 960, PlaybackKind::shot())},
         witness(0, gate)},
    };
    for (const Case& c : cases) {
        const SourceFixture f = with_instructions(c.instructions);
        const std::string got = outcome(compose_performed_guitar_controls(
            f.song, f.song.tempo_bpm, f.sources, f.segments, true, true));
        if (c.text.empty()) {
            EXPECT_NE(got, "ok") << c.name;
        } else {
            EXPECT_EQ(got, c.text) << c.name;
        }
    }

    SourceFixture legacy = with_instructions({comping(0, 960, PlaybackKind::shot())});
    legacy.sources.at("A").performance->policy_revision = 1;
    EXPECT_EQ(outcome(compose_performed_guitar_controls(
                  legacy.song, legacy.song.tempo_bpm, legacy.sources, legacy.segments, true, true)),
              "guitar control: performed guitar controls require ordinary captured catalog "
              "sources; standalone controlled scores and legacy locks are not reinterpreted");
    SourceFixture unknown = with_instructions({comping(0, 960, PlaybackKind::shot())});
    unknown.segments[1].source_key = "Z";
    EXPECT_EQ(
        outcome(compose_performed_guitar_controls(unknown.song, unknown.song.tempo_bpm,
                                                  unknown.sources, unknown.segments, true, true)),
        "guitar source composition: uncaptured controlled guitar segment source");
    unknown.segments[1].source_key = "A";
    unknown.segments[1].output_start += 1;
    EXPECT_EQ(
        outcome(compose_performed_guitar_controls(unknown.song, unknown.song.tempo_bpm,
                                                  unknown.sources, unknown.segments, true, true)),
        "guitar source composition: controlled fragments must each preserve their bounded "
        "equal-length source/output mapping");

    // A part of disabled sources under Silences alone is still checked against the meters the
    // guitar plays.
    SourceFixture disabled = with_instructions({comping(0, 960, PlaybackKind::silence())});
    disabled.sources.erase("A");
    for (SourceSegment& s : disabled.segments) {
        s.source_key = "B";
        s.source_start = 7680;
        s.source_end = 15360;
    }
    disabled.song.time_signature = {3, 4};
    EXPECT_EQ(
        outcome(compose_performed_guitar_controls(disabled.song, disabled.song.tempo_bpm,
                                                  disabled.sources, disabled.segments, true, true)),
        "guitar currently supports phase-aware 4/4; encountered 3/4");
}

TEST(ControlTimeline, HoldsAcrossSilences) {
    const SourceFixture base = repeated_fixture();
    const GuitarPerformance assembled = *assemble_guitar_from_sources(
        base.song, base.song.tempo_bpm, base.sources, base.segments, false);
    sequencer::Song song = base.song;
    song.schema_version = 3;
    // A Hold broken by a Silence: the continuation after it has no strike to continue.
    song.playback_instructions = {comping(1920, 2880, PlaybackKind::hold(true)),
                                  comping(2880, 3840, PlaybackKind::silence()),
                                  comping(3840, 5760, PlaybackKind::hold(false))};
    const auto resolved = resolve_guitar_control_timeline(song, assembled);
    ASSERT_TRUE(resolved) << resolved.error().message();
    EXPECT_EQ(*resolved, (std::vector<GuitarInstruction>{{1920, 2880, control_hold, 2},
                                                         {2880, 3840, control_silence, 2},
                                                         {3840, 5760, control_hold_continuation, 2},
                                                         {15360, 23040, control_silence, 2}}));
    const auto spans = build_controlled_spans(assembled, *resolved);
    EXPECT_EQ(outcome(spans),
              "guitar control: a performed hold continuation has no captured preceding strike");

    // A rest of the part inside a Hold: after it the Hold's fingering stays unstruck, while a new
    // Hold right after the rest strikes again.
    song.playback_instructions = {comping(1920, 3840, PlaybackKind::hold(true)),
                                  comping(3840, 5760, PlaybackKind::hold(true))};
    struct Rested {
        GuitarTick rest_end;
        std::vector<GuitarInstruction> resolved;
    };
    const Rested rested[] = {
        {2880,
         {{1920, 2400, control_hold, 2},
          {2400, 2880, control_silence, 2},
          {2880, 3840, control_suppress_attacks, 2},
          {3840, 5760, control_hold, 2},
          {15360, 23040, control_silence, 2}}},
        {3840,
         {{1920, 2400, control_hold, 2},
          {2400, 3840, control_silence, 2},
          {3840, 5760, control_hold, 2},
          {15360, 23040, control_silence, 2}}},
    };
    for (const Rested& c : rested) {
        GuitarPerformance with_rest = assembled;
        with_rest.rests.push_back({2400, c.rest_end, rest_authored});
        const auto r = resolve_guitar_control_timeline(song, with_rest);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(*r, c.resolved) << c.rest_end;
    }

    // A Hold over two chords stays one span entry on the first fingering.
    song.playback_instructions = {comping(1920, 5760, PlaybackKind::hold(true))};
    const auto held = resolve_guitar_control_timeline(song, assembled);
    ASSERT_TRUE(held);
    const auto cut = build_controlled_spans(assembled, *held);
    ASSERT_TRUE(cut) << cut.error().message();
    const auto hold_span = std::find_if(cut->spans.begin(), cut->spans.end(),
                                        [](const HarmonicSpan& s) { return s.start == 1920; });
    ASSERT_NE(hold_span, cut->spans.end());
    EXPECT_EQ(hold_span->end, 5760u);
    EXPECT_EQ(hold_span->chord_text, "C");
    // The disabled source becomes a kind-2 rest and its own Silence control.
    EXPECT_EQ(cut->rests.back(), (GuitarRest{15360, 23040, rest_disabled_source}));

    // A strike where no assembled span sounds (over the disabled source) has no fingering.
    EXPECT_EQ(outcome(build_controlled_spans(assembled, {{16000, 17000, control_shot, 2}})),
              "guitar control: an instruction strike needs its captured concrete guitar fingering");
}

TEST(ControlTimeline, ControlsReachingPastTheEndAddNothingAfterIt) {
    const SourceFixture base = repeated_fixture();
    const GuitarPerformance assembled = *assemble_guitar_from_sources(
        base.song, base.song.tempo_bpm, base.sources, base.segments, false);
    const GuitarTick end = assembled.length;
    // A Hold from the second bar and a Silence over the last bar, both running a bar past the
    // performance: the hold's span and the silence's rest stop where the performance stops.
    for (const std::uint8_t kind : {control_hold, control_silence}) {
        const GuitarTick start = kind == control_hold ? 1920 : end - 3840;
        const auto spans = build_controlled_spans(assembled, {{start, end + 3840, kind, 2}});
        ASSERT_TRUE(spans) << spans.error().message();
        ASSERT_FALSE(spans->spans.empty());
        ASSERT_FALSE(spans->rests.empty());
        for (const HarmonicSpan& s : spans->spans)
            EXPECT_LE(s.end, end) << int{kind};
        for (const GuitarRest& r : spans->rests)
            EXPECT_LE(r.end, end) << int{kind};
        EXPECT_EQ(spans->rests.back().end, end) << int{kind};
    }
}

} // namespace
} // namespace arranger
