#include "device/fill.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace device {
namespace {

/// Renders a fixed left and right value and records the block sizes it was asked for.
struct ConstantRenderer final : BlockRenderer {
    float left;
    float right;
    std::vector<std::size_t> blocks;
    ConstantRenderer(float l, float r) : left(l), right(r) {}
    void render_block(std::span<float> l, std::span<float> r) noexcept override {
        blocks.push_back(l.size());
        std::fill(l.begin(), l.end(), left);
        std::fill(r.begin(), r.end(), right);
    }
};

CallbackState make_state(float left, float right, std::uint16_t channels, std::uint32_t frames) {
    CallbackState state;
    state.renderer = std::make_unique<ConstantRenderer>(left, right);
    state.left.assign(frames, 0.0f);
    state.right.assign(frames, 0.0f);
    state.channels = channels;
    state.buffer_frames = frames;
    return state;
}

ConstantRenderer& renderer_of(CallbackState& state) {
    return static_cast<ConstantRenderer&>(*state.renderer);
}

template <class T> T fill_one(float v) {
    CallbackState state = make_state(v, v, 2, 4);
    std::vector<T> out(2);
    fill_device_buffer<T>(std::span<T>(out), state, 48000);
    return out[0];
}

TEST(FillDeviceBuffer, ConversionForEveryFormat) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Rendered values: +1, -1, 0.5, NaN, 1.5 (clamped to full scale).
    EXPECT_EQ(fill_one<float>(1.0f), 1.0f);
    EXPECT_EQ(fill_one<float>(-1.0f), -1.0f);
    EXPECT_EQ(fill_one<float>(0.5f), 0.5f);
    EXPECT_EQ(fill_one<float>(nan), 0.0f);
    EXPECT_EQ(fill_one<float>(1.5f), 1.0f);

    EXPECT_EQ(fill_one<double>(0.5f), 0.5);
    EXPECT_EQ(fill_one<double>(nan), 0.0);
    EXPECT_EQ(fill_one<double>(-1.5f), -1.0);

    struct IntCase {
        const char* format;
        std::int64_t plus_one, minus_one, half, nan, over;
        std::function<std::int64_t(float)> fill;
    };
    const std::vector<IntCase> cases{
        {"i8", 127, -128, 64, 0, 127, [](float v) { return fill_one<std::int8_t>(v); }},
        {"u8", 255, 0, 192, 128, 255, [](float v) { return fill_one<std::uint8_t>(v); }},
        {"i16", 32767, -32768, 16384, 0, 32767, [](float v) { return fill_one<std::int16_t>(v); }},
        {"u16", 65535, 0, 49152, 32768, 65535, [](float v) { return fill_one<std::uint16_t>(v); }},
        {"i32", 2147483647, -2147483648LL, 1073741824, 0, 2147483647,
         [](float v) { return fill_one<std::int32_t>(v); }},
        {"u32", 4294967295LL, 0, 3221225472LL, 2147483648LL, 4294967295LL,
         [](float v) { return fill_one<std::uint32_t>(v); }},
        {"i64", std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
         4611686018427387904LL, 0, std::numeric_limits<std::int64_t>::max(),
         [](float v) { return fill_one<std::int64_t>(v); }},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(c.fill(1.0f), c.plus_one);
        EXPECT_EQ(c.fill(-1.0f), c.minus_one);
        EXPECT_EQ(c.fill(0.5f), c.half);
        EXPECT_EQ(c.fill(nan), c.nan);
        EXPECT_EQ(c.fill(1.5f), c.over);
    }
    // Beyond the signed 64-bit range of the table above.
    EXPECT_EQ(fill_one<std::uint64_t>(1.0f), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(fill_one<std::uint64_t>(-1.0f), 0u);
    EXPECT_EQ(fill_one<std::uint64_t>(0.5f), 0xC000000000000000u);
    EXPECT_EQ(fill_one<std::uint64_t>(nan), 0x8000000000000000u);
    EXPECT_EQ(fill_one<std::uint64_t>(1.5f), std::numeric_limits<std::uint64_t>::max());
    // Just below full scale still truncates rather than saturating.
    EXPECT_EQ(fill_one<std::int32_t>(std::nextafter(1.0f, 0.0f)), 2147483520);
}

TEST(FillDeviceBuffer, ChannelMapping) {
    struct Case {
        std::uint16_t channels;
        std::vector<float> frame;
    };
    const Case cases[] = {
        {1, {0.3f}},
        {2, {0.2f, 0.4f}},
        {4, {0.2f, 0.4f, 0.0f, 0.0f}},
        {0, {0.3f}}, // a channel count of 0 is taken as mono
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        CallbackState state = make_state(0.2f, 0.4f, c.channels, 8);
        const std::size_t width = c.frame.size();
        std::vector<float> out(width * 3, -9.0f);
        fill_device_buffer<float>(std::span<float>(out), state, 48000);
        for (std::size_t p = 0; p < out.size(); ++p)
            EXPECT_FLOAT_EQ(out[p], c.frame[p % width]) << p;
    }
}

TEST(FillDeviceBuffer, ChunksLongRequestsAndSilencesIncompleteFrames) {
    CallbackState state = make_state(0.5f, 0.5f, 2, 4);
    std::vector<std::int16_t> out(20, 7); // 2.5 buffers of 4 stereo frames
    fill_device_buffer<std::int16_t>(std::span<std::int16_t>(out), state, 48000);
    EXPECT_EQ(renderer_of(state).blocks, (std::vector<std::size_t>{4, 4, 2}));
    for (std::int16_t v : out)
        EXPECT_EQ(v, 16384);

    CallbackState odd = make_state(0.5f, 0.5f, 2, 4);
    std::vector<std::uint16_t> partial(5, 7); // two frames and half of a third
    fill_device_buffer<std::uint16_t>(std::span<std::uint16_t>(partial), odd, 48000);
    EXPECT_EQ(renderer_of(odd).blocks, (std::vector<std::size_t>{2}));
    EXPECT_EQ(partial, (std::vector<std::uint16_t>{49152, 49152, 49152, 49152, 32768}));
    // The half frame stays silent when the scratch still holds an earlier callback's samples.
    std::vector<std::uint16_t> full(8, 7);
    fill_device_buffer<std::uint16_t>(std::span<std::uint16_t>(full), odd, 48000);
    std::fill(partial.begin(), partial.end(), 7);
    fill_device_buffer<std::uint16_t>(std::span<std::uint16_t>(partial), odd, 48000);
    EXPECT_EQ(partial, (std::vector<std::uint16_t>{49152, 49152, 49152, 49152, 32768}));

    CallbackState tiny = make_state(0.5f, 0.5f, 4, 4);
    std::vector<std::uint8_t> less_than_a_frame(3, 7);
    fill_device_buffer<std::uint8_t>(std::span<std::uint8_t>(less_than_a_frame), tiny, 48000);
    EXPECT_TRUE(renderer_of(tiny).blocks.empty());
    EXPECT_EQ(less_than_a_frame, (std::vector<std::uint8_t>{128, 128, 128}));

    // No scratch space, as no buffer size or as scratch buffers that were never sized: the
    // output is silence and the renderer is never asked, mono and stereo alike.
    const struct {
        std::uint16_t channels;
        std::uint32_t frames;
        bool sized;
    } empties[] = {{2, 0, true}, {1, 0, true}, {1, 4, false}, {2, 4, false}};
    for (const auto& e : empties) {
        SCOPED_TRACE(testing::Message() << e.channels << " channels, " << e.frames << " frames");
        CallbackState empty = make_state(0.5f, 0.5f, e.channels, e.frames);
        if (!e.sized) {
            empty.left.clear();
            empty.right.clear();
        }
        std::vector<std::uint32_t> silent(6, 7);
        fill_device_buffer<std::uint32_t>(std::span<std::uint32_t>(silent), empty, 48000);
        EXPECT_TRUE(renderer_of(empty).blocks.empty());
        for (std::uint32_t v : silent)
            EXPECT_EQ(v, 0x80000000u);
    }
}

// The watch's clock, driven by the test.
std::uint64_t fake_now = 0;
std::uint64_t fake_clock() noexcept {
    return fake_now;
}

constexpr std::uint64_t ms = 1'000'000;

/// Feeds callbacks of 512 frames, `per_window` of them spread over each 100 ms window, until
/// the watch posts or `windows` windows have passed; returns the number of windows fed.
int feed(PlaybackClockWatch& watch, std::uint64_t per_window, int windows) {
    for (int w = 0; w < windows; ++w) {
        for (std::uint64_t k = 0; k < per_window; ++k) {
            if (!observe_playback_clock(watch, 512, 48000))
                return w;
            fake_now += 100 * ms / per_window;
        }
    }
    return windows;
}

std::pair<PlaybackClockWatch, PromotionTarget> new_watch() {
    fake_now = 1000 * ms;
    auto [watch, target] =
        new_playback_clock_watch(true, StreamInfo{"sink", 48000, 512, 2}, &fake_clock);
    return {std::move(*watch), std::move(*target)};
}

// The clock watch measures callbacks against this clock: it is the system's monotonic clock in
// nanoseconds, the same one the standard steady clock reads.
TEST(MonotonicClock, ReadsTheSteadyClockInNanoseconds) {
    using std::chrono::duration_cast;
    using std::chrono::nanoseconds;
    using std::chrono::steady_clock;
    for (int i = 0; i < 100; ++i) {
        const auto before = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch());
        const std::uint64_t now = monotonic_now_ns();
        const auto after = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch());
        ASSERT_LE(static_cast<std::uint64_t>(before.count()), now);
        ASSERT_GE(static_cast<std::uint64_t>(after.count()), now);
    }
}

TEST(PlaybackClockWatch, NoWatchWithoutClockWatching) {
    const auto [watch, target] = new_playback_clock_watch(false, StreamInfo{"sink", 48000, 512, 2});
    EXPECT_FALSE(watch.has_value());
    EXPECT_FALSE(target.has_value());
    const auto [w, t] = new_playback_clock_watch(true, StreamInfo{"sink", 48000, 512, 2});
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->buffer_frames, 512u);
    EXPECT_EQ(t->sample_rate, 48000u);
    EXPECT_FALSE(t->hardware);
    EXPECT_EQ(t->report, w->report);
}

TEST(PlaybackClockWatch, TooFastDeviceIsFoundAfterTwoAgreeingWindows) {
    auto [watch, target] = new_watch();
    // 14400 frames per 100 ms window (allowed: 4800 + max(1024, 4800) = 9600).
    const int windows = feed(watch, 28, 4);
    EXPECT_EQ(windows, 2); // posted on the first callback of the third window
    ASSERT_TRUE(target.report->report.has_value());
    EXPECT_TRUE(std::holds_alternative<ClockReport::NoPlaybackClock>(target.report->report->kind));
    EXPECT_FALSE(observe_playback_clock(watch, 512, 48000)); // watches no more
}

TEST(PlaybackClockWatch, RealTimeDeviceReportsItsThread) {
    auto [watch, target] = new_watch();
    EXPECT_EQ(feed(watch, 10, 4), 2); // 5120 frames per 100 ms: within 9600
    ASSERT_TRUE(target.report->report.has_value());
    const auto* ready = std::get_if<ClockReport::ThreadReady>(&target.report->report->kind);
    ASSERT_NE(ready, nullptr);
    EXPECT_TRUE(pthread_equal(ready->thread.handle, pthread_self()));
}

TEST(PlaybackClockWatch, DisagreeingWindowsDecideNothing) {
    auto [watch, target] = new_watch();
    EXPECT_EQ(feed(watch, 28, 1), 1); // too fast
    EXPECT_EQ(feed(watch, 10, 1), 1); // plausible: disagrees, nothing decided
    EXPECT_FALSE(target.report->report.has_value());
    EXPECT_EQ(feed(watch, 10, 2), 1); // agrees with the window before
    EXPECT_TRUE(target.report->report.has_value());
}

TEST(PlaybackClockWatch, WindowNeedsFourCallbacksAndAHeldSlotIsRetried) {
    auto [watch, target] = new_watch();
    // However many callbacks, a window shorter than 100 ms is never judged.
    for (int k = 0; k < 1000; ++k) {
        EXPECT_TRUE(observe_playback_clock(watch, 512, 48000));
        fake_now += 99 * ms / 1000;
    }
    EXPECT_EQ(watch.last_verdict, 2);
    // Nor is a long window of fewer than 4 callbacks.
    auto [slow, slow_target] = new_watch();
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(observe_playback_clock(slow, 512, 48000));
        fake_now += 1000 * ms;
    }
    EXPECT_EQ(slow.last_verdict, 2);
    EXPECT_EQ(slow.callbacks_in_window, 4u);

    auto [busy, busy_target] = new_watch();
    busy_target.report->mutex.lock();
    EXPECT_EQ(feed(busy, 10, 3), 3); // decided, but the slot is held: never waits, keeps trying
    EXPECT_FALSE(busy_target.report->report.has_value());
    busy_target.report->mutex.unlock();
    EXPECT_FALSE(observe_playback_clock(busy, 512, 48000));
    EXPECT_TRUE(busy_target.report->report.has_value());
}

} // namespace
} // namespace device
