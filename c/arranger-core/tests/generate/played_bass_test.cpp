/*
 * Checks that a bass line can be played by a hand on the strings, and how a line that cannot is
 * adjusted. finger_played_bass looks for a fingering and settle_played_bass edits the notes in
 * place, so the tests finger a line, settle it and finger it again. Settling may shorten notes or
 * drop one, but leaves alone a line that already works or that no hand plays. Both take the tempo
 * as an argument of its own, beside the song.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "arranger/generate/catalog_reachability/played.hpp"

namespace {

using arranger::BassArticulation;
using arranger::BassInstrumentFamily;
using arranger::BassNote;
using arranger::BassStepKind;

// Eight 4/4 bars at 960 ticks per quarter. At 120 BPM a quarter lasts 500 ms, so one tick is about
// 0.52 ms.
sequencer::Song song_at(float tempo_bpm) {
    sequencer::Song song;
    song.tempo_bpm = tempo_bpm;
    song.ticks_per_quarter = 960;
    song.length_ticks = 8 * 3840;
    return song;
}

BassNote held(base::Tick tick, base::Tick duration, std::uint8_t pitch,
              BassStepKind step = BassStepKind::Root, bool accent = false) {
    BassNote n;
    n.tick = tick;
    n.duration = duration;
    n.pitch = pitch;
    n.velocity = 96;
    n.articulation = BassArticulation::Sustain;
    n.step_kind = step;
    n.accent = accent;
    return n;
}

// A synth bass phrase held legato up to eight ticks before each attack at 120 BPM: from A#1 on
// the A string the hand must climb to the eighth fret for D#3, and no gap lets it move.
std::vector<BassNote> held_climb() {
    // Each note ends exactly 8 ticks, about 4 ms, before the next attack: 0 + 952 = 952 against
    // 960, and 3360 + 472 = 3832 against 3840.
    return {held(0, 952, 34, BassStepKind::Root, true),
            held(960, 472, 29, BassStepKind::PassingTone),
            held(1440, 952, 34, BassStepKind::Octave),
            held(2400, 712, 46, BassStepKind::Octave),
            held(3120, 232, 44, BassStepKind::PassingTone),
            held(3360, 472, 46, BassStepKind::Octave),
            held(3840, 952, 51, BassStepKind::Root, true)};
}

// A result can fail on two levels: no fingering for the line as a whole, or a fingering in which
// single notes have none. Both count as not fingered.
bool fingered(const sequencer::Song& song, const std::vector<BassNote>& notes) {
    const auto played = arranger::finger_played_bass(song, song.tempo_bpm,
                                                     BassInstrumentFamily::Synth, notes, true);
    return played && std::ranges::all_of(*played, [](const auto& n) { return n.has_value(); });
}

TEST(PlayedBass, AHeldLineIsLetGoEarlyWhereTheHandMustShift) {
    const sequencer::Song song = song_at(120.0f);
    const std::vector<BassNote> written = held_climb();
    ASSERT_FALSE(fingered(song, written));

    std::vector<BassNote> settled = written;
    arranger::settle_played_bass(song, song.tempo_bpm, BassInstrumentFamily::Synth, settled);
    EXPECT_TRUE(fingered(song, settled));
    ASSERT_EQ(settled.size(), written.size());
    std::size_t shortened = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        // Putting the written duration back before comparing shows that nothing but the duration
        // changed. A note also keeps at least half its length, so 952 may shrink to 476 but no
        // further.
        BassNote same = settled[i];
        same.duration = written[i].duration;
        EXPECT_EQ(same, written[i]) << i;
        EXPECT_LE(settled[i].duration, written[i].duration) << i;
        EXPECT_GE(2 * settled[i].duration, written[i].duration) << i;
        shortened += settled[i].duration < written[i].duration ? 1 : 0;
    }
    EXPECT_GT(shortened, 0u);
}

TEST(PlayedBass, LinesTheRuleFingersOrNoHandPlaysStayAsTheyAre) {
    const sequencer::Song song = song_at(120.0f);
    std::vector<BassNote> walk;
    // The pitches run 33, 35, 37, 39 and repeat. Each note fills half its beat, which leaves 480
    // ticks for the hand to move.
    for (std::uint8_t i = 0; i < 8; ++i)
        walk.push_back(held(i * 960u, 480, static_cast<std::uint8_t>(33 + i % 4 * 2)));
    ASSERT_TRUE(fingered(song, walk));
    // One rest in the walk and no hand plays it: the line as a whole is not fingered.
    std::vector<BassNote> walk_with_rest = walk;
    walk_with_rest[3].pitch.reset();
    EXPECT_FALSE(arranger::finger_played_bass(song, 120.0f, BassInstrumentFamily::Finger,
                                              walk_with_rest, true));
    // Both lines start from the climb that settling shortens in the test above, each with one
    // change that must make settling leave the whole line alone.
    std::vector<BassNote> unpitched = held_climb();
    unpitched[2].pitch.reset();
    std::vector<BassNote> mixed = held_climb();
    mixed[0].articulation = BassArticulation::Pick;
    for (const auto& [name, family, line] :
         {std::tuple{"a fingered walk", BassInstrumentFamily::Finger, walk},
          std::tuple{"an unpitched note", BassInstrumentFamily::Finger, unpitched},
          std::tuple{"finger and pick attacks", BassInstrumentFamily::Finger, mixed}}) {
        std::vector<BassNote> settled = line;
        arranger::settle_played_bass(song, song.tempo_bpm, family, settled);
        EXPECT_EQ(settled, line) << name;
    }
}

TEST(PlayedBass, ANoteTheHandCannotReachIsLeftOut) {
    // Two plucks 25 ticks (13 ms) apart at 120 BPM: no plucking hand attacks that fast.
    const sequencer::Song song = song_at(120.0f);
    // Shortening cannot help here, because the attacks themselves are too close: 25 * 500 / 960 is
    // about 13 ms. One note has to go, and it is the later of the pair, so ticks 0 and 960 remain.
    std::vector<BassNote> line = {held(0, 20, 40, BassStepKind::Root, true),
                                  held(25, 935, 43, BassStepKind::Root, true),
                                  held(960, 900, 45, BassStepKind::Root, true)};
    ASSERT_FALSE(fingered(song, line));
    arranger::settle_played_bass(song, song.tempo_bpm, BassInstrumentFamily::Finger, line);
    EXPECT_TRUE(fingered(song, line));
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0].tick, 0u);
    EXPECT_EQ(line[1].tick, 960u);
}

TEST(PlayedBass, TheHandKeepsTheTempoGivenWhateverTheSongsOwn) {
    // A chart at 250 BPM played at 120 is fingered and settled as the same chart at 120.
    const sequencer::Song chart = song_at(250.0f);
    const sequencer::Song at_120 = song_at(120.0f);
    std::vector<BassNote> walk;
    for (std::uint8_t i = 0; i < 8; ++i)
        walk.push_back(held(i * 960u, 480, static_cast<std::uint8_t>(33 + i % 4 * 2)));
    const auto played =
        arranger::finger_played_bass(chart, 120.0f, BassInstrumentFamily::Finger, walk, true);
    // Without this check, two empty results would also compare equal below.
    ASSERT_TRUE(played.has_value());
    EXPECT_EQ(played, arranger::finger_played_bass(at_120, 120.0f, BassInstrumentFamily::Finger,
                                                   walk, true));

    std::vector<BassNote> settled_chart = held_climb();
    arranger::settle_played_bass(chart, 120.0f, BassInstrumentFamily::Synth, settled_chart);
    std::vector<BassNote> settled = held_climb();
    arranger::settle_played_bass(at_120, 120.0f, BassInstrumentFamily::Synth, settled);
    // Proves that settling changed the line. Otherwise the next comparison could pass on two
    // untouched copies and say nothing about which tempo was used.
    EXPECT_NE(settled, held_climb());
    EXPECT_EQ(settled_chart, settled);
}

} // namespace
