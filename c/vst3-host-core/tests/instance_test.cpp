/*
 * Creates plug-in instances from test bundles and checks how they are prepared, restored, shared,
 * mapped and released. The evidence is mostly text: the calls a bundle receives show up as lines
 * in a CallLog, and failures are compared by their message. Where a test reads the log, the log is
 * declared ahead of the instance, so it outlives the instance and still holds the lines of its
 * teardown. The rate table runs on one instance and depends on its row order, while the other case
 * tables build a new instance for each row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "vst3_host/runtime/render.hpp"

namespace {

using namespace vst3_host;
using vst3_test::CallLog;
using vst3_test::instantiate;

// Turns success into "ok" and failure into its message, so one string comparison covers both and a
// case table can list either outcome in the same column.
template <class T> std::string error_text(const std::expected<T, HostError>& r) {
    return r ? std::string("ok") : r.error().message();
}

/// Indices of the given lines in the log, in order; -1 for a missing one.
std::vector<long> order_of(const CallLog& log, const std::vector<std::string>& lines) {
    std::vector<long> out;
    for (const auto& l : lines)
        out.push_back(log.index_of(l));
    return out;
}

TEST(HostedInstance, RateAndBlockRequests) {
    CallLog log;
    // `.value()` throws when creation failed, so an unexpected error ends the test here instead of
    // reaching the checks below.
    auto plugin = instantiate("hosted", {48000, 512, false}).value();
    EXPECT_TRUE(plugin.active());
    EXPECT_TRUE(plugin.processing());
    // Creation has already prepared the plug-in once, with the offline flag false giving mode 0.
    // The `setups` column below therefore starts at 1.
    EXPECT_EQ(log.count("setup mode 0 block 512 rate 48000.000000"), 1u);

    struct Case {
        const char* name;
        double rate;
        std::uint64_t block;
        std::string error;
        std::uint64_t prepared_block;
        double prepared_rate;
        std::size_t setups; // setupProcessing calls so far
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The rows run in order on the same instance, so each one lists the state left by all rows
    // before it. 48000.3 is close enough to 48000 to be left alone, while 48001 prepares again and
    // raises the count to 2. Block 256 fits in the prepared 512 and changes nothing, but a new
    // preparation may shrink the block: 10 frames at 44100 moves it from 512 to 64. A row inserted
    // in the middle shifts the `setups` value of the rows after it.
    const Case cases[] = {
        {"7999.9", 7999.9, 512, "invalid audio configuration: invalid rate 7999.9", 512, 48000, 1},
        {"384000.5", 384000.5, 512, "invalid audio configuration: invalid rate 384000.5", 512,
         48000, 1},
        {"infinite", inf, 512, "invalid audio configuration: invalid rate inf", 512, 48000, 1},
        {"48000.3 is a no-op", 48000.3, 512, "ok", 512, 48000, 1},
        {"smaller block is a no-op", 48000, 256, "ok", 512, 48000, 1},
        {"48001 prepares again", 48001, 512, "ok", 512, 48001, 2},
        {"block 10 becomes 64", 44100, 10, "ok", 64, 44100, 3},
        {"block 100000 becomes 8192", 44100, 100000, "ok", 8192, 44100, 4},
        {"8000 and 384000 are allowed", 8000, 8192, "ok", 8192, 8000, 5},
        {"384000", 384000, 8192, "ok", 8192, 384000, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The request takes the block first and the rate second, the reverse of the table's
        // columns.
        EXPECT_EQ(error_text(prepare_processing(plugin, c.block, c.rate)), c.error);
        EXPECT_EQ(plugin.max_block(), c.prepared_block);
        EXPECT_EQ(plugin.sample_rate(), c.prepared_rate);
        EXPECT_TRUE(plugin.active()); // a refused rate leaves the instance as it was
        EXPECT_TRUE(plugin.processing());
        // A no-op and a new preparation both return "ok"; the count is what tells them apart.
        EXPECT_EQ(log.count("setupProcessing"), c.setups);
    }
    // The plug-in is told the adjusted block, not the requested one: 10 arrives as 64 and 100000
    // as 8192.
    EXPECT_EQ(log.count("setup mode 0 block 64 rate 44100.000000"), 1u);
    EXPECT_EQ(log.count("setup mode 0 block 8192 rate 44100.000000"), 1u);
    // A full preparation stops first.
    const auto lines = log.lines();
    // Counts the setups that come directly after `setProcessing 0` and `setActive 0`, in that
    // order. `&&` binds tighter than `?:`, so a setup adds 1 when both lines match and 0
    // otherwise.
    std::size_t stops = 0;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i] == "setupProcessing")
            stops += lines[i - 1] == "setActive 0" && lines[i - 2] == "setProcessing 0" ? 1 : 0;
    // Six setups were logged. The one made at creation had nothing to stop, which leaves 6 - 1 =
    // 5.
    EXPECT_EQ(stops, 5u);
}

TEST(HostedInstance, OfflineModeReachesSetupProcessing) {
    CallLog log;
    auto plugin = instantiate("hosted", {44100, 1024, true}).value();
    EXPECT_TRUE(plugin.offline());
    // The offline flag is what selects mode 2; the same setting with false logs mode 0 in the test
    // above.
    EXPECT_EQ(log.count("setup mode 2 block 1024 rate 44100.000000"), 1u);
}

TEST(HostedInstance, NotImplementedActivationIsAccepted) {
    auto plugin = instantiate("hosted_not_implemented").value();
    EXPECT_TRUE(plugin.active());
    EXPECT_TRUE(plugin.processing());
}

TEST(HostedInstance, IoChangeDuringPreparationFailsAndLeavesItInactive) {
    CallLog log;
    // The failed result holds an error and no instance, so the teardown is over by the next
    // statement and its lines can be read from the log.
    const auto plugin = instantiate("hosted_io_prepare");
    EXPECT_EQ(error_text(plugin), "the VST3 audio layout needs preparation after an I/O change");
    // Activated, then stopped again before the instance was released.
    const auto order = order_of(log, {"setActive 1", "setProcessing 1", "setProcessing 0",
                                      "setActive 0", "component terminate"});
    // Each neighbouring pair must rise. A later line that is missing has index -1 and so fails
    // against the one before it.
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(order[i - 1], order[i]) << i;
    // One deactivation in total: the release must not stop again what the failed preparation has
    // already stopped.
    EXPECT_EQ(log.count("setActive 0"), 1u);
    EXPECT_EQ(log.count("component destroyed"), 1u);
}

TEST(HostedInstance, RestartsDuringRestoreDoNotCount) {
    CallLog log;
    // The component state travels as base64. Eight characters with one pad sign carry 6 - 1 = 5
    // bytes, the size that `setState` logs below.
    const StatePayload saved{std::string(vst3_test::test_class_uid), "c3RhdGU=", std::nullopt};
    auto plugin = instantiate("hosted_io_restore", {48000, 512, true}, {}, saved);
    ASSERT_TRUE(plugin) << error_text(plugin);
    EXPECT_EQ(log.count("component setState bytes 5"), 1u);
    // The mask limits the check to the bits in `bounce_restart_flags`; other restart bits may be
    // set without failing the test.
    EXPECT_EQ(plugin->component_handler().restart_flags() & bounce_restart_flags, 0u);
    EXPECT_TRUE(plugin->processing());
}

TEST(HostedInstance, CreationFailures) {
    struct Case {
        const char* name;
        std::string bundle;
        InstanceSelections selections;
        std::optional<StatePayload> saved;
        std::string error;
    };
    InstanceSelections repeated;
    // The "hosted" bundle does not even have event input 0, yet the expected error is about the
    // repeat. Duplicates are thus refused before the buses are looked up.
    repeated.event_inputs = std::vector<std::uint32_t>{3, 1, 3};
    InstanceSelections bad_capture;
    bad_capture.capture.events = 4; // without a bus
    InstanceSelections missing_input;
    // Used with two bundles to reach two stages: "hosted" has no such bus, while
    // "event_input_refused" has it and fails later, when the bus is activated.
    missing_input.event_inputs = std::vector<std::uint32_t>{0};
    InstanceSelections captured;
    // Names bus 0, so creation gets past the check that stops `bad_capture` and goes on to
    // activate the event output.
    captured.capture = {{0}, 4, 0, 0, 0, 0};
    const Case cases[] = {
        {"repeated event input", "hosted", repeated, std::nullopt,
         "VST3 event input bus 3 is selected more than once"},
        {"capture without bus", "hosted", bad_capture, std::nullopt,
         "invalid VST3 output capture configuration"},
        {"selected event input missing", "hosted", missing_input, std::nullopt,
         "VST3 event input bus 0 is unavailable"},
        {"selected event input refuses activation", "event_input_refused", missing_input,
         std::nullopt, "VST3 ABI call `activateBus(event input)` failed with status 1"},
        {"captured event output refuses activation", "event_output_refused", captured, std::nullopt,
         "VST3 ABI call `activateBus(event output)` failed with status 2"},
        {"state of another class",
         "hosted",
         {},
         StatePayload{"00000000000000000000000000000001", "", std::nullopt},
         "VST3 state belongs to class 00000000000000000000000000000001, expected "
         "0a1b2c3d4e5f60718293a4b5c6d7e8f9"},
        {"no audio processor",
         "no_processor",
         {},
         std::nullopt,
         "VST3 ABI call `query IAudioProcessor` failed with status -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallLog log;
        // The result is a temporary that is gone at the end of this statement, so an instance that
        // was created after all would also be released before the counts are read.
        EXPECT_EQ(error_text(instantiate(c.bundle, {}, c.selections, c.saved)), c.error);
        // Whatever was created is gone again.
        EXPECT_EQ(log.count("component created"), log.count("component destroyed"));
    }
    // Without a selection the first event input is only asked for; its answer is not judged.
    EXPECT_EQ(error_text(instantiate("event_input_refused")), "ok");
}

TEST(HostedInstance, ReleaseOrder) {
    struct Case {
        const char* bundle;
        // Lines expected from the stop onwards. Lines that are not listed here are skipped when
        // the log is read, so a list need not name every call.
        std::vector<std::string> order;
    };
    // With a connected controller both sides disconnect first, then the handler is cleared, and
    // the controller terminates before the component. For "hosted" the handler call is logged on
    // the component itself, and no controller lines are expected.
    const Case cases[] = {
        {"separate",
         {"setProcessing 0", "setActive 0", "component disconnect", "controller disconnect",
          "controller setComponentHandler", "controller terminate", "component terminate",
          "component destroyed", "controller destroyed"}},
        {"separate_no_connection",
         {"setProcessing 0", "setActive 0", "controller terminate", "component terminate",
          "component destroyed"}},
        {"hosted",
         {"setProcessing 0", "setActive 0", "component setComponentHandler", "component terminate",
          "component destroyed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        CallLog log;
        {
            auto plugin = instantiate(c.bundle);
            ASSERT_TRUE(plugin) << error_text(plugin);
            EXPECT_EQ(plugin->connected(), std::string(c.bundle) == "separate");
            // Sharing, cloning and dropping one handle must not reach the plug-in, so the log may
            // not grow from here until the last handle goes.
            const std::size_t before = log.lines().size();
            auto shared = share_hosted_plugin(std::move(*plugin)).value();
            // The clone becomes the last holder. It goes at the end of this block, which releases
            // the instance and completes the log for the checks that follow.
            auto clone = shared;
            { [[maybe_unused]] auto dropped = std::move(shared); }
            EXPECT_EQ(log.lines().size(), before); // a clone still holds it
        }
        const auto lines = log.lines();
        const long start = log.index_of("setProcessing 0");
        // Has to stop the test on -1, because the cast to an unsigned index below would turn it
        // into a huge start value.
        ASSERT_GE(start, 0);
        std::vector<std::string> seen;
        // Starts at the stop, so what creation logged earlier cannot be mistaken for part of the
        // release.
        for (std::size_t i = static_cast<std::size_t>(start); i < lines.size(); ++i)
            if (std::find(c.order.begin(), c.order.end(), lines[i]) != c.order.end())
                seen.push_back(lines[i]);
        // Comparing whole vectors checks more than the order: a missing line or a second
        // `setActive 0` changes the length and fails too.
        EXPECT_EQ(seen, c.order);
        // The filter above drops lines that a case does not list, so an unwanted disconnect would
        // go unseen there. This count catches it.
        EXPECT_EQ(log.count("controller disconnect"),
                  std::string(c.bundle) == "separate" ? 1u : 0u);
    }
}

TEST(HostedInstance, SharedHandleServesTheControlSide) {
    auto shared = vst3_test::share("hosted_latency");
    EXPECT_EQ(plugin_latency_samples(shared).value(), 64u);
    const auto state = snapshot_hosted_state(shared).value();
    EXPECT_EQ(state.uid, vst3_test::test_class_uid);
    EXPECT_EQ(state.component_base64, "Y29tcG9uZW50LXN0YXRl"); // "component-state"
    // A plug-in without controller state gives an absent value, not an empty string.
    EXPECT_FALSE(state.controller_base64);
    ASSERT_TRUE(reprepare_plugin(shared, 256, 96000));
    EXPECT_EQ(shared.locked().plugin.sample_rate(), 96000);
    // A refused rate gives the same message through the shared handle as `prepare_processing`
    // gives on a bare instance.
    EXPECT_EQ(error_text(reprepare_plugin(shared, 256, 0)),
              "invalid audio configuration: invalid rate 0");
    // One accepted and one refused preparation later, the handle still reads fully wet and is not
    // suspended.
    EXPECT_EQ(shared.wet().load(), 1.0f);
    EXPECT_FALSE(shared.suspended().load());
}

} // namespace

namespace {

TEST(HostedInstance, EventInputSelectionIsSortedAndActivated) {
    CallLog log;
    InstanceSelections selections;
    // Given in descending order on purpose of the check below, which compares order as well as
    // content: bus 1 must come out ahead of bus 3.
    selections.event_inputs = std::vector<std::uint32_t>{3, 1};
    auto plugin = vst3_test::instantiate("hosted_midi", {}, selections);
    ASSERT_TRUE(plugin) << error_text(plugin);
    std::vector<std::uint32_t> buses;
    for (const auto& bus : *plugin->event_inputs())
        buses.push_back(bus.bus);
    EXPECT_EQ(buses, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(plugin->event_inputs()->front().name, "MIDI");

    selections.event_inputs = std::vector<std::uint32_t>{4};
    EXPECT_EQ(error_text(vst3_test::instantiate("hosted_midi", {}, selections)),
              "VST3 event input bus 4 is unavailable");
}

// Preparing the controller mapping replaces the parameter queues; the new set still has room
// for the mapped controllers and, beside them, for every edit the plug-in's editor made.
TEST(HostedInstance, AMappedInstanceStillDeliversEveryEditorEdit) {
    CallLog log;
    InstanceSelections selections;
    selections.event_inputs = std::vector<std::uint32_t>{0};
    auto plugin = vst3_test::instantiate("hosted_midi", {48000, 512, false}, selections).value();
    // Bus 0 is mapped with a limit of 16 assignments; the plug-in reports two, which feed
    // parameters 5 and 9 in the expected lines below.
    ASSERT_TRUE(prepare_midi_mapping(plugin, {{0}, 16}));
    ASSERT_EQ(plugin.midi_mapping()->assignments().size(), 2u);

    auto& handler = plugin.component_handler();
    // Each id gets its own value, 0.125, 0.25 and 0.375, so values delivered to the wrong
    // parameter would show. All three are exact in binary and print without rounding.
    for (const vst3::ParamID id : {1u, 2u, 3u})
        ASSERT_EQ(handler.performEdit(id, 0.125 * id), vst3::kResultOk);
    const ControllerInput controllers[] = {{0, 0.25, {0, 0, 1, 0}, 0}, {0, 0.75, {0, 0, 7, 0}, 0}};
    ProcessRequest request;
    request.controllers = controllers;
    // 512 frames match the prepared block, so the edits and the controllers are due in the same
    // block and compete for the same set of queues.
    std::vector<float> left(512, 0.0f), right(512, 0.0f);
    ASSERT_TRUE(render_chunks(plugin, 512, request, left, right));

    std::vector<std::string> params;
    // `rfind` with position 0 can match only at the start of the line, which makes it a prefix
    // test.
    for (const auto& line : log.lines())
        if (line.rfind("param ", 0) == 0)
            params.push_back(line);
    // The order in which parameters are delivered is not part of the rule, so the lines are sorted
    // before they are compared.
    std::sort(params.begin(), params.end());
    EXPECT_EQ(params, (std::vector<std::string>{
                          "param 1 at 0 value 0.125000", "param 2 at 0 value 0.250000",
                          "param 3 at 0 value 0.375000", "param 5 at 0 value 0.250000",
                          "param 9 at 0 value 0.750000"}));
}

// The room for editor edits is counted beside the mapped controllers, not taken from it: a block
// with as many distinct edits as there are edit queues still delivers every one of them.
TEST(HostedInstance, AMappedInstanceDeliversAFullSetOfEditQueues) {
    CallLog log;
    InstanceSelections selections;
    selections.event_inputs = std::vector<std::uint32_t>{0};
    auto plugin = vst3_test::instantiate("hosted_midi", {48000, 512, false}, selections).value();
    ASSERT_TRUE(prepare_midi_mapping(plugin, {{0}, 16}));
    ASSERT_EQ(plugin.midi_mapping()->assignments().size(), 2u);

    auto& handler = plugin.component_handler();
    // Ids from 1000 upwards stay clear of the mapped parameters 5 and 9, and their log lines begin
    // with "param 1", which the count below relies on. The block then needs `pending_edit_queues`
    // + 2 queues.
    for (vst3::ParamID id = 1000; id < 1000 + pending_edit_queues; ++id)
        ASSERT_EQ(handler.performEdit(id, 0.5), vst3::kResultOk);
    const ControllerInput controllers[] = {{0, 0.25, {0, 0, 1, 0}, 0}, {0, 0.75, {0, 0, 7, 0}, 0}};
    ProcessRequest request;
    request.controllers = controllers;
    std::vector<float> left(512, 0.0f), right(512, 0.0f);
    ASSERT_TRUE(render_chunks(plugin, 512, request, left, right));

    std::size_t edits = 0;
    std::vector<std::string> mapped;
    for (const auto& line : log.lines()) {
        // The space after the number matters: without it "param 5" would also match a parameter
        // such as 50.
        if (line.rfind("param 5 ", 0) == 0 || line.rfind("param 9 ", 0) == 0)
            mapped.push_back(line);
        else if (line.rfind("param 1", 0) == 0 && line.ends_with(" at 0 value 0.500000"))
            ++edits;
    }
    // One line per edited id with the value 0.5 is expected, so a single dropped edit makes the
    // count fall short.
    EXPECT_EQ(edits, pending_edit_queues);
    std::sort(mapped.begin(), mapped.end());
    EXPECT_EQ(mapped, (std::vector<std::string>{"param 5 at 0 value 0.250000",
                                                "param 9 at 0 value 0.750000"}));
}

TEST(HostedInstance, EditorViews) {
    struct Case {
        const char* bundle;
        bool view;
    };
    const Case cases[] = {
        {"hosted_view", true}, {"hosted", false}, {"hosted_no_controller", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        CallLog log;
        {
            auto shared = vst3_test::share(c.bundle);
            auto handle = open_editor_handle(shared);
            ASSERT_EQ(handle.has_value(), c.view);
            if (!handle)
                continue;
            EXPECT_EQ(handle->plugin.descriptor(), shared.descriptor());
            // Comparing addresses shows that the handle refers to the very same instance and not
            // to a second one.
            EXPECT_EQ(&handle->plugin.locked(), &shared.locked());
            { [[maybe_unused]] auto last_slot_clone = std::move(shared); }
            EXPECT_EQ(log.count("component destroyed"), 0u); // the handle keeps it
        }
        if (c.view) {
            // The view goes before the instance it belongs to.
            EXPECT_LT(log.index_of("view destroyed"), log.index_of("component destroyed"));
        }
        // A missing line has index -1, which the order check would accept as being earlier. Equal
        // counts make sure that the view really went.
        EXPECT_EQ(log.count("view created"), log.count("view destroyed"));
    }
}

TEST(HostedInstance, DescribesItsSetupAndState) {
    InstanceSelections selections;
    selections.sidechain = {false, 0};
    auto plugin = vst3_test::instantiate("separate", {48000, 256, false}, selections).value();
    auto shared = share_hosted_plugin(std::move(plugin)).value();
    const auto described = describe_hosted_plugin(shared);
    ASSERT_TRUE(described) << error_text(described);
    // The two names refer into `described`, which therefore has to stay alive until the last
    // check.
    const auto& [setup, state] = *described;
    EXPECT_EQ(setup.host_name, "Ostinel");
    EXPECT_EQ(setup.descriptor, shared.descriptor());
    EXPECT_EQ(setup.module, shared.locked().plugin.module());
    EXPECT_FALSE(setup.selections.planar_layout);
    EXPECT_FALSE(setup.midi_mapping);
    // The state comes back here as raw bytes, unlike `snapshot_hosted_state`, which returns base64
    // text.
    const std::string component = "component-bytes", controller = "controller-bytes";
    EXPECT_EQ(state.component, StateBytes(component.begin(), component.end()));
    EXPECT_EQ(state.controller, StateBytes(controller.begin(), controller.end()));
}

} // namespace
