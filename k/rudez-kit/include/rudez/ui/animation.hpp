#pragma once
// Immediate-mode animation: a value that eases towards a target that may change from frame to
// frame, and an endless phase for looping motion. Widgets call these every frame; the little
// state they need lives in the context's temporary data under ids derived from the widget's id.
// Time is the context's frame clock (Context::time), which tests set. Callers pass the theme's
// reduce-motion switch as `skip` / `stopped` so that nothing moves when motion is unwanted.
//
// Frames of every context run under Context::frame_lock(), so the state is read and written
// under that lock without one of its own.

#include "rudez/ui/id.hpp"

#include <cstdint>

namespace rudez {

class Context;

enum class Easing : std::uint8_t {
    Linear = 0,
    EaseOutCubic = 1,
    Smoothstep = 2, // and every other code
};

struct TransitionState {
    double start = 0.0; // seconds on the frame clock
    float from = 0.0f;
    float to = 0.0f;
    float duration = 0.0f; // seconds
    Easing easing = Easing::Linear;
    bool scale_by_distance = false;
    bool operator==(const TransitionState&) const = default;
};

struct TransitionValue {
    bool animating = false;
    float value = 0.0f;
};

struct AnimatedValue {
    float value = 0.0f;
    bool animating = false;
};

/// `t` made finite (non-finite counts as 0), clamped to 0..1 and eased.
float ease(Easing easing, float t) noexcept;

/// The value of a transition at `now`; animating is false once it is over.
TransitionValue transition_value_at(const TransitionState& state, double now) noexcept;

/// The id a transition of widget `id` keeps its state under, and a cycle its start.
Id transition_id(Id id) noexcept;
Id cycle_id(Id id) noexcept;

/// Moves the value of `id` towards `target` over `duration` seconds. The first call, `skip`,
/// a zero duration or a clock that went back make the value jump to the target; changing the
/// target, duration, easing or flag restarts from the current value. With `scale_by_distance`
/// a move of less than one unit takes that fraction of the duration. While animating, the
/// next frame is asked for at once.
AnimatedValue animate_transition(Easing easing, Context& ctx, Id id, bool skip,
                                 bool scale_by_distance, float duration, float target);

/// The phase 0 ≤ phase < 1 of an endless cycle of `period` seconds that began on the first
/// running call. Stopping it (stopped, or not running) or a period that is not a positive
/// number forgets the start and returns 0, so a restarted cycle begins at 0. While running,
/// a repaint is asked for every 16 ms.
float cycle_phase(Context& ctx, Id id, bool stopped, bool running, float period);

} // namespace rudez
