// The walking planner must give the same walk whatever shape its inner loop takes: a digest
// over a broad sweep of targets, pitch-class masks, passing steps and ranges pins every pitch
// and cost, so any change to the search that alters a single step shows up here.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "base/draw.hpp"
#include "bassline/jazz/walking_planner.hpp"
#include "test_support/digest.hpp"
#include "test_support/draws.hpp"

namespace arranger {
namespace {

using test_support::Draws;

using test_support::Digest;

std::uint16_t draw_mask(Draws& d) {
    if (d.below(20) == 0)
        return 4095;
    std::uint16_t mask = 0;
    const std::uint64_t classes = 1 + d.below(4);
    for (std::uint64_t c = 0; c < classes; ++c)
        mask = static_cast<std::uint16_t>(mask | 1U << d.below(12));
    return mask;
}

TEST(WalkingPlannerFingerprint, SweepOfWalksIsUnchanged) {
    Digest digest;
    Draws d{base::salt("WALK")};
    std::size_t planned = 0;
    std::size_t refused = 0;
    for (int run = 0; run < 600; ++run) {
        const std::size_t n = run % 50 == 0 ? 3000 : d.below(300);
        const auto low = static_cast<std::uint8_t>(20 + d.below(50));
        // Widths past 36 semitones and below zero are refused.
        const bool any_width = d.below(8) == 0;
        const int width =
            any_width ? static_cast<int>(d.below(41)) - 2 : 12 + static_cast<int>(d.below(25));
        const auto high = static_cast<std::uint8_t>(std::max(0, int{low} + width));
        std::vector<std::uint8_t> targets(n);
        std::vector<std::uint16_t> masks(n);
        std::vector<bool> passing(n);
        for (std::size_t i = 0; i < n; ++i) {
            const int spread = static_cast<int>(d.below(static_cast<std::uint64_t>(width + 13)));
            targets[i] = static_cast<std::uint8_t>(low + spread - 6);
            masks[i] = draw_mask(d);
            passing[i] = d.below(4) == 0;
        }
        // Now and then one step the planner refuses: a target above 127, an empty mask or one
        // with bits beyond the twelve classes.
        if (n > 0 && d.below(30) == 0) {
            const std::size_t i = d.below(n);
            const std::uint64_t kind = d.below(3);
            if (kind == 0)
                targets[i] = 128;
            else
                masks[i] = kind == 1 ? 0 : 4096;
        }
        const auto plan = detail::plan_walking_pitches_costed(targets, masks, passing, low, high);
        (plan ? planned : refused) += 1;
        if (!plan) {
            digest.add(~std::uint64_t{0});
            continue;
        }
        digest.add(plan->cost);
        digest.add(plan->pitches.size());
        for (const std::uint8_t pitch : plan->pitches)
            digest.add(pitch);
    }
    // The sweep must reach both outcomes to mean anything.
    EXPECT_GT(planned, 400U);
    EXPECT_GT(refused, 30U);
    EXPECT_EQ(digest.value, 0xbc7deec92d29a583ULL);
}

} // namespace
} // namespace arranger
