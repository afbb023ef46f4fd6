/*
 * Queries ALSA PCMs for what they accept, picks a configuration from the answers, and plays audio
 * through a blocking write loop on its own thread. The queries open a PCM through a short-lived
 * Probe, while build_output_stream opens one for writing, fixes its parameters and sizes the
 * buffer before play starts run. From then on the loop and the destructor share the PCM and stop_:
 * the destructor sets the flag, drops the stream to end a blocked write, joins, and only then
 * closes. probe_pcm_type reads ALSA's configuration tree and opens no PCM.
 */
#include "device/alsa.hpp"

// This libasound release declares its per-thread error handler outside the header's C block.
extern "C" {
#include <alsa/asoundlib.h>
}
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <limits>

namespace device {
namespace {

// Installed as the thread's local handler, it takes the messages that libasound would otherwise
// print to stderr.
void discard_alsa_error(const char*, int, const char*, int, const char*, va_list) {}

// A PCM plug-in may write into a pipe or a socket (a file sink into a FIFO or a command, a sound
// server's connection). When its reader has gone the write must fail, not raise SIGPIPE, which
// would end the whole process, a plug-in host with it. Only the calling thread's mask changes,
// never the process's handling of the signal; a SIGPIPE raised meanwhile is taken off the thread
// before the old mask returns.
class BrokenPipeBlock {
public:
    BrokenPipeBlock() noexcept {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
        sigset_t pending;
        sigpending(&pending);
        // If the caller already had SIGPIPE blocked or one was pending, a signal found at the end
        // may not stem from this scope, so it is left for the caller.
        keep_pending_ =
            sigismember(&previous_, SIGPIPE) == 1 || sigismember(&pending, SIGPIPE) == 1;
    }
    ~BrokenPipeBlock() {
        sigset_t pending;
        if (!keep_pending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            // The zero timeout makes sigtimedwait a poll that removes the pending signal and
            // returns at once. Restoring the mask with it still pending would deliver it.
            const timespec now{};
            sigtimedwait(&pipe_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    BrokenPipeBlock(const BrokenPipeBlock&) = delete;
    BrokenPipeBlock& operator=(const BrokenPipeBlock&) = delete;

private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool keep_pending_ = false;
};

// bytes is the size of one sample of one channel, not of a whole frame.
struct FormatRow {
    SampleFormat format;
    snd_pcm_format_t alsa;
    std::size_t bytes;
};

// In the order the device layer prefers them for a default configuration. ALSA has no 64-bit
// integer sample formats, so a device never offers those.
constexpr std::array<FormatRow, 8> format_rows{{
    {SampleFormat::F32, SND_PCM_FORMAT_FLOAT, 4},
    {SampleFormat::I16, SND_PCM_FORMAT_S16, 2},
    {SampleFormat::I32, SND_PCM_FORMAT_S32, 4},
    {SampleFormat::F64, SND_PCM_FORMAT_FLOAT64, 8},
    {SampleFormat::U16, SND_PCM_FORMAT_U16, 2},
    {SampleFormat::U32, SND_PCM_FORMAT_U32, 4},
    {SampleFormat::I8, SND_PCM_FORMAT_S8, 1},
    {SampleFormat::U8, SND_PCM_FORMAT_U8, 1},
}};

// Null for I64 and U64, which have no row. The pointer refers to the static table, so it never
// dangles.
const FormatRow* find_format(SampleFormat format) {
    for (const FormatRow& row : format_rows)
        if (row.format == format)
            return &row;
    return nullptr;
}

std::string alsa_text(int code) {
    return snd_strerror(code);
}

// Clamps rather than truncates: 2^32 + 1 frames become 4294967295, where a plain cast would give
// 1.
std::uint32_t to_u32(snd_pcm_uframes_t value) {
    return static_cast<std::uint32_t>(
        std::min<snd_pcm_uframes_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

/// An open PCM with its full hardware configuration space.
struct Probe {
    snd_pcm_t* pcm = nullptr;
    snd_pcm_hw_params_t* params = nullptr;
    // open_probe can fail with neither member set or with the PCM alone, hence the two separate
    // checks.
    ~Probe() {
        if (params != nullptr)
            snd_pcm_hw_params_free(params);
        if (pcm != nullptr)
            snd_pcm_close(pcm);
    }
};

// Returns a negative ALSA code on failure; whatever was acquired by then stays in the probe for
// its destructor. The non-blocking mode keeps a busy device from holding up the caller. The last
// call fills params with the whole configuration space, before any choice narrows it.
int open_probe(const std::string& name, Probe& probe) {
    int rc = snd_pcm_open(&probe.pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc < 0) {
        probe.pcm = nullptr;
        return rc;
    }
    if ((rc = snd_pcm_hw_params_malloc(&probe.params)) < 0)
        return rc;
    return snd_pcm_hw_params_any(probe.pcm, probe.params);
}

std::optional<BufferSizeRange> buffer_range(const snd_pcm_hw_params_t* params) {
    snd_pcm_uframes_t lo = 0;
    snd_pcm_uframes_t hi = 0;
    if (snd_pcm_hw_params_get_buffer_size_min(params, &lo) < 0 ||
        snd_pcm_hw_params_get_buffer_size_max(params, &hi) < 0)
        return std::nullopt;
    return BufferSizeRange{to_u32(lo), to_u32(hi)};
}

struct Bounds {
    unsigned min = 0;
    unsigned max = 0;
};

// Each query runs only while the previous ones succeeded, so rc keeps the first failure. The
// rounding direction that ALSA reports in dir is not used.
std::expected<std::pair<Bounds, Bounds>, int> rate_and_channel_bounds(const Probe& probe) {
    Bounds rate;
    Bounds channels;
    int dir = 0;
    int rc = snd_pcm_hw_params_get_rate_min(probe.params, &rate.min, &dir);
    if (rc >= 0)
        rc = snd_pcm_hw_params_get_rate_max(probe.params, &rate.max, &dir);
    if (rc >= 0)
        rc = snd_pcm_hw_params_get_channels_min(probe.params, &channels.min);
    if (rc >= 0)
        rc = snd_pcm_hw_params_get_channels_max(probe.params, &channels.max);
    if (rc < 0)
        return std::unexpected(rc);
    return std::pair{rate, channels};
}

// More channels than this are never listed one by one: plug-ins report absurd maxima.
constexpr unsigned listed_channels_max = 8;

} // namespace

AlsaErrorSilence::AlsaErrorSilence() noexcept
    : previous_(reinterpret_cast<void*>(snd_lib_error_set_local(&discard_alsa_error))) {}

AlsaErrorSilence::~AlsaErrorSilence() {
    // The handler belongs to the thread, so the object must be destroyed on the thread that made
    // it, and nested ones in reverse order, or the wrong handler comes back.
    snd_lib_error_set_local(reinterpret_cast<snd_local_error_handler_t>(previous_));
}

void silence_alsa_errors_on_this_thread() noexcept {
    snd_lib_error_set_local(&discard_alsa_error);
}

// Success means only that the PCM opened just now; the probe closes it again on return, so a later
// open can still fail.
std::optional<Device> default_output_device() {
    AlsaErrorSilence silence;
    Probe probe;
    if (open_probe("default", probe) < 0)
        return std::nullopt;
    return Device{"default"};
}

std::expected<std::vector<Device>, std::string> list_output_devices() {
    void** hints = nullptr;
    // Card -1 asks for the hints of all cards.
    if (const int rc = snd_device_name_hint(-1, "pcm", &hints); rc < 0)
        return std::unexpected(alsa_text(rc));
    std::vector<Device> devices;
    for (void** hint = hints; *hint != nullptr; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* direction = snd_device_name_get_hint(*hint, "IOID");
        // ALSA leaves IOID out for a PCM that works in both directions, so a null counts as
        // output.
        const bool output = direction == nullptr || std::strcmp(direction, "Output") == 0;
        if (name != nullptr && output) {
            Probe probe;
            // The probe ends with this block, so each PCM is closed before the next is tried.
            if (open_probe(name, probe) >= 0)
                devices.push_back(Device{name});
        }
        // The caller owns the hint strings, and free accepts the null of a missing one.
        std::free(name);
        std::free(direction);
    }
    snd_device_name_free_hint(hints);
    return devices;
}

std::expected<OutputConfig, std::string> default_output_config(const Device& device) {
    Probe probe;
    if (const int rc = open_probe(device.name, probe); rc < 0)
        return std::unexpected(alsa_text(rc));
    const auto bounds = rate_and_channel_bounds(probe);
    if (!bounds)
        return std::unexpected(alsa_text(bounds.error()));
    const auto [rate, channels] = *bounds;
    const FormatRow* chosen = nullptr;
    // The first format in table order wins: a device that takes both S16 and S32 gets I16.
    for (const FormatRow& row : format_rows)
        if (snd_pcm_hw_params_test_format(probe.pcm, probe.params, row.alsa) == 0) {
            chosen = &row;
            break;
        }
    if (chosen == nullptr)
        return std::unexpected(std::string("the device offers no supported sample format"));
    OutputConfig config;
    config.format = chosen->format;
    // Stereo if the range includes 2, else the smallest count: 1 to 1 gives 1, 4 to 8 gives 4. The
    // cap keeps the 16-bit cast from wrapping.
    config.channels = static_cast<std::uint16_t>(
        channels.min <= 2 && channels.max >= 2 ? 2u : std::min(channels.min, 0xffffu));
    config.sample_rate = 48000;
    // Outside 48000 Hz, 44100 is tried and then the lowest rate: 8000 to 44100 gives 44100, 96000
    // to 192000 gives 96000, and 8000 to 32000 gives 8000.
    if (rate.min > 48000 || rate.max < 48000)
        config.sample_rate = rate.min <= 44100 && rate.max >= 44100 ? 44100u : rate.min;
    config.buffer_size = buffer_range(probe.params);
    return config;
}

std::expected<std::vector<ConfigRange>, std::string>
supported_output_configs(const Device& device) {
    Probe probe;
    if (const int rc = open_probe(device.name, probe); rc < 0)
        return std::unexpected(alsa_text(rc));
    const auto bounds = rate_and_channel_bounds(probe);
    if (!bounds)
        return std::unexpected(alsa_text(bounds.error()));
    const auto [rate, channels] = *bounds;
    std::vector<ConfigRange> ranges;
    // A range of 1 to 10000 channels is listed as 1 to 8. One of 16 to 64 is listed as 16 alone,
    // so a device with a high minimum still gets an entry.
    const unsigned last = std::min(channels.max, std::max(channels.min, listed_channels_max));
    for (const FormatRow& row : format_rows) {
        if (snd_pcm_hw_params_test_format(probe.pcm, probe.params, row.alsa) != 0)
            continue;
        // Rates and buffer sizes are the bounds of the whole configuration space, not narrowed to
        // this format or channel count.
        for (unsigned c = channels.min; c <= last; ++c)
            ranges.push_back({buffer_range(probe.params), rate.min, rate.max,
                              static_cast<std::uint16_t>(std::min(c, 0xffffu)), row.format});
    }
    return ranges;
}

// --- the stream ---------------------------------------------------------------------------------

std::expected<std::unique_ptr<OutputStream>, std::string>
build_output_stream(const Device& device, std::uint32_t sample_rate, std::uint16_t channels,
                    SampleFormat format, std::optional<std::uint32_t> fixed_frames,
                    DataCallback data, ErrorCallback error) {
    const BrokenPipeBlock no_sigpipe;
    const FormatRow* row = find_format(format);
    if (row == nullptr)
        return std::unexpected(std::string("the sample format is not supported by the device"));
    // The constructor is private, so make_unique cannot reach it; this friend function can.
    std::unique_ptr<OutputStream> stream(new OutputStream());
    snd_pcm_t* pcm = nullptr;
    // Mode 0 means blocking writes, which run relies on: a write sleeps until the device has room,
    // and that paces the data callback.
    int rc = snd_pcm_open(&pcm, device.name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (rc < 0)
        return std::unexpected(alsa_text(rc));
    stream->pcm_ = pcm; // closed by the stream from here on
    snd_pcm_hw_params_t* params = nullptr;
    if ((rc = snd_pcm_hw_params_malloc(&params)) < 0)
        return std::unexpected(alsa_text(rc));
    std::unique_ptr<snd_pcm_hw_params_t, void (*)(snd_pcm_hw_params_t*)> owned(
        params, &snd_pcm_hw_params_free);
    unsigned rate = sample_rate;
    snd_pcm_uframes_t period = 0;
    // Each call narrows the space left by the one before, and the chain stops at the first error.
    // The rate is set exactly, so a device that cannot run at sample_rate fails here instead of
    // playing at a nearby rate.
    if ((rc = snd_pcm_hw_params_any(pcm, params)) < 0 ||
        (rc = snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (rc = snd_pcm_hw_params_set_format(pcm, params, row->alsa)) < 0 ||
        (rc = snd_pcm_hw_params_set_channels(pcm, params, channels)) < 0 ||
        (rc = snd_pcm_hw_params_set_rate(pcm, params, rate, 0)) < 0)
        return std::unexpected(alsa_text(rc));
    if (fixed_frames) {
        snd_pcm_uframes_t frames = *fixed_frames;
        // Two periods per buffer: 512 frames ask for a buffer of 1024. The period must be granted
        // exactly, while the buffer may be rounded.
        snd_pcm_uframes_t buffer = frames * 2;
        if ((rc = snd_pcm_hw_params_set_period_size(pcm, params, frames, 0)) < 0 ||
            (rc = snd_pcm_hw_params_set_buffer_size_near(pcm, params, &buffer)) < 0)
            return std::unexpected(alsa_text(rc));
    } else {
        // A plug-in with no limits of its own would otherwise take its largest buffer.
        unsigned buffer_us = 100000;
        unsigned period_us = 25000;
        // The results are ignored because these are only wishes: 100 ms of buffer in periods of 25
        // ms, or 4800 and 1200 frames at 48000 Hz.
        snd_pcm_hw_params_set_buffer_time_near(pcm, params, &buffer_us, nullptr);
        snd_pcm_hw_params_set_period_time_near(pcm, params, &period_us, nullptr);
    }
    // Installs the chosen configuration; the period is read back only afterwards, since the device
    // may have settled on another size than the one wished for.
    if ((rc = snd_pcm_hw_params(pcm, params)) < 0 ||
        (rc = snd_pcm_hw_params_get_period_size(params, &period, nullptr)) < 0)
        return std::unexpected(alsa_text(rc));
    // run divides by the period to get its frame size, so zero must not get through.
    if (period == 0)
        return std::unexpected(std::string("the device granted an empty buffer"));
    stream->period_frames_ = to_u32(period);
    stream->channels_ = channels;
    stream->format_ = format;
    // Holds one period, interleaved: 512 frames of stereo F32 take 512 * 2 * 4 = 4096 bytes.
    stream->buffer_.assign(static_cast<std::size_t>(period) * channels * row->bytes, std::byte{0});
    stream->data_ = std::move(data);
    stream->error_ = std::move(error);
    return stream;
}

std::expected<void, std::string> OutputStream::play() {
    // A repeated call succeeds without effect. The thread stays joinable even after run has ended
    // on a fault, so play does not restart such a stream.
    if (thread_.joinable())
        return {};
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
    // Linux takes at most 15 characters for a thread name and refuses longer ones; this one has
    // 14.
    pthread_setname_np(thread_.native_handle(), "audio callback");
    return {};
}

OutputStream::~OutputStream() {
    const BrokenPipeBlock no_sigpipe; // closing flushes what a file sink still holds
    // Must come before the drop: the write that the drop ends then finds the flag set, and run
    // returns without reporting a fault.
    stop_.store(true, std::memory_order_relaxed);
    if (pcm_ != nullptr && thread_.joinable())
        snd_pcm_drop(static_cast<snd_pcm_t*>(pcm_)); // wakes a thread blocked in a write
    if (thread_.joinable())
        thread_.join();
    if (pcm_ != nullptr)
        snd_pcm_close(static_cast<snd_pcm_t*>(pcm_));
}

// Each round has the callback fill one period and writes all of it before asking for the next.
// Being noexcept, it ends the program if a callback throws.
void OutputStream::run() noexcept {
    const BrokenPipeBlock no_sigpipe;
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    // Recovers the frame size from the buffer: 4096 bytes over 512 frames gives 8.
    const std::size_t frame_bytes = buffer_.size() / period_frames_;
    unsigned rate = 0;
    {
        snd_pcm_hw_params_t* params = nullptr;
        snd_pcm_hw_params_alloca(&params);
        // If the rate cannot be read it stays 0, which turns the delay report off and avoids a
        // division by zero.
        if (snd_pcm_hw_params_current(pcm, params) == 0)
            snd_pcm_hw_params_get_rate(params, &rate, nullptr);
    }
    while (!stop_.load(std::memory_order_relaxed)) {
        DeviceBuffer block{buffer_.data(), static_cast<std::size_t>(period_frames_) * channels_,
                           format_, std::nullopt};
        snd_pcm_sframes_t delay = 0;
        // Measured before the callback, so it counts the frames still ahead of this block: 960
        // frames at 48000 Hz give 20 ms. A negative delay is left out.
        if (rate != 0 && snd_pcm_delay(pcm, &delay) == 0 && delay >= 0)
            block.delay =
                std::chrono::nanoseconds(static_cast<std::int64_t>(delay) * 1'000'000'000 / rate);
        data_(block);
        snd_pcm_uframes_t offset = 0;
        // A write may accept only part of the block: after 200 of 512 frames, the next one starts
        // at frame 200 with 312 to go.
        while (offset < period_frames_ && !stop_.load(std::memory_order_relaxed)) {
            const snd_pcm_sframes_t written =
                snd_pcm_writei(pcm, buffer_.data() + offset * frame_bytes, period_frames_ - offset);
            if (written >= 0) {
                offset += static_cast<snd_pcm_uframes_t>(written);
                continue;
            }
            if (stop_.load(std::memory_order_relaxed))
                return;
            if (written == -EPIPE) { // an underrun: recovered without a word
                // offset stays as it was, so the rest of this block is written once the PCM is
                // prepared again.
                snd_pcm_prepare(pcm);
                continue;
            }
            // The system was suspended. Where the PCM cannot resume, preparing it anew lets the
            // remaining frames be written.
            if (written == -ESTRPIPE) {
                if (snd_pcm_resume(pcm) < 0)
                    snd_pcm_prepare(pcm);
                continue;
            }
            // The thread ends after this call and is not started again, so a stream reports at
            // most one fault.
            error_(written == -ENODEV ? StreamFault::DeviceNotAvailable : StreamFault::Other);
            return;
        }
    }
}

// --- what the output worker asks ----------------------------------------------------------------

std::expected<Device, AudioOutputError> match_output_device(std::vector<Device> devices,
                                                            std::string_view name) {
    std::vector<std::string> others;
    for (Device& device : devices) {
        if (device.name == name)
            return std::move(device);
        // Only the message is limited: the search goes on past eight names, so a match further
        // down is still found. Moving the names out is fine because the list was passed by value.
        if (others.size() < listed_device_names)
            others.push_back(std::move(device.name));
    }
    if (others.empty())
        return std::unexpected(device_error(fmt::format("output device not found: {}", name)));
    return std::unexpected(
        device_error(fmt::format("output device not found: {}; available output devices: {}", name,
                                 fmt::join(others, ", "))));
}

std::expected<Device, AudioOutputError> find_output_device(const std::optional<std::string>& name) {
    if (!name) {
        std::optional<Device> device = default_output_device();
        if (!device)
            return std::unexpected(device_error("no default output device available"));
        return std::move(*device);
    }
    // list_output_devices does not silence libasound itself, and probing every hinted name can
    // produce many messages.
    AlsaErrorSilence silence;
    auto devices = list_output_devices();
    if (!devices)
        return std::unexpected(
            device_error(fmt::format("could not enumerate output devices: {}", devices.error())));
    return match_output_device(std::move(*devices), *name);
}

OutputConfig choose_output_config(
    const OutputConfig& default_config, std::optional<std::uint32_t> preferred_rate,
    const std::function<std::expected<std::vector<ConfigRange>, std::string>()>& ranges) {
    if (!preferred_rate || *preferred_rate == default_config.sample_rate)
        return default_config;
    // A failed listing falls back to the default, so callers must take the rate from the result,
    // not from what they asked for.
    const auto listed = ranges();
    if (!listed)
        return default_config;
    const ConfigRange* first = nullptr;
    for (const ConfigRange& range : *listed) {
        if (range.min_sample_rate > *preferred_rate || range.max_sample_rate < *preferred_rate)
            continue;
        // A range that keeps the default's channels and format wins even if it comes later;
        // otherwise the first range containing the rate is used, with its own channels and format.
        if (range.channels == default_config.channels && range.format == default_config.format)
            return {*preferred_rate, range.channels, range.format, range.buffer_size};
        if (first == nullptr)
            first = &range;
    }
    if (first == nullptr)
        return default_config;
    return {*preferred_rate, first->channels, first->format, first->buffer_size};
}

std::expected<OutputConfig, AudioOutputError>
read_default_output_config(const Device& device, std::optional<std::uint32_t> preferred_rate) {
    AlsaErrorSilence silence;
    const auto config = default_output_config(device);
    if (!config)
        return std::unexpected(device_error(
            fmt::format("could not read the default output format: {}", config.error())));
    // The lambda holds device by reference, which works because choose_output_config calls it
    // before returning and does not keep it.
    return choose_output_config(*config, preferred_rate,
                                [&device] { return supported_output_configs(device); });
}

namespace {

// A missing key or a value that is not a string counts as no match. The text belongs to the node,
// so it is compared while the definition still exists.
bool key_holds(snd_config_t* definition, const char* key, std::string_view expected) {
    snd_config_t* node = nullptr;
    const char* value = nullptr;
    if (snd_config_search(definition, key, &node) < 0 || snd_config_get_string(node, &value) < 0 ||
        value == nullptr)
        return false;
    return std::string_view(value) == expected;
}

} // namespace

bool probe_pcm_type(std::string_view name) {
    // A C string ends at its first NUL, so "hw" followed by a NUL and more text would be looked up
    // as plain "hw".
    if (name.find('\0') != std::string_view::npos)
        return false;
    const std::string terminated(name);
    AlsaErrorSilence silence;
    snd_config_t* top = nullptr;
    // Takes a counted reference, so the tree stays alive while it is read even if another thread
    // refreshes the global configuration.
    if (snd_config_update_ref(&top) < 0)
        return false;
    snd_config_t* definition = nullptr;
    bool hardware = false;
    // The search hands back an expanded definition of its own, which is deleted below separately
    // from the tree.
    if (snd_config_search_definition(top, "pcm", terminated.c_str(), &definition) >= 0) {
        if (key_holds(definition, "type", "hw"))
            hardware = true;
        else if (key_holds(definition, "type", "plug"))
            hardware = key_holds(definition, "slave.pcm.type", "hw");
        snd_config_delete(definition);
    }
    snd_config_unref(top);
    return hardware;
}

} // namespace device
