#pragma once
// The bass part of a take as score notes: fingered on the fretboard when a hand can play the
// line as written (a string and fret per note, and early releases where the hand must move),
// held as its articulation sounds (ghost and palm-muted notes short), and given a recorded take
// per note that never repeats on consecutive notes of one register zone.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "arranger/band/plan.hpp"
#include "arranger/generate/catalog_reachability/played.hpp"
#include "player/parts/score.hpp"
#include "sequencer/model/song.hpp"

namespace player {

/// How one note of the arrangement's bass is fingered.
using BassNoteFingering = arranger::PlayedBassFingering;

/// The arrangement's bass fingered by arranger::finger_played_bass at `tempo` (BPM, the tempo
/// the part plays at), by the hand of the arrangement's bass family (a finger bass without a
/// timbre): one entry per bass note, or absent when the line cannot be fingered as written.
[[nodiscard]] std::optional<std::vector<std::optional<BassNoteFingering>>>
finger_bass_part(const sequencer::Song& song, const arranger::AccompanimentPlan& arrangement,
                 float tempo, bool refine);

inline constexpr std::size_t bass_zone_count = 10;

/// The last take of each register zone in the current section.
struct BassTakeMemory {
    std::array<std::uint8_t, bass_zone_count> zone_takes;
    BassTakeMemory() { clear(); }
    void clear() { zone_takes.fill(0xff); }
};

/// A take 0..=2 other than the last one of the pitch's zone (three semitones from MIDI 28);
/// above the tenth zone always 0 and nothing remembered.
[[nodiscard]] std::uint8_t choose_bass_take(BassTakeMemory& memory, std::uint8_t pitch, Tick tick,
                                            std::uint64_t seed) noexcept;

/// Appends the arrangement's sounding bass notes to the score's notes, fingered when `song` is
/// given and the line can be fingered, held and fingered at the score's tempo.
void build_bass_notes(const sequencer::Song* song, const arranger::AccompanimentPlan& arrangement,
                      bool refine, PreparedScore& score);

} // namespace player
