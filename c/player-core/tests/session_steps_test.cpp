/*
 * Checks the steps that score_take_steps hands to the worker: prepare_take_score runs with them,
 * and the expected score is rebuilt by hand from merge_variation_region and apply_shaping. The
 * first two tests feed in a synthetic score source, so merging, shaping and error texts can be
 * judged without real generation; the last two run the real preparation. The second and third
 * tests carry one WorkerCache over into a second request, so a stale cached score would show up
 * there.
 */
#include <gtest/gtest.h>

#include "player/chart/grid.hpp"
#include "player/parts/expression.hpp"
#include "player/parts/region.hpp"
#include "player/session/worker/steps.hpp"
#include "player/session/worker/take.hpp"
#include "session_fixtures.hpp"

namespace {

using namespace player;
using session_test::beat_score;

// Synthetic score source whose pitch function is take times 5 plus beat, so two takes differ on
// the same beat. At beat 2 it gives 2 for take 0 and 7 for take 1, which makes a merged region
// visible. The settings are ignored, so a chart cannot cause a failure here.
std::expected<PreparedScore, SessionError>
by_take(const Settings&, const InstrumentProfile& profile, std::uint32_t take) {
    return beat_score(
        profile.role, [](std::uint32_t t, int b) { return static_cast<int>(t) * 5 + b; }, take);
}

TEST(ScoreTakeSteps, TheWorkerMergesAndShapesWithThePreparedScoreOperations) {
    const TakeSteps steps = score_take_steps(by_take);
    Settings take;
    take.take = 0;
    // The region is half open: beats 2 and 3 come from take 1, and beat 4 is the base take again.
    take.variations = {{{2, 4}, 1}};
    take.shaping = {1.0f, 0.5f};
    WorkerCache cache;
    const auto score = prepare_take_score(bass_profile(), take, cache, steps);
    ASSERT_TRUE(score) << score.error().message();

    const auto merged = merge_variation_region(*by_take(take, bass_profile(), 0), 2, 4,
                                               *by_take(take, bass_profile(), 1));
    ASSERT_TRUE(merged);
    EXPECT_EQ(*cache.score, *merged); // the cache keeps the unshaped score
    const auto shaped = apply_shaping(*merged, 1.0f, 0.5f);
    ASSERT_TRUE(shaped);
    EXPECT_EQ(**score, *shaped);
    // Without this, the comparison above would also hold if these shaping values left the score
    // unchanged, and the test would say nothing about shaping.
    EXPECT_NE(*shaped, *merged);
}

TEST(ScoreTakeSteps, FailureTextsReachTheWorker) {
    const TakeSteps steps = score_take_steps(by_take);
    Settings outside;
    // The region begins at score_beats, one past the last beat of the fixture's score, so the
    // merge step refuses it.
    outside.variations = {{{session_test::score_beats, session_test::score_beats + 1}, 1}};
    WorkerCache cache;
    const auto refused = prepare_take_score(bass_profile(), outside, cache, steps);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Mismatched performance region");

    // There are no variations here, so nothing is merged and the refusal comes from the shaping
    // step.
    Settings loud;
    loud.shaping = {2.0f, 1.0f};
    const auto invalid = prepare_take_score(bass_profile(), loud, cache, steps);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message(), "Invalid gesture");
}

TEST(ScoreTakeSteps, TheRealStepsPrepareTakesThroughBandComposition) {
    const TakeSteps steps = score_take_steps();
    Settings take = new_settings(bass_profile());
    take.variations = {{{4, 8}, 3}};
    WorkerCache cache;
    const auto score = prepare_take_score(bass_profile(), take, cache, steps);
    ASSERT_TRUE(score) << score.error().message();

    const auto base = prepare_session_score(take, bass_profile(), 0);
    const auto variation = prepare_session_score(take, bass_profile(), 3);
    ASSERT_TRUE(base && variation);
    const auto merged = merge_variation_region(*base, 4, 8, *variation);
    ASSERT_TRUE(merged);
    EXPECT_EQ(**score, *merged) << "neutral shaping leaves the merged score";

    Settings unreadable = take;
    // The cache still holds the score of the readable chart, so a changed chart must be prepared
    // anew rather than answered from the cache.
    unreadable.chart = "Am7 | H7";
    const auto refused = prepare_take_score(bass_profile(), unreadable, cache, steps);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), parse_chord_chart("Am7 | H7", take.bpm).error().message());
}

// The take numbers of one take share the parts their seeds leave alone: prepared together, the
// merged score is the one each take number prepared on its own and merged gives.
TEST(ScoreTakeSteps, TakeNumbersPreparedTogetherMatchEachPreparedAlone) {
    InstrumentProfile drummer = bass_profile();
    drummer.role = PartRole::Drums;
    struct Case {
        const char* name;
        const InstrumentProfile* profile;
        arranger::BuiltinStyle style;
        std::uint16_t bpm;
    };
    const Case cases[] = {
        {"bass, the style's own tempo", &bass_profile(), arranger::BuiltinStyle::ModernPop, 100},
        {"bass above the style's fastest tempo", &bass_profile(), arranger::BuiltinStyle::Funk,
         220},
        {"bass in slow practice", &bass_profile(), arranger::BuiltinStyle::Bebop, 40},
        {"drums, the bass shared", &drummer, arranger::BuiltinStyle::HeavyMetal, 120},
    };
    const TakeSteps steps = score_take_steps();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings take = new_settings(*c.profile);
        take.chart = "Am7 | D7 | Fmaj7 | E7 | Am7 | D7 | Fmaj7 | E7";
        take.style = c.style;
        take.bpm = c.bpm;
        // Take 1 is named twice and beats 16 to 20 lie in no region, so the run covers a repeated
        // take number as well as a stretch that must stay with the base take.
        take.variations = {{{0, 4}, 1}, {{4, 8}, 2}, {{8, 16}, 1}, {{20, 28}, 5}};
        WorkerCache cache;
        const auto together = prepare_take_score(*c.profile, take, cache, steps);
        ASSERT_TRUE(together) << together.error().message();

        auto alone = prepare_session_score(take, *c.profile, take.take);
        ASSERT_TRUE(alone) << alone.error().message();
        // Regions are merged in list order, each onto the result of the one before, because moving
        // merged into alone makes it the base of the next round.
        for (const Variation& variation : take.variations) {
            const auto region = prepare_session_score(take, *c.profile, variation.take);
            ASSERT_TRUE(region) << region.error().message();
            auto merged =
                merge_variation_region(*alone, variation.beats.first, variation.beats.end, *region);
            ASSERT_TRUE(merged);
            alone = std::move(*merged);
        }
        EXPECT_EQ(**together, *alone);
    }
}

} // namespace
