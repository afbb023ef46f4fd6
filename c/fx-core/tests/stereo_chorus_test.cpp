/*
 * Checks a stereo chorus, a tremolo and auto-pan effect, and a chorus that fades in over a
 * fallback signal. The chorus writes its input to one history line per channel, reads up to four
 * voices from them at crossfaded delays and mixes these with the dry input. Parameter and tempo
 * setters move targets that later frames act on, so the order of setter, frame and reset calls
 * matters in many tests. Expected values come from the delayed input itself, from the same
 * formulas worked out in double, or from a second instance fed the same signal.
 */
#include "fx/spatial/chorus.hpp"
#include "fx/spatial/motion.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "effect_values.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using effect_test::signal;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A chorus that plays its taps untouched: no excursion, no drift, flat wet tone, unity gain.
fx::StereoChorusSettings plain(std::uint8_t voices) {
    // The 9 ms base and the 1 ms spread are whole numbers of samples at 48 kHz (432 and 48), so
    // the taps land on stored samples and can be compared without interpolation error. With no
    // excursion the two phase settings have nothing to move, and a dry_wet of 1 leaves the dry
    // input out.
    return {.rate = 1.0,
            .cycle_beats = 0.0,
            .base_delay = 9.0,
            .excursion = 0.0,
            .tap_spread = 1.0,
            .voice_phase_spread = 0.9,
            .right_phase = 110.0,
            .blend = 0.0,
            .drift = 0.0,
            .wet_low_cut = 0.0,
            .wet_high_cut = 0.0,
            .wet_width = 1.0,
            .wet_gain = 0.0,
            .dry_wet = 1.0,
            .voices = voices};
}

// At the default 48 kHz one millisecond is 48 samples, which the sample counts in the tests below
// rely on.
fx::StereoChorus make(const fx::StereoChorusSettings& s, float rate = 48000.0f) {
    auto chorus = fx::new_stereo_chorus(s, rate);
    EXPECT_TRUE(chorus.has_value());
    return std::move(*chorus);
}

TEST(StereoChorus, SettingsClampAndFallBack) {
    fx::StereoChorusSettings wild = plain(9);
    wild.rate = 100.0;
    wild.base_delay = nan;
    wild.excursion = -3.0;
    wild.right_phase = std::numeric_limits<double>::infinity();
    wild.wet_gain = -40.0;
    const fx::StereoChorusSettings c = fx::clamp_stereo_chorus_settings(wild);
    // Finite values go to the nearest limit: 100 to 12, −3 to 0, −40 to −18. Values that are not
    // finite go to the default, so the infinite right_phase gives 110 and not its upper limit.
    EXPECT_EQ(c.rate, 12.0);
    EXPECT_EQ(c.base_delay, 9.0);
    EXPECT_EQ(c.excursion, 0.0);
    EXPECT_EQ(c.right_phase, 110.0);
    EXPECT_EQ(c.wet_gain, -18.0);
    // The voice count is kept between 1 and 4, so a count of 0 still sounds one voice.
    EXPECT_EQ(c.voices, 4);
    EXPECT_EQ(fx::clamp_stereo_chorus_settings(plain(0)).voices, 1);

    // The node's values in descriptor order give the defaults record.
    const auto values =
        effect_test::defaults<fx::stereo_chorus_parameter_count>(fx::EffectNodeKind::StereoChorus);
    EXPECT_EQ(fx::stereo_chorus_settings_from_values(values), fx::StereoChorusSettings{});
}

TEST(StereoChorus, OneVoiceHasWeightOne) {
    // 9 ms at 48 kHz is 432 samples: a single voice is the input delayed exactly.
    for (const std::uint8_t voices : {std::uint8_t{0}, std::uint8_t{1}}) {
        fx::StereoChorus chorus = make(plain(voices));
        std::vector<float> in_left;
        std::vector<float> in_right;
        for (int n = 0; n < 1200; ++n) {
            in_left.push_back(signal(n, 0));
            in_right.push_back(signal(n, 1));
            const auto [l, r] =
                fx::process_stereo_chorus(chorus, true, in_left.back(), in_right.back());
            // The lines start silent, so the first 432 outputs are exactly zero, and from then on
            // frame n returns frame n − 432. The zero-voice run must match, as it is raised to
            // one.
            ASSERT_EQ(l, n < 432 ? 0.0f : in_left[n - 432]) << int{voices} << " at " << n;
            ASSERT_EQ(r, n < 432 ? 0.0f : in_right[n - 432]) << int{voices} << " at " << n;
        }
    }
    // Two voices: the base tap and the tap one spread (1 ms, 48 samples) later, half each.
    fx::StereoChorus two = make(plain(2));
    std::vector<float> in;
    for (int n = 0; n < 1200; ++n) {
        in.push_back(signal(n, 0));
        // The right input is silent, so the left output has to come from the left line alone.
        const float l = fx::process_stereo_chorus(two, true, in.back(), 0.0f).first;
        // Before frame 480 (432 + 48) the later tap still reads the silence ahead of the input.
        if (n >= 480) {
            ASSERT_NEAR(l, 0.5f * (in[n - 432] + in[n - 480]), 1e-6) << n;
        }
    }
}

TEST(StereoChorus, APartialMixBlendsEachChannelsDryAndWet) {
    // One untouched voice (the input 432 samples later): at a mix m each channel is its dry
    // input plus m of the way to its own wet.
    for (const double mix : {0.25, 0.5, 0.8}) {
        fx::StereoChorusSettings s = plain(1);
        s.dry_wet = mix;
        fx::StereoChorus chorus = make(s);
        std::vector<float> in_left;
        std::vector<float> in_right;
        const auto m = static_cast<float>(mix);
        for (int n = 0; n < 1200; ++n) {
            in_left.push_back(signal(n, 0));
            // The right is three times as loud, so a channel blended with the other one's dry or
            // wet signal would miss the expected value.
            in_right.push_back(3.0f * signal(n, 1));
            const auto [l, r] =
                fx::process_stereo_chorus(chorus, true, in_left.back(), in_right.back());
            const float wet_l = n < 432 ? 0.0f : in_left[n - 432];
            const float wet_r = n < 432 ? 0.0f : in_right[n - 432];
            // At a mix of 0.25 this is 0.75 of the dry sample plus 0.25 of the delayed one. During
            // the first 432 frames the wet part is zero and just the scaled dry input remains.
            ASSERT_NEAR(l, in_left[n] + (wet_l - in_left[n]) * m, 1e-6) << mix << " at " << n;
            ASSERT_NEAR(r, in_right[n] + (wet_r - in_right[n]) * m, 1e-6) << mix << " at " << n;
        }
    }
}

TEST(StereoChorus, VoiceReadsTapOffsetsAndFades) {
    // Lines holding ramps: the value at delay d is length + 1 − d (left) and twice that (right).
    fx::HistoryBuffer left = fx::new_history_buffer(64);
    fx::HistoryBuffer right = fx::new_history_buffer(64);
    for (int i = 1; i <= 64; ++i) {
        fx::push_history(left, static_cast<float>(i));
        fx::push_history(right, static_cast<float>(2 * i));
    }
    const std::array<const fx::HistoryBuffer*, 2> lines{&left, &right};
    // Each pair is a base and a spread in samples. Both ends are equal and the blend is 1, so this
    // step stands for a finished crossfade.
    const fx::CrossfadeStep<fx::DelayPair> settled{{10.0, 6.0}, {10.0, 6.0}, 1.0f};
    // Fractions of the spread for each voice. Voice 1 takes the far end, so two voices already
    // span the whole spread, and voices 2 and 3 fill in the thirds between.
    const double offsets[] = {0.0, 1.0, 1.0 / 3.0, 2.0 / 3.0};
    for (std::size_t voice = 0; voice < 4; ++voice) {
        // The last 0.5 is the extra delay passed to the read. Voice 3 sits at 6 × 2/3 + 10 + 0.5 =
        // 14.5 and reads 50.5 on the left, 101 on the right.
        const double delay = 6.0 * offsets[voice] + 10.0 + 0.5;
        EXPECT_NEAR(fx::read_chorus_voice(settled, lines, 0, voice, 0.5), 65.0 - delay, 1e-4);
        EXPECT_NEAR(fx::read_chorus_voice(settled, lines, 1, voice, 0.5), 2 * (65.0 - delay), 1e-4);
    }
    // A quarter of the way from (base 10, spread 6) to (base 20, spread 12), voice 1.
    const fx::CrossfadeStep<fx::DelayPair> fading{{10.0, 6.0}, {20.0, 12.0}, 0.25f};
    // The delays are 10 + 6 = 16 and 20 + 12 = 32, which read 49 and 33. A quarter of the way from
    // one to the other is 45.
    const float from = 65.0f - 16.0f;
    const float to = 65.0f - 32.0f;
    EXPECT_NEAR(fx::read_chorus_voice(fading, lines, 0, 1, 0.0), from + 0.25f * (to - from), 1e-5);
}

TEST(StereoChorus, RateFollowsTheTempoInBeats) {
    fx::StereoChorusSettings s;
    s.cycle_beats = 4.0;
    fx::StereoChorus chorus = make(s);
    // The rate in Hz is tempo / 60 / beats, so 4 beats at 90 give 1.5 / 4 = 0.375. The result is
    // held between 0.02 and 12 Hz.
    const struct {
        double beats, tempo, hz;
    } cases[] = {
        {4.0, 120.0, 0.5},  {4.0, 90.0, 0.375},
        {1.0, 240.0, 4.0},  {16.0, 15.0, 0.02}, // 0.0156 Hz clamped
        {0.5, 400.0, 12.0},                     // 13.3 Hz clamped
    };
    for (const auto& c : cases) {
        s.cycle_beats = c.beats;
        fx::set_stereo_chorus_parameters(chorus, s);
        fx::sync_stereo_chorus_tempo(chorus, c.tempo);
        // The target is in cycles per sample, so multiplying by the sample rate turns it back into
        // Hz.
        EXPECT_NEAR(chorus.rate.target * 48000.0, c.hz, 1e-12) << c.beats << " at " << c.tempo;
    }
    // Invalid tempi are ignored; without beats the rate in Hz holds.
    for (double bad : {0.0, -60.0, nan}) {
        fx::sync_stereo_chorus_tempo(chorus, bad);
        // 400 is the tempo of the table's last case, which must outlive the bad ones.
        EXPECT_EQ(chorus.tempo, 400.0);
    }
    s.cycle_beats = 0.0;
    fx::set_stereo_chorus_parameters(chorus, s);
    // The tempo of 400 is still stored, but with zero beats the default rate of 0.65 Hz counts
    // again.
    EXPECT_NEAR(chorus.rate.target * 48000.0, 0.65, 1e-12);
}

TEST(StereoChorus, SilentMixReturnsTheInputWhileTheLinesFill) {
    fx::StereoChorusSettings quiet;
    quiet.dry_wet = 0.0;
    fx::StereoChorus chorus = make(quiet);
    fx::StereoChorus idle = make(fx::StereoChorusSettings{});
    for (int n = 0; n < 600; ++n) {
        const float l = signal(n, 0);
        const float r = signal(n, 1);
        // Two ways to be silent are run side by side: an active chorus with a mix of 0, and an
        // inactive one with default settings. Both have to return the input bit for bit.
        const auto [a, b] = fx::process_stereo_chorus(chorus, true, l, r);
        const auto [c, d] = fx::process_stereo_chorus(idle, false, l, r);
        ASSERT_EQ(a, l);
        ASSERT_EQ(b, r);
        ASSERT_EQ(c, l);
        ASSERT_EQ(d, r);
    }
    for (const fx::StereoChorus* ch : {&chorus, &idle}) {
        // After 600 frames the newest, 599, lies at delay 1 of the cubic read, so delay 100 holds
        // frame 500. Both lines must have been written all along, or later wet sound would start
        // from silence.
        EXPECT_EQ(fx::read_history_cubic(ch->left, 100.0), signal(500, 0));
        EXPECT_EQ(fx::read_history_cubic(ch->right, 100.0), signal(500, 1));
    }
}

TEST(StereoChorus, BaseChangeDuringACrossfadeWaits) {
    fx::StereoChorus chorus = make(fx::StereoChorusSettings{});
    const std::uint64_t length = 1152; // round(0.024 × 48000)
    ASSERT_EQ(chorus.taps.duration, length);
    fx::process_stereo_chorus(chorus, true, 0.1f, 0.1f);
    fx::StereoChorusSettings s;
    s.base_delay = 12.0;
    fx::set_stereo_chorus_parameters(chorus, s);
    // The setter alone does not move the taps; this frame starts the crossfade from 9 ms (432
    // samples) to 12 ms (576) and counts as its first step.
    fx::process_stereo_chorus(chorus, true, 0.1f, 0.1f);
    EXPECT_EQ(chorus.taps.current.base, 576.0);
    EXPECT_EQ(chorus.taps.previous.base, 432.0);
    s.base_delay = 20.0;
    // This second change arrives one step into the fade. It must wait, since a switch now would
    // drop the blend under way and make the output jump.
    fx::set_stereo_chorus_parameters(chorus, s);
    // These 1151 frames and the one that began the fade make up its 1152.
    for (std::uint64_t i = 1; i < length; ++i) {
        fx::process_stereo_chorus(chorus, true, 0.1f, 0.1f);
        ASSERT_EQ(chorus.taps.current.base, 576.0) << i;
    }
    fx::process_stereo_chorus(chorus, true, 0.1f, 0.1f);
    EXPECT_EQ(chorus.taps.previous.base, 576.0);
    EXPECT_EQ(chorus.taps.current.base, 960.0);
    // The waiting change to 20 ms (960 samples) starts on the very next frame, from the 576 that
    // was reached, and that frame has already taken one step.
    EXPECT_EQ(chorus.taps.step, 1u);
}

TEST(StereoChorus, LongestTapFitsAtEveryRate) {
    for (float rate : {8000.0f, 11025.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f,
                       384000.0f, 1000.0f, 1e9f, std::numeric_limits<float>::quiet_NaN()}) {
        const auto layout = fx::plan_stereo_chorus_layout(rate);
        ASSERT_TRUE(layout.has_value()) << rate;
        // The plan's own rate is used because it can differ from the one asked for: 1000, 1e9 and
        // NaN all have to end up between 8000 and 384000.
        const double fs = layout->sample_rate;
        EXPECT_GE(fs, 8000.0);
        EXPECT_LE(fs, 384000.0);
        // The longest delay is 78 ms, or 3744 samples at 48 kHz. The lines there must hold more
        // than 3746, or the cubic read would reach past the oldest sample.
        const double longest = (48.0 + 18.0 + 12.0) * fs / 1000.0;
        // The cubic read touches whole delays up to floor(d) + 2.
        EXPECT_LT(std::floor(longest) + 2.0, static_cast<double>(layout->lengths[0])) << rate;
        EXPECT_EQ(layout->lengths[0], layout->lengths[1]);
    }
    EXPECT_EQ(fx::StereoChorusError{}.message(), "bounded chorus storage");
}

TEST(StereoChorus, ResetEqualsAFreshChorusAndNothingAllocates) {
    fx::StereoChorusSettings s;
    s.voices = 4;
    s.blend = 0.4;
    s.cycle_beats = 2.0;
    fx::StereoChorus used = make(s);
    fx::StereoChorus fresh = make(s);
    std::size_t allocations = test_support::count_allocations([&] {
        fx::sync_stereo_chorus_tempo(used, 100.0);
        for (int n = 0; n < 3000; ++n) {
            fx::process_stereo_chorus(used, true, signal(n, 0), signal(n, 1));
        }
        fx::StereoChorusSettings other = s;
        // One frame at another base delay leaves a crossfade just begun, which the reset has to
        // clear along with the lines and phases. The settings go back to s first, so that both
        // choruses are compared under the same ones.
        other.base_delay = 30.0;
        fx::set_stereo_chorus_parameters(used, other);
        fx::process_stereo_chorus(used, true, 0.3f, 0.3f);
        fx::set_stereo_chorus_parameters(used, s);
        fx::reset_stereo_chorus(used);
    });
    EXPECT_EQ(allocations, 0u);
    // With cycle_beats at 2 the rate depends on the tempo (100 / 60 / 2 = 0.833 Hz), so the fresh
    // chorus needs the same one. The used chorus is not told again and has to keep it through the
    // reset.
    fx::sync_stereo_chorus_tempo(fresh, 100.0);
    for (int n = 0; n < 4000; ++n) {
        // The channels are swapped against the first run, so old samples left in a line would not
        // match the new input.
        const auto a = fx::process_stereo_chorus(used, true, signal(n, 1), signal(n, 0));
        const auto b = fx::process_stereo_chorus(fresh, true, signal(n, 1), signal(n, 0));
        ASSERT_EQ(a, b) << n;
    }
}

TEST(StereoMotion, GainsOfBothModes) {
    std::array<double, 7> tremolo =
        effect_test::defaults<fx::stereo_motion_parameter_count>(fx::EffectNodeKind::Tremolo);
    std::array<double, 7> pan =
        effect_test::defaults<fx::stereo_motion_parameter_count>(fx::EffectNodeKind::AutoPan);
    fx::StereoMotion t =
        fx::instantiate_stereo_motion(tremolo, 48000.0f, fx::StereoMotionMode::Tremolo);
    fx::StereoMotion p =
        fx::instantiate_stereo_motion(pan, 48000.0f, fx::StereoMotionMode::AutoPan);

    pan[1] = 0.0; // depth
    pan[4] = 1.0; // balance
    fx::set_stereo_motion_parameters(p, pan);
    // At depth 0 the phase of 0.3 has no say and the balance alone sets the gains. Fully right
    // gives 0 and √2, centred gives 1 and 1, so the squares add up to 2 both times.
    EXPECT_EQ(fx::stereo_motion_gains(p, 0.3),
              (std::pair{0.0f, static_cast<float>(std::sqrt(2.0))}));
    pan[4] = 0.0;
    fx::set_stereo_motion_parameters(p, pan);
    EXPECT_EQ(fx::stereo_motion_gains(p, 0.3), (std::pair{1.0f, 1.0f}));

    tremolo[1] = 0.0;
    fx::set_stereo_motion_parameters(t, tremolo);
    EXPECT_EQ(fx::stereo_motion_gains(t, 0.4), (std::pair{1.0f, 1.0f}));
    tremolo[1] = 1.0;
    // In tremolo mode slot 4 is the right channel's phase in degrees, while in pan mode the same
    // slot is the balance.
    tremolo[4] = 180.0; // right channel half a cycle later
    fx::set_stereo_motion_parameters(t, tremolo);
    const auto [l0, r0] = fx::stereo_motion_gains(t, 0.0);
    EXPECT_EQ(l0, 1.0f);
    EXPECT_NEAR(r0, 0.0f, 1e-7);
    // Half a cycle on, the roles swap: the left is in the trough, and the right has gone a whole
    // cycle and is back at its peak of exactly 1.
    const auto [l1, r1] = fx::stereo_motion_gains(t, 0.5);
    EXPECT_NEAR(l1, 0.0f, 1e-7);
    EXPECT_EQ(r1, 1.0f);
}

TEST(StereoMotion, RateInBeatsAndTheDryPath) {
    auto values =
        effect_test::defaults<fx::stereo_motion_parameter_count>(fx::EffectNodeKind::Tremolo);
    // The rate is again tempo / 60 / beats, here held between 0.02 and 30 Hz: 8 beats at 0.5 give
    // 0.001 Hz and are raised, 0.01 beats at 480 give 800 Hz and are lowered. Zero beats fall back
    // to the rate of 3.8 Hz.
    const struct {
        double beats, tempo, hz;
    } cases[] = {{1.0, 120.0, 2.0},
                 {4.0, 90.0, 0.375},
                 {8.0, 0.5, 0.02},
                 {0.01, 480.0, 30.0},
                 {0.0, 120.0, 3.8}};
    for (const auto& c : cases) {
        values[6] = c.beats;
        fx::StereoMotion m =
            fx::instantiate_stereo_motion(values, 48000.0f, fx::StereoMotionMode::Tremolo);
        fx::process_stereo_motion(m, 0.5f, 0.5f, c.tempo);
        // One frame moves the phase from 0 by rate / 48000, so the phase shows the rate directly.
        EXPECT_NEAR(m.phase * 48000.0, c.hz, 1e-9) << c.beats << " at " << c.tempo;
    }
    // With a mix of 0 the input must come through exactly, even at full depth, where the gains
    // swing the most.
    values[5] = 0.0; // dry/wet
    values[1] = 1.0;
    fx::StereoMotion m =
        fx::instantiate_stereo_motion(values, 48000.0f, fx::StereoMotionMode::AutoPan);
    const std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 2000; ++n) {
            const auto out = fx::process_stereo_motion(m, signal(n, 0), signal(n, 1), 120.0);
            ASSERT_EQ(out, (std::pair{signal(n, 0), signal(n, 1)}));
        }
        fx::set_stereo_motion_parameters(m, values);
        fx::reset_stereo_motion(m);
    });
    EXPECT_EQ(allocations, 0u);
    // The table's last case left the beats at 0, so 2000 frames at 3.8 Hz had brought the phase to
    // about 0.158 before the reset.
    EXPECT_EQ(m.phase, 0.0);
}

TEST(StereoMotion, TremoloFramesByTheNumbers) {
    auto values =
        effect_test::defaults<fx::stereo_motion_parameter_count>(fx::EffectNodeKind::Tremolo);
    values[1] = 0.8;  // depth
    values[2] = 0.3;  // shape
    values[3] = 0.35; // symmetry
    values[4] = 60.0; // right phase
    values[5] = 0.7;  // dry/wet
    fx::StereoMotion m =
        fx::instantiate_stereo_motion(values, 44100.0f, fx::StereoMotionMode::Tremolo);
    // The skewed, squared cosine and the gain law, in double.
    const auto gain = [](double psi) {
        const double s = 0.35;
        // Stretches the part of the cycle before 0.35 over the first half of the cosine and the
        // rest over the second half: 0.175 becomes 0.25, and 0.675 becomes 0.75.
        const double x = s > psi ? psi * 0.5 / s : (psi - s) * 0.5 / (1.0 - s) + 0.5;
        const double c = std::cos(2.0 * std::numbers::pi * x);
        // Moves 0.3 of the way from the cosine to a squarer wave. Both waves agree at −1, 0 and 1,
        // so the peaks and zero crossings stay put; the absolute value keeps the curve symmetric
        // about zero.
        const double w = c + 0.3 * (7.0 * c / (6.0 * std::fabs(c) + 1.0) - c);
        // The wave's peak gives a gain of 1 and its trough 1 − 0.8 = 0.2, so the depth cuts the
        // level and does not boost it.
        return 1.0 - 0.8 * (1.0 - w) / 2.0;
    };
    double phase = 0.0;
    for (int n = 0; n < 20000; ++n) {
        const float l = signal(n, 0);
        const float r = signal(n, 1);
        // 60° is a sixth of a cycle. Subtracting the floor below brings the sum back under 1, as
        // the skew expects a phase inside one cycle.
        const double shifted = phase + 60.0 / 360.0;
        const auto gl = static_cast<float>(gain(phase));
        const auto gr = static_cast<float>(gain(shifted - std::floor(shifted)));
        const auto [a, b] = fx::process_stereo_motion(m, l, r, 120.0);
        ASSERT_NEAR(a, l * 0.3f + gl * l * 0.7f, 1e-6) << n;
        ASSERT_NEAR(b, r * 0.3f + gr * r * 0.7f, 1e-6) << n;
        // The phase advances after the gains are taken, so frame 0 plays at phase 0. A cycle is
        // about 11605 frames at this rate, and 20000 frames therefore include a wrap.
        phase += 3.8 / 44100.0;
        if (phase >= 1.0) {
            phase -= 1.0;
        }
    }
}

TEST(FadedStereoChorus, FallbackUntilRaisedAndAgainAfterTheFade) {
    auto made = fx::new_faded_stereo_chorus(48000.0f);
    ASSERT_TRUE(made.has_value());
    fx::FadedStereoChorus faded = std::move(*made);
    EXPECT_EQ(faded.chorus.settings, fx::StereoChorusSettings{});
    // The fade is a one-pole glide with a time constant of 576 frames, which is 12 ms at 48 kHz.
    EXPECT_NEAR(faded.fade.coefficient, 1.0 - std::exp(-1.0 / 576.0), 1e-15);
    const std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 500; ++n) {
            const auto out =
                fx::process_faded_stereo_chorus(faded, signal(n, 0), signal(n, 1), -0.25f, 0.75f);
            // With the fade at rest at 0 the fallback comes out exactly, whatever the chorus input
            // is.
            ASSERT_EQ(out, (std::pair{-0.25f, 0.75f}));
        }
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(faded.processed);
    faded.fade.target = 1.0;
    bool moved = false;
    for (int n = 0; n < 4000; ++n) {
        const auto out =
            fx::process_faded_stereo_chorus(faded, signal(n, 0), signal(n, 1), -0.25f, 0.75f);
        moved = moved || out != std::pair{-0.25f, 0.75f};
    }
    EXPECT_TRUE(moved);
    faded.fade.target = 0.0;
    int frames = 0;
    // The loop ends because the glide is set to exactly 0 once it is tiny; an exponential decay
    // alone would take far longer to get there. The frame limit turns a fade that does not finish
    // into a failed check instead of a hang.
    while (faded.fade.current != 0.0 && frames < 100000) {
        fx::process_faded_stereo_chorus(faded, 0.5f, 0.5f, 0.1f, 0.2f);
        ++frames;
    }
    // From 1 to below 1e-9 at 576 frames per e-fold: about 21 time constants.
    EXPECT_NEAR(frames, 576 * std::log(1e9), 600);
    EXPECT_EQ(fx::process_faded_stereo_chorus(faded, 0.5f, 0.5f, 0.1f, 0.2f),
              (std::pair{0.1f, 0.2f}));
    // Rates outside the accepted range are brought into it.
    EXPECT_EQ(
        fx::new_faded_stereo_chorus(std::numeric_limits<float>::quiet_NaN())->chorus.sample_rate,
        48000.0);
    EXPECT_EQ(fx::new_faded_stereo_chorus(1000.0f)->chorus.sample_rate, 8000.0);
}

// While the fade rises, the output is the fallback crossfaded into the chorus by the fade's
// level: one time constant (576 frames at 48 kHz) in, about 63 % of the chorus.
TEST(FadedStereoChorus, MidFadeCrossfadesTheFallbackIntoTheChorus) {
    auto made = fx::new_faded_stereo_chorus(48000.0f);
    ASSERT_TRUE(made.has_value());
    fx::FadedStereoChorus faded = std::move(*made);
    // Copied before the first frame, so the twin starts with equal lines, phases and settings and
    // gives the pure wet signal to compare with.
    fx::StereoChorus twin = faded.chorus;
    faded.fade.target = 1.0;
    const double keep = 1.0 - faded.fade.coefficient;
    for (int n = 0; n < 2000; ++n) {
        const float l = signal(n, 0);
        const float r = signal(n, 1);
        const auto [a, b] = fx::process_faded_stereo_chorus(faded, l, r, -0.25f, 0.75f);
        const auto [cl, cr] = fx::process_stereo_chorus(twin, true, l, r);
        // The fade steps before its level is used, so frame n has n + 1 steps behind it: about
        // 0.0017 at frame 0 and 0.632 at frame 575.
        const double h = 1.0 - std::pow(keep, n + 1);
        ASSERT_NEAR(a, -0.25 + (cl + 0.25) * h, 1e-5) << n;
        ASSERT_NEAR(b, 0.75 + (cr - 0.75) * h, 1e-5) << n;
    }
}

// Raised all the way, the faded chorus is the chorus itself, sample for sample, whatever the
// fallback: no crossfade arithmetic rounds it.
TEST(FadedStereoChorus, FullyRaisedIsTheChorusItself) {
    auto made = fx::new_faded_stereo_chorus(48000.0f);
    ASSERT_TRUE(made.has_value());
    fx::FadedStereoChorus faded = std::move(*made);
    // Both are set, as a target of 1 alone would leave the level gliding below 1 for thousands of
    // frames and the output mixed with the fallback.
    faded.fade.current = 1.0;
    faded.fade.target = 1.0;
    fx::StereoChorus twin = faded.chorus;
    for (int n = 0; n < 4000; ++n) {
        const float l = signal(n, 0);
        const float r = signal(n, 1);
        const auto out = fx::process_faded_stereo_chorus(faded, l, r, -0.25f, 0.75f);
        // Exact equality is asked for, so even a rounding error from blending in the fallback at
        // weight 0 would fail.
        ASSERT_EQ(out, fx::process_stereo_chorus(twin, true, l, r)) << n;
    }
}

} // namespace
