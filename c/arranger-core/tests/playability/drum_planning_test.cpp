/*
 * Tests the planner that gives each drum hit a limb, together with the verifier that checks a
 * finished plan against the same score. Most tests build a few hits by tick, plan them under a kit
 * model and compare the strokes, the omitted events or the error text, then pass a successful plan
 * to the verifier. Required hits must all find a limb or planning fails, while ghosts may be left
 * out. Planning and verification both count their work against the budget in the model. The last
 * tests call the compatibility check directly and damage a good plan one field at a time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger/playability/drum_kit/constraints.hpp"
#include "arranger/playability/drum_kit/planning.hpp"
#include "drum_fixtures.hpp"

namespace {

using arranger::DrumHit;
using arranger::DrumKitModel;
using arranger::DrumLimb;
using arranger::DrumLimbPlan;
using arranger::KitPiece;
using drum_test::bar;
using drum_test::ceiling_ms;
using drum_test::ghost;
using drum_test::hit;
using drum_test::song_ms;

// Keeps the plan's stored stroke order, which is by tick and then event index, so comparing the
// result checks that order along with the limbs.
std::vector<DrumLimb> limbs_of(const DrumLimbPlan& plan) {
    std::vector<DrumLimb> out;
    for (const auto& s : plan.strokes)
        out.push_back(s.limb);
    return out;
}

// Folds the verifier's result into one string, so a failed comparison shows the actual reason. The
// song and tempo ceiling are the shared fixtures that the tests also plan with, and a plan has to
// be verified under the values it was made for.
std::string verify_text(const DrumKitModel& m, const std::vector<DrumHit>& events,
                        const DrumLimbPlan& plan) {
    const auto r =
        arranger::verify_drum_limb_plan(m, song_ms, song_ms.tempo_bpm, events, plan, ceiling_ms);
    return r ? std::string("ok") : r.error().message();
}

// An empty score is a success with a plan equal to a default one, not an error, and the verifier
// accepts it as full coverage of nothing.
TEST(DrumLimbPlanning, NoEvents) {
    const auto plan = arranger::plan_drum_limbs(arranger::default_drum_kit_model(), song_ms,
                                                song_ms.tempo_bpm, {}, ceiling_ms);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(*plan, DrumLimbPlan{});
    EXPECT_EQ(verify_text(arranger::default_drum_kit_model(), {}, *plan), "ok");
}

TEST(DrumLimbPlanning, DoubleKickTakesTheSecondFoot) {
    // Two required kicks 60 ms apart, listed later one first.
    const std::vector<DrumHit> events{hit({.tick = 1060, .piece = KitPiece::Kick}),
                                      hit({.tick = 1000, .piece = KitPiece::Kick})};
    DrumKitModel m = arranger::default_drum_kit_model();
    const auto single =
        arranger::plan_drum_limbs(m, song_ms, song_ms.tempo_bpm, events, ceiling_ms);
    // With one kick foot 60 ms is too short a gap for both kicks. The error names event 1, the
    // earlier kick at tick 1000, although it is listed second.
    ASSERT_FALSE(single.has_value());
    EXPECT_EQ(single.error().message(),
              "required score has no witness under the declared kit constraints (event 1)");

    m.double_kick = true;
    const auto plan = arranger::plan_drum_limbs(m, song_ms, song_ms.tempo_bpm, events, ceiling_ms);
    ASSERT_TRUE(plan.has_value());
    // Strokes come back in time order, so the first entry is the kick at tick 1000 on Foot3 and
    // the second is the kick at tick 1060 on Foot2.
    EXPECT_EQ(limbs_of(*plan), (std::vector<DrumLimb>{DrumLimb::Foot3, DrumLimb::Foot2}));
    EXPECT_EQ(plan->strokes[0].event, 1u);
    EXPECT_EQ(plan->required_count, 2u);
    EXPECT_EQ(verify_text(m, events, *plan), "ok");
}

TEST(DrumLimbPlanning, FirstChoicesInTimeOrder) {
    const std::vector<DrumHit> events{hit({.tick = 1000, .piece = KitPiece::ClosedHat}),
                                      hit({.tick = 1000, .piece = KitPiece::Snare})};
    const DrumKitModel m = arranger::default_drum_kit_model();
    const auto plan = arranger::plan_drum_limbs(m, song_ms, song_ms.tempo_bpm, events, ceiling_ms);
    ASSERT_TRUE(plan.has_value());
    // Stored by (tick, event index): the hat (event 0) with Hand1, the snare with Hand0.
    EXPECT_EQ(plan->strokes[0].event, 0u);
    // Storage order and choice order differ here. The snare comes before the hat in kit-piece
    // order and gets Hand0, yet its stroke is stored second because its event index is 1.
    EXPECT_EQ(limbs_of(*plan), (std::vector<DrumLimb>{DrumLimb::Hand1, DrumLimb::Hand0}));
    // A stroke on the hat also records the pedal state it needs. The verifier compares this duty
    // with the piece, so a plan with the right limbs but the wrong duty is still refused.
    EXPECT_EQ(plan->strokes[0].hi_hat.kind, arranger::HiHatDuty::Kind::Closed);
    EXPECT_EQ(verify_text(m, events, *plan), "ok");
}

// Strokes at one tick are taken in kit-piece order, not in the order they are listed: a snare
// with a tom gets the same hands whichever comes first, and a failure names the same stroke.
TEST(DrumLimbPlanning, SimultaneousStrokesAreTakenInKitPieceOrder) {
    const DrumKitModel m = arranger::default_drum_kit_model();
    for (const bool tom_first : {true, false}) {
        const DrumHit tom = hit({.tick = 1000, .piece = KitPiece::Tom1});
        const DrumHit snare = hit({.tick = 1000, .piece = KitPiece::Snare});
        const std::vector<DrumHit> events =
            tom_first ? std::vector<DrumHit>{tom, snare} : std::vector<DrumHit>{snare, tom};
        const auto plan =
            arranger::plan_drum_limbs(m, song_ms, song_ms.tempo_bpm, events, ceiling_ms);
        ASSERT_TRUE(plan.has_value()) << plan.error().message();
        ASSERT_EQ(plan->strokes.size(), 2u);
        for (const auto& stroke : plan->strokes) {
            // The piece is looked up through the event index, since the position of a stroke in
            // the plan changes with the listing order while the expected hand does not.
            const bool is_snare = events[stroke.event].kit_piece == KitPiece::Snare;
            EXPECT_EQ(stroke.limb, is_snare ? DrumLimb::Hand0 : DrumLimb::Hand1)
                << (tom_first ? "tom first" : "snare first");
        }
        EXPECT_EQ(verify_text(m, events, *plan), "ok");
    }
    // Three hand strokes at once have no witness; the stroke named is the snare, the first in
    // kit-piece order, wherever it is listed.
    const std::vector<KitPiece> orders[] = {{KitPiece::Tom1, KitPiece::Crash, KitPiece::Snare},
                                            {KitPiece::Snare, KitPiece::Tom1, KitPiece::Crash},
                                            {KitPiece::Crash, KitPiece::Snare, KitPiece::Tom1}};
    for (const auto& order : orders) {
        std::vector<DrumHit> events;
        std::size_t snare_index = 0;
        for (const KitPiece piece : order) {
            // The size before the push is the index the snare is about to get: 2, 0 and 1 for the
            // three orders. The expected message is built from it.
            if (piece == KitPiece::Snare)
                snare_index = events.size();
            events.push_back(hit({.tick = 1000, .piece = piece}));
        }
        EXPECT_EQ(drum_test::outcome(
                      arranger::plan_drum_limbs(m, song_ms, song_ms.tempo_bpm, events, ceiling_ms)),
                  "required score has no witness under the declared kit constraints (event " +
                      std::to_string(snare_index) + ")");
    }
}

// The strokes are 10 ms apart and two hands are free for them, so limbs are not what runs out. The
// hat would have to be open and closed at nearly the same time, and since both hits are required
// the whole plan fails.
TEST(DrumLimbPlanning, OpenAndClosedHiHatAtOnceHaveNoWitness) {
    const std::vector<DrumHit> events{hit({.tick = 1000, .piece = KitPiece::OpenHat}),
                                      hit({.tick = 1010, .piece = KitPiece::ClosedHat})};
    const auto plan = arranger::plan_drum_limbs(arranger::default_drum_kit_model(), song_ms,
                                                song_ms.tempo_bpm, events, ceiling_ms);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().kind, arranger::DrumKitError::Kind::NoWitness);
}

TEST(DrumLimbPlanning, OptionalStrokesLoudestFirst) {
    const DrumKitModel m = arranger::default_drum_kit_model();
    // Three soft snares at one tick: the loudest takes Hand0, the next Hand1, the last is out.
    // Equal velocities go by tick, then index.
    const std::vector<DrumHit> events{ghost(bar + 100, KitPiece::Snare, 30),
                                      ghost(bar + 100, KitPiece::Snare, 50),
                                      ghost(bar + 100, KitPiece::Snare, 30)};
    // Event 1 at velocity 50 is placed first and takes Hand0. Events 0 and 2 tie at 30, so the
    // lower index wins Hand1 and event 2 finds no free hand. The strokes are still stored by
    // index, which puts event 0 ahead of the louder event 1.
    const auto plan = arranger::plan_drum_limbs(m, song_ms, song_ms.tempo_bpm, events, ceiling_ms);
    ASSERT_TRUE(plan.has_value());
    ASSERT_EQ(plan->strokes.size(), 2u);
    EXPECT_EQ(plan->strokes[0].event, 0u);
    EXPECT_EQ(plan->strokes[0].limb, DrumLimb::Hand1);
    EXPECT_EQ(plan->strokes[1].event, 1u);
    EXPECT_EQ(plan->strokes[1].limb, DrumLimb::Hand0);
    EXPECT_EQ(plan->omitted, (std::vector<std::size_t>{2}));
    EXPECT_TRUE(plan->simplified);
    // Ghosts do not count as required even when they are played, so a plan with two strokes has a
    // required count of 0.
    EXPECT_EQ(plan->required_count, 0u);
    EXPECT_EQ(verify_text(m, events, *plan), "ok");
}

TEST(DrumLimbPlanning, OptionalGhostThatFitsNowhereIsOmitted) {
    const DrumKitModel m = arranger::default_drum_kit_model();
    // The snare and tom take both hands at the same tick, and 20 ms later neither hand has
    // recovered. The ghost is optional, so it goes to the omitted list and the plan succeeds as
    // simplified. A required hit in its place would make planning fail.
    const std::vector<DrumHit> events{hit({.tick = bar, .piece = KitPiece::Snare}),
                                      hit({.tick = bar, .piece = KitPiece::Tom1}),
                                      ghost(bar + 20, KitPiece::Snare, 40)};
    const auto plan = arranger::plan_drum_limbs(m, song_ms, song_ms.tempo_bpm, events, ceiling_ms);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->omitted, (std::vector<std::size_t>{2}));
    EXPECT_TRUE(plan->simplified);
    EXPECT_EQ(verify_text(m, events, *plan), "ok");
}

TEST(DrumLimbPlanning, UndeclaredHiHatAndChokes) {
    DrumKitModel m = arranger::default_drum_kit_model();
    // When the model does not declare the hi-hat state, an open hat cannot be planned. What
    // follows depends on the hit: an optional one is omitted, while a required one at the same
    // tick makes planning fail with an error that names it.
    m.hi_hat_state_undeclared = true;
    const std::vector<DrumHit> optional_open{hit({.tick = bar}),
                                             ghost(bar + 200, KitPiece::OpenHat, 40)};
    const auto plan =
        arranger::plan_drum_limbs(m, song_ms, song_ms.tempo_bpm, optional_open, ceiling_ms);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->omitted, (std::vector<std::size_t>{1}));

    const std::vector<DrumHit> required_open{hit({.tick = bar}),
                                             hit({.tick = bar + 200, .piece = KitPiece::OpenHat})};
    const auto refused =
        arranger::plan_drum_limbs(m, song_ms, song_ms.tempo_bpm, required_open, ceiling_ms);
    EXPECT_EQ(drum_test::outcome(refused),
              "event 1 needs hi-hat hardware/state not declared by this setup");

    // Chokes are checked against the piece they act on. A snare choke is refused as a gesture
    // before any question of free limbs, since it is the only event here.
    const std::vector<DrumHit> choke_on_snare{hit({.tick = bar,
                                                   .piece = KitPiece::Snare,
                                                   .velocity = 0,
                                                   .variant = arranger::stroke::choke})};
    EXPECT_EQ(drum_test::outcome(arranger::plan_drum_limbs(arranger::default_drum_kit_model(),
                                                           song_ms, song_ms.tempo_bpm,
                                                           choke_on_snare, ceiling_ms)),
              "event 0 uses an unsupported physical choke gesture");
    // A crash choke, silent as a control, is a gesture the kit supports.
    const std::vector<DrumHit> crash_choke{hit({.tick = bar, .piece = KitPiece::Crash}),
                                           hit({.tick = bar + 400,
                                                .piece = KitPiece::Crash,
                                                .velocity = 0,
                                                .variant = arranger::stroke::choke})};
    const auto choked = arranger::plan_drum_limbs(arranger::default_drum_kit_model(), song_ms,
                                                  song_ms.tempo_bpm, crash_choke, ceiling_ms);
    ASSERT_TRUE(choked.has_value()) << choked.error().message();
    // The choke has velocity 0 but still occupies a limb, so it gets a stroke of its own next to
    // the crash it stops.
    EXPECT_EQ(choked->strokes.size(), 2u);
    EXPECT_EQ(verify_text(arranger::default_drum_kit_model(), crash_choke, *choked), "ok");
}

TEST(DrumLimbPlanning, WorkBudgetOfOne) {
    DrumKitModel m = arranger::default_drum_kit_model();
    // Even a single hit costs more than one unit of work, so this budget runs out on the smallest
    // score that has anything to plan.
    m.work_budget = 1;
    const auto plan =
        arranger::plan_drum_limbs(m, song_ms, song_ms.tempo_bpm, {hit({.tick = bar})}, ceiling_ms);
    EXPECT_EQ(drum_test::outcome(plan),
              "drum search/verification exceeded its explicit work budget");
}

TEST(DrumLimbPlanning, EveryBudgetShortOfTheWorkUsedIsRefused) {
    // The budget can run out in any stage (candidates, implications, the solve, the optional
    // strokes): each must refuse rather than hand back part of a plan.
    const std::vector<DrumHit> events{
        hit({.tick = bar, .piece = KitPiece::Kick}),
        hit({.tick = bar, .piece = KitPiece::ClosedHat}),
        hit({.tick = bar + 240, .piece = KitPiece::ClosedHat}),
        hit({.tick = bar + 480, .piece = KitPiece::Snare}),
        hit({.tick = bar + 480, .piece = KitPiece::ClosedHat}),
        ghost(bar + 600, KitPiece::Snare, 30),
    };
    DrumKitModel m = arranger::default_drum_kit_model();
    const auto full = arranger::plan_drum_limbs(m, song_ms, song_ms.tempo_bpm, events, ceiling_ms);
    ASSERT_TRUE(full.has_value()) << full.error().message();
    const std::uint64_t used = full->work_used;
    // Guards the loop below: if the work were only one unit, no smaller budget would be tried and
    // the test would pass without checking a refusal.
    ASSERT_GT(used, 10u);
    // The budget is inclusive. Work equal to it is accepted, and the plan is the same as under the
    // default budget, so the limit decides whether a plan comes back but not which one.
    m.work_budget = used;
    const auto exact = arranger::plan_drum_limbs(m, song_ms, song_ms.tempo_bpm, events, ceiling_ms);
    ASSERT_TRUE(exact.has_value()) << "the work used is enough";
    EXPECT_EQ(*exact, *full);
    // Work is counted the same way on each run, so one unit short must already fail. If 50 units
    // were used, budgets 1 to 49 would be tried and each must give the same error.
    for (std::uint64_t budget = 1; budget < used; ++budget) {
        m.work_budget = budget;
        EXPECT_EQ(drum_test::outcome(
                      arranger::plan_drum_limbs(m, song_ms, song_ms.tempo_bpm, events, ceiling_ms)),
                  "drum search/verification exceeded its explicit work budget")
            << "budget " << budget;
    }
}

TEST(DrumLimbPlanning, PlanCheckRefusesStrokesThatNameNoEvent) {
    const DrumKitModel m = arranger::default_drum_kit_model();
    const arranger::KitContext context{m, song_ms, ceiling_ms};
    const std::vector<DrumHit> events{hit({.tick = 0, .piece = KitPiece::Snare}),
                                      hit({.tick = 0, .piece = KitPiece::Tom1})};
    const arranger::PlannedStroke snare{{}, 0, DrumLimb::Hand0};
    const arranger::PlannedStroke tom{{}, 1, DrumLimb::Hand1};
    const arranger::PlannedStroke tom_same_hand{{}, 1, DrumLimb::Hand0};
    // There are two events, so index 2 is the first one past the end.
    const arranger::PlannedStroke nowhere{{}, 2, DrumLimb::Hand1};
    const struct {
        const char* name;
        std::vector<arranger::PlannedStroke> plan;
        arranger::PlannedStroke stroke;
        std::string text;
    } cases[] = {
        {"other hand", {snare}, tom, "ok: true"},
        {"same hand at once", {snare}, tom_same_hand, "ok: false"},
        {"new stroke names no event", {snare}, nowhere, "invalid drum witness: event index"},
        {"planned stroke names no event",
         {nowhere, snare},
         tom,
         "invalid drum witness: event index"},
    };
    for (const auto& c : cases) {
        // Each case gets a new counter starting at zero, so work done in one case cannot use up
        // the budget of the next.
        arranger::WorkCounter work{0, m.work_budget};
        // The result has three outcomes: an error for a stroke that names no event, false for a
        // stroke that clashes with the plan, and true for one that fits. A clash is an ordinary
        // answer and not an error, so the text below keeps them apart.
        const auto fits = arranger::compatible_with_plan(context, events, c.plan, c.stroke, work);
        const std::string text =
            fits ? std::string("ok: ") + (*fits ? "true" : "false") : fits.error().message();
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST(DrumLimbPlanning, VerificationTrustsNothing) {
    const DrumKitModel m = arranger::default_drum_kit_model();
    // Events 0 and 1 are required and 30 ms apart, so they need different hands. The three ghosts
    // share a tick with velocities 40, 30 and 20; the two louder ones take the hands and event 4
    // is left out.
    const std::vector<DrumHit> events{
        hit({.tick = bar, .piece = KitPiece::Snare}),
        hit({.tick = bar + 30, .piece = KitPiece::Tom1}),
        ghost(bar + 500, KitPiece::Snare, 40),
        ghost(bar + 500, KitPiece::Snare, 30),
        ghost(bar + 500, KitPiece::Snare, 20),
    };
    const DrumLimbPlan good =
        arranger::plan_drum_limbs(m, song_ms, song_ms.tempo_bpm, events, ceiling_ms).value();
    // The cases below address strokes and omitted events by position, so they only mean what their
    // names say if the good plan has exactly this shape. The asserts stop the test otherwise.
    ASSERT_EQ(good.omitted, (std::vector<std::size_t>{4}));
    ASSERT_EQ(verify_text(m, events, good), "ok");

    const std::string conflict = "invalid drum witness: recovery, travel, or hi-hat conflict";
    const std::string duplicate = "invalid drum witness: duplicate, limb, or hi-hat duty";
    const std::string omitted = "invalid drum witness: omitted required or duplicate event";
    const std::string coverage = "invalid drum witness: score coverage";
    // Works on a copy, so each case starts from the intact plan and differs from it only by its
    // own change.
    auto broken = [&](auto change) {
        DrumLimbPlan p = good;
        change(p);
        return p;
    };
    // The message shows which rule caught the change. Clearing the omitted list leaves four
    // strokes for five events, which fails coverage. The claimed totals are compared as well: a
    // required count of 3 where two hits are required, a simplified flag that denies the omission,
    // or work above the budget fails the same way even though the strokes themselves are playable.
    const struct {
        const char* name;
        DrumLimbPlan plan;
        std::string text;
    } cases[] = {
        {"tom moved to the snare's hand",
         broken([](auto& p) { p.strokes[1].limb = p.strokes[0].limb; }), conflict},
        {"event listed twice", broken([](auto& p) { p.strokes.push_back(p.strokes[2]); }),
         duplicate},
        {"foot on a snare", broken([](auto& p) { p.strokes[0].limb = DrumLimb::Foot2; }),
         duplicate},
        {"wrong hi-hat duty",
         broken([](auto& p) { p.strokes[0].hi_hat.kind = arranger::HiHatDuty::Kind::Open; }),
         duplicate},
        {"event index past the end", broken([](auto& p) { p.strokes[0].event = 5; }),
         "invalid drum witness: event index"},
        {"required event omitted", broken([](auto& p) {
             // The event is moved from the strokes to the omitted list, so all five events stay
             // accounted for. Without the second step the plan would fail on coverage and the rule
             // against omitting a required hit would not be reached.
             p.strokes.erase(p.strokes.begin());
             p.omitted.insert(p.omitted.begin(), 0);
         }),
         omitted},
        {"omitted twice", broken([](auto& p) { p.omitted.push_back(4); }), omitted},
        {"event missing", broken([](auto& p) { p.omitted.clear(); }), coverage},
        {"wrong required count", broken([](auto& p) { p.required_count = 3; }), coverage},
        {"wrong simplified flag", broken([](auto& p) { p.simplified = false; }), coverage},
        {"work past the budget", broken([&](auto& p) { p.work_used = m.work_budget + 1; }),
         coverage},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verify_text(m, events, c.plan), c.text) << c.name;

    // The verifier counts its own work against the model's budget, so a correct plan is also
    // refused when the check cannot be completed within it.
    DrumKitModel poor = m;
    poor.work_budget = 2;
    EXPECT_EQ(verify_text(poor, events, good),
              "drum search/verification exceeded its explicit work budget");
}

} // namespace
