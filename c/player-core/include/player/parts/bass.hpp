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
#include "arranger/generate/catalog_reachability/admission.hpp"
#include "player/parts/score.hpp"
#include "sequencer/model/song.hpp"

namespace player {

/// How one note of the arrangement's bass is fingered.
struct BassNoteFingering {
    std::optional<Tick> release; // where the note lets go early, if it does
    arranger::FretCandidate candidate;
};

/// One entry per bass note of the arrangement (absent for a note left unfingered), or absent as
/// a whole when the line cannot be fingered exactly as written at `tempo` (BPM, the tempo the
/// part plays at). The hand is the band's own (catalog_bass_hand_settings), without octave
/// substitution. Needs the song; with `refine` a synth bass is fingered like a finger bass, a
/// leap into a new song section may exceed the hand's leap limit, and a second attempt may
/// release notes early.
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
