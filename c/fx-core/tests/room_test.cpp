#include "fx/reverb/room.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "effect_values.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using effect_test::signal;

using RoomValues = std::array<double, fx::room_parameter_count>;
using AcousticValues = std::array<double, fx::acoustic_room_parameter_count>;

RoomValues room_defaults() {
    return effect_test::defaults<fx::room_parameter_count>(fx::EffectNodeKind::Room);
}
AcousticValues acoustic_defaults() {
    return effect_test::defaults<fx::acoustic_room_parameter_count>(
        fx::EffectNodeKind::AcousticRoom);
}

fx::RoomState room(const RoomValues& v, double rate = 48000.0) {
    return fx::instantiate_room(*fx::plan_room_layout(rate), v);
}
fx::RoomState acoustic(const AcousticValues& v, double rate = 48000.0) {
    return fx::instantiate_acoustic_room(*fx::plan_room_layout(rate), v);
}

TEST(Room, LayoutOfEighteenLines) {
    const auto layout = fx::plan_room_layout(48000.0);
    ASSERT_TRUE(layout.has_value());
    const std::array<std::uint64_t, 18> lengths{12003, 12003, 2624, 3047, 114, 240, 396, 139, 272,
                                                470,
                                                // 2 × base + 2 ms
                                                2162, 2573, 3098, 3565, 4098, 4778, 5466, 6146};
    EXPECT_EQ(layout->lengths, lengths);
    EXPECT_EQ(fx::history_layout_storage(*layout)->allocations, 18u);
}

TEST(Room, AcousticValuesMapOntoTheRoomSlots) {
    AcousticValues a = acoustic_defaults();
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] += 0.001 * static_cast<double>(i + 1); // tell the slots apart
    }
    const fx::RoomState r = acoustic(a);
    EXPECT_TRUE(r.acoustic);
    const std::array<std::size_t, 13> source{0, 2, 1, 3, 6, 5, 12, 13, 14, 15, 7, 8, 9};
    for (std::size_t slot = 0; slot < 13; ++slot) {
        EXPECT_EQ(r.values[slot], a[source[slot]]) << slot;
    }
    EXPECT_EQ(r.reflection_width, static_cast<float>(a[4]));
    EXPECT_EQ(r.bass_ratio, a[10]);
    EXPECT_EQ(r.bass_crossover, a[11]);
    EXPECT_FLOAT_EQ(r.ducking_factor, static_cast<float>(std::pow(10.0, a[16] / 20.0) - 1.0));

    fx::RoomState plain = room(room_defaults());
    EXPECT_DEBUG_DEATH(fx::set_acoustic_room_parameters(plain, a), "acoustic room");
}

TEST(Room, DecayCoefficientsOfTheRoom) {
    const fx::RoomState r = room(room_defaults()); // RT60 2.1 s, size 1, ratio 0.48
    const double g_low = std::pow(10.0, -3.0 * 0.02148 / 2.1);
    const double g_high = std::exp(std::log(g_low) / 0.48);
    EXPECT_NEAR(r.decay[0].first + r.decay[0].second, g_low, 1e-7);
    EXPECT_EQ(r.decay[0].second, static_cast<float>(g_high));
    EXPECT_NEAR(r.decay[7].first + r.decay[7].second, std::pow(10.0, -3.0 * 0.06298 / 2.1), 1e-7);

    const fx::RoomState a = acoustic(acoustic_defaults()); // mid RT60 1.5, size 0.92
    const double n = std::round(21.48 * 0.92 * 48.0);
    const double e = (n / 48000.0) * -std::log(1000.0) / 1.5;
    EXPECT_FLOAT_EQ(a.bands[0].g_mid, static_cast<float>(std::exp(e)));
    EXPECT_FLOAT_EQ(a.bands[0].g_bass, static_cast<float>(std::exp(e / 0.82)));
    EXPECT_FLOAT_EQ(a.bands[0].g_treble, static_cast<float>(std::exp(e / 0.55)));
}

TEST(Room, PredelayZeroPassesTheInputAndDryWetZeroIsExact) {
    RoomValues v = room_defaults();
    v[0] = 0.0; // dry/wet
    v[1] = 0.0; // predelay
    v[8] = 0.0; // wet low cut
    AcousticValues a = acoustic_defaults();
    a[0] = 0.0;
    a[2] = 0.0;
    a[14] = 0.0;
    std::array<fx::RoomState, 2> rooms{room(v), acoustic(a)};
    for (fx::RoomState& r : rooms) {
        for (int n = 0; n < 3000; ++n) {
            const auto out = fx::process_room(r, signal(n, 0), signal(n, 1));
            ASSERT_EQ(out, (std::pair{signal(n, 0), signal(n, 1)})) << r.acoustic << n;
            // The early line receives the predelayed sample, here the input itself.
            ASSERT_EQ(fx::read_history_cubic(r.lines[2], 1.0), signal(n, 0));
            ASSERT_EQ(fx::read_history_cubic(r.lines[3], 1.0), signal(n, 1));
        }
        EXPECT_GT(r.lines[10].nonzero_count, 0u); // the network keeps running
    }
}

TEST(Room, SizeJumpSlewsInTheRoomAndFadesInTheAcousticRoom) {
    RoomValues v = room_defaults();
    v[3] = 0.5;
    fx::RoomState r = room(v);
    v[3] = 2.0;
    fx::set_room_parameters(r, v);
    int frames = 0;
    while (r.size != 2.0 && frames < 100000) {
        fx::process_room(r, 0.0f, 0.0f);
        ++frames;
    }
    EXPECT_GE(frames, 1.5 * 62.98 * 48.0 / 0.25);
    EXPECT_LT(frames, 1.5 * 62.98 * 48.0 / 0.25 + 2);

    AcousticValues a = acoustic_defaults();
    a[3] = 0.5;
    fx::RoomState ar = acoustic(a);
    a[3] = 2.0;
    fx::set_acoustic_room_parameters(ar, a);
    for (int n = 0; n < 1152; ++n) {
        fx::process_room(ar, 0.0f, 0.0f);
        ASSERT_LT(ar.size, 2.0) << n;
    }
    fx::process_room(ar, 0.0f, 0.0f);
    EXPECT_EQ(ar.size, 2.0);
}

TEST(Room, TailDecaysAndStaysFinite) {
    for (bool is_acoustic : {false, true}) {
        fx::RoomState r = is_acoustic ? acoustic(acoustic_defaults()) : room(room_defaults());
        double early = 0.0;
        double late = 0.0;
        for (int n = 0; n < 96000; ++n) {
            const float x = n < 4800 ? signal(n, 0) : 0.0f;
            const auto [a, b] = fx::process_room(r, x, -x);
            ASSERT_TRUE(std::isfinite(a) && std::isfinite(b)) << n;
            if (n >= 4800 && n < 14400) {
                early += double{a} * a + double{b} * b;
            }
            if (n >= 86400) {
                late += double{a} * a + double{b} * b;
            }
        }
        EXPECT_GT(early, 1e-3) << is_acoustic;
        EXPECT_LT(late, early * 1e-3) << is_acoustic;
    }
}

TEST(Room, ResetEqualsAFreshRoomAndNothingAllocates) {
    for (bool is_acoustic : {false, true}) {
        fx::RoomState used = is_acoustic ? acoustic(acoustic_defaults()) : room(room_defaults());
        fx::RoomState fresh = used;
        const std::size_t allocations = test_support::count_allocations([&] {
            for (int n = 0; n < 4000; ++n) {
                fx::process_room(used, signal(n, 0), signal(n, 1));
            }
            if (is_acoustic) {
                fx::set_acoustic_room_parameters(used, acoustic_defaults());
            } else {
                fx::set_room_parameters(used, room_defaults());
            }
            fx::reset_room(used);
        });
        EXPECT_EQ(allocations, 0u);
        for (int n = 0; n < 6000; ++n) {
            ASSERT_EQ(fx::process_room(used, signal(n, 1), signal(n, 0)),
                      fx::process_room(fresh, signal(n, 1), signal(n, 0)))
                << is_acoustic << " " << n;
        }
    }
}

} // namespace

// A size change mid-signal fades from the old tap lengths to the new ones: an echo already on its
// way at the old size still arrives where the old size puts it, only quieter as the fade advances.
TEST(Room, SizeChangeFadesOutTheEchoesOfTheOldSize) {
    AcousticValues a = acoustic_defaults();
    a[0] = 1.0;  // wet only
    a[2] = 0.0;  // no predelay
    a[3] = 1.0;  // size
    a[5] = 0.0;  // early reflections only
    a[16] = 0.0; // no ducking
    for (double rate : {48000.0, 44100.0}) {
        fx::RoomState steady = acoustic(a, rate);
        fx::RoomState changed = acoustic(a, rate);
        AcousticValues larger = a;
        larger[3] = 2.0;
        std::vector<float> steady_out;
        std::vector<float> changed_out;
        for (int n = 0; n < 400; ++n) {
            const float x = n == 0 ? 1.0f : 0.0f;
            steady_out.push_back(fx::process_room(steady, x, 0.0f).first);
            changed_out.push_back(fx::process_room(changed, x, 0.0f).first);
            if (n == 0) {
                fx::set_acoustic_room_parameters(changed, larger);
            }
        }
        // The first left tap (3.7 ms at size 1) lands within this window; at size 2 nothing does.
        const auto first_tap = static_cast<std::size_t>(3.7 * rate * 0.001);
        const std::size_t from = first_tap - 20;
        const std::size_t to = first_tap + 20;
        double steady_energy = 0.0;
        double changed_energy = 0.0;
        std::size_t steady_peak = from;
        std::size_t changed_peak = from;
        for (std::size_t n = from; n < to; ++n) {
            steady_energy += double{steady_out[n]} * steady_out[n];
            changed_energy += double{changed_out[n]} * changed_out[n];
            steady_peak =
                std::fabs(steady_out[n]) > std::fabs(steady_out[steady_peak]) ? n : steady_peak;
            changed_peak =
                std::fabs(changed_out[n]) > std::fabs(changed_out[changed_peak]) ? n : changed_peak;
        }
        EXPECT_GT(steady_energy, 1e-4) << rate;
        EXPECT_EQ(changed_peak, steady_peak) << rate;
        // The fade is about a sixth of the way through by then.
        EXPECT_GT(changed_energy, 0.5 * steady_energy) << rate;
        EXPECT_LT(changed_energy, steady_energy) << rate;
    }
}

namespace {

struct Response {
    std::size_t onset = 0; // first sample that is not 0
    float first = 0.0f;    // its value
    float peak = 0.0f;
    std::size_t dense = 0; // samples above −80 dB
};

// The room's tail alone (no early reflections, predelay or modulation, the wet filters wide
// open) to a unit impulse on the left, over the 40 ms before the network's first echo comes
// back round: the first four lines' arrivals at 21.48, 25.77, 31.23 and 36.1 ms.
Response tail_before_feedback(double diffusion) {
    RoomValues v = room_defaults();
    v[0] = 1.0; // wet only
    v[1] = 0.0; // predelay
    v[4] = diffusion;
    v[5] = 1.0;     // tail only
    v[8] = 0.0;     // wet low cut off
    v[9] = 20000.0; // wet high cut
    v[12] = 0.0;    // modulation depth
    fx::RoomState r = room(v);
    Response response;
    for (std::size_t n = 0; n < 1920; ++n) {
        const float y = fx::process_room(r, n == 0 ? 1.0f : 0.0f, 0.0f).first;
        if (y != 0.0f && response.onset == 0) {
            response.onset = n;
            response.first = y;
        }
        response.peak = std::max(response.peak, std::fabs(y));
        response.dense += std::fabs(y) > 1e-4f ? 1 : 0;
    }
    return response;
}

// Diffusion blends the predelayed signal with its pass through the three all-pass diffusers
// before it enters the network: at 0 each line's echo is one sharp click, at 1 the clicks are
// smeared into many smaller ones, and in between the peak falls as the diffusion rises.
TEST(Room, DiffusionSmearsTheNetworkEchoes) {
    const Response plain = tail_before_feedback(0.0);
    const Response half = tail_before_feedback(0.5);
    const Response full = tail_before_feedback(1.0);
    for (const Response* r : {&half, &full}) {
        EXPECT_EQ(r->onset, plain.onset);
    }
    EXPECT_EQ(plain.onset, 1031u); // 21.48 ms at 48 kHz
    // The first arrival is the diffusers' direct part, the product of their −g at that setting,
    // blended with the undiffused signal: 0.71 × 0.67 × 0.64 at 1, 1 − (1 − that / 8) / 2 at ½.
    const double direct = 0.71 * 0.67 * 0.64;
    EXPECT_NEAR(full.first / plain.first, direct, 1e-4);
    EXPECT_NEAR(half.first / plain.first, 1.0 - (1.0 - direct / 8.0) / 2.0, 1e-4);
    EXPECT_GT(plain.peak, half.peak);
    EXPECT_GT(half.peak, full.peak);
    EXPECT_GT(half.dense, 2 * plain.dense);
    EXPECT_GT(full.dense, half.dense);
}

} // namespace
