/*
 * Checks that drum grooves generated from the built-in styles can be assigned to a drummer's
 * limbs. A helper turns four bars of groove timing into drum hits in ticks and passes them through
 * the playability limits. The sweep then takes each style at three densities, plans the limbs with
 * the double kick off and on, and has the plan verifier check each result. The same part also goes
 * through the recovery witness builder and its own verifier.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "arranger/groove/generation/clocking.hpp"
#include "arranger/playability/drum_kit/planning.hpp"
#include "arranger/playability/drum_recovery/witness.hpp"
#include "arranger/playability/entry/limits.hpp"
#include "arranger/style/catalog.hpp"
#include "arranger/style/registry.hpp"

namespace {

using arranger::DrumHit;

// A drum part of the style's shape on the default song: the style's groove type, feel, swing
// and subdivision, one span per bar, louder and with more ghosts at each density step, brought
// within the drummer's limits the way the drum stage does.
std::vector<DrumHit> styled_drum_part(const arranger::StyleManifest& style,
                                      const sequencer::Song& song, int density) {
    const arranger::StyleEngine& e = style.engine;
    // A bar is four quarters, so it lasts 4 * 60 / tempo seconds: 2 seconds at 120 BPM.
    const float seconds_per_bar = 240.0f / song.tempo_bpm;
    // Groove hits are timed in seconds and drum hits in ticks. At 120 BPM with 480 ticks to the
    // quarter this factor is 960.
    const double ticks_per_second =
        static_cast<double>(song.tempo_bpm) * song.ticks_per_quarter / 60.0;
    std::vector<DrumHit> part;
    for (int b = 0; b < 4; ++b) {
        arranger::GrooveRequest request;
        request.kit_pieces = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        request.tempo = song.tempo_bpm;
        request.feel = e.groove_feel;
        request.swing_amount = std::clamp(e.swing, 0.0f, 0.45f);
        request.subdivisions = e.drum_subdivision;
        // Densities 0, 1 and 2 scale the style's intensity by 0.6, 0.9 and 1.2. A style at 1.1
        // would reach 1.32 at the top step and is held at 1.25.
        request.intensity =
            std::clamp(e.drum_intensity * (0.6f + 0.3f * static_cast<float>(density)), 0.0f, 1.25f);
        request.ghost_level = 0.3f * static_cast<float>(density);
        request.section_start_accent = true;
        request.groove_type = static_cast<std::uint8_t>(e.drum_pattern % 10);
        const arranger::ChordSpan span{"bar", seconds_per_bar * static_cast<float>(b),
                                       seconds_per_bar * static_cast<float>(b + 1)};
        auto timing =
            arranger::generate_groove_timing(span, request, std::string("A"), 10, b == 0,
                                             arranger::SectionWindow{0.0f, seconds_per_bar * 4.0f});
        if (!timing)
            continue;
        for (const arranger::GrooveHit& g : timing->hits) {
            DrumHit h;
            h.tick = base::round_to_tick(static_cast<double>(g.start) * ticks_per_second);
            const base::Tick end =
                base::round_to_tick(static_cast<double>(g.end) * ticks_per_second);
            // Dropping hits at or past the song's end also keeps the upper bound of the length
            // clamp below at 1 or more.
            if (h.tick >= song.length_ticks)
                continue;
            // Taking the smaller of end and start keeps the subtraction from going below zero. A
            // hit whose start and end round to the same tick gets length 1, and a long one is cut
            // at the song's end.
            h.length =
                std::clamp<base::Tick>(end - std::min(end, h.tick), 1, song.length_ticks - h.tick);
            h.kit_piece =
                arranger::kit_piece_from_code(g.piece).value_or(arranger::KitPiece::Snare);
            h.variant = g.role;
            h.accent = g.accent != 0;
            // Strength 0.5 gives 63.5, which rounds to 64. The lower bound keeps a very soft hit
            // from ending up with velocity 0.
            h.velocity =
                static_cast<std::uint8_t>(std::clamp(std::lround(g.strength * 127.0f), 1L, 127L));
            part.push_back(h);
        }
    }
    const auto limited = arranger::enforce_drum_playability_limits(55, 70, song, song.tempo_bpm,
                                                                   part, song.tempo_bpm);
    EXPECT_TRUE(limited.has_value());
    return part;
}

// Parts of each style's groove shape straight from the groove timing, without the drum stage's
// fills and placement: all of them must be plannable and provable.
TEST(DrumLimbGrooveSweep, EveryStyleAndDensity) {
    const auto registry = arranger::builtin_style_registry();
    ASSERT_TRUE(registry.has_value());
    const auto song = sequencer::build_default_song(120.0f, {"Am7", "D7", "Fmaj7", "E7"});
    ASSERT_TRUE(song.has_value());
    std::size_t plans = 0;
    for (const arranger::BuiltinStyle kind : arranger::builtin_styles()) {
        const arranger::StyleManifest* style = arranger::find_builtin_style(**registry, kind);
        ASSERT_NE(style, nullptr);
        for (int density = 0; density <= 2; ++density) {
            SCOPED_TRACE(std::string(arranger::style_id_text(kind)) + " density " +
                         std::to_string(density));
            const std::vector<DrumHit> part = styled_drum_part(*style, *song, density);
            ASSERT_FALSE(part.empty());
            for (const bool double_kick : {false, true}) {
                arranger::DrumKitModel model = arranger::default_drum_kit_model();
                model.double_kick = double_kick;
                const auto plan =
                    arranger::plan_drum_limbs(model, *song, song->tempo_bpm, part, song->tempo_bpm);
                // A refusal is not reported here. It shows up as a shortfall in the count compared
                // after the loops.
                if (!plan)
                    continue;
                ++plans;
                const auto verified = arranger::verify_drum_limb_plan(model, *song, song->tempo_bpm,
                                                                      part, *plan, song->tempo_bpm);
                EXPECT_TRUE(verified.has_value()) << verified.error().message();
            }
            // One witness per part is enough, outside the kick loop, because the builder takes no
            // kit model.
            const auto witness = arranger::build_drum_recovery_witness(
                55, 70, *song, song->tempo_bpm, part, song->tempo_bpm);
            ASSERT_TRUE(witness.has_value()) << witness.error().message();
            const auto checked = arranger::verify_drum_recovery_witness(
                55, 70, *song, song->tempo_bpm, part, song->tempo_bpm, *witness);
            EXPECT_TRUE(checked.has_value()) << checked.error().message();
        }
    }
    // The stand-in parts are all plannable; a refusal here is a planner fault.
    EXPECT_EQ(plans, 2 * 3 * arranger::builtin_style_count);
}

} // namespace
