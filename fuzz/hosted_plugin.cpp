// The plug-in module the hosting fuzz targets load (see hosted_plugin.hpp): a stereo effect
// whose every answer beyond the plain ones comes from the Script the target hands it.

#include <atomic>
#include <cstring>

#include "hosted_plugin.hpp"
#include "vst3/vst3.hpp"

// Steers the module through one exported pointer, unmangled and visible so that the loading
// process can find it by name; while it is null, processing does nothing and no event bus is
// offered. GetPluginFactory hands out a static factory, whose createInstance makes a Plugin. Each
// process call then records what the host passed in, plays the next scripted step back at the
// host, and appends the record to the script's calls. Bus answers read the same script, so it has
// to be set before the host asks for them. Every instance shares it, with no locking.
extern "C" __attribute__((visibility("default"))) hosted_plugin::Script* hosted_plugin_script =
    nullptr;

namespace {

using namespace vst3;

// getClassInfo reports this id and createInstance compares against it, so both must keep using the
// same constant.
constexpr Uid class_id{{0xf0, 0x22, 0x0d, 0x5e, 0x1a, 0xb0, 0x4c, 0x6e, 0x9a, 0x3b, 0x57, 0xc2,
                        0xd4, 0x8e, 0x6f, 0x11}};

hosted_plugin::Script* script() {
    return hosted_plugin_script;
}

template <class T> bool same(const char* id) {
    return uid_equals(id, T::iid);
}

// Copies the queues out, since the host's objects can be relied on only during the process call. A
// null queue is skipped, so the record may hold fewer queues than getParameterCount() gave; a
// point that fails to read is dropped, but its queue is still recorded.
hosted_plugin::Call observe(ProcessData& data) {
    hosted_plugin::Call call;
    call.samples = data.num_samples;
    if (IParameterChanges* changes = data.input_parameter_changes) {
        // Set for any non-null list, even one with zero queues.
        call.input_changes = true;
        for (int32 q = 0; q < changes->getParameterCount(); ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (queue == nullptr)
                continue;
            hosted_plugin::SeenQueue seen{queue->getParameterId(), {}};
            for (int32 p = 0; p < queue->getPointCount(); ++p) {
                hosted_plugin::SeenPoint point;
                if (queue->getPoint(p, &point.offset, &point.value) == kResultOk)
                    seen.points.push_back(point);
            }
            call.queues.push_back(std::move(seen));
        }
    }
    return call;
}

// Component, processor and controller are one object with one reference count, so a reference
// taken through any interface keeps all three alive.
class Plugin final : public IComponent, public IAudioProcessor, public IEditController {
public:
    tresult queryInterface(const char* id, void** obj) override {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        // Each branch casts to the exact base before the pointer becomes void*, because the bases
        // sit at different addresses. IPluginBase is reached through IComponent as the controller
        // side has one too, and a direct cast would be ambiguous.
        if (same<FUnknown>(id) || same<IComponent>(id))
            *obj = static_cast<IComponent*>(this);
        else if (same<IPluginBase>(id))
            *obj = static_cast<IPluginBase*>(static_cast<IComponent*>(this));
        else if (same<IAudioProcessor>(id))
            *obj = static_cast<IAudioProcessor*>(this);
        else if (same<IEditController>(id))
            *obj = static_cast<IEditController*>(this);
        if (*obj == nullptr)
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 addRef() override { return ++refs_; }
    // The count is kept in a local because refs_ no longer exists after the delete.
    uint32 release() override {
        const uint32 now = --refs_;
        if (now == 0) {
            // Gives back the handler reference and clears the script's copy of the pointer before
            // the object goes.
            setComponentHandler(nullptr);
            delete this;
        }
        return now;
    }

    // IPluginBase
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }

    // IComponent
    tresult getControllerClassId(char*) override { return kNotImplemented; }
    tresult setIoMode(IoMode) override { return kNotImplemented; }
    int32 getBusCount(MediaType type, BusDirection dir) override {
        if (type == kAudio)
            return 1;
        // The count is passed on as scripted, even if it differs from the number of event_outputs
        // entries.
        if (type == kEvent && dir == kOutput && script() != nullptr)
            return script()->event_output_count;
        return 0;
    }
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override {
        // Zeroing first also terminates the one-letter name set below.
        std::memset(&bus, 0, sizeof bus);
        bus.direction = dir;
        bus.bus_type = kMain;
        if (type == kAudio && index == 0) {
            bus.media_type = kAudio;
            bus.channel_count = 2;
            bus.flags = kDefaultActive;
            return kResultOk;
        }
        const hosted_plugin::EventOutputBus* event = event_output(type, dir, index);
        if (event == nullptr)
            return kInvalidArgument;
        // A scripted failure is returned with only the direction and bus type filled in.
        if (event->info != kResultOk)
            return event->info;
        bus.media_type = kEvent;
        bus.channel_count = event->channels;
        bus.name[0] = u'E';
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool) override {
        if (type == kAudio)
            return index == 0 ? kResultOk : kInvalidArgument;
        const hosted_plugin::EventOutputBus* event = event_output(type, dir, index);
        return event == nullptr ? kInvalidArgument : event->activate;
    }
    tresult setActive(TBool) override { return kResultOk; }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream*) override { return kResultOk; }

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) override {
        return kResultOk;
    }
    tresult getBusArrangement(BusDirection, int32 index, SpeakerArrangement& arr) override {
        if (index != 0)
            return kInvalidArgument;
        arr = kStereo;
        return kResultOk;
    }
    tresult canProcessSampleSize(int32 size) override {
        return size == kSample32 ? kResultOk : kResultFalse;
    }
    uint32 getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup&) override { return kResultOk; }
    tresult setProcessing(TBool) override { return kResultOk; }
    tresult process(ProcessData& data) override {
        hosted_plugin::Script* s = script();
        if (s == nullptr)
            return kResultOk;
        // Observed before the edits and restart call back into the host, so the record shows the
        // data as it arrived.
        hosted_plugin::Call call = observe(data);
        hosted_plugin::Step step;
        // The step is copied and the index advanced before any callback. Once the steps run out,
        // the default Step is used and the index stays at the end.
        if (s->next_step < s->steps.size())
            step = s->steps[s->next_step++];
        for (const auto& [id, value] : step.edits)
            if (handler_ != nullptr)
                handler_->performEdit(id, value);
        if (step.restart != 0 && handler_ != nullptr)
            handler_->restartComponent(step.restart);
        if (IEventList* out = data.output_events) {
            call.output_events = true;
            // Results are kept in order, refusals included, so added[i] answers events[i].
            for (Event e : step.events)
                call.added.push_back(out->addEvent(&e));
            // Counted after the additions, so the read-back covers what the host really stored.
            const int32 count = out->getEventCount();
            for (int32 i = 0; i < count; ++i) {
                Event e{};
                if (out->getEvent(i, &e) == kResultOk)
                    call.listed.push_back(e);
            }
            // Asks for the index just past the last: with 3 events, 0 to 2 are read above and 3 is
            // tried here. Only the result code is kept.
            Event past{};
            call.past_end = out->getEvent(count, &past);
        }
        // Recorded whatever result the step returns. The audio output buffers are never written.
        s->calls.push_back(std::move(call));
        return step.result;
    }
    uint32 getTailSamples() override { return 0; }

    // IEditController: no parameters of its own; edits come from the script.
    tresult setComponentState(IBStream*) override { return kResultOk; }
    int32 getParameterCount() override { return 0; }
    tresult getParameterInfo(int32, ParameterInfo&) override { return kInvalidArgument; }
    tresult getParamStringByValue(ParamID, ParamValue, String128) override {
        return kNotImplemented;
    }
    tresult getParamValueByString(ParamID, TChar*, ParamValue&) override { return kNotImplemented; }
    ParamValue normalizedParamToPlain(ParamID, ParamValue v) override { return v; }
    ParamValue plainParamToNormalized(ParamID, ParamValue v) override { return v; }
    ParamValue getParamNormalized(ParamID) override { return 0; }
    tresult setParamNormalized(ParamID, ParamValue) override { return kResultOk; }
    // The new handler is referenced before the old one is released, so setting the same handler
    // twice cannot drop its last reference in between.
    tresult setComponentHandler(IComponentHandler* handler) override {
        if (handler != nullptr)
            handler->addRef();
        if (handler_ != nullptr)
            handler_->release();
        handler_ = handler;
        // The script gets a bare pointer without a reference of its own; with several instances,
        // the latest call wins.
        if (script() != nullptr)
            script()->handler = handler;
        return kResultOk;
    }
    IPlugView* createView(FIDString) override { return nullptr; }

private:
    // Private, so that an instance can end only through release().
    ~Plugin() = default;

    static const hosted_plugin::EventOutputBus* event_output(MediaType type, BusDirection dir,
                                                             int32 index) {
        // The index must be within both the announced count and the vector: with a count of 3 and
        // 2 entries, index 2 yields null and getBusInfo answers kInvalidArgument. Negative indexes
        // are rejected before the cast to size_t.
        const hosted_plugin::Script* s = script();
        if (type != kEvent || dir != kOutput || s == nullptr || index < 0 ||
            index >= s->event_output_count ||
            static_cast<std::size_t>(index) >= s->event_outputs.size())
            return nullptr;
        return &s->event_outputs[static_cast<std::size_t>(index)];
    }

    // Starts at one, the reference createInstance passes to its caller without an addRef.
    std::atomic<uint32> refs_{1};
    IComponentHandler* handler_ = nullptr;
};

// Lives as a static object, so release() only counts and never deletes.
class Factory final : public IPluginFactory {
public:
    tresult queryInterface(const char* id, void** obj) override {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        if (!same<FUnknown>(id) && !same<IPluginFactory>(id))
            return kNoInterface;
        *obj = this;
        addRef();
        return kResultOk;
    }
    uint32 addRef() override { return ++refs_; }
    uint32 release() override { return --refs_; }
    tresult getFactoryInfo(PFactoryInfo* info) override {
        std::memset(info, 0, sizeof *info);
        std::strcpy(info->vendor, "Fuzz");
        return kResultOk;
    }
    int32 countClasses() override { return 1; }
    tresult getClassInfo(int32 index, PClassInfo* info) override {
        if (index != 0)
            return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, class_id.bytes, 16);
        info->cardinality = kManyInstances;
        std::strcpy(info->category, kVstAudioEffectClass);
        std::strcpy(info->name, "Hosted");
        return kResultOk;
    }
    // Only IComponent can be asked for here; the other interfaces come from queryInterface on the
    // result. The output is null on either failure.
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
        *obj = nullptr;
        if (!uid_equals(cid, class_id))
            return kResultFalse;
        if (!uid_equals(iid, IComponent::iid))
            return kNoInterface;
        *obj = static_cast<IComponent*>(new Plugin());
        return kResultOk;
    }

private:
    std::atomic<uint32> refs_{0};
};

Factory the_factory;

} // namespace

// Each call adds a reference that the caller is expected to release.
extern "C" __attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() {
    the_factory.addRef();
    return &the_factory;
}
