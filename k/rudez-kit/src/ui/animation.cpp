/*
 * Computes eased transitions and repeating phases for widgets that are redrawn each frame. State
 * sits in the context's temporary data under an id derived from the widget's, so callers pass
 * their current target or running flag every time and keep nothing themselves. While a value is
 * still moving the context is asked for another frame, and once it settles the requests stop.
 */
#include "rudez/ui/animation.hpp"

#include "rudez/ui/context.hpp"

#include <algorithm>
#include <cmath>

namespace rudez {
namespace {

// The last representable step below 1 in 32-bit float counts as the end: a transition whose
// eased value can no longer change stops asking for frames.
constexpr double transition_end = 0.9999999701976776; // 1 − 2⁻²⁵

struct CycleStart {
    double start = 0.0;
};

} // namespace

// Progress that is not finite counts as 0 and the rest is clamped to 0..1. At 0.25, linear gives
// 0.25, ease-out cubic 1 − 0.75³ = 0.578 and the default curve 0.0625 × 2.5 = 0.156.
float ease(Easing easing, float t) noexcept {
    if (!std::isfinite(t))
        t = 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    switch (easing) {
    case Easing::Linear:
        return t;
    case Easing::EaseOutCubic: {
        const float u = 1.0f - t;
        return 1.0f - u * u * u;
    }
    default:
        return t * t * (3.0f - 2.0f * t);
    }
}

TransitionValue transition_value_at(const TransitionState& state, double now) noexcept {
    float d = state.duration;
    // Short moves take proportionally less time, and distances above 1 are capped: going from 0.5
    // to 0.75 with a duration of 0.2 takes 0.05.
    if (state.scale_by_distance)
        d = state.duration * std::min(std::fabs(state.to - state.from), 1.0f);
    if (state.to == state.from || d == 0.0f)
        return {false, state.to};
    double t = (now - state.start) / static_cast<double>(d);
    if (std::isnan(t))
        t = 0.0;
    t = std::clamp(t, 0.0, 1.0);
    if (t >= transition_end)
        return {false, state.to};
    const float e = ease(state.easing, static_cast<float>(t));
    return {true, state.to * e + state.from * (1.0f - e)};
}

Id transition_id(Id id) noexcept {
    return id.with("rudez-transition");
}
Id cycle_id(Id id) noexcept {
    return id.with("rudez-cycle");
}

AnimatedValue animate_transition(Easing easing, Context& ctx, Id id, bool skip,
                                 bool scale_by_distance, float duration, float target) {
    if (!std::isfinite(target))
        target = 0.0f;
    if (!std::isfinite(duration) || duration < 0.0f)
        duration = 0.0f;
    double now = ctx.time();
    if (!std::isfinite(now))
        now = 0.0;

    const Id key = transition_id(id);
    const TransitionState* stored_ptr = ctx.data().get_temp<TransitionState>(key);
    const TransitionState stored =
        stored_ptr ? *stored_ptr
                   : TransitionState{now, target, target, duration, easing, scale_by_distance};

    TransitionState next;
    // A start in the future means the clock went back. The value then jumps to the target rather
    // than freezing until the clock catches up.
    if (duration == 0.0f || skip || stored.start > now) {
        next = {now, target, target, duration, easing, scale_by_distance};
    } else if (target == stored.to && duration == stored.duration && easing == stored.easing &&
               scale_by_distance == stored.scale_by_distance) {
        next = stored;
    } else {
        // A changed target or timing starts a new transition from the value shown now, so
        // reversing halfway does not jump.
        const float current = transition_value_at(stored, now).value;
        next = {now, current, target, duration, easing, scale_by_distance};
    }
    if (TransitionState* slot = ctx.data().get_temp_mut<TransitionState>(key))
        *slot = next; // in place: a running widget allocates nothing per frame
    else
        ctx.data().insert_temp(key, next);

    const TransitionValue result = transition_value_at(next, now);
    if (result.animating)
        ctx.request_repaint();
    return {result.value, result.animating};
}

float cycle_phase(Context& ctx, Id id, bool stopped, bool running, float period) {
    const Id key = cycle_id(id);
    if (stopped || !running || !std::isfinite(period) || !(period > 0.0f)) {
        // Forgetting the start makes the next run begin at phase 0.
        ctx.data().remove_temp<CycleStart>(key);
        return 0.0f;
    }
    const double now = ctx.time();
    if (!std::isfinite(now))
        return 0.0f;
    CycleStart& stored = ctx.data().get_temp_or_insert(key, CycleStart{now});
    if (stored.start > now)
        stored.start = now; // the clock went back
    const double start = stored.start;
    ctx.request_repaint_after(0.016);
    // With a period of 2 and 5 elapsed, the remainder is 1 and the phase 0.5.
    double phase = std::fmod(now - start, static_cast<double>(period));
    if (phase < 0.0)
        phase += period;
    const float result = static_cast<float>(phase / period);
    // Rounding to 32 bits can land on 1 for a phase just below it.
    return result < 1.0f ? result : 0.0f;
}

} // namespace rudez
