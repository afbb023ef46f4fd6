#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "player/hosting/slot.hpp"

namespace {

using namespace player;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string pummaro_uid = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";

// The instrument output as a stand-in: running or not, its rate, and whether it takes inserts.
struct StandInOutput final : InsertOutput {
    bool is_running = true;
    std::uint32_t rate = 44100;
    // Set to false to play an output that refuses changes. The slot then reports Device.
    bool accepts = true;
    // Counts accepted processors, while withdrawn counts accepted null pointers, which is how the
    // slot takes its insert back out. Refused calls change neither count.
    int published = 0;
    int withdrawn = 0;
    // Keeps the latest accepted processor alive, as a real output would while it renders. A
    // withdrawal resets it to null.
    std::unique_ptr<InsertProcessor> current;

    bool running() const override { return is_running; }
    std::uint32_t sample_rate() const override { return rate; }
    bool publish_insert(std::unique_ptr<InsertProcessor> processor) override {
        if (!accepts)
            return false;
        (processor ? published : withdrawn) += 1;
        current = std::move(processor);
        return true;
    }
};

// A program at <dir>/app/bin/ostinel (a link to the test probe child) with the companion
// "Pummaro" installed as its own copy.
class Install {
public:
    // The neighbouring string literals join into one script of four lines: the class entry,
    // "controller single", "state pummaro-state" and "gain 0.5". The gain is what the export test
    // later measures.
    explicit Install(const std::string& script = "class " + pummaro_uid +
                                                 "|Audio Module Class|Pummaro|Tarnel "
                                                 "Software|1.0|Fx\ncontroller single\nstate "
                                                 "pummaro-state\ngain 0.5\n") {
        static std::atomic<int> counter{0};
        dir_ = fs::temp_directory_path() /
               ("ostinel-slot-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir_ / "app" / "bin");
        fs::create_symlink(OSTINEL_VST3_PROBE_CHILD, dir_ / "app" / "bin" / "ostinel");
        // Lies where the search looks for the program's own copy: from app/bin/ostinel up to app,
        // then lib/ostinel/plugins.
        const fs::path b = dir_ / "app" / "lib" / "ostinel" / "plugins" / "Pummaro.vst3";
        fs::create_directories(b / "Contents" / "x86_64-linux");
        fs::create_directories(b / "Contents" / "Resources");
        fs::copy_file(OSTINEL_VST3_TEST_MODULE, b / "Contents" / "x86_64-linux" / "Pummaro.so");
        std::ofstream(b / "Contents" / "Resources" / "script.txt") << script;
    }
    // Tests declare the Install before the slot, so the slot is destroyed first and the bundle's
    // files are still there while it shuts down.
    ~Install() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Returns an empty slot whose discovery uses this installation. A short timeout serves the
    // tests with a module that hangs.
    [[nodiscard]] PluginInsertSlot slot(std::chrono::nanoseconds timeout = 10s) const {
        PluginInsertSlot s = new_insert_slot("Ostinel", engine::ListenerHandle());
        // Replaces the default setup, which would probe with the running program and search the
        // real plug-in folders. The home root is never created, so the own copy is the only bundle
        // to find.
        s.discovery = DiscoverySetup{dir_ / "app" / "bin" / "ostinel", {dir_ / "home"}, timeout};
        return s;
    }

private:
    fs::path dir_;
};

// Plays the interface's part by polling until the discovery's result has been taken, then returns
// the outcome of that last poll. Should the 20 seconds run out, the outcome can still be Done with
// pending set, so callers also need to check slot.loaded.
InsertOutcome wait_loaded(PluginInsertSlot& slot, InsertOutput* output) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        const InsertOutcome outcome = poll_insert_slot(slot, output, 1.0f);
        if (!slot.pending || std::chrono::steady_clock::now() > deadline)
            return outcome;
        std::this_thread::sleep_for(5ms);
    }
}

// Returns void because the fatal assertions of googletest expand to a plain return.
void load_companion(PluginInsertSlot& slot, InsertOutput* output) {
    // Done means here only that the discovery has started. The plug-in is loaded by a later poll.
    ASSERT_EQ(load_insert_plugin(slot, PartRole::Bass, std::nullopt, false), InsertOutcome::Done);
    ASSERT_TRUE(slot.pending.has_value());
    ASSERT_EQ(wait_loaded(slot, output), InsertOutcome::Done);
    ASSERT_TRUE(slot.loaded.has_value());
}

// The slot prepares the plug-in at the rate of the output it is given, 44100 here.
TEST(InsertSlot, LoadsTheCompanionAtTheOutputsRateAndPublishesIt) {
    Install install;
    auto slot = install.slot();
    StandInOutput output;
    load_companion(slot, &output);
    EXPECT_EQ(slot.loaded->plugin.descriptor().name, "Pummaro");
    EXPECT_EQ(slot.loaded->sample_rate, 44100u);
    EXPECT_EQ(output.published, 1);
    // stored holds a state only while its plug-in is not loaded. With a live plug-in the state is
    // read from the instance.
    EXPECT_FALSE(slot.stored.has_value());
    EXPECT_EQ(remove_insert_plugin(slot, &output), InsertOutcome::Done);
    EXPECT_EQ(output.withdrawn, 1);
    EXPECT_FALSE(slot.loaded.has_value());
}

TEST(InsertSlot, DrumsAndForeignStatesAnswerAtOnce) {
    Install install;
    auto slot = install.slot();
    EXPECT_EQ(load_insert_plugin(slot, PartRole::Drums, std::nullopt, false),
              InsertOutcome::Incompatible);
    // There is no companion for drums, so no discovery starts and no later poll has anything to
    // wait for.
    EXPECT_FALSE(slot.pending.has_value());
}

// The module blocks in its entry function, so the probe cannot finish before its 300 ms are over.
// That makes the first poll certain to meet a discovery still running.
TEST(InsertSlot, PollBeforeTheDiscoveryEndsAndRemoveWhileLoading) {
    Install install("class " + pummaro_uid +
                    "|Audio Module Class|Pummaro|Tarnel Software|1.0|Fx\nhang ModuleEntry\n");
    auto slot = install.slot(300ms);
    StandInOutput output;
    ASSERT_EQ(load_insert_plugin(slot, PartRole::Bass, std::nullopt, false), InsertOutcome::Done);
    // A poll without a result is not a failure: it answers Done and leaves pending in place.
    EXPECT_EQ(poll_insert_slot(slot, &output, 1.0f), InsertOutcome::Done);
    EXPECT_TRUE(slot.pending.has_value());
    // Dropping the pending discovery is enough to cancel the load from the slot's point of view.
    EXPECT_EQ(remove_insert_plugin(slot, &output), InsertOutcome::Done);
    EXPECT_FALSE(slot.pending.has_value());
    std::this_thread::sleep_for(600ms); // the abandoned probe times out meanwhile
    // By now the probe has timed out. Its result must not reach the slot, neither as an
    // Incompatible outcome nor as a plug-in.
    EXPECT_EQ(poll_insert_slot(slot, &output, 1.0f), InsertOutcome::Done);
    EXPECT_FALSE(slot.loaded.has_value());
    EXPECT_EQ(output.published, 0);
}

TEST(InsertSlot, ATimedOutProbeIsIncompatible) {
    Install install("class " + pummaro_uid +
                    "|Audio Module Class|Pummaro|Tarnel Software|1.0|Fx\nhang ModuleEntry\n");
    auto slot = install.slot(300ms);
    ASSERT_EQ(load_insert_plugin(slot, PartRole::Bass, std::nullopt, false), InsertOutcome::Done);
    // A bundle that was found but did not answer in time counts as unsuitable, not as Missing.
    EXPECT_EQ(wait_loaded(slot, nullptr), InsertOutcome::Incompatible);
}

// Without an output there is no device rate to follow, so the plug-in is first prepared at 48000.
// The first status call with a running output prepares it again at 96000 and publishes it.
TEST(InsertSlot, LoadedWithoutOutputIsPreparedAt48kThenAttachedAtTheDeviceRate) {
    Install install;
    InsertSlotOwner owner{install.slot(), std::nullopt, false};
    load_companion(owner.slot, nullptr);
    EXPECT_EQ(owner.slot.loaded->sample_rate, 48000u);
    StandInOutput output;
    output.rate = 96000;
    const InsertSlotStatus status = insert_slot_status(owner, &output, 1.0f);
    EXPECT_TRUE(owner.output_attached);
    EXPECT_EQ(owner.slot.loaded->sample_rate, 96000u);
    EXPECT_EQ(output.published, 1);
    EXPECT_EQ(status.plugin_name, "Pummaro");
    EXPECT_EQ(status.status_key, std::nullopt);
    EXPECT_FALSE(status.loading);
    // Attached once only.
    (void)insert_slot_status(owner, &output, 1.0f);
    // output_attached remembers that the work is done. Without it, every status call of the
    // interface would publish again.
    EXPECT_EQ(output.published, 1);
}

TEST(InsertSlot, AudioThreadFailureShowsOnceAsError) {
    Install install;
    InsertSlotOwner owner{install.slot(), std::nullopt, false};
    load_companion(owner.slot, nullptr);
    // Sets the flag in place of the audio thread, which can report a failure only through this
    // atomic.
    owner.slot.loaded->failed->store(true);
    EXPECT_EQ(insert_slot_status(owner, nullptr, 1.0f).status_key, "vstError");
    // Reading the status also clears the flag, so one failure is turned into an outcome once.
    EXPECT_FALSE(owner.slot.loaded->failed->load());
    // The key stays until a later outcome replaces it.
    EXPECT_EQ(insert_slot_status(owner, nullptr, 1.0f).status_key, "vstError");
    // Starting a new load succeeds, and Done has no status key, so the old error disappears.
    select_insert_plugin(owner, PartRole::Bass, std::nullopt, nullptr);
    EXPECT_EQ(owner.status_key, std::nullopt);
}

TEST(InsertSlot, SnapshotsAndBypass) {
    Install install;
    auto slot = install.slot();
    // Two layers: the outer value says that the snapshot succeeded, the empty optional inside says
    // that there is nothing to save.
    EXPECT_EQ(*snapshot_insert_state(slot), std::optional<InsertState>{});
    ASSERT_EQ(load_insert_plugin(slot, PartRole::Bass, std::nullopt, false), InsertOutcome::Done);
    // While loading, the plug-in's state is not known yet. An error keeps this apart from an empty
    // slot, which a save would write as having no insert.
    EXPECT_EQ(snapshot_insert_state(slot).error(), InsertOutcome::Error);
    EXPECT_EQ(capture_insert_for_export(slot).error(), InsertOutcome::Missing);
    ASSERT_EQ(wait_loaded(slot, nullptr), InsertOutcome::Done);
    toggle_insert_bypass(slot);
    const auto saved = snapshot_insert_state(slot);
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ((*saved)->uid, pummaro_uid);
    EXPECT_EQ((*saved)->name, "Pummaro");
    EXPECT_EQ((*saved)->vendor, "Tarnel Software");
    EXPECT_TRUE((*saved)->bypassed);
    // The state taken from the plug-in itself is stored as base64 text.
    EXPECT_FALSE((*saved)->component_base64.empty());
    // Bypassed: the export renders without the insert; otherwise with its recipe.
    ASSERT_TRUE(capture_insert_for_export(slot));
    // A successful capture without a recipe means a render without the insert, unlike the error
    // above, which means that the export cannot go ahead.
    EXPECT_FALSE(capture_insert_for_export(slot)->has_value());
    toggle_insert_bypass(slot);
    const auto recipe = capture_insert_for_export(slot);
    ASSERT_TRUE(recipe && recipe->has_value());
    EXPECT_EQ((*recipe)->setup.descriptor.name, "Pummaro");
}

// Follows a capture through to sound: the recipe builds a second processor that works without the
// slot's output.
TEST(InsertSlot, TheExportRendersThroughTheCapturedPlugin) {
    Install install;
    auto slot = install.slot();
    load_companion(slot, nullptr);
    auto recipe = capture_insert_for_export(slot);
    ASSERT_TRUE(recipe && recipe->has_value());
    // The two dereferences unwrap the expected value and then the optional inside it. The recipe
    // is moved in and not used again.
    auto offline = build_offline_insert(std::move(**recipe), 44100);
    ASSERT_TRUE(offline) << offline.error().message();
    auto context = std::make_unique<InsertBlockContext>();
    std::vector<float> left(64, 1.0f);
    std::vector<float> right(64, 1.0f);
    // Processing works in place, so the buffers hold the result afterwards. With the script's gain
    // of 0.5 the samples go from 1.0 to 0.5.
    ASSERT_TRUE((*offline)->process(*context, left, right));
    // The companion halves its input.
    EXPECT_FLOAT_EQ(left[10], 0.5f);
    EXPECT_FLOAT_EQ(right[10], 0.5f);
}

TEST(InsertSlot, RestoringTheLoadedPluginsStateReinstantiatesWithoutDiscovery) {
    Install install;
    auto slot = install.slot();
    StandInOutput output;
    load_companion(slot, &output);
    const vst3_host::SharedPlugin before = slot.loaded->plugin; // keeps the old instance alive
    auto state = *snapshot_insert_state(slot);
    state->bypassed = true;
    // The wanted plug-in is already loaded, so the slot reuses what it knows about it and is ready
    // on return, without a poll.
    EXPECT_EQ(restore_insert_state(slot, PartRole::Bass, state, &output), InsertOutcome::Done);
    EXPECT_FALSE(slot.pending.has_value());
    ASSERT_TRUE(slot.loaded.has_value());
    // Compares addresses. This is conclusive only because before still holds the old instance, so
    // the new one cannot be placed at the same address.
    EXPECT_NE(&slot.loaded->plugin.locked(), &before.locked());
    EXPECT_TRUE(slot.loaded->bypassed->load());
    EXPECT_FALSE(slot.stored.has_value());
    // One publish from the first load and one from the restore: the output has to receive a
    // processor for the new instance.
    EXPECT_EQ(output.published, 2);
}

// With an empty slot, restoring starts a discovery for the stored identity, and the polls complete
// it as in a normal load.
TEST(InsertSlot, RestoringAStateLooksForItsPluginAndChecksItsIdentity) {
    Install install;
    auto slot = install.slot();
    const InsertState state{pummaro_uid, "Pummaro", "Tarnel Software", false, "", ""};
    EXPECT_EQ(restore_insert_state(slot, PartRole::Bass, state, nullptr), InsertOutcome::Done);
    EXPECT_TRUE(slot.pending.has_value());
    EXPECT_EQ(wait_loaded(slot, nullptr), InsertOutcome::Done);
    ASSERT_TRUE(slot.loaded.has_value());

    // A descriptor of another vendor does not match the stored identity.
    slot.stored = state;
    auto other = slot.loaded->plugin.descriptor();
    other.vendor = "Someone";
    // The uid still agrees and only the vendor differs, which is enough to refuse the descriptor.
    EXPECT_EQ(finish_insert_load(slot, other, nullptr), InsertOutcome::Incompatible);
}

// A file without an insert must also clear what the previous file left behind, so no plug-in,
// stored state or pending discovery may remain.
TEST(InsertSlot, RestoringNoStateEmptiesTheSlot) {
    Install install;
    auto slot = install.slot();
    load_companion(slot, nullptr);
    EXPECT_EQ(restore_insert_state(slot, PartRole::Bass, std::nullopt, nullptr),
              InsertOutcome::Done);
    EXPECT_FALSE(slot.loaded.has_value());
    EXPECT_FALSE(slot.stored.has_value());
    EXPECT_FALSE(slot.pending.has_value());
}

TEST(InsertSlot, AForeignStateStaysStoredForSavingAndBlocksTheExport) {
    Install install;
    auto slot = install.slot();
    InsertState foreign{
        "00000000000000000000000000000042", "Compressor", "Other Maker", false, "AAAA", ""};
    // The companion search cannot supply this plug-in, so the answer comes at once and no
    // discovery is awaited.
    EXPECT_EQ(restore_insert_state(slot, PartRole::Bass, foreign, nullptr), InsertOutcome::Missing);
    EXPECT_EQ(slot.stored, foreign);
    // The state comes back unchanged, so opening and saving a file on a machine without the
    // plug-in does not lose its settings.
    EXPECT_EQ(*snapshot_insert_state(slot), std::optional<InsertState>(foreign));
    // Rendering without the missing plug-in would sound different from what the file describes, so
    // the export is refused.
    EXPECT_EQ(capture_insert_for_export(slot).error(), InsertOutcome::Missing);
    // A bypassed insert would not be heard anyway, so its absence no longer prevents the export.
    slot.stored->bypassed = true;
    ASSERT_TRUE(capture_insert_for_export(slot));
    EXPECT_FALSE(capture_insert_for_export(slot)->has_value());
}

TEST(InsertSlot, RefusedPublishLeavesTheSlotAsItWas) {
    Install install;
    auto slot = install.slot();
    StandInOutput output;
    output.accepts = false;
    ASSERT_EQ(load_insert_plugin(slot, PartRole::Bass, std::nullopt, false), InsertOutcome::Done);
    // Discovery succeeds, but the output turns the processor down. The plug-in is then not kept,
    // since the slot must not show one that the output does not play.
    EXPECT_EQ(wait_loaded(slot, &output), InsertOutcome::Device);
    EXPECT_FALSE(slot.loaded.has_value());
    // A loaded plug-in whose withdrawal is refused stays loaded on remove.
    output.accepts = true;
    load_companion(slot, &output);
    output.accepts = false;
    // The output may still be playing the insert, so the slot keeps it and the user can try again.
    EXPECT_EQ(remove_insert_plugin(slot, &output), InsertOutcome::Device);
    EXPECT_TRUE(slot.loaded.has_value());
}

// An output that refuses the withdrawal has closed: restoring drops the plug-in but keeps the
// opened file's state, so the next save still writes it.
TEST(InsertSlot, RestoreOnARefusingOutputKeepsTheState) {
    Install install;
    auto slot = install.slot();
    StandInOutput output;
    load_companion(slot, &output);
    output.accepts = false;
    const InsertState opened{pummaro_uid, "Pummaro", "Tarnel Software", true, "AAAA", ""};
    // The outcome reports the refusal, but unlike a plain remove the old plug-in is dropped,
    // because it belongs to the file that was open before.
    EXPECT_EQ(restore_insert_state(slot, PartRole::Bass, opened, &output), InsertOutcome::Device);
    EXPECT_FALSE(slot.loaded.has_value());
    EXPECT_EQ(slot.stored, opened);
    EXPECT_EQ(*snapshot_insert_state(slot), std::optional<InsertState>(opened));
}

// Uses a test bundle with an editor of its own and loads it as a bundle the user chose. The last
// argument of the load asks for the editor to open as soon as the plug-in is ready.
TEST(InsertSlot, EditorOpensOnceAndAgainAfterTheUserClosedIt) {
    Install install;
    auto slot = install.slot();
    EXPECT_EQ(open_insert_editor(slot, 1.0f), InsertOutcome::Missing);
    const fs::path surface = fs::path(OSTINEL_VST3_TEST_BUNDLES) / "editor_surface.vst3";
    ASSERT_EQ(load_insert_plugin(slot, PartRole::Bass, surface, true), InsertOutcome::Done);
    ASSERT_EQ(wait_loaded(slot, nullptr), InsertOutcome::Done);
    ASSERT_TRUE(slot.loaded && slot.loaded->embedded);
    const auto first = slot.loaded->embedded;
    EXPECT_EQ(open_insert_editor(slot, 1.0f), InsertOutcome::Done);
    // Opening an editor that is already open leaves the existing one in place.
    EXPECT_EQ(slot.loaded->embedded, first);
    vst3_host::close_embedded_editor(*first); // closed from its own side
    // The slot is not told about the closing. The next poll notices it and clears embedded, and
    // only then does opening create a new editor.
    EXPECT_EQ(poll_insert_slot(slot, nullptr, 1.0f), InsertOutcome::Done);
    EXPECT_EQ(slot.loaded->embedded, nullptr);
    EXPECT_EQ(open_insert_editor(slot, 1.0f), InsertOutcome::Done);
    ASSERT_NE(slot.loaded->embedded, nullptr);
    EXPECT_NE(slot.loaded->embedded, first);
    close_insert_editor(slot);
    EXPECT_EQ(slot.loaded->embedded, nullptr);
}

} // namespace
