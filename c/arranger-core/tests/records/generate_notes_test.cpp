/*
 * Checks the note records and the small tables and conversions around them: sort orders, code
 * readers, drum presets, velocity scaling, the chord grid and tick conversion. The sort tests put
 * a serial number in velocity, a field outside the sort keys, and then read the serials back to
 * see where each input went. The table tests walk a code range and also probe codes past its end.
 * The timing tests share one small song whose tempo and resolution give round second values.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "arranger/records/notes.hpp"

namespace arranger {
namespace {

// Fields not set here keep their defaults, so two notes built from the same arguments compare
// equal.
BassNote bass(base::Tick tick, std::optional<std::uint8_t> pitch, std::uint8_t velocity) {
    BassNote n;
    n.tick = tick;
    n.pitch = pitch;
    n.velocity = velocity; // marks the input order
    return n;
}

TEST(GenerateNotes, BassSortIsStableByTickThenPitchWithAbsentPitchAsZero) {
    std::vector<BassNote> notes = {
        bass(480, 40, 1), bass(0, 45, 2), bass(0, std::nullopt, 3),
        bass(0, 0, 4),    bass(0, 45, 5), bass(480, 28, 6),
    };
    // At tick 0 the keys are 45, 0 for the absent pitch, 0 and 45, which gives serials 3, 4, 2, 5.
    // At tick 480 pitch 28 goes before 40, which gives 6, 1. Both ties, 3 with 4 and 2 with 5,
    // would be free to swap under an unstable sort.
    sort_bass_notes(notes);
    std::vector<std::uint8_t> order;
    for (const BassNote& n : notes)
        order.push_back(n.velocity);
    // The unpitched note and pitch 0 share a key and keep their input order.
    EXPECT_EQ(order, (std::vector<std::uint8_t>{3, 4, 2, 5, 6, 1}));
}

TEST(GenerateNotes, BassNotesCompareAllFields) {
    BassNote a = bass(0, 40, 90);
    BassNote b = a;
    EXPECT_EQ(a, b);
    // The optional ids take part in equality, so a note that gains a section differs from one that
    // has none.
    b.section_id = "verse";
    EXPECT_NE(a, b);
    b = a;
    b.chord_id = "";
    EXPECT_NE(a, b); // an empty id is not an absent one
}

// Takes the fields that the two drum orders look at; velocity is in neither key and so can carry
// the serial.
DrumHit hit(base::Tick tick, KitPiece piece, bool fill, std::uint8_t variant, bool accent,
            std::uint8_t velocity) {
    DrumHit h;
    h.tick = tick;
    h.kit_piece = piece;
    h.fill = fill;
    h.variant = variant;
    h.accent = accent;
    h.velocity = velocity; // marks the input order
    return h;
}

// Reduces a sorted list to its serials, so that one vector comparison checks the whole order.
std::vector<std::uint8_t> order_of(const std::vector<DrumHit>& hits) {
    std::vector<std::uint8_t> order;
    for (const DrumHit& h : hits)
        order.push_back(h.velocity);
    return order;
}

TEST(GenerateNotes, DrumTickKeySortsByTickThenPieceStably) {
    std::vector<DrumHit> hits = {
        hit(240, KitPiece::Snare, false, 0, false, 1),
        hit(0, KitPiece::ClosedHat, true, 1, true, 2),
        hit(0, KitPiece::Kick, false, 0, false, 3),
        hit(0, KitPiece::ClosedHat, false, 0, false, 4),
        hit(240, KitPiece::Kick, false, 0, false, 5),
    };
    // At tick 0 the kick goes first, then the two closed hats in input order. Hat 2 is an accented
    // fill and hat 4 is neither, yet they tie, because fill, variant and accent are not part of
    // this key.
    sort_events_by_tick_and_order(hits);
    EXPECT_EQ(order_of(hits), (std::vector<std::uint8_t>{3, 2, 4, 5, 1}));
}

TEST(GenerateNotes, DrumLimitKeyRanksFillsGhostsAndAccentsBeforeTime) {
    std::vector<DrumHit> hits = {
        hit(0, KitPiece::Snare, true, 0, true, 1),     // fill: after every non-fill hit
        hit(0, KitPiece::Snare, false, 1, true, 2),    // ghost: after the non-ghosts
        hit(960, KitPiece::Kick, false, 0, false, 3),  // unaccented
        hit(960, KitPiece::Snare, false, 2, true, 4),  // accented: before unaccented at any tick
        hit(480, KitPiece::Crash, false, 0, false, 5), // unaccented, earlier
        hit(480, KitPiece::Kick, false, 0, false, 6),  // same tick, lower piece
        hit(0, KitPiece::Tom1, true, 1, false, 7),     // fill ghost: last of all
    };
    // The key is compared as fill, ghost, unaccented, tick, then piece. Hit 4 at tick 960 leads
    // because it is accented, hits 6, 5 and 3 follow by tick and piece, and ghost 2 comes after
    // them although it is at tick 0 and accented. Hit 4 also shows that variant 2 does not count
    // as a ghost.
    sort_events_by_group_then_tick(hits);
    EXPECT_EQ(order_of(hits), (std::vector<std::uint8_t>{4, 6, 5, 3, 2, 1, 7}));
}

TEST(GenerateNotes, KitPiecesNotesAndLimbFamilies) {
    struct Case {
        KitPiece piece;
        std::uint8_t gm;
        bool foot;
        const char* name;
    };
    // The feet play the kick and the pedal hat; the closed and open hats belong to the hands
    // although they are the same instrument. The tom numbers rise in pitch, since Tom1 has the
    // lowest note, 45.
    const Case cases[] = {
        {KitPiece::Kick, 36, true, "Kick"},
        {KitPiece::Snare, 38, false, "Snare"},
        {KitPiece::ClosedHat, 42, false, "ClosedHat"},
        {KitPiece::OpenHat, 46, false, "OpenHat"},
        {KitPiece::PedalHat, 44, true, "PedalHat"},
        {KitPiece::Ride, 51, false, "Ride"},
        {KitPiece::Crash, 49, false, "Crash"},
        {KitPiece::Tom1, 45, false, "Tom1"},
        {KitPiece::Tom2, 47, false, "Tom2"},
        {KitPiece::Tom3, 50, false, "Tom3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(general_midi_note(c.piece), c.gm) << c.name;
        EXPECT_EQ(is_foot_piece(c.piece), c.foot) << c.name;
        EXPECT_EQ(debug_name(c.piece), c.name);
        // Casting a piece to its code and reading it back must give the same piece, so the reader
        // and the enumerator values have to change together.
        EXPECT_EQ(kit_piece_from_code(static_cast<std::uint8_t>(c.piece)), c.piece);
    }
    // The ten pieces use codes 0 to 9, so 10 is the first code to refuse.
    EXPECT_EQ(kit_piece_from_code(10), std::nullopt);
}

TEST(GenerateNotes, EnumerationReadersRefuseBytesPastTheirRange) {
    // Each reader is probed at its last valid code and at the one after it. Adding an enumerator
    // at the end moves both numbers.
    EXPECT_EQ(bass_articulation_from_code(7), BassArticulation::Sustain);
    EXPECT_EQ(bass_articulation_from_code(8), std::nullopt);
    EXPECT_EQ(debug_name(BassArticulation::PalmMute), "PalmMute");
    EXPECT_EQ(bass_step_kind_from_code(7), BassStepKind::Sustain);
    EXPECT_EQ(bass_step_kind_from_code(8), std::nullopt);
    EXPECT_EQ(bass_instrument_family_from_code(3), BassInstrumentFamily::Synth);
    EXPECT_EQ(bass_instrument_family_from_code(4), std::nullopt);
    EXPECT_EQ(debug_name(BassInstrumentFamily::Acoustic), "Acoustic");
}

TEST(GenerateNotes, DrumPatternPresetsFallBackToNeutral) {
    EXPECT_EQ(drum_pattern_preset(3).id, "jazz_ride_swing");
    EXPECT_EQ(drum_pattern_preset(3).subdivision, 3);
    EXPECT_EQ(drum_pattern_preset(9).display_name, "Jazz Swing Combo");
    EXPECT_EQ(drum_pattern_preset(4).base_intensity, 1.05f);
    EXPECT_EQ(drum_pattern_preset(0).preset_tempo, std::nullopt);
    EXPECT_EQ(drum_pattern_preset(7).preset_tempo, 168.0f);
    // Codes 0 to 9 have rows of their own. The first code past them and the largest byte both read
    // row 0, so a caller gets a usable preset for any byte.
    EXPECT_EQ(drum_pattern_preset(10).id, "neutral");
    EXPECT_EQ(drum_pattern_preset(255).step_limit, 32);
}

TEST(GenerateNotes, DrumPatternPresetRows) {
    // A row's position is its code, so reordering rows changes what a stored code means even if
    // the contents stay the same.
    const DrumPatternPreset rows[] = {
        {"neutral", "Neutral Drums", std::nullopt, 32, 0.76f, 0.0f, 0.0f, 1},
        {"rock_backbeat", "Rock Backbeat", 128.0f, 64, 0.92f, 0.0f, 0.08f, 2},
        {"funk_ghost_pocket", "Funk Ghost Pocket", 104.0f, 96, 0.88f, 0.06f, 0.38f, 4},
        {"jazz_ride_swing", "Jazz Ride Swing", 136.0f, 96, 0.74f, 0.18f, 0.26f, 3},
        {"metal_double_kick", "Metal Double Kick", 160.0f, 128, 1.05f, 0.0f, 0.0f, 4},
        {"pop_four_on_floor", "Pop Four-on-the-Floor", 118.0f, 96, 0.84f, 0.0f, 0.04f, 4},
        {"post_rock_build", "Post-Rock Build", 92.0f, 96, 0.78f, 0.0f, 0.12f, 2},
        {"punk_d_beat", "Punk D-Beat", 168.0f, 128, 0.96f, 0.0f, 0.0f, 2},
        {"country_train", "Country Train", 112.0f, 96, 0.82f, 0.0f, 0.72f, 2},
        {"jazz_swing", "Jazz Swing Combo", 136.0f, 96, 0.84f, 0.0f, 0.46f, 2},
    };
    // A size mismatch must stop the test here, because the loop indexes the real table by
    // positions in this one.
    ASSERT_EQ(std::size(rows), drum_pattern_presets().size());
    for (std::uint8_t i = 0; i < std::size(rows); ++i) {
        const DrumPatternPreset& want = rows[i];
        const DrumPatternPreset& got = drum_pattern_preset(i);
        // Comparing addresses shows that the lookup hands out the table's own element and not a
        // copy.
        EXPECT_EQ(&got, &drum_pattern_presets()[i]) << want.id;
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.display_name, want.display_name) << want.id;
        EXPECT_EQ(got.preset_tempo, want.preset_tempo) << want.id;
        EXPECT_EQ(got.step_limit, want.step_limit) << want.id;
        // Exact float comparison works here because nothing is computed: the value read must be
        // the one that was stored.
        EXPECT_EQ(got.base_intensity, want.base_intensity) << want.id;
        EXPECT_EQ(got.swing, want.swing) << want.id;
        EXPECT_EQ(got.ghost_level, want.ghost_level) << want.id;
        EXPECT_EQ(got.subdivision, want.subdivision) << want.id;
    }
}

TEST(GenerateNotes, SectionScaledVelocity) {
    struct Case {
        std::uint8_t level;
        std::uint8_t kind;
        std::uint8_t velocity;
    };
    // The level is multiplied by the factor of the section kind, rounded and held in 1..=127.
    // Level 100 shows the factor directly: 78 means 0.78 for kind 0 and 116 means 1.16 for kind 5.
    // With kind 5, level 255 would give 295.8 and is cut to 127.
    const Case cases[] = {
        {100, 0, 78},   {100, 5, 116},   {100, 10, 100}, {100, 9, 74}, {0, 10, 1}, // never below 1
        {255, 5, 127},                   // never above 127
        {1, 9, 1},                       // 0.74 rounds up to 1 through the clamp
        {3, 7, 2},                       // 2.28
        {50, 3, 52},                     // 52.0
        {100, 11, 100}, {100, 255, 100}, // outside 0..=10: the factor of "no section"
    };
    for (const Case& c : cases) {
        EXPECT_EQ(section_scaled_velocity(c.level, c.kind), c.velocity)
            << int(c.level) << " in kind " << int(c.kind);
    }
}

TEST(GenerateNotes, GrooveRolesMergeTheTwoMiddleKindsAndSendUnknownKindsToNoSection) {
    // Kinds 2 and 3 share role 2, so from kind 3 on the role is the kind less one, up to kind 10
    // with role 9. Unknown kinds also get 9.
    const std::uint8_t roles[] = {0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9};
    for (std::uint8_t kind = 0; kind < 11; ++kind)
        EXPECT_EQ(groove_role_of_section_kind(kind), roles[kind]) << int(kind);
    EXPECT_EQ(groove_role_of_section_kind(11), 9);
    EXPECT_EQ(groove_role_of_section_kind(255), 9);
}

TEST(GenerateNotes, LevelBytes) {
    struct Case {
        float level;
        std::uint8_t byte;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The level is multiplied by 127 and rounded, so 0.25 gives 31.75 and then 32. Finite values
    // outside 0..=1 are clamped, but positive infinity gives 0 and not 127, so the finite test has
    // to come before the clamp.
    const Case cases[] = {
        {0.0f, 0},   {1.0f, 127}, {0.5f, 64}, // 63.5 rounds half away from zero
        {0.25f, 32}, {-0.5f, 0},  {2.0f, 127}, {nan, 0}, {inf, 0}, {-inf, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(level_byte(c.level), c.byte) << c.level;
}

// At 120 BPM and 960 ticks per quarter, 1920 ticks last one second, so the expected spans can be
// worked out by eye.
sequencer::Song grid_song() {
    sequencer::Song song;
    song.tempo_bpm = 120.0f;
    song.ticks_per_quarter = 960;
    song.length_ticks = 7680;
    // The two tick values of a section are its start and its end, and the end is exclusive: G
    // starts at 1920, where a ends, and goes to b. E7 at 4000 is past the last end and fits
    // nowhere.
    song.sections = {
        {"a", "A", 0, 1920, 1.0f, 0},
        {"b", "B", 1920, 3840, 1.0f, 1},
        {"c", "C", 1920, 3840, 1.0f, 2}, // overlaps b: its chords already went to b
    };
    auto chord = [](std::string label, base::Tick start) {
        sequencer::ChordEvent c;
        c.id = label;
        c.label = std::move(label);
        c.start_tick = start;
        c.length_ticks = 960;
        return c;
    };
    song.chords = {chord("Am7", 0), chord("D7", 960), chord("G", 1920), chord("E7", 4000)};
    return song;
}

TEST(GenerateNotes, MeasureGridPlacesEachChordInItsFirstSection) {
    const sequencer::Song song = grid_song();
    // The request is out of order and repeats index 3. The result still lists the sections in song
    // order, and c, which receives no chord, has no entry.
    const std::size_t request[] = {2, 0, 3, 3, 1};
    const auto grid = measure_grid(song, song.tempo_bpm, request);
    ASSERT_TRUE(grid.has_value());
    ASSERT_EQ(grid->sections.size(), 2u);
    EXPECT_EQ(grid->sections[0].section_index, 0u);
    ASSERT_EQ(grid->sections[0].spans.size(), 2u);
    EXPECT_EQ(grid->sections[0].spans[0], (ChordSpan{"Am7", 0.0f, 0.5f}));
    EXPECT_EQ(grid->sections[0].spans[1], (ChordSpan{"D7", 0.5f, 1.0f}));
    EXPECT_EQ(grid->sections[1].section_index, 1u);
    EXPECT_EQ(grid->sections[1].spans, (std::vector<ChordSpan>{{"G", 1.0f, 1.5f}}));
    // An unplaced chord listed twice is listed twice.
    EXPECT_EQ(grid->unplaced,
              (std::vector<ChordSpan>{{"E7", 4000.0f / 1920.0f, 4960.0f / 1920.0f},
                                      {"E7", 4000.0f / 1920.0f, 4960.0f / 1920.0f}}));

    // Index 0 is valid and index 4 is one past the last chord; the single bad index refuses the
    // whole request instead of being skipped.
    const std::size_t past_end[] = {0, 4};
    EXPECT_EQ(measure_grid(song, song.tempo_bpm, past_end), std::nullopt);
    EXPECT_EQ(chord_span_of(song, song.tempo_bpm, 4), std::nullopt);
}

TEST(GenerateNotes, ChordSpanEndSaturates) {
    sequencer::Song song = grid_song();
    song.chords[0].start_tick = 960;
    // Start plus length would pass the largest tick. The end must stop at tick_max, since a
    // wrapped sum would put it before the start.
    song.chords[0].length_ticks = base::tick_max;
    const auto span = chord_span_of(song, song.tempo_bpm, 0);
    ASSERT_TRUE(span.has_value());
    // The expected value is worked out in double and narrowed once at the end; doing the steps in
    // float could round differently and break the exact comparison.
    EXPECT_EQ(span->end_seconds,
              static_cast<float>(static_cast<double>(base::tick_max) / 960.0 * 60.0 / 120.0));
}

TEST(GenerateNotes, SecondsToSongTicks) {
    sequencer::Song song = grid_song();
    song.tempo_bpm = 60.0f;
    // At 60 BPM a quarter lasts one second, so one second is 24 ticks and 0.0625 seconds is 1.5
    // ticks.
    song.ticks_per_quarter = 24;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float seconds;
        base::Tick tick;
    };
    // Infinity gives 0, while a large finite time is cut to the song's length, so non-finite input
    // is sorted out before the clamp.
    const Case cases[] = {
        {1.0f, 24}, {0.0625f, 2}, // 1.5 ticks round half away from zero
        {0.0f, 0},  {-1.0f, 0},     {nan, 0},
        {inf, 0},   {1.0e6f, 7680}, // clamped to the song's length
    };
    for (const Case& c : cases)
        EXPECT_EQ(seconds_to_song_ticks(song, song.tempo_bpm, c.seconds), c.tick) << c.seconds;
}

} // namespace
} // namespace arranger
