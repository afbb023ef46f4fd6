/*
 * Turns a list of chord texts into a whole song, with bar length, chord positions and section end
 * all derived from the meter; an empty list gives a song of length zero.
 */
#pragma once
// Songs for the keys tests: one chord per bar, one section over the whole song.

#include <string>
#include <vector>

#include "sequencer/model/song.hpp"

namespace keys_testing {

inline sequencer::Song song_of(const std::vector<std::string>& chords,
                               sequencer::TimeSignature meter = {4, 4}, float tempo = 100.0f,
                               std::uint8_t section_kind = 10) {
    sequencer::Song song;
    song.tempo_bpm = tempo;
    song.time_signature = meter;
    // At 960 ticks a quarter, 4/4 gives 4 * 4 * 960 / 4 = 3840 and 1/4 gives 960.
    const base::Tick bar = std::uint64_t{meter.numerator} * 4 * 960 / meter.denominator;
    song.length_ticks = bar * chords.size();
    song.sections = {
        sequencer::Section{"section-a", "A", 0, song.length_ticks, 1.0f, section_kind}};
    for (std::size_t i = 0; i < chords.size(); ++i) {
        sequencer::ChordEvent chord;
        chord.id = "chord-" + std::to_string(i + 1);
        chord.start_tick = bar * i;
        chord.length_ticks = bar;
        if (chords[i] == "N.C.") {
            chord.label = "N.C.";
            chord.kind = sequencer::SongChordKind::NoChord;
        } else if (!sequencer::apply_chord_text(chord, chords[i])) {
            // A text the parser refuses is kept as the label, so the chord still reaches the code
            // under test.
            chord.label = chords[i];
        }
        song.chords.push_back(chord);
    }
    return song;
}

} // namespace keys_testing
