/*
 * Checks how the clock for a chunk of audio is obtained and then turned into the process context.
 * A clock comes from fixed settings, built-in defaults or a provider, and clock_for_chunk serves
 * all three. Fixed values are clamped and moved on by the chunk's offset, while a provider's
 * answer is validated and either passed through or refused with an error. build_process_context
 * then packs the clock into state bits and musical positions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "test_support/alloc_counter.hpp"
#include "vst3_host/runtime/clock.hpp"

namespace {

using namespace vst3_host;

// Gives back whatever `answer` holds and ignores the offset and frame count, so a test can supply
// a clock that does not fit the request.
class ScriptedProvider final : public ClockProvider {
public:
    std::expected<ProcessClock, HostError> answer = ProcessClock{};
    std::expected<ProcessClock, HostError> clock(std::uint64_t, std::uint64_t) noexcept override {
        return answer;
    }
};

// A helper that returns a value cannot use ASSERT_TRUE, so a failed clock is recorded by
// EXPECT_TRUE and replaced by a default one, which lets the caller go on without reading an empty
// result.
ProcessClock fixed_chunk(TransportSettings settings, std::uint64_t offset, double rate = 48000) {
    const auto clock = clock_for_chunk(FixedClock{settings}, offset, 256, rate);
    EXPECT_TRUE(clock);
    return clock.value_or(ProcessClock{});
}

TEST(ProcessClock, FixedTransportAdvancesByOffset) {
    TransportSettings settings;
    settings.sample_rate = 48000;
    settings.tempo = 150;
    const auto clock = fixed_chunk(settings, 24000);
    EXPECT_EQ(clock.position_samples, 24000);
    // 24000 samples at 48000 Hz last 0.5 s, and 150 quarters a minute is 2.5 a second: 0.5 * 2.5 =
    // 1.25.
    EXPECT_EQ(clock.position_quarters, 1.25);
    EXPECT_EQ(clock.frames, 256u);
    EXPECT_FALSE(clock.bar_position);
    EXPECT_FALSE(clock.cycle);
    EXPECT_FALSE(clock.continuous_time);
}

// Tempo is held between 20 and 400, and both parts of the time signature are raised to at least 1.
// A NaN tempo becomes 20: NaN compares false with both bounds, so a clamp built on comparisons
// alone could let it through.
TEST(ProcessClock, FixedValuesAreClamped) {
    struct Case {
        double tempo;
        std::int32_t numerator, denominator;
        double sent_tempo;
        std::int32_t sent_numerator, sent_denominator;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case c :
         {Case{10, 3, 4, 20, 3, 4}, Case{500, 7, 8, 400, 7, 8}, Case{120, 0, 0, 120, 1, 1},
          Case{120, -3, 2, 120, 1, 2}, Case{nan, 4, 4, 20, 4, 4}}) {
        TransportSettings settings;
        settings.tempo = c.tempo;
        settings.numerator = c.numerator;
        settings.denominator = c.denominator;
        const auto clock = fixed_chunk(settings, 0);
        EXPECT_EQ(clock.tempo, c.sent_tempo) << c.tempo;
        EXPECT_EQ(clock.numerator, c.sent_numerator);
        EXPECT_EQ(clock.denominator, c.sent_denominator);
    }
}

TEST(ProcessClock, DefaultSourceAndRates) {
    const auto first = clock_for_chunk(DefaultClock{}, 0, 64, 44100);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->tempo, 120);
    EXPECT_EQ(first->numerator, 4);
    EXPECT_EQ(first->denominator, 4);
    EXPECT_FALSE(first->playing);
    EXPECT_EQ(first->position_samples, 0);
    EXPECT_EQ(first->position_quarters, 0);
    EXPECT_EQ(first->sample_rate, 44100);
    const auto later = clock_for_chunk(DefaultClock{}, 441, 64, 44100);
    ASSERT_TRUE(later);
    // 441 samples at 44100 Hz are 0.01 s, so 120 quarters a minute give 0.02.
    EXPECT_EQ(later->position_quarters, 120.0 / 60.0 * 441.0 / 44100.0);

    // A rate of 0 passed in: the settings' own rate; both 0: only the samples move.
    TransportSettings settings;
    settings.sample_rate = 44100;
    // 22050 samples at the settings' 44100 Hz are 0.5 s, which is one quarter at the default
    // tempo.
    EXPECT_EQ(advance_transport(settings, 22050, 0).position_quarters, 1.0);
    settings.sample_rate = 0;
    const auto still = advance_transport(settings, 22050, 0);
    EXPECT_EQ(still.position_quarters, 0.0);
    EXPECT_EQ(still.position_samples, 22050);

    // Adding 100 here would overflow the signed 64-bit position, so the sum stops at the maximum.
    // A negative start is legal and simply counts up: -10 + 4 = -6.
    settings.position_samples = std::numeric_limits<std::int64_t>::max() - 5;
    EXPECT_EQ(advance_transport(settings, 100, 48000).position_samples,
              std::numeric_limits<std::int64_t>::max());
    settings.position_samples = -10;
    EXPECT_EQ(advance_transport(settings, 4, 48000).position_samples, -6);
}

TEST(ProcessClock, ProviderChecks) {
    ScriptedProvider provider;
    // The source holds a pointer to the provider, so a later change of `provider.answer` shows in
    // the next call. The provider must outlive the source.
    const ClockSource source = ProviderClock{&provider};
    auto text = [&](std::uint64_t offset, std::uint64_t frames) {
        const auto r = clock_for_chunk(source, offset, frames, 48000);
        return r ? std::string("ok") : r.error().message();
    };
    // The accepted baseline for the cases below. A bar that starts exactly at the position is
    // allowed, and so is a tempo far above the limit used for fixed settings.
    ProcessClock good;
    good.tempo = 900; // not clamped
    good.frames = 256;
    good.position_quarters = 8;
    good.bar_position = 8;
    good.cycle = CycleRange{0, 16};
    provider.answer = good;
    const auto r = clock_for_chunk(source, 0, 256, 48000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->tempo, 900);

    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one breaks
        // a single field of a copy of `good`, so a refusal can only come from that field.
        void (*spoil)(ProcessClock&);
        const char* error;
    };
    const Case cases[] = {
        {"300 frames", [](ProcessClock& c) { c.frames = 300; },
         "VST3 process clock supplied 300 frames at offset 64, maximum 256"},
        {"empty cycle",
         [](ProcessClock& c) {
             c.cycle = CycleRange{4, 4};
         },
         "invalid VST3 process clock position at block offset 64"},
        {"bar after position", [](ProcessClock& c) { c.bar_position = 9; },
         "invalid VST3 process clock position at block offset 64"},
        {"zero tempo", [](ProcessClock& c) { c.tempo = 0; },
         "invalid VST3 process clock position at block offset 64"},
        {"zero denominator", [](ProcessClock& c) { c.denominator = 0; },
         "invalid VST3 process clock position at block offset 64"},
        {"infinite position",
         [](ProcessClock& c) { c.position_quarters = std::numeric_limits<double>::infinity(); },
         "invalid VST3 process clock position at block offset 64"},
    };
    for (const auto& c : cases) {
        ProcessClock spoiled = good;
        c.spoil(spoiled);
        provider.answer = spoiled;
        EXPECT_EQ(text(64, 256), c.error) << c.name;
    }
    // An error from the provider itself reaches the caller with its own message, without the block
    // offset.
    provider.answer = std::unexpected(HostError{host_error::SharedProcessorUnavailable{}});
    EXPECT_EQ(text(0, 256), "the shared VST3 processor is unavailable");
}

TEST(ProcessClock, Context) {
    TransportSettings settings;
    settings.playing = true;
    settings.tempo = 90;
    auto clock = fixed_chunk(settings, 0);
    // The context carries the rate passed here, 96000, although the clock was made for 48000.
    auto context = build_process_context(clock, 96000);
    EXPECT_EQ(context.state, 0x2602u);
    EXPECT_EQ(context.sample_rate, 96000);
    EXPECT_EQ(context.tempo, 90);
    EXPECT_EQ(context.time_sig_numerator, 4);
    EXPECT_EQ(context.system_time, 0);

    clock.playing = false;
    clock.bar_position = 4;
    clock.cycle = CycleRange{2, 6};
    clock.continuous_time = 1234;
    context = build_process_context(clock, 48000);
    // Stopping clears bit 0x2 from the earlier 0x2602. The bar position, cycle and continuous
    // time, absent before, add the other bits between them.
    EXPECT_EQ(context.state, 0x2600u | 0x800u | 0x1004u | 0x20000u);
    EXPECT_EQ(context.bar_position_music, 4);
    EXPECT_EQ(context.cycle_start_music, 2);
    EXPECT_EQ(context.cycle_end_music, 6);
    EXPECT_EQ(context.continous_time_samples, 1234);

    // Both steps are work done per chunk, so neither may touch the heap.
    const std::size_t n = test_support::count_allocations([&] {
        const auto c = clock_for_chunk(FixedClock{settings}, 100, 64, 48000);
        (void)build_process_context(*c, 48000);
    });
    EXPECT_EQ(n, 0u);
}

} // namespace
