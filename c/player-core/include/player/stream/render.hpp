#pragma once
// The stream render: what the audio thread does with one block of output. It takes the newest
// instrument set and playback program the session published, lets the cursor play the take,
// mixes audition notes, runs a hosted insert in place, applies the master gain and meters.
// It neither locks, waits, allocates nor frees: whatever it lets go of goes back through the
// mailboxes' lease slots to be freed on the control side.

#include <algorithm>
#include <any>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "handover/channel.hpp"
#include "player/model/document.hpp"
#include "player/parts/score.hpp"
#include "player/stream/audition.hpp"
#include "player/stream/cursor.hpp"
#include "player/stream/insert.hpp"
#include "player/stream/instrument.hpp"

namespace player {

/// The instrument-set mailbox's payload.
struct InstrumentSet {
    AuditionSet audition;          // with its own instrument
    PreparedInstrument instrument; // playback
};

/// The playback-program mailbox's payload.
struct PlaybackProgram {
    KitMix kit;
    std::shared_ptr<const PreparedScore> score;
    std::uint64_t revision = 0;
};

/// Shared by both halves of a stream and read by the interface.
struct StreamStatus {
    AuditionRing audition_ring;
    std::atomic<std::uint64_t> position{0}; // f64 bits: play position in quarter notes
    std::atomic<std::uint64_t> playing_revision{0};
    /// Frames by which the instrument set published last delays its sound (its rack); written
    /// by the control side when it publishes, read by whoever must compensate (a plug-in host).
    std::atomic<std::uint32_t> latency{0};
    /// The session's newest request for this stream, and the newest one its worker is done
    /// with (published, failed or superseded). While they differ, new instruments or a new
    /// program may be on their way; an offline render waits for them instead of rendering
    /// what it would hear before.
    std::atomic<std::uint64_t> requested_revision{0};
    std::atomic<std::uint64_t> settled_revision{0};

    [[nodiscard]] bool preparing() const noexcept {
        return settled_revision.load(std::memory_order_acquire) <
               requested_revision.load(std::memory_order_acquire);
    }

    [[nodiscard]] double play_position() const noexcept {
        return std::bit_cast<double>(position.load(std::memory_order_relaxed));
    }
};

/// The session's record of the published instrument set; its type is the session's own.
struct InstrumentStatusSlot {
    std::mutex mutex;
    std::any record; // empty until the session stores one
};

/// The control-side half of a stream's channels.
struct AudioRuntime {
    handover::MailboxProducer<InstrumentSet> instrument_producer;
    std::shared_ptr<InstrumentStatusSlot> instrument_status;
    handover::MailboxProducer<PlaybackProgram> program_producer;
    std::shared_ptr<StreamStatus> status;
    std::uint32_t sample_rate = 48000;
    PartRole role = PartRole::Bass;
    bool insert_capable = false;
};

/// The audio-side half: the cursor with its hands, and the values it holds.
struct StreamConsumer {
    CursorState cursor;
    handover::MailboxConsumer<InstrumentSet> instrument_consumer;
    handover::MailboxConsumer<PlaybackProgram> program_consumer;
    std::shared_ptr<StreamStatus> status;
    handover::MailboxLease<InstrumentSet> instrument_lease;
    handover::MailboxLease<PlaybackProgram> program_lease;
};

/// Master gain, peak meter and transport, shared with the interface (and in the plug-in with
/// the Volume parameter and the host's tempo).
struct OutputLevel {
    std::atomic<std::uint32_t> target_gain{std::bit_cast<std::uint32_t>(0.85f)}; // f32 bits
    std::atomic<std::uint32_t> peak{0};                                          // f32 bits
    std::atomic<std::uint32_t> host_tempo{0}; // f32 bits, BPM; 0: the host gives none
    std::atomic<std::uint8_t> playing{0};

    [[nodiscard]] float target() const noexcept {
        return std::bit_cast<float>(target_gain.load(std::memory_order_relaxed));
    }
    void set_target(float gain) noexcept {
        target_gain.store(std::bit_cast<std::uint32_t>(gain), std::memory_order_relaxed);
    }
    /// A finite gain, clamped to 0..=1, becomes the target; anything else is ignored.
    void set_target_gain(float gain) noexcept {
        if (std::isfinite(gain))
            set_target(std::clamp(gain, 0.0f, 1.0f));
    }
    [[nodiscard]] float peak_level() const noexcept {
        return std::bit_cast<float>(peak.load(std::memory_order_relaxed));
    }
    void set_playing(bool on) noexcept { playing.store(on ? 1 : 0, std::memory_order_relaxed); }
    [[nodiscard]] bool is_playing() const noexcept {
        return playing.load(std::memory_order_relaxed) != 0;
    }
    /// The host's tempo when it gives one `is_host_tempo` takes, else 0.
    void set_host_tempo(bool has_tempo, double tempo) noexcept {
        const float bpm = has_tempo && is_host_tempo(tempo) ? static_cast<float>(tempo) : 0.0f;
        host_tempo.store(std::bit_cast<std::uint32_t>(bpm), std::memory_order_relaxed);
    }
    [[nodiscard]] float host_tempo_bpm() const noexcept {
        return std::bit_cast<float>(host_tempo.load(std::memory_order_relaxed));
    }
};

/// Wakes whoever shows the meter; called on the audio thread, so it must only signal.
using MeterNotify = std::shared_ptr<const std::function<void()>>;

/// The device callback's state.
struct RenderState {
    StreamConsumer consumer;
    handover::MailboxConsumer<InsertSlot> insert_consumer;
    std::unique_ptr<InsertBlockContext> insert_context; // allocated once with the stream
    std::shared_ptr<OutputLevel> level;
    MeterNotify meter;
    handover::MailboxLease<InsertSlot> insert_lease;
    std::uint64_t meter_countdown = 0; // frames until the next meter check
    std::uint32_t sample_rate = 48000;
    float current_gain = 0.85f; // the master gain at the end of the last block
};

inline constexpr std::size_t max_sub_block_frames = 512;

[[nodiscard]] std::shared_ptr<OutputLevel> new_output_level();

/// Two mailboxes of 4 lease slots, the status with an empty audition ring, an empty consumer.
[[nodiscard]] std::pair<AudioRuntime, StreamConsumer>
new_stream_channels(PartRole role, std::uint32_t sample_rate);

/// Interface thread: queues a valid note for the audio thread; false when invalid, when the
/// stream is gone or when the ring is busy or full (the note is then lost).
[[nodiscard]] bool queue_audition_note(AudioRuntime& runtime, const AuditionNote& note) noexcept;

/// One device block in place: sub-blocks of at most 512 frames, then gain and meter.
void render_output_block(RenderState& state, std::span<float> left,
                         std::span<float> right) noexcept;

/// One sub-block of at most 512 frames. With a context its transport is filled and events are
/// queued; `insert_new` re-announces the held notes to a newly attached insert.
void render_stream_block(StreamConsumer& consumer, const CursorControl& control,
                         std::span<float> left, std::span<float> right, bool audition,
                         InsertBlockContext* context, bool insert_new) noexcept;

/// The plug-in's form of the sub-block render, over a chunk of any length: the newest published
/// values as above, then the cursor along the host's transport with its notes sent to `sink`;
/// audition notes are rendered in real time and dropped otherwise, and never reach the sink.
/// Silence while an instrument set or a program is missing. The status mirror is left alone.
void render_plugin_stream(StreamConsumer& consumer, const TransportSnapshot& transport,
                          bool real_time, std::span<float> left, std::span<float> right,
                          NoteSink* sink) noexcept;

/// Moves the gain towards the target by at most 200 / rate per frame and updates the peak.
void apply_output_gain_and_meter(OutputLevel& level, std::span<float> left, std::span<float> right,
                                 float& current_gain, std::uint32_t sample_rate) noexcept;

/// A drum kit ramps each layer whose gains the new mix changes; other voices are left alone.
void apply_kit_channel_mix(PreparedInstrument& instrument,
                           std::span<const Channel, kit_channel_count> kit) noexcept;

/// Strikes every held note on an incoming instrument (nothing for drums).
void restrike_held_notes(const Hands& hands, PreparedInstrument& instrument) noexcept;

/// Posts the held pedal and notes at time 0 to a newly attached insert.
void announce_held_notes(const Hands& hands, InsertBlockContext& context) noexcept;

} // namespace player
