/*
 * Starts an instrument's audio output without blocking the caller and hands the result over
 * through polling. start_instrument_output launches a detached thread that opens the output
 * worker; while the stream is being set up, build_render_state creates the linked runtime and
 * render state and sends the runtime back to that thread. Worker and runtime then travel together
 * through a one-slot startup channel, and the listener is told to look. poll_output_health picks
 * them up, installs the runtime, keeps the worker and from then on reports its faults, so it has
 * to be called repeatedly.
 */
#include "player/output/instrument_output.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace player {
namespace {

constexpr std::uint32_t output_buffer_frames = 256;
constexpr unsigned insert_lease_slots = 4;

/// The stream render as the device fill sees it.
class StreamRenderer final : public device::BlockRenderer {
public:
    explicit StreamRenderer(RenderState state) : state_(std::move(state)) {}
    void render_block(std::span<float> left, std::span<float> right) noexcept override {
        // The state is passed by reference, so what one block changes in it carries over to the
        // next. The override is noexcept: an exception escaping from the render would end the
        // program.
        render_output_block(state_, left, right);
    }

private:
    RenderState state_;
};

void run_instrument_output(device::Sender<StartupResult> startup,
                           handover::MailboxConsumer<InsertSlot> insert_consumer,
                           std::shared_ptr<OutputLevel> level, ListenerNotify listener,
                           PartRole role, device::WorkerOptions options) {
    // Carries the runtime from build_render_state back to this thread, while the worker itself is
    // returned by spawn_output_worker. StartedOutput joins the two.
    auto [runtime_sender, runtime_receiver] = device::make_channel<AudioRuntime>(1);
    // The lambda lets each failure return early as text and still reach the single send below, so
    // the polling side gets an answer either way.
    StartupResult result = [&]() -> StartupResult {
        auto meter = device::spawn_meter_notifier(
            std::make_shared<const std::function<void()>>([listener] { (*listener)(); }));
        if (!meter)
            return meter.error(); // the insert consumer is released, closing the mailbox
        auto inputs = std::make_unique<StreamRenderInputs>(
            std::move(runtime_sender), std::move(insert_consumer), std::move(level),
            std::move(*meter), role);
        auto worker =
            device::spawn_output_worker({std::nullopt, std::nullopt, output_buffer_frames, true},
                                        std::move(inputs), std::move(options));
        if (!worker)
            return worker.error().message();
        // Waits for the runtime even though the worker has already been returned; a worker without
        // its runtime is not passed on as a success.
        auto runtime = runtime_receiver.recv();
        if (runtime.status != device::RecvStatus::Value)
            return std::string("receiving on a closed channel"); // the worker is dropped here
        return StartedOutput{std::move(*worker), std::move(*runtime.value)};
    }();
    // A handle dropped meanwhile makes the send fail, which drops the result and with it the
    // output worker.
    if (startup.send(std::move(result)))
        (*listener)();
}

} // namespace

StreamRenderInputs::StreamRenderInputs(device::Sender<AudioRuntime> runtime_sender,
                                       handover::MailboxConsumer<InsertSlot> insert_consumer,
                                       std::shared_ptr<OutputLevel> level,
                                       device::MeterNotifier meter, PartRole role)
    : runtime_sender_(std::move(runtime_sender)), insert_consumer_(std::move(insert_consumer)),
      level_(std::move(level)), meter_(std::move(meter)), role_(role) {}

std::expected<std::unique_ptr<device::BlockRenderer>, device::AudioOutputError>
StreamRenderInputs::build_render_state(device::StartupHandshake& handshake,
                                       const device::StreamInfo& info) {
    // Suspend and resume bracket the building of the channels and the renderer, and both must
    // succeed. If resume fails, the finished renderer is destroyed on return, along with the
    // insert consumer it has taken over.
    if (!handshake.suspend())
        return std::unexpected(device::stream_error(device::startup_not_awaited));
    auto [runtime, consumer] = new_stream_channels(role_, info.sample_rate);
    // Set before the send, because the runtime is moved away by it. Drums is the role that
    // check_performance_payload also bars from having an insert.
    runtime.insert_capable = role_ != PartRole::Drums;
    // Nobody left to receive it: the stream renders silence, since nothing can be published.
    (void)runtime_sender_.send(std::move(runtime));
    runtime_sender_.close();
    const float gain = level_->target();
    // The insert consumer is moved out and the runtime sender is already closed, so one
    // StreamRenderInputs can build one render state. Level and meter are copied and stay shared.
    auto renderer = std::make_unique<StreamRenderer>(
        RenderState{std::move(consumer),
                    std::move(insert_consumer_),
                    std::make_unique<InsertBlockContext>(),
                    level_,
                    std::make_shared<const std::function<void()>>([meter = meter_] { meter(); }),
                    {},
                    0,
                    info.sample_rate,
                    gain});
    if (!handshake.resume())
        return std::unexpected(device::stream_error(device::startup_not_awaited));
    return renderer;
}

InstrumentOutput::InstrumentOutput(device::Receiver<StartupResult> startup,
                                   handover::MailboxProducer<InsertSlot> insert_producer)
    : startup_(std::move(startup)), insert_producer_(std::move(insert_producer)) {}

InstrumentOutput::~InstrumentOutput() {
    // In this order: a result still in flight is dropped by its own thread; the worker stops
    // and closes the stream, releasing the render state and with it the insert consumer.
    startup_.close();
    worker_.reset();
}

std::expected<InstrumentOutput, std::string>
start_instrument_output(PartRole role, std::shared_ptr<OutputLevel> level, ListenerNotify listener,
                        device::WorkerOptions options) {
    auto [startup_sender, startup_receiver] = device::make_channel<StartupResult>(1);
    auto [insert_producer, insert_consumer] =
        handover::new_owned_mailbox<InsertSlot>(insert_lease_slots);
    try {
        std::thread thread(run_instrument_output, std::move(startup_sender),
                           std::move(insert_consumer), std::move(level), std::move(listener), role,
                           std::move(options));
        // Linux limits a thread name to 16 bytes including the terminator; this one has 15
        // characters and just fits. A longer name would be refused and the thread would keep its
        // old one.
        pthread_setname_np(thread.native_handle(), "instrument-outp");
        // Nobody joins this thread, and destroying a std::thread that is still joinable would
        // terminate the program. It owns its arguments, so it can outlast this call and the
        // InstrumentOutput.
        thread.detach();
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
    return InstrumentOutput(std::move(startup_receiver), std::move(insert_producer));
}

std::optional<std::string> poll_output_health(InstrumentOutput& output,
                                              const RuntimeInstaller& install) {
    handover::collect_retired_values(output.insert_producer_);
    if (output.startup_.is_open()) {
        auto got = output.startup_.try_recv();
        if (got.status == device::RecvStatus::TimedOut)
            return std::nullopt;
        // Closed once any final answer has arrived, so this branch runs to its end a single time.
        // A startup failure is thus returned by one poll, and later polls return nothing.
        output.startup_.close();
        if (got.status == device::RecvStatus::Closed)
            return "Audio worker unavailable";
        if (auto* text = std::get_if<std::string>(&*got.value))
            return std::move(*text);
        auto& started = std::get<StartedOutput>(*got.value);
        install(std::move(started.runtime));
        output.worker_.reset();
        output.worker_.emplace(std::move(started.worker));
    }
    if (output.worker_) {
        if (auto text = device::describe_output_fault(output.worker_->fault())) {
            // Dropping the worker also makes a fault a one-time report; the caller must act on the
            // text when it gets it.
            output.worker_.reset();
            return text;
        }
    }
    return std::nullopt;
}

std::expected<InstrumentOutput, std::string>
start_instrument_output(PartRole role, std::shared_ptr<OutputLevel> level,
                        const engine::ListenerHandle& listener, device::WorkerOptions options) {
    // The handle is captured by value because the callback is used from the startup thread and the
    // meter after this call has returned.
    return start_instrument_output(role, std::move(level),
                                   std::make_shared<const std::function<void()>>(
                                       [listener] { engine::notify_listener(listener); }),
                                   std::move(options));
}

std::optional<std::string> poll_output_health(InstrumentOutput& output,
                                              PerformanceSession& session) {
    // Capturing the session by reference is enough here, since the installer is called, if at all,
    // before poll_output_health returns.
    return poll_output_health(output, [&session](AudioRuntime runtime) {
        install_audio_runtime(session, std::move(runtime));
    });
}

} // namespace player
