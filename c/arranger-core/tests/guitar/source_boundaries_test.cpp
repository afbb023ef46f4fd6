/*
 * Fits guitar sources to the hand-over between neighbouring segments and checks what
 * `admit_guitar_source_boundaries` does to the map it edits in place. The last chord of a source
 * has to free the hand and the pick before the next window's first attack. Shortening its fretted
 * notes may be enough; otherwise late strums are withdrawn and recorded as omissions, and if no
 * entry of the chord would remain the call refuses. The tests copy the part or the map beforehand,
 * since success rewrites it and refusal must leave it unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/catalog/boundaries/admission.hpp"
#include "arranger/guitar/catalog/score/physical.hpp"
#include "guitar_fixtures.hpp"
#include "source_fixtures.hpp"

namespace arranger {
namespace {

using namespace guitar_fixtures;
using namespace source_fixtures;

// A withdrawn strum leaves an omission with exactly this reason, which tells it apart from
// omissions that the part already had when it was built.
const std::string yield_reason =
    "authored final role yields to the actual outgoing source-order hand boundary";

// The admission returns no part, so after "ok" the tests have to look up the result in the source
// map that they passed in.
std::string outcome(const GuitarResult<void>& r) {
    return r ? "ok" : r.error().message();
}

/// A high-neck source: its first shape lies far up the neck from an open-position chord.
GuitarOptions high_options() {
    // Starting from the same catalog options as A makes the fret range the only setting in which
    // the two sources differ.
    GuitarOptions o = catalog_options(4);
    o.fret_min = 8;
    o.fret_max = 14;
    return o;
}

/// A ("C", "Bb": the last chord fretted on every string) followed by a high-neck B.
SourceFixture hand_change_fixture(const sequencer::Song& a) {
    // The score of B counts from 0 while its span is 7680 to 15360, so a source tick becomes a
    // score tick by subtracting 7680. A starts at 0, where both counts agree.
    SourceFixture f;
    f.sources.emplace("A", CanonicalSource{0, a.length_ticks, catalog_part(a), catalog_options(4)});
    const sequencer::Song b = chart_song({"C", "G"});
    f.sources.emplace("B", CanonicalSource{7680, 15360,
                                           *build_catalog_guitar_score(
                                               b, b.tempo_bpm, registered_style("pop"),
                                               high_options(), 0, nullptr, 1, no_chart_pulse),
                                           high_options()});
    // B is placed directly after A, whatever the length of A. With A at 7680 ticks the output ends
    // at 15360, the value that the tests pass to the admission.
    f.segments = {{"a", "A", 0, a.length_ticks, 0, a.length_ticks, 0},
                  {"b", "B", 7680, 15360, a.length_ticks, a.length_ticks + 7680, 0}};
    return f;
}

// A follows itself, so its last chord meets its own first attack. Here an earlier release is
// enough: fretted notes of the last chord get shorter and nothing is removed.
TEST(SourceBoundaries, SameSourceBackToBackReleasesTheLastChordInTime) {
    SourceFixture f;
    f.sources.emplace(
        "A", CanonicalSource{0, 7680, catalog_part(chart_song({"C", "F"})), catalog_options(4)});
    f.segments = {{"a1", "A", 0, 7680, 0, 7680, 0}, {"a2", "A", 0, 7680, 7680, 15360, 0}};
    const GuitarPerformance before = *f.sources.at("A").performance;
    ASSERT_EQ(outcome(admit_guitar_source_boundaries(f.sources, f.segments, 15360, true, {})),
              "ok");
    const GuitarPerformance& after = *f.sources.at("A").performance;
    // An equal count means that no strum was withdrawn, and it lets the loop below compare notes
    // by index. If it fails, the reason of the latest omission is printed.
    ASSERT_EQ(after.notes.size(), before.notes.size()) << after.witness.omissions.back().reason;
    const std::uint64_t final_span = before.gestures.back().span_index;
    bool shortened = false;
    for (std::size_t i = 0; i < after.notes.size(); ++i) {
        const GuitarNote& n = after.notes[i];
        // An open string needs no finger, so the hand can move on while it rings. A fretted note
        // of the last chord has to end before the part does, to leave time for the change.
        if (n.span_index == final_span && n.fret != 0) {
            shortened = shortened || n.end < before.notes[i].end;
            EXPECT_LT(n.end, after.length);
        } else {
            // Open strings keep ringing; other chords are untouched.
            EXPECT_EQ(n.end, before.notes[i].end);
        }
    }
    // Without this check the test would also pass if each fretted note had already ended early
    // enough and nothing had been changed.
    EXPECT_TRUE(shortened);
    EXPECT_TRUE(reverify_guitar_admission(after));
}

// The jump from Bb to the high neck takes more time than an earlier release can give, so strums at
// the end of A are given up. Each one withdrawn must add exactly one omission.
TEST(SourceBoundaries, AFinalRoleThatCannotReleaseInTimeIsWithdrawn) {
    SourceFixture f = hand_change_fixture(chart_song({"C", "Bb"}));
    const GuitarPerformance before = *f.sources.at("A").performance;
    ASSERT_EQ(outcome(admit_guitar_source_boundaries(f.sources, f.segments, 15360, true, {})),
              "ok");
    const GuitarPerformance& after = *f.sources.at("A").performance;
    ASSERT_LT(after.gestures.size(), before.gestures.size());
    const std::size_t withdrawn = before.gestures.size() - after.gestures.size();
    ASSERT_EQ(after.witness.omissions.size(), before.witness.omissions.size() + withdrawn);
    const GuitarOmission& omission = after.witness.omissions.back();
    EXPECT_EQ(omission.reason, yield_reason);
    EXPECT_EQ(omission.span_id, before.spans.back().chord_id);
    // Strums go from the end backwards, so the latest omission belongs to the earliest strum
    // withdrawn. If 8 strums became 6, that is index 6, the new size.
    EXPECT_EQ(omission.tick, before.gestures[after.gestures.size()].tick);
    EXPECT_TRUE(reverify_guitar_admission(after));

    // A locked source is left as it was even though its last chord overlaps the next attack.
    SourceFixture locked = hand_change_fixture(chart_song({"C", "Bb"}));
    // The last argument holds the keys of the locked sources. The call still succeeds, although
    // the same fixture without the lock loses strums.
    ASSERT_EQ(outcome(admit_guitar_source_boundaries(locked.sources, locked.segments, 15360, true,
                                                     {"A"})),
              "ok");
    EXPECT_EQ(*locked.sources.at("A").performance, before);
}

// "C", then a final "Bb" of `bb_ticks`, together 7680 ticks: the last chord's length decides
// how many strums it holds.
sequencer::Song c_then_final_bb(base::Tick bb_ticks) {
    // The two chords stay adjacent and always add up to 7680. With 480 ticks, C runs from 0 to
    // 7200 and Bb from 7200 to 7680.
    sequencer::Song song = chart_song({"C", "Bb"});
    song.chords[0].length_ticks = 7680 - bb_ticks;
    song.chords[1].start_tick = 7680 - bb_ticks;
    song.chords[1].length_ticks = bb_ticks;
    return song;
}

// How many of the part's strums belong to its span `span_index`.
std::ptrdiff_t strums_of_span(const GuitarPerformance& part, std::size_t span_index) {
    return std::count_if(part.gestures.begin(), part.gestures.end(),
                         [&](const GuitarGesture& g) { return g.span_index == span_index; });
}

// A Bb of 480 ticks is half a beat and holds one strum. Withdrawing it would leave the chord with
// no entry at all, so the call refuses and names the tick of that strum.
TEST(SourceBoundaries, ASingleGestureFinalSpanRefusesAndLeavesTheMapUnchanged) {
    SourceFixture f = hand_change_fixture(c_then_final_bb(480));
    const GuitarPerformance& part = *f.sources.at("A").performance;
    ASSERT_FALSE(part.gestures.empty());
    const GuitarGesture last = part.gestures.back();
    ASSERT_EQ(strums_of_span(part, last.span_index), 1);
    // The whole map is copied, not just A, because a refusal must leave each source as it was.
    const CanonicalSourceMap before = f.sources;
    EXPECT_EQ(outcome(admit_guitar_source_boundaries(f.sources, f.segments, 15360, true, {})),
              "guitar physical witness at tick " + std::to_string(last.tick) +
                  ": actual source-order boundary leaves no complete harmonic entry with the "
                  "captured hand preparation; locked scores were retained");
    EXPECT_EQ(f.sources, before);
}

TEST(SourceBoundaries, ATwoGestureFinalSpanWithdrawsOnlyItsLastStrum) {
    // A final "Bb" of one beat holds two strums: withdrawing the late one still leaves a complete
    // entry of the chord, so the part is kept rather than refused.
    SourceFixture f = hand_change_fixture(c_then_final_bb(960));
    // This has to be a copy: a reference into the map would show the rewritten part after the
    // call, and the two would compare equal.
    const GuitarPerformance before = *f.sources.at("A").performance;
    const GuitarGesture last = before.gestures.back();
    ASSERT_EQ(strums_of_span(before, last.span_index), 2);
    ASSERT_EQ(outcome(admit_guitar_source_boundaries(f.sources, f.segments, 15360, true, {})),
              "ok");
    const GuitarPerformance& after = *f.sources.at("A").performance;
    ASSERT_EQ(after.gestures.size(), before.gestures.size() - 1);
    EXPECT_EQ(after.gestures.back().span_index, last.span_index);
    EXPECT_EQ(after.witness.omissions.back().reason, yield_reason);
    EXPECT_EQ(after.witness.omissions.back().tick, last.tick);
    EXPECT_TRUE(reverify_guitar_admission(after));
}

TEST(SourceBoundaries, AFinalRoleWhosePickCannotReturnInTimeIsWithdrawn) {
    // "C", "G" cut to 7440 ticks and played twice back to back: the last strum's last note
    // sounds at 7217 on an open string, so its hand lets go in time, but the pick has only 223
    // ticks to return to the first attack. 75 ms of recovery (219 ticks at the source's tempo
    // ceiling) fits and keeps the role; 80 ms (233 ticks) does not, and the role is withdrawn.
    const struct {
        std::uint16_t pick_recovery_ms;
        bool withdrawn;
    } cases[] = {{75, false}, {80, true}};
    for (const auto& c : cases) {
        sequencer::Song a = chart_song({"C", "G"});
        // The song, its second chord and its sections all have to end at 7440. The chord starts at
        // 3840, so 3600 ticks are left for it.
        a.length_ticks = 7440;
        a.chords[1].length_ticks = 7440 - 3840;
        for (sequencer::Section& section : a.sections)
            section.end_tick = std::min<std::uint64_t>(section.end_tick, 7440);
        GuitarOptions options = catalog_options(4);
        options.pick_recovery_ms = c.pick_recovery_ms;
        const auto part = build_catalog_guitar_score(a, a.tempo_bpm, registered_style("pop"),
                                                     options, 0, nullptr, 1, no_chart_pulse);
        ASSERT_TRUE(part) << part.error().message();
        // These two checks hold the premise of the test: 7440 - 7217 leaves 223 ticks, and fret 0
        // means that no finger delays the change. If the builder placed the last note elsewhere,
        // the recovery times in the table would no longer lie on either side of the limit.
        ASSERT_EQ(part->notes.back().onset, 7217u);
        ASSERT_EQ(part->notes.back().fret, 0);
        SourceFixture f;
        f.sources.emplace("A", CanonicalSource{0, 7440, *part, options});
        f.segments = {{"a1", "A", 0, 7440, 0, 7440, 0}, {"a2", "A", 0, 7440, 7440, 14880, 0}};
        ASSERT_EQ(outcome(admit_guitar_source_boundaries(f.sources, f.segments, 14880, true, {})),
                  "ok");
        const GuitarPerformance& after = *f.sources.at("A").performance;
        EXPECT_EQ(after.gestures.size(), part->gestures.size() - (c.withdrawn ? 1 : 0))
            << c.pick_recovery_ms << " ms";
        if (c.withdrawn) {
            ASSERT_EQ(after.witness.omissions.size(), part->witness.omissions.size() + 1);
            EXPECT_EQ(after.witness.omissions.back().reason, yield_reason);
            EXPECT_EQ(after.witness.omissions.back().tick, part->gestures.back().tick);
            EXPECT_LT(after.notes.back().onset, 7217u);
        } else {
            // When the pick returns in time, no new omission may be recorded either.
            EXPECT_EQ(after.witness.omissions, part->witness.omissions);
        }
        EXPECT_TRUE(reverify_guitar_admission(after)) << c.pick_recovery_ms << " ms";
    }
}

TEST(SourceBoundaries, ANoteAtTheWindowEndBelongsToTheNextWindow) {
    // A ("C", "Bb") is followed by the window [3830, 3840) of another "C", "G" part whose G
    // strums first at 3840: the window holds no attack, so A's last chord faces no next entry
    // and rings on. One tick wider, [3830, 3841) holds the G's strum, an entry 10 ticks after
    // A's end, and A's fretted Bb lets go early for it.
    for (const GuitarTick end : {GuitarTick{3840}, GuitarTick{3841}}) {
        SourceFixture f;
        f.sources.emplace("A", CanonicalSource{0, 7680, catalog_part(chart_song({"C", "Bb"})),
                                               catalog_options(4)});
        f.sources.emplace("N", CanonicalSource{7680, 15360, catalog_part(chart_song({"C", "G"})),
                                               catalog_options(4)});
        const GuitarPerformance& n = *f.sources.at("N").performance;
        // Confirms that this part has no attack from 3830 up to 3839, so the two windows differ
        // only by the strum at 3840.
        const auto first_g = std::find_if(n.notes.begin(), n.notes.end(),
                                          [](const GuitarNote& x) { return x.onset >= 3830; });
        ASSERT_NE(first_g, n.notes.end());
        ASSERT_EQ(first_g->onset, 3840u);
        // The span of "N" starts at 7680, which is added to the score ticks. The narrow window
        // lands on output 7680 to 7690 and holds no attack; the wide one ends at 7691 and brings
        // the strum in at 7690.
        f.segments = {{"a", "A", 0, 7680, 0, 7680, 0},
                      {"n", "N", 7680 + 3830, 7680 + end, 7680, 7680 + end - 3830, 0}};
        const GuitarPerformance before = *f.sources.at("A").performance;
        const std::string got =
            outcome(admit_guitar_source_boundaries(f.sources, f.segments, 0, false, {}));
        if (end == 3840) {
            EXPECT_EQ(got, "ok");
            EXPECT_EQ(*f.sources.at("A").performance, before);
        } else {
            ASSERT_EQ(got, "ok");
            const GuitarPerformance& after = *f.sources.at("A").performance;
            EXPECT_NE(after, before);
            // The last note is one of those released early, while the window without an attack
            // left the whole part equal to its copy.
            EXPECT_LT(after.notes.back().end, before.notes.back().end);
            EXPECT_TRUE(reverify_guitar_admission(after));
        }
    }
}

TEST(SourceBoundaries, GraphFailures) {
    struct Case {
        const char* name;
        void (*edit)(SourceFixture&);
        std::string text;
    };
    // A's window runs from 0 to 7680, so an end at 7681 lies beyond the score and an end at 0
    // leaves nothing; both give the same text. B's span starts at 7680, so a start at 0 comes
    // before it and has no score tick of its own.
    const Case cases[] = {
        {"257 sources",
         [](SourceFixture& f) {
             // Two sources and 255 fillers make 257. The unknown key would be refused as well, so
             // getting the capacity text shows that the size is checked before any key is looked
             // up.
             for (int i = 0; i < 255; ++i)
                 f.sources.emplace("X" + std::to_string(i), CanonicalSource{0, 1, {}, {}});
             f.segments[0].source_key = "missing";
         },
         "guitar bounded preparation: source boundary graph"},
        {"4097 segments",
         [](SourceFixture& f) {
             // The unknown key serves the same purpose here: the number of segments has to be
             // refused before the first one is resolved.
             f.segments.resize(4097, f.segments[0]);
             f.segments[0].source_key = "missing";
         },
         "guitar bounded preparation: source boundary graph"},
        {"missing source", [](SourceFixture& f) { f.segments[1].source_key = "Z"; },
         "guitar source composition: missing boundary source"},
        {"window beyond the score", [](SourceFixture& f) { f.segments[0].source_end += 1; },
         "guitar source composition: source boundary lies outside canonical score"},
        {"empty window", [](SourceFixture& f) { f.segments[0].source_end = 0; },
         "guitar source composition: source boundary lies outside canonical score"},
        {"before the span", [](SourceFixture& f) { f.segments[1].source_start = 0; },
         "guitar bounded preparation: source boundary underflow"},
        {"output past the next attack",
         [](SourceFixture& f) {
             // B now starts at output 0 while A's window lasts until 7680, so the next attack
             // would come before the window that it follows has ended.
             f.segments[1].output_start = 0;
             f.segments[1].output_end = 7680;
         },
         "guitar source composition: overlapping source boundary"},
        {"stale witness",
         [](SourceFixture& f) { f.sources.at("A").performance->witness.note_count += 1; }, ""},
    };
    for (const Case& c : cases) {
        SourceFixture f = hand_change_fixture(chart_song({"C", "G"}));
        c.edit(f);
        // The copy is taken after the edit, so the final comparison shows only what the admission
        // itself changed.
        const CanonicalSourceMap before = f.sources;
        const std::string got =
            outcome(admit_guitar_source_boundaries(f.sources, f.segments, 15360, true, {}));
        // An empty text accepts any refusal. The stale witness row uses it: its stored note count
        // no longer matches the notes, and only the failure matters, not the wording.
        if (c.text.empty()) {
            EXPECT_NE(got, "ok") << c.name;
        } else {
            EXPECT_EQ(got, c.text) << c.name;
        }
        EXPECT_EQ(f.sources, before) << c.name;
    }
}

TEST(SourceBoundaries, RemoveGestureNotesKeepsTheRestInOrder) {
    std::vector<GuitarNote> notes(4);
    // Ids equal positions at the start, so the ids left over show which notes were kept. They stay
    // 0 and 2 after the removal of 1 and 3, which means that the function does not renumber.
    for (std::uint64_t i = 0; i < 4; ++i)
        notes[i].id = i;
    const auto kept = remove_gesture_notes(notes, {1, 3});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, 0u);
    EXPECT_EQ(kept[1].id, 2u);
}

} // namespace
} // namespace arranger
