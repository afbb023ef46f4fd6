/*
 * Checks how bass repairs are priced, recorded as comparable choices, written back and queued.
 * Each source keeps its captured notes beside a parallel list of realisations, where an empty
 * optional marks an omitted note. A snapshot flattens those realisations into one list, which
 * restoring turns back into notes and queueing uses to recognise a state it has already met.
 */
#include <gtest/gtest.h>

#include <vector>

#include "arranger/band/section_arrangement/repair_states.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

// The approach step and the accent are not part of a snapshot, so a restore has to take them from
// the captured note.
BassNote written(std::uint8_t pitch, base::Tick duration = 480, std::uint8_t velocity = 90) {
    BassNote note;
    note.tick = 960;
    note.duration = duration;
    note.pitch = pitch;
    note.velocity = velocity;
    note.step_kind = BassStepKind::Approach;
    note.accent = true;
    return note;
}

SourceBassMap one_note(const BassNote& note, std::optional<BassNote> realised) {
    SourceBass source;
    source.notes = {note};
    source.realized = {std::move(realised)};
    return {{"s", source}};
}

TEST(BassRepairStates, Cost) {
    struct Case {
        const char* name;
        BassNote note;
        std::optional<std::uint8_t> pitch; // of the realisation
        base::Tick gate;
        bool omitted;
        std::uint64_t cost;
    };
    // An omission costs 100000 plus 100 per velocity step, so 127 gives 112700. Otherwise a
    // semitone moved costs 1000 and a lost tick costs 1, capped at 999: 12 semitones and 5000
    // ticks give 12000 + 999. Extra length is free.
    const Case cases[] = {
        {"silent note omitted", written(40, 480, 0), 40, 480, true, 100000},
        {"loudest note omitted", written(40, 480, 127), 40, 480, true, 112700},
        {"down an octave, 30 shorter", written(52), 40, 450, false, 12030},
        {"down an octave, 5000 shorter", written(52, 5480), 40, 480, false, 12999},
        {"longer realisation", written(40), 40, 900, false, 0},
        {"unpitched counts as pitch 0", written(40), std::nullopt, 480, false, 40000},
    };
    for (const Case& c : cases) {
        std::optional<BassNote> realised;
        if (!c.omitted) {
            realised = c.note;
            realised->pitch = c.pitch;
            realised->duration = c.gate;
        }
        EXPECT_EQ(repair_cost(one_note(c.note, realised)), c.cost) << c.name;
    }
    SourceBassMap empty = {{"e", SourceBass{}}};
    EXPECT_EQ(repair_cost(empty), 0u);
    EXPECT_TRUE(snapshot_source_bass(empty).empty());
}

TEST(BassRepairStates, SnapshotAndRestore) {
    SourceBass a;
    a.notes = {written(40), written(43), written(45)};
    BassNote moved = a.notes[0];
    moved.pitch = 52;
    moved.duration = 400;
    BassNote unpitched = a.notes[1];
    unpitched.pitch.reset();
    a.realized = {moved, unpitched, std::nullopt};
    SourceBass b;
    b.notes = {written(33)};
    b.realized = {b.notes[0]};
    SourceBassMap sources = {{"b", b}, {"a", a}};

    const NoteChoices snapshot = snapshot_source_bass(sources);
    // Entries follow key order, a before b, although the map is built with b first. An omitted
    // note keeps its place as an empty choice.
    const NoteChoices expected = {{NoteChoice::Form::Pitched, 52, 400},
                                  {NoteChoice::Form::Unpitched, 0, 480},
                                  {},
                                  {NoteChoice::Form::Pitched, 33, 480}};
    EXPECT_EQ(snapshot, expected);

    const SourceBassMap before = sources;
    // Drops one note and brings an omitted one back, so the restore has to work in both
    // directions.
    sources.at("a").realized = {std::nullopt, a.notes[1], a.notes[2]};
    sources.at("b").realized[0]->pitch = 45;
    ASSERT_TRUE(restore_source_bass(sources, snapshot).has_value());
    EXPECT_EQ(sources, before);

    EXPECT_EQ(testing::error_text(restore_source_bass(sources, {{}, {}})),
              "invalid generation options: internal: snapshot shorter than the sources");

    NoteChoices gate = snapshot;
    gate[0].gate = 401;
    EXPECT_FALSE(same_note_choices(snapshot, gate));
    EXPECT_TRUE(same_note_choices({{}}, {{}}));
}

TEST(BassRepairStates, Frontier) {
    const BassNote note = written(52);
    BassNote down = note;
    down.pitch = 40;
    SourceBassMap sources = one_note(note, down);
    std::set<NoteChoices> visited;
    std::vector<RepairState> frontier;
    enqueue_repair_state(sources, 7, visited, frontier);
    // The same choices with another focus count as a duplicate, and the entry with focus 7 stays.
    enqueue_repair_state(sources, 8, visited, frontier);
    ASSERT_EQ(frontier.size(), 1u);
    EXPECT_EQ(frontier[0].focus, 7u);
    EXPECT_EQ(frontier[0].cost, 12000u);
    EXPECT_EQ(frontier[0].omitted, 0u);

    sources.at("s").realized[0].reset();
    // Marking the choices as visited by hand is enough to keep the state out. After the clear it
    // enters, at 100000 + 90 * 100.
    visited.insert(snapshot_source_bass(sources));
    enqueue_repair_state(sources, 9, visited, frontier);
    EXPECT_EQ(frontier.size(), 1u);
    visited.clear();
    enqueue_repair_state(sources, 9, visited, frontier);
    ASSERT_EQ(frontier.size(), 2u);
    EXPECT_EQ(frontier[1].omitted, 1u);
    EXPECT_EQ(frontier[1].cost, 109000u);
}

} // namespace
} // namespace arranger
