/*
 * Checks merge_variation_region, which replaces a window of beats in a base score with the same
 * beats of a variation. The helpers build small finished scores, and the tests compare the merged
 * notes, events and guitar shapes with tick values worked out by hand. Changes made after score_of
 * reach the merge as they stand, which is how the tests bring in mismatches, shapes and a bad
 * string.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "player/parts/region.hpp"

namespace {

using namespace player;

constexpr Tick beat = 960;

ScoreNote note(Tick start, Tick end, std::uint8_t pitch, std::uint8_t lane = 0) {
    ScoreNote n;
    n.start = start;
    n.end = end;
    n.pitch = pitch;
    n.lane = lane;
    n.velocity = 90;
    return n;
}

// Eight beats over two chords, finished.
PreparedScore score_of(PartRole role, std::vector<ScoreNote> notes,
                       std::vector<ScoreEvent> events = {}) {
    PreparedScore s;
    s.role = role;
    s.length = 8 * beat;
    s.chords = {{"C", 0, 4 * beat}, {"G", 4 * beat, 8 * beat}};
    s.notes = std::move(notes);
    s.events = std::move(events);
    // Finishing fills in the note events and longest_note. The check is an EXPECT because
    // GoogleTest's ASSERT macros can't be used in a function that returns a value.
    EXPECT_TRUE(finalize_score(s));
    return s;
}

GuitarShape shape(Tick start, Tick end, std::uint8_t fret) {
    GuitarShape s;
    s.start = start;
    s.end = end;
    s.strings[0] = {true, fret};
    return s;
}

TEST(MergeVariationRegion, RefusesMismatchedWindowsAndScores) {
    struct Case {
        const char* name;
        std::uint16_t first;
        std::uint16_t end;
        std::function<void(PreparedScore& base, PreparedScore& variation)> change;
        bool accepted;
    };
    const auto none = [](PreparedScore&, PreparedScore&) {};
    // Past the first row, each takes two matching scores and breaks one condition. The end beat is
    // exclusive, so 0 to 8 is the whole score of 8 * 960 = 7680 ticks and 9 is one beat too many.
    // A NaN tempo is refused even when both scores hold it, because NaN never equals itself.
    const std::vector<Case> cases = {
        {"window to the score's end", 0, 8, none, true},
        {"one beat past the end", 0, 9, none, false},
        {"empty window", 3, 3, none, false},
        {"reversed window", 4, 3, none, false},
        {"other tempo", 0, 2, [](auto&, auto& v) { v.tempo = 121.0f; }, false},
        {"NaN tempo on both", 0, 2,
         [](auto& b, auto& v) { b.tempo = v.tempo = std::numeric_limits<float>::quiet_NaN(); },
         false},
        {"other resolution", 0, 2, [](auto&, auto& v) { v.ticks_per_quarter = 480; }, false},
        {"other role", 0, 2, [](auto&, auto& v) { v.role = PartRole::Bass; }, false},
        {"other length", 0, 2, [](auto&, auto& v) { v.length += 1; }, false},
        {"other chord label", 0, 2, [](auto&, auto& v) { v.chords[1].label = "G7"; }, false},
        {"other chord position", 0, 2, [](auto&, auto& v) { v.chords[1].start += 1; }, false},
        {"one chord fewer", 0, 2, [](auto&, auto& v) { v.chords.pop_back(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both scores are built anew for each row, so a change made by one row can't leak into the
        // next.
        PreparedScore base = score_of(PartRole::Keys, {note(0, 100, 60)});
        PreparedScore variation = score_of(PartRole::Keys, {note(0, 200, 62)});
        c.change(base, variation);
        const auto merged = merge_variation_region(base, c.first, c.end, variation);
        EXPECT_EQ(merged.has_value(), c.accepted);
        if (!merged) {
            EXPECT_EQ(merged.error().message(), "Mismatched performance region");
        }
    }
}

TEST(MergeVariationRegion, ReplacesTheWindowAndKeepsWhatRingsIntoIt) {
    const PreparedScore base =
        score_of(PartRole::Keys, {note(0, 2400, 60), note(1920, 2880, 64), note(3840, 4800, 67)},
                 {{ScoreEventKind::PedalDown, std::nullopt, 1000},
                  {ScoreEventKind::Cut, std::nullopt, 2000}});
    // The end of the window is tested from both sides: the base's 67 and the variation's 70 start
    // at 3840, the first tick after it, so the 67 stays and the 70 is left out.
    const PreparedScore variation =
        score_of(PartRole::Keys,
                 {note(960, 1900, 65), note(1920, 2300, 60), note(2400, 2880, 60),
                  note(1920, 5000, 62), note(3840, 4000, 70)},
                 {{ScoreEventKind::PedalDown, std::nullopt, 3000}});
    // Beats 2..4 are ticks [1920, 3840).
    const auto merged = merge_variation_region(base, 2, 4, variation);
    ASSERT_TRUE(merged) << merged.error().message();
    // The base's 60 rings on to 2400, so the variation's 60 at 1920 is dropped and the one at
    // 2400 (when it has stopped) plays; the 62 is cut at the window's end; notes of the
    // variation outside the window, and the base's own note inside it, are gone.
    const std::vector<ScoreNote> expected = {note(0, 2400, 60), note(1920, 3840, 62),
                                             note(2400, 2880, 60), note(3840, 4800, 67)};
    EXPECT_EQ(merged->notes, expected);
    // Pedal and cut events stay the base's; note events are made anew.
    std::vector<ScoreEvent> others;
    for (const ScoreEvent& e : merged->events)
        if (e.kind != ScoreEventKind::NoteOn && e.kind != ScoreEventKind::NoteOff)
            others.push_back(e);
    // The variation's pedal at 3000 lies inside the window and still doesn't come through.
    EXPECT_EQ(others, (std::vector<ScoreEvent>{{ScoreEventKind::PedalDown, std::nullopt, 1000},
                                               {ScoreEventKind::Cut, std::nullopt, 2000}}));
    EXPECT_EQ(merged->events.size(), 2 + 2 * expected.size());
    // The base's 60 is the longest at 2400 ticks. The 62 would have run 3080 ticks from 1920 to
    // 5000, but its cut at 3840 leaves 1920.
    EXPECT_EQ(merged->longest_note, 2400u);
    EXPECT_EQ(merged->chords, base.chords);
}

TEST(MergeVariationRegion, TheKeyOfANoteDependsOnTheRole) {
    // A base note (pitch 40, string 2) rings into the window; the variation brings another
    // pitch on that string and that pitch on another string, both while it still sounds.
    struct Case {
        PartRole role;
        std::vector<ScoreNote> kept; // of the variation
    };
    // The base note sounds until 2200, so a variation note at 1920 with the same key is dropped.
    // Bass has a single key and loses both notes; guitar goes by string and loses the 41 on string
    // 2; keys and drums go by pitch and lose the 40, whatever its lane.
    const std::vector<Case> cases = {
        {PartRole::Bass, {}}, // one voice
        {PartRole::Guitar, {note(1920, 2100, 40, 3)}},
        {PartRole::Keys, {note(1920, 2100, 41, 2)}},
        {PartRole::Drums, {note(1920, 2100, 41, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.role));
        const PreparedScore base = score_of(c.role, {note(1800, 2200, 40, 2)});
        const PreparedScore variation =
            score_of(c.role, {note(1920, 2100, 41, 2), note(1920, 2100, 40, 3)});
        const auto merged = merge_variation_region(base, 2, 4, variation);
        ASSERT_TRUE(merged) << merged.error().message();
        std::vector<ScoreNote> expected = {note(1800, 2200, 40, 2)};
        expected.insert(expected.end(), c.kept.begin(), c.kept.end());
        EXPECT_EQ(merged->notes, expected);
    }
}

TEST(MergeVariationRegion, GuitarShapesSwitchAtTheWindowEdges) {
    PreparedScore base = score_of(PartRole::Guitar, {});
    base.shapes = {shape(0, 2880, 1), shape(2880, 7680, 2)};
    PreparedScore variation = score_of(PartRole::Guitar, {});
    variation.shapes = {shape(0, 2400, 3), shape(2400, 7680, 4), shape(7000, 7680, 5)};
    const auto merged = merge_variation_region(base, 2, 4, variation);
    ASSERT_TRUE(merged);
    // The base's first shape is cut at 1920 and its second, though it starts at 2880, comes in
    // only at 3840. In between are the variation's shapes, the first trimmed to start at 1920 and
    // the second to end at 3840; the one at 7000 lies outside.
    EXPECT_EQ(merged->shapes,
              (std::vector<GuitarShape>{shape(0, 1920, 1), shape(1920, 2400, 3),
                                        shape(2400, 3840, 4), shape(3840, 7680, 2)}));
    // Other roles keep the base's shapes as they are.
    PreparedScore keys = base;
    keys.role = PartRole::Keys;
    PreparedScore keys_variation = variation;
    // Both roles have to change together, since scores of different roles are refused.
    keys_variation.role = PartRole::Keys;
    const auto kept = merge_variation_region(keys, 2, 4, keys_variation);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->shapes, base.shapes);
}

TEST(MergeVariationRegion, FinishingErrorsArePassedOn) {
    const PreparedScore base = score_of(PartRole::Guitar, {note(0, 100, 40, 0)});
    PreparedScore variation = score_of(PartRole::Guitar, {});
    // Added after finalize_score, which would have refused string 6 already. It starts on the
    // window's first tick, so the merge takes it over and its own finishing step reports the
    // error.
    variation.notes.push_back(note(1920, 2000, 40, 6));
    const auto merged = merge_variation_region(base, 2, 4, variation);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().message(), "Invalid string");
}

} // namespace
