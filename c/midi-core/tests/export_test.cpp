#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "midi/files/write/export.hpp"
#include "smf_reader.hpp"

namespace {

using namespace midi;
using player::PartRole;
using player::PreparedScore;
using player::ScoreEventKind;

PreparedScore score_of(PartRole role, float tempo = 120.0f) {
    PreparedScore s;
    s.role = role;
    s.tempo = tempo;
    s.length = 3840;
    return s;
}

smf_testing::ReadFile read(const PreparedScore& score, std::string_view name = "Take") {
    const auto bytes = export_midi_file(score, name);
    EXPECT_TRUE(bytes) << bytes.error();
    return smf_testing::read_smf(bytes.value_or(std::vector<std::uint8_t>{})).value();
}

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
    for (const auto& ev : e)
        if (ev.status == 0xb7)
            controls.emplace_back(ev.tick, ev.data[0], ev.data[1]);
    EXPECT_EQ(controls, (decltype(controls){{0, 64, 127}, {960, 64, 0}, {1920, 120, 0}}));
}

TEST(MidiExport, GuitarWritesOneTrackPerString) {
    PreparedScore guitar = score_of(PartRole::Guitar);
    for (std::uint8_t string = 0; string < 6; ++string)
        guitar.notes.push_back({std::nullopt, string * 100u, string * 100u + 50, 3, std::nullopt,
                                static_cast<std::uint8_t>(40 + string * 5), 80, string, 0});
    guitar.events = {{ScoreEventKind::Cut, std::nullopt, 100}};
    ASSERT_TRUE(player::finalize_score(guitar));
    const auto file = read(guitar, "Riff");
    ASSERT_EQ(file.tracks.size(), 7u);
    EXPECT_EQ(track_name(file.tracks[0]), "Tempo");
    for (std::uint8_t string = 0; string < 6; ++string) {
        const auto& track = file.tracks[string + 1u];
        EXPECT_EQ(track_name(track), "Riff " + std::to_string(string + 1));
        EXPECT_EQ(track.events[1].status, 0xc1 + string);
        EXPECT_EQ(track.events[1].data[0], 27);
        std::vector<std::uint8_t> pitches;
        bool cut = false;
        for (const auto& ev : track.events) {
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

    const struct {
        float bpm;
        std::vector<std::uint8_t> tempo;
    } cases[] = {{120.0f, {0x07, 0xa1, 0x20}}, // 500,000
                 {90.0f, {0x0a, 0x2c, 0x2b}},  // 666,667
                 {70.0f, {0x0d, 0x14, 0x37}}}; // 857,143
    for (const auto& c : cases) {
        const auto tempo = read(score_of(PartRole::Bass, c.bpm)).tracks[0].events[1];
        EXPECT_EQ(tempo.meta_type, 0x51);
        EXPECT_EQ(tempo.data, c.tempo) << c.bpm;
    }
    const auto refused = export_midi_file(score_of(PartRole::Bass, 0.0f), "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid SMF export: tempo or PPQ outside SMF bounds");
}

TEST(MidiExport, EmptyScoreGivesAValidFile) {
    const auto file = read(score_of(PartRole::Bass));
    ASSERT_EQ(file.tracks.size(), 2u);
    const auto& e = file.tracks[1].events;
    ASSERT_EQ(e.size(), 3u); // name, program 33, end of track at the length
    EXPECT_EQ(e[1].data[0], 33);
    EXPECT_EQ(e[2].tick, 3840u);
}

} // namespace
