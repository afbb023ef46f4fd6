// The tone-shaping modules: drive, preamp and EQ.

#include <algorithm>
#include <cmath>

#include "bass/modules/processors.hpp"

namespace rack::modules {

namespace {

// Adding 20 dB multiplies by 10: 6 dB gives about 1.995 and -20 dB gives 0.1. A value that is not
// finite gives 0, so the sound is muted instead of filled with NaN.
float decibels_to_gain(float db) noexcept {
    return std::isfinite(db) ? std::pow(10.0f, db / 20.0f) : 0.0f;
}

} // namespace

float BiquadSection::run(float x) noexcept {
    if (!std::isfinite(x))
        x = 0.0f;
    const auto& c = coefficients;
    float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    // y1 and y2 feed the following outputs, so one NaN stored there would stay in the loop.
    // Clearing the memories costs one silent sample and lets the filter recover.
    if (!std::isfinite(y)) {
        clear();
        return 0.0f;
    }
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

dsp::BiquadCoefficientsF32 narrowed(const dsp::BiquadCoefficients& c) noexcept {
    return {static_cast<float>(c.b0), static_cast<float>(c.b1), static_cast<float>(c.b2),
            static_cast<float>(c.a1), static_cast<float>(c.a2)};
}

// Drive ---------------------------------------------------------------------------------------

DriveModule::DriveModule(std::uint32_t block_size, float sample_rate)
    : stage_(fx::new_drive_stage(fx::DriveStageSettings{}, sample_rate)),
      dry_(std::max<std::size_t>(block_size, 64), 0.0f), dry_ring_(four_times_latency + 1, 0.0f) {
    fx::reset_drive_stage(stage_);
}

void DriveModule::configure(const ModuleValues& values, const ModuleDescriptor& descriptor) {
    const float mode_value = read_control(values, descriptor, "mode");
    // Rounding to the nearest mode comes before the cast: 1.6 gives 2. The clamp keeps m within
    // the four curves, which must stand in the order of the mode's options.
    const int m = std::isfinite(mode_value)
                      ? static_cast<int>(std::clamp(std::round(mode_value), 0.0f, 3.0f))
                      : 0;
    blend_ = std::clamp(read_control(values, descriptor, "blend"), 0.0f, 1.0f);
    constexpr std::array<fx::DriveCurve, 4> curves = {
        fx::DriveCurve::tanh_antialiased, // Warm
        fx::DriveCurve::tube,             // Tube
        fx::DriveCurve::asymmetric_exponential,
        fx::DriveCurve::fuzz,
    };
    const bool fuzz = m == 3;
    fx::DriveStageSettings settings{
        .drive_db = read_control(values, descriptor, "drive"),
        .bias = m == 0 ? 0.06f : 0.0f,
        .tone = std::clamp(read_control(values, descriptor, "tone"), 0.0f, 1.0f),
        .shelf_frequency = fuzz ? 1100.0f : 820.0f,
        .shelf_depth_db = 14.0f,
        .output_level = 1.0f,
        .peak_gain_db = fuzz ? 5.0f : 0.0f,
        .peak_frequency = 520.0f,
        .curve = curves[static_cast<std::size_t>(m)],
        .oversampling = fx::OversamplingMode::four_times,
    };
    fx::configure_drive_stage(stage_, settings);
}

void DriveModule::process_mono(std::span<float> samples) noexcept {
    const std::size_t ring = dry_ring_.size();
    for (std::size_t start = 0; start < samples.size(); start += dry_.size()) {
        const auto chunk = samples.subspan(start, std::min(dry_.size(), samples.size() - start));
        // The dry path is delayed by the oversampler's latency so the blend does not comb.
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            dry_ring_[write_index_] = chunk[i];
            // The ring is one slot longer than the latency and is written before it is read. With
            // a latency of 3 and 4 slots, a write at 1 reads slot (1 + 4 - 3) % 4 = 2, written
            // three samples ago. Adding ring first keeps the unsigned subtraction from wrapping.
            dry_[i] = dry_ring_[(write_index_ + ring - four_times_latency) % ring];
            write_index_ = (write_index_ + 1) % ring;
        }
        // The stage runs even when the blend is 0, so its state follows the input and is current
        // when the blend is raised.
        fx::process_drive_stage_block(stage_, chunk);
        if (blend_ <= 0.0f) {
            std::copy_n(dry_.begin(), chunk.size(), chunk.begin());
        } else if (blend_ < 1.0f) {
            // A linear mix: with dry 0.4, driven 0.8 and blend 0.25 the result is 0.5. A blend of
            // 1 needs no step, as the chunk already holds the driven signal.
            for (std::size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = dry_[i] + (chunk[i] - dry_[i]) * blend_;
        }
    }
}

void DriveModule::reset() noexcept {
    fx::reset_drive_stage(stage_);
    std::fill(dry_ring_.begin(), dry_ring_.end(), 0.0f);
    write_index_ = 0;
}

// Preamp --------------------------------------------------------------------------------------

namespace {

// Per voicing: "Clean DI", "Warm Tube", "Vintage SVT", "Modern".
constexpr std::array<float, 4> bass_offsets = {0.0f, 0.8f, 1.5f, 0.0f};
constexpr std::array<float, 4> mid_offsets = {0.0f, 0.6f, 2.2f, -1.8f};
constexpr std::array<float, 4> treble_offsets = {0.0f, 0.0f, -0.8f, 2.5f};
constexpr std::array<double, 4> mid_frequencies = {500.0, 500.0, 420.0, 560.0};
constexpr std::array<float, 4> asymmetries = {0.03f, 0.14f, 0.18f, 0.08f};
// The drive is grit times this value plus the base drive, so the second voicing runs from 1.2 at
// grit 0 to 5.0 at grit 1.
constexpr std::array<float, 4> grit_drives = {1.1f, 3.8f, 5.2f, 4.4f};
constexpr std::array<float, 4> base_drives = {1.0f, 1.2f, 1.4f, 1.2f};
constexpr float preamp_ceiling = 1.8f;

} // namespace

PreampModule::PreampModule(float sample_rate)
    : sample_rate_(std::max(sample_rate, 8000.0f)),
      split_coefficient_(1.0f - std::exp(-659.7345f / sample_rate_)) {
    designed_gains_.fill(std::numeric_limits<float>::quiet_NaN());
    // These curves hold until the first configure, which replaces all three because the designed
    // gains start as NaN.
    sections_[0].coefficients = dsp::design_low_shelf_f32(80.0f, 2.0f, sample_rate_, 0.707f);
    sections_[1].coefficients = dsp::design_peaking_eq_f32(500.0f, 1.0f, sample_rate_, 0.9f);
    sections_[2].coefficients = dsp::design_high_shelf_f32(3200.0f, 1.5f, sample_rate_, 0.707f);
}

void PreampModule::configure(const ModuleValues& values, const ModuleDescriptor& descriptor) {
    const auto control = [&](std::string_view id) { return read_control(values, descriptor, id); };
    gain_ = decibels_to_gain(control("gain"));
    level_ = decibels_to_gain(control("level"));
    grit_ = std::clamp(control("grit"), 0.0f, 1.0f);
    const float voicing = control("voicing");
    voicing_ = std::isnan(voicing)
                   ? std::uint8_t{0}
                   : static_cast<std::uint8_t>(std::clamp(std::round(voicing), 0.0f, 3.0f));

    const std::array<float, 3> tone = {control("bass"), control("mid"), control("treble")};
    const bool voicing_changed = voicing_ != designed_voicing_;
    const double rate = sample_rate_;
    // The clamp applies to the sum: a treble of 13 in the last voicing gives 15.5 and is held at
    // 14.
    const auto design_gain = [&](std::size_t band, float offset) {
        return static_cast<double>(std::clamp(tone[band] + offset, -14.0f, 14.0f));
    };
    for (std::size_t band = 0; band < 3; ++band) {
        // Written so that the NaN of a module never designed counts as a difference.
        if (!voicing_changed && std::fabs(tone[band] - designed_gains_[band]) <= 0.01f)
            continue;
        dsp::BiquadCoefficients c;
        switch (band) {
        case 0:
            c = dsp::design_low_shelf(82.0, design_gain(0, bass_offsets[voicing_]), rate, 0.7);
            break;
        case 1:
            c = dsp::design_peaking_eq(mid_frequencies[voicing_],
                                       design_gain(1, mid_offsets[voicing_]), rate, 0.9);
            break;
        default:
            c = dsp::design_high_shelf(3200.0, design_gain(2, treble_offsets[voicing_]), rate,
                                       0.707);
            break;
        }
        sections_[band].coefficients = narrowed(c);
        // Stored without the voicing offset, as the comparison above reads the bare control.
        // Changes of up to 0.01 dB do not update it, so a slow drift adds up until it triggers a
        // redesign.
        designed_gains_[band] = tone[band];
    }
    designed_voicing_ = voicing_;
}

void PreampModule::process_mono(std::span<float> samples) noexcept {
    const std::size_t v = voicing_;
    const float c = asymmetries[v];
    // Voicing 1 at grit 0.5 gives d = 3.1, k about 0.59 and w = 0.675. k falls as the drive rises,
    // which offsets part of the added loudness.
    const float d = grit_ * grit_drives[v] + base_drives[v];
    const float k = 1.0f / (0.22f * d + 1.0f);
    const float w = 0.35f + 0.65f * grit_;
    for (float& x : samples) {
        // The lows saturate gently on their own; the rest goes through the asymmetric curve.
        const float f = x * gain_;
        low_ += (f - low_) * split_coefficient_;
        const float high = f - low_;
        const float g = d * high;
        // The squared term keeps the sign of g, so it pushes both polarities further into tanh as
        // the level rises: with c = 0.18 and g = 1 the result is about 0.83 rather than 0.76.
        const float shaped = std::tanh(g + c * g * std::fabs(g));
        // w crossfades the upper band from clean to shaped: at grit 0 it takes 35% of the shaped
        // signal, at grit 1 all of it.
        float y = high + std::tanh(0.96f * low_) + w * (k * shaped - high);
        for (BiquadSection& section : sections_)
            y = section.run(y);
        // The ceiling comes after the level, so it bounds the output at 1.8 whatever the gains
        // are.
        x = std::clamp(y * level_, -preamp_ceiling, preamp_ceiling);
    }
}

void PreampModule::reset() noexcept {
    low_ = 0.0f;
    for (BiquadSection& section : sections_)
        section.clear();
}

// EQ ------------------------------------------------------------------------------------------

EqModule::EqModule(float sample_rate) : sample_rate_(sample_rate) {}

void EqModule::configure(const ModuleValues& values, const ModuleDescriptor& descriptor) {
    const std::array<float, 5> wanted = {
        read_control(values, descriptor, "low"), read_control(values, descriptor, "low_mid"),
        read_control(values, descriptor, "high_mid"), read_control(values, descriptor, "high"),
        read_control(values, descriptor, "hpf")};
    // Float equality: a NaN always counts as a change.
    bool same = true;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        same = same && wanted[i] == designed_[i];
    if (same)
        return;
    designed_ = wanted;
    // One changed value redesigns all five sections. The count goes up only past the early return,
    // so it tells real redesigns and not calls.
    ++design_count_;
    const double rate = sample_rate_;
    // Memories stay: a redesign while playing must not click.
    sections_[0].coefficients = narrowed(dsp::design_low_shelf(60.0, wanted[0], rate, 0.7));
    sections_[1].coefficients = narrowed(dsp::design_peaking_eq(250.0, wanted[1], rate, 0.9));
    sections_[2].coefficients = narrowed(dsp::design_peaking_eq(900.0, wanted[2], rate, 1.0));
    sections_[3].coefficients = narrowed(dsp::design_high_shelf(4000.0, wanted[3], rate, 0.7));
    sections_[4].coefficients = narrowed(dsp::design_high_pass(wanted[4], rate, 0.707));
}

void EqModule::process_mono(std::span<float> samples) noexcept {
    for (float& x : samples)
        for (BiquadSection& section : sections_)
            x = section.run(x);
}

void EqModule::reset() noexcept {
    for (BiquadSection& section : sections_)
        section.clear();
}

} // namespace rack::modules
