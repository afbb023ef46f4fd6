/*
 * Shifts the pitch of a sample stream by reading a short delay line at a different speed from the
 * one it is written at. Two read heads half a cycle apart sweep the same ring, and their
 * cross-fade hides the jump when a head wraps. The ring must be sized by new_stretch_vocoder
 * before processing; the pitch setter then supplies the ratio and phase step that each processed
 * sample uses.
 */
#include "fx/stretch/vocoder.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx {

namespace {

constexpr float maximum_increment = 0.25f;
constexpr float ignored_change = 0.001f;

/// The fractional part shifted into 0..1; a non-finite value gives 0.
float wrap_phase(float x) {
    float r = std::fmod(x, 1.0f);
    if (!std::isfinite(r)) {
        return 0.0f;
    }
    if (r < 0.0f) {
        r += 1.0f;
    }
    // Adding 1 to a tiny negative such as -1e-9 rounds to exactly 1.0f, so the upper end is folded
    // back to 0.
    return r >= 1.0f ? 0.0f : r;
}

float read_head(const StretchVocoder& v, std::uint64_t newest, float p) {
    const auto size = static_cast<std::uint64_t>(v.ring.size());
    // Above ratio 1 the delay shrinks as the phase grows, below it the delay grows. At ratio 2 it
    // falls by one sample per sample, so the head reads at double speed.
    const float u = v.ratio >= 1.0f ? 1.0f - p : p;
    float delay = u * static_cast<float>(v.frame_length);
    if (!std::isfinite(delay)) {
        delay = 0.0f;
    }
    delay = std::clamp(delay, 0.0f, static_cast<float>(size - 2));
    const double length = static_cast<double>(size);
    // With newest 10, delay 100.5 and a ring of 11520, fmod gives -90.5 and the wrap below gives
    // 11429.5.
    double position = std::fmod(static_cast<double>(newest) - double{delay}, length);
    if (position < 0.0) {
        position += length;
    }
    if (!std::isfinite(position) || position >= length) {
        position = 0.0;
    }
    const double whole = std::floor(position);
    const auto index = static_cast<std::uint64_t>(whole);
    const auto fraction = static_cast<float>(std::clamp(position - whole, 0.0, 1.0));
    const float a = v.ring[index];
    const float b = v.ring[(index + 1) % size];
    return a + (b - a) * fraction;
}

// A Hann window: 0 at phase 0, where the delay jumps, and 1 at phase 0.5, so two heads half a
// cycle apart sum to about 1.
float head_weight(float p) {
    const float w = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * p);
    return std::isfinite(w) ? w : 0.0f;
}

} // namespace

StretchVocoder new_stretch_vocoder(float sample_rate) {
    StretchVocoder v;
    v.sample_rate =
        std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0f, 384000.0f) : 48000.0f;
    const double n = std::round(0.06 * double{v.sample_rate});
    v.frame_length = static_cast<std::uint64_t>(std::clamp(n, 256.0, 4096.0));
    v.ring.assign(static_cast<std::size_t>(4 * v.frame_length), 0.0f);
    return v;
}

void set_vocoder_pitch_shift(StretchVocoder& v, float semitones) {
    const float s = std::isfinite(semitones) ? std::clamp(semitones, -24.0f, 24.0f) : 0.0f;
    if (std::abs(s - v.semitones) < ignored_change) {
        return;
    }
    v.semitones = s;
    v.ratio = std::exp2(s / 12.0f);
    v.increment = std::min(maximum_increment,
                           std::abs(v.ratio - 1.0f) /
                               static_cast<float>(std::max<std::uint64_t>(v.frame_length, 1)));
    if (v.increment == 0.0f) {
        v.phase = 0.0f;
    }
}

float process_stretch_vocoder(StretchVocoder& v, float sample) {
    const float x = std::clamp(sample, -1.0f, 1.0f);
    const std::uint64_t newest = v.write_position;
    v.ring[newest] = x;
    v.write_position = (newest + 1) % v.ring.size();
    // The ring is written before this bypass, so real history is ready when a shift is switched
    // on.
    if (v.increment == 0.0f) {
        return x;
    }
    const float p1 = v.phase;
    const float p2 = wrap_phase(p1 + 0.5f);
    const float w1 = head_weight(p1);
    const float w2 = head_weight(p2);
    const float y =
        (read_head(v, newest, p1) * w1 + read_head(v, newest, p2) * w2) / std::max(w1 + w2, 1e-6f);
    v.phase = wrap_phase(p1 + v.increment);
    return std::clamp(y, -1.0f, 1.0f);
}

} // namespace fx
