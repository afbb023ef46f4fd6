/*
 * Drives a rotary speaker model directly, sample by sample, and checks it against closed-form
 * geometry and against measurements of its output. The first group of tests loads the rotor and
 * band lines by hand to compare delays, gains and speeds with formulas; the sound group plays
 * steady tones and measures level, beat period and pitch. Most tests take the default values,
 * override a few slots, build a state from them and process frames. A parameter change goes in
 * through the setter, and a reset then puts the state where a newly built speaker would start.
 * Frame counts and expected delays are worked out for 48 kHz.
 */
#include "fx/modulation/rotary.hpp"
#include "fx/spatial/buffer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effect_values.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using effect_test::signal;

// Slots of the parameter array. The enum is unscoped with an underlying std::size_t, so the names
// index the array without a cast. The numbers have to follow the parameter order of the effect;
// slots without a name here, such as 5, 9 and 12, are written as plain numbers in the tests.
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
    high_cut = 16,
    trim = 17,
};

fx::RotaryValues defaults() {
    return effect_test::defaults<fx::rotary_parameter_count>(fx::EffectNodeKind::RotarySpeaker);
}

// Plans the lines at 48 kHz and builds the state with them. The layout is dereferenced unchecked,
// which relies on planning succeeding at this rate. Delays in the tests use the same rate through
// 48000 / 343 samples per metre, so changing it here means changing those too.
fx::RotarySpeakerState make(const fx::RotaryValues& v) {
    return fx::instantiate_rotary_speaker(*fx::plan_rotary_layout(48000.0), v);
}

// A rotor that has pointed at `angle` for as long as its lines remember.
void hold_rotor(fx::RotorState& rotor, double angle) {
    // One push per slot overwrites the whole line, so a read at any delay finds the same angle and
    // the rotor's motion during the sound's travel drops out of the expected values. The cosine
    // and sine are stored as floats, a rounding the expected values must repeat.
    for (std::uint64_t i = 0; i < rotor.cosine.length; ++i) {
        fx::push_history(rotor.cosine, static_cast<float>(std::cos(angle)));
        fx::push_history(rotor.sine, static_cast<float>(std::sin(angle)));
    }
}

// Band lines holding a ramp: the value at delay d is 0.001 × (length + 1 − d).
void ramp(fx::HistoryBuffer& line) {
    // The last push, i = length, sits at delay 1. Because the values lie on a straight line, a
    // value read back tells exactly which delay was used, fractions included.
    for (std::uint64_t i = 1; i <= line.length; ++i) {
        fx::push_history(line, 0.001f * static_cast<float>(i));
    }
}

TEST(RotarySpeaker, LinesCoverTheLongestPath) {
    const auto layout = fx::plan_rotary_layout(48000.0);
    ASSERT_TRUE(layout.has_value());
    // 2.57 m at 343 m/s is 359.65 samples.
    EXPECT_EQ(layout->lengths, (std::array<std::uint64_t, 4>{363, 363, 363, 363}));
    // The longest path is the 2.4 m microphone distance plus the 0.17 m rotor radius. With two
    // samples added it needs 361.65, so the 363 slots still hold it.
    EXPECT_LT((2.4 + 0.17) * 48000.0 / 343.0 + 2.0, 363.0);
}

TEST(RotarySpeaker, ArrivalOfAStillRotor) {
    fx::RotarySpeakerState s = make(defaults());
    // Samples of delay per metre of path, about 139.94.
    const double q = 48000.0 / 343.0;
    for (double angle : {0.0, 0.7, 2.0, -2.9}) {
        hold_rotor(s.horn, angle);
        for (const fx::MicVector& mic : s.mics) {
            // Cosine of the angle between rotor and microphone, as a dot product of unit vectors.
            // The round trip through float repeats the precision of the stored history; without it
            // the 1e-12 tolerance below would not hold. Rounded components can push the product
            // slightly past 1, hence the clamp.
            const double kappa =
                std::clamp(static_cast<double>(static_cast<float>(std::cos(angle))) * mic.x +
                               static_cast<double>(static_cast<float>(std::sin(angle))) * mic.y,
                           -1.0, 1.0);
            const double r = 0.17;
            const double d = 0.62;
            // Law of cosines: the distance from the horn's mouth, on a circle of radius r, to a
            // microphone d away from the axis. With kappa = 1 it is 0.62 − 0.17 = 0.45 m, with
            // kappa = −1 it is 0.79 m.
            const double rho = std::sqrt(r * r + d * d - 2.0 * r * d * kappa);
            // The fraction is the cosine between the mouth's direction and the line to the
            // microphone, mapped from −1..1 to 0..1. Pointing straight at the microphone gives 1
            // and a factor of 0.76 + 0.24 = 1; pointing straight away gives 0 and leaves 0.24.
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
    // Delay from the rotor's axis to the microphone, about 86.8 samples. It is the fixed point
    // that both the Doppler blend and the distance gain refer to.
    const double d0 = 0.62 * q;
    const struct {
        double doppler;
        double balance;
    } cases[] = {{0.0, 1.0}, {1.0, 1.0}, {0.5, 1.0}, {1.0, -1.0}};
    for (const auto& c : cases) {
        fx::RotaryValues v = defaults();
        v[doppler] = c.doppler;
        v[balance] = c.balance;
        // With no directivity the facing factor drops out, and the gain left to check is the
        // distance ratio alone.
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
        // Doppler blends between the fixed axis delay and the true path: 0 reads at d0, 1 at the
        // rotor's own delay, 0.5 halfway. The gain d0 / a.delay uses the full path in all cases,
        // so the level still follows the distance when Doppler is 0.
        const double delay = d0 + (a.delay - d0) * c.doppler;
        // This has to be read before the channel is processed, because processing writes a sample
        // and shifts every delay by one. That shift is also why the later check reads at delay + 1
        // and expects 364 − delay, where 364 is the line length 363 plus 1.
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
    // 14400 frames are 300 ms, ten ramp times of 30 ms. Each ramp time leaves a tenth of the
    // speed, so 0.88 falls to about 1e-10, well below the bound.
    for (int n = 0; n < 14400; ++n) {
        fx::process_rotary_speaker(s, signal(n, 0), signal(n, 1));
    }
    EXPECT_LT(s.horn.speed, 1e-8);
    EXPECT_LT(s.drum.speed, 1e-8);
    // The angle no longer moves.
    EXPECT_NEAR(fx::read_history_linear_next(s.horn.cosine, 0.0),
                fx::read_history_linear_next(s.horn.cosine, 300.0), 1e-6);
    // The approach to rest is exponential and leaves a tiny remainder; the reset puts the speeds
    // on their target, exactly 0. The single step checked below starts from there.
    fx::reset_rotary_speaker(s);
    EXPECT_EQ(s.horn.speed, 0.0);
    EXPECT_EQ(s.drum.speed, 0.0);
    v[mode] = 1.0;
    fx::set_rotary_speaker_parameters(s, v);
    fx::process_rotary_speaker(s, 0.0f, 0.0f);
    // One frame of a 270 ms ramp. Covering 90 % in 12960 frames means each frame keeps
    // 10^(−1/12960) of the remaining gap, so the first frame from rest reaches about 6.65 ×
    // 0.0001777 = 0.00118 Hz.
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
        // A reference into the state, so the check after the loop sees the speed that processing
        // has updated.
        fx::RotorState& rotor = c.horn ? s.horn : s.drum;
        // From the slow speed up to the fast one, or down to a stop.
        const double from = rotor.speed;
        v[mode] = c.speeding_up ? 1.0 : 2.0;
        // Slots 5 and 9 hold the fast speeds of horn and drum; a stop has target 0.
        const double to = c.speeding_up ? v[c.horn ? 5 : 9] : 0.0;
        v[c.parameter] = 100.0;
        fx::set_rotary_speaker_parameters(s, v);
        for (int n = 0; n < 4800; ++n)
            fx::process_rotary_speaker(s, 0.0f, 0.0f);
        // After exactly one ramp time a tenth of the change is still to go. For the horn speeding
        // up from 0.88 to 6.65 that is 6.65 − 0.577 = 6.073. The tolerance scales with the size of
        // the change, so it is equally strict for both rotors.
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
    // Copied before any frame is played, so it keeps the starting state that the reset must
    // restore in the other speaker.
    fx::RotarySpeakerState fresh = used;
    // A failing ASSERT inside the lambda leaves only the lambda, and the test carries on with the
    // allocation check. The setter and the reset are counted along with the processing.
    const std::size_t allocations = test_support::count_allocations([&] {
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

// --- the sound ---------------------------------------------------------------------------------

constexpr double rate = 48000.0;
constexpr std::size_t block = 48; // 1 ms: a whole number of cycles of every test tone below

float sine(double hz, int n, double amplitude = 0.5) {
    return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / rate));
}

// Output of one run, with both sides the same length and the settling frames already left out.
struct Take {
    std::vector<float> left;
    std::vector<float> right;
};

// The speaker's answer to a mono tone, after `settle` frames have filled its lines.
Take play(const fx::RotaryValues& v, double hz, int frames, int settle = 4800) {
    fx::RotarySpeakerState s = make(v);
    Take take;
    // The tone runs on unbroken from settling into recording, so the take starts without a jump in
    // phase. A new speaker already turns at its target speed, so settling only has to fill the
    // lines and let the filters come to rest.
    for (int n = 0; n < settle + frames; ++n) {
        const float x = sine(hz, n);
        const auto [l, r] = fx::process_rotary_speaker(s, x, x);
        if (n >= settle) {
            take.left.push_back(l);
            take.right.push_back(r);
        }
    }
    return take;
}

double rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (const float v : x)
        sum += double{v} * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

// The level of each 1 ms block.
std::vector<double> envelope(const std::vector<float>& x) {
    // A block holding whole cycles has the same level wherever in the cycle it starts, for example
    // four cycles at 4 kHz. With a fractional count the tone itself would ripple the envelope and
    // look like a beat. An incomplete block at the end is dropped.
    std::vector<double> out;
    for (std::size_t start = 0; start + block <= x.size(); start += block) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + block; ++i)
            sum += double{x[i]} * x[i];
        out.push_back(std::sqrt(sum / block));
    }
    return out;
}

// The lag (in blocks, 1..max_lag) at which `a` best matches `b` shifted later by it.
std::size_t best_lag(const std::vector<double>& a, const std::vector<double>& b,
                     std::size_t min_lag, std::size_t max_lag) {
    const auto mean = [](const std::vector<double>& x) {
        double m = 0.0;
        for (const double v : x)
            m += v;
        return m / static_cast<double>(x.size());
    };
    // Removing the means leaves just the beat; otherwise the constant level would add nearly the
    // same score at every lag and hide the match.
    const double ma = mean(a);
    const double mb = mean(b);
    std::size_t best = min_lag;
    double best_score = -std::numeric_limits<double>::infinity();
    // When a signal is compared with itself, min_lag must be well above 0, since lag 0 matches
    // perfectly. max_lag must stay below the length of a, or the overlap is empty and its unsigned
    // count is no longer valid.
    for (std::size_t lag = min_lag; lag <= max_lag; ++lag) {
        double score = 0.0;
        for (std::size_t i = lag; i < a.size(); ++i)
            score += (a[i] - ma) * (b[i - lag] - mb);
        // Longer lags overlap in fewer blocks, so the sum is averaged to make the scores
        // comparable. On a tie the smaller lag stays.
        score /= static_cast<double>(a.size() - lag);
        if (score > best_score) {
            best_score = score;
            best = lag;
        }
    }
    return best;
}

// The tone's instantaneous frequency over each cycle, from interpolated upward zero crossings.
std::vector<double> cycle_frequencies(const std::vector<float>& x) {
    std::vector<double> crossings;
    // Interpolates where the line between two samples crosses zero: −0.1 followed by 0.3 crosses
    // 0.1 / 0.4 = 0.25 of a sample after the first. The strict sign on the earlier sample keeps
    // the divisor from being 0. At 4 kHz crossings are 12 samples apart, so whole-sample positions
    // would be too coarse to show a 2 % bend.
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    std::vector<double> out;
    for (std::size_t i = 1; i < crossings.size(); ++i)
        out.push_back(rate / (crossings[i] - crossings[i - 1]));
    return out;
}

// Needs at least one block, because both iterators are dereferenced.
double peak_to_trough(const std::vector<double>& env) {
    return *std::max_element(env.begin(), env.end()) / *std::min_element(env.begin(), env.end());
}

fx::RotaryValues fast_horn_only() {
    fx::RotaryValues v = defaults();
    v[mode] = 1.0;
    v[balance] = 1.0;
    return v;
}

TEST(RotarySpeakerSound, DryWetZeroPassesTheInputBitForBit) {
    fx::RotaryValues v = defaults();
    v[dry_wet] = 0.0;
    v[trim] = 12.0;
    fx::RotarySpeakerState s = make(v);
    // The wet path overflows on the loudest floats; none of it may reach the output.
    const float big = std::numeric_limits<float>::max();
    // Signed zeros, overflow and subnormals each defeat a plain mix. An infinite wet sample times
    // 0 is NaN, and −0 plus +0 turns into +0.
    const float inputs[][2] = {{-0.0f, 0.0f},  {big, -big},       {big, big},
                               {-0.0f, -0.0f}, {1e-40f, -1e-40f}, {0.25f, -0.75f}};
    // The loop makes 300 frames. At the default 0.62 m the paths take about 63 to 111 samples, so
    // the huge values come back out of the lines while the test is still running.
    for (int round = 0; round < 50; ++round) {
        for (const auto& in : inputs) {
            const auto [l, r] = fx::process_rotary_speaker(s, in[0], in[1]);
            // Compared as bits because == holds −0 and +0 equal and would miss a lost sign.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(l), std::bit_cast<std::uint32_t>(in[0]))
                << round << " " << in[0];
            ASSERT_EQ(std::bit_cast<std::uint32_t>(r), std::bit_cast<std::uint32_t>(in[1]))
                << round << " " << in[1];
        }
    }
}

TEST(RotarySpeakerSound, DryWetMixesTheInputWithTheWetSignalLinearly) {
    fx::RotaryValues v = defaults();
    // The default dry/wet has to be fully wet here, since this output serves as the pure wet
    // signal in the mix below.
    fx::RotarySpeakerState wet = make(v);
    v[dry_wet] = 0.25;
    fx::RotarySpeakerState mixed = make(v);
    for (int n = 0; n < 9600; ++n) {
        const float l = signal(n, 0);
        const float r = signal(n, 1);
        const auto [wl, wr] = fx::process_rotary_speaker(wet, l, r);
        const auto [ml, mr] = fx::process_rotary_speaker(mixed, l, r);
        // Exact equality works because 0.25 and 0.75 have no rounding in float and the expression
        // follows the same float arithmetic. Both speakers see the same input, so their wet
        // signals stay identical.
        ASSERT_EQ(ml, l * 0.75f + wl * 0.25f) << n;
        ASSERT_EQ(mr, r * 0.75f + wr * 0.25f) << n;
    }
}

TEST(RotarySpeakerSound, TheFastHornBeatsTheLevelAtItsSpeed) {
    // 6.65 Hz is one turn every 150.4 ms.
    const Take take = play(fast_horn_only(), 4000.0, 96000);
    const std::vector<double> left = envelope(take.left);
    // Blocks last 1 ms, so the lag reads directly as milliseconds. The range 100 to 200 holds one
    // turn of 150.4 ms but not two turns, which would match just as well.
    EXPECT_NEAR(static_cast<double>(best_lag(left, left, 100, 200)), 1000.0 / 6.65, 1.5);
    // The horn faces the microphone and turns away: directivity 0.82 deepens the beat.
    EXPECT_GT(peak_to_trough(left), 4.0);
    EXPECT_NEAR(rms(take.left), 0.245, 0.01);

    fx::RotaryValues slow = fast_horn_only();
    slow[mode] = 0.0;
    // A slow turn lasts 1136 ms, so the take is 6 s long to cover about five of them.
    const Take slow_take = play(slow, 4000.0, 288000);
    const std::vector<double> slow_left = envelope(slow_take.left);
    EXPECT_NEAR(static_cast<double>(best_lag(slow_left, slow_left, 800, 1500)), 1000.0 / 0.88, 5.0);
}

TEST(RotarySpeakerSound, WithoutDirectivityOnlyTheDistanceBeats) {
    // The horn's mouth swings between 0.62 − 0.17 and 0.62 + 0.17 m from the microphone.
    fx::RotaryValues v = fast_horn_only();
    v[directivity] = 0.0;
    const Take take = play(v, 4000.0, 48000);
    // With directivity off the level goes as one over the distance, so the ratio is that of the
    // farthest to the nearest point, 0.79 / 0.45 = 1.756. One second holds more than six turns and
    // passes through both extremes.
    EXPECT_NEAR(peak_to_trough(envelope(take.left)), 0.79 / 0.45, 0.05);
}

TEST(RotarySpeakerSound, TheMicrophonesHearTheHornAtTheirAngleApart) {
    // Mics 100° apart: the left hears each turn 260° (108.6 ms) after the right.
    const Take take = play(fast_horn_only(), 4000.0, 96000);
    const double turn = 1000.0 / 6.65;
    // The order of the arguments tests the direction of rotation as well: with the sides exchanged
    // the best lag would be the remaining 100°, about 41.8 ms, instead of 108.6 ms.
    EXPECT_NEAR(static_cast<double>(best_lag(envelope(take.left), envelope(take.right), 0, 160)),
                turn * (1.0 - 100.0 / 360.0), 2.0);
    // Both sides are as loud on average.
    EXPECT_NEAR(rms(take.left) / rms(take.right), 1.0, 0.05);
    fx::RotaryValues together = fast_horn_only();
    // At angle 0 both microphones stand at the same point, so the two sides must agree exactly,
    // not just closely.
    together[mic_angle] = 0.0;
    const Take same = play(together, 4000.0, 9600);
    EXPECT_EQ(same.left, same.right);
}

TEST(RotarySpeakerSound, DopplerBendsThePitchOnlyWhenOn) {
    fx::RotaryValues v = fast_horn_only();
    v[doppler] = 0.0;
    const std::vector<double> steady = cycle_frequencies(play(v, 4000.0, 48000).left);
    // The level still beats with Doppler off; this shows that the beat alone does not disturb the
    // measured pitch.
    for (const double f : steady)
        ASSERT_NEAR(f, 4000.0, 0.5);
    v[doppler] = 1.0;
    const std::vector<double> bent = cycle_frequencies(play(v, 4000.0, 48000).left);
    // The horn's mouth moves at up to 2π × 0.17 m × 6.65 Hz = 7.1 m/s: about 2 % of 343 m/s.
    const double lowest = *std::min_element(bent.begin(), bent.end());
    const double highest = *std::max_element(bent.begin(), bent.end());
    // 2.07 % of 4000 Hz is 83 Hz, so the extremes belong near 4083 and 3917. The bounds on either
    // side catch a bend that is too weak as well as one that is too strong.
    EXPECT_GT(highest, 4060.0);
    EXPECT_LT(highest, 4120.0);
    EXPECT_LT(lowest, 3940.0);
    EXPECT_GT(lowest, 3880.0);
}

TEST(RotarySpeakerSound, BalanceChoosesTheDrumForLowsAndTheHornForHighs) {
    struct Case {
        const char* name;
        double hz;
        double balance;
        bool heard;
    };
    const Case cases[] = {
        {"low tone, drum only", 100.0, -1.0, true},    {"low tone, horn only", 100.0, 1.0, false},
        {"high tone, drum only", 4000.0, -1.0, false}, {"high tone, horn only", 4000.0, 1.0, true},
        {"low tone, both", 100.0, 0.0, true},          {"high tone, both", 4000.0, 0.0, true},
    };
    for (const Case& c : cases) {
        fx::RotaryValues v = defaults();
        v[balance] = c.balance;
        // Level in decibels relative to the input tone, whose RMS is 0.5 / √2 = 0.354. The −50 dB
        // limit therefore means an output RMS below about 0.0011.
        const double level =
            20.0 * std::log10(rms(play(v, c.hz, 48000).left) / (0.5 / std::sqrt(2.0)));
        if (c.heard) {
            EXPECT_GT(level, -6.0) << c.name;
        } else {
            EXPECT_LT(level, -50.0) << c.name;
        }
    }
}

TEST(RotarySpeakerSound, TheCrossoverDecidesWhichRotorPlaysATone) {
    // A 1.2 kHz tone: the drum's with the split at 2.4 kHz, the horn's with it at 250 Hz.
    const auto level = [](double split_hz, double drum_or_horn) {
        fx::RotaryValues v = defaults();
        v[12] = split_hz;
        v[balance] = drum_or_horn;
        return 20.0 * std::log10(rms(play(v, 1200.0, 48000).left));
    };
    EXPECT_GT(level(2400.0, -1.0) - level(2400.0, 1.0), 15.0);
    EXPECT_GT(level(250.0, 1.0) - level(250.0, -1.0), 15.0);
}

TEST(RotarySpeakerSound, TrimScalesTheWetSignalAndHighCutDullsIt) {
    fx::RotaryValues v = defaults();
    const Take plain = play(v, 4000.0, 9600);
    for (const double db : {-18.0, 12.0}) {
        v[trim] = db;
        const Take trimmed = play(v, 4000.0, 9600);
        const double gain = std::pow(10.0, db / 20.0);
        // The tolerance grows with the gain, about 0.126 at −18 dB and 3.98 at 12 dB, so rounding
        // is judged relative to the output level.
        for (std::size_t n = 0; n < plain.left.size(); ++n)
            ASSERT_NEAR(trimmed.left[n], plain.left[n] * gain, 1e-6 * gain) << db << " " << n;
    }
    v = defaults();
    v[high_cut] = 1600.0;
    const double dull_high = rms(play(v, 8000.0, 48000).left);
    const double dull_low = rms(play(v, 200.0, 48000).left);
    v[high_cut] = 20000.0;
    const double bright_high = rms(play(v, 8000.0, 48000).left);
    const double bright_low = rms(play(v, 200.0, 48000).left);
    // Each tone is compared with itself at the open 20 kHz setting, so what the rotors and the
    // crossover do to it cancels and the filter's effect remains.
    EXPECT_LT(20.0 * std::log10(dull_high / bright_high), -10.0);
    EXPECT_NEAR(20.0 * std::log10(dull_low / bright_low), 0.0, 0.5);
}

TEST(RotarySpeakerSound, StoppedRotorsHoldTheLevelStill) {
    fx::RotaryValues v = defaults();
    v[mode] = 2.0;
    const std::vector<double> env = envelope(play(v, 1000.0, 48000).left);
    EXPECT_LT(peak_to_trough(env), 1.0001);
    // Guards the steadiness check: an output that is even but nearly silent must not pass.
    EXPECT_GT(env.front(), 0.1);
}

TEST(RotarySpeaker, SpeedModeIsTruncatedAndClampedAndAnythingElseIsSlow) {
    struct Case {
        double mode;
        const char* speed; // slow, fast or stop
    };
    // Fractions are cut, so 1.5 is fast, and finite values outside the range go to the nearest
    // end, −3 to slow and 1e9 to stop. Infinity is slow although 1e9 is stop, so non-finite values
    // have to be sorted out before the clamp.
    const Case cases[] = {
        {0.0, "slow"}, {0.99, "slow"}, {1.0, "fast"},  {1.5, "fast"}, {2.0, "stop"},
        {7.0, "stop"}, {1e9, "stop"},  {-3.0, "slow"}, {NAN, "slow"}, {INFINITY, "slow"},
    };
    for (const Case& c : cases) {
        fx::RotaryValues v = defaults();
        v[mode] = c.mode;
        const fx::RotarySpeakerState s = make(v);
        const std::string speed = c.speed;
        const double horn = speed == "slow" ? 0.88 : speed == "fast" ? 6.65 : 0.0;
        const double drum = speed == "slow" ? 0.68 : speed == "fast" ? 5.95 : 0.0;
        EXPECT_EQ(s.horn.target, horn) << c.mode;
        EXPECT_EQ(s.drum.target, drum) << c.mode;
        EXPECT_EQ(s.horn.speed, horn) << c.mode; // a fresh speaker starts at its speed
    }
}

TEST(RotarySpeaker, EveryChangedParameterTakesEffectWhilePlaying) {
    struct Case {
        std::size_t slot;
        double value;
    };
    // The four ramp times, slots 6, 7, 10 and 11, are not in this list: the reset puts the rotors
    // on their target speeds, so no ramp would be left to compare.
    const Case cases[] = {
        {balance, -0.4},   {doppler, 0.3},     {dry_wet, 0.6},
        {4, 1.7},          {5, 9.0},           {8, 0.3},
        {9, 7.5},          {12, 1600.0},       {mic_distance, 1.8},
        {mic_angle, 30.0}, {directivity, 0.2}, {high_cut, 3000.0},
        {trim, -6.0},      {mode, 1.0},
    };
    for (const Case& c : cases) {
        fx::RotaryValues v = defaults();
        fx::RotarySpeakerState used = make(v);
        for (int n = 0; n < 2000; ++n)
            fx::process_rotary_speaker(used, signal(n, 0), signal(n, 1));
        v[c.slot] = c.value;
        fx::set_rotary_speaker_parameters(used, v);
        // Clears the sound already in the lines and ends the glides, so the two speakers can
        // differ just by a value the setter failed to update. Any such leftover breaks the exact
        // comparison below.
        fx::reset_rotary_speaker(used);
        fx::RotarySpeakerState fresh = make(v);
        for (int n = 0; n < 3000; ++n) {
            ASSERT_EQ(fx::process_rotary_speaker(used, signal(n, 0), signal(n, 1)),
                      fx::process_rotary_speaker(fresh, signal(n, 0), signal(n, 1)))
                << c.slot << " " << n;
        }
    }
}

} // namespace
