/*
 * Runs an ordered chain of effect modules over stereo audio and reports levels. new_prepared_chain
 * builds every module, a peak guard, a scratch buffer and shared meters, then lets
 * apply_rack_state set order, switches and controls. process_prepared_chain cuts a buffer into
 * pieces, and process_block takes each one through input guarding, the enabled modules, the master
 * level and the peak guard before publishing one set of meter readings. A chain has to come from
 * new_prepared_chain first, because the later calls use the module and meter pointers without
 * checking them.
 */
#include "rack/bass/chain/prepared.hpp"

#include <algorithm>
#include <cmath>

#include "fx/graph/process.hpp"

namespace rack {

namespace {

/// The largest absolute value, NaN samples ignored.
float block_peak(std::span<const float> samples) noexcept {
    // Starting at 0 makes an empty or all-NaN block read as 0, which level_db turns into
    // silent_level_db. Infinity is kept as the peak and ends at the same floor.
    float peak = 0.0f;
    for (const float x : samples)
        if (!std::isnan(x))
            peak = std::max(peak, std::fabs(x));
    return peak;
}

void zero_non_finite(std::span<float> samples) noexcept {
    for (float& x : samples)
        if (!std::isfinite(x))
            x = 0.0f;
}

// The length of mono drives the loop, so left and right must be at least that long. Halving the
// sum keeps equal channels at their level: 0.5 and 0.5 give 0.5, while 0.5 and -0.5 cancel to 0.
void mix_to_mono(std::span<const float> left, std::span<const float> right,
                 std::span<float> mono) noexcept {
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = (left[i] + right[i]) * 0.5f;
}

void publish(RackMeters& meters, const RackMeterReading& r) noexcept {
    // Each field is stored atomically, but the set is not, so a reader may see fields from two
    // neighbouring blocks together. No other data is handed over through these values, so relaxed
    // order is enough.
    constexpr auto relaxed = std::memory_order_relaxed;
    meters.octave_pitch.store(r.octave_readings.first, relaxed);
    meters.octave_clarity.store(r.octave_readings.second, relaxed);
    meters.envelope_left.store(r.envelope_readings.first, relaxed);
    meters.envelope_right.store(r.envelope_readings.second, relaxed);
    meters.input_db.store(r.input_db, relaxed);
    meters.output_db.store(r.output_db, relaxed);
    meters.peak_db.store(r.peak_db, relaxed);
    meters.gain_reduction_db.store(r.gain_reduction_db, relaxed);
    meters.comp_gain_reduction_db.store(r.comp_gain_reduction_db, relaxed);
    meters.clipping.store(r.clipping, relaxed);
}

// Clamps the key so that an out-of-range value can't index past the per-module arrays; it lands on
// the last slot instead.
std::size_t slot(ModuleKey key) noexcept {
    return std::min(static_cast<std::size_t>(key), module_count - 1);
}

void process_block(PreparedChain& chain, std::span<float> left, std::span<float> right) noexcept {
    // The caller passes spans of equal length, at most chain_block_size, which is what the scratch
    // buffer can hold.
    const std::size_t n = left.size();
    // The effect graph's rule for node inputs: besides NaN and infinity, a huge finite sample
    // would overflow the preamp's split filter or the plate into NaN and silence the chain
    // until a reset.
    fx::guard_samples(left);
    fx::guard_samples(right);

    // Without stereo-image in the chain the signal travels as one channel until a stereo-only
    // module needs two.
    const auto mono = std::span(chain.scratch).first(n);
    // A local copy: the first stereo-only module switches it on for the rest of this block, while
    // the chain's own flag stays put and the next block starts on the mono path again.
    bool stereo = chain.stereo_path;
    RackMeterReading reading;
    if (stereo) {
        reading.input_db = level_db(std::max(block_peak(left), block_peak(right)));
    } else {
        mix_to_mono(left, right, mono);
        reading.input_db = level_db(block_peak(mono));
    }

    // Holds the largest single reduction, not the sum: modules reporting 3 dB and 5 dB give 5 dB.
    // The start at 0 leaves negative readings out.
    float module_reduction = 0.0f;
    for (std::size_t i = 0; i < chain.order_length; ++i) {
        const std::size_t key = slot(chain.order[i]);
        if (!chain.enabled[key])
            continue;
        RackModule& module = *chain.modules[key];
        const ChannelMode mode = chain.modes[key];
        // On the mono path the current signal lives in scratch, and left and right still hold the
        // unprocessed input, so both must be overwritten before the module reads them.
        if (!stereo && mode == ChannelMode::Stereo) {
            std::copy(mono.begin(), mono.end(), left.begin());
            std::copy(mono.begin(), mono.end(), right.begin());
            module.process_stereo(left, right);
            stereo = true;
        } else if (!stereo) {
            module.process_mono(mono);
        } else if (mode != ChannelMode::Mono) {
            module.process_stereo(left, right);
        } else {
            // A mono-only module collapses the image: both channels leave equal.
            mix_to_mono(left, right, mono);
            module.process_mono(mono);
            std::copy(mono.begin(), mono.end(), left.begin());
            std::copy(mono.begin(), mono.end(), right.begin());
        }
        const float r = module.gain_reduction_db();
        if (static_cast<ModuleKey>(key) == ModuleKey::Comp)
            reading.comp_gain_reduction_db = std::max(r, 0.0f);
        if (!std::isnan(r))
            module_reduction = std::max(module_reduction, r);
    }
    // No module needed two channels, so the result is still in scratch and has to be copied out.
    if (!stereo) {
        std::copy(mono.begin(), mono.end(), left.begin());
        std::copy(mono.begin(), mono.end(), right.begin());
    }

    // The level glides by a fixed share of the remaining distance per sample: from 0 towards 1
    // with a coefficient of 0.1 it goes 0.1, then 0.19. It is applied ahead of the guard, so the
    // guard acts on the levelled signal.
    fx::PeakGuard& guard = chain.guard;
    for (std::size_t i = 0; i < n; ++i) {
        // Near the target the step rounds to nothing in single precision; the level would stop
        // for good some millionths short of the one asked for.
        const float next = guard.level_current +
                           (guard.level_target - guard.level_current) * guard.level_coefficient;
        guard.level_current = next == guard.level_current ? guard.level_target : next;
        left[i] *= guard.level_current;
        right[i] *= guard.level_current;
    }
    const fx::PeakGuardReading guarded = fx::process_peak_guard_block(guard, left, right, false);
    // Runs before the output is measured, so the meters describe the samples the caller really
    // gets.
    zero_non_finite(left);
    zero_non_finite(right);

    reading.output_db = level_db(std::max(block_peak(left), block_peak(right)));
    // A smallest gain of 0.5 is about -6 dB and counts as 6 dB of reduction below. Zero has no
    // finite logarithm, hence the fallback.
    const float guard_gain_db = guarded.smallest_gain > 0.0f && std::isfinite(guarded.smallest_gain)
                                    ? 20.0f * std::log10(guarded.smallest_gain)
                                    : silent_level_db;
    reading.gain_reduction_db = std::max(module_reduction, -guard_gain_db);
    reading.peak_db = guarded.true_peak ? level_db(*guarded.true_peak) : reading.output_db;

    chain.frames_processed += n;
    // The frame counter has already moved past this block, so the hold is counted from the block's
    // end. A threshold of -0.1 dB is a linear peak of about 0.989.
    if (reading.peak_db >= -0.1f) {
        // 1.5 s of processed frames at the chain's whole-number rate.
        const auto rate = static_cast<std::uint64_t>(chain.sample_rate);
        // At 48000 Hz this is 72000 frames. Multiplying before dividing keeps the integer result
        // exact to the frame, and a new clip during the hold extends it.
        chain.clip_hold_until = chain.frames_processed + rate * 1500 / 1000;
    }
    reading.clipping = chain.frames_processed < chain.clip_hold_until;
    // A disabled module leaves its pair at the reading's defaults, so no stale value stays on
    // display.
    if (chain.enabled[slot(ModuleKey::Octave)])
        reading.octave_readings = chain.modules[slot(ModuleKey::Octave)]->meter_a();
    if (chain.enabled[slot(ModuleKey::Envelope)])
        reading.envelope_readings = chain.modules[slot(ModuleKey::Envelope)]->meter_b();
    publish(*chain.meters, reading);
}

} // namespace

// Full scale 1.0 gives 0 dB and 0.5 gives about -6 dB. Zero, negative, NaN and infinite peaks
// return silent_level_db, so the result is finite for any usable peak.
float level_db(float peak) noexcept {
    if (peak > 0.0f && std::isfinite(peak))
        return 20.0f * std::log10(peak);
    return silent_level_db;
}

RackMeterReading read_rack_meters(const RackMeters& m) noexcept {
    constexpr auto relaxed = std::memory_order_relaxed;
    return RackMeterReading{
        .octave_readings = {m.octave_pitch.load(relaxed), m.octave_clarity.load(relaxed)},
        .envelope_readings = {m.envelope_left.load(relaxed), m.envelope_right.load(relaxed)},
        .input_db = m.input_db.load(relaxed),
        .output_db = m.output_db.load(relaxed),
        .peak_db = m.peak_db.load(relaxed),
        .gain_reduction_db = m.gain_reduction_db.load(relaxed),
        .comp_gain_reduction_db = m.comp_gain_reduction_db.load(relaxed),
        .clipping = m.clipping.load(relaxed),
    };
}

// The first module that can't be built ends construction with its error, and what was built so far
// is released with the local chain.
std::expected<PreparedChain, RackModuleError> new_prepared_chain(std::uint32_t sample_rate,
                                                                 const RackState& state) {
    PreparedChain chain;
    // Rates below 8000 are raised to it, so 0 becomes 8000 while 44100 stays as it is. The modules
    // and the guard all get this adjusted rate.
    chain.sample_rate = static_cast<float>(std::max<std::uint32_t>(sample_rate, 8000));
    for (const ModuleDescriptor& descriptor : rack_modules()) {
        const std::size_t key = slot(descriptor.key);
        auto module = instantiate_rack_module(descriptor.key, chain_block_size, chain.sample_rate);
        if (!module)
            return std::unexpected(std::move(module.error()));
        chain.modes[key] = (*module)->channel_mode();
        chain.modules[key] = std::move(*module);
    }
    chain.guard = fx::new_peak_guard(chain.sample_rate);
    chain.scratch.assign(chain_block_size, 0.0f);
    chain.meters = std::make_shared<RackMeters>();
    // Modules, guard and meters must exist by now: applying the state configures every module, and
    // the reset that follows touches all three and publishes default readings.
    apply_rack_state(chain, state);
    reset_prepared_chain(chain);
    return chain;
}

// Rewrites the order, switches and settings that process_block reads, without a lock, so the two
// must not overlap. Clearing every switch first drops modules that have left the chain.
void apply_rack_state(PreparedChain& chain, const RackState& state) {
    chain.enabled.fill(false);
    const auto order = state.chain.active();
    // Presence alone counts: a stereo-image module that is in the chain but switched off still
    // keeps the path in stereo.
    chain.stereo_path = std::ranges::find(order, ModuleKey::StereoImage) != order.end();
    chain.order_length = static_cast<std::uint8_t>(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        chain.order[i] = order[i];
        chain.enabled[slot(order[i])] = state.module(order[i]).enabled;
    }
    // Modules outside the chain are configured too, so inserting one later needs no rebuild.
    for (const ModuleDescriptor& descriptor : rack_modules())
        chain.modules[slot(descriptor.key)]->configure(state.module(descriptor.key).values,
                                                       descriptor);
    // A level of 0 dB gives a target of 1 and -20 dB gives 0.1. A level that isn't finite, such as
    // minus infinity, mutes the output.
    const float level = state.master.level_db;
    const float target = std::isfinite(level) ? std::pow(10.0f, level / 20.0f) : 0.0f;
    fx::configure_peak_guard(chain.guard, state.master.limiter, state.master.guard, target);
}

void process_prepared_chain(PreparedChain& chain, std::span<float> left,
                            std::span<float> right) noexcept {
    // Samples beyond the shorter span are left untouched. An empty buffer runs no block and leaves
    // the meters as they were.
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t at = 0; at < n; at += chain_block_size) {
        const std::size_t count = std::min<std::size_t>(chain_block_size, n - at);
        process_block(chain, left.subspan(at, count), right.subspan(at, count));
    }
}

// Adds the guard's delay to that of each enabled module in the chain, so the figure can change
// whenever a new state is applied.
std::uint32_t prepared_chain_latency(const PreparedChain& chain) noexcept {
    std::uint32_t frames = fx::peak_guard_latency(chain.guard);
    for (std::size_t i = 0; i < chain.order_length; ++i) {
        const std::size_t key = slot(chain.order[i]);
        if (chain.enabled[key])
            frames += chain.modules[key]->latency();
    }
    return frames;
}

void reset_prepared_chain(PreparedChain& chain) noexcept {
    for (auto& module : chain.modules)
        module->reset();
    fx::reset_peak_guard(chain.guard);
    // Both go back together: a hold left over from the old count would show clipping until the
    // restarted counter caught up with it.
    chain.frames_processed = 0;
    chain.clip_hold_until = 0;
    publish(*chain.meters, RackMeterReading{});
}

} // namespace rack
