#pragma once
// The stretch vocoder: shifts one channel's pitch by up to two octaves either way without
// changing its duration. Two read heads sweep their delays over one frame of about 60 ms, half
// a cycle apart, and Hann windows crossfade them so that each head is silent at the moment its
// delay jumps back.

#include <cstdint>
#include <vector>

namespace fx {

struct StretchVocoder {
    std::vector<float> ring; // 4N samples
    std::uint64_t write_position = 0;
    std::uint64_t frame_length = 256; // N = round(0.06 × fs), 256..=4096
    float sample_rate = 48000.0f;     // 8000..=384000
    float phase = 0.0f;               // head 1; head 2 sits half a cycle on
    float semitones = 0.0f;
    float ratio = 1.0f;
    float increment = 0.0f; // per sample; 0 passes the input through
};

/// A non-finite rate counts as 48000. Allocates the ring.
[[nodiscard]] StretchVocoder new_stretch_vocoder(float sample_rate);

/// Non-finite counts as 0, clamped to −24..=24; a change below 0.001 is ignored.
void set_vocoder_pitch_shift(StretchVocoder& vocoder, float semitones);

/// One sample, clamped to ±1 on the way in and out.
[[nodiscard]] float process_stretch_vocoder(StretchVocoder& vocoder, float sample);

} // namespace fx
