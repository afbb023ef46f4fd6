/*
 * Builds the instruments, notes and scores the stream tests share, and reads back what they
 * produce. The instrument makers differ in what can be observed: the silent one suits tests of
 * events and positions, the font, piano and kit ones tests of sound. Scores pass through
 * finalize_score, so the tests play them in the form the cursor and hands expect. Default rates of
 * 48000 and a quarter of 960 ticks give 25 frames per tick at 120 BPM.
 */
#pragma once
// Small instruments and scores for the stream tests: a sine test font stands in for the banks
// that have no recordings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "bankpack/sf2.hpp"
#include "player/parts/score.hpp"
#include "player/stream/insert.hpp"
#include "player/stream/instrument.hpp"

namespace stream_test {

using namespace player;

/// Eight presets over one sine sample, parsed once.
inline std::shared_ptr<const synth::SoundFont> sine_font() {
    // The static is set on the first call and shared afterwards; if the bank does not validate it
    // stays null, and later calls do not try again.
    static const auto font = [] {
        auto f = synth::validate_soundfont_bank(bankpack::write_sf2(bankpack::sine_bank(8)));
        return f ? *f : nullptr;
    }();
    return font;
}

/// The same in bank 128, where a synthesizer's percussion channel looks for its presets.
inline std::shared_ptr<const synth::SoundFont> drum_font() {
    static const auto font = [] {
        auto f = synth::validate_soundfont_bank(bankpack::write_sf2(bankpack::sine_bank(8, 128)));
        return f ? *f : nullptr;
    }();
    return font;
}

// The role only labels the instrument: each role gets the same sine font.
inline PreparedInstrument font_instrument(PartRole role, std::uint32_t rate = 48000) {
    auto synth = synth::create_soundfont_synth(sine_font(), static_cast<std::int32_t>(rate), 48);
    EXPECT_TRUE(synth);
    return PreparedInstrument{SoundFontInstrument{std::move(*synth)}, nullptr, rate, role};
}

inline PreparedInstrument piano_instrument(std::uint32_t rate = 48000) {
    return PreparedInstrument{PianoInstrument{synth::new_piano_synth(24, static_cast<float>(rate))},
                              nullptr, rate, PartRole::Keys};
}

// Events are still posted for it, so notes and slots can be followed without any audio.
inline PreparedInstrument silent_instrument(PartRole role, std::uint32_t rate = 48000) {
    return PreparedInstrument{SilentInstrument{}, nullptr, rate, role};
}

inline PreparedInstrument kit_instrument(const KitMix& kit = {}, std::uint32_t rate = 48000) {
    auto drums = new_drum_kit(drum_font(), rate, Sound{rack::DirectPatch{}, false, kit});
    EXPECT_TRUE(drums);
    return PreparedInstrument{std::move(*drums), nullptr, rate, PartRole::Drums};
}

// Start and end are ticks. An empty lift means the note ends without a release noise.
inline ScoreNote note(Tick start, Tick end, std::uint8_t pitch, std::uint8_t lane = 0,
                      std::uint8_t velocity = 100, std::optional<std::uint8_t> lift = {}) {
    ScoreNote n;
    n.start = start;
    n.end = end;
    n.pitch = pitch;
    n.lane = lane;
    n.velocity = velocity;
    n.lift = lift;
    return n;
}

/// A finished score at 120 BPM, 960 ticks per quarter.
inline std::shared_ptr<PreparedScore> score_of(PartRole role, std::vector<ScoreNote> notes,
                                               Tick length = 3840,
                                               std::vector<ScoreEvent> pedal = {}) {
    auto s = std::make_shared<PreparedScore>();
    s->role = role;
    s->length = length;
    s->notes = std::move(notes);
    // Only pedal events are supplied by hand; the note-on and note-off events are derived from the
    // notes when the score is finalized.
    s->events = std::move(pedal);
    const auto done = finalize_score(*s);
    EXPECT_TRUE(done) << (done ? "" : done.error().message());
    return s;
}

// Copies just the first count entries, since storage beyond them holds no posted event; the vector
// can be compared whole.
inline std::vector<PendingEvent> events_of(const InsertBlockContext& context) {
    return {context.events.begin(),
            context.events.begin() + static_cast<std::ptrdiff_t>(context.count)};
}

inline float peak_of(const std::vector<float>& v) {
    float p = 0.0f;
    for (float x : v)
        p = std::max(p, std::fabs(x));
    // An empty buffer gives 0.
    return p;
}

// The index counts from the start of the buffer, not from the offset given; if no sample from
// there on differs from zero the result is empty.
inline std::optional<std::size_t> first_nonzero(const std::vector<float>& v, std::size_t from = 0) {
    for (std::size_t i = from; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return i;
    return std::nullopt;
}

} // namespace stream_test
