/*
 * Checks how instrument sets and programs pass from the control side to the audio side through
 * mailboxes, and how replaced values come back to be freed. The fixture's play() prepares and
 * publishes a take, drain() then reads both mailboxes, and the tests compare what was taken with
 * loaded_patch and the retired lists. Both sides run on the test's own thread, so the order of
 * play and drain calls alone decides whether a value is read, replaced unread or returned.
 */
#include <gtest/gtest.h>

#include <optional>

#include "player/session/worker/handover.hpp"
#include "session_fixtures.hpp"

namespace {

using namespace player;

// What one look of the audio side at the mailboxes took, as the stream render takes it: the
// new lease replaces the held one, which goes back for freeing.
struct Taken {
    bool instrument = false;
    std::optional<std::uint64_t> program;
};

// An empty mailbox leaves the held lease alone and its field of Taken at the default, so a missing
// program means that nothing new had arrived.
Taken drain(StreamConsumer& consumer) {
    Taken taken;
    if (auto set = handover::acquire_mailbox_lease(consumer.instrument_consumer)) {
        consumer.instrument_lease = std::move(set);
        taken.instrument = true;
    }
    if (auto program = handover::acquire_mailbox_lease(consumer.program_consumer)) {
        // The revision is read before the lease is moved into the consumer on the next line.
        taken.program = program->revision;
        consumer.program_lease = std::move(program);
    }
    return taken;
}

SharedScore bass_score() {
    return std::make_shared<const PreparedScore>(session_test::beat_score(
        PartRole::Bass, [](std::uint32_t, int beat) { return beat; }, 0));
}

Settings take_with(rack::PatchSource patch, bool bypass = false) {
    Settings take = new_settings(bass_profile());
    take.sound.patch = std::move(patch);
    take.sound.bypass = bypass;
    return take;
}

const rack::PatchSource direct = rack::DirectPatch{};
const rack::PatchSource flatwound = rack::FactoryPatch{"Flatwound"};
const rack::PatchSource roundwound = rack::FactoryPatch{"Roundwound"};

struct HandOver : ::testing::Test {
    AudioRuntime runtime;
    std::optional<StreamConsumer> consumer;
    RetiredValues retired;

    // Delegating lets a single call to new_stream_channels supply both members, so the runtime and
    // the consumer are the two ends of the same channels.
    HandOver() : HandOver(new_stream_channels(PartRole::Bass, 48000)) {}
    explicit HandOver(std::pair<AudioRuntime, StreamConsumer> channels)
        : runtime(std::move(channels.first)), consumer(std::move(channels.second)) {}

    /// Prepares and publishes one take as the worker does; whether a set was prepared.
    bool play(const Settings& take, std::uint64_t revision) {
        auto set = prepare_instruments_for_take(runtime, take);
        EXPECT_TRUE(set) << set.error().message();
        // Success with an empty optional means that the loaded patch already fits and no new set
        // is needed. This is worked out here because the set is moved away in the next call.
        const bool made = set && set->has_value();
        auto published = publish_to_audio(runtime, bass_score(), revision, take.sound.kit,
                                          set ? std::move(*set) : std::nullopt, retired);
        EXPECT_TRUE(published) << published.error().message();
        return made;
    }
};

TEST_F(HandOver, TheSamePatchTwicePublishesOnlyAProgramTheSecondTime) {
    EXPECT_TRUE(play(take_with(flatwound), 1));
    EXPECT_EQ(loaded_patch(runtime), flatwound);
    const Taken first = drain(*consumer);
    EXPECT_TRUE(first.instrument);
    EXPECT_EQ(first.program, 1u);

    EXPECT_FALSE(play(take_with(flatwound), 2));
    const Taken second = drain(*consumer);
    EXPECT_FALSE(second.instrument);
    EXPECT_EQ(second.program, 2u);

    EXPECT_TRUE(play(take_with(roundwound), 3)) << "a new patch prepares again";
    EXPECT_TRUE(drain(*consumer).instrument);
}

TEST_F(HandOver, BypassMakesThePatchDirect) {
    EXPECT_TRUE(play(take_with(flatwound), 1));
    // Bypass turns flatwound into the direct patch, which differs from what is loaded, so a set is
    // made. Take 3 then asks for direct by name and finds it loaded already.
    EXPECT_TRUE(play(take_with(flatwound, true), 2));
    EXPECT_EQ(loaded_patch(runtime), direct);
    EXPECT_FALSE(play(take_with(direct), 3)) << "a direct patch is what is loaded";
}

TEST_F(HandOver, TheDefaultSoundIsPreparedOnceWhateverThePatches) {
    // With this flag the loaded patch is recorded as direct whatever the take names, so the two
    // later takes find nothing to prepare.
    runtime.insert_capable = true;
    EXPECT_TRUE(play(take_with(flatwound), 1));
    EXPECT_EQ(loaded_patch(runtime), direct);
    EXPECT_FALSE(play(take_with(roundwound), 2));
    EXPECT_FALSE(play(take_with(flatwound, true), 3));
}

TEST_F(HandOver, AScoreOfAnotherRoleIsRefusedAndNothingIsPublished) {
    auto set = prepare_instruments_for_take(runtime, take_with(flatwound));
    ASSERT_TRUE(set && set->has_value());
    // The shared score is const, so the role is changed on a copy.
    auto keys = std::make_shared<PreparedScore>(*bass_score());
    keys->role = PartRole::Keys;
    const auto published = publish_to_audio(runtime, keys, 1, {}, std::move(*set), retired);
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error().message(), "Incorrect part for this instrument");
    const Taken taken = drain(*consumer);
    EXPECT_FALSE(taken.instrument);
    EXPECT_FALSE(taken.program);
    // A patch counts as loaded only when its set was published; otherwise the next take with this
    // patch would skip a set that the audio side never received.
    EXPECT_FALSE(loaded_patch(runtime));
    EXPECT_EQ(retired.instruments.size(), 1u) << "the set is freed on this side";
}

TEST_F(HandOver, AClosedStreamRefusesWithoutRecordingThePatch) {
    // Destroying the consumer closes the stream, as no reader is left at the other end.
    consumer.reset();
    auto set = prepare_instruments_for_take(runtime, take_with(flatwound));
    ASSERT_TRUE(set && set->has_value());
    auto published = publish_to_audio(runtime, bass_score(), 1, {}, std::move(*set), retired);
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error().message(), "Audio port closed");
    EXPECT_FALSE(loaded_patch(runtime));
    EXPECT_EQ(retired.instruments.size(), 1u);

    // With no set to send, the program alone meets the closed stream, and it too has to come back
    // through retired.
    published = publish_to_audio(runtime, bass_score(), 2, {}, std::nullopt, retired);
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error().message(), "Audio port closed");
    EXPECT_EQ(retired.programs.size(), 1u);
}

TEST_F(HandOver, UnreadValuesAreReplacedAndHandedToTheCaller) {
    EXPECT_TRUE(play(take_with(flatwound), 1));
    EXPECT_TRUE(play(take_with(roundwound), 2)); // the audio thread has not looked yet
    EXPECT_EQ(retired.instruments.size(), 1u);
    EXPECT_EQ(retired.programs.size(), 1u);
    const Taken taken = drain(*consumer);
    EXPECT_TRUE(taken.instrument);
    EXPECT_EQ(taken.program, 2u);
}

TEST_F(HandOver, RetiredValuesComeBackOnTheControlSide) {
    EXPECT_TRUE(play(take_with(flatwound), 1));
    drain(*consumer);
    EXPECT_TRUE(play(take_with(roundwound), 2));
    drain(*consumer); // the first set and program go back through their slots
    EXPECT_TRUE(retired.instruments.empty());

    // Preparing frees retired sets at once; publishing hands retired programs to the caller.
    EXPECT_FALSE(play(take_with(roundwound), 3));
    // Program 1 went back when drain replaced its lease with program 2, and publishing take 3
    // collected it. Program 2 is still leased by the consumer, so one program is retired.
    EXPECT_EQ(retired.programs.size(), 1u);
    EXPECT_EQ(retired.programs[0]->revision, 1u);
    EXPECT_TRUE(retired.instruments.empty());
    // The first set used slot 0 and the second slot 1. Preparing take 3 freed slot 0, while the
    // consumer still leases the set in slot 1.
    for (std::size_t i = 0; i < runtime.instrument_producer.slot_count(); ++i)
        EXPECT_EQ(runtime.instrument_producer.slot_in_use(i), i == 1) << i;
}

// The refused rate is paired with Bass, a role that succeeds at 48000, so the error can only come
// from the clock. A null error marks the row that must succeed.
TEST(InstrumentSetPreparation, ErrorsAndAuditionBank) {
    const struct {
        PartRole role;
        std::uint32_t rate;
        const char* error;
    } cases[] = {
        {PartRole::Bass, 48000, nullptr},
        {PartRole::Bass, 15999, "Unsupported audio clock"},
        {PartRole::Drums, 48000, "Recordings unavailable for Drums"},
        {PartRole::Guitar, 48000, "Recordings unavailable for Guitar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.role));
        const auto set = prepare_instrument_set(c.role, c.rate, Sound{});
        if (c.error != nullptr) {
            ASSERT_FALSE(set);
            EXPECT_EQ(set.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(set) << set.error().message();
        // The audition bank has an instrument of its own, which must match the role of the set,
        // and it starts idle: both counters at zero and no note in its slots.
        const AuditionSet& audition = (*set)->audition;
        EXPECT_EQ(audition.instrument.role, c.role);
        EXPECT_EQ((*set)->instrument.role, c.role);
        EXPECT_EQ(audition.started, 0u);
        EXPECT_EQ(audition.remaining, 0u);
        for (const AuditionSlot& slot : audition.slots)
            EXPECT_FALSE(slot.note);
    }
}

} // namespace
