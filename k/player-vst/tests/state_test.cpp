/*
 * Checks how the plug-in saves and loads its state as a chunk: a four-byte count followed by that
 * many bytes of document. The tests pass a MemoryStream to the component and the controller, and
 * its switches make reads and writes misreport what they did. Each Instance is settled before its
 * state is touched.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "player/model/document/file.hpp"
#include "player_vst_testing/vst_fixtures.hpp"

namespace {

using namespace player_vst_testing;

// The count and the real payload length are separate arguments, so a chunk can announce more than
// it holds. The count is copied in the machine's own byte order.
MemoryStream chunk(std::uint32_t count, std::size_t payload_bytes, char fill = ' ') {
    MemoryStream s;
    s.bytes.resize(4);
    std::memcpy(s.bytes.data(), &count, 4);
    s.bytes.insert(s.bytes.end(), payload_bytes, static_cast<std::uint8_t>(fill));
    return s;
}

TEST(StateChunk, RoundTripsByteForByteAlsoIntoASecondInstance) {
    Instance a;
    a.settle();
    ASSERT_EQ(a.controller->setParamNormalized(0, 0.5), vst3::kResultOk);
    MemoryStream saved;
    ASSERT_EQ(a.component->getState(&saved), vst3::kResultOk);
    std::uint32_t count = 0;
    std::memcpy(&count, saved.bytes.data(), 4);
    ASSERT_EQ(count + 4, saved.bytes.size());
    const std::string payload(saved.bytes.begin() + 4, saved.bytes.end());
    EXPECT_NE(payload.find("0.5"), std::string::npos) << "the volume is part of the document";

    Instance b;
    b.settle();
    // Loads from a copy, because reading moves the stream's position and `saved` is still needed
    // for the comparison at the end.
    MemoryStream in = saved;
    ASSERT_EQ(b.controller->setComponentState(&in), vst3::kResultOk);
    EXPECT_EQ(in.position, in.bytes.size());
    b.settle();
    EXPECT_EQ(b.controller->getParamNormalized(0), 0.5);
    MemoryStream again;
    // Saved through the component of one instance and the controller of the other, so equal bytes
    // also show that both ways write the same chunk.
    ASSERT_EQ(b.controller->getState(&again), vst3::kResultOk);
    EXPECT_EQ(again.bytes, saved.bytes);
}

TEST(StateChunk, SetStateFailures) {
    Instance plugin;
    plugin.settle();
    struct Case {
        const char* name;
        MemoryStream stream;
        vst3::tresult result;
    };
    // The first case really holds its 32769 bytes, so it is refused for its size and not for
    // missing data. Broken framing gives kInvalidArgument; a complete chunk whose content cannot
    // be loaded gives kResultFalse.
    Case cases[] = {
        {"count 32769", chunk(32769, 32769), vst3::kInvalidArgument},
        {"count 10 and 6 bytes", chunk(10, 6), vst3::kInvalidArgument},
        {"three bytes", MemoryStream{}, vst3::kInvalidArgument},
        {"count 0", chunk(0, 0), vst3::kResultFalse},
        {"not a document", chunk(3, 3, 'x'), vst3::kResultFalse},
        {"a read claiming a byte more", chunk(3, 3, 'x'), vst3::kInvalidArgument},
    };
    // These two lines address rows of the table by index and must follow when rows are moved or
    // inserted.
    cases[2].stream.bytes = {1, 2, 3};
    cases[5].stream.read_reports_more = true;
    for (Case& c : cases) {
        EXPECT_EQ(plugin.component->setState(&c.stream), c.result) << c.name;
    }
    EXPECT_EQ(cases[0].stream.position, 4u) << "nothing read past an oversized count";
    EXPECT_EQ(plugin.component->setState(nullptr), vst3::kInvalidArgument);
}

// The bytes delivered decide, not the answer of the read call.
TEST(StateChunk, AReadAnsweringFalseWithItsBytesIsAccepted) {
    Instance a;
    a.settle();
    MemoryStream saved;
    ASSERT_EQ(a.component->getState(&saved), vst3::kResultOk);
    saved.read_answers_false = true;
    EXPECT_EQ(a.component->setState(&saved), vst3::kResultOk);
}

TEST(StateChunk, WriteFailures) {
    Instance plugin;
    plugin.settle();
    MemoryStream boasting;
    boasting.write_reports_more = true;
    // Before the stream that writes nothing: a writer that stopped checking would loop on it.
    ASSERT_EQ(plugin.component->getState(&boasting), vst3::kResultFalse);
    MemoryStream refusing;
    refusing.write_reports_zero = true;
    EXPECT_EQ(plugin.component->getState(&refusing), vst3::kResultFalse);
    EXPECT_EQ(plugin.component->getState(nullptr), vst3::kInvalidArgument);
    MemoryStream big;
    const std::vector<std::uint8_t> too_many(max_state_bytes + 1, 0);
    EXPECT_EQ(write_state_chunk(&big, too_many), vst3::kInvalidArgument);
    EXPECT_TRUE(big.bytes.empty());
    const std::vector<std::uint8_t> none;
    // Uses the same stream the oversized payload was refused on, still empty. An empty payload is
    // allowed and writes just its count of 0.
    ASSERT_EQ(write_state_chunk(&big, none), vst3::kResultOk);
    EXPECT_EQ(big.bytes, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(StateChunk, GetStateFlushesQueuedEditsFirst) {
    Instance plugin;
    plugin.settle();
    RecordingHandler handler;
    ASSERT_EQ(plugin.controller->setComponentHandler(&handler), vst3::kResultOk);
    // Leaves an edit waiting in the hub. The handler has to hear of it during `getState`, before
    // the call returns.
    submit_param_edit(EditSink{plugin.core->hub, false}, {ParamEditKind::Restart, 0, 0.0});
    MemoryStream saved;
    ASSERT_EQ(plugin.component->getState(&saved), vst3::kResultOk);
    EXPECT_EQ(handler.calls, std::vector<std::string>{"restart 4"});
    // The handler was declared after the plug-in and is destroyed first, so it must be taken out
    // before the scope ends.
    ASSERT_EQ(plugin.controller->setComponentHandler(nullptr), vst3::kResultOk);
}

TEST(StateChunk, APoisonedControllerLockFails) {
    Instance plugin;
    plugin.settle();
    // Stands for a failure that happened earlier under the controller's lock. Saving, loading and
    // setup then answer kResultFalse.
    plugin.holder->poisoned = true;
    MemoryStream saved;
    EXPECT_EQ(plugin.component->getState(&saved), vst3::kResultFalse);
    MemoryStream in = chunk(3, 3, 'x');
    EXPECT_EQ(plugin.component->setState(&in), vst3::kResultFalse);
    EXPECT_EQ(plugin.setup(), vst3::kResultFalse);
}

} // namespace
