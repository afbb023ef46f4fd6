/*
 * Exercises swing, which delays the off-beat inside each pair, and humanizing, which adds seeded
 * variation to timing and velocity. Swing is checked on beat fractions, on positions under a
 * meter, on tick offsets within a pair and on ticks under a meter, together with the order in
 * which bad arguments are refused. Humanizing rests on a noise function without state, so fixed
 * seeds can be compared with stored numbers, while long runs of indexes check the bounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "base/draw.hpp"
#include "rhythm/feel/groove.hpp"

namespace {

using rhythm::GrooveError;
using rhythm::GrooveFeel;
using rhythm::SwingDirection;
using rhythm::TimeSignature;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr TimeSignature four_four{4, 4};

// The error of a result, or nothing when it holds a value: never reads an absent error.
template <class T> std::optional<GrooveError> error_of(const std::expected<T, GrooveError>& r) {
    // Calling error() on a result that holds a value is undefined behaviour. The empty optional
    // makes such a comparison fail as an ordinary test failure instead.
    if (r.has_value())
        return std::nullopt;
    return r.error();
}

TEST(GrooveError, DisplayTexts) {
    const std::pair<GrooveError::Kind, const char*> cases[] = {
        {GrooveError::Kind::InvalidSwingRatio, "swing ratio must be finite and in 1..=3"},
        {GrooveError::Kind::InvalidTickResolution,
         "tick resolution must be nonzero, represent the meter exactly, and fit mapped "
         "positions in u64"},
        {GrooveError::Kind::NonFiniteBeatPosition, "beat position must be finite"},
        {GrooveError::Kind::UnsupportedMeter,
         "meter must have 1..=32 units and a supported power-of-two denominator"},
    };
    for (const auto& [kind, text] : cases) {
        EXPECT_EQ(GrooveError{kind}.message(), text);
        EXPECT_EQ(fmt::format("{}", GrooveError{kind}), text);
    }
}

TEST(GrooveFeel, EveryFunctionRefusesABadSwingRatioFirst) {
    const GrooveError bad{GrooveError::Kind::InvalidSwingRatio};
    // 0.99 and 3.01 lie just outside the inclusive range 1 to 3; NaN has to be refused as well,
    // although it compares false with both bounds.
    const float ratios[] = {0.99f, 3.01f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), -2.0f};
    for (const float r : ratios) {
        const GrooveFeel feel = GrooveFeel::swing(r);
        // Other arguments are broken too: the ratio is checked before them.
        EXPECT_EQ(error_of(rhythm::swing_beat_fraction(feel, nan)), bad) << r;
        EXPECT_EQ(error_of(rhythm::unswing_beat_fraction(feel, nan)), bad) << r;
        // Meter 5/6 and a NaN position would each give an error of their own, so getting the ratio
        // error here proves the order of the checks.
        EXPECT_EQ(error_of(rhythm::swing_beat_position(feel, {5, 6}, SwingDirection::Apply, nan)),
                  bad);
        EXPECT_EQ(error_of(rhythm::swing_offset_ticks(feel, 10, 0)), bad);
        // Here both the resolution of 0 and the meter with 0 units are invalid as well.
        EXPECT_EQ(error_of(rhythm::swing_tick(feel, 10, 0, {0, 4})), bad);
    }
    // The ratio of the other feels is never read; the bounds of Swing are inclusive.
    const GrooveFeel accepted[] = {
        {rhythm::GrooveFeelKind::Straight, std::numeric_limits<float>::quiet_NaN()},
        {rhythm::GrooveFeelKind::TripletFeel, 99.0f},
        GrooveFeel::swing(1.0f),
        GrooveFeel::swing(3.0f),
    };
    for (const GrooveFeel& feel : accepted) {
        EXPECT_TRUE(rhythm::swing_beat_fraction(feel, 0.5).has_value());
        EXPECT_TRUE(rhythm::unswing_beat_fraction(feel, 0.5).has_value());
        EXPECT_TRUE(rhythm::swing_beat_position(feel, four_four, SwingDirection::Apply, 0.5));
        EXPECT_TRUE(rhythm::swing_offset_ticks(feel, 240, 480).has_value());
        EXPECT_TRUE(rhythm::swing_tick(feel, 480, 960, four_four).has_value());
    }
    // Triplet feel behaves as ratio 2: the off-beat at 480 of 960 moves to 960 * 2/3 = 640. Had
    // the stored 99 been used, the tick would land near the end of the beat.
    EXPECT_EQ(rhythm::swing_tick(accepted[1], 480, 960, four_four), 640u);
}

TEST(SwingBeatFraction, MovesTheOffBeatAndInvertsExactly) {
    // A ratio r puts the off-beat at r / (r + 1) of the beat: 3 gives 0.75 and 1.5 gives 0.6. Each
    // half is then scaled linearly, so 0.75 under triplet feel becomes 2/3 + 0.25 * 2/3 = 5/6.
    // Negative positions count from the beat below: -0.5 is half a beat after -1 and becomes -1 +
    // 2/3 = -1/3.
    struct Case {
        GrooveFeel feel;
        double straight;
        double felt;
    } cases[] = {
        {GrooveFeel::triplet_feel(), 0.5, 2.0 / 3.0},
        {GrooveFeel::triplet_feel(), 0.25, 1.0 / 3.0},
        {GrooveFeel::triplet_feel(), 1.25, 1.0 + 1.0 / 3.0},
        {GrooveFeel::triplet_feel(), 0.75, 5.0 / 6.0},
        {GrooveFeel::triplet_feel(), -0.5, -1.0 / 3.0},
        {GrooveFeel::triplet_feel(), 3.0, 3.0},
        {GrooveFeel::swing(3.0f), 0.5, 0.75},
        {GrooveFeel::swing(1.5f), 0.5, 0.6},
        {GrooveFeel::swing(2.0f), 7.5, 7.0 + 2.0 / 3.0},
        {GrooveFeel::swing(1.0f), 0.3, 0.3},
        {GrooveFeel::straight(), 0.3, 0.3},
    };
    for (const Case& c : cases) {
        const auto felt = rhythm::swing_beat_fraction(c.feel, c.straight);
        ASSERT_TRUE(felt.has_value());
        EXPECT_NEAR(*felt, c.felt, 1e-12) << c.straight;
        // The inverse starts from the table's value and not from the result above, so matching
        // errors in the two functions can't cancel out.
        const auto back = rhythm::unswing_beat_fraction(c.feel, c.felt);
        ASSERT_TRUE(back.has_value());
        EXPECT_NEAR(*back, c.straight, 1e-12) << c.felt;
    }
    const GrooveError non_finite{GrooveError::Kind::NonFiniteBeatPosition};
    // Straight feel changes no position, yet it must still refuse one that is not finite.
    for (const double p : {inf, -inf, nan}) {
        EXPECT_EQ(error_of(rhythm::swing_beat_fraction(GrooveFeel::straight(), p)), non_finite);
        EXPECT_EQ(error_of(rhythm::unswing_beat_fraction(GrooveFeel::straight(), p)), non_finite);
    }
}

TEST(SwingBeatPosition, SwingsOneDenominatorUnitAndLeavesCompoundMeters) {
    // Positions are in quarter notes, while the swung pair spans one denominator unit, 4 /
    // denominator quarters. In 5/8 the unit is 0.5, so its middle 0.25 moves to 0.5 * 2/3 = 1/3;
    // in 2/2 the unit is 2 and 1.0 moves to 4/3. Among the meters here, those in eighths or
    // sixteenths with a unit count divisible by three pass through, whereas 3/4 and 6/4 swing.
    struct Case {
        TimeSignature meter;
        SwingDirection direction;
        double in;
        double out;
    } cases[] = {
        // Eighth-note swing in x/4.
        {four_four, SwingDirection::Apply, 0.5, 2.0 / 3.0},
        {four_four, SwingDirection::Apply, 4.5, 4.0 + 2.0 / 3.0},
        {four_four, SwingDirection::Remove, 2.0 / 3.0, 0.5},
        {{3, 4}, SwingDirection::Apply, 2.5, 2.0 + 2.0 / 3.0},
        {four_four, SwingDirection::Apply, -0.5, -1.0 / 3.0},
        // The pair is an eighth in 5/8 and 7/8, a half note in 2/2.
        {{5, 8}, SwingDirection::Apply, 0.25, 1.0 / 3.0},
        {{5, 8}, SwingDirection::Apply, 2.25, 2.0 + 1.0 / 3.0},
        {{7, 8}, SwingDirection::Remove, 1.0 / 3.0, 0.25},
        {{2, 2}, SwingDirection::Apply, 1.0, 4.0 / 3.0},
        {{6, 4}, SwingDirection::Apply, 0.5, 2.0 / 3.0},
        // Compound meters pass through unchanged.
        {{6, 8}, SwingDirection::Apply, 0.25, 0.25},
        {{3, 8}, SwingDirection::Apply, 0.25, 0.25},
        {{12, 8}, SwingDirection::Remove, 0.4, 0.4},
        {{6, 16}, SwingDirection::Apply, 0.125, 0.125},
    };
    for (const Case& c : cases) {
        const auto out =
            rhythm::swing_beat_position(GrooveFeel::triplet_feel(), c.meter, c.direction, c.in);
        ASSERT_TRUE(out.has_value()) << c.meter.debug_text();
        EXPECT_NEAR(*out, c.out, 1e-12) << c.meter.debug_text() << " at " << c.in;
    }

    const GrooveError unsupported{GrooveError::Kind::UnsupportedMeter};
    // Either half of the meter can be at fault: 0 and 33 units fall outside 1 to 32, and 6, 64, 0
    // and 3 are not supported denominators.
    const TimeSignature bad_meters[] = {{5, 6}, {0, 4}, {33, 4}, {4, 64}, {4, 0}, {3, 3}};
    for (const TimeSignature meter : bad_meters) {
        // The meter is checked before the position.
        EXPECT_EQ(error_of(rhythm::swing_beat_position(GrooveFeel::straight(), meter,
                                                       SwingDirection::Apply, inf)),
                  unsupported)
            << meter.debug_text();
    }
    // A compound meter returns positions unchanged, but that shortcut must not let an infinite one
    // through.
    EXPECT_EQ(error_of(rhythm::swing_beat_position(GrooveFeel::straight(), {6, 8},
                                                   SwingDirection::Apply, inf)),
              GrooveError{GrooveError::Kind::NonFiniteBeatPosition});
}

TEST(SwingOffsetTicks, MapsInsideThePairAndNeverLeavesIt) {
    // The last argument is the pair length in ticks: the middle, 240 of 480, moves to 480 * 2/3 =
    // 320. Whole pairs before it are kept, as the next check shows with seven of them.
    EXPECT_EQ(rhythm::swing_offset_ticks(GrooveFeel::triplet_feel(), 240, 480), 320u);
    EXPECT_EQ(rhythm::swing_offset_ticks(GrooveFeel::triplet_feel(), 480 * 7 + 240, 480),
              480u * 7 + 320);
    EXPECT_EQ(rhythm::swing_offset_ticks(GrooveFeel::straight(), 0, 1), 0u);
    // A pair of length 0 has no offset within it, so it is refused even for straight feel, which
    // would not move the tick.
    EXPECT_EQ(error_of(rhythm::swing_offset_ticks(GrooveFeel::straight(), 5, 0)),
              GrooveError{GrooveError::Kind::InvalidTickResolution});

    const GrooveFeel feels[] = {GrooveFeel::straight(), GrooveFeel::triplet_feel(),
                                GrooveFeel::swing(1.37f), GrooveFeel::swing(3.0f)};
    for (const GrooveFeel& feel : feels) {
        // Small pairs, odd lengths included, are where rounding matters most, as a swung place
        // often falls between two ticks.
        for (base::Tick pair = 1; pair <= 64; ++pair) {
            base::Tick previous = 0;
            for (base::Tick offset = 0; offset < pair; ++offset) {
                const auto mapped = rhythm::swing_offset_ticks(feel, 3 * pair + offset, pair);
                ASSERT_TRUE(mapped.has_value());
                // Ticks are unsigned, so a result before the start of the pair would wrap to a
                // huge number and fail the upper bound check too.
                const base::Tick m = *mapped - 3 * pair;
                ASSERT_LT(m, pair) << "pair " << pair << " offset " << offset;
                // Equal neighbours are allowed, because the second half is squeezed. With ratio 3
                // and a pair of 4, offset 2 moves to 3 and offset 3 to 3.5; both must come out as
                // 3 to stay inside the pair. Order must hold, or notes would change places.
                ASSERT_GE(m, previous) << "pair " << pair << " offset " << offset;
                if (feel.kind == rhythm::GrooveFeelKind::Straight) {
                    ASSERT_EQ(m, offset);
                }
                previous = m;
            }
        }
    }
    // 2^64 - 1 lies 255 ticks into its pair of 480: tick max - 15 sits on the off-beat and its
    // swung place is past the largest tick.
    EXPECT_EQ(rhythm::swing_offset_ticks(GrooveFeel::triplet_feel(), base::tick_max - 15, 480),
              base::tick_max);
}

TEST(SwingTick, SwingsTicksOfTheMeterUnit) {
    // The pair is ticks_per_quarter * 4 / denominator ticks long. For 5/8 at 960 that is 480, so
    // tick 720 is 240 into the second pair and moves to 480 + 320 = 800. In 7/16 at 4 ticks per
    // quarter the pair is a single tick, which leaves no off-beat to move.
    struct Case {
        GrooveFeel feel;
        TimeSignature meter;
        std::uint64_t ticks_per_quarter;
        base::Tick in;
        base::Tick out;
    } cases[] = {
        {GrooveFeel::swing(2.0f), four_four, 960, 480, 640},
        {GrooveFeel::swing(2.0f), four_four, 960, 1440, 1600},
        {GrooveFeel::swing(1.5f), four_four, 960, 480, 576},
        {GrooveFeel::swing(2.0f), four_four, 960, 240, 320},
        // Unit boundaries never move.
        {GrooveFeel::swing(3.0f), four_four, 960, 0, 0},
        {GrooveFeel::swing(3.0f), four_four, 960, 960, 960},
        {GrooveFeel::swing(3.0f), four_four, 960, 96000, 96000},
        // An eighth is the pair in 5/8, a half note in 2/2.
        {GrooveFeel::triplet_feel(), {5, 8}, 960, 480 + 240, 480 + 320},
        {GrooveFeel::triplet_feel(), {2, 2}, 960, 960, 1280},
        {GrooveFeel::triplet_feel(), {6, 8}, 960, 240, 240},
        {GrooveFeel::triplet_feel(), {9, 8}, 960, 1000, 1000},
        {GrooveFeel::straight(), four_four, 7, 3, 3},
        // 4 ticks per quarter represent x/16 exactly.
        {GrooveFeel::triplet_feel(), {7, 16}, 4, 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rhythm::swing_tick(c.feel, c.in, c.ticks_per_quarter, c.meter), c.out)
            << c.meter.debug_text() << " tick " << c.in;
    }

    const GrooveError resolution{GrooveError::Kind::InvalidTickResolution};
    const GrooveError unsupported{GrooveError::Kind::UnsupportedMeter};
    // The pair must be a whole number of ticks: 4/8 at 3 ticks per quarter would need 1.5 and 4/32
    // at 4 would need 0.5. When meter and resolution are both bad, as in 5/6 with 0, the meter
    // error wins. A swung tick past the largest one is an error here, whereas swing_offset_ticks
    // stops at the largest tick.
    struct Failure {
        TimeSignature meter;
        std::uint64_t ticks_per_quarter;
        // Tick 0 would not move under any feel, so in those rows the error comes from the meter or
        // the resolution.
        base::Tick tick;
        GrooveError error;
    } failures[] = {
        {{4, 8}, 3, 0, resolution},
        // Checked before a compound meter passes its ticks through.
        {{6, 8}, 3, 0, resolution},
        {{4, 32}, 4, 0, resolution},
        {four_four, 0, 0, resolution},
        // The unit of 4 * 2^63 ticks does not fit in 64 bits.
        {{4, 1}, std::uint64_t{1} << 63, 0, resolution},
        // The swung tick would pass the largest tick.
        {four_four, 480, base::tick_max - 15, resolution},
        {{5, 6}, 0, 0, unsupported},
        {{0, 4}, 960, 0, unsupported},
    };
    for (const Failure& f : failures) {
        EXPECT_EQ(error_of(rhythm::swing_tick(GrooveFeel::triplet_feel(), f.tick,
                                              f.ticks_per_quarter, f.meter)),
                  f.error)
            << f.meter.debug_text() << " at " << f.ticks_per_quarter;
    }
    // The largest unit that fits still works.
    EXPECT_EQ(rhythm::swing_tick(GrooveFeel::straight(), 5, std::uint64_t{1} << 61, {4, 1}), 5u);
}

TEST(DeterministicNoise, FollowsItsOwnRecipe) {
    // Values computed independently of this code.
    struct Case {
        // These three numbers fully determine both outputs. A change to the mixing steps breaks
        // this table, and would also alter the variation that existing seeds produce.
        std::uint64_t seed, index, salt;
        double triangular, uniform;
    } cases[] = {
        {0, 0, 0, -0.24045366882891217, 0.0},
        {0x52494646414e4f01, 7, 0x54494D45, 0.025029050518431628, 0.072203917604309},
        {42, 3, 0xdeadbeefcafe, 0.0735606374511224, 0.26270988878203994},
    };
    for (const Case& c : cases) {
        const rhythm::Noise n = rhythm::deterministic_noise(c.seed, c.index, c.salt);
        EXPECT_DOUBLE_EQ(n.triangular, c.triangular);
        EXPECT_DOUBLE_EQ(n.uniform, c.uniform);
    }
    // The uniform half is the ordinary seeded draw with the salt rotated into place.
    for (std::uint64_t i = 0; i < 100; ++i) {
        const rhythm::Noise n = rhythm::deterministic_noise(99, i, 0x1234);
        // The salt has few enough bits that shifting it left by 23 loses none, so the shift equals
        // a rotation. The comparison is exact because both sides should be the same draw.
        EXPECT_EQ(n.uniform, base::draw_unit(99, i, std::uint64_t{0x1234} << 23));
        // The range is half open: -1 may occur, 1 may not.
        ASSERT_GE(n.triangular, -1.0);
        ASSERT_LT(n.triangular, 1.0);
    }
}

TEST(Humanize, SettingsAreCheckedAndScaled) {
    const auto h = rhythm::new_humanize(7, 960, 0.5f, 1.0f);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->seed, 7u);
    EXPECT_EQ(h->amount, 0.5);
    // The amount is not part of the scale: at 960 ticks per quarter a spread of 1 gives 12 ticks,
    // and the 0.5 is applied later, when an offset is drawn.
    EXPECT_DOUBLE_EQ(h->timing_scale, 12.0);
    // Both ends of the ranges are accepted, 0 to 1 for the amount and 0 to 2 for the spread, even
    // at one tick per quarter.
    EXPECT_TRUE(rhythm::new_humanize(7, 1, 0.0f, 0.0f).has_value());
    EXPECT_TRUE(rhythm::new_humanize(7, 1, 1.0f, 2.0f).has_value());

    const float nan_f = std::numeric_limits<float>::quiet_NaN();
    const float inf_f = std::numeric_limits<float>::infinity();
    // Each row breaks one setting and leaves the other two valid, so a missing check can't hide
    // behind another one.
    struct Bad {
        std::uint64_t ticks_per_quarter;
        float amount, spread;
    } bad[] = {{960, -0.01f, 1.0f}, {960, 1.01f, 1.0f},  {960, nan_f, 1.0f},
               {960, inf_f, 1.0f},  {960, 0.5f, -0.01f}, {960, 0.5f, 2.01f},
               {960, 0.5f, nan_f},  {960, 0.5f, inf_f},  {0, 0.5f, 1.0f}};
    for (const Bad& b : bad) {
        EXPECT_FALSE(rhythm::new_humanize(1, b.ticks_per_quarter, b.amount, b.spread))
            << b.amount << " " << b.spread << " " << b.ticks_per_quarter;
    }
}

TEST(Humanize, TimingOffsetsAreDeterministicAndBounded) {
    const rhythm::Humanize h = *rhythm::new_humanize(42, 960, 0.75f, 1.5f);
    // Values computed independently of this code.
    const std::int64_t expected[] = {-6, 3, 7, -8, -7, -1, -8, 6};
    for (std::uint64_t i = 0; i < 8; ++i) {
        EXPECT_EQ(rhythm::humanize_timing_offset(h, i, false), expected[i]) << i;
    }
    std::set<std::int64_t> seen;
    for (std::uint64_t i = 0; i < 2000; ++i) {
        const std::int64_t offset = rhythm::humanize_timing_offset(h, i, false);
        // Asking again for the same index must give the same offset, so no state may be carried
        // from call to call.
        EXPECT_EQ(offset, rhythm::humanize_timing_offset(h, i, false));
        // The largest offset is 18 * 0.75 = 13.5 ticks, which can round to 14.
        ASSERT_LE(std::llabs(offset), 14); // 18 ticks of spread times 0.75
        seen.insert(offset);
        // With the last argument true the offset is zero whatever the index.
        EXPECT_EQ(rhythm::humanize_timing_offset(h, i, true), 0);
    }
    // From -14 to 14 there are 29 possible offsets; seeing more than 20 rules out a noise source
    // stuck on a few values.
    EXPECT_GT(seen.size(), 20u);
    const rhythm::Humanize still = *rhythm::new_humanize(42, 960, 0.0f, 2.0f);
    // An amount of 0 cancels the offset even at the widest spread.
    EXPECT_EQ(rhythm::humanize_timing_offset(still, 3, false), 0);
    // Hand-built extreme settings saturate instead of overflowing.
    const rhythm::Humanize wild{42, 1.0, 1e300};
    for (std::uint64_t i = 0; i < 8; ++i) {
        const std::int64_t offset = rhythm::humanize_timing_offset(wild, i, false);
        EXPECT_TRUE(offset == std::numeric_limits<std::int64_t>::max() ||
                    offset == std::numeric_limits<std::int64_t>::min());
    }
}

TEST(Humanize, VelocitiesStayWithinTheirShareAndCap) {
    const rhythm::Humanize h = *rhythm::new_humanize(42, 960, 0.75f, 1.5f);
    // Values computed independently of this code (salt 5, cap 30).
    const int expected[] = {94, 86, 100, 114, 114, 100, 91, 90};
    // The gentle variant uses the same draw at half the strength: index 3 moves by 14 in the first
    // list and by 7 here.
    const int expected_gentle[] = {97, 93, 100, 107, 107, 100, 96, 95};
    for (std::uint64_t i = 0; i < 8; ++i) {
        EXPECT_EQ(rhythm::humanize_velocity(h, 100, 30, i, 5, false), expected[i]) << i;
        EXPECT_EQ(rhythm::humanize_velocity(h, 100, 30, i, 5, true), expected_gentle[i]) << i;
    }

    // With amount 1 the widest change is a quarter of the velocity, 25 for 100, unless the cap is
    // smaller.
    const rhythm::Humanize full = *rhythm::new_humanize(9, 960, 1.0f, 1.0f);
    int widest = 0;
    int widest_gentle = 0;
    bool top_reached = false;
    for (std::uint64_t i = 0; i < 4000; ++i) {
        const int moved = rhythm::humanize_velocity(full, 100, 127, i, 77, false);
        const int gentle = rhythm::humanize_velocity(full, 100, 127, i, 77, true);
        // A cap of 5 lies below the quarter share of 25, so here the cap sets the limit.
        const int capped = rhythm::humanize_velocity(full, 100, 5, i, 77, false);
        widest = std::max(widest, std::abs(moved - 100));
        widest_gentle = std::max(widest_gentle, std::abs(gentle - 100));
        ASSERT_LE(std::abs(capped - 100), 5);
        // A quarter of 1 is too small to survive rounding, and the result may not fall below 1
        // either, so the velocity stays put.
        ASSERT_EQ(rhythm::humanize_velocity(full, 1, 127, i, 77, false), 1);
        const int top = rhythm::humanize_velocity(full, 127, 127, i, 77, false);
        ASSERT_LE(top, 127);
        top_reached = top_reached || top == 127;
        // Velocity 0 stays 0 and is not lifted to the lower limit of 1 that applies to other
        // velocities.
        ASSERT_EQ(rhythm::humanize_velocity(full, 0, 127, i, 77, false), 0);
    }
    // Equality, not just an upper bound, shows that the full share is actually reached within 4000
    // draws.
    EXPECT_EQ(widest, 25);
    EXPECT_EQ(widest_gentle, 12);
    EXPECT_TRUE(top_reached);

    // The salt chooses an independent stream.
    int differing = 0;
    // Different salts can still agree by chance, since the moves are small whole numbers. The
    // check therefore asks for more than half of the 64 results to differ, not all.
    for (std::uint64_t i = 0; i < 64; ++i) {
        differing += rhythm::humanize_velocity(full, 100, 127, i, 1, false) !=
                     rhythm::humanize_velocity(full, 100, 127, i, 2, false);
    }
    EXPECT_GT(differing, 32);

    // Hand-built amounts beyond 1 push past both ends: the result is clamped, never wrapped
    // through the byte.
    const rhythm::Humanize loud{9, 8.0, 0.0};
    const rhythm::Humanize wild{9, 1e300, 0.0};
    bool bottom_reached = false;
    bool wild_top_reached = false;
    for (std::uint64_t i = 0; i < 256; ++i) {
        const int low = rhythm::humanize_velocity(loud, 8, 127, i, 3, false);
        ASSERT_GE(low, 1);
        ASSERT_LE(low, 24);
        // The bounds alone would also hold if nothing moved, so the flags record that the limits
        // were really hit.
        bottom_reached = bottom_reached || low == 1;
        const int extreme = rhythm::humanize_velocity(wild, 64, 127, i, 3, false);
        ASSERT_GE(extreme, 1);
        ASSERT_LE(extreme, 127);
        wild_top_reached = wild_top_reached || extreme == 127;
    }
    EXPECT_TRUE(bottom_reached);
    EXPECT_TRUE(wild_top_reached);

    // Without an amount the velocity is passed through as it came.
    const rhythm::Humanize still = *rhythm::new_humanize(9, 960, 0.0f, 1.0f);
    EXPECT_EQ(rhythm::humanize_velocity(still, 100, 127, 0, 0, false), 100);
    // 200 is above the usual top of 127, yet it comes back unchanged: with amount 0 the clamp is
    // not applied either.
    EXPECT_EQ(rhythm::humanize_velocity(still, 200, 127, 0, 0, false), 200);
}

} // namespace
