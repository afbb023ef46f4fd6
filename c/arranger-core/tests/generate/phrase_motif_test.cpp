#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "arranger/generate/phrase/motif.hpp"
#include "arranger/generate/phrase/selection.hpp"
#include "generate_fixtures.hpp"

namespace arranger {
namespace {

using testing::bass_note;
using testing::drum_hit;
using testing::song_in;
using testing::ticks_of;

StyleEngine with_recipe(std::optional<std::uint8_t> recipe) {
    StyleEngine e;
    e.phrase_recipe = recipe;
    return e;
}

GenerationOptions densities(std::uint8_t bass, std::uint8_t drums) {
    auto o = default_generation_options();
    o.bass_density = bass;
    o.drum_density = drums;
    return o;
}

TEST(PhraseSelection, ShiftMovesTwoSixteenthsLaterAndCaps) {
    bool seen_14 = false;
    bool seen_7 = false;
    for (std::uint64_t phrase = 0; phrase < 4000; ++phrase) {
        for (std::uint8_t form : {std::uint8_t{0}, std::uint8_t{1}}) {
            const std::uint8_t plain = pick_motif_variant(7, phrase, form, false);
            const std::uint8_t shifted = pick_motif_variant(7, phrase, form, true);
            const auto& slots = form == 0 ? early_answer_slots : late_answer_slots;
            EXPECT_NE(std::find(slots.begin(), slots.end(), plain), slots.end());
            if (shifted == plain)
                continue;
            EXPECT_EQ(shifted, std::min(plain + 2, 15));
            seen_14 = seen_14 || (plain == 14 && shifted == 15);
            seen_7 = seen_7 || (plain == 7 && shifted == 9);
        }
    }
    EXPECT_TRUE(seen_14);
    EXPECT_TRUE(seen_7);
}

TEST(PhraseMotif, NearestChordTone) {
    struct Case {
        const char* label;
        int reference;
        std::uint64_t index;
        std::optional<std::uint8_t> expected;
    };
    const Case cases[] = {
        {"C", 40, 0, 36}, {"C", 42, 0, 36}, // a tie goes to the lower pitch
        {"C", 40, 3, 36}, {"C", 40, 1, 40}, {"Am7", 50, 3, 55}, {"N.C.", 40, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearest_chord_tone(c.label, c.reference, c.index, 28, 55), c.expected)
            << c.label << " " << c.reference << " " << c.index;
    EXPECT_EQ(nearest_chord_tone("C", 40, 0, 37, 47), std::nullopt);
}

// Between chord starts the chord-tone pass moves an off-beat note to the drawn chord tone only
// when that tone lies within a fifth (7 semitones) of the note before; a farther tone, a bar
// without a chord tone or a note on the beat (outside the walking recipes) keeps its pitch.
// Over many seeds every chord tone is drawn.
TEST(PhraseMotif, OffBeatChordTonesStayWithinAFifthOfTheNoteBefore) {
    struct Case {
        const char* name;
        bool no_chord;
        std::uint8_t previous;
        base::Tick tick;
        std::set<std::pair<int, std::string_view>> outcomes; // pitch, step kind
    };
    const Case cases[] = {
        // From E1 the nearest C in range is C2, 8 semitones up: the note stays.
        {"C from E1", false, 28, 480, {{28, "PassingTone"}, {31, "PassingTone"}, {30, "Root"}}},
        // From F1 the same C2 is exactly a fifth away and is taken.
        {"C from F1",
         false,
         29,
         480,
         {{28, "PassingTone"}, {31, "PassingTone"}, {36, "PassingTone"}}},
        {"no chord", true, 29, 480, {{30, "Root"}}},
        {"on the beat", false, 29, 960, {{30, "Root"}}},
    };
    for (const Case& c : cases) {
        auto song = song_in(4, 4, {"C", "F"});
        if (c.no_chord) {
            song.chords[0].label = "N.C.";
            song.chords[0].kind = sequencer::SongChordKind::NoChord;
        }
        std::set<std::pair<int, std::string_view>> seen;
        for (std::uint64_t seed = 0; seed < 64; ++seed) {
            auto options = densities(0, 1);
            options.variation_seed = seed;
            std::vector<BassNote> notes = {bass_note(0, c.previous, "chord-1", 480),
                                           bass_note(c.tick, 30, "chord-1", 480)};
            ASSERT_TRUE(compose_bass_motif(song, with_recipe(14), options, notes));
            ASSERT_EQ(notes.size(), 2u) << c.name;
            EXPECT_EQ(notes[0].pitch, c.previous) << c.name << ": a chord start keeps its note";
            seen.emplace(*notes[1].pitch, debug_name(notes[1].step_kind));
        }
        EXPECT_EQ(seen, c.outcomes) << c.name;
    }
}

TEST(PhraseMotif, WithoutRecipeNothingChanges) {
    const auto song = song_in(4, 4, {"C", "F"});
    std::vector<BassNote> notes = {bass_note(0, 36, "chord-1"), bass_note(480, 40, "chord-1")};
    std::vector<DrumHit> hits = {drum_hit(480, KitPiece::ClosedHat)};
    const auto notes_before = notes;
    const auto hits_before = hits;
    ASSERT_TRUE(compose_bass_motif(song, with_recipe(std::nullopt), densities(2, 2), notes));
    compose_phrase_answer(song, with_recipe(std::nullopt), densities(2, 2), hits);
    EXPECT_EQ(notes, notes_before);
    EXPECT_EQ(hits, hits_before);
}

TEST(PhraseMotif, BassThinningOctavesAndApproaches) {
    // Only bar 0 holds notes and density 0 writes motif notes only in odd bars, whose chord
    // has no template: the recipe steps show alone.
    const auto song = song_in(4, 4, {"C", "F"});
    {
        std::vector<BassNote> notes = {bass_note(0, 36, "chord-1"), bass_note(480, 36, "chord-1"),
                                       bass_note(960, 36, "chord-1"),
                                       bass_note(1920, 36, "chord-1"),
                                       bass_note(2880, 36, "chord-1")};
        ASSERT_TRUE(compose_bass_motif(song, with_recipe(6), densities(0, 1), notes));
        EXPECT_EQ(ticks_of(notes), (std::vector<base::Tick>{0, 1920}));
        EXPECT_EQ(notes[0].duration, 1728u);
        EXPECT_EQ(notes[1].duration, 1728u);
    }
    {
        std::vector<BassNote> notes = {bass_note(0, 36, "chord-1"), bass_note(480, 36, "chord-1")};
        notes[1].step_kind = BassStepKind::Fifth;
        ASSERT_TRUE(compose_bass_motif(song, with_recipe(7), densities(0, 1), notes));
        EXPECT_EQ(notes[1].pitch, 48);
        EXPECT_EQ(notes[1].step_kind, BassStepKind::Octave);
    }
    struct Case {
        std::uint8_t previous;
        std::vector<std::uint8_t> allowed;
    };
    // Next root 28: only 29 and 30 lie in range; from 45 every candidate is too far.
    for (const Case& c : {Case{30, {29, 30}}, Case{45, {33}}}) {
        std::vector<BassNote> notes = {bass_note(0, c.previous, "chord-1"),
                                       bass_note(960, 33, "chord-1"),
                                       bass_note(1920, 28, "chord-1")};
        notes[1].step_kind = BassStepKind::Approach;
        ASSERT_TRUE(compose_bass_motif(song, with_recipe(14), densities(0, 1), notes));
        ASSERT_EQ(notes.size(), 3u);
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), *notes[1].pitch), c.allowed.end())
            << int(*notes[1].pitch);
    }
}

TEST(PhraseMotif, ThinningRulesOnABarOfEighths) {
    // Recipe 3 keeps every beat and the bar's last eighth (a pickup into the next bar); 6 and 9
    // keep the half notes only. Density 0 adds motif notes only in the odd bar, whose chord has
    // no template here, so the thinning shows alone.
    const auto song = song_in(4, 4, {"C", "F"});
    struct Case {
        std::uint8_t recipe;
        std::vector<base::Tick> kept;
    };
    const Case cases[] = {
        {3, {0, 960, 1920, 2880, 3360}},
        {6, {0, 1920}},
        {9, {0, 1920}},
    };
    for (const Case& c : cases) {
        std::vector<BassNote> notes;
        for (base::Tick t = 0; t < 3840; t += 480)
            notes.push_back(bass_note(t, 36, "chord-1", 480));
        ASSERT_TRUE(compose_bass_motif(song, with_recipe(c.recipe), densities(0, 1), notes));
        EXPECT_EQ(ticks_of(notes), c.kept) << "recipe " << int(c.recipe);
    }
}

TEST(PhraseMotif, MotifNotesStayOffTheBeatAndInChordTones) {
    const auto song = song_in(4, 4, {"C", "F", "G", "C"});
    std::vector<BassNote> notes;
    for (std::size_t b = 0; b < 4; ++b)
        for (base::Tick beat = 0; beat < 4; ++beat)
            notes.push_back(
                bass_note(b * 3840 + beat * 960, 36, "chord-" + std::to_string(b + 1), 960));
    ASSERT_TRUE(compose_bass_motif(song, with_recipe(14), densities(2, 1), notes));
    std::vector<std::size_t> per_bar(4, 0);
    for (const BassNote& n : notes) {
        if (n.tick % 960 == 0)
            continue;
        ++per_bar[n.tick / 3840];
        EXPECT_EQ(n.step_kind, BassStepKind::PassingTone);
        EXPECT_EQ(n.velocity, 82);
        EXPECT_GE(*n.pitch, 28);
        EXPECT_LE(*n.pitch, 55);
    }
    // Two per bar at density 2; in the second half of the phrase a shifted slot may land on a
    // quarter (dropped) or on the late slot (replaced).
    EXPECT_EQ(per_bar[0], 2u);
    EXPECT_EQ(per_bar[1], 2u);
    EXPECT_GE(per_bar[2] + per_bar[3], 2u);
    EXPECT_TRUE(
        std::is_sorted(notes.begin(), notes.end(),
                       [](const BassNote& a, const BassNote& b) { return a.tick < b.tick; }));
}

TEST(PhraseAnswer, ThinningAndRecolouring) {
    const auto song = song_in(4, 4, {"C", "C", "C", "C"});
    using Played = std::pair<base::Tick, KitPiece>;
    struct Case {
        std::uint8_t recipe;
        std::vector<DrumHit> in;
        std::vector<Played> out;
    };
    const Case cases[] = {
        {9,
         {drum_hit(0, KitPiece::ClosedHat), drum_hit(480, KitPiece::ClosedHat),
          drum_hit(480, KitPiece::OpenHat)},
         {{0, KitPiece::ClosedHat}, {480, KitPiece::OpenHat}}},
        // Kicks only on the bar and its half; hats only on eighths.
        {6,
         {drum_hit(0, KitPiece::Kick), drum_hit(480, KitPiece::Kick),
          drum_hit(1920, KitPiece::Kick), drum_hit(240, KitPiece::ClosedHat),
          drum_hit(480, KitPiece::ClosedHat), drum_hit(720, KitPiece::OpenHat)},
         {{0, KitPiece::Kick}, {1920, KitPiece::Kick}, {480, KitPiece::ClosedHat}}},
        {7,
         {drum_hit(0, KitPiece::OpenHat), drum_hit(480, KitPiece::ClosedHat)},
         {{0, KitPiece::ClosedHat}, {480, KitPiece::OpenHat}}},
        {3,
         {drum_hit(0, KitPiece::ClosedHat), drum_hit(2 * 3840, KitPiece::OpenHat)},
         {{0, KitPiece::ClosedHat}, {2 * 3840, KitPiece::Ride}}},
        {12,
         {drum_hit(480, KitPiece::Ride), drum_hit(3 * 3840 + 480, KitPiece::Ride),
          drum_hit(960, KitPiece::Ride)},
         {{3 * 3840 + 480, KitPiece::Ride}, {960, KitPiece::Ride}}},
    };
    for (const Case& c : cases) {
        auto hits = c.in;
        compose_phrase_answer(song, with_recipe(c.recipe), densities(1, 0), hits);
        // The answers it adds come after the hits it kept.
        std::vector<Played> kept;
        for (std::size_t i = 0; i < c.out.size() && i < hits.size(); ++i)
            kept.emplace_back(hits[i].tick, hits[i].kit_piece);
        EXPECT_EQ(kept, c.out) << int(c.recipe);
        for (std::size_t i = c.out.size(); i < hits.size(); ++i)
            EXPECT_FALSE(hits[i].kit_piece == KitPiece::ClosedHat ||
                         hits[i].kit_piece == KitPiece::OpenHat ||
                         hits[i].kit_piece == KitPiece::Ride)
                << int(c.recipe) << " at " << hits[i].tick;
    }
    auto snares = std::vector<DrumHit>{drum_hit(960, KitPiece::Snare)};
    compose_phrase_answer(song, with_recipe(13), densities(1, 0), snares);
    EXPECT_EQ(snares[0].variant, 3);
}

TEST(PhraseAnswer, AnswersByDensity) {
    const auto song = song_in(4, 4, {"C", "F", "G", "C"});
    for (std::uint8_t density : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
        std::vector<DrumHit> hits;
        for (base::Tick t = 0; t < song.length_ticks; t += 960)
            hits.push_back(drum_hit(t, KitPiece::Snare, 100));
        const std::size_t before = hits.size();
        compose_phrase_answer(song, with_recipe(14), densities(1, density), hits);
        std::vector<std::size_t> per_bar(4, 0);
        for (std::size_t i = before; i < hits.size(); ++i) {
            const DrumHit& h = hits[i];
            EXPECT_NE(h.tick % 960, 0u);
            EXPECT_EQ(h.kit_piece, KitPiece::Snare);
            EXPECT_EQ(h.length, 120u);
            ++per_bar[h.tick / 3840];
        }
        if (density == 0) {
            // Odd bars only; bar 3 may shift its answer onto a quarter, which drops it.
            EXPECT_EQ(per_bar[0] + per_bar[2], 0u);
            EXPECT_EQ(per_bar[1], 1u);
            EXPECT_LE(per_bar[3], 1u);
        } else
            for (std::size_t n : per_bar)
                EXPECT_LE(n, density == 1 ? 2u : 3u);
        // The answers take 60 % (40 % for the third) of the bar's loudest snare.
        for (std::size_t i = before; i < hits.size(); ++i)
            EXPECT_TRUE(hits[i].velocity == 60 || hits[i].velocity == 40);
    }
}

} // namespace
} // namespace arranger
