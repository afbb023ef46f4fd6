/*
 * Gives each fretted string of a six-string shape a finger from 1 to 4, or reports that four
 * fingers do not suffice. The fretted strings are sorted by fret, an optional barre at the lowest
 * fret takes finger 1, and the remaining strings take the next fingers in sorted order. The barre
 * search depends on that order, so sorting has to come first. The result is finally reordered by
 * string number, highest first.
 */
#include "fret/chord_fingering.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace fret {

namespace {

struct Stopped {
    std::uint8_t string = 0;
    std::uint8_t fret = 0;
};

// Array index 0 is string 6 and index 5 is string 1; `index_of_string` is the inverse.
constexpr std::uint8_t string_number(std::size_t index) {
    return static_cast<std::uint8_t>(6 - index);
}

constexpr std::size_t index_of_string(std::uint8_t number) {
    return static_cast<std::size_t>(6 - number);
}

// The widest admissible span of strings fretted at the lowest fret d, the first found on a
// tie. Two strings close together are better stopped by two fingers; a barre cannot hold
// down a string that must ring open inside its span.
std::optional<Barre> find_barre(const StringFrets& frets, const std::vector<Stopped>& sorted) {
    // The caller must pass a non-empty list, whose front then holds the lowest fret.
    const std::uint8_t d = sorted.front().fret;
    std::vector<std::uint8_t> at_d; // string numbers, descending (the sort order at one fret)
    for (const Stopped& s : sorted) {
        if (s.fret == d)
            at_d.push_back(s.string);
    }
    std::optional<Barre> best;
    for (std::size_t e = 0; e < at_d.size(); ++e) {
        for (std::size_t f = e + 1; f < at_d.size(); ++f) {
            const std::uint8_t high = at_d[e];
            const std::uint8_t low = at_d[f];
            std::size_t k = 0;
            bool open_inside = false;
            for (std::uint8_t n = low; n <= high; ++n) {
                const StringFret& sf = frets[index_of_string(n)];
                if (sf.is_fretted() && sf.fret == d)
                    ++k;
                if (sf.kind == StringFretKind::Open)
                    open_inside = true;
            }
            const int width = high - low;
            // Strings 5 and 2 alone at the fret (k = 2, width 3) are rejected, while 6 and 1 alone
            // (width 5) pass. Muted strings and higher frets inside the span do not block a barre.
            if ((k == 2 && width <= 3) || open_inside)
                continue;
            if (!best || width > best->high_string - best->low_string)
                best = Barre{.fret = d, .high_string = high, .low_string = low, .finger = 1};
        }
    }
    return best;
}

} // namespace

std::optional<ChordFingering> assign_chord_fingers(const StringFrets& frets, bool barre_allowed) {
    std::vector<Stopped> sorted;
    for (std::size_t i = 0; i < frets.size(); ++i) {
        if (frets[i].is_fretted())
            sorted.push_back({string_number(i), frets[i].fret});
    }
    ChordFingering result;
    // A shape with nothing fretted succeeds with no assignments, unlike the `nullopt` for too many
    // fingers.
    if (sorted.empty())
        return result;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Stopped& a, const Stopped& b) {
        if (a.fret != b.fret)
            return a.fret < b.fret;
        return a.string > b.string;
    });

    if (barre_allowed && sorted.size() >= 2)
        result.barre = find_barre(frets, sorted);

    std::size_t covered = 0;
    // Indexed by position in `sorted`, not by string.
    std::array<bool, 6> in_barre{};
    if (result.barre) {
        const Barre& b = *result.barre;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            const Stopped& s = sorted[i];
            if (s.fret == b.fret && s.string >= b.low_string && s.string <= b.high_string) {
                result.assignments.push_back({s.string, s.fret, 1});
                in_barre[i] = true;
                ++covered;
            }
        }
    }
    // Counts assignments, not fingers: frets 1-3-3-2-1-1 give a barre covering three strings, so
    // capacity is 6 and fingers 2, 3 and 4 take the rest.
    const std::size_t capacity = result.barre ? covered + 3 : 4;
    std::uint8_t next_finger = result.barre ? 2 : 1;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (in_barre[i])
            continue;
        if (result.assignments.size() >= capacity)
            return std::nullopt;
        result.assignments.push_back({sorted[i].string, sorted[i].fret, next_finger});
        ++next_finger;
    }
    std::stable_sort(
        result.assignments.begin(), result.assignments.end(),
        [](const FingerAssignment& a, const FingerAssignment& b) { return a.string > b.string; });
    for (const FingerAssignment& a : result.assignments)
        result.highest_finger = std::max<std::uint64_t>(result.highest_finger, a.finger);
    return result;
}

} // namespace fret
