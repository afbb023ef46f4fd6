/*
 * Turns the bass line of an arrangement into score notes, each with a start, an end, a velocity
 * and a take, plus a fret and lane where a fingering exists. build_bass_notes first asks for a
 * fingering of the whole part, then walks the line once, shortening ghost and palm-muted notes.
 * The section cursor and the take memory advance together in that loop: entering a section clears
 * the memory, and each take depends on the one before it, so the order of the notes matters.
 */
#include "player/parts/bass.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/draw.hpp"
#include "player/parts/region.hpp"

namespace player {

namespace {

using arranger::BassArticulation;
using arranger::BassInstrumentFamily;
using arranger::BassNote;

constexpr std::uint8_t ghost_velocity_ceiling = 46;
constexpr double ghost_hold_ms = 35.0;
constexpr double palm_mute_hold_ms = 180.0;
constexpr std::uint8_t lowest_zone_pitch = 28;

// The arrangement's own bass voice; a plan without a timbre is played by a finger bass.
BassInstrumentFamily family_of(const arranger::AccompanimentPlan& arrangement) {
    std::optional<BassInstrumentFamily> family;
    if (arrangement.timbre)
        family = arranger::bass_instrument_family_from_code(arrangement.timbre->bass.family);
    return family.value_or(BassInstrumentFamily::Finger);
}

// max(round(ms × ticks per quarter × tempo / 60000), 1), saturating.
Tick hold_ticks(double ms, std::uint16_t ticks_per_quarter, float tempo) {
    const double ticks =
        ms * static_cast<double>(ticks_per_quarter) * static_cast<double>(tempo) / 60000.0;
    // At 480 ticks per quarter and tempo 120, 35 ms is 33.6 ticks and becomes 34.
    return std::max<Tick>(base::round_to_tick(ticks), 1);
}

} // namespace

std::optional<std::vector<std::optional<BassNoteFingering>>>
finger_bass_part(const sequencer::Song& song, const arranger::AccompanimentPlan& arrangement,
                 float tempo, bool refine) {
    return arranger::finger_played_bass(song, tempo, family_of(arrangement), arrangement.bass,
                                        refine);
}

std::uint8_t choose_bass_take(BassTakeMemory& memory, std::uint8_t pitch, Tick tick,
                              std::uint64_t seed) noexcept {
    // A zone spans three semitones, so pitch 33 falls in zone (33 - 28) / 3 = 1. Pitches below 28
    // share zone 0, which keeps the subtraction from going negative.
    const std::size_t zone =
        pitch >= lowest_zone_pitch ? (pitch - lowest_zone_pitch) / 3u : std::size_t{0};
    if (zone >= bass_zone_count)
        return 0;
    std::array<std::uint8_t, 3> candidates{};
    // Only the zone's last take is left out, so n is 2 or 3 and the draw always has something to
    // choose from.
    std::uint64_t n = 0;
    for (std::uint8_t take = 0; take < 3; ++take)
        if (take != memory.zone_takes[zone])
            candidates[n++] = take;
    const std::uint8_t take =
        candidates[base::draw_choice(seed, tick, base::salt("BASS", zone), n)];
    memory.zone_takes[zone] = take;
    return take;
}

void build_bass_notes(const sequencer::Song* song, const arranger::AccompanimentPlan& arrangement,
                      bool refine, PreparedScore& score) {
    std::optional<std::vector<std::optional<BassNoteFingering>>> fingering;
    // One tempo for the whole part: the fretting hand and the held notes keep the time the
    // score plays at.
    if (song)
        fingering = finger_bass_part(*song, arrangement, score.tempo, refine);
    const Tick ghost_hold = hold_ticks(ghost_hold_ms, arrangement.ticks_per_quarter, score.tempo);
    const Tick palm_mute_hold =
        hold_ticks(palm_mute_hold_ms, arrangement.ticks_per_quarter, score.tempo);

    SectionCursor cursor(arrangement);
    BassTakeMemory memory;
    // The index also counts the notes skipped below, because the fingering is looked up by
    // position in arrangement.bass.
    for (std::size_t i = 0; i < arrangement.bass.size(); ++i) {
        const BassNote& note = arrangement.bass[i];
        if (!note.pitch || note.velocity == 0)
            continue;
        ScoreNote out;
        out.start = note.tick;
        out.pitch = *note.pitch;
        out.velocity = note.velocity;
        Tick held = note.duration;
        if (note.articulation == BassArticulation::Ghost) {
            out.velocity = std::min(note.velocity, ghost_velocity_ceiling);
            // The hold is a ceiling: a note written shorter than it keeps its own length.
            held = std::min(held, ghost_hold);
        } else if (note.articulation == BassArticulation::PalmMute) {
            held = std::min(held, palm_mute_hold);
        }
        out.end = base::saturating_add(note.tick, held);
        if (fingering && (*fingering)[i]) {
            const BassNoteFingering& fingered = *(*fingering)[i];
            out.release = fingered.release;
            out.fret = fingered.candidate.fret;
            // Strings count from 1 and lanes from 0, so string 1 becomes lane 0.
            out.lane = static_cast<std::uint8_t>(fingered.candidate.string - 1);
        }
        // This must come before the draw, which reads both the cursor's seeds and the memory.
        if (cursor.move_to(note.tick))
            memory.clear();
        out.take = choose_bass_take(memory, out.pitch, note.tick, cursor.seeds().first);
        score.notes.push_back(out);
    }
}

} // namespace player
