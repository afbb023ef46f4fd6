/*
 * Checks the hub that carries parameter edits from the editor to the host's component handler.
 * Edits go in through a sink, which either leaves them queued for the next flush or has them
 * delivered at once. The hub holds a reference to the handler for as long as it is stored.
 * Shutting down drops that reference, closes the views still alive and refuses new handlers and
 * edits until the plug-in is initialized again.
 */
#include <gtest/gtest.h>

#include "player_vst_testing/vst_fixtures.hpp"

namespace {

using namespace player_vst_testing;

TEST(EditorHub, KeepsTheNewest4096EditsAndTheNextFlushDropsThemWithoutAHandler) {
    auto hub = std::make_shared<EditorHub>();
    const EditSink sink{hub, false};
    for (int i = 0; i < 5000; ++i)
        submit_param_edit(sink, {ParamEditKind::Perform, 0, i / 5000.0});
    // Of the 5000 edits submitted, 904 are over the limit and have been dropped.
    EXPECT_EQ(hub->queued_edits(), 4096u);
    // With no handler stored the flush still empties the queue, so a handler that arrives later is
    // not sent stale edits.
    hub->flush_param_edits();
    EXPECT_EQ(hub->queued_edits(), 0u);
    RecordingHandler handler;
    ASSERT_EQ(hub->store_component_handler(&handler), vst3::kResultOk);
    hub->flush_param_edits();
    EXPECT_TRUE(handler.calls.empty());
    hub->shut_down();
}

TEST(EditorHub, AFlushDeliversEditsInSubmissionOrder) {
    auto hub = std::make_shared<EditorHub>();
    RecordingHandler handler;
    ASSERT_EQ(hub->store_component_handler(&handler), vst3::kResultOk);
    // The handler starts with one reference and the hub adds its own. The same count after the
    // flush shows that delivery leaves no extra reference behind.
    EXPECT_EQ(handler.refs, 2);
    const EditSink sink{hub, false};
    submit_param_edit(sink, {ParamEditKind::Begin, 0, 0.0});
    submit_param_edit(sink, {ParamEditKind::Perform, 0, 0.5});
    submit_param_edit(sink, {ParamEditKind::End, 0, 0.0});
    submit_param_edit(sink, {ParamEditKind::Restart, 0, 0.0});
    EXPECT_TRUE(handler.calls.empty());
    hub->flush_param_edits();
    EXPECT_EQ(handler.calls,
              (std::vector<std::string>{"begin 0", "perform 0 0.500000", "end 0", "restart 4"}));
    EXPECT_EQ(handler.refs, 2);
    // With true in the sink the edit arrives without a flush. The last call before it was the
    // restart, so a begin at the end of the list must be the new one.
    submit_param_edit(EditSink{hub, true}, {ParamEditKind::Begin, 0, 0.0});
    EXPECT_EQ(handler.calls.back(), "begin 0");
    hub->shut_down();
    EXPECT_EQ(handler.refs, 1);
}

TEST(EditorHub, AfterShutDownNoHandlerIsStoredUntilTheNextInitialize) {
    Instance plugin;
    RecordingHandler handler;
    ASSERT_EQ(plugin.controller->setComponentHandler(&handler), vst3::kResultOk);
    EXPECT_EQ(plugin.controller->terminate(), vst3::kResultOk);
    EXPECT_EQ(handler.refs, 1);
    // The call reports success although nothing is stored, as the flag and the unchanged count
    // show.
    EXPECT_EQ(plugin.controller->setComponentHandler(&handler), vst3::kResultOk);
    EXPECT_FALSE(plugin.core->hub->has_handler());
    EXPECT_EQ(handler.refs, 1);
    submit_param_edit(EditSink{plugin.core->hub, false}, {ParamEditKind::Begin, 0, 0.0});
    // The edit is dropped on submission and not kept for a later handler.
    EXPECT_EQ(plugin.core->hub->queued_edits(), 0u);
    EXPECT_EQ(plugin.controller->initialize(nullptr), vst3::kResultOk);
    EXPECT_EQ(plugin.controller->setComponentHandler(&handler), vst3::kResultOk);
    EXPECT_TRUE(plugin.core->hub->has_handler());
    EXPECT_EQ(handler.refs, 2);
    // A null handler removes the stored one. The handler is a local declared after the plug-in and
    // is destroyed first, so the reference has to be gone by then.
    EXPECT_EQ(plugin.controller->setComponentHandler(nullptr), vst3::kResultOk);
    EXPECT_EQ(handler.refs, 1);
}

// A host whose first edit callback ends the plug-in (it terminates it from inside beginEdit).
class ShutDownOnFirstEdit final : public vst3::IComponentHandler {
public:
    explicit ShutDownOnFirstEdit(EditorHub& hub) : hub_(hub) {}
    std::vector<std::string> calls;
    vst3::tresult queryInterface(const char*, void** obj) override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    // The test owns the handler on its stack, so the counts are constant and nothing is ever
    // deleted through them.
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    vst3::tresult beginEdit(vst3::ParamID id) override {
        calls.push_back("begin " + std::to_string(id));
        // This runs inside the flush that made the call, so the flush must not hold a lock that
        // shut_down needs while it calls the host.
        hub_.shut_down();
        return vst3::kResultOk;
    }
    vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue) override {
        calls.push_back("perform " + std::to_string(id));
        return vst3::kResultOk;
    }
    vst3::tresult endEdit(vst3::ParamID id) override {
        calls.push_back("end " + std::to_string(id));
        return vst3::kResultOk;
    }
    vst3::tresult restartComponent(vst3::int32 flags) override {
        calls.push_back("restart " + std::to_string(flags));
        return vst3::kResultOk;
    }

private:
    // Does not own the hub, which has to outlive the handler.
    EditorHub& hub_;
};

// A shut down that lands in the middle of a flush stops it: the host is not called again for the
// rest of the queued edits nor told of a latency change, since the plug-in is going away.
TEST(EditorHub, AShutDownDuringAFlushStopsTheRestOfTheEdits) {
    auto hub = std::make_shared<EditorHub>();
    ShutDownOnFirstEdit handler(*hub);
    ASSERT_EQ(hub->store_component_handler(&handler), vst3::kResultOk);
    // A delay other than zero gives the flush something to report after the edits, so a list with
    // only the begin shows that this report was skipped too.
    hub->set_latency_source(std::make_shared<const std::atomic<std::uint32_t>>(64u));
    const EditSink sink{hub, false};
    submit_param_edit(sink, {ParamEditKind::Begin, 0, 0.0});
    submit_param_edit(sink, {ParamEditKind::Perform, 0, 0.5});
    submit_param_edit(sink, {ParamEditKind::End, 0, 0.0});
    hub->flush_param_edits();
    EXPECT_EQ(handler.calls, std::vector<std::string>{"begin 0"});
}

TEST(EditorHub, ShutDownClosesEveryLiveView) {
    auto hub = std::make_shared<EditorHub>();
    int closed = 0;
    auto live = std::make_shared<EditorViewState>(EditorViewState{[&] { ++closed; }});
    {
        auto gone = std::make_shared<EditorViewState>(EditorViewState{[&] { closed += 100; }});
        // The only owner of this view ends with the block. If the hub kept it alive its callback
        // would add 100 and the total would be 101, not 1.
        hub->register_view(gone);
    }
    hub->register_view(live);
    hub->shut_down();
    EXPECT_EQ(closed, 1);
}

} // namespace
