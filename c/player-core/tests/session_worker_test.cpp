/*
 * Drives the session worker from outside: a request goes in through submit_session_request, the
 * worker prepares it on its own thread, and the test waits on a signal and collects the result
 * with take_prepared_result. FakeSteps supplies the scores, logs the takes it prepares, counts
 * merges and shapings, and can hold or fail a chosen take. Tests can therefore see which work was
 * done and place a second request at an exact moment. Revisions tie results to requests. The later
 * tests add an audio stream and check what is published to it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "player/session/worker.hpp"
#include "player/session/worker/handover.hpp"
#include "session_fixtures.hpp"

namespace {

using namespace player;
using namespace session_test;

Settings base_take() {
    return new_settings(bass_profile());
}

Settings with_take(std::uint32_t number) {
    Settings take = base_take();
    take.take = number;
    return take;
}

// Gives each test its own worker, fake and signal. The worker is spawned with parts of the other
// two, so it is declared after them, and TearDown lets go of it while they still exist.
struct WorkerTest : ::testing::Test {
    FakeSteps fake;
    ResultSignal signal;
    std::optional<WorkerHandle> worker;

    void SetUp() override {
        auto spawned = spawn_session_worker(bass_profile(), signal.handle, fake.steps());
        ASSERT_TRUE(spawned);
        worker.emplace(std::move(*spawned));
    }
    void TearDown() override { worker.reset(); }

    // previous is the score the new one is compared with: if the two sound alike, the worker tries
    // further take numbers. Without it there is no comparison and no retry, and without a runtime
    // nothing is published.
    void submit(Settings settings, std::uint64_t revision, SharedScore previous = nullptr,
                std::shared_ptr<AudioRuntime> runtime = nullptr) {
        submit_session_request(*worker, SessionRequest{std::move(settings), std::move(runtime),
                                                       revision, std::move(previous)});
    }
    /// Waits for the next result and takes it; exactly one must be there.
    SessionResult next_result() {
        signal.wait();
        auto results = take_prepared_result(*worker);
        EXPECT_EQ(results.size(), 1u);
        // EXPECT does not stop the function, so the empty case needs its own return value; calling
        // front on an empty container would be undefined.
        return results.empty() ? SessionResult{} : std::move(results.front());
    }
};

TEST_F(WorkerTest, SubmitsWhileThePreparationRunsGiveOnlyTheNewestResult) {
    // The worker stops inside the preparation of take 100, makes held available and waits for
    // release. Between those two points revision 1 has been taken up but is not finished, so both
    // later submits meet a busy worker.
    fake.hold_take = 100;
    submit(with_take(100), 1);
    fake.held.acquire(); // revision 1 is being prepared
    submit(with_take(1), 2);
    submit(with_take(2), 3); // replaces revision 2 before the worker could take it
    fake.release.release();

    const SessionResult result = next_result();
    EXPECT_EQ(result.outcome.revision(), 3u);
    EXPECT_EQ(result.settings.take, 2u);
    ASSERT_TRUE(result.score);
    // The fixture's score has one note per beat, so the note count equals score_beats.
    EXPECT_EQ(std::get<SessionOutcome::Prepared>(result.outcome.value).note_count, score_beats);
    EXPECT_EQ(fake.prepared_takes(), (std::vector<std::uint32_t>{100, 2}))
        << "revision 2 is never prepared";
    EXPECT_FALSE(signal.another()) << "revision 1 is never reported";
}

TEST_F(WorkerTest, SoundAndShapingEditsGenerateNothing) {
    Settings take = base_take();
    submit(take, 1);
    const SessionResult first = next_result();
    ASSERT_TRUE(first.score);

    take.sound.patch = rack::FactoryPatch{"Round Wound"};
    submit(take, 2);
    const SessionResult sound = next_result();
    // This compares the shared pointers and not the contents: with neutral shaping the result is
    // the cached object, not a copy of it.
    EXPECT_EQ(sound.score, first.score) << "the cached score itself";

    take.shaping = Shaping{0.25f, 0.5f};
    submit(take, 3);
    const SessionResult shaped = next_result();
    ASSERT_TRUE(shaped.score);
    // Here the contents are compared, since a different pointer alone would not show that the
    // shaping changed anything.
    EXPECT_NE(*shaped.score, *first.score);
    // Neutral shaping skips the shaping step, so of the three requests so far only the last one
    // called it.
    EXPECT_EQ(fake.shapings.load(), 1);

    take.shaping = Shaping{};
    submit(take, 4);
    EXPECT_EQ(next_result().score, first.score) << "the cache holds the unshaped score";
    EXPECT_EQ(fake.prepared_takes().size(), 1u);
}

TEST_F(WorkerTest, AnAppendedVariationGeneratesOnlyItsRegion) {
    Settings take = base_take();
    take.variations = {{{0, 4}, 1}};
    submit(take, 1);
    ASSERT_TRUE(next_result().score);
    EXPECT_EQ(fake.prepared_takes(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(fake.merges.load(), 1);

    take.variations.push_back({{4, 8}, 2});
    submit(take, 2);
    const SessionResult appended = next_result();
    ASSERT_TRUE(appended.score);
    EXPECT_EQ(fake.prepared_takes(), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(fake.merges.load(), 2);
    // The fake's pitch is 28 plus take plus beat, so a note tells which take it came from. At beat
    // 4, take 2 gives 34 where the base take would give 32.
    EXPECT_EQ(appended.score->notes[0].pitch, 28 + 1) << "the first region from the cache";
    EXPECT_EQ(appended.score->notes[4].pitch, 28 + 2 + 4);
    EXPECT_EQ(appended.score->notes[8].pitch, 28 + 0 + 8);

    // Replacing the last variation no longer extends the cached take: back to the base.
    take.variations.back().take = 3;
    submit(take, 3);
    ASSERT_TRUE(next_result().score);
    EXPECT_EQ(fake.prepared_takes(), (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 3}));
    // Starting again from the base merges both regions anew, which brings the count from 2 to 4.
    EXPECT_EQ(fake.merges.load(), 4);
}

// The cached score holds a region the new take no longer has: it is not a prefix of the take,
// so the take is made again from its base, and the removed region sounds as the base again.
TEST_F(WorkerTest, RemovingTheLastVariationRegeneratesWithoutIt) {
    Settings take = base_take();
    take.variations = {{{0, 4}, 1}, {{4, 8}, 2}};
    submit(take, 1);
    ASSERT_TRUE(next_result().score);
    EXPECT_EQ(fake.prepared_takes(), (std::vector<std::uint32_t>{0, 1, 2}));

    take.variations.pop_back();
    submit(take, 2);
    const SessionResult removed = next_result();
    ASSERT_TRUE(removed.score);
    // The base with only the first region existed on the way to the cached score, but the cache
    // does not keep that intermediate stage, so takes 0 and 1 are prepared a second time.
    EXPECT_EQ(fake.prepared_takes(), (std::vector<std::uint32_t>{0, 1, 2, 0, 1}));
    EXPECT_EQ(removed.score->notes[0].pitch, 28 + 1 + 0);
    EXPECT_EQ(removed.score->notes[4].pitch, 28 + 0 + 4) << "the base again";
}

TEST_F(WorkerTest, AFailureLeavesTheCacheAsItWas) {
    Settings take = base_take();
    submit(take, 1);
    const SessionResult first = next_result();
    Settings failing = take;
    failing.chart = "fail";
    submit(failing, 2);
    const SessionResult failed = next_result();
    EXPECT_EQ(failed.outcome, (SessionOutcome{SessionOutcome::Failed{
                                  SessionError{SessionError::Chart{"Unreadable chart"}}, 2}}));
    EXPECT_FALSE(failed.score);
    EXPECT_EQ(failed.settings, failing);
    submit(take, 3);
    EXPECT_EQ(next_result().score, first.score);
    // The two logged preparations are the first request and the failing one, which is logged even
    // though it fails. The third request adds none, because the failure left the first score in
    // the cache.
    EXPECT_EQ(fake.prepared_takes().size(), 2u);
}

TEST_F(WorkerTest, AShapingErrorFailsTheRequest) {
    Settings take = base_take();
    // Shaping does not accept a balance of 0. Its score error keeps its own text and is wrapped in
    // a session error, which the outcome carries along with the revision.
    take.shaping.balance = 0.0f;
    submit(take, 1);
    EXPECT_EQ(next_result().outcome,
              (SessionOutcome{SessionOutcome::Failed{
                  SessionError{SessionError::Score{ScoreError{"Invalid gesture"}}}, 1}}));
}

TEST_F(WorkerTest, FourEqualRunsGiveIdenticalAfterTakesPlusOneTwoThree) {
    // Set before the submit, because the worker calls the function from its own thread while it
    // prepares a take.
    fake.pitch_of = [](std::uint32_t, int beat) { return beat; }; // every take sounds alike
    const SharedScore previous =
        std::make_shared<const PreparedScore>(beat_score(PartRole::Bass, fake.pitch_of, 0));
    Settings take = with_take(5); // as NewTake left it
    submit(take, 1, previous);
    const SessionResult result = next_result();
    // Take 5 sounds like the previous score, and so do 6, 7 and 8: one run and three retries. The
    // outcome then carries the request's revision and no score, and the settings come back with
    // the last number tried.
    EXPECT_EQ(result.outcome, (SessionOutcome{SessionOutcome::Identical{1}}));
    EXPECT_FALSE(result.score);
    EXPECT_EQ(fake.prepared_takes(), (std::vector<std::uint32_t>{5, 6, 7, 8}));
    EXPECT_EQ(result.settings.take, 8u);
}

TEST_F(WorkerTest, AVariationIsRetriedUntilItsRegionSoundsDifferent) {
    // Takes below 7 sound alike inside beats 4..8; outside it every take differs.
    fake.pitch_of = [](std::uint32_t take, int beat) {
        return beat >= 4 && beat < 8 ? (take >= 7 ? 1 : 0) : static_cast<int>(take);
    };
    const SharedScore previous =
        std::make_shared<const PreparedScore>(beat_score(PartRole::Bass, fake.pitch_of, 0));
    // The base is take 0, like the previous score, so the two agree outside the region. Inside it,
    // takes 5 and 6 give pitch 0 as before and take 7 gives 1. A retry raises the number of the
    // variation and leaves the base take alone.
    Settings take = base_take();
    take.variations = {{{4, 8}, 5}};
    submit(take, 1, previous);
    const SessionResult result = next_result();
    ASSERT_TRUE(std::holds_alternative<SessionOutcome::Prepared>(result.outcome.value));
    EXPECT_EQ(result.settings.variations, (std::vector<Variation>{{{4, 8}, 7}}));
    // A retry replaces the region's variation, so each run starts again from the base.
    EXPECT_EQ(fake.prepared_takes(), (std::vector<std::uint32_t>{0, 5, 0, 6, 0, 7}));
}

TEST_F(WorkerTest, ARetryThatCannotAddItsVariationFailsWithItsText) {
    // A region running past the last beat a variation may reach sounds the same as before, and
    // its retry cannot be made: the request fails with the variation's own text.
    fake.pitch_of = [](std::uint32_t, int beat) { return beat; };
    const SharedScore previous =
        std::make_shared<const PreparedScore>(beat_score(PartRole::Bass, fake.pitch_of, 0));
    Settings take = base_take();
    take.variations = {{{12, max_variation_beat + 2}, 5}};
    submit(take, 3, previous);
    const SessionResult result = next_result();
    EXPECT_EQ(result.outcome, (SessionOutcome{SessionOutcome::Failed{
                                  SessionError{SessionError::Variation{
                                      VariationError{VariationError::Kind::IncompleteBeats}}},
                                  3}}));
    EXPECT_FALSE(result.score);
    EXPECT_EQ(result.settings.variations, take.variations) << "the take as it came";
    // The first run is complete, with base 0 and variation 5. The retry is refused before it
    // prepares anything, so neither the log nor the returned settings show a take 6.
    EXPECT_EQ(fake.prepared_takes(), (std::vector<std::uint32_t>{0, 5}));
}

TEST_F(WorkerTest, AVariationThatCannotBePreparedFailsTheRequestWithItsText) {
    fake.fail_take = 4;
    Settings take = base_take();
    take.variations = {{{0, 4}, 1}, {{4, 8}, 4}};
    submit(take, 2);
    const SessionResult result = next_result();
    EXPECT_EQ(result.outcome, (SessionOutcome{SessionOutcome::Failed{
                                  SessionError{SessionError::Chart{"Unreadable chart"}}, 2}}));
    EXPECT_FALSE(result.score);
    // Regions are handled one after the other: take 1 is prepared and merged before take 4 is
    // attempted, which is why a single merge is counted although the request fails.
    EXPECT_EQ(fake.prepared_takes(), (std::vector<std::uint32_t>{0, 1, 4}));
    EXPECT_EQ(fake.merges.load(), 1) << "nothing is merged from the failed region";
}

TEST_F(WorkerTest, ANewerRequestAbandonsTheRetries) {
    fake.pitch_of = [](std::uint32_t, int beat) { return beat; };
    fake.hold_take = 5;
    const SharedScore previous =
        std::make_shared<const PreparedScore>(beat_score(PartRole::Bass, fake.pitch_of, 0));
    submit(with_take(5), 1, previous);
    fake.held.acquire();
    // Take 5 sounds like the previous score, so revision 1 on its own would go on to take 6. This
    // second request brings no previous score, so take 20 is reported without a retry although it
    // sounds alike too.
    submit(with_take(20), 2);
    fake.release.release();
    const SessionResult result = next_result();
    EXPECT_EQ(result.outcome.revision(), 2u);
    EXPECT_EQ(fake.prepared_takes(), (std::vector<std::uint32_t>{5, 20}))
        << "no retry once a newer request waits";
}

TEST_F(WorkerTest, ShutdownWaitsForTheNextStopTestAndReportsNothing) {
    // The base take has number 0, so this holds the worker inside the only preparation the request
    // needs.
    fake.hold_take = 0;
    submit(base_take(), 1);
    fake.held.acquire();
    // Shutdown joins the worker, which is held until the release below, so calling it on the
    // test's own thread would wait forever.
    std::thread stopper([this] { shutdown_session_worker(*worker); });
    // The flag is set before the join begins; wait for it without sleeping.
    for (;;) {
        // The lock lasts for one pass of the loop, so the stopping thread can take the mutex
        // between passes and set the flag. Releasing the worker before the flag is set could let
        // it finish and report a result.
        std::lock_guard lock(worker->shared()->mutex);
        if (worker->shared()->stop)
            break;
    }
    fake.release.release();
    stopper.join();
    EXPECT_FALSE(signal.another());
    EXPECT_TRUE(take_prepared_result(*worker).empty());
    shutdown_session_worker(*worker); // a second shutdown does nothing
}

// A submit drops an unread Failed or Identical result, but an unread Prepared one may already
// play: it stays until taken, beside a later failure, and only a later Prepared one replaces it.
TEST_F(WorkerTest, TheResultSlotKeepsAnUnreadPreparedResult) {
    Settings good = base_take();
    Settings bad = base_take();
    bad.chart = "fail";
    // One row submits first as revision 1 and second as revision 2 and lists the revisions still
    // there at the end. In the first row the failure is dropped by the second submit, which leaves
    // 2; in the second row the prepared result stays beside the failure, which leaves 1 and 2.
    const struct {
        const char* name;
        Settings first, second;
        std::vector<std::uint64_t> taken; // revisions, oldest first
    } cases[] = {
        {"failed, then prepared", bad, good, {2}},
        {"prepared, then failed", good, bad, {1, 2}},
        {"prepared, then prepared", good, with_take(9), {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        submit(c.first, 1);
        // Waiting here makes sure result 1 is in place and unread before the second submit.
        // Without it, the second request could replace the first before the worker had taken it
        // up.
        signal.wait();
        submit(c.second, 2);
        signal.wait();
        std::vector<std::uint64_t> revisions;
        // Taking the results also empties the slot for the next row, which uses the same worker
        // and starts again at revision 1.
        for (const SessionResult& r : take_prepared_result(*worker))
            revisions.push_back(r.outcome.revision());
        EXPECT_EQ(revisions, c.taken);
    }
}

TEST(SessionWorker, RefusesMissingSteps) {
    FakeSteps fake;
    TakeSteps steps = fake.steps();
    // One empty step is enough for a refusal, and it is reported by the spawn call itself, before
    // a request could run into it.
    steps.apply_shaping = nullptr;
    const auto worker = spawn_session_worker(bass_profile(), {}, std::move(steps));
    ASSERT_FALSE(worker);
    EXPECT_EQ(worker.error(),
              engine::new_engine_error("invalid_argument", "Take preparation steps are missing"));
}

// ---- with an audio stream --------------------------------------------------------------

struct StreamWorkerTest : WorkerTest {
    std::shared_ptr<AudioRuntime> runtime;
    std::optional<StreamConsumer> consumer;

    void SetUp() override {
        // GoogleTest calls only the overriding SetUp, so the base one has to be called here, or
        // there would be no worker to submit to.
        WorkerTest::SetUp();
        auto [r, c] = new_stream_channels(PartRole::Bass, 48000);
        runtime = std::make_shared<AudioRuntime>(std::move(r));
        consumer.emplace(std::move(c));
    }
};

TEST_F(StreamWorkerTest, APreparedTakeIsPublishedWithItsRevision) {
    submit(base_take(), 7, nullptr, runtime);
    const SessionResult result = next_result();
    ASSERT_TRUE(result.score);
    // The mailbox is read as soon as the result has arrived, so the worker has to publish before
    // it signals the result.
    auto program = handover::acquire_mailbox_lease(consumer->program_consumer);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->revision, 7u);
    // Both sides hold the same shared score; this compares pointers.
    EXPECT_EQ(program->score, result.score);
    EXPECT_TRUE(handover::acquire_mailbox_lease(consumer->instrument_consumer));
    EXPECT_EQ(loaded_patch(*runtime), rack::PatchSource{rack::DirectPatch{}});
}

TEST_F(StreamWorkerTest, ASupersededRequestPublishesNothing) {
    fake.hold_take = 100;
    submit(with_take(100), 1, nullptr, runtime);
    fake.held.acquire();
    submit(with_take(1), 2, nullptr, runtime);
    fake.release.release();
    EXPECT_EQ(next_result().outcome.revision(), 2u);
    auto program = handover::acquire_mailbox_lease(consumer->program_consumer);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->revision, 2u);
    // A program that is replaced in the mailbox becomes a retired value to collect here. Finding
    // none shows that revision 2 was the first program published, although revision 1 was already
    // being prepared.
    EXPECT_EQ(collect_retired_values(runtime->program_producer), 0u)
        << "no program of revision 1 was displaced";
}

TEST_F(StreamWorkerTest, AClosedStreamGivesPreparedWithNothingPublished) {
    // Dropping the consumer closes the stream while the runtime is still passed along. The score
    // is prepared and reported as usual, but the work on instruments is left out.
    consumer.reset();
    submit(base_take(), 1, nullptr, runtime);
    const SessionResult result = next_result();
    EXPECT_TRUE(std::holds_alternative<SessionOutcome::Prepared>(result.outcome.value));
    EXPECT_TRUE(result.score);
    EXPECT_FALSE(loaded_patch(*runtime)) << "no instruments were prepared";
}

TEST_F(StreamWorkerTest, ASoundThatDoesNotFitTheRoleFails) {
    Settings take = base_take();
    // A single changed mixer channel is enough to make the sound unfit for a bass. The request
    // then fails as a whole, with neither a score in the result nor a program in the mailbox.
    take.sound.kit.channels[0].db = 3; // the mixer is the drums' only
    submit(take, 1, nullptr, runtime);
    const SessionResult result = next_result();
    EXPECT_EQ(result.outcome, (SessionOutcome{SessionOutcome::Failed{
                                  SessionError{SessionError::IncompatibleSound{}}, 1}}));
    EXPECT_FALSE(result.score);
    EXPECT_FALSE(handover::acquire_mailbox_lease(consumer->program_consumer));
}

TEST_F(StreamWorkerTest, AnInstrumentErrorFails) {
    // Swaps the fixture's stream for one with a clock of 8000, which the instruments refuse. The
    // binding c has to live to the end of the test: dropping it would close this stream, and a
    // closed stream gives Prepared without making instruments, so the error would not appear.
    auto [r, c] = new_stream_channels(PartRole::Bass, 8000);
    runtime = std::make_shared<AudioRuntime>(std::move(r));
    submit(base_take(), 1, nullptr, runtime);
    EXPECT_EQ(next_result().outcome,
              (SessionOutcome{SessionOutcome::Failed{
                  SessionError{SessionError::Instruments{"Unsupported audio clock"}}, 1}}));
}

} // namespace
