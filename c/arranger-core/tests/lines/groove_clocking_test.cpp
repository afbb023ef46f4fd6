#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "arranger/groove/generation/clocking.hpp"

namespace arranger {
namespace {

constexpr std::uint8_t kick = 0, snare = 1, hat = 2, open_hat = 3, pedal = 4, ride = 5, crash = 6,
                       tom1 = 7, tom2 = 8;

GrooveRequest request(std::uint8_t type, std::uint8_t subdivisions) {
    GrooveRequest r;
    r.kit_pieces = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    r.clock_kind = 1;
    r.tempo = 120.0f;
    r.subdivisions = subdivisions;
    r.intensity = 1.0f;
    r.ghost_level = 0.5f;
    r.groove_type = type;
    return r;
}

std::expected<GrooveTiming, DrumPatternError>
groove(const GrooveRequest& r, float start, float end, bool first_span = false,
       std::optional<SectionWindow> window = std::nullopt) {
    return generate_groove_timing({"C", start, end}, r, std::optional<std::string>("Verse"), 10,
                                  first_span, window ? window : SectionWindow{start, end});
}

std::vector<float> starts_of(const GrooveTiming& timing, std::uint8_t piece) {
    std::vector<float> starts;
    for (const auto& hit : timing.hits) {
        if (hit.piece == piece)
            starts.push_back(hit.start);
    }
    return starts;
}

void expect_times(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << i;
}

TEST(GrooveTiming, StraightBackbeatInFourFour) {
    const auto timing = groove(request(0, 2), 0.0f, 2.0f);
    ASSERT_TRUE(timing.has_value());
    expect_times(starts_of(*timing, kick), {0.0f, 1.0f});
    expect_times(starts_of(*timing, snare), {0.5f, 1.5f});
    expect_times(starts_of(*timing, hat), {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f});
    ASSERT_EQ(timing->hits.size(), 12U);
    for (const auto& hit : timing->hits) {
        // 0.45 of a sixteenth: 0.1125 beat.
        EXPECT_NEAR(hit.end - hit.start, 0.05625f, 1e-6);
        EXPECT_NE(hit.role, groove_role_ghost);
        EXPECT_EQ(hit.span_label, "C");
        EXPECT_EQ(hit.section_label, std::optional<std::string>("Verse"));
        EXPECT_EQ(hit.section_byte, 10);
    }
    // Sorted by start, then piece: the downbeat kick before its hat.
    EXPECT_EQ(timing->hits[0].piece, kick);
    EXPECT_EQ(timing->hits[0].strength, 0.70f);
    EXPECT_EQ(timing->hits[0].accent, 1);
    EXPECT_EQ(timing->hits[0].groups, std::vector<std::uint8_t>{7});
    EXPECT_EQ(timing->hits[1].piece, hat);
    EXPECT_EQ(timing->hits[1].strength, 0.48f);
    EXPECT_EQ(timing->window_end, 2.0f);
    EXPECT_EQ(timing->groove_type, 0);
    EXPECT_EQ(timing->kit_pieces.size(), 10U);
}

TEST(GrooveTiming, SwingAmountDelaysOffBeatHatsOnly) {
    GrooveRequest r = request(0, 2);
    r.swing_amount = 0.3f;
    const auto timing = groove(r, 0.0f, 2.0f);
    ASSERT_TRUE(timing.has_value());
    // 0.3 of an eighth is 0.15 beat, 0.075 s.
    expect_times(starts_of(*timing, hat), {0.0f, 0.325f, 0.5f, 0.825f, 1.0f, 1.325f, 1.5f, 1.825f});
    expect_times(starts_of(*timing, kick), {0.0f, 1.0f});
    expect_times(starts_of(*timing, snare), {0.5f, 1.5f});
    // Beyond 0.45 the amount is clamped.
    r.swing_amount = 0.9f;
    const auto clamped = groove(r, 0.0f, 2.0f);
    ASSERT_TRUE(clamped.has_value());
    EXPECT_EQ(starts_of(*clamped, hat)[1], 0.3625f);
}

TEST(GrooveTiming, CompoundSixEight) {
    GrooveRequest r = request(0, 2);
    r.numerator = 6;
    r.denominator = 8;
    const auto timing = groove(r, 0.0f, 1.5f);
    ASSERT_TRUE(timing.has_value());
    expect_times(starts_of(*timing, kick), {0.0f});
    expect_times(starts_of(*timing, snare), {0.75f});
    expect_times(starts_of(*timing, hat), {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f});
    for (const auto& hit : timing->hits)
        EXPECT_NEAR(hit.end - hit.start, 0.084375f, 1e-6);
}

TEST(GrooveTiming, SevenEightWrapsTheTemplate) {
    GrooveRequest r = request(0, 2);
    r.numerator = 7;
    r.denominator = 8;
    const auto timing = groove(r, 0.0f, 1.75f);
    ASSERT_TRUE(timing.has_value());
    // 28 slots: slot 16 is e = 0 again and slot 20 is e = 4.
    expect_times(starts_of(*timing, kick), {0.0f, 0.5f, 1.0f, 1.5f});
    expect_times(starts_of(*timing, snare), {0.25f, 0.75f, 1.25f});
    EXPECT_EQ(starts_of(*timing, hat).size(), 7U);
}

TEST(GrooveTiming, TripletRideGroove) {
    GrooveRequest r = request(3, 2);
    r.swing_amount = 0.3f;
    const auto timing = groove(r, 0.0f, 2.0f);
    ASSERT_TRUE(timing.has_value());
    // Ride on l = 0, 2, 3, 5, 6, 8, 9, 11 of twelve triplet slots, never swung.
    std::vector<float> ride_times;
    for (const int l : {0, 2, 3, 5, 6, 8, 9, 11})
        ride_times.push_back(static_cast<float>(l) / 6.0f);
    expect_times(starts_of(*timing, ride), ride_times);
    expect_times(starts_of(*timing, pedal), {0.5f, 1.5f});
    expect_times(starts_of(*timing, kick), {0.0f, 7 / 6.0f});
    // Ghosts need a grid of three per beat.
    EXPECT_TRUE(starts_of(*timing, snare).empty());
    std::vector<float> weights;
    for (const auto& hit : timing->hits) {
        if (hit.piece == ride)
            weights.push_back(hit.strength);
    }
    EXPECT_EQ(weights,
              (std::vector<float>{0.70f, 0.50f, 0.50f, 0.50f, 0.70f, 0.50f, 0.50f, 0.50f}));
    // The kick is a plain, unaccented stroke here.
    for (const auto& hit : timing->hits) {
        if (hit.piece != kick)
            continue;
        EXPECT_EQ(hit.strength, 0.42f);
        EXPECT_EQ(hit.accent, 0);
        EXPECT_EQ(hit.role, groove_role_plain);
    }
    r.subdivisions = 3;
    const auto fine = groove(r, 0.0f, 2.0f);
    ASSERT_TRUE(fine.has_value());
    expect_times(starts_of(*fine, snare), {4 / 6.0f, 10 / 6.0f});
}

TEST(GrooveTiming, ClockFreeTripletGrooveUnderAFeelKeepsOneMillisecond) {
    // Twelve steps of 0.1 s, three to a beat of 0.3 s. The span starts halfway through a beat,
    // and taking the triplet feel back out moves both the first step and its end (at 0.65 of
    // the beat) before the span: the step starts at the span and lasts the minimum 1 ms.
    GrooveRequest r = request(3, 2);
    r.clock_kind = 0;
    r.clock_offset = -0.15f;
    r.feel = rhythm::GrooveFeel::straight();
    const auto timing = groove(r, 0.0f, 1.2f);
    ASSERT_TRUE(timing.has_value());
    ASSERT_FALSE(timing->hits.empty());
    for (const auto& hit : timing->hits)
        EXPECT_LT(hit.start, hit.end) << int{hit.piece} << " at " << hit.start;
    const GrooveHit& first = timing->hits.front();
    EXPECT_EQ(first.piece, kick);
    EXPECT_EQ(first.start, 0.0f);
    EXPECT_EQ(first.end, 0.001f);
}

// Sixteen steps of 0.25 s, four to a beat of 1 s whose beat 0 lies a step into the span: the
// last step is an off-beat eighth, and the widest swing moves it a whole step later, onto the
// span's end. The stroke stays a millisecond inside the span instead of leaving it.
TEST(GrooveTiming, ClockFreeSwingKeepsTheLastStrokeInsideTheSpan) {
    GrooveRequest r = request(1, 4);
    r.clock_kind = 0;
    r.clock_offset = 0.25f;
    r.feel = rhythm::GrooveFeel::swing(3.0f);
    const auto timing = groove(r, 0.0f, 4.0f);
    ASSERT_TRUE(timing.has_value());
    ASSERT_FALSE(timing->hits.empty());
    float latest = 0.0f;
    for (const auto& hit : timing->hits) {
        EXPECT_LT(hit.start, 4.0f) << int{hit.piece};
        EXPECT_LE(hit.end, 4.0f) << int{hit.piece};
        latest = std::max(latest, hit.start);
    }
    EXPECT_FLOAT_EQ(latest, 3.999f);
}

TEST(GrooveTiming, BuildGrooveGrowsThroughItsSection) {
    // Two bars of a 32-slot section: the first bar is below x = 0.55.
    const auto timing = groove(request(6, 4), 0.0f, 4.0f, false, SectionWindow{0.0f, 4.0f});
    ASSERT_TRUE(timing.has_value());
    for (const auto& hit : timing->hits) {
        if (hit.start < 2.0f) {
            EXPECT_NE(hit.piece, open_hat) << hit.start;
            EXPECT_NE(hit.piece, tom1);
            EXPECT_NE(hit.piece, tom2);
        }
    }
    expect_times(starts_of(*timing, tom2), {2.75f, 3.25f});
    expect_times(starts_of(*timing, tom1), {3.75f});
    // From slot 18 (x = 0.5625) the hat is the alternate one.
    EXPECT_EQ(starts_of(*timing, open_hat).front(), 2.25f);
    EXPECT_EQ(starts_of(*timing, hat).back(), 2.0f);
    std::vector<float> kicks;
    for (const auto& hit : timing->hits) {
        if (hit.piece == kick)
            kicks.push_back(hit.strength);
    }
    ASSERT_EQ(kicks.size(), 4U);
    EXPECT_EQ(kicks[0], 0.58f);
    EXPECT_EQ(kicks[3], 0.2f * (24.0f / 32.0f) + 0.58f);

    // Sections of kind 3 or 4 use the alternate hat from the start.
    const auto chorus = generate_groove_timing({"C", 0.0f, 2.0f}, request(6, 4), std::nullopt, 3,
                                               false, SectionWindow{0.0f, 4.0f});
    ASSERT_TRUE(chorus.has_value());
    EXPECT_TRUE(starts_of(*chorus, hat).empty());
    EXPECT_FALSE(starts_of(*chorus, open_hat).empty());
}

TEST(GrooveTiming, WithoutASectionWindowTheBuildRunsToTheNextBarLine) {
    // Span 2 s .. 3 s: the window becomes 0 s .. 4 s (32 slots), so slot 18 at 2.25 s is past
    // x = 0.55. With the span itself as the window (8 slots) the build starts over at 2 s.
    const ChordSpan span{"C", 2.0f, 3.0f};
    const auto open =
        generate_groove_timing(span, request(6, 4), std::nullopt, 10, false, std::nullopt);
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(starts_of(*open, open_hat).front(), 2.25f);
    expect_times(starts_of(*open, tom2), {2.75f});
    const auto windowed = generate_groove_timing(span, request(6, 4), std::nullopt, 10, false,
                                                 SectionWindow{2.0f, 3.0f});
    ASSERT_TRUE(windowed.has_value());
    EXPECT_EQ(starts_of(*windowed, open_hat).front(), 2.75f);
    expect_times(starts_of(*windowed, tom2), {2.75f});
    EXPECT_EQ(starts_of(*windowed, hat).back(), 2.5f);
}

TEST(GrooveTiming, SixteenthsWithGhostsAndQuarterHats) {
    const auto sixteenth = groove(request(2, 4), 0.0f, 2.0f);
    ASSERT_TRUE(sixteenth.has_value());
    std::vector<float> hats;
    for (const auto& hit : sixteenth->hits) {
        if (hit.piece == hat)
            hats.push_back(hit.strength);
        if (hit.role == groove_role_ghost) {
            EXPECT_EQ(hit.piece, snare);
            EXPECT_EQ(hit.strength, 0.38f * 0.5f);
        }
    }
    ASSERT_EQ(hats.size(), 16U);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(hats[i], i % 2 == 0 ? 0.52f : 0.36f);
    std::vector<float> ghosts;
    for (const auto& hit : sixteenth->hits) {
        if (hit.role == groove_role_ghost)
            ghosts.push_back(hit.start);
    }
    expect_times(ghosts, {0.375f, 0.875f, 1.375f, 1.875f});

    const auto quarters = groove(request(5, 2), 0.0f, 2.0f);
    ASSERT_TRUE(quarters.has_value());
    expect_times(starts_of(*quarters, hat), {0.0f, 0.5f, 1.0f, 1.5f});
}

// Each groove type keeps time with its own filler: closed hats for most, a ride for the
// triplet groove (every third step silent, the six-step downbeat stronger), the build groove's
// hat growing through its section, and nothing for the phase groove or an unknown type.
TEST(GrooveTemplates, EachTypeKeepsTimeWithItsOwnFiller) {
    using Item = GrooveTemplateItem;
    const struct {
        std::uint8_t type;
        std::uint64_t grid_index, slot, section_slot, section_slots;
        std::uint8_t section_byte;
        std::optional<Item> filler;
    } cases[] = {
        {0, 0, 0, 0, 1, 10, Item{0.48f, hat, 7, 0, 0}},
        {5, 3, 3, 0, 1, 10, Item{0.48f, hat, 7, 0, 0}},
        {1, 1, 1, 0, 1, 10, Item{0.62f, hat, 7, 0, 0}},
        {2, 4, 4, 0, 1, 10, Item{0.52f, hat, 7, 0, 0}},
        {2, 5, 5, 0, 1, 10, Item{0.36f, hat, 7, 0, 0}},
        {3, 0, 6, 0, 1, 10, Item{0.70f, ride, 4, 0, 0}},
        {3, 0, 2, 0, 1, 10, Item{0.50f, ride, 4, 0, 0}},
        {3, 0, 3, 0, 1, 10, Item{0.50f, ride, 4, 0, 0}},
        {3, 0, 4, 0, 1, 10, std::nullopt},
        {4, 2, 0, 0, 1, 10, Item{0.55f, hat, 7, 0, 0}},
        {6, 0, 0, 1, 4, 10, Item{0.18f * 0.25f + 0.46f, hat, 5, 0, 0}},
        {6, 0, 0, 3, 4, 10, Item{0.18f * 0.75f + 0.46f, open_hat, 5, 0, 0}},
        {6, 0, 0, 0, 4, 3, Item{0.46f, open_hat, 5, 0, 0}},
        {7, 0, 0, 0, 1, 10, Item{0.68f, hat, 7, 0, 0}},
        {7, 3, 3, 0, 1, 10, Item{0.68f, hat, 7, 0, 0}},
        {9, 0, 0, 0, 1, 10, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(groove_filler_item(c.type, c.grid_index, c.slot, c.section_slot, c.section_slots,
                                     c.section_byte),
                  c.filler)
            << "type " << int{c.type} << ", grid " << c.grid_index << ", slot " << c.slot;
    }
}

TEST(GrooveTiming, TypeSevenPlaysAnEvenClosedHatOnEveryStep) {
    const auto timing = groove(request(7, 4), 0.0f, 1.0f);
    ASSERT_TRUE(timing.has_value());
    std::vector<float> strengths;
    for (const auto& hit : timing->hits) {
        if (hit.piece == hat)
            strengths.push_back(hit.strength);
    }
    EXPECT_EQ(strengths, std::vector<float>(8, 0.68f));
    expect_times(starts_of(*timing, hat),
                 {0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f});
}

TEST(GrooveTiming, SectionStartCrash) {
    GrooveRequest r = request(0, 2);
    r.section_start_accent = true;
    const auto first = groove(r, 0.0f, 2.0f, true);
    ASSERT_TRUE(first.has_value());
    const auto crashes = starts_of(*first, crash);
    ASSERT_EQ(crashes.size(), 1U);
    for (const auto& hit : first->hits) {
        if (hit.piece != crash)
            continue;
        EXPECT_EQ(hit.end, 0.08125f);
        EXPECT_EQ(hit.strength, 0.86f);
        EXPECT_EQ(hit.accent, 1);
    }
    EXPECT_TRUE(starts_of(*groove(r, 0.0f, 2.0f, false), crash).empty());
    GrooveRequest no_crash = r;
    no_crash.kit_pieces = {0, 1, 2};
    EXPECT_TRUE(starts_of(*groove(no_crash, 0.0f, 2.0f, true), crash).empty());
    GrooveRequest no_flag = request(0, 2);
    EXPECT_TRUE(starts_of(*groove(no_flag, 0.0f, 2.0f, true), crash).empty());
}

TEST(GrooveTiming, ClockFreePlacement) {
    GrooveRequest r = request(0, 2);
    r.clock_kind = 0;
    r.section_start_accent = true;
    const auto timing = groove(r, 0.0f, 2.0f, true);
    ASSERT_TRUE(timing.has_value());
    expect_times(starts_of(*timing, hat), {0.0f, 0.5f, 1.0f, 1.5f});
    expect_times(starts_of(*timing, kick), {0.0f, 1.0f});
    expect_times(starts_of(*timing, snare), {0.5f, 1.5f});
    for (const auto& hit : timing->hits) {
        EXPECT_NEAR(hit.end - hit.start, hit.piece == crash ? 0.325f : 0.225f, 1e-6);
    }
    // A single beat time is no beat map either.
    GrooveRequest one_time = r;
    one_time.beat_times = {0.5f};
    const auto same = groove(one_time, 0.0f, 2.0f, true);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->hits, timing->hits);
    // Nothing to place at all is an error here, unlike on the beat clock.
    r.kit_pieces = {9};
    const auto empty = groove(r, 0.0f, 2.0f, true);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message(), "no drum events generated");

    GrooveRequest on_clock = request(0, 2);
    on_clock.kit_pieces = {9};
    const auto quiet = groove(on_clock, 0.0f, 2.0f);
    ASSERT_TRUE(quiet.has_value());
    EXPECT_TRUE(quiet->hits.empty());
}

TEST(GrooveTiming, ZeroLengthSpanHasATenMillisecondWindow) {
    const auto timing = groove(request(0, 2), 1.0f, 1.0f);
    ASSERT_TRUE(timing.has_value());
    EXPECT_EQ(timing->window_end, 1.01f);
    // Beat 2 of the bar sits at the window's start.
    expect_times(starts_of(*timing, kick), {1.0f});
}

TEST(GrooveTiming, SwingRatioBounds) {
    GrooveRequest r = request(0, 2);
    r.feel = rhythm::GrooveFeel::swing(3.5f);
    const auto bad = groove(r, 0.0f, 2.0f);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "invalid drum timing");
    r.feel = rhythm::GrooveFeel::swing(3.0f);
    const auto ok = groove(r, 0.0f, 2.0f);
    ASSERT_TRUE(ok.has_value());
    // 3:1 puts the off-beat eighth at 3/4 of the beat.
    EXPECT_EQ(starts_of(*ok, hat)[1], 0.375f);
}

TEST(GrooveTiming, InvalidTiming) {
    struct Case {
        const char* name;
        GrooveRequest request;
        float start, end;
    };
    GrooveRequest bad_meter = request(0, 2);
    bad_meter.denominator = 3;
    GrooveRequest phase_bad_meter = request(9, 2);
    phase_bad_meter.denominator = 3;
    // The meter is refused even where the kit would sound nothing to place on it.
    GrooveRequest silent_phase_bad_meter = phase_bad_meter;
    silent_phase_bad_meter.kit_pieces = {9};
    GrooveRequest no_tempo = request(0, 2);
    no_tempo.tempo = 0.0f;
    GrooveRequest phase_loud = request(9, 2);
    phase_loud.intensity = 1.5f;
    GrooveRequest phase_ghost = request(9, 2);
    phase_ghost.ghost_level = 1.1f;
    GrooveRequest map_without_times = request(0, 2);
    map_without_times.clock_kind = 2;
    GrooveRequest one_beat = request(9, 2);
    one_beat.clock_kind = 0;
    one_beat.beat_times = {0.5f};
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"infinite span", request(0, 2), 0.0f, inf},
        {"bad meter", bad_meter, 0.0f, 2.0f},
        {"phase groove in a bad meter", phase_bad_meter, 0.0f, 2.0f},
        {"silent phase groove in a bad meter", silent_phase_bad_meter, 0.0f, 2.0f},
        {"no clock", no_tempo, 0.0f, 2.0f},
        {"phase intensity", phase_loud, 0.0f, 2.0f},
        {"phase ghost level", phase_ghost, 0.0f, 2.0f},
        {"phase beat map of one time", one_beat, 0.0f, 2.0f},
        // 1e9 s in, a float step is 64 s: a phase stroke would end where it starts.
        {"phase stroke shorter than a float step", request(9, 2), 1e9f, 1e9f + 256.0f},
        // Only kind 0 falls back to the even division; other kinds need their beat map.
        {"beat map kind without beat times", map_without_times, 0.0f, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto timing = groove(c.request, c.start, c.end);
        ASSERT_FALSE(timing.has_value());
        EXPECT_EQ(timing.error().message(), "invalid drum timing");
    }
}

// Two beat times make a usable map: kind 0 then plays on it as every map kind does, and only
// without one divides the span evenly.
TEST(GrooveTiming, KindZeroPlaysOnABeatMapOfTwoTimes) {
    GrooveRequest map_kind = request(0, 2);
    map_kind.clock_kind = 2;
    map_kind.beat_times = {0.0f, 0.6f};
    GrooveRequest kind_zero = map_kind;
    kind_zero.clock_kind = 0;
    const auto on_map = groove(map_kind, 0.0f, 2.4f);
    const auto zero = groove(kind_zero, 0.0f, 2.4f);
    ASSERT_TRUE(on_map.has_value());
    ASSERT_TRUE(zero.has_value());
    EXPECT_FALSE(on_map->hits.empty());
    EXPECT_EQ(zero->hits, on_map->hits);
    kind_zero.beat_times = {0.0f};
    const auto even = groove(kind_zero, 0.0f, 2.4f);
    ASSERT_TRUE(even.has_value());
    EXPECT_NE(even->hits, on_map->hits);
}

TEST(GrooveTiming, SectionWindowNeedsTwoFiniteBounds) {
    // The window places the span inside its section; a bound the clock cannot turn into a
    // beat leaves no section to measure, whichever bound it is and whatever the groove.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        SectionWindow window;
    } cases[] = {
        {"infinite end", {0.0f, inf}},    {"NaN end", {0.0f, nan}},
        {"infinite start", {-inf, 4.0f}}, {"NaN start", {nan, 4.0f}},
        {"neither bound", {nan, inf}},
    };
    for (const std::uint8_t type : {std::uint8_t{0}, std::uint8_t{6}}) {
        ASSERT_TRUE(groove(request(type, 2), 0.0f, 2.0f, false, SectionWindow{0.0f, 4.0f}));
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", groove " << int{type});
            const auto timing = groove(request(type, 2), 0.0f, 2.0f, false, c.window);
            ASSERT_FALSE(timing.has_value());
            EXPECT_EQ(timing.error().message(), "invalid drum timing");
        }
    }
}

TEST(GrooveTiming, PhaseGrooveComping) {
    GrooveRequest r = request(9, 2);
    r.feel = rhythm::GrooveFeel::straight();
    const auto timing = groove(r, 0.0f, 8.0f);
    ASSERT_TRUE(timing.has_value());
    // The comping snare walks through the off-beats of pulses 2, 3, 4, 1; bar 2 adds its
    // downbeat; subdivisions 2 play no ghost.
    expect_times(starts_of(*timing, snare), {0.75f, 3.25f, 4.0f, 5.75f, 6.25f});
    EXPECT_EQ(starts_of(*timing, ride).size(), 16U + 8U);
    EXPECT_EQ(starts_of(*timing, kick).size(), 16U);
    std::vector<float> pedals;
    for (int bar = 0; bar < 4; ++bar) {
        pedals.push_back(2.0f * static_cast<float>(bar) + 0.5f);
        pedals.push_back(2.0f * static_cast<float>(bar) + 1.5f);
    }
    expect_times(starts_of(*timing, pedal), pedals);
    for (const auto& hit : timing->hits) {
        EXPECT_NE(hit.role, groove_role_ghost);
        EXPECT_NEAR(hit.end - hit.start, 0.05f, 1e-6);
    }
    // Subdivision 1: no skip notes, the snare only at the end of every fourth bar.
    r.subdivisions = 1;
    const auto sparse = groove(r, 0.0f, 8.0f);
    ASSERT_TRUE(sparse.has_value());
    expect_times(starts_of(*sparse, snare), {7.75f});
    EXPECT_EQ(starts_of(*sparse, ride).size(), 16U);
    // Subdivisions 3 add the ghost snare two pulses after the bar's phase.
    r.subdivisions = 3;
    const auto ghosts = groove(r, 0.0f, 2.0f);
    ASSERT_TRUE(ghosts.has_value());
    std::vector<float> ghost_times;
    for (const auto& hit : ghosts->hits) {
        if (hit.role == groove_role_ghost)
            ghost_times.push_back(hit.start);
    }
    expect_times(ghost_times, {1.25f});
}

TEST(GrooveTiming, PhaseGrooveFeelAndClock) {
    // No feel: 2:1 swing, so the skip note of pulse 2 falls at beat 1 2/3.
    const auto swung = groove(request(9, 2), 0.0f, 2.0f);
    ASSERT_TRUE(swung.has_value());
    std::vector<float> skips;
    for (const auto& hit : swung->hits) {
        if (hit.piece == ride && hit.strength == 0.43f)
            skips.push_back(hit.start);
    }
    ASSERT_EQ(skips.size(), 2U);
    EXPECT_NEAR(skips[0], 0.8333f, 1e-4);
    // Clock kind 0 without beat times runs at 136 BPM.
    GrooveRequest r = request(9, 2);
    r.clock_kind = 0;
    const auto slow = groove(r, 0.0f, 2.0f);
    ASSERT_TRUE(slow.has_value());
    EXPECT_NEAR(starts_of(*slow, pedal)[0], 0.4412f, 1e-4);
    // The phase crash is short and the phase groove may return no hits at all.
    r.section_start_accent = true;
    r.kit_pieces = {6};
    const auto crash_only = groove(r, 0.0f, 2.0f, true);
    ASSERT_TRUE(crash_only.has_value());
    ASSERT_EQ(crash_only->hits.size(), 1U);
    EXPECT_EQ(crash_only->hits[0].end, 0.06f);
    EXPECT_EQ(crash_only->hits[0].strength, 0.62f);
    r.kit_pieces = {9};
    const auto none = groove(r, 0.0f, 2.0f, true);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->hits.empty());
}

TEST(GrooveTiming, PhaseGrooveTakesTheBoundsOfIntensityAndGhostLevel) {
    // Both ranges are closed: silence and the loudest push are grooves, not errors.
    for (const float intensity : {0.0f, 1.25f}) {
        for (const float ghost_level : {0.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message()
                         << "intensity " << intensity << ", ghost level " << ghost_level);
            GrooveRequest r = request(9, 3);
            r.intensity = intensity;
            r.ghost_level = ghost_level;
            const auto timing = groove(r, 0.0f, 2.0f);
            ASSERT_TRUE(timing.has_value()) << timing.error().message();
            EXPECT_FALSE(timing->hits.empty());
        }
    }
}

TEST(GrooveTiming, StepBudgets) {
    // Four fine steps per beat at 120 BPM: 250,000 beats (125,000 s, 62,500 bars of 16 steps)
    // is the most one span may hold. A kit that sounds nothing keeps the test light.
    GrooveRequest r = request(0, 4);
    r.kit_pieces = {9};
    EXPECT_TRUE(groove(r, 0.0f, 125000.0f).has_value());
    const auto past = groove(r, 0.0f, 125000.5f);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().message(), "invalid drum timing");

    // Half a second later the fine steps are still 1,000,000, but the span touches 62,501
    // bars, whose steps are counted whole.
    const auto straddling = groove(r, 0.5f, 125000.5f);
    ASSERT_FALSE(straddling.has_value());
    EXPECT_EQ(straddling.error().message(), "invalid drum timing");

    // The phase groove: bars x pulses x 8 up to 1,000,000, 31,250 bars of 4/4.
    GrooveRequest phase = request(9, 2);
    phase.kit_pieces = {9};
    EXPECT_TRUE(groove(phase, 0.0f, 62500.0f).has_value());
    const auto phase_past = groove(phase, 0.0f, 62500.5f);
    ASSERT_FALSE(phase_past.has_value());
    EXPECT_EQ(phase_past.error().message(), "invalid drum timing");
}

TEST(SortGrooveHitsByTime, StableByStartThenPiece) {
    const auto hit = [](float start, std::uint8_t piece, float strength) {
        GrooveHit h;
        h.start = start;
        h.piece = piece;
        h.strength = strength;
        return h;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<GrooveHit> hits{hit(1.0f, 2, 0.1f), hit(0.5f, 5, 0.2f), hit(1.0f, 0, 0.3f),
                                hit(1.0f, 2, 0.4f), hit(nan, 1, 0.5f)};
    sort_groove_hits_by_time(hits);
    std::vector<float> order;
    for (const auto& h : hits)
        order.push_back(h.strength);
    // The NaN start compares equal to every start, so only its piece places it.
    EXPECT_EQ(order.size(), 5U);
    EXPECT_EQ(hits[0].strength, 0.2f);
    std::vector<float> without_nan;
    for (const auto& h : hits) {
        if (!std::isnan(h.start))
            without_nan.push_back(h.strength);
    }
    EXPECT_EQ(without_nan, (std::vector<float>{0.2f, 0.3f, 0.1f, 0.4f}));
}

TEST(GrooveTemplates, TablesAndStrength) {
    EXPECT_EQ(groove_template_items(0, 4, 16, 10),
              (std::vector<GrooveTemplateItem>{{0.48f, 2, 7, 0, 0}, {0.66f, 1, 0, 2, 1}}));
    EXPECT_EQ(groove_template_items(1, 14, 16, 10),
              (std::vector<GrooveTemplateItem>{{0.62f, 2, 7, 0, 0}, {0.84f, 0, 0, 2, 1}}));
    EXPECT_EQ(groove_template_items(8, 8, 16, 10),
              (std::vector<GrooveTemplateItem>{{0.74f, 0, 7, 2, 1}, {0.48f, 1, 1, 1, 0}}));
    EXPECT_TRUE(groove_template_items(8, 3, 16, 10).empty());
    EXPECT_TRUE(groove_template_items(9, 0, 16, 10).empty());
    EXPECT_TRUE(groove_template_items(3, 1, 16, 10).empty());
    EXPECT_EQ(groove_filler_item(4, 1, 0, 0, 1, 10), std::nullopt);
    EXPECT_EQ(groove_filler_item(3, 0, 7, 0, 1, 10), std::nullopt);
    EXPECT_EQ(groove_filler_item(8, 0, 0, 0, 1, 10), std::nullopt);
    // The build groove past x = 0.55: alternate hat, tom on e = 14.
    EXPECT_EQ(build_pattern_items(14, 12, 16, 10),
              (std::vector<GrooveTemplateItem>{{0.18f * 0.75f + 0.46f, 3, 5, 0, 0},
                                               {0.16f * 0.75f + 0.5f, 7, 5, 0, 0}}));
    EXPECT_TRUE(build_pattern_items(3, 12, 16, 10).empty());

    GrooveRequest r = request(2, 4);
    r.intensity = 1.25f;
    r.ghost_level = 0.0f;
    const ChordSpan span{"Am", 0.0f, 1.0f};
    // Ghosts use at least 0.1 of their weight; strengths stay at most 1.
    EXPECT_EQ(make_groove_hit(span, {0.38f, 1, 1, 1, 0}, r, std::nullopt, 0, 1, 10).strength,
              0.38f * 1.25f * 0.1f);
    EXPECT_EQ(make_groove_hit(span, {0.92f, 1, 0, 2, 1}, r, std::nullopt, 0, 1, 10).strength, 1.0f);
}

} // namespace
} // namespace arranger
