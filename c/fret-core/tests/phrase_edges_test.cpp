/*
 * Checks the pricing of moves between chord voicings, from single profiles up to whole cost
 * tables. Fixture shapes become profiles, match_voicing_alignment pairs the notes of two profiles
 * and itemises the cost, and the edge builders price each voicing pair of neighbouring steps into
 * one table per transition. The later tests cover the edge limit, refused pairs, and the reuse of
 * tables when steps repeat. String indices count from 0 at the lowest string, and so do steps and
 * voicings, although error texts count from 1.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "fret/phrase/tables/edges.hpp"
#include "fret/phrase/transition/explanation.hpp"
#include "fret_fixtures.hpp"

namespace {

using fret::AlignedPair;
using fret::ArrangementBudgets;
using fret::ArrangementError;
using fret::PhraseStep;
using fret::ProfileNote;
using fret::VoicingProfile;
using fret_test::voicing;

// The worked totals below, 125 among them, depend on these weights; changing one means recomputing
// those numbers. The last three weights price a shape by itself and take no part in the transition
// costs.
ArrangementBudgets planner_weights() {
    ArrangementBudgets b;
    b.candidate_edge_limit = 2'000'000;
    b.path_evaluation_limit = 16'000'000;
    b.voice_leading_weight = 4;
    b.unmatched_note_weight = 48;
    b.bass_motion_weight = 2;
    b.top_motion_weight = 3;
    b.position_shift_weight = 6;
    b.fret_motion_weight = 2;
    b.finger_change_weight = 2;
    b.string_change_weight = 2;
    b.span_weight = 1;
    b.finger_count_weight = 1;
    b.barre_weight = 1;
    return b;
}

VoicingProfile profile(const fret::FrettedVoicing& v,
                       const ArrangementBudgets& b = planner_weights()) {
    return fret::profile_voicing(v, b);
}

// Motion is signed, target minus source, and exists only when both notes do. From 48 to 47 gives
// -1, while an added or dropped note keeps nullopt, which differs from a motion of 0.
AlignedPair pair(std::optional<ProfileNote> from, std::optional<ProfileNote> to) {
    AlignedPair p{from, to, std::nullopt};
    if (from && to)
        p.motion = static_cast<std::int16_t>(to->pitch - from->pitch);
    return p;
}

TEST(PhraseEdges, InconsistentVoicingsAreRefusedBeforeLaterProfiles) {
    fret::FrettedVoicing muted_sounding = voicing("x 3 2 0 1 0");
    // Each of the four copies breaks one rule: a muted string with a pitch, an open string without
    // one, a fret above the range, and a pitch above 127.
    muted_sounding.pitches[0] = 40;
    fret::FrettedVoicing open_silent = voicing("x 3 2 0 1 0");
    open_silent.pitches[3] = std::nullopt;
    fret::FrettedVoicing fret_25 = voicing("x 3 2 0 1 0");
    fret_25.frets[1] = fret::StringFret::fretted(25);
    fret::FrettedVoicing pitch_128 = voicing("x 3 2 0 1 0");
    pitch_128.pitches[5] = 128;
    for (const fret::FrettedVoicing& bad : {muted_sounding, open_silent, fret_25, pitch_128}) {
        // The bad voicing sits behind three good ones, at indices 1 and 1, so the message must
        // find the right place and report it as step 2, voicing 2.
        const std::vector<PhraseStep> steps{
            {std::nullopt, {voicing("x 3 2 0 1 0")}},
            {std::nullopt, {voicing("3 2 0 0 0 3"), bad}},
        };
        const auto sets = fret::build_candidate_sets(steps, planner_weights());
        ASSERT_FALSE(sets.has_value());
        EXPECT_EQ(sets.error().message(), "Step 2, voicing 2: String frets and sounding pitches "
                                          "disagree or exceed their range");
    }
}

TEST(PhraseEdges, ProfilesAndShapeCosts) {
    ArrangementBudgets b = planner_weights();
    // Weights of 10, 100 and 1000 keep the three terms apart in the decimal digits: the F barre
    // below gives 20 + 400 + 1000 = 1420, so a wrong term shows at once.
    b.span_weight = 10;
    b.finger_count_weight = 100;
    b.barre_weight = 1000;
    // Open strings need no finger and add no span, so the shape costs nothing. Muted strings 1 and
    // 4 leave gaps in the indices of the note list.
    const VoicingProfile open = profile(voicing("0 x 0 0 x 0"), b);
    EXPECT_EQ(open.span, 0);
    EXPECT_FALSE(open.has_fretted);
    EXPECT_EQ(open.finger_count, 0);
    EXPECT_EQ(open.shape_cost, 0u);
    EXPECT_EQ(open.notes, (std::vector<ProfileNote>{{0, 40}, {2, 50}, {3, 55}, {5, 64}}));

    // F barre: span 2, four fingers, one barre.
    const VoicingProfile barre = profile(voicing("1 3 3 2 1 1"), b);
    EXPECT_EQ(barre.barre, std::optional<bool>(true));
    EXPECT_EQ(barre.lowest_fret, 1);
    EXPECT_EQ(barre.shape_cost, 10u * 2 + 100u * 4 + 1000u);

    // No four-finger assignment: priced by its fretted strings and no barre term.
    const VoicingProfile unplayable = profile(voicing("1 2 3 4 5 x"), b);
    EXPECT_FALSE(unplayable.fingered);
    EXPECT_EQ(unplayable.barre, std::nullopt);
    EXPECT_EQ(unplayable.shape_cost, 10u * 4 + 100u * 5);
}

TEST(PhraseEdges, WorkedTransitionCosts125) {
    const ArrangementBudgets b = planner_weights();
    const VoicingProfile c_major = profile(voicing("x 3 2 0 1 0"));
    const VoicingProfile g_major = profile(voicing("3 2 0 0 0 3"));
    const fret::TransitionExplanation e = fret::match_voicing_alignment(c_major, g_major, b);

    // String 3 is open in both chords. It is the one string that keeps its note, which is why
    // changed_strings below is 5 of 6.
    EXPECT_EQ(e.held_strings, (std::vector<std::uint8_t>{3}));
    EXPECT_EQ(e.pairs, (std::vector<AlignedPair>{
                           pair(std::nullopt, ProfileNote{0, 43}),
                           pair(ProfileNote{1, 48}, ProfileNote{1, 47}),
                           pair(ProfileNote{2, 52}, ProfileNote{2, 50}),
                           pair(ProfileNote{3, 55}, ProfileNote{3, 55}),
                           pair(ProfileNote{4, 60}, ProfileNote{4, 59}),
                           pair(ProfileNote{5, 64}, ProfileNote{5, 67}),
                       }));
    // The matched pairs move 1 + 2 + 0 + 1 + 3 = 7 semitones. The added 43 has no partner and
    // counts under added_notes instead.
    EXPECT_EQ(e.distance, 7);
    EXPECT_EQ(e.added_notes, 1);
    EXPECT_EQ(e.dropped_notes, 0);
    // Bass and top compare the outer notes of each chord, not the matched pairs: 43 - 48 = -5 and
    // 67 - 64 = 3. The bass note 43 is itself an added note.
    EXPECT_EQ(e.bass_motion, std::optional<std::int16_t>(-5));
    EXPECT_EQ(e.top_motion, std::optional<std::int16_t>(3));
    EXPECT_EQ(e.position_shift, std::optional<std::int16_t>(1));
    // Only string 1 is fretted in both chords, moving from fret 3 to fret 2. The position shift is
    // separate: the lowest fretted fret goes from 1 to 2.
    EXPECT_EQ(e.fret_motion, 1);
    EXPECT_EQ(e.lifted_fingers, 3);
    EXPECT_EQ(e.placed_fingers, 3);
    EXPECT_EQ(e.changed_strings, 5);
    // Count times weight, in order: 7 * 4 voice leading, 1 * 48 unmatched, 5 * 2 bass, 3 * 3 top,
    // 1 * 6 shift, 1 * 2 fret motion, (3 + 3) * 2 fingers lifted and placed, 5 * 2 strings
    // changed. Signed motions enter by their size.
    EXPECT_EQ(e.cost, (fret::TransitionCost{28, 48, 10, 9, 6, 2, 12, 10}));
    EXPECT_EQ(e.cost.total(), 125u);
    // The plain cost must agree with the itemised one, since the tables and the explanation
    // describe the same move.
    EXPECT_EQ(fret::transition_cost(c_major, g_major, b), 125u);
}

TEST(PhraseEdges, AlignmentCases) {
    const ArrangementBudgets b = planner_weights();
    {
        SCOPED_TRACE("identical voicings");
        const VoicingProfile a = profile(voicing("x 3 2 0 1 0"));
        const auto e = fret::match_voicing_alignment(a, a, b);
        EXPECT_EQ(e.cost.total(), 0u);
        // String 0 is muted in both voicings and is not listed: a held string has to sound.
        EXPECT_EQ(e.held_strings, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
        ASSERT_EQ(e.pairs.size(), 5u);
        for (const AlignedPair& p : e.pairs)
            EXPECT_EQ(p.motion, std::optional<std::int16_t>(0));
    }
    {
        SCOPED_TRACE("triad an octave higher on other strings");
        // C E G on strings 1..3, then on strings 3..5 an octave up.
        const VoicingProfile low = profile(voicing("x 3 2 0 x x"));  // 48 52 55
        const VoicingProfile high = profile(voicing("x x x 5 5 3")); // 60 64 67
        const auto e = fret::match_voicing_alignment(low, high, b);
        // String 3 sounds in both voicings, but as 55 and then 60, so it is not held.
        EXPECT_TRUE(e.held_strings.empty());
        EXPECT_EQ(e.distance, 36);
        // Three pairs of 12 semitones cost 36 * 4 = 144. Matching only 52 with 60 and 55 with 64
        // would cost 17 * 4 + 2 * 48 = 164, so the full match wins.
        EXPECT_EQ(e.cost.voice_leading, 144u);
        EXPECT_EQ(e.cost.unmatched_notes, 0u);
    }
    {
        SCOPED_TRACE("a dropped middle note");
        const VoicingProfile a = profile(voicing("x x x 5 5 3")); // 60 64 67
        // 60 on string 2 and 67 on string 4.
        const fret::FrettedVoicing v = voicing("x x 10 x 8 x");
        const VoicingProfile b2 = profile(v);
        const auto e = fret::match_voicing_alignment(a, b2, b);
        // Notes are paired by pitch and may change string: 60 goes from string 3 to string 2 at no
        // voice-leading cost. That leaves 64 as the one note without a partner.
        EXPECT_EQ(e.pairs, (std::vector<AlignedPair>{
                               pair(ProfileNote{3, 60}, ProfileNote{2, 60}),
                               pair(ProfileNote{4, 64}, std::nullopt),
                               pair(ProfileNote{5, 67}, ProfileNote{4, 67}),
                           }));
        EXPECT_EQ(e.dropped_notes, 1);
        EXPECT_EQ(e.distance, 0);
        EXPECT_EQ(e.cost.voice_leading, 0u);
        EXPECT_EQ(e.cost.unmatched_notes, 48u);
        EXPECT_EQ(e.common_pitches, (std::vector<std::uint8_t>{60, 67}));
    }
}

TEST(PhraseEdges, ToAndFromSilenceEveryNoteIsUnpartnered) {
    // Nothing to lead from or to: every note of the sounding voicing stands alone, in pitch
    // order, and no voice moves.
    const ArrangementBudgets b = planner_weights();
    const VoicingProfile silent = profile(voicing("x x x x x x"));
    const VoicingProfile triad = profile(voicing("x x x 5 5 3")); // 60 64 67
    const std::vector<ProfileNote> notes = {{3, 60}, {4, 64}, {5, 67}};
    {
        SCOPED_TRACE("from silence");
        const auto e = fret::match_voicing_alignment(silent, triad, b);
        std::vector<AlignedPair> added;
        for (const ProfileNote& n : notes)
            added.push_back(pair(std::nullopt, n));
        EXPECT_EQ(e.pairs, added);
        EXPECT_EQ(e.added_notes, 3);
        EXPECT_EQ(e.dropped_notes, 0);
        EXPECT_EQ(e.distance, 0);
        // With one side silent there is no outer note to compare, so the motions are absent rather
        // than 0.
        EXPECT_EQ(e.bass_motion, std::nullopt);
        EXPECT_EQ(e.top_motion, std::nullopt);
        EXPECT_TRUE(e.common_pitches.empty());
        EXPECT_EQ(e.cost.unmatched_notes, 3u * 48);
    }
    {
        SCOPED_TRACE("into silence");
        const auto e = fret::match_voicing_alignment(triad, silent, b);
        std::vector<AlignedPair> dropped;
        for (const ProfileNote& n : notes)
            dropped.push_back(pair(n, std::nullopt));
        EXPECT_EQ(e.pairs, dropped);
        EXPECT_EQ(e.added_notes, 0);
        EXPECT_EQ(e.dropped_notes, 3);
        EXPECT_EQ(e.cost.unmatched_notes, 3u * 48);
    }
    {
        SCOPED_TRACE("silence to silence");
        const auto e = fret::match_voicing_alignment(silent, silent, b);
        EXPECT_TRUE(e.pairs.empty());
        EXPECT_EQ(e.cost.total(), 0u);
    }
}

TEST(PhraseEdges, TiesKeepMatchThenDrop) {
    // With a gap cost equal to half a one-semitone match, one match and drop+add cost the same
    // (2 = 1 + 1): the cell keeps the match.
    ArrangementBudgets b{};
    b.voice_leading_weight = 2;
    b.unmatched_note_weight = 1;
    const VoicingProfile a = profile(voicing("x x x x x 1"), b); // 65
    const VoicingProfile c = profile(voicing("x x x x 7 x"), b); // 66
    const auto e = fret::match_voicing_alignment(a, c, b);
    // The notes are 65 and 66, so a match costs 1 * 2 and a drop plus an add costs 1 + 1. A single
    // pair shows that the match won the tie.
    ASSERT_EQ(e.pairs.size(), 1u);
    EXPECT_EQ(e.pairs[0].motion, std::optional<std::int16_t>(1));

    // Drop versus add at one cell: an equal-cost route through the row above (Drop) wins over
    // the one from the left (Add), so the dropped note is listed last.
    b.voice_leading_weight = 100;
    // A match now costs 100 against 2 for drop plus add. The result lists 66 before 65, so the
    // pairs need not be in pitch order when notes are left unmatched.
    const auto d = fret::match_voicing_alignment(a, c, b);
    EXPECT_EQ(d.pairs, (std::vector<AlignedPair>{pair(std::nullopt, ProfileNote{4, 66}),
                                                 pair(ProfileNote{5, 65}, std::nullopt)}));
}

TEST(PhraseEdges, HeldNotesAreOnlyMatchedWithEachOther) {
    // String 3 holds G (55) in both; the other string of A is 56 and B's other note is 54 on
    // string 2. Matching 56 with 55 and 55 with 54 would cost 2 semitones, but the held note
    // must stay paired with itself.
    ArrangementBudgets b{};
    b.voice_leading_weight = 1;
    b.unmatched_note_weight = 50;
    const VoicingProfile a = profile(voicing("x x x 0 x x"), b);
    fret::FrettedVoicing two = voicing("x x 4 0 x x"); // 54, 55
    const VoicingProfile c = profile(two, b);
    const auto e = fret::match_voicing_alignment(a, c, b);
    EXPECT_EQ(e.held_strings, (std::vector<std::uint8_t>{3}));
    EXPECT_EQ(e.pairs, (std::vector<AlignedPair>{pair(std::nullopt, ProfileNote{2, 54}),
                                                 pair(ProfileNote{3, 55}, ProfileNote{3, 55})}));
}

// Three voicings against four give 12 pairs, the number behind the limits and counts below. The
// first voicing of each step is the pair worked out above at 125.
std::vector<PhraseStep> three_by_four() {
    return {
        {std::nullopt, {voicing("x 3 2 0 1 0"), voicing("x 3 5 5 5 3"), voicing("8 10 10 9 8 8")}},
        {std::nullopt,
         {voicing("3 2 0 0 0 3"), voicing("3 5 5 4 3 3"), voicing("x x 5 4 3 3"),
          voicing("x 10 9 7 8 7")}},
    };
}

TEST(PhraseEdges, EdgeLimitIsARunningGuard) {
    ArrangementBudgets b = planner_weights();
    const auto sets = fret::build_candidate_sets(three_by_four(), b).value();
    const fret::PhraseLayout layout = fret::order_phrase_layout(2, sets.eligible, false);

    // Ten of the 12 pairs fit, so the builder stops part way and returns an error instead of a
    // short table.
    b.candidate_edge_limit = 10;
    const auto short_of = fret::build_phrase_edges(sets, layout, b);
    ASSERT_FALSE(short_of.has_value());
    EXPECT_EQ(short_of.error().message(),
              "Phrase arrangement reached the CandidateEdges budget (10/10); no partial result "
              "was applied");

    // A limit equal to the work passes: reaching it is an error only while pairs are still left to
    // price.
    b.candidate_edge_limit = 12;
    const auto enough = fret::build_phrase_edges(sets, layout, b);
    ASSERT_TRUE(enough.has_value());
    EXPECT_EQ(enough->evaluated, 12u);
    ASSERT_EQ(enough->tables.size(), 1u);
    // The table's width is the number of voicings in the step being entered, and entry 0 is first
    // voicing to first voicing.
    EXPECT_EQ(enough->tables[0].width, 4u);
    EXPECT_EQ(enough->tables[0].costs[0], 125u);
}

TEST(PhraseEdges, InadmissiblePairsAreStoredAsUnreachableAndCounted) {
    const ArrangementBudgets b = planner_weights();
    const auto sets = fret::build_candidate_sets(three_by_four(), b).value();
    const fret::PhraseLayout layout = fret::order_phrase_layout(2, sets.eligible, false);
    std::size_t asked = 0;
    // True admits a pair. Exactly one of the 12 is refused, recognised by comparing voicings, and
    // the step numbers are checked on each call.
    const fret::TransitionAdmission refuse_first = [&](std::size_t from, std::size_t to,
                                                       const fret::FrettedVoicing& a,
                                                       const fret::FrettedVoicing& c) {
        EXPECT_EQ(from, 0u);
        EXPECT_EQ(to, 1u);
        ++asked;
        return !(a == sets.profiles[0][0].voicing && c == sets.profiles[1][0].voicing);
    };
    const auto edges = fret::build_phrase_edges_with_timing(sets, layout, b, refuse_first);
    ASSERT_TRUE(edges.has_value());
    EXPECT_EQ(asked, 12u);
    // The refused pair still counts towards the evaluated total, so refusals do not stretch the
    // edge limit.
    EXPECT_EQ(edges->evaluated, 12u);
    EXPECT_EQ(edges->tables[0].costs[0], fret::unreachable_cost);
    EXPECT_NE(edges->tables[0].costs[1], fret::unreachable_cost);
}

// A chord that comes back: A B A B A, played as a loop (the closing change is A to A).
std::vector<PhraseStep> returning_chords() {
    const std::vector<PhraseStep> two = three_by_four();
    return {two[0], two[1], two[0], two[1], two[0]};
}

// The same tables with the repeated steps priced afresh (no first equals) and asked afresh.
TEST(PhraseEdges, RepeatedStepsAndPlacesGiveTheTablesOfAFreshPricing) {
    const ArrangementBudgets b = planner_weights();
    const auto sets = fret::build_candidate_sets(returning_chords(), b).value();
    // Each entry names the earliest step with the same voicings. Clearing the list in the copy
    // makes the builder price every step by itself, which gives the reference tables.
    EXPECT_EQ(sets.first_equal, (std::vector<std::size_t>{0, 1, 0, 1, 0}));
    auto fresh_sets = sets;
    fresh_sets.first_equal.clear();
    const fret::PhraseLayout layout = fret::order_phrase_layout(5, sets.eligible, true);

    // Refuses by voicing and, away from the shared place, by step: a table copied to a step
    // where the answers differ would show.
    std::size_t asked = 0;
    const fret::TransitionAdmission by_voicing = [&](std::size_t from, std::size_t to,
                                                     const fret::FrettedVoicing& a,
                                                     const fret::FrettedVoicing& c) {
        ++asked;
        // Steps 0 and 2 map to place 0 and so answer alike. Transitions 1→2 and 3→4 join the same
        // chords but answer differently, through the step number and the exemption for step 4, so
        // copying one to the other would be caught.
        const std::size_t place = from % 2 == 0 && from != 4 ? 0 : from;
        return (place + a.frets[1].fret + c.frets[2].fret) % 3 != 0 || to == 4;
    };
    // Steps 0→1 and 2→3 share a place; every other transition lies elsewhere.
    const fret::TransitionPlacement placement =
        [](std::size_t from, std::size_t) -> std::optional<fret::TransitionPlace> {
        // Returning nullopt says that a transition shares no place, so its admission answers are
        // asked for again. The closing change from step 4 is kept out too, although its number is
        // even.
        if (from % 2 != 0 || from == 4)
            return std::nullopt;
        return fret::TransitionPlace{0, 0};
    };
    const auto honest = fret::build_phrase_edges_with_timing(fresh_sets, layout, b, by_voicing);
    EXPECT_EQ(asked, 57u); // 12 + 12 + 12 + 12 + 9
    asked = 0;
    const auto shared =
        fret::build_phrase_edges_with_timing(sets, layout, b, by_voicing, placement);
    ASSERT_TRUE(honest.has_value());
    ASSERT_TRUE(shared.has_value());
    // 57 - 12 = 45: the admission callback is not called for the shared table, yet its 12 pairs
    // remain in the evaluated total checked next.
    EXPECT_EQ(asked, 45u); // 2→3 came from 0→1
    EXPECT_EQ(shared->evaluated, honest->evaluated);
    ASSERT_EQ(shared->tables.size(), honest->tables.size());
    for (std::size_t t = 0; t < honest->tables.size(); ++t) {
        EXPECT_EQ(shared->tables[t].width, honest->tables[t].width) << t;
        EXPECT_EQ(shared->tables[t].costs, honest->tables[t].costs) << t;
    }
    // Without an admission callback, repeated steps alone decide what can be reused, and the costs
    // must still match a fresh pricing.
    const auto plain = fret::build_phrase_edges(sets, layout, b);
    const auto plain_fresh = fret::build_phrase_edges(fresh_sets, layout, b);
    ASSERT_TRUE(plain.has_value());
    ASSERT_TRUE(plain_fresh.has_value());
    for (std::size_t t = 0; t < plain->tables.size(); ++t)
        EXPECT_EQ(plain->tables[t].costs, plain_fresh->tables[t].costs) << t;

    // The edge limit stops inside a copied table exactly as it stops pair by pair.
    for (const std::uint64_t limit : {24u, 35u, 36u, 57u}) {
        ArrangementBudgets tight = b;
        tight.candidate_edge_limit = limit;
        const auto one =
            fret::build_phrase_edges_with_timing(fresh_sets, layout, tight, by_voicing);
        const auto other =
            fret::build_phrase_edges_with_timing(sets, layout, tight, by_voicing, placement);
        ASSERT_EQ(one.has_value(), other.has_value()) << limit;
        if (!one)
            EXPECT_EQ(one.error(), other.error()) << limit;
        else
            EXPECT_EQ(one->evaluated, other->evaluated) << limit;
    }
}

} // namespace
