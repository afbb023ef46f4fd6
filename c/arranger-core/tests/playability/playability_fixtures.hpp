/*
 * Builds the songs and bass notes that the playability tests feed to the limit functions, and
 * reduces a processed part to its ticks. The helpers hold no shared state and return fresh values,
 * so a test can edit its part freely.
 */
#pragma once
// Small songs and notes shared by the playability tests.

#include <cstdint>
#include <optional>
#include <vector>

#include "arranger/records/notes.hpp"
#include "base/ticks.hpp"
#include "sequencer/model/song.hpp"

namespace playability_test {

inline sequencer::Song song_with(float tempo_bpm, std::uint16_t ticks_per_quarter,
                                 base::Tick length_ticks) {
    sequencer::Song song;
    song.tempo_bpm = tempo_bpm;
    song.ticks_per_quarter = ticks_per_quarter;
    song.length_ticks = length_ticks;
    return song;
}

/// A song that the song check refuses: its tempo is outside 20..=320 BPM.
inline sequencer::Song invalid_song() {
    return song_with(500.0f, 480, 100000);
}

// Velocity is fixed at 100. An empty pitch makes an unpitched note, which still has a tick and a
// duration.
inline arranger::BassNote bass(base::Tick tick, base::Tick duration,
                               std::optional<std::uint8_t> pitch,
                               arranger::BassStepKind step = arranger::BassStepKind::Root,
                               bool accent = false) {
    arranger::BassNote note;
    note.tick = tick;
    note.duration = duration;
    note.pitch = pitch;
    note.velocity = 100;
    note.step_kind = step;
    note.accent = accent;
    return note;
}

// Order and duplicates are kept, so one vector comparison checks both which notes remain and how
// they are sorted.
inline std::vector<base::Tick> ticks_of(const std::vector<arranger::BassNote>& notes) {
    std::vector<base::Tick> out;
    for (const auto& n : notes)
        out.push_back(n.tick);
    return out;
}

} // namespace playability_test
