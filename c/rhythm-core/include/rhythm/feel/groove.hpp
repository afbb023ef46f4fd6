#pragma once
// Groove feel and humanisation: where the off-beat of each beat falls (straight, swung at a
// ratio, triplet), on fractional beat positions and on integer ticks, and the deterministic
// timing and velocity deviations that make a part sound played.
//
// Everything here is a pure function: the same seed, index and settings always give the same
// deviation, so a regenerated band is identical to the last one.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/ticks.hpp"
#include "sequencer/timing/entry/clock.hpp"

namespace rhythm {

using base::Tick;
using sequencer::TimeSignature;

enum class GrooveFeelKind : std::uint8_t {
    Straight = 0,    ///< 1:1, the off-beat in the middle
    Swing = 1,       ///< ratio:1
    TripletFeel = 2, ///< 2:1, the off-beat at 2/3
};

/// A stored feel code read back; nullopt outside 0..=2.
[[nodiscard]] std::optional<GrooveFeelKind> groove_feel_kind_from_code(std::uint8_t code) noexcept;

/// How a beat is split into its two halves.
struct GrooveFeel {
    GrooveFeelKind kind = GrooveFeelKind::Straight;
    /// Read only for Swing: finite and in 1..=3 (1 is straight, 2 the triplet feel).
    float ratio = 1.0f;

    [[nodiscard]] static constexpr GrooveFeel straight() noexcept {
        return {GrooveFeelKind::Straight, 1.0f};
    }
    [[nodiscard]] static constexpr GrooveFeel swing(float ratio) noexcept {
        return {GrooveFeelKind::Swing, ratio};
    }
    [[nodiscard]] static constexpr GrooveFeel triplet_feel() noexcept {
        return {GrooveFeelKind::TripletFeel, 2.0f};
    }
    friend bool operator==(const GrooveFeel&, const GrooveFeel&) = default;
};

struct GrooveError {
    enum class Kind : std::uint8_t {
        InvalidSwingRatio,
        InvalidTickResolution,
        NonFiniteBeatPosition,
        UnsupportedMeter,
    };
    Kind kind;

    [[nodiscard]] std::string message() const;
    friend bool operator==(const GrooveError&, const GrooveError&) = default;
};

/// A straight position in units (whole part: the unit, fraction: where in it) to its felt one.
[[nodiscard]] std::expected<double, GrooveError> swing_beat_fraction(GrooveFeel feel,
                                                                     double position);
/// The inverse of swing_beat_fraction.
[[nodiscard]] std::expected<double, GrooveError> unswing_beat_fraction(GrooveFeel feel,
                                                                       double position);

enum class SwingDirection : std::uint8_t { Apply, Remove };

/// A position in quarter notes swung (or straightened) within its meter: the swung pair is one
/// denominator unit. Compound meters (6/8, 9/8, 12/8, 3/8 ...) are never swung.
[[nodiscard]] std::expected<double, GrooveError> swing_beat_position(GrooveFeel feel,
                                                                     TimeSignature meter,
                                                                     SwingDirection direction,
                                                                     double quarters);

/// A tick moved inside its pair of pair_ticks (pairs start at multiples of pair_ticks); the
/// result never leaves the pair and saturates at the largest tick.
[[nodiscard]] std::expected<Tick, GrooveError> swing_offset_ticks(GrooveFeel feel, Tick tick,
                                                                  Tick pair_ticks);

/// A tick swung within its meter unit at the given resolution.
[[nodiscard]] std::expected<Tick, GrooveError>
swing_tick(GrooveFeel feel, Tick tick, std::uint64_t ticks_per_quarter, TimeSignature meter);

/// Deterministic humanisation settings.
struct Humanize {
    std::uint64_t seed = 0;
    double amount = 0.0;       ///< 0..=1
    double timing_scale = 0.0; ///< the largest timing deviation in ticks before amount
};

/// Fails for an amount not finite in 0..=1, a spread not finite in 0..=2, or a zero
/// resolution. A spread of 1 at 960 ticks per quarter allows 12 ticks either way.
[[nodiscard]] std::optional<Humanize> new_humanize(std::uint64_t seed,
                                                   std::uint64_t ticks_per_quarter, float amount,
                                                   float spread) noexcept;

/// The signed tick offset of event index; 0 for held events.
[[nodiscard]] std::int64_t humanize_timing_offset(const Humanize& humanize, std::uint64_t index,
                                                  bool hold) noexcept;

/// A velocity moved by at most a quarter of itself (an eighth when gentle) and at most cap,
/// kept in 1..=127; 0 stays 0.
[[nodiscard]] std::uint8_t humanize_velocity(const Humanize& humanize, std::uint8_t velocity,
                                             std::uint8_t cap, std::uint64_t index,
                                             std::uint64_t salt, bool gentle) noexcept;

struct Noise {
    double triangular; ///< in [-1, 1), peaked at 0
    double uniform;    ///< in [0, 1)
};

/// The hash noise behind humanisation.
[[nodiscard]] Noise deterministic_noise(std::uint64_t seed, std::uint64_t index,
                                        std::uint64_t salt) noexcept;

} // namespace rhythm
