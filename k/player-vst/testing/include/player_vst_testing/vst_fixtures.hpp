/*
 * Lets tests play the host: they build a plug-in, take it through setup, activation and
 * processing, and pass it streams, event lists, parameter queues and audio blocks. The host-side
 * objects belong to the test and never delete themselves, whatever their reference calls say.
 * Further helpers rewrite a saved state so that a test can restore a changed project.
 */
#pragma once
// A plug-in instance over a real session worker whose take steps make a small bass score by
// hand (one note per beat), and the host-side objects the tests hand to it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "player/model/document/file.hpp"
#include "player/session/worker/controller.hpp"
#include "player_testing/small_score.hpp"
#include "player_vst/factory.hpp"
#include "player_vst/plugin.hpp"

namespace player_vst_testing {

using namespace player;
using namespace player_vst;

using player_testing::small_score;

// The first step builds a score from the profile's role and the take number, so equal inputs ask
// for the same score. The other two return the score they are given, so those operations succeed
// without changing a note.
inline TakeSteps small_steps() {
    return TakeSteps{
        [](const Settings&, const InstrumentProfile& profile,
           std::uint32_t number) -> std::expected<PreparedScore, SessionError> {
            return small_score(profile.role, number);
        },
        [](const PreparedScore& base, std::uint16_t, std::uint16_t,
           const PreparedScore&) -> std::expected<PreparedScore, ScoreError> { return base; },
        [](const PreparedScore& score, float, float) -> std::expected<PreparedScore, ScoreError> {
            return score;
        },
    };
}

inline TakeStepsSource small_steps_source() {
    // Each call builds a new set of steps, so instances share none.
    return [] { return small_steps(); };
}

/// A plug-in object and its five interfaces; the holder stays reachable for the tests.
struct Instance {
    vst3::FUnknown* unknown = nullptr;
    // These four pointers each hold a reference of their own, obtained through `query`.
    vst3::IComponent* component = nullptr;
    vst3::IAudioProcessor* processor = nullptr;
    vst3::IEditController* controller = nullptr;
    vst3::IProcessContextRequirements* requirements = nullptr;
    // Borrowed: the plug-in object owns the core, so this is valid only while `unknown` is held.
    PluginCore* core = nullptr;
    std::shared_ptr<ControllerHolder> holder;

    explicit Instance(const TakeStepsSource& steps = small_steps_source()) {
        auto shared = create_shared_controller(steps);
        EXPECT_TRUE(shared.has_value());
        // Taken before `shared` is moved into the core. Likewise the raw core pointer is read
        // before its owner moves into the plug-in.
        holder = shared->holder;
        auto made = create_plugin_core(std::move(*shared));
        core = made.get();
        unknown = make_vst_plugin(std::move(made));
        component = query<vst3::IComponent>();
        processor = query<vst3::IAudioProcessor>();
        controller = query<vst3::IEditController>();
        requirements = query<vst3::IProcessContextRequirements>();
    }
    ~Instance() {
        // The interface references go first and the creating one last, so the object outlives the
        // loop. Null entries are skipped.
        for (vst3::FUnknown* i :
             {static_cast<vst3::FUnknown*>(component), static_cast<vst3::FUnknown*>(processor),
              static_cast<vst3::FUnknown*>(controller), static_cast<vst3::FUnknown*>(requirements)})
            if (i != nullptr)
                i->release();
        unknown->release();
    }
    // A copy would release the same references a second time.
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Returns an added reference that the caller must release; a failed query is recorded as a
    // test failure without stopping the test.
    template <class I> I* query() {
        void* obj = nullptr;
        EXPECT_EQ(unknown->queryInterface(I::iid.data(), &obj), vst3::kResultOk);
        return static_cast<I*>(obj);
    }

    vst3::tresult setup(double rate = 48000.0, vst3::int32 max_block = 512,
                        vst3::int32 mode = vst3::kRealtime) {
        // Sets the format only; it neither waits for the session nor activates anything, so tests
        // can check those steps separately.
        vst3::ProcessSetup s{mode, vst3::kSample32, max_block, rate};
        return processor->setupProcessing(s);
    }

    /// Waits, through the session's own signal, until the stream's instruments are published.
    void settle() {
        for (int round = 0; round < 100; ++round) {
            // Taken anew in each round, so other users of the controller get a turn between waits.
            // A hundred rounds of at most 100 ms bound the waiting to about ten seconds.
            std::lock_guard lock(holder->mutex);
            auto& c = holder->controller;
            if (c.session.pending())
                (void)wait_for_session_result(c.session, std::chrono::milliseconds(100));
            // Runs even when nothing was pending, so a result that has already arrived is still
            // taken over before returning.
            player_shell::update_controller(c);
            if (!c.session.pending())
                return;
        }
        FAIL() << "the session never finished";
    }

    /// Prepared, active and processing at the rate.
    void start(double rate = 48000.0, vst3::int32 max_block = 1024) {
        // The order matters: the format is set first, the instruments are awaited next, and only
        // then is the component activated and processing switched on. A failed assertion returns
        // from this helper alone, not from the calling test.
        ASSERT_EQ(setup(rate, max_block), vst3::kResultOk);
        settle();
        ASSERT_EQ(component->setActive(1), vst3::kResultOk);
        ASSERT_EQ(processor->setProcessing(1), vst3::kResultOk);
    }
};

/// A byte stream over a vector, with the misbehaviours of hosts on request.
class MemoryStream final : public vst3::IBStream {
public:
    std::vector<std::uint8_t> bytes;
    // Moved by `read` only. Writes append at the end, so a stream just filled is read back from
    // its first byte.
    std::size_t position = 0;
    bool read_answers_false = false; // kResultFalse with the bytes, as some hosts end data
    bool write_reports_zero = false;
    bool write_reports_more = false; // claims one byte more than it was given
    bool read_reports_more = false;  // claims one byte more than it gave

    vst3::tresult queryInterface(const char*, void** obj) override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    // The count is a constant because the test owns the stream, often as a local variable; nothing
    // is freed on release.
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    vst3::tresult read(void* buffer, vst3::int32 n, vst3::int32* got) override {
        const std::size_t left = bytes.size() - position;
        // Near the end fewer bytes are given than asked for: with 10 bytes, position 8 and a
        // request for 4, it gives 2. At the end it gives 0, still with success unless
        // `read_answers_false` is set.
        const std::size_t take = std::min<std::size_t>(left, static_cast<std::size_t>(n));
        std::memcpy(buffer, bytes.data() + position, take);
        position += take;
        *got = static_cast<vst3::int32>(take + (read_reports_more ? 1 : 0));
        return read_answers_false ? vst3::kResultFalse : vst3::kResultOk;
    }
    vst3::tresult write(void* buffer, vst3::int32 n, vst3::int32* wrote) override {
        // Claims success while storing nothing, so a caller has to look at the count to notice.
        if (write_reports_zero) {
            *wrote = 0;
            return vst3::kResultOk;
        }
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        // All `n` bytes are stored even when the count below claims one more.
        bytes.insert(bytes.end(), p, p + n);
        *wrote = write_reports_more ? n + 1 : n;
        return vst3::kResultOk;
    }
    // Unsupported, so code under test has to manage with sequential reads and writes.
    vst3::tresult seek(vst3::int64, vst3::int32, vst3::int64*) override {
        return vst3::kNotImplemented;
    }
    vst3::tresult tell(vst3::int64* pos) override {
        *pos = static_cast<vst3::int64>(position);
        return vst3::kResultOk;
    }
};

/// Records what the plug-in tells the host.
class RecordingHandler final : public vst3::IComponentHandler {
public:
    // One entry per call in order of arrival, so a test can check the sequence as well as the
    // values.
    std::vector<std::string> calls;
    // Starts at one for the test's own reference. Releasing only counts down, so a test can check
    // that the plug-in gave back what it took.
    int refs = 1;
    vst3::tresult queryInterface(const char*, void** obj) override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return static_cast<vst3::uint32>(++refs); }
    vst3::uint32 release() override { return static_cast<vst3::uint32>(--refs); }
    vst3::tresult beginEdit(vst3::ParamID id) override {
        calls.push_back("begin " + std::to_string(id));
        return vst3::kResultOk;
    }
    vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue v) override {
        // `std::to_string` prints six decimals, so parameter 3 set to 0.5 is recorded as "perform
        // 3 0.500000".
        calls.push_back("perform " + std::to_string(id) + " " + std::to_string(v));
        return vst3::kResultOk;
    }
    vst3::tresult endEdit(vst3::ParamID id) override {
        calls.push_back("end " + std::to_string(id));
        return vst3::kResultOk;
    }
    vst3::tresult restartComponent(vst3::int32 flags) override {
        calls.push_back("restart " + std::to_string(flags));
        return vst3::kResultOk;
    }
};

/// A host event list with a fixed capacity.
class EventList final : public vst3::IEventList {
public:
    std::vector<vst3::Event> events;
    // The reserved capacity is the list's limit, as `addEvent` refuses to grow past it.
    EventList() { events.reserve(4096); }
    vst3::tresult queryInterface(const char*, void** obj) override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    // The valid indices for `getEvent` are those below this count; it does not check them.
    vst3::int32 getEventCount() override { return static_cast<vst3::int32>(events.size()); }
    vst3::tresult getEvent(vst3::int32 i, vst3::Event* e) override {
        *e = events[static_cast<std::size_t>(i)];
        return vst3::kResultOk;
    }
    vst3::tresult addEvent(vst3::Event* e) override {
        // A full list answers false instead of reallocating, so adding an event never allocates
        // memory and earlier events stay where they are.
        if (events.size() == events.capacity())
            return vst3::kResultFalse;
        events.push_back(*e);
        return vst3::kResultOk;
    }
};

/// One queue of points for one parameter.
class PointQueue final : public vst3::IParamValueQueue {
public:
    vst3::ParamID id = 0;
    // Pairs of sample offset and value, handed out in the order given; nothing sorts them or
    // checks the offsets.
    std::vector<std::pair<vst3::int32, double>> points;
    PointQueue(vst3::ParamID param, std::vector<std::pair<vst3::int32, double>> list)
        : id(param), points(std::move(list)) {}
    vst3::tresult queryInterface(const char*, void** obj) override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    vst3::ParamID getParameterId() override { return id; }
    vst3::int32 getPointCount() override { return static_cast<vst3::int32>(points.size()); }
    vst3::tresult getPoint(vst3::int32 i, vst3::int32* offset, vst3::ParamValue* value) override {
        *offset = points[static_cast<std::size_t>(i)].first;
        *value = points[static_cast<std::size_t>(i)].second;
        return vst3::kResultOk;
    }
    // The queue is input for the plug-in, so adding points to it is refused.
    vst3::tresult addPoint(vst3::int32, vst3::ParamValue, vst3::int32*) override {
        return vst3::kResultFalse;
    }
};

// The parameter changes for one block, one queue per entry.
class Changes final : public vst3::IParameterChanges {
public:
    // Not owned: the queues must outlive the `process` call they are passed to.
    std::vector<PointQueue*> queues;
    vst3::tresult queryInterface(const char*, void** obj) override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    vst3::int32 getParameterCount() override { return static_cast<vst3::int32>(queues.size()); }
    vst3::IParamValueQueue* getParameterData(vst3::int32 i) override {
        return queues[static_cast<std::size_t>(i)];
    }
    // Refuses new queues with null, as this list only carries changes towards the plug-in.
    vst3::IParamValueQueue* addParameterData(const vst3::ParamID*, vst3::int32*) override {
        return nullptr;
    }
};

/// Stereo output of up to 4096 frames and a block description around it.
struct Block {
    // Filled with 1.0 rather than silence, so a test can tell samples the plug-in set to zero from
    // samples it never touched.
    std::vector<float> left = std::vector<float>(4096, 1.0f);
    std::vector<float> right = std::vector<float>(4096, 1.0f);
    // Points into the two vectors above, which must therefore be declared first. `data` and `bus`
    // likewise point at members of this object, so a block is to be used where it was built and
    // not copied.
    float* channels[2] = {left.data(), right.data()};
    vst3::AudioBusBuffers bus{};
    vst3::ProcessContext context{};
    EventList events;
    vst3::ProcessData data{};

    // `frames` must not exceed the 4096 samples each channel holds. No input bus is set, which
    // leaves one stereo output.
    explicit Block(vst3::int32 frames) {
        bus.num_channels = 2;
        bus.channel_buffers32 = channels;
        data.process_mode = vst3::kRealtime;
        data.symbolic_sample_size = vst3::kSample32;
        data.num_samples = frames;
        data.num_outputs = 1;
        data.outputs = &bus;
        data.output_events = &events;
        data.process_context = &context;
    }
    /// The host playing at `position` quarter notes and `tempo` BPM.
    void playing(double position, double tempo) {
        // The flags say which context fields hold real values. Until this is called none are set,
        // so a new block describes a stopped host with no known position or tempo.
        context.state = vst3::kPlaying | vst3::kProjectTimeMusicValid | vst3::kTempoValid;
        context.project_time_music = position;
        context.tempo = tempo;
    }
};

/// The component's saved state with its document changed by `edit`, as a host would restore a
/// project saved with other settings; empty when the state cannot be read or written back.
template <typename Edit> MemoryStream state_with(vst3::IComponent& component, Edit&& edit) {
    MemoryStream saved;
    EXPECT_EQ(component.getState(&saved), vst3::kResultOk);
    MemoryStream changed;
    // The first four bytes precede the document text and are skipped below, so anything shorter
    // holds no document.
    if (saved.bytes.size() < 4)
        return changed;
    // Only a view into `saved`, which must stay unchanged until parsing is done.
    const std::string_view text(reinterpret_cast<const char*>(saved.bytes.data()) + 4,
                                saved.bytes.size() - 4);
    auto document = player::parse_document_bytes(text, player::bass_profile());
    // gtest's `ASSERT_` macros work only in functions returning void, so a failure is recorded
    // here and the empty stream is returned by hand.
    EXPECT_TRUE(document.has_value());
    if (!document)
        return changed;
    edit(*document);
    const auto encoded = player::encode_document(*document, player::bass_profile());
    EXPECT_TRUE(encoded.has_value());
    if (!encoded)
        return changed;
    // Writes through the plug-in's own chunk writer, so the bytes before the text are made afresh
    // for the new length and content.
    EXPECT_EQ(player_vst::write_state_chunk(
                  &changed, std::span(reinterpret_cast<const std::uint8_t*>(encoded->data()),
                                      encoded->size())),
              vst3::kResultOk);
    return changed;
}

/// The component's saved state with the take's sound switched to a factory program of the
/// rack, as a host would restore a project that plays it.
inline MemoryStream state_with_program(vst3::IComponent& component, const std::string& program) {
    // The edit runs before `state_with` returns, so capturing `program` by reference is enough.
    // Every take is switched, whichever one the document has selected.
    return state_with(component, [&](player::Document& document) {
        for (player::Settings& take : document.takes)
            take.sound.patch = rack::FactoryPatch{program};
    });
}

} // namespace player_vst_testing
