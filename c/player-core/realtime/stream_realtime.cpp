// Plays 30 seconds through the live render, with a bass and a keys stream (the keys through the
// device buffer fill and its clock watch, as a device callback does) and a bass stream through
// the plug-in's render along a host transport (both bass streams through rack programs), while
// the control side publishes a new instrument set and program every second, queues audition
// notes, attaches and withdraws an insert, stops and restarts the take, and runs a hosted test
// instrument as the bass stream's insert for the first 20 seconds, toggling its bypass and
// holding its lock for a while every few seconds; it counts every allocation, blocking lock wait
// and sleep on the rendering thread.
// All must be 0. The hosted plug-in's host objects take their own short locks, never contended:
// while it plays, only a lock that had to wait counts; once it is withdrawn, any lock does.
//
// Built without sanitizers: they allocate and lock on their own.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "device/fill.hpp"
#include "player/stream/hosted_insert.hpp"
#include "player/stream/render.hpp"
#include "test_support/realtime_check.hpp"
#include "vst3_host_testing/hosted.hpp"

namespace {

using namespace player;

constexpr std::uint32_t rate = 48000;
constexpr std::size_t block_frames = 960;
constexpr std::uint64_t blocks_per_second = rate / block_frames;
constexpr std::uint64_t seconds = 30;
constexpr std::uint64_t hosted_seconds = 20; // then the hosted insert is withdrawn
constexpr std::uint64_t strict_from_second = hosted_seconds + 2; // after its retirement

// A hosted instrument as the insert slot sees it: note gates, in place processing.
struct GateInsert final : InsertProcessor {
    std::uint32_t latency() noexcept override { return 0; }
    std::expected<void, std::string_view> process(const InsertBlockContext& context,
                                                  std::span<float> left,
                                                  std::span<float> right) noexcept override {
        const auto events = collect_insert_note_events(gates, context, left.size(), true);
        delivered += events.size();
        commit_note_gates(gates);
        for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
            left[i] *= 0.9f;
            right[i] *= 0.9f;
        }
        return {};
    }
    NoteGates gates;
    std::uint64_t delivered = 0;
};

ScoreNote make_note(Tick start, Tick end, std::uint8_t pitch, std::uint8_t lane,
                    std::uint8_t velocity, std::uint8_t take, std::optional<std::uint8_t> lift) {
    ScoreNote n;
    n.start = start;
    n.end = end;
    n.pitch = pitch;
    n.lane = lane;
    n.velocity = velocity;
    n.take = take;
    n.lift = lift;
    return n;
}

// Two bars at 120 BPM (4 s), so the take loops several times a run.
std::shared_ptr<const PreparedScore> bass_take(unsigned variant) {
    auto s = std::make_shared<PreparedScore>();
    s->role = PartRole::Bass;
    s->length = 7680;
    for (unsigned i = 0; i < 16; ++i) {
        const Tick start = i * 480;
        const auto pitch = static_cast<std::uint8_t>(28 + (i * 5 + variant * 3) % 24);
        s->notes.push_back(make_note(start, start + 420, pitch, static_cast<std::uint8_t>(i % 4),
                                     static_cast<std::uint8_t>(70 + i * 3),
                                     static_cast<std::uint8_t>(i % 3),
                                     i % 4 == 3 ? std::optional<std::uint8_t>(2) : std::nullopt));
    }
    if (!finalize_score(*s))
        return nullptr;
    return s;
}

std::shared_ptr<const PreparedScore> keys_take(unsigned variant) {
    auto s = std::make_shared<PreparedScore>();
    s->role = PartRole::Keys;
    s->length = 7680;
    for (unsigned chord = 0; chord < 4; ++chord) {
        const Tick start = chord * 1920;
        const unsigned root = 48 + (chord * 5 + variant) % 12;
        for (unsigned k : {0u, 4u, 7u, 12u})
            s->notes.push_back(make_note(start, start + 1800, static_cast<std::uint8_t>(root + k),
                                         0, 80, 0, std::nullopt));
        s->events.push_back({ScoreEventKind::PedalDown, std::nullopt, start + 100});
        s->events.push_back({ScoreEventKind::PedalUp, std::nullopt, start + 1900});
    }
    if (!finalize_score(*s))
        return nullptr;
    return s;
}

struct Stream {
    AudioRuntime runtime;
    RenderState state;
    handover::MailboxProducer<InsertSlot> insert_producer;
};

std::unique_ptr<Stream> open_stream(PartRole role, std::shared_ptr<std::atomic<int>> wakeups) {
    auto [runtime, consumer] = new_stream_channels(role, rate);
    auto [insert_producer, insert_consumer] = handover::new_owned_mailbox<InsertSlot>(4);
    auto level = new_output_level();
    const float gain = level->target();
    auto meter = std::make_shared<const std::function<void()>>(
        [wakeups] { wakeups->fetch_add(1, std::memory_order_relaxed); });
    return std::unique_ptr<Stream>(new Stream{std::move(runtime),
                                              RenderState{std::move(consumer),
                                                          std::move(insert_consumer),
                                                          std::make_unique<InsertBlockContext>(),
                                                          std::move(level),
                                                          std::move(meter),
                                                          {},
                                                          0,
                                                          rate,
                                                          gain},
                                              std::move(insert_producer)});
}

/// The bass streams play through the rack, a drive program and a reverberant stereo one in
/// turn, so their modules and the guard run on the rendering thread too.
Sound bass_sound(std::uint64_t second) {
    Sound sound;
    sound.patch = rack::FactoryPatch{second % 2 == 0 ? "Rock Drive" : "Fretless Horizon"};
    return sound;
}

bool publish(AudioRuntime& runtime, PartRole role, std::shared_ptr<const PreparedScore> score,
             std::uint64_t revision, const Sound& sound = {}) {
    auto playback = prepare_instrument(role, rate, sound);
    auto audition = prepare_instrument(role, rate, sound);
    if (!playback || !audition || !score) {
        std::fprintf(stderr, "stream_realtime: preparing the instruments failed\n");
        return false;
    }
    handover::collect_retired_values(runtime.instrument_producer);
    auto set = std::make_unique<InstrumentSet>(
        InstrumentSet{AuditionSet{{}, std::move(*audition), 0, 0}, std::move(*playback)});
    if (!handover::publish_mailbox_value(runtime.instrument_producer, std::move(set)))
        return false;
    handover::collect_retired_values(runtime.program_producer);
    auto program =
        std::make_unique<PlaybackProgram>(PlaybackProgram{{}, std::move(score), revision});
    return handover::publish_mailbox_value(runtime.program_producer, std::move(program))
        .has_value();
}

/// The plug-in's stream: the host transport moves on with every block, jumps every third
/// second, changes tempo every fifth and stops with the take; the notes go to a counting sink.
struct CountingSink final : NoteSink {
    std::uint64_t events = 0;
    void note_event(const PendingEvent&) noexcept override { ++events; }
};

struct PluginRender {
    explicit PluginRender(StreamConsumer stream) : consumer(std::move(stream)) {}

    StreamConsumer consumer;
    std::shared_ptr<OutputLevel> level = new_output_level();
    CountingSink sink;
    double position = 0.0; // quarter notes
    float current_gain = 0.85f;

    // One host block, in two chunks as a Volume point would cut it.
    void render_block(std::uint64_t block, bool playing, std::span<float> left,
                      std::span<float> right) noexcept {
        const std::uint64_t second = block / blocks_per_second;
        const double tempo = second % 5 == 4 ? 90.0 : 120.0;
        if (block % (3 * blocks_per_second) == 0)
            position += 1.25;
        constexpr std::size_t cut = 300;
        for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, cut},
                                       std::pair<std::size_t, std::size_t>{cut, left.size()}}) {
            const TransportSnapshot chunk{true, position, true, tempo, playing};
            level->set_host_tempo(chunk.has_tempo, chunk.tempo);
            level->set_target_gain(from == 0 ? 0.85f : 0.6f);
            render_plugin_stream(consumer, chunk, true, left.subspan(from, to - from),
                                 right.subspan(from, to - from), &sink);
            apply_output_gain_and_meter(*level, left.subspan(from, to - from),
                                        right.subspan(from, to - from), current_gain, rate);
            position += static_cast<double>(to - from) * tempo / (rate * 60.0);
        }
    }
};

/// The keys stream reaches the audio thread as a device callback would: through the device
/// buffer fill, its clock watch and a 16-bit interleaved buffer in chunks of 256 frames.
struct BorrowedRender final : device::BlockRenderer {
    RenderState* state;
    explicit BorrowedRender(RenderState* s) : state(s) {}
    void render_block(std::span<float> left, std::span<float> right) noexcept override {
        render_output_block(*state, left, right);
    }
};

/// The host's test instrument, scanned as an instrument class and prepared for the stream.
std::optional<vst3_host::SharedPlugin> hosted_instrument() {
    auto module = vst3_host::load_vst3_module(vst3_host_testing::module_of("hosted_midi"));
    if (!module)
        return std::nullopt;
    auto descriptor = vst3_host_testing::descriptor_of("hosted_midi");
    descriptor.sub_categories = "Instrument|Synth";
    auto instance =
        vst3_host::instantiate_default(*module, descriptor, "Ostinel", max_insert_block, rate);
    if (!instance)
        return std::nullopt;
    auto shared = vst3_host::share_hosted_plugin(std::move(*instance));
    if (!shared)
        return std::nullopt;
    return std::move(*shared);
}

} // namespace

int main() {
    auto wakeups = std::make_shared<std::atomic<int>>(0);
    auto bass = open_stream(PartRole::Bass, wakeups);
    auto keys = open_stream(PartRole::Keys, wakeups);
    auto [plugin_runtime, plugin_consumer] = new_stream_channels(PartRole::Bass, rate);
    PluginRender plugin{std::move(plugin_consumer)};

    std::atomic<std::uint64_t> control_second{0}; // seconds the control side has set up
    std::atomic<std::uint64_t> rendered{0};       // blocks rendered
    std::atomic<bool> finite{true};
    std::atomic<std::uint32_t> peak_bits{0};
    std::atomic<std::uint64_t> lock_waits_before_strict{0};

    constexpr std::uint32_t device_frames = 256;
    auto [watch, promotion] = device::new_playback_clock_watch(
        true, device::StreamInfo{"default", rate, device_frames, 2});
    device::CallbackState callback{std::make_unique<BorrowedRender>(&keys->state),
                                   std::move(watch),
                                   std::vector<float>(device_frames),
                                   std::vector<float>(device_frames),
                                   2,
                                   device_frames};

    std::thread renderer([&] {
        std::vector<float> l(block_frames), r(block_frames);
        std::vector<std::int16_t> device_buffer(block_frames * 2);
        float peak = 0.0f;
        for (std::uint64_t block = 0; block < seconds * blocks_per_second; ++block) {
            // Runs ahead of the control side by at most the second being set up.
            while (control_second.load(std::memory_order_acquire) <= block / blocks_per_second) {
            }
            if (block == strict_from_second * blocks_per_second)
                lock_waits_before_strict.store(test_support::counts().lock_waits);
            test_support::watch_this_thread(true);
            render_output_block(bass->state, l, r);
            device::fill_device_buffer<std::int16_t>(device_buffer, callback, rate);
            plugin.render_block(block, bass->state.level->is_playing(), l, r);
            test_support::watch_this_thread(false);
            for (std::size_t i = 0; i < block_frames; ++i) {
                if (!std::isfinite(l[i]) || !std::isfinite(r[i]))
                    finite.store(false);
                peak = std::max(peak, std::fabs(l[i]));
            }
            rendered.store(block + 1, std::memory_order_release);
        }
        peak_bits.store(std::bit_cast<std::uint32_t>(peak));
    });

    auto instrument = hosted_instrument();
    auto bypassed = std::make_shared<std::atomic<bool>>(false);
    auto failed = std::make_shared<std::atomic<bool>>(false);
    bool ok =
        instrument.has_value() &&
        publish_insert_processor(bass->insert_producer,
                                 new_plugin_insert(*instrument, rate, bypassed, failed, false))
            .has_value();
    if (!ok)
        std::fprintf(stderr, "stream_realtime: the hosted instrument could not be set up\n");
    for (std::uint64_t second = 0; second < seconds && ok; ++second) {
        const auto variant = static_cast<unsigned>(second);
        ok = publish(bass->runtime, PartRole::Bass, bass_take(variant), second + 1,
                     bass_sound(second)) &&
             publish(keys->runtime, PartRole::Keys, keys_take(variant), second + 1) &&
             publish(plugin_runtime, PartRole::Bass, bass_take(variant + 1), second + 1,
                     bass_sound(second + 1));
        const bool playing = second % 7 != 6; // stopped for one second in seven
        bass->state.level->set_playing(playing);
        keys->state.level->set_playing(playing);
        if (second % 5 == 1)
            ok = ok &&
                 publish_insert_processor(keys->insert_producer, std::make_unique<GateInsert>())
                     .has_value();
        if (second % 5 == 4)
            ok = ok && publish_insert_processor(keys->insert_producer, nullptr).has_value();
        for (std::uint8_t k = 0; k < 3; ++k) {
            static_cast<void>(queue_audition_note(
                bass->runtime, {200, static_cast<std::uint8_t>(33 + k * 5), k, 90, 0}));
            static_cast<void>(queue_audition_note(
                keys->runtime, {300, static_cast<std::uint8_t>(60 + k * 4), 0, 90, 0}));
            static_cast<void>(queue_audition_note(
                plugin_runtime, {200, static_cast<std::uint8_t>(40 + k * 3), k, 90, 0}));
        }
        bypassed->store(second % 4 == 2);
        if (second == hosted_seconds)
            ok = ok && publish_insert_processor(bass->insert_producer, nullptr).has_value();
        control_second.store(second + 1, std::memory_order_release);
        if (second % 3 == 1) {
            // The interface holds the plug-in (state, editor or preset calls): the audio
            // thread's blocks pass it by instead of waiting. Held after the withdrawal too.
            const std::lock_guard busy(instrument->locked().lock);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        while (rendered.load(std::memory_order_acquire) < (second + 1) * blocks_per_second &&
               second + 1 < seconds)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ok)
        control_second.store(seconds + 1, std::memory_order_release);
    renderer.join();

    const auto counts = test_support::counts();
    const float peak = std::bit_cast<float>(peak_bits.load());
    const std::uint64_t strict_lock_waits = counts.lock_waits - lock_waits_before_strict.load();
    std::printf("stream_realtime: %llu allocations, %llu contended locks, %llu lock waits without "
                "the hosted insert, %llu sleeps on the rendering thread; peak %.3f, %d meter "
                "wake-ups, %llu plug-in note events\n",
                static_cast<unsigned long long>(counts.allocations),
                static_cast<unsigned long long>(counts.contended_locks),
                static_cast<unsigned long long>(strict_lock_waits),
                static_cast<unsigned long long>(counts.sleeps), static_cast<double>(peak),
                wakeups->load(), static_cast<unsigned long long>(plugin.sink.events));
    if (failed->load())
        std::fprintf(stderr, "stream_realtime: the hosted instrument failed\n");
    if (!ok || counts.allocations != 0 || counts.contended_locks != 0 || strict_lock_waits != 0 ||
        counts.sleeps != 0 || failed->load() || !finite.load() || !(peak > 0.05f) ||
        wakeups->load() == 0 || plugin.sink.events == 0 || !promotion->report->report.has_value()) {
        std::fprintf(stderr, "stream_realtime: FAILED\n");
        return 1;
    }
    return 0;
}
