// The process call: on the host's audio thread it renders the engine into the stereo bus along
// the host's transport, applies Volume points sample-accurately and sends the take's notes as
// events. It only tries the engine lock and allocates nothing. Offline, where no deadline
// holds, it waits for a take whose instruments the session is still preparing.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "dsp/denormals.hpp"
#include "player/stream/cursor.hpp"
#include "player/stream/hands.hpp"
#include "player_vst/plugin.hpp"

namespace player_vst {

namespace {

// Views into the host's memory, valid only during the current process call and owning nothing.
// check_output_buffers fills it, so whoever holds one may assume two non-null channels that don't
// overlap, at least one frame, and a bus whose silence flags can be written.
struct OutputBuffers {
    float* left = nullptr;
    float* right = nullptr;
    std::uint32_t frames = 0;
    vst3::AudioBusBuffers* bus = nullptr;
};

// What EventSink needs to place a note of one chunk in the whole host block. The pointers are
// borrowed: events may be null when no event output is in use, and block points to the snapshot
// taken at the block's start, not to the chunk's shifted copy.
struct EventContext {
    std::uint32_t start = 0; // of the chunk within the host block
    vst3::IEventList* events = nullptr;
    const player::TransportSnapshot* block = nullptr;
    double qps = 0.0; // quarter notes per sample
};

/// Engine notes become host events at their place in the block.
class EventSink final : public player::NoteSink {
public:
    // Keeps a reference, so the context must outlive the sink. Both live on the stack of the same
    // chunk's render calls.
    explicit EventSink(const EventContext& context) : context_(context) {}

    void note_event(const player::PendingEvent& note) noexcept override {
        if (context_.events == nullptr)
            return;
        // A note's time counts from the start of its chunk, so the chunk's own start is added:
        // time 10 in a chunk starting at 128 lands on sample 138 of the block. The double serves
        // the musical position below, the integer sum the sample offset.
        const auto offset = static_cast<double>(context_.start) + static_cast<double>(note.time);
        vst3::Event event{};
        event.bus_index = 0;
        // Capped before the narrowing cast, so a very late time can't wrap to a negative offset.
        event.sample_offset = static_cast<vst3::int32>(std::min<std::uint64_t>(
            context_.start + note.time, static_cast<std::uint64_t>(INT32_MAX)));
        // Built from the block's position plus the full offset. Taking the chunk's position here
        // would count the chunk's start twice. Without a host position the field is simply 0.
        event.ppq_position =
            context_.block->has_position ? context_.block->position + offset * context_.qps : 0.0;
        event.flags = 0;
        // Keeps the low four bits, so the channel stays in 0 to 15.
        const auto channel = static_cast<vst3::int16>(note.channel & 0x0F);
        switch (note.kind) {
        case player::PendingKind::NoteOn:
            event.type = vst3::kNoteOnEvent;
            // Velocity is scaled from 0..127 to 0..1, so 127 gives 1.0 and 64 about 0.504. The
            // note ID is -1, here and in the note-off, so the two are matched by channel and
            // pitch.
            event.note_on = {channel, note.data1, 0.0f, static_cast<float>(note.data2) / 127.0f,
                             0,       -1};
            break;
        case player::PendingKind::NoteOff:
            event.type = vst3::kNoteOffEvent;
            event.note_off = {channel, note.data1, 0.0f, -1, 0.0f};
            break;
        default:
            // Any kind other than note-on and note-off goes out as controller 64, the MIDI sustain
            // pedal. Only the lowest bit of data1 counts: 1 sends 127 for down, 0 sends 0 for up,
            // which is what reset_stream relies on to lift the pedal.
            event.type = vst3::kLegacyMIDICCOutEvent;
            event.midi_cc_out = {64, static_cast<vst3::int8>(channel),
                                 static_cast<vst3::int8>((note.data1 & 1) != 0 ? 127 : 0), 0};
            break;
        }
        (void)context_.events->addEvent(&event);
    }

private:
    const EventContext& context_;
};

// Tempo in quarters per minute over samples per minute: 120 at 48000 Hz gives 120 / 2880000, so
// 24000 samples make one quarter. Without a host tempo the result is 0, which render_plugin_chunk
// reads as "can't move the position forward".
double quarters_per_sample(const player::TransportSnapshot& snapshot, std::uint32_t rate) {
    const double tempo = snapshot.has_tempo ? snapshot.tempo : 0.0;
    return tempo / (static_cast<double>(rate) * 60.0);
}

player::TransportSnapshot read_transport(const vst3::ProcessContext* context) {
    if (context == nullptr)
        return {};
    player::TransportSnapshot snapshot;
    // The position and tempo values are copied below even when their flags stay false, so readers
    // must test has_position and has_tempo before they use them.
    snapshot.has_position = (context->state & vst3::kProjectTimeMusicValid) != 0 &&
                            std::isfinite(context->project_time_music);
    snapshot.position = context->project_time_music;
    snapshot.has_tempo =
        (context->state & vst3::kTempoValid) != 0 && player::is_host_tempo(context->tempo);
    snapshot.tempo = context->tempo;
    snapshot.playing = (context->state & vst3::kPlaying) != 0;
    // Every context carries the sample position; it tells a host's rounded musical position
    // from a relocation.
    snapshot.has_samples = true;
    snapshot.samples = context->project_time_samples;
    return snapshot;
}

// The power of two isn't required here, since it uses a plain remainder, but the divisor must not
// be 0.
bool aligned(const void* p, std::uintptr_t to) {
    return reinterpret_cast<std::uintptr_t>(p) % to == 0;
}

// Turns the host's output description into OutputBuffers, or nothing if any part of it can't be
// used. The order matters: each pointer is checked for null and alignment before it is read
// through. Exactly one stereo bus of 32-bit samples is accepted.
std::optional<OutputBuffers> check_output_buffers(vst3::ProcessData& data) {
    if (data.num_samples <= 0 || data.symbolic_sample_size != vst3::kSample32 ||
        data.num_outputs != 1 || data.outputs == nullptr || !aligned(data.outputs, 8))
        return std::nullopt;
    vst3::AudioBusBuffers& bus = data.outputs[0];
    if (bus.num_channels != 2 || bus.channel_buffers32 == nullptr ||
        !aligned(bus.channel_buffers32, 8))
        return std::nullopt;
    float* left = bus.channel_buffers32[0];
    float* right = bus.channel_buffers32[1];
    const auto bytes = static_cast<std::uintptr_t>(data.num_samples) * 4;
    const auto l = reinterpret_cast<std::uintptr_t>(left);
    const auto r = reinterpret_cast<std::uintptr_t>(right);
    // The last two tests make sure that start plus length doesn't pass the end of the address
    // space, so the end of each channel is a real address.
    if (left == nullptr || right == nullptr || !aligned(left, 4) || !aligned(right, 4) ||
        l > UINTPTR_MAX - bytes || r > UINTPTR_MAX - bytes)
        return std::nullopt;
    // The two channels must not share or overlap memory.
    if ((l < r ? r - l : l - r) < bytes)
        return std::nullopt;
    return OutputBuffers{left, right, static_cast<std::uint32_t>(data.num_samples), &bus};
}

// Does nothing without buffers, which is the case when the host passes no outputs. Otherwise the
// samples are cleared as well as flagged; the value 3 sets the bits of both channels.
void silence_outputs(const std::optional<OutputBuffers>& buffers) {
    if (!buffers)
        return;
    std::fill_n(buffers->left, buffers->frames, 0.0f);
    std::fill_n(buffers->right, buffers->frames, 0.0f);
    buffers->bus->silence_flags = 3;
}

// Bounds the search in volume_queue, so its cost per block stays limited however many queues the
// host sends. A Volume queue beyond the first 64 is not found.
constexpr vst3::int32 max_parameter_queues = 64;

/// The first queue of "Volume" and how many of its points may be read; none without one.
vst3::IParamValueQueue* volume_queue(vst3::IParameterChanges* changes) {
    if (changes == nullptr)
        return nullptr;
    const vst3::int32 n = std::min(changes->getParameterCount(), max_parameter_queues);
    for (vst3::int32 i = 0; i < n; ++i) {
        vst3::IParamValueQueue* queue = changes->getParameterData(i);
        if (queue != nullptr && queue->getParameterId() == 0)
            return queue;
    }
    return nullptr;
}

/// Walks the accepted Volume points in order: for each one `segment(pos, offset)` renders what
/// comes before it, then the target changes. Returns where the caller goes on rendering.
template <class Segment>
std::uint32_t walk_volume_points(vst3::IParameterChanges* changes, std::uint32_t frames,
                                 player::OutputLevel& level, Segment&& segment) {
    // With 512 frames and points at 0 (0.5) and 128 (1.0), the first sets the target without
    // rendering, the second renders 0 to 128 at 0.5 and then sets 1.0. The return value is 128,
    // and the caller renders 128 to 512. Without usable points it is 0, so the caller renders the
    // whole block.
    std::uint32_t pos = 0;
    vst3::IParamValueQueue* queue = volume_queue(changes);
    if (queue == nullptr)
        return pos;
    // At least 1, so a call with no frames can still take a point at offset 0. No segment is
    // rendered then, because pos never falls behind the offset.
    const std::int64_t limit = std::max<std::int64_t>(frames, 1);
    const std::int64_t points = queue->getPointCount();
    if (points <= 0)
        return pos;
    // Reads no more points than there are frames, which bounds the loop by the block size.
    const std::int64_t count = std::min(points, limit);
    std::int64_t last = 0;
    for (std::int64_t j = 0; j < count; ++j) {
        vst3::int32 offset = 0;
        vst3::ParamValue value = 0.0;
        // A bad point is skipped and the walk goes on with the next. Offsets may repeat but not go
        // back: of two points at the same offset the later value wins, with no empty segment
        // between them.
        if (queue->getPoint(static_cast<vst3::int32>(j), &offset, &value) != vst3::kResultOk ||
            !std::isfinite(value) || offset < last || offset < 0 || offset >= limit)
            continue;
        const auto at = static_cast<std::uint32_t>(offset);
        if (pos < at)
            segment(pos, at);
        // Must come after the segment call, or the samples before the point would already be
        // rendered with the new target.
        level.set_target(static_cast<float>(std::clamp(value, 0.0, 1.0)));
        pos = at;
        last = offset;
    }
    return pos;
}

// Ends everything that sounds and starts with empty hands. With an instrument leased,
// release_all_hands does the releasing and gets the sink for its events. The events have time 0,
// so they fall on the first sample of the chunk about to be rendered.
void reset_stream(PluginStream& plugin, player::NoteSink& sink) {
    player::StreamConsumer& stream = plugin.stream;
    player::Hands& hands = stream.cursor.hands;
    if (stream.instrument_lease) {
        player::release_all_hands(hands, stream.instrument_lease->instrument, true, 0, &sink);
    } else {
        // Without an instrument nothing sounds, but the host still hears the ends of its notes.
        if (hands.pedal != 0)
            sink.note_event({0, 0, player::PendingKind::Sustain, 0, 0});
        for (const player::HandSlot& slot : hands.slots)
            if (slot.note)
                sink.note_event(
                    {0, slot.channel, player::PendingKind::NoteOff, slot.note->pitch, 0});
    }
    // Cleared only after the releases above, which read the pedal and the held notes from it.
    hands = player::Hands{};
    // Jumps to the target, so the first chunk after a reset doesn't ramp from the gain used before
    // it.
    plugin.current_gain = plugin.output_level->target();
}

// Renders one chunk at a constant Volume target. The order is fixed: the host's tempo is published
// before the flags may be cleared, a pending reset is carried out before new notes are rendered,
// and gain and metering come last because they work on the finished samples.
void render_stream_chunk(PluginStream& plugin, player::TransportSnapshot chunk, bool offline,
                         std::span<float> left, std::span<float> right,
                         const EventContext& context) {
    EventSink sink(context);
    plugin.output_level->set_host_tempo(chunk.has_tempo, chunk.tempo);
    // The exchange takes the request and clears it in one step, so each request is served once and
    // one that arrives later stays set for the next chunk.
    if (plugin.reset_request->exchange(false))
        reset_stream(plugin, sink);
    // When following the host, its play state is written to the shared level object. Otherwise the
    // state is read from there.
    if (plugin.follow_host->load(std::memory_order_relaxed) != 0) {
        plugin.output_level->set_playing(chunk.playing);
    } else {
        // On its own transport the stream doesn't play offline. Clearing the flags below hides the
        // host's position, tempo and sample count from the engine, so they can't steer this
        // playback.
        chunk.playing = plugin.output_level->is_playing() && !offline;
        chunk.has_position = false;
        chunk.has_tempo = false;
        chunk.has_samples = false;
    }
    player::render_plugin_stream(plugin.stream, chunk, !offline, left, right, &sink);
    player::apply_output_gain_and_meter(*plugin.output_level, left, right, plugin.current_gain,
                                        plugin.sample_rate);
}

/// Offline only: while the session prepares a new take or new instruments for this stream,
/// waits for them (as long as the setup would), so a bounce never renders blocks of a take it
/// was not asked for, nor silence where the new instruments are about to sound.
void await_offline_preparation(PluginStream& plugin) {
    const player::StreamStatus& status = *plugin.stream.status;
    // Read before the wait, so that giving up is recorded for the revision that was wanted when
    // the wait began. A newer request has another number and gets a wait of its own.
    const std::uint64_t wanted = status.requested_revision.load(std::memory_order_acquire);
    if (!status.preparing() || wanted == plugin.given_up_revision)
        return;
    const auto deadline = std::chrono::steady_clock::now() + player_shell::plugin_stream_wait;
    while (status.preparing()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // Remembered so that later blocks return at once for this revision. Without it every
            // block of the bounce would wait the full time again.
            plugin.given_up_revision = wanted;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Shifts the block's transport to the chunk's first sample. At 120 and 48000 Hz a chunk starting
// at sample 240 lies 0.01 quarters after the block's position.
void render_plugin_chunk(PluginStream& plugin, const player::TransportSnapshot& snapshot,
                         bool offline, vst3::IEventList* events, std::uint32_t start,
                         std::span<float> left, std::span<float> right) {
    const double qps = quarters_per_sample(snapshot, plugin.sample_rate);
    player::TransportSnapshot chunk = snapshot;
    chunk.samples = player::host_sample_after(snapshot.samples, start);
    // At start 0 the block's position holds even without a tempo. Later in the block it can't be
    // worked out without one, so the position is marked absent rather than passed on stale.
    if (start == 0 || qps > 0.0)
        chunk.position = snapshot.position + qps * static_cast<double>(start);
    else
        chunk.has_position = false;
    // Takes the unshifted snapshot, because EventSink adds the chunk's start itself.
    const EventContext context{start, events, &snapshot, qps};
    render_stream_chunk(plugin, chunk, offline, left, right, context);
}

} // namespace

vst3::tresult plugin_process(PluginCore& core, vst3::ProcessData* data) noexcept {
    // Decaying tails would turn subnormal and slow every silent block after a note; the host's
    // own setting is given back when the call returns.
    const dsp::FlushDenormals flush_denormals;
    try {
        if (data == nullptr)
            return vst3::kInvalidArgument;
        if (data->num_samples < 0 || static_cast<std::uint32_t>(data->num_samples) > core.max_block)
            return vst3::kInvalidArgument;
        player::OutputLevel& level = *core.shared.output_level;
        // A call without samples only delivers parameter changes. It is answered before the active
        // check and the engine lock, so Volume is taken over even while the plugin is inactive.
        if (data->num_samples == 0) {
            (void)walk_volume_points(data->input_parameter_changes, 0, level,
                                     [](std::uint32_t, std::uint32_t) {});
            return vst3::kResultOk;
        }
        vst3::IEventList* events = core.event_bus_active ? data->output_events : nullptr;
        const player::TransportSnapshot snapshot = read_transport(data->process_context);
        const bool offline = data->process_mode == vst3::kOffline;
        std::optional<OutputBuffers> buffers;
        // No outputs at all is a valid call, handled by the scratch branch below. Outputs that are
        // present but unusable make the call fail before anything is written.
        if (data->num_outputs != 0) {
            buffers = check_output_buffers(*data);
            if (!buffers)
                return vst3::kInvalidArgument;
        }
        if (!core.active || !core.processing) {
            silence_outputs(buffers);
            return vst3::kResultOk;
        }
        std::unique_lock lock(core.engine.mutex, std::try_to_lock);
        if (!lock.owns_lock() || core.engine.poisoned.load()) {
            silence_outputs(buffers);
            return vst3::kResultFalse;
        }
        if (!core.engine.stream)
            return vst3::kResultFalse;
        PluginStream& plugin = *core.engine.stream;
        // Done before the first segment, so the whole block is rendered after the wait. It can
        // sleep, which is why real-time calls must not reach it.
        if (offline)
            await_offline_preparation(plugin);
        const auto frames = static_cast<std::uint32_t>(data->num_samples);
        if (buffers) {
            auto segment = [&](std::uint32_t a, std::uint32_t b) {
                render_plugin_chunk(plugin, snapshot, offline, events, a,
                                    std::span(buffers->left + a, b - a),
                                    std::span(buffers->right + a, b - a));
            };
            const std::uint32_t pos =
                walk_volume_points(data->input_parameter_changes, frames, level, segment);
            if (pos < frames)
                segment(pos, frames);
            const auto silent = [&](const float* channel) {
                return std::all_of(channel, channel + frames, [](float s) { return s == 0.0f; });
            };
            // Bit 1 stands for left and bit 2 for right. The test is made on the final samples,
            // after gain, and only exact zeros count.
            buffers->bus->silence_flags =
                (silent(buffers->left) ? 1u : 0u) | (silent(buffers->right) ? 2u : 0u);
            // The block is rendered first and cleared afterwards, so the stream moves on and its
            // notes are still sent while the audio bus is off. This also replaces the flags just
            // set.
            if (!core.audio_bus_active)
                silence_outputs(buffers);
        } else {
            // Without outputs the engine still has to advance and send its events, so it renders
            // into stack buffers that nobody reads. Their size is fixed, hence the splitting of
            // longer segments below; passing `a` as the start keeps event offsets right across the
            // pieces.
            std::array<float, player::max_sub_block_frames> left{};
            std::array<float, player::max_sub_block_frames> right{};
            auto segment = [&](std::uint32_t a, std::uint32_t b) {
                while (a < b) {
                    const std::uint32_t n = std::min<std::uint32_t>(
                        b - a, static_cast<std::uint32_t>(player::max_sub_block_frames));
                    render_plugin_chunk(plugin, snapshot, offline, events, a,
                                        std::span(left.data(), n), std::span(right.data(), n));
                    a += n;
                }
            };
            const std::uint32_t pos =
                walk_volume_points(data->input_parameter_changes, frames, level, segment);
            if (pos < frames)
                segment(pos, frames);
        }
        return vst3::kResultOk;
    } catch (...) {
        return vst3::kResultFalse;
    }
}

} // namespace player_vst
