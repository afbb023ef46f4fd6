/*
 * Runs project_source_bass over small hand-built bass lines and checks both its answer and what it
 * leaves in the sources. A Performance supplies the linked inputs: source notes with their
 * realised copies, the occurrences that play them, and the run that joins those occurrences. A
 * BassProjectionStep then asks for new gates or pitches, or for notes to be omitted. The call
 * edits the source map in place and returns whether it changed something, so a reused Performance
 * carries over the state left by the call before.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "arranger/band/section_arrangement/bass_projection.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

BassNote note_at(base::Tick tick, std::uint8_t pitch, BassStepKind role = BassStepKind::Root,
                 base::Tick duration = 480) {
    BassNote note;
    note.tick = tick;
    note.duration = duration;
    note.pitch = pitch;
    note.velocity = 90;
    note.step_kind = role;
    return note;
}

// An editable source "s" realised as written and played once as one run.
struct Performance {
    SourceBassMap sources;
    std::vector<OccurrenceNote> notes;
    std::vector<TechniqueGroup> runs;

    explicit Performance(const std::vector<BassNote>& line) {
        SourceBass source;
        source.editable = true;
        source.notes = line;
        TechniqueGroup run;
        // The same index i names the written note, its realised slot and its occurrence, so the
        // key {"s", i} leads to all three. Run members index notes, not source.notes; the two
        // coincide here because each source note is played once.
        for (std::size_t i = 0; i < line.size(); ++i) {
            source.realized.emplace_back(line[i]);
            notes.push_back({"s", i, line[i]});
            run.members.push_back(i);
        }
        sources.emplace("s", std::move(source));
        runs.push_back(std::move(run));
    }
};

// A gate may fall short of the written duration by the slack and no more: 480 - 419 = 61 is
// accepted, 480 - 418 = 62 is refused. A longer gate such as 900 is accepted. The 3-tick note may
// lose one tick but not two, so the 61 ticks are not the sole bound on a very short note.
TEST(BassProjection, GateBudget) {
    const sequencer::Song song = testing::default_song(120.0f); // slack 61 ticks
    struct Case {
        base::Tick written;
        std::uint64_t gate;
        bool accepted;
    };
    const Case cases[] = {
        {480, 419, true}, {480, 418, false}, {480, 480, true},
        {480, 900, true}, {3, 2, true},      {3, 1, false},
    };
    for (const Case& c : cases) {
        Performance performance({note_at(0, 40, BassStepKind::Root, c.written)});
        // One source note receives two projections, 5 ticks apart, but has a single realised
        // duration. The shorter one is expected: for gate 419 the pair is 424 and 419, and 419 is
        // stored. The step keeps a pointer to this map, so the map has to stay alive through the
        // call.
        const OccurrenceProjections projections = {
            {{"s", 0}, {{0, c.gate + 5, 40}, {0, c.gate, 40}}}};
        BassProjectionStep step;
        step.projections = &projections;
        auto result = project_source_bass(song, song.tempo_bpm, performance.sources,
                                          performance.notes, performance.runs, step);
        const std::string name = std::to_string(c.written) + "/" + std::to_string(c.gate);
        if (c.accepted) {
            ASSERT_TRUE(result.has_value()) << name;
            EXPECT_EQ(*result, c.gate != c.written) << name;
            EXPECT_EQ(performance.sources.at("s").realized[0]->duration, c.gate) << name;
        } else {
            EXPECT_EQ(testing::error_text(result),
                      "invalid generation options: source s note 0 would exceed its original "
                      "active-clock gate budget")
                << name;
        }
    }
}

TEST(BassProjection, RegisterMovesAndLockedSources) {
    const sequencer::Song song = testing::default_song(120.0f);
    const OccurrenceProjections projections = {{{"s", 0}, {{0, 480, 52}}}};
    BassProjectionStep step;
    step.projections = &projections;

    Performance moved({note_at(0, 40)});
    auto result =
        project_source_bass(song, song.tempo_bpm, moved.sources, moved.notes, moved.runs, step);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
    EXPECT_EQ(moved.sources.at("s").realized[0]->pitch, 52);

    Performance locked({note_at(0, 40, BassStepKind::Root, 480)});
    locked.sources.at("s").editable = false;
    // The realised length differs from both the written and the projected 480, so a wrong write
    // from either would show in the check for 300.
    locked.sources.at("s").realized[0]->duration = 300;
    result =
        project_source_bass(song, song.tempo_bpm, locked.sources, locked.notes, locked.runs, step);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_EQ(locked.sources.at("s").realized[0]->pitch, 40);
    EXPECT_EQ(locked.sources.at("s").realized[0]->duration, 300u);

    // Nothing to change: no witness is claimed and the contour is not consulted.
    Performance still({note_at(0, 40), note_at(480, 43)});
    result = project_source_bass(song, song.tempo_bpm, still.sources, still.notes, still.runs, {});
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);

    // Without omissions the clock is never built.
    sequencer::Song broken = song;
    // A 0/0 signature cannot give a clock, so success here shows that none was needed. The end of
    // the omission test uses the same signature with a note to drop, and there the call fails.
    broken.time_signature = {0, 0};
    result =
        project_source_bass(broken, broken.tempo_bpm, still.sources, still.notes, still.runs, {});
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
}

// Only sounding notes take part in a register move: the quietest audible note moves with its
// projection, a silent one (velocity 0) is no node of the move and keeps its written pitch.
TEST(BassProjection, OnlySoundingNotesMoveRegister) {
    const sequencer::Song song = testing::default_song(120.0f);
    const OccurrenceProjections projections = {{{"s", 0}, {{0, 480, 52}}}};
    BassProjectionStep step;
    step.projections = &projections;
    struct Case {
        std::uint8_t velocity;
        bool moved;
    };
    for (const Case c : {Case{1, true}, Case{127, true}, Case{0, false}}) {
        BassNote written = note_at(0, 40);
        written.velocity = c.velocity;
        Performance performance({written});
        auto result = project_source_bass(song, song.tempo_bpm, performance.sources,
                                          performance.notes, performance.runs, step);
        ASSERT_TRUE(result.has_value()) << int{c.velocity};
        EXPECT_EQ(*result, c.moved) << int{c.velocity};
        EXPECT_EQ(performance.sources.at("s").realized[0]->pitch, c.moved ? 52 : 40)
            << int{c.velocity};
    }
}

// The accepted rows drop an unaccented passing or approach tone of an editable source, off the
// beat. A refusal is an error and leaves the realised note in place, unlike a projection on a
// locked source, which is passed over with a successful false.
TEST(BassProjection, Omissions) {
    sequencer::Song song = testing::default_song(120.0f);
    // At 480 ticks per quarter a 6/8 bar is 6 x 240 = 1440 ticks, so the song has four bars. The
    // beats are dotted quarters, 720 ticks apart: 720 is a beat, while 840 lies 120 ticks after
    // one.
    song.time_signature = {6, 8};
    song.ticks_per_quarter = 480;
    song.length_ticks = 5760;
    song.chords.clear();
    song.sections = {{"a", "A", 0, 5760}};
    const std::string required =
        "invalid generation options: canonical repair attempted to omit a required or metrical "
        "bass attack";
    struct Case {
        const char* name;
        BassStepKind role;
        base::Tick tick;
        bool accent;
        bool editable;
        std::string error;
        base::Tick last = 1440; // the run's last note
    };
    const auto passing = BassStepKind::PassingTone;
    // Each row changes one thing from the first, accepted row, so the outcome can be put down to
    // that change. The last two rows move only the run's final note: 5760, the song's end, is
    // still on the clock, but 5761 is not, and that fails the omission of a different note.
    const Case cases[] = {
        {"off-beat passing tone", passing, 840, false, true, ""},
        {"off-beat approach", BassStepKind::Approach, 840, false, true, ""},
        {"passing tone on a beat", passing, 720, false, true, required},
        {"root", BassStepKind::Root, 840, false, true, required},
        {"fifth", BassStepKind::Fifth, 840, false, true, required},
        {"octave", BassStepKind::Octave, 840, false, true, required},
        {"third", BassStepKind::Third, 840, false, true, required},
        {"sustain", BassStepKind::Sustain, 840, false, true, required},
        {"accented passing tone", passing, 840, true, true, required},
        {"locked source", passing, 840, false, false, required},
        // Omissions are judged on the song's clock, which a note past the song's end is not on.
        {"beside a note at the song's end", passing, 840, false, true, "", 5760},
        {"beside a note past the song's end", passing, 840, false, true,
         "invalid generation options: range 5761..5761 is outside timeline 0..5760", 5761},
    };
    for (const Case& c : cases) {
        BassNote ornament = note_at(c.tick, 42, c.role, 120);
        ornament.accent = c.accent;
        Performance performance({note_at(0, 40), ornament, note_at(c.last, 43)});
        performance.sources.at("s").editable = c.editable;
        BassProjectionStep step;
        step.omitted = {{"s", 1}};
        auto result = project_source_bass(song, song.tempo_bpm, performance.sources,
                                          performance.notes, performance.runs, step);
        if (c.error.empty()) {
            ASSERT_TRUE(result.has_value()) << c.name << " " << result.error().message();
            EXPECT_TRUE(*result) << c.name;
            EXPECT_FALSE(performance.sources.at("s").realized[1].has_value()) << c.name;
        } else {
            EXPECT_EQ(testing::error_text(result), c.error) << c.name;
            EXPECT_TRUE(performance.sources.at("s").realized[1].has_value()) << c.name;
        }
    }

    // One occurrence on a beat makes the note metrical.
    Performance twice({note_at(0, 40), note_at(840, 42, passing, 120)});
    // The second occurrence shares the key {"s", 1} but sounds at 1440 + 720 = 2160, a beat of the
    // second bar. Omitting the source note would silence both places, so the one on the beat
    // protects the one at 840.
    twice.notes.push_back({"s", 1, note_at(1440 + 720, 42, passing, 120)});
    twice.runs[0].members.push_back(2);
    BassProjectionStep step;
    step.omitted = {{"s", 1}};
    EXPECT_EQ(testing::error_text(project_source_bass(song, song.tempo_bpm, twice.sources,
                                                      twice.notes, twice.runs, step)),
              required);

    // A realisation that is no longer an ornament cannot be dropped.
    Performance changed({note_at(0, 40), note_at(840, 42, passing, 120)});
    // The written note is still a passing tone; only its realised copy is now a root. The error
    // text differs from the one for metrical notes, which tells the two checks apart.
    changed.sources.at("s").realized[1]->step_kind = BassStepKind::Root;
    EXPECT_EQ(testing::error_text(project_source_bass(song, song.tempo_bpm, changed.sources,
                                                      changed.notes, changed.runs, step)),
              "invalid generation options: canonical repair attempted to omit a required note");

    // Omissions that name no note of the sources, or a note with nothing realised, are refused
    // before anything is dropped.
    const std::string inside = "invalid generation options: internal: ";
    struct Broken {
        const char* name;
        NoteKey omitted;
        std::function<void(SourceBassMap&)> edit;
        std::string error;
    };
    // Each row breaks one link between the key and a realised note: the source id, the note index
    // (2 in a line of two notes), the slot in the realised list, or the value in that slot. The
    // resize and the reset leave the written notes alone, so those rows get past the check on the
    // source and fail with other messages.
    const Broken refusals[] = {
        {"unknown source", {"t", 1}, [](SourceBassMap&) {}, inside + "ornament outside its source"},
        {"note past the source",
         {"s", 2},
         [](SourceBassMap&) {},
         inside + "ornament outside its source"},
        {"no realisation slot",
         {"s", 1},
         [](SourceBassMap& sources) { sources.at("s").realized.resize(1); },
         inside + "projected note outside its source"},
        {"already silent",
         {"s", 1},
         [](SourceBassMap& sources) { sources.at("s").realized[1].reset(); },
         inside + "omitted note without a realisation"},
    };
    for (const Broken& b : refusals) {
        Performance line({note_at(0, 40), note_at(840, 42, passing, 120)});
        b.edit(line.sources);
        BassProjectionStep omit;
        omit.omitted = {b.omitted};
        EXPECT_EQ(testing::error_text(project_source_bass(song, song.tempo_bpm, line.sources,
                                                          line.notes, line.runs, omit)),
                  b.error)
            << b.name;
    }

    sequencer::Song broken = song;
    broken.time_signature = {0, 0};
    Performance ornament({note_at(0, 40), note_at(840, 42, passing, 120)});
    auto result = project_source_bass(broken, broken.tempo_bpm, ornament.sources, ornament.notes,
                                      ornament.runs, step);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, AccompanimentError::Kind::InvalidOptions);
}

} // namespace
} // namespace arranger
