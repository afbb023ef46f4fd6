/*
 * Builds small bass scores by hand and a full band take through a helper, turns them into
 * performance parts, and checks the notes, fingering, takes and error texts that come out. In the
 * hand-made tests, bass_note feeds bass_plan, and built or failure then runs
 * build_performance_parts and hands back a score or a message. A null song means the plan is built
 * alone, without fingering or chords. Take choice is also driven directly through
 * choose_bass_take, whose memory carries state from call to call. The BandTake tests share one
 * composed take, so a test that needs different data changes its own copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "player/chart/grid.hpp"
#include "player/parts/bass.hpp"
#include "player/parts/performance.hpp"
#include "player_testing/band_take.hpp"

namespace {

using namespace player;
using arranger::BassArticulation;
using arranger::BassNote;

// The defaults give a Finger note, whose length and velocity pass through the builder unchanged,
// so a test names only what it varies.
BassNote bass_note(Tick tick, std::uint8_t pitch, Tick duration = 400, std::uint8_t velocity = 90,
                   BassArticulation articulation = BassArticulation::Finger) {
    BassNote n;
    n.tick = tick;
    n.duration = duration;
    n.pitch = pitch;
    n.velocity = velocity;
    n.articulation = articulation;
    return n;
}

// Two bars at 120 BPM, 960 ticks per quarter, in two song sections of one bar each.
sequencer::Song two_bar_song() {
    auto song = parse_chord_chart("C | G", 120);
    EXPECT_TRUE(song.has_value());
    song->sections = {{"one", "A", 0, 3840}, {"two", "B", 3840, 7680}};
    return *song;
}

// Length and resolution match two_bar_song, which lets the two be built together; a song one tick
// longer, or a plan at 480 ticks per quarter, is refused.
arranger::AccompanimentPlan bass_plan(std::vector<BassNote> notes, float tempo = 120.0f,
                                      std::uint16_t tpq = 960) {
    arranger::AccompanimentPlan plan;
    plan.bass = std::move(notes);
    plan.length_ticks = 7680;
    plan.tempo_bpm = tempo;
    plan.ticks_per_quarter = tpq;
    return plan;
}

// A failed build is reported here and then yields an empty score, so the calling test carries on;
// indexing into the notes needs its own size check first.
PreparedScore built(const sequencer::Song* song, const arranger::AccompanimentPlan& plan,
                    PartRole role = PartRole::Bass) {
    auto score = build_performance_parts(song, plan, role, true);
    EXPECT_TRUE(score.has_value()) << score.error().message();
    return score.value_or(PreparedScore{});
}

// Success maps to the text "<ok>", so passing and failing cases can sit in one table and be
// compared as strings.
std::string failure(const sequencer::Song* song, const arranger::AccompanimentPlan& plan,
                    PartRole role) {
    const auto score = build_performance_parts(song, plan, role, true);
    return score ? "<ok>" : score.error().message();
}

// True for an empty score as well, so pair it with a check on the number of notes. Its negation
// means only that some note lacks a fret; the tests use none_of to show that no note has one.
bool fingered(const PreparedScore& score) {
    return std::ranges::all_of(score.notes, [](const ScoreNote& n) { return n.fret.has_value(); });
}

TEST(PerformanceParts, BassFingeringWithAndWithoutSong) {
    const sequencer::Song song = two_bar_song();
    // These pitches can be fretted in more than one place: 36 is lane 1 fret 3 (28 + 5 + 3) or
    // lane 0 fret 8. The check below therefore accepts whichever string was chosen, as long as
    // lane and fret add up to the pitch.
    const auto plan = bass_plan({bass_note(0, 36), bass_note(960, 43), bass_note(1920, 40)});
    const PreparedScore with_song = built(&song, plan);
    ASSERT_EQ(with_song.notes.size(), 3u);
    EXPECT_TRUE(fingered(with_song));
    EXPECT_EQ(with_song.chords.size(), 2u);
    // The lane is the string the fret was chosen on (open strings E A D G at MIDI 28 + 5k).
    for (const ScoreNote& n : with_song.notes)
        EXPECT_EQ(n.pitch, 28 + 5 * n.lane + *n.fret);

    // Without a song: every note, no fingering, no chords.
    const PreparedScore without = built(nullptr, plan);
    ASSERT_EQ(without.notes.size(), 3u);
    for (const ScoreNote& n : without.notes) {
        EXPECT_FALSE(n.fret.has_value());
        EXPECT_FALSE(n.release.has_value());
        // Lane falls back to 0 here, so for bass it names a string only when a fret is present.
        EXPECT_EQ(n.lane, 0);
    }
    EXPECT_TRUE(without.chords.empty());

    // Finger and pick attacks mixed: no hand model, so no fingering, but the part is there.
    auto mixed = plan;
    // One picked note among fingered ones costs the whole part its frets, not just that note.
    mixed.bass[1].articulation = BassArticulation::Pick;
    const PreparedScore unfingered = built(&song, mixed);
    EXPECT_EQ(unfingered.notes.size(), 3u);
    EXPECT_TRUE(std::ranges::none_of(unfingered.notes,
                                     [](const ScoreNote& n) { return n.fret.has_value(); }));
}

TEST(PerformanceParts, LeapsBeyondTheHandOnlyAcrossASection) {
    const sequencer::Song song = two_bar_song();
    // 28 to 50 is 22 semitones, beyond the hand's 12.
    const PreparedScore across = built(&song, bass_plan({bass_note(0, 28), bass_note(3840, 50)}));
    EXPECT_TRUE(fingered(across));
    // Tick 1920 is still inside section one, so the same leap now has no section boundary to
    // excuse it, and both notes lose their frets.
    const PreparedScore inside = built(&song, bass_plan({bass_note(0, 28), bass_note(1920, 50)}));
    ASSERT_EQ(inside.notes.size(), 2u);
    EXPECT_TRUE(
        std::ranges::none_of(inside.notes, [](const ScoreNote& n) { return n.fret.has_value(); }));
    // Without refinement the hand's own limit holds even across the section.
    const auto plain = build_performance_parts(
        &song, bass_plan({bass_note(0, 28), bass_note(3840, 50)}), PartRole::Bass, false);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->notes[0].fret.has_value());
}

// Ticks per second are tempo * tpq / 60, so 120 BPM at 960 gives 1920. A limit in milliseconds is
// converted at that rate and rounded to the nearest tick (345.6 becomes 346), and the note keeps
// the shorter of that and its written duration.
TEST(PerformanceParts, ArticulationsHoldAndSoften) {
    const struct {
        const char* name;
        BassArticulation articulation;
        float tempo;
        std::uint16_t tpq;
        Tick duration;
        Tick held;
        std::uint8_t velocity;
    } cases[] = {
        // 35 ms at 120 BPM and 960 ticks is 67.2 ticks; velocity capped at 46.
        {"ghost", BassArticulation::Ghost, 120.0f, 960, 900, 67, 46},
        {"ghost shorter than its limit", BassArticulation::Ghost, 120.0f, 960, 40, 40, 46},
        // 35 ms at 20 BPM and 24 ticks is 0.28 ticks: never below one tick.
        {"ghost at the slowest clock", BassArticulation::Ghost, 20.0f, 24, 900, 1, 46},
        // 180 ms: 345.6 ticks.
        {"palm mute", BassArticulation::PalmMute, 120.0f, 960, 900, 346, 100},
        {"finger", BassArticulation::Finger, 120.0f, 960, 900, 900, 100},
        {"sustain", BassArticulation::Sustain, 120.0f, 960, 900, 900, 100},
    };
    for (const auto& c : cases) {
        const auto plan =
            bass_plan({bass_note(0, 40, c.duration, 100, c.articulation)}, c.tempo, c.tpq);
        const PreparedScore score = built(nullptr, plan);
        ASSERT_EQ(score.notes.size(), 1u) << c.name;
        // The note starts at tick 0, so its end tick equals the length held.
        EXPECT_EQ(score.notes[0].end, c.held) << c.name;
        EXPECT_EQ(score.notes[0].velocity, c.velocity) << c.name;
    }
    // Unpitched and silent notes sound nothing.
    auto silent = bass_plan({bass_note(0, 40, 100, 0), bass_note(480, 40)});
    // bass_note always sets a pitch, so the unpitched case has to clear it afterwards. The build
    // still succeeds, with no notes.
    silent.bass[1].pitch.reset();
    EXPECT_TRUE(built(nullptr, silent).notes.empty());
}

TEST(PerformanceParts, BassTakesNeverRepeatInAZone) {
    std::vector<BassNote> notes;
    // This gives 32 notes: the first 16 at pitch 40, in zone (40 - 28) / 3 = 4, and the other 16
    // at 58, which would be zone 10 and lies past the last one.
    for (Tick t = 0; t < 7680; t += 240)
        notes.push_back(bass_note(t, t < 3840 ? 40 : 58, 200));
    const PreparedScore score = built(nullptr, bass_plan(notes));
    ASSERT_EQ(score.notes.size(), notes.size());
    bool varied = false;
    for (std::size_t i = 1; i < score.notes.size(); ++i) {
        const ScoreNote& n = score.notes[i];
        if (n.pitch == 58) {
            EXPECT_EQ(n.take, 0) << i; // above the tenth zone
        } else {
            // Neighbours can be compared directly because every note before the switch to 58 has
            // the same pitch, and so the same zone.
            EXPECT_NE(n.take, score.notes[i - 1].take) << i;
            EXPECT_LE(n.take, 2);
            // Swapping between takes 0 and 1 would satisfy both checks above; seeing take 2 shows
            // that the third is used too.
            varied = varied || n.take == 2;
        }
    }
    EXPECT_TRUE(varied);
    EXPECT_EQ(built(nullptr, bass_plan(notes)), score); // deterministic

    BassTakeMemory memory;
    EXPECT_EQ(choose_bass_take(memory, 57, 0, 1) == memory.zone_takes[9], true);
    EXPECT_EQ(choose_bass_take(memory, 20, 0, 1), memory.zone_takes[0]); // below 28: zone 0
}

TEST(PerformanceParts, BassTakesRotateWithinRegisterZonesOfThreeSemitones) {
    struct Case {
        std::uint8_t pitch;
        int zone; // -1: above the zones
    };
    // The pitches sit on the zone edges. From 28 up the zone is (pitch - 28) / 3 rounded down, so
    // 33 gives 1, 34 gives 2 and 57 gives 9; lower pitches are held at zone 0.
    const Case cases[] = {{0, 0},  {27, 0}, {28, 0}, {30, 0},  {31, 1},  {33, 1},
                          {34, 2}, {56, 9}, {57, 9}, {58, -1}, {127, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.pitch));
        BassTakeMemory memory;
        const BassTakeMemory untouched = memory;
        const std::uint8_t first = choose_bass_take(memory, c.pitch, 480, 7);
        if (c.zone < 0) {
            EXPECT_EQ(first, 0);
            // A pitch above the zones gets take 0 and leaves no trace in the memory, so it cannot
            // disturb the rotation below it.
            EXPECT_EQ(memory.zone_takes, untouched.zone_takes);
            continue;
        }
        const auto zone = static_cast<std::size_t>(c.zone);
        EXPECT_EQ(memory.zone_takes[zone], first);
        for (std::size_t other = 0; other < bass_zone_count; ++other) {
            if (other != zone) {
                // A zone that has not been played holds 0xff, which is outside 0 to 2 and so never
                // equals a real take.
                EXPECT_EQ(memory.zone_takes[other], 0xff) << other;
            }
        }
        // Never the same take twice running in one zone, and every take comes round.
        std::array<bool, 3> used{};
        // Starting from the take chosen at tick 480 means the first pass of the loop is checked
        // too. The ticks then restart at 0, so avoiding a repeat must not depend on time moving
        // forward.
        std::uint8_t previous = first;
        for (Tick tick = 0; tick < 40; ++tick) {
            const std::uint8_t take = choose_bass_take(memory, c.pitch, tick, 7);
            // This has to stop the test before take is used as an index into the three-element
            // array below.
            ASSERT_LE(take, 2);
            ASSERT_NE(take, previous) << tick;
            used[take] = true;
            previous = take;
        }
        EXPECT_EQ(used, (std::array<bool, 3>{true, true, true}));
    }
}

// Covers the ends of the audible velocity range, 1 and 127, and a note of only 3 ticks. Slap is
// neither shortened nor softened, and each end is simply tick + duration.
TEST(PerformanceParts, DefaultsLeaveNotesAsWritten) {
    const PreparedScore score =
        built(nullptr, bass_plan({bass_note(0, 40, 700, 37), bass_note(1000, 45, 300, 127),
                                  bass_note(1500, 47, 3, 1, BassArticulation::Slap)}));
    ASSERT_EQ(score.notes.size(), 3u);
    EXPECT_EQ(score.notes[0].end, 700u);
    EXPECT_EQ(score.notes[0].velocity, 37);
    EXPECT_EQ(score.notes[1].end, 1300u);
    EXPECT_EQ(score.notes[1].velocity, 127);
    EXPECT_EQ(score.notes[2].end, 1503u);
    EXPECT_EQ(score.notes[2].velocity, 1);
    EXPECT_EQ(score.tempo, 120.0f);
    EXPECT_EQ(score.length, 7680u);
}

TEST(PerformanceParts, FailureTexts) {
    const sequencer::Song song = two_bar_song();
    const auto plan = bass_plan({bass_note(0, 40)});
    auto longer = song;
    longer.length_ticks += 1;
    auto no_tempo = plan;
    // NaN compares false with everything, so a test such as tempo <= 0 would let it through; it
    // must be refused explicitly, as infinity must.
    no_tempo.tempo_bpm = std::numeric_limits<float>::quiet_NaN();
    auto infinite = plan;
    infinite.tempo_bpm = std::numeric_limits<float>::infinity();
    auto no_length = plan;
    no_length.length_ticks = 0;
    auto other_resolution = plan;
    other_resolution.ticks_per_quarter = 480;
    auto late = plan;
    // Tick 7680 equals the plan length, so it is the first tick outside the score.
    late.bass[0].tick = 7680;

    const std::string clocks = "Score and chart clocks do not match";
    // With a null song, the plan's own tempo, length and notes are still checked. Keys and Guitar
    // fail when the plan has no capture for them, while Drums with nothing to play still builds as
    // an empty part.
    const struct {
        const char* name;
        const sequencer::Song* song;
        const arranger::AccompanimentPlan* plan;
        PartRole role;
        std::string text;
    } cases[] = {
        {"longer song", &longer, &plan, PartRole::Bass, clocks},
        {"NaN tempo", nullptr, &no_tempo, PartRole::Drums, clocks},
        {"infinite tempo", nullptr, &infinite, PartRole::Bass, clocks},
        {"no length", nullptr, &no_length, PartRole::Bass, clocks},
        {"other resolution", &song, &other_resolution, PartRole::Bass, clocks},
        {"no keys", &song, &plan, PartRole::Keys, "No keyboard in this performance"},
        {"no guitar", &song, &plan, PartRole::Guitar, "No guitar in this performance"},
        {"note past the end", nullptr, &late, PartRole::Bass,
         "Invalid note on the performance clock"},
        {"empty drums", &song, &plan, PartRole::Drums, "<ok>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.song, *c.plan, c.role), c.text) << c.name;
}

// Composes the band once for the whole suite and owns the result through a static pointer until
// teardown. Tests must treat it as read-only, since a change would leak into those that run later.
class BandTake : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto take = player_testing::compose();
        // A failed ASSERT returns from this function before take_ is set. The pointer then stays
        // null, and SetUp fails each test instead of letting it dereference null.
        ASSERT_TRUE(take.has_value()) << take.error().message();
        take_ = new player_testing::Take(std::move(*take));
    }
    static void TearDownTestSuite() {
        delete take_;
        take_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(take_, nullptr); }
    static player_testing::Take* take_;
};
player_testing::Take* BandTake::take_ = nullptr;

TEST_F(BandTake, EveryRoleBuildsFromTheBand) {
    const auto& [song, plan] = *take_;
    // Keys and Guitar are built from these captures, so the loop below needs both to be present.
    ASSERT_TRUE(plan.guitar_capture.has_value());
    ASSERT_TRUE(plan.keyboard_capture.has_value());
    for (const PartRole role :
         {PartRole::Keys, PartRole::Bass, PartRole::Drums, PartRole::Guitar}) {
        const PreparedScore score = built(&song, plan, role);
        EXPECT_FALSE(score.notes.empty()) << static_cast<int>(role);
        EXPECT_EQ(score.chords.size(), 4u);
        EXPECT_EQ(score.chords[1].label, "D7");
        EXPECT_EQ(score.length, song.length_ticks);
        EXPECT_EQ(built(&song, plan, role), score) << static_cast<int>(role); // deterministic
        // Shapes must be present for Guitar and absent for every other role.
        EXPECT_EQ(score.shapes.empty(), role != PartRole::Guitar);
    }

    const PreparedScore keys = built(&song, plan, PartRole::Keys);
    EXPECT_TRUE(std::ranges::any_of(
        keys.events, [](const ScoreEvent& e) { return e.kind == ScoreEventKind::PedalDown; }));
    for (const ScoreNote& n : keys.notes)
        EXPECT_LE(n.lane, 1);

    const PreparedScore bass = built(&song, plan, PartRole::Bass);
    // Because fingered accepts an empty score, this relies on the loop above having shown that the
    // bass part has notes.
    EXPECT_TRUE(fingered(bass));

    const PreparedScore guitar = built(&song, plan, PartRole::Guitar);
    EXPECT_TRUE(std::ranges::is_sorted(guitar.shapes, {}, &GuitarShape::start));
    // Standard guitar tuning as MIDI pitches, lowest string first.
    EXPECT_EQ(guitar.shapes[0].open_pitches, (std::array<std::uint8_t, 6>{40, 45, 50, 55, 59, 64}));
    for (std::size_t i = 0; i < guitar.notes.size(); ++i) {
        EXPECT_LE(guitar.notes[i].lane, 5);
        EXPECT_LE(guitar.notes[i].take, 2);
        EXPECT_FALSE(guitar.notes[i].lift.has_value());
        EXPECT_TRUE(guitar.notes[i].fret.has_value());
    }
}

TEST_F(BandTake, GuitarSetupTexts) {
    auto plan = take_->plan;
    // An index equal to the size is the first one out of range.
    plan.guitar_capture->performance.spans[0].source_index =
        plan.guitar_capture->performance.sources.size();
    EXPECT_EQ(failure(&take_->song, plan, PartRole::Guitar), "Unknown grip setup");
    // Starting again from the shared plan undoes the previous change, so each message has a single
    // cause.
    plan = take_->plan;
    // Strings count from 0 to 5, so 6 is the first invalid one.
    plan.guitar_capture->performance.notes[0].string = 6;
    EXPECT_EQ(failure(&take_->song, plan, PartRole::Guitar), "Invalid guitar string");
    plan = take_->plan;
    // The keyboard capture has its own resolution besides the plan's. Changing it alone makes the
    // build fail, and the message arrives with the song model's prefix.
    plan.keyboard_capture->ticks_per_quarter = 480;
    EXPECT_EQ(failure(&take_->song, plan, PartRole::Keys),
              "invalid song model: Keyboard placement outside its score.");
}

TEST_F(BandTake, GuitarTakesDoNotRepeatOnAString) {
    const PreparedScore guitar = built(&take_->song, take_->plan, PartRole::Guitar);
    // Per string in onset order, consecutive notes of one section never share a take.
    std::array<std::optional<std::uint8_t>, 6> last{};
    std::size_t checked = 0;
    for (const ScoreNote& n : guitar.notes) {
        // The first note on each string has nothing before it to compare with, so it is only
        // remembered.
        if (last[n.lane]) {
            EXPECT_NE(*last[n.lane], n.take);
            ++checked;
        }
        last[n.lane] = n.take;
    }
    // Without this, a part that never plays a string twice would pass with nothing compared.
    EXPECT_GT(checked, 0u);
}

} // namespace
