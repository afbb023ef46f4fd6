#include <gtest/gtest.h>

#include "arranger/keys/harmony.hpp"
#include "keys_fixtures.hpp"

namespace {

using namespace arranger;
using keys_testing::song_of;

TEST(KeysHarmony, FmajSevenGrips) {
    const auto shapes = voice_keyboard_chord("Fmaj7");
    ASSERT_TRUE(shapes);
    EXPECT_EQ(*shapes,
              (std::vector<KeyboardShape>{
                  {57, 60, 64, 65}, {60, 64, 65, 69}, {64, 65, 69, 72}, {65, 69, 72, 76}}));
}

TEST(KeysHarmony, OneClassChordsDoubleTheOctave) {
    std::vector<KeyboardShape> shapes;
    keyboard_chord_shapes({0}, shapes);
    EXPECT_EQ(shapes, (std::vector<KeyboardShape>{{60, 72}}));
    keyboard_chord_shapes({0, 0, 12 % 12}, shapes); // repeats add nothing new
    EXPECT_EQ(shapes.size(), 1u);
}

TEST(KeysHarmony, TextsTheFullReaderRefuses) {
    const auto refused = voice_keyboard_chord("H7");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Cannot voice H7 on the keyboard.");
}

TEST(KeysHarmony, VoiceLeadingCost) {
    EXPECT_EQ(keyboard_voice_leading_cost({}, {60, 64, 67}), 0u);
    EXPECT_EQ(keyboard_voice_leading_cost({60, 64, 67}, {}), 0u);
    // d = 0; each note has an equal partner.
    EXPECT_EQ(keyboard_voice_leading_cost({60, 64, 67}, {60, 64, 67}), 0u);
    // C major to F major (60 65 69): d = 2 → 6; nearest sums 0+1+2 and 0+1+2 → 6; no leap term.
    EXPECT_EQ(keyboard_voice_leading_cost({60, 64, 67}, {60, 65, 69}), 12u);
    // d = 10: 30 + 5 × 6 and the nearest sums.
    EXPECT_EQ(keyboard_voice_leading_cost({60, 62}, {70, 72}), 30u + 18u + 18u + 30u);
}

TEST(KeysHarmony, RestsSplitTheVoiceLeadingChains) {
    const auto plan = plan_keyboard_harmony(song_of({"C", "N.C.", "F", "G"}));
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->size(), 4u);
    EXPECT_TRUE((*plan)[1].notes.empty());
    EXPECT_EQ((*plan)[1].label, "N.C.");
    EXPECT_EQ((*plan)[1].start, 3840u);
    EXPECT_EQ((*plan)[1].end, 7680u);
    // Before the rest, C is chosen on its own: its cheapest grip.
    const auto alone = plan_keyboard_harmony(song_of({"C"}));
    ASSERT_TRUE(alone);
    EXPECT_EQ((*plan)[0].notes, (*alone)[0].notes);
    // C's grips cost 5 (from G3), 3 (from C4) and 12 (from E4).
    EXPECT_EQ((*alone)[0].notes, (KeyboardShape{60, 64, 67}));
    // Equal costs keep the lowest index: Caug from G#3 and from C4 both cost 4.
    const auto augmented = plan_keyboard_harmony(song_of({"Caug"}));
    ASSERT_TRUE(augmented);
    EXPECT_EQ((*augmented)[0].notes, (KeyboardShape{56, 60, 64}));
    EXPECT_TRUE(plan_keyboard_harmony(song_of({})).value().empty());
}

TEST(KeysHarmony, ErrorsEndThePlan) {
    sequencer::Song song = song_of({"C", "D"});
    song.chords[1].label = "H7";
    const auto plan = plan_keyboard_harmony(song);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message(), "Cannot voice H7 on the keyboard.");
    sequencer::Song big = song_of({"C"});
    big.chords.resize(65537, big.chords[0]);
    const auto many = plan_keyboard_harmony(big);
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().message(), "Too many harmonies for the keyboard part.");
}

} // namespace
