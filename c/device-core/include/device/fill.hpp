#pragma once
// The device buffer fill: each callback of the device renders the stream into planar scratch
// buffers, maps the two channels onto the device's channels and converts every sample to the
// device's format. Before that, the playback clock watch checks that the device takes samples
// at the pace of its clock, and posts one report for the output worker.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "device/realtime.hpp"

namespace device {

/// Renders the stream, one planar block at a time, on the audio thread.
class BlockRenderer {
public:
    virtual ~BlockRenderer() = default;
    virtual void render_block(std::span<float> left, std::span<float> right) noexcept = 0;
};

/// The monotonic clock the watch reads, in nanoseconds; a parameter so tests can drive it.
using MonotonicClock = std::uint64_t (*)() noexcept;
[[nodiscard]] std::uint64_t monotonic_now_ns() noexcept;

struct ClockReport {
    struct ThreadReady {
        ThreadIdentity thread;
    };
    struct ThreadUnknown {};
    /// The device takes samples faster than real time.
    struct NoPlaybackClock {};
    std::variant<ThreadReady, ThreadUnknown, NoPlaybackClock> kind;
};

/// Filled once by the audio thread (which only ever tries its lock), emptied by the worker.
struct ClockReportSlot {
    std::mutex mutex;
    std::optional<ClockReport> report;
};

struct PlaybackClockWatch {
    std::optional<std::uint64_t> window_start; // ns of the monotonic clock; none before a callback
    std::uint64_t frames_in_window = 0;
    std::uint64_t largest_callback = 0; // frames
    std::uint64_t callbacks_in_window = 0;
    std::uint8_t last_verdict = 2; // of the previous window: 0 too fast, 1 plausible, 2 none
    std::uint8_t state = 2;        // 2 watching, 0 decided too fast, 1 decided plausible
    bool posted = false;           // the report is in the slot; the watch looks no more
    std::shared_ptr<ClockReportSlot> report;
    MonotonicClock clock = &monotonic_now_ns;
};

/// The worker's share of the watch.
struct PromotionTarget {
    std::shared_ptr<ClockReportSlot> report;
    std::uint32_t buffer_frames = 0;
    std::uint32_t sample_rate = 0;
    bool hardware = false; // the device's PCM reaches the hardware directly
};

/// Everything the audio thread needs; allocated before the stream starts.
struct CallbackState {
    std::unique_ptr<BlockRenderer> renderer;
    std::optional<PlaybackClockWatch> watch;
    std::vector<float> left; // scratch, buffer_frames each
    std::vector<float> right;
    std::uint16_t channels = 1;
    std::uint32_t buffer_frames = 0;
};

/// What a stream reports once it is open.
struct StreamInfo {
    std::string device_name;
    std::uint32_t sample_rate = 0;
    std::uint32_t buffer_frames = 0;
    std::uint16_t channels = 1; // at least 1
    friend bool operator==(const StreamInfo&, const StreamInfo&) = default;
};

/// No watch and no target without `watch_clock`; else both, sharing an empty report slot.
/// The hardware flag comes from the device name's PCM definition.
[[nodiscard]] std::pair<std::optional<PlaybackClockWatch>, std::optional<PromotionTarget>>
new_playback_clock_watch(bool watch_clock, const StreamInfo& info,
                         MonotonicClock clock = &monotonic_now_ns);

/// Looks at one callback of `frames` frames; false once the report is posted.
bool observe_playback_clock(PlaybackClockWatch& watch, std::uint64_t frames,
                            std::uint32_t sample_rate) noexcept;

// --- sample conversion --------------------------------------------------------------------------

template <class T> [[nodiscard]] constexpr T silence_sample() noexcept {
    if constexpr (std::is_unsigned_v<T>)
        return static_cast<T>(T{1} << (sizeof(T) * 8 - 1));
    else
        return T{0};
}

/// `v` already within -1..=1. Full scale +1 gives the largest code, -1 the smallest.
template <class T> [[nodiscard]] T convert_sample(float v) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else if constexpr (std::is_unsigned_v<T>) {
        using S = std::make_signed_t<T>;
        return static_cast<T>(static_cast<T>(convert_sample<S>(v)) ^ silence_sample<T>());
    } else if constexpr (sizeof(T) <= 2) {
        constexpr float scale = static_cast<float>(T{1} << (sizeof(T) * 8 - 1));
        float p = v * scale;
        p = p < -scale ? -scale : (p > scale - 1.0f ? scale - 1.0f : p);
        return static_cast<T>(p);
    } else {
        // 2^31 and 2^63 are not below the largest code; the largest f32 values below them are.
        constexpr float scale = sizeof(T) == 4 ? 2147483648.0f : 9223372036854775808.0f;
        constexpr float below = sizeof(T) == 4 ? 2147483520.0f : 9223371487098961920.0f;
        const float p = v * scale;
        if (p > below)
            return std::numeric_limits<T>::max();
        return static_cast<T>(p);
    }
}

/// Fills an interleaved device buffer; `sample_rate` feeds the clock watch.
template <class T>
void fill_device_buffer(std::span<T> output, CallbackState& state,
                        std::uint32_t sample_rate) noexcept;

extern template void fill_device_buffer<std::int8_t>(std::span<std::int8_t>, CallbackState&,
                                                     std::uint32_t) noexcept;
extern template void fill_device_buffer<std::uint8_t>(std::span<std::uint8_t>, CallbackState&,
                                                      std::uint32_t) noexcept;
extern template void fill_device_buffer<std::int16_t>(std::span<std::int16_t>, CallbackState&,
                                                      std::uint32_t) noexcept;
extern template void fill_device_buffer<std::uint16_t>(std::span<std::uint16_t>, CallbackState&,
                                                       std::uint32_t) noexcept;
extern template void fill_device_buffer<std::int32_t>(std::span<std::int32_t>, CallbackState&,
                                                      std::uint32_t) noexcept;
extern template void fill_device_buffer<std::uint32_t>(std::span<std::uint32_t>, CallbackState&,
                                                       std::uint32_t) noexcept;
extern template void fill_device_buffer<std::int64_t>(std::span<std::int64_t>, CallbackState&,
                                                      std::uint32_t) noexcept;
extern template void fill_device_buffer<std::uint64_t>(std::span<std::uint64_t>, CallbackState&,
                                                       std::uint32_t) noexcept;
extern template void fill_device_buffer<float>(std::span<float>, CallbackState&,
                                               std::uint32_t) noexcept;
extern template void fill_device_buffer<double>(std::span<double>, CallbackState&,
                                                std::uint32_t) noexcept;

} // namespace device
