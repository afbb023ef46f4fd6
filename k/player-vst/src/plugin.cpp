/*
 * Presents one plug-in instance to the host through the VST3 interfaces and forwards the work to
 * its core. The calls depend on each other: setupProcessing opens the engine stream, setActive
 * needs that setup, and setProcessing needs the active state. Stopping runs through stop_sequence,
 * which closes the editor hub as well on terminate and destruction. The controller lock protects
 * the document and session, the engine lock protects the stream, and the volume and reset flag are
 * shared handles used without either.
 */
#include "player_vst/plugin.hpp"
#include "vst3_host/com/ptr.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "player_kit/surface.hpp"
#include "player_shell/plugin.hpp"
#include "player_vst/view.hpp"
#include "vst3_host/com/text.hpp"

namespace player_vst {

namespace {

// Gives the table a function of exactly the pointer type it declares and passes the call on
// unchanged.
std::optional<player::StreamConsumer> open_stream_op(player_shell::PlayerController& c,
                                                     std::uint32_t rate) {
    return player_shell::open_plugin_stream(c, rate);
}

// The entries are matched to the members of PluginOperations by position, so both must keep the
// same order. The table has static storage, and the pointers to it in each SharedController stay
// valid.
constexpr PluginOperations operations_table{
    &open_stream_op,
    &player_shell::encode_plugin_state,
    &player_shell::load_plugin_state,
    &player_shell::apply_editor_context,
    &player_shell::run_editor_interface,
};

// Exceptions must not cross the VST3 binary interface into the host, so any failure in the body
// becomes kResultFalse.
template <class F> vst3::tresult guarded(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return vst3::kResultFalse;
    }
}

// The host need only fill in the parts of the process context that are asked for here: the musical
// position, the tempo and the transport state. Rendering code that starts to read another field
// needs its flag added.
constexpr vst3::uint32 context_requirements =
    vst3::kNeedProjectTimeMusic | vst3::kNeedTempo | vst3::kNeedTransportState;

/// Hosts do hand over null references where the interface takes a pointer in disguise; the
/// volatile read keeps the compiler from assuming it away.
template <class T> bool is_null(T& ref) noexcept {
    T* volatile address = &ref;
    return address == nullptr;
}

// The single place that says which buses exist: one audio and one event output, and no inputs. The
// count, info and activation methods all rely on it.
bool is_output_bus(vst3::MediaType type, vst3::BusDirection dir) {
    return dir == vst3::kOutput && (type == vst3::kAudio || type == vst3::kEvent);
}

class VstPlugin final : public vst3::IComponent,
                        public vst3::IAudioProcessor,
                        public vst3::IEditController,
                        public vst3::IProcessContextRequirements {
public:
    explicit VstPlugin(std::unique_ptr<PluginCore> core) : core_(std::move(core)) {}

    // FUnknown, shared by every interface.
    vst3::tresult queryInterface(const char* asked, void** obj) override {
        if (obj == nullptr)
            return vst3::kInvalidArgument;
        *obj = nullptr;
        if (asked == nullptr)
            return vst3::kInvalidArgument;
        // Each interface is a separate base with its own table of methods, so the pointer must be
        // cast to the right base before it becomes a void pointer. FUnknown and IPluginBase are
        // reachable through several bases; going through IComponent gives the same address each
        // time, which COM identity requires.
        void* found = nullptr;
        if (vst3::uid_equals(asked, vst3::FUnknown::iid) ||
            vst3::uid_equals(asked, vst3::IPluginBase::iid) ||
            vst3::uid_equals(asked, vst3::IComponent::iid))
            found = static_cast<vst3::IComponent*>(this);
        else if (vst3::uid_equals(asked, vst3::IAudioProcessor::iid))
            found = static_cast<vst3::IAudioProcessor*>(this);
        else if (vst3::uid_equals(asked, vst3::IEditController::iid))
            found = static_cast<vst3::IEditController*>(this);
        else if (vst3::uid_equals(asked, vst3::IProcessContextRequirements::iid))
            found = static_cast<vst3::IProcessContextRequirements*>(this);
        if (found == nullptr)
            return vst3::kNoInterface;
        // The caller owns this reference and must release it; a refused query returned earlier
        // without taking one.
        addRef();
        *obj = found;
        return vst3::kResultOk;
    }
    vst3::uint32 addRef() override { return refs_.add(); }
    vst3::uint32 release() override {
        return vst3_host::release_counted(refs_, [this] { delete this; });
    }

    // IPluginBase, for the component and the controller alike.
    vst3::tresult initialize(vst3::FUnknown*) override {
        // terminate shuts the hub, so a host that initializes the same object again needs it open
        // before it can create an editor.
        core_->hub->reopen();
        return vst3::kResultOk;
    }
    vst3::tresult terminate() override {
        return guarded([&] {
            // Closing the hub here ends the editor's thread while the core and the controller it
            // uses still exist.
            stop_sequence(*core_, true);
            return vst3::kResultOk;
        });
    }

    // IComponent.
    vst3::tresult getControllerClassId(char* class_id) override {
        if (class_id == nullptr)
            return vst3::kInvalidArgument;
        std::memset(class_id, 0, 16);
        return vst3::kResultFalse; // this object is its own edit controller
    }
    vst3::tresult setIoMode(vst3::IoMode) override { return vst3::kResultOk; }
    vst3::int32 getBusCount(vst3::MediaType type, vst3::BusDirection dir) override {
        return is_output_bus(type, dir) ? 1 : 0;
    }
    vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                             vst3::BusInfo& bus) override {
        if (index != 0 || !is_output_bus(type, dir) || is_null(bus))
            return vst3::kInvalidArgument;
        bus.media_type = type;
        bus.direction = vst3::kOutput;
        // An audio bus counts speaker channels and an event bus counts MIDI channels, hence 2 and
        // 16.
        bus.channel_count = type == vst3::kAudio ? 2 : 16;
        vst3_host::write_string128(type == vst3::kAudio ? "Stereo" : "MIDI", bus.name);
        bus.bus_type = vst3::kMain;
        bus.flags = vst3::kDefaultActive;
        return vst3::kResultOk;
    }
    vst3::tresult getRoutingInfo(vst3::RoutingInfo&, vst3::RoutingInfo&) override {
        return vst3::kNotImplemented;
    }
    vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                              vst3::TBool state) override {
        // Activation is only recorded in the core, for the bus that matches the type; the stream
        // and the editor are not touched.
        if (index != 0 || !is_output_bus(type, dir))
            return vst3::kInvalidArgument;
        (type == vst3::kAudio ? core_->audio_bus_active : core_->event_bus_active) = state != 0;
        return vst3::kResultOk;
    }
    vst3::tresult setActive(vst3::TBool state) override {
        if (state != 0) {
            // max_block stays 0 until a setup has succeeded, so activation is refused while there
            // is no stream to render.
            if (core_->max_block == 0)
                return vst3::kResultFalse;
            core_->active = true;
            return vst3::kResultOk;
        }
        // The hub stays open, so the editor outlives deactivation. The stream and max_block are
        // kept too, and the host may activate again without a new setup.
        stop_sequence(*core_, false);
        return vst3::kResultOk;
    }
    vst3::tresult setState(vst3::IBStream* state) override {
        return set_plugin_state(*core_, state);
    }
    vst3::tresult getState(vst3::IBStream* state) override {
        return get_plugin_state(*core_, state);
    }

    // IAudioProcessor.
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement*, vst3::int32 num_ins,
                                     vst3::SpeakerArrangement* outputs,
                                     vst3::int32 num_outs) override {
        // Only no inputs and one stereo output are accepted; the output array is read after its
        // count is known to be 1.
        if (outputs == nullptr || num_ins != 0 || num_outs != 1)
            return vst3::kResultFalse;
        return outputs[0] == vst3::kStereo ? vst3::kResultOk : vst3::kResultFalse;
    }
    vst3::tresult getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                    vst3::SpeakerArrangement& arr) override {
        if (dir != vst3::kOutput || index != 0 || is_null(arr))
            return vst3::kInvalidArgument;
        arr = vst3::kStereo;
        return vst3::kResultOk;
    }
    vst3::tresult canProcessSampleSize(vst3::int32 size) override {
        // Double precision is turned down here, and setup_processing refuses it again should a
        // host ask anyway.
        return size == vst3::kSample32 ? vst3::kResultTrue : vst3::kResultFalse;
    }
    /// The whole delay of the instrument the stream plays now, at its rate: its rack's (the
    /// modules and the peak guard) and its synthesizer's own, so that the host can place the
    /// part on time.
    vst3::uint32 getLatencySamples() override {
        // The return value is a sample count and not a result code, so a failure becomes 0 here
        // instead of going through the guard.
        try {
            return core_->hub->latency_for_host();
        } catch (...) {
            return 0;
        }
    }
    vst3::tresult setupProcessing(vst3::ProcessSetup& setup) override {
        return guarded([&] { return setup_processing(&setup); });
    }
    vst3::tresult setProcessing(vst3::TBool state) override {
        if (state != 0) {
            // Processing can start only between activation and deactivation, since stop_sequence
            // clears both flags together.
            if (!core_->active)
                return vst3::kResultFalse;
            core_->processing = true;
            return vst3::kResultOk;
        }
        // The steps of stop_sequence without clearing the active flag, because a host may pause
        // and resume processing while the plug-in stays active. The reset makes the next render
        // end notes still held, and the editor reads the playing state as off.
        core_->processing = false;
        core_->shared.reset_request->store(true);
        core_->shared.output_level->set_playing(false);
        return vst3::kResultOk;
    }
    vst3::tresult process(vst3::ProcessData& data) override {
        return plugin_process(*core_, &data);
    }
    // Two seconds of sound after the last note, for example 96000 samples at 48000 Hz; it is 0
    // until a setup has stored the rate.
    vst3::uint32 getTailSamples() override { return 2 * core_->sample_rate; }

    // IEditController.
    vst3::tresult setComponentState(vst3::IBStream* state) override {
        // Component and controller are one object, so a host that hands the component's state to
        // the controller as well loads it twice into the same document.
        return set_plugin_state(*core_, state);
    }
    vst3::int32 getParameterCount() override { return 1; }
    vst3::tresult getParameterInfo(vst3::int32 index, vst3::ParameterInfo& info) override {
        if (index != 0 || is_null(info))
            return vst3::kInvalidArgument;
        info.id = 0;
        vst3_host::write_string128("Volume", info.title);
        vst3_host::write_string128("Vol", info.short_title);
        vst3_host::write_string128("%", info.units);
        // Zero steps mean a continuous parameter. The default of 0.85 corresponds to 85 in the
        // percent scale of normalizedParamToPlain.
        info.step_count = 0;
        info.default_normalized_value = 0.85;
        info.unit_id = 0;
        info.flags = vst3::kCanAutomate;
        return vst3::kResultOk;
    }
    vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue value,
                                        vst3::String128 string) override {
        return guarded([&] {
            // Infinite and NaN values are refused before formatting, as setParamNormalized refuses
            // them before storing.
            if (id != 0 || !std::isfinite(value) || string == nullptr)
                return vst3::kInvalidArgument;
            vst3_host::write_string128(format_volume(value), string);
            return vst3::kResultOk;
        });
    }
    vst3::tresult getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                        vst3::ParamValue& value) override {
        return guarded([&] {
            if (id != 0 || string == nullptr || is_null(value))
                return vst3::kInvalidArgument;
            const auto parsed = parse_volume(string);
            // A text that cannot be read leaves the host's value untouched.
            if (!parsed)
                return vst3::kResultFalse;
            value = *parsed;
            return vst3::kResultOk;
        });
    }
    vst3::ParamValue normalizedParamToPlain(vst3::ParamID, vst3::ParamValue v) override {
        // The identifier is ignored, as there is just one parameter. 0.85 becomes 85, and 1.2 is
        // limited to 1 first and becomes 100.
        return std::clamp(v, 0.0, 1.0) * 100.0;
    }
    vst3::ParamValue plainParamToNormalized(vst3::ParamID, vst3::ParamValue p) override {
        // Limited after the division, so 250 becomes 2.5 and then 1.
        return std::clamp(p / 100.0, 0.0, 1.0);
    }
    vst3::ParamValue getParamNormalized(vst3::ParamID id) override {
        if (id != 0)
            return 0.0;
        // This is the value being aimed at, not the gain of the moment, which the stream ramps
        // toward it. The target is a float, so 0.85 reads back as about 0.85000002.
        return static_cast<double>(core_->shared.output_level->target());
    }
    vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue v) override {
        if (id != 0 || !std::isfinite(v))
            return vst3::kInvalidArgument;
        // Sets only the shared target and takes no controller lock, so automation never waits for
        // an editor frame that holds it.
        core_->shared.output_level->set_target(static_cast<float>(std::clamp(v, 0.0, 1.0)));
        return vst3::kResultOk;
    }
    vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) override {
        // The hub takes its own reference to the handler, and a null handler simply drops the one
        // held before.
        return guarded([&] { return core_->hub->store_component_handler(handler); });
    }
    vst3::IPlugView* createView(vst3::FIDString name) override {
        return create_editor_view(core_->shared, core_->hub, name);
    }

    // IProcessContextRequirements.
    vst3::uint32 getProcessContextRequirements() override { return context_requirements; }

private:
    // Covers a host that releases the object without terminate. After a terminate the repeat finds
    // no views or handler left to let go.
    ~VstPlugin() { stop_sequence(*core_, true); }

    vst3::tresult setup_processing(vst3::ProcessSetup* setup) {
        // The stream may not be replaced while the plug-in is active. Blocks of 1 to 0x100000
        // samples, that is 1048576, are accepted.
        if (setup == nullptr || core_->active || setup->symbolic_sample_size != vst3::kSample32 ||
            setup->max_samples_per_block < 1 || setup->max_samples_per_block > 0x100000)
            return vst3::kInvalidArgument;
        // Opening takes the controller lock and may be slow, so it is finished before the engine
        // lock is taken; the two are never held together here.
        auto stream = prepare_plugin_stream(*core_, setup->sample_rate);
        if (!stream)
            return vst3::kResultFalse;
        // Copied now because the stream is moved into the core below, while the hub still needs
        // its latency counter.
        const std::shared_ptr<player::StreamStatus> status = stream->stream.status;
        std::optional<PluginStream> previous;
        {
            std::lock_guard lock(core_->engine.mutex);
            // Refusing here leaves the core's rate, stream and block size as they were, and the
            // newly opened stream is freed on return.
            if (core_->engine.poisoned.load())
                return vst3::kResultFalse;
            core_->sample_rate = stream->sample_rate;
            // The old stream goes into a variable declared outside the locked block, so freeing it
            // does not lengthen the time the engine lock is held.
            previous = std::exchange(core_->engine.stream, std::move(*stream));
            core_->max_block = static_cast<std::uint32_t>(setup->max_samples_per_block);
        }
        // The pointer shares ownership of the whole status but points at its latency counter, so
        // the counter lives for as long as the hub refers to it, even after the stream is
        // replaced.
        if (status)
            core_->hub->set_latency_source(
                std::shared_ptr<const std::atomic<std::uint32_t>>(status, &status->latency));
        return vst3::kResultOk; // the old stream is freed here, outside the lock
    }

    vst3_host::RefCount refs_;
    std::unique_ptr<PluginCore> core_;
};

} // namespace

const PluginOperations& controller_operations() noexcept {
    return operations_table;
}

std::optional<SharedController> create_shared_controller(const TakeStepsSource& steps) noexcept {
    try {
        player_kit::AppInfo app = player_kit::ostinel_app_info();
        // An empty source is allowed and gives default steps; calling it without the test would
        // throw.
        auto made = player_shell::new_player_controller(app, true, engine::ListenerHandle{},
                                                        steps ? steps() : player::TakeSteps{});
        if (!made)
            return std::nullopt;
        SharedController shared;
        // These handles are copied out before the controller is moved into the holder below, so
        // the audio side and the editor's indicators can use them without its lock.
        shared.output_level = made->output_level;
        shared.follow_host = made->follow_host;
        shared.reset_request = std::make_shared<std::atomic<bool>>(false);
        shared.operations = &operations_table;
        // A mutex cannot be moved, so the holder is built in place on the heap and only the
        // controller is moved into it.
        shared.holder =
            std::shared_ptr<ControllerHolder>(new ControllerHolder{{}, false, std::move(*made)});
        return shared;
    } catch (...) {
        return std::nullopt;
    }
}

// The core starts inactive with both buses on and no stream; it becomes usable for rendering
// through setup_processing.
std::unique_ptr<PluginCore> create_plugin_core(SharedController shared) {
    auto core = std::make_unique<PluginCore>();
    core->shared = std::move(shared);
    core->hub = std::make_shared<EditorHub>();
    return core;
}

// The caller must not hold the controller lock when the hub is to close: closing waits for the
// editor's thread, which may itself be waiting for that lock to run a frame.
void stop_sequence(PluginCore& core, bool shut_hub) noexcept {
    core.active = false;
    core.processing = false;
    core.shared.reset_request->store(true);
    core.shared.output_level->set_playing(false);
    if (shut_hub)
        core.hub->shut_down();
}

std::optional<PluginStream> prepare_plugin_stream(PluginCore& core, double sample_rate) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!(sample_rate >= 16000.0 && sample_rate <= 192000.0))
        return std::nullopt;
    // The stream runs at a whole rate: 44100.4 becomes 44100. Since the limits are whole numbers,
    // rounding cannot leave the range.
    const auto rate = static_cast<std::uint32_t>(std::round(sample_rate));
    std::optional<player::StreamConsumer> opened;
    {
        ControllerHolder& holder = *core.shared.holder;
        std::lock_guard lock(holder.mutex);
        if (holder.poisoned)
            return std::nullopt;
        try {
            opened = core.shared.operations->open_plugin_stream(holder.controller, rate);
        } catch (...) {
            // The controller may be half-changed, so later users are kept out before the exception
            // travels on. Unlike the editor's helper this one rethrows, and setupProcessing turns
            // it into a failed result.
            holder.poisoned = true;
            throw;
        }
    }
    if (!opened)
        return std::nullopt;
    // The gain starts at the present target, so a new stream does not fade in from silence. The
    // other handles are shared with the controller side, and changes of volume or a reset request
    // reach the stream through them.
    return PluginStream{
        .stream = std::move(*opened),
        .output_level = core.shared.output_level,
        .follow_host = core.shared.follow_host,
        .reset_request = core.shared.reset_request,
        .sample_rate = rate,
        .current_gain = core.shared.output_level->target(),
        .given_up_revision = 0,
    };
}

vst3::FUnknown* make_vst_plugin(std::unique_ptr<PluginCore> core) {
    // The cast through IComponent is needed because FUnknown is a base several times over, and it
    // yields the same pointer that queryInterface returns for FUnknown.
    return static_cast<vst3::IComponent*>(new VstPlugin(std::move(core)));
}

} // namespace player_vst
