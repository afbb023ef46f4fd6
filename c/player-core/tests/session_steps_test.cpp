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

std::expected<PreparedScore, SessionError>
by_take(const Settings&, const InstrumentProfile& profile, std::uint32_t take) {
    return beat_score(
        profile.role, [](std::uint32_t t, int b) { return static_cast<int>(t) * 5 + b; }, take);
}

TEST(ScoreTakeSteps, TheWorkerMergesAndShapesWithThePreparedScoreOperations) {
    const TakeSteps steps = score_take_steps(by_take);
    Settings take;
    take.take = 0;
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
    EXPECT_NE(*shaped, *merged);
}

TEST(ScoreTakeSteps, FailureTextsReachTheWorker) {
    const TakeSteps steps = score_take_steps(by_take);
    Settings outside;
    outside.variations = {{{session_test::score_beats, session_test::score_beats + 1}, 1}};
    WorkerCache cache;
    const auto refused = prepare_take_score(bass_profile(), outside, cache, steps);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Mismatched performance region");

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
    unreadable.chart = "Am7 | H7";
    const auto refused = prepare_take_score(bass_profile(), unreadable, cache, steps);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), parse_chord_chart("Am7 | H7", take.bpm).error());
}

} // namespace
