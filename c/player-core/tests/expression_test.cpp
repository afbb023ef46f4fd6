/*
 * Checks how the balance and ring controls change a score's velocities, note lengths and pedal.
 * The first test shapes single notes with shape_note, role by role. The others run apply_shaping
 * on a small finished keyboard score, which refuses bad controls, returns the score untouched for
 * neutral ones, and otherwise shapes the notes and finishes the score again. Errors from that
 * second finish reach the caller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "player/parts/expression.hpp"

namespace {

using namespace player;

ScoreNote note(Tick start, Tick end, std::uint8_t pitch, std::uint8_t lane, std::uint8_t velocity) {
    ScoreNote n;
    n.start = start;
    n.end = end;
    n.pitch = pitch;
    n.lane = lane;
    n.velocity = velocity;
    return n;
}

TEST(ShapeNote, VelocityAndLengthByRole) {
    // The last two fields are the expected results. Start and pitch are compared with the input,
    // since shaping may move only a note's end and velocity.
    struct Case {
        const char* name;
        PartRole role;
        ScoreNote in;
        float balance;
        float ring;
        std::uint8_t velocity;
        Tick length;
    };
    // An eighth of the 960-tick beat is 120 ticks: 1079 lies 119 past a beat and counts as on it,
    // while 1800 lies exactly 120 before 1920 and gets the same 109 as the off-beat 1440. Velocity
    // is held within 1 to 127. For the keyboard, balance 0.75 applies half of the full 19, so 100
    // + 9.5 becomes 110 and 100 - 9.5 becomes 91; ring 0 leaves 0.27 of the length, so 10 ticks
    // become 3.
    const std::vector<Case> cases = {
        {"bass on the beat", PartRole::Bass, note(960, 1960, 40, 0, 100), 1.0f, 1.0f, 86, 1000},
        {"bass just inside an eighth of the beat", PartRole::Bass, note(1079, 2079, 40, 0, 120),
         0.0f, 1.0f, 127, 1000},
        {"bass off the beat", PartRole::Bass, note(1440, 2440, 40, 0, 100), 0.75f, 0.5f, 109, 590},
        {"bass an eighth before the beat", PartRole::Bass, note(1800, 2800, 40, 0, 100), 0.75f,
         1.0f, 109, 1000},
        {"kick leans away, keeps its length", PartRole::Drums, note(0, 100, 36, 0, 10), 1.0f, 0.0f,
         1, 100},
        {"hi-hat follows ring", PartRole::Drums, note(0, 100, 42, 0, 100), 0.5f, 0.0f, 82, 16},
        {"crash leans in", PartRole::Drums, note(0, 100, 49, 0, 100), 1.0f, 0.5f, 120, 100},
        {"high string", PartRole::Guitar, note(0, 1000, 64, 5, 100), 1.0f, 0.25f, 123, 415},
        {"second string, balance 0", PartRole::Guitar, note(0, 1000, 45, 1, 100), 0.0f, 1.0f, 114,
         1000},
        {"right hand, a half rounds up", PartRole::Keys, note(0, 10, 60, 1, 100), 0.75f, 1.0f, 110,
         10},
        {"left hand, a half rounds away from zero", PartRole::Keys, note(0, 10, 60, 0, 100), 0.75f,
         1.0f, 91, 10},
        {"no hand", PartRole::Keys, note(0, 10, 60, 2, 100), 1.0f, 0.0f, 100, 3},
        {"never shorter than a tick", PartRole::Keys, note(0, 1, 60, 2, 100), 0.5f, 0.0f, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // shape_note edits its argument in place, so it gets a copy and the table row stays
        // available for comparison.
        ScoreNote n = c.in;
        shape_note(n, c.role, 960, c.balance, c.ring);
        EXPECT_EQ(n.velocity, c.velocity);
        EXPECT_EQ(n.start, c.in.start);
        EXPECT_EQ(n.end - n.start, c.length);
        EXPECT_EQ(n.pitch, c.in.pitch);
    }
}

PreparedScore keys_score() {
    PreparedScore s;
    s.role = PartRole::Keys;
    s.length = 3840;
    s.notes = {note(0, 1000, 48, 0, 80), note(0, 1000, 72, 1, 80)};
    s.events = {{ScoreEventKind::PedalDown, std::nullopt, 0},
                {ScoreEventKind::PedalUp, std::nullopt, 1900},
                {ScoreEventKind::Cut, std::nullopt, 2000},
                {ScoreEventKind::PedalDown, std::nullopt, 2000}};
    // A function that returns a value cannot use ASSERT_TRUE, so a failed finish is recorded here
    // and the score is returned all the same.
    EXPECT_TRUE(finalize_score(s));
    return s;
}

TEST(ApplyShaping, ControlsOutsideTheirRangeAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // nextafter gives the closest float outside each limit, so a tolerance in the range check
    // would show. Negative zero compares equal to 0 and passes. NaN compares false with
    // everything, so the check must be written to refuse it.
    const struct {
        float balance;
        float ring;
        bool accepted;
    } cases[] = {
        {0.0f, 0.0f, true},
        {1.0f, 1.0f, true},
        {std::nextafter(0.0f, -1.0f), 1.0f, false},
        {std::nextafter(1.0f, 2.0f), 1.0f, false},
        {0.5f, std::nextafter(1.0f, 2.0f), false},
        {0.5f, -0.0f, true},
        {nan, 1.0f, false},
        {0.5f, nan, false},
        {0.5f, -inf, false},
        {inf, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.balance << " " << c.ring);
        const auto shaped = apply_shaping(keys_score(), c.balance, c.ring);
        EXPECT_EQ(shaped.has_value(), c.accepted);
        if (!shaped) {
            EXPECT_EQ(shaped.error().message(), "Invalid gesture");
        }
    }
}

TEST(ApplyShaping, NeutralControlsReturnTheScoreAsItIs) {
    PreparedScore s = keys_score();
    // Even an unfinished score comes back unchanged: nothing is finished again.
    s.events.push_back({ScoreEventKind::PedalUp, std::nullopt, 5});
    const auto shaped = apply_shaping(s, 0.5f, 1.0f);
    ASSERT_TRUE(shaped);
    EXPECT_EQ(*shaped, s);
}

TEST(ApplyShaping, ShapesEveryNoteAndLiftsThePedalBelowTheRingFloor) {
    const auto count = [](const PreparedScore& s, ScoreEventKind kind) {
        int n = 0;
        for (const ScoreEvent& e : s.events)
            n += e.kind == kind ? 1 : 0;
        return n;
    };
    // Both rings round to the same length, 0.73 × 0.54 + 0.27 = 0.6642 of 1000 ticks, so the pedal
    // is the only difference between the two runs.
    for (const float ring : {0.54f, std::nextafter(0.54f, 0.0f)}) {
        SCOPED_TRACE(ring);
        const PreparedScore input = keys_score();
        const auto shaped = apply_shaping(input, 1.0f, ring);
        ASSERT_TRUE(shaped);
        // The left hand drops by 19, the right rises by 19; ring shortens both alike.
        ASSERT_EQ(shaped->notes.size(), 2u);
        EXPECT_EQ(shaped->notes[0].velocity, 61);
        EXPECT_EQ(shaped->notes[1].velocity, 99);
        constexpr Tick length = 664; // (0.73 × ring + 0.27) × 1000, rounded
        EXPECT_EQ(shaped->notes[0].end, length);
        EXPECT_EQ(shaped->longest_note, length);
        // Two notes must give two of each event: shaping a score that was already finished may not
        // leave earlier note events beside the new ones.
        EXPECT_EQ(count(*shaped, ScoreEventKind::NoteOff), 2);
        EXPECT_EQ(count(*shaped, ScoreEventKind::NoteOn), 2);
        EXPECT_EQ(count(*shaped, ScoreEventKind::PedalUp), 1);
        EXPECT_EQ(count(*shaped, ScoreEventKind::Cut), 1);
        // Exactly 0.54 still keeps the pedal. Below it the PedalDown events go, while the PedalUp
        // and the Cut stay.
        const bool lifted = ring < 0.54f;
        EXPECT_EQ(count(*shaped, ScoreEventKind::PedalDown), lifted ? 0 : 2);
        EXPECT_EQ(pedal_down_at(*shaped, 10.0), !lifted);
    }
}

TEST(ApplyShaping, FinishingErrorsArePassedOn) {
    PreparedScore s = keys_score();
    // Added after keys_score has finished the score, so only the finish inside apply_shaping can
    // meet it. Balance 0.25 is not neutral, which keeps the call from returning early.
    s.notes.push_back(note(3840, 3900, 60, 0, 90)); // at the score's end
    const auto shaped = apply_shaping(s, 0.25f, 1.0f);
    ASSERT_FALSE(shaped);
    EXPECT_EQ(shaped.error().message(), "Invalid note on the performance clock");
}

} // namespace
