/*
 * Exports scores with export_midi_file and reads the bytes back to check what was written. The
 * first tests build a small score by hand for one role and look at its channel, program, track
 * names, controls or tempo. The last test composes a whole band take, exports each role and
 * compares the notes in the file with those in the score. Track 0 is the conductor, so parts start
 * at track 1. Hand-built scores that hold notes pass through finalize_score before they are
 * exported.
 */
#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "midi/files/write/export.hpp"
#include "player/parts/performance.hpp"
#include "player_testing/band_take.hpp"
#include "smf_reader.hpp"

namespace {

using namespace midi;
using player::PartRole;
using player::PreparedScore;
using player::ScoreEventKind;

// The length is fixed, so notes and events that a test adds have to stay within 3840 ticks; the
// encoder refuses anything later. Ticks per quarter keeps its default.
PreparedScore score_of(PartRole role, float tempo = 120.0f) {
    PreparedScore s;
    s.role = role;
    s.tempo = tempo;
    s.length = 3840;
    return s;
}

smf_testing::ReadFile read(const PreparedScore& score, std::string_view name = "Take") {
    const auto bytes = export_midi_file(score, name);
    EXPECT_TRUE(bytes) << bytes.error().message();
    return smf_testing::read_smf(bytes.value_or(std::vector<std::uint8_t>{})).value();
}

// Relies on the encoder writing the name as the first event of each track.
std::string track_name(const smf_testing::ReadTrack& track) {
    return {track.events[0].data.begin(), track.events[0].data.end()};
}

TEST(MidiExport, KeysPedalControls) {
    PreparedScore keys = score_of(PartRole::Keys);
    keys.notes = {{std::nullopt, 0, 960, std::nullopt, std::nullopt, 60, 90, 1, 0}};
    keys.events = {{ScoreEventKind::PedalDown, std::nullopt, 0},
                   {ScoreEventKind::PedalUp, std::nullopt, 960},
                   {ScoreEventKind::Cut, std::nullopt, 1920}};
    ASSERT_TRUE(player::finalize_score(keys));
    const auto file = read(keys);
    ASSERT_EQ(file.tracks.size(), 2u);
    const auto& e = file.tracks[1].events;
    EXPECT_EQ(track_name(file.tracks[1]), "Take");
    EXPECT_EQ(e[1].status, 0xc7); // program 0 on channel 7
    EXPECT_EQ(e[1].data, (std::vector<std::uint8_t>{0}));
    std::vector<std::tuple<std::uint64_t, std::uint8_t, std::uint8_t>> controls;
    // Status 0xb7 is a controller on channel 7, the channel for keys, so a control sent on another
    // channel would be missing from the list.
    for (const auto& ev : e)
        if (ev.status == 0xb7)
            controls.emplace_back(ev.tick, ev.data[0], ev.data[1]);
    EXPECT_EQ(controls, (decltype(controls){{0, 64, 127}, {960, 64, 0}, {1920, 120, 0}}));
}

TEST(MidiExport, GuitarWritesOneTrackPerString) {
    PreparedScore guitar = score_of(PartRole::Guitar);
    // Start and pitch differ for each string (0 and 40, 100 and 45, up to 500 and 65), so a note
    // written to the wrong track is noticed.
    for (std::uint8_t string = 0; string < 6; ++string)
        guitar.notes.push_back({std::nullopt, string * 100u, string * 100u + 50, 3, std::nullopt,
                                static_cast<std::uint8_t>(40 + string * 5), 80, string, 0});
    guitar.events = {{ScoreEventKind::Cut, std::nullopt, 100}};
    ASSERT_TRUE(player::finalize_score(guitar));
    const auto file = read(guitar, "Riff");
    // The conductor and one track for each of the six strings.
    ASSERT_EQ(file.tracks.size(), 7u);
    EXPECT_EQ(track_name(file.tracks[0]), "Tempo");
    for (std::uint8_t string = 0; string < 6; ++string) {
        const auto& track = file.tracks[string + 1u];
        EXPECT_EQ(track_name(track), "Riff " + std::to_string(string + 1));
        // A program change on channels 1 to 6, so the status runs from 0xc1 to 0xc6; each string
        // has to set the program for its own channel.
        EXPECT_EQ(track.events[1].status, 0xc1 + string);
        EXPECT_EQ(track.events[1].data[0], 27);
        std::vector<std::uint8_t> pitches;
        bool cut = false;
        for (const auto& ev : track.events) {
            // The encoder writes note offs with status 0x80, so 0x90 alone picks out the starts.
            if ((ev.status & 0xf0) == 0x90)
                pitches.push_back(ev.data[0]);
            cut = cut || (ev.status & 0xf0) == 0xb0;
        }
        EXPECT_EQ(pitches, std::vector<std::uint8_t>{static_cast<std::uint8_t>(40 + string * 5)});
        EXPECT_EQ(cut, string == 0); // every control on the first string's track
    }
}

TEST(MidiExport, DrumsAndTempos) {
    PreparedScore drums = score_of(PartRole::Drums);
    drums.notes = {{std::nullopt, 0, 100, std::nullopt, std::nullopt, 36, 100, 36, 0}};
    ASSERT_TRUE(player::finalize_score(drums));
    const auto file = read(drums);
    EXPECT_EQ(file.tracks[1].events[1].status, 0x99); // no program change: the note comes first

    // Two of the three tempos don't divide evenly: 60,000,000 / 90 is 666,666.67 and 60,000,000 /
    // 70 is 857,142.86. Both must round up, and a plain truncation would fail here.
    const struct {
        float bpm;
        std::vector<std::uint8_t> tempo;
    } cases[] = {{120.0f, {0x07, 0xa1, 0x20}}, // 500,000
                 {90.0f, {0x0a, 0x2c, 0x2b}},  // 666,667
                 {70.0f, {0x0d, 0x14, 0x37}}}; // 857,143
    for (const auto& c : cases) {
        // Copied by value, because the file it is read from is a temporary that is gone after this
        // statement.
        const auto tempo = read(score_of(PartRole::Bass, c.bpm)).tracks[0].events[1];
        EXPECT_EQ(tempo.meta_type, 0x51);
        EXPECT_EQ(tempo.data, c.tempo) << c.bpm;
    }
    // A tempo that gives no positive quarter length, or one too long for three bytes, is
    // refused rather than written as some arbitrary tempo.
    for (const float bpm : {0.0f, -120.0f, std::numeric_limits<float>::quiet_NaN(), 1e-3f}) {
        const auto refused = export_midi_file(score_of(PartRole::Bass, bpm), "x");
        ASSERT_FALSE(refused) << bpm;
        EXPECT_EQ(refused.error().message(), "invalid SMF export: tempo or PPQ outside SMF bounds")
            << bpm;
    }
}

TEST(MidiExport, EmptyScoreGivesAValidFile) {
    // With no notes to export, the track still carries its name and program and lasts for the full
    // length of the score.
    const auto file = read(score_of(PartRole::Bass));
    ASSERT_EQ(file.tracks.size(), 2u);
    const auto& e = file.tracks[1].events;
    ASSERT_EQ(e.size(), 3u); // name, program 33, end of track at the length
    EXPECT_EQ(e[1].data[0], 33);
    EXPECT_EQ(e[2].tick, 3840u);
}

} // namespace

namespace band_export {

using player::PartRole;
using player::PreparedScore;
using player::ScoreNote;

// The common form in which notes from the score and from the file are compared, field by field. An
// end left at 0 marks a note whose note off was not found, which then differs from the score's
// note.
struct ReadNote {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0;
    friend bool operator==(const ReadNote&, const ReadNote&) = default;
};

// The track's notes, each note-on paired with the next note-off of its pitch, ordered like a
// finished score: by start, then pitch.
std::vector<ReadNote> notes_of(const smf_testing::ReadTrack& track) {
    std::vector<ReadNote> notes;
    // For each pitch, the positions in notes of those still sounding, oldest first. Positions stay
    // valid when the vector grows, where pointers would not.
    std::map<std::uint8_t, std::vector<std::size_t>> sounding;
    for (const auto& e : track.events) {
        const std::uint8_t kind = e.status & 0xf0;
        // MIDI treats a note on with velocity 0 as a note off, so it falls through to the branch
        // below.
        if (kind == 0x90 && e.data[1] > 0) {
            sounding[e.data[0]].push_back(notes.size());
            notes.push_back({e.tick, 0, e.data[0], e.data[1]});
        } else if (kind == 0x80 || kind == 0x90) {
            auto& open = sounding[e.data[0]];
            // A note off with nothing sounding at its pitch is ignored.
            if (open.empty())
                continue;
            // The oldest open note is closed first. Two notes of one pitch that start at 0 and 10,
            // with note offs at 20 and 30, become 0 to 20 and 10 to 30.
            notes[open.front()].end = e.tick;
            open.erase(open.begin());
        }
    }
    // Sorting moves the notes and makes the stored positions meaningless, so it has to wait until
    // all pairs are made.
    std::ranges::stable_sort(notes, [](const ReadNote& a, const ReadNote& b) {
        return std::tie(a.start, a.pitch) < std::tie(b.start, b.pitch);
    });
    return notes;
}

// Without a lane, the notes of the whole score are returned. The order is the same as in notes_of,
// so the two vectors can be compared element by element.
std::vector<ReadNote> score_notes(const PreparedScore& score, std::optional<std::uint8_t> lane) {
    std::vector<ReadNote> notes;
    for (const ScoreNote& n : score.notes)
        if (!lane || n.lane == *lane)
            notes.push_back({n.start, n.end, n.pitch, n.velocity});
    std::ranges::stable_sort(notes, [](const ReadNote& a, const ReadNote& b) {
        return std::tie(a.start, a.pitch) < std::tie(b.start, b.pitch);
    });
    return notes;
}

std::optional<std::uint8_t> program_of(const smf_testing::ReadTrack& track) {
    for (const auto& e : track.events)
        if ((e.status & 0xf0) == 0xc0)
            return e.data[0];
    return std::nullopt;
}

// Every channel event of the track is on one channel; that channel.
std::optional<std::uint8_t> channel_of(const smf_testing::ReadTrack& track) {
    // Stays empty if the track has no channel events, so an empty result means either none or more
    // than one channel.
    std::optional<std::uint8_t> channel;
    for (const auto& e : track.events) {
        // Meta events have no channel; the low bits of 0xff would otherwise be read as channel 15.
        if (e.status == 0xff)
            continue;
        const auto c = static_cast<std::uint8_t>(e.status & 0x0f);
        if (channel && *channel != c)
            return std::nullopt;
        channel = c;
    }
    return channel;
}

TEST(MidiExport, TheDefaultChartsBandReadsBackAsPlayed) {
    const auto composed = player_testing::compose();
    ASSERT_TRUE(composed.has_value()) << composed.error().message();
    const player_testing::Take& take = *composed;
    ASSERT_TRUE(take.plan.guitar_capture && take.plan.keyboard_capture);
    const struct {
        PartRole role;
        std::uint8_t channel;
        std::optional<std::uint8_t> program;
    } roles[] = {{PartRole::Keys, 7, 0},
                 {PartRole::Bass, 0, 33},
                 {PartRole::Drums, 9, std::nullopt},
                 {PartRole::Guitar, 1, 27}};
    for (const auto& r : roles) {
        SCOPED_TRACE(static_cast<int>(r.role));
        const auto score = player::build_performance_parts(&take.song, take.plan, r.role, true);
        ASSERT_TRUE(score.has_value()) << score.error().message();
        // With no notes, the comparisons below would pass without proving anything.
        ASSERT_FALSE(score->notes.empty());
        const auto bytes = export_midi_file(*score, "Take");
        ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
        const auto file = smf_testing::read_smf(*bytes);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->format, 1);
        EXPECT_EQ(file->division, score->ticks_per_quarter);
        const bool guitar = r.role == PartRole::Guitar;
        ASSERT_EQ(file->tracks.size(), guitar ? 7u : 2u);
        std::size_t read_notes = 0;
        for (std::size_t t = 1; t < file->tracks.size(); ++t) {
            const auto& track = file->tracks[t];
            const auto lane = static_cast<std::uint8_t>(t - 1);
            // Only the guitar has more than one part track. For the other roles lane is 0, and the
            // channel is the role's own.
            EXPECT_EQ(channel_of(track), r.channel + lane);
            EXPECT_EQ(program_of(track), r.program);
            const auto notes = notes_of(track);
            // A guitar track is compared with the notes of its own string, any other track with
            // the whole score.
            EXPECT_EQ(notes, score_notes(*score, guitar ? std::optional(lane) : std::nullopt));
            read_notes += notes.size();
        }
        // A guitar note whose lane matched none of the six strings would be missing from both
        // sides of the comparison above; only this total reveals it.
        EXPECT_EQ(read_notes, score->notes.size());
    }
}

} // namespace band_export
