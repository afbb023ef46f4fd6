// A hosted plug-in sends events back from process, and the host captures them per rendered
// block. The input chooses the plug-in's event output buses (channel counts, failing calls), the
// host's capture configuration (selected buses, capacities of events, data bytes and text
// units), and then a script of blocks: for each process call of a block the events the plug-in
// adds (any type, bus, offset inside or outside the chunk, notes, velocities, system-exclusive
// and text sizes and pointers), a failing process result or a restart request; and, between
// blocks, restart requests from the plug-in's controller and the host's preparations.
// Everything runs through the real module loader, instance and render loop.
//
// Properties, against a plain model of the capture:
// - the instance is made exactly when the model accepts the configuration and the plug-in's
//   buses, and otherwise fails with the model's message;
// - each addEvent answers what the model answers, and each refusal is counted once under its
//   kind; during a call the plug-in reads back exactly the events it had kept in that call;
// - after a rendered block the capture holds exactly the model's events: each inside the chunk
//   it was added in, on a selected bus, with the ranges its type demands, in (position, adding
//   order) order, never more than the capacities, their bytes and texts copies of the plug-in's;
// - a block that fails (a refused process call, a restart that needs preparation) fails with the
//   host's message and leaves no captured event behind; the capture stays refused until the
//   instance is prepared again.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "check.hpp"
#include "hosting.hpp"
#include "vst3_host/runtime/render.hpp"

namespace {

using fuzz::check;
using fuzz::take;

// Passed both when the instance is made and when it is prepared again, so a repeated preparation
// changes neither the rate nor the block size.
constexpr double sample_rate = 48000;

// What the plug-in's data and text events point into.
struct Sources {
    // Pointers start at most 15 elements in, and capacities are at most 79, so whatever the model
    // copies ends inside the 128 elements.
    std::uint8_t bytes[128];
    // The aligned base makes the pointer one byte in misaligned for certain.
    alignas(8) vst3::TChar units[128];
    Sources() {
        for (std::size_t i = 0; i < 128; ++i) {
            // The 128 bytes are all different, since 37 is odd, so a copy taken from the wrong
            // offset shows. Element 7 is 270, stored as 14.
            bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
            // The units are distinct too and none is zero, so none can pass for a terminator.
            units[i] = static_cast<vst3::TChar>(0x4E00 + i * 3);
        }
    }
};

// ---------------------------------------------------------------------------------------------
// The model.

struct Kept {
    vst3::Event event{}; // as the plug-in sent it, value2 already cleared where the host clears it
    // Counted from the start of the block, while the event's own sample_offset stays relative to
    // its chunk.
    std::uint64_t position = 0;
    // The number of events kept before this one in the block. It runs on across chunks, and a
    // refused event uses no number.
    std::uint64_t append = 0;
    std::vector<std::uint8_t> bytes; // a data event's payload
    std::vector<vst3::TChar> text;   // a text event's text
};

struct Refusals {
    std::uint64_t invalid = 0, unsupported = 0, full = 0;
};

// Both ends are included. NaN fails both comparisons and is refused, while -0.0 passes because it
// compares equal to zero.
bool unit(double v) {
    return v >= 0.0 && v <= 1.0;
}

// The harness fills in buses and capacities once, calls reset before each block, and then passes
// each offered event to add. That applies the rules common to all events and leaves the rules of
// the type to check_event, which uses text for the types that carry text.
struct CaptureModel {
    std::map<std::uint32_t, std::int32_t> buses; // selected bus -> channels
    std::size_t events = 0, data_bytes = 0, text_units = 0;
    std::vector<Kept> kept;
    // Neither total exceeds its capacity, because each is raised only after a test. The unsigned
    // subtractions that work out the remaining room therefore cannot wrap.
    std::size_t data_used = 0, text_used = 0;
    Refusals refusals;

    // The refusal counters are left out on purpose of this reset: they add up over the whole life
    // of the instance.
    void reset() {
        kept.clear();
        data_used = text_used = 0;
    }

    // The channel limit is the bus's own channel count, so a bus with 0 channels takes no notes
    // and one with 3 takes channels 0 to 2. Pitch has only an upper bound here.
    static bool note_address(std::int16_t channel, std::int16_t pitch, std::int32_t channels) {
        return channel >= 0 && channel < channels && pitch < 128;
    }

    vst3::tresult text(const vst3::TChar* text, std::size_t length, Kept& k) {
        // The pointer is tested before the room, so a bad pointer with a huge length counts as
        // invalid and not as full. An empty text may come with any pointer, even null or odd.
        if (length > 0 &&
            (text == nullptr || reinterpret_cast<std::uintptr_t>(text) % alignof(vst3::TChar)))
            return vst3::kInvalidArgument;
        // Each text needs one extra unit for its terminator, so even an empty one costs 1. With 10
        // units and 6 used, a length of 3 fits and a length of 4 is refused.
        if (text_units - text_used < length + 1)
            return vst3::kOutOfMemory;
        k.text.assign(text, text + length);
        text_used += length + 1;
        return vst3::kResultOk;
    }

    // Applies the rules of the event's type and, on success, copies its payload into the
    // candidate. The order of the tests matters, since the first one that fails decides which
    // refusal counter goes up.
    vst3::tresult check_event(Kept& k, std::int32_t channels) {
        vst3::Event& e = k.event;
        // This holds for every type, so an unknown type with a NaN position is invalid and not
        // unsupported.
        if (!std::isfinite(e.ppq_position))
            return vst3::kInvalidArgument;
        const auto verdict = [](bool ok) { return ok ? vst3::kResultOk : vst3::kInvalidArgument; };
        switch (e.type) {
        case vst3::kNoteOnEvent:
            return verdict(note_address(e.note_on.channel, e.note_on.pitch, channels) &&
                           std::isfinite(e.note_on.tuning) && unit(e.note_on.velocity) &&
                           e.note_on.length >= 0);
        case vst3::kNoteOffEvent:
            return verdict(note_address(e.note_off.channel, e.note_off.pitch, channels) &&
                           unit(e.note_off.velocity) && std::isfinite(e.note_off.tuning));
        case vst3::kDataEvent:
            // A null pointer is accepted only with an empty payload.
            if (e.data.size > 0 && e.data.bytes == nullptr)
                return vst3::kInvalidArgument;
            // This test must precede the copy: it also limits how far the copy reads when the
            // event claims a huge size.
            if (data_bytes - data_used < e.data.size)
                return vst3::kOutOfMemory;
            k.bytes.assign(e.data.bytes, e.data.bytes + e.data.size);
            data_used += e.data.size;
            return vst3::kResultOk;
        case vst3::kPolyPressureEvent:
            return verdict(note_address(e.poly_pressure.channel, e.poly_pressure.pitch, channels) &&
                           unit(e.poly_pressure.pressure));
        case vst3::kNoteExpressionValueEvent:
            // Only the value is tested; the bus's channel count plays no part for this type.
            return verdict(unit(e.note_expression_value.value));
        case vst3::kNoteExpressionTextEvent:
            return text(e.note_expression_text.text, e.note_expression_text.text_len, k);
        case vst3::kChordEvent:
            return text(e.chord.text, e.chord.text_len, k);
        case vst3::kScaleEvent:
            return text(e.scale.text, e.scale.text_len, k);
        case vst3::kNoteExpressionIntValueEvent:
            return vst3::kResultOk;
        case vst3::kLegacyMIDICCOutEvent: {
            auto& cc = e.midi_cc_out;
            if (cc.channel > 15 || cc.channel >= channels || cc.value < 0)
                return vst3::kInvalidArgument;
            // Controls 129 and 131 carry a second value, which must not be negative. For other
            // controls it is cleared whatever the plug-in sent, and the captured event is compared
            // with that zero.
            if (cc.control_number == 129 || cc.control_number == 131) {
                if (cc.value2 < 0)
                    return vst3::kInvalidArgument;
            } else {
                cc.value2 = 0;
            }
            return vst3::kResultOk;
        }
        default:
            return vst3::kNotImplemented;
        }
    }

    /// One addEvent in the chunk [start, start + length).
    vst3::tresult add(const vst3::Event& e, std::uint64_t start, std::int32_t length) {
        // The lambda gathers the early returns into one result, so each refusal passes through the
        // counting below exactly once.
        const auto result = [&] {
            // Offset and bus are judged before the room, and the type's rules after it. With a
            // full list, an event on an unselected bus is invalid, but a bad velocity on a
            // selected bus counts as full.
            if (e.sample_offset < 0 || e.sample_offset >= length || e.bus_index < 0)
                return vst3::kInvalidArgument;
            const auto bus = buses.find(static_cast<std::uint32_t>(e.bus_index));
            if (bus == buses.end())
                return vst3::kInvalidArgument;
            if (kept.size() >= events)
                return vst3::kOutOfMemory;
            // A chunk starting at frame 128 and an offset of 5 give position 133.
            Kept k{e, start + static_cast<std::uint64_t>(e.sample_offset), kept.size(), {}, {}};
            const auto checked = check_event(k, bus->second);
            // The candidate is kept only on success, so a refused event leaves nothing behind but
            // its count.
            if (checked == vst3::kResultOk)
                kept.push_back(std::move(k));
            return checked;
        }();
        if (result == vst3::kInvalidArgument)
            ++refusals.invalid;
        else if (result == vst3::kNotImplemented)
            ++refusals.unsupported;
        else if (result == vst3::kOutOfMemory)
            ++refusals.full;
        return result;
    }
};

// Comparing bits is stricter than ==: a velocity of -0.0 is accepted and must come back as -0.0,
// not as 0.0.
bool same_bits(const void* a, const void* b, std::size_t n) {
    return std::memcmp(a, b, n) == 0;
}

/// Whether a captured event is the model's: its fields, and its bytes or text copied into the
/// host's own storage (never the plug-in's), a text terminated.
bool same_event(const vst3::Event& got, const Kept& want, const Sources& sources) {
    const vst3::Event& w = want.event;
    if (got.bus_index != w.bus_index || got.sample_offset != w.sample_offset ||
        !same_bits(&got.ppq_position, &w.ppq_position, sizeof w.ppq_position) ||
        got.flags != w.flags || got.type != w.type)
        return false;
    // An address outside the plug-in's array shows that the text was copied. Comparing as char
    // pointers handles addresses at byte precision. Even an empty text must have a non-null
    // pointer to a zero unit.
    const auto own_text = [&](const vst3::TChar* text, std::size_t length) {
        const auto* from = reinterpret_cast<const char*>(text);
        const auto* source = reinterpret_cast<const char*>(sources.units);
        return text != nullptr && (from < source || from >= source + sizeof sources.units) &&
               length == want.text.size() && std::equal(want.text.begin(), want.text.end(), text) &&
               text[length] == 0;
    };
    switch (w.type) {
    case vst3::kNoteOnEvent:
        // The whole structure is compared, so the length and the note id count along with the
        // fields that check_event tests.
        return same_bits(&got.note_on, &w.note_on, sizeof w.note_on);
    case vst3::kNoteOffEvent:
        return got.note_off.channel == w.note_off.channel &&
               got.note_off.pitch == w.note_off.pitch &&
               same_bits(&got.note_off.velocity, &w.note_off.velocity, sizeof(float)) &&
               got.note_off.note_id == w.note_off.note_id &&
               same_bits(&got.note_off.tuning, &w.note_off.tuning, sizeof(float));
    case vst3::kDataEvent:
        // An empty payload points at the end of the host's storage, which may hold nothing.
        return got.data.size == w.data.size && got.data.type == w.data.type &&
               (w.data.size == 0 ||
                (got.data.bytes != nullptr &&
                 (got.data.bytes < sources.bytes ||
                  got.data.bytes >= sources.bytes + sizeof sources.bytes) &&
                 std::equal(want.bytes.begin(), want.bytes.end(), got.data.bytes)));
    case vst3::kPolyPressureEvent:
        return same_bits(&got.poly_pressure, &w.poly_pressure, sizeof w.poly_pressure);
    case vst3::kNoteExpressionValueEvent:
        return got.note_expression_value.type_id == w.note_expression_value.type_id &&
               got.note_expression_value.note_id == w.note_expression_value.note_id &&
               same_bits(&got.note_expression_value.value, &w.note_expression_value.value,
                         sizeof(double));
    case vst3::kNoteExpressionTextEvent:
        return got.note_expression_text.type_id == w.note_expression_text.type_id &&
               got.note_expression_text.note_id == w.note_expression_text.note_id &&
               got.note_expression_text.text_len == w.note_expression_text.text_len &&
               own_text(got.note_expression_text.text, w.note_expression_text.text_len);
    case vst3::kChordEvent:
        return got.chord.root == w.chord.root && got.chord.bass_note == w.chord.bass_note &&
               got.chord.mask == w.chord.mask && got.chord.text_len == w.chord.text_len &&
               own_text(got.chord.text, w.chord.text_len);
    case vst3::kScaleEvent:
        return got.scale.root == w.scale.root && got.scale.mask == w.scale.mask &&
               got.scale.text_len == w.scale.text_len && own_text(got.scale.text, w.scale.text_len);
    case vst3::kNoteExpressionIntValueEvent:
        return got.note_expression_int_value.type_id == w.note_expression_int_value.type_id &&
               got.note_expression_int_value.note_id == w.note_expression_int_value.note_id &&
               got.note_expression_int_value.value == w.note_expression_int_value.value;
    case vst3::kLegacyMIDICCOutEvent:
        return got.midi_cc_out.control_number == w.midi_cc_out.control_number &&
               got.midi_cc_out.channel == w.midi_cc_out.channel &&
               got.midi_cc_out.value == w.midi_cc_out.value &&
               got.midi_cc_out.value2 == w.midi_cc_out.value2;
    // The model keeps no event of another type, so one appearing here is a mismatch.
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Reading the script.

struct Reader {
    const std::uint8_t* p;
    const std::uint8_t* end;
    const Sources& sources;

    template <class T> T next() { return take<T>(p, end); }

    template <class F> F unit_value() {
        // Bytes 0 to 250 spread evenly over the range with both ends exact, so 125 gives 0.5. The
        // next four aim at its edges: of those, unit accepts only -0.0. Byte 255 takes raw bits
        // from the input.
        const auto b = next<std::uint8_t>();
        if (b <= 250)
            return static_cast<F>(b / 250.0);
        switch (b) {
        case 251:
            return std::numeric_limits<F>::quiet_NaN();
        case 252:
            return std::nextafter(F{1}, F{2});
        case 253:
            return F{-0.0};
        case 254:
            return -std::numeric_limits<F>::denorm_min();
        default:
            return next<F>();
        }
    }
    std::int16_t channel() {
        const auto b = next<std::uint8_t>();
        // The usual range is -1 to 16, one step beyond each end of 0 to 15; the last six byte
        // values give any 16-bit number.
        return b < 250 ? static_cast<std::int16_t>(b % 18 - 1) : next<std::int16_t>();
    }
    std::int16_t pitch() {
        const auto b = next<std::uint8_t>();
        // The usual range is -4 to 135, which crosses both 0 and the upper limit of 128.
        return b < 250 ? static_cast<std::int16_t>(b % 140 - 4) : next<std::int16_t>();
    }
    float tuning() {
        const auto b = next<std::uint8_t>();
        // Ordinary values run from -12.8 to 12.5. The two special ones are not finite, so a note
        // that carries them is refused.
        return b == 255   ? std::numeric_limits<float>::quiet_NaN()
               : b == 254 ? std::numeric_limits<float>::infinity()
                          : static_cast<float>(b - 128) / 10.0f;
    }
    /// A text pointer: null, odd, or into the plug-in's units.
    const vst3::TChar* text() {
        const auto f = next<std::uint8_t>();
        if (f % 7 == 0)
            return nullptr;
        if (f % 7 == 1)
            return reinterpret_cast<const vst3::TChar*>(
                reinterpret_cast<const char*>(sources.units) + 1);
        return sources.units + f % 16;
    }

    /// One event the plug-in adds in a chunk of `length` frames.
    vst3::Event event(std::int32_t length) {
        vst3::Event e{};
        // Values 0 to 8 are used as the type itself, 9 and 10 both give controller output, 11
        // gives the fixed type 9, and 12 takes any 16-bit type from the input.
        const auto t = next<std::uint8_t>() % 13;
        e.type = t <= 8    ? static_cast<std::uint16_t>(t)
                 : t <= 10 ? vst3::kLegacyMIDICCOutEvent
                 : t == 11 ? std::uint16_t{9}
                           : next<std::uint16_t>();
        const auto b = next<std::uint8_t>();
        // Usually -1 to 5, which covers negative, unselected and selected buses.
        e.bus_index = b < 240 ? b % 7 - 1 : next<std::int32_t>();
        const auto o = next<std::uint8_t>();
        // Covers -1 to length, so one frame on each side of the chunk is tried. For 64 frames that
        // is -1 to 64, where -1 and 64 must be refused. Chunks have at most 191 frames, so one
        // byte reaches the whole range.
        e.sample_offset = o < 240 ? o % (length + 2) - 1 : next<std::int32_t>();
        const auto q = next<std::uint8_t>();
        // Ordinary positions are quarters from 0 to 62.25.
        e.ppq_position = q < 250    ? q / 4.0
                         : q == 250 ? std::numeric_limits<double>::quiet_NaN()
                         : q == 251 ? std::numeric_limits<double>::infinity()
                                    : next<double>();
        e.flags = next<std::uint8_t>();
        switch (e.type) {
        case vst3::kNoteOnEvent:
            // Braced initialisers are evaluated left to right, so the order in which the input
            // bytes are used is fixed.
            e.note_on = {
                channel(),          pitch(), tuning(), unit_value<float>(), next<std::int8_t>(),
                next<std::int8_t>()};
            break;
        case vst3::kNoteOffEvent: {
            const auto c = channel();
            const auto n = pitch();
            const float velocity = unit_value<float>();
            e.note_off = {c, n, velocity, next<std::int8_t>(), tuning()};
            break;
        }
        case vst3::kDataEvent: {
            const auto s = next<std::uint8_t>();
            // Usual sizes of 0 to 89 lie on both sides of a capacity of at most 79. A raw 32-bit
            // size may go far past the source array, which is why capacity must be tested before
            // the bytes are read.
            e.data.size = s < 250 ? s % 90u : next<std::uint32_t>();
            const auto f = next<std::uint8_t>();
            e.data.bytes = f % 5 == 0 ? nullptr : sources.bytes + f % 16;
            e.data.type = next<std::uint8_t>();
            break;
        }
        case vst3::kPolyPressureEvent:
            e.poly_pressure = {channel(), pitch(), unit_value<float>(), next<std::int8_t>()};
            break;
        case vst3::kNoteExpressionValueEvent:
            e.note_expression_value = {next<std::uint8_t>(), next<std::int8_t>(),
                                       unit_value<double>()};
            break;
        case vst3::kNoteExpressionTextEvent: {
            const auto l = next<std::uint8_t>();
            e.note_expression_text.type_id = next<std::uint8_t>();
            e.note_expression_text.text_len = l < 250 ? l % 90u : next<std::uint32_t>();
            e.note_expression_text.text = text();
            break;
        }
        case vst3::kChordEvent:
        case vst3::kScaleEvent: {
            const auto l = next<std::uint8_t>();
            // These two types hold a 16-bit text length, so the raw case reads only 16 bits.
            const auto length16 =
                static_cast<std::uint16_t>(l < 250 ? l % 90u : next<std::uint16_t>());
            const auto root = static_cast<std::int16_t>(next<std::int8_t>());
            const auto mask = next<std::int16_t>();
            if (e.type == vst3::kChordEvent)
                e.chord = {root, static_cast<std::int16_t>(next<std::int8_t>()), mask, length16,
                           text()};
            else
                e.scale = {root, mask, length16, text()};
            break;
        }
        case vst3::kNoteExpressionIntValueEvent:
            e.note_expression_int_value = {next<std::uint8_t>(), next<std::int8_t>(),
                                           next<std::uint64_t>()};
            break;
        case vst3::kLegacyMIDICCOutEvent: {
            const auto c = next<std::uint8_t>();
            // Half of the byte values lead to 129 or 131, the controls that use value2. For
            // example, 8 gives 129, 5 gives 131 and 6 stays 6.
            e.midi_cc_out = {static_cast<std::uint8_t>(c % 4 == 0   ? 129
                                                       : c % 4 == 1 ? 131
                                                                    : c),
                             next<std::int8_t>(), next<std::int8_t>(), next<std::int8_t>()};
            break;
        }
        default:
            // An unknown type keeps its zeroed payload, but still has the bus, offset and position
            // drawn above.
            break;
        }
        return e;
    }
};

/// The host's verdict on the configuration and the plug-in's buses, as the model sees it.
std::optional<std::string> instance_refusal(const vst3_host::EventCaptureConfig& config,
                                            const hosted_plugin::Script& script) {
    // Sorting a copy puts duplicates side by side and fixes the order in which buses are examined.
    // That order matters, since the first failing bus decides the expected message.
    auto selected = config.output_buses;
    std::sort(selected.begin(), selected.end());
    const bool buses = !selected.empty();
    const std::uint64_t most = vst3_host::max_capture_capacity;
    // Events and buses must be given together, and so must queues and points. Without buses, the
    // byte and text capacities must be zero. Bus 2 with 0 events is refused, for example, as are 8
    // points with 0 queues.
    if ((config.events != 0) != buses || (!buses && (config.data_bytes | config.text_units)) ||
        (config.parameter_queues != 0) != (config.parameter_points != 0) || config.events > most ||
        config.parameter_queues > most || config.parameter_points > most ||
        std::adjacent_find(selected.begin(), selected.end()) != selected.end())
        return "invalid VST3 output capture configuration";
    // With no bus selected the plug-in's event outputs do not matter, so even a negative bus count
    // is no reason to refuse.
    if (!buses)
        return std::nullopt;
    const vst3::int32 count = script.event_output_count;
    if (count < 0)
        return "invalid VST3 output capture configuration";
    for (const std::uint32_t index : selected) {
        // The count may be one more than the buses described. With two described and a count of 3,
        // index 3 is unavailable, while index 2 passes this test and fails at its bus information.
        if (index >= static_cast<std::uint32_t>(count))
            return fmt::format("VST3 event output bus {} is unavailable", index);
        if (index >= script.event_outputs.size())
            return fmt::format("VST3 ABI call `getBusInfo(event output)` failed with status {}",
                               vst3::kInvalidArgument);
        const auto& bus = script.event_outputs[index];
        if (bus.info != vst3::kResultOk)
            return fmt::format("VST3 ABI call `getBusInfo(event output)` failed with status {}",
                               bus.info);
        if (bus.channels < 0)
            return fmt::format("VST3 event output bus {} is unavailable", index);
    }
    // Activation is a second pass, reached only when every selected bus has passed the first. If
    // bus 0 cannot be activated and bus 1 has no information, the message is about bus 1.
    for (const std::uint32_t index : selected)
        if (const auto r = script.event_outputs[index].activate; r != vst3::kResultOk)
            return fmt::format("VST3 ABI call `activateBus(event output)` failed with status {}",
                               r);
    return std::nullopt;
}

} // namespace

// Builds a scripted plug-in and a capture configuration, then takes steps on the instance. For a
// block, the host renders first and the model then replays what the script recorded, so both see
// the same events.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vst3_host;
    // Events hold raw pointers into this object, so it has to stay at one address while they are
    // in use.
    static const Sources sources;
    Reader in{data, data + size, sources};

    hosted_plugin::Script script;
    const auto listed = in.next<std::uint8_t>();
    const auto buses = static_cast<vst3::int32>(listed % 5);
    // Byte 255 announces -1 buses, 250 to 254 announce one more than are described below, and the
    // others announce the true number.
    script.event_output_count = listed == 255 ? -1 : listed >= 250 ? buses + 1 : buses;
    for (vst3::int32 i = 0; i < buses; ++i) {
        const auto c = in.next<std::uint8_t>();
        const auto f = in.next<std::uint8_t>() % 16;
        // Channels are usually 0 to 17, and the last six byte values give -1 down to -6. At most
        // one of the two scripted results of a bus is a failure.
        script.event_outputs.push_back({c < 250 ? c % 18 : 249 - c,
                                        f == 15 ? vst3::kResultFalse : vst3::kResultOk,
                                        f == 14 ? vst3::kInvalidArgument : vst3::kResultOk});
    }
    InstanceSelections selections;
    // A reference into selections, so the values written here are the ones the instance is made
    // with.
    EventCaptureConfig& config = selections.capture;
    for (auto n = in.next<std::uint8_t>() % 5; n > 0; --n)
        config.output_buses.push_back(in.next<std::uint8_t>() % 6u);
    const auto events = in.next<std::uint8_t>();
    // Byte 255 goes one past the limit. Otherwise the capacity is 0 to 23, small enough for a
    // block to fill it.
    config.events = events == 255 ? max_capture_capacity + 1 : events % 24u;
    config.data_bytes = in.next<std::uint8_t>() % 80u;
    config.text_units = in.next<std::uint8_t>() % 80u;
    const auto parameters = in.next<std::uint8_t>() % 3;
    // Value 0 asks for no parameter capture and 1 for a valid one. Value 2 gives points without
    // queues, a configuration that must be refused.
    config.parameter_queues = parameters == 1 ? 2 : 0;
    config.parameter_points = parameters == 0 ? 0 : 8;
    const std::uint64_t max_block = 64 + in.next<std::uint8_t>() % 128u;

    // Declared after the script and before the instance, so on leaving the function it ends after
    // the instance and before the script.
    const fuzz::ScriptInUse script_in_use(script);
    const auto refusal = instance_refusal(config, script);
    auto made = fuzz::instantiate_hosted(selections, {sample_rate, max_block, false});
    if (refusal) {
        check(!made && made.error().message() == *refusal,
              "the instance fails with the model's message");
        return 0;
    }
    check(made.has_value(), "the instance is made when the model accepts it");
    auto shared = share_hosted_plugin(std::move(*made));
    check(shared.has_value(), "the instance is shared");

    const bool list = !config.output_buses.empty();
    // Parameter queues alone also make a capture, though one without an event list, so the two
    // conditions are tracked apart.
    const bool capturing = list || config.parameter_queues != 0;
    CaptureModel model;
    // Indexing is valid here because an accepted configuration has only selected buses that the
    // script describes.
    for (const std::uint32_t index : config.output_buses)
        model.buses[index] = script.event_outputs[index].channels;
    model.events = config.events;
    model.data_bytes = config.data_bytes;
    model.text_units = config.text_units;
    bool completed = false;
    std::uint64_t completed_frames = 0;
    // Set by an I/O change between blocks, or by an I/O change or reload during one. Only a
    // preparation clears it, so it can outlast several refused blocks.
    bool needs_preparation = false;

    // Runs after each step, so that restarts and preparations are also checked for what they do to
    // the last capture. The records are matched by index, which requires the model's events to be
    // sorted already.
    const auto check_capture = [&] {
        const auto& capture = shared->locked().plugin.output_capture();
        check(capture.has_value() == capturing, "a capture exactly when one is configured");
        if (!capture)
            return;
        // The frame count is compared only for a completed capture.
        check(capture->state == (completed ? CaptureState::completed : CaptureState::empty) &&
                  (!completed || capture->frames == completed_frames),
              "the capture's state is the model's");
        check(static_cast<bool>(capture->events) == list, "an event list exactly with buses");
        if (!list)
            return;
        const auto records = capture->events->records();
        check(records.size() == model.kept.size() && records.size() <= model.events,
              "the capture keeps the model's events, within its capacity");
        for (std::size_t i = 0; i < records.size(); ++i) {
            const Kept& want = model.kept[i];
            check(records[i].position == want.position && records[i].append == want.append,
                  "events are in (position, adding order) order at their frames in the block");
            check(same_event(records[i].event, want, sources),
                  "each kept event is the plug-in's, its bytes and text copied");
        }
        const auto refused = capture->events->refusals();
        check(refused.invalid_arguments == model.refusals.invalid &&
                  refused.unsupported == model.refusals.unsupported &&
                  refused.full == model.refusals.full,
              "each refusal is counted once under its kind");
    };
    // Before the first block the capture must be empty with no refusals counted.
    check_capture();

    // The cap of 24 steps bounds the work done for one long input.
    for (int steps = 0; in.p < in.end && steps < 24; ++steps) {
        const auto op = in.next<std::uint8_t>() % 5;
        if (op == 4) { // the controller asks for a restart between blocks
            const vst3::int32 flags =
                in.next<std::uint8_t>() % 2 == 0 ? vst3::kIoChanged : vst3::kLatencyChanged;
            check(script.handler->restartComponent(flags) == vst3::kResultOk,
                  "restartComponent is taken");
            // A latency change leaves rendering possible. An I/O change makes later blocks fail,
            // but the events already captured stay readable until the next block or preparation.
            needs_preparation |= flags == vst3::kIoChanged;
            check_capture();
            continue;
        }
        if (op == 3) { // the host prepares the instance again
            check(reprepare_plugin(*shared, max_block, sample_rate).has_value(),
                  "the instance prepares again");
            // Preparing when nothing is pending keeps the last capture; only after an I/O change
            // does it drop the events and return to the empty state.
            if (needs_preparation) {
                model.reset();
                completed = false;
                needs_preparation = false;
            }
            check_capture();
            continue;
        }

        const std::uint64_t frames = in.next<std::uint16_t>() % 700u;
        std::vector<std::pair<std::uint64_t, std::int32_t>> chunks;
        // With 300 frames and blocks of at most 128, the chunks are (0, 128), (128, 128) and (256,
        // 44). A block of 0 frames has no chunks, makes no process call and must still complete.
        for (std::uint64_t start = 0; start < frames; start += max_block)
            chunks.emplace_back(start,
                                static_cast<std::int32_t>(std::min(max_block, frames - start)));
        // The steps are written before rendering because the plug-in follows them during its
        // process calls. They need the chunk lengths first, as event offsets are drawn around
        // them.
        script.steps.clear();
        for (const auto& [start, length] : chunks) {
            hosted_plugin::Step step;
            const auto f = in.next<std::uint8_t>();
            step.result = f == 255 ? vst3::kResultFalse : vst3::kResultOk;
            // Reload and I/O changes stop the block, while the latency and parameter value flags
            // let it go on.
            step.restart = f == 254   ? vst3::kIoChanged
                           : f == 253 ? vst3::kReloadComponent
                           : f == 252 ? vst3::kLatencyChanged | vst3::kParamValuesChanged
                                      : 0;
            // The same byte chooses the special outcome and the number of events, so a failing
            // call (255) still adds 3 events and an I/O change (254) adds 2.
            for (auto n = f % 6; n > 0; --n)
                step.events.push_back(in.event(length));
            script.steps.push_back(std::move(step));
        }
        // Both records start afresh, so that step, call and chunk share the same index in the
        // replay.
        script.next_step = 0;
        script.calls.clear();

        std::vector<float> left(frames), right(frames);
        const auto rendered = render_plugin_block(*shared, left, right, {}, {}, {});

        // The model's run of the block.
        model.reset();
        completed = false;
        std::optional<std::string> failure;
        std::size_t calls = 0;
        // A pending change refuses the block before any process call, so the number of calls must
        // stay at 0.
        if (needs_preparation) {
            failure = list ? "the VST3 event outputs need preparation after an I/O change"
                           : "the VST3 audio layout needs preparation after an I/O change";
        } else {
            // The replay ends with the first failure; the steps prepared for later chunks must
            // then have gone unused.
            for (std::size_t c = 0; c < chunks.size() && !failure; ++c) {
                const auto [start, length] = chunks[c];
                const hosted_plugin::Step& step = script.steps[c];
                check(calls < script.calls.size(), "the plug-in is called for every chunk");
                const hosted_plugin::Call& call = script.calls[calls++];
                check(call.samples == length, "each call has its chunk's frames");
                check(call.output_events == list, "an event list exactly when buses are captured");
                // The plug-in's list covers one call, while the model's covers the block. If chunk
                // 0 kept 3 events, the first one listed in chunk 1 is compared with kept[3].
                const std::size_t first = model.kept.size();
                if (list) {
                    check(call.added.size() == step.events.size(), "every event is offered");
                    for (std::size_t i = 0; i < step.events.size(); ++i)
                        check(call.added[i] == model.add(step.events[i], start, length),
                              "addEvent answers as the model does");
                    check(call.listed.size() == model.kept.size() - first,
                          "the plug-in counts the events it kept in this call");
                    for (std::size_t i = 0; i < call.listed.size(); ++i)
                        check(same_event(call.listed[i], model.kept[first + i], sources),
                              "the plug-in reads back the events it kept");
                    check(call.past_end == vst3::kInvalidArgument,
                          "reading past the call's events is refused");
                }
                // Noted even when the process result is a failure, because the request remains in
                // force for the blocks that follow.
                if ((step.restart & (vst3::kReloadComponent | vst3::kIoChanged)) != 0)
                    needs_preparation = true;
                // A failing result takes precedence over a restart in the message.
                if (step.result != vst3::kResultOk)
                    failure = fmt::format(
                        "VST3 ABI call `IAudioProcessor::process` failed with status {}",
                        step.result);
                else if (needs_preparation)
                    failure = list ? "the VST3 event outputs need preparation after an I/O change"
                                   : "the VST3 audio layout needs preparation after an I/O change";
            }
        }
        // Checks for extra calls, such as one made after a failed chunk.
        check(script.calls.size() == calls, "the plug-in is called once per chunk until a failure");
        if (failure) {
            check(!rendered && rendered.error().message() == *failure,
                  "a failed block fails with the host's message");
            // The refusal counters are not undone, so events refused during a failed block still
            // count.
            model.reset(); // nothing of it stays
        } else {
            check(rendered && rendered->status == RenderStatus::processed,
                  "the block is processed");
            // Sorting waits until the replay is over, since the read-back above relies on adding
            // order. Stability keeps that order for events on the same frame: offsets 10, 3, 3
            // become 3, 3, 10 with the two 3s as they were added.
            std::stable_sort(model.kept.begin(), model.kept.end(),
                             [](const Kept& a, const Kept& b) { return a.position < b.position; });
            completed = true;
            completed_frames = frames;
        }
        check_capture();
    }
    return 0;
}
