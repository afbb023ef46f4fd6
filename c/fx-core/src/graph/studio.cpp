/*
 * Creates, updates, runs, resets and measures the studio effects by dispatching on their kind.
 * Creation checks the kind, the parameter count and the history layout, then puts the effect's
 * state in a heap block at the variant index equal to the kind's number. The other operations
 * switch on the effect's kind and reach that block through the same number, so the enum order, the
 * indices given to make and the tables here must agree. Updates and creation share the same value
 * conversions, and storage measurement mirrors what creation allocates.
 */
#include "fx/graph/studio.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "base/ticks.hpp"

namespace fx {

namespace {

using S = StudioEffectKind;

// Indexed by the numeric value of the kind. Each count is repeated as the template argument in
// instantiate_studio_effect and set_studio_effect_parameters, so changing one means changing all
// three. The limiter, for example, is entry 16 with 8 values.
constexpr std::array<std::size_t, studio_effect_kind_count> parameter_counts{
    15, 38, 13, 18, 13, 8, 7, 8, 15, 8, 21, 11, 15, 17, 17, 18, 8, 13, 32, 16, 18, 16};

// In the same order as parameter_counts; the matching text becomes the error when a caller passes
// the wrong number of values.
constexpr std::array<std::string_view, studio_effect_kind_count> shape_messages{
    "stereo delay descriptor shape",
    "pattern delay descriptor shape",
    "room descriptor shape",
    "acoustic room descriptor shape",
    "de-esser descriptor shape",
    "transient shaper descriptor shape",
    "stereo motion descriptor shape",
    "flanger descriptor shape",
    "stereo chorus descriptor shape",
    "saturation descriptor shape",
    "harmonic drive descriptor shape",
    "resonance descriptor shape",
    "octave descriptor shape",
    "stereo detune descriptor shape",
    "harmonic tremolo descriptor shape",
    "envelope filter descriptor shape",
    "limiter descriptor shape",
    "dynamic EQ descriptor shape",
    "multiband descriptor shape",
    "expander descriptor shape",
    "rotary speaker descriptor shape",
    "stereo phaser descriptor shape",
};

// Copies N values without checking the span, so the caller must already know that it holds at
// least N. instantiate_studio_effect ensures this with its size check.
template <std::size_t N> std::array<double, N> to_array(std::span<const double> v) {
    std::array<double, N> a{};
    std::copy_n(v.begin(), N, a.begin());
    return a;
}

// Value 4 arrives as an index into the timing divisions and leaves as a length in beats. Creation
// and updates both pass through here, so the effect code sees beats in either case. The array is
// taken by value, which leaves the caller's copy as it was.
template <std::size_t N> std::array<double, N> harmonic_tremolo_values(std::array<double, N> v) {
    v[4] = timing_division_beats(v[4]);
    return v;
}

// Used for creation and for updates, so the order of the descriptors is tied to named fields in
// one place. Values are narrowed to float.
TruePeakLimiterSettings limiter_settings(const std::array<double, 8>& v) {
    // Descriptor order: trim, ceiling, release, hold, program release, gain contour,
    // transient link, release link.
    TruePeakLimiterSettings s;
    s.input_trim_db = static_cast<float>(v[0]);
    s.ceiling_db = static_cast<float>(v[1]);
    s.release_ms = static_cast<float>(v[2]);
    s.hold_ms = static_cast<float>(v[3]);
    s.program_release = static_cast<float>(v[4]);
    s.gain_contour = static_cast<float>(v[5]);
    s.transient_link = static_cast<float>(v[6]);
    s.release_link = static_cast<float>(v[7]);
    return s;
}

// Filled by position, so the order of the fields in SaturationValues must follow the order of the
// descriptors.
SaturationValues saturation_values(const std::array<double, 8>& v) {
    return SaturationValues{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

template <std::size_t I, class T> StudioEffect make(T&& state) {
    StudioEffect effect{StudioEffectState(
        std::in_place_index<I>, std::make_unique<std::decay_t<T>>(std::forward<T>(state)))};
    return effect;
}

// Gives null when the layout holds a different type of history, which callers report as an invalid
// shape.
template <class Layout> const Layout* lines(const StudioLayout& layout) {
    return std::get_if<Layout>(&layout.histories);
}

// The first dereference follows the pointer from get_if, the second the owning pointer to the
// state. There is no null check, so K has to be the kind the effect currently holds; the callers
// here use it only inside the matching case of a switch on e.kind().
template <StudioEffectKind K> auto& state_of(StudioEffect& effect) {
    return **std::get_if<static_cast<std::size_t>(K)>(&effect.state);
}

} // namespace

// An unknown kind is clamped to the last entry instead of reading past the table, so a returned
// count does not prove that the kind is valid.
std::size_t studio_parameter_count(StudioEffectKind kind) {
    return parameter_counts[std::min<std::size_t>(static_cast<std::size_t>(kind),
                                                  parameter_counts.size() - 1)];
}

std::string_view studio_shape_message(StudioEffectKind kind) {
    return shape_messages[std::min<std::size_t>(static_cast<std::size_t>(kind),
                                                shape_messages.size() - 1)];
}

// The cap is the table size rather than the last index, so that the assertion can still notice a
// value that is too large. With eight divisions, 2.9 selects entry 2, while 100 becomes 8, trips
// the assertion in debug builds and selects entry 7 otherwise.
double timing_division_beats(double value) {
    // Truncated toward zero; negative and NaN give 0.
    const auto index = static_cast<std::size_t>(
        std::min<std::uint64_t>(base::saturating_tick_from(value), timing_divisions.size()));
    assert(index < timing_divisions.size() && "timing division index above 7");
    return timing_divisions[std::min(index, timing_divisions.size() - 1)].beats;
}

std::expected<StudioEffect, EffectGraphError> instantiate_studio_effect(const StudioLayout& layout,
                                                                        std::span<const double> v) {
    const S kind = layout.kind;
    // Must come before the count check: studio_parameter_count clamps, so an unknown kind would
    // otherwise be measured against the last effect's count.
    if (static_cast<std::size_t>(kind) >= studio_effect_kind_count) {
        return std::unexpected(EffectGraphError::from_storage(StorageError::invalid_shape()));
    }
    // Every to_array call below depends on this exact match, because it copies a fixed number of
    // values without looking at the span's length.
    if (v.size() != studio_parameter_count(kind)) {
        return std::unexpected(EffectGraphError::invalid(std::string(studio_shape_message(kind))));
    }
    const float fs = layout.sample_rate;
    // One prepared error for every case whose layout does not carry the history type it needs.
    const auto missing =
        std::unexpected(EffectGraphError::from_storage(StorageError::invalid_shape()));
    // Null here is normal for kinds that use another history type or none. Only the cases that
    // dereference it treat null as an error.
    const auto* two = lines<StereoHistoryLayout>(layout);
    switch (kind) {
    case S::StereoDelay:
        if (two == nullptr)
            return missing;
        return make<0>(instantiate_stereo_delay(*two, to_array<15>(v)));
    // This kind takes both a history layout and the sample rate; the other kinds built from a
    // layout do not receive the rate separately.
    case S::PatternDelay:
        if (two == nullptr)
            return missing;
        return make<1>(instantiate_pattern_delay(*two, to_array<38>(v), fs));
    case S::Room: {
        const auto* room = lines<RoomLayout>(layout);
        if (room == nullptr)
            return missing;
        return make<2>(instantiate_room(*room, to_array<13>(v)));
    }
    // Shares its layout type with the plain room but has its own builder and 18 values instead of
    // 13.
    case S::AcousticRoom: {
        const auto* room = lines<RoomLayout>(layout);
        if (room == nullptr)
            return missing;
        return make<3>(instantiate_acoustic_room(*room, to_array<18>(v)));
    }
    case S::DeEsser:
        return make<4>(instantiate_de_esser(to_array<13>(v), fs));
    case S::TransientShaper:
        return make<5>(instantiate_transient_shaper(to_array<8>(v), fs));
    case S::StereoMotion:
        // Only mode 1 selects auto pan; every other mode value gives tremolo. Parameter updates do
        // not pass a mode, so it is chosen here.
        return make<6>(instantiate_stereo_motion(to_array<7>(v), fs,
                                                 layout.mode == 1 ? StereoMotionMode::AutoPan
                                                                  : StereoMotionMode::Tremolo));
    case S::Flanger:
        if (two == nullptr)
            return missing;
        return make<7>(instantiate_flanger(*two, to_array<8>(v)));
    case S::StereoChorus: {
        if (two == nullptr)
            return missing;
        // The raw values go through the same conversion that updates use, so a new chorus and an
        // updated one interpret them alike.
        const auto values = to_array<15>(v);
        return make<8>(instantiate_stereo_chorus(*two, stereo_chorus_settings_from_values(values)));
    }
    case S::Saturation:
        return make<9>(instantiate_saturation(saturation_values(to_array<8>(v)), fs));
    case S::HarmonicDrive:
        return make<10>(instantiate_harmonic_drive(to_array<21>(v), fs));
    // Resonance has a layout type of its own, so the shared stereo pointer cannot serve it.
    case S::Resonance: {
        const auto* resonance = lines<ResonanceLayout>(layout);
        if (resonance == nullptr)
            return missing;
        return make<11>(instantiate_resonance(*resonance, to_array<11>(v)));
    }
    case S::Octave:
        return make<12>(instantiate_octave(to_array<15>(v), fs));
    case S::StereoDetune:
        if (two == nullptr)
            return missing;
        return make<13>(instantiate_stereo_detune(*two, to_array<17>(v)));
    // The timing division has to be turned into beats before the builder sees the values.
    case S::HarmonicTremolo:
        return make<14>(instantiate_harmonic_tremolo(harmonic_tremolo_values(to_array<17>(v)), fs));
    case S::EnvelopeFilter:
        return make<15>(instantiate_envelope_filter(to_array<18>(v), fs));
    case S::Limiter:
        return make<16>(instantiate_limiter(limiter_settings(to_array<8>(v)), fs));
    case S::DynamicEq:
        return make<17>(instantiate_dynamic_eq(to_array<13>(v), fs));
    case S::Multiband:
        return make<18>(instantiate_multiband(to_array<32>(v), fs));
    // The mode is handed over unchanged and only at creation, since set_expander_parameters
    // receives just the values.
    case S::Expander:
        return make<19>(instantiate_expander(layout.mode, to_array<16>(v), fs));
    // Looks for a history layout with four entries rather than the stereo one.
    case S::RotarySpeaker: {
        const auto* rotary = lines<HistoryLayout<4>>(layout);
        if (rotary == nullptr)
            return missing;
        return make<20>(instantiate_rotary_speaker(*rotary, to_array<18>(v)));
    }
    case S::StereoPhaser:
        return make<21>(instantiate_stereo_phaser(to_array<16>(v), fs));
    }
    // Reached only by a kind that passes the range check but has no case above, such as one newly
    // added to the enum.
    return missing;
}

// Reads the current values from the slots and applies them to the existing state in place, so no
// new effect is created. Each case must read as many values as parameter_counts lists for its kind
// and use the same conversion as creation does.
void set_studio_effect_parameters(StudioEffect& e, std::span<ParameterSlot> slots) {
    switch (e.kind()) {
    case S::StereoDelay:
        set_stereo_delay_parameters(state_of<S::StereoDelay>(e), read_parameter_values<15>(slots));
        return;
    case S::PatternDelay:
        set_pattern_delay_parameters(state_of<S::PatternDelay>(e),
                                     read_parameter_values<38>(slots));
        return;
    case S::Room:
        set_room_parameters(state_of<S::Room>(e), read_parameter_values<13>(slots));
        return;
    // Although both rooms are processed and reset by the same functions, their parameter lists
    // differ, so each needs its own setter.
    case S::AcousticRoom:
        set_acoustic_room_parameters(state_of<S::AcousticRoom>(e),
                                     read_parameter_values<18>(slots));
        return;
    case S::DeEsser:
        set_de_esser_parameters(state_of<S::DeEsser>(e), read_parameter_values<13>(slots));
        return;
    case S::TransientShaper:
        set_transient_shaper_parameters(state_of<S::TransientShaper>(e),
                                        read_parameter_values<8>(slots));
        return;
    case S::StereoMotion:
        set_stereo_motion_parameters(state_of<S::StereoMotion>(e), read_parameter_values<7>(slots));
        return;
    case S::Flanger:
        set_flanger_parameters(state_of<S::Flanger>(e), read_parameter_values<8>(slots));
        return;
    // The setter takes settings rather than raw values, so they are converted first, as at
    // creation.
    case S::StereoChorus:
        set_stereo_chorus_parameters(
            state_of<S::StereoChorus>(e),
            stereo_chorus_settings_from_values(read_parameter_values<15>(slots)));
        return;
    case S::Saturation:
        set_saturation_parameters(state_of<S::Saturation>(e),
                                  saturation_values(read_parameter_values<8>(slots)));
        return;
    case S::HarmonicDrive:
        set_harmonic_drive_parameters(state_of<S::HarmonicDrive>(e),
                                      read_parameter_values<21>(slots));
        return;
    case S::Resonance:
        set_resonance_parameters(state_of<S::Resonance>(e), read_parameter_values<11>(slots));
        return;
    case S::Octave:
        set_octave_parameters(state_of<S::Octave>(e), read_parameter_values<15>(slots));
        return;
    case S::StereoDetune:
        set_stereo_detune_parameters(state_of<S::StereoDetune>(e),
                                     read_parameter_values<17>(slots));
        return;
    // The division index is converted to beats on every update; passing the raw values would make
    // the effect treat the index as a length.
    case S::HarmonicTremolo:
        set_harmonic_tremolo_parameters(state_of<S::HarmonicTremolo>(e),
                                        harmonic_tremolo_values(read_parameter_values<17>(slots)));
        return;
    case S::EnvelopeFilter:
        set_envelope_filter_parameters(state_of<S::EnvelopeFilter>(e),
                                       read_parameter_values<18>(slots));
        return;
    case S::Limiter:
        set_limiter_parameters(state_of<S::Limiter>(e),
                               limiter_settings(read_parameter_values<8>(slots)));
        return;
    case S::DynamicEq:
        set_dynamic_eq_parameters(state_of<S::DynamicEq>(e), read_parameter_values<13>(slots));
        return;
    case S::Multiband:
        set_multiband_parameters(state_of<S::Multiband>(e), read_parameter_values<32>(slots));
        return;
    case S::Expander:
        set_expander_parameters(state_of<S::Expander>(e), read_parameter_values<16>(slots));
        return;
    case S::RotarySpeaker:
        set_rotary_speaker_parameters(state_of<S::RotarySpeaker>(e),
                                      read_parameter_values<18>(slots));
        return;
    case S::StereoPhaser:
        set_stereo_phaser_parameters(state_of<S::StereoPhaser>(e),
                                     read_parameter_values<16>(slots));
        return;
    }
}

// Runs one stereo frame through the effect. The tempo reaches only the stereo delay, pattern
// delay, stereo motion, chorus, harmonic tremolo and phaser; for the other kinds it has no
// influence.
std::pair<float, float> process_studio_effect(StudioEffect& e, float l, float r, double tempo) {
    // Adapts the processors that return a two-element array to the pair this function returns.
    const auto pair = [](std::array<float, 2> a) { return std::pair<float, float>{a[0], a[1]}; };
    switch (e.kind()) {
    case S::StereoDelay:
        return process_stereo_delay(state_of<S::StereoDelay>(e), l, r, tempo);
    case S::PatternDelay:
        return process_pattern_delay(state_of<S::PatternDelay>(e), l, r, tempo);
    case S::Room:
        return process_room(state_of<S::Room>(e), l, r);
    // Both rooms share one processor; what sets them apart was decided when they were created and
    // when their parameters were set.
    case S::AcousticRoom:
        return process_room(state_of<S::AcousticRoom>(e), l, r);
    case S::DeEsser:
        return pair(process_de_esser(state_of<S::DeEsser>(e), l, r));
    case S::TransientShaper:
        return pair(process_transient_shaper(state_of<S::TransientShaper>(e), l, r));
    case S::StereoMotion:
        return process_stereo_motion(state_of<S::StereoMotion>(e), l, r, tempo);
    case S::Flanger:
        return process_flanger(state_of<S::Flanger>(e), l, r);
    // The chorus processor takes no tempo argument, so the tempo is synced first, on every frame,
    // to let a tempo change apply to the frame being processed.
    case S::StereoChorus: {
        StereoChorus& chorus = state_of<S::StereoChorus>(e);
        sync_stereo_chorus_tempo(chorus, tempo);
        return process_stereo_chorus(chorus, true, l, r);
    }
    case S::Saturation:
        return process_saturation(state_of<S::Saturation>(e), l, r);
    case S::HarmonicDrive:
        return process_harmonic_drive(state_of<S::HarmonicDrive>(e), l, r);
    case S::Resonance:
        return process_resonance(state_of<S::Resonance>(e), l, r);
    case S::Octave:
        return process_octave(state_of<S::Octave>(e), l, r);
    case S::StereoDetune:
        return process_stereo_detune(state_of<S::StereoDetune>(e), l, r);
    case S::HarmonicTremolo:
        return process_harmonic_tremolo(state_of<S::HarmonicTremolo>(e), l, r, tempo);
    case S::EnvelopeFilter:
        return pair(process_envelope_filter(state_of<S::EnvelopeFilter>(e), l, r));
    case S::Limiter:
        return process_limiter(state_of<S::Limiter>(e), l, r);
    case S::DynamicEq:
        return pair(process_dynamic_eq(state_of<S::DynamicEq>(e), l, r));
    case S::Multiband:
        return process_multiband(state_of<S::Multiband>(e), l, r);
    case S::Expander:
        return pair(process_expander(state_of<S::Expander>(e), l, r));
    case S::RotarySpeaker:
        return process_rotary_speaker(state_of<S::RotarySpeaker>(e), l, r);
    case S::StereoPhaser:
        return process_stereo_phaser(state_of<S::StereoPhaser>(e), l, r, tempo);
    }
    // A kind without a case passes the input through unchanged.
    return {l, r};
}

// Hands each state to its own reset function and keeps the effect object and its allocation. A new
// kind needs a case here too, since an unmatched kind is silently left as it was.
void reset_studio_effect(StudioEffect& e) {
    switch (e.kind()) {
    case S::StereoDelay:
        return reset_stereo_delay(state_of<S::StereoDelay>(e));
    case S::PatternDelay:
        return reset_pattern_delay(state_of<S::PatternDelay>(e));
    case S::Room:
        return reset_room(state_of<S::Room>(e));
    case S::AcousticRoom:
        return reset_room(state_of<S::AcousticRoom>(e));
    case S::DeEsser:
        return reset_de_esser(state_of<S::DeEsser>(e));
    case S::TransientShaper:
        return reset_transient_shaper(state_of<S::TransientShaper>(e));
    case S::StereoMotion:
        return reset_stereo_motion(state_of<S::StereoMotion>(e));
    case S::Flanger:
        return reset_flanger(state_of<S::Flanger>(e));
    case S::StereoChorus:
        return reset_stereo_chorus(state_of<S::StereoChorus>(e));
    case S::Saturation:
        return reset_saturation(state_of<S::Saturation>(e));
    case S::HarmonicDrive:
        return reset_harmonic_drive(state_of<S::HarmonicDrive>(e));
    case S::Resonance:
        return reset_resonance(state_of<S::Resonance>(e));
    case S::Octave:
        return reset_octave(state_of<S::Octave>(e));
    case S::StereoDetune:
        return reset_stereo_detune(state_of<S::StereoDetune>(e));
    case S::HarmonicTremolo:
        return reset_harmonic_tremolo(state_of<S::HarmonicTremolo>(e));
    case S::EnvelopeFilter:
        return reset_envelope_filter(state_of<S::EnvelopeFilter>(e));
    case S::Limiter:
        return reset_limiter(state_of<S::Limiter>(e));
    case S::DynamicEq:
        return reset_dynamic_eq(state_of<S::DynamicEq>(e));
    case S::Multiband:
        return reset_multiband(state_of<S::Multiband>(e));
    case S::Expander:
        return reset_expander(state_of<S::Expander>(e));
    case S::RotarySpeaker:
        return reset_rotary_speaker(state_of<S::RotarySpeaker>(e));
    case S::StereoPhaser:
        return reset_stereo_phaser(state_of<S::StereoPhaser>(e));
    }
}

namespace {

// Size of the heap block that make allocates for the kind. It must name the type the builder
// returns, or the measured storage drifts from what creation really uses. sizeof does not include
// memory that the state itself points to.
std::uint64_t state_bytes(StudioEffectKind kind) {
    switch (kind) {
    case S::StereoDelay:
        return sizeof(StereoDelayState);
    case S::PatternDelay:
        return sizeof(PatternDelay);
    // Both rooms keep their state in the same type, so they share a size.
    case S::Room:
    case S::AcousticRoom:
        return sizeof(RoomState);
    case S::DeEsser:
        return sizeof(DeEsserState);
    case S::TransientShaper:
        return sizeof(TransientShaperState);
    case S::StereoMotion:
        return sizeof(StereoMotion);
    case S::Flanger:
        return sizeof(FlangerState);
    case S::StereoChorus:
        return sizeof(StereoChorus);
    case S::Saturation:
        return sizeof(Saturation);
    case S::HarmonicDrive:
        return sizeof(HarmonicDrive);
    case S::Resonance:
        return sizeof(ResonanceState);
    case S::Octave:
        return sizeof(Octave);
    case S::StereoDetune:
        return sizeof(StereoDetuneState);
    case S::HarmonicTremolo:
        return sizeof(HarmonicTremoloState);
    case S::EnvelopeFilter:
        return sizeof(EnvelopeFilterState);
    case S::Limiter:
        return sizeof(TruePeakLimiter);
    case S::DynamicEq:
        return sizeof(DynamicEqState);
    case S::Multiband:
        return sizeof(Multiband);
    case S::Expander:
        return sizeof(ExpanderState);
    case S::RotarySpeaker:
        return sizeof(RotarySpeakerState);
    case S::StereoPhaser:
        return sizeof(StereoPhaserState);
    }
    // An unmatched kind adds no state bytes.
    return 0;
}

} // namespace

// Reports the storage an effect needs from its layout alone, without building it. For most kinds
// this is the measured histories plus the state block.
std::expected<StorageSize, StorageError> studio_effect_storage_size(const StudioLayout& layout) {
    // Resonance is measured completely by its own helper, so neither the shared history
    // measurement nor state_bytes is applied to it.
    if (layout.kind == S::Resonance) {
        const auto* resonance = lines<ResonanceLayout>(layout);
        if (resonance == nullptr) {
            return std::unexpected(StorageError::invalid_shape());
        }
        return resonance_storage_size(*resonance);
    }
    // A layout that cannot be measured ends the call with the same error, before any sizes are
    // added.
    const auto histories = measure_studio_histories(layout);
    if (!histories) {
        return std::unexpected(histories.error());
    }
    const std::uint64_t bytes = state_bytes(layout.kind);
    switch (layout.kind) {
    // The second number counts allocations: three here and seven for harmonic drive, against the
    // single state block counted for the default case. These counts have to follow any change in
    // how those states allocate.
    case S::Saturation:
        return sum_storage_sizes({*histories, StorageSize{bytes, 3}});
    case S::HarmonicDrive:
        return sum_storage_sizes({*histories, StorageSize{bytes, 7}});
    // For example, measured histories of 4096 bytes keep those bytes in the total but add nothing
    // to the allocation count, which stays at one.
    case S::Limiter:
        // The limiter's history lives inside its state block: one allocation in all.
        return sum_storage_sizes({StorageSize{histories->bytes, 0}, StorageSize{bytes, 1}});
    // The histories keep their own allocation count, and the block created by make adds one more.
    default:
        return sum_storage_sizes({*histories, StorageSize{bytes, 1}});
    }
}

} // namespace fx
