/*
 * Checks how assign_chord_fingers spreads fingers 1 to 4 over a six-string shape, with and without
 * barres. Shapes are parsed from text by the shared fixture, then the result is compared on three
 * points: the assignments, the highest finger used and the barre. Shapes that need more than four
 * fingers must give no result at all.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fret/chord_fingering.hpp"
#include "fret_fixtures.hpp"

namespace {

using fret::Barre;
using fret::FingerAssignment;
using fret_test::shape;

TEST(ChordFingering, ShapesFromTheGuitaristsView) {
    // An assignment reads {string, fret, finger} and a barre {fret, from string, to string,
    // finger}, with string 6 the lowest. Barre{2, 4, 2, 1} is finger 1 at fret 2 across strings 4
    // to 2.
    const struct {
        const char* name;
        std::string shape;
        bool barre_allowed;
        std::optional<std::vector<FingerAssignment>> assignments; // nullopt: no assignment
        std::uint64_t highest_finger;
        std::optional<Barre> barre;
    } cases[] = {
        {"open C", "x 3 2 0 1 0", true, {{{5, 3, 3}, {4, 2, 2}, {2, 1, 1}}}, 3, std::nullopt},
        {"F barre",
         "1 3 3 2 1 1",
         true,
         {{{6, 1, 1}, {5, 3, 3}, {4, 3, 4}, {3, 2, 2}, {2, 1, 1}, {1, 1, 1}}},
         4,
         Barre{1, 6, 1, 1}},
        {"F without barres", "1 3 3 2 1 1", false, std::nullopt, 0, std::nullopt},
        {"open A with a barre",
         "x 0 2 2 2 0",
         true,
         {{{4, 2, 1}, {3, 2, 1}, {2, 2, 1}}},
         1,
         Barre{2, 4, 2, 1}},
        {"open A without",
         "x 0 2 2 2 0",
         false,
         {{{4, 2, 1}, {3, 2, 2}, {2, 2, 3}}},
         3,
         std::nullopt},
        {"open string inside the wider span",
         "2 0 2 2 2 0",
         true,
         {{{6, 2, 2}, {4, 2, 1}, {3, 2, 1}, {2, 2, 1}}},
         2,
         Barre{2, 4, 2, 1}},
        {"two strings five apart",
         "3 x x x x 3",
         true,
         {{{6, 3, 1}, {1, 3, 1}}},
         1,
         Barre{3, 6, 1, 1}},
        {"two strings close together",
         "x x 5 x 5 x",
         true,
         {{{4, 5, 1}, {2, 5, 2}}},
         2,
         std::nullopt},
        {"five frets, no barre possible", "1 2 3 4 5 x", true, std::nullopt, 0, std::nullopt},
        {"single fretted string", "x x x x 7 x", true, {{{2, 7, 1}}}, 1, std::nullopt},
        {"nothing fretted", "x 0 0 x 0 0", true, {{}}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = fret::assign_chord_fingers(shape(c.shape), c.barre_allowed);
        ASSERT_EQ(got.has_value(), c.assignments.has_value());
        // Both sides are empty here, so the finger and barre columns of a nullopt row are not
        // compared.
        if (!got)
            continue;
        EXPECT_EQ(got->assignments, *c.assignments);
        EXPECT_EQ(got->highest_finger, c.highest_finger);
        EXPECT_EQ(got->barre, c.barre);
    }
}

TEST(ChordFingering, BarreCountsOnlyItsOwnFretAndTheFourthFingerIsTheLast) {
    // A barre of k strings leaves fingers 2..4 for the rest: k + 3 assignments at most.
    const auto four_more = fret::assign_chord_fingers(shape("3 5 5 4 6 7"), true);
    // Only string 6 lies at fret 3, so k = 1 allows 4 assignments while the shape needs 6.
    EXPECT_FALSE(four_more.has_value());
    // Strings 6, 2 and 1 share fret 3, so k = 3 allows exactly the 6 assignments needed.
    const auto three_more = fret::assign_chord_fingers(shape("3 5 5 4 3 3"), true);
    ASSERT_TRUE(three_more.has_value());
    EXPECT_EQ(three_more->barre, (Barre{3, 6, 1, 1}));
    EXPECT_EQ(three_more->highest_finger, 4u);
}

} // namespace
