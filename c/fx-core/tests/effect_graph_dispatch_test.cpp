// Studio-effect dispatch, the chorus core and the StereoImage processor.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "effect_values.hpp"
#include "fx/graph/chorus.hpp"
#include "fx/graph/process.hpp"
#include "fx/graph/stereo_image.hpp"
#include "fx/graph/studio.hpp"
#include "graph_support.hpp"

namespace {

using fx::EffectNodeKind;
using fx::StudioEffectKind;

// Plans at 48 kHz, the rate on which the frame counts in these tests rest.
fx::StudioLayout layout_for(EffectNodeKind kind, std::uint8_t sub_kind = 0) {
    auto layout = fx::plan_studio_effect_layout(kind, sub_kind, 48000.0f);
    EXPECT_TRUE(layout);
    return *layout;
}

// The voice count becomes a byte (300 → 255, 2.9 → 2), which the chorus then counts as at most
// four voices.
TEST(StudioDispatch, StereoChorusVoicesBecomeAByte) {
    auto values = effect_test::defaults<15>(EffectNodeKind::StereoChorus);
    const fx::StudioLayout layout = layout_for(EffectNodeKind::StereoChorus);
    for (const auto& [given, received] : {std::pair{300.0, 4}, std::pair{2.9, 2}}) {
        values[0] = given;
        auto effect = fx::instantiate_studio_effect(layout, values);
        ASSERT_TRUE(effect);
        EXPECT_EQ(fx::studio_state<StudioEffectKind::StereoChorus>(*effect)->settings.voices,
                  received);
    }
}

TEST(StudioDispatch, HarmonicTremoloDivisionRunsInBeatsOfTheTempo) {
    fx::EffectGraphDocument d = graph_test::one_node(EffectNodeKind::HarmonicTremolo);
    // The division is set as an index at 199 and reaches the effect as values[4], by then turned
    // from index 3 into two thirds of a beat.
    d.nodes[1].parameters[199] = 3.0; // "1/4T"
    auto graph = fx::compile_effect_graph(d, 48000.0f);
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->tempo, 120.0);
    const auto* effect = fx::node_state<fx::RuntimeNodeKind::Studio>(graph->nodes[1]);
    const auto* tremolo = fx::studio_state<StudioEffectKind::HarmonicTremolo>(*effect);
    EXPECT_EQ(tremolo->values[4], 0.6666666666666666);
    // Two thirds of a beat at 120 BPM is a third of a second: 16000 frames a cycle.
    for (int i = 0; i < 4000; ++i) {
        (void)fx::process_effect_graph_frame(*graph, 0.1f, 0.1f);
    }
    // 4000 of the 16000 frames in a cycle are a quarter of the phase.
    EXPECT_NEAR(tremolo->phase, 0.25, 1e-9);
    // Division 0 runs free at its rate in Hz.
    EXPECT_EQ(fx::timing_division_beats(0.0), 0.0);
    // The index is cut to a whole number, so 7.9 reads entry 7, a quarter of a beat. Negative
    // values and NaN read entry 0 and so mean running free.
    EXPECT_EQ(fx::timing_division_beats(7.9), 0.25);
    EXPECT_EQ(fx::timing_division_beats(-1.0), 0.0);
    EXPECT_EQ(fx::timing_division_beats(NAN), 0.0);
    EXPECT_EQ(fx::timing_divisions[5].label, "1/16D");
}

// An index past the last division is a caller's fault: debug builds stop on it, release builds
// read the last division (1/16) rather than past the table.
TEST(StudioDispatch, ADivisionPastTheLastReadsAsTheLast) {
    // 8.0 is the first index past the table. 1e30 and infinity fit no integer type, so the limit
    // has to be applied before the value is converted to an index.
    for (const double value : {8.0, 8.5, 1e30, static_cast<double>(INFINITY)}) {
#ifdef NDEBUG
        EXPECT_EQ(fx::timing_division_beats(value), 0.25) << value;
#else
        // The death test runs the call in a child process, so the failed assertion does not end
        // the test program.
        EXPECT_DEATH((void)fx::timing_division_beats(value), "timing division index above 7");
#endif
    }
}

TEST(StudioDispatch, AutoPanAndTremoloRunOneEffectInTwoModes) {
    const auto values = effect_test::defaults<7>(EffectNodeKind::Tremolo);
    auto tremolo = fx::instantiate_studio_effect(layout_for(EffectNodeKind::Tremolo), values);
    auto pan = fx::instantiate_studio_effect(layout_for(EffectNodeKind::AutoPan), values);
    ASSERT_TRUE(tremolo && pan);
    EXPECT_EQ(tremolo->kind(), pan->kind());
    const auto* a = fx::studio_state<StudioEffectKind::StereoMotion>(*tremolo);
    const auto* b = fx::studio_state<StudioEffectKind::StereoMotion>(*pan);
    // Both effects hold equal values and are of one studio kind, so the mode can only have come
    // from the layout planned for each node kind.
    EXPECT_EQ(a->values, b->values);
    EXPECT_EQ(a->mode, fx::StereoMotionMode::Tremolo);
    EXPECT_EQ(b->mode, fx::StereoMotionMode::AutoPan);
}

TEST(StudioDispatch, WrongValueCountsNameTheKind) {
    const std::vector<double> three(3, 0.0);
    const struct {
        EffectNodeKind kind;
        const char* message;
    } cases[] = {{EffectNodeKind::StereoDelay, "stereo delay descriptor shape"},
                 {EffectNodeKind::DynamicEq, "dynamic EQ descriptor shape"},
                 {EffectNodeKind::Limiter, "limiter descriptor shape"},
                 {EffectNodeKind::Multiband, "multiband descriptor shape"},
                 {EffectNodeKind::StereoPhaser, "stereo phaser descriptor shape"}};
    for (const auto& c : cases) {
        // The layouts are properly planned and only the number of values is wrong; the message
        // must come from the layout's kind.
        const auto effect = fx::instantiate_studio_effect(layout_for(c.kind), three);
        ASSERT_FALSE(effect);
        EXPECT_EQ(effect.error().message(), c.message);
    }
    // A layout of a kind past the last is no shape at all.
    fx::StudioLayout stray = layout_for(EffectNodeKind::Flanger);
    // The kind count is the first value past the valid kinds. The eight values suit a flanger, so
    // the stray kind alone is what gets refused.
    stray.kind = static_cast<StudioEffectKind>(fx::studio_effect_kind_count);
    const auto none =
        fx::instantiate_studio_effect(stray, effect_test::defaults<8>(EffectNodeKind::Flanger));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), fx::EffectGraphError::from_storage(fx::StorageError::invalid_shape()));
    // A layout without the lines its kind reads.
    fx::StudioLayout bare = layout_for(EffectNodeKind::Flanger);
    // Kind and value count are right this time; the empty variant alternative must be noticed
    // before the effect tries to use its delay lines.
    bare.histories = std::monostate{};
    EXPECT_EQ(fx::instantiate_studio_effect(bare, effect_test::defaults<8>(EffectNodeKind::Flanger))
                  .error(),
              fx::EffectGraphError::from_storage(fx::StorageError::invalid_shape()));
}

// The per-kind tables answer for a kind byte past the last kind as for the last kind, so a
// stray byte reads a real entry rather than past the table.
TEST(StudioDispatch, AKindPastTheLastReadsAsTheLast) {
    const auto last = static_cast<StudioEffectKind>(fx::studio_effect_kind_count - 1);
    EXPECT_EQ(fx::studio_shape_message(last), "stereo phaser descriptor shape");
    // Covers the first two bytes past the table and the largest byte, each of which must give both
    // the message and the parameter count of the last kind.
    for (const std::uint8_t b : std::array<std::uint8_t, 3>{
             fx::studio_effect_kind_count, fx::studio_effect_kind_count + 1, 255}) {
        const auto past = static_cast<StudioEffectKind>(b);
        // A std::uint8_t would be streamed as a character, so it is widened to print as a number.
        EXPECT_EQ(fx::studio_shape_message(past), "stereo phaser descriptor shape") << int{b};
        EXPECT_EQ(fx::studio_parameter_count(past), fx::studio_parameter_count(last)) << int{b};
    }
}

TEST(StudioDispatch, LimiterValuesAreReorderedIntoItsSettings) {
    std::array<double, 8> values = effect_test::defaults<8>(EffectNodeKind::Limiter);
    // Three different values, so that any two fields swapped on the way into the settings show up.
    values[5] = 0.1; // Gain contour
    values[6] = 0.2; // Transient link
    values[7] = 0.3; // Release link
    auto effect = fx::instantiate_studio_effect(layout_for(EffectNodeKind::Limiter), values);
    ASSERT_TRUE(effect);
    const auto& s = fx::studio_state<StudioEffectKind::Limiter>(*effect)->settings;
    EXPECT_EQ(s.gain_contour, 0.1f);
    EXPECT_EQ(s.transient_link, 0.2f);
    EXPECT_EQ(s.release_link, 0.3f);
}

TEST(ChorusCore, LengthAndSettingsClamps) {
    // Both lengths fit 60 ms plus 8 samples: 2880 + 8 at 48 kHz, and 60 + 8 at the 1000 Hz to
    // which the lower rate is raised.
    EXPECT_EQ(fx::chorus_core_length(48000.0f), 2888u);
    EXPECT_EQ(fx::chorus_core_length(100.0f), 68u); // at least 1000 Hz
    fx::ChorusSettings s;
    s.voices = 0;
    s.rate = NAN;
    fx::clamp_chorus_settings(s);
    EXPECT_EQ(s.voices, 1u);
    // A NaN rate takes the default of 0.8, whereas finite values outside their range go to the
    // nearest limit, as with the voices and the excursion.
    EXPECT_EQ(s.rate, 0.8f);
    s.voices = 9;
    s.excursion = 40.0f;
    fx::clamp_chorus_settings(s);
    EXPECT_EQ(s.voices, 4u);
    EXPECT_EQ(s.excursion, 12.0f);
}

// The block is processed in place, so the vector that carried the impulse in comes back as the
// response. The core has to be fresh, since older samples in its buffer would mix into the result.
std::vector<float> impulse_response(fx::ChorusCore& core, std::size_t length) {
    std::vector<float> out(length, 0.0f);
    out[0] = 1.0f;
    fx::process_chorus_block(core, out);
    return out;
}

TEST(ChorusCore, LongestVoiceIsClampedToTheBuffer) {
    // Voice 3 of 4 at a quarter cycle of phase spread: sin = 1, so (12 + 1.81 × 30) ms at
    // 48 kHz, about 3182 samples, lands on C − 4 = 2884.
    const fx::ChorusSettings s{4, 0.01f, 1.0f, 1.0f / 3.0f, 1.0f, 30.0f, 12.0f};
    fx::ChorusCore core = fx::new_chorus(s, 48000.0f);
    ASSERT_EQ(core.buffer.size(), 2888u);
    const auto out = impulse_response(core, 2888);
    // Fully wet, each of the four voices weighs 1/4, and a whole-sample delay keeps that weight in
    // a single sample.
    EXPECT_EQ(out[2884], 0.25f);
    EXPECT_EQ(out[2885], 0.0f);
}

TEST(ChorusCore, FixedVoicesWithoutDepthAreEvenEchoes) {
    const fx::ChorusSettings s{3, 0.8f, 0.0f, 0.7f, 1.0f, 10.0f, 6.0f};
    fx::ChorusCore core = fx::new_chorus(s, 48000.0f);
    const auto out = impulse_response(core, 1000);
    EXPECT_EQ(out[0], 0.0f); // wet only
    // Echoes centred at 480, 609.6 and 739.2 samples, each of total weight 1/3.
    for (const double centre : {480.0, 609.6, 739.2}) {
        double weight = 0.0;
        const auto c = static_cast<std::size_t>(centre);
        // A fractional delay spreads an echo over neighbouring samples, so the weight is summed
        // over five to either side: 604 to 614 for the middle echo.
        for (std::size_t i = c - 5; i <= c + 5; ++i) {
            weight += out[i];
        }
        EXPECT_NEAR(weight, 1.0 / 3.0, 1e-6) << centre;
    }
}

TEST(ChorusCore, MixGlidesAndJumps) {
    fx::ChorusCore core = fx::new_chorus(fx::ChorusSettings{}, 48000.0f);
    fx::ChorusSettings s;
    s.mix = 1.0f;
    fx::set_chorus_parameters(core, s);
    std::vector<float> silence(720, 0.0f); // 15 ms
    fx::process_chorus_block(core, silence);
    // The glide starts at the default mix of 0.35 and heads for 1. After one time constant of 15
    // ms it has covered 1 − 1/e, about 0.632 of the way, which puts the mix near 0.76.
    EXPECT_NEAR((core.mix.current - 0.35f) / 0.65f, 1.0 - std::exp(-1.0), 2e-3);
    s.mix = 0.0f;
    fx::configure_chorus_immediately(core, s);
    // No frame is processed between the call and the check, so the value has jumped and not
    // glided.
    EXPECT_EQ(core.mix.current, 0.0f);
    // Mix 0 passes the input unchanged.
    std::vector<float> signal{0.1f, -0.7f, 0.3f};
    const auto copy = signal;
    fx::process_chorus_block(core, signal);
    EXPECT_EQ(signal, copy);
    fx::reset_chorus(core);
    // Reset has to clear the buffer and its count of nonzero samples together, and it returns the
    // modulation to the start of its cycle.
    EXPECT_EQ(core.nonzero, 0u);
    EXPECT_EQ(core.phase, 0.0f);
}

// How the stereo image reads its eight values: each clamped to its range, non-finite ones falling
// back to the neutral setting, the three trims snapping tiny values to exactly 0 dB (so a
// neutral image stays bit-exact), the switches rounded and missing values taking the defaults.
TEST(StereoImage, SettingsClampRoundAndFallBackToNeutral) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const auto parse = [](std::vector<double> v, double fs = 48000.0) {
        return fx::parse_stereo_image_settings(v, fs);
    };
    const fx::StereoImageSettings neutral{};
    EXPECT_EQ(parse({}), neutral);
    // The order of the eight values is width, bass cutoff, bass slope, mid trim, shelf frequency,
    // shelf gain, monitor and output trim. The neutral setting written out must equal what an
    // empty list gives.
    EXPECT_EQ(parse({1.0, 0.0, 0.0, 0.0, 3500.0, 0.0, 0.0, 0.0}), neutral);
    EXPECT_EQ(parse({nan, nan, nan, nan, nan, nan, nan, nan}), neutral);
    // An infinite width falls back to 1 and is not clamped to the upper limit of 2.
    EXPECT_EQ(parse({inf, inf, -inf, -inf, -inf, inf, -inf, inf}).width, 1.0);

    // −20 lies inside the range of the mid and output trims but below that of the shelf, so it
    // tells the two ranges apart. 1e-10 snaps to zero while 2e-9 is kept.
    const struct {
        double value;
        double mid_or_output; // range −24..=12
        double shelf;         // range −12..=12
    } trims[] = {
        {5.0, 5.0, 5.0},   {-30.0, -24.0, -12.0}, {-20.0, -20.0, -12.0}, {30.0, 12.0, 12.0},
        {1e-10, 0.0, 0.0}, {-1e-10, 0.0, 0.0},    {2e-9, 2e-9, 2e-9},    {nan, 0.0, 0.0},
        {inf, 0.0, 0.0},   {-inf, 0.0, 0.0},
    };
    for (const auto& c : trims) {
        const auto s = parse({1.0, 0.0, 0.0, c.value, 3500.0, c.value, 0.0, c.value});
        EXPECT_EQ(s.mid_trim, c.mid_or_output) << c.value;
        EXPECT_EQ(s.output_trim, c.mid_or_output) << c.value;
        EXPECT_EQ(s.shelf_gain, c.shelf) << c.value;
    }

    EXPECT_EQ(parse({-1.0}).width, 0.0);
    EXPECT_EQ(parse({3.0}).width, 2.0);
    EXPECT_EQ(parse({0.5}).width, 0.5);
    // A cutoff of 0 turns the bass section off. Values below 1e-6 count as 0, and from there on
    // the cutoff is held between 0.25 and 600, so 0.1 becomes 0.25.
    const struct {
        double value;
        double cutoff;
    } cutoffs[] = {{0.0, 0.0},     {5e-7, 0.0},    {1e-6, 0.25}, {0.1, 0.25},
                   {120.0, 120.0}, {900.0, 600.0}, {-50.0, 0.0}, {inf, 0.0}};
    for (const auto& c : cutoffs) {
        EXPECT_EQ(parse({1.0, c.value}).bass_cutoff, c.cutoff) << c.value;
    }
    // The slope is a switch: it is rounded to 0 or 1, and larger values such as 7 stay at 1.
    EXPECT_EQ(parse({1.0, 0.0, 0.6}).slope, 1.0);
    EXPECT_EQ(parse({1.0, 0.0, 0.4}).slope, 0.0);
    EXPECT_EQ(parse({1.0, 0.0, 7.0}).slope, 1.0);
    // The shelf stays below 0.45 fs and 12 kHz; a non-finite frequency means 3.5 kHz.
    EXPECT_EQ(parse({1.0, 0.0, 0.0, 0.0, 100.0}).shelf_frequency, 500.0);
    EXPECT_EQ(parse({1.0, 0.0, 0.0, 0.0, 20000.0}).shelf_frequency, 12000.0);
    // At 16 kHz the limit of 0.45 fs is 7200 Hz and comes before the 12 kHz one.
    EXPECT_EQ(parse({1.0, 0.0, 0.0, 0.0, 20000.0}, 16000.0).shelf_frequency, 7200.0);
    EXPECT_EQ(parse({1.0, 0.0, 0.0, 0.0, inf}).shelf_frequency, 3500.0);
    // The monitor is rounded and clamped to 0 (stereo), 1 (mid) or 2 (side), so 1.6 and 9 both
    // mean side. Mid is the case where both gains are zero.
    const struct {
        double monitor;
        double stereo;
        double side_solo;
    } monitors[] = {{0.0, 1.0, 0.0}, {0.4, 1.0, 0.0}, {1.0, 0.0, 0.0},  {1.6, 0.0, 1.0},
                    {2.0, 0.0, 1.0}, {9.0, 0.0, 1.0}, {-3.0, 1.0, 0.0}, {nan, 1.0, 0.0}};
    for (const auto& m : monitors) {
        const auto s = parse({1.0, 0.0, 0.0, 0.0, 3500.0, 0.0, m.monitor});
        EXPECT_EQ(s.stereo_gain, m.stereo) << m.monitor;
        EXPECT_EQ(s.side_solo_gain, m.side_solo) << m.monitor;
    }
}

TEST(StereoImage, NeutralBlockUsePassesBitForBit) {
    fx::StereoImageState image = fx::new_stereo_image({}, 48000.0f);
    image.block_use = true;
    graph_test::Noise noise;
    for (int i = 0; i < 1000; ++i) {
        // Every third frame multiplies by zero, which brings signed zeros into the left channel.
        const float l = noise.next() * 3.0e-39f * static_cast<float>(i % 3); // subnormals too
        const float r = noise.next();
        const auto [a, b] = fx::process_stereo_image_frame(image, l, r);
        // Comparing bits tells −0.0 from 0.0, which a float comparison would take as equal.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(l));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(b), std::bit_cast<std::uint32_t>(r));
    }
    // A non-finite input frame comes out as silence on both channels, even with neutral settings.
    EXPECT_EQ(fx::process_stereo_image_frame(image, NAN, INFINITY),
              (std::pair<float, float>{0.0f, 0.0f}));
}

TEST(StereoImage, MonitorSwitchesRampOverEightMilliseconds) {
    std::array<double, 8> values{1.0, 0.0, 0.0, 0.0, 3500.0, 0.0, 0.0, 0.0};
    fx::StereoImageState image = fx::new_stereo_image(values, 48000.0f);
    // 8 ms × 48 frames per millisecond = 384.
    ASSERT_EQ(image.ramp_frames, 384u);
    values[6] = 1.0; // mid only
    fx::update_stereo_image(image, values);
    std::pair<float, float> out;
    // Stops one frame short of the ramp's end, so the check after it shows that the switch has not
    // finished early.
    for (int i = 0; i < 383; ++i) {
        // The frame (1, 0) has a mid of (1 + 0) / 2 = 0.5 and a side of (1 − 0) / 2 = 0.5. In
        // stereo the right output would be 0; with the mid alone it climbs to 0.5.
        out = fx::process_stereo_image_frame(image, 1.0f, 0.0f);
    }
    EXPECT_NE(out.second, 0.5f);
    out = fx::process_stereo_image_frame(image, 1.0f, 0.0f);
    EXPECT_EQ(out, (std::pair<float, float>{0.5f, 0.5f})); // the mid on both channels
    values[6] = 2.0;                                       // side only
    fx::update_stereo_image(image, values);
    for (int i = 0; i < 384; ++i) {
        out = fx::process_stereo_image_frame(image, 1.0f, 0.0f);
    }
    EXPECT_EQ(out, (std::pair<float, float>{0.5f, 0.5f})); // the side (0.5) on both
    // Mid and side are equal for (1, 0), so that frame cannot tell them apart. For (0, 1) the side
    // is −0.5 while the mid would be +0.5.
    out = fx::process_stereo_image_frame(image, 0.0f, 1.0f);
    EXPECT_EQ(out, (std::pair<float, float>{-0.5f, -0.5f}));
}

TEST(StereoImage, BassMonoSwitchesOffWithARampThenClears) {
    std::array<double, 8> values{1.0, 150.0, 1.0, 0.0, 3500.0, 0.0, 0.0, 0.0};
    fx::StereoImageState image = fx::new_stereo_image(values, 48000.0f);
    graph_test::Noise noise;
    for (int i = 0; i < 1000; ++i) {
        (void)fx::process_stereo_image_frame(image, noise.next(), noise.next());
    }
    // After 1000 frames of noise the bass section is fully on and its filters hold a signal, so
    // the clearing checked below has something to clear.
    EXPECT_EQ(image.bass_amount.current, 1.0);
    EXPECT_NE(image.bass[0].ic1, 0.0);
    values[1] = 0.0;
    fx::update_stereo_image(image, values);
    // One frame less than the 384-frame ramp: the amount must still be above zero here and reach
    // exactly zero on the next frame.
    for (int i = 0; i < 383; ++i) {
        (void)fx::process_stereo_image_frame(image, noise.next(), noise.next());
    }
    EXPECT_GT(image.bass_amount.current, 0.0);
    (void)fx::process_stereo_image_frame(image, noise.next(), noise.next());
    EXPECT_EQ(image.bass_amount.current, 0.0);
    // The filter memory is dropped once the ramp has ended. Clearing it earlier would cut into the
    // bass that is still fading out, and keeping it would let old bass sound when the section is
    // switched on again.
    EXPECT_EQ(image.bass[0].ic1, 0.0);
    EXPECT_EQ(image.bass[2].ic2, 0.0);
}

TEST(StereoImage, ShelfOfZeroIsSkippedAndWidthZeroIsMono) {
    std::array<double, 8> values{0.0, 0.0, 0.0, 0.0, 3500.0, 0.0, 0.0, 0.0};
    fx::StereoImageState image = fx::new_stereo_image(values, 48000.0f);
    EXPECT_EQ(image.shelf_a, 1.0);
    // With a width of 0 the side is gone, and the mid of (1, 0), which is 0.5, goes to both
    // channels.
    EXPECT_EQ(fx::process_stereo_image_frame(image, 1.0f, 0.0f),
              (std::pair<float, float>{0.5f, 0.5f}));
    values[5] = 6.0;
    values[0] = 1.0;
    fx::update_stereo_image(image, values);
    // A gain of 6 dB moves the shelf's amplitude factor away from the 1 that stands for no shelf.
    // Both this and the width are read straight after the update, with no frame processed.
    EXPECT_NE(image.shelf_a, 1.0);
    EXPECT_EQ(image.fast_width, 1.0f);
}

// Width 1 with the bass section and the shelf at zero leaves the trims as the only change to the
// signal.
TEST(StereoImage, MidAndOutputTrimsScaleByDecibels) {
    // Trims are in dB (20·log10 of the amplitude), clamped to -24..=12; the mid trim touches
    // only the mid, the output trim both channels. A mono frame (1, 1) is all mid, (1, -1) all
    // side.
    const struct {
        // −40 is held at −24 dB, a gain of about 0.063, and 30 at 12 dB, about 3.98. In the last
        // row +6 and −6 dB cancel for the mid, while the side gets only the output trim, about
        // 0.501.
        double mid_db;
        double output_db;
        double mono_gain; // of (1, 1)
        double side_gain; // of (1, -1)
    } cases[] = {
        {0.0, -6.0, std::pow(10.0, -6.0 / 20.0), std::pow(10.0, -6.0 / 20.0)},
        {0.0, 6.0, std::pow(10.0, 6.0 / 20.0), std::pow(10.0, 6.0 / 20.0)},
        {0.0, -40.0, std::pow(10.0, -24.0 / 20.0), std::pow(10.0, -24.0 / 20.0)},
        {0.0, 30.0, std::pow(10.0, 12.0 / 20.0), std::pow(10.0, 12.0 / 20.0)},
        {-6.0, 0.0, std::pow(10.0, -6.0 / 20.0), 1.0},
        {6.0, -6.0, 1.0, std::pow(10.0, -6.0 / 20.0)},
    };
    for (const auto& c : cases) {
        std::array<double, 8> values{1.0, 0.0, 0.0, c.mid_db, 3500.0, 0.0, 0.0, c.output_db};
        fx::StereoImageState image = fx::new_stereo_image(values, 48000.0f);
        const auto [ml, mr] = fx::process_stereo_image_frame(image, 1.0f, 1.0f);
        EXPECT_NEAR(ml, c.mono_gain, 1e-6) << c.mid_db << " " << c.output_db;
        EXPECT_NEAR(mr, c.mono_gain, 1e-6) << c.mid_db << " " << c.output_db;
        const auto [sl, sr] = fx::process_stereo_image_frame(image, 1.0f, -1.0f);
        EXPECT_NEAR(sl, c.side_gain, 1e-6) << c.mid_db << " " << c.output_db;
        // The side reaches the right channel with its sign turned, hence the negative gain.
        EXPECT_NEAR(sr, -c.side_gain, 1e-6) << c.mid_db << " " << c.output_db;
    }
    // A trim changed on a running image applies from the next frame.
    std::array<double, 8> values{1.0, 0.0, 0.0, 0.0, 3500.0, 0.0, 0.0, 0.0};
    fx::StereoImageState image = fx::new_stereo_image(values, 48000.0f);
    values[7] = -12.0;
    fx::update_stereo_image(image, values);
    // −12 dB is a factor of about 0.251, so 0.5 becomes about 0.126 in the very first frame, with
    // no ramp like that of the monitor switch.
    EXPECT_NEAR(fx::process_stereo_image_frame(image, 0.5f, 0.5f).first,
                0.5 * std::pow(10.0, -12.0 / 20.0), 1e-6);
}

} // namespace
