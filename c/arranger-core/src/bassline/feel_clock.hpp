#pragma once
// The beat clock, groove feel and pulse grid of the music model as the bass lines and the groove
// timing use them: the clock is chosen by a kind (1 = constant tempo, any other = beat map), a
// feel by its kind code, and every failure is a plain empty result that the callers report in
// their own words.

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

/// Whether the grids count the meter in dotted pulses of three units: two or more groups of
/// three eighths or shorter (6/8, 9/8, 12/16). A 3/8 bar counts its three eighths. Not the
/// swing rule, which leaves 3/8 unswung too.
[[nodiscard]] constexpr bool counts_dotted_pulses(std::uint8_t numerator,
                                                  std::uint8_t denominator) {
    return denominator >= 8 && numerator >= 6 && numerator % 3 == 0;
}

/// A meter as the line grid and the groove grid count it: `pulses` pulses of `pulse`
/// quarter-note beats to a bar of `bar_length` beats.
struct PulseGrid {
    bool dotted = false; ///< counts_dotted_pulses
    double pulse = 1.0;
    std::int64_t pulses = 4;
    double bar_length = 4.0;
};

/// The grid of a meter that passes validate_time_signature; nullopt for any other.
[[nodiscard]] std::optional<PulseGrid> pulse_grid(std::uint8_t numerator, std::uint8_t denominator);

/// The bars, by index from beat 0, that the beats start..end touch.
struct BarRange {
    std::int64_t first = 0;
    std::int64_t last = 0; ///< below first when the range touches no bar
};

/// first = floor(start / bar length), last = floor((end - 1e-9) / bar length), so that a range
/// ending on a bar line does not touch the next bar; nullopt when either index is not finite or
/// does not fit in 64 bits.
[[nodiscard]] std::optional<BarRange> bars_touched(const PulseGrid& grid, double start, double end);

} // namespace arranger::detail
