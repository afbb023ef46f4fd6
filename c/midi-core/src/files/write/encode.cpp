/*
 * Turns a piece description into the bytes of a format-1 MIDI file. encode_smf first checks all
 * input, then builds one event list for the conductor and one for each part, encodes each list
 * into its own chunk and joins the chunks behind the file header. Event lists carry absolute ticks
 * in ascending order; delta times and running status arise only in encode_track, which depends on
 * that order. The builders do no checks of their own and rely on validation having run. An error
 * replaces the whole result, so no partial file is returned.
 */
#include "midi/files/write/encode.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

namespace midi {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The largest value four 7-bit groups can hold, which is the format's limit for a variable-length
// quantity.
constexpr std::uint32_t max_varlen = 0x0FFFFFFF;
// Below this many events in all tracks, encoding one after another is faster than the pool.
constexpr std::size_t parallel_event_threshold = 65536;

// The numbers are the sort key for events on the same tick. Note offs come first so that a note
// ending where the same pitch starts again does not silence the new one.
enum class Order : std::uint8_t { note_off = 0, controller = 1, note_on = 2 };

// One message at an absolute tick. The meta flag decides which fields count: meta events use
// status as their type together with payload, channel messages use the data bytes.
struct Event {
    std::uint64_t tick = 0;
    Order order = Order::note_on;
    bool meta = false;
    std::uint8_t status = 0; // channel status byte, or the meta type
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t data_bytes = 0; // for channel messages
    std::string payload;         // for meta events
};

Event meta(std::uint64_t tick, std::uint8_t type, std::string payload) {
    // The order value is only a filler, since meta events are either placed directly or sorted by
    // tick alone.
    return Event{tick, Order::note_on, true, type, 0, 0, 0, std::move(payload)};
}

Event channel(std::uint64_t tick, Order order, std::uint8_t status, std::uint8_t a, std::uint8_t b,
              std::uint8_t count) {
    return Event{tick, order, false, status, a, b, count, {}};
}

std::string tempo_payload(std::uint32_t tempo) {
    // The tempo is stored in three bytes, highest first: 500000 is 0x07A120 and gives 07 A1 20.
    // The braced list keeps zero bytes as part of the string.
    return {static_cast<char>(tempo >> 16 & 0xff), static_cast<char>(tempo >> 8 & 0xff),
            static_cast<char>(tempo & 0xff)};
}

// A time signature when the meter can be written: a nonzero numerator and a power-of-two
// denominator; 24 clocks per click, 8 thirty-seconds per quarter.
std::optional<std::string> time_signature_payload(std::uint8_t numerator,
                                                  std::uint8_t denominator) {
    // has_single_bit is false for zero, so a zero denominator is refused here as well.
    if (numerator == 0 || !std::has_single_bit(denominator))
        return std::nullopt;
    // The file stores the denominator as a power of two: 6/8 becomes 6, 3, 24, 8.
    return std::string{static_cast<char>(numerator),
                       static_cast<char>(std::countr_zero(denominator)), 24, 8};
}

void put_varlen(Bytes& out, std::uint32_t value) {
    // Four groups are enough only up to max_varlen; a larger value would write past the array.
    // encode_track keeps to this by splitting long deltas and checking payload sizes.
    std::uint8_t groups[4];
    int n = 0;
    // Groups are collected lowest first and written in reverse, with the top bit set on all but
    // the last. 960 splits into 0x40 and 0x07 and is written as 87 40. The do-while makes zero
    // produce one byte.
    do {
        groups[n++] = static_cast<std::uint8_t>(value & 0x7f);
        value >>= 7;
    } while (value != 0);
    while (n-- > 1)
        out.push_back(static_cast<std::uint8_t>(groups[n] | 0x80));
    out.push_back(groups[0]);
}

void put_u32(Bytes& out, std::uint32_t v) {
    // MIDI files store numbers with the highest byte first, whatever the byte order of the
    // machine.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift & 0xff));
}

void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
}

// One "MTrk" chunk: deltas as variable-length quantities (gaps past 28 bits bridged by empty
// text events), running status for channel messages, meta events cancelling it.
std::expected<Bytes, std::string> encode_track(const std::vector<Event>& events) {
    Bytes body;
    body.reserve(events.size() * 4 + 16);
    std::uint64_t previous = 0;
    std::optional<std::uint8_t> running;
    for (const Event& e : events) {
        // The subtraction is unsigned, so a tick lower than the one before would wrap to an
        // enormous delta. The sorted lists prevent that.
        std::uint64_t delta = e.tick - previous;
        previous = e.tick;
        // A delta of 0x10000000 becomes one empty text event after 0x0FFFFFFF ticks and a
        // remaining delta of 1. With the length capped at 32 bits, at most 16 such events bridge a
        // gap.
        while (delta > max_varlen) {
            put_varlen(body, max_varlen);
            body.insert(body.end(), {0xff, 0x01, 0x00});
            running.reset();
            delta -= max_varlen;
        }
        put_varlen(body, static_cast<std::uint32_t>(delta));
        if (e.meta) {
            if (e.payload.size() > max_varlen)
                return std::unexpected(std::string("varlen slice exceeds 28 bits"));
            body.push_back(0xff);
            body.push_back(e.status);
            put_varlen(body, static_cast<std::uint32_t>(e.payload.size()));
            body.insert(body.end(), e.payload.begin(), e.payload.end());
            running.reset();
            continue;
        }
        // An empty optional differs from every status, so the first channel message and the first
        // one after a meta event write their status byte in full.
        if (running != e.status)
            body.push_back(e.status);
        running = e.status;
        body.push_back(e.data1);
        // Program changes carry one data byte; a second one would be read as the start of the next
        // delta.
        if (e.data_bytes == 2)
            body.push_back(e.data2);
    }
    if (body.size() > 0xFFFFFFFFull)
        return std::unexpected(std::string("midi chunk size exceeds 32 bit range"));
    Bytes chunk{'M', 'T', 'r', 'k'};
    chunk.reserve(body.size() + 8);
    // The length field counts the body alone, not the eight bytes of chunk name and length.
    put_u32(chunk, static_cast<std::uint32_t>(body.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

SmfExportError invalid(std::string reason) {
    return SmfExportError{SmfExportError::InvalidExport{std::move(reason)}};
}

std::vector<Event> conductor_track(const SmfHeader& header, const SmfTempoMap& map,
                                   std::span<const SmfMeterChange> meters) {
    std::vector<Event> events;
    events.push_back(meta(0, 0x03, "Tempo"));
    // The map's opening change takes the place of the header tempo. It is known to sit at tick 0,
    // so the loop below starts at index 1 and does not write it twice.
    events.push_back(meta(
        0, 0x51, tempo_payload(map.changes.empty() ? header.tempo : map.changes.front().tempo)));
    // A meter that has no time signature form is left out without an error, here and among the
    // later changes.
    if (map.meter)
        if (auto payload = time_signature_payload(map.meter->numerator, map.meter->denominator))
            events.push_back(meta(0, 0x58, std::move(*payload)));
    std::vector<Event> later;
    for (std::size_t i = 1; i < map.changes.size(); ++i)
        later.push_back(meta(map.changes[i].tick, 0x51, tempo_payload(map.changes[i].tempo)));
    for (const SmfMeterChange& m : meters)
        if (auto payload = time_signature_payload(m.numerator, m.denominator))
            later.push_back(meta(m.tick, 0x58, std::move(*payload)));
    // Meter changes may arrive in any order, so sorting is needed. Being stable, it keeps a tempo
    // ahead of a meter on the same tick, because tempos were added first.
    std::ranges::stable_sort(later, {}, &Event::tick);
    events.insert(events.end(), std::make_move_iterator(later.begin()),
                  std::make_move_iterator(later.end()));
    // The end-of-track event must come last. Every tick has been checked against the length, so
    // its delta cannot wrap.
    events.push_back(meta(header.length, 0x2f, {}));
    return events;
}

std::vector<Event> part_track(const SmfHeader& header, const SmfTrack& track,
                              std::span<const SmfControl* const> controls) {
    std::vector<Event> events;
    events.push_back(meta(0, 0x03, track.name));
    // Written ahead of the sorted events, so the program is already set when a note starts at tick
    // 0.
    if (track.program)
        events.push_back(channel(0, Order::note_on, static_cast<std::uint8_t>(0xc0 | track.channel),
                                 *track.program, 0, 1));
    std::vector<Event> timed;
    timed.reserve(track.notes.size() * 2 + controls.size());
    const auto on = static_cast<std::uint8_t>(0x90 | track.channel);
    const auto off = static_cast<std::uint8_t>(0x80 | track.channel);
    const auto cc = static_cast<std::uint8_t>(0xb0 | track.channel);
    for (const SmfNote& n : track.notes) {
        timed.push_back(channel(n.start, Order::note_on, on, n.pitch, n.velocity, 2));
        timed.push_back(channel(n.end, Order::note_off, off, n.pitch, 0, 2));
    }
    for (const SmfControl* c : controls)
        timed.push_back(channel(c->tick, Order::controller, cc, c->controller, c->value, 2));
    // Events equal in tick and order keep their input order, so the bytes do not depend on the
    // sorting algorithm.
    std::ranges::stable_sort(timed, [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    events.insert(events.end(), std::make_move_iterator(timed.begin()),
                  std::make_move_iterator(timed.end()));
    events.push_back(meta(header.length, 0x2f, {}));
    return events;
}

} // namespace

std::string SmfExportError::message() const {
    struct Visitor {
        std::string operator()(const InvalidExport& e) const {
            return fmt::format("invalid SMF export: {}", e.reason);
        }
        std::string operator()(const SizeBounds&) const {
            return "SMF export exceeds its supported size bounds";
        }
        std::string operator()(const EncodingFailed& e) const {
            return fmt::format("SMF encoding failed: {}", e.reason);
        }
    };
    // The visitor needs an overload for each alternative, so a new error type without one fails to
    // compile.
    return std::visit(Visitor{}, value);
}

std::expected<void, SmfExportError> validate_smf_input(const SmfHeader& header,
                                                       std::span<const SmfTrack> tracks,
                                                       std::span<const SmfControl> controls) {
    // The tempo has to fit three bytes. The division must be positive because a set top bit would
    // mark it as SMPTE time.
    if (header.ticks_per_quarter <= 0 || header.tempo < 1 || header.tempo > 0xFFFFFF)
        return std::unexpected(invalid("tempo or PPQ outside SMF bounds"));
    const SmfExportError size{SmfExportError::SizeBounds{}};
    if (tracks.empty() || tracks.size() > max_smf_tracks || header.length > 0xFFFFFFFFull ||
        controls.size() > max_smf_controls)
        return std::unexpected(size);
    std::size_t notes = 0;
    for (const SmfTrack& track : tracks) {
        notes += track.notes.size();
        // The note count runs across all tracks and is tested before this track's notes are
        // examined.
        if (notes > max_smf_notes || track.name.size() > 1024)
            return std::unexpected(size);
        if (track.channel > 15 || (track.program && *track.program > 127))
            return std::unexpected(invalid("channel or program outside MIDI bounds"));
        // Empty notes are refused, and so is velocity 0, because MIDI reads a note on with
        // velocity 0 as a note off.
        for (const SmfNote& n : track.notes)
            if (!(n.start < n.end && n.end <= header.length) || n.pitch > 127 || n.velocity < 1 ||
                n.velocity > 127)
                return std::unexpected(invalid("invalid note pitch, velocity or tick interval"));
    }
    // The track index check is what keeps the lookup by track in encode_smf within bounds.
    for (const SmfControl& c : controls)
        if (c.track >= tracks.size() || c.tick > header.length || c.controller > 127 ||
            c.value > 127)
            return std::unexpected(invalid("invalid control track, tick, controller or value"));
    return {};
}

std::expected<std::vector<std::uint8_t>, SmfExportError>
encode_smf(const SmfHeader& header, std::span<const SmfTrack> tracks,
           std::span<const SmfControl> controls, const SmfTempoMap& tempo_map,
           std::span<const SmfMeterChange> meter_changes) {
    if (auto valid = validate_smf_input(header, tracks, controls); !valid)
        return std::unexpected(std::move(valid.error()));
    // Empty until the first change, so a change at tick 0 passes; after that each tick must be
    // strictly higher, which also rules out duplicates.
    std::optional<std::uint64_t> previous;
    for (const SmfTempoChange& change : tempo_map.changes) {
        if (change.tempo < 1 || change.tempo > 0xFFFFFF)
            return std::unexpected(invalid("tempo outside 1..=0xffffff"));
        if (change.tick > header.length)
            return std::unexpected(invalid("a tempo change lies past the end of the file"));
        if (previous && change.tick <= *previous)
            return std::unexpected(invalid("a tempo map is not in tick order"));
        previous = change.tick;
    }
    // An empty map is accepted, and the header tempo is used instead.
    if (!tempo_map.changes.empty() && tempo_map.changes.front().tick != 0)
        return std::unexpected(invalid("a tempo map opens at the first tick"));
    for (const SmfMeterChange& m : meter_changes)
        if (m.tick > header.length)
            return std::unexpected(invalid("a meter change lies past the end of the file"));

    // The pointers refer to the caller's controls and are used only during this call. Each list
    // keeps the input order, which the stable sort preserves for equal ticks.
    std::vector<std::vector<const SmfControl*>> by_track(tracks.size());
    for (const SmfControl& c : controls)
        by_track[c.track].push_back(&c);

    std::vector<std::vector<Event>> lists;
    lists.reserve(tracks.size() + 1);
    lists.push_back(conductor_track(header, tempo_map, meter_changes));
    std::size_t total = 0;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        lists.push_back(part_track(header, tracks[t], by_track[t]));
        total += lists.back().size();
    }

    // Chunks may be encoded on the pool, but they are always emitted in track order, so the
    // bytes never depend on it.
    std::vector<std::expected<Bytes, std::string>> chunks(lists.size());
    // Each call writes only its own slot in the presized vector and reads only its own list, so
    // parallel runs need no lock.
    const auto encode_one = [&](std::size_t i) { chunks[i] = encode_track(lists[i]); };
    if (total >= parallel_event_threshold)
        tbb::parallel_for(std::size_t{0}, lists.size(), encode_one);
    else
        for (std::size_t i = 0; i < lists.size(); ++i)
            encode_one(i);

    if (lists.size() > 0xFFFF)
        return std::unexpected(
            SmfExportError{SmfExportError::EncodingFailed{"track count exceeds 16 bit range"}});
    // The header chunk is 14 bytes: name, the length 6, then format 1, the track count including
    // the conductor, and the division.
    Bytes out{'M', 'T', 'h', 'd'};
    put_u32(out, 6);
    put_u16(out, 1);
    put_u16(out, static_cast<std::uint16_t>(lists.size()));
    put_u16(out, static_cast<std::uint16_t>(header.ticks_per_quarter & 0x7fff));
    // Failures are looked at only here, in track order, so the same error is reported whether or
    // not the pool was used.
    for (auto& chunk : chunks) {
        if (!chunk)
            return std::unexpected(
                SmfExportError{SmfExportError::EncodingFailed{std::move(chunk.error())}});
        out.insert(out.end(), chunk->begin(), chunk->end());
    }
    return out;
}

} // namespace midi
