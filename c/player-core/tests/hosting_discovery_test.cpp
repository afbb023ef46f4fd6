/*
 * Exercises the search for the companion plug-in of a part, from the catalogue and matching rules
 * up to a discovery running in the background. The tests build real bundle folders in a temporary
 * directory around a prebuilt test module, whose script.txt states the classes it offers, and
 * point a DiscoverySetup at them. Scans then yield either a plug-in descriptor or an InsertOutcome
 * telling why there is none. The last tests cover the channel that carries this one result to the
 * interface, including what happens when either end goes away first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "player/hosting/discovery.hpp"
#include "vst3_host/bundle/discovery.hpp"

namespace {

using namespace player;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gives each test its own directory. The process id separates test programs running at the same
// time, the counter separates several directories within one process.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() / ("ostinel-discovery-" + std::to_string(::getpid()) +
                                             "-" + std::to_string(counter++));
        fs::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload reports a failed removal without throwing, which matters because
        // an exception leaving a destructor ends the program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Written in lower case on purpose of comparison: the identity test uses the same digits in upper
// case and expects no match.
const std::string pummaro_uid = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";

// Builds one class entry for script.txt. The trailing newline lets callers join several entries
// with +, so class_line(a, ...) + class_line(b, ...) describes a bundle with two classes.
std::string class_line(const std::string& uid, const std::string& name, const std::string& vendor,
                       const std::string& sub_categories = "Fx") {
    return "class " + uid + "|Audio Module Class|" + name + "|" + vendor + "|1.0|" +
           sub_categories + "\n";
}

// Creates a bundle with the given script and returns its path. Copying the module throws when the
// target exists, so a test can make a given bundle path only once.
fs::path make_bundle(const fs::path& folder, const std::string& file_name,
                     const std::string& script,
                     const std::optional<std::string>& product = std::nullopt) {
    const fs::path b = folder / file_name;
    // The module inside is named after the bundle without its extension: "PummaroApp.vst3" holds
    // Contents/x86_64-linux/PummaroApp.so.
    const std::string stem = fs::path(file_name).stem().string();
    fs::create_directories(b / "Contents" / "x86_64-linux");
    fs::create_directories(b / "Contents" / "Resources");
    fs::copy_file(OSTINEL_VST3_TEST_MODULE, b / "Contents" / "x86_64-linux" / (stem + ".so"));
    // The temporary stream is closed at the end of the statement, so the script is completely
    // written before a probe can read it.
    std::ofstream(b / "Contents" / "Resources" / "script.txt") << script;
    // Without a product no build.json is written at all, which is a different case from a file
    // naming another product.
    if (product)
        std::ofstream(b / "Contents" / "Resources" / "build.json")
            << R"({"schema":"tarnel.vst3-bundle.v1","product":")" << *product << R"("})";
    return b;
}

// A program installed at <dir>/app/bin/ostinel with its home root at <dir>/home/.vst3 (listed
// twice). The program is a link to the host library's test probe child.
struct Install {
    // Must stay the first member: the initializers below read dir.path(), and members are
    // initialized in declaration order.
    TempDir dir;
    // The folder of the program's own copy is reached from the executable: from app/bin/ostinel up
    // to app, then down to lib/ostinel/plugins.
    fs::path own = dir.path() / "app" / "lib" / "ostinel" / "plugins";
    fs::path home = dir.path() / "home" / ".vst3";
    fs::path executable = dir.path() / "app" / "bin" / "ostinel";
    Install() {
        fs::create_directories(executable.parent_path());
        fs::create_symlink(OSTINEL_VST3_PROBE_CHILD, executable);
    }
    // The repeated home root lets the candidate test show that a path is not reported twice. The
    // ten seconds bound a probe that does not answer.
    DiscoverySetup setup() const { return {executable, {home, home}, 10s}; }
};

// Dereferenced during static initialization, so the catalogue must have an entry for Bass before
// the first test runs.
const CompanionProduct bass = *companion_product(PartRole::Bass);

TEST(CompanionProducts, Catalogue) {
    EXPECT_EQ(companion_product(PartRole::Keys)->slug, "sonnard");
    EXPECT_TRUE(companion_product(PartRole::Keys)->instrument);
    EXPECT_EQ(bass.slug, "pummaro");
    EXPECT_EQ(bass.names[1], "PummaroApp");
    EXPECT_FALSE(bass.instrument);
    EXPECT_EQ(companion_product(PartRole::Guitar)->names[0], "Drillet");
    // A part without a companion gives an empty optional, which callers have to check before they
    // dereference it.
    EXPECT_EQ(companion_product(PartRole::Drums), std::nullopt);
    EXPECT_EQ(insert_status_key(InsertOutcome::Missing), "vstMissing");
    EXPECT_EQ(insert_status_key(InsertOutcome::Device), "device");
    // Success has no status key, so a finished action leaves the interface with no message to
    // show.
    EXPECT_EQ(insert_status_key(InsertOutcome::Done), std::nullopt);
}

TEST(CompanionProducts, FolderNames) {
    EXPECT_EQ(plugin_folder_name("Ostinel"), "ostinel");
    EXPECT_EQ(plugin_folder_name("Ostinel Studio"), "ostinel-studio");
    // The characters @ [ ` { are the direct neighbours of A, Z, a and z in ASCII, so a range check
    // that is off by one at either end would change one of them. The space becomes a hyphen and
    // the existing hyphen stays.
    EXPECT_EQ(plugin_folder_name("AZ@[`{ az-09"), "az@[`{-az-09") << "only A to Z are lowered";
}

// Compares the default setup with the running test program: on Linux /proc/self/exe links to the
// executable of the calling process.
TEST(DiscoverySetup, TheProgramProbesWithItsOwnExecutableForEightSeconds) {
    const auto setup = current_discovery_setup();
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->executable, fs::read_symlink("/proc/self/exe"));
    EXPECT_EQ(setup->roots, vst3_host::vst3_search_roots());
    EXPECT_EQ(setup->probe_timeout, std::chrono::seconds(8));
}

// Vendor and name are compared after trimming blanks and tabs at the ends and without regard to
// case. Blanks inside count, so "Pummaro App" fails although "PummaroApp" is an accepted name, and
// the shortened vendor "Tarnel" is not enough.
TEST(CompanionProducts, VendorAndNameRules) {
    struct Case {
        const char* vendor;
        const char* name;
        bool companion;
    };
    const Case cases[] = {
        {"Tarnel Software", "Pummaro", true},  {"  tarnel software \t", " pummaroapp ", true},
        {"Tarnel", "Pummaro", false},          {"Tarnel Software", "Pummaro App", false},
        {"Tarnel Software", "Sonnard", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_companion_plugin(bass, c.vendor, c.name), c.companion)
            << c.vendor << " / " << c.name;
}

// The descriptor's name differs from the product's and still matches. The vendor is compared
// loosely, ignoring case and outer blanks, but the uid has to be equal character by character.
TEST(CompanionProducts, IdentityComparesUidAndVendorOnly) {
    vst3_host::PluginDescriptor d;
    d.uid = pummaro_uid;
    d.vendor = " TARNEL software";
    d.name = "Another Name";
    EXPECT_TRUE(same_insert_identity({pummaro_uid, "Tarnel Software "}, d));
    EXPECT_FALSE(same_insert_identity({"0A1B2C3D4E5F60718293A4B5C6D7E8F9", "Tarnel Software"}, d));
    EXPECT_FALSE(same_insert_identity({pummaro_uid, "Other Maker"}, d));
}

// The bundles have empty scripts because candidates are picked by path alone, before any module is
// probed.
TEST(CompanionCandidates, OwnCopyFirstThenRootsEachPathOnce) {
    Install in;
    const fs::path own = make_bundle(in.own, "Pummaro.vst3", "");
    const fs::path home_plain = make_bundle(in.home, "Pummaro.vst3", "");
    const fs::path home_vendor = make_bundle(in.home / "Tarnel Software", "PummaroApp.vst3", "");
    const fs::path home_short = make_bundle(in.home / "Tarnel", "Pummaro.vst3", "");
    // Fixes the order of the search: the own copy, then the root itself, then its "Tarnel" and
    // "Tarnel Software" subfolders. The root is listed twice in the setup, yet four paths come
    // back, not seven.
    EXPECT_EQ(companion_candidates(bass, "ostinel", std::nullopt, in.setup()),
              (std::vector<fs::path>{own, home_plain, home_short, home_vendor}));
    // A chosen path replaces the whole search, and it is returned although nothing exists there.
    EXPECT_EQ(companion_candidates(bass, "ostinel", fs::path("/x/Chosen.vst3"), in.setup()),
              std::vector<fs::path>{"/x/Chosen.vst3"});
    EXPECT_TRUE(companion_candidates(bass, "other", std::nullopt, {"/ostinel", {}, 1s}).empty());
}

// The steps build on each other: bundles made earlier stay in the home root, so each later scan
// also has to get past the ones refused before.
TEST(ScanPlugins, FindsTheCompanionAndAppliesTheRules) {
    Install in;
    const auto setup = in.setup();
    // Missing means that no candidate bundle exists. Once a bundle is there but unsuitable, the
    // answer changes to Incompatible.
    EXPECT_EQ(std::get<InsertOutcome>(
                  scan_vst3_plugins(bass, "ostinel", std::nullopt, std::nullopt, setup)),
              InsertOutcome::Missing);

    // Another product's id: refused by the search.
    const fs::path other = make_bundle(
        in.home, "Pummaro.vst3", class_line(pummaro_uid, "Pummaro", "Tarnel Software"), "sonnard");
    EXPECT_EQ(std::get<InsertOutcome>(
                  scan_vst3_plugins(bass, "ostinel", std::nullopt, std::nullopt, setup)),
              InsertOutcome::Incompatible);
    // ... but taken from a bundle the user chose.
    const auto chosen = scan_vst3_plugins(bass, "ostinel", other, std::nullopt, setup);
    // A fatal assertion, because std::get below would throw if the variant held an outcome
    // instead.
    ASSERT_TRUE(std::holds_alternative<vst3_host::PluginDescriptor>(chosen));
    EXPECT_EQ(std::get<vst3_host::PluginDescriptor>(chosen).product_id, "sonnard");

    // An instrument class is no bass companion; a class of the maker's short name neither.
    make_bundle(in.home / "Tarnel", "Pummaro.vst3",
                class_line("00000000000000000000000000000001", "Pummaro", "Tarnel Software",
                           "Instrument|Synth") +
                    class_line("00000000000000000000000000000002", "Pummaro", "Tarnel"));
    // Both bundles are now refused for different reasons: the first for its product id, the second
    // because one class is an instrument and the other has the wrong vendor.
    EXPECT_EQ(std::get<InsertOutcome>(
                  scan_vst3_plugins(bass, "ostinel", std::nullopt, std::nullopt, setup)),
              InsertOutcome::Incompatible);

    // Two classes of this bundle satisfy the name and vendor rules, so the scan has to choose
    // between them. The later one in the script is the one expected.
    const fs::path right = make_bundle(
        in.home / "Tarnel Software", "PummaroApp.vst3",
        class_line("00000000000000000000000000000003", "pummaroapp", "  tarnel software ") +
            class_line(pummaro_uid, "Pummaro", "Tarnel Software"),
        "pummaro");
    // The suitable bundle is the last candidate, so this also shows that refused bundles do not
    // end the search.
    const auto found = scan_vst3_plugins(bass, "ostinel", std::nullopt, std::nullopt, setup);
    ASSERT_TRUE(std::holds_alternative<vst3_host::PluginDescriptor>(found));
    const auto& d = std::get<vst3_host::PluginDescriptor>(found);
    EXPECT_EQ(d.name, "Pummaro"); // the scanner's name order: "Pummaro" before "pummaroapp"
    EXPECT_EQ(d.bundle_path, right);
    EXPECT_EQ(d.product_id, "pummaro");

    // With a stored identity only that class is taken.
    const auto stored = scan_vst3_plugins(
        bass, "ostinel", std::nullopt,
        InsertIdentity{"00000000000000000000000000000003", "Tarnel Software"}, setup);
    ASSERT_TRUE(std::holds_alternative<vst3_host::PluginDescriptor>(stored));
    EXPECT_EQ(std::get<vst3_host::PluginDescriptor>(stored).name, "pummaroapp");
    // The uid exists in the bundle, but the stored vendor differs, so the class is not accepted on
    // its uid alone.
    EXPECT_EQ(std::get<InsertOutcome>(scan_vst3_plugins(
                  bass, "ostinel", std::nullopt,
                  InsertIdentity{"00000000000000000000000000000003", "Other Maker"}, setup)),
              InsertOutcome::Incompatible);
}

// For a chosen bundle the extension matches in any case, and the companion's name and vendor are
// not required: "Whatever" by "Someone Else" is accepted.
TEST(ScanPlugins, ChosenBundleExtension) {
    Install in;
    const auto setup = in.setup();
    const fs::path caps = make_bundle(in.dir.path(), "Mine.VST3",
                                      class_line(pummaro_uid, "Whatever", "Someone Else"));
    const auto found = scan_vst3_plugins(bass, "ostinel", caps, std::nullopt, setup);
    ASSERT_TRUE(std::holds_alternative<vst3_host::PluginDescriptor>(found));
    EXPECT_EQ(std::get<vst3_host::PluginDescriptor>(found).name, "Whatever");
    // The module inside the same bundle is a file that exists, but the user has to choose the
    // bundle folder, so this path is refused.
    const fs::path so = in.dir.path() / "Mine.VST3" / "Contents" / "x86_64-linux" / "Mine.so";
    EXPECT_EQ(std::get<InsertOutcome>(scan_vst3_plugins(bass, "ostinel", so, std::nullopt, setup)),
              InsertOutcome::Incompatible);
}

// Both calls settle the answer before a discovery starts, so they return an outcome in place of a
// receiver. The empty setup is enough since nothing is probed.
TEST(StartDiscovery, AnswersAtOnceWithoutAThread) {
    engine::ListenerHandle listener;
    std::atomic<int> calls{0};
    listener.install([&] { ++calls; });
    const auto drums = start_plugin_discovery(PartRole::Drums, "Ostinel", std::nullopt,
                                              std::nullopt, listener, DiscoverySetup{});
    EXPECT_EQ(std::get<InsertOutcome>(drums), InsertOutcome::Incompatible);
    // Neither vendor nor name belongs to the bass companion, and no bundle was chosen that could
    // provide this plug-in.
    const InsertState foreign{pummaro_uid, "Compressor", "Other Maker", false, "", ""};
    const auto missing = start_plugin_discovery(PartRole::Bass, "Ostinel", std::nullopt, foreign,
                                                listener, DiscoverySetup{});
    EXPECT_EQ(std::get<InsertOutcome>(missing), InsertOutcome::Missing);
    // The caller already has the answer as the return value, so the listener is not called.
    EXPECT_EQ(calls.load(), 0);
}

// Polls until a result or Closed arrives. After 20 seconds it returns NothingYet, so a stuck
// discovery fails the caller's assertion and does not hang the test run. That limit lies above the
// ten second probe timeout of the setup.
DiscoveryReceiver::Poll wait_for_result(DiscoveryReceiver& receiver) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        auto poll = receiver.try_receive();
        if (!std::holds_alternative<DiscoveryReceiver::NothingYet>(poll) ||
            std::chrono::steady_clock::now() > deadline)
            return poll;
        std::this_thread::sleep_for(5ms);
    }
}

TEST(StartDiscovery, DeliversOneResultAndWakesTheInterface) {
    Install in;
    make_bundle(in.own, "Pummaro.vst3", class_line(pummaro_uid, "Pummaro", "Tarnel Software"),
                "pummaro");
    engine::ListenerHandle listener;
    std::atomic<int> calls{0};
    listener.install([&] { ++calls; });
    // The stored state carries the identity of the installed class, so the search is limited to
    // that uid and vendor and still succeeds.
    const InsertState stored{pummaro_uid, "Pummaro", "Tarnel Software", true, "", ""};
    // The program's own copy lies under "ostinel", the host name's folder.
    auto started = start_plugin_discovery(PartRole::Bass, "Ostinel", std::nullopt, stored, listener,
                                          in.setup());
    ASSERT_TRUE(std::holds_alternative<DiscoveryReceiver>(started));
    auto& receiver = std::get<DiscoveryReceiver>(started);
    auto poll = wait_for_result(receiver);
    ASSERT_TRUE(std::holds_alternative<DiscoveryResult>(poll));
    const auto& result = std::get<DiscoveryResult>(poll);
    ASSERT_TRUE(std::holds_alternative<vst3_host::PluginDescriptor>(result));
    EXPECT_EQ(std::get<vst3_host::PluginDescriptor>(result).bundle_path, in.own / "Pummaro.vst3");
    EXPECT_EQ(calls.load(), 1);
    // After its one result the channel reports Closed once the sender is gone. Polling allows for
    // the discovery thread still finishing.
    EXPECT_TRUE(std::holds_alternative<DiscoveryReceiver::Closed>(wait_for_result(receiver)));
}

// Runs the discovery directly on the test's thread, so it has ended when the count is checked and
// no waiting is needed.
TEST(StartDiscovery, AbandonedDiscoveryDiscardsItsResult) {
    Install in;
    make_bundle(in.home, "Pummaro.vst3", class_line(pummaro_uid, "Pummaro", "Tarnel Software"));
    auto [sender, receiver] = discovery_channel();
    { auto dropped = std::move(receiver); }
    engine::ListenerHandle listener;
    std::atomic<int> calls{0};
    listener.install([&] { ++calls; });
    // The request names the folder "ostinel" directly, whereas start_plugin_discovery is given the
    // host name "Ostinel".
    DiscoveryRequest request{"ostinel", std::nullopt, std::nullopt, bass, listener, in.setup()};
    run_plugin_discovery(std::move(request), std::move(sender));
    // With the receiver gone there is nobody to collect the result, so the interface must not be
    // woken either, even though a matching bundle is installed.
    EXPECT_EQ(calls.load(), 0);
}

TEST(DiscoveryChannel, OneValueThenClosed) {
    auto [sender, receiver] = discovery_channel();
    // An empty channel with a living sender answers NothingYet, which tells the interface to ask
    // again later.
    EXPECT_TRUE(std::holds_alternative<DiscoveryReceiver::NothingYet>(receiver.try_receive()));
    EXPECT_TRUE(sender.send(InsertOutcome::Missing));
    // The second send is refused and does not overwrite the first value: the receiver still gets
    // Missing, not Error.
    EXPECT_FALSE(sender.send(InsertOutcome::Error));
    auto poll = receiver.try_receive();
    ASSERT_TRUE(std::holds_alternative<DiscoveryResult>(poll));
    EXPECT_EQ(std::get<InsertOutcome>(std::get<DiscoveryResult>(poll)), InsertOutcome::Missing);
    { auto gone = std::move(sender); }
    // The value has been taken and the sender destroyed, so nothing more can come.
    EXPECT_TRUE(std::holds_alternative<DiscoveryReceiver::Closed>(receiver.try_receive()));
}

// Move assignment has to give up the receiver's old channel before taking over the new one.
// Otherwise the first discovery would go on believing that somebody waits for it.
TEST(DiscoveryChannel, AReceiverAssignedAnotherAbandonsItsOwnDiscovery) {
    auto [old_sender, receiver] = discovery_channel();
    auto [new_sender, other] = discovery_channel();
    receiver = std::move(other);
    EXPECT_FALSE(old_sender.send(InsertOutcome::Error)); // nobody listens to it any more
    EXPECT_TRUE(new_sender.send(InsertOutcome::Missing));
    auto poll = receiver.try_receive();
    ASSERT_TRUE(std::holds_alternative<DiscoveryResult>(poll));
    EXPECT_EQ(std::get<InsertOutcome>(std::get<DiscoveryResult>(poll)), InsertOutcome::Missing);
}

TEST(DiscoveryChannel, AReceiverAssignedToItselfKeepsListening) {
    auto [sender, receiver] = discovery_channel();
    // Going through a reference avoids the compiler warning for a plain self-move.
    DiscoveryReceiver& same = receiver;
    receiver = std::move(same);
    // NothingYet and not Closed: an assignment that released its own channel before taking the
    // source would have lost it here.
    EXPECT_TRUE(std::holds_alternative<DiscoveryReceiver::NothingYet>(receiver.try_receive()));
    EXPECT_TRUE(sender.send(InsertOutcome::Missing));
    auto poll = receiver.try_receive();
    ASSERT_TRUE(std::holds_alternative<DiscoveryResult>(poll));
    EXPECT_EQ(std::get<InsertOutcome>(std::get<DiscoveryResult>(poll)), InsertOutcome::Missing);
}

} // namespace
