/*
 * Runs five playability entry points, each wrapped as a Check that builds a one-event part, calls
 * its function with a song, a composing tempo and a ceiling, and reduces the result to "ok" or the
 * error text. The loop at the end feeds each Check the same three combinations, so entries differ
 * just in the call and the refusal they expect. The song's own tempo and the tempo argument never
 * agree, which shows which of the two is held against the ceiling.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "arranger/playability/drum_kit/planning.hpp"
#include "arranger/playability/drum_recovery/witness.hpp"
#include "arranger/playability/entry/limits.hpp"
#include "arranger/playability/fretboard/solving.hpp"
#include "drum_fixtures.hpp"
#include "playability_fixtures.hpp"

namespace {

using arranger::BassNote;
using arranger::DrumHit;
using drum_test::hit;
using drum_test::outcome;
using playability_test::bass;
using playability_test::song_with;

using Check = std::function<std::string(const sequencer::Song&, float tempo, float ceiling)>;

// A chart faster than its style's maximum is composed at a slower tempo than its own: every
// ceiling check must cover the tempo it is composed at, whatever the song itself says.
TEST(ComposedTempo, EveryCeilingCheckCoversTheTempoTheSongIsComposedAt) {
    // The two limit checks and drum recovery return this text bare, and limb planning puts a
    // timeline prefix before it. Bass fingering has a wording of its own, spelled out in its
    // entry.
    const std::string limits_text = "invalid generation options: playability tempo ceiling must "
                                    "cover the song tempo and be at most 320 BPM";
    const struct {
        const char* name;
        Check check;
        std::string refusal;
    } entries[] = {
        {"bass limits",
         [](const sequencer::Song& song, float tempo, float ceiling) {
             std::vector<BassNote> part{bass(0, 240, 40)};
             return outcome(
                 arranger::enforce_bass_playability_limits(30, 12, song, tempo, part, ceiling));
         },
         limits_text},
        {"drum limits",
         [](const sequencer::Song& song, float tempo, float ceiling) {
             std::vector<DrumHit> part{hit({.tick = 0})};
             return outcome(
                 arranger::enforce_drum_playability_limits(55, 70, song, tempo, part, ceiling));
         },
         limits_text},
        {"drum recovery",
         [](const sequencer::Song& song, float tempo, float ceiling) {
             return outcome(arranger::build_drum_recovery_witness(55, 70, song, tempo,
                                                                  {hit({.tick = 0})}, ceiling));
         },
         limits_text},
        {"drum limbs",
         [](const sequencer::Song& song, float tempo, float ceiling) {
             return outcome(arranger::plan_drum_limbs(arranger::default_drum_kit_model(), song,
                                                      tempo, {hit({.tick = 0})}, ceiling));
         },
         "invalid drum timeline: " + limits_text},
        {"bass fingering",
         [](const sequencer::Song& song, float tempo, float ceiling) {
             const arranger::BassHandOptions hand{
                 30, 60, 8, 18, 4, 12, arranger::BassTechnique::Fingerstyle, false};
             std::vector<BassNote> notes{bass(0, 10, 40)};
             return outcome(arranger::solve_bass_fingering(hand, song, tempo, notes,
                                                           {0, 100, false}, ceiling));
         },
         "invalid fretboard policy: tempo ceiling must cover the song tempo and be at most 320 "
         "BPM"},
    };
    const sequencer::Song fast = song_with(250.0f, 480, 480 * 64);
    const sequencer::Song slow = song_with(100.0f, 480, 480 * 64);
    for (const auto& e : entries) {
        // The song's own 250 BPM is far above the ceiling of 120, yet composing at 100 passes.
        EXPECT_EQ(e.check(fast, 100.0f, 120.0f), "ok") << e.name;
        // A tempo equal to the ceiling is still covered.
        EXPECT_EQ(e.check(fast, 120.0f, 120.0f), "ok") << e.name;
        // The song's own 100 BPM would fit under 120, so the refusal can come just from the 130
        // passed as tempo; a check that read the song's tempo would answer "ok" here.
        EXPECT_EQ(e.check(slow, 130.0f, 120.0f), e.refusal) << e.name;
    }
}

} // namespace
