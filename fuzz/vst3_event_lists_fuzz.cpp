// A hosted plug-in adds whatever events it likes to the host's input and output event lists,
// over several chunks of a block. Properties: the lists never hold more than their capacity;
// every output event kept lies inside the chunk it was added in, on a table bus, with the
// ranges its type demands, and its bytes and texts are copies held by the list (equal to the
// plug-in's, terminated texts); a closed block is in (position, adding order) order.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "check.hpp"
#include "vst3_host/runtime/events.hpp"
#include "vst3_host/runtime/outputevents.hpp"

namespace {

using fuzz::take;

void require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vst3_host;
    // The input list holds 16 events and the output list 24; the count checks below rely on these
    // numbers.
    auto input = new_event_list(16);
    auto output = create_output_event_list(24, 40, 40);
    if (!input || !output)
        return 0;
    // Bus indices 0 and 3 leave a gap, so an index such as 1 is a valid position in the table but
    // not a valid bus.
    const std::vector<EventBusInfo> buses{{"a", 2, 0, true}, {"b", 16, 3, false}};
    if (!(*output)->set_output_event_buses(buses))
        return 0;

    // None of the units is zero, so a terminator found in a kept text must have been written by
    // the list.
    std::uint8_t bytes[32];
    vst3::TChar units[32];
    for (std::size_t i = 0; i < 32; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7);
        units[i] = static_cast<vst3::TChar>(u'a' + i);
    }

    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    // The model of the current chunk: its absolute start, its length and whether it is open for
    // adding.
    std::uint64_t start = 0;
    std::int32_t length = 0;
    bool open = false;
    while (p < end) {
        const std::uint8_t op = take<std::uint8_t>(p, end) % 5;
        if (op == 0) { // next chunk
            // Chunks follow one another without gaps: lengths 10 and 20 put the next start at 30.
            // Finishing or resetting does not rewind the start.
            start += static_cast<std::uint64_t>(length);
            length = take<std::uint8_t>(p, end) % 64 + 1;
            require((*output)->begin_output_block(start, length));
            open = true;
        } else if (op == 1) {
            // Finishing must succeed even when no chunk is open.
            require((*output)->finish_output_block());
            open = false;
            const auto records = (*output)->records();
            // Comparing neighbours is enough to prove the whole order. The test is strict, so two
            // records at one position must differ in append.
            for (std::size_t i = 1; i < records.size(); ++i) {
                const auto& a = records[i - 1];
                const auto& b = records[i];
                require(a.position < b.position ||
                        (a.position == b.position && a.append < b.append));
            }
        } else if (op == 2) {
            (*output)->reset_output_events();
            // After a reset, an accepted add is an error until the next chunk begins.
            open = false;
        } else {
            vst3::Event e{};
            // A short input fills the front of the event and leaves the rest zero.
            std::memcpy(&e, p, std::min<std::size_t>(sizeof e, static_cast<std::size_t>(end - p)));
            p += std::min<std::size_t>(sizeof e, static_cast<std::size_t>(end - p));
            // Pointers come from the plug-in's own memory, never from the input.
            e.type = static_cast<std::uint16_t>(e.type % 10 == 9 ? vst3::kLegacyMIDICCOutEvent
                                                                 : e.type % 10);
            // Sizes are cut to 0 to 32 to fit the buffer. Size 5 points to real bytes, while size
            // 4 comes with a null pointer, so the list also meets a length without data.
            if (e.type == vst3::kDataEvent) {
                e.data.size %= 33;
                e.data.bytes = (e.data.size & 1) != 0 || e.data.size == 0 ? bytes : nullptr;
            } else if (e.type == vst3::kChordEvent) {
                // A length of 32 uses the whole array, with no terminator behind it.
                e.chord.text_len %= 33;
                e.chord.text = units;
            } else if (e.type == vst3::kNoteExpressionTextEvent) {
                e.note_expression_text.text_len %= 33;
                e.note_expression_text.text = units;
            } else if (e.type == vst3::kScaleEvent) {
                e.scale.text_len %= 33;
                e.scale.text = units;
            }
            if (op == 3) {
                const auto before = (*output)->records().size();
                // addEvent takes a pointer it could write through, so the checks compare against a
                // copy made before the call.
                const vst3::Event sent = e;
                const auto r = (*output)->addEvent(&e);
                const auto records = (*output)->records();
                // An accepted event adds exactly one record, and a refused one leaves the count as
                // it was.
                require(r != vst3::kResultOk || records.size() == before + 1);
                if (r != vst3::kResultOk) {
                    require(records.size() == before);
                    continue;
                }
                require(open);
                const auto& kept = records.back();
                require(kept.event.sample_offset >= 0 && kept.event.sample_offset < length);
                // The kept offset is relative to the chunk, the position absolute: start 64 and
                // offset 5 give 69.
                require(kept.position == start + static_cast<std::uint64_t>(sent.sample_offset));
                require(kept.event.bus_index == 0 || kept.event.bus_index == 3);
                // The field is filled from raw input, so NaN and infinity do reach the list.
                require(std::isfinite(kept.event.ppq_position));
                // A NaN velocity fails both comparisons, so this rules it out as well.
                if (sent.type == vst3::kNoteOnEvent)
                    require(kept.event.note_on.velocity >= 0 && kept.event.note_on.velocity <= 1 &&
                            kept.event.note_on.channel >= 0 && kept.event.note_on.pitch < 128);
                if (sent.type == vst3::kDataEvent) {
                    // A different pointer shows the list made its own copy, so the plug-in may
                    // reuse its buffer.
                    require(kept.event.data.bytes != bytes);
                    require(std::memcmp(kept.event.data.bytes, bytes, sent.data.size) == 0);
                }
                if (sent.type == vst3::kChordEvent) {
                    require(kept.event.chord.text != units);
                    require(std::memcmp(kept.event.chord.text, units,
                                        sent.chord.text_len * sizeof(vst3::TChar)) == 0);
                    // For a text of 32 units the copy needs room for 33.
                    require(kept.event.chord.text[sent.chord.text_len] == 0);
                }
                require((*output)->getEventCount() <= 24);
            } else {
                const auto r = (*input)->addEvent(&e);
                require((*input)->getEventCount() <= 16);
                // The input list may refuse an event only for being full. Nothing here empties it,
                // so once 16 are in, later adds must fail.
                require(r == vst3::kResultOk ||
                        (r == vst3::kOutOfMemory && (*input)->getEventCount() == 16));
                vst3::Event back{};
                const auto count = (*input)->getEventCount();
                // The count is one past the last index and must be refused.
                require((*input)->getEvent(count, &back) == vst3::kInvalidArgument);
                if (r == vst3::kResultOk) {
                    require((*input)->getEvent(count - 1, &back) == vst3::kResultOk);
                    // The comparison covers the pointer members too, so the input list hands back
                    // the plug-in's own pointers, unlike the output list.
                    require(std::memcmp(&back, &e, sizeof e) == 0);
                }
            }
        }
    }
    return 0;
}
