#pragma once
// The device output stream of the standalone program and the thread that owns it. The worker
// opens the device, has the render state built, starts the stream, answers the start handshake,
// raises the device callback thread to real-time priority when the device is hardware-backed,
// and keeps the stream open until it is told to stop. Runtime faults are polled, not returned.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "device/alsa.hpp"
#include "device/channel.hpp"
#include "device/error.hpp"
#include "device/fill.hpp"
#include "device/realtime.hpp"

namespace device {

struct OutputRequest {
    std::optional<std::string> device_name;             // none: the default output device
    std::optional<std::uint32_t> preferred_sample_rate; // Hz; none: the device's default
    std::uint32_t buffer_frames = 0;                    // per device buffer; 0 means 512
    bool watch_clock = false; // install the playback clock watch (and allow promotion)
};

/// What the caller can change for tests; the program uses the defaults.
struct WorkerOptions {
    std::chrono::milliseconds start_deadline{5000};
    MonotonicClock clock = &monotonic_now_ns;     // the clock watch's clock
    std::shared_ptr<RealtimeScheduler> scheduler; // none: the RealtimeKit client
};

/// The start handshake's messages, worker to spawner, over a rendezvous channel.
struct ReadyMessage {
    struct Ready {
        StreamInfo info;
    };
    struct Failed {
        AudioOutputError error;
    };
    /// Stops the start deadline until `Resume`.
    struct Suspend {};
    struct Resume {};
    std::variant<Ready, Failed, Suspend, Resume> kind;
};

/// The render-state construction's side of the handshake.
class StartupHandshake {
public:
    explicit StartupHandshake(Sender<ReadyMessage>& sender) : sender_(sender) {}
    /// Each waits until the spawner receives; false when it is gone.
    [[nodiscard]] bool suspend() { return sender_.send({ReadyMessage::Suspend{}}); }
    [[nodiscard]] bool resume() { return sender_.send({ReadyMessage::Resume{}}); }

private:
    Sender<ReadyMessage>& sender_;
};

/// The render inputs, moved into the worker; they build the render state on its thread,
/// sending `Suspend` when they begin and `Resume` when done.
class StreamInputs {
public:
    virtual ~StreamInputs() = default;
    [[nodiscard]] virtual std::expected<std::unique_ptr<BlockRenderer>, AudioOutputError>
    build_render_state(StartupHandshake& handshake, const StreamInfo& info) = 0;
};

/// The text a spawner returns when the handshake finds it gone.
inline constexpr const char* startup_not_awaited = "output startup is no longer being awaited";

/// One per stream, shared by the owner, the worker and the stream's error callback.
struct OutputFault {
    // 0 running, 1 device gone, 2 other stream error, 3 no playback clock, 4 awaiting the first
    // callback.
    std::atomic<std::uint8_t> state{0};
};

[[nodiscard]] std::optional<std::string> describe_output_fault(const OutputFault& fault);

struct StopCommand {};

/// The control-side handle. Dropping it stops and joins the worker.
class OutputWorker {
public:
    OutputWorker(OutputWorker&&) noexcept = default;
    OutputWorker& operator=(OutputWorker&& other) noexcept;
    ~OutputWorker();

    [[nodiscard]] const StreamInfo& info() const noexcept { return info_; }
    [[nodiscard]] const OutputFault& fault() const noexcept { return *fault_; }

    friend std::expected<OutputWorker, AudioOutputError>
    spawn_output_worker(OutputRequest request, std::unique_ptr<StreamInputs> inputs,
                        WorkerOptions options);

private:
    OutputWorker() = default;
    void join() noexcept;

    Sender<StopCommand> commands_;
    StreamInfo info_;
    std::shared_ptr<OutputFault> fault_;
    std::thread thread_;
};

/// Blocks until the stream plays or fails, at most `options.start_deadline` of counted waiting.
std::expected<OutputWorker, AudioOutputError>
spawn_output_worker(OutputRequest request, std::unique_ptr<StreamInputs> inputs,
                    WorkerOptions options = {});

/// How the handshake ended, for the spawner.
struct HandshakeOutcome {
    struct TimedOut {};
    struct Closed {};
    std::variant<ReadyMessage::Ready, ReadyMessage::Failed, TimedOut, Closed> kind;
};
[[nodiscard]] HandshakeOutcome wait_for_stream_ready(Receiver<ReadyMessage>& ready,
                                                     std::chrono::nanoseconds deadline);

/// Frames per device buffer for a request and the device's buffer-size range.
[[nodiscard]] std::uint32_t fixed_buffer_frames(std::uint32_t requested,
                                                std::optional<BufferSizeRange> range) noexcept;

/// The worker once the stream runs: reacts to the clock report, promotes and demotes, and
/// returns on a stop command, a closed channel or a device without a playback clock.
void output_worker_loop(Receiver<StopCommand>& commands, std::optional<PromotionTarget> target,
                        OutputFault& fault, RealtimeScheduler& scheduler);

} // namespace device
