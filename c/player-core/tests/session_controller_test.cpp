/*
 * Checks how a session's controller and its worker trade requests and results. An accepted change
 * raises the revision, shows its settings at once and sends a request; the worker signals when a
 * result is ready, and a poll takes it, which installs the score or puts back the last committed
 * settings. Tests therefore apply, wait and poll in that order, and use the fake's held and
 * release to fix which request is under way. FakeSteps stands in for the preparation except in the
 * last test, which runs the real steps.
 */
#include <gtest/gtest.h>

#include <optional>

#include "player/chart/grid.hpp"
#include "player/session/worker/controller.hpp"
#include "player/session/worker/handover.hpp"
#include "player/session/worker/steps.hpp"
#include "session_fixtures.hpp"

namespace {

using namespace player;
using namespace session_test;

// The session is handed the fake's steps and the signal's handle, so both are declared before it
// and outlive it. It is optional because a test has to prepare the fake before the worker starts.
struct ControllerTest : ::testing::Test {
    FakeSteps fake;
    ResultSignal signal;
    std::optional<PerformanceSession> session;

    void TearDown() override { session.reset(); }

    /// Starts the session once the test has set the fake up: the first request goes out at once.
    void start() {
        auto started = start_session(bass_profile(), signal.handle, fake.steps());
        // A failed ASSERT here leaves only start(); the calling test goes on.
        ASSERT_TRUE(started);
        session.emplace(std::move(*started));
    }
    /// Starts and takes the first result.
    void start_settled() {
        start();
        // This takes the opening result, so revision 1 is installed and the next submission in a
        // test is revision 2.
        ASSERT_EQ(settle().size(), 1u);
    }

    std::expected<SessionSnapshot, engine::EngineError> apply(SessionCommand command) {
        return apply_session_command(*session, command);
    }
    /// Waits for the worker's next result, then polls.
    std::vector<SessionOutcome> settle() {
        signal.wait();
        return poll_session_results(*session);
    }
    // Returns a changed copy; the session sees it only once it is applied as an Edit. The fake's
    // preparation refuses the chart "fail".
    Settings edited(std::string chart) const {
        Settings take = session->current();
        take.chart = std::move(chart);
        return take;
    }
};

TEST_F(ControllerTest, AStartedSessionHasItsFirstRequestOnItsWay) {
    start();
    // Nothing has been polled yet, so the request counts as pending even if the worker is already
    // done with it.
    const SessionSnapshot snapshot = session->snapshot();
    EXPECT_EQ(snapshot.revision, 1u);
    EXPECT_TRUE(snapshot.pending);
    EXPECT_FALSE(snapshot.prepared_revision);
    EXPECT_EQ(snapshot.current, new_settings(bass_profile()));
    EXPECT_EQ(snapshot.role, PartRole::Bass);

    const auto outcomes = settle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SessionOutcome::Prepared>(outcomes[0].value));
    EXPECT_FALSE(session->pending());
    EXPECT_TRUE(session->score());
    EXPECT_EQ(session->snapshot().prepared_revision, 1u);
    EXPECT_TRUE(poll_session_results(*session).empty()) << "one outcome per result";
}

TEST_F(ControllerTest, EditingToTheSameSettingsSubmitsNothingWhileAScoreIsInstalled) {
    start_settled();
    const auto snapshot = apply({SessionCommand::Edit{session->current()}});
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->revision, 1u);
    EXPECT_FALSE(snapshot->pending);
    // Still just the opening take: the edit never reached the worker.
    EXPECT_EQ(fake.prepared_takes().size(), 1u);
}

TEST_F(ControllerTest, AnUnreadableChartIsSubmittedAndRolledBack) {
    start_settled();
    const Settings before = session->current();
    const auto snapshot = apply({SessionCommand::Edit{edited("fail")}});
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->revision, 2u);
    EXPECT_TRUE(snapshot->pending);
    // The edit shows before its outcome is known, and the failure below takes it back. The failed
    // outcome names revision 2, the request it belongs to.
    EXPECT_EQ(snapshot->current.chart, "fail");

    const auto outcomes = settle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], (SessionOutcome{SessionOutcome::Failed{
                               SessionError{SessionError::Chart{"Unreadable chart"}}, 2}}));
    EXPECT_EQ(session->current(), before);
    EXPECT_EQ(session->current(), session->committed());
    EXPECT_FALSE(session->pending());
}

TEST_F(ControllerTest, TheSameSettingsAreSubmittedAgainAfterAFailureWithNoScore) {
    // Holds the preparation of take 0, the opening one, so that no score gets installed before the
    // failing edit overtakes it.
    fake.hold_take = 0;
    start();
    fake.held.acquire(); // the first request is held
    ASSERT_TRUE(apply({SessionCommand::Edit{edited("fail")}}));
    // The failing edit is also take 0, so the hold has to be lifted before the release or its
    // preparation would stop as well.
    fake.hold_take = -1;
    fake.release.release();
    settle();
    ASSERT_FALSE(session->score());
    ASSERT_FALSE(session->pending());
    // Unchanged settings are not sent again while a score is installed, but here there is none, so
    // the edit has to go out. It is revision 3, after the opening request and the failed edit.
    const auto again = apply({SessionCommand::Edit{session->current()}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->revision, 3u);
    EXPECT_TRUE(again->pending);
}

TEST_F(ControllerTest, RefusedCommandsChangeNothing) {
    start_settled();
    Settings invalid = session->current();
    invalid.density = 1.5f;
    const struct {
        const char* name;
        SessionCommand command;
        const char* message;
    } cases[] = {
        {"controls out of range", {SessionCommand::Edit{invalid}}, "Invalid performance settings"},
        {"empty region", {SessionCommand::NewRegionTake{4, 4}}, "Select complete beats"},
        {"reversed region", {SessionCommand::NewRegionTake{5, 4}}, "Select complete beats"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal comes back from the command itself, before anything is sent, so the revision
        // stays at 1 for every row. A region's end beat is exclusive, which makes 4 to 4 empty.
        const Settings before = session->current();
        const auto refused = apply(c.command);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), engine::new_engine_error("invalid_argument", c.message));
        EXPECT_EQ(session->revision(), 1u);
        EXPECT_EQ(session->current(), before);
    }
}

TEST_F(ControllerTest, NewTakeBeforeAnyScoreDoesNotCompare) {
    fake.pitch_of = [](std::uint32_t, int beat) { return beat; }; // every take alike
    fake.hold_take = 0;
    start();
    fake.held.acquire();
    // Sent while take 0 is held, so there is no score to compare with. The hold doesn't match take
    // 1, so one release is enough.
    const auto snapshot = apply({SessionCommand::NewTake{}});
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->current.take, 1u);
    fake.release.release();
    const auto outcomes = settle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SessionOutcome::Prepared>(outcomes[0].value));
    // Both takes went through preparation, but the overtaken take 0 gives no outcome.
    EXPECT_EQ(fake.prepared_takes(), (std::vector<std::uint32_t>{0, 1}));
}

TEST_F(ControllerTest, ATakeThatSoundsTheSameIsUndone) {
    // The pitch ignores the take number, so take 1 of the region sounds exactly like the installed
    // score.
    fake.pitch_of = [](std::uint32_t, int beat) { return beat; };
    start_settled();
    const Settings before = session->current();
    const auto snapshot = apply({SessionCommand::NewRegionTake{0, 4}});
    ASSERT_TRUE(snapshot);
    // The variation reads as beats 0 to 4 with take 1. It shows in the settings until the result
    // proves identical, then goes again.
    EXPECT_EQ(snapshot->current.variations, (std::vector<Variation>{{{0, 4}, 1}}));
    const auto outcomes = settle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], (SessionOutcome{SessionOutcome::Identical{2}}));
    EXPECT_EQ(session->current(), before);
}

TEST_F(ControllerTest, ANewRegionTakeInstallsTheWorkersSettings) {
    start_settled();
    ASSERT_TRUE(apply({SessionCommand::NewRegionTake{0, 4}}));
    const auto outcomes = settle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SessionOutcome::Prepared>(outcomes[0].value));
    EXPECT_EQ(session->current().variations, (std::vector<Variation>{{{0, 4}, 1}}));
    EXPECT_EQ(session->committed(), session->current());
}

TEST_F(ControllerTest, ResetTakeStartsFromTheProfile) {
    start_settled();
    ASSERT_TRUE(apply({SessionCommand::NewTake{}}));
    settle();
    // Read before the result is polled: the reset settings show at once. Revision 3 follows the
    // opening request and the new take.
    const auto reset = apply({SessionCommand::ResetTake{}});
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->current, new_settings(bass_profile()));
    EXPECT_EQ(reset->revision, 3u);
}

TEST_F(ControllerTest, AudioClockBounds) {
    start_settled();
    const struct {
        std::uint32_t rate;
        bool accepted;
    } cases[] = {{15999, false}, {16000, true}, {192000, true}, {192001, false}};
    // Kept by hand to check that a refused rate leaves the revision alone and an accepted one
    // raises it by exactly one: 1 to 2 at 16000, then 3 at 192000.
    std::uint64_t revision = session->revision();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto consumer = set_audio_clock(*session, c.rate);
        if (!c.accepted) {
            ASSERT_FALSE(consumer);
            EXPECT_EQ(consumer.error(),
                      engine::new_engine_error("invalid_argument", "Unsupported audio clock"));
            EXPECT_EQ(session->revision(), revision);
            continue;
        }
        ASSERT_TRUE(consumer);
        EXPECT_EQ(session->revision(), ++revision);
        ASSERT_TRUE(session->runtime());
        EXPECT_EQ(session->runtime()->sample_rate, c.rate);
    }
}

TEST_F(ControllerTest, AnInstalledRuntimeGetsItsInstrumentsAndProgram) {
    start_settled();
    auto consumer = set_audio_clock(*session, 48000);
    ASSERT_TRUE(consumer);
    settle();
    auto program = handover::acquire_mailbox_lease(consumer->program_consumer);
    ASSERT_TRUE(program);
    // The opening request was 1 and setting the clock raised it to 2, although no take was
    // prepared again.
    EXPECT_EQ(program->revision, 2u);
    EXPECT_EQ(program->score, session->score());
    EXPECT_TRUE(handover::acquire_mailbox_lease(consumer->instrument_consumer));
    EXPECT_EQ(fake.prepared_takes().size(), 1u) << "the cached score serves the new stream";
}

TEST_F(ControllerTest, AStreamPutBackGetsItsProgramAgainAndKnowsWhatIsOnItsWay) {
    // The way a host's setup goes back to the stream it had when a new one cannot be prepared:
    // the old stream keeps its instruments and receives the program of the newest revision.
    start_settled();
    auto first = set_audio_clock(*session, 48000); // revision 2
    ASSERT_TRUE(first);
    // Held here because the second clock below puts another runtime in the session, and this one
    // has to survive until it is restored.
    const std::shared_ptr<AudioRuntime> kept = session->runtime();
    EXPECT_EQ(first->status->requested_revision.load(), 2u);
    settle();
    EXPECT_EQ(first->status->settled_revision.load(), 2u);
    EXPECT_FALSE(first->status->preparing());
    // Taking both now empties the mailboxes, so a lease got from them later can only be something
    // sent after this point.
    ASSERT_TRUE(handover::acquire_mailbox_lease(first->instrument_consumer));
    ASSERT_TRUE(handover::acquire_mailbox_lease(first->program_consumer));

    auto second = set_audio_clock(*session, 96000); // revision 3
    ASSERT_TRUE(second);
    settle();
    restore_audio_runtime(*session, kept); // revision 4
    EXPECT_EQ(session->runtime(), kept);
    // The restored stream goes from 2 straight to 4, because revision 3 belonged to the other
    // stream.
    EXPECT_EQ(first->status->requested_revision.load(), 4u);
    settle();
    EXPECT_FALSE(first->status->preparing());
    EXPECT_EQ(session->prepared_revision(), session->revision());
    auto program = handover::acquire_mailbox_lease(first->program_consumer);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->revision, 4u);
    EXPECT_FALSE(handover::acquire_mailbox_lease(first->instrument_consumer))
        << "its instruments are still the loaded ones";
    EXPECT_EQ(second->status->settled_revision.load(), 3u) << "the other stream heard nothing more";
}

// A Prepared result can already play when the next request fails. The session must learn of
// it before rolling back, or the take on screen goes back to settings the audio left behind.
TEST_F(ControllerTest, APublishedResultIsNotLostToTheNextSubmit) {
    start_settled();
    auto consumer = set_audio_clock(*session, 48000); // revision 2
    ASSERT_TRUE(consumer);
    settle();
    const Settings played = edited("Dm7 | G7 | Cmaj7");
    ASSERT_TRUE(apply({SessionCommand::Edit{played}})); // revision 3
    signal.wait();                                      // prepared and published; not yet taken
    // Sent before revision 3 is polled. When this edit fails, the settings to return to are those
    // of revision 3, not of the opening take.
    ASSERT_TRUE(apply({SessionCommand::Edit{edited("fail")}})); // revision 4
    signal.wait();

    const auto outcomes = poll_session_results(*session);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].revision(), 3u);
    EXPECT_TRUE(std::holds_alternative<SessionOutcome::Prepared>(outcomes[0].value));
    EXPECT_EQ(outcomes[1], (SessionOutcome{SessionOutcome::Failed{
                               SessionError{SessionError::Chart{"Unreadable chart"}}, 4}}));
    EXPECT_EQ(session->current(), played);
    EXPECT_EQ(session->committed(), played);
    EXPECT_EQ(session->snapshot().prepared_revision, 3u);
    EXPECT_FALSE(session->pending());
    // The failed revision 4 published nothing, so the mailbox still holds the program of revision
    // 3.
    auto program = handover::acquire_mailbox_lease(consumer->program_consumer);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->score, session->score()) << "the installed score is the one playing";
}

TEST_F(ControllerTest, AnOlderPreparedResultKeepsTheNewerEdit) {
    start_settled();
    const Settings first = edited("Dm7 | G7");
    ASSERT_TRUE(apply({SessionCommand::Edit{first}})); // revision 2
    signal.wait();
    // Set only after revision 2 has finished, since both edits are take 0 and the hold would catch
    // either.
    fake.hold_take = 0;
    Settings newer = edited("Em7 | A7");
    ASSERT_TRUE(apply({SessionCommand::Edit{newer}})); // revision 3, held
    // Waits until the worker has revision 3 in hand, so the poll below can find only revision 2.
    fake.held.acquire();

    const auto older = poll_session_results(*session);
    ASSERT_EQ(older.size(), 1u);
    EXPECT_EQ(older[0].revision(), 2u);
    EXPECT_EQ(session->committed(), first);
    EXPECT_EQ(session->current(), newer) << "the edit on its way stays";
    EXPECT_TRUE(session->pending());

    fake.release.release();
    const auto newest = settle();
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].revision(), 3u);
    EXPECT_EQ(session->current(), newer);
    EXPECT_EQ(session->committed(), newer);
    EXPECT_FALSE(session->pending());
}

// Through the real take preparation: a chart the reader refuses and a take band composition
// refuses reach the controller as different kinds, each shown with its step's own text.
TEST(SessionControllerErrors, TellAChartErrorFromACompositionRefusalByKind) {
    InstrumentProfile guitar = bass_profile();
    guitar.role = PartRole::Guitar;
    ResultSignal signal;
    auto session = start_session(guitar, signal.handle, score_take_steps());
    ASSERT_TRUE(session);
    signal.wait();
    ASSERT_EQ(poll_session_results(*session).size(), 1u);
    ASSERT_TRUE(session->score()) << "the opening take is prepared";

    // Both settings are full copies of the opening ones, so the second row doesn't carry over the
    // first row's chart.
    Settings unreadable = session->current();
    unreadable.chart = "Am7 | H7";
    Settings unplayable = session->current();
    unplayable.style = arranger::BuiltinStyle::GrooveMetal;
    unplayable.bpm = 40;
    unplayable.chart = "C Db D Eb | E F Gb G | Ab A Bb B | C C# D D#";
    // The expected text comes from the chart reader itself, so the check is that the controller
    // passes it on unaltered, whatever its wording.
    const auto chart_text = parse_chord_chart(unreadable.chart, unreadable.bpm);
    ASSERT_FALSE(chart_text);

    const struct {
        const char* name;
        Settings settings;
        bool chart;
        std::string text;
    } cases[] = {
        {"an unreadable chart", unreadable, true, chart_text.error().message()},
        {"a guitar the band cannot play", unplayable, false,
         "guitar physical witness at tick 0: no complete shared candidate route fits minimum "
         "gates and real chord-change preparation at the captured ceiling"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(apply_session_command(*session, {SessionCommand::Edit{c.settings}}));
        signal.wait();
        const auto outcomes = poll_session_results(*session);
        ASSERT_EQ(outcomes.size(), 1u);
        const auto* failed = std::get_if<SessionOutcome::Failed>(&outcomes[0].value);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(std::holds_alternative<SessionError::Chart>(failed->error.value), c.chart);
        EXPECT_EQ(std::holds_alternative<SessionError::Composition>(failed->error.value), !c.chart);
        EXPECT_EQ(failed->error.message(), c.text);
        EXPECT_EQ(session->current(), session->committed()) << "the take is set back";
    }
}

} // namespace
