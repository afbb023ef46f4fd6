/*
 * Prices the move from one voicing to the next, in a short form for the edge tables and a full
 * form for the finished plan. Both end in price_transition, which weighs the last alignment cell
 * and the voicing comparison. For the plan to agree with the search, both alignment functions have
 * to arrive at the same last cell for the same input.
 */
#include "fret/phrase/transition/explanation.hpp"

#include <algorithm>
#include <cstdlib>

namespace fret {

namespace {

// A missing motion costs nothing. Widening to int first lets -32768 become 32768 without overflow.
std::uint64_t magnitude(const std::optional<std::int16_t>& v) {
    return v ? static_cast<std::uint64_t>(std::abs(int{*v})) : 0;
}

} // namespace

TransitionCost price_transition(const AlignmentCell& final_cell,
                                const VoicingComparison& comparison,
                                const ArrangementBudgets& budgets) {
    using W = std::uint64_t;
    TransitionCost c;
    c.voice_leading = W{budgets.voice_leading_weight} * final_cell.distance;
    // Two added notes and one dropped note cost three times the weight.
    c.unmatched_notes =
        W{budgets.unmatched_note_weight} * (W{final_cell.added} + W{final_cell.dropped});
    c.bass_motion = W{budgets.bass_motion_weight} * magnitude(comparison.bass_motion);
    c.top_motion = W{budgets.top_motion_weight} * magnitude(comparison.top_motion);
    c.position_shift = W{budgets.position_shift_weight} * magnitude(comparison.position_shift);
    c.fret_motion = W{budgets.fret_motion_weight} * comparison.fret_motion;
    c.finger_changes = W{budgets.finger_change_weight} *
                       (W{comparison.lifted_fingers} + W{comparison.placed_fingers});
    c.string_changes = W{budgets.string_change_weight} * comparison.changed_strings;
    return c;
}

std::uint64_t transition_cost(const VoicingProfile& a, const VoicingProfile& b,
                              const ArrangementBudgets& budgets) {
    const HeldFlags held = held_string_flags(a.voicing, b.voicing);
    // The search needs a number alone, so the pairing of notes is not traced here.
    const AlignmentCell last = final_alignment_cell(a, b, held, budgets.voice_leading_weight,
                                                    budgets.unmatched_note_weight);
    return price_transition(last, compare_voicings(a, b), budgets).total();
}

TransitionExplanation match_voicing_alignment(const VoicingProfile& a, const VoicingProfile& b,
                                              const ArrangementBudgets& budgets) {
    const HeldFlags held = held_string_flags(a.voicing, b.voicing);
    const NoteAlignment alignment = align_voicing_notes(a, b, held, budgets.voice_leading_weight,
                                                        budgets.unmatched_note_weight);
    const VoicingComparison comparison = compare_voicings(a, b);

    TransitionExplanation e;
    for (std::size_t s = 0; s < held.size(); ++s) {
        if (held[s])
            e.held_strings.push_back(static_cast<std::uint8_t>(s));
    }
    for (const ProfileNote& na : a.notes) {
        const bool shared = std::any_of(b.notes.begin(), b.notes.end(), [&](const ProfileNote& nb) {
            return nb.pitch == na.pitch;
        });
        // Notes are sorted by pitch, so comparing with the last entry drops repeats: 60, 60, 64
        // against 60, 67 gives 60 once.
        if (shared && (e.common_pitches.empty() || e.common_pitches.back() != na.pitch))
            e.common_pitches.push_back(na.pitch);
    }
    std::size_t i = alignment.source_notes;
    std::size_t c = alignment.target_notes;
    while (i > 0 || c > 0) {
        // The cell at i, c covers the first i source and c target notes, so its step concerns
        // notes i - 1 and c - 1.
        const AlignmentCell& cell = alignment.cells[i][c];
        AlignedPair pair;
        if (cell.step == AlignmentStep::Match) {
            pair.from = a.notes[i - 1];
            pair.to = b.notes[c - 1];
            // Signed, target minus source: 64 to 60 gives -4.
            pair.motion = static_cast<std::int16_t>(int{pair.to->pitch} - int{pair.from->pitch});
            --i;
            --c;
        } else if (cell.step == AlignmentStep::Drop) {
            // A dropped note has no target and an added one no source, so motion is not filled in
            // for either.
            pair.from = a.notes[i - 1];
            --i;
        } else if (cell.step == AlignmentStep::Add) {
            pair.to = b.notes[c - 1];
            --c;
        } else {
            break; // the final cell is always reachable; this only guards the walk
        }
        e.pairs.push_back(pair);
    }
    // The walk ran from the highest notes down, so the pairs are turned to ascending order.
    std::reverse(e.pairs.begin(), e.pairs.end());

    e.bass_motion = comparison.bass_motion;
    e.top_motion = comparison.top_motion;
    e.position_shift = comparison.position_shift;
    e.fret_motion = comparison.fret_motion;
    e.held_fingers = comparison.held_fingers;
    e.lifted_fingers = comparison.lifted_fingers;
    e.placed_fingers = comparison.placed_fingers;
    e.changed_strings = comparison.changed_strings;
    const AlignmentCell& last = alignment.final_cell();
    e.distance = last.distance;
    e.added_notes = last.added;
    e.dropped_notes = last.dropped;
    e.cost = price_transition(last, comparison, budgets);
    return e;
}

} // namespace fret
