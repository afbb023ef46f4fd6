/*
 * Compares two voicings in two ways. The alignment pairs their notes at least cost by dynamic
 * programming, where each note is matched, dropped or added and held strings restrict the pairing;
 * the comparison counts hand and pitch movement string by string. Held flags are worked out first
 * and passed to the alignment, which can return its whole table or just the final cell.
 */
#include "fret/phrase/alignment/matching.hpp"

#include <algorithm>
#include <cstdlib>

namespace fret {

// A string is held when it sounds in both voicings with the same pitch and the same fret entry, so
// an unchanged open string counts too.
HeldFlags held_string_flags(const FrettedVoicing& a, const FrettedVoicing& b) {
    HeldFlags held{};
    for (std::size_t s = 0; s < 6; ++s) {
        held[s] = a.frets[s].sounds() && b.frets[s].sounds() && a.pitches[s] &&
                  a.pitches[s] == b.pitches[s] && a.frets[s] == b.frets[s];
    }
    return held;
}

namespace {

// The alignment table filled row by row into `cells(i, c)`; a cell the held notes forbid is
// left unreachable. Only the row above is read, so two rows serve when only the end is wanted.
template <typename Cells>
void fill_alignment(const VoicingProfile& a, const VoicingProfile& b, const HeldFlags& held,
                    std::uint16_t voice_leading_weight, std::uint16_t unmatched_note_weight,
                    std::size_t source_notes, std::size_t target_notes, Cells&& cells) {
    // Entry i counts the held notes among the first i. Each note's string must be a valid index
    // into the flags.
    std::array<std::uint8_t, 7> held_a{};
    std::array<std::uint8_t, 7> held_b{};
    for (std::size_t i = 0; i < source_notes; ++i)
        held_a[i + 1] = static_cast<std::uint8_t>(held_a[i] + (held[a.notes[i].string] ? 1 : 0));
    for (std::size_t c = 0; c < target_notes; ++c)
        held_b[c + 1] = static_cast<std::uint8_t>(held_b[c] + (held[b.notes[c].string] ? 1 : 0));

    const std::uint64_t w0 = voice_leading_weight;
    const std::uint64_t w1 = unmatched_note_weight;
    for (std::size_t i = 0; i <= source_notes; ++i) {
        for (std::size_t c = 0; c <= target_notes; ++c) {
            if (i == 0 && c == 0) {
                cells(0, 0) = AlignmentCell{};
                cells(0, 0).cost = 0;
                continue;
            }
            AlignmentCell best;
            // Equal counts on both sides force the k-th held note of one voicing to match the k-th
            // of the other. Dropping a held note, or matching it to a free one, would leave the
            // counts unequal, for example 1 against 0.
            if (held_a[i] != held_b[c]) {
                // The write is needed even for a forbidden cell: with two rows, the slot still
                // holds a value from two rows up.
                cells(i, c) = best;
                continue;
            }
            // Match is tried first and the others must be strictly cheaper, so ties favour Match,
            // then Drop, then Add. With weights 1 and 2, pitches 60 and 64 match at cost 4, equal
            // to a drop plus an add; 60 and 65 would cost 5, so they stay unmatched at 4.
            if (i > 0 && c > 0 && cells(i - 1, c - 1).cost != unreachable_cost) {
                const AlignmentCell& from = cells(i - 1, c - 1);
                const int d = std::abs(int{a.notes[i - 1].pitch} - int{b.notes[c - 1].pitch});
                // Copying the predecessor carries its running totals along; only what this step
                // changes is then overwritten.
                best = from;
                best.cost = from.cost + w0 * static_cast<std::uint64_t>(d);
                best.distance = static_cast<std::uint16_t>(from.distance + d);
                best.step = AlignmentStep::Match;
            }
            if (i > 0 && cells(i - 1, c).cost != unreachable_cost) {
                const AlignmentCell& from = cells(i - 1, c);
                if (from.cost + w1 < best.cost) {
                    best = from;
                    best.cost = from.cost + w1;
                    best.dropped = static_cast<std::uint8_t>(from.dropped + 1);
                    best.step = AlignmentStep::Drop;
                }
            }
            if (c > 0 && cells(i, c - 1).cost != unreachable_cost) {
                const AlignmentCell& from = cells(i, c - 1);
                if (from.cost + w1 < best.cost) {
                    best = from;
                    best.cost = from.cost + w1;
                    best.added = static_cast<std::uint8_t>(from.added + 1);
                    best.step = AlignmentStep::Add;
                }
            }
            cells(i, c) = best;
        }
    }
}

// Profiles hold at most six notes; anything beyond cannot come from a consistent voicing.
std::size_t aligned_notes(const VoicingProfile& p) {
    // The tables have seven rows and columns, one for the empty prefix, so a longer list would
    // index past them.
    return std::min<std::size_t>(p.notes.size(), 6);
}

} // namespace

// Keeps every cell, so the chosen steps can be followed back from the cell at source_notes,
// target_notes.
NoteAlignment align_voicing_notes(const VoicingProfile& a, const VoicingProfile& b,
                                  const HeldFlags& held, std::uint16_t voice_leading_weight,
                                  std::uint16_t unmatched_note_weight) {
    NoteAlignment t;
    t.source_notes = aligned_notes(a);
    t.target_notes = aligned_notes(b);
    fill_alignment(a, b, held, voice_leading_weight, unmatched_note_weight, t.source_notes,
                   t.target_notes,
                   [&t](std::size_t i, std::size_t c) -> AlignmentCell& { return t.cells[i][c]; });
    return t;
}

// Gives the same end cell as the full table without storing it, for callers that need only the
// totals.
AlignmentCell final_alignment_cell(const VoicingProfile& a, const VoicingProfile& b,
                                   const HeldFlags& held, std::uint16_t voice_leading_weight,
                                   std::uint16_t unmatched_note_weight) {
    const std::size_t source_notes = aligned_notes(a);
    const std::size_t target_notes = aligned_notes(b);
    std::array<std::array<AlignmentCell, 7>, 2> rows;
    fill_alignment(
        a, b, held, voice_leading_weight, unmatched_note_weight, source_notes, target_notes,
        [&rows](std::size_t i, std::size_t c) -> AlignmentCell& { return rows[i & 1][c]; });
    // Row parity picks the last row filled: four source notes end in row 0, three in row 1.
    return rows[source_notes & 1][target_notes];
}

// Motions are signed from a to b, so a positive value means upward. The bass and top are read from
// the ends of the note lists, which must therefore run from low to high.
VoicingComparison compare_voicings(const VoicingProfile& a, const VoicingProfile& b) {
    VoicingComparison r;
    if (!a.notes.empty() && !b.notes.empty()) {
        r.bass_motion =
            static_cast<std::int16_t>(int{b.notes.front().pitch} - int{a.notes.front().pitch});
        r.top_motion =
            static_cast<std::int16_t>(int{b.notes.back().pitch} - int{a.notes.back().pitch});
    }
    if (a.has_fretted && b.has_fretted)
        r.position_shift = static_cast<std::int16_t>(int{b.lowest_fret} - int{a.lowest_fret});
    for (std::size_t s = 0; s < 6; ++s) {
        const StringFret& fa = a.voicing.frets[s];
        const StringFret& fb = b.voicing.frets[s];
        // Held here means the same fret stopped in both, unlike the flags above, which also accept
        // open strings. Moving from fret 3 to 5 on one string adds 2 to the fret motion and counts
        // as one lifted and one placed finger.
        bool held = false;
        if (fa.is_fretted() && fb.is_fretted()) {
            r.fret_motion =
                static_cast<std::uint16_t>(r.fret_motion + std::abs(int{fa.fret} - int{fb.fret}));
            held = fa.fret == fb.fret;
            if (held)
                ++r.held_fingers;
        }
        if (fa.is_fretted() && !held)
            ++r.lifted_fingers;
        if (fb.is_fretted() && !held)
            ++r.placed_fingers;
        // The pitch test also catches equal shapes that sound differently, as under two tunings.
        const bool changed = fa.kind != fb.kind || (fa.is_fretted() && fa.fret != fb.fret) ||
                             a.voicing.pitches[s] != b.voicing.pitches[s];
        if (changed)
            ++r.changed_strings;
    }
    return r;
}

} // namespace fret
