#include "arranger/generate/catalog_reachability/played.hpp"

#include <algorithm>
#include <cstdlib>
#include <variant>

namespace arranger {

namespace {

// The longest early release the settling may ask for: the half-length gate bounds every cut.
constexpr std::uint16_t settling_release_ms = 1000;
constexpr std::uint8_t settling_gate_percent = 50;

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

// The hand that plays the line as written, or absent when no hand does.
std::optional<BassHandOptions> played_hand(const sequencer::Song& song, BassInstrumentFamily family,
                                           const std::vector<BassNote>& notes, bool refine) {
    if (refine && family == BassInstrumentFamily::Synth)
        family = BassInstrumentFamily::Finger;
    const auto model = select_bass_hand_model(family, notes, catalog_bass_hand_settings());
    if (!model || !*model)
        return std::nullopt;
    BassHandOptions hand = **model;
    if (refine && notes.size() >= 2) {
        const auto limit = section_leap_limit(song, notes, hand.leap_semitones);
        if (!limit)
            return std::nullopt;
        hand.leap_semitones = *limit;
    }
    // The written pitches are played: no note moves to another octave.
    hand.octave_substitution = false;
    return hand;
}

// The solver's answer, accepted only when it describes the line's own notes: every note kept
// at its pitch, and the durations it shortened given back by its release list.
std::optional<std::vector<std::optional<PlayedBassFingering>>>
accept_fingering(const BassFingering& fingering, std::vector<BassNote> copy,
                 const std::vector<BassNote>& notes) {
    if (copy.size() != notes.size())
        return std::nullopt;
    std::vector<std::optional<base::Tick>> releases(copy.size());
    for (const ShortenedEvent& cut : fingering.shortened_events) {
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
    std::vector<std::optional<PlayedBassFingering>> fingered(copy.size());
    for (const BassPlacement& placement : fingering.placements) {
        if (placement.event_index != placement.note_index || placement.note_index >= copy.size())
            return std::nullopt;
        const BassNote& note = copy[placement.note_index];
        if (placement.tick != note.tick || !note.pitch || placement.candidate.midi != *note.pitch)
            return std::nullopt;
        fingered[placement.note_index] =
            PlayedBassFingering{releases[placement.note_index], placement.candidate};
    }
    return fingered;
}

} // namespace

std::optional<std::vector<std::optional<PlayedBassFingering>>>
finger_played_bass(const sequencer::Song& song, float tempo, BassInstrumentFamily family,
                   const std::vector<BassNote>& notes, bool refine) {
    const auto hand = played_hand(song, family, notes, refine);
    if (!hand)
        return std::nullopt;
    std::vector<BassNote> copy = notes;
    const auto exact = solve_bass_fingering(*hand, song, tempo, copy, PhraseRelease{}, tempo);
    if (exact && copy == notes)
        return accept_fingering(*exact, std::move(copy), notes);
    if (!refine)
        return std::nullopt;
    const BassHandSettings settings = catalog_bass_hand_settings();
    copy = notes;
    const auto released =
        solve_bass_fingering_with_release(*hand, song, tempo, copy, settings.phrase_release_ms,
                                          settings.retained_gate_percent, tempo);
    if (!released)
        return std::nullopt;
    return accept_fingering(*released, std::move(copy), notes);
}

void settle_played_bass(const sequencer::Song& song, float tempo, BassInstrumentFamily family,
                        std::vector<BassNote>& notes) {
    // Every round either ends or takes a note out, so the line settles within its length.
    for (std::size_t round = 0; round <= notes.size(); ++round) {
        if (finger_played_bass(song, tempo, family, notes, true))
            return;
        const auto hand = played_hand(song, family, notes, true);
        if (!hand)
            return;
        // The exact attempt plays the settled line without the written-contour rules, so the
        // settling leaves them out too.
        std::vector<BassNote> settled = notes;
        const auto released =
            solve_bass_fingering(*hand, song, tempo, settled,
                                 {settling_release_ms, settling_gate_percent, false}, tempo);
        if (released) {
            notes = std::move(settled);
            continue;
        }
        const auto* unreachable =
            std::get_if<FretboardError::RequiredNoteUnreachable>(&released.error().value);
        if (unreachable == nullptr || unreachable->index >= notes.size())
            return;
        notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(unreachable->index));
    }
}

} // namespace arranger
