/*
 * Plays short signals through a prepared bass effect chain and checks what comes out, along with
 * the meters, the frame counter and the latency. A test usually describes a rack state with
 * `chained`, turns it into a chain with `build` and processes two channel buffers in place, so
 * input needed later is copied first. Some tests swap a probe module into the built chain to see
 * which slices and channels reach it. Level, clip hold and meters live in the chain between calls,
 * so the order of blocks within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "rack/bass/chain/prepared.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using rack::ModuleKey;

/// A module that records the slices it is handed and passes them unchanged.
class Spy final : public rack::RackModule {
public:
    explicit Spy(rack::ChannelMode mode) : mode_(mode) {}
    [[nodiscard]] rack::ChannelMode channel_mode() const noexcept override { return mode_; }
    void configure(const rack::ModuleValues&, const rack::ModuleDescriptor&) override {}
    void process_mono(std::span<float> samples) noexcept override {
        // One entry is added per call, whichever of the two process functions the chain picks, so
        // the list reads the same on the mono and the stereo path. The vector grows here, which
        // means this module would spoil an allocation count.
        lengths.push_back(samples.size());
    }
    void process_stereo(std::span<float> left, std::span<float>) noexcept override {
        lengths.push_back(left.size());
    }
    void reset() noexcept override {}
    // Public because the chain owns the module by the time it runs; the test keeps a reference and
    // reads the list afterwards.
    std::vector<std::size_t> lengths;

private:
    rack::ChannelMode mode_;
};

/// A stereo-only module that either turns the image inside out (right = -left) or keeps a copy
/// of the channels it is handed.
class StereoOnly final : public rack::RackModule {
public:
    explicit StereoOnly(bool widen) : widen_(widen) {}
    [[nodiscard]] rack::ChannelMode channel_mode() const noexcept override {
        return rack::ChannelMode::Stereo;
    }
    void configure(const rack::ModuleValues&, const rack::ModuleDescriptor&) override {}
    // Does nothing on purpose: if the chain took the mono path through this module, the recorder
    // would stay empty and the size check in the test would fail.
    void process_mono(std::span<float>) noexcept override {}
    void process_stereo(std::span<float> left, std::span<float> right) noexcept override {
        // Widening reads the left channel alone. A mono signal held in both channels therefore
        // leaves as l and -l, an image that any later fold to mono would visibly destroy.
        if (widen_) {
            for (std::size_t i = 0; i < left.size(); ++i)
                right[i] = -left[i];
            return;
        }
        // `assign` replaces the previous contents, so after several blocks only the last one is
        // kept. The test that uses this plays 256 frames, which fit in one block.
        seen_left.assign(left.begin(), left.end());
        seen_right.assign(right.begin(), right.end());
    }
    void reset() noexcept override {}
    std::vector<float> seen_left, seen_right;

private:
    bool widen_;
};

/// A state with just these modules chained, each switched on or off.
rack::RackState chained(std::initializer_list<std::pair<ModuleKey, bool>> modules) {
    // Starts from the default state, so control values, master settings and the flags of modules
    // not listed stay at their defaults.
    rack::RackState state = rack::default_rack_state();
    std::vector<ModuleKey> keys;
    for (const auto& [key, on] : modules) {
        keys.push_back(key);
        state.module(key).enabled = on;
    }
    // Replaces the default chain whole. The order of the list is the order of the keys, and a
    // module listed with `false` is still part of the chain, merely switched off.
    state.chain = rack::chain_from_keys(keys);
    return state;
}

rack::PreparedChain build(const rack::RackState& state, std::uint32_t rate = 48000) {
    auto chain = rack::new_prepared_chain(rate, state);
    EXPECT_TRUE(chain.has_value()) << (chain ? "" : chain.error().message());
    return std::move(*chain);
}

// A sine rather than a straight ramp: it starts at 0, advances 0.01 radian per sample and repeats
// about every 628 samples. The peak of `scale` is first reached near sample 157, so a shorter
// buffer stays below it: ramp(10, 0.5) ends near 0.045.
std::vector<float> ramp(std::size_t n, float scale) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = scale * std::sin(0.01f * static_cast<float>(i));
    return out;
}

TEST(PreparedChain, LongCallsRunInBlocksOf1024) {
    rack::PreparedChain chain = build(chained({{ModuleKey::Comp, true}}));
    auto spy = std::make_unique<Spy>(rack::ChannelMode::Both);
    // Taken before the pointer is moved into the chain. Moving a unique_ptr leaves the object
    // where it is, so the reference holds for as long as the chain keeps the module.
    Spy& seen = *spy;
    chain.modules[static_cast<std::size_t>(ModuleKey::Comp)] = std::move(spy);
    std::vector<float> l = ramp(2500, 0.1f);
    std::vector<float> r = ramp(2500, 0.1f);
    rack::process_prepared_chain(chain, l, r);
    // 2500 frames split into 1024 + 1024 and a remainder of 452. The last block is short, not
    // padded, so modules have to accept lengths below 1024.
    EXPECT_EQ(seen.lengths, (std::vector<std::size_t>{1024, 1024, 452}));
    EXPECT_EQ(chain.frames_processed, 2500u);
}

TEST(PreparedChain, EmptyAndUnequalSlices) {
    rack::PreparedChain chain = build(chained({{ModuleKey::StereoImage, false}}));
    std::vector<float> empty;
    std::vector<float> some = ramp(10, 0.5f);
    // A snapshot from before the call: a call with no frames must leave the meters as they were,
    // rather than record a silent block.
    const auto before = rack::read_rack_meters(*chain.meters);
    rack::process_prepared_chain(chain, empty, some);
    EXPECT_EQ(chain.frames_processed, 0u);
    EXPECT_EQ(rack::read_rack_meters(*chain.meters), before);
    std::vector<float> l = ramp(300, 0.5f);
    // The shorter slice decides the length. With 300 and 200 samples 200 frames are processed, and
    // left samples 200 to 299 must keep their input values.
    std::vector<float> r(200, 0.25f);
    const std::vector<float> original = l;
    rack::process_prepared_chain(chain, l, r);
    EXPECT_EQ(chain.frames_processed, 200u);
    EXPECT_TRUE(std::equal(l.begin() + 200, l.end(), original.begin() + 200));
}

TEST(PreparedChain, TheDefaultStateGivesEqualChannels) {
    rack::PreparedChain chain = build(rack::default_rack_state());
    EXPECT_FALSE(chain.stereo_path);
    std::vector<float> l = ramp(4096, 0.3f);
    // Opposite sign and a third of the size, so the two channels can only match afterwards if the
    // chain wrote one signal to both.
    std::vector<float> r = ramp(4096, -0.1f);
    rack::process_prepared_chain(chain, l, r);
    EXPECT_EQ(l, r);
    // Two silent channels would also be equal; this makes sure there is sound to compare.
    EXPECT_GT(*std::ranges::max_element(l), 0.01f);
}

TEST(PreparedChain, StereoImageKeepsTheImageUpToTheFirstMonoModule) {
    // Switched off, the stereo-image module still sends the chain down the stereo path.
    rack::PreparedChain kept = build(chained({{ModuleKey::StereoImage, false}}));
    EXPECT_TRUE(kept.stereo_path);
    std::vector<float> l = ramp(1000, 0.3f);
    std::vector<float> r = ramp(1000, -0.1f);
    const std::vector<float> in_l = l, in_r = r;
    rack::process_prepared_chain(kept, l, r);
    EXPECT_EQ(l, in_l); // level 0 dB, far below the guard's ceiling: untouched
    EXPECT_EQ(r, in_r);

    // Goes on with the buffers of the first chain. They still differ between left and right, as
    // just checked, so equal channels here come from the added Eq module.
    rack::PreparedChain collapsed =
        build(chained({{ModuleKey::StereoImage, false}, {ModuleKey::Eq, true}}));
    rack::process_prepared_chain(collapsed, l, r);
    EXPECT_EQ(l, r);
}

TEST(PreparedChain, ALaterStereoModuleHearsTheEarlierOnesImage) {
    // Without stereo-image the chain starts mono; the first stereo-only module splits it, and
    // every later one must go on from both channels, not from the mono signal before the split.
    rack::PreparedChain chain = build(
        chained({{ModuleKey::Eq, true}, {ModuleKey::Chorus, true}, {ModuleKey::Reverb, true}}));
    // The precondition of the whole test: on the stereo path there would be no split from mono to
    // look at.
    ASSERT_FALSE(chain.stereo_path);
    const auto chorus = static_cast<std::size_t>(ModuleKey::Chorus);
    const auto reverb = static_cast<std::size_t>(ModuleKey::Reverb);
    chain.modules[chorus] = std::make_unique<StereoOnly>(true);
    // The chain keeps each module's channel mode apart from the module itself, so swapping a
    // module in by hand means setting its mode as well.
    chain.modes[chorus] = rack::ChannelMode::Stereo;
    auto recorder = std::make_unique<StereoOnly>(false);
    StereoOnly& seen = *recorder;
    chain.modules[reverb] = std::move(recorder);
    chain.modes[reverb] = rack::ChannelMode::Stereo;

    std::vector<float> l = ramp(256, 0.3f), r = ramp(256, 0.3f);
    rack::process_prepared_chain(chain, l, r);
    ASSERT_EQ(seen.seen_left.size(), 256u);
    // Rules out silence, for which right equals minus left holds trivially.
    EXPECT_GT(*std::ranges::max_element(seen.seen_left), 0.01f);
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_EQ(seen.seen_right[i], -seen.seen_left[i]) << i;
    // Exact equality also requires the master level and the guard to apply the same gain to both
    // channels. Sample 100 is well away from a zero of the input sine.
    EXPECT_EQ(r[100], -l[100]) << "and the image reaches the output";
}

TEST(PreparedChain, TwoRealStereoModulesBothShapeTheSound) {
    // Chorus then reverb: the reverb alone sounds different, so the chorus was heard.
    rack::PreparedChain both =
        build(chained({{ModuleKey::Chorus, true}, {ModuleKey::Reverb, true}}));
    rack::PreparedChain reverb_only =
        build(chained({{ModuleKey::Chorus, false}, {ModuleKey::Reverb, true}}));
    std::vector<float> l1 = ramp(4096, 0.3f), r1 = l1;
    std::vector<float> l2 = l1, r2 = l1;
    rack::process_prepared_chain(both, l1, r1);
    rack::process_prepared_chain(reverb_only, l2, r2);
    double difference = 0.0;
    for (std::size_t i = 0; i < l1.size(); ++i)
        difference += std::fabs(l1[i] - l2[i]) + std::fabs(r1[i] - r2[i]);
    // 8192 is two channels of 4096 samples, so this is the mean absolute difference per sample.
    EXPECT_GT(difference / 8192.0, 1e-4);
}

TEST(PreparedChain, NonFiniteInputBecomesZero) {
    rack::PreparedChain chain = build(chained({{ModuleKey::StereoImage, false}}));
    std::vector<float> l = {0.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f};
    std::vector<float> r = {std::numeric_limits<float>::infinity(), 0.5f,
                            -std::numeric_limits<float>::infinity()};
    rack::process_prepared_chain(chain, l, r);
    // Each sample is judged by itself: the NaN at index 1 becomes 0 while the right channel's 0.5
    // at the same frame survives. Exact comparison works because the level is 0 dB and the peaks
    // lie below the guard's ceiling.
    EXPECT_EQ(l, (std::vector<float>{0.5f, 0.0f, 0.25f}));
    EXPECT_EQ(r, (std::vector<float>{0.0f, 0.5f, 0.0f}));
}

TEST(PreparedChain, HugeFiniteInputIsHeldTo1e6) {
    // Like an effect node's input: the block's input meter shows the bounded level (120 dB).
    const float most = std::numeric_limits<float>::max();
    for (const float huge : {most, -most, 1e30f, 2e6f}) {
        // A new chain for each value, so filter, guard or meter state left by one huge sample
        // cannot affect the next case.
        rack::PreparedChain chain = build(chained({{ModuleKey::StereoImage, false}}));
        std::vector<float> l = {0.25f, huge, 0.25f};
        std::vector<float> r = {0.25f, huge, 0.25f};
        rack::process_prepared_chain(chain, l, r);
        // A magnitude of 1e6 is 20 * log10(1e6) = 120 dB. The negative case must read the same, so
        // the meter goes by magnitude, and 2e6 shows the bound acting just above its limit.
        EXPECT_EQ(rack::read_rack_meters(*chain.meters).input_db, 120.0f) << huge;
        for (const float x : l)
            EXPECT_TRUE(std::isfinite(x)) << huge;
    }
}

TEST(PreparedChain, LatencyIsTheRunningModulesAndTheGuard) {
    using fx::PeakGuardMode;
    // A module counts only when it is both chained and on: Drive adds 42 frames, the true-peak
    // guard 384, and the two add up to 426.
    const struct {
        const char* name;
        rack::RackState state;
        PeakGuardMode mode;
        std::uint32_t latency;
    } cases[] = {
        {"no module delays", rack::default_rack_state(), PeakGuardMode::live, 0},
        {"drive chained and on", chained({{ModuleKey::Drive, true}}), PeakGuardMode::live, 42},
        {"drive chained but off", chained({{ModuleKey::Drive, false}}), PeakGuardMode::live, 0},
        {"drive off the chain", chained({{ModuleKey::Comp, true}}), PeakGuardMode::live, 0},
        {"true-peak guard", rack::default_rack_state(), PeakGuardMode::true_peak, 384},
        {"both", chained({{ModuleKey::Comp, true}, {ModuleKey::Drive, true}}),
         PeakGuardMode::true_peak, 426},
    };
    for (const auto& c : cases) {
        rack::RackState state = c.state;
        state.master.guard.mode = c.mode;
        rack::PreparedChain chain = build(state);
        EXPECT_EQ(rack::prepared_chain_latency(chain), c.latency) << c.name;
        // Following another state follows its latency too.
        rack::apply_rack_state(chain, rack::default_rack_state());
        // The default state brings neither Drive's delay nor the true-peak mode, so whatever the
        // row added has to be gone without building a new chain.
        EXPECT_EQ(rack::prepared_chain_latency(chain), 0u) << c.name;
    }
}

TEST(PreparedChain, TheFirstLevelAppliesAtOnceALaterOneGlides) {
    rack::RackState state = chained({{ModuleKey::StereoImage, false}});
    state.master.level_db = -6.0f;
    rack::PreparedChain chain = build(state);
    // -6 dB is a factor of about 0.5012, so samples of 0.5 leave near 0.2506.
    const float first = std::pow(10.0f, -6.0f / 20.0f);
    std::vector<float> l(64, 0.5f), r(64, 0.5f);
    rack::process_prepared_chain(chain, l, r);
    EXPECT_EQ(l[0], 0.5f * first);
    // The last sample equals the first, so no glide from some other starting gain runs under the
    // block.
    EXPECT_EQ(l[63], 0.5f * first);

    state.master.level_db = 0.0f;
    rack::apply_rack_state(chain, state);
    // The share of the remaining distance covered per frame, about 0.00139 for 15 ms at 48 kHz.
    // The comparison below is exact, so this has to be worked out in float in a form that gives
    // the chain's own result.
    const float k = 1.0f - std::exp(-1.0f / (0.015f * 48000.0f));
    std::vector<float> l2(720, 0.5f), r2(720, 0.5f);
    rack::process_prepared_chain(chain, l2, r2);
    float gain = first;
    // The gain moves before it is applied: frame 0 already carries one step, from about 0.5012 to
    // 0.5019.
    gain += (1.0f - gain) * k;
    EXPECT_EQ(l2[0], 0.5f * gain);
    // One time constant (15 ms = 720 frames) covers about 63 % of the way.
    const float covered = (l2[719] / 0.5f - first) / (1.0f - first);
    EXPECT_NEAR(covered, 1.0f - std::exp(-1.0f), 0.01f);
}

// However small the last steps of a level glide become, it ends exactly on the new level: a
// steady signal then leaves the chain at precisely that level, as before the change.
TEST(PreparedChain, ALevelGlideLandsExactlyOnTheNewLevel) {
    for (const float to_db : {0.0f, -6.0f, 3.5f}) {
        rack::RackState state = chained({{ModuleKey::StereoImage, false}});
        // Starts from a level that differs from the target, otherwise there would be nothing to
        // glide: 0 dB is approached from -6, the other two from 0.
        state.master.level_db = to_db == 0.0f ? -6.0f : 0.0f;
        rack::PreparedChain chain = build(state);
        std::vector<float> l(1024, 0.25f), r(1024, 0.25f);
        // The first level applies at once, so one block is played at the old level before the
        // change that has to glide.
        rack::process_prepared_chain(chain, l, r);
        state.master.level_db = to_db;
        rack::apply_rack_state(chain, state);
        // Two seconds: over a hundred time constants of 15 ms.
        for (int block = 0; block < 94; ++block) {
            // Processing works in place, so the input is written afresh for each block; otherwise
            // the gain would pile up from block to block.
            std::fill(l.begin(), l.end(), 0.25f);
            std::fill(r.begin(), r.end(), 0.25f);
            rack::process_prepared_chain(chain, l, r);
        }
        const float level = std::pow(10.0f, to_db / 20.0f);
        EXPECT_EQ(chain.guard.level_current, level) << to_db;
        // Even at +3.5 dB the signal reaches only about 0.374, far from the guard's ceiling, so
        // the master level is the only gain at work.
        EXPECT_EQ(l.back(), 0.25f * level) << to_db;
        EXPECT_EQ(r.back(), 0.25f * level) << to_db;
    }
}

TEST(PreparedChain, TheClipLightHolds72000FramesAt48kHz) {
    rack::RackState state = chained({{ModuleKey::StereoImage, false}});
    state.master.limiter = false; // let the full-scale block through
    rack::PreparedChain chain = build(state);
    std::vector<float> loud(1000, 1.0f), loud_r(1000, 1.0f);
    rack::process_prepared_chain(chain, loud, loud_r);
    auto meters = rack::read_rack_meters(*chain.meters);
    EXPECT_TRUE(meters.clipping);
    EXPECT_EQ(meters.output_db, 0.0f);
    // The hold is an absolute frame number counted from the end of the loud block: 1000 + 72000 =
    // 73000, where 72000 frames are 1.5 seconds.
    EXPECT_EQ(chain.clip_hold_until, 1000u + 72000u);
    std::vector<float> quiet(71999, 0.0f), quiet_r(71999, 0.0f);
    rack::process_prepared_chain(chain, quiet, quiet_r);
    // The counter stands at 72999, one frame short of the hold, so the light is still on. The
    // single frame that follows brings it to 73000 and puts the light out.
    EXPECT_TRUE(rack::read_rack_meters(*chain.meters).clipping);
    std::vector<float> one(1, 0.0f), one_r(1, 0.0f);
    rack::process_prepared_chain(chain, one, one_r);
    meters = rack::read_rack_meters(*chain.meters);
    EXPECT_FALSE(meters.clipping);
    EXPECT_EQ(meters.output_db, rack::silent_level_db);
    EXPECT_EQ(meters.input_db, rack::silent_level_db);
}

TEST(PreparedChain, MetersAndTheirReset) {
    rack::RackState state = rack::default_rack_state();
    // A threshold far below the signal makes the compressor work, so its reduction meter has
    // something to show.
    state.set(ModuleKey::Comp, "threshold", -40.0f);
    rack::PreparedChain chain = build(state);
    std::vector<float> l = ramp(4096, 0.9f), r = ramp(4096, 0.9f);
    rack::process_prepared_chain(chain, l, r);
    const auto meters = rack::read_rack_meters(*chain.meters);
    // The input meter shows the peak, about -0.92 dB for 0.9. Each block of 1024 holds more than
    // one whole sine period, so it does not matter which block is read.
    EXPECT_NEAR(meters.input_db, 20.0f * std::log10(0.9f), 0.01f);
    EXPECT_GT(meters.comp_gain_reduction_db, 0.0f);
    EXPECT_GE(meters.gain_reduction_db, meters.comp_gain_reduction_db);
    // 0.95 is the default ceiling as a plain factor, about -0.4455 dB; the small margin allows for
    // rounding in the conversion.
    EXPECT_LE(meters.output_db, 20.0f * std::log10(0.95f) + 1e-4f);
    EXPECT_EQ(meters.octave_readings, (rack::ModuleReading{0.0f, 0.0f}));
    rack::reset_prepared_chain(chain);
    EXPECT_EQ(rack::read_rack_meters(*chain.meters), rack::RackMeterReading{});
    EXPECT_EQ(chain.frames_processed, 0u);
}

TEST(PreparedChain, LevelsInDecibels) {
    EXPECT_EQ(rack::level_db(1.0f), 0.0f);
    // Zero, negative and non-finite values all give the fixed value -60, since a logarithm has no
    // usable answer for them.
    EXPECT_EQ(rack::level_db(0.0f), -60.0f);
    EXPECT_EQ(rack::level_db(-1.0f), -60.0f);
    EXPECT_EQ(rack::level_db(std::numeric_limits<float>::infinity()), -60.0f);
    EXPECT_EQ(rack::level_db(std::numeric_limits<float>::quiet_NaN()), -60.0f);
    // -60 is not a lower bound: the smallest positive float, about 1.4e-45, reads near -897 dB.
    EXPECT_LT(rack::level_db(std::numeric_limits<float>::denorm_min()), -60.0f);
}

TEST(PreparedChain, SlowRatesAreRaisedTo8000) {
    rack::PreparedChain chain = build(rack::default_rack_state(), 4000);
    // A low rate is raised here and the build succeeds, whereas `prepare_program_chain` refuses
    // rates below 16000.
    EXPECT_EQ(chain.sample_rate, 8000.0f);
    std::vector<float> l = ramp(512, 0.5f), r = ramp(512, 0.5f);
    rack::process_prepared_chain(chain, l, r);
    EXPECT_TRUE(std::ranges::all_of(l, [](float x) { return std::isfinite(x); }));
}

TEST(PreparedChain, ProcessingAndResetNeverAllocate) {
    rack::RackState state = rack::default_rack_state();
    for (const auto& descriptor : rack::rack_modules())
        rack::insert_rack_module(state, descriptor.key); // every module chained and on
    rack::PreparedChain chain = build(state);
    // 3000 frames need three blocks, the last of them short, and the unequal channels give the
    // stereo modules a real image. The buffers are made before the count starts, so their own
    // memory is not included.
    std::vector<float> l = ramp(3000, 0.7f), r = ramp(3000, -0.4f);
    const std::size_t n = test_support::count_allocations([&] {
        rack::process_prepared_chain(chain, l, r);
        rack::reset_prepared_chain(chain);
        rack::process_prepared_chain(chain, l, r);
    });
    EXPECT_EQ(n, 0u);
}

} // namespace
