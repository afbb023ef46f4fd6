/*
 * Loads small test bundles and checks how a component and its controller are created, wired
 * together and torn down. The plug-in writes its calls to a log, and the tests compare counts and
 * positions of those lines with the expected sequence. The log has to exist before the module is
 * loaded, and most checks run after an inner block has ended, when the teardown calls are in the
 * log too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance.hpp"
#include "test_support.hpp"
#include "vst3_host/bundle/registry.hpp"

namespace {

using namespace vst3_host;
using vst3_test::CallLog;
using vst3_test::Instance;
using vst3_test::module_of;

TEST(CreateComponent, SingleObjectGetsOnlyTheHandler) {
    CallLog log;
    {
        // The inner block destroys the instance before the log is read; otherwise the second
        // setComponentHandler call, made on teardown, would not be counted yet.
        const Instance i = Instance::make("single");
        EXPECT_FALSE(i.controller.separate);
        EXPECT_FALSE(i.controller.connected);
        ASSERT_TRUE(i.controller.controller);
        EXPECT_TRUE(i.created.processor);
        EXPECT_EQ(i.created.host->name(), "Ostinel");
    }
    EXPECT_EQ(log.count("host name Ostinel"), 1u);
    EXPECT_EQ(log.count("component setComponentHandler"), 2u); // given, then cleared on teardown
    EXPECT_EQ(log.count("getControllerClassId"), 0u);
    EXPECT_EQ(log.count("component connect"), 0u);
    EXPECT_EQ(log.count("component getState"), 0u);
}

TEST(CreateComponent, SeparateControllerIsConnectedAndGivenTheComponentState) {
    CallLog log;
    {
        const Instance i = Instance::make("separate");
        EXPECT_TRUE(i.controller.separate);
        EXPECT_TRUE(i.controller.connected);
    }
    // Only the relative order matters, so other calls may lie between these. The handler is set
    // before the two sides are connected, and the component's state is handed over last.
    const std::vector<std::string> expected_order = {
        "component created",
        "component initialize",
        "getControllerClassId",
        "controller created",
        "controller initialize",
        "controller setComponentHandler",
        "component connect",
        "controller connect",
        "component getState",
        "controller setComponentState",
        "controller setComponentState bytes 15",
    };
    // A missing line has index -1, which is never greater than `last`, so starting at -1 makes
    // even an absent first line fail.
    long last = -1;
    for (const auto& line : expected_order) {
        const long at = log.index_of(line);
        EXPECT_GT(at, last) << line;
        last = at;
    }
}

// A failing getState is tried once and not treated as fatal: the controller stays in use and is
// simply never given a state.
TEST(CreateComponent, ControllerWithoutComponentStateIsStillUsed) {
    CallLog log;
    {
        const Instance i = Instance::make("separate_state_fails");
        EXPECT_TRUE(i.controller.controller);
        EXPECT_TRUE(i.controller.separate);
    }
    EXPECT_EQ(log.count("component getState"), 1u);
    EXPECT_EQ(log.count("controller setComponentState"), 0u);
}

// 36 is 32 + 4, two flags in one request, so two counters each go up by one while the I/O counter
// stays at 0.
TEST(CreateComponent, RestartRequestsReachTheHandler) {
    const Instance i = Instance::make("restart_request"); // asks for 36: values and MIDI changed
    EXPECT_EQ(i.handler->restart_flags(), 36u);
    EXPECT_EQ(i.handler->parameter_values_changes(), 1u);
    EXPECT_EQ(i.handler->io_changes(), 0u);
    EXPECT_EQ(i.handler->midi_assignment_changes(), 1u);
}

TEST(CreateComponent, Failures) {
    struct Case {
        std::string bundle;
        std::string error; // empty: accepted
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // A null object is a failure even with status 0, while an initialize that reports "not
    // implemented" is accepted. Cleanup mirrors how far creation got: terminate is called only
    // after a successful initialize, but a component that was handed out is destroyed in each
    // case.
    const std::vector<Case> cases = {
        {"create_null", "VST3 ABI call `createInstance(IComponent)` failed with status 0", {}, {}},
        {"create_fails", "VST3 ABI call `createInstance(IComponent)` failed with status 1", {}, {}},
        {"init_not_implemented", "", {"component initialize"}, {}},
        {"init_fails",
         "VST3 ABI call `IPluginBase::initialize` failed with status 1",
         {"component initialize", "component destroyed"},
         {"component terminate"}},
        {"no_processor",
         "VST3 ABI call `query IAudioProcessor` failed with status -1",
         {"component initialize", "component terminate", "component destroyed"},
         {}},
        {"no_plugin_base",
         "VST3 ABI call `query IAudioProcessor` failed with status -1",
         {"component destroyed"},
         {"component initialize", "component terminate"}},
    };
    for (const auto& c : cases) {
        CallLog log;
        {
            // `module` is declared before `created`, so it is destroyed after it and the plug-in's
            // code is still loaded while the component is released.
            const auto module = load_vst3_module(module_of(c.bundle)).value();
            const auto created =
                create_component(*module, Instance::first_class_uid(*module), "Ostinel");
            if (c.error.empty()) {
                // gtest evaluates the streamed text only when the check fails, so error() is not
                // called on a successful result.
                EXPECT_TRUE(created) << c.bundle << ": " << created.error().message();
            } else {
                ASSERT_FALSE(created) << c.bundle;
                EXPECT_EQ(created.error().message(), c.error);
            }
        }
        for (const auto& line : c.present)
            EXPECT_EQ(log.count(line), 1u) << c.bundle << ": " << line;
        for (const auto& line : c.absent)
            EXPECT_EQ(log.count(line), 0u) << c.bundle << ": " << line;
        EXPECT_EQ(log.lines().back(), "unload") << c.bundle; // nothing left alive
    }
}

TEST(ModuleLifetime, ExitRunsOnceAfterEveryObjectIsReleasedAndUnloadComesLast) {
    CallLog log;
    { const Instance i = Instance::make("separate"); }
    const long component = log.index_of("component destroyed");
    const long controller = log.index_of("controller destroyed");
    const long factory = log.index_of("factory released");
    const long exit = log.index_of("ModuleExit");
    const long unload = log.index_of("unload");
    // A missing line would be -1 and pass the "less than" checks below, so both positions must be
    // proved real first.
    ASSERT_GE(component, 0);
    ASSERT_GE(controller, 0);
    EXPECT_LT(component, factory);
    EXPECT_LT(controller, factory);
    EXPECT_LT(factory, exit);
    EXPECT_LT(exit, unload);
    EXPECT_EQ(log.count("ModuleExit"), 1u);
    // index_of finds the first match, so a first "unload" on the last line also means there is
    // just one.
    EXPECT_EQ(unload + 1, static_cast<long>(log.lines().size()));
}

} // namespace
