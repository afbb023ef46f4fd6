/*
 * Reshapes the velocity, length and articulation of finished bass notes according to a touch mode:
 * locked to the kick drum, muted or connected. Both entry points feed the same loop and differ in
 * how they work out the time the hand needs before the next note, which they pass in as a
 * callback. Notes are changed in place, and their number, order, ticks and pitches stay the same.
 * The whole-plan entry validates the plan afterwards; the section entry does not.
 */
#include "arranger/band/bass_touch.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "arranger/band/validation/plan.hpp"
#include "arranger/generate/song_spans.hpp"

namespace arranger {

namespace {

std::uint8_t clamp_velocity(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 1, 127));
}

// Notes without a pitch and ghost notes, marked by step kind or by articulation, keep their
// written form in each mode.
bool shaped(const BassNote& note) {
    return note.pitch.has_value() && note.step_kind != BassStepKind::GhostNote &&
           note.articulation != BassArticulation::Ghost;
}

std::vector<base::Tick> kick_ticks(const std::vector<DrumHit>& drums) {
    std::vector<base::Tick> ticks;
    for (const DrumHit& hit : drums)
        if (hit.kit_piece == KitPiece::Kick)
            ticks.push_back(hit.tick);
    // The binary search in kick_lock needs the ticks in order.
    std::ranges::sort(ticks);
    return ticks;
}

void kick_lock(BassNote& note, const std::vector<base::Tick>& kicks, base::Tick window) {
    // Finds the first kick not earlier than the window. Kicks before it are too early and those
    // after it are further on, so testing this one is enough. With a window of 27, a note at 480
    // locks to a kick at 460.
    const auto k = std::ranges::lower_bound(kicks, base::saturating_sub(note.tick, window));
    const bool locked =
        k != kicks.end() && (*k > note.tick ? *k - note.tick : note.tick - *k) <= window;
    if (locked) {
        // The cap at 116 makes the highest result 127, and the floor of 13 in the other branch
        // makes the lowest 1.
        note.velocity = static_cast<std::uint8_t>(std::min<int>(note.velocity, 116) + 11);
        note.accent = true;
    } else {
        note.velocity = clamp_velocity(std::max<int>(note.velocity, 13) - 12);
        // Without the lower bound a one-tick note would become 0 ticks long, which plan validation
        // rejects.
        note.duration = std::max<base::Tick>(1, note.duration * 3 / 5);
    }
}

void mute(BassNote& note, base::Tick short_bound) {
    if (note.articulation != BassArticulation::Pick)
        note.articulation = BassArticulation::PalmMute;
    // Shortens to three fifths and then caps: at 480 ticks per quarter a duration of 480 becomes
    // 288 and is cut to 192. The cap must be at least 1 for the clamp to be valid.
    note.duration = std::clamp<base::Tick>(note.duration * 3 / 5, 1, short_bound);
    note.velocity = clamp_velocity(note.accent ? note.velocity + 4 : note.velocity - 8);
}

// The room a connected note may fill before the next attack: the inter-onset interval less the
// time the hand needs to shift to the next position.
using RoomOf = std::function<base::Tick(std::size_t index, base::Tick ioi)>;

void connect(const sequencer::Song& song, base::Tick section_start, std::vector<BassNote>& notes,
             std::size_t i, const RoomOf& room_of) {
    BassNote& note = notes[i];
    const BassNote& next = notes[i + 1];
    // Note ticks count from the section start while chords and sections use song ticks, so the
    // lookup shifts forward and the limit shifts back.
    const base::Tick absolute = base::saturating_add(section_start, note.tick);
    const sequencer::ChordEvent* chord = chord_at(song, absolute);
    const sequencer::Section* section = section_at(song, absolute);
    const base::Tick limit =
        base::saturating_sub(std::min(chord ? chord_end(*chord) : song.length_ticks,
                                      section ? section->end_tick : song.length_ticks),
                             section_start);
    // A note is not joined to one at the same tick, nor across the end of its chord or section. An
    // attack exactly on that end is still allowed.
    if (next.tick <= note.tick || next.tick > limit)
        return;
    const base::Tick ioi = next.tick - note.tick;
    const base::Tick gap =
        base::saturating_sub(next.tick, base::saturating_add(note.tick, note.duration));
    // A silence longer than a quarter note is treated as a rest and not filled.
    if (gap > song.ticks_per_quarter)
        return;
    const base::Tick room = room_of(i, ioi);
    if (note.articulation != BassArticulation::Pick && room >= ioi * 9 / 10)
        note.articulation = BassArticulation::Legato;
    // Lengthens but never shortens: with 480 ticks between attacks and no shift, the target is
    // 465, leaving a small gap before the next note. A written duration longer than that stays.
    note.duration = std::max(note.duration, std::min(room, ioi * 97 / 100));
    note.velocity = clamp_velocity(note.velocity + (note.accent ? 5 : 0) - 7);
}

void shape(const sequencer::Song& song, float tempo, base::Tick section_start,
           std::vector<BassNote>& notes, const std::vector<DrumHit>& drums, std::uint8_t mode,
           const RoomOf& room_of) {
    // This is 28 ms in ticks: at 480 ticks per quarter and 120 BPM it comes to 26.88, rounded to
    // 27.
    const base::Tick window = base::round_to_tick(static_cast<double>(song.ticks_per_quarter) *
                                                  static_cast<double>(tempo) * 0.028 / 60.0);
    const base::Tick short_bound = base::Tick{2} * song.ticks_per_quarter / 5;
    const std::vector<base::Tick> kicks =
        mode == bass_touch_kick_lock ? kick_ticks(drums) : std::vector<base::Tick>{};
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (!shaped(notes[i]))
            continue;
        switch (mode) {
        case bass_touch_kick_lock:
            kick_lock(notes[i], kicks, window);
            break;
        case bass_touch_muted:
            mute(notes[i], short_bound);
            break;
        case bass_touch_connected:
            // Connecting needs a pitched note to lead to, so the last note and one before a
            // pitchless note stay as written.
            if (i + 1 < notes.size() && notes[i + 1].pitch)
                connect(song, section_start, notes, i, room_of);
            break;
        default:
            break;
        }
    }
}

} // namespace

std::expected<void, AccompanimentError>
apply_plan_bass_touch(const sequencer::Song& song, float tempo, AccompanimentPlan& plan,
                      const BassReachabilityWitness* witness) {
    const std::uint8_t mode = plan.options.bass_hand;
    // A locked bass or no touch leaves the plan as it is, and validation is skipped too.
    if (plan.options.bass_locked || mode == bass_touch_none)
        return {};
    // Placements are matched to bass notes by index. Without a witness, or when leaving an open
    // string, the whole interval is available.
    const RoomOf room_of = [&](std::size_t i, base::Tick ioi) -> base::Tick {
        if (witness == nullptr)
            return ioi;
        const auto& positions = witness->fingering.placements;
        // A room of 0 keeps the written duration when the placements do not cover both notes; the
        // velocity change still applies.
        if (positions.size() < i + 2)
            return 0;
        const FretCandidate& from = positions[i].candidate;
        if (!from.fretted)
            return ioi;
        const int frets = std::abs(int{positions[i + 1].candidate.fret} - int{from.fret});
        // At 20 ms per fret, moving 3 frets at 120 BPM and 480 ticks per quarter takes 57.6 ticks,
        // rounded up to 58 so the hand has enough time.
        const base::Tick shift = base::ceil_to_tick(
            static_cast<double>(witness->hand.shift_ms_per_fret) * frets *
            static_cast<double>(tempo) * static_cast<double>(song.ticks_per_quarter) / 60000.0);
        return base::saturating_sub(ioi, shift);
    };
    shape(song, tempo, 0, plan.bass, plan.drums, mode, room_of);
    return validate_accompaniment_plan(plan);
}

// Note and drum ticks must share the section's own time base, because kicks are compared with
// notes directly.
void apply_section_bass_touch(const sequencer::Song& song, float tempo, base::Tick section_start,
                              std::vector<BassNote>& notes, const std::vector<DrumHit>& drums,
                              std::uint8_t mode, const SectionTransitionWitness& witness) {
    const RoomOf room_of = [&](std::size_t i, base::Tick ioi) -> base::Tick {
        if (i >= witness.keys.size())
            return ioi;
        // Keys run parallel to the notes. A note without a key or a recorded shift gets the whole
        // interval, and a shift longer than the interval leaves no room.
        const auto shift = witness.shifts.find({witness.source_id, witness.keys[i]});
        return shift == witness.shifts.end() ? ioi : base::saturating_sub(ioi, shift->second);
    };
    shape(song, tempo, section_start, notes, drums, mode, room_of);
}

} // namespace arranger
