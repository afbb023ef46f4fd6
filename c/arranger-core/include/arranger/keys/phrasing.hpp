#pragma once
// Keys comping: the written harmony phrased bar by bar into chord hits, top-two-note hits and
// arpeggio notes with velocities, gates and small timing offsets, with sustain-pedal spans and
// the rests of "N.C." chords. Deterministic: variation comes only from hashing the options'
// seed with span indices, bar ordinals and onset ticks.

#include <cstdint>
#include <expected>
#include <vector>

#include "arranger/keys/harmony.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// The keyboard block of the generation options.
struct KeyboardOptions {
    std::uint32_t groove_kind = 0;    // the groove feel kind code; 1 swings at swing_ratio
    float swing_ratio = 1.0f;         // finite in 1..=3 when groove_kind is 1
    std::uint64_t variation_seed = 0; // the keys part's seed
    float intensity = 0.82f;          // 0..=1; adds round(52 × intensity) to velocities
    float accent_balance = 0.0f;      // -1..=1; sign picks the accent profile, 0 none
    float pickup_chance = 0.0f;       // 0..=1; an extra hit on a bar's last onset
    float looseness = 0.0f;           // 0..=1; late starts and accent timing spread
    float subdivision = 1.0f;         // 0.5, 1 or 2: pulse = meter unit / subdivision
    bool quantized = false;           // no late starts, no accent timing
    std::uint8_t articulation = 0;    // 0..=3
    std::uint8_t pattern = 1;         // pattern family 1..=4; 0 is unresolved
    std::uint8_t density = 1;         // 0..=2
    friend bool operator==(const KeyboardOptions&, const KeyboardOptions&) = default;
};

struct KeyboardEvent {
    base::Tick start = 0;
    base::Tick end = 0; // exclusive
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
    std::uint8_t hand = 1; // 0 left, 1 right
    friend bool operator==(const KeyboardEvent&, const KeyboardEvent&) = default;
};

struct KeyboardTickSpan {
    base::Tick start = 0;
    base::Tick end = 0;
    friend bool operator==(const KeyboardTickSpan&, const KeyboardTickSpan&) = default;
};

/// Keys events with their sustain-pedal spans and hard silences, on one timeline.
struct KeyboardPerformance {
    std::vector<KeyboardEvent> events;
    std::vector<KeyboardTickSpan> pedals;
    std::vector<KeyboardTickSpan> rests;
    friend bool operator==(const KeyboardPerformance&, const KeyboardPerformance&) = default;
};

/// The keys part of one song or canonical source, on that song's own timeline.
struct KeyboardComping {
    std::vector<sequencer::MeterPoint> meter_points;
    std::vector<KeyboardHarmonySpan> harmony;
    KeyboardPerformance phrasing;
    base::Tick length = 0;
    std::uint16_t ticks_per_quarter = 960;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    friend bool operator==(const KeyboardComping&, const KeyboardComping&) = default;
};

inline constexpr std::size_t max_keyboard_onsets = 262144;
inline constexpr std::size_t max_keyboard_events = 262144;

/// The song's keys part phrased at `tempo` (BPM), validated against its written harmony.
[[nodiscard]] std::expected<KeyboardComping, KeysError>
compose_keyboard_comping(const sequencer::Song& song, float tempo, const KeyboardOptions& options);

/// The harmony phrased on the song's timeline at `tempo` (BPM).
[[nodiscard]] std::expected<KeyboardPerformance, KeysError>
phrase_keyboard_comping(const sequencer::Song& song, float tempo,
                        const std::vector<KeyboardHarmonySpan>& harmony,
                        const KeyboardOptions& options);

/// The phrasing's own hash: the value rotated left by 25, the seed, the span index, the
/// finaliser; the low 32 bits.
[[nodiscard]] std::uint32_t keys_hash(std::uint64_t value, std::uint64_t seed,
                                      std::uint64_t span_index) noexcept;

} // namespace arranger
