/*
 * Checks how an accompaniment plan's drum hits become score notes, and how note, velocity and take
 * choose a layer index. The helpers build a hit, wrap hits in a plan and pass that plan straight
 * to build_drum_notes without finishing the score, so the tests see the notes in the order the
 * builder leaves them. The two layer tests call drum_layer directly and need no plan.
 */
#include <gtest/gtest.h>

#include "player/parts/drums.hpp"

namespace {

using namespace player;
using arranger::DrumHit;
using arranger::KitPiece;

DrumHit hit(base::Tick tick, KitPiece piece, std::uint8_t velocity = 100, std::uint8_t variant = 0,
            base::Tick length = 120) {
    DrumHit h;
    h.tick = tick;
    h.length = length;
    h.kit_piece = piece;
    h.velocity = velocity;
    h.variant = variant;
    return h;
}

// The recipe decides what a variant means: under the default 3 a ride hit with variant 6 is a
// choke, under 1 it sounds as a note.
arranger::AccompanimentPlan plan_with(std::vector<DrumHit> drums, std::uint32_t recipe = 3) {
    arranger::AccompanimentPlan plan;
    plan.drums = std::move(drums);
    plan.sampled_performance = recipe;
    plan.length_ticks = 15360;
    return plan;
}

std::vector<ScoreNote> notes_of(const arranger::AccompanimentPlan& plan) {
    PreparedScore score;
    score.role = PartRole::Drums;
    build_drum_notes(plan, score);
    return score.notes;
}

TEST(DrumPart, ChokesEndTheRingingNoteBeforeTheNewHit) {
    // A crash rings; a choke at 480 cuts it, and a new crash at 480 sounds.
    const auto notes = notes_of(
        plan_with({hit(0, KitPiece::Crash, 100, 0, 2000), hit(480, KitPiece::Crash, 100, 0, 2000),
                   hit(480, KitPiece::Crash, 100, 6)}));
    // Three hits give two notes because the choke adds none. It is listed last, yet it spares the
    // crash at its own tick, which keeps its full length: 480 + 2000 = 2480.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].end, 480u);
    EXPECT_EQ(notes[1].start, 480u);
    EXPECT_EQ(notes[1].end, 2480u);
    // A choke with nothing ringing changes nothing; without the recipe it is no choke at all.
    EXPECT_EQ(notes_of(plan_with({hit(0, KitPiece::Ride, 100, 6)})).size(), 0u);
    EXPECT_EQ(notes_of(plan_with({hit(0, KitPiece::Ride, 100, 6)}, 1)).size(), 1u);
}

TEST(DrumPart, ArticulationsPickTheNote) {
    const auto notes =
        notes_of(plan_with({hit(0, KitPiece::Ride, 100, 5), hit(100, KitPiece::Snare, 100, 3),
                            hit(200, KitPiece::Snare, 100, 4), hit(300, KitPiece::Snare, 100, 0),
                            hit(400, KitPiece::Kick, 0)}));
    ASSERT_EQ(notes.size(), 4u); // velocity 0 sounds nothing
    EXPECT_EQ(notes[0].pitch, 53);
    EXPECT_EQ(notes[1].pitch, 37);
    EXPECT_EQ(notes[2].pitch, 37);
    EXPECT_EQ(notes[3].pitch, 38);
    for (const ScoreNote& n : notes)
        EXPECT_EQ(n.lane, n.pitch);
}

TEST(DrumPart, NoTakeRepeatsOnConsecutiveHits) {
    std::vector<DrumHit> drums;
    // 64 hits 240 ticks apart fill the plan's 15360 ticks exactly; the last one, at 15120, still
    // starts inside it.
    for (base::Tick t = 0; t < 64 * 240; t += 240)
        drums.push_back(hit(t, KitPiece::ClosedHat, 90));
    const auto notes = notes_of(plan_with(drums));
    for (std::size_t i = 1; i < notes.size(); ++i) {
        EXPECT_NE(notes[i].take, notes[i - 1].take) << i;
        EXPECT_LE(notes[i].take, 3);
    }
    EXPECT_EQ(notes_of(plan_with(drums)), notes); // deterministic
}

TEST(DrumPart, Layers) {
    // Note 38 at velocity 10 starts at index 4, and take 1 makes it 5. The index need not grow
    // with velocity: note 53 with take 3 gives 3 at 100 but 6 at 50.
    EXPECT_EQ(drum_layer(38, 10, 1), 5);
    EXPECT_EQ(drum_layer(38, 100, 0), 31);
    EXPECT_EQ(drum_layer(49, 90, 2), 10);
    EXPECT_EQ(drum_layer(46, 100, 3), 6);
    EXPECT_EQ(drum_layer(46, 40, 3), 6);
    EXPECT_EQ(drum_layer(46, 40, 1), 4);
    EXPECT_EQ(drum_layer(53, 100, 3), 3);
    EXPECT_EQ(drum_layer(53, 50, 3), 6);
    EXPECT_EQ(drum_layer(36, 70, 2), 10);
}

TEST(DrumPart, LayerVelocityBoundaries) {
    // Four-layer pieces split at 32, 64 and 96; the three-layer cymbals and hi-hat at 43 and 86.
    struct Case {
        std::uint8_t note;
        std::uint8_t velocity;
        std::uint16_t layer; // take 0
    };
    // Neighbouring velocities sit on both sides of a split. Note 36 climbs in steps of 4, note 38
    // from 4 in steps of 9: 4, 13, 22, 31.
    const Case cases[] = {
        {36, 31, 0}, {36, 32, 4},  {36, 63, 4},  {36, 64, 8},  {36, 95, 8}, {36, 96, 12},
        {38, 31, 4}, {38, 32, 13}, {38, 95, 22}, {38, 96, 31}, {44, 42, 0}, {44, 43, 4},
        {44, 85, 4}, {44, 86, 8},  {49, 42, 0},  {49, 43, 4},  {51, 85, 4}, {51, 86, 8},
        {53, 42, 0}, {53, 43, 3},  {53, 85, 3},  {53, 86, 6},  {46, 63, 3}, {46, 64, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drum_layer(c.note, c.velocity, 0), c.layer)
            << int(c.note) << " at " << int(c.velocity);
}

} // namespace
