#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fret/tuning/tuning.hpp"

namespace {

using fret::FretPosition;
using fret::NoteName;
using fret::OctavePitch;
using fret::Tuning;
using fret::TuningKind;

TEST(Tuning, BuiltInTuningsAndKinds) {
    const Tuning standard{{4, 1}, {9, 1}, {2, 2}, {7, 2}};
    const Tuning five{{11, 0}, {4, 1}, {9, 1}, {2, 2}, {7, 2}};
    const Tuning six{{11, 0}, {4, 1}, {9, 1}, {2, 2}, {7, 2}, {0, 3}};
    const Tuning drop_d{{2, 1}, {9, 1}, {2, 2}, {7, 2}};
    EXPECT_EQ(fret::standard_bass_tuning(), standard);
    EXPECT_EQ(fret::five_string_bass_tuning(), five);
    EXPECT_EQ(fret::six_string_bass_tuning(), six);
    EXPECT_EQ(fret::drop_d_bass_tuning(), drop_d);

    const struct {
        std::uint8_t kind;
        Tuning expected;
    } kinds[] = {{0, standard}, {1, five}, {2, six}, {3, drop_d}, {4, standard}, {255, standard}};
    for (const auto& c : kinds) {
        EXPECT_EQ(fret::tuning_for_kind(static_cast<TuningKind>(c.kind)), c.expected)
            << "kind " << int{c.kind};
    }
}

TEST(Tuning, TransposeCarriesOctavesAndFrequency) {
    // Frequencies are compared bit for bit: they are computed in single precision, and the
    // double-precision result rounded to float differs by one ulp for most notes (B0 + 1 would
    // be 0x1.05a026p+5, E1 0x1.49a0a8p+5).
    const struct {
        std::uint8_t pitch_class;
        std::int8_t octave;
        std::uint8_t semitones;
        OctavePitch expected;
    } cases[] = {
        // B0 up a semitone crosses into octave 1.
        {11, 0, 1, {0, 1, 24, 0x1.05a024p+5f}},
        // Exactly 440 Hz, not merely close: exp2(0) is exact.
        {9, 4, 0, {9, 4, 69, 440.0f}},
        {4, 1, 0, {4, 1, 28, 0x1.49a0a6p+5f}},
        {4, 1, 24, {4, 3, 52, 0x1.49a0a8p+7f}},
        // Octave -1 reaches MIDI 0.
        {0, -1, 0, {0, -1, 0, 0x1.05a024p+3f}},
        // A pitch class above 11 is carried into the octave.
        {14, 1, 0, {2, 2, 38, 0x1.25aa3p+6f}},
    };
    for (const auto& c : cases) {
        const OctavePitch p = fret::transpose_octave_pitch(c.pitch_class, c.octave, c.semitones);
        EXPECT_EQ(p, c.expected) << "midi " << c.expected.midi;
    }
}

TEST(Tuning, TransposeSaturatesInsteadOfWrapping) {
    // Below MIDI 0 the number stops at 0; the pitch class and octave stay true.
    const OctavePitch low = fret::transpose_octave_pitch(0, -2, 0);
    EXPECT_EQ(low.pitch_class, 0);
    EXPECT_EQ(low.octave, -2);
    EXPECT_EQ(low.midi, 0);
    // C(-128) is the lowest nameable note; its octave must not wrap to +127.
    const OctavePitch lowest = fret::transpose_octave_pitch(0, -128, 0);
    EXPECT_EQ(lowest.octave, -128);
    EXPECT_EQ(lowest.midi, 0);
    // An octave past 127 saturates instead of turning negative.
    const OctavePitch high = fret::transpose_octave_pitch(11, 127, 255);
    EXPECT_EQ(high.octave, 127);
    EXPECT_EQ(high.midi, 127 * 12 + 11 + 12 + 255);
}

TEST(Tuning, NoteAtFretChecksTheStringIndex) {
    const Tuning standard = fret::standard_bass_tuning();
    const auto g3 = fret::note_at_fret(standard, 3, 12);
    ASSERT_TRUE(g3.has_value());
    EXPECT_EQ(g3->pitch_class, 7);
    EXPECT_EQ(g3->octave, 3);
    EXPECT_EQ(g3->midi, 55);
    EXPECT_EQ(fret::note_at_fret(standard, 0, 0)->midi, 28);
    EXPECT_EQ(fret::note_at_fret(standard, 4, 0), std::nullopt);
    EXPECT_EQ(fret::note_at_fret(Tuning{}, 0, 0), std::nullopt);
}

TEST(Tuning, LowestOpenString) {
    const OctavePitch e1 = fret::lowest_open_string(fret::standard_bass_tuning());
    EXPECT_EQ(e1.pitch_class, 4);
    EXPECT_EQ(e1.octave, 1);
    EXPECT_EQ(e1.midi, 28);
    EXPECT_NEAR(e1.frequency_hz, 41.2034f, 0.0001f);
    EXPECT_EQ(e1.frequency_hz, 0x1.49a0a6p+5f);
    EXPECT_EQ(fret::lowest_open_string(Tuning{}), e1);
    EXPECT_EQ(fret::lowest_open_string(fret::five_string_bass_tuning()).midi, 23);
    // The stored note name is kept as it is, not normalised.
    const OctavePitch odd = fret::lowest_open_string(Tuning{{14, 1}});
    EXPECT_EQ(odd.pitch_class, 14);
    EXPECT_EQ(odd.octave, 1);
    EXPECT_EQ(odd.midi, 38);
}

struct Place {
    std::uint8_t string;
    std::uint8_t fret;
    std::uint16_t midi;
    friend bool operator==(const Place&, const Place&) = default;
};

std::vector<Place> places(const std::vector<FretPosition>& positions) {
    std::vector<Place> out;
    for (const FretPosition& p : positions)
        out.push_back({p.string, p.fret, p.pitch.midi});
    return out;
}

TEST(Tuning, PositionsOfPitchClassOrderedByStringThenFret) {
    const Tuning standard = fret::standard_bass_tuning();
    EXPECT_EQ(places(fret::positions_of_pitch_class(standard, 4, 12)),
              (std::vector<Place>{{1, 0, 28}, {1, 12, 40}, {2, 7, 40}, {3, 2, 40}, {4, 9, 52}}));
    EXPECT_EQ(places(fret::positions_of_pitch_class(standard, 9, 12)),
              (std::vector<Place>{{1, 5, 33}, {2, 0, 33}, {2, 12, 45}, {3, 7, 45}, {4, 2, 45}}));
    // Highest fret 0: open strings only.
    EXPECT_EQ(places(fret::positions_of_pitch_class(standard, 9, 0)),
              (std::vector<Place>{{2, 0, 33}}));
    EXPECT_TRUE(fret::positions_of_pitch_class(standard, 12, 24).empty());
    EXPECT_TRUE(fret::positions_of_pitch_class(Tuning{}, 4, 12).empty());
    // Highest fret 255 is inclusive and must not loop forever.
    EXPECT_EQ(fret::positions_of_pitch_class(Tuning{{4, 1}}, 4, 255).size(), 22u);
    // The full position record carries the octave pitch.
    const FretPosition first = fret::positions_of_pitch_class(standard, 4, 12).front();
    EXPECT_EQ(first.pitch, fret::lowest_open_string(standard));
}

TEST(Tuning, StringNumberSaturatesAt255) {
    const Tuning many(300, NoteName{4, 1});
    const auto positions = fret::positions_of_pitch_class(many, 4, 0);
    ASSERT_EQ(positions.size(), 300u);
    EXPECT_EQ(positions[253].string, 254);
    EXPECT_EQ(positions[254].string, 255);
    EXPECT_EQ(positions[299].string, 255);
}

} // namespace
