/*
 * Checks how playback instructions such as shots, holds, silences and attack suppression reshape
 * captured bass and drum parts, and how the outcome is stored in an accompaniment plan. The
 * fixtures build a four-bar source, and the expected origins are positions in its note lists.
 * Controls are applied first to that source directly, then through preparation against a plan, and
 * last to whole plans that are validated, compared with a song and stripped for re-planning.
 * Refusals are mostly compared by full message text, so the order in which checks run shows in the
 * results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arranger/band/rhythm_controls/controls.hpp"
#include "arranger/band/validation/plan.hpp"
#include "arranger/band/validation/rhythm_capture.hpp"
#include "arranger/generate/catalog_reachability/admission.hpp"
#include "band_fixtures.hpp"
#include "guitar_plan.hpp"
#include "two_sections.hpp"

namespace arranger {
namespace {

using sequencer::InstructionLane;
using sequencer::PlaybackInstruction;
using sequencer::PlaybackKind;

// Four beats of 960 ticks: the second bar starts at 3840 and the four-bar source ends at 15360.
constexpr base::Tick bar = 3840;

// The lane defaults to Bass, so the tests name a lane just for drum and comping instructions.
PlaybackInstruction instruction(base::Tick start, base::Tick end, PlaybackKind kind,
                                InstructionLane lane = InstructionLane::Bass) {
    return {start, end, kind, lane};
}

// The default length of 960 leaves a beat of rest after each half-bar note, so a shot can be
// placed where no captured note sounds. The chord id ties the note to the harmony whose root a
// strike looks for.
BassNote bass_note(base::Tick tick, std::uint8_t pitch, const std::string& chord,
                   BassStepKind step = BassStepKind::Root, base::Tick duration = 960) {
    BassNote n;
    n.tick = tick;
    n.duration = duration;
    n.pitch = pitch;
    n.velocity = 100;
    n.step_kind = step;
    n.chord_id = chord;
    n.section_id = "section-a";
    return n;
}

// The length of 120 is longer than the 60-tick drum shots used below, which makes the shortening
// of copied hits visible.
DrumHit drum_hit(base::Tick tick, KitPiece piece, bool fill = false) {
    DrumHit h;
    h.tick = tick;
    h.length = 120;
    h.kit_piece = piece;
    h.velocity = 100;
    h.fill = fill;
    h.section_id = "section-a";
    return h;
}

/// Four bars of Am7 D7 Fmaj7 E7: a root then a fifth per half bar in the bass, kick and
/// crash on each downbeat, a hat on the other beats.
CapturedSource source_with(std::vector<PlaybackInstruction> instructions) {
    CapturedSource source;
    source.song = testing::default_song();
    source.song.schema_version = 3;
    source.song.playback_instructions = std::move(instructions);
    static constexpr std::uint8_t roots[] = {33, 38, 41, 40};
    // Bar b, counted from zero, owns bass positions 2b and 2b + 1 and drum positions 5b to 5b + 4.
    // Later tests edit notes by these positions: bass[6], for example, is the root of the fourth
    // bar. In total there are 8 bass notes and 20 drum hits.
    for (std::size_t b = 0; b < 4; ++b) {
        const std::string chord = source.song.chords[b].id;
        source.bass.push_back(bass_note(b * bar, roots[b], chord));
        source.bass.push_back(bass_note(b * bar + 1920, roots[b] + 7, chord, BassStepKind::Fifth));
        source.drums.push_back(drum_hit(b * bar, KitPiece::Kick));
        source.drums.push_back(drum_hit(b * bar, KitPiece::Crash));
        for (base::Tick beat = 1; beat < 4; ++beat)
            source.drums.push_back(drum_hit(b * bar + beat * 960, KitPiece::ClosedHat));
    }
    return source;
}

// Leaves the hand and the drum kit unset, so controls are applied without fingering the bass or
// planning drum limbs. Tests that need those stages fill in the field on their own copy.
ControlAdmission no_admission() {
    ControlAdmission admission;
    admission.tempo_ceiling = 200.0f;
    return admission;
}

// Turns success into a fixed word, so one string comparison covers both results and an unexpected
// success shows as a mismatch instead of reading an error that is not there.
std::string outcome(const std::expected<RhythmControls, RhythmControlError>& result) {
    return result ? std::string("<ok>") : result.error().message();
}

// Hand and kit are both supplied to show that their presence alone triggers no work: fingering,
// limb plan and capture stay empty unless a bass or drum instruction exists, and a comping shot is
// neither. The origins are then the identity list, 0 to 7 for the eight bass notes.
TEST(RhythmControls, WithoutBassOrDrumInstructionsThePartsPassUnchanged) {
    ControlAdmission admission = no_admission();
    admission.hand = catalog_bass_hand_settings().electric_hand;
    admission.drum_kit = default_drum_kit_model();
    for (const auto& instructions :
         {std::vector<PlaybackInstruction>{},
          {instruction(0, bar, PlaybackKind::shot(), InstructionLane::Comping)}}) {
        const CapturedSource source = source_with(instructions);
        const auto result = apply_bass_rhythm_controls(source, admission);
        ASSERT_TRUE(result.has_value()) << outcome(result);
        EXPECT_EQ(result->bass, source.bass);
        EXPECT_EQ(result->drums, source.drums);
        EXPECT_EQ(result->bass_origins, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(result->drum_origins.size(), source.drums.size());
        EXPECT_FALSE(result->bass_fingering.has_value());
        EXPECT_FALSE(result->drum_limb_plan.has_value());
        EXPECT_FALSE(result->capture.has_value());
    }
}

// Both spellings must give the same single note: one struck hold over two bars, or a struck bar
// followed by a continuation that starts where it ends. It replaces the four captured notes of
// those bars, so 8 - 4 + 1 = 5 remain. The held note keeps origin 0, the root it was struck from,
// and lasts 2 * 3840 = 7680 ticks.
TEST(RhythmControls, HoldSustainsTheRootAcrossASeam) {
    for (const auto& instructions :
         {std::vector<PlaybackInstruction>{instruction(0, 2 * bar, PlaybackKind::hold(true))},
          {instruction(0, bar, PlaybackKind::hold(true)),
           instruction(bar, 2 * bar, PlaybackKind::hold(false))}}) {
        ControlAdmission admission = no_admission();
        admission.hand = catalog_bass_hand_settings().electric_hand;
        const auto result = apply_bass_rhythm_controls(source_with(instructions), admission);
        ASSERT_TRUE(result.has_value()) << outcome(result);
        ASSERT_EQ(result->bass.size(), 5u); // the held note and the last two bars
        const BassNote& held = result->bass[0];
        EXPECT_EQ(held.tick, 0u);
        EXPECT_EQ(held.duration, 2 * bar);
        EXPECT_EQ(held.pitch, 33);
        EXPECT_TRUE(held.accent);
        EXPECT_EQ(held.step_kind, BassStepKind::Sustain);
        EXPECT_EQ(held.articulation, BassArticulation::Sustain);
        EXPECT_EQ(result->bass_origins, (std::vector<std::uint64_t>{0, 4, 5, 6, 7}));
        EXPECT_TRUE(result->bass_fingering.has_value());
        // Captured notes 1 to 3 are gone from the result, yet they are not reported as omissions,
        // because the hold replaced them.
        EXPECT_TRUE(result->omitted_bass_origins.empty());
    }
}

TEST(RhythmControls, ShotSilenceAndSuppression) {
    // A Shot in the middle of the first bar's root: the root is cut at the Shot, which sounds
    // at most the root's length.
    auto shot = apply_bass_rhythm_controls(
        source_with({instruction(480, 1440, PlaybackKind::shot())}), no_admission());
    ASSERT_TRUE(shot.has_value()) << outcome(shot);
    ASSERT_GE(shot->bass.size(), 2u);
    // The root ran from 0 to 960; with a shot at 480 it keeps the first 480 ticks.
    EXPECT_EQ(shot->bass[0].duration, 480u);
    EXPECT_EQ(shot->bass[1].tick, 480u);
    // The instruction spans 1440 - 480 = 960 ticks, the same as the captured root, so neither
    // bound shortens the other.
    EXPECT_EQ(shot->bass[1].duration, 960u);
    EXPECT_EQ(shot->bass[1].step_kind, BassStepKind::Root);
    // The shot is traced to the very note it cuts, so one captured note can stand behind two notes
    // of the result.
    EXPECT_EQ(shot->bass_origins[1], 0u);

    // A long note over a Silence ends at its start; under SuppressAttacks it sounds on.
    CapturedSource long_note = source_with({instruction(960, 1920, PlaybackKind::silence())});
    // Stretched to 1920, the note ends exactly where the next one starts. The source stays
    // monophonic while the note now crosses the instruction at 960.
    long_note.bass[0].duration = 1920;
    auto silenced = apply_bass_rhythm_controls(long_note, no_admission());
    ASSERT_TRUE(silenced.has_value()) << outcome(silenced);
    EXPECT_EQ(silenced->bass[0].duration, 960u);
    // The span is the same and just the kind differs: a silence stops what is already sounding,
    // while suppression leaves a note that began earlier at its full 1920 ticks.
    long_note.song.playback_instructions = {
        instruction(960, 1920, PlaybackKind::suppress_attacks())};
    auto suppressed = apply_bass_rhythm_controls(long_note, no_admission());
    ASSERT_TRUE(suppressed.has_value()) << outcome(suppressed);
    EXPECT_EQ(suppressed->bass[0].duration, 1920u);
}

// A strike plays the note that stands for its chord's root: a root step over an octave step,
// then an accented attack over a plain one, then the earlier attack.
TEST(RhythmControls, AStrikePlaysTheChordsBestRootAttack) {
    const auto accented = [](BassNote n) {
        n.accent = true;
        return n;
    };
    // Both candidates get the same chord id, since a strike chooses among the attacks of the
    // harmony active at its tick.
    const std::string chord = testing::default_song().chords[0].id;
    struct Case {
        const char* name;
        BassNote first;
        BassNote second;
        std::uint8_t struck;
        std::uint64_t origin;
    };
    const Case cases[] = {
        {"root over an accented octave", accented(bass_note(0, 45, chord, BassStepKind::Octave)),
         bass_note(1920, 33, chord), 33, 1},
        {"root before an octave", bass_note(0, 33, chord),
         accented(bass_note(1920, 45, chord, BassStepKind::Octave)), 33, 0},
        {"accented over plain", bass_note(0, 33, chord), accented(bass_note(1920, 45, chord)), 45,
         1},
        {"the earlier of two plain roots", bass_note(0, 33, chord), bass_note(1920, 45, chord), 33,
         0},
    };
    for (const Case& c : cases) {
        // The shot sits on the fourth beat, where the second note has just ended at 1920 + 960 =
        // 2880. Neither candidate is sounding there, so the choice rests on the ranking and not on
        // which note is interrupted.
        CapturedSource source = source_with({instruction(2880, 3360, PlaybackKind::shot())});
        // Replacing positions 0 and 1 makes the expected origin simply the position of the winner,
        // first or second.
        source.bass[0] = c.first;
        source.bass[1] = c.second;
        const auto result = apply_bass_rhythm_controls(source, no_admission());
        ASSERT_TRUE(result.has_value()) << c.name << ": " << outcome(result);
        // The note is found by its tick, and its position then looks up the origin, because the
        // two lists of the result run in parallel.
        const auto struck = std::ranges::find(result->bass, base::Tick{2880}, &BassNote::tick);
        ASSERT_NE(struck, result->bass.end()) << c.name;
        EXPECT_EQ(struck->pitch, c.struck) << c.name;
        EXPECT_EQ(result->bass_origins[static_cast<std::size_t>(struck - result->bass.begin())],
                  c.origin)
            << c.name;
    }
}

// The second bar opens with kick and crash at 3840 and its hats come later, so the shot at 4320
// copies two hits. The instruction lasts 60 ticks, which cuts the copies from the captured 120 to
// 60, and they come out accented.
TEST(RhythmControls, DrumShotCopiesTheBarsFirstAttack) {
    const auto result = apply_bass_rhythm_controls(
        source_with(
            {instruction(bar + 480, bar + 540, PlaybackKind::shot(), InstructionLane::Drums)}),
        no_admission());
    ASSERT_TRUE(result.has_value()) << outcome(result);
    std::vector<DrumHit> at_shot;
    for (const DrumHit& h : result->drums)
        if (h.tick == bar + 480)
            at_shot.push_back(h);
    ASSERT_EQ(at_shot.size(), 2u);
    EXPECT_EQ(at_shot[0].kit_piece, KitPiece::Kick);
    EXPECT_EQ(at_shot[1].kit_piece, KitPiece::Crash);
    for (const DrumHit& h : at_shot) {
        EXPECT_TRUE(h.accent);
        EXPECT_EQ(h.length, 60u);
    }

    // Limb-admitted on the default kit, the created hits survive.
    ControlAdmission admission = no_admission();
    admission.drum_kit = default_drum_kit_model();
    const auto admitted = apply_bass_rhythm_controls(
        source_with(
            {instruction(bar + 480, bar + 540, PlaybackKind::shot(), InstructionLane::Drums)}),
        admission);
    ASSERT_TRUE(admitted.has_value()) << outcome(admitted);
    ASSERT_TRUE(admitted->drum_limb_plan.has_value());
    // A hit the limb plan does not keep must appear among the omitted origins, so kept plus
    // omitted equals the count from the run without a kit.
    EXPECT_EQ(admitted->drums.size() + admitted->omitted_drum_origins.size(), result->drums.size());
    EXPECT_EQ(std::ranges::count(admitted->drums, bar + 480, &DrumHit::tick), 2);
}

TEST(RhythmControls, Refusals) {
    // Builds the source first and edits it afterwards, so a row can spoil captured notes as well
    // as choose instructions.
    const auto with = [](std::vector<PlaybackInstruction> instructions, auto change) {
        CapturedSource source = source_with(std::move(instructions));
        change(source);
        return source;
    };
    const auto nothing = [](CapturedSource&) {};
    // Positions 2 and 3 are the notes of the second bar. Turning the root into an approach step
    // and silencing the fifth leaves that harmony with nothing a strike could use.
    const auto approach_only = [](CapturedSource& s) {
        s.bass[2].step_kind = BassStepKind::Approach;
        s.bass[3].velocity = 0;
    };
    // Leaves two kinds of hit in the second bar: kick and hats marked as fills, and a crash that
    // is no fill but a choke. The expected refusal shows that neither kind serves as the entry a
    // drum shot copies.
    const auto fills_only = [](CapturedSource& s) {
        for (DrumHit& h : s.drums)
            if (h.tick >= bar && h.tick < 2 * bar) {
                h.fill = h.kit_piece != KitPiece::Crash;
                h.variant = h.kit_piece == KitPiece::Crash ? stroke::choke : stroke::plain;
            }
    };
    // Messages name the instruction's start, so bar + 5 is reported as 3845. The disconnected row
    // misses by one tick, 11 against 10, while the row before it touches at 10 but follows a shot,
    // which cannot be continued. The overlap lies in the first bar and the shot in the third, so
    // the captured bass is judged beyond the controlled span. The invalid bass row stretches
    // position 7, which starts at 13440, to 17280, past the 15360 ticks of four bars.
    const struct {
        const char* name;
        CapturedSource source;
        std::string text;
    } cases[] = {
        {"no root attack", with({instruction(bar, bar + 10, PlaybackKind::shot())}, approach_only),
         "Bass control at tick 3840: the active harmony has no captured root/slash-bass attack"},
        {"continuation after a shot",
         with({instruction(0, 10, PlaybackKind::shot()),
               instruction(10, 20, PlaybackKind::hold(false))},
              nothing),
         "Bass control at tick 10: hold continuation has no performed preceding strike"},
        {"disconnected continuation",
         with({instruction(0, 10, PlaybackKind::hold(true)),
               instruction(11, 20, PlaybackKind::hold(false))},
              nothing),
         "Bass control at tick 11: hold continuation is disconnected from its preceding strike"},
        {"overlapping captured notes",
         with({instruction(2 * bar, 2 * bar + 10, PlaybackKind::shot())},
              [](CapturedSource& s) { s.bass[1].tick = 0; }),
         "captured ordinary bass is not monophonic"},
        {"drum hold",
         with({instruction(0, 10, PlaybackKind::hold(true), InstructionLane::Drums)}, nothing),
         "Drums control at tick 0: a drum hold needs an explicit sustained/roll articulation; it "
         "cannot invent repeated strokes"},
        {"drum shot without an entry",
         with({instruction(bar + 5, bar + 10, PlaybackKind::shot(), InstructionLane::Drums)},
              fills_only),
         "Drums control at tick 3845: the active source bar has no captured coherent drum entry"},
        {"invalid captured bass",
         with({instruction(0, 10, PlaybackKind::shot())},
              [](CapturedSource& s) { s.bass[7].duration = bar; }),
         "invalid captured bass event"},
        {"invalid captured drum",
         with({instruction(0, 10, PlaybackKind::shot())},
              [](CapturedSource& s) { s.drums[0].velocity = 0; }),
         "invalid captured drum event"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(apply_bass_rhythm_controls(c.source, no_admission())), c.text) << c.name;

    const CapturedSource source = source_with({instruction(0, 10, PlaybackKind::shot())});
    // One message covers three limits: a ceiling of 99 is too low, 320.5 is too high, and 33 ms is
    // one more than the preparation allows.
    const std::string bounds =
        "control admission needs the actual tempo ceiling and at most32ms preparation";
    ControlAdmission admission = no_admission();
    admission.tempo_ceiling = 99.0f;
    EXPECT_EQ(outcome(apply_bass_rhythm_controls(source, admission)), bounds);
    admission.tempo_ceiling = 320.5f;
    EXPECT_EQ(outcome(apply_bass_rhythm_controls(source, admission)), bounds);
    // Reset first, so the tempo ceiling is in range again and the preparation time alone causes
    // the refusal.
    admission = no_admission();
    admission.preparation_ms = 33;
    EXPECT_EQ(outcome(apply_bass_rhythm_controls(source, admission)), bounds);
    admission = no_admission();
    // A default-built hand does not pass its own validator. Taking the expected text from that
    // call shows that the error is handed on unchanged.
    admission.hand = BassHandOptions{};
    EXPECT_EQ(outcome(apply_bass_rhythm_controls(source, admission)),
              validate_hand_options(BassHandOptions{}).error().message());
    // The hand is judged before any note is fingered: a source without bass notes to finger
    // still refuses a hand that could never play.
    CapturedSource silent = source;
    silent.bass.clear();
    EXPECT_EQ(outcome(apply_bass_rhythm_controls(silent, admission)),
              validate_hand_options(BassHandOptions{}).error().message());
}

// The controlled bass is fingered on the admitted hand: a captured note the hand cannot reach
// refuses the whole control with the fingering's own error.
TEST(RhythmControls, ABassNoteTheHandCannotReachRefusesTheControls) {
    ControlAdmission admission = no_admission();
    admission.hand = catalog_bass_hand_settings().electric_hand;
    CapturedSource source = source_with({instruction(0, 10, PlaybackKind::shot())});
    // Position 6 is the root of the fourth bar, far from the shot at the start. It still causes a
    // refusal, because fingering covers the complete resulting part and not just the notes an
    // instruction created.
    source.bass[6].pitch = 100;
    EXPECT_EQ(outcome(apply_bass_rhythm_controls(source, admission)),
              "bass event 6 must be a pitched note in MIDI range 28..=55");
}

// The controlled drum part may hold max_controlled_events hits, counting the copies a shot
// adds; so may the captured source. One hit more is refused whole.
TEST(RhythmControls, EventBudgetsAtTheLimitAndOnePast) {
    const std::string refused = "rhythm control exceeds its bounded event/work admission";
    // The four-bar source has 20 drum hits; the drum shot keeps them all and adds the kick and
    // crash of its bar's first attack.
    const auto padded = [](std::vector<PlaybackInstruction> instructions, std::size_t hits) {
        CapturedSource source = source_with(std::move(instructions));
        source.drums.resize(hits, drum_hit(3 * bar + 480, KitPiece::ClosedHat));
        return source;
    };
    const PlaybackInstruction drum_shot =
        instruction(bar + 480, bar + 540, PlaybackKind::shot(), InstructionLane::Drums);
    const PlaybackInstruction bass_shot = instruction(0, 10, PlaybackKind::shot());
    // Two copies on top of the limit minus 2 reach the limit and pass; on top of the limit minus 1
    // they end one past it and are refused. The bass shot adds no drum hit, so its rows test the
    // captured count itself.
    const struct {
        const char* name;
        CapturedSource source;
        std::string text;
        std::size_t drums;
    } cases[] = {
        {"shot copies reach the limit", padded({drum_shot}, max_controlled_events - 2), "<ok>",
         max_controlled_events},
        {"shot copies one past", padded({drum_shot}, max_controlled_events - 1), refused, 0},
        {"captured drums at the limit", padded({bass_shot}, max_controlled_events), "<ok>",
         max_controlled_events},
        {"captured drums one past", padded({bass_shot}, max_controlled_events + 1), refused, 0},
    };
    for (const auto& c : cases) {
        const auto result = apply_bass_rhythm_controls(c.source, no_admission());
        EXPECT_EQ(outcome(result), c.text) << c.name;
        // A refused row has no controls to count, so its 0 is a filler that is not compared.
        if (result) {
            EXPECT_EQ(result->drums.size(), c.drums) << c.name;
        }
    }
}

// Keeps the clock and options of the small plan and replaces just the two parts. The source's song
// has to agree with that clock, or preparation refuses it.
AccompanimentPlan plan_of(const CapturedSource& source) {
    AccompanimentPlan plan = testing::small_plan();
    plan.bass = source.bass;
    plan.drums = source.drums;
    return plan;
}

TEST(RhythmControls, PreparationChecksThePlanAndCapturesTheSource) {
    const CapturedSource source = source_with({instruction(0, 2 * bar, PlaybackKind::hold(true))});
    const AccompanimentPlan plan = plan_of(source);
    const auto prepared =
        prepare_rhythm_controls(source.song, source.song.tempo_bpm, plan, no_admission());
    ASSERT_TRUE(prepared.has_value()) << outcome(prepared);
    ASSERT_TRUE(prepared->capture.has_value());
    // The capture holds the source as it was before the hold, instructions included, because the
    // later checks need both to work out the performed parts again.
    EXPECT_EQ(prepared->capture->source, source);
    EXPECT_EQ(prepared->capture->bass_origins, prepared->bass_origins);
    EXPECT_EQ(prepared->capture->schema, 1u);

    // Song and tempo argument change together, so the mismatch lies between song and plan and not
    // between the two values passed in.
    sequencer::Song slower = source.song;
    slower.tempo_bpm = 99.0f;
    EXPECT_EQ(outcome(prepare_rhythm_controls(slower, slower.tempo_bpm, plan, no_admission())),
              "source song and ordinary score clocks differ");
    // Feeds a finished plan back into preparation. Its bass has already lost the notes the hold
    // replaced, so it cannot stand in for the captured source and is refused.
    auto performed =
        apply_section_rhythm_controls(plan, source.song, source.song.tempo_bpm, no_admission());
    ASSERT_TRUE(performed.has_value()) << performed.error().message();
    EXPECT_EQ(outcome(prepare_rhythm_controls(source.song, source.song.tempo_bpm, *performed,
                                              no_admission())),
              "prepare controls from the captured ordinary source, not an already performed "
              "score");

    sequencer::Song attached = source.song;
    attached.attachment = sequencer::SongAttachment{"take", 1.5f, 2, 3};
    // The attachment must survive the capture. The inequality on the next line shows that the
    // comparison does look at attachments, without which this check would prove little.
    EXPECT_TRUE(songs_equal(capture_ordinary_source(attached, attached.tempo_bpm), attached));
    EXPECT_FALSE(songs_equal(source.song, attached));
}

// The guitar is composed by its own interpreter after the controls: a plan that already holds
// one is refused after the plan's own checks and before the clocks are compared.
TEST(RhythmControls, AGuitarPlanIsRefused) {
    const testing::GuitarFixture g = testing::single_guitar();
    const AccompanimentPlan plan = testing::plan_with(g.capture);
    // The plan has to be valid by itself, or a plan error would be reported in place of the guitar
    // refusal.
    ASSERT_EQ(testing::error_text(validate_accompaniment_plan(plan)), "<ok>");
    sequencer::Song controlled = g.song;
    controlled.schema_version = 3;
    controlled.playback_instructions = {
        instruction(0, 1920, PlaybackKind::suppress_attacks(), InstructionLane::Drums)};
    sequencer::Song slower = controlled;
    // This song brings a second fault, a tempo unlike the plan's. The guitar text is still
    // expected, which pins the order of the two checks.
    slower.tempo_bpm = 99.0f;
    AccompanimentPlan invalid = plan;
    // Schema 2 no longer agrees with the captured guitar, so the plan's own validation fails
    // before the guitar refusal is reached.
    invalid.schema_version = 2;
    const std::string guitar_text = "guitar needs its independent captured interpreter";
    struct Case {
        const char* name;
        const sequencer::Song* song;
        const AccompanimentPlan* plan;
        std::string message;
    };
    const Case cases[] = {
        {"a guitar plan", &controlled, &plan, guitar_text},
        {"before the clocks", &slower, &plan, guitar_text},
        {"after the plan's validation", &controlled, &invalid,
         "invalid generation options: captured guitar and accompaniment clocks/revisions "
         "disagree"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            outcome(prepare_rhythm_controls(*c.song, c.song->tempo_bpm, *c.plan, no_admission())),
            c.message)
            << c.name;
        // The section-level call has to stop at the same point and hand on the same message as the
        // preparation.
        const auto applied =
            apply_section_rhythm_controls(*c.plan, *c.song, c.song->tempo_bpm, no_admission());
        ASSERT_FALSE(applied.has_value()) << c.name;
        EXPECT_EQ(applied.error().message(), c.message) << c.name;
    }
}

TEST(RhythmCapture, SectionControlsMakeASchema5PlanThatReplays) {
    const CapturedSource plain = source_with({});
    const AccompanimentPlan ordinary = plan_of(plain);
    // Without instructions the plan comes back equal to the one given, with no schema change and
    // no stored controls.
    const auto unchanged =
        apply_section_rhythm_controls(ordinary, plain.song, plain.song.tempo_bpm, no_admission());
    ASSERT_TRUE(unchanged.has_value()) << unchanged.error().message();
    EXPECT_EQ(*unchanged, ordinary);

    const CapturedSource source = source_with({instruction(0, 2 * bar, PlaybackKind::hold(true))});
    const auto performed = apply_section_rhythm_controls(plan_of(source), source.song,
                                                         source.song.tempo_bpm, no_admission());
    ASSERT_TRUE(performed.has_value()) << performed.error().message();
    EXPECT_EQ(performed->schema_version, 5u);
    ASSERT_TRUE(performed->rhythm_controls.has_value());
    // The performed bass is held twice, in the plan and in its controls, and the two must agree.
    EXPECT_EQ(performed->bass, performed->rhythm_controls->bass);
    EXPECT_EQ(performed->bass.size(), 5u);
    EXPECT_TRUE(validate_accompaniment_plan(*performed).has_value());
    EXPECT_TRUE(check_captured_rhythm_matches_song(*performed->rhythm_controls, source.song,
                                                   source.song.tempo_bpm));

    // The preparation's own error passes unchanged.
    sequencer::Song faster = source.song;
    faster.tempo_bpm = 101.0f;
    const auto refused =
        apply_section_rhythm_controls(plan_of(source), faster, faster.tempo_bpm, no_admission());
    ASSERT_FALSE(refused.has_value());
    // The rhythm error keeps its own type inside the wider error, so a caller can tell it from
    // other causes without reading the text.
    EXPECT_TRUE(std::holds_alternative<RhythmControlError>(refused.error().value));
    EXPECT_EQ(refused.error().message(), "source song and ordinary score clocks differ");

    // Stripped for re-planning, the plan gets its captured parts back.
    const auto previous = revalidate_plan_sources(*performed);
    ASSERT_TRUE(previous.has_value()) << previous.error().message();
    // The five performed notes no longer contain those the hold replaced, so the original eight
    // have to come from the capture. With the controls gone the schema falls from 5 to 1.
    EXPECT_EQ(previous->bass, source.bass);
    EXPECT_FALSE(previous->rhythm_controls.has_value());
    EXPECT_EQ(previous->schema_version, 1u);
}

// A plan that holds a keyboard capture stays at the keyboard schema: the controls' stage is
// written into the capture, which the plan's checks read it from.
TEST(RhythmCapture, AKeyboardCaptureTakesTheStage) {
    const testing::Band b = testing::band();
    const AccompanimentPlan keyed = testing::keyed_plan(b);
    ASSERT_TRUE(keyed.keyboard_capture.has_value());
    // Pins the starting stage, so the move to the rhythm stage checked below is known to come from
    // the controls.
    ASSERT_EQ(keyed.keyboard_capture->saved_schema_version, section_source_schema);

    sequencer::Song controlled = b.performed.song;
    controlled.schema_version = 3;
    // One drum suppression over the first half bar is enough to make this a controlled plan.
    controlled.playback_instructions = {
        instruction(0, 1920, PlaybackKind::suppress_attacks(), InstructionLane::Drums)};
    const auto performed =
        apply_section_rhythm_controls(keyed, controlled, controlled.tempo_bpm, no_admission());
    ASSERT_TRUE(performed.has_value()) << performed.error().message();
    ASSERT_TRUE(performed->rhythm_controls.has_value());
    // Two numbers are kept apart: the plan's own version stays at the keyboard schema, while the
    // version saved in the capture moves to the rhythm stage. The effective version follows the
    // saved one, so code that read the plan's number alone would miss the stage.
    EXPECT_EQ(performed->schema_version, keyboard_capture_schema);
    EXPECT_EQ(performed->keyboard_capture->saved_schema_version, rhythm_controls_schema);
    EXPECT_EQ(effective_schema_version(*performed), rhythm_controls_schema);
    EXPECT_EQ(testing::error_text(validate_accompaniment_plan(*performed)), "<ok>");

    // Stripped for re-planning, the keys go and the plan's own schema is derived again.
    const auto stripped = revalidate_plan_sources(*performed);
    ASSERT_TRUE(stripped.has_value()) << stripped.error().message();
    EXPECT_FALSE(stripped->keyboard_capture.has_value());
    EXPECT_FALSE(stripped->rhythm_controls.has_value());
    // Without keys and controls the plan falls back to the section source stage, and its drums
    // equal those from before the suppression.
    EXPECT_EQ(stripped->schema_version, section_source_schema);
    EXPECT_EQ(stripped->drums, keyed.drums);
}

TEST(RhythmCapture, ChecksRefuseWhatNoLongerReplays) {
    const CapturedSource source = source_with({instruction(0, 2 * bar, PlaybackKind::hold(true))});
    const auto performed = apply_section_rhythm_controls(plan_of(source), source.song,
                                                         source.song.tempo_bpm, no_admission());
    ASSERT_TRUE(performed.has_value()) << performed.error().message();
    // This refers into the performed plan, so the edits below are made on copies and leave these
    // controls intact for the song comparisons near the end.
    const RhythmControls& controls = *performed->rhythm_controls;
    const auto plan_check = [](const AccompanimentPlan& plan) {
        return testing::error_text(validate_accompaniment_plan(plan));
    };

    // Any one part of the plan's clock moved away from the captured song's.
    const struct {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, which lets one table
        // hold different edits.
        void (*edit)(AccompanimentPlan&);
    } clock_edits[] = {
        {"tempo", [](AccompanimentPlan& p) { p.tempo_bpm = 101.0f; }},
        {"numerator", [](AccompanimentPlan& p) { p.numerator = 3; }},
        {"denominator", [](AccompanimentPlan& p) { p.denominator = 8; }},
        {"resolution", [](AccompanimentPlan& p) { p.ticks_per_quarter = 480; }},
        {"length", [](AccompanimentPlan& p) { p.length_ticks += bar; }},
    };
    for (const auto& c : clock_edits) {
        AccompanimentPlan retimed = *performed;
        c.edit(retimed);
        EXPECT_EQ(plan_check(retimed),
                  "invalid song model: rhythm control source: captured rhythm clock differs from "
                  "its plan")
            << c.name;
    }
    // The plan's refusal holds the controls' refusal whole, of the source kind.
    AccompanimentPlan retimed = *performed;
    retimed.tempo_bpm = 101.0f;
    const auto refused = validate_accompaniment_plan(retimed);
    ASSERT_FALSE(refused.has_value());
    // The plan error wraps a general holder, and the holder keeps the typed rhythm error. Each
    // step can yield null, so the asserts stop the test before the kind is read.
    const auto* held = refused.error().cause<base::HeldError>();
    ASSERT_NE(held, nullptr);
    ASSERT_NE(held->get<RhythmControlError>(), nullptr);
    EXPECT_TRUE(
        std::holds_alternative<RhythmControlError::Source>(held->get<RhythmControlError>()->value));
    AccompanimentPlan lengthened = *performed;
    // Position 1 is the third bar's root, the first note after the hold. One extra tick is enough
    // to refuse the plan, since its events must match the captured instructions exactly.
    lengthened.bass[1].duration += 1;
    EXPECT_EQ(plan_check(lengthened), "invalid song model: rhythm control source: performed "
                                      "rhythm events differ from captured instructions");
    AccompanimentPlan old_capture = *performed;
    // Preparation writes capture schema 1. Both the plan check and the song comparison refuse 2,
    // the plan check with its own prefix in front of the shared text.
    old_capture.rhythm_controls->capture->schema = 2;
    const std::string schema_text = "rhythm control source: unsupported rhythm playback capture "
                                    "schema";
    EXPECT_EQ(plan_check(old_capture), "invalid song model: " + schema_text);
    const auto song_check = check_captured_rhythm_matches_song(*old_capture.rhythm_controls,
                                                               source.song, source.song.tempo_bpm);
    ASSERT_FALSE(song_check.has_value());
    EXPECT_EQ(song_check.error().message(), schema_text);
    AccompanimentPlan rebound = *performed;
    // Changes the capture's copy of the origins alone. The controls still say 0 for the held note,
    // so the two lists no longer agree.
    rebound.rhythm_controls->capture->bass_origins[0] = 1;
    EXPECT_EQ(plan_check(rebound), "invalid song model: rhythm control source: captured rhythm "
                                   "control/origin binding differs");
    AccompanimentPlan schema4 = *performed;
    // A plan with controls is written at schema 5; lowering the number while the controls stay is
    // refused.
    schema4.schema_version = 4;
    EXPECT_EQ(plan_check(schema4),
              "invalid song model: unsupported accompaniment schema version 4");

    // Title and schema version are not compared; the harmony is.
    sequencer::Song renamed = source.song;
    renamed.title = "Another";
    EXPECT_TRUE(
        check_captured_rhythm_matches_song(controls, renamed, renamed.tempo_bpm).has_value());
    sequencer::Song rechorded = source.song;
    rechorded.chords[1].root = 3;
    const auto differs =
        check_captured_rhythm_matches_song(controls, rechorded, rechorded.tempo_bpm);
    ASSERT_FALSE(differs.has_value());
    EXPECT_EQ(differs.error().message(), "rhythm control source: captured rhythm "
                                         "harmony/sections/controls differ from current "
                                         "performed song");
}

TEST(RhythmCapture, StrippingRemovesGuitarAndDerivesTheSchema) {
    AccompanimentPlan plan = testing::small_plan();
    // Guitar settings sit at two levels, in the plan's options and in each section style's, and
    // stripping has to clear both.
    plan.options.guitar = GuitarOptions{};
    plan.options.guitar_locked = true;
    SectionStyle section;
    section.style_id = "pop";
    section.options = plan.options;
    plan.section_styles["section-a"] = section;
    plan.schema_version = 3;
    // An empty capture will do here, because stripping returns a plan and not a result that could
    // hold a refusal.
    plan.guitar_capture = CapturedGuitar{};
    const AccompanimentPlan stripped = strip_plan_for_replanning(plan);
    EXPECT_FALSE(stripped.guitar_capture.has_value());
    EXPECT_FALSE(stripped.options.guitar.has_value());
    EXPECT_FALSE(stripped.options.guitar_locked);
    EXPECT_FALSE(stripped.section_styles.at("section-a").options.guitar.has_value());
    EXPECT_FALSE(stripped.section_styles.at("section-a").options.guitar_locked);
    // The section style is still present but does not raise the schema. With no guitar, controls
    // or performed parts left, the version is derived as 1.
    EXPECT_EQ(stripped.schema_version, 1u);
    // Beginning an arrangement leaves this plan as it is, guitar included; taking the guitar out
    // is left to the stripping call.
    EXPECT_EQ(begin_section_arrangement(plan), plan);
    // Played through a sequence of parts, the stripped plan is a sequenced one.
    AccompanimentPlan sequenced = plan;
    // A single part covering the full length already makes the derived schema 2, so the number
    // follows from what the plan holds and not from its earlier value of 3.
    sequenced.performed_parts = {
        {"s1", "section-a", 0, plan.length_ticks, 0, plan.length_ticks, 0}};
    EXPECT_EQ(strip_plan_for_replanning(sequenced).schema_version, 2u);

    // A valid plan with a captured guitar revalidates without it.
    const testing::GuitarFixture g = testing::single_guitar();
    // Unlike plain stripping, revalidation can refuse, so it is given a plan built from a matching
    // guitar fixture.
    const auto revalidated = revalidate_plan_sources(testing::plan_with(g.capture));
    ASSERT_TRUE(revalidated.has_value()) << revalidated.error().message();
    EXPECT_FALSE(revalidated->guitar_capture.has_value());
    EXPECT_FALSE(revalidated->options.guitar.has_value());
    EXPECT_EQ(revalidated->schema_version, 1u);
}

} // namespace
} // namespace arranger
