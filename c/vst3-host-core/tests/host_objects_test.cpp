/*
 * Checks the objects a host hands to a plug-in: text conversion, the application object with its
 * messages and attribute lists, the component handler, the memory stream, and the counting of
 * event and parameter lists. Some tests call through numbered method table slots with call_slot,
 * as a plug-in binary would, while others use the C++ interfaces directly. Objects from a create
 * function start with one reference that the test must release itself, whereas those from the new_
 * functions sit in smart pointers. Output variables are often preset to a value the call would not
 * produce, so a later check proves whether the call wrote them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "raw_call.hpp"
#include "vst3/gui.hpp"
#include "vst3_host/com/application.hpp"
#include "vst3_host/com/frame.hpp"
#include "vst3_host/com/handler.hpp"
#include "vst3_host/com/message.hpp"
#include "vst3_host/com/params.hpp"
#include "vst3_host/com/stream.hpp"
#include "vst3_host/com/text.hpp"
#include "vst3_host/runtime/events.hpp"
#include "vst3_host/runtime/outputevents.hpp"

namespace {

using namespace vst3_host;
using vst3_test::call_slot;

// Reads the count straight from memory, one pointer past the given address. It fits an object with
// a single method table; for one with two tables the caller must first advance by one pointer. The
// object must still be alive.
std::int64_t count_of(void* object) {
    // The 64-bit count follows the method table pointer(s).
    std::int64_t count = 0;
    // Copying the bytes avoids reading the object through an unrelated pointer type.
    std::memcpy(&count, static_cast<char*>(object) + sizeof(void*), sizeof count);
    return count;
}

// A String128 holds 128 UTF-16 units, of which at most 127 are text because the last must stay
// free for the terminator. The cases sit on that edge and on the edge between one-unit and
// two-unit code points.
TEST(TextConversion, String128) {
    vst3::String128 out;
    write_string128(std::string(200, 'a'), out);
    for (int i = 0; i < 127; ++i)
        ASSERT_EQ(out[i], u'a') << i;
    EXPECT_EQ(out[127], 0);

    // 126 ASCII letters then U+1F3B8: its surrogate pair would need units 126 and 127, so it
    // is left out whole instead of leaving half a pair.
    write_string128(std::string(126, 'b') + "\xF0\x9F\x8E\xB8", out);
    EXPECT_EQ(out[125], u'b');
    EXPECT_EQ(out[126], 0);
    // With one letter fewer the pair fits in units 125 and 126, and 127 is left for the
    // terminator. U+1F3B8 less 0x10000 is 0xF3B8: its upper ten bits, 0x3C, give 0xD83C and its
    // lower ten, 0x3B8, give 0xDFB8.
    write_string128(std::string(125, 'b') + "\xF0\x9F\x8E\xB8", out);
    EXPECT_EQ(out[125], 0xD83C);
    EXPECT_EQ(out[126], 0xDFB8);
    EXPECT_EQ(out[127], 0);

    // The last code point of one unit and the first that needs a pair, as the plug-in reads
    // them back.
    write_string128("\xEF\xBF\xBF\xF0\x90\x80\x80", out);
    EXPECT_EQ(out[0], 0xFFFF);
    EXPECT_EQ(out[1], 0xD800);
    EXPECT_EQ(out[2], 0xDC00);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(string_from_string128(out, 128), "\xEF\xBF\xBF\xF0\x90\x80\x80");

    // No terminator here, so the unit count passed in is what ends the read.
    const char16_t full[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(string_from_string128(full, 3), "abc");
    // A zero in the first unit ends the text at once, and the letters behind it are ignored.
    const char16_t empty[3] = {0, u'x', u'y'};
    EXPECT_EQ(string_from_string128(empty, 3), "");
    // A high surrogate with no low one after it becomes U+FFFD, and the x that follows is kept
    // rather than swallowed as its partner.
    const char16_t lone[3] = {0xD800, u'x', 0};
    EXPECT_EQ(string_from_string128(lone, 3), "\xEF\xBF\xBDx");
    // A pair that fills the buffer to its last unit is still joined, although no terminator
    // follows.
    const char16_t pair[2] = {0xD83C, 0xDFB8};
    EXPECT_EQ(string_from_string128(pair, 2), "\xF0\x9F\x8E\xB8");
}

// Fixed char fields are read up to the first zero or the given size, whichever comes first. The
// first case has zero padding, the second has none and must stop after 3 bytes.
TEST(TextConversion, Char8) {
    char name[64] = {};
    std::memcpy(name, "Bass", 4);
    EXPECT_EQ(string_from_char8(name, sizeof name), "Bass");
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_EQ(string_from_char8(unterminated, 3), "abc");
    const char bad[3] = {'a', static_cast<char>(0xFF), 'c'};
    // The byte 0xFF never occurs in UTF-8, so it turns into U+FFFD while its neighbours survive.
    // The expected literal is split because a hex escape takes as many hex digits as follow, and
    // the letter c is one.
    EXPECT_EQ(string_from_char8(bad, 3), "a\xEF\xBF\xBD"
                                         "c");
}

// Walks one application object through both of its interfaces by raw slot calls. Each successful
// query or addRef adds a reference to the one from create, and the releases must balance them
// exactly.
TEST(HostApplicationObject, NameAndSecondFace) {
    HostApplication* app = HostApplication::create(std::string(200, 'h'));
    void* object = static_cast<vst3::IHostApplication*>(app);
    // The object begins with two method table pointers, so the count lies two pointers in: one is
    // added here and the other inside count_of.
    EXPECT_EQ(count_of(static_cast<char*>(object) + sizeof(void*)), 1); // after both tables

    vst3::String128 name;
    // Filling the array with nonzero bytes proves that the terminator in unit 127 is written by
    // the call. The 200-letter name is cut to 127 letters.
    std::memset(name, 0xFF, sizeof name);
    // Slots 0 to 2 belong to FUnknown, so slot 3 is the first method of the interface itself.
    EXPECT_EQ((call_slot<vst3::tresult, vst3::TChar*>(object, 3, name)), vst3::kResultOk);
    EXPECT_EQ(name[126], u'h');
    EXPECT_EQ(name[127], 0);
    EXPECT_EQ((call_slot<vst3::tresult, vst3::TChar*>(object, 3, nullptr)), vst3::kInvalidArgument);

    void* support = nullptr;
    ASSERT_EQ(
        (call_slot<vst3::tresult, const char*, void**>(
            object, vst3_test::query_slot, vst3::IPlugInterfaceSupport::iid.data(), &support)),
        vst3::kResultOk);
    // The second interface is the same object seen from its second table pointer, one pointer
    // further on. Both faces share one count: 1 from create, 2 after the query, 3 after the addRef
    // below.
    EXPECT_EQ(static_cast<char*>(support), static_cast<char*>(object) + sizeof(void*));
    EXPECT_EQ((call_slot<vst3::uint32>(support, vst3_test::add_ref_slot)), 3u);
    void* back = nullptr;
    ASSERT_EQ((call_slot<vst3::tresult, const char*, void**>(support, vst3_test::query_slot,
                                                             vst3::FUnknown::iid.data(), &back)),
              vst3::kResultOk);
    // Asking either face for FUnknown must give the same address, since COM callers compare that
    // pointer to tell whether two interfaces belong to one object. This query raises the count to
    // 4, hence 3 after the next release.
    EXPECT_EQ(back, object);
    EXPECT_EQ((call_slot<vst3::uint32>(back, vst3_test::release_slot)), 3u);
    EXPECT_EQ((call_slot<vst3::uint32>(support, vst3_test::release_slot)), 2u);
    EXPECT_EQ((call_slot<vst3::uint32>(support, vst3_test::release_slot)), 1u);

    // Starts as a non-null pointer so that the check for null shows a failed query clears its
    // output.
    void* none = &back;
    EXPECT_EQ((call_slot<vst3::tresult, const char*, void**>(object, vst3_test::query_slot,
                                                             vst3::IPlugView::iid.data(), &none)),
              vst3::kNoInterface);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ((call_slot<vst3::tresult, const char*, void**>(object, vst3_test::query_slot, nullptr,
                                                             &none)),
              vst3::kInvalidArgument);
    EXPECT_EQ((call_slot<vst3::tresult, const char*, void**>(object, vst3_test::query_slot,
                                                             vst3::FUnknown::iid.data(), nullptr)),
              vst3::kInvalidArgument);
    // Reaching zero here also shows that the three failed queries above took no reference.
    EXPECT_EQ((call_slot<vst3::uint32>(object, vst3_test::release_slot)), 0u);
}

TEST(HostApplicationObject, CreateInstanceMakesOnlyMessages) {
    const auto app = new_host_application("host");
    void* object = static_cast<vst3::IHostApplication*>(app.get());
    using Fn = vst3::tresult;
    // Wraps slot 4 and lets either id be null, so the argument checks can be reached through the
    // same raw call as the normal case.
    auto create = [&](const vst3::Uid* cid, const vst3::Uid* iid, void** out) {
        return call_slot<Fn, const char*, const char*, void**>(
            object, 4, cid ? cid->data() : nullptr, iid ? iid->data() : nullptr, out);
    };
    void* out = &out;
    // The two failures differ: a message asked for through an interface it lacks answers
    // kNoInterface, while a class the host does not create at all answers kNotImplemented. The
    // first also clears the output.
    EXPECT_EQ(create(&vst3::IMessage::iid, &vst3::IAttributeList::iid, &out), vst3::kNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(create(&vst3::IAttributeList::iid, &vst3::IAttributeList::iid, &out),
              vst3::kNotImplemented);
    EXPECT_EQ(create(&vst3::IMessage::iid, &vst3::FUnknown::iid, nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(create(nullptr, &vst3::FUnknown::iid, &out), vst3::kInvalidArgument);
    // The new message carries one reference that belongs to the caller, so the single release at
    // the end brings it to zero. Its id starts as an empty string, not null.
    ASSERT_EQ(create(&vst3::IMessage::iid, &vst3::FUnknown::iid, &out), vst3::kResultOk);
    ASSERT_NE(out, nullptr);
    auto* message = static_cast<vst3::IMessage*>(out);
    EXPECT_STREQ(message->getMessageID(), "");
    EXPECT_NE(message->getAttributes(), nullptr);
    EXPECT_EQ(message->release(), 0u);
}

TEST(HostApplicationObject, SupportedInterfaces) {
    const auto app = new_host_application("host");
    vst3::IPlugInterfaceSupport* support = app.get();
    for (const auto& id :
         {vst3::IComponent::iid, vst3::IAudioProcessor::iid, vst3::IEditController::iid,
          vst3::IConnectionPoint::iid, vst3::IUnitInfo::iid, vst3::IProgramListData::iid,
          vst3::IMidiMapping::iid, vst3::IMidiMapping2::iid})
        EXPECT_EQ(support->isPlugInterfaceSupported(id.data()), vst3::kResultOk);
    // A well-formed id that is not on the host's list answers kResultFalse, whether it names an
    // interface from the headers or is built by hand. Only a null id counts as a bad argument.
    const vst3::Uid keyswitch = vst3::make_uid(0x1F2F76D3, 0xBFFB4B96, 0xB99527A5, 0x5EBCCEF4);
    EXPECT_EQ(support->isPlugInterfaceSupported(vst3::IPlugView::iid.data()), vst3::kResultFalse);
    EXPECT_EQ(support->isPlugInterfaceSupported(keyswitch.data()), vst3::kResultFalse);
    EXPECT_EQ(support->isPlugInterfaceSupported(nullptr), vst3::kInvalidArgument);
}

// addRef and release answer the count they leave, which plug-ins may log or assert on.
template <class Object> void expect_counted(Object* object, const char* name) {
    // The object must arrive with exactly one reference, and it leaves with one, so the caller's
    // ownership is unchanged. A null object ends only this helper, not the test that called it.
    ASSERT_NE(object, nullptr) << name;
    EXPECT_EQ(object->addRef(), 2u) << name;
    EXPECT_EQ(object->addRef(), 3u) << name;
    EXPECT_EQ(object->release(), 2u) << name;
    EXPECT_EQ(object->release(), 1u) << name;
}

TEST(HostObjects, AddRefAndReleaseAnswerTheNewCount) {
    const auto app = new_host_application("host");
    expect_counted(app.get(), "host application");
    HostMessage* message = HostMessage::create();
    expect_counted(message, "message");
    // The list is borrowed from the message, and the balanced calls leave nothing behind, so the
    // message's own release below still reaches zero.
    expect_counted(message->getAttributes(), "attribute list");
    EXPECT_EQ(message->release(), 0u);
    const auto frame = new_plug_frame([](std::int32_t, std::int32_t) {});
    expect_counted(frame.get(), "plug frame");
    const auto stream = new_memory_stream();
    expect_counted(stream.get(), "memory stream");
    const auto events = new_event_list(4);
    // This factory's result can be empty, so it is tested before the smart pointer inside it is
    // used.
    ASSERT_TRUE(events);
    expect_counted(events->get(), "event list");
    const auto output_events = create_output_event_list(4, 16, 16);
    ASSERT_TRUE(output_events);
    expect_counted(output_events->get(), "output event list");
    const auto changes = try_new_parameter_changes(4);
    ASSERT_TRUE(changes);
    expect_counted(changes->get(), "parameter changes");
    vst3::ParamID id = 3;
    // The queue comes as a plain pointer from its parent list, which must outlive it. Null is
    // passed for the index because the test does not need it.
    expect_counted((*changes)->addParameterData(&id, nullptr), "parameter queue");
    const auto output_changes = create_output_parameter_changes(4, 16);
    ASSERT_TRUE(output_changes);
    expect_counted(output_changes->get(), "output parameter changes");
    // A queue is requested only after begin_block has accepted the block.
    ASSERT_TRUE((*output_changes)->begin_block(0, 16));
    expect_counted((*output_changes)->addParameterData(&id, nullptr), "output parameter queue");
}

// A plug-in may hold on to the pointer from getMessageID, so replacing the id must not free or
// overwrite the text handed out before. The old pointers stay readable while the message lives.
TEST(HostMessageObject, IdsStayValidAfterReplacement) {
    HostMessage* message = HostMessage::create();
    const char* first = message->getMessageID();
    message->setMessageID("hello");
    const char* second = message->getMessageID();
    EXPECT_STREQ(second, "hello");
    // A null id is taken as the empty string, so getMessageID still returns a readable pointer.
    message->setMessageID(nullptr);
    EXPECT_STREQ(message->getMessageID(), "");
    EXPECT_STREQ(first, "");
    EXPECT_STREQ(second, "hello"); // still readable
    message->release();
}

// Covers key checks, the separation of value types and the size rules of strings and binary
// blocks, on the list that belongs to one message.
TEST(HostAttributeListObject, TablesAndBounds) {
    HostMessage* message = HostMessage::create();
    vst3::IAttributeList* list = message->getAttributes();
    vst3::int64 i = 0;
    double f = 0;
    EXPECT_EQ(list->setFloat("x", 1.5), vst3::kResultOk);
    EXPECT_EQ(list->getInt("x", &i), vst3::kResultFalse); // own table only
    EXPECT_EQ(list->getFloat("x", &f), vst3::kResultOk);
    EXPECT_EQ(f, 1.5);
    EXPECT_EQ(list->setInt("x", -7), vst3::kResultOk);
    EXPECT_EQ(list->getInt("x", &i), vst3::kResultOk);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(list->getInt("x", nullptr), vst3::kInvalidArgument);
    // Keys must be non-null, non-empty and valid UTF-8, and the third one here is a byte that
    // UTF-8 does not allow.
    for (const char* bad : {static_cast<const char*>(nullptr), "", "\xFF"})
        EXPECT_EQ(list->setInt(bad, 1), vst3::kInvalidArgument);

    const char16_t four[5] = {u'a', u'b', u'c', u'd', 0};
    ASSERT_EQ(list->setString("s", four), vst3::kResultOk);
    char16_t buffer[4] = {9, 9, 9, 9};
    // The size is in bytes, not units. Six bytes make three units, so "abcd" is cut to "ab" plus a
    // terminator, and the call still succeeds.
    EXPECT_EQ(list->getString("s", buffer, 6), vst3::kResultOk);
    EXPECT_EQ(buffer[0], u'a');
    EXPECT_EQ(buffer[1], u'b');
    EXPECT_EQ(buffer[2], 0);
    // Two bytes hold just the terminator, so the result is an empty string. One byte cannot hold
    // even that and is refused.
    EXPECT_EQ(list->getString("s", buffer, 2), vst3::kResultOk);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(list->getString("s", buffer, 1), vst3::kInvalidArgument);
    EXPECT_EQ(list->getString("none", buffer, 8), vst3::kResultFalse);
    EXPECT_EQ(list->setString("s", nullptr), vst3::kInvalidArgument);

    const std::uint8_t old_bytes[3] = {1, 2, 3};
    ASSERT_EQ(list->setBinary("b", old_bytes, 3), vst3::kResultOk);
    const void* data = nullptr;
    vst3::uint32 size = 0;
    ASSERT_EQ(list->getBinary("b", &data, &size), vst3::kResultOk);
    const std::uint8_t new_bytes[1] = {9};
    ASSERT_EQ(list->setBinary("b", new_bytes, 1), vst3::kResultOk);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(static_cast<const std::uint8_t*>(data)[2], 3); // the old block is still there
    // Null data is accepted only together with size zero, and the empty block is stored as a value
    // of its own: reading it succeeds with size 0.
    EXPECT_EQ(list->setBinary("empty", nullptr, 0), vst3::kResultOk);
    EXPECT_EQ(list->getBinary("empty", &data, &size), vst3::kResultOk);
    EXPECT_EQ(size, 0u);
    // The array has just 3 bytes, so the size must be refused before a single byte is copied. The
    // limit is 16 MiB, or 16777216 bytes.
    EXPECT_EQ(list->setBinary("big", old_bytes, 16'777'217), vst3::kInvalidArgument);
    EXPECT_EQ(list->setBinary("null", nullptr, 1), vst3::kInvalidArgument);
    EXPECT_EQ(list->getBinary("b", nullptr, &size), vst3::kInvalidArgument);
    message->release();
}

// Setting a key again must overwrite, not keep the first value or add a second entry. Each type is
// tried because each has its own table.
TEST(HostAttributeListObject, ASecondSetReplacesTheValueInEveryTable) {
    HostMessage* message = HostMessage::create();
    vst3::IAttributeList* list = message->getAttributes();
    ASSERT_EQ(list->setInt("i", 1), vst3::kResultOk);
    ASSERT_EQ(list->setInt("i", 2), vst3::kResultOk);
    vst3::int64 i = 0;
    ASSERT_EQ(list->getInt("i", &i), vst3::kResultOk);
    EXPECT_EQ(i, 2);
    ASSERT_EQ(list->setFloat("f", 0.25), vst3::kResultOk);
    ASSERT_EQ(list->setFloat("f", -3.0), vst3::kResultOk);
    double f = 0;
    ASSERT_EQ(list->getFloat("f", &f), vst3::kResultOk);
    EXPECT_EQ(f, -3.0);
    // The second text is shorter than the first, so leftovers of the old value would show up in
    // the comparison.
    const char16_t first[] = u"first", second[] = u"2nd";
    ASSERT_EQ(list->setString("s", first), vst3::kResultOk);
    ASSERT_EQ(list->setString("s", second), vst3::kResultOk);
    char16_t text[8] = {};
    ASSERT_EQ(list->getString("s", text, sizeof text), vst3::kResultOk);
    EXPECT_EQ(std::u16string(text), u"2nd");

    // A block replaced twice: each reader keeps the block it was given, the list answers the
    // newest.
    const std::uint8_t one[3] = {1, 2, 3}, two[2] = {4, 5}, three[4] = {6, 7, 8, 9};
    const void* data[3] = {};
    vst3::uint32 size[3] = {};
    ASSERT_EQ(list->setBinary("b", one, 3), vst3::kResultOk);
    // Each block is fetched before the next set, so three pointers from three generations are held
    // at once and compared only at the end.
    ASSERT_EQ(list->getBinary("b", &data[0], &size[0]), vst3::kResultOk);
    ASSERT_EQ(list->setBinary("b", two, 2), vst3::kResultOk);
    ASSERT_EQ(list->getBinary("b", &data[1], &size[1]), vst3::kResultOk);
    ASSERT_EQ(list->setBinary("b", three, 4), vst3::kResultOk);
    ASSERT_EQ(list->getBinary("b", &data[2], &size[2]), vst3::kResultOk);
    const auto bytes = [](const void* d, vst3::uint32 n) {
        const auto* b = static_cast<const std::uint8_t*>(d);
        return std::vector<std::uint8_t>(b, b + n);
    };
    EXPECT_EQ(bytes(data[0], size[0]), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(bytes(data[1], size[1]), (std::vector<std::uint8_t>{4, 5}));
    EXPECT_EQ(bytes(data[2], size[2]), (std::vector<std::uint8_t>{6, 7, 8, 9}));
    // The list keeps its own copy, not the caller's bytes.
    EXPECT_NE(data[2], static_cast<const void*>(three));
    message->release();
}

TEST(HostAttributeListObject, SizeLimitsOfStringsAndBlocks) {
    HostMessage* message = HostMessage::create();
    vst3::IAttributeList* list = message->getAttributes();
    // A string without its terminator within 65535 units keeps its first 65535.
    const std::u16string long_text(65536 + 4, u'x');
    // setString gets no length and must look for the terminator itself. The text has 65540 units
    // before its terminator, so the search gives up at the limit.
    ASSERT_EQ(list->setString("s", long_text.c_str()), vst3::kResultOk);
    // The buffer is larger than needed and filled with question marks, so the length measured
    // below depends on getString writing its own terminator.
    std::vector<char16_t> buffer(70000, u'?');
    ASSERT_EQ(list->getString("s", buffer.data(),
                              static_cast<vst3::uint32>(buffer.size() * sizeof(char16_t))),
              vst3::kResultOk);
    EXPECT_EQ(std::u16string(buffer.data()).size(), 65535u);

    // A block of exactly 16 MiB is taken, one byte more is refused and changes nothing.
    const std::vector<std::uint8_t> block(16'777'217, 0x5A);
    ASSERT_EQ(list->setBinary("b", block.data(), 16'777'216), vst3::kResultOk);
    EXPECT_EQ(list->setBinary("b", block.data(), 16'777'217), vst3::kInvalidArgument);
    const void* data = nullptr;
    vst3::uint32 size = 0;
    ASSERT_EQ(list->getBinary("b", &data, &size), vst3::kResultOk);
    // Still the accepted size, which shows that the refused call left the stored block alone.
    EXPECT_EQ(size, 16'777'216u);
    EXPECT_EQ(static_cast<const std::uint8_t*>(data)[16'777'215], 0x5A);
    message->release();
}

// Values outside 0 to 1 are pulled to the nearer end: 1.7 becomes 1.0 and -0.2 becomes 0.0. NaN
// and infinity are refused instead, so they are neither queued nor counted, which leaves the
// counter at 2.
TEST(ComponentHandlerObject, EditsAreClampedQueuedAndCounted) {
    const auto handler = new_component_handler();
    vst3::IComponentHandler* raw = handler.get();
    EXPECT_EQ(raw->performEdit(1, 1.7), vst3::kResultOk);
    EXPECT_EQ(raw->performEdit(2, -0.2), vst3::kResultOk);
    EXPECT_EQ(raw->performEdit(3, std::nan("")), vst3::kInvalidArgument);
    EXPECT_EQ(raw->performEdit(3, std::numeric_limits<double>::infinity()), vst3::kInvalidArgument);
    EXPECT_EQ(handler->parameter_values_changes(), 2u);

    // The drain fills at most the stated capacity, and the caller reserves the same amount
    // beforehand so that adding edits needs no allocation.
    PendingEditBuffer buffer;
    buffer.edits.reserve(8);
    buffer.capacity = 8;
    handler->drain_pending_edits(buffer);
    ASSERT_EQ(buffer.edits.size(), 2u);
    EXPECT_EQ(buffer.edits[0], (PendingEdit{1.0, 1, 0}));
    EXPECT_EQ(buffer.edits[1], (PendingEdit{0.0, 2, 0}));
    EXPECT_EQ(raw->beginEdit(1), vst3::kResultOk);
    EXPECT_EQ(raw->endEdit(1), vst3::kResultOk);
}

// The queue takes 4096 edits. The 4097th is not stored but still raises the change counter, so a
// reader can tell that values changed even when the edit itself was dropped.
TEST(ComponentHandlerObject, QueueBoundAndPartialDrains) {
    const auto handler = new_component_handler();
    for (std::uint32_t i = 0; i < 4097; ++i)
        handler->performEdit(i, 0.5);
    EXPECT_EQ(handler->queued_edits(), 4096u);
    EXPECT_EQ(handler->parameter_values_changes(), 4097u);

    PendingEditBuffer buffer;
    buffer.edits.reserve(10);
    buffer.capacity = 10;
    handler->drain_pending_edits(buffer);
    ASSERT_EQ(buffer.edits.size(), 10u);
    // Parameter 9 at index 9 shows that the oldest edits are kept in order and the late one was
    // turned away. Had it pushed out the first, this would be 10.
    EXPECT_EQ(buffer.edits[9].parameter, 9u);
    const auto* storage = buffer.edits.data();
    handler->drain_pending_edits(buffer); // full: nothing moves
    EXPECT_EQ(buffer.edits.size(), 10u);
    // Clearing a vector keeps its storage, so the next drain has room for ten again and goes on
    // with parameter 10. After both drains 20 edits have left the queue and 4076 remain.
    buffer.edits.clear();
    handler->drain_pending_edits(buffer);
    EXPECT_EQ(buffer.edits[0].parameter, 10u);
    EXPECT_EQ(buffer.edits.data(), storage); // never grown
    EXPECT_EQ(handler->queued_edits(), 4096u - 20u);
}

TEST(ComponentHandlerObject, RestartFlagsAndCounters) {
    const auto handler = new_component_handler();
    handler->restartComponent(vst3::kParamValuesChanged);
    handler->restartComponent(vst3::kIoChanged | vst3::kLatencyChanged);
    handler->restartComponent(vst3::kMidiCCAssignmentChanged);
    handler->restartComponent(vst3::kReloadComponent);
    // Flags from separate calls are combined until cleared: 4, then 2 and 8, then 32, then 1,
    // which makes 47.
    EXPECT_EQ(handler->restart_flags(), 1u | 2u | 4u | 8u | 32u);
    EXPECT_EQ(handler->parameter_values_changes(), 1u);
    // Counters do not follow their own flag alone. Just one call carries kIoChanged and one
    // kMidiCCAssignmentChanged, yet these counters reach 2 and 3, so other kinds of restart move
    // them as well.
    EXPECT_EQ(handler->io_changes(), 2u);
    EXPECT_EQ(handler->midi_assignment_changes(), 3u);
    // Clearing removes just the named bits: 47 less 2 and 8 leaves 37. A flag raised for another
    // reason is not lost.
    handler->clear_restart_flags(vst3::kIoChanged | vst3::kLatencyChanged);
    EXPECT_EQ(handler->restart_flags(), 1u | 4u | 32u);
}

// IBStream slots after FUnknown: read 3, write 4, seek 5, tell 6.
vst3::tresult raw_read(void* s, void* buffer, vst3::int32 n, vst3::int32* got) {
    return call_slot<vst3::tresult, void*, vst3::int32, vst3::int32*>(s, 3, buffer, n, got);
}
vst3::tresult raw_write(void* s, void* buffer, vst3::int32 n, vst3::int32* put) {
    return call_slot<vst3::tresult, void*, vst3::int32, vst3::int32*>(s, 4, buffer, n, put);
}
// The last argument receives the new position and may be null when the caller does not need it.
vst3::tresult raw_seek(void* s, vst3::int64 pos, vst3::int32 mode, vst3::int64* at) {
    return call_slot<vst3::tresult, vst3::int64, vst3::int32, vst3::int64*>(s, 5, pos, mode, at);
}
vst3::tresult raw_tell(void* s, vst3::int64* at) {
    return call_slot<vst3::tresult, vst3::int64*>(s, 6, at);
}

// At or past the end a read succeeds and reports zero bytes, so a plug-in must look at the byte
// count, not only at the result. Bad arguments are still errors: a null buffer or a negative
// length.
TEST(MemoryStreamObject, ShortReadsAreNotErrors) {
    const auto stream = new_memory_stream();
    void* s = static_cast<vst3::IBStream*>(stream.get());
    char buffer[8];
    vst3::int32 got = -1;
    EXPECT_EQ(raw_read(s, buffer, 4, &got), vst3::kResultOk);
    EXPECT_EQ(got, 0);
    const std::uint8_t four[4] = {1, 2, 3, 4};
    const auto small = memory_stream_from_bytes(four);
    void* t = static_cast<vst3::IBStream*>(small.get());
    // Position 10 lies beyond the 4 stored bytes. The seek is allowed, and the read after it finds
    // nothing.
    EXPECT_EQ(raw_seek(t, 10, vst3::kIBSeekSet, nullptr), vst3::kResultOk);
    EXPECT_EQ(raw_read(t, buffer, 4, &got), vst3::kResultOk);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(raw_read(t, nullptr, 4, &got), vst3::kInvalidArgument);
    EXPECT_EQ(raw_read(t, buffer, -1, &got), vst3::kInvalidArgument);
}

// The write starts at 100 and adds two bytes, so the stream becomes 102 long and bytes 0 to 99
// must read as zero, not as stale memory.
TEST(MemoryStreamObject, WritesAfterSeekFillTheGapWithZeros) {
    const auto stream = new_memory_stream();
    void* s = static_cast<vst3::IBStream*>(stream.get());
    vst3::int64 at = -1;
    EXPECT_EQ(raw_seek(s, 100, vst3::kIBSeekSet, &at), vst3::kResultOk);
    EXPECT_EQ(at, 100);
    char two[2] = {7, 8};
    vst3::int32 put = 0;
    EXPECT_EQ(raw_write(s, two, 2, &put), vst3::kResultOk);
    EXPECT_EQ(put, 2);
    const auto bytes = stream->contents();
    ASSERT_EQ(bytes.size(), 102u);
    for (std::size_t i = 0; i < 100; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[101], 8);
    EXPECT_EQ(raw_tell(s, &at), vst3::kResultOk);
    EXPECT_EQ(at, 102);
    EXPECT_EQ(raw_tell(s, nullptr), vst3::kInvalidArgument);
    // Writing nothing is a success that reports zero bytes.
    EXPECT_EQ(raw_write(s, two, 0, &put), vst3::kResultOk);
    EXPECT_EQ(put, 0);
}

TEST(MemoryStreamObject, SeekModesAndCapacity) {
    std::vector<std::uint8_t> ten(10, 1);
    const auto stream = memory_stream_from_bytes(ten);
    void* s = static_cast<vst3::IBStream*>(stream.get());
    vst3::int64 at = 0;
    // Offsets from the end are added to the size: 10 + 5 = 15. The empty read there does not move
    // the position, so -5 from the current one gives 10.
    EXPECT_EQ(raw_seek(s, 5, vst3::kIBSeekEnd, &at), vst3::kResultOk);
    EXPECT_EQ(at, 15);
    char buffer[4];
    vst3::int32 got = -1;
    EXPECT_EQ(raw_read(s, buffer, 4, &got), vst3::kResultOk);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(raw_seek(s, -5, vst3::kIBSeekCur, &at), vst3::kResultOk);
    EXPECT_EQ(at, 10);

    struct Case {
        vst3::int64 pos;
        vst3::int32 mode;
        vst3::tresult result;
    };
    // The position may equal the capacity of 134217728 bytes but not exceed it. A negative target,
    // an unknown mode and a sum too large for 64 bits are bad arguments, so the addition to the
    // size must be checked before it can overflow.
    const Case cases[] = {
        {134'217'728, vst3::kIBSeekSet, vst3::kResultOk},
        {134'217'729, vst3::kIBSeekSet, vst3::kOutOfMemory},
        {-1, vst3::kIBSeekSet, vst3::kInvalidArgument},
        {0, 3, vst3::kInvalidArgument},
        {std::numeric_limits<vst3::int64>::max(), vst3::kIBSeekEnd, vst3::kInvalidArgument},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raw_seek(s, c.pos, c.mode, nullptr), c.result) << c.pos << " mode " << c.mode;

    // A write that would end past the capacity changes nothing.
    ASSERT_EQ(raw_seek(s, 134'217'727, vst3::kIBSeekSet, nullptr), vst3::kResultOk);
    char two[2] = {1, 2};
    vst3::int32 put = -1;
    // Two bytes from 134217727 would end at 134217729, one past the capacity. Nothing is written
    // in part: the byte count output, the contents and the position keep their values.
    EXPECT_EQ(raw_write(s, two, 2, &put), vst3::kOutOfMemory);
    EXPECT_EQ(put, -1);
    // The size is still 10 although the position has been far beyond it, so seeking alone does not
    // enlarge the stream.
    EXPECT_EQ(stream->contents().size(), 10u);
    EXPECT_EQ(raw_tell(s, &at), vst3::kResultOk);
    EXPECT_EQ(at, 134'217'727);
}

// The stream has a single method table, so count_of works on its address directly. A query for its
// own interface returns the same pointer and adds a reference, which means two releases are
// needed.
TEST(MemoryStreamObject, CountsThroughTheTable) {
    MemoryStream* stream = MemoryStream::create();
    void* s = static_cast<vst3::IBStream*>(stream);
    EXPECT_EQ(count_of(s), 1);
    void* same = nullptr;
    ASSERT_EQ((call_slot<vst3::tresult, const char*, void**>(s, vst3_test::query_slot,
                                                             vst3::IBStream::iid.data(), &same)),
              vst3::kResultOk);
    EXPECT_EQ(same, s);
    EXPECT_EQ(count_of(s), 2);
    EXPECT_EQ((call_slot<vst3::uint32>(s, vst3_test::release_slot)), 1u);
    EXPECT_EQ((call_slot<vst3::uint32>(s, vst3_test::release_slot)), 0u);
}

} // namespace
