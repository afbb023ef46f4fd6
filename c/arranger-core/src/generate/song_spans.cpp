/*
 * Answers which chord or section holds a tick, and supplies small conversions for bar length,
 * swung ticks and velocities. The free lookups scan in list order, while SongLookup checks the
 * order once and then searches by halves where that gives the same answer. Spans include their
 * start and exclude their end.
 */
#include "arranger/generate/song_spans.hpp"

#include <algorithm>
#include <cmath>

#include "rhythm/feel/groove.hpp"

namespace arranger {

base::Tick chord_end(const sequencer::ChordEvent& chord) {
    return base::saturating_add(chord.start_tick, chord.length_ticks);
}

// Where chords overlap, the one listed first wins.
const sequencer::ChordEvent* chord_at(const sequencer::Song& song, base::Tick tick) {
    for (const sequencer::ChordEvent& chord : song.chords)
        if (chord.start_tick <= tick && tick < chord_end(chord))
            return &chord;
    return nullptr;
}

const sequencer::Section* section_at(const sequencer::Song& song, base::Tick tick) {
    for (const sequencer::Section& section : song.sections)
        if (section.start_tick <= tick && tick < section.end_tick)
            return &section;
    return nullptr;
}

// Keeps a pointer to the song, so the song must outlive the lookup. Its chords and sections must
// not change afterwards either, since the order flags are not computed again.
SongLookup::SongLookup(const sequencer::Song& song) : song_(&song) {
    chords_ordered_ = true;
    for (std::size_t i = 1; i < song.chords.size(); ++i)
        if (chord_end(song.chords[i - 1]) > song.chords[i].start_tick)
            chords_ordered_ = false;
    sections_ordered_ = true;
    for (std::size_t i = 0; i < song.sections.size(); ++i) {
        // A section stores its own end tick, so an end before its start must also be ruled out;
        // otherwise the ends might not ascend and the search would be invalid.
        if (song.sections[i].end_tick < song.sections[i].start_tick ||
            (i > 0 && song.sections[i - 1].end_tick > song.sections[i].start_tick))
            sections_ordered_ = false;
    }
}

const sequencer::ChordEvent* SongLookup::chord_at(base::Tick tick) const {
    if (!chords_ordered_)
        return arranger::chord_at(*song_, tick);
    // Ends ascend with the starts, so the first chord ending after the tick is the only one
    // that can hold it.
    const auto& chords = song_->chords;
    auto it = std::upper_bound(
        chords.begin(), chords.end(), tick,
        [](base::Tick t, const sequencer::ChordEvent& c) { return t < chord_end(c); });
    return it != chords.end() && it->start_tick <= tick ? &*it : nullptr;
}

const sequencer::Section* SongLookup::section_at(base::Tick tick) const {
    if (!sections_ordered_)
        return arranger::section_at(*song_, tick);
    const auto& sections = song_->sections;
    auto it =
        std::upper_bound(sections.begin(), sections.end(), tick,
                         [](base::Tick t, const sequencer::Section& s) { return t < s.end_tick; });
    // The search looks at ends alone, so a tick in a gap finds the following section. The start
    // test turns that into null.
    return it != sections.end() && it->start_tick <= tick ? &*it : nullptr;
}

base::Tick song_bar_ticks(const sequencer::Song& song) {
    const auto& ts = song.time_signature;
    if (ts.denominator == 0)
        return 0;
    // Multiplying before dividing keeps the fraction: 6/8 at 480 ticks per quarter gives 480 * 6 *
    // 4 / 8 = 1440.
    return static_cast<base::Tick>(song.ticks_per_quarter) * ts.numerator * 4 / ts.denominator;
}

base::Tick uniform_feel_tick(const sequencer::Song& song, const StyleEngine& engine,
                             base::Tick tick) {
    if (!engine.groove_feel)
        return tick;
    const auto swung =
        rhythm::swing_tick(*engine.groove_feel, tick, song.ticks_per_quarter, song.time_signature);
    // A failed swing mapping leaves the tick where it was.
    return swung ? *swung : tick;
}

std::uint8_t velocity_from_float(float v) {
    const float r = std::round(v);
    // The negated comparison also catches NaN, which would otherwise reach the integer cast.
    if (!(r >= 1.0f))
        return 1;
    return static_cast<std::uint8_t>(std::min(r, 127.0f));
}

std::uint8_t velocity_from_double(double v) {
    const double r = std::round(v);
    if (!(r >= 1.0))
        return 1;
    return static_cast<std::uint8_t>(std::min(r, 127.0));
}

} // namespace arranger
