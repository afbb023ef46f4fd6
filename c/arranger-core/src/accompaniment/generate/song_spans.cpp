/*
 * Answers small questions about a song's timeline, such as which chord or section covers a tick
 * and how long a bar is, and converts computed velocities to the MIDI range. Spans include their
 * start and exclude their end, so a tick on a boundary belongs to the later span.
 */
#include "arranger/accompaniment/generate/song_spans.hpp"

#include <algorithm>
#include <cmath>

#include "rhythm/feel/groove.hpp"

namespace arranger {

base::Tick chord_end(const sequencer::ChordEvent& chord) {
    return base::saturating_add(chord.start_tick, chord.length_ticks);
}

// The first match in list order wins if chords overlap. The pointer refers into the song and is
// null in a gap.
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

base::Tick song_bar_ticks(const sequencer::Song& song) {
    const auto& ts = song.time_signature;
    if (ts.denominator == 0)
        return 0;
    // Multiplying before dividing keeps the result exact: 480 ticks in 6/8 give 480 * 6 * 4 / 8 =
    // 1440.
    return static_cast<base::Tick>(song.ticks_per_quarter) * ts.numerator * 4 / ts.denominator;
}

base::Tick uniform_feel_tick(const sequencer::Song& song, const StyleEngine& engine,
                             base::Tick tick) {
    if (!engine.groove_feel)
        return tick;
    const auto swung =
        rhythm::swing_tick(*engine.groove_feel, tick, song.ticks_per_quarter, song.time_signature);
    return swung ? *swung : tick;
}

std::uint8_t velocity_from_float(float v) {
    const float r = std::round(v);
    // The negated comparison also catches NaN, which must not reach the integer cast.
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
