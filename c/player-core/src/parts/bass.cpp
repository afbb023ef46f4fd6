#include "player/parts/bass.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/draw.hpp"
#include "player/parts/region.hpp"

namespace player {

namespace {

using arranger::BassArticulation;
using arranger::BassHandOptions;
using arranger::BassInstrumentFamily;
using arranger::BassNote;

constexpr std::uint8_t ghost_velocity_ceiling = 46;
constexpr double ghost_hold_ms = 35.0;
constexpr double palm_mute_hold_ms = 180.0;
constexpr std::uint8_t lowest_zone_pitch = 28;

BassInstrumentFamily family_of(const arranger::AccompanimentPlan& arrangement, bool refine) {
    std::optional<BassInstrumentFamily> family;
    if (arrangement.timbre)
        family = arranger::bass_instrument_family_from_code(arrangement.timbre->bass.family);
    if (!family || (refine && *family == BassInstrumentFamily::Synth))
        return BassInstrumentFamily::Finger;
    return *family;
}

// With `refine`, a leap beyond the hand's limit is allowed where the later note opens a new
// song section (the player has the section change to move); the limit handed to the solver
// becomes the largest such leap. Absent when some pair cannot be fingered at all.
std::optional<std::uint8_t> section_leap_limit(const sequencer::Song& song,
                                               const std::vector<BassNote>& notes,
                                               std::uint8_t limit) {
    std::uint8_t raised = limit;
    for (std::size_t i = 1; i < notes.size(); ++i) {
        const BassNote& earlier = notes[i - 1];
        const BassNote& later = notes[i];
        if (!earlier.pitch || !later.pitch)
            return std::nullopt;
        const int leap = std::abs(int{*earlier.pitch} - int{*later.pitch});
        if (leap <= limit)
            continue;
        const auto section = std::ranges::find_if(song.sections, [&](const sequencer::Section& s) {
            return later.tick >= s.start_tick && later.tick < s.end_tick;
        });
        if (section == song.sections.end() || section->start_tick <= earlier.tick)
            return std::nullopt;
        raised = std::max(raised, static_cast<std::uint8_t>(leap));
    }
    return raised;
}

// The solver's answer, accepted only when it describes the arrangement's own notes: every note
// kept at its pitch, and the durations it shortened given back by its release list.
std::optional<std::vector<std::optional<BassNoteFingering>>>
accept_fingering(const arranger::BassFingering& fingering, std::vector<BassNote> copy,
                 const std::vector<BassNote>& notes) {
    if (copy.size() != notes.size())
        return std::nullopt;
    std::vector<std::optional<Tick>> releases(copy.size());
    for (const arranger::ShortenedEvent& cut : fingering.shortened_events) {
        if (cut.event_index >= copy.size())
            return std::nullopt;
        BassNote& note = copy[cut.event_index];
        releases[cut.event_index] = base::saturating_add(note.tick, note.duration);
        const auto restored = base::checked_add(note.duration, cut.ticks);
        if (!restored)
            return std::nullopt;
        note.duration = *restored;
    }
    if (copy != notes)
        return std::nullopt;
    std::vector<std::optional<BassNoteFingering>> fingered(copy.size());
    for (const arranger::BassPlacement& placement : fingering.placements) {
        if (placement.event_index != placement.note_index || placement.note_index >= copy.size())
            return std::nullopt;
        const BassNote& note = copy[placement.note_index];
        if (placement.tick != note.tick || !note.pitch || placement.candidate.midi != *note.pitch)
            return std::nullopt;
        fingered[placement.note_index] =
            BassNoteFingering{releases[placement.note_index], placement.candidate};
    }
    return fingered;
}

// max(round(ms × ticks per quarter × tempo / 60000), 1), saturating.
Tick hold_ticks(double ms, std::uint16_t ticks_per_quarter, float tempo) {
    const double ticks =
        ms * static_cast<double>(ticks_per_quarter) * static_cast<double>(tempo) / 60000.0;
    return std::max<Tick>(base::round_to_tick(ticks), 1);
}

} // namespace

std::optional<std::vector<std::optional<BassNoteFingering>>>
finger_bass_part(const sequencer::Song& song, const arranger::AccompanimentPlan& arrangement,
                 float tempo, bool refine) {
    const std::vector<BassNote>& notes = arrangement.bass;
    const arranger::BassHandSettings settings = arranger::catalog_bass_hand_settings();
    const auto model =
        arranger::select_bass_hand_model(family_of(arrangement, refine), notes, settings);
    if (!model || !*model)
        return std::nullopt;
    BassHandOptions hand = **model;
    if (refine && notes.size() >= 2) {
        const auto limit = section_leap_limit(song, notes, hand.leap_semitones);
        if (!limit)
            return std::nullopt;
        hand.leap_semitones = *limit;
    }
    // The take plays the written pitches: no note moves to another octave.
    hand.octave_substitution = false;

    std::vector<BassNote> copy = notes;
    const auto exact =
        arranger::solve_bass_fingering(hand, song, copy, arranger::PhraseRelease{}, tempo);
    if (exact && copy == notes)
        return accept_fingering(*exact, std::move(copy), notes);
    if (!refine)
        return std::nullopt;
    copy = notes;
    const auto released = arranger::solve_bass_fingering_with_release(
        hand, song, copy, settings.phrase_release_ms, settings.retained_gate_percent, tempo);
    if (!released)
        return std::nullopt;
    return accept_fingering(*released, std::move(copy), notes);
}

std::uint8_t choose_bass_take(BassTakeMemory& memory, std::uint8_t pitch, Tick tick,
                              std::uint64_t seed) noexcept {
    const std::size_t zone =
        pitch >= lowest_zone_pitch ? (pitch - lowest_zone_pitch) / 3u : std::size_t{0};
    if (zone >= bass_zone_count)
        return 0;
    std::array<std::uint8_t, 3> candidates{};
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
            held = std::min(held, ghost_hold);
        } else if (note.articulation == BassArticulation::PalmMute) {
            held = std::min(held, palm_mute_hold);
        }
        out.end = base::saturating_add(note.tick, held);
        if (fingering && (*fingering)[i]) {
            const BassNoteFingering& fingered = *(*fingering)[i];
            out.release = fingered.release;
            out.fret = fingered.candidate.fret;
            out.lane = static_cast<std::uint8_t>(fingered.candidate.string - 1);
        }
        if (cursor.move_to(note.tick))
            memory.clear();
        out.take = choose_bass_take(memory, out.pitch, note.tick, cursor.seeds().first);
        score.notes.push_back(out);
    }
}

} // namespace player
