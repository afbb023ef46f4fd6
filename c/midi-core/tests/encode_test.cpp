/*
 * Checks encode_smf against exact bytes, against the events a reader gets back, and against the
 * error text of refused input. One helper expects success and returns the bytes; the other reduces
 * the outcome to a string. Track 0 of the output is the conductor, holding tempo and meters, so
 * the first SmfTrack passed in reads back as track 1. Several limits are tested from both sides,
 * with the last value accepted and the first one refused.
 */
#include <gtest/gtest.h>

#include "midi/files/write/encode.hpp"
#include "smf_reader.hpp"

namespace {

using namespace midi;
using Bytes = std::vector<std::uint8_t>;

Bytes encode(const SmfHeader& header, const std::vector<SmfTrack>& tracks,
             const std::vector<SmfControl>& controls = {}, const SmfTempoMap& map = {},
             const std::vector<SmfMeterChange>& meters = {}) {
    auto bytes = encode_smf(header, tracks, controls, map, meters);
    // The message is streamed only when the expectation fails, so error() is not called on a
    // success. After a failure the test goes on with empty bytes.
    EXPECT_TRUE(bytes) << bytes.error().message();
    return bytes.value_or(Bytes{});
}

// Success becomes "ok", so both sides of a limit can be compared in the same way.
std::string refusal(const SmfHeader& header, const std::vector<SmfTrack>& tracks,
                    const std::vector<SmfControl>& controls = {}, const SmfTempoMap& map = {},
                    const std::vector<SmfMeterChange>& meters = {}) {
    const auto bytes = encode_smf(header, tracks, controls, map, meters);
    return bytes ? "ok" : bytes.error().message();
}

TEST(EncodeSmf, EmptyTrackBytes) {
    // Worked numbers: 480 ticks per quarter is 0x01e0, 500,000 is 0x07a120, and the final delta of
    // 960 is 7 * 128 + 64, written as 0x87 0x40. The conductor's length of 21 is 9 bytes of name,
    // 7 of tempo and 5 of end; the part's 16 is 8 of name, 3 of program and 5 of end.
    const Bytes bytes = encode({960, 500000, 480}, {SmfTrack{"Bass", {}, 33, 0}});
    const Bytes expected = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xe0,
                            // conductor: name "Tempo", tempo 500000, end of track after 960 ticks
                            'M', 'T', 'r', 'k', 0, 0, 0, 21, 0x00, 0xff, 0x03, 5, 'T', 'e', 'm',
                            'p', 'o', 0x00, 0xff, 0x51, 3, 0x07, 0xa1, 0x20, 0x87, 0x40, 0xff, 0x2f,
                            0x00,
                            // part: name, program change, end of track
                            'M', 'T', 'r', 'k', 0, 0, 0, 16, 0x00, 0xff, 0x03, 4, 'B', 'a', 's',
                            's', 0x00, 0xc0, 33, 0x87, 0x40, 0xff, 0x2f, 0x00};
    EXPECT_EQ(bytes, expected);
}

TEST(EncodeSmf, MetersAndTempoMaps) {
    // The events come back as name, tempo, then any changes, then end of track, so a count of
    // three means that no meter was written.
    const auto conductor = [](const SmfTempoMap& map, const std::vector<SmfMeterChange>& meters) {
        const Bytes bytes = encode({1920, 500000, 960}, {SmfTrack{}}, {}, map, meters);
        return smf_testing::read_smf(bytes).value().tracks[0].events;
    };
    auto events = conductor({{}, SmfMeter{6, 8}}, {});
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].meta_type, 0x58);
    // The denominator is stored as a power of two, so the 8 of 6/8 becomes 3.
    EXPECT_EQ(events[2].data, (std::vector<std::uint8_t>{6, 3, 0x18, 0x08}));
    // A zero numerator, a zero denominator or one that is no power of two makes the encoder leave
    // the meter out; the export itself still succeeds.
    for (const SmfMeter unusable : {SmfMeter{6, 0}, SmfMeter{0, 4}, SmfMeter{3, 6}})
        EXPECT_EQ(conductor({{}, unusable}, {}).size(), 3u);

    // The 5/0 change at tick 480 is dropped in the same way. What remains is the name, the tempos
    // at 0 and 960, the 3/4 meter at 960 and the end: five events.
    events = conductor({{{0, 500000}, {960, 400000}}, std::nullopt}, {{960, 3, 4}, {480, 5, 0}});
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[1].data, (std::vector<std::uint8_t>{0x07, 0xa1, 0x20}));
    EXPECT_EQ(events[2].tick, 960u);
    EXPECT_EQ(events[2].meta_type, 0x51); // the tempo change before the meter at one tick
    EXPECT_EQ(events[2].data, (std::vector<std::uint8_t>{0x06, 0x1a, 0x80}));
    EXPECT_EQ(events[3].meta_type, 0x58);

    // A first change at tick 1 would leave tick 0 without a tempo from the map.
    EXPECT_EQ(refusal({1920, 500000, 960}, {SmfTrack{}}, {}, {{{1, 500000}}, std::nullopt}),
              "invalid SMF export: a tempo map opens at the first tick");
    // Ticks must rise strictly: two changes at the same tick are refused as well.
    EXPECT_EQ(
        refusal({1920, 500000, 960}, {SmfTrack{}}, {}, {{{0, 500000}, {0, 400000}}, std::nullopt}),
        "invalid SMF export: a tempo map is not in tick order");
    EXPECT_EQ(refusal({1920, 500000, 960}, {SmfTrack{}}, {}, {{{0, 0}}, std::nullopt}),
              "invalid SMF export: tempo outside 1..=0xffffff");
    // A tempo meta event holds three bytes: the largest of them is the last one written.
    EXPECT_EQ(refusal({1920, 500000, 960}, {SmfTrack{}}, {}, {{{0, 0xFFFFFF}}, std::nullopt}),
              "ok");
    EXPECT_EQ(refusal({1920, 500000, 960}, {SmfTrack{}}, {}, {{{0, 0x1000000}}, std::nullopt}),
              "invalid SMF export: tempo outside 1..=0xffffff");
    EXPECT_EQ(refusal({1920, 500000, 960}, {SmfTrack{}}, {}, {{{0, 1}, {1921, 2}}, std::nullopt}),
              "invalid SMF export: a tempo change lies past the end of the file");
    // A tempo or meter change at the very end is still inside the file; one tick later is not.
    EXPECT_EQ(refusal({1920, 500000, 960}, {SmfTrack{}}, {}, {{{0, 1}, {1920, 2}}, std::nullopt}),
              "ok");
    EXPECT_EQ(refusal({1920, 500000, 960}, {SmfTrack{}}, {}, {}, {{1920, 3, 4}}), "ok");
    EXPECT_EQ(refusal({1920, 500000, 960}, {SmfTrack{}}, {}, {}, {{1921, 3, 4}}),
              "invalid SMF export: a meter change lies past the end of the file");
}

TEST(EncodeSmf, EventOrderAndRunningStatus) {
    // The first note ends at the tick where the same pitch starts again. Its note off has to be
    // written before the new note on, or it would silence the note just started. The controller
    // goes between them, so it is in force when the new notes sound.
    const SmfTrack track{"", {{0, 480, 60, 100}, {480, 960, 60, 90}, {480, 960, 64, 90}}, {}, 2};
    const Bytes bytes = encode({960, 500000, 960}, {track}, {{0, 480, 64, 127}});
    const auto file = smf_testing::read_smf(bytes).value();
    const auto& e = file.tracks[1].events;
    // name; note on; at 480: note off, controller, two note ons; at 960 two offs; end.
    ASSERT_EQ(e.size(), 9u);
    // The low four bits of each status are the channel, 2 here; the high four tell note on (9),
    // note off (8) and controller (b) apart.
    EXPECT_EQ(e[1].status, 0x92);
    EXPECT_EQ(e[2].status, 0x82);
    EXPECT_EQ(e[3].status, 0xb2);
    EXPECT_EQ(e[4].status, 0x92);
    EXPECT_EQ(e[5].status, 0x92);
    // Two consecutive note ons share one status byte: the second event's bytes are delta, key,
    // velocity only.
    const std::string raw(bytes.begin(), bytes.end());
    // Built from a list of characters because the zero delta in the middle would end a C string
    // early.
    EXPECT_NE(raw.find(std::string{static_cast<char>(0x92), 60, 90, 0, 64, 90}), std::string::npos);
}

TEST(EncodeSmf, LongGapsAreBridged) {
    // One more than 0x0FFFFFFF, the largest delta that four seven-bit groups can hold, so a single
    // delta can't reach the end of track.
    const std::uint64_t length = 0x10000000;
    const Bytes bytes = encode({length, 500000, 960}, {SmfTrack{}});
    const auto events = smf_testing::read_smf(bytes).value().tracks[1].events;
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].meta_type, 0x01); // an empty text event at 0x0FFFFFFF
    EXPECT_EQ(events[1].tick, 0x0FFFFFFFu);
    EXPECT_TRUE(events[1].data.empty());
    EXPECT_EQ(events[2].meta_type, 0x2f);
    // The remaining delta after the bridge is 1, and the end still falls on the exact length.
    EXPECT_EQ(events[2].tick, length);
}

TEST(EncodeSmf, ShortestTrackAndDeltaLengthBoundaries) {
    // A nameless track of no length is its name and its end alone: eight body bytes.
    const Bytes empty = encode({0, 500000, 960}, {SmfTrack{}});
    const Bytes shortest = {'M',  'T',  'r',  'k', 0,    0,    0,    8,
                            0x00, 0xff, 0x03, 0,   0x00, 0xff, 0x2f, 0};
    ASSERT_GE(empty.size(), shortest.size());
    EXPECT_EQ(Bytes(empty.end() - static_cast<std::ptrdiff_t>(shortest.size()), empty.end()),
              shortest);

    // The end of track's delta in as few seven-bit groups as hold it, most significant first.
    struct Case {
        std::uint64_t length;
        Bytes delta;
    };
    // The cases come in pairs around each change in the number of groups, then the largest
    // four-group value. Every group but the last has its high bit set: 16384 is 1 * 128 * 128, so
    // its groups 1, 0, 0 are written 0x81 0x80 0x00.
    const Case cases[] = {
        {127, {0x7f}},
        {128, {0x81, 0x00}},
        {16383, {0xff, 0x7f}},
        {16384, {0x81, 0x80, 0x00}},
        {2097151, {0xff, 0xff, 0x7f}},
        {2097152, {0x81, 0x80, 0x80, 0x00}},
        {0x0fffffff, {0xff, 0xff, 0xff, 0x7f}},
    };
    for (const Case& c : cases) {
        const Bytes bytes = encode({c.length, 500000, 960}, {SmfTrack{}});
        // With no notes and no program, the name sits at tick 0 and the whole length falls into
        // the delta of the end event, which closes the file.
        Bytes tail = c.delta;
        tail.insert(tail.end(), {0xff, 0x2f, 0x00});
        const Bytes ending(bytes.end() - static_cast<std::ptrdiff_t>(tail.size()), bytes.end());
        EXPECT_EQ(ending, tail) << c.length;
        // The part track's chunk length counts its body: name (4 bytes), delta, end (3 bytes).
        const std::size_t body = 4 + c.delta.size() + 3;
        // Start of the four length bytes that stand just before the body. The body is 8 to 11
        // bytes long, so only the lowest byte, at offset 3, needs to be compared.
        const auto at = bytes.size() - body - 4;
        EXPECT_EQ(bytes[at + 3], body) << c.length;
    }
}

TEST(EncodeSmf, ABridgedGapRepeatsTheRunningStatus) {
    // Two note ons on one channel with more than 28 bits of ticks between them: the empty
    // text event that bridges the gap cancels running status, so the second writes its own.
    const std::uint64_t later = 0x10000005;
    // The bridge ends at 0x0FFFFFFF, which leaves a delta of 6 up to 0x10000005. That is the 0x06
    // in the expected bytes, between the empty text event and the repeated status 0x90.
    const SmfTrack track{"", {{0, later + 10, 60, 1}, {later, later + 10, 62, 1}}, {}, 0};
    const Bytes bytes = encode({later + 10, 500000, 960}, {track});
    const std::string raw(bytes.begin(), bytes.end());
    const std::string bridged{static_cast<char>(0xff), 0x01, 0x00, 0x06,
                              static_cast<char>(0x90), 62,   1};
    EXPECT_NE(raw.find(bridged), std::string::npos);
    const auto events = smf_testing::read_smf(bytes).value().tracks[1].events;
    // Name, note on, bridge, note on, two note offs, end. The bridge is index 2, so the second
    // note on is index 3.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[3].tick, later);
    EXPECT_EQ(events[3].status, 0x90);
}

TEST(EncodeSmf, Bounds) {
    const SmfHeader header{960, 500000, 960};
    const std::string ppq = "invalid SMF export: tempo or PPQ outside SMF bounds";
    const std::string size = "SMF export exceeds its supported size bounds";
    const std::string note = "invalid SMF export: invalid note pitch, velocity or tick interval";
    const std::string control =
        "invalid SMF export: invalid control track, tick, controller or value";
    EXPECT_EQ(refusal({960, 500000, 0}, {SmfTrack{}}), ppq);
    EXPECT_EQ(refusal({960, 500000, -1}, {SmfTrack{}}), ppq);
    EXPECT_EQ(refusal({960, 0, 960}, {SmfTrack{}}), ppq);
    EXPECT_EQ(refusal({960, 0x1000000, 960}, {SmfTrack{}}), ppq);
    // The number of tracks has to lie in 1 to 128; the conductor, which the encoder adds itself,
    // is not counted.
    EXPECT_EQ(refusal(header, std::vector<SmfTrack>(128)), "ok");
    EXPECT_EQ(refusal(header, std::vector<SmfTrack>(129)), size);
    EXPECT_EQ(refusal(header, {}), size);
    // One past the largest 32-bit value.
    EXPECT_EQ(refusal({0x100000000ull, 500000, 960}, {SmfTrack{}}), size);
    EXPECT_EQ(refusal(header, {SmfTrack{std::string(1025, 'x'), {}, {}, 0}}), size);
    EXPECT_EQ(refusal(header, {SmfTrack{"", {}, {}, 16}}),
              "invalid SMF export: channel or program outside MIDI bounds");
    EXPECT_EQ(refusal(header, {SmfTrack{"", {}, 128, 0}}),
              "invalid SMF export: channel or program outside MIDI bounds");
    // A note may end exactly at the length of the file.
    EXPECT_EQ(refusal(header, {SmfTrack{"", {{0, 960, 60, 1}}, {}, 0}}), "ok");
    // In order: an end past the length, an empty interval, a pitch above 127, velocity 0, and a
    // velocity above 127. Velocity 0 can't be written as a note on, since MIDI reads that as a
    // note off.
    for (const SmfNote bad : {SmfNote{0, 961, 60, 1}, SmfNote{5, 5, 60, 1}, SmfNote{0, 9, 128, 1},
                              SmfNote{0, 9, 60, 0}, SmfNote{0, 9, 60, 128}})
        EXPECT_EQ(refusal(header, {SmfTrack{"", {bad}, {}, 0}}), note);
    EXPECT_EQ(refusal(header, {SmfTrack{}}, {{0, 960, 64, 0}}), "ok");
    // There is only one track here, so index 1 names no track.
    EXPECT_EQ(refusal(header, {SmfTrack{}}, {{1, 0, 64, 0}}), control);
    EXPECT_EQ(refusal(header, {SmfTrack{}}, {{0, 961, 64, 0}}), control);
    EXPECT_EQ(refusal(header, {SmfTrack{}}, {{0, 0, 128, 0}}), control);
    EXPECT_EQ(refusal(header, {SmfTrack{}}, std::vector<SmfControl>(262145)), size);
    // The tracks hold 131,072 and 131,073 notes, 262,145 together, the same number as the controls
    // refused above.
    std::vector<SmfTrack> many(2);
    many[0].notes.assign(131072, SmfNote{0, 1, 60, 1});
    many[1].notes.assign(131073, SmfNote{0, 1, 60, 1});
    EXPECT_EQ(refusal(header, many), size);
}

TEST(EncodeSmf, LargeFilesAreTheSameBytesWhateverThePool) {
    // Over the parallel threshold the chunks are encoded on the pool; the bytes must equal an
    // encoding of the same tracks one by one (each below the threshold alone).
    std::vector<SmfTrack> tracks(4);
    // Each track gets 20,000 notes, 80,000 in all, and the last one ends at 199,995, inside the
    // length. The pitch is shifted by the track index so that the chunks differ, and two chunks
    // written in the wrong order would show up in the comparison.
    for (std::size_t t = 0; t < tracks.size(); ++t)
        for (std::uint64_t i = 0; i < 20000; ++i)
            tracks[t].notes.push_back(
                {i * 10, i * 10 + 5, static_cast<std::uint8_t>(40 + (i + t) % 40), 90});
    const SmfHeader header{200000, 500000, 960};
    const Bytes all = encode(header, tracks);
    Bytes stitched;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const Bytes one = encode(header, {tracks[t]});
        // The file header takes 14 bytes and the conductor's chunk header 8. That chunk's length
        // is big-endian in bytes 18 to 21, so this sum is the offset at which the part track
        // begins.
        const auto conductor_end = 14 + 8 +
                                   (std::size_t{one[18]} << 24 | std::size_t{one[19]} << 16 |
                                    std::size_t{one[20]} << 8 | one[21]);
        // The file header and conductor are taken once, from the first file; they don't depend on
        // the notes, so each later file adds only its part chunk.
        if (t == 0)
            stitched.assign(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(conductor_end));
        stitched.insert(stitched.end(), one.begin() + static_cast<std::ptrdiff_t>(conductor_end),
                        one.end());
    }
    // Each single file counts two tracks, the conductor and one part, while the joined file must
    // count five. The count is big-endian in bytes 10 and 11, and its low byte is enough here.
    stitched[11] = static_cast<std::uint8_t>(tracks.size() + 1);
    EXPECT_EQ(all, stitched);
}

} // namespace
