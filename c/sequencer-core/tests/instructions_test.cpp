/*
 * Checks how playback instructions, each a tick span with a kind and a lane, are validated,
 * ordered and merged into a list, and how a list is then cut to a clip or rearranged by spans.
 * Literal lists go through the builder or a remapper, and the outcome is compared with an exact
 * list, a size or a refusal text. Spans are half-open, so one may end where the next begins.
 * Remapped lists are expected in the same order as built ones: by start, then by lane. The last
 * tests cover equality, drum ranks and lane names.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sequencer/timing/instructions.hpp"

namespace sequencer {
namespace {

using Lane = InstructionLane;

PlaybackInstruction make(Tick start, Tick end, PlaybackKind kind, Lane lane) {
    return PlaybackInstruction{start, end, kind, lane};
}

const PlaybackKind suppress = PlaybackKind::suppress_attacks();
const PlaybackKind silence = PlaybackKind::silence();
const PlaybackKind shot = PlaybackKind::shot();
// The flag of a hold tells whether it is struck: cutting the start off a `strike` is expected to
// leave a `held`.
const PlaybackKind strike = PlaybackKind::hold(true);
const PlaybackKind held = PlaybackKind::hold(false);

std::string error_of(const std::vector<PlaybackInstruction>& list, Tick length) {
    const auto built = build_playback_instructions(list, length);
    return built ? "ok" : built.error().message();
}

TEST(BuildPlaybackInstructions, Refusals) {
    struct Case {
        const char* name;
        std::vector<PlaybackInstruction> list;
        Tick length;
        const char* expected;
    };
    // An empty list passes once the timeline has one tick, so it is the length that must be
    // nonempty. An end of 960 in 960 ticks is in bounds, while 961 is refused with the zero-based
    // index of its entry. The overlap of 0..960 and 480..1440 is reported at 480, where the later
    // span begins.
    const Case cases[] = {
        {"empty list, empty timeline", {}, 0, "playback instruction timeline must be nonempty"},
        {"empty list, one tick", {}, 1, "ok"},
        {"ends at the length", {make(0, 960, shot, Lane::Bass)}, 960, "ok"},
        {"ends past the length",
         {make(0, 960, shot, Lane::Bass), make(0, 961, shot, Lane::Drums)},
         960,
         "instruction 1 has an empty, reversed, or out-of-bounds span"},
        {"empty span",
         {make(5, 5, shot, Lane::Bass)},
         960,
         "instruction 0 has an empty, reversed, or out-of-bounds span"},
        {"overlap on one lane",
         {make(0, 960, silence, Lane::Bass), make(480, 1440, strike, Lane::Bass)},
         1920,
         "playback instructions overlap for Bass at tick 480"},
        {"same spans, different lanes",
         {make(0, 960, silence, Lane::Bass), make(480, 1440, strike, Lane::Comping)},
         1920,
         "ok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(c.list, c.length), c.expected) << c.name;
}

TEST(BuildPlaybackInstructions, CountLimit) {
    std::vector<PlaybackInstruction> list;
    // Shots do not merge when they touch, so all 65536 entries remain separate instructions.
    for (Tick t = 0; t < 65536; ++t)
        list.push_back(make(t, t + 1, shot, Lane::Drums));
    EXPECT_EQ(error_of(list, 65537), "ok");
    // This span is still inside the 65537 ticks and overlaps nothing, so only the count can be
    // refused.
    list.push_back(make(65536, 65537, shot, Lane::Drums));
    EXPECT_EQ(error_of(list, 65537), "playback instruction count exceeds 65536");
}

TEST(BuildPlaybackInstructions, TouchingSuppressAndSilenceMergeOthersStay) {
    // The drum halves are given in reverse order. Each pair meets at tick 960 and becomes 0..1920,
    // and with equal starts Bass is listed before Drums.
    const auto merged = build_playback_instructions(
        {{make(960, 1920, suppress, Lane::Drums), make(0, 960, suppress, Lane::Drums),
          make(0, 960, silence, Lane::Bass), make(960, 1920, silence, Lane::Bass)}},
        1920);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(*merged, (std::vector<PlaybackInstruction>{make(0, 1920, silence, Lane::Bass),
                                                         make(0, 1920, suppress, Lane::Drums)}));

    // Each shot or struck hold has an attack of its own, which a merge would lose.
    for (const PlaybackKind& kind : {shot, strike}) {
        const auto kept = build_playback_instructions(
            {{make(0, 960, kind, Lane::Drums), make(960, 1920, kind, Lane::Drums)}}, 1920);
        EXPECT_EQ(kept->size(), 2u);
    }
    // Suppression and silence each merge with their own kind, but not with each other.
    const auto mixed = build_playback_instructions(
        {{make(0, 960, suppress, Lane::Drums), make(960, 1920, silence, Lane::Drums)}}, 1920);
    EXPECT_EQ(mixed->size(), 2u);
}

TEST(BuildPlaybackInstructions, OrderedByStartThenLane) {
    const auto built = build_playback_instructions(
        {{make(10, 20, shot, Lane::Bass), make(0, 5, shot, Lane::Comping),
          make(0, 5, shot, Lane::Bass)}},
        960);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(*built, (std::vector<PlaybackInstruction>{make(0, 5, shot, Lane::Bass),
                                                        make(0, 5, shot, Lane::Comping),
                                                        make(10, 20, shot, Lane::Bass)}));
}

// The clip 480..1440 moves everything back by 480. The drum shot 0..960 loses its start, so what
// is left only suppresses; the comping strike 100..900 becomes an unstruck hold at 0..420. The
// bass strike 600..1000 lies wholly inside and stays struck at 120..520. The result is sorted
// again, which puts the bass shot, given last, first.
TEST(RemapPlaybackInstructions, ClippingLosesTheAttackOnlyWhenTheStartIsCut) {
    const auto clipped = remap_playback_instructions(
        {{make(0, 960, shot, Lane::Drums), make(600, 1000, strike, Lane::Bass),
          make(100, 900, strike, Lane::Comping), make(480, 540, shot, Lane::Bass)}},
        1920, 480, 1440);
    ASSERT_TRUE(clipped.has_value());
    // One that starts exactly at the clip's start keeps its attack.
    EXPECT_EQ(*clipped, (std::vector<PlaybackInstruction>{make(0, 60, shot, Lane::Bass),
                                                          make(0, 480, suppress, Lane::Drums),
                                                          make(0, 420, held, Lane::Comping),
                                                          make(120, 520, strike, Lane::Bass)}));
}

TEST(RemapPlaybackInstructions, ClipRangeRefusals) {
    const std::vector<PlaybackInstruction> list{make(0, 960, shot, Lane::Drums)};
    // These ranges are empty, reversed, and one tick past the source, in that order.
    for (const auto& [start, end] :
         std::vector<std::pair<Tick, Tick>>{{0, 0}, {960, 480}, {0, 1921}}) {
        const auto result = remap_playback_instructions(list, 1920, start, end);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(),
                  "clip range is empty, reversed, or outside the source timeline");
    }
    // The list itself is checked first.
    const auto empty_timeline = remap_playback_instructions(list, 0, 0, 0);
    // The range 0..0 would be refused too, so the message tells which check ran first.
    ASSERT_FALSE(empty_timeline);
    EXPECT_EQ(empty_timeline.error().message(), "playback instruction timeline must be nonempty");
}

TEST(RemapInstructionsBySpans, SpanRefusals) {
    const std::vector<PlaybackInstruction> list{make(0, 960, shot, Lane::Drums)};
    struct Case {
        std::vector<TimelineSpan> spans;
        const char* expected;
    };
    // A span lists source start and end, then performance start and end. In the row with two spans
    // the second is empty on both sides, yet the source range is named, so that check comes before
    // the one on performance ranges. The last row reads one tick past the source length of 1920.
    const Case cases[] = {
        {{}, "instruction remapping needs 1..=65536 spans"},
        {{{0, 960, 5, 965}},
         "instruction remapping span 0: performance ranges must be nonempty, contiguous, and "
         "start at zero"},
        {{{0, 960, 0, 480}}, "instruction remapping span 0: range lengths differ"},
        {{{0, 960, 0, 960}, {960, 960, 960, 960}},
         "instruction remapping span 1: invalid source range"},
        {{{0, 1921, 0, 1921}}, "instruction remapping span 0: invalid source range"},
    };
    for (const Case& c : cases) {
        const auto result = remap_instructions_by_spans(list, 1920, c.spans);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), c.expected);
    }
}

TEST(RemapInstructionsBySpans, CountLimitOfThePerformedList) {
    // A shot on each of the first 65536 ticks of a 65537-tick source: the whole source played
    // once holds the limit; played with one more tick that holds a shot, one too many.
    std::vector<PlaybackInstruction> list;
    for (Tick t = 0; t < 65536; ++t)
        list.push_back(make(t, t + 1, shot, Lane::Drums));
    // Tick 65536 is the one without a shot, so replaying it lengthens the performance but adds no
    // instruction.
    const std::vector<TimelineSpan> at_limit{{0, 65537, 0, 65537}, {65536, 65537, 65537, 65538}};
    const auto kept = remap_instructions_by_spans(list, 65537, at_limit);
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    EXPECT_EQ(kept->size(), 65536u);
    const std::vector<TimelineSpan> past{{0, 65537, 0, 65537}, {0, 1, 65537, 65538}};
    const auto refused = remap_instructions_by_spans(list, 65537, past);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "playback instruction count exceeds 65536");
}

TEST(RemapInstructionsBySpans, SectionPlayedTwice) {
    // A section of 0..1920 played twice, then the bar at 1920..2880 once.
    const std::vector<TimelineSpan> spans{
        {0, 1920, 0, 1920}, {0, 1920, 1920, 3840}, {1920, 2880, 3840, 4800}};
    // The comping strike 1800..2400 crosses the section's end. Each pass keeps its first 120 ticks
    // as a strike, at 1800 and at 1920 + 1800 = 3720. The final bar begins inside it, so the rest,
    // 1920..2400, lands at 3840..4320 as an unstruck hold and stays apart from the struck piece it
    // touches.
    const auto remapped = remap_instructions_by_spans(
        {{make(480, 960, shot, Lane::Drums), make(0, 1920, silence, Lane::Bass),
          make(1800, 2400, strike, Lane::Comping)}},
        2880, spans);
    ASSERT_TRUE(remapped.has_value());
    EXPECT_EQ(*remapped,
              (std::vector<PlaybackInstruction>{
                  // The silence covers the whole section: its two copies touch and merge.
                  make(0, 3840, silence, Lane::Bass), make(480, 960, shot, Lane::Drums),
                  make(1800, 1920, strike, Lane::Comping), make(2400, 2880, shot, Lane::Drums),
                  make(3720, 3840, strike, Lane::Comping), make(3840, 4320, held, Lane::Comping)}));
}

TEST(PlaybackInstructionsEqual, HoldComparesItsStrikeFlag) {
    const std::vector<PlaybackInstruction> a{make(0, 960, strike, Lane::Bass)};
    const std::vector<PlaybackInstruction> b{make(0, 960, held, Lane::Bass)};
    EXPECT_TRUE(playback_instructions_equal(a, a));
    EXPECT_FALSE(playback_instructions_equal(a, b));
    EXPECT_FALSE(playback_instructions_equal(a, {}));
    EXPECT_FALSE(playback_instructions_equal(
        a, std::vector<PlaybackInstruction>{make(0, 960, strike, Lane::Drums)}));
}

TEST(DrumOrder, TieBreakRankAndDefaultStepOrder) {
    struct Case {
        std::uint8_t piece, articulation, note;
    };
    // The rank depends on the articulation too: piece 1 gives 37 for articulations 3 and 4 but 38
    // for 0. Ranks do not rise with the piece number, as piece 3 has 46 and piece 4 has 44, so
    // they differ from the default step order, which runs from 0 to 9.
    for (const Case c :
         {Case{0, 9, 36}, Case{1, 3, 37}, Case{1, 4, 37}, Case{1, 0, 38}, Case{2, 0, 42},
          Case{3, 0, 46}, Case{4, 0, 44}, Case{5, 5, 53}, Case{5, 0, 51}, Case{6, 0, 49},
          Case{7, 0, 45}, Case{8, 0, 47}, Case{9, 0, 50}}) {
        // The unary plus promotes the byte to int, so a failure prints a number and not a
        // character.
        EXPECT_EQ(event_tie_break_rank(c.piece, c.articulation), c.note) << +c.piece;
    }
    EXPECT_FALSE(event_tie_break_rank(10, 0).has_value());
    EXPECT_EQ(default_step_order(), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(lane_name(Lane::Bass), "Bass");
    EXPECT_EQ(lane_name(Lane::Drums), "Drums");
    EXPECT_EQ(lane_name(Lane::Comping), "Comping");
    // A value outside the enumeration is named as the bass lane.
    EXPECT_EQ(lane_name(static_cast<Lane>(7)), "Bass");
}

} // namespace
} // namespace sequencer
