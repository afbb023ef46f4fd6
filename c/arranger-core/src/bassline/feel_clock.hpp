#pragma once
// The beat clock and groove feel of the music model as the bass lines and the groove timing use
// them: the clock is chosen by a kind (1 = constant tempo, any other = beat map), a feel by its
// kind code, and every failure is a plain empty result that the callers report in their own
// words.

#include <cstdint>
#include <optional>
#include <span>

#include "rhythm/clock/beats.hpp"
#include "rhythm/feel/groove.hpp"

namespace arranger::detail {

__extension__ typedef __int128 int128;

[[nodiscard]] std::optional<rhythm::BeatClock>
make_beat_clock(bool constant_tempo, std::span<const float> beat_times, float tempo, float offset);

[[nodiscard]] std::optional<double> beat_at(const rhythm::BeatClock& clock, float seconds);

[[nodiscard]] std::optional<float> time_at(const rhythm::BeatClock& clock, double beat);

/// A beat position moved by a feel on the given meter, applied or (remove) taken back out.
[[nodiscard]] std::optional<double> swing_position(rhythm::GrooveFeel feel, std::uint8_t numerator,
                                                   std::uint8_t denominator, bool remove,
                                                   double beat);

/// The meter checks shared by the line grid and the groove grid.
[[nodiscard]] constexpr bool valid_meter(std::uint8_t numerator, std::uint8_t denominator) {
    return numerator >= 1 && numerator <= 32 && denominator >= 1 && denominator <= 32 &&
           (denominator & (denominator - 1)) == 0;
}

/// Compound meters group their units in threes (6/8, 9/8, 12/16); they are never swung.
[[nodiscard]] constexpr bool compound_meter(std::uint8_t numerator, std::uint8_t denominator) {
    return denominator >= 8 && numerator >= 6 && numerator % 3 == 0;
}

} // namespace arranger::detail
