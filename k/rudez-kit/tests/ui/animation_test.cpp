#include "rudez/ui/animation.hpp"

#include "rudez/ui/context.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace rudez {
namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// A context whose frame clock the test sets.
struct Clock {
    Context ctx{std::make_shared<MemoryTextureStore>()};
    FrameOutput last;

    template <class F> auto at(double time, F&& f) {
        RawInput raw;
        raw.time = time;
        decltype(f(ctx)) result{};
        last = ctx.run(raw, [&](Ui&) { result = f(ctx); });
        return result;
    }
};

const Id widget = Id::make("fill");

TEST(Animation, EaseValues) {
    struct Case {
        Easing easing;
        float t;
        float want;
    };
    const Case cases[] = {
        {Easing::Linear, 0.25f, 0.25f},
        {Easing::Linear, -1.0f, 0.0f},
        {Easing::Linear, 2.0f, 1.0f},
        {Easing::Linear, nan_f, 0.0f},
        {Easing::Linear, inf_f, 0.0f},
        {Easing::EaseOutCubic, 0.5f, 0.875f},
        {Easing::EaseOutCubic, 1.0f, 1.0f},
        {Easing::Smoothstep, 0.5f, 0.5f},
        {Easing::Smoothstep, 0.25f, 0.15625f},
        {static_cast<Easing>(7), 0.25f, 0.15625f}, // unknown codes ease as smoothstep
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ease(c.easing, c.t), c.want) << static_cast<int>(c.easing) << " at " << c.t;
}

TEST(Animation, TransitionValueAt) {
    const TransitionState base{1.0, 0.0f, 1.0f, 0.2f, Easing::Linear, false};
    struct Case {
        const char* name;
        TransitionState state;
        double now;
        TransitionValue want;
    };
    TransitionState scaled = base;
    scaled.scale_by_distance = true;
    scaled.from = 0.5f; // half a unit: 0.1 s
    TransitionState still = base;
    still.from = 1.0f;
    const TransitionState unit{0.0, 0.0f, 1.0f, 1.0f, Easing::Linear, false};
    TransitionState instant = base;
    instant.duration = 0.0f;
    const Case cases[] = {
        {"start", base, 1.0, {true, 0.0f}},
        {"middle", base, 1.1, {true, 0.5f}},
        {"end", base, 1.2, {false, 1.0f}},
        {"before start clamps", base, 0.5, {true, 0.0f}},
        {"within 2^-25 of the end is over", unit, 0.99999998, {false, 1.0f}},
        {"just before that still moves", unit, 0.9999999, {true, 0.9999999f}},
        {"scaled middle", scaled, 1.05, {true, 0.75f}},
        {"scaled over", scaled, 1.1, {false, 1.0f}},
        {"nothing to travel", still, 1.0, {false, 1.0f}},
        {"zero duration", instant, 1.0, {false, 1.0f}},
    };
    for (const Case& c : cases) {
        const TransitionValue got = transition_value_at(c.state, c.now);
        EXPECT_EQ(got.animating, c.want.animating) << c.name;
        EXPECT_NEAR(got.value, c.want.value, 1e-5f) << c.name;
    }
}

TEST(Animation, TransitionFollowsTheTarget) {
    Clock clock;
    auto step = [&](double time, float target, Easing easing = Easing::EaseOutCubic) {
        return clock.at(time, [&](Context& ctx) {
            return animate_transition(easing, ctx, widget, false, false, 0.2f, target);
        });
    };
    // First call: no transition.
    AnimatedValue v = step(1.0, 0.0f);
    EXPECT_FALSE(v.animating);
    EXPECT_EQ(v.value, 0.0f);
    EXPECT_EQ(clock.last.repaint_after, std::numeric_limits<double>::infinity());

    v = step(2.0, 1.0f);
    EXPECT_TRUE(v.animating);
    EXPECT_EQ(v.value, 0.0f);
    EXPECT_EQ(clock.last.repaint_after, 0.0); // asks for the next frame at once
    // Asked again at the same time (a second pass of that frame): the transition that began
    // then goes on, it does not jump to its end.
    v = step(2.0, 1.0f);
    EXPECT_TRUE(v.animating);
    EXPECT_EQ(v.value, 0.0f);
    v = step(2.1, 1.0f);
    EXPECT_NEAR(v.value, 0.875f, 1e-5f);
    EXPECT_TRUE(v.animating);

    // Back to 0 half-way: restarts from 0.875, not from 0 or 1.
    v = step(2.1, 0.0f);
    EXPECT_NEAR(v.value, 0.875f, 1e-5f);
    v = step(2.2, 0.0f);
    EXPECT_NEAR(v.value, 0.875f * 0.125f, 1e-5f);

    // A change of easing alone also restarts from the current value.
    const float before = v.value;
    v = step(2.2, 0.0f, Easing::Linear);
    EXPECT_NEAR(v.value, before, 1e-6f);
    v = step(2.3, 0.0f, Easing::Linear);
    EXPECT_NEAR(v.value, before * 0.5f, 1e-5f);

    v = step(5.0, 0.0f, Easing::Linear);
    EXPECT_FALSE(v.animating);
    EXPECT_EQ(v.value, 0.0f);

    // The clock going back jumps to the target.
    step(6.0, 1.0f, Easing::Linear);
    v = step(5.5, 0.0f, Easing::Linear);
    EXPECT_FALSE(v.animating);
    EXPECT_EQ(v.value, 0.0f);
}

TEST(Animation, FirstCallWithTargetOneDoesNotMove) {
    Clock clock;
    const AnimatedValue v = clock.at(0.5, [](Context& ctx) {
        return animate_transition(Easing::Linear, ctx, widget, false, false, 0.2f, 1.0f);
    });
    EXPECT_FALSE(v.animating);
    EXPECT_EQ(v.value, 1.0f);
}

TEST(Animation, ScaleByDistanceShortensShortMoves) {
    struct Case {
        float from, to;
        double lasts;
    };
    const Case cases[] = {{0.5f, 1.0f, 0.05}, {0.0f, 2.0f, 0.1}};
    for (const Case& c : cases) {
        Clock clock;
        auto step = [&](double time, float target) {
            return clock.at(time, [&](Context& ctx) {
                return animate_transition(Easing::Linear, ctx, widget, false, true, 0.1f, target);
            });
        };
        step(1.0, c.from);
        step(1.0 + 1e-9, c.to);
        EXPECT_TRUE(step(1.0 + c.lasts * 0.9, c.to).animating) << c.to;
        EXPECT_FALSE(step(1.0 + c.lasts + 1e-6, c.to).animating) << c.to;
    }
}

TEST(Animation, SkipAndBadInputsJump) {
    Clock clock;
    auto step = [&](double time, bool skip, float duration, float target) {
        return clock.at(time, [&](Context& ctx) {
            return animate_transition(Easing::Linear, ctx, widget, skip, false, duration, target);
        });
    };
    step(1.0, false, 0.2f, 0.0f);
    struct Case {
        bool skip;
        float duration;
        float target;
        float want;
    };
    const Case cases[] = {
        {true, 0.2f, 1.0f, 1.0f},   {true, 0.2f, 0.0f, 0.0f},   {false, 0.0f, 1.0f, 1.0f},
        {false, -1.0f, 0.0f, 0.0f}, {false, nan_f, 1.0f, 1.0f}, {false, 0.0f, nan_f, 0.0f},
    };
    double t = 1.0;
    for (const Case& c : cases) {
        t += 0.05;
        const AnimatedValue v = step(t, c.skip, c.duration, c.target);
        EXPECT_FALSE(v.animating);
        EXPECT_EQ(v.value, c.want);
    }
}

TEST(Animation, CyclePhase) {
    Clock clock;
    auto phase = [&](double time, bool stopped, bool running, float period) {
        return clock.at(
            time, [&](Context& ctx) { return cycle_phase(ctx, widget, stopped, running, period); });
    };
    EXPECT_EQ(phase(10.0, false, true, 1.9f), 0.0f);
    EXPECT_NEAR(clock.last.repaint_after, 0.016, 1e-12); // not continuous repainting
    EXPECT_NEAR(phase(10.95, false, true, 1.9f), 0.5f, 1e-6f);
    EXPECT_NEAR(phase(12.0, false, true, 1.9f), 2.0f / 1.9f - 1.0f, 1e-5f);

    // Stopping forgets the start: a restarted cycle begins at 0.
    EXPECT_EQ(phase(12.5, true, true, 1.9f), 0.0f);
    EXPECT_EQ(clock.last.repaint_after, std::numeric_limits<double>::infinity());
    EXPECT_EQ(phase(13.0, false, true, 1.9f), 0.0f);
    EXPECT_NEAR(phase(13.95, false, true, 1.9f), 0.5f, 1e-6f);
    EXPECT_EQ(phase(14.0, false, false, 1.9f), 0.0f);
    EXPECT_EQ(phase(14.5, false, true, 1.9f), 0.0f);

    for (const float bad : {0.0f, -1.0f, inf_f, nan_f}) {
        phase(20.0, false, true, 1.0f);
        EXPECT_EQ(phase(20.5, false, true, bad), 0.0f) << bad;
        EXPECT_EQ(phase(21.0, false, true, 1.0f), 0.0f) << bad; // the cycle was cleared
    }

    // The clock going back starts over at the earlier time.
    phase(30.0, false, true, 2.0f);
    EXPECT_EQ(phase(29.0, false, true, 2.0f), 0.0f);
    EXPECT_NEAR(phase(30.0, false, true, 2.0f), 0.5f, 1e-6f);
}

} // namespace
} // namespace rudez
