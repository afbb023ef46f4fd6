/*
 * Runs one audio output stream on its own thread, from finding the device to closing the stream.
 * The spawning call waits on a handshake channel while the thread picks a configuration, builds
 * the renderer, opens the stream and answers with its details or an error. The thread then holds
 * the stream open until a stop command, a closed command channel or a missing playback clock ends
 * it. Faults reach the owner through one shared atomic: 0 none, 1 device lost, 2 other stream
 * error, 3 no playback clock, 4 clock report still awaited.
 */
#include "device/worker.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

namespace device {
namespace {

// Used when the request names no size (0). At 48000 Hz, 512 frames last about 10.7 ms.
constexpr std::uint32_t default_request_frames = 512;
// Bounds for a size the caller asks for. The device's own range is applied afterwards and may
// still push the result outside them.
constexpr std::uint32_t min_request_frames = 16;
constexpr std::uint32_t max_request_frames = 16384;
// The service is asked with at least this rate, whatever the device runs at.
constexpr std::uint32_t min_promotion_rate = 8000;
// The longest a clock report normally lies unnoticed. A stop command does not wait for it, since
// it wakes the same timed receive.
constexpr auto report_poll = std::chrono::milliseconds(10);

void write_diagnostic(const std::string& text) {
    std::fputs(fmt::format("audio-core: {}\n", text).c_str(), stderr);
}

/// The cell the data callbacks take the state from: only the first callback of the stream
/// that runs wins it.
struct CallbackCell {
    std::atomic<std::uint8_t> taken{0};
    std::unique_ptr<CallbackState> state;
};

/// One data callback's own slot, empty until it wins the state.
struct CallbackSlot {
    std::unique_ptr<CallbackState> state;
};

template <class T> void fill_silence(DeviceBuffer& buffer) noexcept {
    std::span<T> out(static_cast<T*>(buffer.data), buffer.samples);
    std::fill(out.begin(), out.end(), silence_sample<T>());
}

template <class T>
void fill_as(DeviceBuffer& buffer, CallbackState& state, std::uint32_t rate) noexcept {
    fill_device_buffer<T>(std::span<T>(static_cast<T*>(buffer.data), buffer.samples), state, rate);
}

// Turns the run-time sample format into a compile-time sample type, then runs the action for that
// type. The arguments go on as lvalues, so the action works on the caller's buffer and state, not
// on copies.
template <template <class> class Action> struct ByFormat {
    template <class... Args> static void run(SampleFormat format, Args&&... args) noexcept {
        switch (format) {
        case SampleFormat::I8:
            return Action<std::int8_t>::run(args...);
        case SampleFormat::U8:
            return Action<std::uint8_t>::run(args...);
        case SampleFormat::I16:
            return Action<std::int16_t>::run(args...);
        case SampleFormat::U16:
            return Action<std::uint16_t>::run(args...);
        case SampleFormat::I32:
            return Action<std::int32_t>::run(args...);
        case SampleFormat::U32:
            return Action<std::uint32_t>::run(args...);
        case SampleFormat::I64:
            return Action<std::int64_t>::run(args...);
        case SampleFormat::U64:
            return Action<std::uint64_t>::run(args...);
        case SampleFormat::F32:
            return Action<float>::run(args...);
        case SampleFormat::F64:
            return Action<double>::run(args...);
        }
    }
};
template <class T> struct SilenceAction {
    static void run(DeviceBuffer& b) noexcept { fill_silence<T>(b); }
};
template <class T> struct FillAction {
    static void run(DeviceBuffer& b, CallbackState& s, std::uint32_t r) noexcept {
        fill_as<T>(b, s, r);
    }
};

// Builds a callback that tries to win the state from the cell on its first run and keeps it in its
// slot from then on. Later runs skip the atomic and go straight to rendering.
DataCallback make_data_callback(std::shared_ptr<CallbackCell> cell, std::uint32_t rate) {
    auto slot = std::make_shared<CallbackSlot>();
    return [cell = std::move(cell), slot, rate](DeviceBuffer& buffer) noexcept {
        if (!slot->state) {
            // The silencing is per thread, and the callback need not run on the worker thread that
            // silenced itself earlier, so it is done again here.
            silence_alsa_errors_on_this_thread();
            std::uint8_t expected = 0;
            // Just one exchange from 0 to 1 can succeed, so the unique pointer is never moved by
            // two threads at once.
            if (cell->taken.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
                slot->state = std::move(cell->state);
        }
        // A callback that did not win the state still has to fill its buffer, or the device would
        // play whatever the memory held.
        if (!slot->state) {
            ByFormat<SilenceAction>::run(buffer.format, buffer);
            return;
        }
        ByFormat<FillAction>::run(buffer.format, buffer, *slot->state, rate);
    };
}

ErrorCallback make_error_callback(std::shared_ptr<OutputFault> fault) {
    // A plain store, so a stream error also replaces the awaiting value 4. A later good clock
    // report then leaves the error in place.
    return [fault = std::move(fault)](StreamFault f) noexcept {
        fault->state.store(f == StreamFault::DeviceNotAvailable ? 1 : 2, std::memory_order_release);
    };
}

// Owns the open stream: destroying this object closes it, so the worker keeps it alive for as long
// as its loop runs.
struct OpenedStream {
    StreamInfo info;
    std::unique_ptr<OutputStream> stream;
    std::optional<PromotionTarget> target;
};

// Does the opening steps in order of need: the buffer size comes from the device configuration,
// the renderer is built for that size, and the stream comes last because its callback takes the
// finished renderer. An error in any step before the stream returns at once.
std::expected<OpenedStream, AudioOutputError>
open_output_stream(const OutputRequest& request, StreamInputs& inputs, Sender<ReadyMessage>& ready,
                   const std::shared_ptr<OutputFault>& fault, const WorkerOptions& options) {
    auto device = find_output_device(request.device_name);
    if (!device)
        return std::unexpected(device.error());
    const auto config = read_default_output_config(*device, request.preferred_sample_rate);
    if (!config)
        return std::unexpected(config.error());
    const std::uint32_t frames = fixed_buffer_frames(request.buffer_frames, config->buffer_size);
    // A channel count of 0 is reported as 1, so the renderer and the callback state never see a
    // stream without channels.
    StreamInfo info{device->name, config->sample_rate, frames,
                    std::max<std::uint16_t>(config->channels, 1)};
    StartupHandshake handshake(ready);
    auto renderer = inputs.build_render_state(handshake, info);
    if (!renderer)
        return std::unexpected(renderer.error());
    auto [watch, target] = new_playback_clock_watch(request.watch_clock, info, options.clock);
    // Both scratch buffers get their full length of `frames` samples here, before any callback
    // runs.
    auto cell = std::make_shared<CallbackCell>();
    cell->state = std::make_unique<CallbackState>(
        CallbackState{std::move(*renderer), std::move(watch), std::vector<float>(frames, 0.0f),
                      std::vector<float>(frames, 0.0f), info.channels, frames});
    auto stream =
        build_output_stream(*device, config->sample_rate, config->channels, config->format, frames,
                            make_data_callback(cell, info.sample_rate), make_error_callback(fault));
    // Some devices refuse a fixed size, so try once more with the device's own. The new callback
    // shares the same cell and finds the state there, as the stream that failed was never started.
    // If this fails too, the error carries both reasons.
    if (!stream) {
        auto fallback = build_output_stream(
            *device, config->sample_rate, config->channels, config->format, std::nullopt,
            make_data_callback(cell, info.sample_rate), make_error_callback(fault));
        if (!fallback)
            return std::unexpected(stream_error(fmt::format(
                "output stream failed with fixed buffer ({}); default buffer also "
                "failed: {}",
                stream_error(stream.error()).message(), stream_error(fallback.error()).message())));
        stream = std::move(fallback);
    }
    // A stream that does not start is reported by the error callback once the device is dead.
    (void)(*stream)->play();
    return OpenedStream{std::move(info), std::move(*stream), std::move(target)};
}

void run_output_worker(OutputRequest request, std::unique_ptr<StreamInputs> inputs,
                       Sender<ReadyMessage> ready, Receiver<StopCommand> commands,
                       std::shared_ptr<OutputFault> fault, WorkerOptions options) {
    silence_alsa_errors_on_this_thread();
    auto opened = open_output_stream(request, *inputs, ready, fault, options);
    // The inputs were needed only to build the renderer, so they are released before the spawner
    // hears of success or failure.
    inputs.reset();
    if (!opened) {
        ready.send({ReadyMessage::Failed{std::move(opened.error())}});
        return;
    }
    // The send fails once the spawner has closed its receiver after a timeout. Returning then
    // destroys `opened`, and the stream with it.
    if (!ready.send({ReadyMessage::Ready{opened->info}}))
        return; // the spawner gave up: the stream closes here
    ready.close();
    std::shared_ptr<RealtimeScheduler> scheduler = options.scheduler;
    if (!scheduler)
        scheduler = std::make_shared<RealtimeKitClient>();
    // The target is moved out but the stream stays in `opened`, so it keeps playing during the
    // loop and closes after it.
    output_worker_loop(commands, std::move(opened->target), *fault, *scheduler);
}

} // namespace

// Gives no text for 0 and 4: waiting for the first clock report is not a fault.
std::optional<std::string> describe_output_fault(const OutputFault& fault) {
    switch (fault.state.load(std::memory_order_acquire)) {
    case 1:
        return "audio output device is no longer available";
    case 2:
        return "audio output backend reported a stream error";
    case 3:
        return "audio output device is consuming samples without a playback clock";
    default:
        return std::nullopt;
    }
}

// Picks the frames per buffer: a default or bounded request, then fitted to the device's range. A
// request of 8 becomes 16; a request of 0 against a range of 1024 to 4096 becomes 512 and then
// 1024.
std::uint32_t fixed_buffer_frames(std::uint32_t requested,
                                  std::optional<BufferSizeRange> range) noexcept {
    std::uint32_t frames = requested == 0
                               ? default_request_frames
                               : std::clamp(requested, min_request_frames, max_request_frames);
    if (range) {
        // The ends are sorted first because std::clamp needs low <= high. A range whose larger end
        // is 0 tells nothing and is ignored; otherwise the low end is raised to at least 1, so the
        // result is never 0.
        const std::uint32_t hi = std::max(range->min, range->max);
        const std::uint32_t lo = std::min(range->min, range->max);
        if (hi != 0)
            frames = std::clamp(frames, std::max<std::uint32_t>(lo, 1), hi);
    }
    return frames;
}

// Waits for the worker's answer, with a deadline that stands still while the worker has suspended
// it. With a 10 s deadline, 4 s of work, a suspension of any length and a resume, 6 s are left.
HandshakeOutcome wait_for_stream_ready(Receiver<ReadyMessage>& ready,
                                       std::chrono::nanoseconds deadline) {
    using clock = std::chrono::steady_clock;
    std::chrono::nanoseconds remaining = deadline;
    bool suspended = false;
    for (;;) {
        Received<ReadyMessage> got;
        if (suspended) {
            // While suspended there is no time limit: only a message or a closed channel ends this
            // wait.
            got = ready.recv();
        } else {
            const auto before = clock::now();
            got = ready.recv_for(remaining);
            const auto spent = clock::now() - before;
            // Charges just the time spent in this receive, stopping at zero so the remainder never
            // goes negative.
            remaining = spent >= remaining ? std::chrono::nanoseconds::zero() : remaining - spent;
        }
        if (got.status == RecvStatus::TimedOut)
            return {HandshakeOutcome::TimedOut{}};
        if (got.status == RecvStatus::Closed)
            return {HandshakeOutcome::Closed{}};
        auto& kind = got.value->kind;
        if (auto* r = std::get_if<ReadyMessage::Ready>(&kind))
            return {std::move(*r)};
        if (auto* f = std::get_if<ReadyMessage::Failed>(&kind))
            return {std::move(*f)};
        // A message that is neither an answer nor a suspension lets the deadline run on.
        suspended = std::holds_alternative<ReadyMessage::Suspend>(kind);
    }
}

// Keeps the worker alive until it is told to stop. With a target it first polls for the clock
// report, acts on that one report, and then simply waits.
void output_worker_loop(Receiver<StopCommand>& commands, std::optional<PromotionTarget> target,
                        OutputFault& fault, RealtimeScheduler& scheduler) {
    if (!target) {
        commands.recv();
        return;
    }
    for (;;) {
        // A stop command and a closed channel both end the loop, so an owner that just drops its
        // sender also stops the worker.
        if (commands.recv_for(report_poll).status != RecvStatus::TimedOut)
            return;
        std::optional<ClockReport> report;
        {
            std::lock_guard lock(target->report->mutex);
            // Takes the report and leaves the slot empty, holding the lock only for the swap.
            report = std::exchange(target->report->report, std::nullopt);
        }
        if (!report)
            continue;
        if (std::holds_alternative<ClockReport::NoPlaybackClock>(report->kind)) {
            fault.state.store(3, std::memory_order_release);
            return;
        }
        std::uint8_t awaiting = 4;
        // Clears the fault only if it is still 4. A plain store of 0 would wipe out a 1 or 2 that
        // the error callback wrote in the meantime.
        fault.state.compare_exchange_strong(awaiting, 0, std::memory_order_acq_rel);
        const auto* ready = std::get_if<ClockReport::ThreadReady>(&report->kind);
        if (ready != nullptr && target->hardware) {
            const auto handle =
                scheduler.promote(ready->thread, target->buffer_frames,
                                  std::max(target->sample_rate, min_promotion_rate));
            if (handle) {
                // The promotion is held until the stop and released while the stream is still
                // open, since the caller closes the stream only after this returns.
                commands.recv();
                if (const auto demoted = scheduler.demote(*handle); !demoted)
                    write_diagnostic(fmt::format("could not release realtime audio scheduling: {}",
                                                 demoted.error()));
                return;
            }
            // Playback goes on without realtime scheduling: this is printed, not recorded as a
            // fault.
            write_diagnostic(
                fmt::format("realtime audio scheduling unavailable: {}", handle.error()));
        }
        commands.recv();
        return;
    }
}

std::expected<OutputWorker, AudioOutputError>
spawn_output_worker(OutputRequest request, std::unique_ptr<StreamInputs> inputs,
                    WorkerOptions options) {
    auto [ready_sender, ready_receiver] = make_channel<ReadyMessage>(0);
    auto [command_sender, command_receiver] = make_channel<StopCommand>(unbounded);
    auto fault = std::make_shared<OutputFault>();
    // Written before the thread exists, and starting the thread publishes it, so relaxed order is
    // enough.
    fault->state.store(request.watch_clock ? 4 : 0, std::memory_order_relaxed);
    // Copied now because `options` is moved into the thread below.
    const auto deadline = options.start_deadline;
    OutputWorker worker;
    try {
        worker.thread_ = std::thread(run_output_worker, std::move(request), std::move(inputs),
                                     std::move(ready_sender), std::move(command_receiver), fault,
                                     std::move(options));
    } catch (const std::system_error& e) {
        return std::unexpected(
            stream_error(fmt::format("could not spawn output worker: {}", e.what())));
    }
    // Linux allows thread names of at most 15 characters, which this one fills exactly; a longer
    // name would be refused.
    pthread_setname_np(worker.thread_.native_handle(), "audio-core outp");
    auto outcome = wait_for_stream_ready(ready_receiver, deadline);
    // From here on a send by the worker fails, which is how a worker that finishes too late learns
    // to give up.
    ready_receiver.close();
    if (auto* ready = std::get_if<ReadyMessage::Ready>(&outcome.kind)) {
        worker.commands_ = std::move(command_sender);
        worker.info_ = std::move(ready->info);
        worker.fault_ = std::move(fault);
        return worker;
    }
    // A join here would block on a worker still busy opening, and the deadline would no longer
    // bound the caller. The thread owns or shares all it uses, so it can outlive this call.
    if (std::holds_alternative<HandshakeOutcome::TimedOut>(outcome.kind)) {
        // The worker finds the handshake gone at its next send and closes what it opened.
        worker.thread_.detach();
        return std::unexpected(AudioOutputError{
            AudioOutputError::StartTimedOut{static_cast<std::uint64_t>(deadline.count())}});
    }
    // A worker that failed or dropped its sender returns without a stop command, so this join ends
    // although the command sender was not handed over yet.
    worker.join();
    if (auto* failed = std::get_if<ReadyMessage::Failed>(&outcome.kind))
        return std::unexpected(std::move(failed->error));
    return std::unexpected(stream_error("output worker exited before the stream became ready"));
}

// The command goes out before the join, as the worker would otherwise wait on and the join would
// never end. An absent or already joined thread is skipped.
void OutputWorker::join() noexcept {
    commands_.send(StopCommand{});
    commands_.close();
    if (thread_.joinable())
        thread_.join();
}

OutputWorker& OutputWorker::operator=(OutputWorker&& other) noexcept {
    if (this != &other) {
        // The old thread must be finished first: assigning to a std::thread that is still joinable
        // terminates the process.
        join();
        commands_ = std::move(other.commands_);
        info_ = std::move(other.info_);
        fault_ = std::move(other.fault_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

// Blocks until the worker thread has returned, and so until its stream is closed.
OutputWorker::~OutputWorker() {
    join();
}

} // namespace device
