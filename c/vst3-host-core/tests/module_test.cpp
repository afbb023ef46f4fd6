/*
 * Checks how VST3 module libraries are opened, inspected and closed, using fixture bundles with
 * particular behaviour. The loader tests compare the calls recorded in a CallLog with an expected
 * sequence, so the moment a handle is dropped matters as much as what it returned. The inspection
 * tests run inspect_bundle on a fixture and examine the class descriptions left after the module
 * has gone. Fixtures that abort, exit or hang are opened in a child process, and the layout tests
 * check path resolution and build information on their own.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "vst3_host/bundle/layout.hpp"
#include "vst3_host/bundle/module.hpp"

namespace {

using namespace vst3_host;
using vst3_test::bundle;
using vst3_test::CallLog;
using vst3_test::module_of;
using vst3_test::TempDir;
namespace fs = std::filesystem;

// Both threads wait on one shared future, so their loads start close together and compete for the
// same library. However the race ends, they must get the same module pointer, and the log must
// show one entry and one exit.
TEST(ModuleLoader, TwoThreadsLoadTheLibraryOnce) {
    CallLog log;
    {
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        auto load = [&] {
            start.wait();
            return load_vst3_module(module_of("single"));
        };
        auto a = std::async(std::launch::async, load);
        auto b = std::async(std::launch::async, load);
        go.set_value();
        // These handles live in the inner block, so both are gone at its end. ModuleExit is
        // counted after that; an earlier check would see a module that is still held.
        const auto first = a.get();
        const auto second = b.get();
        ASSERT_TRUE(first) << first.error().message();
        ASSERT_TRUE(second) << second.error().message();
        EXPECT_EQ(first->get(), second->get());
        EXPECT_NE((*first)->factory(), nullptr);
        EXPECT_TRUE((*first)->entered());
    }
    EXPECT_EQ(log.count("ModuleEntry"), 1u);
    EXPECT_EQ(log.count("ModuleExit"), 1u);
}

// A module is identified by its canonical file, not by the path used to ask for it. The link is
// opened first and its handle is still held, so the direct load gets the existing module: path()
// reports the link while key() is the resolved file.
TEST(ModuleLoader, SymbolicLinkGivesTheSameModule) {
    CallLog log;
    TempDir dir;
    const fs::path link = dir.path() / "link.so";
    fs::create_symlink(module_of("single"), link);
    const auto through_link = load_vst3_module(link);
    const auto direct = load_vst3_module(module_of("single"));
    ASSERT_TRUE(through_link);
    ASSERT_TRUE(direct);
    EXPECT_EQ(through_link->get(), direct->get());
    EXPECT_EQ((*direct)->key(), fs::canonical(module_of("single")));
    EXPECT_EQ((*through_link)->path(), link);
    EXPECT_EQ(log.count("ModuleEntry"), 1u);
}

// reset() drops the handle at once, so the second load has to start from nothing. The log also
// fixes the teardown order: the factory is released first, then ModuleExit runs, and unloading
// comes last.
TEST(ModuleLoader, ReloadAfterDropEntersAgain) {
    CallLog log;
    load_vst3_module(module_of("single")).value().reset();
    load_vst3_module(module_of("single")).value().reset();
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"ModuleEntry", "GetPluginFactory", "factory released",
                                        "ModuleExit", "unload", "ModuleEntry", "GetPluginFactory",
                                        "factory released", "ModuleExit", "unload"}));
}

TEST(ModuleLoader, WithoutModuleEntryExitIsNotCalled) {
    CallLog log;
    auto module = load_vst3_module(module_of("bare_module"));
    ASSERT_TRUE(module) << module.error().message();
    // entered() tells whether ModuleEntry ran. Here it did not, so teardown goes from releasing
    // the factory straight to unloading.
    EXPECT_FALSE((*module)->entered());
    module->reset();
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"GetPluginFactory", "factory released", "unload"}));
}

TEST(ModuleLoader, Failures) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> calls;
    };
    // ModuleExit is owed only after a successful ModuleEntry. When entry returns false the library
    // is just unloaded; when entry succeeded but no factory was obtained, the exit call is still
    // made before unloading.
    const std::vector<Case> cases = {
        {"entry_false",
         "failed to load VST3 library " + module_of("entry_false").string() +
             ": ModuleEntry returned false",
         {"ModuleEntry", "unload"}},
        {"null_factory",
         "VST3 module does not export GetPluginFactory: " + module_of("null_factory").string(),
         {"ModuleEntry", "GetPluginFactory", "ModuleExit", "unload"}},
    };
    for (const auto& c : cases) {
        CallLog log;
        // A failed result holds no module, so the cleanup calls must already be in the log while
        // this result is still in scope.
        const auto module = load_vst3_module(module_of(c.name));
        ASSERT_FALSE(module) << c.name;
        EXPECT_EQ(module.error().message(), c.text);
        EXPECT_EQ(log.lines(), c.calls) << c.name;
    }
    const auto missing = load_vst3_module("/nonexistent/missing.so");
    ASSERT_FALSE(missing);
    // The text after the colon is left open, so only the beginning is compared, and the whole
    // message is printed if that differs.
    EXPECT_TRUE(missing.error().message().starts_with(
        "failed to load VST3 library /nonexistent/missing.so: "))
        << missing.error().message();
}

TEST(ModuleLoader, OpensRelativePathsAsAbsolute) {
    const fs::path cwd = fs::current_path();
    fs::current_path(module_of("single").parent_path());
    const auto module = load_vst3_module("single.so");
    // The working directory belongs to the whole process. It is restored before the assertions
    // because a failing ASSERT returns at once and would leave later tests in the wrong directory.
    fs::current_path(cwd);
    ASSERT_TRUE(module) << module.error().message();
    EXPECT_TRUE((*module)->key().is_absolute());
}

// Pinning separates the two halves of teardown: dropping the handle still runs ModuleExit, but the
// library stays mapped, so no unload is logged.
TEST(ModuleLoader, PinnedLibraryStaysMappedButStillExits) {
    CallLog log;
    auto module = open_bundle_module(bundle("pinned"));
    ASSERT_TRUE(module) << module.error().message();
    EXPECT_EQ((*module)->path(), module_of("pinned"));
    pin_module_library(**module);
    pin_module_library(**module); // a second pin changes nothing
    module->reset();
    EXPECT_EQ(log.count("ModuleExit"), 1u);
    EXPECT_EQ(log.count("unload"), 0u);
}

TEST(FactoryInspection, ClassCountLimit) {
    struct Case {
        std::string name;
        std::string error; // empty: accepted
    };
    // 4096 is the highest accepted count and 4097 the first refused one. A negative count gets the
    // same kind of error, so it must be caught before it is used as a size.
    const std::vector<Case> cases = {
        {"classes_4096", ""},
        {"classes_4097", "VST3 factory reported an unsupported class count of 4097"},
        {"classes_negative", "VST3 factory reported an unsupported class count of -1"},
    };
    for (const auto& c : cases) {
        const auto classes = inspect_bundle(bundle(c.name), module_of(c.name));
        if (c.error.empty()) {
            ASSERT_TRUE(classes) << classes.error().message();
            EXPECT_EQ(classes->size(), 4096u);
            // Class names count from zero, so the last of 4096 is Class 4095.
            EXPECT_EQ(classes->back().name, "Class 4095");
        } else {
            ASSERT_FALSE(classes) << c.name;
            EXPECT_EQ(classes.error().message(), c.error);
        }
    }
}

TEST(FactoryInspection, VendorFallbackAndCategoryFilter) {
    const auto classes = inspect_bundle(bundle("vendor_fallback"), module_of("vendor_fallback"));
    ASSERT_TRUE(classes) << classes.error().message();
    ASSERT_EQ(classes->size(), 2u);
    EXPECT_EQ((*classes)[0].uid, "00000000000000000000000000000001");
    // The two entries differ in where the vendor comes from: the first shows the fallback, the
    // second keeps its own.
    EXPECT_EQ((*classes)[0].vendor, "Fallback Maker");
    EXPECT_EQ((*classes)[0].category, "Audio Module Class");
    EXPECT_EQ((*classes)[1].name, "Own Vendor");
    EXPECT_EQ((*classes)[1].vendor, "Own Maker");
    EXPECT_EQ((*classes)[1].version, "3.1");
    EXPECT_EQ((*classes)[1].sub_categories, "Instrument");
    EXPECT_EQ((*classes)[1].module_path, module_of("vendor_fallback"));
    EXPECT_FALSE((*classes)[1].product_id);
}

// The category is a fixed 32-byte field: a class is listed only when its text is exactly the
// audio module category, whichever of the three class-info calls the factory answers.
TEST(FactoryInspection, OnlyTheExactAudioModuleCategoryIsListed) {
    for (const std::string name : {"category_filter_1", "category_filter_2", "category_filter_3"}) {
        const auto classes = inspect_bundle(bundle(name), module_of(name));
        ASSERT_TRUE(classes) << name << ": " << classes.error().message();
        std::vector<std::string> listed;
        for (const InspectedClass& c : *classes)
            listed.push_back(c.uid);
        // Comparing the whole list fixes both which classes pass and their order, so a near match
        // let through by one fixture fails under that fixture's name.
        EXPECT_EQ(listed, (std::vector<std::string>{"00000000000000000000000000000001",
                                                    "00000000000000000000000000000006"}))
            << name;
    }
}

// The basic class record has no vendor, version or subcategory fields. The vendor therefore comes
// from the factory, and the other two are empty strings, not an error.
TEST(FactoryInspection, BasicClassInformationOnly) {
    const auto classes = inspect_bundle(bundle("basic_factory"), module_of("basic_factory"));
    ASSERT_TRUE(classes) << classes.error().message();
    ASSERT_EQ(classes->size(), 1u);
    EXPECT_EQ((*classes)[0].name, "Basic");
    EXPECT_EQ((*classes)[0].vendor, "Old Maker");
    EXPECT_EQ((*classes)[0].version, "");
    EXPECT_EQ((*classes)[0].sub_categories, "");
}

// Each Unicode text is read within its own 64 units, never into the field after it.
TEST(FactoryInspection, UnicodeTextsThatFillTheirFieldsStopAtTheirEnds) {
    const auto classes =
        inspect_bundle(bundle("full_unicode_texts"), module_of("full_unicode_texts"));
    ASSERT_TRUE(classes) << classes.error().message();
    ASSERT_EQ(classes->size(), 1u);
    // The texts are ASCII, so 64 units become 64 bytes. A result of 63 would mean that the last
    // unit was given up for a terminator.
    EXPECT_EQ((*classes)[0].name, std::string(64, 'N'));
    EXPECT_EQ((*classes)[0].vendor, std::string(64, 'V'));
    EXPECT_EQ((*classes)[0].version, std::string(64, '1'));
    EXPECT_EQ((*classes)[0].sub_categories, "Instrument");
}

TEST(FactoryInspection, UnterminatedAndIllFormedTexts) {
    const auto classes = inspect_bundle(bundle("garbage_texts"), module_of("garbage_texts"));
    ASSERT_TRUE(classes) << classes.error().message();
    // The category is garbage too, so no class qualifies; the inspection itself survives.
    EXPECT_TRUE(classes->empty());
}

// The descriptions are read when unload is already the last log line, so they must own their
// texts: anything pointing into the module would dangle.
TEST(FactoryInspection, ProductIdAndModuleDroppedBeforeReturn) {
    CallLog log;
    const auto classes = inspect_bundle(bundle("with_build_info"), module_of("with_build_info"));
    ASSERT_TRUE(classes) << classes.error().message();
    ASSERT_EQ(classes->size(), 1u);
    EXPECT_EQ((*classes)[0].product_id, "pummaro");
    EXPECT_EQ((*classes)[0].bundle_path, bundle("with_build_info"));
    EXPECT_EQ(log.lines().back(), "unload");
    EXPECT_EQ(log.count("ModuleExit"), 1u);
}

TEST(FactoryInspection, MisbehavingModulesStayInTheirChildProcess) {
    struct Case {
        std::string name;
        bool timed_out;
        bool signaled;
        int value;
    };
    // An abort shows as a signal with its number in value, an exit as its status. The child's
    // function returns 0 or 1, so a 3 comes from the module ending the process.
    const std::vector<Case> cases = {
        {"crash_entry", false, true, SIGABRT},
        {"exit_entry", false, false, 3},
        {"hang_entry", true, false, 0},
    };
    for (const auto& c : cases) {
        // The hanging fixture uses up its whole time, so it gets 500 ms; the others get 20 seconds
        // so that a slow machine is not taken for a hang.
        const auto outcome = vst3_test::run_in_child(
            [&] {
                const auto classes = inspect_bundle(bundle(c.name), module_of(c.name));
                return classes ? 0 : 1;
            },
            std::chrono::milliseconds(c.timed_out ? 500 : 20'000));
        EXPECT_EQ(outcome.timed_out, c.timed_out) << c.name;
        EXPECT_EQ(outcome.signaled, c.signaled) << c.name;
        EXPECT_EQ(outcome.value, c.value) << c.name;
    }
}

TEST(BundleLayout, ResolveModule) {
    TempDir dir;
    const fs::path other = dir.path() / "Other.vst3";
    fs::create_directories(other / "Contents" / "x86_64-linux");
    // The temporary streams close at the end of each statement, so both files exist before the
    // lookup. notes.txt must be passed over, while renamed.SO is found although its extension is
    // in capitals and its name differs from the bundle's.
    std::ofstream(other / "Contents" / "x86_64-linux" / "notes.txt") << "x";
    std::ofstream(other / "Contents" / "x86_64-linux" / "renamed.SO") << "x";
    const fs::path empty = dir.path() / "Empty.vst3";
    fs::create_directories(empty / "Contents" / "x86_64-linux");

    EXPECT_EQ(resolve_bundle_module(bundle("single")).value(), module_of("single"));
    EXPECT_EQ(resolve_bundle_module(module_of("single")).value(), module_of("single"));
    EXPECT_EQ(resolve_bundle_module(other).value(),
              other / "Contents" / "x86_64-linux" / "renamed.SO");
    // A bundle whose architecture directory is empty gives the same error as a path that does not
    // exist.
    for (const fs::path& missing : {empty, dir.path() / "Nothing.vst3"}) {
        const auto resolved = resolve_bundle_module(missing);
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error().message(), "VST3 bundle not found at " + missing.string());
    }
}

TEST(BundleLayout, BuildInformation) {
    // Key order and extra keys do not matter, but the schema must match exactly: v2 and a trailing
    // space are both refused. A product that is missing or not a string, an array at the top,
    // cut-off JSON and empty text all give nullopt.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"({"schema":"tarnel.vst3-bundle.v1","product":"pummaro"})", "pummaro"},
        {R"({"product":"drillet","schema":"tarnel.vst3-bundle.v1","extra":[1]})", "drillet"},
        {R"({"schema":"tarnel.vst3-bundle.v2","product":"pummaro"})", std::nullopt},
        {R"({"schema":"tarnel.vst3-bundle.v1 ","product":"pummaro"})", std::nullopt},
        {R"({"schema":"tarnel.vst3-bundle.v1","product":7})", std::nullopt},
        {R"({"schema":"tarnel.vst3-bundle.v1"})", std::nullopt},
        {R"(["tarnel.vst3-bundle.v1"])", std::nullopt},
        {R"({"schema":"tarnel.vst3-bundle.v1","product":"x")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, product] : cases)
        EXPECT_EQ(parse_bundle_build_info(text), product) << text;
    EXPECT_EQ(read_bundle_build_info(bundle("with_build_info")), "pummaro");
    // A bundle that yields no build information gives nullopt here, so callers get no separate
    // error to handle.
    EXPECT_EQ(read_bundle_build_info(bundle("single")), std::nullopt);
}

} // namespace
