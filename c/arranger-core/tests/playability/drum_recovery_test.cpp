/*
 * Tests the recovery witness, a list with one limb per drum hit showing that two hands and two
 * feet can play the score with a minimum time between strokes of the same limb. The builder takes
 * hits by tick, then kit piece, then index, and gives each the first limb of its family that is
 * free again; it fails when neither is. The verifier checks such a list against the same hits and
 * minimum times. The tests cover limb choice, rounding of short times to ticks, input limits and
 * damaged witnesses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger/playability/drum_recovery/witness.hpp"
#include "drum_fixtures.hpp"

namespace {

using arranger::DrumHit;
using arranger::DrumLimb;
using arranger::DrumRecoveryWitness;
using arranger::KitPiece;
using drum_test::ceiling_ms;
using drum_test::hit;
using drum_test::song_ms;

// The defaults are the minimum times in milliseconds for hands and feet, the same 55 and 70 that
// the verify helper uses. The tempo is read from the song passed in, so a test that changes the
// song changes both together.
std::string build_text(const std::vector<DrumHit>& events, std::uint16_t hand = 55,
                       std::uint16_t foot = 70, const sequencer::Song& song = song_ms,
                       float ceiling = ceiling_ms) {
    const auto r =
        arranger::build_drum_recovery_witness(hand, foot, song, song.tempo_bpm, events, ceiling);
    return r ? std::string("ok") : r.error().message();
}

std::string verify_text(const std::vector<DrumHit>& events, const DrumRecoveryWitness& w) {
    const auto r = arranger::verify_drum_recovery_witness(55, 70, song_ms, song_ms.tempo_bpm,
                                                          events, ceiling_ms, w);
    return r ? std::string("ok") : r.error().message();
}

// No hits give an empty witness and count as success, so callers need no special case for a silent
// part.
TEST(DrumRecoveryWitness, NoEvents) {
    const auto w =
        arranger::build_drum_recovery_witness(55, 70, song_ms, song_ms.tempo_bpm, {}, ceiling_ms);
    ASSERT_TRUE(w.has_value());
    EXPECT_TRUE(w->empty());
    EXPECT_EQ(verify_text({}, *w), "ok");
}

TEST(DrumRecoveryWitness, TwoLimbsPerFamily) {
    const std::vector<DrumHit> events{
        hit({.tick = 1000, .piece = KitPiece::PedalHat}),
        hit({.tick = 1000, .piece = KitPiece::Snare}),
        hit({.tick = 1000, .piece = KitPiece::Kick}),
        hit({.tick = 1000, .piece = KitPiece::Tom1}),
        hit({.tick = 1055, .piece = KitPiece::Snare}), // exactly 55 ms later: Hand0 again
        hit({.tick = 1054, .piece = KitPiece::Crash}), // one tick before either hand is free
    };
    // The crash is listed last but comes before the second snare in time. Both hands struck at
    // tick 1000 and are free at 1055, so at 1054 the crash is the stroke that fails and is the one
    // named.
    EXPECT_EQ(build_text(events),
              "invalid generation options: drum recovery needs more than two hands at tick 1054 "
              "(event 5)");
    std::vector<DrumHit> playable(events.begin(), events.begin() + 5);
    const auto w = arranger::build_drum_recovery_witness(55, 70, song_ms, song_ms.tempo_bpm,
                                                         playable, ceiling_ms);
    ASSERT_TRUE(w.has_value());
    // Limbs are listed by event index, not in the order they were chosen. The kick goes before the
    // pedal hat and takes Foot2, which leaves Foot3 for event 0. At tick 1055 both hands are free
    // again and the first one, Hand0, is used.
    EXPECT_EQ(*w, (DrumRecoveryWitness{DrumLimb::Foot3, DrumLimb::Hand0, DrumLimb::Foot2,
                                       DrumLimb::Hand1, DrumLimb::Hand0}));
    EXPECT_EQ(verify_text(playable, *w), "ok");

    // A hand stroke one tick early takes the other hand when that one is free.
    const std::vector<DrumHit> early{hit({.tick = 1000, .piece = KitPiece::Snare}),
                                     hit({.tick = 1054, .piece = KitPiece::Snare})};
    EXPECT_EQ(
        arranger::build_drum_recovery_witness(55, 70, song_ms, song_ms.tempo_bpm, early, ceiling_ms)
            .value(),
        (DrumRecoveryWitness{DrumLimb::Hand0, DrumLimb::Hand1}));

    const std::vector<DrumHit> three{hit({.tick = 1000, .piece = KitPiece::Tom2}),
                                     hit({.tick = 1000, .piece = KitPiece::Snare}),
                                     hit({.tick = 1000, .piece = KitPiece::Crash})};
    // In (tick, piece, index) order the third is the tom (piece 8), event 0.
    EXPECT_EQ(build_text(three), "invalid generation options: drum recovery needs more than two "
                                 "hands at tick 1000 (event 0)");
}

// A song may open with both feet and both hands at once: every limb is free at tick 0, and the
// first limb of each family takes the first stroke.
TEST(DrumRecoveryWitness, EveryLimbIsFreeAtTheFirstTick) {
    // If limbs counted as having struck at tick 0, a hit before tick 55 would be refused and a
    // song could not start on its first beat.
    const std::vector<DrumHit> events{
        hit({.tick = 0, .piece = KitPiece::Kick}), hit({.tick = 0, .piece = KitPiece::Snare}),
        hit({.tick = 0, .piece = KitPiece::PedalHat}), hit({.tick = 0, .piece = KitPiece::Crash})};
    const auto w = arranger::build_drum_recovery_witness(55, 70, song_ms, song_ms.tempo_bpm, events,
                                                         ceiling_ms);
    ASSERT_TRUE(w.has_value()) << w.error().message();
    EXPECT_EQ(*w, (DrumRecoveryWitness{DrumLimb::Foot2, DrumLimb::Hand0, DrumLimb::Foot3,
                                       DrumLimb::Hand1}));
    EXPECT_EQ(verify_text(events, *w), "ok");
}

TEST(DrumRecoveryWitness, MinimumsAreAtLeastOneTick) {
    // 1 ms at 20 BPM and 24 ticks per quarter is 0.008 ticks: still one tick apart.
    const sequencer::Song slow = playability_test::song_with(20.0f, 24, 24 * 64);
    const std::vector<DrumHit> events{hit({.tick = 10}), hit({.tick = 10}), hit({.tick = 11})};
    // Rounding 0.008 to the nearest tick would give 0, and one hand could then play two hits on
    // the same tick. With a minimum of one tick the two hits at tick 10 need two limbs, and the
    // hit at tick 11 can reuse the first since 10 + 1 = 11.
    const auto timing = arranger::prepare_drum_recovery(1, 1, slow, slow.tempo_bpm, events, 20.0f);
    ASSERT_TRUE(timing.has_value());
    EXPECT_EQ(timing->hand_ticks, 1u);
    EXPECT_EQ(timing->foot_ticks, 1u);
    EXPECT_EQ(build_text(events, 1, 1, slow, 20.0f), "ok");
}

TEST(DrumRecoveryWitness, BoundedInput) {
    const std::string bounded = "invalid generation options: invalid bounded drum recovery input";
    const std::string outside =
        "invalid generation options: drum recovery event is outside the actual clock";
    // The minimum times are checked even when there are no hits. Values of 0 are refused for hand
    // and foot alike, 1000 is still accepted for both, and 1001 is refused for the hand.
    EXPECT_EQ(build_text({}, 0), bounded);
    EXPECT_EQ(build_text({}, 1001), bounded);
    EXPECT_EQ(build_text({}, 1000, 1000), "ok");
    EXPECT_EQ(build_text({}, 55, 0), bounded);

    // Spread over the song so that the witness itself succeeds at the limit.
    const sequencer::Song long_song = playability_test::song_with(125.0f, 480, 262'145 * 100);
    std::vector<DrumHit> many;
    for (base::Tick i = 0; i < 262'144; ++i)
        many.push_back(hit({.tick = i * 100}));
    EXPECT_EQ(build_text(many, 55, 70, long_song), "ok");
    many.push_back(hit({.tick = 262'144 * 100}));
    EXPECT_EQ(build_text(many, 55, 70, long_song), bounded);

    // A hit needs a length of at least 1 and must end no later than the song. Starting 10 ticks
    // before the end, length 10 ends exactly on it and is accepted, while length 11 runs one tick
    // over. A start on the end itself is refused at any length.
    EXPECT_EQ(build_text({hit({.tick = 100, .length = 0})}), outside);
    EXPECT_EQ(build_text({hit({.tick = song_ms.length_ticks - 10, .length = 11})}), outside);
    EXPECT_EQ(build_text({hit({.tick = song_ms.length_ticks - 10, .length = 10})}), "ok");
    EXPECT_EQ(build_text({hit({.tick = song_ms.length_ticks, .length = 1})}), outside);

    EXPECT_EQ(build_text({}, 55, 70, song_ms, 124.0f),
              "invalid generation options: playability tempo ceiling must cover the song tempo "
              "and be at most 320 BPM");
    const sequencer::Song bad = playability_test::invalid_song();
    // The expected text is taken from the song validator's own error, so this checks that the
    // builder passes the reason on and does not replace it with one of its own.
    auto song_error = sequencer::validate_song(bad);
    ASSERT_FALSE(song_error.has_value());
    EXPECT_EQ(build_text({}, 55, 70, bad),
              arranger::AccompanimentError::from_song_error(song_error.error()).message());
}

TEST(DrumRecoveryWitness, VerificationRejectsBrokenWitnesses) {
    const std::vector<DrumHit> events{hit({.tick = 1000, .piece = KitPiece::Snare}),
                                      hit({.tick = 1030, .piece = KitPiece::Snare}),
                                      hit({.tick = 1000, .piece = KitPiece::Kick})};
    const DrumRecoveryWitness good{DrumLimb::Hand0, DrumLimb::Hand1, DrumLimb::Foot2};
    ASSERT_EQ(verify_text(events, good), "ok");
    // Each witness departs from the good one in a single way. The two snares are 30 ms apart, less
    // than the 55 ms minimum, so giving both to Hand0 breaks the recovery rule. A limb value
    // outside the enum belongs to neither family and is refused with the same message as a foot on
    // a snare.
    const struct {
        const char* name;
        DrumRecoveryWitness witness;
        std::string text;
    } cases[] = {
        {"one entry short",
         {DrumLimb::Hand0, DrumLimb::Hand1},
         "invalid generation options: drum recovery witness coverage differs"},
        {"foot on a snare",
         {DrumLimb::Foot2, DrumLimb::Hand1, DrumLimb::Foot2},
         "invalid generation options: drum recovery witness uses the wrong limb family"},
        {"hand on a kick",
         {DrumLimb::Hand0, DrumLimb::Hand1, DrumLimb::Hand1},
         "invalid generation options: drum recovery witness uses the wrong limb family"},
        {"one hand too fast",
         {DrumLimb::Hand0, DrumLimb::Hand0, DrumLimb::Foot2},
         "invalid generation options: drum recovery witness violates the declared minimum"},
        {"out-of-range limb",
         {DrumLimb::Hand0, DrumLimb::Hand1, static_cast<DrumLimb>(9)},
         "invalid generation options: drum recovery witness uses the wrong limb family"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verify_text(events, c.witness), c.text) << c.name;
}

} // namespace
