/*
 * Pins down the bass admission rules with tables of small cases: how notes group by playing
 * technique, which realised lines still follow the written contour, how milliseconds become ticks,
 * and what is said about a change of technique. Small builders make notes and sources with
 * workable defaults, so that a case spells out just what it varies. Group and change lists are
 * flattened to short strings, which keeps the tables readable and the failures easy to compare.
 * Indices in those strings refer to positions in the note list passed to the function under test.
 * Most tests also check the exact error text for input that breaks a precondition.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "arranger/band/section_arrangement/admission_model.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

// The defaults give a sounding note: velocity 90, 240 ticks long, finger articulation. The pitch
// has no default because an empty one has a meaning of its own, an unpitched note.
BassNote bass(std::optional<std::uint8_t> pitch, base::Tick tick = 0,
              BassStepKind role = BassStepKind::Root,
              BassArticulation articulation = BassArticulation::Finger,
              std::uint8_t velocity = 90) {
    BassNote note;
    note.tick = tick;
    note.duration = 240;
    note.pitch = pitch;
    note.velocity = velocity;
    note.articulation = articulation;
    note.step_kind = role;
    return note;
}

// Leaves the written and realised notes empty; the contour test fills them in itself. The sampled
// flag matters for grouping, where it lets a note's articulation count.
SourceBass source_of(BassInstrumentFamily family, bool sampled = false) {
    SourceBass source;
    source.family = family;
    source.sampled_performance = sampled;
    return source;
}

// "Finger:0,2|Acoustic:1"
std::string describe(const std::vector<TechniqueGroup>& groups) {
    std::string out;
    for (const auto& group : groups) {
        if (!out.empty())
            out += "|";
        out += std::string(debug_name(group.technique)) + ":";
        // The comma goes before each member except the first, so members 0 and 2 print as "0,2".
        for (std::size_t i = 0; i < group.members.size(); ++i)
            out += (i ? "," : "") + std::to_string(group.members[i]);
    }
    return out;
}

// Writes each change as from>to with a space between changes, such as "0>1 1>2"; no changes gives
// an empty string.
std::string describe(const std::vector<TechniqueChange>& changes) {
    std::string out;
    for (const auto& change : changes)
        out += (out.empty() ? "" : " ") + std::to_string(change.from) + ">" +
               std::to_string(change.to);
    return out;
}

// Technique normally comes from the source's family, and the articulation of the note decides for
// a sampled source. Notes that do not sound, and synth notes, join no group and do not break the
// run around them.
TEST(BassAdmissionModel, GroupsByTechnique) {
    const SourceBassMap sources = {
        {"a", source_of(BassInstrumentFamily::Acoustic)},
        {"f", source_of(BassInstrumentFamily::Finger)},
        {"p", source_of(BassInstrumentFamily::Pick)},
        {"s", source_of(BassInstrumentFamily::Synth)},
        {"sf", source_of(BassInstrumentFamily::Finger, true)},
    };
    // The key selects a source from the map above, so one case can mix several instruments.
    struct Played {
        const char* key;
        BassNote note;
    };
    const auto pick = BassArticulation::Pick;
    const auto finger = BassArticulation::Finger;
    struct Case {
        const char* name;
        std::vector<Played> notes;
        const char* groups;
        const char* changes;
    };
    // In the first case the acoustic note gets its own group, yet finger notes 0 and 2 stay
    // together and no change is reported. In the second, finger gives way to pick across the
    // acoustic note, so the change is 0>2 and skips index 1. In the sampled case each switch of
    // articulation starts a new group, which is why Finger appears twice.
    const Case cases[] = {
        {"acoustic between finger runs",
         {{"f", bass(40)}, {"a", bass(41)}, {"f", bass(42)}},
         "Finger:0,2|Acoustic:1",
         ""},
        {"finger, acoustic, pick",
         {{"f", bass(40)}, {"a", bass(41)}, {"p", bass(42)}},
         "Finger:0|Acoustic:1|Pick:2",
         "0>2"},
        {"unpitched, silent and synth notes belong nowhere",
         {{"p", bass(40)},
          {"f", bass(std::nullopt)},
          {"f", bass(41, 0, BassStepKind::Root, finger, 0)},
          {"s", bass(42)},
          {"p", bass(43)}},
         "Pick:0,4",
         ""},
        {"sampled finger source alternating articulations",
         {{"sf", bass(40, 0, BassStepKind::Root, finger)},
          {"sf", bass(41, 0, BassStepKind::Root, pick)},
          {"sf", bass(42, 0, BassStepKind::Root, finger)}},
         "Finger:0|Pick:1|Finger:2",
         "0>1 1>2"},
        {"a plain finger source ignores pick articulation",
         {{"f", bass(40, 0, BassStepKind::Root, pick)}, {"f", bass(41)}},
         "Finger:0,1",
         ""},
    };
    for (const Case& c : cases) {
        std::vector<OccurrenceNote> notes;
        for (const auto& played : c.notes)
            notes.push_back({played.key, 0, played.note});
        // The grouping is taken as a whole, since groups and changes must agree about the same
        // note indices.
        auto grouping = group_notes_by_technique(notes, sources);
        ASSERT_TRUE(grouping.has_value()) << c.name;
        EXPECT_EQ(describe(grouping->groups), c.groups) << c.name;
        EXPECT_EQ(describe(grouping->changes), c.changes) << c.name;
    }
    // The key "x" is not in the source map; that has to come back as an error, not as a note left
    // out of the groups.
    EXPECT_EQ(testing::error_text(group_notes_by_technique({{"x", 0, bass(40)}}, sources)),
              "invalid generation options: internal: occurrence note of a missing source");
}

// Compares the interval between two written notes with the interval between their realisations.
// The role of the notes sets how much the interval may differ, so each case names both roles.
TEST(BassAdmissionModel, SourceContour) {
    struct Case {
        const char* name;
        BassStepKind first_role;
        BassStepKind second_role;
        std::uint8_t written[2];
        // An empty entry means the realisation left that note out.
        std::optional<std::uint8_t> realised[2];
        bool admitted;
    };
    const auto root = BassStepKind::Root;
    const auto octave = BassStepKind::Octave;
    const auto approach = BassStepKind::Approach;
    const auto passing = BassStepKind::PassingTone;
    // Moving both notes equally keeps the interval: 40 to 52 realised as 52 to 64 is still +12 and
    // passes, while 40 to 28 is -12 and fails. An approach written as 39 to 40 may resolve by 2
    // semitones but not by 3. In the last two rows fewer than two pitches are kept, so there is no
    // interval to judge and the line is admitted.
    const Case cases[] = {
        {"octave flattened to a unison", root, octave, {40, 52}, {40, 40}, false},
        {"octave leap turned downwards", root, octave, {40, 52}, {40, 28}, false},
        {"octave shifted as a whole", root, octave, {40, 52}, {52, 64}, true},
        {"approach resolving by three semitones", approach, root, {39, 40}, {39, 42}, false},
        {"approach resolving by two", approach, root, {39, 40}, {39, 41}, true},
        {"passing fourth realised as a ninth", passing, root, {40, 45}, {40, 54}, false},
        {"passing octave realised as a tenth", passing, root, {40, 52}, {40, 56}, true},
        {"every realisation omitted", octave, octave, {40, 52}, {std::nullopt, std::nullopt}, true},
        {"one kept member", approach, root, {39, 40}, {39, std::nullopt}, true},
    };
    for (const Case& c : cases) {
        SourceBass source = source_of(BassInstrumentFamily::Finger);
        // The two notes are 480 ticks apart and each lasts 240, so they do not overlap.
        source.notes = {bass(c.written[0], 0, c.first_role),
                        bass(c.written[1], 480, c.second_role)};
        // One entry is added for each written note, even an omitted one, so both lists keep the
        // same indices. Realised notes carry the default Root role, so the role under test is
        // found on the written notes alone.
        for (const auto& pitch : c.realised)
            source.realized.push_back(pitch ? std::optional(bass(pitch, 0)) : std::nullopt);
        const SourceBassMap sources = {{"s", source}};
        // The second field is the note's index within its source, which is how an occurrence finds
        // its realisation.
        const std::vector<OccurrenceNote> notes = {{"s", 0, source.notes[0]},
                                                   {"s", 1, source.notes[1]}};
        const std::vector<TechniqueGroup> runs = {{{0, 1}, BassInstrumentFamily::Finger}};
        auto admitted = admit_source_contour(sources, notes, runs);
        ASSERT_TRUE(admitted.has_value()) << c.name;
        EXPECT_EQ(*admitted, c.admitted) << c.name;
    }
    // Member 0 is already out of range when the note list is empty, so the index has to be checked
    // before it is used.
    EXPECT_EQ(
        testing::error_text(admit_source_contour({}, {}, {{{0}, BassInstrumentFamily::Finger}})),
        "invalid generation options: internal: run member outside the notes");
}

// At 120 BPM a quarter lasts 500 ms and holds 960 ticks, so one millisecond is 1.92 ticks.
// Fractions round up: 72 ms is 138.24 ticks and gives 139, and 54 ms is 103.68 and gives 104.
// Zero, negative and NaN times give 0, and a time too large for the result type gives its maximum.
TEST(BassAdmissionModel, MillisecondsToTicks) {
    const sequencer::Song song = testing::default_song(120.0f);
    // The tick values below hold only for this tempo and resolution, so both are asserted first.
    ASSERT_EQ(song.tempo_bpm, 120.0f);
    ASSERT_EQ(song.ticks_per_quarter, 960);
    EXPECT_EQ(ms_to_ticks(4 * 18.0, song, song.tempo_bpm), 139u);       // hand position 1 to 5
    EXPECT_EQ(ms_to_ticks(3 * 8.0 + 30.0, song, song.tempo_bpm), 104u); // across three strings
    EXPECT_EQ(ms_to_ticks(0.0, song, song.tempo_bpm), 0u);
    EXPECT_EQ(ms_to_ticks(-5.0, song, song.tempo_bpm), 0u);
    EXPECT_EQ(ms_to_ticks(std::nan(""), song, song.tempo_bpm), 0u);
    EXPECT_EQ(ms_to_ticks(1e30, song, song.tempo_bpm), std::numeric_limits<std::uint64_t>::max());
}

// Attack spacing and the fretting move are judged separately, so a line can accept one and leave
// the other unverified. Without both positions neither can be judged.
TEST(BassAdmissionModel, ExplainsTechniqueChanges) {
    const sequencer::Song song = testing::default_song(120.0f);
    const auto at = [](std::uint8_t string, std::uint8_t fret, std::uint8_t hand) {
        FretCandidate candidate;
        // Fret 0 is the open string, which no finger holds down.
        candidate.fretted = fret != 0;
        candidate.string = string;
        candidate.fret = fret;
        candidate.hand_position = hand;
        return candidate;
    };
    struct Case {
        const char* name;
        base::Tick from_duration;
        base::Tick to_tick;
        std::optional<FretCandidate> from;
        std::optional<FretCandidate> to;
        const char* attack;
        const char* fretting;
    };
    const char* attack_fits = "attack spacing fits the base policy";
    const char* attack_unknown = "attack spacing remains unverified";
    const char* fret_fits = "the selected fretting transition fits";
    const char* fret_unknown = "the fretting transition remains unverified";
    // The first note starts at tick 0. Moving the hand from position 1 to 5 needs 139 ticks: a
    // note released at 960 leaves exactly that before 1099, and one tick too few before 1098. An
    // open string needs no release, so its 139 ticks count from the attack. Crossing three strings
    // needs 104 ticks between attacks, so 103 is too close. A note ringing up to the next attack
    // leaves no time, which fits only if the hand stays put.
    const Case cases[] = {
        {"139 ticks after release", 960, 1099, at(1, 5, 1), at(4, 5, 5), attack_fits, fret_fits},
        {"138 ticks after release", 960, 1098, at(1, 5, 1), at(4, 5, 5), attack_fits, fret_unknown},
        {"rings to the next attack, same hand", 200, 200, at(1, 5, 3), at(2, 5, 3), attack_fits,
         fret_fits},
        {"rings to the next attack, hand moves", 200, 200, at(1, 5, 3), at(2, 5, 4), attack_fits,
         fret_unknown},
        {"open string frees the hand at once", 960, 139, at(1, 0, 1), at(1, 5, 5), attack_fits,
         fret_fits},
        {"attacks too close across three strings", 10, 103, at(1, 0, 1), at(4, 0, 1),
         attack_unknown, fret_fits},
        {"no positions", 960, 1099, std::nullopt, std::nullopt, attack_unknown, fret_unknown},
        {"one position missing", 960, 1099, at(1, 5, 1), std::nullopt, attack_unknown,
         fret_unknown},
        {"the first position missing", 960, 1099, std::nullopt, at(4, 5, 5), attack_unknown,
         fret_unknown},
    };
    for (const Case& c : cases) {
        BassNote from = bass(40, 0);
        from.duration = c.from_duration;
        const std::vector<OccurrenceNote> notes = {{"verse", 3, from},
                                                   {"chorus", 0, bass(45, c.to_tick)}};
        std::map<std::size_t, FretCandidate> positions;
        // Positions are keyed by note index, and a missing one is left out of the map instead of
        // being stored as a default.
        if (c.from)
            positions[0] = *c.from;
        if (c.to)
            positions[1] = *c.to;
        auto lines = explain_bass_transition({{0, 1}}, notes, positions, song, song.tempo_bpm);
        ASSERT_TRUE(lines.has_value()) << c.name;
        ASSERT_EQ(lines->size(), 1u) << c.name;
        // The whole sentence is compared, including the source keys and the tick of the second
        // note, so a change of wording has to be made here too.
        EXPECT_EQ(lines->front(), "Electric bass technique change verse → chorus at tick " +
                                      std::to_string(c.to_tick) + ": " + c.attack + "; " +
                                      c.fretting +
                                      ". Switching between finger and pick is not yet modeled.")
            << c.name;
    }
    // Either end outside the notes is refused on its own.
    const std::vector<OccurrenceNote> two = {{"verse", 0, bass(40, 0)},
                                             {"chorus", 0, bass(45, 960)}};
    // Index 2 is one past the end of the two notes. Each change has one valid end, so checking
    // just one of them would let a row through.
    for (const TechniqueChange change : {TechniqueChange{0, 2}, TechniqueChange{2, 1}})
        EXPECT_EQ(
            testing::error_text(explain_bass_transition({change}, two, {}, song, song.tempo_bpm)),
            "invalid generation options: internal: technique change outside the notes")
            << change.from << " -> " << change.to;
}

} // namespace
} // namespace arranger
