/*
 * Splits a stereo signal into three bands, derives compression gains for each and sums the scaled
 * bands. process_multiband uses only the gains from each compressor frame, so the reduction floor,
 * parallel mix and solo weight all act on the band samples from the splitter. The parameter array
 * holds five global values followed by nine for each band, and set_multiband_parameters compares
 * it with the stored copy to limit recalculation to what changed. Solo changes glide during
 * processing, whereas creation and reset jump to the target.
 */
#include "fx/multiband/compressor.hpp"

#include <algorithm>
#include <cmath>

#include "fx/helpers.hpp"

namespace fx {

namespace {

constexpr std::size_t band_base = 5;
constexpr double solo_smoothing_ms = 4.0;

// The values of band b (0 low, 1 mid, 2 high) within the 32.
MultibandBandValues band_values(const MultibandValues& values, std::size_t b) {
    MultibandBandValues out{};
    for (std::size_t i = 0; i < multiband_band_parameter_count; ++i) {
        // Band 2's makeup gain, item 6 of its group, is therefore at 5 + 9 * 2 + 6 = 29.
        out[i] = values[band_base + multiband_band_parameter_count * b + i];
    }
    return out;
}

// A cap of 0 leaves the band uncompressed: ratio 1, and a floor at the makeup gain.
void apply_band(MultibandBand& band, const MultibandBandValues& v, double stereo_link, bool first) {
    const double cap = v[5];
    const double makeup = v[6];
    configure_compressor_channels(
        band.compressor, {static_cast<float>(v[0]), cap == 0.0 ? 1.0f : static_cast<float>(v[1]),
                          static_cast<float>(v[2]), static_cast<float>(v[3]),
                          static_cast<float>(v[4]), static_cast<float>(makeup)});
    CompressorOptions options;
    options.low_cut_hz = 0.0f;
    options.high_cut_hz = 0.0f;
    options.rms_ms = static_cast<float>(v[8]);
    options.blend = static_cast<float>(v[7]);
    options.reduction_limit_db = static_cast<float>(cap);
    options.hold_ms = 0.0f;
    options.program_release = 0.0f;
    options.stereo_link = static_cast<float>(stereo_link);
    options.listen = false;
    set_compressor_parameters(band.compressor, options);
    // A new band has no computed floor yet, so the first call must not depend on its initial cap
    // and makeup differing from the new ones. The negated equalities also treat NaN as a change.
    if (first || !(cap == band.cap_db) || !(makeup == band.makeup_db)) {
        band.cap_db = cap;
        band.makeup_db = makeup;
        // The floor is the makeup gain lowered by the cap. With 3 dB of makeup and a 12 dB cap it
        // is -9 dB, a factor of about 0.355.
        band.floor = static_cast<float>(std::pow(10.0, (makeup - cap) / 20.0));
    }
}

// Solo 0 plays every band; solo 1..=3 plays only that band.
void set_solo_targets(Multiband& state) {
    for (std::size_t b = 0; b < state.solo_weights.size(); ++b) {
        // Solo 2, for example, gives the targets 0, 1, 0.
        state.solo_weights[b].target = state.solo_band == 0 || state.solo_band == b + 1 ? 1.0 : 0.0;
    }
}

// Skips the 4 ms glide by making the current weight equal its target.
void settle_solo_weights(Multiband& state) {
    for (dsp::SmoothedValue& w : state.solo_weights) {
        w.current = w.target;
    }
}

} // namespace

MultibandBand new_multiband_band(const MultibandBandValues& values, float sample_rate,
                                 double stereo_link) {
    MultibandBand band;
    band.compressor = new_compressor(CompressorSettings{}, sample_rate);
    apply_band(band, values, stereo_link, true);
    return band;
}

Multiband instantiate_multiband(const MultibandValues& values, float sample_rate) {
    Multiband state;
    state.sample_rate = sample_rate;
    state.crossovers = clamp_three_band_crossovers(sample_rate, values[0], values[1]);
    for (ThreeBandSplitter& s : state.splitters) {
        s = new_three_band_splitter(state.crossovers, sample_rate);
    }
    for (std::size_t b = 0; b < state.bands.size(); ++b) {
        state.bands[b] = new_multiband_band(band_values(values, b), sample_rate, values[3]);
    }
    state.parallel_mix = static_cast<float>(values[2]);
    state.solo_band = choice_value(values[4], 3);
    for (dsp::SmoothedValue& w : state.solo_weights) {
        w = dsp::new_smoothed_value(1.0, solo_smoothing_ms, sample_rate);
    }
    // The weights are created at 1, so without these two calls in this order a state created with
    // a solo would fade the other bands out at the start.
    set_solo_targets(state);
    settle_solo_weights(state);
    state.stored = values;
    return state;
}

void set_multiband_parameters(Multiband& state, const MultibandValues& values) {
    std::array<bool, multiband_parameter_count> changed{};
    if (!mark_changed_values(values, state.stored, changed)) {
        return;
    }
    // Either frequency retunes the whole pair, because the allowed range of the low crossover
    // depends on the high one.
    if (changed[0] || changed[1]) {
        retune_three_band_splitters(state.splitters, state.crossovers, state.sample_rate, values[0],
                                    values[1]);
    }
    state.parallel_mix = static_cast<float>(values[2]);
    if (changed[4]) {
        state.solo_band = choice_value(values[4], 3);
        set_solo_targets(state);
    }
    for (std::size_t b = 0; b < state.bands.size(); ++b) {
        // This points at the band's own nine flags; for band 1 they are 14 to 22. The stereo link
        // is global but stored in each compressor, so a change to it updates all bands.
        const auto first = changed.begin() + static_cast<std::ptrdiff_t>(
                                                 band_base + multiband_band_parameter_count * b);
        if (changed[3] ||
            std::any_of(first, first + multiband_band_parameter_count, [](bool c) { return c; })) {
            apply_band(state.bands[b], band_values(values, b), values[3], false);
        }
    }
    state.stored = values;
}

std::pair<float, float> process_multiband(Multiband& state, float left, float right) {
    const ThreeBands l = split_three_bands(state.splitters[0], left);
    const ThreeBands r = split_three_bands(state.splitters[1], right);
    const std::array<std::pair<double, double>, 3> bands{
        {{l.low, r.low}, {l.mid, r.mid}, {l.high, r.high}}};
    // Blending the gain towards 1 equals mixing the compressed band with its own dry signal. A
    // gain of 0.5 at mix 0.5 becomes 0.75. The dry part has passed the same splitter, so the two
    // cannot drift apart in phase.
    const float mix = state.parallel_mix;
    double out_left = 0.0;
    double out_right = 0.0;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        MultibandBand& band = state.bands[b];
        const auto [x_left, x_right] = bands[b];
        const CompressorFrame frame = process_compressor(
            band.compressor, static_cast<float>(x_left), static_cast<float>(x_right));
        // The weight advances once per band and frame and is shared by both sides, which keeps the
        // glide time right and the stereo image steady.
        const double solo = dsp::advance_smoothed_value(state.solo_weights[b]);
        // fmax takes the floor for a NaN gain.
        const float g_left = 1.0f + mix * (std::fmax(frame.gain_left, band.floor) - 1.0f);
        const float g_right = 1.0f + mix * (std::fmax(frame.gain_right, band.floor) - 1.0f);
        out_left += x_left * g_left * solo;
        out_right += x_right * g_right * solo;
    }
    return {static_cast<float>(out_left), static_cast<float>(out_right)};
}

// Clears the running signal state but keeps the settings. A solo fade in progress is completed at
// once.
void reset_multiband(Multiband& state) {
    for (ThreeBandSplitter& s : state.splitters) {
        clear_three_band_splitter(s);
    }
    for (MultibandBand& band : state.bands) {
        reset_compressor(band.compressor);
    }
    settle_solo_weights(state);
}

} // namespace fx
