/*
 * Builds a complete Song in one call: tempo, metre and tick resolution first, then the chords bar
 * by bar, and finally a section that spans the whole length.
 */
#pragma once
// The benchmarks' chart: one chord a bar cycling Am7 | D7 | Fmaj7 | E7 in 4/4, one section.

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "sequencer/model/song.hpp"

inline sequencer::Song cycling_song(std::uint64_t bars, float tempo_bpm = 120.0f) {
    static constexpr std::array<const char*, 4> labels = {"Am7", "D7", "Fmaj7", "E7"};
    sequencer::Song song;
    song.tempo_bpm = tempo_bpm;
    song.time_signature = {4, 4};
    song.ticks_per_quarter = 960;
    song.length_ticks = bars * 3840;
    // Bar index 5 becomes "chord-6", starts at tick 19200 and, as 5 % 4 is 1, takes the label D7.
    for (std::uint64_t i = 0; i < bars; ++i) {
        sequencer::ChordEvent chord;
        chord.id = "chord-" + std::to_string(i + 1);
        chord.start_tick = i * 3840;
        chord.length_ticks = 3840;
        (void)sequencer::set_chord_symbol(chord, labels[i % labels.size()]);
        song.chords.push_back(std::move(chord));
    }
    song.sections.push_back({"section-a", "A", 0, song.length_ticks, 1.0f, 10});
    return song;
}
