#pragma once
// What the embellishment and the variation of the bass part share: the bars of the initial
// meter and the insertion of one new note.

#include <algorithm>
#include <vector>

#include "arranger/generate/song_spans.hpp"
#include "arranger/records/notes.hpp"
#include "base/ticks.hpp"

namespace arranger::detail {

/// Calls f(start, end) for each bar of the initial meter, the last one clipped at the song end.
template <class F> void for_each_song_bar(const sequencer::Song& song, F&& f) {
    const base::Tick bar = song_bar_ticks(song);
    if (bar == 0)
        return;
    for (base::Tick start = 0; start < song.length_ticks;
         start = base::saturating_add(start, bar)) {
        f(start, std::min(base::saturating_add(start, bar), song.length_ticks));
        if (start > base::tick_max - bar)
            break;
    }
}

/// The latest note before t is cut so that it ends at t at the latest; the new note joins the
/// part, which is sorted again.
inline void insert_bass_note(std::vector<BassNote>& notes, BassNote note) {
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
        if (it->tick < note.tick) {
            it->duration = std::min(it->duration, note.tick - it->tick);
            break;
        }
    }
    notes.push_back(std::move(note));
    sort_bass_notes(notes);
}

} // namespace arranger::detail
