/*
 * Limits the reconstructed peaks of a stereo signal by delaying it and planning gains one block
 * ahead of their use. Each sample's peak estimate lowers the required gain in the slots of the
 * blocks it touches. A block's slot is finished at the end of the following block, when its hold,
 * release and channel linking are settled, and the delayed samples are then ramped between the end
 * gains of successive slots. Blocks must be finished in order, since each one starts from the
 * gains the last one left in the limiter.
 */
#include "fx/outputdynamics/limiter.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace fx {

namespace {

float clamped(float value, float low, float high, float fallback) {
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

// A margin of cos(π/16) (about −0.168 dB) under the requested ceiling.
float linear_ceiling(float ceiling_db) {
    // A ceiling of -1 dB becomes 0.8913 times the margin, about 0.874.
    return std::pow(10.0f, ceiling_db / 20.0f) * 0.98078525f;
}

float lower(float stored, float required) {
    // NaN marks a slot without a requirement; it needs its own test because a comparison with NaN
    // is false.
    return std::isnan(stored) || required < stored ? required : stored;
}

// One channel's gain at the end of a block, moving toward the block's target.
float plan_gain(const TruePeakLimiter& l, float current, float target, std::uint32_t& hold,
                float program) {
    const TruePeakLimiterSettings& s = l.settings;
    // A falling gain reaches its target within this one block and restarts the hold. At 48000 Hz a
    // block lasts 2.667 ms, so a 10 ms hold becomes 4 blocks.
    if (current > target) {
        // Saturating: at absurd rates the block is so short that the count would not fit.
        const float blocks = std::ceil(s.hold_ms / l.block_ms);
        hold = blocks < 4294967295.0f ? static_cast<std::uint32_t>(blocks) : UINT32_MAX;
        return target;
    }
    if (hold > 0) {
        --hold;
        return current;
    }
    if (target - current < 0.000001f) {
        return target;
    }
    // Sustained reduction slows the release: a program value of 0.5 with program_release 0.35
    // stretches 75 ms by 1.7 to 127.5 ms.
    const float time = (1.0f + 4.0f * s.program_release * program) * s.release_ms;
    const float next = current + (target - current) * (1.0f - std::exp(-l.block_ms / time));
    // Near the target a slow release's step rounds to nothing in single precision, still a few
    // millionths short of it; the gain would stop there for good instead of reaching unity.
    return next == current ? target : next;
}

void finish_block(TruePeakLimiter& l, LimiterSlot& slot) {
    const TruePeakLimiterSettings& s = l.settings;
    const float m = std::isnan(slot.required_left)
                        ? slot.required_right
                        : std::min(slot.required_left, slot.required_right);
    // Linking pulls each channel toward the lower requirement: 0.5 and 0.9 at a link of 0.5 give
    // 0.5 and 0.7. It can only lower a target, so neither channel ends above what its own peaks
    // allow.
    const float target_left = slot.required_left + (m - slot.required_left) * s.transient_link;
    const float target_right = slot.required_right + (m - slot.required_right) * s.transient_link;
    // Follows the depth of reduction and is updated before plan_gain, so this block's target
    // already counts toward its own release time.
    l.program_left += (1.0f - target_left - l.program_left) * l.program_coefficient;
    const float old_left = l.gain_left;
    float new_left = plan_gain(l, old_left, target_left, l.hold_left, l.program_left);
    l.program_right += (1.0f - target_right - l.program_right) * l.program_coefficient;
    const float old_right = l.gain_right;
    float new_right = plan_gain(l, old_right, target_right, l.hold_right, l.program_right);
    // While both channels are reduced, the faster recovery is held toward the slower one. Rises of
    // 0.04 and 0.01 at full link both become 0.01, and a channel that is still falling counts as a
    // rise of 0.
    if (old_left < 1.0f && old_right < 1.0f) {
        const float rise_left = std::max(new_left - old_left, 0.0f);
        const float rise_right = std::max(new_right - old_right, 0.0f);
        const float rise = std::min(rise_left, rise_right);
        new_left -= (rise_left - rise) * s.release_link;
        new_right -= (rise_right - rise) * s.release_link;
    }
    slot.end_left = new_left;
    slot.end_right = new_right;
    l.gain_left = new_left;
    l.gain_right = new_right;
}

} // namespace

TruePeakLimiterSettings clamp_limiter_settings(TruePeakLimiterSettings s) {
    s.input_trim_db = clamped(s.input_trim_db, -24.0f, 24.0f, 0.0f);
    s.ceiling_db = clamped(s.ceiling_db, -24.0f, 0.0f, -1.0f);
    s.release_ms = clamped(s.release_ms, 5.0f, 1000.0f, 75.0f);
    s.hold_ms = clamped(s.hold_ms, 0.0f, 200.0f, 0.0f);
    s.program_release = clamped(s.program_release, 0.0f, 1.0f, 0.35f);
    s.transient_link = clamped(s.transient_link, 0.0f, 1.0f, 1.0f);
    s.release_link = clamped(s.release_link, 0.0f, 1.0f, 1.0f);
    s.gain_contour = clamped(s.gain_contour, 0.0f, 1.0f, 0.65f);
    return s;
}

TruePeakLimiter instantiate_limiter(const TruePeakLimiterSettings& settings, float sample_rate) {
    TruePeakLimiter l;
    // The shared tables are fixed numbers that always pass their check; were one ever to fail
    // it, the estimator still reads valid tables and only its cheap bound loses its guarantee.
    auto estimator = new_true_peak_reconstructor();
    assert(estimator.has_value());
    l.estimator =
        estimator ? *estimator : TruePeakReconstructor{.tables = &reconstruction_tables()};
    l.settings = clamp_limiter_settings(settings);
    // A NaN or infinite rate falls back to 48000 Hz, and the lower bound of 1 keeps the divisions
    // below finite.
    l.sample_rate = std::isfinite(sample_rate) ? std::max(sample_rate, 1.0f) : 48000.0f;
    l.block_ms = 128000.0f / l.sample_rate;
    l.program_coefficient = 1.0f - std::exp(-l.block_ms / 120.0f);
    l.trim_coefficient = 1.0f - std::exp(-1.0f / (0.006f * l.sample_rate));
    l.trim_target = std::pow(10.0f, l.settings.input_trim_db / 20.0f);
    // Starting at the target avoids a trim fade on the first samples.
    l.trim_current = l.trim_target;
    l.ceiling = linear_ceiling(l.settings.ceiling_db);
    return l;
}

void set_limiter_parameters(TruePeakLimiter& l, const TruePeakLimiterSettings& settings) {
    const TruePeakLimiterSettings s = clamp_limiter_settings(settings);
    if (s.input_trim_db != l.settings.input_trim_db) {
        // Moves just the target; process_limiter glides trim_current toward it with a 6 ms time
        // constant.
        l.trim_target = std::pow(10.0f, s.input_trim_db / 20.0f);
    }
    if (s.ceiling_db != l.settings.ceiling_db) {
        l.ceiling = linear_ceiling(s.ceiling_db);
    }
    l.settings = s;
}

// Keeps settings, ceiling and rate coefficients. With frame back at 0, the output is silent again
// for limiter_latency samples.
void reset_limiter(TruePeakLimiter& l) {
    clear_true_peak_reconstructor(l.estimator);
    l.ring.fill({});
    l.slots.fill({});
    l.frame = 0;
    l.gain_left = 1.0f;
    l.gain_right = 1.0f;
    l.hold_left = 0;
    l.hold_right = 0;
    l.program_left = 0.0f;
    l.program_right = 0.0f;
    l.trim_current = l.trim_target;
}

std::pair<float, float> process_limiter(TruePeakLimiter& l, float left, float right) {
    const std::uint64_t n = l.frame;
    const std::uint64_t c = n % limiter_block;
    const std::uint64_t k = n / limiter_block;
    const auto slot = [&l](std::uint64_t block) -> LimiterSlot& { return l.slots[block % 8]; };
    if (c == 0) {
        // Clears the next block's slot before a peak in this block can write to it. Blocks k - 3
        // to k + 1 are in use at once, so eight slots never collide.
        slot(k + 1) = LimiterSlot{};
    }
    if (std::fabs(l.trim_target - l.trim_current) < 1e-7f) {
        l.trim_current = l.trim_target;
    } else {
        // As with the release: near the target the step rounds to nothing in single precision,
        // and the trim would stop for good some millionths short of the level asked for.
        const float next = l.trim_current + l.trim_coefficient * (l.trim_target - l.trim_current);
        l.trim_current = next == l.trim_current ? l.trim_target : next;
    }
    // Position within the block. The 128 here and in block_ms has to agree with limiter_block.
    const float g = static_cast<float>(c) / 128.0f;
    const float smoother = g * g * g * (10.0f - 15.0f * g + 6.0f * g * g);
    // Blends a straight ramp with a smooth S-curve: at g = 0.25 the curve gives 0.1035, and a
    // contour of 0.65 gives a weight of about 0.155.
    const float weight = g + l.settings.gain_contour * (smoother - g);
    const auto trimmed = [&l](float x) {
        return std::isfinite(x) ? std::clamp(x * l.trim_current, -1000000.0f, 1000000.0f) : 0.0f;
    };
    const float xl = trimmed(left);
    const float xr = trimmed(right);
    // Stores each sample plain and weighted, so the output can apply a gain ramp that is not known
    // yet, and the estimator sees both parts of it.
    const ReconstructionFrame record{xl, xr, xl * weight, xr * weight};

    const TruePeakBound e = reconstruct_true_peak(
        l.estimator, record, static_cast<std::size_t>(limiter_block - c), l.ceiling);
    const float required_left = e.peak_left > l.ceiling ? l.ceiling / e.peak_left : 1.0f;
    const float required_right = e.peak_right > l.ceiling ? l.ceiling / e.peak_right : 1.0f;
    const std::array<bool, 3> flags{e.previous_block, e.current_block, e.next_block};
    for (std::uint64_t i = 0; i < 3; ++i) {
        // Index i stands for block k + i - 1; the test skips the block before the first, where the
        // unsigned subtraction would wrap.
        if (flags[i] && (k + i) >= 1) {
            LimiterSlot& s = slot(k + i - 1);
            s.required_left = lower(s.required_left, required_left);
            s.required_right = lower(s.required_right, required_right);
        }
    }
    // Peaks in block k can still lower the requirement of block k - 1, so that slot is final only
    // at the last sample of block k.
    if (c == limiter_block - 1 && n >= limiter_block) {
        finish_block(l, slot(k - 1));
    }

    // Reading the slot before overwriting it gives a delay of exactly limiter_latency samples.
    const ReconstructionFrame delayed = l.ring[n % limiter_latency];
    l.ring[n % limiter_latency] = record;
    l.frame = n + 1;
    if (n < limiter_latency) {
        return {0.0f, 0.0f};
    }
    // Block k - 2 was finished on the last sample of block k - 1, so both end gains are settled
    // here.
    const LimiterSlot& a = slot(k - 3);
    const LimiterSlot& b = slot(k - 2);
    const auto apply = [](float x, float xp, float from, float to) {
        // Equals x * (from + weight * (to - from)): going from 1 to 0.5 at a weight of 0.155
        // applies a gain of about 0.92.
        return from == to ? x * from : x * from + xp * (to - from);
    };
    return {apply(delayed[0], delayed[2], a.end_left, b.end_left),
            apply(delayed[1], delayed[3], a.end_right, b.end_right)};
}

} // namespace fx
