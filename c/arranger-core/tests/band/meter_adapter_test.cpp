#include <gtest/gtest.h>

#include "arranger/band/meter_adapter.hpp"
#include "arranger/band/section_arrangement/realisation.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

// The default 4-bar song at schema 3 with one 4/4 meter point at tick 5000.
sequencer::Song cut_song(base::Tick phase, sequencer::TimeSignature meter = {4, 4},
                         std::vector<std::uint8_t> groups = {}) {
    sequencer::Song song = testing::default_song();
    song.schema_version = 3;
    song.meter_points.push_back({5000, meter, std::move(groups), phase});
    return song;
}

TEST(MeterAdapter, CutBarBecomesPaddedNominalBar) {
    auto composed = compose_phase_aware_meter(cut_song(0));
    ASSERT_TRUE(composed.has_value()) << composed.error().message();
    EXPECT_EQ(composed->segments,
              (std::vector<MeterSegment>{{0, 5000, 0, 5000}, {7680, 18040, 5000, 15360}}));
    const sequencer::Song& nominal = composed->song;
    EXPECT_EQ(nominal.length_ticks, 19200u); // rounded up to whole nominal bars
    EXPECT_TRUE(nominal.meter_points.empty());
    EXPECT_EQ(nominal.schema_version, 2u);
    std::vector<std::string> ids;
    for (const auto& c : nominal.chords)
        ids.push_back(c.id);
    // D7 (3840..7680) spans the cut and is split in two.
    EXPECT_EQ(
        ids, (std::vector<std::string>{"meter-composition:0:chord-1", "meter-composition:1:chord-2",
                                       "meter-padding:2", "meter-composition:3:chord-2",
                                       "meter-composition:4:chord-3", "meter-composition:5:chord-4",
                                       "meter-padding:6"}));
    const sequencer::ChordEvent& pad = nominal.chords[2];
    EXPECT_EQ(pad.label, "N.C.");
    EXPECT_EQ(pad.source, "unheard-meter-padding");
    EXPECT_EQ(pad.start_tick, 5000u);
    EXPECT_EQ(pad.length_ticks, 2680u);
    EXPECT_EQ(pad.kind, sequencer::SongChordKind::NoChord);
    EXPECT_EQ(nominal.chords[3].start_tick, 7680u);
    EXPECT_EQ(nominal.chords[3].length_ticks, 2680u);
    EXPECT_EQ(composed->chord_sources.at("meter-composition:3:chord-2"), "chord-2");
    EXPECT_FALSE(composed->chord_sources.contains("meter-padding:2"));
    // The section spans the cut and covers the padding between its pieces.
    ASSERT_EQ(nominal.sections.size(), 1u);
    EXPECT_EQ(nominal.sections[0].start_tick, 0u);
    EXPECT_EQ(nominal.sections[0].end_tick, 18040u);
}

TEST(MeterAdapter, PhaseContinuingTheBarKeepsOneSegment) {
    auto composed = compose_phase_aware_meter(cut_song(1160));
    ASSERT_TRUE(composed.has_value()) << composed.error().message();
    EXPECT_EQ(composed->segments, (std::vector<MeterSegment>{{0, 15360, 0, 15360}}));
    EXPECT_EQ(composed->song.length_ticks, 15360u);
    for (const auto& c : composed->song.chords)
        EXPECT_EQ(c.id.rfind("meter-composition:", 0), 0u) << c.id;
}

TEST(MeterAdapter, NominalBarBudget) {
    // At 24 ticks per quarter a bar is 96 ticks; bar ordinals 0..=4095 fit.
    for (const base::Tick bars : {base::Tick{4096}, base::Tick{4097}}) {
        sequencer::Song song = testing::default_song();
        song.ticks_per_quarter = 24;
        song.length_ticks = bars * 96;
        song.chords = {testing::no_chord("rest", 0, song.length_ticks)};
        song.sections = {{"section-a", "A", 0, song.length_ticks, 1.0f, 10}};
        auto composed = compose_phase_aware_meter(song);
        EXPECT_EQ(composed.has_value(), bars == 4096) << bars;
        if (!composed) {
            EXPECT_EQ(composed.error().message(),
                      "invalid song model: phase-aware composition exceeds 4096 nominal bars");
        }
    }
}

TEST(MeterAdapter, Refusals) {
    const std::string uniform = "invalid song model: this phase-aware adapter admits actual "
                                "uniform 4/4 only; mixed meter and grouping need the per-meter "
                                "composer";
    sequencer::Song overlapping = testing::default_song();
    overlapping.chords[0].length_ticks = 3841;
    struct Case {
        const char* name;
        sequencer::Song song;
        std::string message;
    };
    const Case cases[] = {
        {"3/4 meter point", cut_song(0, {3, 4}), uniform},
        {"beat groups", cut_song(0, {4, 4}, {2, 2}), uniform},
        {"overlap by one tick", overlapping,
         "invalid song model: phase-aware harmony must not contain overlapping chord spans"},
    };
    for (const Case& c : cases) {
        auto composed = compose_phase_aware_meter(c.song);
        ASSERT_FALSE(composed.has_value()) << c.name;
        EXPECT_EQ(composed.error().message(), c.message) << c.name;
    }
}

// Events composed on the nominal clock come back to the song's clock: those in the padding, past
// the last piece or without length are dropped, the others keep their offset inside their piece,
// are cut at its end and take the song's chord and section.
TEST(MeterAdapter, EventsCarryBackToTheSongClock) {
    const sequencer::Song song = cut_song(0);
    auto composed = compose_phase_aware_meter(song);
    ASSERT_TRUE(composed.has_value()) << composed.error().message();
    // Chords as plain texts (none for no chord): GCC's sanitizer build misreads tables of
    // std::optional<std::string> as uninitialised.
    const auto bass = [](base::Tick tick, base::Tick duration, const char* chord) {
        BassNote note;
        note.tick = tick;
        note.duration = duration;
        note.pitch = 40;
        note.velocity = 90;
        if (chord != nullptr)
            note.chord_id = std::string(chord);
        return note;
    };
    std::vector<BassNote> notes = {
        bass(0, 480, "meter-composition:0:chord-1"),
        bass(4800, 480, "meter-composition:1:chord-2"), // cut where the piece ends
        bass(6000, 480, nullptr),                       // in the padding
        bass(7680, 480, "meter-composition:3:chord-2"), // the second piece's first tick
        bass(7700, 0, nullptr),                         // no length
        bass(9000, 480, "meter-padding:2"),             // no source chord
        bass(18040, 480, nullptr),                      // past the last piece
    };
    DrumHit hit;
    hit.tick = 8000;
    hit.length = 20000;
    std::vector<DrumHit> drums = {hit};
    carry_back_from_composition(song, *composed, notes, drums);

    struct Expected {
        base::Tick tick;
        base::Tick duration;
        const char* chord;
    };
    const std::vector<Expected> expected = {
        {0, 480, "chord-1"}, {4800, 200, "chord-2"}, {5000, 480, "chord-2"}, {6320, 480, nullptr}};
    ASSERT_EQ(notes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(notes[i].tick, expected[i].tick) << i;
        EXPECT_EQ(notes[i].duration, expected[i].duration) << i;
        ASSERT_EQ(notes[i].chord_id.has_value(), expected[i].chord != nullptr) << i;
        if (expected[i].chord != nullptr) {
            EXPECT_EQ(*notes[i].chord_id, expected[i].chord) << i;
        }
        EXPECT_EQ(notes[i].section_id, std::optional<std::string>("section-a")) << i;
    }
    ASSERT_EQ(drums.size(), 1u);
    EXPECT_EQ(drums[0].tick, 5320u);
    EXPECT_EQ(drums[0].length, 18040u - 8000u); // cut at the end of its piece
}

} // namespace
} // namespace arranger
