/*
 * Checks the bass fretboard solver from its candidate lists and single transition costs up to
 * whole solved lines. Many tests call the public solve on a short note list and compare
 * placements, dropped, repitched and shortened events, or the exact refusal text; others call the
 * search beneath it to read the total cost. The solve edits the caller's notes on success, so
 * tests keep a written copy and expect the list unchanged after a refusal. Expected timings are
 * worked out by hand for one electric hand at 120 BPM, with the time a hand needs rounded up to
 * whole ticks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "arranger/playability/fretboard/solving.hpp"
#include "playability/fretboard/search.hpp"
#include "playability_fixtures.hpp"

namespace {

using arranger::BassArticulation;
using arranger::BassFingering;
using arranger::BassHandOptions;
using arranger::BassNote;
using arranger::BassStepKind;
using arranger::BassTechnique;
using arranger::FretboardError;
using arranger::FretCandidate;
using arranger::PhraseRelease;
using playability_test::bass;
using playability_test::song_with;

// The electric hand: attack 30, repeat 60, crossing 8, shift 18 ms per position, width 4,
// leap 12, fingerstyle.
constexpr BassHandOptions electric{30, 60, 8, 18, 4, 12, BassTechnique::Fingerstyle, false};
// A release of 0 ms with 100 percent of the gate kept leaves nothing to cut, and false turns the
// contour rules off, so under this policy a line stands or falls on timing, reach and the leap
// limit.
constexpr PhraseRelease strict{0, 100, false};

// 120 BPM at 480 ticks per quarter: one millisecond is 0.96 ticks.
const sequencer::Song song_120 = song_with(120.0f, 480, 480 * 64);

// The refusal text is the same for all the hand limits, so it cannot tell which bound failed. A
// test row has to keep the other options legal for its result to mean what its name says.
constexpr const char* hand_text =
    "invalid fretboard policy: hand width 1..=4, attack 1..=1000 ms, repeat 1..=2 attack "
    "periods, crossing 0..=250 ms, shift 1..=1000 ms/fret, leap 1..=24 semitones required";
constexpr const char* release_text = "invalid fretboard policy: phrase release must be 0..=1000 "
                                     "ms and retained gate 1..=100 percent";
constexpr const char* ceiling_text =
    "invalid fretboard policy: tempo ceiling must cover the song tempo and be at most 320 BPM";

// The finger field follows the formula of fretted notes, fret - hand position + 1, with fret 0 and
// kept to eight bits: position 1 gives 0, and position 5 gives 1 - 5 = -4, stored as 252. The
// expected value must wrap the same way, because whole candidates are compared.
FretCandidate open_e(std::uint8_t hand_position, std::uint8_t plucking_finger) {
    return FretCandidate{false,
                         static_cast<std::uint8_t>((1u - hand_position) & 0xFFu),
                         plucking_finger,
                         28,
                         1,
                         0,
                         hand_position};
}

// Event indices refer to the list as it was handed in, so after a drop they have gaps while note
// indices do not. Five notes with 1, 2 and 3 dropped give {0, 4}.
std::vector<std::uint64_t> placed_events(const BassFingering& f) {
    std::vector<std::uint64_t> out;
    for (const auto& p : f.placements)
        out.push_back(p.event_index);
    return out;
}

// Folds success and refusal into one string, so a table row can state either outcome and a
// mismatch prints the refusal that came instead.
std::string error_text(const std::expected<BassFingering, FretboardError>& result) {
    return result ? std::string("<success>") : result.error().message();
}

TEST(PlayabilityFingering, HandOptionBoundsAtAndPastTheirLimits) {
    // Copies the electric hand and applies the change to the copy, so a row differs from a valid
    // hand just where its name says.
    const auto with = [](auto change) {
        BassHandOptions o = electric;
        change(o);
        return o;
    };
    // Repeat is bounded by the attack, so rows that move the attack move the repeat with it.
    // Raising the attack to 1000 alone would leave the repeat at 60, below the attack, and the row
    // would fail for the wrong reason. With the electric attack of 30 the legal repeats are 30 to
    // 60, hence the refused 29 and 61.
    const struct {
        const char* name;
        BassHandOptions options;
        bool valid;
    } cases[] = {
        {"electric", electric, true},
        {"width 1", with([](auto& o) { o.hand_width = 1; }), true},
        {"width 0", with([](auto& o) { o.hand_width = 0; }), false},
        {"width 5", with([](auto& o) { o.hand_width = 5; }), false},
        {"attack 1, repeat 2", with([](auto& o) { o.attack_ms = 1, o.repeat_ms = 2; }), true},
        {"attack 0", with([](auto& o) { o.attack_ms = 0, o.repeat_ms = 0; }), false},
        {"attack 1000", with([](auto& o) { o.attack_ms = 1000, o.repeat_ms = 1000; }), true},
        {"attack 1001", with([](auto& o) { o.attack_ms = 1001, o.repeat_ms = 1001; }), false},
        {"repeat = attack", with([](auto& o) { o.repeat_ms = 30; }), true},
        {"repeat below attack", with([](auto& o) { o.repeat_ms = 29; }), false},
        {"repeat past twice attack", with([](auto& o) { o.repeat_ms = 61; }), false},
        {"crossing 250", with([](auto& o) { o.crossing_ms = 250; }), true},
        {"crossing 251", with([](auto& o) { o.crossing_ms = 251; }), false},
        {"shift 0", with([](auto& o) { o.shift_ms_per_fret = 0; }), false},
        {"shift 1000", with([](auto& o) { o.shift_ms_per_fret = 1000; }), true},
        {"shift 1001", with([](auto& o) { o.shift_ms_per_fret = 1001; }), false},
        {"leap 0", with([](auto& o) { o.leap_semitones = 0; }), false},
        {"leap 24", with([](auto& o) { o.leap_semitones = 24; }), true},
        {"leap 25", with([](auto& o) { o.leap_semitones = 25; }), false},
    };
    for (const auto& c : cases) {
        const auto result = arranger::validate_hand_options(c.options);
        EXPECT_EQ(result.has_value(), c.valid) << c.name;
        if (result) {
            // Validation hands back the options as they were given; nothing is clamped into range.
            EXPECT_EQ(*result, c.options) << c.name;
        } else {
            EXPECT_EQ(result.error().message(), hand_text) << c.name;
        }
    }
}

TEST(PlayabilityFingering, CandidateListsAreOrderedByPositionHandAndFinger) {
    const fret::Tuning standard = fret::standard_bass_tuning();
    // The argument 4 is a pitch class counted from C = 0, so E1, E2 and E3 come back in one list.
    const auto e = arranger::bass_fret_candidates(electric, standard, 4);
    // Open E under all 12 hand positions (24), then the fretted E positions 8, 8, 4 and 8.
    ASSERT_EQ(e.size(), 52u);
    // Open entries are ordered by hand position and then by plucking finger, so position h with
    // finger f sits at 2(h - 1) + f: position 12 with finger 1 is entry 23.
    EXPECT_EQ(e[0], open_e(1, 0));
    EXPECT_EQ(e[1], open_e(1, 1));
    EXPECT_EQ(e[2], open_e(2, 0));
    EXPECT_EQ(e[23], open_e(12, 1));
    // String 1 fret 12 (MIDI 40) under hand positions 9..=12: the finger counts from the index.
    EXPECT_EQ(e[24], (FretCandidate{true, 4, 0, 40, 1, 12, 9}));
    EXPECT_EQ(e[31], (FretCandidate{true, 1, 1, 40, 1, 12, 12}));
    // A fretted place starts where the one before it ended: 24 + 8 = 32 for string 2 fret 7, then
    // 40 for string 3 fret 2, then 44 for string 4 fret 9. Fret 2 has four entries instead of
    // eight because the hand cannot stand below position 1, so it reaches that fret from positions
    // 1 and 2 alone.
    EXPECT_EQ(e[32], (FretCandidate{true, 4, 0, 40, 2, 7, 4}));
    EXPECT_EQ(e[44], (FretCandidate{true, 4, 0, 52, 4, 9, 6}));

    BassHandOptions narrow = electric;
    narrow.hand_width = 1;
    // A hand one fret wide reaches a fret from a single position, so the four fretted places give
    // 2 entries each: 24 open + 8 = 32.
    EXPECT_EQ(arranger::bass_fret_candidates(narrow, standard, 4).size(), 32u);

    BassHandOptions pick = electric;
    pick.technique = BassTechnique::AlternatePick;
    const auto picked = arranger::bass_fret_candidates(pick, standard, 4);
    // Alternate picking numbers its two strokes 2 and 3, apart from the plucking fingers 0 and 1,
    // so a candidate of one technique cannot equal one of the other.
    EXPECT_EQ(picked[0].plucking_finger, 2);
    EXPECT_EQ(picked[1].plucking_finger, 3);

    // Nothing above fret 12 or outside the register, and no class past B.
    for (const auto& c : arranger::bass_fret_candidates(electric, standard, 7)) {
        // Class 7 is G, which touches the top of the register: string 4 is open at 43 and sounds
        // 55 at fret 12.
        EXPECT_LE(c.fret, 12);
        EXPECT_GE(c.midi, 28);
        EXPECT_LE(c.midi, 55);
    }
    EXPECT_TRUE(arranger::bass_fret_candidates(electric, standard, 12).empty());
}

// The register bound belongs to the candidates, not to the standard tuning: a tuning that
// reaches below E1 or above G3 still offers only positions sounding in MIDI 28..=55.
TEST(PlayabilityFingering, CandidatesStayInTheBassRegisterOnAnyTuning) {
    const struct {
        const char* name;
        fret::Tuning tuning;
    } tunings[] = {
        {"five-string", fret::five_string_bass_tuning()},
        {"six-string", fret::six_string_bass_tuning()},
        {"drop D", fret::drop_d_bass_tuning()},
    };
    for (const auto& t : tunings) {
        for (std::uint8_t pc = 0; pc < 12; ++pc) {
            const auto candidates = arranger::bass_fret_candidates(electric, t.tuning, pc);
            // Checked before the loop, which would pass without testing anything if the list were
            // empty.
            EXPECT_FALSE(candidates.empty()) << t.name << " class " << int{pc};
            for (const auto& c : candidates) {
                EXPECT_GE(c.midi, 28) << t.name << " class " << int{pc};
                EXPECT_LE(c.midi, 55) << t.name << " class " << int{pc};
            }
        }
    }
    // Drop D: the open low string (D1, MIDI 26) is out of the register, its fret 12 (D2) is in.
    const auto d = arranger::bass_fret_candidates(electric, fret::drop_d_bass_tuning(), 2);
    // Strings are numbered from the lowest, so string 1 is the one tuned down to D.
    const auto on_low_string = [&](std::uint8_t fret) {
        return std::any_of(d.begin(), d.end(),
                           [&](const FretCandidate& c) { return c.string == 1 && c.fret == fret; });
    };
    EXPECT_FALSE(on_low_string(0));
    EXPECT_TRUE(on_low_string(12));
}

TEST(PlayabilityFingering, SingleAndRepeatedOpenE) {
    std::vector<BassNote> one{bass(0, 240, 28)};
    const auto single =
        arranger::solve_bass_fingering(electric, song_120, song_120.tempo_bpm, one, strict, 120.0f);
    ASSERT_TRUE(single.has_value());
    ASSERT_EQ(single->placements.size(), 1u);
    // Several fingerings of a lone open E could serve; the one expected is the first in candidate
    // order, hand position 1 with finger 0.
    EXPECT_EQ(single->placements[0], (arranger::BassPlacement{0, 0, 0, open_e(1, 0)}));

    // A quarter apart the plucking fingers alternate: the last layer's first cheapest entry is
    // finger 0, reached from finger 1 at no cost.
    std::vector<BassNote> two{bass(0, 240, 28), bass(480, 240, 28)};
    const auto path =
        arranger::fingering_detail::search_fingering_path(electric, 480, two, strict, 120.0f);
    ASSERT_TRUE(path.has_value());
    // The 1 is the price of opening at hand position 1. Changing the plucking finger on the same
    // open string adds nothing.
    EXPECT_EQ(path->total_cost, 1u);
    const auto both =
        arranger::solve_bass_fingering(electric, song_120, song_120.tempo_bpm, two, strict, 120.0f);
    ASSERT_TRUE(both.has_value());
    ASSERT_EQ(both->placements.size(), 2u);
    EXPECT_EQ(both->placements[0].candidate, open_e(1, 1));
    EXPECT_EQ(both->placements[1], (arranger::BassPlacement{1, 1, 480, open_e(1, 0)}));
    EXPECT_EQ(both->position_shifts, 0u);
}

TEST(PlayabilityFingering, WorkedExampleEToCCostsFive) {
    // E1 then C2 a half-beat later. The open E is played with the hand already at position 5,
    // so that C2 lies under the little finger at fret 8 of the same string.
    const std::vector<BassNote> written{bass(0, 240, 28), bass(240, 240, 36)};
    std::vector<BassNote> notes = written;
    const auto path =
        arranger::fingering_detail::search_fingering_path(electric, 480, notes, strict, 120.0f);
    ASSERT_TRUE(path.has_value());
    // The whole 5 is spent on opening with the hand at position 5; C2 then needs neither a shift
    // nor a string change. Position 5 is the lowest from which a hand of width 4 reaches fret 8,
    // with finger 8 - 5 + 1 = 4.
    EXPECT_EQ(path->total_cost, 5u);

    const auto result = arranger::solve_bass_fingering(electric, song_120, song_120.tempo_bpm,
                                                       notes, strict, 120.0f);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->placements.size(), 2u);
    EXPECT_EQ(result->placements[0].candidate, open_e(5, 1));
    EXPECT_EQ(result->placements[1].candidate, (FretCandidate{true, 4, 0, 36, 1, 8, 5}));
    EXPECT_EQ(result->position_shifts, 0u);
    EXPECT_EQ(notes, written);

    // The other way: crossing to string 2, fret 3 at position 1 costs 5 for the string on top
    // of the opening 1, so 6.
    namespace fd = arranger::fingering_detail;
    const fd::Timing timing = fd::make_timing(electric, 120.0f, 480, 0);
    // An attack by the other finger needs ceil(28.8) = 29 ticks; each string crossed adds 8 ms
    // and the same finger needs the repeat time, also past the four strings the table holds.
    struct Attack {
        unsigned strings;
        bool same_finger;
        base::Tick ticks;
    };
    // The rows add 8 ms per string to a base of 30 or 60 ms, convert at 0.96 and round up. Three
    // strings with the same finger take 84 ms = 80.64, so 81 ticks; four with the other finger
    // take 62 ms = 59.52, so 60; five with the same finger take 100 ms, exactly 96 ticks, with
    // nothing to round.
    for (const Attack& a :
         {Attack{0, false, 29}, Attack{3, true, 81}, Attack{4, false, 60}, Attack{5, true, 96}}) {
        EXPECT_EQ(timing.attack_ticks(a.strings, a.same_finger), a.ticks)
            << a.strings << (a.same_finger ? " same" : " other");
    }
    const fd::NotePair pair = fd::make_note_pair(written[0], written[1], timing, strict);
    // The hand stays at position 1, where fret 3 lies under finger 3, so this cost is for the
    // string alone. That makes the route dearer by 1 than opening at position 5, which is why the
    // search picks the latter.
    const auto crossing = fd::fingering_transition_cost(
        open_e(1, 1), FretCandidate{true, 3, 0, 36, 2, 3, 1}, pair, timing);
    ASSERT_TRUE(crossing.has_value());
    EXPECT_EQ(1u + crossing->cost, 6u);
}

// The search reads its candidate tables by pitch; a note the public entry would have refused
// is refused here too rather than read past them, with or without octave substitution.
TEST(PlayabilityFingering, SearchRefusesPitchesOutsideItsTables) {
    BassHandOptions substituting = electric;
    substituting.octave_substitution = true;
    for (const BassHandOptions& options : {electric, substituting}) {
        for (const std::optional<std::uint8_t> pitch :
             {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{27},
              std::optional<std::uint8_t>{56}}) {
            // Both notes start out valid and just the second is spoiled, so the search must look
            // past the first note to refuse. The pitches 27 and 56 lie one semitone outside the
            // register, and the empty optional is a note without a pitch.
            std::vector<BassNote> notes{bass(0, 240, 40), bass(480, 240, 40)};
            notes[1].pitch = pitch;
            const auto path = arranger::fingering_detail::search_fingering_path(options, 480, notes,
                                                                                strict, 120.0f);
            ASSERT_FALSE(path.has_value());
            EXPECT_EQ(path.error().message(), "invalid fretboard timeline: input is validated");
        }
    }
}

TEST(PlayabilityFingering, OctaveSubstitutionIsCostlyAndOptIn) {
    // MIDI 45 written with substitution off admits only candidates sounding 45.
    std::vector<BassNote> a{bass(0, 240, 45)};
    const auto exact =
        arranger::solve_bass_fingering(electric, song_120, song_120.tempo_bpm, a, strict, 120.0f);
    ASSERT_TRUE(exact.has_value());
    // The same pitch class also sounds at 33, one octave lower, which stays out while substitution
    // is off.
    EXPECT_EQ(exact->placements[0].candidate.midi, 45);

    // 28 to 55 is 27 semitones: unreachable without substitution. With it, 55 is played two
    // octaves down (31, base cost 240000): every G an octave down (43) is still 15 away.
    const std::vector<BassNote> leap{bass(0, 240, 28), bass(480, 240, 55)};
    std::vector<BassNote> notes = leap;
    const auto refused = arranger::solve_bass_fingering(electric, song_120, song_120.tempo_bpm,
                                                        notes, strict, 120.0f);
    // Neither note is optional, so there is nothing to drop, and the pitch 55 is beyond the leap
    // limit of 12 whichever string or hand position plays it.
    EXPECT_EQ(error_text(refused),
              "required bass event 1 at tick 480 has no reachable fingering under this policy");
    EXPECT_EQ(notes, leap);

    BassHandOptions substituting = electric;
    substituting.octave_substitution = true;
    const auto path =
        arranger::fingering_detail::search_fingering_path(substituting, 480, notes, strict, 120.0f);
    ASSERT_TRUE(path.has_value());
    // Opening at hand position 1 costs 1, and two octaves cost 2 x 120000. The 31 is fret 3 of the
    // E string, already under the hand, so the move itself is free.
    EXPECT_EQ(path->total_cost, 240001u);
    const auto moved = arranger::solve_bass_fingering(substituting, song_120, song_120.tempo_bpm,
                                                      notes, strict, 120.0f);
    ASSERT_TRUE(moved.has_value());
    // A repitch shows in two places: the event is listed here, and the note in the caller's list
    // takes the sounding pitch. The written 55 then survives just in the copy.
    EXPECT_EQ(moved->repitched_events, (std::vector<std::uint64_t>{1}));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], leap[0]);
    EXPECT_EQ(notes[1].pitch, 31);
    EXPECT_EQ(moved->placements[1].candidate.midi, 31);

    // One octave costs 120000: 45 is 17 semitones above E1, so it sounds as 33 at fret 5 of
    // the E string, with the open E played at hand position 2 (2 + 0 + 120000).
    const std::vector<BassNote> octave{bass(0, 240, 28), bass(480, 240, 45)};
    const auto down = arranger::fingering_detail::search_fingering_path(substituting, 480, octave,
                                                                        strict, 120.0f);
    ASSERT_TRUE(down.has_value());
    // The open A string also sounds 33 and would allow hand position 1, but crossing to it costs
    // 5: 1 + 5 + 120000 = 120006. Opening one position higher costs 1 more than position 1, so
    // fret 5 of the E string wins.
    EXPECT_EQ(down->total_cost, 120002u);
    ASSERT_EQ(down->steps.size(), 2u);
    EXPECT_EQ(down->steps[1].candidate, (FretCandidate{true, 4, 0, 33, 1, 5, 2}));
    // Alone, 45 keeps its written pitch even with substitution allowed.
    std::vector<BassNote> alone{bass(0, 240, 45)};
    const auto kept = arranger::solve_bass_fingering(substituting, song_120, song_120.tempo_bpm,
                                                     alone, strict, 120.0f);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->placements[0].candidate.midi, 45);
    // With no earlier note there is no leap to avoid, and 120000 for an octave far outweighs
    // playing the 45 where it is written.
    EXPECT_TRUE(kept->repitched_events.empty());
}

// Shows two ways to lose an optional note. One that comes too soon after its predecessor is
// skipped on the spot, while one that blocks a later required note goes in the restart, here with
// the other optional note left since event 0.
TEST(PlayabilityFingering, RestartDropsBlockingOptionalNotesSorted) {
    const PhraseRelease contour{0, 100, true};
    // Index 2 is dropped at once (10 ticks after index 1); the approach at index 3 cannot
    // resolve by step into index 4, so the restart drops 1 and 3 as well.
    std::vector<BassNote> notes{
        bass(0, 10, 40),
        bass(480, 10, 43, BassStepKind::PassingTone),
        bass(490, 10, 45, BassStepKind::PassingTone),
        bass(960, 10, 45, BassStepKind::Approach),
        bass(1440, 10, 50),
    };
    const auto result = arranger::solve_bass_fingering(electric, song_120, song_120.tempo_bpm,
                                                       notes, contour, 120.0f);
    ASSERT_TRUE(result.has_value());
    // Event 2 goes first and events 1 and 3 later, so the ascending list shows that drops are
    // sorted before they are returned. What remains is 40 to 50, a leap of 10 semitones, within
    // the limit of 12.
    EXPECT_EQ(result->dropped_events, (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(placed_events(*result), (std::vector<std::uint64_t>{0, 4}));
    // The two indices part here: event 4 of the original list is now the second note of the
    // shortened one, so event_index is 4 and note_index is 1.
    EXPECT_EQ(result->placements[1].note_index, 1u);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].tick, 1440u);
}

TEST(PlayabilityFingering, RestartEdges) {
    const PhraseRelease contour{0, 100, true};
    // In the first case the approach moves 5 semitones, 43 to 48, which is more than a step, so
    // the required note is blocked. In the second, the passing tone leaves 25 semitones to 55 and
    // dropping it leaves 27, both past the limit of 12.
    const struct {
        const char* name;
        std::vector<BassNote> notes;
        std::vector<std::uint64_t> dropped;
        std::string text;
    } cases[] = {
        // With no required note before it, the blocked note starts the line afresh.
        {"an opening approach gives way to the first required note",
         {bass(0, 240, 43, BassStepKind::Approach), bass(480, 240, 48)},
         {0},
         "<success>"},
        // Giving up the passing tone does not help: 55 is 27 semitones above E1.
        {"still unreachable after the restart",
         {bass(0, 240, 28), bass(480, 240, 30, BassStepKind::PassingTone), bass(960, 240, 55)},
         {},
         "required bass event 2 at tick 960 has no reachable fingering under this policy"},
    };
    for (const auto& c : cases) {
        std::vector<BassNote> notes = c.notes;
        const auto result = arranger::solve_bass_fingering(electric, song_120, song_120.tempo_bpm,
                                                           notes, contour, 120.0f);
        EXPECT_EQ(error_text(result), c.text) << c.name;
        if (result) {
            EXPECT_EQ(result->dropped_events, c.dropped) << c.name;
        } else {
            // The failed restart had given up the passing tone; the caller's list must still hold
            // it.
            EXPECT_EQ(notes, c.notes) << c.name;
        }
    }
}

TEST(PlayabilityFingering, ApproachMustResolveByStepOnlyUnderContourRules) {
    // An unaccented approach followed by a required note 5 semitones away.
    const std::vector<BassNote> written{
        bass(0, 240, 40), bass(480, 240, 43, BassStepKind::Approach), bass(960, 240, 48)};
    const struct {
        const char* name;
        bool contour;
        bool accented_approach;
        std::vector<std::uint64_t> dropped;
        bool fails;
    } cases[] = {
        {"contour on drops the approach", true, false, {1}, false},
        {"contour off keeps it", false, false, {}, false},
        // An accented approach is required: nothing to give up, so the next note fails.
        {"an accented approach is required", true, true, {}, true},
    };
    for (const auto& c : cases) {
        std::vector<BassNote> notes = written;
        notes[1].accent = c.accented_approach;
        const auto result =
            arranger::solve_bass_fingering(electric, song_120, song_120.tempo_bpm, notes,
                                           PhraseRelease{0, 100, c.contour}, 120.0f);
        if (c.fails) {
            EXPECT_EQ(error_text(result), "required bass event 2 at tick 960 has no reachable "
                                          "fingering under this policy")
                << c.name;
            continue;
        }
        ASSERT_TRUE(result.has_value()) << c.name;
        // Once the approach is gone the line runs from 40 to 48, 8 semitones, which the leap limit
        // allows. With the contour rules off, the 5 semitones from 43 to 48 pass as an ordinary
        // leap and the note stays.
        EXPECT_EQ(result->dropped_events, c.dropped) << c.name;
    }
    // The release entry always solves with the contour rules on.
    std::vector<BassNote> notes = written;
    // The arguments 0 and 100 match the release and gate used in the table, so the drop can come
    // from the contour rules alone.
    const auto released = arranger::solve_bass_fingering_with_release(
        electric, song_120, song_120.tempo_bpm, notes, 0, 100, 120.0f);
    ASSERT_TRUE(released.has_value());
    EXPECT_EQ(released->dropped_events, (std::vector<std::uint64_t>{1}));
}

// Keeps written and played pitches apart: the notes carry the written ones and the candidates the
// played ones. With octave substitution the two can differ, and several rules compare them.
TEST(PlayabilityFingering, ContourRulesOnSingleTransitions) {
    namespace fd = arranger::fingering_detail;
    const fd::Timing timing = fd::make_timing(electric, 120.0f, 480, 0);
    // Two candidates on one string and hand position with different plucking fingers, so that
    // only the pitches decide.
    const auto cand = [](std::uint8_t midi, std::uint8_t finger) {
        // An open string 1 could not really sound all the pitches used below, but the transition
        // takes the midi field as given, so the position can stay fixed while the pitch varies.
        return FretCandidate{false, 0, finger, midi, 1, 0, 1};
    };
    const struct {
        const char* name;
        BassStepKind from_step, to_step;
        // The passing rule starts from the written interval. Written 40 to 45 is 5, so a played
        // motion of 7 passes and 8 fails; written 40 to 49 is 9, beyond 7, and the rule no longer
        // applies. A written octave must keep both its size and its direction: playing 40 to 40
        // loses the first, and playing 40 to 52 for a written 52 to 40 loses the second.
        std::uint8_t from_written, to_written, from_played, to_played;
        bool admissible;
    } cases[] = {
        {"approach by 2", BassStepKind::Approach, BassStepKind::Root, 43, 45, 43, 45, true},
        {"approach by 3", BassStepKind::Approach, BassStepKind::Root, 43, 46, 43, 46, false},
        {"passing motion 7", BassStepKind::PassingTone, BassStepKind::Root, 40, 45, 40, 47, true},
        {"passing motion 8 to the passing tone", BassStepKind::Root, BassStepKind::PassingTone, 40,
         45, 40, 48, false},
        {"passing motion 8 from the passing tone", BassStepKind::PassingTone, BassStepKind::Root,
         40, 45, 40, 48, false},
        {"passing rule off past 7 written", BassStepKind::PassingTone, BassStepKind::Root, 40, 49,
         40, 49, true},
        {"written octave kept", BassStepKind::Octave, BassStepKind::Root, 40, 52, 40, 52, true},
        {"written octave collapsed", BassStepKind::Root, BassStepKind::Octave, 40, 52, 40, 40,
         false},
        {"written octave reversed", BassStepKind::Root, BassStepKind::Octave, 52, 40, 40, 52,
         false},
        {"leap 12 without roles", BassStepKind::Root, BassStepKind::Root, 40, 52, 40, 52, true},
        {"leap 13", BassStepKind::Root, BassStepKind::Root, 40, 53, 40, 53, false},
    };
    for (const auto& c : cases) {
        // The starts are 480 ticks apart and the notes last 240, far more room than the 29 ticks a
        // change of finger needs, so timing decides none of these rows.
        const BassNote p = bass(0, 240, c.from_written, c.from_step);
        const BassNote n = bass(480, 240, c.to_written, c.to_step);
        const auto on = fd::fingering_transition_cost(
            cand(c.from_played, 0), cand(c.to_played, 1),
            fd::make_note_pair(p, n, timing, PhraseRelease{0, 100, true}), timing);
        EXPECT_EQ(on.has_value(), c.admissible) << c.name;
        // Without the contour rules only the leap limit remains.
        const auto off =
            fd::fingering_transition_cost(cand(c.from_played, 0), cand(c.to_played, 1),
                                          fd::make_note_pair(p, n, timing, strict), timing);
        // Rows refused by a contour rule, such as a played 40 to 48, pass here, while 40 to 53
        // fails with either setting. The pitches promote to int before the subtraction, so a
        // falling line gives a negative number that abs can handle.
        EXPECT_EQ(off.has_value(), std::abs(c.to_played - c.from_played) <= 12) << c.name;
    }
}

TEST(PlayabilityFingering, AttackRecoveryAndCosts) {
    namespace fd = arranger::fingering_detail;
    const fd::Timing timing = fd::make_timing(electric, 120.0f, 480, 0);
    const struct {
        const char* name;
        base::Tick gap;
        FretCandidate from, to;
        std::optional<std::uint64_t> cost;
        base::Tick overlap = 0; // ticks the earlier note is cut to free the hand
    } cases[] = {
        // Other finger: 30 ms = 29 ticks; same finger: 60 ms = 58 ticks.
        {"other finger at 29 ticks", 29, open_e(1, 0), open_e(1, 1), 0},
        {"other finger at 28 ticks", 28, open_e(1, 0), open_e(1, 1), std::nullopt},
        {"same finger at 58 ticks", 58, open_e(1, 0), open_e(1, 0), 2},
        {"same finger at 57 ticks", 57, open_e(1, 0), open_e(1, 0), std::nullopt},
        // Crossing two strings adds 16 ms: 46 ms = 45 ticks. D2 open is string 3.
        {"two strings at 45 ticks", 45, open_e(1, 0), FretCandidate{false, 0, 1, 38, 3, 0, 1}, 10},
        {"two strings at 44 ticks", 44, open_e(1, 0), FretCandidate{false, 0, 1, 38, 3, 0, 1},
         std::nullopt},
        // From an open string the hand is free at the attack: 2 positions = 36 ms = 35 ticks,
        // and nothing is cut, though a fretted note ending at tick 1 would lose a tick here.
        {"shift from open at 35 ticks", 35, open_e(1, 0), open_e(3, 1), 40},
        {"shift from open at 34 ticks", 34, open_e(1, 0), open_e(3, 1), std::nullopt},
    };
    for (const auto& c : cases) {
        // Notes of one tick do not overlap the next attack, so the gap between the two starts
        // decides the outcome. Taking the written pitch from the candidate keeps octave
        // substitution out of the cost.
        const BassNote p = bass(0, 1, c.from.midi);
        const BassNote n = bass(c.gap, 1, c.to.midi);
        const auto t = fd::fingering_transition_cost(
            c.from, c.to, fd::make_note_pair(p, n, timing, strict), timing);
        // Must be an ASSERT: the lines below read c.cost whenever the transition exists, which is
        // valid just when the two agree.
        ASSERT_EQ(t.has_value(), c.cost.has_value()) << c.name;
        if (t) {
            EXPECT_EQ(t->cost, *c.cost) << c.name;
            EXPECT_EQ(t->overlap, c.overlap) << c.name;
        }
    }
}

TEST(PlayabilityFingering, ReleaseCutsAFrettedNoteForAHandShift) {
    // F1 can only be fretted at position 1 (string 1, fret 1); E3 only at string 4, fret 9,
    // positions 6..=9. Five positions take 90 ms = 87 ticks, and the fretted F1 holds the hand
    // until it ends, so with no gap the F1 must lose 87 ticks.
    BassHandOptions wide = electric;
    // F1 to E3 is 23 semitones. Under the electric limit of 12 the pair would be refused for its
    // leap, and the release would not come into play.
    wide.leap_semitones = 24;
    // Two limits bound a cut: the release time in ticks, and the part of the note the gate
    // percentage protects. In the rows with 90 and 91 ms, half of 480 leaves 240 ticks to give, so
    // the release decides. In the rows with lengths 173 and 174, 100 ms allow 96 ticks, so the
    // gate decides.
    const struct {
        const char* name;
        std::uint16_t release_ms;
        std::uint8_t gate;
        base::Tick length;
        bool cut;
    } cases[] = {
        {"no release", 0, 100, 480, false},
        {"100 ms release, half the gate", 100, 50, 480, true},
        // The release budget rounds down: 91 ms is 87.36 ticks, 90 ms only 86.4.
        {"release budget just enough", 91, 50, 480, true},
        {"release budget one tick short", 90, 50, 480, false},
        // ceil(174 x 50 / 100) = 87 must remain, leaving 87 to cut; of 173, 87 remain too.
        {"retained gate just enough", 100, 50, 174, true},
        {"retained gate one tick short", 100, 50, 173, false},
    };
    for (const auto& c : cases) {
        const std::vector<BassNote> written{bass(0, c.length, 29), bass(c.length, 240, 52)};
        std::vector<BassNote> notes = written;
        const auto result = arranger::solve_bass_fingering_with_release(
            wide, song_120, song_120.tempo_bpm, notes, c.release_ms, c.gate, 120.0f);
        if (!c.cut) {
            // Both notes are required, so a cut that is out of reach makes the second one fail. It
            // is reported at its own start, which here equals the length of the first note.
            EXPECT_EQ(error_text(result),
                      fmt::format("required bass event 1 at tick {} has no reachable fingering "
                                  "under this policy",
                                  c.length))
                << c.name;
            EXPECT_EQ(notes, written) << c.name;
            continue;
        }
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(result->shortened_events, (std::vector<arranger::ShortenedEvent>{{0, 87}}))
            << c.name;
        // From 480 ticks this leaves 393; from 174 it leaves 87, exactly the part the gate
        // protects.
        EXPECT_EQ(notes[0].duration, c.length - 87) << c.name;
        EXPECT_EQ(notes[1], written[1]) << c.name;
        EXPECT_EQ(result->placements[0].candidate.hand_position, 1) << c.name;
        // Position 6 is the closest of 6 to 9 and reaches fret 9 with the little finger, 9 - 6 + 1
        // = 4. Position 7 would take 108 ms, or 104 ticks, and so a deeper cut.
        EXPECT_EQ(result->placements[1].candidate.hand_position, 6) << c.name;
        // The count is of moves, not of positions travelled: one move over five positions is 1.
        EXPECT_EQ(result->position_shifts, 1u) << c.name;
    }

    // The cut costs one more than the same shift without a cut: 100 for five positions, 15
    // for three strings, 1 for the cut, on top of the opening 1.
    std::vector<BassNote> notes{bass(0, 480, 29), bass(480, 240, 52)};
    const auto path = arranger::fingering_detail::search_fingering_path(
        wide, 480, notes, PhraseRelease{100, 50, true}, 120.0f);
    ASSERT_TRUE(path.has_value());
    // The parts add up as 1 + 100 + 15 + 1. Without the extra 1 for the cut, a fingering that
    // shortens a note would cost the same as one that leaves it whole.
    EXPECT_EQ(path->total_cost, 117u);
}

TEST(PlayabilityFingering, EventBudgetAtAndPastItsLimit) {
    // F1 has only two candidates, which keeps the 16384-note search small.
    const auto notes_of = [](std::size_t count) {
        std::vector<BassNote> notes;
        // Starts 120 ticks apart leave room even for the same finger, which needs 58, so no note
        // is refused for timing.
        for (std::size_t i = 0; i < count; ++i)
            notes.push_back(bass(i * 120, 60, 29));
        return notes;
    };
    // The song must outlast the notes, or the timeline check would refuse them for another reason.
    // The last of 16385 notes ends at 16384 x 120 + 60 = 1966140, and this song runs to 1968000;
    // the usual one, at 30720 ticks, would hold 256 notes.
    const sequencer::Song long_song = song_with(120.0f, 480, 120 * 16400);
    std::vector<BassNote> at_limit = notes_of(16384);
    const auto accepted = arranger::solve_bass_fingering(electric, long_song, long_song.tempo_bpm,
                                                         at_limit, strict, 120.0f);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->placements.size(), 16384u);

    std::vector<BassNote> past = notes_of(16385);
    const auto refused = arranger::solve_bass_fingering(electric, long_song, long_song.tempo_bpm,
                                                        past, strict, 120.0f);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), FretboardError{FretboardError::TooManyEvents{}});
    EXPECT_EQ(refused.error().message(), "fretboard input exceeds 16384 events");
    // Going one note over the limit refuses the whole part; the list is not trimmed to 16384.
    EXPECT_EQ(past.size(), 16385u);
}

// Notes are checked one after another, and within a note the order is pitch, timing, articulation.
// Rows with two faults show it: an empty note at pitch 60 reports the pitch, an empty slapped note
// the timing, and a slap on event 0 wins over the overlap and the pitch 99 of event 1.
TEST(PlayabilityFingering, NoteChecksInListOrder) {
    // A note may end exactly on the song's last tick, 30720: starting 10 ticks before it, a length
    // of 10 passes and 11 is refused.
    const base::Tick end = song_120.length_ticks;
    const auto articulated = [](BassNote n, BassArticulation a) {
        n.articulation = a;
        return n;
    };
    // In the overflowing row the start plus the length exceeds the largest Tick, so a bounds check
    // that merely added the two could not be relied on to see that the note runs past the song.
    const struct {
        const char* name;
        BassTechnique technique;
        std::vector<BassNote> notes;
        std::string text;
    } cases[] = {
        {"below the register",
         BassTechnique::Fingerstyle,
         {bass(0, 10, 27)},
         "bass event 0 must be a pitched note in MIDI range 28..=55"},
        {"above the register",
         BassTechnique::Fingerstyle,
         {bass(0, 10, 40), bass(10, 10, 56)},
         "bass event 1 must be a pitched note in MIDI range 28..=55"},
        {"unpitched",
         BassTechnique::Fingerstyle,
         {bass(0, 10, std::nullopt)},
         "bass event 0 must be a pitched note in MIDI range 28..=55"},
        {"the pitch is checked before the timing",
         BassTechnique::Fingerstyle,
         {bass(0, 0, 60)},
         "bass event 0 must be a pitched note in MIDI range 28..=55"},
        {"the timing is checked before the articulation",
         BassTechnique::Fingerstyle,
         {articulated(bass(0, 0, 40), BassArticulation::Slap)},
         "invalid fretboard timeline: event 0 must be nonempty, in bounds, ordered and "
         "monophonic"},
        {"empty",
         BassTechnique::Fingerstyle,
         {bass(0, 0, 40)},
         "invalid fretboard timeline: event 0 must be nonempty, in bounds, ordered and "
         "monophonic"},
        {"overlapping",
         BassTechnique::Fingerstyle,
         {bass(0, 300, 40), bass(240, 10, 40)},
         "invalid fretboard timeline: event 1 must be nonempty, in bounds, ordered and "
         "monophonic"},
        {"unordered",
         BassTechnique::Fingerstyle,
         {bass(480, 10, 40), bass(0, 10, 40)},
         "invalid fretboard timeline: event 1 must be nonempty, in bounds, ordered and "
         "monophonic"},
        {"past the song",
         BassTechnique::Fingerstyle,
         {bass(end - 10, 11, 40)},
         "invalid fretboard timeline: event 0 must be nonempty, in bounds, ordered and "
         "monophonic"},
        {"overflowing",
         BassTechnique::Fingerstyle,
         {bass(std::numeric_limits<base::Tick>::max() - 5, 10, 40)},
         "invalid fretboard timeline: event 0 must be nonempty, in bounds, ordered and "
         "monophonic"},
        {"pick under fingerstyle",
         BassTechnique::Fingerstyle,
         {articulated(bass(0, 10, 40), BassArticulation::Pick)},
         "bass event 0 uses unsupported articulation Pick for Fingerstyle"},
        {"slap under pick",
         BassTechnique::AlternatePick,
         {bass(0, 10, 40), articulated(bass(10, 10, 40), BassArticulation::Slap)},
         "bass event 1 uses unsupported articulation Slap for AlternatePick"},
        {"pop",
         BassTechnique::Fingerstyle,
         {articulated(bass(0, 10, 40), BassArticulation::Pop)},
         "bass event 0 uses unsupported articulation Pop for Fingerstyle"},
        {"the first failing note wins",
         BassTechnique::Fingerstyle,
         {articulated(bass(0, 10, 40), BassArticulation::Slap), bass(5, 10, 99)},
         "bass event 0 uses unsupported articulation Slap for Fingerstyle"},
        {"ending exactly at the song end",
         BassTechnique::Fingerstyle,
         {bass(end - 10, 10, 40)},
         "<success>"},
        {"pick under alternate picking",
         BassTechnique::AlternatePick,
         {articulated(bass(0, 10, 40), BassArticulation::Pick)},
         "<success>"},
    };
    for (const auto& c : cases) {
        BassHandOptions options = electric;
        // The technique belongs to the row because an articulation is judged against it: Pick
        // fails under Fingerstyle and passes under AlternatePick.
        options.technique = c.technique;
        std::vector<BassNote> notes = c.notes;
        const auto result = arranger::solve_bass_fingering(options, song_120, song_120.tempo_bpm,
                                                           notes, strict, 120.0f);
        EXPECT_EQ(error_text(result), c.text) << c.name;
        if (!result) {
            EXPECT_EQ(notes, c.notes) << c.name;
        }
    }
}

TEST(PlayabilityFingering, PolicyAndSongChecksComeFirst) {
    // At first everything is wrong: the hand (repeat 61 is over twice the attack of 30), the song,
    // the ceiling and the pitch 99. Later calls repair the fault reported before and leave the
    // rest, so the answers spell out the order: hand, song, ceiling, and the notes after those.
    std::vector<BassNote> notes{bass(0, 10, 99)};
    const BassHandOptions bad_hand{30, 61, 8, 18, 4, 12, BassTechnique::Fingerstyle, false};
    const sequencer::Song bad_song = playability_test::invalid_song();
    // The song's own refusal is taken up front so that the solver's wrapped form can be compared
    // with it, both as text and as a typed value.
    const auto song_refusal = sequencer::validate_song(bad_song);
    ASSERT_FALSE(song_refusal);

    EXPECT_EQ(error_text(arranger::solve_bass_fingering(bad_hand, bad_song, bad_song.tempo_bpm,
                                                        notes, strict, 9999.0f)),
              hand_text);
    EXPECT_EQ(error_text(arranger::solve_bass_fingering(electric, bad_song, bad_song.tempo_bpm,
                                                        notes, strict, 9999.0f)),
              "invalid fretboard timeline: " + song_refusal.error().message());
    // The song's refusal stays typed inside the timeline refusal.
    const auto timeline = arranger::solve_bass_fingering(electric, bad_song, bad_song.tempo_bpm,
                                                         notes, strict, 9999.0f);
    ASSERT_FALSE(timeline);
    // Both lookups give a pointer that is null when another alternative is held, so each is
    // asserted before it is read.
    const auto* invalid = std::get_if<FretboardError::InvalidTimeline>(&timeline.error().value);
    ASSERT_NE(invalid, nullptr);
    ASSERT_NE(invalid->text.get<sequencer::SongError>(), nullptr);
    EXPECT_EQ(*invalid->text.get<sequencer::SongError>(), song_refusal.error());
    EXPECT_EQ(error_text(arranger::solve_bass_fingering(electric, song_120, song_120.tempo_bpm,
                                                        notes, strict, 9999.0f)),
              ceiling_text);

    // Both ends are legal: the ceiling may equal the song tempo of 120 or the top of 320.
    // nextafter gives the nearest float beyond a limit, so any slack in the comparison would show.
    // NaN answers false to both less-than and greater-than, so a check that merely asked whether
    // the value lies outside the range would let it through.
    const struct {
        float ceiling;
        bool passes;
    } ceilings[] = {{120.0f, true},
                    {320.0f, true},
                    {119.9f, false},
                    {std::nextafter(120.0f, 0.0f), false},
                    {std::nextafter(320.0f, 400.0f), false},
                    {320.5f, false},
                    {std::numeric_limits<float>::quiet_NaN(), false},
                    {std::numeric_limits<float>::infinity(), false}};
    for (const auto& c : ceilings) {
        std::vector<BassNote> one{bass(0, 10, 40)};
        const auto result = arranger::solve_bass_fingering(electric, song_120, song_120.tempo_bpm,
                                                           one, strict, c.ceiling);
        EXPECT_EQ(error_text(result), c.passes ? "<success>" : ceiling_text) << c.ceiling;
    }

    // Checks run even for an empty part; an empty part that passes gives an empty fingering.
    std::vector<BassNote> none;
    EXPECT_EQ(error_text(arranger::solve_bass_fingering(bad_hand, song_120, song_120.tempo_bpm,
                                                        none, strict, 120.0f)),
              hand_text);
    const auto empty = arranger::solve_bass_fingering(electric, song_120, song_120.tempo_bpm, none,
                                                      strict, 120.0f);
    ASSERT_TRUE(empty.has_value());
    // An empty part solves to a default-built fingering: no placements, no reported edits and no
    // shifts.
    EXPECT_EQ(*empty, BassFingering{});
}

TEST(PlayabilityFingering, PhraseReleaseBounds) {
    // The first two rows take the limits together, 0 ms with the full gate and 1000 ms with a gate
    // of 1; the others step past one limit while the other value stays legal.
    const struct {
        std::uint16_t release_ms;
        std::uint8_t gate;
        bool passes;
    } cases[] = {
        {0, 100, true}, {1000, 1, true}, {1001, 50, false}, {0, 0, false}, {0, 101, false}};
    for (const auto& c : cases) {
        std::vector<BassNote> notes{bass(0, 10, 40)};
        // The release bounds are checked first, before the hand options.
        BassHandOptions bad_hand = electric;
        // A width of 0 makes the hand invalid in all the rows, which exposes the order: a legal
        // release gets as far as hand_text, a bad one stops at release_text. With a valid hand the
        // order would not show.
        bad_hand.hand_width = 0;
        const auto released = arranger::solve_bass_fingering_with_release(
            bad_hand, song_120, song_120.tempo_bpm, notes, c.release_ms, c.gate, 120.0f);
        EXPECT_EQ(error_text(released), c.passes ? hand_text : release_text);
        // The same bounds hold for a release handed in directly: a gate of 0 would let a cut
        // note vanish, one above 100 would make every cut underflow.
        const auto direct =
            arranger::solve_bass_fingering(electric, song_120, song_120.tempo_bpm, notes,
                                           PhraseRelease{c.release_ms, c.gate, false}, 120.0f);
        // The hand is valid on this call, so a legal release goes on to solve the note.
        EXPECT_EQ(error_text(direct), c.passes ? "<success>" : release_text);
    }
}

// The debug form names the alternative and its fields, while message() gives a sentence. Text
// payloads are printed in quotes with inner quotes escaped, numbers appear beside their field
// names, and TooManyEvents, which carries no data, prints its bare name.
TEST(PlayabilityFingering, ErrorDebugForms) {
    const struct {
        FretboardError error;
        const char* debug;
    } cases[] = {
        {{FretboardError::InvalidOptions{"a \"b\""}}, "InvalidOptions(\"a \\\"b\\\"\")"},
        {{FretboardError::InvalidTimeline{"x"}}, "InvalidTimeline(\"x\")"},
        {{FretboardError::TooManyEvents{}}, "TooManyEvents"},
        {{FretboardError::UnsupportedPitch{3}}, "UnsupportedPitch { index: 3 }"},
        {{FretboardError::UnsupportedArticulation{1, BassArticulation::Pick,
                                                  BassTechnique::Fingerstyle}},
         "UnsupportedArticulation { index: 1, articulation: Pick, mode: Fingerstyle }"},
        {{FretboardError::RequiredNoteUnreachable{2, 480}},
         "RequiredNoteUnreachable { index: 2, start_tick: 480 }"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.debug_text(), c.debug);
    // The free function and the fmt formatter both give the sentence of message(), not the debug
    // form checked above.
    EXPECT_EQ(arranger::fmt_fretboard_error(FretboardError{FretboardError::UnsupportedPitch{7}}),
              "bass event 7 must be a pitched note in MIDI range 28..=55");
    EXPECT_EQ(fmt::format("{}", FretboardError{FretboardError::InvalidTimeline{"x"}}),
              "invalid fretboard timeline: x");
}

} // namespace
