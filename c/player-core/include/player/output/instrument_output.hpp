#pragma once
// The instrument output: one device output for one part, rendered by the stream render on the
// device's callback thread. It is started on a thread of its own, so the interface keeps
// drawing through the start handshake; the interface learns the outcome and later faults by
// polling once per frame.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "device/channel.hpp"
#include "device/meter.hpp"
#include "device/worker.hpp"
#include "engine/api.hpp"
#include "player/model/role.hpp"
#include "player/session/worker/controller.hpp"
#include "player/stream/insert.hpp"
#include "player/stream/render.hpp"

namespace player {

/// The render inputs of one stream; builds the render state on the output worker's thread.
class StreamRenderInputs final : public device::StreamInputs {
public:
    StreamRenderInputs(device::Sender<AudioRuntime> runtime_sender,
                       handover::MailboxConsumer<InsertSlot> insert_consumer,
                       std::shared_ptr<OutputLevel> level, device::MeterNotifier meter,
                       PartRole role);

    /// Sends `Suspend`, makes the stream's channels, hands their control half to the runtime
    /// channel, assembles the render state and sends `Resume`.
    std::expected<std::unique_ptr<device::BlockRenderer>, device::AudioOutputError>
    build_render_state(device::StartupHandshake& handshake,
                       const device::StreamInfo& info) override;

private:
    device::Sender<AudioRuntime> runtime_sender_;
    handover::MailboxConsumer<InsertSlot> insert_consumer_;
    std::shared_ptr<OutputLevel> level_;
    device::MeterNotifier meter_;
    PartRole role_;
};

/// Wakes the interface so that it runs a frame (the listener handle's notification).
using ListenerNotify = std::shared_ptr<const std::function<void()>>;
/// Hands a started stream's control half to the performance session.
using RuntimeInstaller = std::function<void(AudioRuntime)>;

struct StartedOutput {
    device::OutputWorker worker;
    AudioRuntime runtime;
};
/// A display text, or the started output.
using StartupResult = std::variant<std::string, StartedOutput>;

/// The control-side handle, owned by the interface thread. Dropping it shuts the output down.
class InstrumentOutput {
public:
    InstrumentOutput(InstrumentOutput&&) noexcept = default;
    InstrumentOutput& operator=(InstrumentOutput&&) noexcept = default;
    ~InstrumentOutput();

    /// Where a hosted insert processor is handed to the audio thread.
    [[nodiscard]] handover::MailboxProducer<InsertSlot>& insert_producer() noexcept {
        return insert_producer_;
    }

    friend std::expected<InstrumentOutput, std::string>
    start_instrument_output(PartRole role, std::shared_ptr<OutputLevel> level,
                            ListenerNotify listener, device::WorkerOptions options);
    friend std::optional<std::string> poll_output_health(InstrumentOutput& output,
                                                         const RuntimeInstaller& install);

private:
    InstrumentOutput(device::Receiver<StartupResult> startup,
                     handover::MailboxProducer<InsertSlot> insert_producer);

    device::Receiver<StartupResult> startup_;
    std::optional<device::OutputWorker> worker_;
    handover::MailboxProducer<InsertSlot> insert_producer_;
};

/// Returns at once; the default device is opened in the background on "instrument-output".
/// The text of the system error when that thread cannot be created.
std::expected<InstrumentOutput, std::string>
start_instrument_output(PartRole role, std::shared_ptr<OutputLevel> level, ListenerNotify listener,
                        device::WorkerOptions options = {});

/// Once per interface frame: none while starting or running; a text once the output failed,
/// after which the handle should be dropped. Never blocks.
std::optional<std::string> poll_output_health(InstrumentOutput& output,
                                              const RuntimeInstaller& install);

/// The application's form: the interface is woken through its listener handle.
std::expected<InstrumentOutput, std::string>
start_instrument_output(PartRole role, std::shared_ptr<OutputLevel> level,
                        const engine::ListenerHandle& listener, device::WorkerOptions options = {});

/// The application's form: a started stream's runtime goes to the performance session, which
/// prepares its instruments for the stream's rate and role.
std::optional<std::string> poll_output_health(InstrumentOutput& output,
                                              PerformanceSession& session);

} // namespace player
