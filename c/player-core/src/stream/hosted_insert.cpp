/*
 * Runs a hosted VST3 plug-in as an insert on a stereo block, for live playback or for an export.
 * process turns the block's pending events into note input if the plug-in is an instrument,
 * renders into scratch memory and then crossfades the result into the caller's buffers. The wet
 * level and the note gates carry over between blocks, so blocks must be processed in order. The
 * bypass flag is read once per block, and the failed flag is raised here but never lowered.
 */
#include "player/stream/hosted_insert.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/ticks.hpp"
#include "dsp/denormals.hpp"
#include "fx/graph/process.hpp"
#include "vst3_host/model/descriptor.hpp"
#include "vst3_host/runtime/render.hpp"

namespace player {

namespace {

constexpr std::string_view unexpected_length = "Unexpected insert block length";
constexpr std::string_view processing_failed = "Plug-in processing failed";
// At 48000 Hz this makes 240 samples for a full fade, a step of 1/240 per sample.
constexpr float fade_seconds = 0.005f;

} // namespace

// The initial wet level matches the bypass flag, so a new insert does not fade in or out. The
// initialisers read bypassed_ and plugin_ as members, so these must stay declared before wet_ and
// instrument_.
HostedInsert::HostedInsert(vst3_host::SharedPlugin plugin, std::uint32_t sample_rate,
                           SharedFlag bypassed, SharedFlag failed, bool blocking) noexcept
    : plugin_(std::move(plugin)), bypassed_(std::move(bypassed)), failed_(std::move(failed)),
      sample_rate_(static_cast<double>(sample_rate)), wet_(bypassed_->load() ? 0.0f : 1.0f),
      instrument_(vst3_host::is_instrument_class(plugin_.descriptor())), blocking_(blocking) {}

std::unique_ptr<HostedInsert> new_plugin_insert(vst3_host::SharedPlugin plugin,
                                                std::uint32_t sample_rate, SharedFlag bypassed,
                                                SharedFlag failed, bool blocking) {
    // The constructor and process dereference both flags without a check, so a missing one is
    // replaced by a private flag set to false.
    if (!bypassed)
        bypassed = std::make_shared<std::atomic<bool>>(false);
    if (!failed)
        failed = std::make_shared<std::atomic<bool>>(false);
    return std::unique_ptr<HostedInsert>(new HostedInsert(
        std::move(plugin), sample_rate, std::move(bypassed), std::move(failed), blocking));
}

// A latency that is unknown, or a query that throws, counts as zero.
std::uint32_t plugin_insert_latency(const vst3_host::SharedPlugin& plugin) noexcept {
    try {
        const auto latency = vst3_host::plugin_latency_samples(plugin);
        return latency ? *latency : 0;
    } catch (...) {
        return 0;
    }
}

std::uint32_t HostedInsert::latency() noexcept {
    return plugin_insert_latency(plugin_);
}

// Converts a position in quarter notes to samples: 4 quarters at 120 bpm and 48000 Hz give 60 * 4
// * 48000 / 120 = 96000. A missing position counts as 0 and a missing tempo as the default; the
// time signature is always 4/4.
vst3_host::TransportSettings insert_transport(const InsertTransport& transport,
                                              double sample_rate) noexcept {
    const double beats = transport.present != 0 ? transport.position : 0.0;
    const double tempo = transport.tempo_present != 0 ? transport.tempo : default_insert_tempo;
    vst3_host::TransportSettings settings;
    settings.sample_rate = sample_rate;
    settings.tempo = tempo;
    settings.position_samples =
        base::saturating_i64(std::round(60.0 * beats * sample_rate / tempo));
    settings.position_quarters = beats;
    settings.numerator = 4;
    settings.denominator = 4;
    settings.playing = transport.playing != 0;
    return settings;
}

// Works in place on left and right, which are written only in the final loop. Every earlier
// return, error or not, therefore leaves the dry signal as it was.
std::expected<void, std::string_view> HostedInsert::process(const InsertBlockContext& context,
                                                            std::span<float> left,
                                                            std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    if (n < 1 || n > max_insert_block)
        return std::unexpected(unexpected_length);
    // The hosted plug-in renders on this thread too; the host's own stream already flushes
    // subnormals, the export's thread as well, and a caller without it gets it here.
    const dsp::FlushDenormals flush_denormals;

    const bool bypassed = bypassed_->load();
    std::span<const GateEvent> events;
    // An instrument's gates follow the events even while bypassed, so that they know which keys
    // are down when it comes back. The early return waits until the fade has finished and no note
    // closes are left to deliver; an effect only has to wait for the fade.
    if (instrument_) {
        events = collect_insert_note_events(gates_, context, n, !bypassed);
        if (bypassed && !(wet_ > 0.0f) && events.empty())
            return {};
    } else if (bypassed && !(wet_ > 0.0f)) {
        return {};
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        const GateEvent& e = events[i];
        notes_[i] = vst3_host::NoteInput{
            static_cast<std::int32_t>(e.offset),  e.velocity,
            static_cast<std::int32_t>(e.note_id), static_cast<std::int16_t>(e.channel),
            static_cast<std::int16_t>(e.pitch),   e.note_off};
    }

    const std::span<float> plugin_left(scratch_.data(), n);
    // The right channel starts at n, directly behind the left one, so the scratch memory must hold
    // twice the longest block.
    const std::span<float> plugin_right(scratch_.data() + n, n);
    if (instrument_) {
        // An instrument hears silence as input, and at full wet level its output replaces the
        // track's own audio.
        std::fill(plugin_left.begin(), plugin_left.end(), 0.0f);
        std::fill(plugin_right.begin(), plugin_right.end(), 0.0f);
    } else {
        std::copy_n(left.begin(), n, plugin_left.begin());
        std::copy_n(right.begin(), n, plugin_right.begin());
    }

    const vst3_host::InsertRenderContext render_context{
        std::span<const vst3_host::NoteInput>(notes_.data(), events.size()),
        {},
        insert_transport(context.transport, sample_rate_)};
    std::size_t replaced = 0;
    if (blocking_) {
        // The export's own instance: waiting for its lock is allowed there.
        std::expected<std::size_t, vst3_host::HostError> rendered;
        // process is noexcept, so an exception that got past this point would end the program; it
        // becomes an ordinary error instead.
        try {
            rendered = vst3_host::render_plugin_block_blocking(plugin_, plugin_left, plugin_right,
                                                               render_context);
        } catch (...) {
            failed_->store(true);
            return std::unexpected(processing_failed);
        }
        if (!rendered) {
            failed_->store(true);
            return std::unexpected(processing_failed);
        }
        replaced = *rendered;
    } else {
        const auto rendered = vst3_host::render_plugin_block(plugin_, plugin_left, plugin_right, {},
                                                             {}, render_context);
        if (!rendered) {
            failed_->store(true);
            return std::unexpected(processing_failed);
        }
        // Leaving before the commit and the fade keeps the gates and the wet level where the last
        // processed block left them.
        if (rendered->status != vst3_host::RenderStatus::processed)
            return {}; // busy or stopped: the key changes follow at the next processed block
        replaced = rendered->replaced_samples;
    }
    // Non-finite output was written as 0 by the read-back; the plug-in is still failing.
    if (replaced > 0)
        failed_->store(true);

    // Reached only when the plug-in has processed the block. Committing earlier would mark notes
    // as delivered that it never received, and a lost close would leave a note hanging.
    commit_note_gates(gates_);
    const float step = 1.0f / (static_cast<float>(sample_rate_) * fade_seconds);
    for (std::size_t i = 0; i < n; ++i) {
        // The level moves by one step per sample, even for samples skipped below, so bad output
        // does not stall the fade.
        wet_ = std::clamp(bypassed ? wet_ - step : wet_ + step, 0.0f, 1.0f);
        // The dry sample stays in place on both channels if either one is not finite.
        if (!std::isfinite(plugin_left[i]) || !std::isfinite(plugin_right[i])) {
            failed_->store(true);
            continue;
        }
        // A finite but huge sample is bounded like every effect node's input, so the master
        // stage and what follows never see more than ±1e6.
        const float l = fx::guard_sample(plugin_left[i]);
        const float r = fx::guard_sample(plugin_right[i]);
        // At a wet level of 0.25, a dry 0.4 and a plug-in sample of 0.8 give 0.4 + 0.4 * 0.25 =
        // 0.5.
        left[i] = left[i] + (l - left[i]) * wet_;
        right[i] = right[i] + (r - right[i]) * wet_;
    }
    return {};
}

// Builds a separate plug-in instance from the recipe, sized for the longest insert block, and
// passes on the error of whichever step fails.
std::expected<std::unique_ptr<InsertProcessor>, vst3_host::HostError>
build_offline_insert(vst3_host::ExportRecipe recipe, std::uint32_t sample_rate) {
    auto instance = vst3_host::instantiate_from_recipe(std::move(recipe), max_insert_block,
                                                       static_cast<double>(sample_rate));
    if (!instance)
        return std::unexpected(std::move(instance.error()));
    auto shared = vst3_host::share_hosted_plugin(std::move(*instance));
    if (!shared)
        return std::unexpected(std::move(shared.error()));
    // The fresh flags tie this instance to no other insert: a bypass elsewhere does not mute it,
    // and its failures do not mark a live one. The last argument selects the blocking render.
    return new_plugin_insert(std::move(*shared), sample_rate,
                             std::make_shared<std::atomic<bool>>(false),
                             std::make_shared<std::atomic<bool>>(false), true);
}

} // namespace player
