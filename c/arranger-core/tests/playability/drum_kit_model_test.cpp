/*
 * Pins the drum kit model from its settings up to the verdict on two strokes.
 * validate_drum_kit_model checks setup, song, ceiling and events and gives one class per event.
 * hi_hat_intervals turns a stroke into a pedal duty, stroke_claims turns stroke, duty and limb
 * into claims, and claims_compatible weighs a later stroke's claims against an earlier one's while
 * charging a WorkCounter. The recovery cases run that chain in this order; the last test writes
 * its claims by hand. In song_ms a tick is a millisecond, so ticks in the cases compare directly
 * with the model's _ms fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger/playability/drum_kit/constraints.hpp"
#include "drum_fixtures.hpp"

namespace {

using arranger::DrumHit;
using arranger::DrumKitError;
using arranger::DrumKitModel;
using arranger::DrumLimb;
using arranger::HiHatDuty;
using arranger::KitContext;
using arranger::KitPiece;
using arranger::StrokeClass;
using arranger::WorkCounter;
using drum_test::bar;
using drum_test::ceiling_ms;
using drum_test::hit;
using drum_test::song_ms;

// The song's own tempo is passed as the composing tempo, so with song_ms a ceiling below 125 is
// refused. The classes of a successful validation are dropped; StrokeClasses looks at those.
std::string validation_text(const DrumKitModel& model, const std::vector<DrumHit>& events,
                            const sequencer::Song& song = song_ms, float ceiling = ceiling_ms) {
    const auto r = arranger::validate_drum_kit_model(model, song, song.tempo_bpm, events, ceiling);
    return r ? std::string("ok") : r.error().message();
}

TEST(DrumKitModel, DefaultsAndTravelMatrix) {
    const DrumKitModel m = arranger::default_drum_kit_model();
    EXPECT_EQ(m.work_budget, 4'000'000u);
    EXPECT_EQ(m.hand_recovery_ms, 55);
    EXPECT_EQ(m.foot_recovery_ms, 70);
    EXPECT_EQ(m.pedal_change_ms, 35);
    EXPECT_EQ(m.hi_hat_lead_ms, 20);
    EXPECT_EQ(m.hi_hat_hold_ms, 20);
    EXPECT_EQ(m.choke_ms, 50);
    EXPECT_EQ(m.ghost_gesture_velocity, 64);
    EXPECT_FALSE(m.double_kick);
    EXPECT_FALSE(m.hi_hat_state_undeclared);
    // Rows and columns are places on the kit and entries are milliseconds of travel between them.
    // The matrix must stay symmetric with zeros on the diagonal alone, or validation refuses the
    // default model itself.
    const arranger::TravelMatrix expected{{
        {0, 24, 12, 24, 48, 48, 48},
        {24, 0, 12, 24, 24, 48, 48},
        {12, 12, 0, 12, 36, 36, 36},
        {24, 24, 12, 0, 24, 24, 24},
        {48, 24, 36, 24, 0, 24, 48},
        {48, 48, 36, 24, 24, 0, 24},
        {48, 48, 36, 24, 48, 24, 0},
    }};
    EXPECT_EQ(m.travel_ms, expected);

    // The default model has to pass its own validation. The ceiling equals the song tempo, the
    // lowest value that is accepted, and no events means an empty list of classes rather than an
    // error.
    const auto classes =
        arranger::validate_drum_kit_model(m, song_ms, song_ms.tempo_bpm, {}, song_ms.tempo_bpm);
    ASSERT_TRUE(classes.has_value());
    EXPECT_TRUE(classes->empty());
}

TEST(DrumKitModel, SetupBounds) {
    // One text serves the guard, gesture and work limits alike, so the message does not tell which
    // field was refused; the case name has to.
    const std::string bounds = "invalid drummer setup: guard, travel, gesture or work bounds";
    const std::string matrix =
        "invalid drummer setup: symmetric travel matrix with zero diagonal required";
    // Each case starts from a fresh default model, so whatever the lambda changes is the sole
    // reason for a refusal.
    auto with = [](auto change) {
        DrumKitModel m = arranger::default_drum_kit_model();
        change(m);
        return m;
    };
    // Most cases stand in pairs on either side of a limit: hand recovery runs from 55 to 1000, so
    // 54 and 1001 fail while the ends pass. The scalar limits are checked before the matrix, which
    // is why a model with both faults reports the bounds text. In the matrix cases, 37 at [2][5]
    // no longer matches the 36 at [5][2], and the zero and 501 entries are written to both halves
    // so that symmetry holds and the value alone is refused.
    const struct {
        const char* name;
        DrumKitModel model;
        std::string text;
    } cases[] = {
        {"hand 54", with([](auto& m) { m.hand_recovery_ms = 54; }), bounds},
        {"hand 55", with([](auto& m) { m.hand_recovery_ms = 55; }), "ok"},
        {"hand 1000", with([](auto& m) { m.hand_recovery_ms = 1000; }), "ok"},
        {"hand 1001", with([](auto& m) { m.hand_recovery_ms = 1001; }), bounds},
        {"foot 69", with([](auto& m) { m.foot_recovery_ms = 69; }), bounds},
        {"foot 70", with([](auto& m) { m.foot_recovery_ms = 70; }), "ok"},
        {"foot 1000", with([](auto& m) { m.foot_recovery_ms = 1000; }), "ok"},
        {"foot 1001", with([](auto& m) { m.foot_recovery_ms = 1001; }), bounds},
        {"pedal change 500", with([](auto& m) { m.pedal_change_ms = 500; }), "ok"},
        {"pedal change 501", with([](auto& m) { m.pedal_change_ms = 501; }), bounds},
        {"pedal change 0", with([](auto& m) { m.pedal_change_ms = 0; }), bounds},
        {"lead 0", with([](auto& m) { m.hi_hat_lead_ms = 0; }), bounds},
        {"lead 500", with([](auto& m) { m.hi_hat_lead_ms = 500; }), "ok"},
        {"lead 501", with([](auto& m) { m.hi_hat_lead_ms = 501; }), bounds},
        {"hold 0", with([](auto& m) { m.hi_hat_hold_ms = 0; }), bounds},
        {"hold 1000", with([](auto& m) { m.hi_hat_hold_ms = 1000; }), "ok"},
        {"hold 1001", with([](auto& m) { m.hi_hat_hold_ms = 1001; }), bounds},
        {"choke 0", with([](auto& m) { m.choke_ms = 0; }), bounds},
        {"choke 1000", with([](auto& m) { m.choke_ms = 1000; }), "ok"},
        {"choke 1001", with([](auto& m) { m.choke_ms = 1001; }), bounds},
        {"ghost velocity 0", with([](auto& m) { m.ghost_gesture_velocity = 0; }), bounds},
        {"ghost velocity 1", with([](auto& m) { m.ghost_gesture_velocity = 1; }), "ok"},
        {"ghost velocity 64", with([](auto& m) { m.ghost_gesture_velocity = 64; }), "ok"},
        {"ghost velocity 65", with([](auto& m) { m.ghost_gesture_velocity = 65; }), bounds},
        {"work 1", with([](auto& m) { m.work_budget = 1; }), "ok"},
        {"work 0", with([](auto& m) { m.work_budget = 0; }), bounds},
        {"work 64,000,000", with([](auto& m) { m.work_budget = 64'000'000; }), "ok"},
        {"work 64,000,001", with([](auto& m) { m.work_budget = 64'000'001; }), bounds},
        {"bounds before the matrix",
         with([](auto& m) { m.work_budget = 0, m.travel_ms[0][0] = 1; }), bounds},
        {"asymmetric pair", with([](auto& m) { m.travel_ms[2][5] = 37; }), matrix},
        {"zero off the diagonal", with([](auto& m) { m.travel_ms[1][3] = m.travel_ms[3][1] = 0; }),
         matrix},
        {"one on the diagonal", with([](auto& m) { m.travel_ms[4][4] = 1; }), matrix},
        {"entry 501", with([](auto& m) { m.travel_ms[0][6] = m.travel_ms[6][0] = 501; }), matrix},
        {"entry 500", with([](auto& m) { m.travel_ms[0][6] = m.travel_ms[6][0] = 500; }), "ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validation_text(c.model, {}), c.text) << c.name;
}

TEST(DrumKitModel, TimelineChecks) {
    const DrumKitModel m = arranger::default_drum_kit_model();
    // 4096 events is the last accepted count. The hits are identical and share one tick, so this
    // also shows that validation does not refuse duplicates or strokes no drummer could play
    // together; that is left to the claims.
    const std::vector<DrumHit> at_limit(4096, hit({.tick = 100}));
    EXPECT_EQ(validation_text(m, at_limit), "ok");
    const std::vector<DrumHit> past_limit(4097, hit({.tick = 100}));
    EXPECT_EQ(validation_text(m, past_limit), "drum kit event count exceeds 4096");

    const sequencer::Song bad = playability_test::invalid_song();
    // The expected text is built from validate_song's own message, so rewording a song error does
    // not break this test, while losing the prefix does.
    EXPECT_EQ(validation_text(m, {}, bad),
              "invalid drum timeline: " + drum_test::outcome(sequencer::validate_song(bad)));
    // The ceiling of 124 is just below the 125 BPM of song_ms.
    EXPECT_EQ(validation_text(m, {}, song_ms, 124.0f),
              "invalid drum timeline: invalid generation options: playability tempo ceiling "
              "must cover the song tempo and be at most 320 BPM");

    // Event numbers count from zero: the event under test comes second, after a valid one, and is
    // therefore event 1.
    const std::string bounds = "invalid drum timeline: event 1 must be nonempty and in bounds; "
                               "zero velocity is only valid for a choke control";
    const DrumHit fine = hit({.tick = 0});
    // The song ends at tick 30720. A hit at 30710 with length 10 ends exactly there and passes,
    // while length 11 ends one tick past it. The hit at tick_max has an end that does not fit in a
    // Tick; it must give the ordinary bounds refusal instead of wrapping round to a small,
    // valid-looking end. Zero velocity passes on the choke alone.
    const struct {
        const char* name;
        DrumHit event;
        std::string text;
    } cases[] = {
        {"fine", hit({.tick = 5}), "ok"},
        {"velocity 128", hit({.tick = 5, .velocity = 128}), bounds},
        {"velocity 0", hit({.tick = 5, .velocity = 0}), bounds},
        {"velocity 0 choke",
         hit({.tick = 5,
              .piece = KitPiece::Crash,
              .velocity = 0,
              .variant = arranger::stroke::choke}),
         "ok"},
        {"length 0", hit({.tick = 5, .length = 0}), bounds},
        {"ends at the song end", hit({.tick = song_ms.length_ticks - 10, .length = 10}), "ok"},
        {"ends past the song end", hit({.tick = song_ms.length_ticks - 10, .length = 11}), bounds},
        {"overflows", hit({.tick = base::tick_max, .length = 2}), bounds},
    };
    // The valid hit in front also shows that the check goes on beyond the first event.
    for (const auto& c : cases)
        EXPECT_EQ(validation_text(m, {fine, c.event}), c.text) << c.name;
}

// The song's and the tempo ceiling's refusals stay typed inside the timeline refusal; their texts
// are pinned above.
TEST(DrumKitModel, TimelineRefusalsKeepTheLowerError) {
    const DrumKitModel m = arranger::default_drum_kit_model();
    const struct {
        const char* name;
        sequencer::Song song;
        float ceiling;
        // Tells whether the detail holds the expected error type; get returns null when it holds
        // another one. The lambdas capture nothing, so they convert to this plain function
        // pointer.
        bool (*holds)(const DrumKitError::Detail&);
    } cases[] = {
        {"invalid song", playability_test::invalid_song(), ceiling_ms,
         [](const DrumKitError::Detail& d) { return d.get<sequencer::SongError>() != nullptr; }},
        {"ceiling below the tempo", song_ms, 124.0f,
         [](const DrumKitError::Detail& d) {
             // The ceiling rule belongs to the generation options, so its refusal arrives as an
             // AccompanimentError and not as a SongError.
             return d.get<arranger::AccompanimentError>() != nullptr;
         }},
    };
    for (const auto& c : cases) {
        const auto r =
            arranger::validate_drum_kit_model(m, c.song, c.song.tempo_bpm, {}, c.ceiling);
        ASSERT_FALSE(r.has_value()) << c.name;
        // Both causes share the outer kind, so a caller that needs the cause must look into the
        // detail.
        EXPECT_EQ(r.error().kind, DrumKitError::Kind::InvalidTimeline) << c.name;
        EXPECT_TRUE(c.holds(r.error().detail)) << c.name;
    }
}

TEST(DrumKitModel, StrokeClasses) {
    DrumKitModel m = arranger::default_drum_kit_model();
    // At velocities up to 64 a fill or ghost stroke is Optional, provided it is off the downbeat
    // and has no accent. The fills at bar + 1 bracket the limit: 64 is Optional, 65 is Required.
    // The quiet hit at bar + 3 shows that softness alone is not enough, and the choke stays
    // Required although it is a fill with velocity 0.
    const std::vector<DrumHit> events{
        // A soft ornament on the first tick of a bar is required, one tick later optional.
        hit({.tick = bar, .velocity = 40, .fill = true}),
        hit({.tick = bar + 1, .velocity = 40, .fill = true}),
        hit({.tick = bar + 1, .velocity = 65, .fill = true}),
        hit({.tick = bar + 1, .velocity = 64, .fill = true}),
        drum_test::ghost(bar + 2, KitPiece::Snare, 30),
        hit({.tick = bar + 3, .velocity = 30}),                               // plain, not a fill
        hit({.tick = bar + 4, .velocity = 30, .accent = true, .fill = true}), // essential
        hit({.tick = bar + 5,
             .piece = KitPiece::Ride,
             .velocity = 0,
             .variant = arranger::stroke::choke,
             .fill = true}),
    };
    const auto classes =
        arranger::validate_drum_kit_model(m, song_ms, song_ms.tempo_bpm, events, ceiling_ms);
    ASSERT_TRUE(classes.has_value());
    using enum StrokeClass;
    // Classes come back in event order, one for each event.
    EXPECT_EQ(*classes, (std::vector<StrokeClass>{Required, Optional, Required, Optional, Optional,
                                                  Required, Required, Required}));
}

TEST(DrumKitModel, HiHatDuties) {
    DrumKitModel m = arranger::default_drum_kit_model();
    const KitContext ctx{m, song_ms, ceiling_ms};
    // The 20 ms lead would start before the song, so the duty starts at 0 instead of wrapping
    // below it.
    const auto at_zero =
        arranger::hi_hat_intervals(ctx, hit({.tick = 0, .piece = KitPiece::ClosedHat}), 0);
    ASSERT_TRUE(at_zero.has_value());
    // Fields are the kind, the start of the hold, the tick of a pedal stroke and the end of the
    // hold. The hit is 10 ticks long, so the 20 ms hold is the longer one and sets the end at 20.
    EXPECT_EQ(*at_zero, (HiHatDuty{HiHatDuty::Kind::Closed, 0, 0, 20}));
    // A long stroke holds the state until its own end.
    const auto open = arranger::hi_hat_intervals(
        ctx, hit({.tick = 1000, .piece = KitPiece::OpenHat, .length = 300}), 0);
    // The start is 1000 - 20 = 980. The stroke's end at 1300 outlasts the hold's 1020 and wins.
    // The third field stays 0 because a hand, not the pedal, makes the stroke.
    EXPECT_EQ(open.value(), (HiHatDuty{HiHatDuty::Kind::Open, 980, 0, 1300}));
    const auto pedal =
        arranger::hi_hat_intervals(ctx, hit({.tick = 1000, .piece = KitPiece::PedalHat}), 0);
    // Here the foot itself strikes, so the third field carries the stroke's tick inside the hold
    // from 980 to 1020.
    EXPECT_EQ(pedal.value(), (HiHatDuty{HiHatDuty::Kind::Pedal, 980, 1000, 1020}));
    // A snare hit asks nothing of the pedal and gets the default duty, which is a success and not
    // an error.
    EXPECT_EQ(arranger::hi_hat_intervals(ctx, hit({.tick = 1000}), 0).value(), HiHatDuty{});

    // The last argument is used to name the event in a refusal; the 7 comes back in the text.
    const auto choke_on_snare =
        arranger::hi_hat_intervals(ctx, hit({.tick = 1000, .variant = arranger::stroke::choke}), 7);
    EXPECT_EQ(drum_test::outcome(choke_on_snare),
              "event 7 uses an unsupported physical choke gesture");

    m.hi_hat_state_undeclared = true;
    // The context is built anew after the model has changed, so the cases below see the undeclared
    // hi-hat.
    const KitContext bare{m, song_ms, ceiling_ms};
    const auto closed =
        arranger::hi_hat_intervals(bare, hit({.tick = 1000, .piece = KitPiece::ClosedHat}), 0);
    ASSERT_TRUE(closed.has_value());
    // A closed hat is still playable on such a setup, but no pedal state is followed for it.
    EXPECT_EQ(closed->kind, HiHatDuty::Kind::Untracked);
    const auto claims = arranger::stroke_claims(
        bare, hit({.tick = 1000, .piece = KitPiece::ClosedHat}), *closed, DrumLimb::Hand1);
    ASSERT_TRUE(claims.has_value());
    // Without a tracked state the stroke must not occupy the pedal foot, so the claims beside the
    // hand's stay empty.
    EXPECT_FALSE((*claims)[1].has_value());
    EXPECT_FALSE((*claims)[2].has_value());
    // Open and pedal strokes depend on the state the setup leaves undeclared, so they are refused,
    // unlike the closed hat.
    for (const KitPiece piece : {KitPiece::OpenHat, KitPiece::PedalHat}) {
        const auto r = arranger::hi_hat_intervals(bare, hit({.tick = 1000, .piece = piece}), 3);
        EXPECT_EQ(drum_test::outcome(r),
                  "event 3 needs hi-hat hardware/state not declared by this setup");
    }
}

// A cymbal choke is a grab after the stroke: the hand stays on the cymbal for the declared
// choke time, or for the stroke's own length when that is longer. A plain stroke claims its
// hand for the attack alone.
TEST(DrumKitModel, ACymbalChokeHoldsItsHandForTheChokeTime) {
    const DrumKitModel m = arranger::default_drum_kit_model();
    // The ends in the table are worked out from this default; if it changes, stop here rather than
    // fail in each case.
    ASSERT_EQ(m.choke_ms, 50);
    const KitContext ctx{m, song_ms, ceiling_ms};
    struct Case {
        KitPiece piece;
        std::uint8_t variant;
        base::Tick length;
        base::Tick end;
    };
    // A choke ends at 1000 plus the longer of 50 and its length: length 10 gives 1050, length 300
    // gives 1300. The plain crash has length 300 too, yet its claim ends where it starts, at 1000.
    const Case cases[] = {
        {KitPiece::Crash, arranger::stroke::choke, 10, 1050},
        {KitPiece::Ride, arranger::stroke::choke, 10, 1050},
        {KitPiece::Crash, arranger::stroke::choke, 300, 1300},
        {KitPiece::Crash, arranger::stroke::plain, 300, 1000},
    };
    for (const Case& c : cases) {
        const DrumHit h = hit({.tick = 1000,
                               .piece = c.piece,
                               .velocity = 90,
                               .variant = c.variant,
                               .length = c.length});
        // Cymbals need no pedal, but stroke_claims takes the duty as an input, so it is worked out
        // first.
        const auto duty = arranger::hi_hat_intervals(ctx, h, 0);
        ASSERT_TRUE(duty.has_value());
        const auto claims = arranger::stroke_claims(ctx, h, *duty, DrumLimb::Hand0);
        ASSERT_TRUE(claims.has_value()) << claims.error().message();
        // The hand's claim sits in the first slot.
        ASSERT_TRUE((*claims)[0].has_value());
        EXPECT_EQ((*claims)[0]->start, 1000u);
        EXPECT_EQ((*claims)[0]->end, c.end) << int(c.variant) << " " << c.length;
        EXPECT_TRUE((*claims)[0]->strike);
    }
}

// Two strokes in time order with the limb that plays each; first must not start after second.
struct Pair {
    DrumHit first;
    DrumLimb first_limb;
    DrumHit second;
    DrumLimb second_limb;
};

// Runs both strokes through duty and claims and returns the verdict. The budget of 1000 is ample
// for one pair, so a false here means a conflict and not exhausted work.
bool compatible(const DrumKitModel& m, const Pair& p) {
    const KitContext ctx{m, song_ms, ceiling_ms};
    const auto claims_of = [&](const DrumHit& h, DrumLimb limb) {
        const HiHatDuty duty = arranger::hi_hat_intervals(ctx, h, 0).value();
        return arranger::stroke_claims(ctx, h, duty, limb).value();
    };
    WorkCounter work{0, 1000};
    // The later stroke's claims go first and the earlier stroke's second; swapping them would
    // measure the gaps backwards.
    return arranger::claims_compatible(ctx, claims_of(p.second, p.second_limb),
                                       claims_of(p.first, p.first_limb), work)
        .value();
}

TEST(DrumKitModel, RecoveryTravelAndPedalTimes) {
    DrumKitModel m = arranger::default_drum_kit_model();
    // The cases put kicks on both Foot2 and Foot3.
    m.double_kick = true;
    const auto snare = [](base::Tick t) { return hit({.tick = t, .piece = KitPiece::Snare}); };
    const auto kick = [](base::Tick t) { return hit({.tick = t, .piece = KitPiece::Kick}); };
    // Closed hat at 1000: the pedal foot holds [980, 1020).
    const DrumHit hat = hit({.tick = 1000, .piece = KitPiece::ClosedHat});
    // Foot2 works the hi-hat pedal. After a hold that ends at 1020 it needs the 35 ms pedal
    // change, so a kick fits from 1055. Before a hold that starts at 980 it needs 70 ms of
    // recovery plus 35, so the kick must come by 875. The open hat holds 980 to 1020 and the
    // closed one 990 to 1030: the spans overlap in different states and clash, whereas two closed
    // strokes may overlap. Those pairs use different hands so that hand recovery cannot decide
    // them.
    const struct {
        const char* name;
        Pair pair;
        bool compatible;
    } cases[] = {
        {"same hand 55 ms", {snare(1000), DrumLimb::Hand0, snare(1055), DrumLimb::Hand0}, true},
        {"same hand 54 ms", {snare(1000), DrumLimb::Hand0, snare(1054), DrumLimb::Hand0}, false},
        {"other hand at once", {snare(1000), DrumLimb::Hand0, snare(1000), DrumLimb::Hand1}, true},
        {"kick on Foot2 35 ms after the hold",
         {hat, DrumLimb::Hand1, kick(1055), DrumLimb::Foot2},
         true},
        {"kick on Foot2 34 ms after the hold",
         {hat, DrumLimb::Hand1, kick(1054), DrumLimb::Foot2},
         false},
        {"kick on Foot2 105 ms before the hold",
         {kick(875), DrumLimb::Foot2, hat, DrumLimb::Hand1},
         true},
        {"kick on Foot2 104 ms before the hold",
         {kick(876), DrumLimb::Foot2, hat, DrumLimb::Hand1},
         false},
        {"kick on Foot3 beside the hold",
         {hat, DrumLimb::Hand1, kick(1000), DrumLimb::Foot3},
         true},
        {"two kicks on one foot 70 ms",
         {kick(1000), DrumLimb::Foot3, kick(1070), DrumLimb::Foot3},
         true},
        {"two kicks on one foot 69 ms",
         {kick(1000), DrumLimb::Foot3, kick(1069), DrumLimb::Foot3},
         false},
        {"open over closed",
         {hit({.tick = 1000, .piece = KitPiece::OpenHat}), DrumLimb::Hand1,
          hit({.tick = 1010, .piece = KitPiece::ClosedHat}), DrumLimb::Hand0},
         false},
        {"two closed strokes share the state",
         {hat, DrumLimb::Hand1, hit({.tick = 1005, .piece = KitPiece::ClosedHat}), DrumLimb::Hand0},
         true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compatible(m, c.pair), c.compatible) << c.name;
}

TEST(DrumKitModel, TravelCountsFromTheEarlierEnd) {
    // Places 0 and 4 are 48 ms apart: the second stroke must start 48 ms after the first
    // ends and 55 + 48 ms after it starts.
    const DrumKitModel m = arranger::default_drum_kit_model();
    const KitContext ctx{m, song_ms, ceiling_ms};
    // Fills the first slot alone, with a striking claim, so the hand rule is tested without any
    // pedal claims.
    auto claims = [](base::Tick start, base::Tick end, std::uint64_t place) {
        arranger::StrokeClaims c{};
        c[0] = arranger::StrokeClaim{place, start, end, 0, true, 0};
        return c;
    };
    // Both limits must hold, so the later one decides. If the first stroke ends at 0, the limits
    // are 48 and 103, and 103 rules. If it ends at 100, they are 148 and 103, and 148 rules. Each
    // pair of cases tries the limit and one tick less.
    const struct {
        base::Tick first_end;
        base::Tick second_start;
        bool compatible;
    } cases[] = {{0, 103, true}, {0, 102, false}, {100, 148, true}, {100, 147, false}};
    for (const auto& c : cases) {
        WorkCounter work{0, 10};
        const bool ok = arranger::claims_compatible(ctx, claims(c.second_start, c.second_start, 4),
                                                    claims(0, c.first_end, 0), work)
                            .value();
        EXPECT_EQ(ok, c.compatible) << c.first_end << " " << c.second_start;
        // One pair of claims costs one unit, whether the verdict is true or false.
        EXPECT_EQ(work.used, 1u);
    }
    // Strokes 500 ms apart would be compatible, so the empty budget is what stops this call. It
    // must come back as an error, since a plain false would read as a conflict between the
    // strokes.
    WorkCounter none{0, 0};
    const auto out = arranger::claims_compatible(ctx, claims(500, 500, 4), claims(0, 0, 0), none);
    EXPECT_EQ(drum_test::outcome(out),
              "drum search/verification exceeded its explicit work budget");
}

} // namespace
