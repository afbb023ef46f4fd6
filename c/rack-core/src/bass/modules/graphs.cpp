// The modules built on effects of the effect graph.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bass/modules/graph_modules.hpp"

namespace rack::modules {

// Moves the fade by one step per call, towards 1 for the studio engine and towards 0 for the
// classic one. The clamp makes it land on exactly 0.0 or 1.0, which is what lets the frame methods
// test the ends with ==. With a 6 ms step at 48 kHz a full fade takes about 288 calls.
void EngineFade::advance() noexcept {
    fade = std::clamp(studio ? fade + step : fade - step, 0.0f, 1.0f);
}

// Chorus --------------------------------------------------------------------------------------

ChorusModule::ChorusModule(fx::ChorusCore classic, fx::FadedStereoChorus studio,
                           std::uint32_t block_size)
    : classic_(std::move(classic)), studio_(std::move(studio)),
      mid_(std::max<std::uint32_t>(block_size, 1), 0.0f) {}

// Both engines take their settings on each call, whichever one is selected, so the one being faded
// in already follows the current controls.
void ChorusModule::configure(const ModuleValues& values, const ModuleDescriptor& descriptor) {
    const auto control = [&](std::string_view id) { return read_control(values, descriptor, id); };
    fx::ChorusSettings classic{.voices = 3,
                               .rate = control("rate"),
                               .depth = control("depth"),
                               .spread = 0.75f,
                               .mix = control("mix"),
                               .base_delay = 12.0f,
                               .excursion = 4.5f};
    fx::set_chorus_parameters(classic_, classic);

    const float voices = control("voices");
    // The finite test has to come before the cast, because clamp lets a NaN through and converting
    // a NaN to an integer is undefined. The control is an index from 0 to 3 and the engine wants a
    // count: 2.4 rounds to 2 and gives three voices, while a NaN gives one.
    const auto voice_index =
        std::isfinite(voices)
            ? static_cast<std::uint8_t>(std::clamp(std::round(voices), 0.0f, 3.0f))
            : std::uint8_t{0};
    fx::set_stereo_chorus_parameters(
        studio_.chorus, fx::StereoChorusSettings{
                            .rate = control("rate"),
                            .cycle_beats = 0.0,
                            .base_delay = control("base"),
                            // Depth scales the excursion, so depth 0 stops the modulation.
                            .excursion = double{control("excursion")} * double{control("depth")},
                            .tap_spread = control("tap_spread"),
                            .voice_phase_spread = control("spread"),
                            .right_phase = control("phase"),
                            .blend = control("wave"),
                            .drift = control("drift"),
                            .wet_low_cut = control("lowcut"),
                            .wet_high_cut = control("highcut"),
                            .wet_width = control("width"),
                            .wet_gain = control("wet_gain"),
                            .dry_wet = control("mix"),
                            .voices = static_cast<std::uint8_t>(voice_index + 1),
                        });

    // A NaN fails the comparison and selects the classic engine.
    studio_.fade.target = control("engine") >= 0.5f ? 1.0 : 0.0;
    // While nothing has been processed, which is also the state reset() restores, the fade takes
    // its target at once, so the first audio doesn't start with a crossfade from the unselected
    // engine.
    if (!studio_.processed)
        studio_.fade.current = studio_.fade.target;
}

// Runs one piece in place. The piece must not be longer than mid_, since first() beyond the end of
// a span is undefined; process_stereo() cuts the pieces to fit.
void ChorusModule::process_piece(std::span<float> left, std::span<float> right) noexcept {
    const auto mid = std::span(mid_).first(left.size());
    for (std::size_t i = 0; i < mid.size(); ++i)
        mid[i] = (left[i] + right[i]) * 0.5f;
    // The classic engine is mono and works on the midpoint of the two channels. The whole midpoint
    // is computed and processed first, because the loop below overwrites left and right; the
    // result then serves as both classic channels in the fade.
    fx::process_chorus_block(classic_, mid);
    for (std::size_t i = 0; i < mid.size(); ++i)
        std::tie(left[i], right[i]) =
            fx::process_faded_stereo_chorus(studio_, left[i], right[i], mid[i], mid[i]);
}

// Accepts blocks of any length by cutting them to the scratch size: 1000 frames with a scratch of
// 256 run as 256, 256, 256 and 232. Frames past the shorter channel stay as they were. The
// constructor keeps at least one scratch sample, without which this loop would never advance.
void ChorusModule::process_stereo(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t at = 0; at < n; at += mid_.size()) {
        const std::size_t count = std::min(mid_.size(), n - at);
        process_piece(left.subspan(at, count), right.subspan(at, count));
    }
}

void ChorusModule::reset() noexcept {
    fx::reset_chorus(classic_);
    studio_.processed = false;
    fx::reset_stereo_chorus(studio_.chorus);
    studio_.fade.current = studio_.fade.target;
}

// Octave --------------------------------------------------------------------------------------

OctaveModule::OctaveModule(fx::StretchVocoder vocoder, fx::SingleEffectGraph15 graph,
                           float sample_rate)
    : vocoder_(std::move(vocoder)), graph_(std::move(graph)) {
    engine_.step = 1.0f / (0.006f * sample_rate); // a 6 ms crossfade
    // configure() passes a shift on only when it differs from shift_, so the vocoder has to be
    // given the starting value here.
    fx::set_vocoder_pitch_shift(vocoder_, shift_);
}

// Silences the vocoder but keeps its pitch shift and its allocated ring, so it can run again
// without being set up anew.
void OctaveModule::clear_vocoder() noexcept {
    std::fill(vocoder_.ring.begin(), vocoder_.ring.end(), 0.0f);
    vocoder_.write_position = 0;
    vocoder_.phase = 0.0f;
}

void OctaveModule::configure(const ModuleValues& values, const ModuleDescriptor& descriptor) {
    mix_ = std::clamp(read_control(values, descriptor, "mix"), 0.0f, 1.0f);
    // Option 1 means two octaves down; any other value, NaN included, means one octave.
    const float shift =
        std::round(read_control(values, descriptor, "range")) == 1.0f ? -24.0f : -12.0f;
    if (std::fabs(shift - shift_) > 0.01f) {
        fx::set_vocoder_pitch_shift(vocoder_, shift);
        shift_ = shift;
    }
    // `dry` .. `glide`, as stored: the octave node's fifteen parameters in its order.
    std::array<float, 15> node{};
    // Reads values[3] to values[17] by position rather than by name, so the stored order of the
    // controls matters here: a control inserted before these would shift all fifteen.
    std::copy_n(values.begin() + 3, node.size(), node.begin());
    fx::sync_single_effect_parameters(graph_, node);

    const bool studio = read_control(values, descriptor, "engine") >= 0.5f;
    // The engine faded out completely starts again from silence.
    if (engine_.studio && !studio && engine_.fade == 1.0f)
        clear_vocoder();
    // In the middle of a fade neither engine is cleared, because both are still audible and
    // emptying one would cut its sound off abruptly.
    if (!engine_.studio && studio && engine_.fade == 0.0f)
        fx::reset_effect_graph(graph_.graph, false);
    // Stored last, since the two tests above need the previous choice.
    engine_.studio = studio;
}

// Runs one engine at either end of the fade and both in between. The engine at rest isn't called,
// so its memories stay frozen with old sound; that is why configure() clears it before it fades
// in.
std::pair<float, float> OctaveModule::frame(float left, float right, float mono) noexcept {
    engine_.advance();
    if (engine_.fade == 1.0f)
        return fx::process_effect_graph_frame(graph_.graph, left, right);
    // The dry signal stays at full level; the octave-down copy is added.
    const float c = mix_ == 0.0f ? mono : mono + mix_ * fx::process_stretch_vocoder(vocoder_, mono);
    if (engine_.fade == 0.0f)
        return {c, c};
    const auto [gl, gr] = fx::process_effect_graph_frame(graph_.graph, left, right);
    // A linear crossfade from classic to graph: with c = 0.2, gl = 0.6 and a fade of 0.25 the left
    // output is 0.3.
    return {c + (gl - c) * engine_.fade, c + (gr - c) * engine_.fade};
}

void OctaveModule::process_mono(std::span<float> samples) noexcept {
    for (float& x : samples)
        x = frame(x, x, x).first;
}

// The vocoder hears the midpoint and its result goes to both channels, while the graph receives
// left and right separately.
void OctaveModule::process_stereo(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i)
        std::tie(left[i], right[i]) = frame(left[i], right[i], (left[i] + right[i]) * 0.5f);
}

// Follows the selected engine, not the fade, so it reads zero as soon as classic is chosen even
// though the graph may still be fading out.
ModuleReading OctaveModule::meter_a() const noexcept {
    if (!engine_.studio)
        return {0.0f, 0.0f};
    return fx::read_octave_meter(graph_.graph);
}

void OctaveModule::reset() noexcept {
    clear_vocoder();
    fx::reset_effect_graph(graph_.graph, false);
    engine_.jump();
}

// Envelope ------------------------------------------------------------------------------------

EnvelopeModule::EnvelopeModule(fx::SingleEffectGraph18 graph, float sample_rate)
    : graph_(std::move(graph)), rate_(std::max(sample_rate, 8000.0f)) {
    engine_.step = 1.0f / (0.009f * sample_rate); // a 9 ms crossfade
    // The form exp(-1 / (seconds * rate)) leaves about 37 % of a difference after that time. Decay
    // starts at 210 ms until configure() replaces it; the 3.5 ms attack has no control and keeps
    // this value.
    decay_coefficient_ = std::exp(-1.0f / (0.21f * rate_));
    attack_coefficient_ = std::exp(-1.0f / (0.0035f * rate_));
}

void EnvelopeModule::clear_classic() noexcept {
    envelope_ = 0.0f;
    s1_ = 0.0f;
    s2_ = 0.0f;
}

void EnvelopeModule::configure(const ModuleValues& values, const ModuleDescriptor& descriptor) {
    const auto control = [&](std::string_view id) { return read_control(values, descriptor, id); };
    // Sensitivity is negated, so lower settings drive the follower harder: 0 dB gives a gain of 1,
    // -20 dB gives 10 and -40 dB gives 100.
    input_gain_ = std::pow(10.0f, -std::clamp(control("sens"), -40.0f, 0.0f) / 20.0f);
    resonance_ = std::clamp(control("res"), 0.12f, 0.94f);
    range_ = std::clamp(control("range"), 220.0f, 3200.0f);
    const float decay_ms = std::max(std::clamp(control("decay"), 40.0f, 900.0f), 0.5f);
    decay_coefficient_ = std::exp(-1.0f / (decay_ms * 0.001f * rate_));
    mix_ = std::clamp(control("mix"), 0.0f, 1.0f);
    sweep_down_ = control("mode") >= 0.5f;

    // `base` .. `listen`, as stored: the envelope filter node's eighteen parameters.
    std::array<float, 18> node{};
    // Reads values[7] to values[24] by position, so the stored order of the controls must stay in
    // step with this offset.
    std::copy_n(values.begin() + 7, node.size(), node.begin());
    const bool changed = fx::sync_single_effect_parameters(graph_, node);

    const bool studio = control("engine") >= 0.5f;
    const bool old = engine_.studio;
    // Decides which engine starts afresh. Before any audio a changed graph is reset outright,
    // leaving only the classic side to check; otherwise an engine is cleared only when the
    // selection changes and it is fully faded out.
    if (changed && !started_) {
        // Nothing played yet: the graph starts from the new settings rather than gliding.
        fx::reset_effect_graph(graph_.graph, false);
        if (!studio && old && engine_.fade == 1.0f)
            clear_classic();
    } else if (studio != old) {
        if (studio && engine_.fade == 0.0f)
            fx::reset_effect_graph(graph_.graph, false);
        if (!studio && engine_.fade == 1.0f)
            clear_classic();
    }
    engine_.studio = studio;
    if (!started_)
        engine_.jump();
}

EnvelopeModule::Shape EnvelopeModule::shape() const noexcept {
    const float top = std::min(0.42f * rate_, 4800.0f);
    return Shape{.k = 1.0f / (6.5f * resonance_ + 0.7f),
                 .drive = 0.35f * resonance_ + 0.55f,
                 .ratio = std::min(top, std::max(range_ + 115.0f, 195.0f)) / 115.0f};
}

// One sample of the classic auto-wah: the level of the input moves the cutoff of a resonant
// filter, whose output is saturated and mixed with the dry input.
float EnvelopeModule::classic(float x, const Shape& s) noexcept {
    const float r = std::min(std::fabs(x) * input_gain_, 2.5f);
    // A one-pole follower that uses the fast coefficient while the level rises and the slow one
    // while it falls.
    envelope_ = r + (envelope_ - r) * (envelope_ < r ? attack_coefficient_ : decay_coefficient_);
    // Compresses the envelope into 0..1, then the next line applies a smoothstep curve that
    // flattens both ends. The largest level, 2.5, becomes about 0.952 and then 0.993.
    float v = std::clamp(envelope_ / (0.65f * envelope_ + 1.0f), 0.0f, 1.0f);
    v = v * v * (3.0f - 2.0f * v);
    // The sweep is exponential from 115 Hz, so equal changes of v are equal musical intervals: a
    // ratio of 10 at v = 0.5 gives about 364 Hz. Sweeping down, silence rests at the top and
    // louder playing lowers the cutoff.
    const float cutoff = 115.0f * std::pow(s.ratio, sweep_down_ ? 1.0f - v : v);
    // The tangent corrects the frequency warping of the trapezoidal form. The lower bound takes
    // effect at very high rates, as 115 Hz at 192 kHz would give about 0.0019.
    const float g = std::clamp(std::tan(std::numbers::pi_v<float> * cutoff / rate_), 0.002f, 2.5f);
    // A state-variable filter in trapezoidal form.
    const float a1 = 1.0f / (1.0f + g * (g + s.k));
    const float t = x - s2_;
    const float band = a1 * s1_ + g * a1 * t;
    const float low = s2_ + g * a1 * s1_ + g * g * a1 * t;
    s1_ = 2.0f * band - s1_;
    s2_ = 2.0f * low - s2_;
    // Memories that have decayed to almost nothing are set to zero before they reach the denormal
    // range, where arithmetic can become very slow.
    if (std::fabs(s1_) < 1e-20f)
        s1_ = 0.0f;
    if (std::fabs(s2_) < 1e-20f)
        s2_ = 0.0f;
    const float wet = std::tanh(s.drive * band + 0.68f * low);
    return x + (wet - x) * mix_;
}

std::pair<float, float> EnvelopeModule::frame(float left, float right, float mono,
                                              const Shape& s) noexcept {
    engine_.advance();
    if (engine_.fade == 1.0f)
        return fx::process_effect_graph_frame(graph_.graph, left, right);
    const float c = classic(mono, s);
    if (engine_.fade == 0.0f)
        return {c, c};
    const auto [gl, gr] = fx::process_effect_graph_frame(graph_.graph, left, right);
    return {c + (gl - c) * engine_.fade, c + (gr - c) * engine_.fade};
}

void EnvelopeModule::process_mono(std::span<float> samples) noexcept {
    if (samples.empty())
        return;
    // Set only once a block holds samples. After this, configure() no longer resets the graph for
    // a mere change of settings, so an empty block must not count as playing.
    started_ = true;
    const Shape s = shape();
    for (float& x : samples)
        x = frame(x, x, x, s).first;
}

void EnvelopeModule::process_stereo(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    if (n == 0)
        return;
    started_ = true;
    const Shape s = shape();
    for (std::size_t i = 0; i < n; ++i)
        std::tie(left[i], right[i]) = frame(left[i], right[i], (left[i] + right[i]) * 0.5f, s);
}

ModuleReading EnvelopeModule::meter_b() const noexcept {
    if (!engine_.studio)
        return {0.0f, 0.0f};
    const auto [l, r] = fx::read_envelope_filter_meter(graph_.graph);
    return {static_cast<float>(l), static_cast<float>(r)};
}

// Clearing started_ makes the next configure() count as a first one again, so changed settings
// apply from a reset graph.
void EnvelopeModule::reset() noexcept {
    clear_classic();
    fx::reset_effect_graph(graph_.graph, false);
    started_ = false;
    engine_.jump();
}

// Graph readings ------------------------------------------------------------------------------

float DynamicEqModule::gain_reduction_db() const noexcept {
    // A missing reading is shown as no reduction.
    return fx::read_dynamic_eq_meter(graph_.graph, fx::single_effect_node_id).value_or(0.0f);
}

float ExpanderModule::gain_reduction_db() const noexcept {
    const auto reading = fx::read_expander_meter(graph_.graph, fx::single_effect_node_id);
    if (!reading)
        return 0.0f;
    const auto [l, r] = *reading;
    // The larger channel reduction; a NaN reading is ignored.
    if (std::isnan(l))
        return std::isnan(r) ? 0.0f : static_cast<float>(r);
    if (std::isnan(r))
        return static_cast<float>(l);
    // Both values are numbers by now. The tests above are needed because std::max with a NaN gives
    // a result that depends on the order of its arguments.
    return static_cast<float>(std::max(l, r));
}

} // namespace rack::modules
