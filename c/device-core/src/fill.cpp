/*
 * Fills interleaved device buffers from a stereo renderer and, in the same callback, checks
 * whether the device consumes audio at about its nominal rate. Rendering goes through the left and
 * right scratch buffers in chunks, and each sample is then mapped to a channel, clamped and
 * converted. While a watch is present and has not posted, each fill first feeds it the frame
 * count. Its result goes once into a slot shared with the promotion target, together with the
 * callback thread's identity if the device proved to be paced.
 */
#include "device/fill.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "device/alsa.hpp"

namespace device {

std::uint64_t monotonic_now_ns() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

std::pair<std::optional<PlaybackClockWatch>, std::optional<PromotionTarget>>
new_playback_clock_watch(bool watch_clock, const StreamInfo& info, MonotonicClock clock) {
    if (!watch_clock)
        return {};
    // Both results hold this one slot: the watch writes the report into it from the callback, and
    // the target gives the other side access to it. With watching off, both are empty.
    auto slot = std::make_shared<ClockReportSlot>();
    PlaybackClockWatch watch;
    watch.report = slot;
    watch.clock = clock;
    PromotionTarget target{slot, info.buffer_frames, info.sample_rate,
                           probe_pcm_type(info.device_name)};
    return {std::move(watch), std::move(target)};
}

namespace {

constexpr std::uint64_t window_ns = 100'000'000; // a window is judged after at least 100 ms
constexpr std::uint64_t window_callbacks = 4;    // and at least this many callbacks

} // namespace

// Returns true while later callbacks are still needed, and false once the report is posted. State
// 2 means undecided, 1 means the device keeps real time, and 0 means it takes frames too fast.
bool observe_playback_clock(PlaybackClockWatch& watch, std::uint64_t frames,
                            std::uint32_t sample_rate) noexcept {
    if (watch.posted)
        return false;
    const std::uint64_t now = watch.clock();
    if (watch.state == 2) {
        std::uint64_t start = watch.window_start.value_or(now);
        const std::uint64_t elapsed = now > start ? now - start : 0;
        // The window is judged before the current callback is counted, so its frames belong to the
        // elapsed time and the current ones open the next window.
        if (elapsed >= window_ns && watch.callbacks_in_window >= window_callbacks) {
            const double expected =
                static_cast<double>(sample_rate) * (static_cast<double>(elapsed) / 1e9);
            // Allows twice the nominal rate, or more if single callbacks are large. At 48000 Hz
            // with 480 frames every 10 ms, 100 ms holds 4800 frames against 9600 allowed, giving
            // verdict 1. The same callbacks every 1 ms bring 48000 frames, giving 0.
            const double allowed =
                expected + std::max(2.0 * static_cast<double>(watch.largest_callback), expected);
            const std::uint8_t verdict =
                static_cast<double>(watch.frames_in_window) <= allowed ? 1 : 0;
            // A verdict settles the state only if it equals the stored one; otherwise it replaces
            // that one and another window is measured.
            if (verdict == watch.last_verdict)
                watch.state = verdict;
            watch.last_verdict = verdict;
            start = now;
            watch.frames_in_window = 0;
            watch.largest_callback = 0;
            watch.callbacks_in_window = 0;
        }
        watch.window_start = start;
        watch.callbacks_in_window += 1;
        watch.frames_in_window += frames;
        watch.largest_callback = std::max(watch.largest_callback, frames);
        if (watch.state == 2)
            return true;
    }
    ClockReport report{ClockReport::NoPlaybackClock{}};
    // The identity is that of the calling thread, so it has to be captured here, inside the device
    // callback.
    if (watch.state == 1) {
        if (const auto thread = capture_thread_identity())
            report.kind = ClockReport::ThreadReady{*thread};
        else
            report.kind = ClockReport::ThreadUnknown{};
    }
    // Never wait for the worker: a held slot is tried again on the next callback.
    if (!watch.report->mutex.try_lock())
        return true;
    watch.report->report = report;
    watch.report->mutex.unlock();
    // Set only after the slot was written. If the lock was busy, the settled state is kept, so the
    // next callback skips measuring and goes straight to posting.
    watch.posted = true;
    return false;
}

template <class T>
void fill_device_buffer(std::span<T> output, CallbackState& state,
                        std::uint32_t sample_rate) noexcept {
    // A channel count of zero is treated as one, which keeps the divisions below valid.
    const std::size_t c = std::max<std::size_t>(state.channels, 1);
    if (state.watch && !state.watch->posted)
        observe_playback_clock(*state.watch, output.size() / c, sample_rate);
    // No chunk may hold more frames than either scratch buffer, or the spans given to the renderer
    // would run past their ends.
    const std::size_t s = std::min(
        {static_cast<std::size_t>(state.buffer_frames), state.left.size(), state.right.size()});
    if (s == 0) {
        std::fill(output.begin(), output.end(), silence_sample<T>());
        return;
    }
    // With 512 scratch frames and 2 channels a chunk is 1024 samples, so an output of 2500 is
    // filled as 1024, 1024 and 452. If the product overflows, the output is shorter than s * c, so
    // its frames still fit the scratch buffers.
    std::size_t chunk_size = s * c;
    if (chunk_size / c != s)
        chunk_size = output.size(); // overflow: the whole output is one chunk
    chunk_size = std::max<std::size_t>(chunk_size, 1);
    while (!output.empty()) {
        const std::size_t chunk = std::min(chunk_size, output.size());
        const std::size_t f = chunk / c;
        if (f > 0)
            state.renderer->render_block(std::span(state.left).first(f),
                                         std::span(state.right).first(f));
        for (std::size_t p = 0; p < chunk; ++p) {
            const std::size_t i = p / c;
            const std::size_t k = p % c;
            // Samples after the last whole frame are silenced: 7 samples on 3 channels give f = 2,
            // and sample 6 has i = 2.
            if (i >= f) {
                output[p] = silence_sample<T>();
                continue;
            }
            float v = 0.0f;
            // Mono gets the average of both sides. Channels beyond the first two keep 0.0.
            if (c < 2)
                v = (state.left[i] + state.right[i]) * 0.5f;
            else if (k == 0)
                v = state.left[i];
            else if (k == 1)
                v = state.right[i];
            // This has to precede the clamp, which would let NaN through and turn an infinity into
            // a full-scale sample.
            if (!std::isfinite(v))
                v = 0.0f;
            output[p] = convert_sample<T>(std::clamp(v, -1.0f, 1.0f));
        }
        output = output.subspan(chunk);
    }
}

// The template body is visible only here, so a further sample type needs its own instantiation in
// this list to link.
template void fill_device_buffer<std::int8_t>(std::span<std::int8_t>, CallbackState&,
                                              std::uint32_t) noexcept;
template void fill_device_buffer<std::uint8_t>(std::span<std::uint8_t>, CallbackState&,
                                               std::uint32_t) noexcept;
template void fill_device_buffer<std::int16_t>(std::span<std::int16_t>, CallbackState&,
                                               std::uint32_t) noexcept;
template void fill_device_buffer<std::uint16_t>(std::span<std::uint16_t>, CallbackState&,
                                                std::uint32_t) noexcept;
template void fill_device_buffer<std::int32_t>(std::span<std::int32_t>, CallbackState&,
                                               std::uint32_t) noexcept;
template void fill_device_buffer<std::uint32_t>(std::span<std::uint32_t>, CallbackState&,
                                                std::uint32_t) noexcept;
template void fill_device_buffer<std::int64_t>(std::span<std::int64_t>, CallbackState&,
                                               std::uint32_t) noexcept;
template void fill_device_buffer<std::uint64_t>(std::span<std::uint64_t>, CallbackState&,
                                                std::uint32_t) noexcept;
template void fill_device_buffer<float>(std::span<float>, CallbackState&, std::uint32_t) noexcept;
template void fill_device_buffer<double>(std::span<double>, CallbackState&, std::uint32_t) noexcept;

} // namespace device
