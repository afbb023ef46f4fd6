/*
 * Renders audio through a hosted plug-in in place, cutting a request into chunks that the
 * plug-in's block size, automation and mapped MIDI changes allow. The shared entry points take the
 * plug-in's lock and blend in the dry signal, render_stereo_block looks after event capture, and
 * the chunk loop fills parameters, events and buses before it calls process. Readiness is checked
 * before the loop and on both sides of each process call, because the plug-in can ask for a
 * restart or change its layout at any moment. A failure ends the render, and chunks finished
 * before it stay in the buffers.
 */
#include "vst3_host/runtime/render.hpp"

#include <algorithm>
#include <cassert>
#include <limits>
#include <mutex>
#include <new>

#include "vst3_host/runtime/midiinput.hpp"

namespace vst3_host {

// The chunk loop reads the instance's private parts directly.
struct RenderAccess {
    static std::expected<void, HostError> call_process(HostedPlugin& plugin,
                                                       const ProcessClock& clock,
                                                       std::uint64_t start, std::uint64_t end,
                                                       const ChunkBuses& buses) noexcept;
    static std::expected<std::size_t, HostError>
    render_chunks(HostedPlugin& plugin, std::uint64_t frames, const ProcessRequest& request,
                  std::span<float> left, std::span<float> right) noexcept;
    static std::expected<void, HostError> ready(const HostedPlugin& plugin) noexcept;
    static bool planar(const HostedPlugin& plugin) noexcept {
        return plugin.planar_layout_.has_value();
    }
    static std::optional<EventCapture>& capture(HostedPlugin& plugin) noexcept {
        return plugin.capture_;
    }
};

namespace {

HostError unavailable() {
    return HostError{host_error::SharedProcessorUnavailable{}};
}

// A linear blend over the shorter of the two lengths. With wet 0.25, an output of 0.8 and a dry
// sample of 0.4 give 0.2 + 0.3 = 0.5.
void mix_dry(std::span<float> out, std::span<const float> dry, float wet) noexcept {
    const std::size_t n = std::min(out.size(), dry.size());
    for (std::size_t i = 0; i < n; ++i)
        out[i] = out[i] * wet + dry[i] * (1.0f - wet);
}

// Needs the changes sorted by parameter, and by position within a parameter, since it looks at the
// first match alone. A parameter with changes at 0 and 256 gives true; one whose first change is
// at 64 gives false.
bool mapped_change_at_block_start(std::span<const ControllerChange> changes,
                                  vst3::ParamID id) noexcept {
    const auto it = std::lower_bound(
        changes.begin(), changes.end(), id,
        [](const ControllerChange& c, vst3::ParamID wanted) { return c.parameter < wanted; });
    return it != changes.end() && it->parameter == id && it->position == 0;
}

// Views the rest of the sidechain from start on, without copying samples. A start at or past the
// end gives an empty span, because subspan beyond the end is undefined. Of 1000 samples, a start
// of 512 leaves 488.
SidechainInput sidechain_slice(const SidechainInput& sidechain, std::uint64_t start) noexcept {
    const auto from = [start](std::span<const float> s) {
        return start < s.size() ? s.subspan(static_cast<std::size_t>(start))
                                : std::span<const float>{};
    };
    if (const auto* mono = std::get_if<MonoSidechain>(&sidechain))
        return MonoSidechain{from(mono->samples)};
    if (const auto* stereo = std::get_if<StereoSidechain>(&sidechain))
        return StereoSidechain{from(stereo->left), from(stereo->right)};
    return std::monostate{};
}

/// A sidechain shorter than the block would leave the bus holding the previous chunk's samples
/// while it is flagged as carrying a signal: the plug-in would hear the old sidechain again.
std::expected<void, HostError> check_sidechain_frames(const SidechainInput& sidechain,
                                                      std::uint64_t frames) noexcept {
    const auto check = [frames](std::uint64_t channel,
                                std::span<const float> s) -> std::expected<void, HostError> {
        // A longer sidechain is accepted, and its surplus samples go unused.
        if (s.size() < frames)
            return std::unexpected(
                HostError{host_error::SidechainFrameMismatch{channel, s.size(), frames}});
        return {};
    };
    if (const auto* mono = std::get_if<MonoSidechain>(&sidechain))
        return check(0, mono->samples);
    // Reports the left channel as 0 and the right as 1, and stops at the first that is too short.
    if (const auto* stereo = std::get_if<StereoSidechain>(&sidechain)) {
        if (auto left = check(0, stereo->left); !left)
            return left;
        return check(1, stereo->right);
    }
    return {};
}

} // namespace

// Decides whether process may be called now. The order sets which error the caller sees: a bounce
// whose layout changed comes first, then a processor that isn't running, then a changed bus
// layout.
std::expected<void, HostError> RenderAccess::ready(const HostedPlugin& plugin) noexcept {
    const ComponentHandler& handler = *plugin.handler_;
    if (plugin.offline_ && (handler.restart_flags() & bounce_restart_flags) != 0)
        return std::unexpected(HostError{host_error::BounceLayoutChanged{}});
    if (!plugin.processing_)
        return std::unexpected(unavailable());
    // The generation seen at preparation still matches, so the bus arrangement the buffers were
    // set up for holds.
    if (handler.io_changes() == plugin.io_generation_seen_)
        return {};
    // The layout has changed, and the rest just picks the error by what has to be prepared again:
    // event inputs first, then captured event outputs, and plain audio if neither is in use.
    if (plugin.event_selection_)
        return std::unexpected(HostError{host_error::EventInputsNeedPreparation{}});
    if (plugin.capture_ && plugin.capture_->events)
        return std::unexpected(HostError{host_error::EventOutputsNeedPreparation{}});
    return std::unexpected(HostError{host_error::AudioLayoutNeedsPreparation{}});
}

std::expected<void, HostError> check_processing_ready(const HostedPlugin& plugin) noexcept {
    return RenderAccess::ready(plugin);
}

// Runs one chunk, from start up to but not including end, through the plug-in. The parameter
// changes, input events and buses must already be filled for this chunk, which render_chunks does
// just before.
std::expected<void, HostError> RenderAccess::call_process(HostedPlugin& plugin,
                                                          const ProcessClock& clock,
                                                          std::uint64_t start, std::uint64_t end,
                                                          const ChunkBuses& buses) noexcept {
    if (auto ready_now = ready(plugin); !ready_now)
        return ready_now;
    // The context lives on this stack frame, so the pointer placed in data holds for this one
    // process call.
    vst3::ProcessContext context = build_process_context(clock, plugin.sample_rate_);
    CaptureTargets targets;
    if (plugin.capture_) {
        // Opened per chunk with the chunk's start, since the plug-in counts event offsets from the
        // beginning of the chunk. An event at offset 10 in a chunk starting at 512 belongs at 522.
        auto opened = begin_event_capture_block(*plugin.capture_, start,
                                                static_cast<std::int32_t>(end - start));
        if (!opened)
            return std::unexpected(std::move(opened.error()));
        targets = *opened;
    }
    vst3::ProcessData data{};
    data.process_mode = plugin.offline_ ? vst3::kOffline : vst3::kRealtime;
    data.symbolic_sample_size = vst3::kSample32;
    data.num_samples = static_cast<vst3::int32>(end - start);
    data.num_inputs = buses.input_count;
    data.num_outputs = buses.output_count;
    data.inputs = buses.inputs;
    data.outputs = buses.outputs;
    data.input_parameter_changes = plugin.changes_->for_process();
    data.output_parameter_changes = targets.parameters;
    data.input_events = plugin.events_->for_process();
    data.output_events = targets.events;
    data.process_context = &context;
    if (const auto r = plugin.processor_->process(data); r != vst3::kResultOk)
        return std::unexpected(abi_call_failed("IAudioProcessor::process", r));
    // A restart the plug-in asked for inside process ends the render after this chunk.
    return ready(plugin);
}

// Checks the whole request before the first chunk, so a refused request leaves left and right
// unchanged. After that the chunks run in order, and the result adds up what read_main_output
// returns for them. Each chunk reads its input from the buffers and its output replaces it there.
std::expected<std::size_t, HostError> RenderAccess::render_chunks(HostedPlugin& plugin,
                                                                  std::uint64_t frames,
                                                                  const ProcessRequest& request,
                                                                  std::span<float> left,
                                                                  std::span<float> right) noexcept {
    if (auto ready_now = ready(plugin); !ready_now)
        return std::unexpected(std::move(ready_now.error()));
    if (auto lanes = validate_automation_lanes(request.lanes, frames, plugin.max_automation_lanes_);
        !lanes)
        return std::unexpected(std::move(lanes.error()));
    if (auto sidechain = check_sidechain_frames(request.sidechain, frames); !sidechain)
        return std::unexpected(std::move(sidechain.error()));
    ComponentHandler& handler = *plugin.handler_;
    const EventInputState input_state{plugin.processing_,
                                      plugin.event_buses_ ? &*plugin.event_buses_ : nullptr,
                                      handler.io_changes() == plugin.io_generation_seen_,
                                      plugin.sample_rate_, plugin.events_->capacity()};
    const EventInputRequest input_request{request.notes, request.routed, request.routed_source,
                                          request.controllers};
    if (auto checked = check_event_input(input_state, input_request, frames); !checked)
        return std::unexpected(std::move(checked.error()));
    // Fills plugin.mapped_changes_ and returns the assignment count the mapping was made for. That
    // count is compared again around each process call, to notice a plug-in that reassigns its
    // controllers midway.
    auto generation = map_controller_events(plugin.midi_mapping_ ? &*plugin.midi_mapping_ : nullptr,
                                            handler.midi_assignment_changes(), request.controllers,
                                            frames, request.lanes, plugin.mapped_changes_);
    if (!generation)
        return std::unexpected(std::move(generation.error()));
    const std::span<const ControllerChange> mapped = plugin.mapped_changes_;
    // An empty render still validates its request, but returns before the pending edits are
    // drained, so they wait for the next render that has frames.
    if (frames == 0)
        return std::size_t{0};

    // Drained once for the whole render; the edits are delivered with the first chunk. Edits made
    // while the loop runs are left for a later render.
    handler.drain_pending_edits(plugin.pending_);
    const FixedClock transport{request.transport};
    const ClockSource clock_source = transport;
    // Without mapped changes a new assignment does not matter, so it fails the render just when
    // some are in use.
    auto mapping_current = [&]() -> std::expected<void, HostError> {
        if (!mapped.empty() && handler.midi_assignment_changes() != *generation)
            return std::unexpected(HostError{host_error::MidiMappingChanged{}});
        return {};
    };
    std::size_t replaced = 0;
    for (std::uint64_t start = 0; start < frames;) {
        // The block limit sets the longest chunk, and the two calls after it may end the chunk
        // sooner. With no such cut, 1200 frames at a limit of 512 give chunks ending at 512, 1024
        // and 1200.
        std::uint64_t end = start + std::min(frames - start, plugin.max_block_);
        end = limit_chunk_for_lanes(request.lanes, start, end);
        end = midi_chunk_end(mapped, start, end);
        // A chunk without frames would repeat the loop forever, as start would not move. Debug
        // builds stop at the assertion, and others return an error.
        if (end <= start) {
            assert(false && "a nonempty host chunk");
            return std::unexpected(unavailable());
        }
        const std::uint64_t length = end - start;
        auto clock = clock_for_chunk(clock_source, start, length, plugin.sample_rate_);
        if (!clock)
            return std::unexpected(std::move(clock.error()));
        ParameterChanges& changes = *plugin.changes_;
        // The same object serves all chunks, so points from the previous one have to go first.
        changes.clear();
        if (auto lanes = write_lane_points(request.lanes, changes, start, end); !lanes)
            return std::unexpected(std::move(lanes.error()));
        auto mapped_queues = fill_midi_parameter_changes(mapped, changes, start, end);
        if (!mapped_queues)
            return std::unexpected(std::move(mapped_queues.error()));
        // Pending edits go into the first chunk, where an offset from the chunk's start is also
        // one from the start of the render.
        if (start == 0) {
            const std::size_t limit = request.lanes.size() + *mapped_queues + pending_edit_queues;
            // The last frame of the chunk, held within 32 bits so that the cast below loses
            // nothing. In a chunk of 256 frames an edit at offset 400 lands on 255, and a negative
            // one on 0.
            const auto last = static_cast<std::int64_t>(
                std::min<std::uint64_t>(end - 1, std::numeric_limits<std::int32_t>::max()));
            for (const PendingEdit& edit : plugin.pending_.edits) {
                // Automation for the parameter, or a mapped MIDI change at frame 0, wins over the
                // edit. Adding both would give the plug-in two competing values for one parameter.
                if (lanes_contain_parameter(request.lanes, edit.parameter) ||
                    mapped_change_at_block_start(mapped, edit.parameter))
                    continue;
                const auto offset =
                    static_cast<std::int32_t>(std::clamp<std::int64_t>(edit.offset, 0, last));
                changes.set_parameter_point(edit.parameter, edit.value, offset, limit);
            }
            // Edits passed over above are dropped too, so they don't turn up in a later render and
            // override the automation.
            plugin.pending_.edits.clear();
        }
        if (auto notes = plugin.events_->add_note_events(
                request.notes, static_cast<std::int64_t>(start), static_cast<std::int64_t>(end),
                static_cast<std::int64_t>(frames), clock_source);
            !notes)
            return std::unexpected(std::move(notes.error()));
        // Checked as late as possible before the call, so that values mapped under an old
        // assignment don't reach the wrong parameter.
        if (auto current = mapping_current(); !current)
            return std::unexpected(std::move(current.error()));
        if (!request.routed.empty())
            if (auto routed = plugin.events_->add_pending_events(request.routed,
                                                                 static_cast<std::int64_t>(start),
                                                                 static_cast<std::int64_t>(end));
                !routed)
                return std::unexpected(std::move(routed.error()));
        // left and right cover the whole render, while the plug-in sees a buffer that starts at
        // its chunk, hence the shift by start.
        const auto at = static_cast<std::size_t>(start);
        const ChunkBuses buses = prepare_chunk_buses(
            plugin.buses_, left.subspan(at), right.subspan(at), static_cast<std::size_t>(length),
            sidechain_slice(request.sidechain, start));
        // The result is held back instead of returned at once, because the routed events have to
        // be cleared after a failure as well.
        auto processed = call_process(plugin, *clock, start, end, buses);
        // Read after success alone. If the plug-in asks for a restart inside process, the call
        // counts as failed and this chunk's output is not taken over.
        if (processed)
            replaced += read_main_output(plugin.buses_, left.subspan(at), right.subspan(at),
                                         static_cast<std::size_t>(length));
        if (!request.routed.empty())
            plugin.events_->clear();
        if (!processed)
            return std::unexpected(std::move(processed.error()));
        // An assignment changed during process ends the render here, although this chunk's audio
        // is already in the buffers.
        if (auto current = mapping_current(); !current)
            return std::unexpected(std::move(current.error()));
        start = end;
    }
    return replaced;
}

std::expected<std::size_t, HostError> render_chunks(HostedPlugin& plugin, std::uint64_t frames,
                                                    const ProcessRequest& request,
                                                    std::span<float> left,
                                                    std::span<float> right) noexcept {
    return RenderAccess::render_chunks(plugin, frames, request, left, right);
}

// Renders the shorter of the two lengths and wraps the chunk loop in one capture: events of the
// previous render are dropped first, then the capture is completed on success. Sidechain, routed
// events and controllers are not taken from the context and keep their defaults.
std::expected<std::size_t, HostError>
render_stereo_block(HostedPlugin& plugin, std::span<float> left, std::span<float> right,
                    const InsertRenderContext& context) noexcept {
    if (RenderAccess::planar(plugin))
        return std::unexpected(HostError{host_error::UsePlanarEntryPoint{}});
    const std::size_t frames = std::min(left.size(), right.size());
    ProcessRequest request;
    request.transport = context.transport;
    request.notes = context.notes;
    request.lanes = context.lanes;
    auto& capture = RenderAccess::capture(plugin);
    if (capture)
        reset_event_capture(*capture);
    auto rendered = render_chunks(plugin, frames, request, left, right);
    if (capture) {
        if (rendered) {
            if (auto completed = complete_event_capture_block(*capture, frames); !completed)
                return std::unexpected(std::move(completed.error()));
        } else {
            // A failed render may have captured events from its first chunks; they are dropped so
            // that no partial capture is left behind.
            reset_event_capture(*capture);
        }
    }
    return rendered;
}

// The version for a thread that must not wait: if another holds the plug-in, it returns busy at
// once. With skipped and busy the buffers are left as they came. The caller supplies the dry
// buffers, so nothing is allocated here for mixing.
std::expected<RenderOutcome, HostError>
render_plugin_block(const SharedPlugin& shared, std::span<float> left, std::span<float> right,
                    std::span<float> dry_left, std::span<float> dry_right,
                    const InsertRenderContext& context) noexcept {
    // Read once, so that the decision to mix and both channels use the same amount even if it is
    // changed meanwhile.
    const float wet = shared.wet().load();
    if (shared.suspended().load() || wet <= 0.0f)
        return RenderOutcome{RenderStatus::skipped, 0};
    auto& locked = shared.locked();
    std::unique_lock guard(locked.lock, std::try_to_lock);
    if (!guard.owns_lock())
        return RenderOutcome{RenderStatus::busy, 0};
    const std::size_t frames = std::min(left.size(), right.size());
    left = left.first(frames);
    right = right.first(frames);
    // Mixing needs room for the dry signal in both buffers. If either is too short, the block
    // carries the plug-in's output unmixed.
    const bool mix = dry_left.size() >= frames && dry_right.size() >= frames && wet < full_wet;
    if (mix) {
        // The render overwrites left and right, so the dry signal has to be saved before it.
        std::copy(left.begin(), left.end(), dry_left.begin());
        std::copy(right.begin(), right.end(), dry_right.begin());
    }
    auto rendered = render_stereo_block(locked.plugin, left, right, context);
    // After an error no mixing takes place, and left and right may already hold output from the
    // chunks that succeeded.
    if (!rendered)
        return std::unexpected(std::move(rendered.error()));
    if (mix) {
        mix_dry(left, dry_left.first(frames), wet);
        mix_dry(right, dry_right.first(frames), wet);
    }
    return RenderOutcome{RenderStatus::processed, *rendered};
}

// Waits for the lock and allocates its own dry copies, so it suits callers that can afford to
// block. A suspended plug-in or a wet amount of 0 gives 0 frames, with the buffers untouched. The
// wet amount is read before the wait, so a change made during it counts from the next call.
std::expected<std::size_t, HostError>
render_plugin_block_blocking(const SharedPlugin& shared, std::span<float> left,
                             std::span<float> right, const InsertRenderContext& context) {
    const float wet = shared.wet().load();
    if (shared.suspended().load() || wet <= 0.0f)
        return std::size_t{0};
    auto& locked = shared.locked();
    const std::lock_guard guard(locked.lock);
    const std::size_t frames = std::min(left.size(), right.size());
    left = left.first(frames);
    right = right.first(frames);
    // At full wet the dry signal has no share, so the copies are saved.
    if (!(wet < full_wet))
        return render_stereo_block(locked.plugin, left, right, context);
    std::vector<float> dry_left, dry_right;
    // Copying before the render means that running out of memory leaves the audio as it was.
    try {
        dry_left.assign(left.begin(), left.end());
        dry_right.assign(right.begin(), right.end());
    } catch (const std::bad_alloc&) {
        return std::unexpected(out_of_memory());
    }
    auto rendered = render_stereo_block(locked.plugin, left, right, context);
    if (rendered) {
        mix_dry(left, dry_left, wet);
        mix_dry(right, dry_right, wet);
    }
    return rendered;
}

} // namespace vst3_host
