/*
 * Feeds peak guard settings through the in-place clamp and compares the whole struct with the
 * expected one, so a field that should have stayed alone is checked too.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fx/outputdynamics/guard_settings.hpp"

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct GuardCase {
    const char* name;
    fx::PeakGuardSettings given;
    fx::PeakGuardSettings expected;
};

TEST(PeakGuardSettings, ClampsEachNumberAndKeepsTheMode) {
    using fx::PeakGuardMode;
    // Fields left out of a braced entry keep their defaults. NaN and positive infinity are
    // replaced by the default, not the nearest bound: an infinite release gives 60, while 5000
    // gives 1000. For hold and adaptive, 0 is both default and lower bound.
    const GuardCase cases[] = {
        {"defaults stay", {}, {}},
        {"ceiling below", {.ceiling_db = -30}, {.ceiling_db = -18}},
        {"ceiling above", {.ceiling_db = 3}, {.ceiling_db = 0}},
        {"ceiling NaN", {.ceiling_db = nan}, {.ceiling_db = -0.445528f}},
        {"release below", {.release_ms = 2}, {.release_ms = 5}},
        {"release infinite", {.release_ms = inf}, {.release_ms = 60}},
        {"release above", {.release_ms = 5000}, {.release_ms = 1000}},
        {"hold and adaptive below", {.hold_ms = -1, .adaptive_percent = -1}, {}},
        {"hold and adaptive above",
         {.hold_ms = 250, .adaptive_percent = 250},
         {.hold_ms = 100, .adaptive_percent = 100}},
        {"negative infinity", {.hold_ms = -inf}, {.hold_ms = 0}},
        {"mode passes", {.mode = PeakGuardMode::true_peak}, {.mode = PeakGuardMode::true_peak}},
    };
    for (const GuardCase& c : cases) {
        fx::PeakGuardSettings s = c.given;
        fx::clamp_peak_guard_settings(s);
        EXPECT_EQ(s, c.expected) << c.name;
    }
}

TEST(PeakGuardSettings, DefaultCeilingIsNinetyFivePercent) {
    // 20 · log10(0.95) is about −0.4455 dB, the value the NaN ceiling case expects.
    EXPECT_NEAR(fx::default_guard_ceiling_db, 20.0 * std::log10(0.95), 1e-6);
}

} // namespace
