#include <algorithm>

#include <gtest/gtest.h>

#include "voicing/voicing/search.hpp"

namespace {

using namespace voicing;

std::vector<int> midis(const KeyboardHand& hand) {
    std::vector<int> out;
    for (const KeyNote& n : hand.notes)
        out.push_back(n.midi);
    return out;
}

KeyboardVoicingRequest standard(std::uint64_t notes = 4, std::uint64_t limit = 12) {
    return KeyboardVoicingRequest{.result_limit = limit,
                                  .notes_per_hand = notes,
                                  .keyboard_range = {21, 108},
                                  .left_range = {28, 60},
                                  .right_range = {48, 84}};
}

/// The standard request with its three key ranges replaced.
KeyboardVoicingRequest with_ranges(KeyRange keyboard, KeyRange left, KeyRange right) {
    KeyboardVoicingRequest request = standard();
    request.keyboard_range = keyboard;
    request.left_range = left;
    request.right_range = right;
    return request;
}

TEST(KeyNote, FieldsFromMidi) {
    const KeyNote c4 = note_from_midi(60);
    EXPECT_EQ(c4.octave, 4);
    EXPECT_EQ(c4.pitch_class, 0);
    EXPECT_NEAR(c4.frequency, 261.6256f, 0.01f);
    const KeyNote below = note_from_midi(-1);
    EXPECT_EQ(below.octave, -2);
    EXPECT_EQ(below.pitch_class, 11);
    EXPECT_EQ(note_from_midi(0).octave, -1);
    // Equal distance: the lower key wins; nothing in range: absent.
    EXPECT_EQ(nearest_note_in_range({28, 60}, 2, 44)->midi, 38);
    EXPECT_FALSE(nearest_note_in_range({61, 62}, 0, 60));
    EXPECT_FALSE(nearest_note_in_range({70, 60}, 0, 60));
}

TEST(VoiceChord, TheWorkedExample) {
    const auto voicings = voice_chord("C", standard());
    ASSERT_TRUE(voicings);
    ASSERT_EQ(voicings->size(), 3u);
    const std::vector<std::vector<int>> rights = {{60, 64, 67}, {64, 67, 72}, {67, 72, 76}};
    const float scores[] = {0.027f, 1.293f, 2.613f};
    for (std::size_t i = 0; i < 3; ++i) {
        const KeyboardVoicing& v = (*voicings)[i];
        EXPECT_EQ(v.inversion, i);
        EXPECT_EQ(midis(v.left), (std::vector<int>{36}));
        EXPECT_EQ(v.left.span, 0);
        EXPECT_EQ(midis(v.right), rights[i]);
        EXPECT_NEAR(v.score, scores[i], 0.001f);
        EXPECT_TRUE(v.missing_pitch_classes.empty());
        EXPECT_EQ(v.sounded_pitch_classes, (std::vector<std::uint8_t>{0, 4, 7}));
        EXPECT_EQ(v.chord_text, "C");
    }
}

TEST(VoiceChord, IntervalsCandidatesAndLimits) {
    // Five or more distinct tones: four candidates over different tone subsets.
    const auto thirteenth = voice_chord("C13", standard());
    ASSERT_TRUE(thirteenth);
    EXPECT_EQ(thirteenth->size(), 4u);
    std::vector<std::vector<std::uint8_t>> subsets;
    for (const KeyboardVoicing& v : *thirteenth) {
        std::vector<std::uint8_t> classes;
        for (const KeyNote& n : v.right.notes)
            classes.push_back(n.pitch_class);
        std::ranges::sort(classes);
        subsets.push_back(classes);
    }
    std::ranges::sort(subsets);
    EXPECT_EQ(std::ranges::adjacent_find(subsets), subsets.end());

    // Limits: 0 gives one voicing, 100 at most 64 (here the three candidates).
    EXPECT_EQ(voice_chord("C", standard(4, 0))->size(), 1u);
    EXPECT_EQ(voice_chord("C", standard(4, 100))->size(), 3u);
    // A power chord's octave repeats the root's class: two voicing intervals, two candidates.
    EXPECT_EQ(voice_chord("C5", standard())->size(), 2u);
}

TEST(VoiceChord, Errors) {
    const auto bad = voice_chord("H7", standard());
    ASSERT_FALSE(bad);
    EXPECT_TRUE(std::holds_alternative<VoicingError::Harmony>(bad.error().value));

    const struct {
        const char* name;
        KeyRange keyboard, left, right;
    } ranges[] = {
        {"reversed", {21, 108}, {60, 28}, {48, 84}},
        {"above 127", {21, 128}, {28, 60}, {48, 84}},
        {"negative", {-1, 108}, {28, 60}, {48, 84}},
        {"left outside the keyboard", {21, 27}, {28, 60}, {48, 84}},
        {"right outside the keyboard", {21, 40}, {28, 60}, {48, 84}},
        // Each hand's range is checked on its own, whatever the others.
        {"left negative", {21, 108}, {-1, 60}, {48, 84}},
        {"left above 127", {21, 108}, {28, 128}, {48, 84}},
        {"left reversed", {21, 108}, {60, 59}, {48, 84}},
        {"right negative", {21, 108}, {28, 60}, {-1, 84}},
        {"right above 127", {21, 108}, {28, 60}, {48, 128}},
        {"right reversed", {21, 108}, {28, 60}, {84, 83}},
        {"keyboard reversed", {108, 21}, {28, 60}, {48, 84}},
    };
    for (const auto& r : ranges) {
        const auto result = voice_chord("C", with_ranges(r.keyboard, r.left, r.right));
        ASSERT_FALSE(result) << r.name;
        EXPECT_TRUE(std::holds_alternative<VoicingError::InvalidRange>(result.error().value))
            << r.name;
    }

    // A slash bass with no key of its class in the left range: no voicing, whatever else.
    KeyboardVoicingRequest no_e = standard();
    no_e.left_range = {29, 31}; // F, F#, G
    no_e.add_fifth = no_e.add_octave = true;
    const auto slash = voice_chord("C/E", no_e);
    ASSERT_FALSE(slash);
    EXPECT_TRUE(std::holds_alternative<VoicingError::NoVoicing>(slash.error().value));
    // Without a slash bass the fifth may still fill the left hand; the octave finds nothing.
    KeyboardVoicingRequest no_c = standard();
    no_c.left_range = {29, 31};
    no_c.add_octave = true;
    EXPECT_FALSE(voice_chord("C", no_c));
    no_c.add_fifth = true;
    const auto fifth = voice_chord("C", no_c);
    ASSERT_TRUE(fifth);
    EXPECT_EQ(midis(fifth->front().left), (std::vector<int>{31}));

    // A right range with no key of any chord tone gives no voicing, never one with an empty
    // right hand.
    KeyboardVoicingRequest no_tone = standard();
    no_tone.right_range = {61, 61}; // C# only
    const auto empty_right = voice_chord("C", no_tone);
    ASSERT_FALSE(empty_right);
    EXPECT_TRUE(std::holds_alternative<VoicingError::NoVoicing>(empty_right.error().value));
}

TEST(VoiceChord, RangesMayReachBothEndsOfTheMidiKeys) {
    // 0 and 127 are keys like any other: each range may end on them (128 and -1 are refused above).
    const struct {
        const char* name;
        KeyRange keyboard, left, right;
    } ranges[] = {
        {"whole keyboard", {0, 127}, {28, 60}, {48, 84}},
        {"left from 0", {0, 108}, {0, 60}, {48, 84}},
        {"left to 127", {21, 127}, {28, 127}, {48, 84}},
        {"right to 127", {21, 127}, {28, 60}, {48, 127}},
        {"every range to 127", {0, 127}, {0, 127}, {0, 127}},
    };
    for (const auto& r : ranges) {
        const auto result = voice_chord("C", with_ranges(r.keyboard, r.left, r.right));
        ASSERT_TRUE(result) << r.name;
        EXPECT_FALSE(result->empty()) << r.name;
    }

    // A right hand held to the top key alone sounds it: the top G (MIDI 127) of a G chord.
    KeyboardVoicingRequest top = standard(1, 1);
    top.keyboard_range = {0, 127};
    top.right_range = {127, 127};
    const auto g = voice_chord("G", top);
    ASSERT_TRUE(g);
    EXPECT_EQ(midis(g->front().right), (std::vector<int>{127}));
}

TEST(VoiceChord, SlashBassFloorsTheRightHand) {
    KeyboardVoicingRequest request = standard();
    request.left_range = {52, 60};
    const auto voicings = voice_chord("C/E", request);
    ASSERT_TRUE(voicings);
    for (const KeyboardVoicing& v : *voicings) {
        EXPECT_EQ(v.left.notes.front().midi, 52);
        EXPECT_GE(v.right.notes.front().midi, 52);
    }
}

// The left hand's bass, fifth and octave each go to the key of their class nearest E2, B2 and
// E3; B flat and F lie six semitones from each target both ways, and the lower key is taken.
TEST(VoiceChord, LeftHandKeysEquallyNearTheirTargetsTakeTheLowerKey) {
    KeyboardVoicingRequest request = standard();
    request.add_fifth = request.add_octave = true;
    const auto voicings = voice_chord("Bb", request);
    ASSERT_TRUE(voicings);
    for (const KeyboardVoicing& v : *voicings)
        EXPECT_EQ(midis(v.left), (std::vector<int>{34, 41, 46}));
}

TEST(KeyboardHand, ClosingGapsLowersOnlyInsideTheRange) {
    const auto keys = [](std::vector<int> m) {
        std::vector<KeyNote> out;
        for (const int x : m)
            out.push_back(note_from_midi(static_cast<std::int16_t>(x)));
        return out;
    };
    const auto closed = [&](std::vector<int> m, KeyRange range) {
        std::vector<KeyNote> notes = keys(m);
        close_hand_gaps(notes, range);
        std::vector<int> out;
        for (const KeyNote& n : notes)
            out.push_back(n.midi);
        return out;
    };
    EXPECT_EQ(closed({60, 88}, {48, 96}), (std::vector<int>{60, 64})); // 88 → 76 → 64
    EXPECT_EQ(closed({60, 74}, {48, 96}), (std::vector<int>{60, 74})); // 14 wide: kept
    EXPECT_EQ(closed({60, 88}, {70, 96}), (std::vector<int>{60, 76})); // 64 would leave the range
    EXPECT_EQ(closed({88, 60}, {48, 96}), (std::vector<int>{60, 64})); // sorted first
}

TEST(VoiceChord, ScoresPenaliseMissingTonesAndSpans) {
    const KeyboardHand left = finish_hand({note_from_midi(36), note_from_midi(55)});  // span 19
    const KeyboardHand right = finish_hand({note_from_midi(60), note_from_midi(80)}); // span 20
    // mean 70: 0.08 × 6; right 0.8 × 5; left 0.5 × 7; one missing 12; inversion 2.
    EXPECT_NEAR(score_keyboard_voicing(left, right, 1, 2), 0.48f + 4.0f + 3.5f + 12.0f + 2.0f,
                1e-4f);
}

} // namespace
