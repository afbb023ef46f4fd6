/*
 * Runs the insert that puts a hosted plug-in into the audio path against small test bundles, each
 * with one known behaviour. A test builds an Insert, sends Blocks through run and reads the
 * samples, the shared bypassed and failed flags, the wet level or the plug-in's call log. The
 * "hosted" bundle halves its input, so with blocks of 1.0 a sample of 0.5 means processed and 1.0
 * means passed through. The last tests rebuild a plug-in from a captured recipe for offline
 * rendering and compare it with the live one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/stream/hosted_insert.hpp"
#include "vst3_host/runtime/recipe.hpp"
#include "vst3_host_testing/hosted.hpp"

namespace {

using namespace player;

/// The test bundle's plug-in under the class descriptor the slot would have scanned.
vst3_host::SharedPlugin share_as(std::string_view bundle, std::string_view sub_categories) {
    // value() throws when loading, instantiating or sharing fails, so a broken bundle stops the
    // test at once instead of handing on an empty plug-in.
    auto module = vst3_host::load_vst3_module(vst3_host_testing::module_of(bundle)).value();
    auto descriptor = vst3_host_testing::descriptor_of(bundle);
    // Replaced before instantiation, so a test can present a bundle as an effect or as an
    // instrument; AnInstrumentGetsItsNotesAndItsNoteOffsWhenBypassed relies on this.
    descriptor.sub_categories = std::string(sub_categories);
    auto instance = vst3_host::instantiate_default(module, descriptor, "Ostinel", 512, 48000);
    return vst3_host::share_hosted_plugin(std::move(instance).value()).value();
}

struct Insert {
    explicit Insert(std::string_view bundle, bool bypassed_at_start = false,
                    std::string_view sub_categories = "Fx")
        : plugin(share_as(bundle, sub_categories)),
          bypassed(std::make_shared<std::atomic<bool>>(bypassed_at_start)),
          failed(std::make_shared<std::atomic<bool>>(false)),
          insert(new_plugin_insert(plugin, 48000, bypassed, failed, false)) {}
    // The order of these members matters. They are initialised as declared, and insert is built
    // from the three before it. It is also destroyed first, while the plug-in and the flags still
    // exist.
    vst3_host::SharedPlugin plugin;
    // Shared with the insert: a test stores to bypassed to start a fade and loads failed to see
    // whether the plug-in broke.
    SharedFlag bypassed;
    SharedFlag failed;
    std::unique_ptr<HostedInsert> insert;
};

struct Block {
    explicit Block(std::size_t frames, float value = 1.0f)
        : left(frames, value), right(frames, value) {}
    std::vector<float> left;
    std::vector<float> right;
};

std::expected<void, std::string_view> run(HostedInsert& insert, Block& block,
                                          const InsertBlockContext& context = {}) {
    return insert.process(context, block.left, block.right);
}

InsertBlockContext with_events(std::initializer_list<PendingEvent> events) {
    InsertBlockContext context;
    for (const auto& e : events)
        push_pending_event(context, e);
    return context;
}

PendingEvent key_on(std::uint64_t time, std::uint8_t key) {
    return {time, 0, PendingKind::NoteOn, key, 100};
}
PendingEvent key_off(std::uint64_t time, std::uint8_t key) {
    return {time, 0, PendingKind::NoteOff, key, 0};
}

/// The "event TYPE at OFFSET" lines the test plug-in logged (type 0 note-on, 1 note-off).
std::vector<std::string> logged_events(const vst3_host_testing::CallLog& log) {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    for (const auto& line : log.lines())
        if (line.rfind("event ", 0) == 0)
            out.push_back(line);
    return out;
}

TEST(HostedInsert, BlockLengthsOutside1To512AreRefusedUntouched) {
    Insert e("hosted");
    EXPECT_FALSE(e.insert->instrument());
    // One below and one above the accepted range. The block of 513 also shows that the samples
    // stay as they were; the empty one can show only the error.
    for (const std::size_t frames : {std::size_t{0}, std::size_t{513}}) {
        Block block(frames);
        const auto result = run(*e.insert, block);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Unexpected insert block length");
        EXPECT_TRUE(
            std::all_of(block.left.begin(), block.left.end(), [](float v) { return v == 1.0f; }));
    }
    // The shorter channel decides: 300 frames are processed, the right channel's rest stays.
    std::vector<float> left(300, 1.0f);
    std::vector<float> right(400, 1.0f);
    ASSERT_TRUE(e.insert->process({}, left, right));
    EXPECT_EQ(left[299], 0.5f);
    EXPECT_EQ(right[299], 0.5f);
    EXPECT_EQ(right[300], 1.0f);
    EXPECT_FALSE(e.failed->load());
}

// 240 frames are 5 ms at 48 kHz. Blocks of a single frame let the test read the wet level after
// each step. Adding up float steps leaves a tiny remainder after frame 240, so the level reaches
// exactly 0, and later exactly 1, only on frame 241.
TEST(HostedInsert, BypassFadesOverExactly240FramesAt48kHz) {
    vst3_host_testing::CallLog log;
    Insert e("hosted");
    EXPECT_EQ(e.insert->wet(), 1.0f);
    e.bypassed->store(true);
    for (int frame = 1; frame <= 241; ++frame) {
        Block one(1);
        ASSERT_TRUE(run(*e.insert, one));
        if (frame == 240) {
            EXPECT_GT(e.insert->wet(), 0.0f); // a tiny remainder is left
            EXPECT_LT(e.insert->wet(), 1e-5f);
        }
    }
    EXPECT_EQ(e.insert->wet(), 0.0f);
    // Faded out: blocks pass untouched and the plug-in is not called.
    const auto calls = log.count("process");
    Block quiet(64);
    ASSERT_TRUE(run(*e.insert, quiet));
    EXPECT_EQ(quiet.left[0], 1.0f);
    EXPECT_EQ(log.count("process"), calls);

    e.bypassed->store(false);
    for (int frame = 1; frame <= 241; ++frame) {
        Block one(1);
        ASSERT_TRUE(run(*e.insert, one));
        if (frame == 240) {
            EXPECT_LT(e.insert->wet(), 1.0f);
        }
    }
    EXPECT_EQ(e.insert->wet(), 1.0f);
    Block full(8);
    ASSERT_TRUE(run(*e.insert, full));
    EXPECT_EQ(full.left[7], 0.5f);
}

TEST(HostedInsert, ANewInsertStartsAtItsTarget) {
    Insert e("hosted", true);
    // Wet is 0 before the first block. An insert created as bypassed does not fade down from 1, so
    // the very first sample passes unchanged.
    EXPECT_EQ(e.insert->wet(), 0.0f);
    Block block(32);
    ASSERT_TRUE(run(*e.insert, block));
    EXPECT_EQ(block.left[0], 1.0f);
}

TEST(HostedInsert, AnInstrumentGetsItsNotesAndItsNoteOffsWhenBypassed) {
    vst3_host_testing::CallLog log;
    Insert e("hosted_midi", false, "Instrument|Synth");
    ASSERT_TRUE(e.insert->instrument());
    Block block(128, 0.25f);
    ASSERT_TRUE(run(*e.insert, block, with_events({key_on(5, 60), key_on(9, 64)})));
    // An instrument hears silence and replaces the program's sound.
    EXPECT_EQ(block.left[0], 0.0f);
    EXPECT_EQ(logged_events(log), (std::vector<std::string>{"event 0 at 5", "event 0 at 9"}));

    e.bypassed->store(true);
    Block next(128);
    // This block carries no events, so both note-offs come from the insert itself, which has to
    // remember the keys it sent down. They go out at offset 0, once for each of keys 60 and 64.
    ASSERT_TRUE(run(*e.insert, next));
    const auto events = logged_events(log);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], "event 1 at 0");
    EXPECT_EQ(events[3], "event 1 at 0");
    // The note-offs went out while the output faded: 128 of 240 frames.
    EXPECT_GT(e.insert->wet(), 0.0f);
}

TEST(HostedInsert, KeysOfABusyBlockFollowAtOffsetZeroOfTheNextProcessedBlock) {
    vst3_host_testing::CallLog log;
    Insert e("hosted_midi", false, "Instrument|Synth");
    {
        // Holding the plug-in's lock makes it busy. The blocks run on this same thread, so an
        // insert that waited for the lock would never return; the live one reports success and
        // leaves the samples alone.
        const std::lock_guard busy(e.plugin.locked().lock);
        Block held(64, 0.25f);
        ASSERT_TRUE(run(*e.insert, held, with_events({key_on(10, 60)})));
        EXPECT_EQ(held.left[0], 0.25f); // untouched
        Block brief(64, 0.25f);
        // Key 62 goes down and up while the plug-in is busy.
        ASSERT_TRUE(run(*e.insert, brief, with_events({key_on(3, 62), key_off(20, 62)})));
    }
    EXPECT_TRUE(logged_events(log).empty());
    Block next(64);
    ASSERT_TRUE(run(*e.insert, next));
    // Just one event arrives. Key 60 is still down, so its note-on is delivered late, at offset 0
    // instead of 10; key 62 was already released, so neither its note-on nor its note-off is sent.
    EXPECT_EQ(logged_events(log), (std::vector<std::string>{"event 0 at 0"}));
    EXPECT_FALSE(e.failed->load());
}

TEST(HostedInsert, TheTransportDefaultsTo120BpmAndCountsSamplesFromBeats) {
    vst3_host_testing::CallLog log;
    Insert e("hosted");
    // No tempo is set, so 120 applies, and beat 2 lies at 60 × 2 × 48000 / 120 = 48000 samples,
    // the time expected in the log line.
    InsertBlockContext context;
    context.transport.present = 1;
    context.transport.position = 2.0;
    context.transport.playing = 1;
    Block block(16);
    ASSERT_TRUE(run(*e.insert, block, context));
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.rfind("process samples 16 time 48000 music 2.000000 "
                                                  "tempo 120.000000 sig 4/4 state",
                                                  0) == 0;
                            }),
              1);

    struct Case {
        InsertTransport transport;
        std::int64_t samples;
        double tempo;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Without a position the given tempo of 90 is ignored too, and the result is sample 0 at 120.
    // An infinite position is held at the largest 64-bit value, since converting it to an integer
    // directly would be undefined.
    const Case cases[] = {
        {{0, 2.0, 0, 90.0, 0}, 0, 120.0},           // no position, no tempo
        {{1, 2.0, 1, 60.0, 0}, 96000, 60.0},        // 60 × 2 × 48000 / 60
        {{1, 1.0 / 3.0, 1, 120.0, 0}, 8000, 120.0}, // 7999.99… rounds half away from zero
        {{1, std::nan(""), 0, 0, 0}, 0, 120.0},     // NaN becomes 0
        {{1, inf, 0, 0, 0}, std::numeric_limits<std::int64_t>::max(), 120.0},
    };
    for (const auto& c : cases) {
        const auto t = insert_transport(c.transport, 48000.0);
        EXPECT_EQ(t.position_samples, c.samples);
        EXPECT_EQ(t.tempo, c.tempo);
        EXPECT_EQ(t.numerator, 4);
        EXPECT_EQ(t.denominator, 4);
    }
}

TEST(HostedInsert, NonFiniteOutputSetsFailedAndMixesAsSilence) {
    Insert e("hosted_nan");
    Block block(32);
    // The call itself succeeds: bad samples are reported only through the failed flag, unlike a
    // render error, which also returns an error. The output becomes silence, not the input.
    ASSERT_TRUE(run(*e.insert, block));
    EXPECT_TRUE(e.failed->load());
    EXPECT_EQ(block.left[0], 0.0f);
    EXPECT_EQ(block.right[31], 0.0f);
}

TEST(HostedInsert, HugeFiniteOutputIsBoundedLikeAnEffectNodesInput) {
    // 1e37 is finite, so the plug-in has not failed, but nothing after the insert may see
    // more than ±1e6.
    Insert e("hosted_huge");
    // One input of each sign, so both the upper and the lower bound are reached and the sign is
    // seen to survive.
    for (const float in : {1.0f, -0.5f}) {
        Block block(32, in);
        ASSERT_TRUE(run(*e.insert, block));
        EXPECT_EQ(block.left[0], in > 0.0f ? 1e6f : -1e6f) << in;
        EXPECT_EQ(block.right[31], in > 0.0f ? 1e6f : -1e6f) << in;
    }
    EXPECT_FALSE(e.failed->load());
}

TEST(HostedInsert, ARenderErrorSetsFailedAndKeepsTheProgramSound) {
    Insert e("hosted_process_fails");
    Block first(32);
    ASSERT_TRUE(run(*e.insert, first));
    EXPECT_FALSE(e.failed->load());
    // This bundle renders its first block and fails on the second. The input must still be in the
    // buffers afterwards, so a failed render may not leave partial output there.
    Block second(32);
    const auto result = run(*e.insert, second);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Plug-in processing failed");
    EXPECT_TRUE(e.failed->load());
    EXPECT_EQ(second.left[0], 1.0f);
}

TEST(HostedInsert, LatencyComesFromThePlugin) {
    Insert latent("hosted_latency");
    EXPECT_EQ(latent.insert->latency(), 64u);
    // The same figure can be had from the shared plug-in alone, without an insert.
    EXPECT_EQ(plugin_insert_latency(latent.plugin), 64u);
    Insert plain("hosted");
    EXPECT_EQ(plain.insert->latency(), 0u);
}

TEST(HostedInsert, TheOfflineInsertFromARecipeRendersTheLiveSamples) {
    Insert live("hosted");
    auto recipe = vst3_host::capture_plugin_recipe(live.plugin);
    ASSERT_TRUE(recipe) << recipe.error().message();
    auto offline = build_offline_insert(std::move(*recipe), 48000);
    ASSERT_TRUE(offline) << offline.error().message();
    for (int i = 0; i < 4; ++i) {
        Block a(512), b(512);
        for (std::size_t f = 0; f < 512; ++f) {
            // Adding 512 × i carries the sine on across block borders, so the four blocks form one
            // continuous signal. Both inserts get identical input, and the outputs are compared
            // for exact equality, with no tolerance.
            a.left[f] = b.left[f] = std::sin(static_cast<float>(f + 512 * i) * 0.01f);
            a.right[f] = b.right[f] = 0.25f;
        }
        ASSERT_TRUE(run(*live.insert, a));
        ASSERT_TRUE((*offline)->process({}, b.left, b.right));
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
    }
    // The offline insert waits for its lock instead of skipping the block.
    auto recipe2 = vst3_host::capture_plugin_recipe(live.plugin);
    ASSERT_TRUE(recipe2);
    auto waiting = build_offline_insert(std::move(*recipe2), 48000);
    ASSERT_TRUE(waiting);
    // The cast gives access to blocking() and to the plug-in whose lock the other thread will
    // hold.
    auto& inner = static_cast<HostedInsert&>(**waiting);
    EXPECT_TRUE(inner.blocking());
    Block c(64);
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    std::thread holder([&] {
        std::unique_lock lock(inner.plugin().locked().lock);
        held.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Set before the unlock. Whoever gets the lock next is then certain to see released as
        // true; set afterwards, it could still be false when the waiting block returns.
        released.store(true);
        lock.unlock();
    });
    // The block may start only once the other thread owns the lock; otherwise it could run first
    // and prove nothing about waiting.
    while (!held.load())
        std::this_thread::yield();
    ASSERT_TRUE(run(inner, c));
    // The block ran after the holder let go, however long the machine kept either thread waiting.
    EXPECT_TRUE(released.load());
    holder.join();
    EXPECT_EQ(c.left[0], 0.5f);
}

TEST(HostedInsert, ARecipeThatCannotBeInstantiatedGivesTheHostErrorText) {
    Insert live("hosted");
    auto recipe = vst3_host::capture_plugin_recipe(live.plugin);
    ASSERT_TRUE(recipe);
    // The recipe itself is good, as the same capture works at 48000 in the test above. Only the
    // rate is refused, and the host's message must come through unchanged.
    auto offline = build_offline_insert(std::move(*recipe), 1000); // below 8000 Hz
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().message(), "invalid audio configuration: invalid rate 1000");
}

} // namespace
