#include "fx/modulation/rotary.hpp"
#include "fx/spatial/buffer.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "effect_values.hpp"
#include "testing/alloc_counter.hpp"

namespace {

using effect_test::signal;

enum : std::size_t {
    mode = 0,
    balance = 1,
    doppler = 2,
    dry_wet = 3,
    horn_decel = 7,
    drum_decel = 11,
    mic_distance = 13,
    mic_angle = 14,
    directivity = 15,
};

fx::RotaryValues defaults() {
    return effect_test::defaults<fx::rotary_parameter_count>(fx::EffectNodeKind::RotarySpeaker);
}

fx::RotarySpeakerState make(const fx::RotaryValues& v) {
    return fx::instantiate_rotary_speaker(*fx::plan_rotary_layout(48000.0), v);
}

// A rotor that has pointed at `angle` for as long as its lines remember.
void hold_rotor(fx::RotorState& rotor, double angle) {
    for (std::uint64_t i = 0; i < rotor.cosine.length; ++i) {
        fx::push_history(rotor.cosine, static_cast<float>(std::cos(angle)));
        fx::push_history(rotor.sine, static_cast<float>(std::sin(angle)));
    }
}

// Band lines holding a ramp: the value at delay d is 0.001 × (length + 1 − d).
void ramp(fx::HistoryBuffer& line) {
    for (std::uint64_t i = 1; i <= line.length; ++i) {
        fx::push_history(line, 0.001f * static_cast<float>(i));
    }
}

TEST(RotarySpeaker, LinesCoverTheLongestPath) {
    const auto layout = fx::plan_rotary_layout(48000.0);
    ASSERT_TRUE(layout.has_value());
    // 2.57 m at 343 m/s is 359.65 samples.
    EXPECT_EQ(layout->lengths, (std::array<std::uint64_t, 4>{363, 363, 363, 363}));
    EXPECT_LT((2.4 + 0.17) * 48000.0 / 343.0 + 2.0, 363.0);
}

TEST(RotarySpeaker, ArrivalOfAStillRotor) {
    fx::RotarySpeakerState s = make(defaults());
    const double q = 48000.0 / 343.0;
    for (double angle : {0.0, 0.7, 2.0, -2.9}) {
        hold_rotor(s.horn, angle);
        for (const fx::MicVector& mic : s.mics) {
            const double kappa =
                std::clamp(static_cast<double>(static_cast<float>(std::cos(angle))) * mic.x +
                               static_cast<double>(static_cast<float>(std::sin(angle))) * mic.y,
                           -1.0, 1.0);
            const double r = 0.17;
            const double d = 0.62;
            const double rho = std::sqrt(r * r + d * d - 2.0 * r * d * kappa);
            const double facing = ((d * kappa - r) / rho + 1.0) * 0.5;
            const fx::RotorArrival a = fx::rotor_arrival(s.horn, mic, d, q);
            EXPECT_NEAR(a.delay, rho * q, 1e-9) << angle;
            EXPECT_NEAR(a.factor, 0.76 * facing * facing + 0.24, 1e-12) << angle;
        }
    }
    // Mic angle 100°: the microphones stand at ±50° from the axis.
    EXPECT_NEAR(s.mics[0].y, -std::sin(50.0 * std::numbers::pi / 180.0), 1e-15);
    EXPECT_NEAR(s.mics[1].x, std::cos(50.0 * std::numbers::pi / 180.0), 1e-15);
}

TEST(RotarySpeaker, DopplerAndBalanceDecideTheReads) {
    const double q = 48000.0 / 343.0;
    const double d0 = 0.62 * q;
    const struct {
        double doppler;
        double balance;
    } cases[] = {{0.0, 1.0}, {1.0, 1.0}, {0.5, 1.0}, {1.0, -1.0}};
    for (const auto& c : cases) {
        fx::RotaryValues v = defaults();
        v[doppler] = c.doppler;
        v[balance] = c.balance;
        v[directivity] = 0.0;
        fx::RotarySpeakerState s = make(v);
        s.high_cut = 1.0f; // read the channel's wet sum directly
        hold_rotor(s.horn, 1.1);
        hold_rotor(s.drum, -0.4);
        // Balance +1 keeps only the horn, −1 only the drum; ramp the band that is kept and
        // fill the silenced one too, which must not leak.
        ramp(s.channels[0].high);
        ramp(s.channels[0].low);
        const fx::RotorState& rotor = c.balance > 0.0 ? s.horn : s.drum;
        const fx::HistoryBuffer& line = c.balance > 0.0 ? s.channels[0].high : s.channels[0].low;
        const fx::RotorArrival a = fx::rotor_arrival(rotor, s.mics[0], 0.62, q);
        const double delay = d0 + (a.delay - d0) * c.doppler;
        const double want = fx::read_history_cubic(line, delay) * (d0 / a.delay);
        EXPECT_NEAR(fx::process_rotary_channel(s, 0, 0.0f), want, 1e-6)
            << c.doppler << " " << c.balance;
        // The read was made at that delay: one write later the ramp has moved by one.
        EXPECT_NEAR(fx::read_history_cubic(line, delay + 1.0) / 0.001, 364.0 - delay, 1e-2);
    }
}

TEST(RotarySpeaker, StopModeBringsBothRotorsToRest) {
    fx::RotaryValues v = defaults();
    v[horn_decel] = 30.0;
    v[drum_decel] = 30.0;
    fx::RotarySpeakerState s = make(v);
    EXPECT_DOUBLE_EQ(s.horn.speed, 0.88);
    EXPECT_DOUBLE_EQ(s.drum.speed, 0.68);
    v[mode] = 2.0;
    fx::set_rotary_speaker_parameters(s, v);
    for (int n = 0; n < 14400; ++n) {
        fx::process_rotary_speaker(s, signal(n, 0), signal(n, 1));
    }
    EXPECT_LT(s.horn.speed, 1e-8);
    EXPECT_LT(s.drum.speed, 1e-8);
    // The angle no longer moves.
    EXPECT_NEAR(fx::read_history_linear_next(s.horn.cosine, 0.0),
                fx::read_history_linear_next(s.horn.cosine, 300.0), 1e-6);
    fx::reset_rotary_speaker(s);
    EXPECT_EQ(s.horn.speed, 0.0);
    EXPECT_EQ(s.drum.speed, 0.0);
    v[mode] = 1.0;
    fx::set_rotary_speaker_parameters(s, v);
    fx::process_rotary_speaker(s, 0.0f, 0.0f);
    EXPECT_NEAR(s.horn.speed, 6.65 * (1.0 - std::pow(10.0, -1000.0 / (270.0 * 48000.0))), 1e-12);
}

TEST(RotarySpeaker, EachRampTimeRetimesItsOwnRotor) {
    // A ramp time is how long a rotor takes to cover 90 % of a speed change. Moving one ramp
    // time alone must take effect: 100 ms is 4800 frames at 48 kHz.
    struct Case {
        const char* name;
        std::size_t parameter;
        bool horn;
        bool speeding_up;
    };
    const Case cases[] = {
        {"horn acceleration", 6, true, true},
        {"horn deceleration", horn_decel, true, false},
        {"drum acceleration", 10, false, true},
        {"drum deceleration", drum_decel, false, false},
    };
    for (const Case& c : cases) {
        fx::RotaryValues v = defaults();
        fx::RotarySpeakerState s = make(v);
        fx::RotorState& rotor = c.horn ? s.horn : s.drum;
        // From the slow speed up to the fast one, or down to a stop.
        const double from = rotor.speed;
        v[mode] = c.speeding_up ? 1.0 : 2.0;
        const double to = c.speeding_up ? v[c.horn ? 5 : 9] : 0.0;
        v[c.parameter] = 100.0;
        fx::set_rotary_speaker_parameters(s, v);
        for (int n = 0; n < 4800; ++n)
            fx::process_rotary_speaker(s, 0.0f, 0.0f);
        EXPECT_NEAR(rotor.speed, to + 0.1 * (from - to), 0.002 * std::fabs(from - to)) << c.name;
    }
}

TEST(RotarySpeaker, DryWetZeroResetAndAllocations) {
    fx::RotaryValues v = defaults();
    v[dry_wet] = 0.0;
    fx::RotarySpeakerState dry = make(v);
    v[dry_wet] = 1.0;
    v[mode] = 1.0;
    fx::RotarySpeakerState used = make(v);
    fx::RotarySpeakerState fresh = used;
    const std::size_t allocations = testing_support::count_allocations([&] {
        for (int n = 0; n < 3000; ++n) {
            ASSERT_EQ(fx::process_rotary_speaker(dry, signal(n, 0), signal(n, 1)),
                      (std::pair{signal(n, 0), signal(n, 1)}));
            fx::process_rotary_speaker(used, signal(n, 0), signal(n, 1));
        }
        fx::set_rotary_speaker_parameters(used, v);
        fx::reset_rotary_speaker(used);
    });
    EXPECT_EQ(allocations, 0u);
    for (int n = 0; n < 3000; ++n) {
        const auto out = fx::process_rotary_speaker(used, signal(n, 1), signal(n, 0));
        ASSERT_EQ(out, fx::process_rotary_speaker(fresh, signal(n, 1), signal(n, 0))) << n;
        ASSERT_TRUE(std::isfinite(out.first) && std::isfinite(out.second));
    }
}

} // namespace
