/*
 * Builds the songs, bass notes and drum hits that tests feed to the code under test, and reduces
 * results to plain lists or one number for comparison. The songs and notes fit together: song_in
 * names its chords chord-1, chord-2 and so on and its section section-a, the same section id that
 * bass_note fills in. A song that fails to build or validate is recorded as a failure of the
 * running test, but the helper still returns.
 */
#pragma once
// Small songs and note builders for the finishing passes of the bass and drum parts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "arranger/generate/options.hpp"
#include "arranger/records/notes.hpp"
#include "sequencer/model/song.hpp"

namespace arranger::testing {

/// The chart reader's start: 4 bars of 4/4 at 960, Am7 D7 Fmaj7 E7, one section.
inline sequencer::Song default_song() {
    auto song = sequencer::build_default_song(100.0f, {"Am7", "D7", "Fmaj7", "E7"});
    // A failed build is reported here and an empty song is returned below, so the error is never
    // dereferenced.
    EXPECT_TRUE(song.has_value());
    return song ? *song : sequencer::Song{};
}

/// One chord per bar from the labels, in the given meter, one section over the song.
inline sequencer::Song song_in(std::uint8_t numerator, std::uint8_t denominator,
                               const std::vector<std::string>& labels,
                               std::uint16_t ticks_per_quarter = 960) {
    sequencer::Song song;
    song.time_signature = {numerator, denominator};
    song.ticks_per_quarter = ticks_per_quarter;
    // Multiplying before dividing keeps the integer result exact: 6/8 at 960 gives 960 * 6 * 4 / 8
    // = 2880 ticks, 4/4 gives 3840.
    const base::Tick bar = static_cast<base::Tick>(ticks_per_quarter) * numerator * 4 / denominator;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        sequencer::ChordEvent chord;
        chord.id = "chord-" + std::to_string(i + 1);
        chord.start_tick = i * bar;
        chord.length_ticks = bar;
        // EXPECT is needed because ASSERT returns without a value and does not compile in a
        // function that returns a song.
        EXPECT_TRUE(sequencer::set_chord_symbol(chord, labels[i]).has_value()) << labels[i];
        song.chords.push_back(chord);
    }
    song.length_ticks = labels.size() * bar;
    song.sections.push_back({"section-a", "A", 0, song.length_ticks, 1.0f, 10});
    EXPECT_TRUE(sequencer::validate_song(song).has_value());
    return song;
}

// The default duration of 3840 fills one 4/4 bar at 960 ticks per quarter.
inline BassNote bass_note(base::Tick tick, std::uint8_t pitch, const std::string& chord_id,
                          base::Tick duration = 3840, std::uint8_t velocity = 100) {
    BassNote n;
    n.tick = tick;
    n.duration = duration;
    n.pitch = pitch;
    n.velocity = velocity;
    n.chord_id = chord_id;
    n.section_id = "section-a";
    return n;
}

inline DrumHit drum_hit(base::Tick tick, KitPiece piece, std::uint8_t velocity = 100,
                        std::uint8_t variant = 0, bool accent = false, bool fill = false,
                        base::Tick length = 120) {
    DrumHit h;
    h.tick = tick;
    h.kit_piece = piece;
    h.velocity = velocity;
    h.variant = variant;
    h.accent = accent;
    h.fill = fill;
    h.length = length;
    return h;
}

inline std::vector<base::Tick> ticks_of(const std::vector<BassNote>& notes) {
    std::vector<base::Tick> ticks;
    for (const BassNote& n : notes)
        ticks.push_back(n.tick);
    return ticks;
}

inline std::vector<base::Tick> ticks_of(const std::vector<DrumHit>& hits) {
    std::vector<base::Tick> ticks;
    for (const DrumHit& h : hits)
        ticks.push_back(h.tick);
    return ticks;
}

/// How far the velocity furthest from `level` lies from it.
template <class Note> int widest_velocity_swing(const std::vector<Note>& notes, int level) {
    // Stays 0 for an empty list. The sign is lost: 90 and 112 around level 100 give 12.
    int widest = 0;
    for (const Note& n : notes)
        widest = std::max(widest, std::abs(int{n.velocity} - level));
    return widest;
}

} // namespace arranger::testing
