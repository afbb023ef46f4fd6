/*
 * Parses a whole MIDI file from memory into tracks of events, or returns nullopt as soon as a
 * chunk tag, the header length or a chunk's size fails its check. The lambdas share one cursor, so
 * fields must be read in file order, and u16 and u32 rely on an earlier call to need for their
 * bounds.
 */
#pragma once
// A small Standard MIDI File reader for the tests: chunks, events with absolute ticks, running
// status. Enough to read back what the writer wrote.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace smf_testing {

struct ReadEvent {
    std::uint64_t tick = 0;
    std::uint8_t status = 0; // 0xFF for meta
    // Stays 0 for channel events, so test status first: 0 is also a valid meta type.
    std::uint8_t meta_type = 0;
    // Payload only: a meta event's type and length bytes are not included.
    std::vector<std::uint8_t> data;
};

struct ReadTrack {
    std::vector<ReadEvent> events;
};

struct ReadFile {
    std::uint16_t format = 0;
    std::uint16_t division = 0;
    std::vector<ReadTrack> tracks;
};

inline std::optional<ReadFile> read_smf(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    const auto need = [&](std::size_t n) { return at + n <= bytes.size(); };
    const auto u32 = [&] {
        std::uint32_t v = 0;
        // Most significant byte first: 00 00 00 06 gives 6.
        for (int i = 0; i < 4; ++i)
            v = v << 8 | bytes[at++];
        return v;
    };
    const auto u16 = [&] {
        const auto v = static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
        at += 2;
        return v;
    };
    // 14 bytes cover the tag, the length and the three 16-bit fields read below.
    if (!need(14) || std::string(bytes.begin(), bytes.begin() + 4) != "MThd")
        return std::nullopt;
    at = 4;
    if (u32() != 6)
        return std::nullopt;
    ReadFile file;
    file.format = u16();
    const std::uint16_t count = u16();
    file.division = u16();
    for (std::uint16_t t = 0; t < count; ++t) {
        if (!need(8) || std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4) != "MTrk")
            return std::nullopt;
        at += 4;
        const std::uint32_t length = u32();
        if (!need(length))
            return std::nullopt;
        const std::size_t end = at + length;
        ReadTrack track;
        std::uint64_t tick = 0;
        // Declared per track, so running status never carries over from the previous one.
        std::uint8_t running = 0;
        const auto varlen = [&] {
            std::uint32_t v = 0;
            // Seven bits per byte, high bit set while more follow: 81 48 gives 1 * 128 + 72 = 200.
            for (int i = 0; i < 4 && at < end; ++i) {
                const std::uint8_t b = bytes[at++];
                v = v << 7 | (b & 0x7f);
                if (!(b & 0x80))
                    break;
            }
            return v;
        };
        while (at < end) {
            tick += varlen();
            ReadEvent e;
            e.tick = tick;
            std::uint8_t status = bytes[at];
            if (status == 0xff) {
                ++at;
                e.status = 0xff;
                e.meta_type = bytes[at++];
                const std::uint32_t n = varlen();
                e.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
                at += n;
                // A meta event cancels running status.
                running = 0;
            } else {
                // A clear high bit means the byte is already data, so the cursor stays put: after
                // 90 3C 64, a delta and 3E 64 give another 0x90 event.
                if (status & 0x80)
                    ++at;
                else
                    status = running;
                running = status;
                e.status = status;
                const int n = (status & 0xf0) == 0xc0 ? 1 : 2;
                for (int i = 0; i < n; ++i)
                    e.data.push_back(bytes[at++]);
            }
            track.events.push_back(e);
        }
        file.tracks.push_back(std::move(track));
    }
    return file;
}

} // namespace smf_testing
