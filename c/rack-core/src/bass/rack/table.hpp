/*
 * Declares the rack's modules and controls as compile-time data and checks the layout while
 * compiling. continuous and choice build one descriptor each; the per-module arrays collect them,
 * and modules gathers those arrays in ModuleKey order. A control's place in its array is also the
 * slot its value takes in ModuleValues, so inserting or reordering entries shifts the meaning of
 * values stored by position. control_index and option_index turn ids and labels into these
 * positions.
 */
#pragma once
// The rack's module and control table, as constant data. Private: the factory programs check
// their settings against it at compile time.

#include <array>
#include <cstdint>
#include <string_view>

#include "rack/bass/rack.hpp"

namespace rack::table {

// Each flag is a separate bit, so they combine without clashing: Logarithmic | OffAtDefault is 1 +
// 4 = 5. A new flag needs an unused bit, such as 8. Entries flagged Logarithmic all have a minimum
// above zero, because a logarithmic scale has no place for zero.
enum class Flag : std::uint8_t { None = 0, Logarithmic = 1, Bipolar = 2, OffAtDefault = 4 };

// A scoped enum has no built-in |, so the bits are joined as integers and cast back. A result such
// as 5 has no enumerator of its own but is still a valid Flag, because the underlying type is
// fixed.
constexpr Flag operator|(Flag a, Flag b) {
    return static_cast<Flag>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

// Tests for shared bits, one flag at a time: with a set of 5, asking for OffAtDefault leaves 4 and
// is true, while asking for None is false whatever the set.
constexpr bool has(Flag set, Flag flag) {
    return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(flag)) != 0;
}

// Splits the flags between two levels: logarithmic and bipolar go into kind, while off_at_default
// goes on the descriptor itself, where read_control tests it without asking for the kind. The
// three floats are minimum, maximum, default, in that order. Bipolar is set by hand and not
// derived from the signs: envelope's trim runs from -18 to 9 without it.
constexpr ControlDescriptor continuous(std::string_view id, std::string_view label,
                                       ControlUnit unit, float min, float max, float default_value,
                                       Flag flags) {
    return ControlDescriptor{
        .kind = ContinuousControl{.unit = unit,
                                  .logarithmic = has(flags, Flag::Logarithmic),
                                  .bipolar = has(flags, Flag::Bipolar),
                                  .min = min,
                                  .max = max},
        .id = id,
        .label = label,
        .default_value = default_value,
        .off_at_default = has(flags, Flag::OffAtDefault),
    };
}

// default_index is a position in options, counted from 0 and held as a float so that choices and
// continuous controls share one array of values. For delay's routing, 1.0f selects Cross-feed, the
// second label.
constexpr ControlDescriptor choice(std::string_view id, std::string_view label,
                                   std::span<const std::string_view> options, float default_index) {
    return ControlDescriptor{
        .kind = ChoiceControl{options}, .id = id, .label = label, .default_value = default_index};
}

// gate
constexpr std::array<std::string_view, 2> gate_mode_options = {"Soft", "Hard"};
// Values are stored in this order, so threshold is slot 0, release 1 and mode 2. Ids need to be
// unique only within a module: threshold also appears in comp, limiter, dynamic-eq and expander,
// and a lookup searches one module's list and takes the first match.
constexpr std::array<ControlDescriptor, 3> gate_controls = {{
    continuous("threshold", "Threshold", ControlUnit::Decibels, -80.0f, -20.0f, -62.0f, Flag::None),
    continuous("release", "Release", ControlUnit::Milliseconds, 20.0f, 600.0f, 140.0f, Flag::None),
    choice("mode", "Mode", gate_mode_options, 0.0f),
}};

// comp
constexpr std::array<std::string_view, 2> comp_listen_options = {"Off", "On"};
constexpr std::array<std::string_view, 2> comp_channels_options = {"Mono", "Stereo"};
// key_hp, key_lp and range carry OffAtDefault. Their defaults sit at one end of the range, 20,
// 20000 and 48, and read_control turns exactly these values into 0, so code that reads them this
// way must treat 0 as off. A key_lp of 19999 is passed on as it is.
constexpr std::array<ControlDescriptor, 17> comp_controls = {{
    continuous("threshold", "Threshold", ControlUnit::Decibels, -40.0f, 0.0f, -20.0f, Flag::None),
    continuous("ratio", "Ratio", ControlUnit::Ratio, 1.0f, 10.0f, 3.5f, Flag::None),
    continuous("attack", "Attack", ControlUnit::Milliseconds, 1.0f, 120.0f, 18.0f, Flag::None),
    continuous("release", "Release", ControlUnit::Milliseconds, 20.0f, 1200.0f, 180.0f, Flag::None),
    continuous("blend", "Blend", ControlUnit::Factor, 0.0f, 1.0f, 1.0f, Flag::None),
    continuous("makeup", "Makeup", ControlUnit::Decibels, 0.0f, 24.0f, 4.0f, Flag::None),
    continuous("key_hp", "Key Low Cut", ControlUnit::Hertz, 20.0f, 3000.0f, 20.0f,
               Flag::Logarithmic | Flag::OffAtDefault),
    continuous("key_lp", "Key High Cut", ControlUnit::Hertz, 220.0f, 20000.0f, 20000.0f,
               Flag::Logarithmic | Flag::OffAtDefault),
    continuous("rms_mix", "RMS Blend", ControlUnit::Factor, 0.0f, 1.0f, 0.0f, Flag::None),
    continuous("rms_time", "RMS Avg", ControlUnit::Milliseconds, 1.0f, 80.0f, 12.0f, Flag::None),
    choice("listen", "Key Listen", comp_listen_options, 0.0f),
    continuous("knee_scale", "Knee Scale", ControlUnit::Factor, 0.0f, 4.0f, 1.0f, Flag::None),
    continuous("range", "Range", ControlUnit::Decibels, 0.1f, 48.0f, 48.0f, Flag::OffAtDefault),
    continuous("hold", "Hold", ControlUnit::Milliseconds, 0.0f, 500.0f, 0.0f, Flag::None),
    continuous("program", "Auto Release", ControlUnit::Factor, 0.0f, 1.0f, 0.0f, Flag::None),
    choice("channels", "Channels", comp_channels_options, 0.0f),
    continuous("stereo_link", "Link", ControlUnit::Factor, 0.0f, 1.0f, 1.0f, Flag::None),
}};

// drive
constexpr std::array<std::string_view, 4> drive_mode_options = {"Warm", "Tube", "Grit", "Fuzz"};
// mode is kept as a float index like the other choices: normalize_control_value turns 1.4 into 1,
// Tube, and 9 into 3, Fuzz. New labels belong at the end if stored indexes are to keep their
// meaning.
constexpr std::array<ControlDescriptor, 4> drive_controls = {{
    continuous("drive", "Drive", ControlUnit::Decibels, 0.0f, 28.0f, 8.0f, Flag::None),
    continuous("tone", "Tone", ControlUnit::Factor, 0.0f, 1.0f, 0.5f, Flag::None),
    continuous("blend", "Blend", ControlUnit::Factor, 0.0f, 1.0f, 0.7f, Flag::None),
    choice("mode", "Mode", drive_mode_options, 0.0f),
}};

// eq
constexpr std::array<ControlDescriptor, 5> eq_controls = {{
    continuous("low", "Low 60", ControlUnit::Decibels, -15.0f, 15.0f, 0.0f, Flag::Bipolar),
    continuous("low_mid", "Low mid 250", ControlUnit::Decibels, -15.0f, 15.0f, 0.0f, Flag::Bipolar),
    continuous("high_mid", "High mid 900", ControlUnit::Decibels, -15.0f, 15.0f, 0.0f,
               Flag::Bipolar),
    continuous("high", "High 4k", ControlUnit::Decibels, -15.0f, 15.0f, 0.0f, Flag::Bipolar),
    continuous("hpf", "High-pass", ControlUnit::Hertz, 24.0f, 120.0f, 32.0f, Flag::Logarithmic),
}};

// octave
constexpr std::array<std::string_view, 2> octave_range_options = {"-1 octave", "-2 octaves"};
constexpr std::array<std::string_view, 2> octave_engine_options = {"Classic", "Studio"};
// sub_cut begins at 0 Hz and is linear, while voice_cut, from 80 Hz, is logarithmic. track_low and
// track_high overlap, 24 to 210 Hz and 65 to 440 Hz, and each value is clamped on its own, so the
// table does not promise that low stays below high.
constexpr std::array<ControlDescriptor, 18> octave_controls = {{
    continuous("mix", "Mix", ControlUnit::Factor, 0.0f, 1.0f, 0.4f, Flag::None),
    choice("range", "Range", octave_range_options, 0.0f),
    choice("engine", "Octave Engine", octave_engine_options, 0.0f),
    continuous("dry", "Dry", ControlUnit::Factor, 0.0f, 1.5f, 1.0f, Flag::None),
    continuous("down_one", "−1 Oct", ControlUnit::Factor, 0.0f, 1.5f, 0.55f, Flag::None),
    continuous("down_two", "−2 Oct", ControlUnit::Factor, 0.0f, 1.5f, 0.2f, Flag::None),
    continuous("up", "+1 Oct", ControlUnit::Factor, 0.0f, 1.5f, 0.0f, Flag::None),
    continuous("sub_color", "Sub Shape", ControlUnit::Factor, 0.0f, 1.0f, 0.28f, Flag::None),
    continuous("up_color", "Up Shape", ControlUnit::Factor, 0.0f, 1.0f, 0.38f, Flag::None),
    continuous("sub_cut", "Sub Cut", ControlUnit::Hertz, 0.0f, 60.0f, 18.0f, Flag::None),
    continuous("voice_cut", "Voice Cut", ControlUnit::Hertz, 80.0f, 8000.0f, 2400.0f,
               Flag::Logarithmic),
    continuous("track_low", "Track Low", ControlUnit::Hertz, 24.0f, 210.0f, 27.0f,
               Flag::Logarithmic),
    continuous("track_high", "Track High", ControlUnit::Hertz, 65.0f, 440.0f, 350.0f,
               Flag::Logarithmic),
    continuous("lock", "Min Lock", ControlUnit::Factor, 0.6f, 0.98f, 0.88f, Flag::None),
    continuous("note_floor", "Note Floor", ControlUnit::DecibelsFullScale, -75.0f, -12.0f, -48.0f,
               Flag::None),
    continuous("attack", "Attack", ControlUnit::Milliseconds, 1.0f, 120.0f, 8.0f,
               Flag::Logarithmic),
    continuous("release", "Release", ControlUnit::Milliseconds, 10.0f, 750.0f, 100.0f,
               Flag::Logarithmic),
    continuous("glide", "Pitch Glide", ControlUnit::Milliseconds, 0.0f, 140.0f, 14.0f, Flag::None),
}};

// chorus
constexpr std::array<std::string_view, 2> chorus_engine_options = {"Classic", "Studio"};
// The stored value is the index, one less than the number shown. The default 2.0f is therefore the
// label 3; code that needs the number itself has to add 1.
constexpr std::array<std::string_view, 4> chorus_voices_options = {"1", "2", "3", "4"};
// lowcut and highcut start at 0 Hz here and carry no OffAtDefault, unlike those in delay and
// reverb, so read_control returns their defaults, 155 and 9600, as they are.
constexpr std::array<ControlDescriptor, 16> chorus_controls = {{
    continuous("rate", "Rate", ControlUnit::Hertz, 0.05f, 6.0f, 0.45f, Flag::None),
    continuous("depth", "Depth", ControlUnit::Factor, 0.0f, 1.0f, 0.45f, Flag::None),
    continuous("mix", "Mix", ControlUnit::Factor, 0.0f, 1.0f, 0.3f, Flag::None),
    choice("engine", "Chorus Engine", chorus_engine_options, 0.0f),
    choice("voices", "Voices", chorus_voices_options, 2.0f),
    continuous("base", "Base Delay", ControlUnit::Milliseconds, 2.0f, 48.0f, 9.0f, Flag::None),
    continuous("tap_spread", "Tap Spread", ControlUnit::Milliseconds, 0.0f, 18.0f, 7.0f,
               Flag::None),
    continuous("excursion", "Excursion", ControlUnit::Milliseconds, 0.0f, 12.0f, 6.0f, Flag::None),
    continuous("spread", "Spread", ControlUnit::Factor, 0.0f, 1.0f, 0.82f, Flag::None),
    continuous("phase", "Stereo Phase", ControlUnit::Degrees, 0.0f, 180.0f, 110.0f, Flag::None),
    continuous("wave", "Sine/Triangle", ControlUnit::Factor, 0.0f, 1.0f, 0.0f, Flag::None),
    continuous("drift", "Drift", ControlUnit::Factor, 0.0f, 1.0f, 0.18f, Flag::None),
    continuous("lowcut", "Low Cut", ControlUnit::Hertz, 0.0f, 2400.0f, 155.0f, Flag::None),
    continuous("highcut", "High Cut", ControlUnit::Hertz, 0.0f, 20000.0f, 9600.0f, Flag::None),
    continuous("width", "Wet Width", ControlUnit::Factor, 0.0f, 2.0f, 1.0f, Flag::None),
    continuous("wet_gain", "Wet Gain", ControlUnit::Decibels, -18.0f, 12.0f, 0.0f, Flag::Bipolar),
}};

// cab
constexpr std::array<std::string_view, 5> cab_voicing_options = {
    "Fifteen", "Studio DI", "Vintage 4×10", "Dark 2×12", "Bright 1×12"};
// Five labels make 0 to 4 the valid indexes for voicing. level is a factor from 0 to 1, not
// decibels as in preamp and limiter, so values cannot be carried across between controls that
// share this id.
constexpr std::array<ControlDescriptor, 2> cab_controls = {{
    choice("voicing", "Voicing", cab_voicing_options, 0.0f),
    continuous("level", "Level", ControlUnit::Factor, 0.0f, 1.0f, 0.85f, Flag::None),
}};

// delay
constexpr std::array<std::string_view, 3> delay_routing_options = {"Stereo", "Cross-feed",
                                                                   "Ping-Pong"};
// feedback is capped at 0.9, so 1.2 becomes 0.9 once normalized. lowcut and highcut are off at
// their outer ends: 20 and 20000 read as 0, while a lowcut of 21 reads as 21. routing starts at
// index 1, Cross-feed, not at the first label.
constexpr std::array<ControlDescriptor, 10> delay_controls = {{
    continuous("time", "Time", ControlUnit::Milliseconds, 40.0f, 1200.0f, 320.0f, Flag::None),
    continuous("feedback", "Feedback", ControlUnit::Factor, 0.0f, 0.9f, 0.28f, Flag::None),
    continuous("mix", "Mix", ControlUnit::Factor, 0.0f, 1.0f, 0.22f, Flag::None),
    continuous("offset", "L/R Offset", ControlUnit::Milliseconds, -100.0f, 100.0f, 0.0f,
               Flag::Bipolar),
    continuous("width", "Wet Width", ControlUnit::Factor, 0.0f, 2.0f, 1.0f, Flag::None),
    continuous("lowcut", "Low Cut", ControlUnit::Hertz, 20.0f, 2400.0f, 20.0f,
               Flag::Logarithmic | Flag::OffAtDefault),
    continuous("highcut", "High Cut", ControlUnit::Hertz, 300.0f, 20000.0f, 20000.0f,
               Flag::Logarithmic | Flag::OffAtDefault),
    continuous("feedback_tone", "FB Tone", ControlUnit::Hertz, 200.0f, 16000.0f, 3200.0f,
               Flag::Logarithmic),
    continuous("glide", "Glide", ControlUnit::Milliseconds, 5.0f, 500.0f, 90.0f, Flag::None),
    choice("routing", "Routing", delay_routing_options, 1.0f),
}};

// reverb
constexpr std::array<ControlDescriptor, 9> reverb_controls = {{
    continuous("decay", "Decay", ControlUnit::Factor, 0.0f, 1.0f, 0.42f, Flag::None),
    continuous("damping", "Damping", ControlUnit::Factor, 0.0f, 1.0f, 0.45f, Flag::None),
    continuous("predelay", "Pre-delay", ControlUnit::Milliseconds, 0.0f, 200.0f, 18.0f, Flag::None),
    continuous("mix", "Mix", ControlUnit::Factor, 0.0f, 1.0f, 0.18f, Flag::None),
    continuous("diffusion", "Input Diff.", ControlUnit::Factor, 0.0f, 1.0f, 1.0f, Flag::None),
    continuous("density", "Tank Diff.", ControlUnit::Factor, 0.0f, 1.0f, 1.0f, Flag::None),
    continuous("lowcut", "Low Cut", ControlUnit::Hertz, 20.0f, 2400.0f, 20.0f,
               Flag::Logarithmic | Flag::OffAtDefault),
    continuous("highcut", "High Cut", ControlUnit::Hertz, 300.0f, 20000.0f, 20000.0f,
               Flag::Logarithmic | Flag::OffAtDefault),
    continuous("width", "Wet Width", ControlUnit::Factor, 0.0f, 2.0f, 1.0f, Flag::None),
}};

// envelope
constexpr std::array<std::string_view, 2> envelope_mode_options = {"Up", "Down"};
constexpr std::array<std::string_view, 2> envelope_engine_options = {"Classic", "Studio"};
// Carries the same labels as envelope_mode_options, yet direction and mode are two controls with
// slots of their own; setting one leaves the other as it was.
constexpr std::array<std::string_view, 2> envelope_direction_options = {"Up", "Down"};
constexpr std::array<std::string_view, 2> envelope_listen_options = {"Off", "On"};
// With 25 entries this is the longest list in the table, so max_module_controls cannot go below 25
// without failing table_is_consistent. Ids shared with other modules can differ in unit: range is
// in hertz here but in decibels in comp. key_lp has no OffAtDefault, so its default of 3600 reads
// as 3600 and not as 0.
constexpr std::array<ControlDescriptor, 25> envelope_controls = {{
    continuous("sens", "Sens", ControlUnit::Decibels, -40.0f, 0.0f, -18.0f, Flag::None),
    continuous("res", "Resonance", ControlUnit::Factor, 0.15f, 0.92f, 0.62f, Flag::None),
    continuous("range", "Range", ControlUnit::Hertz, 220.0f, 2800.0f, 1450.0f, Flag::Logarithmic),
    continuous("decay", "Decay", ControlUnit::Milliseconds, 60.0f, 800.0f, 210.0f, Flag::None),
    continuous("mix", "Mix", ControlUnit::Factor, 0.0f, 1.0f, 0.78f, Flag::None),
    choice("mode", "Sweep", envelope_mode_options, 0.0f),
    choice("engine", "Filter Engine", envelope_engine_options, 0.0f),
    continuous("base", "Base Cutoff", ControlUnit::Hertz, 45.0f, 1800.0f, 115.0f,
               Flag::Logarithmic),
    continuous("span", "Sweep Span", ControlUnit::Octaves, 0.0f, 5.0f, 3.75f, Flag::None),
    continuous("q", "Filter Q", ControlUnit::QFactor, 0.5f, 7.5f, 1.9f, Flag::Logarithmic),
    continuous("blend", "Blend", ControlUnit::Factor, 0.0f, 1.0f, 0.84f, Flag::None),
    continuous("morph", "Filter Morph", ControlUnit::Factor, -1.0f, 1.0f, -0.3f, Flag::Bipolar),
    choice("direction", "Sweep Direction", envelope_direction_options, 0.0f),
    continuous("protect", "Low-End Protect", ControlUnit::Hertz, 0.0f, 380.0f, 145.0f, Flag::None),
    continuous("trim", "Wet Trim", ControlUnit::Decibels, -18.0f, 9.0f, -1.0f, Flag::None),
    continuous("sensitivity", "Sensitivity", ControlUnit::DecibelsFullScale, -54.0f, 0.0f, -24.0f,
               Flag::None),
    continuous("attack", "Attack", ControlUnit::Milliseconds, 0.5f, 100.0f, 3.2f,
               Flag::Logarithmic),
    continuous("release", "Release", ControlUnit::Milliseconds, 18.0f, 850.0f, 160.0f,
               Flag::Logarithmic),
    continuous("contour", "Envelope Shape", ControlUnit::Factor, 0.0f, 1.0f, 0.6f, Flag::None),
    continuous("stereo_link", "Link", ControlUnit::Factor, 0.0f, 1.0f, 1.0f, Flag::None),
    continuous("key_hp", "Low Cut", ControlUnit::Hertz, 0.0f, 1200.0f, 45.0f, Flag::None),
    continuous("key_lp", "High Cut", ControlUnit::Hertz, 0.0f, 12000.0f, 3600.0f, Flag::None),
    continuous("rms_mix", "RMS Blend", ControlUnit::Factor, 0.0f, 1.0f, 0.26f, Flag::None),
    continuous("rms_time", "RMS Avg", ControlUnit::Milliseconds, 2.0f, 100.0f, 16.0f,
               Flag::Logarithmic),
    choice("listen", "Key Listen", envelope_listen_options, 0.0f),
}};

// preamp
constexpr std::array<std::string_view, 4> preamp_voicing_options = {"Clean DI", "Warm Tube",
                                                                    "Vintage SVT", "Modern"};
// gain is Bipolar although its limits, -12 and 18, are not symmetric, so code that scales it
// cannot take the middle of the range, 3 dB, for zero. voicing starts at index 1, Warm Tube.
constexpr std::array<ControlDescriptor, 7> preamp_controls = {{
    continuous("gain", "Gain", ControlUnit::Decibels, -12.0f, 18.0f, 3.0f, Flag::Bipolar),
    continuous("grit", "Grit", ControlUnit::Factor, 0.0f, 1.0f, 0.22f, Flag::None),
    continuous("bass", "Bass", ControlUnit::Decibels, -12.0f, 12.0f, 2.0f, Flag::Bipolar),
    continuous("mid", "Mid", ControlUnit::Decibels, -12.0f, 12.0f, 1.0f, Flag::Bipolar),
    continuous("treble", "Treble", ControlUnit::Decibels, -12.0f, 12.0f, 1.5f, Flag::Bipolar),
    choice("voicing", "Voicing", preamp_voicing_options, 1.0f),
    continuous("level", "Level", ControlUnit::Decibels, -12.0f, 12.0f, 0.0f, Flag::Bipolar),
}};

// limiter
constexpr std::array<ControlDescriptor, 3> limiter_controls = {{
    continuous("threshold", "Threshold", ControlUnit::Decibels, -30.0f, 0.0f, -9.0f, Flag::None),
    continuous("release", "Release", ControlUnit::Milliseconds, 15.0f, 600.0f, 100.0f, Flag::None),
    continuous("level", "Level", ControlUnit::Decibels, -12.0f, 12.0f, 0.0f, Flag::None),
}};

// dynamic-eq
constexpr std::array<std::string_view, 2> dynamic_eq_listen_options = {"Off", "On"};
// range is signed here, -18 to 18 dB with -6 as its default, whereas comp's range runs from 0.1 to
// 48. It is separate from gain, which has the same limits but starts at 0.
constexpr std::array<ControlDescriptor, 13> dynamic_eq_controls = {{
    continuous("freq", "Frequency", ControlUnit::Hertz, 20.0f, 20000.0f, 120.0f, Flag::Logarithmic),
    continuous("q", "Q", ControlUnit::QFactor, 0.35f, 24.0f, 2.0f, Flag::Logarithmic),
    continuous("gain", "Static Gain", ControlUnit::Decibels, -18.0f, 18.0f, 0.0f, Flag::Bipolar),
    continuous("range", "Range", ControlUnit::Decibels, -18.0f, 18.0f, -6.0f, Flag::Bipolar),
    continuous("threshold", "Threshold", ControlUnit::Decibels, -84.0f, 0.0f, -24.0f, Flag::None),
    continuous("ratio", "Ratio", ControlUnit::Ratio, 1.0f, 20.0f, 2.5f, Flag::None),
    continuous("knee", "Knee", ControlUnit::Decibels, 0.0f, 24.0f, 6.0f, Flag::None),
    continuous("attack", "Attack", ControlUnit::Milliseconds, 0.1f, 200.0f, 8.0f,
               Flag::Logarithmic),
    continuous("release", "Release", ControlUnit::Milliseconds, 5.0f, 2000.0f, 110.0f,
               Flag::Logarithmic),
    continuous("rms_mix", "RMS Blend", ControlUnit::Factor, 0.0f, 1.0f, 1.0f, Flag::None),
    continuous("rms_time", "RMS Avg", ControlUnit::Milliseconds, 0.5f, 100.0f, 12.0f,
               Flag::Logarithmic),
    continuous("stereo_link", "Link", ControlUnit::Factor, 0.0f, 1.0f, 1.0f, Flag::None),
    choice("listen", "Key Listen", dynamic_eq_listen_options, 0.0f),
}};

// expander
constexpr std::array<std::string_view, 2> expander_listen_options = {"Off", "On"};
// key_hp reaches 18000 Hz and key_lp goes down to 20 Hz, so the two can cross; each is clamped
// without regard to the other. Both read as 0 at their defaults. attack and hold may be 0 ms and
// are linear, while release, peak_decay and rms_time start above zero and are logarithmic.
constexpr std::array<ControlDescriptor, 16> expander_controls = {{
    continuous("threshold", "Threshold", ControlUnit::Decibels, -96.0f, 0.0f, -40.0f, Flag::None),
    continuous("ratio", "Expansion Ratio", ControlUnit::Ratio, 1.0f, 20.0f, 3.0f,
               Flag::Logarithmic),
    continuous("knee", "Knee", ControlUnit::Decibels, 0.0f, 24.0f, 6.0f, Flag::None),
    continuous("range", "Max Attenuation", ControlUnit::Decibels, 0.0f, 96.0f, 30.0f, Flag::None),
    continuous("hysteresis", "Hysteresis", ControlUnit::Decibels, 0.0f, 24.0f, 4.0f, Flag::None),
    continuous("attack", "Attack", ControlUnit::Milliseconds, 0.0f, 120.0f, 0.8f, Flag::None),
    continuous("hold", "Hold", ControlUnit::Milliseconds, 0.0f, 1000.0f, 25.0f, Flag::None),
    continuous("release", "Release", ControlUnit::Milliseconds, 5.0f, 2000.0f, 90.0f,
               Flag::Logarithmic),
    continuous("peak_decay", "Peak Decay", ControlUnit::Milliseconds, 0.5f, 180.0f, 12.0f,
               Flag::Logarithmic),
    continuous("rms_mix", "RMS Blend", ControlUnit::Factor, 0.0f, 1.0f, 0.25f, Flag::None),
    continuous("rms_time", "RMS Avg", ControlUnit::Milliseconds, 0.5f, 150.0f, 10.0f,
               Flag::Logarithmic),
    continuous("key_hp", "Key Low Cut", ControlUnit::Hertz, 20.0f, 18000.0f, 20.0f,
               Flag::Logarithmic | Flag::OffAtDefault),
    continuous("key_lp", "Key High Cut", ControlUnit::Hertz, 20.0f, 20000.0f, 20000.0f,
               Flag::Logarithmic | Flag::OffAtDefault),
    continuous("stereo_link", "Link", ControlUnit::Factor, 0.0f, 1.0f, 1.0f, Flag::None),
    choice("listen", "Key Listen", expander_listen_options, 0.0f),
    continuous("mix", "Mix", ControlUnit::Factor, 0.0f, 1.0f, 1.0f, Flag::None),
}};

// acoustic-room
constexpr std::array<ControlDescriptor, 18> acoustic_room_controls = {{
    continuous("mix", "Mix", ControlUnit::Factor, 0.0f, 1.0f, 0.25f, Flag::None),
    continuous("mid_decay", "Mid Decay", ControlUnit::Seconds, 0.15f, 16.0f, 1.5f,
               Flag::Logarithmic),
    continuous("predelay", "Pre-Delay", ControlUnit::Milliseconds, 0.0f, 250.0f, 18.0f, Flag::None),
    continuous("size", "Room Size", ControlUnit::Factor, 0.5f, 2.0f, 0.92f, Flag::None),
    continuous("early_width", "Reflection Width", ControlUnit::Factor, 0.0f, 2.0f, 0.72f,
               Flag::None),
    continuous("balance", "Early / Late", ControlUnit::Factor, 0.0f, 1.0f, 0.68f, Flag::None),
    continuous("diffusion", "Diffusion", ControlUnit::Factor, 0.0f, 1.0f, 0.75f, Flag::None),
    continuous("tail_width", "Tail Width", ControlUnit::Factor, 0.0f, 2.0f, 1.18f, Flag::None),
    continuous("mod_rate", "Mod Rate", ControlUnit::Hertz, 0.02f, 4.0f, 0.46f, Flag::Logarithmic),
    continuous("mod_depth", "Mod Depth", ControlUnit::Milliseconds, 0.0f, 2.0f, 0.2f, Flag::None),
    continuous("bass_ratio", "Bass Decay Ratio", ControlUnit::Factor, 0.2f, 2.0f, 0.82f,
               Flag::None),
    continuous("bass_x", "Bass Crossover", ControlUnit::Hertz, 60.0f, 700.0f, 225.0f,
               Flag::Logarithmic),
    continuous("treble_ratio", "Treble Decay Ratio", ControlUnit::Factor, 0.2f, 2.0f, 0.55f,
               Flag::None),
    continuous("treble_x", "Treble Crossover", ControlUnit::Hertz, 1100.0f, 14000.0f, 4100.0f,
               Flag::Logarithmic),
    continuous("lowcut", "Low Cut", ControlUnit::Hertz, 0.0f, 1800.0f, 95.0f, Flag::None),
    continuous("highcut", "High Cut", ControlUnit::Hertz, 900.0f, 20000.0f, 9800.0f,
               Flag::Logarithmic),
    continuous("duck_db", "Ducking Depth", ControlUnit::Decibels, 0.0f, 24.0f, 4.0f, Flag::None),
    continuous("duck_release", "Ducking Recovery", ControlUnit::Milliseconds, 30.0f, 1800.0f,
               230.0f, Flag::Logarithmic),
}};

// stereo-image
constexpr std::array<std::string_view, 2> stereo_image_bass_slope_options = {"12 dB/oct",
                                                                             "24 dB/oct"};
constexpr std::array<std::string_view, 3> stereo_image_monitor_options = {"Stereo", "Mid", "Side"};
// bass_freq is off at 0 Hz, both its minimum and its default, so read_control gives 0 there with
// or without the flag. bass_slope is an index: 1 stands for the label 24 dB/oct, not for a number
// of decibels.
constexpr std::array<ControlDescriptor, 8> stereo_image_controls = {{
    continuous("width", "Stereo Width", ControlUnit::Factor, 0.0f, 2.0f, 1.0f, Flag::None),
    continuous("bass_freq", "Bass Mono", ControlUnit::Hertz, 0.0f, 600.0f, 0.0f,
               Flag::OffAtDefault),
    choice("bass_slope", "Bass Slope", stereo_image_bass_slope_options, 0.0f),
    continuous("mid_trim", "Mid Trim", ControlUnit::Decibels, -24.0f, 12.0f, 0.0f, Flag::Bipolar),
    continuous("shelf_freq", "Side Shelf Frequency", ControlUnit::Hertz, 500.0f, 12000.0f, 3500.0f,
               Flag::Logarithmic),
    continuous("shelf_gain", "Side Shelf Gain", ControlUnit::Decibels, -12.0f, 12.0f, 0.0f,
               Flag::Bipolar),
    choice("monitor", "Monitor", stereo_image_monitor_options, 0.0f),
    continuous("trim", "Output Trim", ControlUnit::Decibels, -24.0f, 12.0f, 0.0f, Flag::Bipolar),
}};

// Row k must hold the module whose ModuleKey value is k, since module_descriptor and control_index
// use the key as an index. The chain has an order of its own: default_chain puts Octave before
// Drive although Drive comes first here. The closing bool is enabled_by_default, true for comp,
// eq, cab and preamp only. A new module is left at the end of the chain by insert_rack_module
// unless it gets a case there.
constexpr std::array<ModuleDescriptor, module_count> modules = {{
    {"gate", "Gate", "Finger noise and hum", "#38bdf8", gate_controls, ModuleKey::Gate, false},
    {"comp", "Comp", "Parallel bass compression", "#2dd4bf", comp_controls, ModuleKey::Comp, true},
    {"drive", "Drive", "Bass saturation", "#f59e0b", drive_controls, ModuleKey::Drive, false},
    {"eq", "EQ", "Four-band bass shaping", "#a78bfa", eq_controls, ModuleKey::Eq, true},
    {"octave", "Octave", "Monophonic octave and sub voices", "#f472b6", octave_controls,
     ModuleKey::Octave, false},
    {"chorus", "Chorus", "Bass ensemble", "#22d3ee", chorus_controls, ModuleKey::Chorus, false},
    {"cab", "Cab", "Cabinet voicing", "#eab308", cab_controls, ModuleKey::Cab, true},
    {"delay", "Delay", "Damped repeats", "#60a5fa", delay_controls, ModuleKey::Delay, false},
    {"reverb", "Reverb", "Plate ambience", "#818cf8", reverb_controls, ModuleKey::Reverb, false},
    {"envelope", "Envelope", "Touch-sensitive auto-wah filter", "#34d399", envelope_controls,
     ModuleKey::Envelope, false},
    {"preamp", "Preamp", "Tube head warmth and DI tone stack", "#fb923c", preamp_controls,
     ModuleKey::Preamp, true},
    {"limiter", "Limiter", "Catch slap and pick peaks", "#fb7185", limiter_controls,
     ModuleKey::Limiter, false},
    {"dynamic-eq", "Dynamic EQ", "Level-sensitive resonance shaping", "#2dd4bf",
     dynamic_eq_controls, ModuleKey::DynamicEq, false},
    {"expander", "Stereo Expander", "Reduces low-level noise and bleed", "#38bdf8",
     expander_controls, ModuleKey::Expander, false},
    {"acoustic-room", "Acoustic Room", "Stereo room with three-band decay and input ducking",
     "#38bdf8", acoustic_room_controls, ModuleKey::AcousticRoom, false},
    {"stereo-image", "Stereo Image", "Frequency-dependent stereo width and mid/side monitoring",
     "#38bdf8", stereo_image_controls, ModuleKey::StereoImage, false},
}};

/// The position of a control in a module's list, or -1; usable in constant expressions.
constexpr int control_index(ModuleKey key, std::string_view id) {
    // Unlike module_descriptor this does not clamp the key, so the key must be one of the table's.
    // In a constant expression a key past the end is rejected by the compiler, since reading
    // outside the array is not allowed there.
    const auto& controls = modules[static_cast<std::size_t>(key)].controls;
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i].id == id)
            return static_cast<int>(i);
    return -1;
}

/// The index of a choice control's option label, or -1; usable in constant expressions.
constexpr int option_index(ModuleKey key, std::string_view id, std::string_view label) {
    // Two lookups in a row: the control's position, then the label's. For Delay, "routing" and
    // "Ping-Pong" the first gives 9 and the second 2, and 2 is the value to store for that choice.
    const int control = control_index(key, id);
    // Must come before the cast to std::size_t below, which would turn -1 into a huge index.
    if (control < 0)
        return -1;
    const auto& kind =
        modules[static_cast<std::size_t>(key)].controls[static_cast<std::size_t>(control)].kind;
    // A continuous control has no labels, so asking for one, as with drive's tone, gives -1.
    // Without this test std::get would throw on the wrong alternative.
    if (!std::holds_alternative<ChoiceControl>(kind))
        return -1;
    const auto options = std::get<ChoiceControl>(kind).options;
    // The label must match in full, case and punctuation included: "Warm" is found in drive's
    // mode, "warm" is not. Renaming a label therefore breaks lookups that still use the old text.
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i] == label)
            return static_cast<int>(i);
    return -1;
}

// The table's own invariants: key order, capacity, ranges and defaults.
constexpr bool table_is_consistent() {
    for (std::size_t k = 0; k < modules.size(); ++k) {
        const ModuleDescriptor& m = modules[k];
        // The key test lets module_descriptor go from key to row by plain indexing. The size test
        // backs default_rack_state, which writes one value per control without a bounds check of
        // its own.
        if (static_cast<std::size_t>(m.key) != k || m.controls.size() > max_module_controls)
            return false;
        for (const ControlDescriptor& c : m.controls) {
            if (const auto* range = std::get_if<ContinuousControl>(&c.kind)) {
                // Written as !(min <= max) rather than min > max, which also refuses a NaN limit,
                // because comparisons with NaN are false. Equal limits pass. Ordered limits are
                // what std::clamp requires in normalize_control_value.
                if (!(range->min <= range->max) || c.default_value < range->min ||
                    c.default_value > range->max)
                    return false;
            } else {
                const auto options = std::get<ChoiceControl>(c.kind).options;
                // The empty test comes first because size() - 1 on an empty list would wrap to a
                // huge number and make the upper limit meaningless. With three labels the default
                // must lie between 0 and 2.
                if (options.empty() || c.default_value < 0.0f ||
                    c.default_value > static_cast<float>(options.size() - 1))
                    return false;
            }
        }
    }
    return true;
}
// Evaluated wherever this header is included, so a misplaced row or a default outside its limits
// stops the build. For example, moving eq above drive puts key 3 at position 2 and fails the key
// test.
static_assert(table_is_consistent());

} // namespace rack::table
