/*
 * Checks how a song's chords become harmonic spans, one chosen guitar shape for each chord that
 * sounds. Small song builders feed two entry points: a search over a single source, and a catalog
 * search that also takes anchors and a tempo ceiling. Both return a result that is flattened to
 * text, so refusals are compared word for word. An optional tally counts voicing searches and so
 * exposes sharing and retries that the returned spans do not show. The later tests call budgets,
 * span building and pitch realization directly, without a search. No state passes between tests.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "arranger/guitar/catalog/material_search.hpp"
#include "guitar_fixtures.hpp"

namespace arranger {
namespace {

using namespace guitar_fixtures;

// Lays chords end to end, 3840 ticks apart, alternating E and A. Three chords start at 0, 3840 and
// 7680 and give a length of 11520. Ids count from 1, matching the names that refusal messages
// quote.
sequencer::Song alternating_song(std::size_t chords) {
    sequencer::Song song = chart_song({});
    for (std::size_t i = 0; i < chords; ++i) {
        sequencer::ChordEvent chord;
        chord.id = "chord-" + std::to_string(i + 1);
        chord.start_tick = 3840 * i;
        chord.length_ticks = 3840;
        EXPECT_TRUE(sequencer::apply_chord_text(chord, i % 2 == 0 ? "E" : "A"));
        song.chords.push_back(chord);
    }
    song.length_ticks = 3840 * chords;
    // Built after the length is set, because the single section takes its end from it and so
    // covers every chord.
    song.sections = {{"section-a", "A", 0, song.length_ticks}};
    return song;
}

// Gives one anchor per concrete chord. No-chord events are skipped because they yield no span, and
// the catalog search refuses an anchor count that differs from its span count.
std::vector<GuitarTick> chord_starts(const sequencer::Song& song) {
    std::vector<GuitarTick> starts;
    for (const auto& chord : song.chords)
        if (!is_no_chord_event(chord))
            starts.push_back(chord.start_tick);
    return starts;
}

// Reduces a result to one string, so a failed comparison prints the actual refusal instead of a
// bare false.
std::string outcome(const GuitarResult<std::vector<HarmonicSpan>>& r) {
    return r ? "ok" : r.error().message();
}

TEST(MaterialSearch, SpanCapsAnchorsAndEmptySongs) {
    const GuitarOptions options;
    // The cap is inclusive: 64 spans pass, and the 65th refuses the whole song rather than being
    // cut off.
    EXPECT_EQ(outcome(search_shared_material(alternating_song(64), options, false, 24, {}, 0.0f)),
              "ok");
    EXPECT_EQ(outcome(search_shared_material(alternating_song(65), options, false, 24, {}, 0.0f)),
              "guitar bounded preparation: at most64 harmonic spans per canonical source");

    const sequencer::Song ten = alternating_song(10);
    std::vector<GuitarTick> anchors = chord_starts(ten);
    // Leaves nine anchors for ten spans. A catalog search has to refuse this instead of pairing
    // what it can.
    anchors.pop_back();
    EXPECT_EQ(outcome(search_catalog_material(ten, options, anchors, 200.0f)),
              "guitar performance: catalog anchor count differs from concrete harmonic spans");

    // A song without any concrete chord is a success with an empty list, not an error. In the
    // catalog search, zero anchors then agree with zero spans.
    const sequencer::Song silent = chart_song({"N.C.", "n.c."});
    ASSERT_TRUE(is_no_chord_event(silent.chords[0]));
    const auto none = search_shared_material(silent, options, false, 24, {}, 0.0f);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    const auto none_catalog = search_catalog_material(silent, options, {}, 200.0f);
    ASSERT_TRUE(none_catalog);
    EXPECT_TRUE(none_catalog->empty());
}

TEST(MaterialSearch, ChordRefusals) {
    // A chord the song could not resolve keeps the no-chord kind under another text.
    sequencer::Song unresolved = chart_song({"E", "A"});
    // The label and the kind now disagree. The no-chord kind alone must not let the chord pass as
    // a rest, and the good first chord does not rescue the song.
    unresolved.chords[1].label = "Hm";
    unresolved.chords[1].kind = sequencer::SongChordKind::NoChord;
    EXPECT_EQ(outcome(search_shared_material(unresolved, GuitarOptions{}, false, 24, {}, 0.0f)),
              "guitar chord chord-2 (Hm): unresolved evidence is not concrete guitar harmony");

    sequencer::Song unparsed = chart_song({"E", "A"});
    // Only the label changes; the other fields stay as resolved from E. The refusal therefore
    // shows that the search goes by the label text.
    unparsed.chords[0].label = "Q7";
    const auto bad = search_shared_material(unparsed, GuitarOptions{}, false, 24, {}, 0.0f);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(std::holds_alternative<GuitarError::Chord>(bad.error().value));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The parser's own reason after the colon is left open.
    EXPECT_EQ(bad.error().message().rfind("guitar chord chord-1 (Q7): ", 0), 0u);

    // A window of one fret cannot hold an F major chord's material.
    GuitarOptions narrow;
    // With standard tuning, fret 20 on the five lowest strings gives pitches 60, 65, 70, 75 and
    // 79. Only 60 (C) and 65 (F) belong to F major, while six strings are demanded.
    narrow.fret_min = 20;
    narrow.fret_max = 20;
    narrow.hand_span = 1;
    narrow.minimum_strings = 6;
    EXPECT_EQ(outcome(search_shared_material(chart_song({"F"}), narrow, false, 24, {}, 0.0f)),
              "guitar chord chord-1 (F): bounded shared material search found no candidate; "
              "other fingerings may exist");
}

TEST(MaterialSearch, CanonicalSpansCarryTheirChordAndChosenCandidate) {
    sequencer::Song song = chart_song({"Am7", "N.C.", "D7"});
    // The verse runs from 3840 to 11520, so the D7 at 7680 falls inside it without starting it.
    // Section lookup must work by range, not by equal starts.
    song.sections = {{"intro", "I", 0, 3840}, {"verse", "V", 3840, song.length_ticks}};
    const auto spans = search_shared_material(song, GuitarOptions{}, false, 24, {}, 0.0f);
    ASSERT_TRUE(spans) << spans.error().message();
    ASSERT_EQ(spans->size(), 2u);
    const HarmonicSpan& first = (*spans)[0];
    const HarmonicSpan& second = (*spans)[1];
    EXPECT_EQ(first.chord_id, "chord-1");
    EXPECT_EQ(first.chord_text, "Am7");
    EXPECT_EQ(first.section_id, std::optional<std::string>("intro"));
    // The N.C. in the middle leaves no span, yet later chords keep their own ids and ticks: the
    // second span is chord-3 at 7680.
    EXPECT_EQ(second.chord_id, "chord-3");
    EXPECT_EQ(second.section_id, std::optional<std::string>("verse"));
    EXPECT_EQ(second.start, 7680u);
    EXPECT_EQ(second.end, 11520u);
    for (const HarmonicSpan& span : *spans) {
        EXPECT_EQ(span.source_index, 0u);
        EXPECT_GE(span.candidate_count, 1u);
        // 24 is the candidate limit passed to the search above. The chosen index must lie below
        // the count actually kept, which may be smaller.
        EXPECT_LE(span.candidate_count, 24u);
        EXPECT_LT(span.candidate_index, span.candidate_count);
        std::size_t sounding = 0;
        for (std::size_t s = 0; s < 6; ++s) {
            // A string has a pitch exactly when it sounds. Shape and pitches are stored
            // separately, so they could otherwise drift apart.
            EXPECT_EQ(span.strings[s].sounds(), span.string_pitches[s].has_value());
            sounding += span.strings[s].sounds() ? 1 : 0;
        }
        EXPECT_GE(sounding, 3u);
    }
}

TEST(MaterialSearch, CatalogSourcesSearchEachChordTextOnce) {
    const sequencer::Song song = chart_song({"A", "D", "A", "E"});
    const std::vector<GuitarTick> anchors = chord_starts(song);
    MaterialSearchTally catalog;
    const auto shared =
        search_catalog_material(song, catalog_options(4), anchors, 200.0f, &catalog);
    ASSERT_TRUE(shared) << shared.error().message();
    // Four chords carry three distinct texts, A, D and E, so the repeated A reuses the first
    // search. The canonical search below does not share and counts four.
    EXPECT_EQ(catalog.voicing_searches, 3u);
    EXPECT_EQ((*shared)[0].candidate_count, (*shared)[2].candidate_count);

    MaterialSearchTally canonical;
    ASSERT_TRUE(search_shared_material(song, GuitarOptions{}, false, 24, {}, 0.0f, &canonical));
    EXPECT_EQ(canonical.voicing_searches, 4u);
}

TEST(MaterialSearch, NoRouteWithTwentyFourIsRetriedWithSixtyFour) {
    // Chords of 100 ticks cannot hold a 60 ms gate at 320 BPM (308 ticks): no route at all.
    const sequencer::Song song = chart_song({"A", "D", "E"}, 100.0f, 100);
    MaterialSearchTally tally;
    const auto r =
        search_catalog_material(song, catalog_options(4), chord_starts(song), 320.0f, &tally);
    EXPECT_EQ(outcome(r), "guitar physical witness at tick 0: no complete shared candidate route "
                          "fits minimum gates and real chord-change preparation at the captured "
                          "ceiling");
    // Three chords searched with the smaller limit and again with the larger one make six. The
    // refusal is reported only after the second pass.
    EXPECT_EQ(tally.voicing_searches, 6u);

    // The same chords at full length find a route at once.
    const sequencer::Song fits = chart_song({"A", "D", "E"});
    MaterialSearchTally once;
    ASSERT_TRUE(
        search_catalog_material(fits, catalog_options(4), chord_starts(fits), 320.0f, &once));
    // At 320 BPM a 3840-tick chord lasts 750 ms, ample for the gate, so the first pass succeeds
    // and the count stays at three.
    EXPECT_EQ(once.voicing_searches, 3u);
}

TEST(MaterialSearch, StyleOptionModesPreferCompactRisingShapes) {
    const sequencer::Song song = chart_song({"C", "G", "Am", "F"});
    for (const std::uint8_t mode : {std::uint8_t{6}, std::uint8_t{7}}) {
        const auto spans =
            search_catalog_material(song, catalog_options(mode), chord_starts(song), 200.0f);
        ASSERT_TRUE(spans) << spans.error().message();
        for (const HarmonicSpan& span : *spans) {
            std::optional<std::uint8_t> previous, low, high;
            std::size_t sounding = 0;
            bool gap = false, rising = true;
            for (std::size_t s = 0; s < 6; ++s) {
                const auto pitch = span.string_pitches[s];
                if (!pitch) {
                    // Muted strings below the first sounding one are no gap. Muted strings above
                    // the last one set the flag harmlessly, since no later string sounds to trip
                    // the check.
                    gap = gap || previous.has_value();
                    continue;
                }
                EXPECT_FALSE(gap) << span.chord_text;
                rising = rising && (!previous || *pitch > *previous);
                previous = pitch;
                ++sounding;
                // Open strings need no finger, so they stay out of the fret spread. For frets
                // x-3-2-0-1-0 the low is 1, the high 3 and the spread 2.
                if (span.strings[s].is_fretted()) {
                    low = std::min(low.value_or(span.strings[s].fret), span.strings[s].fret);
                    high = std::max(high.value_or(span.strings[s].fret), span.strings[s].fret);
                }
            }
            EXPECT_TRUE(rising) << span.chord_text;
            EXPECT_GE(sounding, 4u) << span.chord_text;
            // With only open strings there is no lowest fret, and reading the optionals would be
            // invalid.
            if (low) {
                EXPECT_LE(*high - *low, 3) << span.chord_text;
            }
        }
    }
}

TEST(MaterialSearch, Budgets) {
    // The catalog flag goes with the edge and path limits, the mode with the three weights. Modes
    // 6 and 7 share weights although their limits differ.
    struct Case {
        std::uint8_t mode;
        bool catalog;
        std::uint64_t edges, paths;
        std::uint16_t unmatched, span, fingers;
    };
    const Case cases[] = {
        {8, false, 2'000'000, 16'000'000, 48, 1, 1}, {4, true, 4'194'304, 64'000'000, 48, 1, 1},
        {5, true, 4'194'304, 64'000'000, 48, 1, 1},  {6, true, 4'194'304, 64'000'000, 13, 5, 3},
        {7, false, 2'000'000, 16'000'000, 13, 5, 3},
    };
    for (const Case& c : cases) {
        GuitarOptions o = catalog_options(c.mode);
        o.loops = 1;
        const fret::ArrangementBudgets b = material_budgets(o, c.catalog);
        EXPECT_EQ(b.candidate_edge_limit, c.edges);
        EXPECT_EQ(b.path_evaluation_limit, c.paths);
        const std::uint16_t weights[] = {
            b.voice_leading_weight, b.unmatched_note_weight, b.bass_motion_weight,
            b.top_motion_weight,    b.position_shift_weight, b.fret_motion_weight,
            b.finger_change_weight, b.string_change_weight,  b.span_weight,
            b.finger_count_weight,  b.barre_weight};
        // Entries pair with the weights above by position alone, so both lists must keep the same
        // order. Only positions 1, 8 and 9 vary between cases.
        const std::uint16_t expected[] = {4, c.unmatched, 2, 3, 6, 2, 2, 2, c.span, c.fingers, 1};
        // The bound is written out: a new weight needs an entry in both arrays and a higher count
        // here.
        for (std::size_t k = 0; k < 11; ++k)
            EXPECT_EQ(weights[k], expected[k]) << int{c.mode} << " weight " << k;
        EXPECT_TRUE(b.cyclic);
    }
}

// A capo raises every string's open pitch: an open E shape under a capo on fret 2 sounds as
// F#, two semitones above each string of the shape without it.
TEST(MaterialSearch, SpansAreBuiltOnlyFromARouteThroughTheirMaterial) {
    const sequencer::Song song = alternating_song(2);
    const std::vector<const sequencer::ChordEvent*> spans = collect_harmonic_spans(song);
    // Both steps share this material with its single candidate, so index 0 is the only valid
    // choice. The route {0, 1} fails at its second step.
    SpanMaterial one;
    one.candidates.resize(1);
    const std::array<const SpanMaterial*, 2> material = {&one, &one};
    const std::array<std::size_t, 2> past = {0, 1};
    EXPECT_EQ(outcome(build_harmonic_spans(past, material, spans, song)),
              "guitar performance: route candidate outside its step");
    const std::array<std::size_t, 1> short_route = {0};
    EXPECT_EQ(outcome(build_harmonic_spans(short_route, material, spans, song)),
              "guitar performance: route length differs from harmonic spans");
    // Here the route has the right length but the material covers one step of two. It gets the
    // same refusal as a short route.
    EXPECT_EQ(outcome(build_harmonic_spans(std::array<std::size_t, 2>{0, 0},
                                           std::span(material).first(1), spans, song)),
              "guitar performance: route length differs from harmonic spans");
}

TEST(MaterialSearch, RealizationSoundsTheShapeAboveTheCapo) {
    fret::VoicingCandidate candidate;
    candidate.voicing.frets = {fret::StringFret::open(),     fret::StringFret::fretted(2),
                               fret::StringFret::fretted(2), fret::StringFret::fretted(1),
                               fret::StringFret::open(),     fret::StringFret::muted()};
    GuitarOptions capo;
    capo.capo = 2;
    const auto r = realize_fretted_voicings(std::span(&candidate, 1), capo);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->size(), 1u);
    // Pitch is open string plus capo plus fret: 40+2+0 = 42, 45+2+2 = 49, 55+2+1 = 58. The muted
    // string has no pitch.
    const std::array<std::optional<std::uint8_t>, 6> expected = {42, 49, 54, 58, 61, std::nullopt};
    EXPECT_EQ(r->front().pitches, expected);
    // Frets come back as written, counted from the capo; only the pitches include its offset.
    EXPECT_EQ(r->front().frets, candidate.voicing.frets);
}

// An open string has its own form, so a fretted zero is refused rather than read as open. One such
// string is enough, as the other five here are valid.
TEST(MaterialSearch, RealizationRefusesShapesOffTheInstrument) {
    fret::VoicingCandidate candidate;
    candidate.voicing.frets = {fret::StringFret::fretted(0), fret::StringFret::open(),
                               fret::StringFret::open(),     fret::StringFret::open(),
                               fret::StringFret::open(),     fret::StringFret::open()};
    const auto r = realize_fretted_voicings(std::span(&candidate, 1), GuitarOptions{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "guitar performance: Fret zero must be represented as Open");
}

} // namespace
} // namespace arranger
