/*
 * Works out the musical position of each chunk and turns it into a VST3 ProcessContext.
 * clock_for_chunk either asks a provider and checks its answer, or takes fixed or default
 * settings, clamps them and moves them forward by the chunk's offset with advance_transport.
 * build_process_context then copies the resulting clock and sets a validity flag for each field
 * that it fills. No state is kept between calls, so positions are derived from the offset each
 * time and rounding does not build up from chunk to chunk.
 */
#include "vst3_host/runtime/clock.hpp"

#include <cmath>
#include <limits>

namespace vst3_host {
namespace {

bool usable_rate(double rate) {
    return std::isfinite(rate) && rate > 0;
}

// The negated comparison is deliberate: NaN fails it and lands on the lower bound, while positive
// infinity goes to the upper one.
double clamped_tempo(double tempo) {
    // Out-of-range and unusable tempos alike fall to the nearest bound.
    if (!(tempo >= min_clock_tempo))
        return min_clock_tempo;
    return tempo > max_clock_tempo ? max_clock_tempo : tempo;
}

// Signed overflow would be undefined, so the sum is done modulo 2^64. For position -5 and 8
// frames, room is max + 5 and the wrapped sum comes back as 3.
std::int64_t saturating_advance(std::int64_t position, std::uint64_t frames) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // Room up to the largest value; exact in unsigned arithmetic for every position.
    const std::uint64_t room =
        static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(position);
    if (frames >= room)
        return max;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(position) + frames);
}

// Rejects instead of clamping, unlike the fixed settings. A bar may not start after the current
// position, and a cycle needs an end strictly after its start.
bool valid_provider_clock(const ProcessClock& c) {
    if (!(std::isfinite(c.tempo) && c.tempo > 0) || c.numerator <= 0 || c.denominator <= 0 ||
        !std::isfinite(c.position_quarters))
        return false;
    if (c.bar_position &&
        !(std::isfinite(*c.bar_position) && *c.bar_position <= c.position_quarters))
        return false;
    if (c.cycle && !(std::isfinite(c.cycle->start) && std::isfinite(c.cycle->end) &&
                     c.cycle->end > c.cycle->start))
        return false;
    return true;
}

} // namespace

TransportSettings advance_transport(const TransportSettings& settings, std::uint64_t frames,
                                    double sample_rate) noexcept {
    if (frames == 0)
        return settings;
    TransportSettings out = settings;
    out.position_samples = saturating_advance(settings.position_samples, frames);
    // The caller's rate wins over the one in the settings. If neither is usable, the sample
    // position still moves but the quarter position stays put.
    const double rate = usable_rate(sample_rate)            ? sample_rate
                        : usable_rate(settings.sample_rate) ? settings.sample_rate
                                                            : 0.0;
    // Minutes to quarters: at tempo 120 and rate 48000, 24000 frames add 120 / 60 * 24000 / 48000
    // = 1 quarter.
    if (rate > 0)
        out.position_quarters +=
            clamped_tempo(settings.tempo) / 60.0 * static_cast<double>(frames) / rate;
    return out;
}

std::expected<ProcessClock, HostError> clock_for_chunk(const ClockSource& source,
                                                       std::uint64_t offset, std::uint64_t frames,
                                                       double sample_rate) noexcept {
    if (const auto* provided = std::get_if<ProviderClock>(&source)) {
        if (provided->provider == nullptr)
            return std::unexpected(HostError{host_error::InvalidClockPosition{offset}});
        auto clock = provided->provider->clock(offset, frames);
        if (!clock)
            return clock;
        // A provider may cover fewer frames than asked for, but not more; the caller has to read
        // clock->frames to see how far the answer reaches.
        if (clock->frames > frames)
            return std::unexpected(
                HostError{host_error::ClockFrameOverflow{clock->frames, offset, frames}});
        if (!valid_provider_clock(*clock))
            return std::unexpected(HostError{host_error::InvalidClockPosition{offset}});
        return clock;
    }
    TransportSettings settings;
    if (const auto* fixed = std::get_if<FixedClock>(&source))
        settings = fixed->settings;
    else
        settings.sample_rate = sample_rate;
    // Clamping comes before the advance so that the reported tempo is the one used to compute the
    // position.
    settings.tempo = clamped_tempo(settings.tempo);
    settings.numerator = settings.numerator < 1 ? 1 : settings.numerator;
    settings.denominator = settings.denominator < 1 ? 1 : settings.denominator;
    settings = advance_transport(settings, offset, sample_rate);
    ProcessClock clock;
    clock.sample_rate = settings.sample_rate;
    clock.tempo = settings.tempo;
    clock.position_samples = settings.position_samples;
    clock.position_quarters = settings.position_quarters;
    clock.numerator = settings.numerator;
    clock.denominator = settings.denominator;
    clock.playing = settings.playing;
    clock.frames = frames;
    return clock;
}

// The context takes its rate from the argument, not from clock.sample_rate. Optional fields stay
// zero and unflagged when the clock lacks them.
vst3::ProcessContext build_process_context(const ProcessClock& clock, double sample_rate) noexcept {
    vst3::ProcessContext context{};
    context.sample_rate = sample_rate;
    context.tempo = clock.tempo;
    context.time_sig_numerator = clock.numerator;
    context.time_sig_denominator = clock.denominator;
    context.project_time_samples = clock.position_samples;
    context.project_time_music = clock.position_quarters;
    context.state = vst3::kProjectTimeMusicValid | vst3::kTempoValid | vst3::kTimeSigValid;
    if (clock.playing)
        context.state |= vst3::kPlaying;
    if (clock.bar_position) {
        context.bar_position_music = *clock.bar_position;
        context.state |= vst3::kBarPositionValid;
    }
    if (clock.cycle) {
        context.cycle_start_music = clock.cycle->start;
        context.cycle_end_music = clock.cycle->end;
        context.state |= vst3::kCycleActive | vst3::kCycleValid;
    }
    if (clock.continuous_time) {
        context.continous_time_samples = *clock.continuous_time;
        context.state |= vst3::kContTimeValid;
    }
    return context;
}

} // namespace vst3_host
