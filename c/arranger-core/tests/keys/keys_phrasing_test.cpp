#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arranger/keys/phrasing.hpp"
#include "keys_fixtures.hpp"

namespace {

using namespace arranger;
using keys_testing::song_of;

// The comping at the song's own tempo.
std::expected<KeyboardComping, KeysError> comping_of(const sequencer::Song& song,
                                                     const KeyboardOptions& o) {
    return compose_keyboard_comping(song, song.tempo_bpm, o);
}

KeyboardOptions plain(std::uint8_t pattern, std::uint8_t density) {
    KeyboardOptions o;
    o.pattern = pattern;
    o.density = density;
    return o;
}

TEST(KeysComping, RestsAndDensityZero) {
    const auto comping = comping_of(song_of({"C", "N.C.", "F", "G"}), plain(1, 0));
    ASSERT_TRUE(comping) << comping.error().message();
    EXPECT_EQ(comping->phrasing.rests, (std::vector<KeyboardTickSpan>{{3840, 7680}}));
    // Density 0, pattern 1: one full chord on each bar's first onset, nothing else.
    std::set<base::Tick> starts;
    for (const KeyboardEvent& e : comping->phrasing.events) {
        starts.insert(e.start);
        EXPECT_FALSE(e.start >= 3840 && e.start < 7680);
    }
    EXPECT_EQ(starts, (std::set<base::Tick>{0, 7680, 11520}));
    EXPECT_EQ(comping->phrasing.events.size(), 9u);
    EXPECT_EQ(comping->harmony.size(), 4u);
}

// The first seed whose hash for the song's first bar leaves the given rest.
std::uint64_t seed_with_bar_hash(std::uint32_t modulus, std::uint32_t rest) {
    std::uint64_t seed = 0;
    while (keys_hash(0, seed, 0) % modulus != rest)
        ++seed;
    return seed;
}

// The bar's eight eighth-note onsets as one character each: F the full chord, T its top two
// notes, o a single note, '.' nothing.
std::string onset_shapes(const KeyboardComping& comping) {
    std::map<base::Tick, std::size_t> sounding;
    for (const KeyboardEvent& e : comping.phrasing.events)
        ++sounding[e.start];
    const std::size_t full = comping.harmony.at(0).notes.size();
    std::string out;
    for (base::Tick onset = 0; onset < 3840; onset += 480) {
        const auto found = sounding.find(onset);
        const std::size_t n = found == sounding.end() ? 0 : found->second;
        out += n == 0 ? '.' : n == full ? 'F' : n == 2 ? 'T' : n == 1 ? 'o' : '?';
        if (found != sounding.end())
            sounding.erase(found);
    }
    return sounding.empty() ? out : out + " and off the grid";
}

TEST(KeysComping, PatternFamiliesPlaceTheirHitsOnTheBarsOnsets) {
    // One 4/4 bar of quarter pulses has eight onsets, the middle one at 1920. The bar's hash
    // varies the bar: in the first family an odd hash pushes the top two an eighth before the
    // middle instead of playing the full chord there; in the third a hash divisible by three
    // syncopates the bar (no downbeat, a push on the "and" of one). Lifted sections (kind 3)
    // play fuller and never syncopate.
    const struct {
        std::uint8_t pattern;
        std::uint8_t density;
        std::uint8_t section_kind;
        std::uint32_t modulus;
        std::uint32_t rest;
        const char* hits;
    } cases[] = {
        {1, 0, 10, 1, 0, "F......."}, {1, 1, 10, 2, 0, "F...F..."}, {1, 1, 10, 2, 1, "F..T...."},
        {1, 2, 10, 2, 0, "F.T.F.T."}, {1, 2, 10, 2, 1, "F.TT..T."}, {1, 1, 3, 2, 1, "F...F..."},
        {1, 2, 3, 2, 1, "F.T.F.T."},  {2, 0, 10, 1, 0, "o.o.o.o."}, {2, 1, 10, 1, 0, "oooooooo"},
        {2, 2, 10, 1, 0, "oooTFooT"}, {2, 0, 3, 1, 0, "F.o.o.o."},  {2, 2, 3, 1, 0, "FooTFooT"},
        {3, 0, 10, 3, 0, "F......."}, {3, 1, 10, 3, 1, "F..T...T"}, {3, 2, 10, 3, 1, "FT.TTT.T"},
        {3, 1, 10, 3, 0, ".T.T...T"}, {3, 2, 10, 3, 0, ".T.TTT.T"}, {3, 1, 3, 3, 0, "F..T...T"},
        {4, 0, 10, 1, 0, "F......."}, {4, 1, 10, 1, 0, "F......."}, {4, 2, 10, 1, 0, "F...T..."},
        {4, 1, 3, 1, 0, "F...T..."},
    };
    for (const auto& c : cases) {
        KeyboardOptions o = plain(c.pattern, c.density);
        o.quantized = true;
        o.variation_seed = seed_with_bar_hash(c.modulus, c.rest);
        const auto comping = comping_of(song_of({"C"}, {4, 4}, 100.0f, c.section_kind), o);
        ASSERT_TRUE(comping) << comping.error().message();
        ASSERT_GE(comping->harmony.at(0).notes.size(), 3u);
        EXPECT_EQ(onset_shapes(*comping), c.hits)
            << "pattern " << int{c.pattern} << ", density " << int{c.density} << ", section "
            << int{c.section_kind} << ", hash % " << c.modulus << " = " << c.rest;
    }
}

// How long a hit holds: a share of the room to the next hit that depends on the pattern
// family and the articulation. The third family is staccato (49 %, at most two fifths of a
// quarter, and legato articulation does not lengthen it); legato (articulation 0) adds 14 % to
// the others' share capped at 85 %; articulation 2 is short everywhere.
TEST(KeysComping, HitsHoldTheirFamilysShareOfTheRoomToTheNextHit) {
    const struct {
        const char* name;
        std::uint8_t pattern;
        std::uint8_t density;
        std::uint32_t modulus;
        std::uint32_t rest;
        std::uint8_t articulation;
        base::Tick onset;
        base::Tick gate;
    } cases[] = {
        {"third family, an eighth of room", 3, 2, 3, 1, 0, 0, 480 * 49 / 100},
        {"third family, a quarter of room is capped", 3, 2, 3, 1, 0, 480, 2 * 960 / 5},
        {"third family, plain articulation", 3, 2, 3, 1, 1, 0, 480 * 49 / 100},
        {"third family, short articulation", 3, 2, 3, 1, 2, 0, 480 * 37 / 100},
        {"second family, legato", 2, 1, 1, 0, 0, 0, 480 * 95 / 100},
        {"second family, plain", 2, 1, 1, 0, 1, 0, 480 * 81 / 100},
        {"second family, short", 2, 1, 1, 0, 2, 0, 480 * 37 / 100},
        {"fourth family, legato caps the share", 4, 0, 1, 0, 0, 0, 3840 * 99 / 100},
        {"fourth family, plain", 4, 0, 1, 0, 1, 0, 3840 * 98 / 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyboardOptions o = plain(c.pattern, c.density);
        o.quantized = true;
        o.articulation = c.articulation;
        o.variation_seed = seed_with_bar_hash(c.modulus, c.rest);
        const auto comping = comping_of(song_of({"C"}), o);
        ASSERT_TRUE(comping) << comping.error().message();
        std::size_t at_onset = 0;
        for (const KeyboardEvent& e : comping->phrasing.events) {
            if (e.start != c.onset)
                continue;
            ++at_onset;
            EXPECT_EQ(e.end - e.start, c.gate);
        }
        EXPECT_GE(at_onset, 1u);
    }
}

// One bar of C (grip 60 64 67) played once on the downbeat, seed 0 (its hash there is 0, so
// the hit is accented at 9 over the level). The level is 35, 41 in lifted sections and 28 in
// quiet ones, plus 52 x intensity; the top note plays 3 over it, the lowest note (in the left
// hand, below 61) 10 under and the others 3 under; articulation shifts them (legato -22 in the
// left hand and -17 in the right, short +13 on accents, rolled +8 on top and -6 elsewhere),
// and a rolled chord starts each note 21 ms (34 ticks at 100 BPM) after the one below it.
TEST(KeysComping, ChordNotesTakeTheirLevelHandAndRollFromSectionAndArticulation) {
    const struct {
        const char* name;
        std::uint8_t section_kind;
        std::uint8_t articulation;
        float intensity;
        std::vector<KeyboardEvent> events;
    } cases[] = {
        {"plain", 10, 1, 0.82f, {{0, 3033, 60, 77, 0}, {0, 3033, 64, 84, 1}, {0, 3033, 67, 90, 1}}},
        {"legato",
         10,
         0,
         0.82f,
         {{0, 3571, 60, 55, 0}, {0, 3571, 64, 67, 1}, {0, 3571, 67, 73, 1}}},
        {"short",
         10,
         2,
         0.82f,
         {{0, 1420, 60, 90, 0}, {0, 1420, 64, 97, 1}, {0, 1420, 67, 103, 1}}},
        {"rolled",
         10,
         3,
         0.82f,
         {{0, 3033, 60, 71, 0}, {34, 3033, 64, 78, 1}, {68, 3033, 67, 98, 1}}},
        {"lifted", 3, 1, 0.82f, {{0, 3033, 60, 83, 0}, {0, 3033, 64, 90, 1}, {0, 3033, 67, 96, 1}}},
        {"quiet", 1, 1, 0.82f, {{0, 3033, 60, 70, 0}, {0, 3033, 64, 77, 1}, {0, 3033, 67, 83, 1}}},
        {"no intensity",
         10,
         1,
         0.0f,
         {{0, 3033, 60, 34, 0}, {0, 3033, 64, 41, 1}, {0, 3033, 67, 47, 1}}},
    };
    for (const auto& c : cases) {
        KeyboardOptions o = plain(1, 0);
        o.quantized = true;
        o.articulation = c.articulation;
        o.intensity = c.intensity;
        ASSERT_EQ(keys_hash(0, o.variation_seed, 0), 0u);
        const auto comping = comping_of(song_of({"C"}, {4, 4}, 100.0f, c.section_kind), o);
        ASSERT_TRUE(comping) << comping.error().message();
        EXPECT_EQ(comping->phrasing.events, c.events) << c.name;
    }
}

TEST(KeysComping, LoosenessStartsUnaccentedHitsLate) {
    // The second family at full density plays every eighth of the bar; its beats are accented
    // and keep their place. The off-beats start late by their hash (seed 0: 9, 3, 3 and 0 of
    // 0..=10 ms) times the looseness, 1.6 ticks a millisecond at 100 BPM, rounded down; each
    // still ends where its gate from the later start reaches (95 % of the room left).
    const struct {
        float looseness;
        std::vector<base::Tick> starts;
    } cases[] = {
        {0.0f, {0, 480, 960, 1440, 1920, 2400, 2880, 3360}},
        {0.5f, {0, 487, 960, 1442, 1920, 2402, 2880, 3360}},
        {1.0f, {0, 494, 960, 1444, 1920, 2404, 2880, 3360}},
    };
    for (const auto& c : cases) {
        KeyboardOptions o = plain(2, 2);
        o.looseness = c.looseness;
        const auto comping = comping_of(song_of({"C"}), o);
        ASSERT_TRUE(comping) << comping.error().message();
        std::vector<base::Tick> starts;
        for (const KeyboardEvent& e : comping->phrasing.events) {
            if (starts.empty() || starts.back() != e.start)
                starts.push_back(e.start);
            if (e.start == 494) {
                EXPECT_EQ(e.end, 494 + (960 - 494) * 95 / 100);
            }
        }
        EXPECT_EQ(starts, c.starts) << c.looseness;
    }

    // Sixteenths at 300 BPM (4.8 ticks a millisecond): the hit at 2160 would be 48 ticks late
    // (hash 10), but lateness stays within a sixth of the 240-tick room; the one at 240 (hash
    // 7) is 33 late.
    KeyboardOptions fast = plain(2, 2);
    fast.looseness = 1.0f;
    fast.subdivision = 2.0f;
    const auto comping = comping_of(song_of({"C"}, {4, 4}, 300.0f), fast);
    ASSERT_TRUE(comping) << comping.error().message();
    const auto starts_at = [&](base::Tick tick) {
        return std::ranges::count(comping->phrasing.events, tick, &KeyboardEvent::start);
    };
    EXPECT_GE(starts_at(2200), 1);
    EXPECT_EQ(starts_at(2160), 0);
    EXPECT_GE(starts_at(273), 1);
}

TEST(KeysComping, TopTwoHitsPlayTheHighestNotesOfTheGrip) {
    KeyboardOptions o = plain(1, 1);
    o.quantized = true;
    o.variation_seed = seed_with_bar_hash(2, 1);
    const auto comping = comping_of(song_of({"C"}), o);
    ASSERT_TRUE(comping) << comping.error().message();
    std::vector<std::uint8_t> grip = comping->harmony.at(0).notes;
    std::ranges::sort(grip);
    std::vector<std::uint8_t> pushed;
    for (const KeyboardEvent& e : comping->phrasing.events)
        if (e.start == 1440)
            pushed.push_back(e.note);
    std::ranges::sort(pushed);
    EXPECT_EQ(pushed, std::vector<std::uint8_t>(grip.end() - 2, grip.end()));
}

TEST(KeysComping, PickupsLeadIntoTheNextSpanOnly) {
    // Two bars of one chord each: a pickup plays the top two on a bar's last onset (3360 and
    // 7200) when the bar's hash in hundredths falls below the chance, and never in the song's
    // last span, which leads into nothing. The pattern families without pickups ignore it.
    const auto notes_at = [](const KeyboardComping& comping, base::Tick tick) {
        return std::ranges::count(comping.phrasing.events, tick, &KeyboardEvent::start);
    };
    const struct {
        const char* name;
        std::uint8_t pattern;
        std::uint8_t density;
        float chance;
        std::uint32_t hash_hundredths;
        long first_bar_end;
    } cases[] = {
        {"first family, certain", 1, 1, 1.0f, 99, 2},
        {"first family, just below the chance", 1, 1, 0.5f, 49, 2},
        {"first family, at the chance", 1, 1, 0.5f, 50, 0},
        {"first family, no chance", 1, 1, 0.0f, 0, 0},
        {"first family, no density", 1, 0, 1.0f, 0, 0},
        {"third family, no density", 3, 0, 1.0f, 0, 2},
        {"second family", 2, 0, 1.0f, 0, 0},
        {"fourth family", 4, 1, 1.0f, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyboardOptions o = plain(c.pattern, c.density);
        o.quantized = true;
        o.pickup_chance = c.chance;
        o.variation_seed = seed_with_bar_hash(100, c.hash_hundredths);
        const auto comping = comping_of(song_of({"C", "F"}), o);
        ASSERT_TRUE(comping) << comping.error().message();
        EXPECT_EQ(notes_at(*comping, 3360), c.first_bar_end);
        EXPECT_EQ(notes_at(*comping, 7200), 0);
    }
}

TEST(KeysComping, HitsCloserThanFiftyMillisecondsAreDropped) {
    // At 300 BPM 50 ms is 240 ticks; a 3:1 swing of eighths puts off-beats 120 ticks before
    // the next beat.
    KeyboardOptions swung = plain(2, 2);
    swung.subdivision = 2.0f;
    swung.groove_kind = 1;
    swung.swing_ratio = 3.0f;
    swung.quantized = true;
    const auto comping = comping_of(song_of({"C"}, {4, 4}, 300.0f), swung);
    ASSERT_TRUE(comping) << comping.error().message();
    std::vector<base::Tick> starts;
    for (const KeyboardEvent& e : comping->phrasing.events)
        if (starts.empty() || starts.back() != e.start)
            starts.push_back(e.start);
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts[i] - starts[i - 1], 240u);
    EXPECT_NE(std::ranges::find(starts, 360u), starts.end());
    EXPECT_EQ(std::ranges::find(starts, 480u), starts.end());
}

TEST(KeysComping, PedalOffsets) {
    const struct {
        float balance;
        KeyboardTickSpan pedal;
    } cases[] = {
        {0.0f, {60, 3840 - 80}},
        {1.0f, {60 + 29, 3840 - 80 - 29}}, // X = round(1.6 × 18) = 29
        {-1.0f, {60 - 29, 3840 - 80 + 29}},
    };
    for (const auto& c : cases) {
        KeyboardOptions o = plain(1, 0);
        o.accent_balance = c.balance;
        const auto comping = comping_of(song_of({"C"}), o);
        ASSERT_TRUE(comping) << comping.error().message();
        EXPECT_EQ(comping->phrasing.pedals, (std::vector<KeyboardTickSpan>{c.pedal})) << c.balance;
    }
    KeyboardOptions no_pedal = plain(3, 0);
    EXPECT_TRUE(comping_of(song_of({"C"}), no_pedal)->phrasing.pedals.empty());
    no_pedal = plain(1, 0);
    no_pedal.articulation = 2;
    EXPECT_TRUE(comping_of(song_of({"C"}), no_pedal)->phrasing.pedals.empty());
}

TEST(KeysComping, OptionRefusals) {
    const std::string bounded = "Keyboard needs a resolved pattern and bounded controls.";
    const auto refused = [](KeyboardOptions o) {
        const auto r = comping_of(song_of({"C"}), o);
        return r ? std::string("ok") : r.error().message();
    };
    KeyboardOptions o = plain(1, 1);
    EXPECT_EQ(refused(o), "ok");
    o.pattern = 0;
    EXPECT_EQ(refused(o), bounded);
    o = plain(1, 3);
    EXPECT_EQ(refused(o), bounded);
    o = plain(1, 1);
    o.subdivision = 1.5f;
    EXPECT_EQ(refused(o), bounded);
    o = plain(1, 1);
    o.accent_balance = 1.01f;
    EXPECT_EQ(refused(o), bounded);
    o = plain(1, 1);
    o.looseness = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(refused(o), bounded);
    // Each of the 0..=1 controls is bounded on its own, at both ends.
    for (float KeyboardOptions::*control :
         {&KeyboardOptions::intensity, &KeyboardOptions::pickup_chance,
          &KeyboardOptions::looseness}) {
        for (const float value : {-0.01f, 1.01f}) {
            o = plain(1, 1);
            o.*control = value;
            EXPECT_EQ(refused(o), bounded) << value;
        }
        for (const float value : {0.0f, 1.0f}) {
            o = plain(1, 1);
            o.*control = value;
            EXPECT_EQ(refused(o), "ok") << value;
        }
    }
    o = plain(1, 1);
    o.groove_kind = 1;
    o.swing_ratio = 3.5f;
    EXPECT_EQ(refused(o), "swing ratio must be finite and in 1..=3");
    o.groove_kind = 2;
    EXPECT_EQ(refused(o), "ok");
}

// The song's and the groove's refusals stay typed inside the keys error and show as they stand.
TEST(KeysComping, RefusalsKeepTheLowerError) {
    const sequencer::Song fast = song_of({"C"}, {4, 4}, 500.0f);
    const auto song_refusal = sequencer::validate_song(fast);
    ASSERT_FALSE(song_refusal);
    KeyboardOptions swung = plain(1, 1);
    swung.groove_kind = 1;
    swung.swing_ratio = 3.5f;
    KeyboardOptions unbounded = plain(1, 1);
    unbounded.pattern = 0;
    const struct {
        const char* name;
        sequencer::Song song;
        KeyboardOptions options;
        bool (*holds)(const KeysError&);
        std::string text;
    } cases[] = {
        {"song", fast, plain(1, 1),
         [](const KeysError& e) { return e.cause.get<sequencer::SongError>() != nullptr; },
         song_refusal.error().message()},
        {"groove", song_of({"C"}), swung,
         [](const KeysError& e) { return e.cause.get<rhythm::GrooveError>() != nullptr; },
         "swing ratio must be finite and in 1..=3"},
        {"own text", song_of({"C"}), unbounded,
         [](const KeysError& e) { return e.cause.get<std::string>() != nullptr; },
         "Keyboard needs a resolved pattern and bounded controls."},
    };
    for (const auto& c : cases) {
        const auto r = comping_of(c.song, c.options);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_TRUE(c.holds(r.error())) << c.name;
        EXPECT_EQ(r.error().message(), c.text) << c.name;
    }
}

TEST(KeysComping, OnsetBudget) {
    // One onset per bar of 1/4 with a half-speed pulse: the budget counts bars.
    const auto phrase = [](std::size_t bars) {
        sequencer::Song song = song_of({"C"}, {1, 4});
        song.length_ticks = 960 * bars;
        song.sections[0].end_tick = song.length_ticks;
        song.chords[0].length_ticks = song.length_ticks;
        KeyboardOptions o = plain(2, 0);
        o.subdivision = 0.5f;
        const auto harmony = plan_keyboard_harmony(song);
        const auto r = phrase_keyboard_comping(song, song.tempo_bpm, *harmony, o);
        return r ? std::string("ok") : r.error().message();
    };
    EXPECT_EQ(phrase(262143), "ok");
    EXPECT_EQ(phrase(262144), "Keyboard arrangement exceeds the event limit.");
}

TEST(KeysComping, KeysHashIsItsOwn) {
    // (rotl(0, 25) ^ 0) + 0 and the finaliser: 0 maps to 0.
    EXPECT_EQ(keys_hash(0, 0, 0), 0u);
    EXPECT_EQ(keys_hash(0, 0, 1), 0x7b1dcdafu); // the finaliser of the golden gamma, low bits
    EXPECT_EQ(keys_hash(1, 0, 0), keys_hash(0, 1u << 25, 0));
}

} // namespace
