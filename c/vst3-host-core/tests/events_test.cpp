/*
 * Checks the two event lists that stand between the host and a plug-in: the input list, which
 * turns host notes and pending events into chunk-relative events, and the output list, which
 * collects what the plug-in sends. Input goes through add_note_events first, which starts the list
 * over, and then add_pending_events, which joins further events and sorts. Output goes through
 * begin_output_block for each chunk, addEvent, and finish_output_block, after which the records
 * hold positions in the whole block. Some calls go through raw interface slots, as a plug-in would
 * make them. The last test runs both paths under an allocation counter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "raw_call.hpp"
#include "test_support/alloc_counter.hpp"
#include "vst3_host/runtime/events.hpp"
#include "vst3_host/runtime/outputevents.hpp"

namespace {

using namespace vst3_host;
using vst3_test::call_slot;

// Positions in the interface's method table. The three base methods queryInterface, addRef and
// release take slots 0 to 2, so the list's own methods start at 3. The order must match the VST3
// interface, because call_slot picks a method by this number alone.
constexpr std::size_t get_event_count = 3, get_event = 4, add_event = 5;

// Gives success a text of its own, so that comparing against an expected message also fails
// readably when the call unexpectedly succeeds.
template <class T> std::string error_text(const std::expected<T, HostError>& r) {
    return r ? std::string("ok") : r.error().message();
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and do not
// compile in a function that returns one. On failure the caller gets an empty pointer.
ComPtr<EventList> input_list(std::size_t capacity = instance_input_events) {
    auto made = new_event_list(capacity);
    EXPECT_TRUE(made);
    return made ? std::move(*made) : ComPtr<EventList>{};
}

// The note id repeats the pitch, so a test can recognise a note in the list by either field. The
// position counts from the start of the host block, not of a chunk, and may lie outside the block.
NoteInput note_on(std::int32_t position, std::int16_t pitch = 60, float velocity = 0.5f) {
    NoteInput n;
    n.position = position;
    n.pitch = pitch;
    n.velocity = velocity;
    n.note_id = pitch;
    return n;
}

// Only the position decides where the event lands. The offset of -99 is impossible in a chunk, so
// a list that copied it instead of working out its own would fail the order checks.
PendingEvent pending_at(std::int64_t position, std::int16_t pitch) {
    PendingEvent p;
    p.position = position;
    p.event.type = vst3::kPolyPressureEvent;
    p.event.sample_offset = -99; // not used
    p.event.poly_pressure = {0, pitch, 0.5f, 0};
    return p;
}

// A clock whose musical position is proportional to the block offset, so the expected value for a
// note is a single product: offset 300 at 0.01 quarters per frame gives 3 quarters. The rate is
// public so that a test can make the position invalid.
class QuarterProvider final : public ClockProvider {
public:
    double quarters_per_frame = 0.01;
    std::expected<ProcessClock, HostError> clock(std::uint64_t offset,
                                                 std::uint64_t frames) noexcept override {
        ProcessClock c;
        c.frames = frames;
        c.position_quarters = static_cast<double>(offset) * quarters_per_frame;
        return c;
    }
};

// The calls take the chunk's start, its exclusive end, the block length and a clock. A note's
// position is first clamped into the block and then tested against the chunk: 600 becomes 511 in a
// block of 512, and 511 - 384 = 127 within the last chunk. One list serves the whole test because
// each add_note_events call replaces the contents.
TEST(InputEventList, NotePositionsAndFlags) {
    auto list = input_list();
    const std::vector<NoteInput> notes{note_on(600, 61), note_on(-5, 62), note_on(300, 63, 1.4f)};
    // The last chunk of a 512-frame block: the late note sits on the last frame.
    ASSERT_TRUE(list->add_note_events(notes, 384, 512, 512, DefaultClock{}));
    auto events = list->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].sample_offset, 127);
    EXPECT_EQ(events[0].note_on.pitch, 61);
    // With the default clock there is no musical position to report, so the note is marked live
    // and its ppq position stays 0.
    EXPECT_EQ(events[0].flags, vst3::kIsLive);
    EXPECT_EQ(events[0].ppq_position, 0.0);

    // The third chunk of 128: the early note at 0 is not in it, the one at 300 is at 44.
    ASSERT_TRUE(list->add_note_events(notes, 256, 384, 512, FixedClock{}));
    events = list->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].sample_offset, 44);
    EXPECT_EQ(events[0].type, vst3::kNoteOnEvent);
    // The input velocity was 1.4; velocities are clamped into 0 to 1 and not refused.
    EXPECT_EQ(events[0].note_on.velocity, 1.0f);
    EXPECT_EQ(events[0].note_on.note_id, 63);
    EXPECT_EQ(events[0].note_on.length, 0);
    EXPECT_EQ(events[0].note_on.tuning, 0.0f);

    // With a provider the notes carry their musical position and no live flag.
    QuarterProvider provider;
    ASSERT_TRUE(list->add_note_events(notes, 0, 128, 512, ProviderClock{&provider}));
    events = list->events();
    ASSERT_EQ(events.size(), 1u);
    // This is the note given at -5, clamped up to frame 0 and therefore part of the first chunk.
    EXPECT_EQ(events[0].sample_offset, 0);
    EXPECT_EQ(events[0].flags, 0);
    EXPECT_EQ(events[0].ppq_position, 0.0);
    ASSERT_TRUE(list->add_note_events(notes, 256, 384, 512, ProviderClock{&provider}));
    // The clock is asked for the note's offset in the block, 300, and not for its offset in the
    // chunk, 44.
    EXPECT_EQ(list->events()[0].ppq_position, 300 * 0.01);

    // An infinite rate makes the position at offset 300 infinite. The call must report that and
    // not pass a non-finite position on to the plug-in, and the message names the block offset.
    provider.quarters_per_frame = std::numeric_limits<double>::infinity();
    EXPECT_EQ(error_text(list->add_note_events(notes, 256, 384, 512, ProviderClock{&provider})),
              "invalid VST3 process clock position at block offset 300");

    // A note-off takes the same path as a note-on; the note_off field alone selects the other
    // event type. Its velocity of -0.5 is clamped up to 0.
    NoteInput off = note_on(3, 40, -0.5f);
    off.note_off = 1;
    off.channel = 2;
    ASSERT_TRUE(list->add_note_events(std::vector<NoteInput>{off}, 0, 8, 8, DefaultClock{}));
    events = list->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, vst3::kNoteOffEvent);
    EXPECT_EQ(events[0].note_off.channel, 2);
    EXPECT_EQ(events[0].note_off.velocity, 0.0f);
    EXPECT_EQ(events[0].note_off.note_id, 40);
}

// A block of no frames has only its first frame to offer: every note clamps onto frame 0, so a
// chunk starting there still carries them and a chunk after it carries none.
TEST(InputEventList, WithoutABlockLengthEveryNoteClampsToTheFirstFrame) {
    auto list = input_list();
    const std::vector<NoteInput> notes{note_on(5, 61), note_on(-3, 62)};
    // The chunk is frames 0 to 1 while the block length is 0. Both 5 and -3 clamp to frame 0, and
    // the notes keep the order in which they were given.
    ASSERT_TRUE(list->add_note_events(notes, 0, 1, 0, DefaultClock{}));
    auto events = list->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].sample_offset, 0);
    EXPECT_EQ(events[0].note_on.pitch, 61);
    EXPECT_EQ(events[1].sample_offset, 0);
    ASSERT_TRUE(list->add_note_events(notes, 1, 2, 0, DefaultClock{}));
    EXPECT_TRUE(list->events().empty());
}

// add_note_events leaves the notes in the caller's order, and add_pending_events is the step that
// sorts. The sort must be stable in effect: at one offset a note event stays ahead of a pending
// one.
TEST(InputEventList, OrderWithPendingEvents) {
    auto list = input_list();
    const std::vector<NoteInput> notes{note_on(10, 1), note_on(5, 2), note_on(7, 3)};
    ASSERT_TRUE(list->add_note_events(notes, 0, 64, 64, DefaultClock{}));
    // Without pending events the notes keep their given order.
    auto offsets = [&] {
        std::vector<std::pair<std::int32_t, std::int16_t>> out;
        for (const auto& e : list->events())
            out.emplace_back(e.sample_offset,
                             e.type == vst3::kPolyPressureEvent
                                 ? static_cast<std::int16_t>(100 + e.poly_pressure.pitch)
                                 : e.note_on.pitch);
        return out;
    };
    using Order = std::vector<std::pair<std::int32_t, std::int16_t>>;
    EXPECT_EQ(offsets(), (Order{{10, 1}, {5, 2}, {7, 3}}));

    // Pending events of this chunk join and the list ends sorted; at one offset the note event
    // comes first.
    const std::vector<PendingEvent> pending{pending_at(3, 1), pending_at(7, 2), pending_at(64, 3)};
    // The chunk's end is exclusive, so the pending event at 64 is left for the next chunk. The one
    // at 7 shares its offset with note 3 and goes behind it.
    ASSERT_TRUE(list->add_pending_events(pending, 0, 64));
    EXPECT_EQ(offsets(), (Order{{3, 101}, {5, 2}, {7, 3}, {7, 102}, {10, 1}}));

    // A chunk with none of them only sorts.
    ASSERT_TRUE(list->add_note_events(notes, 0, 8, 64, DefaultClock{}));
    // The subspan holds only the event at 64, which lies outside this chunk. The notes at 5 and 7
    // still change places, so the call has to sort even when nothing joins. The note at 10 was
    // already cut off by the chunk's end at 8.
    ASSERT_TRUE(list->add_pending_events(std::span(pending).subspan(2), 0, 8));
    EXPECT_EQ(offsets(), (Order{{5, 2}, {7, 3}}));
    // The next chunk's share gets offsets from its own start.
    ASSERT_TRUE(list->add_note_events(notes, 64, 128, 128, DefaultClock{}));
    // The whole pending list is passed again: the events at 3 and 7 lie before the chunk and are
    // skipped, and the one at 64 gets offset 64 - 64 = 0. No note lies in this chunk, so the
    // pending event stands alone.
    ASSERT_TRUE(list->add_pending_events(pending, 64, 128));
    EXPECT_EQ(offsets(), (Order{{0, 103}}));
    list->clear();
    // An empty list is offered for processing as a null pointer, not as a list with no events.
    EXPECT_EQ(list->for_process(), nullptr);
}

// Exercises the exact edge of the storage: 250 notes and 7 pending events make 257, one more than
// the 256 the list was made for. Pending events are taken as a group, so either all that belong to
// the chunk fit or none is added.
TEST(InputEventList, CapacityOfOneBlock) {
    auto list = input_list(256);
    std::vector<NoteInput> notes;
    // Positions count down from 255 to 6, which puts the notes in reverse order and gives the
    // later sort real work to do.
    for (int i = 0; i < 250; ++i)
        notes.push_back(note_on(255 - i, static_cast<std::int16_t>(i % 128)));
    std::vector<PendingEvent> pending;
    for (int i = 0; i < 7; ++i)
        pending.push_back(pending_at(i * 30, static_cast<std::int16_t>(i)));

    ASSERT_TRUE(list->add_note_events(notes, 0, 256, 256, DefaultClock{}));
    EXPECT_EQ(error_text(list->add_pending_events(pending, 0, 256)),
              "VST3 event input exceeds its prepared storage");
    EXPECT_EQ(list->getEventCount(), 250); // nothing of them was added

    // One event fewer makes 250 + 6 = 256, which fills the list exactly and must succeed.
    pending.pop_back();
    ASSERT_TRUE(list->add_pending_events(pending, 0, 256));
    const auto events = list->events();
    ASSERT_EQ(events.size(), 256u);
    for (std::size_t i = 1; i < events.size(); ++i)
        ASSERT_LE(events[i - 1].sample_offset, events[i].sample_offset) << i;
    // Note events (added first) lead at every shared offset.
    for (std::size_t i = 1; i < events.size(); ++i) {
        if (events[i - 1].sample_offset == events[i].sample_offset) {
            ASSERT_FALSE(events[i - 1].type == vst3::kPolyPressureEvent &&
                         events[i].type == vst3::kNoteOnEvent);
        }
    }

    // A full list drops further notes without an error.
    notes.push_back(note_on(0));
    ASSERT_TRUE(list->add_note_events(notes, 0, 256, 256, DefaultClock{}));
    // The call started the list over, so the count is the 251 notes alone and the pending events
    // of the earlier call are gone.
    EXPECT_EQ(list->getEventCount(), 251);
}

// Calls the list through its method table. The table belongs to the IEventList part of the object,
// so the pointer has to be cast to that type before it becomes a void pointer.
TEST(InputEventList, PluginCalls) {
    auto list = input_list(2);
    void* raw = static_cast<vst3::IEventList*>(list.get());
    vst3::Event e{};
    e.type = vst3::kNoteOnEvent;
    e.sample_offset = 12;
    EXPECT_EQ(call_slot<vst3::tresult>(raw, add_event, &e), vst3::kResultOk);
    // A null event is refused without using up room: the next add still succeeds as the second of
    // two, and only the one after it finds the list full.
    EXPECT_EQ(call_slot<vst3::tresult>(raw, add_event, static_cast<vst3::Event*>(nullptr)),
              vst3::kInvalidArgument);
    EXPECT_EQ(call_slot<vst3::tresult>(raw, add_event, &e), vst3::kResultOk);
    EXPECT_EQ(call_slot<vst3::tresult>(raw, add_event, &e), vst3::kOutOfMemory);
    EXPECT_EQ(call_slot<vst3::int32>(raw, get_event_count), 2);
    EXPECT_EQ(list->for_process(), list.get());

    vst3::Event out{};
    struct Case {
        vst3::int32 index;
        bool null_out;
        vst3::tresult result;
    };
    // With two events stored the valid indices are 0 and 1. A null target is refused even with a
    // valid index. Only the first case writes to out; the refused calls after it must leave it
    // untouched, which the comparison after the loop depends on.
    for (const Case c :
         {Case{1, false, vst3::kResultOk}, Case{2, false, vst3::kInvalidArgument},
          Case{-1, false, vst3::kInvalidArgument}, Case{0, true, vst3::kInvalidArgument}}) {
        EXPECT_EQ(call_slot<vst3::tresult>(raw, get_event, c.index, c.null_out ? nullptr : &out),
                  c.result)
            << c.index;
    }
    EXPECT_EQ(out.sample_offset, 12);
    // Compares all the bytes, so the stored event must be a full copy and not just match in the
    // fields set above.
    EXPECT_EQ(std::memcmp(&out, &e, sizeof e), 0);
}

// ---------------------------------------------------------------------------------------------

ComPtr<OutputEventList> output_list(std::size_t events = 256, std::size_t data = 64,
                                    std::size_t text = 64) {
    // The buses answer to the indices 2 and 0 given in their descriptions, not to their place in
    // the vector. That leaves index 1 without a bus, a gap the block test uses for a refusal. Bus
    // 0 is the one with a single channel, so events sent there have to use channel 0.
    auto made = create_output_event_list(events, data, text);
    EXPECT_TRUE(made);
    if (!made)
        return {};
    const std::vector<EventBusInfo> buses{{"Notes", 16, 2, true}, {"Mono", 1, 0, true}};
    EXPECT_TRUE((*made)->set_output_event_buses(buses));
    return std::move(*made);
}

// Uses channel 0 so that the note is valid on both buses of output_list, and lets a test vary just
// the offset, the pitch and the bus.
vst3::Event out_note(std::int32_t offset, std::int16_t pitch = 60, std::int32_t bus = 0) {
    vst3::Event e{};
    e.bus_index = bus;
    e.sample_offset = offset;
    e.type = vst3::kNoteOnEvent;
    e.note_on = {0, pitch, 0.0f, 0.5f, 0, -1};
    return e;
}

// Follows two chunks of a host block through the list. The plug-in's view (getEventCount and
// getEvent) covers the open chunk only, while the host's records gather the accepted events of all
// chunks until they are reset.
TEST(OutputEventList, BlocksAndOrder) {
    auto list = output_list();
    void* raw = static_cast<vst3::IEventList*>(list.get());
    vst3::Event e = out_note(0);
    EXPECT_EQ(list->addEvent(&e), vst3::kInvalidArgument); // no block open

    ASSERT_TRUE(list->begin_output_block(0, 256));
    EXPECT_EQ(call_slot<vst3::tresult>(raw, add_event, static_cast<vst3::Event*>(nullptr)),
              vst3::kInvalidArgument);
    // For a chunk of 256 frames the offsets 0 to 255 are valid. The bus must be one of the
    // announced indices, so -1 and 1 are refused and 2 is accepted. Two of the six events get in.
    for (auto [offset, bus, result] :
         {std::tuple{255, 0, vst3::kResultOk}, std::tuple{256, 0, vst3::kInvalidArgument},
          std::tuple{-1, 0, vst3::kInvalidArgument}, std::tuple{0, -1, vst3::kInvalidArgument},
          std::tuple{0, 1, vst3::kInvalidArgument}, std::tuple{0, 2, vst3::kResultOk}}) {
        e = out_note(offset, 60, bus);
        EXPECT_EQ(call_slot<vst3::tresult>(raw, add_event, &e), result) << offset << " " << bus;
    }
    e = out_note(100, 1);
    ASSERT_EQ(list->addEvent(&e), vst3::kResultOk);
    e = out_note(100, 2);
    ASSERT_EQ(list->addEvent(&e), vst3::kResultOk);
    // Two events from the table and the two at offset 100. Reading by index follows the order of
    // adding, so index 3 is the last one, with pitch 2, although an event at 255 was added before
    // it.
    EXPECT_EQ(call_slot<vst3::int32>(raw, get_event_count), 4);
    vst3::Event got{};
    EXPECT_EQ(call_slot<vst3::tresult>(raw, get_event, vst3::int32{3}, &got), vst3::kResultOk);
    EXPECT_EQ(got.note_on.pitch, 2);
    EXPECT_EQ(call_slot<vst3::tresult>(raw, get_event, vst3::int32{4}, &got),
              vst3::kInvalidArgument);

    // The second chunk starts at 128 of a longer host block: its count starts again at 0.
    ASSERT_TRUE(list->begin_output_block(128, 128));
    EXPECT_EQ(list->getEventCount(), 0);
    e = out_note(10, 3);
    ASSERT_EQ(list->addEvent(&e), vst3::kResultOk);
    EXPECT_EQ(list->getEventCount(), 1);
    // Closes the block: the plug-in's view becomes empty and further events are refused, but the
    // captured records remain for the host to read.
    ASSERT_TRUE(list->finish_output_block());
    EXPECT_EQ(list->getEventCount(), 0);
    EXPECT_EQ(list->getEvent(0, &got), vst3::kInvalidArgument);
    e = out_note(10, 4);
    EXPECT_EQ(list->addEvent(&e), vst3::kInvalidArgument) << "the block is closed";

    std::vector<std::pair<std::uint64_t, std::int16_t>> order;
    for (const auto& r : list->records())
        order.emplace_back(r.position, r.event.note_on.pitch);
    using Order = std::vector<std::pair<std::uint64_t, std::int16_t>>;
    // Record positions are the chunk's start plus the event's offset, so the event at 10 in the
    // second chunk is at 128 + 10 = 138. The records are in position order, and the two at 100
    // keep the order in which they came.
    EXPECT_EQ(order, (Order{{0, 60}, {100, 1}, {100, 2}, {138, 3}, {255, 60}}));
    // One event before any block was open, one null pointer, four from the table and one after the
    // close make seven. The failed getEvent calls are not counted.
    EXPECT_EQ(list->refusals().invalid_arguments, 7u);

    list->reset_output_events();
    EXPECT_TRUE(list->records().empty());
}

// Room is limited separately for events, data bytes and text units; here 2, 9 and 5. Each limit is
// met on its own, so a refusal can be traced to one of them.
TEST(OutputEventList, StorageLimits) {
    auto list = output_list(2, 9, 5);
    ASSERT_TRUE(list->begin_output_block(0, 64));
    std::uint8_t bytes[10] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7};
    vst3::Event sysex{};
    sysex.type = vst3::kDataEvent;
    sysex.data = {10, 0, bytes};
    EXPECT_EQ(list->addEvent(&sysex), vst3::kOutOfMemory);
    // Nine bytes fill the data storage exactly. That they still fit shows the refused ten-byte
    // event took nothing from it.
    sysex.data.size = 9;
    ASSERT_EQ(list->addEvent(&sysex), vst3::kResultOk);
    auto records = list->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].event.data.bytes, bytes); // copied into the list's own storage
    EXPECT_EQ(std::memcmp(records[0].event.data.bytes, bytes, 9), 0);

    // A 5-character chord text needs 6 units.
    const char16_t name[] = u"Cmaj7";
    vst3::Event chord{};
    chord.type = vst3::kChordEvent;
    chord.chord = {0, 0, 0x91, 5, name};
    // One event place is still free, so it is the text that does not fit: five characters and the
    // terminator against five units.
    EXPECT_EQ(list->addEvent(&chord), vst3::kOutOfMemory);
    EXPECT_EQ(list->refusals().full, 2u);

    auto roomy = output_list(2, 0, 6);
    ASSERT_TRUE(roomy->begin_output_block(0, 64));
    ASSERT_EQ(roomy->addEvent(&chord), vst3::kResultOk);
    records = roomy->records();
    // Builds the string from the pointer alone, which works only if the stored copy ends in a zero
    // unit. This is what the sixth unit is for.
    EXPECT_EQ(std::u16string(records[0].event.chord.text), u"Cmaj7");
    EXPECT_NE(records[0].event.chord.text, name);
    // An empty data event needs no room; then the event capacity is used up.
    sysex.data = {0, 0, nullptr};
    ASSERT_EQ(roomy->addEvent(&sysex), vst3::kResultOk);
    EXPECT_EQ(roomy->addEvent(&sysex), vst3::kOutOfMemory);

    // A count this large cannot be reserved. The failure must come back as an error value and must
    // not leave the function as an exception.
    const auto failed = create_output_event_list(std::numeric_limits<std::size_t>::max() / 4, 0, 0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "could not reserve VST3 output capture storage");
}

// Feeds single events to the validator that stands behind addEvent's kind of checks, with the
// channel count passed in directly. Most cases break one rule and leave the other fields valid, so
// a wrong result points at that rule.
TEST(OutputEventList, EventChecks) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const char16_t text[] = u"ab";
    // An address one byte into the text, which is not aligned for 16-bit units. It must be refused
    // although it is not null.
    const auto* odd = reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(text) + 1);
    struct Case {
        const char* name;
        vst3::Event event;
        std::int32_t channels;
        vst3::tresult result;
    };
    auto make = [](std::uint16_t type, auto fill) {
        vst3::Event e{};
        e.type = type;
        fill(e);
        return e;
    };
    auto on = [&](std::int16_t ch, std::int16_t pitch, float tuning, float velocity,
                  std::int32_t length) {
        return make(vst3::kNoteOnEvent,
                    [&](vst3::Event& e) { e.note_on = {ch, pitch, tuning, velocity, length, 0}; });
    };
    // Takes unsigned values so that a case can ask for 128. The event's fields are signed bytes,
    // so 128 arrives as -128 and has to be refused as negative.
    auto cc = [&](std::uint8_t control, std::int8_t ch, std::uint8_t value, std::uint8_t value2) {
        return make(vst3::kLegacyMIDICCOutEvent, [&](vst3::Event& e) {
            e.midi_cc_out = {control, ch, static_cast<std::int8_t>(value),
                             static_cast<std::int8_t>(value2)};
        });
    };
    vst3::Event bad_ppq = on(0, 60, 0, 0.5f, 0);
    bad_ppq.ppq_position = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"note on", on(1, 127, 0, 1, 0), 2, vst3::kResultOk},
        {"channel at count", on(2, 60, 0, 0.5f, 0), 2, vst3::kInvalidArgument},
        {"negative channel", on(-1, 60, 0, 0.5f, 0), 2, vst3::kInvalidArgument},
        {"pitch 128", on(0, 128, 0, 0.5f, 0), 2, vst3::kInvalidArgument},
        {"tuning NaN", on(0, 60, nan, 0.5f, 0), 2, vst3::kInvalidArgument},
        {"velocity 1.5", on(0, 60, 0, 1.5f, 0), 2, vst3::kInvalidArgument},
        {"negative length", on(0, 60, 0, 0.5f, -1), 2, vst3::kInvalidArgument},
        {"ppq infinite", bad_ppq, 2, vst3::kInvalidArgument},
        {"note off velocity",
         make(vst3::kNoteOffEvent,
              [](vst3::Event& e) {
                  e.note_off = {0, 60, -0.1f, 0, 0};
              }),
         2, vst3::kInvalidArgument},
        {"note off",
         make(vst3::kNoteOffEvent,
              [](vst3::Event& e) {
                  e.note_off = {0, 60, 0.0f, 0, 0};
              }),
         2, vst3::kResultOk},
        {"poly pressure 2",
         make(vst3::kPolyPressureEvent,
              [](vst3::Event& e) {
                  e.poly_pressure = {0, 60, 2.0f, 0};
              }),
         1, vst3::kInvalidArgument},
        {"expression 1.5",
         make(vst3::kNoteExpressionValueEvent,
              [](vst3::Event& e) {
                  e.note_expression_value = {0, 0, 1.5};
              }),
         1, vst3::kInvalidArgument},
        {"expression int unchecked",
         make(vst3::kNoteExpressionIntValueEvent,
              [](vst3::Event& e) {
                  // This event carries no channel, so it passes even with a channel count of 0,
                  // and neither the note id of -7 nor a value with all bits set is checked.
                  e.note_expression_int_value = {0, -7, ~0ull};
              }),
         0, vst3::kResultOk},
        {"sysex without bytes",
         make(vst3::kDataEvent,
              [](vst3::Event& e) {
                  e.data = {3, 0, nullptr};
              }),
         1, vst3::kInvalidArgument},
        {"text null",
         make(vst3::kNoteExpressionTextEvent,
              [](vst3::Event& e) {
                  e.note_expression_text = {0, 0, 2, nullptr};
              }),
         1, vst3::kInvalidArgument},
        {"text odd",
         make(vst3::kScaleEvent,
              [&](vst3::Event& e) {
                  e.scale = {0, 0, 1, odd};
              }),
         1, vst3::kInvalidArgument},
        {"scale",
         make(vst3::kScaleEvent,
              [&](vst3::Event& e) {
                  e.scale = {0, 0, 2, text};
              }),
         1, vst3::kResultOk},
        {"cc 7", cc(7, 0, 100, 55), 1, vst3::kResultOk},
        {"cc value 128", cc(7, 0, 128, 0), 1, vst3::kInvalidArgument},
        {"cc channel 16", cc(7, 16, 1, 0), 17, vst3::kInvalidArgument},
        {"cc channel at count", cc(7, 1, 1, 0), 1, vst3::kInvalidArgument},
        {"pitch bend value2 128", cc(129, 0, 0, 128), 1, vst3::kInvalidArgument},
        {"poly pressure value2 128", cc(131, 0, 0, 128), 1, vst3::kInvalidArgument},
        {"unknown type", make(9, [](vst3::Event&) {}), 1, vst3::kNotImplemented},
    };
    // Room for 16 bytes and 16 units is reserved before the loop, more than the accepted payloads
    // here need: the longest text that passes has two units.
    std::vector<std::uint8_t> data;
    std::vector<vst3::TChar> units;
    data.reserve(16);
    units.reserve(16);
    for (const auto& c : cases) {
        // Works on a copy because the validator may change the event it is given, and the cases
        // are const.
        vst3::Event e = c.event;
        EXPECT_EQ(validate_output_event({data, units}, e, c.channels), c.result) << c.name;
    }

    // Controller 7 keeps value2 0; pitch bend keeps its value2.
    vst3::Event volume = cc(7, 0, 100, 55);
    ASSERT_EQ(validate_output_event({data, units}, volume, 1), vst3::kResultOk);
    EXPECT_EQ(volume.midi_cc_out.value2, 0);
    vst3::Event bend = cc(129, 0, 10, 64);
    ASSERT_EQ(validate_output_event({data, units}, bend, 1), vst3::kResultOk);
    EXPECT_EQ(bend.midi_cc_out.value2, 64);
}

// Both lists, the inputs and the provider are built before the counted region, so only work that
// belongs on the audio thread is measured. Results are discarded inside it, since a test assertion
// could allocate and spoil the count.
TEST(EventLists, AudioThreadWorkDoesNotAllocate) {
    auto input = input_list();
    auto output = output_list(64, 64, 64);
    std::vector<NoteInput> notes;
    // Positions run from 0 to 198 in steps of 2, so 64 notes fall into the chunk of 128 frames and
    // the rest are passed over. The pending events below add 26 more, which makes the join and the
    // sort do real work.
    for (int i = 0; i < 100; ++i)
        notes.push_back(note_on(i * 2, static_cast<std::int16_t>(i)));
    std::vector<PendingEvent> pending;
    for (int i = 0; i < 40; ++i)
        pending.push_back(pending_at(i * 5, 1));
    QuarterProvider provider;
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    const char16_t name[] = u"C";
    const std::size_t n = test_support::count_allocations([&] {
        (void)input->add_note_events(notes, 0, 128, 256, ProviderClock{&provider});
        (void)input->add_pending_events(pending, 0, 128);
        (void)input->for_process();
        vst3::Event got{};
        (void)input->getEvent(3, &got);
        input->clear();

        output->reset_output_events();
        // Each chunk adds 20 notes, one data event and one chord. Over two chunks that is 44 of 64
        // events, 8 of 64 bytes and 4 of 64 text units, terminators included, so the normal path
        // is measured and not the refusals.
        for (std::uint64_t chunk = 0; chunk < 2; ++chunk) {
            (void)output->begin_output_block(chunk * 32, 32);
            for (int i = 0; i < 20; ++i) {
                // Offsets fall from 31 to 12, so the events arrive against position order.
                vst3::Event e = out_note(31 - i);
                (void)output->addEvent(&e);
            }
            vst3::Event sysex{};
            sysex.type = vst3::kDataEvent;
            sysex.data = {4, 0, bytes};
            (void)output->addEvent(&sysex);
            vst3::Event chord{};
            chord.type = vst3::kChordEvent;
            chord.chord = {0, 0, 0, 1, name};
            (void)output->addEvent(&chord);
        }
        (void)output->finish_output_block();
    });
    EXPECT_EQ(n, 0u);
}

} // namespace
