/*
 * Checks the chord voicing search on a six-string guitar, from request validation through
 * filtering, scoring and ordering to work limits and cancellation. Most tests copy a C major
 * request, change a few fields and call search_chord_voicings, often comparing a constrained
 * result with a wider one. Tests of the walk itself build each string's choices with
 * string_options and pass them to traverse_voicing_space, which lets them control the order of
 * choices and the cancel callback. The last test covers check_fretted_voicing, which turns open
 * pitches and frets into sounding pitches or an error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "fret/material/search/entry.hpp"
#include "fret/material/search/realization.hpp"
#include "fret_fixtures.hpp"
#include "material/search/traversal.hpp"

namespace {

using fret::StringConstraint;
using fret::StringFret;
using fret::VoicingDifficulty;
using fret::VoicingSearchRequest;

// The shared starting point: C, E and G as classes 0, 4 and 7, all three required, in frets 0 to
// 5. Only 8 results are kept, so a test that counts shapes has to raise the limit first.
VoicingSearchRequest c_major_request() {
    VoicingSearchRequest q;
    q.allowed_pitch_classes = {0, 4, 7};
    q.required_pitch_classes = {0, 4, 7};
    q.result_limit = 8;
    q.open_string_weights = {1, 1, 1, 1, 1, 1};
    q.open_pitches = fret_test::standard_guitar;
    q.barre_allowed = true;
    q.interior_mutes_allowed = false;
    q.root_pitch_class = 0;
    q.fret_min = 0;
    q.fret_max = 5;
    q.max_span = 4;
    q.min_strings = 3;
    return q;
}

// The C major request with one change applied.
template <typename Change> VoicingSearchRequest with(Change change) {
    // Works on a fresh copy, so a change made for one table row cannot leak into another.
    VoicingSearchRequest q = c_major_request();
    change(q);
    return q;
}

// Folds success and failure into one string so a table row can state either. "ok" means only that
// the request was accepted; it says nothing about whether any shape was found.
std::string search_text(const VoicingSearchRequest& q) {
    const auto r = fret::search_chord_voicings(q);
    return r ? std::string("ok") : r.error().message();
}

TEST(VoicingSearch, RequestChecks) {
    const std::string bounds = "Invalid physical voicing search bounds";
    const std::string pinned = "A pinned fret lies outside the hand window";
    const std::string material = "Required notes are outside the allowed material";
    // The open-string rows sit on both sides of MIDI 127: 104 + 24 = 128 is refused, 103 + 24 =
    // 127 passes. Pinning at fret 0 is refused even though the window starts at 0, because an open
    // string has its own constraint.
    const struct {
        const char* name;
        VoicingSearchRequest request;
        std::string text;
    } cases[] = {
        {"valid", c_major_request(), "ok"},
        {"window reversed", with([](auto& q) { q.fret_min = 5, q.fret_max = 4; }), bounds},
        {"fret_max 25", with([](auto& q) { q.fret_max = 25; }), bounds},
        {"open string too high for the window",
         with([](auto& q) { q.fret_max = 24, q.open_pitches[5] = 104; }), bounds},
        {"open string at the top of the window",
         with([](auto& q) { q.fret_max = 24, q.open_pitches[5] = 103; }), "ok"},
        {"span 9", with([](auto& q) { q.max_span = 9; }), bounds},
        {"no strings", with([](auto& q) { q.min_strings = 0; }), bounds},
        {"seven strings", with([](auto& q) { q.min_strings = 7; }), bounds},
        // Each bound is inclusive: the last allowed value is still a valid request.
        {"all six strings", with([](auto& q) { q.min_strings = 6; }), "ok"},
        {"one string", with([](auto& q) { q.min_strings = 1; }), "ok"},
        {"span 8", with([](auto& q) { q.max_span = 8; }), "ok"},
        {"256 results", with([](auto& q) { q.result_limit = 256; }), "ok"},
        {"one result", with([](auto& q) { q.result_limit = 1; }), "ok"},
        {"no results", with([](auto& q) { q.result_limit = 0; }), bounds},
        {"257 results", with([](auto& q) { q.result_limit = 257; }), bounds},
        {"pinned below the window", with([](auto& q) {
             q.fret_min = 5, q.fret_max = 9;
             q.string_constraints[2] = StringConstraint::pinned(3);
         }),
         pinned},
        {"pinned at fret 0",
         with([](auto& q) { q.string_constraints[2] = StringConstraint::pinned(0); }), pinned},
        {"required outside", with([](auto& q) {
             // Class 10 is not in the allowed material and nothing else in this request supplies
             // it. The rows that follow each add one source that does.
             q.required_pitch_classes = {0, 4, 7, 10};
         }),
         material},
        {"required supplied by the bass class", with([](auto& q) {
             q.required_pitch_classes = {0, 4, 7, 10}, q.bass_pitch_class = 10;
         }),
         "ok"},
        {"required supplied by an open string", with([](auto& q) {
             // String 1 is the open A, pitch 45, and 45 % 12 = 9 supplies the second required
             // class.
             q.required_pitch_classes = {0, 9};
             q.string_constraints[1] = StringConstraint::open();
         }),
         "ok"},
        {"required supplied by a pinned string", with([](auto& q) {
             // String 0 pinned at fret 2 sounds 40 + 2 = 42, and 42 % 12 = 6.
             q.required_pitch_classes = {0, 6};
             q.string_constraints[0] = StringConstraint::pinned(2);
         }),
         "ok"},
        {"required supplied by the top pitch",
         with([](auto& q) { q.required_pitch_classes = {2}, q.top_pitch = 62; }), "ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search_text(c.request), c.text) << c.name;
}

// Compares pitches rather than taking the first sounding string, so the answer holds for any
// tuning. Muted strings carry no pitch and are skipped; a silent shape would return the starting
// 127.
std::uint8_t lowest_pitch(const fret::VoicingCandidate& c) {
    std::uint8_t low = 127;
    for (const auto& p : c.voicing.pitches)
        if (p)
            low = std::min(low, *p);
    return low;
}

// The counterpart for the top note, starting from 0, which is also what a silent shape would
// return.
std::uint8_t highest_pitch(const fret::VoicingCandidate& c) {
    std::uint8_t high = 0;
    for (const auto& p : c.voicing.pitches)
        if (p)
            high = std::max(high, *p);
    return high;
}

// Each outer-note demand keeps only the shapes that meet it: the unconstrained search finds
// shapes that miss it (so something was refused), and every result of the constrained one
// meets it.
TEST(VoicingSearch, OuterNoteDemandsRefuseShapesThatMissThem) {
    using Check = bool (*)(const fret::VoicingCandidate&);
    // Each row pairs a change to the request with a separate check of the result, so the search's
    // own filter is not used to judge itself.
    const struct {
        const char* name;
        void (*demand)(VoicingSearchRequest&);
        Check meets;
    } cases[] = {
        {"bass class E", [](VoicingSearchRequest& q) { q.bass_pitch_class = 4; },
         [](const fret::VoicingCandidate& c) { return lowest_pitch(c) % 12 == 4; }},
        {"top class G", [](VoicingSearchRequest& q) { q.top_pitch_class = 7; },
         [](const fret::VoicingCandidate& c) { return highest_pitch(c) % 12 == 7; }},
        {"top pitch E4", [](VoicingSearchRequest& q) { q.top_pitch = 64; },
         [](const fret::VoicingCandidate& c) { return highest_pitch(c) == 64; }},
        // E5 is out of reach in frets 0..5; E3 is a C-major class but a different octave.
        {"top pitch E3", [](VoicingSearchRequest& q) { q.top_pitch = 52; },
         [](const fret::VoicingCandidate& c) { return highest_pitch(c) == 52; }},
    };
    VoicingSearchRequest open = c_major_request();
    // 256 is the largest limit a request may carry. The counts below are comparable only if the
    // full list fits, which the truncation check asserts.
    open.result_limit = 256;
    const auto all = fret::search_chord_voicings(open).value();
    ASSERT_FALSE(all.truncated);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto kept = std::count_if(all.candidates.begin(), all.candidates.end(), c.meets);
        // The demand must be met by some shapes and missed by others; otherwise the comparison
        // below would prove nothing.
        EXPECT_GT(kept, 0);
        EXPECT_LT(static_cast<std::size_t>(kept), all.candidates.size());
        VoicingSearchRequest q = open;
        c.demand(q);
        const auto r = fret::search_chord_voicings(q).value();
        // An equal count shows that no suitable shape was lost, while the loop after it shows that
        // no unsuitable one was kept.
        EXPECT_EQ(r.candidates.size(), static_cast<std::size_t>(kept));
        for (const auto& candidate : r.candidates)
            EXPECT_TRUE(c.meets(candidate)) << ::testing::PrintToString(candidate.voicing.pitches);
    }
}

// Matches the class in any octave, and tests for a sounding string before reading its pitch.
bool sounds_class(const fret::VoicingCandidate& c, std::uint8_t pc) {
    return std::ranges::any_of(c.voicing.pitches,
                               [&](const auto& p) { return p && *p % 12 == pc; });
}

// Without required classes the search keeps shapes that leave a chord tone out (C and G
// alone, say); each required class then refuses exactly the shapes that miss it.
TEST(VoicingSearch, RequiredClassesRefuseShapesThatMissOne) {
    VoicingSearchRequest open = c_major_request();
    open.result_limit = 256;
    // The allowed material stays C, E and G, so the shapes gained here differ only in which chord
    // tones they leave out.
    open.required_pitch_classes = {};
    const auto all = fret::search_chord_voicings(open).value();
    ASSERT_FALSE(all.truncated);
    const auto full = [](const fret::VoicingCandidate& c) {
        return sounds_class(c, 0) && sounds_class(c, 4) && sounds_class(c, 7);
    };
    const auto complete = std::count_if(all.candidates.begin(), all.candidates.end(), full);
    EXPECT_GT(complete, 0);
    EXPECT_LT(static_cast<std::size_t>(complete), all.candidates.size());

    VoicingSearchRequest q = open;
    q.required_pitch_classes = {0, 4, 7};
    const auto r = fret::search_chord_voicings(q).value();
    EXPECT_EQ(r.candidates.size(), static_cast<std::size_t>(complete));
    for (const auto& c : r.candidates)
        EXPECT_TRUE(full(c)) << ::testing::PrintToString(c.voicing.pitches);

    // The walk itself refuses every shape when a required class is not a pitch class at all.
    q.required_pitch_classes = {0, 12};
    std::array<std::vector<StringFret>, 6> options;
    for (std::size_t s = 0; s < 6; ++s)
        options[s] = fret::detail::string_options(q, s);
    const std::function<bool()> never = [] { return false; };
    // Calling the walk directly goes around search_chord_voicings and its request checks, so the
    // refusal has to come from the walk.
    const auto none = fret::detail::traverse_voicing_space(q, options, never).result;
    // Shapes were really examined and turned down; an empty list from a walk that never reached a
    // full shape would not show that.
    EXPECT_GT(none.voicings_examined, 0u);
    EXPECT_TRUE(none.candidates.empty());
}

// A top pitch outside the material may sound, but only as the highest note, and only at that
// octave: D4 over C major gives shapes topped by the B string at fret 3.
TEST(VoicingSearch, TopPitchOutsideTheMaterialSoundsOnlyOnTop) {
    VoicingSearchRequest q = c_major_request();
    q.result_limit = 256;
    // 62 is D4, class 2, which is not among the allowed classes 0, 4 and 7.
    q.top_pitch = 62;
    const auto r = fret::search_chord_voicings(q).value();
    ASSERT_FALSE(r.candidates.empty());
    bool found_open_c_topped_by_d = false;
    for (const auto& c : r.candidates) {
        EXPECT_EQ(highest_pitch(c), 62);
        for (const auto& p : c.voicing.pitches) {
            if (p && *p != 62) {
                EXPECT_NE(*p % 12, 2) << "a D below the top";
            }
        }
        // This shape sounds 48, 52, 55 and 62, so it holds all three required classes below the D.
        // The flag accumulates because the shape may appear anywhere in the list.
        found_open_c_topped_by_d |= c.voicing == fret_test::voicing("x 3 2 0 3 x");
    }
    EXPECT_TRUE(found_open_c_topped_by_d);
}

TEST(VoicingSearch, FreeStringOptionsInOrder) {
    VoicingSearchRequest q = c_major_request();
    // E, G and B. On the low string, open pitch 40, fret 3 gives 43 % 12 = 7 and fret 7 gives 47 %
    // 12 = 11. The open string is offered although fret 0 lies outside the window 3 to 7.
    q.allowed_pitch_classes = {4, 7, 11};
    q.fret_min = 3;
    q.fret_max = 7;
    // Open E is in the material; frets 1 and 2 lie below the window; G (3) and B (7) belong.
    EXPECT_EQ(fret::detail::string_options(q, 0),
              (std::vector<StringFret>{StringFret::muted(), StringFret::open(),
                                       StringFret::fretted(3), StringFret::fretted(7)}));
    // A pin replaces the whole list, including the muted choice. Fret 5 sounds an A, class 9,
    // which the material does not contain, so a pinned note is not filtered by it.
    q.string_constraints[0] = StringConstraint::pinned(5);
    EXPECT_EQ(fret::detail::string_options(q, 0),
              (std::vector<StringFret>{StringFret::fretted(5)}));
}

TEST(VoicingSearch, OpenCIsFoundAndScored) {
    // With C in the bass and five strings, the open shape is the most comfortable.
    VoicingSearchRequest q = c_major_request();
    // Class 0 in the bass rules out shapes that sound the open low E, and the five-string minimum
    // then needs every other string.
    q.bass_pitch_class = 0;
    q.min_strings = 5;
    const auto r = fret::search_chord_voicings(q);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->truncated);
    ASSERT_FALSE(r->candidates.empty());
    const fret::VoicingCandidate& best = r->candidates.front();
    EXPECT_EQ(best.voicing, fret_test::voicing("x 3 2 0 1 0"));
    // a = 0.8 x 3, b = 1.4 x 2 + a, c = 0.25 x 1 + b, d = c, then -0.4 x two open strings.
    const float a = 0.8f * 3.0f;
    const float b = 1.4f * 2.0f + a;
    const float c = 0.25f * 1.0f + b;
    EXPECT_EQ(best.score, -0.4f * 2.0f + c);
    EXPECT_EQ(best.difficulty, VoicingDifficulty::Easy);
    EXPECT_EQ(best.pitch_classes, (std::vector<std::uint8_t>{0, 4, 7}));
    // Strings are numbered from the high side here, so array index 1 is string 5 and index 4 is
    // string 2. Open and muted strings get no finger.
    EXPECT_EQ(best.fingering,
              (std::vector<fret::FingerAssignment>{{5, 3, 3}, {4, 2, 2}, {2, 1, 1}}));
    EXPECT_FALSE(best.barre.has_value());
    // Checking each neighbouring pair is enough to show that the whole list is in order.
    for (std::size_t i = 1; i < r->candidates.size(); ++i)
        EXPECT_TRUE(fret::detail::candidate_before(r->candidates[i - 1], r->candidates[i]));
}

TEST(VoicingSearch, AllOpenShapeScoresByItsOpenStrings) {
    VoicingSearchRequest q = c_major_request();
    q.allowed_pitch_classes = {4, 9, 2, 7, 11};
    q.required_pitch_classes = {};
    // Switches off the missing-root cost, since the open strings contain no C. The required
    // classes are emptied for the same reason, as they would refuse the shape outright.
    q.root_pitch_class = fret::no_pitch_class;
    // With every string fixed to open there is exactly one shape to score.
    for (StringConstraint& c : q.string_constraints)
        c = StringConstraint::open();
    const auto r = fret::search_chord_voicings(q);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->candidates.size(), 1u);
    // Each open string has weight 1 from the base request, so the score is -2.4. Adding the root
    // cost below brings it to -0.4.
    EXPECT_EQ(r->candidates[0].score, -0.4f * 6.0f);
    EXPECT_EQ(r->candidates[0].difficulty, VoicingDifficulty::Easy);
    // A missing root costs 2.0 when no bass class is asked for.
    q.root_pitch_class = 0;
    EXPECT_EQ(fret::search_chord_voicings(q).value().candidates[0].score, -0.4f * 6.0f + 2.0f);
}

// Strings 0..2 free with only open notes in the window, the others muted.
VoicingSearchRequest three_open_strings() {
    // With the window closed to fret 0, each free string is either muted or open: 2 x 2 x 2 = 8
    // patterns, one of them silent and refused by the one-string minimum.
    VoicingSearchRequest q;
    q.allowed_pitch_classes = {4, 9, 2};
    q.result_limit = 256;
    q.open_pitches = fret_test::standard_guitar;
    q.fret_min = 0;
    q.fret_max = 0;
    q.max_span = 0;
    q.min_strings = 1;
    for (std::size_t s = 3; s < 6; ++s)
        q.string_constraints[s] = StringConstraint::muted();
    return q;
}

TEST(VoicingSearch, InteriorMutesAndTieOrder) {
    VoicingSearchRequest q = three_open_strings();
    const auto without = fret::search_chord_voicings(q).value();
    // Seven sounding patterns of three strings, less the one with a hole (0 and 2).
    ASSERT_EQ(without.candidates.size(), 6u);
    for (const auto& c : without.candidates) {
        const auto& f = c.voicing.frets;
        // The only pattern with a hole is open, muted, open. Mutes outside the sounding strings,
        // such as those on strings 3 to 5, do not count as interior.
        EXPECT_FALSE(f[0].sounds() && !f[1].sounds() && f[2].sounds());
    }
    q.interior_mutes_allowed = true;
    EXPECT_EQ(fret::search_chord_voicings(q).value().candidates.size(), 7u);

    // All scores are 0 with zero open weights: the shape key decides, muted before open.
    q.result_limit = 1;
    const auto one = fret::search_chord_voicings(q).value();
    ASSERT_EQ(one.candidates.size(), 1u);
    // The keys are compared from string 0 upwards. Muted wins on strings 0 and 1, and string 2
    // must then be open because at least one string has to sound.
    EXPECT_EQ(one.candidates[0].voicing.frets,
              (fret::StringFrets{StringFret::muted(), StringFret::muted(), StringFret::open(),
                                 StringFret::muted(), StringFret::muted(), StringFret::muted()}));
}

TEST(VoicingSearch, WorkLimitsReturnWhatWasKeptMarkedTruncated) {
    VoicingSearchRequest q;
    // All twelve classes over 25 positions on six strings, with interior mutes and the widest
    // span, give far more shapes than the walk may examine.
    q.allowed_pitch_classes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    q.result_limit = 4;
    q.open_pitches = fret_test::standard_guitar;
    q.interior_mutes_allowed = true;
    q.fret_min = 0;
    q.fret_max = 24;
    q.max_span = 8;
    q.min_strings = 1;
    const auto r = fret::search_chord_voicings(q).value();
    EXPECT_TRUE(r.truncated);
    // Either limit may stop the walk first. Shapes stop exactly at their limit, whereas the node
    // that goes over the node limit is already counted, hence the + 1.
    EXPECT_TRUE(r.voicings_examined == fret::voicing_search_shape_limit ||
                r.nodes_visited == fret::voicing_search_node_limit + 1);
    EXPECT_EQ(r.candidates.size(), 4u);
}

// The walk steps over the frets a hand window refuses by searching each string's rising frets;
// given the same choices out of fret order it must try every one, and it must find the same
// shapes, scores and counts: the kept set does not depend on the order of the walk.
TEST(VoicingSearch, FretOrderedWalkMatchesTryingEveryChoice) {
    // The rows vary what can cut the walk short: window, span, score floor, bass or top demands,
    // fixed strings and uneven open-string weights.
    const struct {
        const char* name;
        VoicingSearchRequest request;
    } cases[] = {
        {"open position", c_major_request()},
        {"wide neck, tight span, interior mutes",
         with([](auto& q) { q.fret_max = 15, q.max_span = 2, q.interior_mutes_allowed = true; })},
        {"few kept, so most shapes stop at the score floor",
         with([](auto& q) { q.fret_max = 12, q.result_limit = 2; })},
        {"window above the nut, bass class",
         with([](auto& q) { q.fret_min = 5, q.fret_max = 12, q.bass_pitch_class = 4; })},
        {"pinned and muted strings, top pitch outside the material", with([](auto& q) {
             q.fret_max = 10, q.string_constraints[1] = StringConstraint::pinned(3),
             q.string_constraints[5] = StringConstraint::muted(), q.top_pitch = 62;
         })},
        {"open strings weighted, five strings", with([](auto& q) {
             q.fret_max = 9, q.min_strings = 5, q.open_string_weights = {3, 0, 2, 1, 0, 4};
         })},
    };
    const std::function<bool()> never = [] { return false; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::vector<StringFret>, 6> rising;
        std::array<std::vector<StringFret>, 6> reversed;
        for (std::size_t s = 0; s < 6; ++s) {
            rising[s] = fret::detail::string_options(c.request, s);
            // Reversing puts the frets in falling order and moves open and muted to the end, so
            // any shortcut that assumes rising frets would lose shapes here.
            reversed[s].assign(rising[s].rbegin(), rising[s].rend());
        }
        const auto a = fret::detail::traverse_voicing_space(c.request, rising, never).result;
        const auto b = fret::detail::traverse_voicing_space(c.request, reversed, never).result;
        // A walk stopped by a limit keeps whatever it met first, which does depend on the order,
        // so only complete walks can be compared.
        ASSERT_FALSE(a.truncated);
        EXPECT_FALSE(a.candidates.empty());
        EXPECT_EQ(a.candidates, b.candidates);
        EXPECT_EQ(a.voicings_examined, b.voicings_examined);
        // Equal node counts require that frets stepped over in the ordered walk are counted just
        // as if each had been tried.
        EXPECT_EQ(a.nodes_visited, b.nodes_visited);
    }
}

TEST(VoicingSearch, CancellationUnwindsOnThe128thNode) {
    VoicingSearchRequest q = c_major_request();
    std::array<std::vector<StringFret>, 6> options;
    for (std::size_t s = 0; s < 6; ++s)
        options[s] = fret::detail::string_options(q, s);
    std::size_t asked = 0;
    // Asks to stop on the first call only. A walk that asked again while unwinding would be told
    // to go on, and the count of calls would show it.
    const std::function<bool()> cancel = [&] { return ++asked == 1; };
    const auto t = fret::detail::traverse_voicing_space(q, options, cancel);
    EXPECT_TRUE(t.cancelled);
    EXPECT_EQ(asked, 1u);
    // Being stopped by the first call at node 128 shows that the callback is not consulted at any
    // earlier node.
    EXPECT_EQ(t.result.nodes_visited, 128u);
}

TEST(FrettedVoicingCheck, Errors) {
    std::array<std::uint8_t, 6> open = fret_test::standard_guitar;
    // The last rows bracket MIDI 127 on a string tuned to 120: fret 8 gives 128 and is refused,
    // fret 7 gives 127 and passes. The row with an open pitch of 128 mutes that string, so open
    // pitches are checked whether or not they sound.
    const struct {
        const char* name;
        std::array<std::uint8_t, 6> open;
        const char* shape;
        std::string text;
    } cases[] = {
        {"valid", open, "x 3 2 0 1 0", "ok"},
        {"fret 24", open, "x x x x x 24", "ok"},
        {"fret 25", open, "x x x x x 25", "A fret exceeds the instrument range"},
        {"fretted at zero", open, "x x x x x x", "Fret zero must be represented as Open"},
        {"open string 128 even muted",
         {128, 45, 50, 55, 59, 64},
         "x 3 2 0 1 0",
         "An open-string pitch exceeds MIDI 127"},
        {"120 fretted at 8",
         {40, 45, 50, 55, 59, 120},
         "x x x x x 8",
         "A fretted pitch exceeds MIDI 127"},
        {"120 fretted at 7", {40, 45, 50, 55, 59, 120}, "x x x x x 7", "ok"},
    };
    for (const auto& c : cases) {
        fret::StringFrets frets = fret_test::shape(c.shape);
        // In shape text a 0 means an open string, so a fretted zero cannot be written there and
        // has to be put in by hand.
        if (std::string(c.name) == "fretted at zero")
            frets[3] = StringFret::fretted(0);
        const auto v = fret::check_fretted_voicing(c.open, frets);
        EXPECT_EQ(v ? std::string("ok") : v.error().message(), c.text) << c.name;
    }
    const auto c_major = fret::check_fretted_voicing(open, fret_test::shape("x 3 2 0 1 0"));
    ASSERT_TRUE(c_major.has_value());
    // Each pitch is the open string plus its fret: 45 + 3 = 48, 50 + 2 = 52, 59 + 1 = 60, with 55
    // and 64 left open. The muted string has no pitch rather than a zero.
    EXPECT_EQ(c_major->pitches,
              (std::array<std::optional<std::uint8_t>, 6>{std::nullopt, 48, 52, 55, 60, 64}));
}

} // namespace
