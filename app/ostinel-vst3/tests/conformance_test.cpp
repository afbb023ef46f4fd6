// The conformance harness: the built bundle loaded through the host library, driven through
// raw VST3 tables the way hosts drive it, one small test per rule.

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "player_testing/onset.hpp"
#include "player_testing/pitch.hpp"
#include "player_vst_testing/vst_fixtures.hpp"
#include "synth/soundfont.hpp"
#include "test_support/threads.hpp"
#include "vst3_host/bundle/module.hpp"

namespace {

using namespace player_vst_testing;

vst3_host::SharedModulePtr load(const char* bundle) {
    auto module = vst3_host::open_bundle_module(bundle);
    EXPECT_TRUE(module.has_value());
    return module ? *module : nullptr;
}

/// One instance made by the harness bundle's factory, seen through its interfaces.
struct Hosted {
    vst3_host::SharedModulePtr module;
    vst3::IComponent* component = nullptr;
    vst3::IAudioProcessor* processor = nullptr;
    vst3::IEditController* controller = nullptr;

    explicit Hosted(const char* bundle = OSTINEL_VST3_HARNESS_BUNDLE) : module(load(bundle)) {
        void* obj = nullptr;
        EXPECT_EQ(module->factory()->createInstance(player_vst::plugin_class_id.data(),
                                                    vst3::IComponent::iid.data(), &obj),
                  vst3::kResultOk);
        component = static_cast<vst3::IComponent*>(obj);
        EXPECT_EQ(component->queryInterface(vst3::IAudioProcessor::iid.data(), &obj),
                  vst3::kResultOk);
        processor = static_cast<vst3::IAudioProcessor*>(obj);
        EXPECT_EQ(component->queryInterface(vst3::IEditController::iid.data(), &obj),
                  vst3::kResultOk);
        controller = static_cast<vst3::IEditController*>(obj);
        EXPECT_EQ(component->initialize(nullptr), vst3::kResultOk);
    }
    ~Hosted() {
        (void)component->terminate();
        controller->release();
        processor->release();
        EXPECT_EQ(component->release(), 0u);
    }
    Hosted(const Hosted&) = delete;
    Hosted& operator=(const Hosted&) = delete;

    /// Prepares and starts processing; the first block that sounds shows the session ready.
    void start(double rate, vst3::int32 max_block, vst3::int32 mode = vst3::kRealtime) {
        vst3::ProcessSetup setup{mode, vst3::kSample32, max_block, rate};
        ASSERT_EQ(processor->setupProcessing(setup), vst3::kResultOk);
        ASSERT_EQ(component->setActive(1), vst3::kResultOk);
        ASSERT_EQ(processor->setProcessing(1), vst3::kResultOk);
    }
    void stop() {
        EXPECT_EQ(processor->setProcessing(0), vst3::kResultOk);
        EXPECT_EQ(component->setActive(0), vst3::kResultOk);
    }
    /// Renders playing blocks until the take's first note is sent (the session prepares the
    /// stream's instruments in the background).
    bool await_first_note(Block& block) {
        for (int i = 0; i < 2000; ++i) {
            block.events.events.clear();
            block.playing(0.0, 120.0);
            if (processor->process(block.data) != vst3::kResultOk)
                return false;
            for (const vst3::Event& e : block.events.events)
                if (e.type == vst3::kNoteOnEvent)
                    return true;
            // Stopping between tries sends the cursor back to the start.
            Block pause(1);
            (void)processor->process(pause.data);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

// Factory and class information.

TEST(Conformance_Factory, TheProductBundleDescribesItsOneClass) {
    auto module = load(OSTINEL_VST3_BUNDLE);
    ASSERT_TRUE(module);
    ASSERT_TRUE(module->entered());
    auto* factory = module->factory();
    EXPECT_EQ(factory->countClasses(), 1);
    vst3::PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), vst3::kResultOk);
    EXPECT_EQ(std::memcmp(info.cid, "TrnlOstnAudio001", 16), 0);
    EXPECT_STREQ(info.name, "Ostinel");
    auto inspected =
        vst3_host::inspect_factory_classes(factory, OSTINEL_VST3_BUNDLE, "", std::nullopt);
    ASSERT_TRUE(inspected.has_value());
    ASSERT_EQ(inspected->size(), 1u);
}

TEST(Conformance_Factory, TheProductBundleMakesWorkingInstances) {
    // The product's own take steps: its session composes the opening take, and a playing host
    // hears it and receives its notes.
    Hosted p(OSTINEL_VST3_BUNDLE);
    p.start(48000.0, 512);
    Block block(512);
    ASSERT_TRUE(p.await_first_note(block));
    float peak = 0.0f;
    for (int i = 0; i < 200 && peak == 0.0f; ++i) {
        block.playing(static_cast<double>(i) * 512.0 / 24000.0, 120.0);
        ASSERT_EQ(p.processor->process(block.data), vst3::kResultOk);
        for (std::size_t f = 0; f < 512; ++f) {
            ASSERT_TRUE(std::isfinite(block.left[f]));
            peak = std::max(peak, std::fabs(block.left[f]));
        }
    }
    EXPECT_GT(peak, 0.0f);
    p.stop();
}

TEST(Conformance_Factory, FactoryInterfaces) {
    auto module = load(OSTINEL_VST3_HARNESS_BUNDLE);
    ASSERT_TRUE(module);
    void* obj = nullptr;
    ASSERT_EQ(module->factory()->queryInterface(vst3::IPluginFactory2::iid.data(), &obj),
              vst3::kResultOk);
    auto* f2 = static_cast<vst3::IPluginFactory2*>(obj);
    vst3::PClassInfo2 info{};
    EXPECT_EQ(f2->getClassInfo2(0, &info), vst3::kResultOk);
    EXPECT_STREQ(info.sub_categories, "Instrument|Synth");
    f2->release();
    EXPECT_EQ(module->factory()->queryInterface(vst3::IPluginFactory3::iid.data(), &obj),
              vst3::kNoInterface);
}

// State transitions.

TEST(Conformance_States, InOrder) {
    Hosted p;
    p.start(48000.0, 512);
    Block block(512);
    EXPECT_EQ(p.processor->process(block.data), vst3::kResultOk);
    p.stop();
    EXPECT_EQ(p.component->terminate(), vst3::kResultOk);
    EXPECT_EQ(p.component->initialize(nullptr), vst3::kResultOk);
}

TEST(Conformance_States, OutOfOrder) {
    Hosted p;
    EXPECT_EQ(p.component->setActive(1), vst3::kResultFalse);
    EXPECT_EQ(p.processor->setProcessing(1), vst3::kResultFalse);
    EXPECT_EQ(p.component->setActive(0), vst3::kResultOk);
    EXPECT_EQ(p.processor->setProcessing(0), vst3::kResultOk);
    EXPECT_EQ(p.component->terminate(), vst3::kResultOk);
    EXPECT_EQ(p.component->terminate(), vst3::kResultOk);
    EXPECT_EQ(p.component->initialize(nullptr), vst3::kResultOk);
    p.start(44100.0, 256);
    vst3::ProcessSetup again{vst3::kRealtime, vst3::kSample32, 256, 44100.0};
    EXPECT_EQ(p.processor->setupProcessing(again), vst3::kInvalidArgument) << "while active";
    EXPECT_EQ(p.component->terminate(), vst3::kResultOk) << "terminate while processing";
    Block block(64);
    EXPECT_EQ(p.processor->process(block.data), vst3::kResultOk);
    EXPECT_EQ(block.bus.silence_flags, 3u);
}

// Buses.

TEST(Conformance_Buses, CountsInfoArrangementsActivation) {
    Hosted p;
    EXPECT_EQ(p.component->getBusCount(vst3::kAudio, vst3::kInput), 0);
    EXPECT_EQ(p.component->getBusCount(vst3::kAudio, vst3::kOutput), 1);
    EXPECT_EQ(p.component->getBusCount(vst3::kEvent, vst3::kOutput), 1);
    vst3::BusInfo info{};
    EXPECT_EQ(p.component->getBusInfo(vst3::kAudio, vst3::kOutput, 0, info), vst3::kResultOk);
    EXPECT_EQ(info.channel_count, 2);
    vst3::SpeakerArrangement arr = 0;
    EXPECT_EQ(p.processor->getBusArrangement(vst3::kOutput, 0, arr), vst3::kResultOk);
    EXPECT_EQ(arr, vst3::kStereo);
    vst3::SpeakerArrangement stereo = vst3::kStereo;
    EXPECT_EQ(p.processor->setBusArrangements(nullptr, 0, &stereo, 1), vst3::kResultOk);
    EXPECT_EQ(p.component->activateBus(vst3::kEvent, vst3::kOutput, 0, 0), vst3::kResultOk);
    EXPECT_EQ(p.component->activateBus(vst3::kEvent, vst3::kOutput, 1, 0), vst3::kInvalidArgument);
}

// Processing.

TEST(Conformance_Processing, BlockSizesAndRates) {
    for (const double rate : {16000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        Hosted p;
        p.start(rate, 4096);
        for (const vst3::int32 size : {1, 7, 64, 512, 513, 4096}) {
            Block block(size);
            block.playing(0.0, 120.0);
            EXPECT_EQ(p.processor->process(block.data), vst3::kResultOk) << rate << " " << size;
        }
        Block flush(0);
        EXPECT_EQ(p.processor->process(flush.data), vst3::kResultOk) << "0-sample flush";
        Block too_big(4097);
        EXPECT_EQ(p.processor->process(too_big.data), vst3::kInvalidArgument);
        p.stop();
    }
}

TEST(Conformance_Processing, VaryingSizesSilenceFlagsAndNoOutputBuses) {
    Hosted p;
    p.start(48000.0, 1024);
    Block first(1024);
    ASSERT_TRUE(p.await_first_note(first));
    EXPECT_EQ(first.bus.silence_flags, 0u);
    for (const vst3::int32 size : {3, 1000, 17, 1024, 1}) {
        Block block(size);
        EXPECT_EQ(p.processor->process(block.data), vst3::kResultOk) << size;
    }
    Block none(1024);
    none.playing(0.0, 120.0);
    none.data.num_outputs = 0;
    none.data.outputs = nullptr;
    EXPECT_EQ(p.processor->process(none.data), vst3::kResultOk);
}

// Events.

TEST(Conformance_Events, NotesLeaveOnTheEventBus) {
    Hosted p;
    p.start(48000.0, 1024);
    Block block(1024);
    ASSERT_TRUE(p.await_first_note(block));
    const auto& e = block.events.events.back();
    EXPECT_EQ(e.bus_index, 0);
    EXPECT_EQ(e.type, vst3::kNoteOnEvent);
    EXPECT_EQ(e.note_on.channel, 0);
}

// State.

TEST(Conformance_State, SaveAndRestoreByteForByteAlsoIntoASecondInstance) {
    Hosted a;
    ASSERT_EQ(a.controller->setParamNormalized(0, 0.25), vst3::kResultOk);
    a.start(48000.0, 512); // waits for the session's first take
    MemoryStream saved;
    ASSERT_EQ(a.component->getState(&saved), vst3::kResultOk);
    MemoryStream in = saved;
    ASSERT_EQ(a.component->setState(&in), vst3::kResultOk);
    MemoryStream again;
    ASSERT_EQ(a.controller->getState(&again), vst3::kResultOk);
    EXPECT_EQ(again.bytes, saved.bytes);

    Hosted b;
    b.start(48000.0, 512);
    MemoryStream into_b = saved;
    ASSERT_EQ(b.controller->setComponentState(&into_b), vst3::kResultOk);
    EXPECT_EQ(b.controller->getParamNormalized(0), 0.25);
    MemoryStream from_b;
    ASSERT_EQ(b.component->getState(&from_b), vst3::kResultOk);
    EXPECT_EQ(from_b.bytes, saved.bytes);
}

// Parameters.

TEST(Conformance_Parameters, RoundTrips) {
    Hosted p;
    vst3::IEditController& c = *p.controller;
    for (const double v : {0.0, 0.125, 0.5, 0.85, 1.0}) {
        vst3::String128 text{};
        ASSERT_EQ(c.getParamStringByValue(0, v, text), vst3::kResultOk);
        double back = -1.0;
        ASSERT_EQ(c.getParamValueByString(0, text, back), vst3::kResultOk);
        EXPECT_NEAR(back, v, 0.0005) << v;
        EXPECT_DOUBLE_EQ(c.plainParamToNormalized(0, c.normalizedParamToPlain(0, v)), v);
        ASSERT_EQ(c.setParamNormalized(0, v), vst3::kResultOk);
        EXPECT_EQ(c.getParamNormalized(0), static_cast<double>(static_cast<float>(v)));
    }
}

// Latency.

TEST(Conformance_Latency, AProgramThatDelaysTheSoundIsToldToTheHost) {
    Hosted p;
    RecordingHandler handler;
    ASSERT_EQ(p.controller->setComponentHandler(&handler), vst3::kResultOk);
    p.start(48000.0, 512);
    Block block(512);
    ASSERT_TRUE(p.await_first_note(block));
    EXPECT_EQ(p.processor->getLatencySamples(), 0u);

    // The host restores a project whose take plays a drive program while it plays.
    MemoryStream drive = state_with_program(*p.component, "Rock Drive");
    ASSERT_EQ(p.component->setState(&drive), vst3::kResultOk);
    EXPECT_EQ(handler.calls, std::vector<std::string>{"restart 8"});
    // As hosts answer kLatencyChanged: stop, ask, start again.
    p.stop();
    EXPECT_EQ(p.processor->getLatencySamples(), 42u);
    p.start(48000.0, 512);
    ASSERT_TRUE(p.await_first_note(block));
    float peak = 0.0f;
    for (int i = 0; i < 50; ++i) {
        block.playing(static_cast<double>(i + 1) * 512.0 / 24000.0, 120.0);
        ASSERT_EQ(p.processor->process(block.data), vst3::kResultOk);
        for (std::size_t f = 0; f < 512; ++f)
            peak = std::max(peak, std::fabs(block.left[f]));
    }
    EXPECT_GT(peak, 0.01f);

    // Back to a program without delay: told again, once.
    handler.calls.clear();
    MemoryStream plain = state_with_program(*p.component, "Studio DI");
    ASSERT_EQ(p.component->setState(&plain), vst3::kResultOk);
    EXPECT_EQ(handler.calls, std::vector<std::string>{"restart 8"});
    EXPECT_EQ(p.processor->getLatencySamples(), 0u);
    ASSERT_EQ(p.controller->setComponentHandler(nullptr), vst3::kResultOk);
}

// Threads.

using test_support::process_threads;

TEST(Conformance_Threads, PreparingTheInstrumentUsesOneThreadAndKeepsTheHostThreadsSetting) {
    // Every setupProcessing prepares the instrument again, here called on a host thread with a
    // team size of its own. While it runs, a watcher counts the process's threads: besides the
    // instance's own (there once it is made) and the watcher, one thread prepares, and none is
    // left afterwards (an OpenMP team, one thread per core, would come with each preparation
    // and spin on after it). The host thread's setting is the one it had.
    const int host_setting = omp_get_max_threads();
    omp_set_num_threads(5);
    {
        Hosted p(OSTINEL_VST3_BUNDLE);
        std::atomic<bool> watching{true};
        std::atomic<std::size_t> most{0};
        std::jthread watcher([&] {
            while (watching.load()) {
                most.store(std::max(most.load(), process_threads()));
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        while (most.load() == 0)
            std::this_thread::yield();
        const std::size_t made = most.load(); // the instance's threads and the watcher
        for (const double rate : {48000.0, 96000.0, 192000.0, 48000.0}) {
            vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 512, rate};
            ASSERT_EQ(p.processor->setupProcessing(setup), vst3::kResultOk) << rate;
            EXPECT_EQ(omp_get_max_threads(), 5) << rate;
        }
        watching.store(false);
        watcher.join();
        EXPECT_LE(most.load(), made + 1);
        EXPECT_EQ(test_support::process_threads_settling_at(made - 1), made - 1);
    }
    omp_set_num_threads(host_setting);
}

// Odd values.

TEST(Conformance_OddValues, NaNInfiniteAndSubnormalWithFlushToZeroOnAndOff) {
    Hosted p;
    p.start(48000.0, 512);
    const double odd[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::denorm_min(), -1e-310};
    const unsigned int csr = _mm_getcsr();
    for (const bool ftz : {false, true}) {
        _mm_setcsr(ftz ? (csr | 0x8040) : (csr & ~0x8040u));
        for (const double v : odd) {
            EXPECT_NE(p.controller->setParamNormalized(0, v), vst3::kOutOfMemory);
            vst3::String128 text{};
            (void)p.controller->getParamStringByValue(0, v, text);
            Block block(512);
            block.playing(v, v);
            block.context.sample_rate = v;
            PointQueue volume{0, {{0, v}}};
            Changes changes;
            changes.queues = {&volume};
            block.data.input_parameter_changes = &changes;
            EXPECT_EQ(p.processor->process(block.data), vst3::kResultOk) << v;
            for (float s : block.left)
                ASSERT_TRUE(std::isfinite(s));
            EXPECT_TRUE(std::isfinite(p.controller->getParamNormalized(0)));
        }
    }
    _mm_setcsr(csr);
}

// Sound at every rate, from the first block.

struct HeardNote {
    std::size_t on = 0;  // frame of the note-on from the start
    std::size_t off = 0; // frame of its note-off; 0 while it still sounds
    int key = 0;
};

/// What a host heard and received from the first block after its setup on.
struct Heard {
    std::vector<float> left, right;
    std::vector<HeardNote> notes;
};

/// Renders `seconds` of the host playing from its start at 120 BPM in 512-frame blocks of the
/// given mode, right after the setup, as a host's bounce or playback does.
Heard play_from_setup(Hosted& p, double rate, vst3::int32 mode, double seconds) {
    constexpr vst3::int32 frames = 512;
    Heard heard;
    const auto blocks = static_cast<std::size_t>(seconds * rate / frames);
    Block block(frames);
    block.data.process_mode = mode;
    for (std::size_t b = 0; b < blocks; ++b) {
        block.events.events.clear();
        block.playing(static_cast<double>(b * frames) * 120.0 / (60.0 * rate), 120.0);
        EXPECT_EQ(p.processor->process(block.data), vst3::kResultOk) << b;
        heard.left.insert(heard.left.end(), block.left.begin(), block.left.begin() + frames);
        heard.right.insert(heard.right.end(), block.right.begin(), block.right.begin() + frames);
        for (const vst3::Event& e : block.events.events) {
            const std::size_t at = b * frames + static_cast<std::size_t>(e.sample_offset);
            if (e.type == vst3::kNoteOnEvent) {
                heard.notes.push_back({at, 0, e.note_on.pitch});
            } else if (e.type == vst3::kNoteOffEvent) {
                for (HeardNote& n : heard.notes)
                    if (n.off == 0 && n.key == e.note_off.pitch)
                        n.off = at;
            }
        }
    }
    return heard;
}

TEST(Conformance_Rates, TheComposedTakeSoundsInTuneAndOnTimeAtEveryRate) {
    // The product's own take at every rate a host offers; above 96 kHz the bass synthesizer
    // runs at half the rate and is interpolated up. The bank's samples carry their own tuning,
    // some cents off the equal-tempered note: every rate plays them as 48 kHz does.
    std::optional<std::pair<int, double>> at_48k; // the held note's key and fundamental
    for (const double rate : {48000.0, 44100.0, 88200.0, 96000.0, 176400.0, 192000.0}) {
        SCOPED_TRACE(rate);
        Hosted p(OSTINEL_VST3_BUNDLE);
        p.start(rate, 512);
        const Heard heard = play_from_setup(p, rate, vst3::kRealtime, 6.0);
        ASSERT_GE(heard.notes.size(), 4u);

        // The first note comes with the first block and sounds within one 64-frame block of the
        // synthesizer's own rate; nothing sounds before it.
        const HeardNote& first = heard.notes.front();
        EXPECT_LT(first.on, 512u);
        std::size_t onset = 0;
        while (onset < heard.left.size() && heard.left[onset] == 0.0f)
            ++onset;
        EXPECT_GE(onset, first.on);
        EXPECT_LE(onset - first.on, synth::soundfont_onset_bound(static_cast<std::int32_t>(rate)));

        // The longest note that ends within the render is held long enough to measure: its
        // fundamental is the one 48 kHz gives it, within 2 cents.
        const HeardNote* held = nullptr;
        for (const HeardNote& n : heard.notes)
            if (n.off > n.on && (held == nullptr || n.off - n.on > held->off - held->on))
                held = &n;
        ASSERT_NE(held, nullptr);
        const auto skip = static_cast<std::size_t>(0.06 * rate); // past the attack
        ASSERT_GT(held->off, held->on + skip + static_cast<std::size_t>(0.15 * rate));
        const std::span<const float> sustained(heard.left.data() + held->on + skip,
                                               held->off - held->on - skip);
        const double expected = player_testing::key_frequency(held->key);
        const auto hz = player_testing::fundamental_near(sustained, rate, expected);
        ASSERT_TRUE(hz.has_value());
        EXPECT_LT(std::fabs(player_testing::cents_between(*hz, expected)), 20.0)
            << "key " << held->key << ": " << *hz << " Hz";
        if (!at_48k)
            at_48k = {held->key, *hz};
        EXPECT_EQ(held->key, at_48k->first) << "the same take at every rate";
        EXPECT_LT(std::fabs(player_testing::cents_between(*hz, at_48k->second)), 2.0)
            << "key " << held->key << ": " << *hz << " Hz, " << at_48k->second << " Hz at 48 kHz";
        p.stop();
    }
}

TEST(Conformance_Latency, TheFirstNoteSoundsWithinTenFramesOfTheReportedLatencyAtEveryRate) {
    // The host is told the instrument's whole delay at the stream's rate: the synthesizer adds
    // nothing below 65.5 kHz, a 64-frame block from there (its engine counts its shortest
    // envelope delay in whole blocks), and above 96 kHz that block at half the rate with the
    // interpolator's centre after it. With a rack program the rack's delay comes on top; its
    // tone filters then spread the attack over a few frames more (a fixed time, so more frames
    // at faster rates, past ten above 96 kHz), which no host compensates. The take's first
    // note starts with the take.
    const struct {
        const char* program; // none: the take as it comes, without a rack
        std::vector<double> rates;
    } cases[] = {
        {nullptr,
         {16000.0, 22050.0, 44100.0, 48000.0, 65536.0, 88200.0, 96000.0, 120000.0, 131072.0,
          176400.0, 192000.0}},
        {"Rock Drive", {16000.0, 48000.0, 96000.0}},
    };
    for (const auto& c : cases) {
        for (const double rate : c.rates) {
            SCOPED_TRACE(testing::Message() << (c.program ? c.program : "no rack") << " " << rate);
            Hosted p(OSTINEL_VST3_BUNDLE);
            if (c.program != nullptr) {
                MemoryStream program = state_with_program(*p.component, c.program);
                ASSERT_EQ(p.component->setState(&program), vst3::kResultOk);
            }
            p.start(rate, 512);
            const vst3::uint32 latency = p.processor->getLatencySamples(); // as hosts ask
            const Heard heard = play_from_setup(p, rate, vst3::kRealtime, 0.1);
            ASSERT_FALSE(heard.notes.empty());
            EXPECT_EQ(heard.notes.front().on, 0u);
            const std::size_t onset =
                player_testing::first_sound(heard.left, static_cast<std::size_t>(rate / 50));
            EXPECT_GE(onset, latency);
            EXPECT_LE(onset, latency + 10u);
            p.stop();
        }
    }
}

TEST(Conformance_Rates, ARefusedRateLeavesTheInstanceReadyForAGoodOne) {
    Hosted p(OSTINEL_VST3_BUNDLE);
    vst3::ProcessSetup low{vst3::kRealtime, vst3::kSample32, 512, 8000.0};
    EXPECT_EQ(p.processor->setupProcessing(low), vst3::kResultFalse);
    EXPECT_EQ(p.component->setActive(1), vst3::kResultFalse) << "nothing prepared yet";
    p.start(48000.0, 512);
    const Heard heard = play_from_setup(p, 48000.0, vst3::kRealtime, 1.0);
    ASSERT_FALSE(heard.notes.empty());
    EXPECT_LT(heard.notes.front().on, 512u);
    EXPECT_TRUE(std::any_of(heard.left.begin(), heard.left.begin() + 512, [](float x) {
        return x != 0.0f;
    })) << "the first block sounds";
    p.stop();
}

TEST(Conformance_Rates, OfflineBouncesRightAfterSetupAreBitIdenticalFromTheirFirstBlock) {
    for (const double rate : {48000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        std::vector<Heard> bounces;
        for (int i = 0; i < 2; ++i) {
            Hosted p(OSTINEL_VST3_BUNDLE);
            p.start(rate, 512, vst3::kOffline);
            bounces.push_back(play_from_setup(p, rate, vst3::kOffline, 8.0));
            p.stop();
        }
        const Heard& a = bounces[0];
        ASSERT_FALSE(a.notes.empty());
        EXPECT_EQ(a.notes.front().on, 0u);
        float first_block = 0.0f;
        for (std::size_t f = 0; f < 512; ++f)
            first_block = std::max(first_block, std::fabs(a.left[f]));
        EXPECT_GT(first_block, 0.0f);
        EXPECT_TRUE(a.left == bounces[1].left) << "left channels differ";
        EXPECT_TRUE(a.right == bounces[1].right) << "right channels differ";
        EXPECT_EQ(a.notes.size(), bounces[1].notes.size());
    }
}

// The host's transport as DAWs send it: a musical position rounded to the host's grid, a
// sample position that runs on by each block.

/// How a host plays along: its block sizes in turn, its tempo for each block, the grid of the
/// musical positions it sends (steps per quarter note, 0 exact; rounded to the nearest step or
/// down to it) and where it starts, in quarter notes.
struct HostTransport {
    std::vector<vst3::int32> sizes;
    double steps = 0.0;
    bool down = false;
    double start = 0.0;
    double (*tempo)(std::size_t block) = [](std::size_t) { return 120.0; };
};

/// The host's quarter notes as it sends them.
double on_grid(const HostTransport& host, double quarters) {
    if (host.steps == 0.0)
        return quarters;
    // A position on the grid is that step, never the one below that float error would give.
    const double steps = quarters * host.steps;
    return (host.down ? std::floor(steps + 1e-6) : std::round(steps)) / host.steps;
}

/// What the host heard and received, frames counted from its start.
struct Playback {
    std::vector<float> left, right;
    std::vector<std::pair<std::size_t, vst3::Event>> events;
    std::size_t note_ons() const {
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(),
                          [](const auto& e) { return e.second.type == vst3::kNoteOnEvent; }));
    }
};

/// Plays `seconds` at 48 kHz along the host's transport. At `relocate_at` seconds (if any) the
/// host moves to `relocate_to` quarter notes, its sample position with it.
Playback play_along(Hosted& p, const HostTransport& host, double seconds,
                    std::optional<std::pair<double, double>> relocation = std::nullopt) {
    constexpr double rate = 48000.0;
    const auto total = static_cast<std::size_t>(seconds * rate);
    Playback heard;
    Block block(4096);
    double quarters = host.start;
    double tempo = host.tempo(0);
    auto samples = static_cast<vst3::int64>(std::llround(quarters * 60.0 * rate / tempo));
    bool relocated = !relocation;
    for (std::size_t done = 0, b = 0; done < total; ++b) {
        if (!relocated && static_cast<double>(done) >= relocation->first * rate) {
            quarters = relocation->second;
            samples = static_cast<vst3::int64>(std::llround(quarters * 60.0 * rate / tempo));
            relocated = true;
        }
        tempo = host.tempo(b);
        const auto frames = std::min<std::size_t>(
            static_cast<std::size_t>(host.sizes[b % host.sizes.size()]), total - done);
        block.data.num_samples = static_cast<vst3::int32>(frames);
        block.events.events.clear();
        block.playing(on_grid(host, quarters), tempo);
        block.context.project_time_samples = samples;
        block.context.sample_rate = rate;
        EXPECT_EQ(p.processor->process(block.data), vst3::kResultOk) << b;
        heard.left.insert(heard.left.end(), block.left.begin(),
                          block.left.begin() + static_cast<std::ptrdiff_t>(frames));
        heard.right.insert(heard.right.end(), block.right.begin(),
                           block.right.begin() + static_cast<std::ptrdiff_t>(frames));
        for (const vst3::Event& e : block.events.events)
            heard.events.emplace_back(done + static_cast<std::size_t>(e.sample_offset), e);
        quarters += static_cast<double>(frames) * tempo / (60.0 * rate);
        samples += static_cast<vst3::int64>(frames);
        done += frames;
    }
    return heard;
}

/// The same note events (kind, channel, key and velocity), their frames at most `frames`
/// apart.
void expect_same_notes(const Playback& a, const Playback& b, std::size_t frames) {
    ASSERT_EQ(a.events.size(), b.events.size());
    for (std::size_t i = 0; i < a.events.size(); ++i) {
        const auto& [at, e] = a.events[i];
        const auto& [bt, f] = b.events[i];
        SCOPED_TRACE(i);
        EXPECT_LE(at > bt ? at - bt : bt - at, frames) << at << " " << bt;
        EXPECT_EQ(e.type, f.type);
        if (e.type == vst3::kNoteOnEvent) {
            EXPECT_EQ(e.note_on.pitch, f.note_on.pitch);
            EXPECT_EQ(e.note_on.channel, f.note_on.channel);
            EXPECT_EQ(e.note_on.velocity, f.note_on.velocity);
        } else if (e.type == vst3::kNoteOffEvent) {
            EXPECT_EQ(e.note_off.pitch, f.note_off.pitch);
        }
    }
}

/// The product's take bounced along a host's transport, in a new instance.
Playback bounce_along(const HostTransport& host, double seconds = 8.0,
                      std::optional<std::pair<double, double>> relocation = std::nullopt) {
    Hosted p(OSTINEL_VST3_BUNDLE);
    p.start(48000.0, 4096);
    Playback heard = play_along(p, host, seconds, relocation);
    p.stop();
    return heard;
}

const std::vector<vst3::int32> varying_blocks{1, 64, 333, 4096, 1000, 17, 2048, 512};

TEST(Conformance_Transport, ARoundedHostPositionPlaysTheTakeOfTheExactOne) {
    const struct {
        const char* name;
        std::vector<vst3::int32> sizes;
        double start;
    } transports[] = {
        {"64-frame blocks", {64}, 0.0},          {"512-frame blocks", {512}, 0.0},
        {"1024-frame blocks", {1024}, 3.0},      {"4096-frame blocks", {4096}, 0.0},
        {"varying blocks", varying_blocks, 5.5},
    };
    const struct {
        const char* name;
        double steps;
        bool down;
    } grids[] = {{"1/1920 nearest", 1920.0, false},
                 {"1/960 nearest", 960.0, false},
                 {"1/480 nearest", 480.0, false},
                 {"1/480 down", 480.0, true}};
    for (const auto& t : transports) {
        SCOPED_TRACE(t.name);
        const Playback exact = bounce_along({t.sizes, 0.0, false, t.start});
        ASSERT_GE(exact.note_ons(), 10u);
        for (const auto& g : grids) {
            SCOPED_TRACE(g.name);
            const Playback rounded = bounce_along({t.sizes, g.steps, g.down, t.start});
            expect_same_notes(rounded, exact, 0);
            EXPECT_TRUE(rounded.left == exact.left) << "left channels differ";
            EXPECT_TRUE(rounded.right == exact.right) << "right channels differ";
        }
    }
}

TEST(Conformance_Transport, UnderTempoAutomationARoundedHostEndsNothing) {
    // The host's tempo moves every block, from 120 down to 84 BPM, its position rounded down to
    // 1/480 quarter note: the take's own notes come as with exact positions, none ended early
    // or struck again, each on its time within the host's rounding.
    const auto ramp = [](std::size_t b) {
        return 120.0 - 0.05 * static_cast<double>(std::min<std::size_t>(b, 720));
    };
    const Playback exact = bounce_along({{512}, 0.0, false, 0.0, ramp});
    const Playback rounded = bounce_along({{512}, 480.0, true, 0.0, ramp});
    ASSERT_GE(exact.note_ons(), 10u);
    const auto slowest_quarter = static_cast<std::size_t>(48000.0 * 60.0 / 84.0);
    expect_same_notes(rounded, exact, slowest_quarter / 480 + 2);
}

TEST(Conformance_Transport, AHostLoopBackAndALocateStillReposition) {
    // After the host moves, the notes are those of a playback that started there: the held
    // notes end at once and the notes sounding there are struck again.
    const struct {
        const char* name;
        double from_seconds;
        double to_quarters;
    } moves[] = {{"loop back", 3.0, 2.0}, {"locate forward", 0.5, 9.5}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        const HostTransport host{{512}, 1920.0, false, 0.0};
        const Playback moved =
            bounce_along(host, m.from_seconds + 3.0, std::pair{m.from_seconds, m.to_quarters});
        HostTransport there = host;
        there.start = m.to_quarters;
        const Playback fresh = bounce_along(there, 3.0);
        const auto at = static_cast<std::size_t>(m.from_seconds * 48000.0) / 512 * 512 + 512;
        std::vector<int> held; // keys sounding when the host moves
        Playback after;
        for (const auto& [frame, e] : moved.events) {
            if (frame < at) {
                if (e.type == vst3::kNoteOnEvent)
                    held.push_back(e.note_on.pitch);
                else if (e.type == vst3::kNoteOffEvent)
                    std::erase(held, e.note_off.pitch);
                continue;
            }
            // What was held ends first, at the move itself.
            if (frame == at && e.type == vst3::kNoteOffEvent && after.events.empty() &&
                std::erase(held, e.note_off.pitch) > 0)
                continue;
            after.events.emplace_back(frame - at, e);
        }
        EXPECT_TRUE(held.empty()) << held.size() << " notes still held after the move";
        ASSERT_FALSE(fresh.events.empty());
        expect_same_notes(after, fresh, 0);
    }
}

// A state restored at any moment of an instance's life.

/// A document another than a new instance's: another chart, take number and level.
MemoryStream restored_state() {
    Hosted source(OSTINEL_VST3_BUNDLE);
    MemoryStream changed = state_with(*source.component, [](player::Document& document) {
        for (player::Settings& take : document.takes) {
            take.chart = "Dm7 | G7 | Cmaj7 | A7";
            take.take = 7;
        }
        document.level = 0.5f;
    });
    MemoryStream saved;
    EXPECT_EQ(source.component->getState(&saved), vst3::kResultOk);
    EXPECT_NE(changed.bytes, saved.bytes);
    return changed;
}

enum class StatePath : std::uint8_t { Component, Controller, ComponentState };

vst3::tresult set_state(Hosted& p, StatePath path, const MemoryStream& state) {
    MemoryStream in = state;
    switch (path) {
    case StatePath::Component:
        return p.component->setState(&in);
    case StatePath::Controller:
        return p.controller->setState(&in);
    case StatePath::ComponentState:
        return p.controller->setComponentState(&in);
    }
    return vst3::kInternalError;
}

TEST(Conformance_State, AValidStateIsTakenWheneverItComesAndTheSoundFollows) {
    const MemoryStream wanted = restored_state();
    ASSERT_FALSE(wanted.bytes.empty());
    // What the state sounds like: set into a new instance, bounced right after its setup.
    Heard reference;
    {
        Hosted r(OSTINEL_VST3_BUNDLE);
        ASSERT_EQ(set_state(r, StatePath::Component, wanted), vst3::kResultOk);
        r.start(48000.0, 512, vst3::kOffline);
        reference = play_from_setup(r, 48000.0, vst3::kOffline, 4.0);
        r.stop();
    }
    ASSERT_GE(reference.notes.size(), 4u);

    enum class Moment : std::uint8_t { Idle, AfterSetup, WhileProcessing };
    const struct {
        const char* name;
        Moment moment;
        std::chrono::milliseconds after_creation;
        StatePath path;
    } cases[] = {
        {"at creation", Moment::Idle, std::chrono::milliseconds(0), StatePath::Controller},
        {"0.05 s after creation", Moment::Idle, std::chrono::milliseconds(50),
         StatePath::Component},
        {"0.1 s after creation", Moment::Idle, std::chrono::milliseconds(100),
         StatePath::Controller},
        {"0.3 s after creation", Moment::Idle, std::chrono::milliseconds(300),
         StatePath::ComponentState},
        {"1 s after creation", Moment::Idle, std::chrono::milliseconds(1000), StatePath::Component},
        {"after setupProcessing", Moment::AfterSetup, std::chrono::milliseconds(0),
         StatePath::ComponentState},
        {"while processing", Moment::WhileProcessing, std::chrono::milliseconds(0),
         StatePath::Component},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hosted p(OSTINEL_VST3_BUNDLE);
        std::this_thread::sleep_for(c.after_creation);
        if (c.moment == Moment::AfterSetup) {
            vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 512, 48000.0};
            ASSERT_EQ(p.processor->setupProcessing(setup), vst3::kResultOk);
        } else if (c.moment == Moment::WhileProcessing) {
            p.start(48000.0, 512);
            (void)play_from_setup(p, 48000.0, vst3::kRealtime, 0.5);
        }
        ASSERT_EQ(set_state(p, c.path, wanted), vst3::kResultOk);
        // A save right after the restore writes what was restored.
        MemoryStream component_state;
        ASSERT_EQ(p.component->getState(&component_state), vst3::kResultOk);
        EXPECT_EQ(component_state.bytes, wanted.bytes);
        MemoryStream controller_state;
        ASSERT_EQ(p.controller->getState(&controller_state), vst3::kResultOk);
        EXPECT_EQ(controller_state.bytes, wanted.bytes);
        EXPECT_EQ(p.controller->getParamNormalized(0), 0.5);

        if (c.moment == Moment::WhileProcessing) {
            // The playing stream takes the restored take: the host stops and starts again from
            // its start, and hears the reference's notes.
            Block pause(512);
            ASSERT_EQ(p.processor->process(pause.data), vst3::kResultOk);
            const Heard now = play_from_setup(p, 48000.0, vst3::kRealtime, 4.0);
            ASSERT_EQ(now.notes.size(), reference.notes.size());
            for (std::size_t i = 0; i < now.notes.size(); ++i) {
                EXPECT_EQ(now.notes[i].on, reference.notes[i].on) << i;
                EXPECT_EQ(now.notes[i].key, reference.notes[i].key) << i;
            }
            p.stop();
        } else if (c.moment == Moment::AfterSetup) {
            ASSERT_EQ(p.component->setActive(1), vst3::kResultOk);
            ASSERT_EQ(p.processor->setProcessing(1), vst3::kResultOk);
            // The stream was made at the old level; its gain ramps to the restored one within
            // the first milliseconds, and from then on the two are the same.
            const Heard bounce = play_from_setup(p, 48000.0, vst3::kRealtime, 4.0);
            ASSERT_EQ(bounce.notes.size(), reference.notes.size());
            for (std::size_t i = 0; i < bounce.notes.size(); ++i) {
                EXPECT_EQ(bounce.notes[i].on, reference.notes[i].on) << i;
                EXPECT_EQ(bounce.notes[i].key, reference.notes[i].key) << i;
            }
            constexpr std::ptrdiff_t ramp = 4800;
            EXPECT_TRUE(std::equal(bounce.left.begin() + ramp, bounce.left.end(),
                                   reference.left.begin() + ramp, reference.left.end()))
                << "left channels differ";
            EXPECT_TRUE(std::equal(bounce.right.begin() + ramp, bounce.right.end(),
                                   reference.right.begin() + ramp, reference.right.end()))
                << "right channels differ";
            p.stop();
        }
        // A bounce from a new setup is the state's own.
        p.start(48000.0, 512, vst3::kOffline);
        const Heard bounce = play_from_setup(p, 48000.0, vst3::kOffline, 4.0);
        EXPECT_TRUE(bounce.left == reference.left) << "left channels differ";
        EXPECT_TRUE(bounce.right == reference.right) << "right channels differ";
        p.stop();
    }
}

} // namespace
