#pragma once
// Our own thin device layer over libasound, and the three questions the output worker asks of
// it: which device to open, in which configuration, and whether its PCM reaches the hardware
// directly (only then is the audio thread worth raising to real-time priority).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/error.hpp"

namespace device {

enum class SampleFormat : std::uint8_t { I8, U8, I16, U16, I32, U32, I64, U64, F32, F64 };

/// Frames per device buffer the device accepts; bounds as the device reports them.
struct BufferSizeRange {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    friend bool operator==(const BufferSizeRange&, const BufferSizeRange&) = default;
};

struct OutputConfig {
    std::uint32_t sample_rate = 48000; // Hz
    std::uint16_t channels = 2;
    SampleFormat format = SampleFormat::F32;
    std::optional<BufferSizeRange> buffer_size; // none: unknown
    friend bool operator==(const OutputConfig&, const OutputConfig&) = default;
};

/// One entry of a device's list of supported configurations.
struct ConfigRange {
    std::optional<BufferSizeRange> buffer_size;
    std::uint32_t min_sample_rate = 0;
    std::uint32_t max_sample_rate = 0;
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::F32;
};

/// One output device: the ALSA PCM name under which it is listed.
struct Device {
    std::string name;
};

/// Keeps libasound from printing its own error messages on the calling thread while alive.
class AlsaErrorSilence {
public:
    AlsaErrorSilence() noexcept;
    ~AlsaErrorSilence();
    AlsaErrorSilence(const AlsaErrorSilence&) = delete;
    AlsaErrorSilence& operator=(const AlsaErrorSilence&) = delete;

private:
    void* previous_;
};

/// Switches libasound's error printing off for the calling thread for good.
void silence_alsa_errors_on_this_thread() noexcept;

// --- the device layer ---------------------------------------------------------------------------

/// The "default" PCM when it can be opened for playback.
[[nodiscard]] std::optional<Device> default_output_device();
/// The PCMs of the name hints that offer at least one output configuration, in hint order.
[[nodiscard]] std::expected<std::vector<Device>, std::string> list_output_devices();
[[nodiscard]] std::expected<OutputConfig, std::string> default_output_config(const Device& device);
[[nodiscard]] std::expected<std::vector<ConfigRange>, std::string>
supported_output_configs(const Device& device);

/// What the stream thread hands its data callback: the device buffer, interleaved, in the
/// stream's sample format, and the delay until its first frame is heard when the device knows.
struct DeviceBuffer {
    void* data = nullptr;
    std::size_t samples = 0;
    SampleFormat format = SampleFormat::F32;
    std::optional<std::chrono::nanoseconds> delay;
};

enum class StreamFault : std::uint8_t { DeviceNotAvailable, Other };

using DataCallback = std::function<void(DeviceBuffer&)>;
using ErrorCallback = std::function<void(StreamFault)>;

/// A playback stream with a thread of its own that asks the data callback for each buffer.
/// Destroying it stops the thread and closes the PCM.
class OutputStream {
public:
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    ~OutputStream();

    /// Starts the callback thread; the error text of the system when it cannot.
    [[nodiscard]] std::expected<void, std::string> play();
    /// Frames per callback as the device granted them.
    [[nodiscard]] std::uint32_t period_frames() const noexcept { return period_frames_; }

    /// `fixed_frames` none: the device's default buffer size.
    friend std::expected<std::unique_ptr<OutputStream>, std::string>
    build_output_stream(const Device& device, std::uint32_t sample_rate, std::uint16_t channels,
                        SampleFormat format, std::optional<std::uint32_t> fixed_frames,
                        DataCallback data, ErrorCallback error);

private:
    OutputStream() = default;
    void run() noexcept;

    void* pcm_ = nullptr;
    std::uint32_t period_frames_ = 0;
    std::uint16_t channels_ = 0;
    SampleFormat format_ = SampleFormat::F32;
    std::vector<std::byte> buffer_;
    DataCallback data_;
    ErrorCallback error_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::expected<std::unique_ptr<OutputStream>, std::string>
build_output_stream(const Device& device, std::uint32_t sample_rate, std::uint16_t channels,
                    SampleFormat format, std::optional<std::uint32_t> fixed_frames,
                    DataCallback data, ErrorCallback error);

// --- what the output worker asks ----------------------------------------------------------------

/// At most this many names of other devices are listed when a name matches none.
inline constexpr std::size_t listed_device_names = 8;

/// The default device without a name; with one, the first listed device of exactly that name.
[[nodiscard]] std::expected<Device, AudioOutputError>
find_output_device(const std::optional<std::string>& name);
/// The matching rule alone, over a listing already made.
[[nodiscard]] std::expected<Device, AudioOutputError>
match_output_device(std::vector<Device> devices, std::string_view name);

[[nodiscard]] std::expected<OutputConfig, AudioOutputError>
read_default_output_config(const Device& device, std::optional<std::uint32_t> preferred_rate);
/// The choice alone: `ranges` is asked only when the preferred rate differs from the default's.
[[nodiscard]] OutputConfig choose_output_config(
    const OutputConfig& default_config, std::optional<std::uint32_t> preferred_rate,
    const std::function<std::expected<std::vector<ConfigRange>, std::string>()>& ranges);

/// True when the name's PCM is of type "hw", or "plug" over a slave of type "hw"; false on
/// every failure.
[[nodiscard]] bool probe_pcm_type(std::string_view name);

} // namespace device
