/*
 * Connects the control side to the audio thread and renders live blocks. Instrument sets and
 * programs arrive through mailboxes as leases, are picked up at the start of a block, and play
 * through the cursor into the output. A standalone output block is cut into sub-blocks, each
 * optionally run through an insert processor, before output gain and metering are applied to the
 * whole. A plug-in host's transport drives the other entry point, which applies no output gain or
 * meter here. Position, revision and audition notes cross threads through the shared StreamStatus.
 */
#include "player/stream/render.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/denormals.hpp"

namespace player {

namespace {

constexpr unsigned stream_lease_slots = 4;
constexpr std::uint64_t meter_wakeups_per_second = 45;
// About -66 dB relative to full scale. Once the meter falls this low with playback stopped,
// wakeups end.
constexpr float meter_silence = 0.0005f;
constexpr std::uint8_t keys_channel = 7;

// The newest instrument set and program the session published, if any came since.
void take_newest_published(StreamConsumer& consumer) noexcept {
    // The program gates the exchange: without a new one the function returns and a waiting
    // instrument set stays in its mailbox. A set meant to go with a program should therefore be
    // published before it, so that both are taken in the same block.
    auto program = handover::acquire_mailbox_lease(consumer.program_consumer);
    if (!program)
        return;
    if (auto set = handover::acquire_mailbox_lease(consumer.instrument_consumer)) {
        // The new instrument has not received the note-ons of notes already sounding, so they are
        // struck again while the set is still held locally. Without this, held notes would fall
        // silent at the swap.
        if (consumer.cursor.playing)
            restrike_held_notes(consumer.cursor.hands, set->instrument);
        // Assigning hands the old set back through its slot for freeing.
        consumer.instrument_lease = std::move(set);
    }
    // Runs for a kept set as well as a new one, because the mix travels with the program. The
    // audition instrument gets the same mix so that previewed hits match the playing kit.
    if (consumer.instrument_lease) {
        apply_kit_channel_mix(consumer.instrument_lease->instrument, program->kit.channels);
        apply_kit_channel_mix(consumer.instrument_lease->audition.instrument,
                              program->kit.channels);
    }
    consumer.program_lease = std::move(program);
}

} // namespace

std::shared_ptr<OutputLevel> new_output_level() {
    return std::make_shared<OutputLevel>();
}

// Makes the two ends of a stream: the runtime keeps the producers, the consumer gets the receiving
// sides. Both share one StreamStatus, which carries audition notes one way and the playing
// position the other.
std::pair<AudioRuntime, StreamConsumer> new_stream_channels(PartRole role,
                                                            std::uint32_t sample_rate) {
    auto [instrument_producer, instrument_consumer] =
        handover::new_owned_mailbox<InstrumentSet>(stream_lease_slots);
    auto [program_producer, program_consumer] =
        handover::new_owned_mailbox<PlaybackProgram>(stream_lease_slots);
    auto status = std::make_shared<StreamStatus>();
    AudioRuntime runtime{std::move(instrument_producer),
                         std::make_shared<InstrumentStatusSlot>(),
                         std::move(program_producer),
                         status,
                         sample_rate,
                         role,
                         false};
    StreamConsumer consumer{
        {}, std::move(instrument_consumer), std::move(program_consumer), std::move(status), {}, {}};
    return {std::move(runtime), std::move(consumer)};
}

// False means the note was not queued: it was invalid for the role, the program mailbox was
// closed, or the ring did not accept it.
bool queue_audition_note(AudioRuntime& runtime, const AuditionNote& note) noexcept {
    if (!is_valid_audition_note(runtime.role, note) || runtime.program_producer.closed())
        return false;
    return runtime.status->audition_ring.push(std::span(&note, 1)) == 1;
}

// Starts a glide to the new mix instead of jumping, which would click. It can be called for any
// instrument and any number of times: non-drum voices and an unchanged mix return early.
void apply_kit_channel_mix(PreparedInstrument& instrument,
                           std::span<const Channel, kit_channel_count> kit) noexcept {
    auto* drums = std::get_if<DrumKitInstrument>(&instrument.voice);
    if (drums == nullptr || kit_channels_equal(kit, drums->channels, kit_channel_count))
        return;
    std::copy(kit.begin(), kit.end(), drums->channels.begin());
    const auto gains = kit_channel_gains(drums->channels);
    const auto ramp = static_cast<float>(drums->ramp_frames);
    for (std::size_t i = 0; i < drums->layers.size() && i < gains.size(); ++i) {
        KitLayer& layer = drums->layers[i];
        // A layer whose target stays the same keeps the ramp it may be in the middle of.
        if (layer.target_l == gains[i].left && layer.target_r == gains[i].right)
            continue;
        layer.target_l = gains[i].left;
        layer.target_r = gains[i].right;
        layer.ramp_left = drums->ramp_frames;
        // Measured from the current gain, not the old target, so a change during a ramp continues
        // from where the level is. Going from 1.0 to 0.5 over 240 frames gives a step of about
        // -0.0021.
        layer.step_l = (layer.target_l - layer.gain_l) / ramp;
        layer.step_r = (layer.target_r - layer.gain_r) / ramp;
    }
}

// Drums are left out, so swapping a kit during playback does not repeat hits. For other roles the
// pedal state is set before the notes are struck.
void restrike_held_notes(const Hands& hands, PreparedInstrument& instrument) noexcept {
    if (instrument.role == PartRole::Drums)
        return;
    set_instrument_pedal(instrument, hands.pedal != 0);
    for (const HandSlot& slot : hands.slots)
        if (slot.note)
            trigger_instrument_note(instrument, *slot.note, true);
}

// Brings a newly installed insert up to date: it missed the pedal and note-ons sent before it
// arrived. The caller must clear the context first, or these events would be wiped or follow stale
// ones.
void announce_held_notes(const Hands& hands, InsertBlockContext& context) noexcept {
    if (hands.pedal != 0)
        push_pending_event(context, {0, keys_channel, PendingKind::Sustain, 1, 0});
    for (const HandSlot& slot : hands.slots)
        if (slot.note)
            push_pending_event(context, {0, slot.channel, PendingKind::NoteOn, slot.note->pitch,
                                         slot.note->velocity});
}

// Renders one sub-block of the live stream. A non-null context is filled with transport data and
// note events for the insert, which the caller runs after this returns.
void render_stream_block(StreamConsumer& consumer, const CursorControl& control,
                         std::span<float> left, std::span<float> right, bool audition,
                         InsertBlockContext* context, bool insert_new) noexcept {
    take_newest_published(consumer);

    if (context != nullptr) {
        InsertTransport& transport = context->transport;
        transport.present = 1;
        // Read before the cursor renders, so it is the position at the start of this block.
        transport.position = cursor_quarters(consumer.cursor);
        transport.tempo_present = consumer.program_lease ? 1 : 0;
        transport.tempo = consumer.program_lease && consumer.program_lease->score
                              ? static_cast<double>(consumer.program_lease->score->tempo)
                              : 0.0;
        transport.playing = control.playing ? 1 : 0;
        // The context is reused between blocks, so last block's events go first. Held notes are
        // then announced ahead of the events added by the cursor render.
        context->count = 0;
        context->overflowed = 0;
        if (insert_new && consumer.cursor.playing)
            announce_held_notes(consumer.cursor.hands, *context);
    }

    if (consumer.instrument_lease && consumer.program_lease && consumer.program_lease->score) {
        InstrumentSet& set = *consumer.instrument_lease;
        const PlaybackProgram& program = *consumer.program_lease;
        render_cursor_block(consumer.cursor, set.instrument, *program.score, program.revision,
                            control, left, right, context);
        // Draining the ring even when auditions are not wanted keeps old notes from sounding
        // later, when they are allowed again.
        if (audition)
            render_audition(set.audition, consumer.status->audition_ring, left, right, context);
        else
            discard_audition(set.audition, consumer.status->audition_ring);
        // Relaxed stores are enough for display values, but a reader may see a new revision beside
        // an older position. The position is a double carried as its bit pattern in a 64-bit
        // integer.
        consumer.status->playing_revision.store(program.revision, std::memory_order_relaxed);
        consumer.status->position.store(
            std::bit_cast<std::uint64_t>(cursor_quarters(consumer.cursor)),
            std::memory_order_relaxed);
        return;
    }
    // Until an instrument set and a program with a score have both arrived, the block is silent.
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
}

// The host's transport drives the cursor here instead of a CursorControl. Position and revision
// are not stored to the status on this path.
void render_plugin_stream(StreamConsumer& consumer, const TransportSnapshot& transport,
                          bool real_time, std::span<float> left, std::span<float> right,
                          NoteSink* sink) noexcept {
    take_newest_published(consumer);
    if (consumer.instrument_lease && consumer.program_lease && consumer.program_lease->score) {
        InstrumentSet& set = *consumer.instrument_lease;
        const PlaybackProgram& program = *consumer.program_lease;
        render_synced_cursor(consumer.cursor, set.instrument, *program.score, program.revision,
                             transport, left, right, sink);
        // The interface's audition notes are heard, never sent to the host.
        if (real_time)
            render_audition(set.audition, consumer.status->audition_ring, left, right, nullptr);
        else
            discard_audition(set.audition, consumer.status->audition_ring);
        return;
    }
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
}

// Glides towards the target gain in place and updates the peak meter. current_gain belongs to the
// caller and must persist between blocks, or each block would begin with a jump.
void apply_output_gain_and_meter(OutputLevel& level, std::span<float> left, std::span<float> right,
                                 float& current_gain, std::uint32_t sample_rate) noexcept {
    const auto sr = static_cast<float>(std::max<std::uint32_t>(sample_rate, 1));
    const float target = level.target();
    const std::size_t n = std::min(left.size(), right.size());
    float block_peak = 0.0f;
    if (n > 0) {
        // A full swing from 0 to 1 takes a 200th of a second: at 48000 Hz the step is about
        // 0.0042, so 240 frames. The cap of 1 covers rates below 200.
        const float step = std::min(200.0f / sr, 1.0f);
        float g = current_gain;
        for (std::size_t i = 0; i < n; ++i) {
            // The clamp shortens the last step to the remaining distance, so the gain settles
            // instead of swinging around the target.
            g = g + std::clamp(target - g, -step, step);
            left[i] *= g;
            right[i] *= g;
            // A NaN sample loses every comparison and so never becomes the peak.
            const float a = std::fabs(left[i]);
            const float b = std::fabs(right[i]);
            if (a > block_peak)
                block_peak = a;
            if (b > block_peak)
                block_peak = b;
        }
        current_gain = g;
    }
    // The held peak falls by a factor of e every 0.18 seconds regardless of block size. A block of
    // 480 frames at 48000 Hz keeps exp(-480 / 8640), about 0.946 of it.
    const float decay = std::exp(static_cast<float>(left.size()) / (sr * -0.18f));
    const float held = decay * level.peak_level();
    level.peak.store(std::bit_cast<std::uint32_t>(std::max(held, block_peak)),
                     std::memory_order_relaxed);
}

// One output callback: picks up a new insert if any, renders in sub-blocks, then applies gain and
// wakes the meter when due.
void render_output_block(RenderState& state, std::span<float> left,
                         std::span<float> right) noexcept {
    // Decaying tails would otherwise turn subnormal and slow the silence after every note.
    const dsp::FlushDenormals flush_denormals;
    // Read once, so all sub-blocks and the meter decision see the same state even if it changes
    // during the callback.
    const bool playing = state.level->is_playing();
    const CursorControl control{std::nullopt, std::nullopt, playing};
    if (!left.empty() && !right.empty()) {
        // Rounded up, so one frame beyond a full sub-block makes a second, short one. The smaller
        // of the two counts is used.
        const std::size_t blocks =
            std::min((left.size() + max_sub_block_frames - 1) / max_sub_block_frames,
                     (right.size() + max_sub_block_frames - 1) / max_sub_block_frames);
        std::size_t done_l = 0;
        std::size_t done_r = 0;
        for (std::size_t b = 0; b < blocks; ++b) {
            const auto sub_l =
                left.subspan(done_l, std::min(left.size() - done_l, max_sub_block_frames));
            const auto sub_r =
                right.subspan(done_r, std::min(right.size() - done_r, max_sub_block_frames));
            done_l += sub_l.size();
            done_r += sub_r.size();

            bool insert_new = false;
            // Checked in each sub-block, so a new insert can take over partway through a long
            // output block.
            if (auto lease = handover::acquire_mailbox_lease(state.insert_consumer)) {
                // The old processor goes back to the control side for freeing.
                state.insert_lease = std::move(lease);
                insert_new = true;
            }
            // Null if there is no lease, no context or no processor in the lease; the stream then
            // renders without collecting events.
            InsertProcessor* processor = state.insert_lease && state.insert_context
                                             ? state.insert_lease->processor.get()
                                             : nullptr;
            if (processor != nullptr) {
                render_stream_block(state.consumer, control, sub_l, sub_r, true,
                                    state.insert_context.get(), insert_new);
                // The live render carries on whatever the insert reports.
                static_cast<void>(processor->process(*state.insert_context, sub_l, sub_r));
            } else {
                render_stream_block(state.consumer, control, sub_l, sub_r, true, nullptr, false);
            }
        }
    }
    // Comes after the insert, so the meter shows what is actually heard, including the insert's
    // effect and the output gain.
    apply_output_gain_and_meter(*state.level, left, right, state.current_gain, state.sample_rate);

    // The countdown is in frames and is checked once per block. At 48000 Hz it starts at 1066;
    // with 480-frame blocks it drops to 586, then 106, and the third block wakes the meter. The 45
    // per second is thus an upper figure, here about 33.
    if (state.meter_countdown > left.size()) {
        state.meter_countdown -= left.size();
        return;
    }
    state.meter_countdown = 0;
    // When stopped and quiet the countdown stays at 0, so the first block that plays again wakes
    // the meter without delay.
    if (playing || state.level->peak_level() > meter_silence) {
        state.meter_countdown = state.sample_rate / meter_wakeups_per_second;
        if (state.meter && *state.meter)
            (*state.meter)();
    }
}

} // namespace player
