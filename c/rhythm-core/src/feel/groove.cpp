/*
 * Moves off-beats and adds repeatable deviations. Swing maps each unit piecewise linearly: its
 * first half stretches to end at a split point and its second half shrinks into the rest, so unit
 * starts stay fixed. Beat positions do this in doubles, ticks in 128-bit integers, and the public
 * functions check ratio, meter and resolution before calling the unchecked helpers. Humanisation
 * scales hash noise drawn from seed, index and salt; no state is kept, so events can be computed
 * in any order.
 */
#include "rhythm/feel/groove.hpp"

#include "base/ticks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/draw.hpp"

namespace rhythm {
namespace {

using base::uint128;

// Weight of the short half in tick arithmetic; a ratio of 1.5 becomes 1500000 against 1000000.
constexpr std::uint64_t scale_unit = 1'000'000;

// Straight and triplet feels pass whatever their ratio field holds, since nothing reads it for
// them. For Swing the range keeps the split point within 0.5..=0.75, so neither divisor in
// unswing_fraction can reach zero.
std::optional<GrooveError> check_ratio(GrooveFeel feel) noexcept {
    if (feel.kind != GrooveFeelKind::Swing)
        return std::nullopt;
    if (!std::isfinite(feel.ratio) || feel.ratio < 1.0f || feel.ratio > 3.0f) {
        return GrooveError{GrooveError::Kind::InvalidSwingRatio};
    }
    return std::nullopt;
}

// Where the off-beat falls within a unit, as a fraction of the unit.
double split_point(GrooveFeel feel) noexcept {
    switch (feel.kind) {
    case GrooveFeelKind::Swing: {
        const double r = feel.ratio;
        // Ratio 1 gives 0.5, 1.5 gives 0.6 and 3 gives 0.75.
        return r / (1.0 + r);
    }
    case GrooveFeelKind::TripletFeel:
        return 2.0 / 3.0;
    case GrooveFeelKind::Straight:
        break;
    }
    return 0.5;
}

// The long half of the pair against the short one, in millionths, for exact tick arithmetic.
std::uint64_t integer_scale(GrooveFeel feel) noexcept {
    switch (feel.kind) {
    case GrooveFeelKind::Swing:
        // The ratio is checked to lie in 1..=3, so the product is small and positive.
        return static_cast<std::uint64_t>(
            std::round(static_cast<double>(feel.ratio) * static_cast<double>(scale_unit)));
    case GrooveFeelKind::TripletFeel:
        return 2 * scale_unit;
    case GrooveFeelKind::Straight:
        break;
    }
    return scale_unit;
}

bool is_supported_meter(TimeSignature meter) noexcept {
    return sequencer::validate_time_signature(meter.numerator, meter.denominator).has_value();
}

// Whether the meter's units group in threes (3/8, 6/8, 9/16 ...): swinging their pairs would
// break the groups, so such meters are never swung. Not the grids' dotted-pulse rule, which
// counts a 3/8 bar in eighths.
bool units_group_in_threes(TimeSignature meter) noexcept {
    // 3/4 is still swung because its denominator is below 8, and so are 5/8 and 7/8, whose
    // numerators do not divide by three.
    return meter.denominator >= 8 && meter.numerator >= 3 && meter.numerator % 3 == 0;
}

double swing_fraction(double s, double position) noexcept {
    const double f = std::floor(position);
    const double x = position - f;
    if (x <= 0.5)
        return f + 2.0 * x * s;
    return f + s + (x - 0.5) * 2.0 * (1.0 - s);
}

// The branch is taken at s, where swing_fraction puts the half. With s = 2/3, 4.333 returns to
// 4.25 and 4.833 to 4.75.
double unswing_fraction(double s, double position) noexcept {
    const double f = std::floor(position);
    const double x = position - f;
    if (x <= s)
        return f + x / (2.0 * s);
    return f + 0.5 + (x - s) / (2.0 * (1.0 - s));
}

// The offset inside a pair, mapped and rounded to the nearest tick (halves up); the ratio and
// the pair length are checked by the caller.
Tick mapped_offset(GrooveFeel feel, Tick offset, Tick pair_ticks) noexcept {
    // Wide integers are needed because a large tick doubled and multiplied by up to 3000000 can
    // exceed 64 bits. Doubling the offset instead of halving the pair keeps the midpoint exact for
    // odd lengths. In a triplet pair of 960, offset 480 gives 960 * 2000000 / 3000000 = 640, and
    // 720 gives 800. A zero pair would wrap pair - 1, so callers must exclude it.
    const uint128 scale = integer_scale(feel);
    const uint128 denominator = scale + scale_unit;
    const uint128 twice = static_cast<uint128>(offset) * 2;
    const uint128 pair = pair_ticks;
    const uint128 numerator =
        twice <= pair ? twice * scale : pair * scale + (twice - pair) * scale_unit;
    // At ratio 3 in a pair of 960, offset 959 maps to 959.5, which rounds to 960 and is then held
    // at 959.
    const uint128 mapped = (numerator + denominator / 2) / denominator;
    // The last ticks of a long pair would otherwise round onto the next pair's downbeat.
    return static_cast<Tick>(std::min(mapped, pair - 1));
}

// Separate salts give timing and velocity different noise for the same seed and index. Changing
// one alters the deviations that existing seeds produce.
constexpr std::uint64_t timing_salt = 0x54494D45;      // "TIME"
constexpr std::uint64_t velocity_salt = 0x56454C4F;    // "VELO"
constexpr std::uint64_t second_draw_salt = 0x44524157; // "DRAW"

} // namespace

std::optional<GrooveFeelKind> groove_feel_kind_from_code(std::uint8_t code) noexcept {
    // The bound must follow the enum's highest value, since the cast itself checks nothing.
    if (code > 2)
        return std::nullopt;
    return static_cast<GrooveFeelKind>(code);
}

std::string GrooveError::message() const {
    switch (kind) {
    case Kind::InvalidSwingRatio:
        return "swing ratio must be finite and in 1..=3";
    case Kind::InvalidTickResolution:
        return "tick resolution must be nonzero, represent the meter exactly, and fit mapped "
               "positions in u64";
    case Kind::NonFiniteBeatPosition:
        return "beat position must be finite";
    case Kind::UnsupportedMeter:
        return "meter must have 1..=32 units and a supported power-of-two denominator";
    }
    return "unknown groove error";
}

std::expected<double, GrooveError> swing_beat_fraction(GrooveFeel feel, double position) {
    if (const auto error = check_ratio(feel))
        return std::unexpected(*error);
    if (!std::isfinite(position)) {
        return std::unexpected(GrooveError{GrooveError::Kind::NonFiniteBeatPosition});
    }
    return swing_fraction(split_point(feel), position);
}

std::expected<double, GrooveError> unswing_beat_fraction(GrooveFeel feel, double position) {
    if (const auto error = check_ratio(feel))
        return std::unexpected(*error);
    if (!std::isfinite(position)) {
        return std::unexpected(GrooveError{GrooveError::Kind::NonFiniteBeatPosition});
    }
    return unswing_fraction(split_point(feel), position);
}

std::expected<double, GrooveError> swing_beat_position(GrooveFeel feel, TimeSignature meter,
                                                       SwingDirection direction, double quarters) {
    if (const auto error = check_ratio(feel))
        return std::unexpected(*error);
    if (!is_supported_meter(meter)) {
        return std::unexpected(GrooveError{GrooveError::Kind::UnsupportedMeter});
    }
    if (!std::isfinite(quarters)) {
        return std::unexpected(GrooveError{GrooveError::Kind::NonFiniteBeatPosition});
    }
    // Comes after the checks, so a bad ratio or position fails in these meters as well.
    if (units_group_in_threes(meter))
        return quarters;
    const double bar = 4.0 * meter.numerator / meter.denominator;
    const double unit = 4.0 / meter.denominator;
    // Units are counted from the bar start. In 7/8 a bar lasts 3.5 quarters and a unit 0.5, so
    // quarter 3.75 is 0.5 units into the second bar; the triplet feel moves it to 0.667 units, or
    // 3.833 quarters.
    const double bar_start = std::floor(quarters / bar) * bar;
    const double in_units = (quarters - bar_start) / unit;
    const double s = split_point(feel);
    const double mapped = direction == SwingDirection::Remove ? unswing_fraction(s, in_units)
                                                              : swing_fraction(s, in_units);
    return bar_start + unit * mapped;
}

std::expected<Tick, GrooveError> swing_offset_ticks(GrooveFeel feel, Tick tick, Tick pair_ticks) {
    if (const auto error = check_ratio(feel))
        return std::unexpected(*error);
    if (pair_ticks == 0) {
        return std::unexpected(GrooveError{GrooveError::Kind::InvalidTickResolution});
    }
    // With a triplet pair of 960, tick 1440 has offset 480, which maps to 640, giving 960 + 640 =
    // 1600.
    const Tick offset = tick % pair_ticks;
    return base::saturating_add(tick - offset, mapped_offset(feel, offset, pair_ticks));
}

std::expected<Tick, GrooveError> swing_tick(GrooveFeel feel, Tick tick,
                                            std::uint64_t ticks_per_quarter, TimeSignature meter) {
    if (const auto error = check_ratio(feel))
        return std::unexpected(*error);
    if (!is_supported_meter(meter)) {
        return std::unexpected(GrooveError{GrooveError::Kind::UnsupportedMeter});
    }
    const GrooveError resolution{GrooveError::Kind::InvalidTickResolution};
    if (ticks_per_quarter == 0)
        return std::unexpected(resolution);
    // Widened before multiplying so that four times a huge resolution cannot wrap. At 960 ticks
    // per quarter an eighth is 3840 / 8 = 480 ticks; at 1 tick per quarter, 4 does not divide by 8
    // and the call fails.
    const uint128 whole = static_cast<uint128>(ticks_per_quarter) * 4;
    if (whole % meter.denominator != 0 || whole / meter.denominator > base::tick_max) {
        return std::unexpected(resolution);
    }
    if (units_group_in_threes(meter))
        return tick;
    const auto unit = static_cast<Tick>(whole / meter.denominator);
    const Tick offset = tick % unit;
    // Unlike swing_offset_ticks, which saturates, an overflowing sum is reported here as a
    // resolution error.
    const auto swung = base::checked_add(tick - offset, mapped_offset(feel, offset, unit));
    if (!swung)
        return std::unexpected(resolution);
    return *swung;
}

std::optional<Humanize> new_humanize(std::uint64_t seed, std::uint64_t ticks_per_quarter,
                                     float amount, float spread) noexcept {
    if (!std::isfinite(amount) || amount < 0.0f || amount > 1.0f)
        return std::nullopt;
    if (!std::isfinite(spread) || spread < 0.0f || spread > 2.0f)
        return std::nullopt;
    if (ticks_per_quarter == 0)
        return std::nullopt;
    // The reach grows with the resolution, so a spread keeps its musical size: spread 1 allows 12
    // ticks at 960 per quarter and 6 at 480, each 1/80 of a quarter.
    return Humanize{seed, amount,
                    static_cast<double>(spread) *
                        (static_cast<double>(ticks_per_quarter) * 0.0125)};
}

std::int64_t humanize_timing_offset(const Humanize& humanize, std::uint64_t index,
                                    bool hold) noexcept {
    if (hold || humanize.amount == 0.0)
        return 0;
    // With a timing_scale of 12 and amount 0.5, a draw of 0.5 moves the event 3 ticks later;
    // negative draws move it earlier.
    const double v = deterministic_noise(humanize.seed, index, timing_salt).triangular *
                     humanize.timing_scale * humanize.amount;
    return base::saturating_i64(std::round(v));
}

std::uint8_t humanize_velocity(const Humanize& humanize, std::uint8_t velocity, std::uint8_t cap,
                               std::uint64_t index, std::uint64_t salt, bool gentle) noexcept {
    if (velocity == 0)
        return 0;
    if (humanize.amount == 0.0)
        return velocity;
    // Velocity 100 may move by 25, or 12 when gentle, before the cap applies. Velocities below 4,
    // or below 8 when gentle, get a share of 0 and so no deviation.
    const int share = gentle ? velocity >> 3 : velocity >> 2;
    const int limit = std::min(share, int{cap});
    const double d =
        std::round(deterministic_noise(humanize.seed, index, salt ^ velocity_salt).triangular *
                   limit * humanize.amount);
    // A NaN amount from a hand-built setting moves nothing.
    const int deviation = std::isnan(d) ? 0 : static_cast<int>(std::clamp(d, -32768.0, 32767.0));
    // For amounts in 0..=1 a drop is at most a quarter, which cannot reach 0, so the lower bound
    // matters only for hand-built settings. The upper bound stops a loud note from rising past
    // 127.
    return static_cast<std::uint8_t>(std::clamp(int{velocity} + deviation, 1, 127));
}

// Both draws share x and differ only in their salt. Their sum less 1 forms the triangle: 0.25 and
// 0.5 give -0.25. The uniform field is the first of those same draws, so it is not independent of
// triangular; a caller needing unrelated values should use another salt.
Noise deterministic_noise(std::uint64_t seed, std::uint64_t index, std::uint64_t salt) noexcept {
    const std::uint64_t x = seed ^ (index * base::golden_gamma);
    const std::uint64_t z1 = x ^ std::rotl(salt, 23);
    const std::uint64_t z2 = x ^ std::rotl(salt ^ second_draw_salt, 23);
    const double u1 = base::unit_from_bits(base::splitmix64(z1));
    const double u2 = base::unit_from_bits(base::splitmix64(z2));
    return Noise{(u2 + u1) - 1.0, u1};
}

} // namespace rhythm
