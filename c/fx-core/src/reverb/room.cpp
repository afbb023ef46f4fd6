/*
 * Runs a stereo room reverb one sample at a time, in a plain and an acoustic form that share one
 * state and one signal path. Each channel passes a low cut, a predelay, early taps and three
 * all-pass diffusers, then feeds a network of eight delay lines mixed by a Hadamard matrix. The
 * acoustic form adds crossfaded delay changes, three decay bands, cross reflections and ducking.
 * The setters store values; process_room moves the delays towards them and refreshes the decay
 * once a period. Within a sample, the network is read in full before it is written.
 */
#include "fx/reverb/room.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

#include "fx/delay/stereo_delay.hpp"
#include "fx/helpers.hpp"

namespace fx {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
// exp(-ln_1000) is 0.001, a drop of 60 dB, which is what ties the loop gains to rt60.
constexpr double ln_1000 = 6.907755278982137;

// Milliseconds at room size 1, one row per channel; the rows differ so that the two sides do not
// reflect alike.
constexpr std::array<std::array<double, 4>, 2> early_taps{
    {{3.7, 8.6, 16.1, 27.3}, {4.9, 10.1, 19.8, 31.7}}};
constexpr std::array<float, 4> early_gains{0.57f, -0.29f, 0.22f, 0.15f};
constexpr std::array<double, 6> diffuser_ms{2.31, 4.93, 8.17, 2.83, 5.59, 9.71};
constexpr std::array<double, 3> diffuser_coefficients{0.71, -0.67, 0.64};
constexpr std::array<double, 8> line_ms{21.48, 25.77, 31.23, 36.1, 41.65, 48.73, 55.9, 62.98};
// Signs of the lines in the right output, which also choose between sum and difference in
// feed_room_network. Four of each sign make the left and right weightings orthogonal.
constexpr std::array<float, 8> line_signs{1, -1, 1, -1, -1, 1, -1, 1};
constexpr std::array<std::array<double, 2>, 2> cross_taps{{{7.9, 15.6}, {9.1, 20.6}}};
// One over the square root of 8, which scales the 8 by 8 Hadamard matrix so that it keeps the
// energy.
constexpr float hadamard_norm = 0.35355338f;
constexpr float input_gain = 0.67f;

// First index of each group in room.lines: two predelay lines, two early lines, three diffusers
// per channel and eight network lines. plan_room_layout fills its lengths in this order, so the
// two must change together.
constexpr std::size_t predelay_line = 0;
constexpr std::size_t early_line = 2;
constexpr std::size_t diffuser_line = 4;
constexpr std::size_t network_line = 10;

// Indexes room.values. Callers of set_room_parameters must pass their values in this order, as
// they are copied unchanged.
enum Slot : std::size_t {
    dry_wet = 0,
    predelay_ms = 1,
    rt60 = 2,
    room_size = 3,
    diffusion = 4,
    balance = 5,
    high_ratio = 6,
    decay_crossover = 7,
    wet_low_cut = 8,
    wet_high_cut = 9,
    width = 10,
    mod_rate = 11,
    mod_depth = 12,
};

// Acoustic value index → room slot.
constexpr std::array<int, acoustic_room_parameter_count> acoustic_slots{
    0, 2, 1, 3, -1, 5, 4, 10, 11, 12, -1, -1, 6, 7, 8, 9, -1, -1};

float one_pole(double frequency, double fs) {
    // 0 Hz gives exactly 0, which cut_lows takes to mean that the filter is off.
    return frequency == 0.0 ? 0.0f : static_cast<float>(1.0 - std::exp(-two_pi * frequency / fs));
}

float tpt_coefficient(double frequency, double fs) {
    // The frequency must stay below half the rate, where the tangent runs off to infinity. At a
    // quarter of the rate t is 1 and the result 0.5.
    const double t = std::tan(std::numbers::pi * frequency / fs);
    return static_cast<float>(t / (1.0 + t));
}

// Sets up what both forms share, with predelay and size already at their targets so that nothing
// glides at the start. The callers still have to compute the decay gains.
RoomState build(const RoomLayout& layout, std::span<const double, room_parameter_count> v) {
    RoomState room;
    room.lines = allocate_histories(layout);
    room.sample_rate = layout.sample_rate;
    room.samples_per_ms = room.sample_rate * 0.001;
    for (std::size_t i = 0; i < 6; ++i) {
        room.diffuser_delays[i] = diffuser_ms[i] * room.samples_per_ms;
    }
    for (std::size_t i = 0; i < 8; ++i) {
        room.line_delays[i] = line_ms[i] * room.samples_per_ms;
    }
    std::copy(v.begin(), v.end(), room.values.begin());
    room.predelay = v[predelay_ms] * room.samples_per_ms;
    room.size = v[room_size];
    room.countdown = 0;
    // Gives about 2000 decay checks a second, one per 24 samples at 48 kHz. It must be at least 1,
    // since count_down_to_decay_update subtracts one from it.
    room.period = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::floor(room.sample_rate / 2000.0)));
    // NaN equals nothing, so the first update_room_decay cannot take its early return.
    room.last_decay_inputs.fill(std::numeric_limits<double>::quiet_NaN());
    return room;
}

void store_acoustic(RoomState& room, std::span<const double, acoustic_room_parameter_count> v) {
    for (std::size_t i = 0; i < acoustic_room_parameter_count; ++i) {
        if (acoustic_slots[i] >= 0) {
            room.values[static_cast<std::size_t>(acoustic_slots[i])] = v[i];
        }
    }
    room.reflection_width = static_cast<float>(v[4]);
    room.bass_ratio = v[10];
    room.bass_crossover = v[11];
    // Written as a negated equality so that the initial NaN counts as a change. After that, the
    // pow and exp below run only for new values.
    const bool depth_changed = !(v[16] == room.last_ducking_depth);
    const bool recovery_changed = !(v[17] == room.last_ducking_recovery);
    if (depth_changed) {
        // The depth in dB becomes the amount added to the divisor in room_wet: 6 dB gives 0.995,
        // so a full envelope divides the wet signal by 1.995, about half.
        room.ducking_factor = static_cast<float>(std::pow(10.0, v[16] / 20.0) - 1.0);
        room.last_ducking_depth = v[16];
    }
    if (recovery_changed) {
        // v[17] acts as a time constant in milliseconds: 200 at 48 kHz spans 9600 samples.
        room.ducking_release =
            static_cast<float>(1.0 - std::exp(-1000.0 / (v[17] * room.sample_rate)));
        room.last_ducking_recovery = v[17];
    }
}

void mid_side(float& a, float& b, float w) {
    // A w of 1 leaves the pair as it is and 0 makes it mono; the pair 1, 0 with w = 2 becomes 1.5,
    // -0.5.
    const float mid = (a + b) * 0.5f;
    const float side = (a - b) * 0.5f * w;
    a = mid + side;
    b = mid - side;
}

float read_faded_cubic(const HistoryBuffer& line, double delay_ms_or_samples,
                       const CrossfadeStep<double>& size_step, double scale) {
    // Both ends of the size change scale the same tap, so the tap fades between its old and new
    // place. A 3.7 ms tap at size 1 with 48 samples per ms lies 177.6 samples back.
    const CrossfadeStep<double> step{delay_ms_or_samples * size_step.previous * scale,
                                     delay_ms_or_samples * size_step.current * scale,
                                     size_step.weight};
    return read_crossfaded_cubic(line, step);
}

} // namespace

std::expected<RoomLayout, StorageError> plan_room_layout(double sample_rate) {
    // 54.6 and 63.4 are twice the last early taps, 27.3 and 31.7, and the network lines get twice
    // their length plus 2 ms for modulation. That holds sizes up to 2; a larger size needs longer
    // lines here.
    std::array<double, room_line_count> ms{250.0, 250.0, 54.6, 63.4};
    for (std::size_t i = 0; i < 6; ++i) {
        ms[diffuser_line + i] = diffuser_ms[i];
    }
    for (std::size_t i = 0; i < 8; ++i) {
        ms[network_line + i] = 2.0 * line_ms[i] + 2.0;
    }
    return plan_history_layout<room_line_count>(ms, sample_rate);
}

RoomState instantiate_room(const RoomLayout& layout,
                           std::span<const double, room_parameter_count> values) {
    RoomState room = build(layout, values);
    update_room_decay(room);
    return room;
}

RoomState instantiate_acoustic_room(const RoomLayout& layout,
                                    std::span<const double, acoustic_room_parameter_count> values) {
    // build reads predelay and size by slot, so the values are put in slot order before it runs.
    std::array<double, room_parameter_count> mapped{};
    for (std::size_t i = 0; i < acoustic_room_parameter_count; ++i) {
        if (acoustic_slots[i] >= 0) {
            mapped[static_cast<std::size_t>(acoustic_slots[i])] = values[i];
        }
    }
    RoomState room = build(layout, mapped);
    // Must be set before update_room_decay, which chooses by it between the two-gain decay and the
    // three bands.
    room.acoustic = true;
    const auto duration = static_cast<std::uint64_t>(std::round(0.024 * room.sample_rate));
    // The fades last 24 ms, 1152 samples at 48 kHz, and start from the present predelay and size.
    room.predelay_fade = new_delay_crossfade(room.predelay, duration);
    room.size_fade = new_delay_crossfade(room.size, duration);
    room.ducking_attack = static_cast<float>(1.0 - std::exp(-1000.0 / (6.0 * room.sample_rate)));
    // Must come before store_acoustic, so that its first call finds both values changed and
    // computes the ducking coefficients.
    room.last_ducking_depth = std::numeric_limits<double>::quiet_NaN();
    room.last_ducking_recovery = std::numeric_limits<double>::quiet_NaN();
    store_acoustic(room, values);
    room.last_decay_inputs.fill(std::numeric_limits<double>::quiet_NaN());
    update_room_decay(room);
    return room;
}

void set_room_parameters(RoomState& room, std::span<const double, room_parameter_count> values) {
    // Nothing jumps in the delays: predelay and size glide to their new targets, and the decay
    // gains wait for the next countdown. The other values act as soon as the next sample reads
    // them.
    std::copy(values.begin(), values.end(), room.values.begin());
}

void set_acoustic_room_parameters(RoomState& room,
                                  std::span<const double, acoustic_room_parameter_count> values) {
    assert(room.acoustic && "acoustic room");
    // With assert compiled out, a plain room is left as it was instead of taking values in the
    // acoustic order.
    if (!room.acoustic) {
        return;
    }
    store_acoustic(room, values);
}

void reset_room(RoomState& room) {
    for (HistoryBuffer& line : room.lines) {
        clear_history(line);
    }
    room.phase_a = 0.0;
    room.phase_b = 0.0;
    room.low_cut_state = {};
    room.high_cut_state = {};
    room.damping_state = {};
    // The lines are silent now, so predelay and size can jump to their targets instead of gliding.
    room.predelay = room.values[predelay_ms] * room.samples_per_ms;
    room.size = room.values[room_size];
    if (room.acoustic) {
        room.predelay_fade = new_delay_crossfade(room.predelay, room.predelay_fade.duration);
        room.size_fade = new_delay_crossfade(room.size, room.size_fade.duration);
        room.ducking_envelope = 0.0f;
        for (RoomBand& band : room.bands) {
            band.bass_state = 0.0f;
            band.treble_state = 0.0f;
        }
    }
    // Forces a decay check on the next sample, since the size may just have jumped.
    room.countdown = 0;
}

void update_room_decay(RoomState& room) {
    const auto& p = room.values;
    // Takes room.size, not its target, so the gains follow the line lengths while the size is
    // still moving. The plain room puts constants in the last two places, so acoustic settings
    // cannot trigger a recomputation there.
    const std::array<double, 8> inputs{p[rt60],
                                       room.size,
                                       p[high_ratio],
                                       p[decay_crossover],
                                       p[wet_low_cut],
                                       p[wet_high_cut],
                                       room.acoustic ? room.bass_ratio : 1.0,
                                       room.acoustic ? room.bass_crossover : 0.0};
    if (inputs == room.last_decay_inputs) {
        return;
    }
    room.last_decay_inputs = inputs;
    const double fs = room.sample_rate;
    room.crossover = static_cast<float>(exact_one_pole_coefficient(p[decay_crossover], fs));
    room.low_cut = one_pole(p[wet_low_cut], fs);
    room.high_cut = static_cast<float>(exact_one_pole_coefficient(p[wet_high_cut], fs));
    if (!room.acoustic) {
        for (std::size_t i = 0; i < 8; ++i) {
            const double e = -ln_1000 * line_ms[i] * room.size * 0.001 / p[rt60];
            const double g_low = std::exp(e);
            const double g_high = std::exp(e / p[high_ratio]);
            // Kept as a difference and a high gain, which read_plain_line adds up: lows pass its
            // filter and get g_low, while highs get close to g_high alone.
            room.decay[i] = {static_cast<float>(g_low - g_high), static_cast<float>(g_high)};
        }
        return;
    }
    room.bass_coefficient = tpt_coefficient(room.bass_crossover, fs);
    room.treble_coefficient = tpt_coefficient(p[decay_crossover], fs);
    for (std::size_t i = 0; i < 8; ++i) {
        // Rounded just as read_acoustic_line rounds its feedback delay, so the gain fits the true
        // loop length: 1031.04 samples count as 1031.
        const double n = std::round(line_ms[i] * room.size * fs * 0.001);
        const double e = (n / fs) * -ln_1000 / p[rt60];
        room.bands[i].g_bass = static_cast<float>(std::exp(e / room.bass_ratio));
        room.bands[i].g_mid = static_cast<float>(std::exp(e));
        room.bands[i].g_treble = static_cast<float>(std::exp(e / p[high_ratio]));
    }
}

float room_early_reflection(const RoomState& room, std::size_t c,
                            const CrossfadeStep<double>& size_step) {
    assert(c < 2 && "room channel outside 0..1");
    // With assert compiled out, a c above 1 would make the unsigned 1 - c wrap; the clamp treats
    // it as channel 1.
    c = std::min<std::size_t>(c, 1);
    // Channel c hears the opposite side's early line. Within process_room, both early lines
    // already hold this sample by now.
    const HistoryBuffer& line = room.lines[early_line + (1 - c)];
    const float first = read_faded_cubic(line, cross_taps[c][0], size_step, room.samples_per_ms);
    const float second = read_faded_cubic(line, cross_taps[c][1], size_step, room.samples_per_ms);
    return 0.24f * first - 0.12f * second;
}

namespace {

// The predelay and size one sample reads at: the acoustic room fades between a change's old
// and new delays, the plain room glides towards its targets.
struct RoomMotion {
    CrossfadeStep<double> predelay;
    CrossfadeStep<double> size;
};

RoomMotion advance_room_motion(RoomState& room) {
    const auto& p = room.values;
    const double spm = room.samples_per_ms;
    const double target_predelay = p[predelay_ms] * spm;
    RoomMotion motion;
    if (room.acoustic) {
        motion.predelay = step_delay_crossfade(room.predelay_fade, target_predelay);
        motion.size = step_delay_crossfade(room.size_fade, p[room_size]);
        // The lines fade between two sizes, but update_room_decay needs a single one, so it gets
        // the blend.
        room.size = motion.size.previous + (motion.size.current - motion.size.previous) *
                                               static_cast<double>(motion.size.weight);
    } else {
        // The predelay moves by at most 0.45 samples per sample, so a change bends the pitch for a
        // moment instead of clicking.
        room.predelay += std::clamp(target_predelay - room.predelay, -0.45, 0.45);
        // Limits the longest line, 62.98 ms, to a quarter sample of movement per sample. At 48 kHz
        // a size change of 1 then takes about 12092 samples, a quarter of a second. The number
        // must match the last entry of line_ms.
        const double s = 0.25 / (62.98 * spm);
        room.size += std::clamp(p[room_size] - room.size, -s, s);
        // Equal ends with a weight of 1 stand for no fade, so delay_before_room makes a single
        // read.
        motion.predelay = {room.predelay, room.predelay, 1.0f};
        motion.size = {room.size, room.size, 1.0f};
    }
    return motion;
}

// The decay coefficients follow their inputs once a period, not every sample.
void count_down_to_decay_update(RoomState& room) {
    if (room.countdown == 0) {
        update_room_decay(room);
        // With a period of 24, one sample updates and the next 23 only count down.
        room.countdown = room.period - 1;
    } else {
        --room.countdown;
    }
}

float cut_lows(RoomState& room, std::size_t c, float x) {
    if (room.low_cut != 0.0f) {
        // The state follows the lows of x, and subtracting it leaves the highs.
        room.low_cut_state[c] =
            flush_subnormal(room.low_cut_state[c] + room.low_cut * (x - room.low_cut_state[c]));
        x -= room.low_cut_state[c];
    } else {
        // Cleared while off, so that switching the filter on later does not subtract a stale
        // value.
        room.low_cut_state[c] = 0.0f;
    }
    return x;
}

float delay_before_room(HistoryBuffer& predelay, float x, const CrossfadeStep<double>& step) {
    // x is handed to the read because it joins the line only at the push below.
    float y = read_history_linear(predelay, x, step.current);
    if (step.weight != 1.0f) {
        const float a = read_history_linear(predelay, x, step.previous);
        y = a + step.weight * (y - a);
    }
    push_history(predelay, flush_subnormal(x));
    return y;
}

// The early reflections of channel c from its taps, then the delayed input goes on the line.
float early_reflections(RoomState& room, std::size_t c, float y,
                        const CrossfadeStep<double>& size_step, double spm) {
    HistoryBuffer& early_line_c = room.lines[early_line + c];
    float e = 0.0f;
    for (std::size_t k = 0; k < 4; ++k) {
        e += early_gains[k] * read_faded_cubic(early_line_c, early_taps[c][k], size_step, spm);
    }
    push_history(early_line_c, flush_subnormal(y));
    return e;
}

// Channel c's three all-pass diffusers, blended with their input by the diffusion.
float diffuse(RoomState& room, std::size_t c, float y) {
    const auto& p = room.values;
    float u = y;
    for (std::size_t s = 0; s < 3; ++s) {
        HistoryBuffer& line = room.lines[diffuser_line + 3 * c + s];
        // Diffusion scales the coefficient as well as the final blend. At 0 the stages are plain
        // delays and y comes back unchanged, yet the lines keep filling for when diffusion rises.
        const auto g = static_cast<float>(diffuser_coefficients[s] * p[diffusion]);
        const float v = read_history_linear(line, 0.0f, room.diffuser_delays[3 * c + s]);
        const float w = flush_subnormal(u + g * v);
        // The line takes w, not u. With the same w in the output below, the stage spreads sound in
        // time but keeps the level of each frequency.
        push_history(line, w);
        u = v - g * w;
    }
    return y + (u - y) * static_cast<float>(p[diffusion]);
}

// Per channel, what the input gives the room: its early reflections and its diffused sound,
// which feeds the network.
struct RoomInput {
    std::array<float, 2> early{};
    std::array<float, 2> diffused{};
};

RoomInput read_room_input(RoomState& room, float xl, float xr, const RoomMotion& motion) {
    const std::array<float, 2> inputs{xl, xr};
    const double spm = room.samples_per_ms;
    RoomInput in;
    for (std::size_t c = 0; c < 2; ++c) {
        const float x = cut_lows(room, c, inputs[c]);
        // The early taps and the diffusers both take the predelayed y, so the predelay shifts the
        // whole wet sound.
        const float y = delay_before_room(room.lines[predelay_line + c], x, motion.predelay);
        in.early[c] = early_reflections(room, c, y, motion.size, spm);
        in.diffused[c] = diffuse(room, c, y);
    }
    return in;
}

// How far each network line's read moves this sample: two slow quadrature pairs at unrelated
// rates, so that the tail's modes never line up.
std::array<double, 8> modulation_offsets(RoomState& room) {
    const auto& p = room.values;
    const double m = p[mod_depth] * room.samples_per_ms;
    const double theta_a = two_pi * room.phase_a;
    const double theta_b = two_pi * room.phase_b;
    // Phases count cycles from 0 to 1 and advance after the angles are taken. One subtraction is
    // enough while a step stays below a full cycle.
    room.phase_a += p[mod_rate] / room.sample_rate;
    if (room.phase_a >= 1.0) {
        room.phase_a -= 1.0;
    }
    room.phase_b += 1.317 * p[mod_rate] / room.sample_rate;
    if (room.phase_b >= 1.0) {
        room.phase_b -= 1.0;
    }
    const double sa = std::sin(theta_a);
    const double ca = std::cos(theta_a);
    const double sb = std::sin(theta_b);
    const double cb = std::cos(theta_b);
    return {m * sa, -m * ca, -m * sa, m * ca, m * sb, -m * cb, -m * sb, m * cb};
}

// One network line's output: what it feeds back through its decay and what the tail hears.
struct LineOutput {
    float feedback = 0.0f;
    float tail = 0.0f;
};

// The acoustic line: read at the whole delay for its feedback, split into three bands that
// each decay at their own rate, and at the modulated delay for the tail.
LineOutput read_acoustic_line(RoomState& room, std::size_t i, double offset,
                              const CrossfadeStep<double>& size_step) {
    const HistoryBuffer& line = room.lines[network_line + i];
    const auto reads = [&](double size) {
        // Modulation moves only the tail's read. The feedback goes round at this whole delay, the
        // one update_room_decay sets its gains for.
        const double whole = std::round(room.line_delays[i] * size);
        const float plain = read_history_cubic(line, whole);
        const float out = offset == 0.0 ? plain : read_history_cubic(line, whole + offset);
        return std::pair{plain, out};
    };
    const auto [rc, vc] = reads(size_step.current);
    float r = rc;
    float v = vc;
    if (size_step.weight != 1.0f) {
        const auto [rp, vp] = reads(size_step.previous);
        r = rp + size_step.weight * (rc - rp);
        v = vp + size_step.weight * (vc - vp);
    }
    RoomBand& band = room.bands[i];
    // A trapezoidal one-pole low-pass: the output takes the step vb once and the stored state
    // takes it twice. The treble split below works the same way.
    const float vb = (r - band.bass_state) * room.bass_coefficient;
    const float lpb = band.bass_state + vb;
    band.bass_state = flush_subnormal(lpb + vb);
    const float vt = (r - band.treble_state) * room.treble_coefficient;
    const float lpt = band.treble_state + vt;
    band.treble_state = flush_subnormal(lpt + vt);
    // The differences cancel band by band. Where both low-passes pass r, the sum is g_bass; where
    // only the treble one does, it is g_mid; where neither does, g_treble is left.
    return {lpb * (band.g_bass - band.g_mid) + lpt * (band.g_mid - band.g_treble) +
                r * band.g_treble,
            v};
}

// The plain line: one modulated read, damped above the crossover for its feedback.
LineOutput read_plain_line(RoomState& room, std::size_t i, double offset) {
    const HistoryBuffer& line = room.lines[network_line + i];
    // Unlike the acoustic line, the modulated read also goes back into the loop.
    const float v = read_history_linear(line, 0.0f, room.line_delays[i] * room.size + offset);
    const float r = v;
    room.damping_state[i] =
        flush_subnormal(room.damping_state[i] + room.crossover * (r - room.damping_state[i]));
    return {room.decay[i].second * r + room.decay[i].first * room.damping_state[i], v};
}

// The network's eight feedback values and the tail's two channels, read this sample.
struct RoomTail {
    std::array<float, 8> feedback{};
    float left = 0.0f;
    float right = 0.0f;
};

RoomTail read_room_network(RoomState& room, const std::array<double, 8>& offsets,
                           const CrossfadeStep<double>& size_step) {
    RoomTail tail;
    for (std::size_t i = 0; i < 8; ++i) {
        const LineOutput out = room.acoustic ? read_acoustic_line(room, i, offsets[i], size_step)
                                             : read_plain_line(room, i, offsets[i]);
        tail.feedback[i] = out.feedback;
        tail.left += out.tail;
        // Left adds the lines as they are and right flips half of them, so the same eight reads
        // give two different sides.
        tail.right += line_signs[i] * out.tail;
    }
    tail.left *= hadamard_norm;
    tail.right *= hadamard_norm;
    return tail;
}

// Mixes the feedback by the Hadamard matrix, in place, and writes it back into the lines with
// the diffused input.
void feed_room_network(RoomState& room, std::array<float, 8>& y,
                       const std::array<float, 2>& diffused) {
    // Passes at distances 1, 2 and 4 pair lines whose indexes differ in one bit, and the mask
    // visits each pair once. A lone 1 in y[0] becomes eight 1s, which hadamard_norm scales to
    // squares of 0.125 that again add up to 1, so the mix itself loses nothing.
    for (std::size_t distance = 1; distance < 8; distance *= 2) {
        for (std::size_t i = 0; i < 8; ++i) {
            if ((i & distance) == 0) {
                const float a = y[i];
                const float b = y[i + distance];
                y[i] = a + b;
                y[i + distance] = a - b;
            }
        }
    }
    const float sum_injection = (diffused[0] + diffused[1]) * hadamard_norm * input_gain;
    const float difference_injection = (diffused[0] - diffused[1]) * hadamard_norm * input_gain;
    for (std::size_t i = 0; i < 8; ++i) {
        // Diffused channels of 1 and 1 give 0.474 to the lines with a plus sign and nothing to the
        // others, whose part is the stereo difference.
        const float j = line_signs[i] > 0.0f ? sum_injection : difference_injection;
        push_history(room.lines[network_line + i], flush_subnormal(y[i] * hadamard_norm + j));
    }
}

// The wet signal: early sound and tail in balance, their highs cut; the acoustic room adds its
// cross reflections, sets both widths and ducks under the input.
std::array<float, 2> room_wet(RoomState& room, std::array<float, 2> early, float tail_left,
                              float tail_right, const CrossfadeStep<double>& size_step, float xl,
                              float xr) {
    const auto& p = room.values;
    if (room.acoustic) {
        early[0] = 0.89f * early[0] + room_early_reflection(room, 0, size_step);
        early[1] = 0.89f * early[1] + room_early_reflection(room, 1, size_step);
        if (room.reflection_width != 1.0f) {
            mid_side(early[0], early[1], room.reflection_width);
        }
        // In the acoustic room the width acts on the tail alone; process_room applies it to the
        // whole wet signal of the plain room.
        if (p[width] != 1.0) {
            mid_side(tail_left, tail_right, static_cast<float>(p[width]));
        }
    }
    const auto beta = static_cast<float>(p[balance]);
    std::array<float, 2> wet{early[0] * (1.0f - beta) + tail_left * beta,
                             early[1] * (1.0f - beta) + tail_right * beta};
    for (std::size_t c = 0; c < 2; ++c) {
        room.high_cut_state[c] = flush_subnormal(room.high_cut_state[c] +
                                                 room.high_cut * (wet[c] - room.high_cut_state[c]));
        wet[c] = room.high_cut_state[c];
    }
    if (room.acoustic) {
        // std::max returns its first argument when a comparison with NaN fails, so a NaN on the
        // left would spread into the envelope; the right input is used then. A NaN on the right
        // loses to the left by itself.
        const float peak = std::isnan(xl) ? std::fabs(xr) : std::max(std::fabs(xl), std::fabs(xr));
        // Squeezes the peak into the range from 0 to 1: a peak of 0.125 gives 0.5 and a peak of 1
        // gives 0.889.
        const float q = peak / (0.125f + peak);
        const float k = room.ducking_envelope < q ? room.ducking_attack : room.ducking_release;
        room.ducking_envelope =
            flush_subnormal(room.ducking_envelope + (q - room.ducking_envelope) * k);
        // Louder input raises the envelope and so lowers the wet signal; an envelope of 0 leaves
        // it at full level.
        const float duck = 1.0f / (room.ducking_envelope * room.ducking_factor + 1.0f);
        wet[0] *= duck;
        wet[1] *= duck;
    }
    return wet;
}

} // namespace

std::pair<float, float> process_room(RoomState& room, float xl, float xr) {
    // Comes before the decay update, so that the gains see this sample's size.
    const RoomMotion motion = advance_room_motion(room);
    count_down_to_decay_update(room);
    const RoomInput in = read_room_input(room, xl, xr, motion);
    const std::array<double, 8> offsets = modulation_offsets(room);
    RoomTail tail = read_room_network(room, offsets, motion.size);
    feed_room_network(room, tail.feedback, in.diffused);
    std::array<float, 2> wet = room_wet(room, in.early, tail.left, tail.right, motion.size, xl, xr);

    const auto& p = room.values;
    // Hands back the input unchanged, but only after the whole path has run, so the tail is up to
    // date when the mix is raised.
    if (p[dry_wet] == 0.0) {
        return {xl, xr};
    }
    if (!room.acoustic && p[width] != 1.0) {
        mid_side(wet[0], wet[1], static_cast<float>(p[width]));
    }
    const auto mix = static_cast<float>(p[dry_wet]);
    return {xl * (1.0f - mix) + wet[0] * mix, xr * (1.0f - mix) + wet[1] * mix};
}

} // namespace fx
