/*
 * Checks that a voicing is coherent and condenses it into the profile that the cost code works
 * from. Candidate building runs the check before profiling, since profiling itself rejects
 * nothing. Profiling gathers notes and fret extremes in one pass, then sorts the notes, asks for a
 * fingering and derives the shape cost.
 */
#include "fret/phrase/profile.hpp"

#include <algorithm>

#include "fret/chord_fingering.hpp"

namespace fret {

bool check_voicing_consistency(const FrettedVoicing& voicing) {
    for (std::size_t s = 0; s < 6; ++s) {
        const StringFret& sf = voicing.frets[s];
        const std::optional<std::uint8_t>& pitch = voicing.pitches[s];
        if (sf.kind == StringFretKind::Muted) {
            if (pitch)
                return false;
            continue;
        }
        // A sounding string needs a pitch of at most 127; one that is not fretted skips the fret
        // range test below.
        if (!pitch || *pitch > 127)
            return false;
        if (sf.is_fretted() && (sf.fret < 1 || sf.fret > 24))
            return false;
    }
    return true;
}

VoicingProfile profile_voicing(const FrettedVoicing& voicing, const ArrangementBudgets& budgets) {
    VoicingProfile p;
    p.voicing = voicing;
    std::uint8_t highest_fret = 0;
    for (std::size_t s = 0; s < 6; ++s) {
        const StringFret& sf = voicing.frets[s];
        if (sf.sounds() && voicing.pitches[s])
            p.notes.push_back({static_cast<std::uint8_t>(s), *voicing.pitches[s]});
        if (sf.is_fretted()) {
            // The first fretted string sets the minimum outright, so the field's starting value
            // plays no part.
            p.lowest_fret = p.has_fretted ? std::min(p.lowest_fret, sf.fret) : sf.fret;
            highest_fret = std::max(highest_fret, sf.fret);
            p.has_fretted = true;
            ++p.fretted_strings;
        }
    }
    // The common pitch list of a transition explanation drops repeats by looking at its last
    // entry, which needs this ascending pitch order.
    std::stable_sort(p.notes.begin(), p.notes.end(),
                     [](const ProfileNote& a, const ProfileNote& b) {
                         if (a.pitch != b.pitch)
                             return a.pitch < b.pitch;
                         return a.string < b.string;
                     });
    // Frets 3, 2 and 1 give a span of 2; open strings do not count.
    p.span = p.has_fretted ? static_cast<std::uint8_t>(highest_fret - p.lowest_fret) : 0;
    if (const auto fingering = assign_chord_fingers(voicing.frets, true)) {
        p.fingered = true;
        p.finger_count = static_cast<std::uint8_t>(fingering->highest_finger);
        p.barre = fingering->barre.has_value();
    }
    // With no fingering found, each fretted string counts as one finger and no barre is charged.
    const std::uint64_t fingers = p.fingered ? p.finger_count : p.fretted_strings;
    const std::uint64_t barre = (p.fingered && *p.barre) ? 1 : 0;
    p.shape_cost = std::uint64_t{budgets.span_weight} * p.span +
                   std::uint64_t{budgets.finger_count_weight} * fingers +
                   std::uint64_t{budgets.barre_weight} * barre;
    return p;
}

} // namespace fret
