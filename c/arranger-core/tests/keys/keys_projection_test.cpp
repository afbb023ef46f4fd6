/*
 * Checks the rules a keyboard performance must keep, first by itself and then against its written
 * harmony, and after that the score that results when compings are placed on a timeline and shaped
 * by playback instructions. One small two-bar comping runs through it all: the validation tests
 * alter copies of it, and the projection tests wrap it in a capture with a lane of instructions.
 * Results are folded to "ok" or the error's text, so a case also pins down which rule answers.
 * Spans exclude their end tick, which is why many cases sit exactly on a boundary or one tick past
 * it.
 */
#include <gtest/gtest.h>

#include "arranger/keys/projection.hpp"
#include "arranger/keys/validation.hpp"
#include "sequencer/timing/entry/clock.hpp"

namespace {

using namespace arranger;
using sequencer::InstructionLane;
using sequencer::PlaybackKind;

// The hand comes before the velocity here, the reverse of KeyboardEvent's own order, because tests
// vary the hand more freely. Hand 0 is the left and 1 the right.
KeyboardEvent key(base::Tick start, base::Tick end, std::uint8_t note, std::uint8_t hand = 1,
                  std::uint8_t velocity = 80) {
    return KeyboardEvent{start, end, note, velocity, hand};
}

// One bar of C and one of N.C., as the phrasing would write them.
KeyboardComping small_comping() {
    KeyboardComping c;
    c.length = 7680;
    // The rest's label has spaces and lower case on purpose: validation accepts this spelling,
    // while "NC" without the dots is refused below.
    c.harmony = {{"C", {60, 64, 67}, 0, 3840}, {" n.c. ", {}, 3840, 7680}};
    // The grip sounds in full once, then 64 alone at 1920. That lone note, at index 3, is the one
    // later cases change, cut or drop.
    c.phrasing.events = {key(0, 1900, 60, 0), key(0, 1900, 64), key(0, 1900, 67),
                         key(1920, 3500, 64)};
    c.phrasing.pedals = {{60, 3760}};
    // This must cover the same ticks as the N.C. harmony, or the comping no longer validates.
    c.phrasing.rests = {{3840, 7680}};
    return c;
}

std::string text_of(const std::expected<void, KeysError>& r) {
    return r ? "ok" : r.error().message();
}

// Only the performance and its length are checked here, without any harmony, so notes need not
// belong to a chord.
TEST(KeysValidation, ControlsTexts) {
    const auto check = [](KeyboardPerformance p, base::Tick length = 7680) {
        return text_of(validate_keyboard_controls(p, length));
    };
    const KeyboardPerformance good = small_comping().phrasing;
    EXPECT_EQ(check(good), "ok");
    EXPECT_EQ(check(good, 0), "Invalid keyboard performance length.");
    KeyboardPerformance p = good;
    p.pedals = {{100, 100}};
    EXPECT_EQ(check(p), "Overlapping or invalid keyboard controls.");
    // The second pedal goes down at 100, before the first is released at 200.
    p.pedals = {{0, 200}, {100, 300}};
    EXPECT_EQ(check(p), "Overlapping or invalid keyboard controls.");
    // One more than 262144. These spans also overlap one another, so the expected text shows that
    // the count is checked before the overlaps.
    p.pedals.assign(262145, {0, 1});
    EXPECT_EQ(check(p), "Too many keyboard controls.");
    p = good;
    // The pedal runs one tick into the rest that starts at 3840.
    p.pedals = {{60, 3841}};
    EXPECT_EQ(check(p), "Keyboard damper crosses a hard silence.");
    p.pedals = {{60, 3840}}; // ending where the rest starts is fine
    EXPECT_EQ(check(p), "ok");

    const std::string bad_note = "Invalid, unsorted or silenced keyboard note.";
    // The keys allowed are the piano's, 21 to 108, so 20 and 109 lie just outside either end.
    const std::vector<std::vector<KeyboardEvent>> bad_events = {
        {key(0, 10, 60), key(0, 10, 60)},  // same start and note
        {key(0, 10, 60, 1, 0)},            // velocity 0
        {key(0, 10, 60, 1, 128)},          // velocity above 127
        {key(0, 10, 20)},                  // note 20
        {key(0, 10, 109)},                 // note 109
        {key(0, 10, 60, 2)},               // hand 2
        {key(10, 10, 60)},                 // empty
        {key(3800, 3900, 60)},             // into the rest
        {key(10, 20, 60), key(5, 20, 62)}, // unsorted
    };
    for (const auto& events : bad_events) {
        // The rest at 3840 matters only to the note from 3800 to 3900; the other cases break a
        // rule before it.
        p = KeyboardPerformance{events, {}, {{3840, 7680}}};
        EXPECT_EQ(check(p), bad_note) << events.size();
    }

    const std::string hand = "Repeated active key or unplayable hand span.";
    p = KeyboardPerformance{
        {key(0, 100, 60), key(0, 100, 62), key(0, 100, 64), key(0, 100, 65), key(0, 100, 67)},
        {},
        {}};
    EXPECT_EQ(check(p), "ok"); // five keys in one hand
    // From 60 to 69 is only 9 semitones, so it is the number of keys and not the span that is
    // refused.
    p.events.push_back(key(0, 100, 69));
    EXPECT_EQ(check(p), hand); // a sixth
    // The notes start apart but sound together from 50 to 100; the span is measured over what is
    // held, not over common starts.
    p = KeyboardPerformance{{key(0, 100, 60), key(50, 100, 73)}, {}, {}};
    EXPECT_EQ(check(p), hand); // 13 semitones in one hand
    p = KeyboardPerformance{{key(0, 100, 48, 0), key(50, 100, 73)}, {}, {}};
    EXPECT_EQ(check(p), "ok"); // the other hand may be far away
    // The hands differ, yet key 60 is still down until 100: a key is taken for both hands at once.
    p = KeyboardPerformance{{key(0, 100, 60), key(50, 100, 60, 0)}, {}, {}};
    EXPECT_EQ(check(p), hand); // a sounding key struck again
    // A note ending at 50 frees its key for one starting at 50.
    p = KeyboardPerformance{{key(0, 50, 60), key(50, 100, 60)}, {}, {}};
    EXPECT_EQ(check(p), "ok"); // released first
    p = KeyboardPerformance{{key(7000, 7680, 60)}, {}, {}};
    EXPECT_EQ(check(p), "ok"); // held to the very end of the part
    p = KeyboardPerformance{{key(7000, 7681, 60)}, {}, {}};
    EXPECT_EQ(check(p), bad_note); // one tick past it
}

TEST(KeysValidation, CompingTexts) {
    EXPECT_EQ(text_of(validate_keyboard_comping(small_comping())), "ok");
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing and work only on
        // the comping passed in.
        void (*change)(KeyboardComping&);
        std::string expected;
    } cases[] = {
        {"resolution", [](KeyboardComping& c) { c.ticks_per_quarter = 23; },
         "Invalid keyboard source length or resolution."},
        {"meter", [](KeyboardComping& c) { c.denominator = 3; },
         sequencer::validate_time_signature(4, 3).error().message()},
        {"reversed span", [](KeyboardComping& c) { c.harmony[0].end = 0; },
         "Invalid keyboard chord interval."},
        {"long label", [](KeyboardComping& c) { c.harmony[1].label.assign(257, ' '); },
         "Invalid keyboard chord interval."},
        {"rest label", [](KeyboardComping& c) { c.harmony[1].label = "NC"; },
         "Keyboard rest does not match written harmony."},
        {"rest span", [](KeyboardComping& c) { c.phrasing.rests[0].end = 7000; },
         "Keyboard rest does not match written harmony."},
        {"grip",
         [](KeyboardComping& c) {
             // C major needs 64; 63 makes the grip C minor under a label that still says C.
             c.harmony[0].notes = {60, 63, 67};
         },
         "Keyboard fingering does not fit its harmony."},
        {"note outside the grip", [](KeyboardComping& c) { c.phrasing.events[3].note = 65; },
         "Keyboard note outside its written grip."},
        {"silent chord",
         [](KeyboardComping& c) {
             // The C chord keeps its grip over 0 to 3840, but no event is left to sound it.
             c.phrasing.events.clear();
             c.phrasing.pedals.clear();
         },
         "A keyboard chord has no sounding notes."},
        {"unbound rest", [](KeyboardComping& c) { c.harmony.pop_back(); },
         "Unbound keyboard note or rest."},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one change from hiding the next.
        KeyboardComping comping = small_comping();
        c.change(comping);
        EXPECT_EQ(text_of(validate_keyboard_comping(comping)), c.expected) << c.name;
    }
}

// The segment places source ticks 0 to 7680 at the same output ticks and finds its comping by the
// key "src". A length above 7680 leaves empty score after it, where tests place a second segment
// or move the first.
KeyboardCapture capture_of(std::vector<sequencer::PlaybackInstruction> lane,
                           base::Tick length = 7680) {
    return KeyboardCapture{{SourceSegment{"a", "src", 0, 7680, 0, 7680, 0}},
                           std::move(lane),
                           {{"src", small_comping()}},
                           length,
                           960,
                           1};
}

std::string projected_text(const KeyboardCapture& capture) {
    const auto r = project_keyboard_part(capture);
    return r ? "ok" : r.error().message();
}

TEST(KeysProjection, InstructionsShapeTheScore) {
    const auto shot = project_keyboard_part(
        capture_of({{1000, 3000, PlaybackKind::shot(), InstructionLane::Comping}}));
    ASSERT_TRUE(shot) << shot.error().message();
    // Events from 0 are cut at the shot; the one at 1920 falls inside it and is dropped.
    std::vector<KeyboardEvent> expected = {key(0, 1000, 60, 0),        key(0, 1000, 64),
                                           key(0, 1000, 67),           key(1000, 1240, 60, 0, 87),
                                           key(1000, 1240, 64, 1, 87), key(1000, 1240, 67, 1, 99)};
    // The shot lasts 240 ticks, not the 2000 of its instruction, and its top note is struck
    // harder, 99 against 87.
    EXPECT_EQ(shot->events, expected);

    // A Hold strikes until its end, or the first comping rest after it.
    const auto hold = project_keyboard_part(
        capture_of({{2000, 3840, PlaybackKind::hold(true), InstructionLane::Comping},
                    {3840, 5000, PlaybackKind::hold(false), InstructionLane::Comping}}));
    ASSERT_TRUE(hold) << hold.error().message();
    // The continuation touches the hold at 3840 and would carry it to 5000, but the N.C. rest
    // begins there, so the strike ends at 3840.
    EXPECT_EQ(hold->events.back(), key(2000, 3840, 67, 1, 99));

    // SuppressAttacks drops what starts inside it but cuts nothing; a Silence cuts what sounds
    // into it and becomes a rest, merged with the touching one.
    const auto quiet = project_keyboard_part(
        capture_of({{1000, 1100, PlaybackKind::suppress_attacks(), InstructionLane::Comping},
                    {3400, 3840, PlaybackKind::silence(), InstructionLane::Comping}}));
    ASSERT_TRUE(quiet) << quiet.error().message();
    // The silence from 3400 to 3840 touches the rest from 3840 to 7680, and the two become one
    // span.
    EXPECT_EQ(quiet->rests, (std::vector<KeyboardTickSpan>{{3400, 7680}}));
    ASSERT_EQ(quiet->events.size(), 4u);
    EXPECT_EQ(quiet->events[0], key(0, 1900, 60, 0));
    // This note was written to end at 3500 and is cut where the silence begins.
    EXPECT_EQ(quiet->events[3], key(1920, 3400, 64));
    const auto dropped = project_keyboard_part(
        capture_of({{1900, 2000, PlaybackKind::suppress_attacks(), InstructionLane::Comping}}));
    ASSERT_TRUE(dropped);
    // The note at 1920 starts inside 1900 to 2000 and goes; the three from 0 end at 1900 and stay.
    EXPECT_EQ(dropped->events.size(), 3u);
}

TEST(KeysProjection, AStrikeTakesItsPlaceInTimeAmongTheLaterNotes) {
    // A shot over 1000..1100 strikes the C grip there; the phrasing note at 1920 comes after
    // it in the score although the strike is added last.
    const auto shot = project_keyboard_part(
        capture_of({{1000, 1100, PlaybackKind::shot(), InstructionLane::Comping}}));
    ASSERT_TRUE(shot) << shot.error().message();
    const std::vector<KeyboardEvent> expected = {
        key(0, 1000, 60, 0),        key(0, 1000, 64),           key(0, 1000, 67),
        key(1000, 1100, 60, 0, 87), key(1000, 1100, 64, 1, 87), key(1000, 1100, 67, 1, 99),
        key(1920, 3500, 64)};
    EXPECT_EQ(shot->events, expected);
    // The pedal, written as 60 to 3760, is lifted at the strike and does not come back for the
    // note at 1920.
    EXPECT_EQ(shot->pedals, (std::vector<KeyboardTickSpan>{{60, 1000}}));
}

// A strike where no comping is placed has no grip to play: it sounds nothing, and the comping
// placed later keeps its own notes.
TEST(KeysProjection, AStrikeOutsideEveryPlacedChordIsSilent) {
    KeyboardCapture late =
        capture_of({{1000, 1100, PlaybackKind::shot(), InstructionLane::Comping}}, 15360);
    // The comping now fills only the second half of the score, so the shot at 1000 falls before
    // any chord.
    late.segments = {SourceSegment{"a", "src", 0, 7680, 7680, 15360, 0}};
    const auto r = project_keyboard_part(late);
    ASSERT_TRUE(r) << r.error().message();
    // Every source tick moves by 7680: 1900 becomes 9580, 1920 becomes 9600 and 3500 becomes
    // 11180.
    const std::vector<KeyboardEvent> expected = {key(7680, 9580, 60, 0), key(7680, 9580, 64),
                                                 key(7680, 9580, 67), key(9600, 11180, 64)};
    EXPECT_EQ(r->events, expected);
}

TEST(KeysProjection, Refusals) {
    const std::string needs = "A keyboard hold continuation needs its preceding chord.";
    // The continuation touches the shot at 1200, but a shot is not a hold and cannot be prolonged.
    EXPECT_EQ(projected_text(
                  capture_of({{1000, 1200, PlaybackKind::shot(), InstructionLane::Comping},
                              {1200, 1400, PlaybackKind::hold(false), InstructionLane::Comping}})),
              needs);
    // Here a hold does come first, but it ends at 1100 and the gap up to 1200 breaks the chain.
    EXPECT_EQ(projected_text(
                  capture_of({{1000, 1100, PlaybackKind::hold(true), InstructionLane::Comping},
                              {1200, 1400, PlaybackKind::hold(false), InstructionLane::Comping}})),
              needs);

    KeyboardCapture twice = capture_of({}, 15360);
    twice.segments.push_back(SourceSegment{"b", "src", 0, 7680, 7679, 15359, 0});
    EXPECT_EQ(projected_text(twice), "Keyboard placement outside its score.");
    twice.segments.back().output_start = 7680; // ends exactly at the score's end
    EXPECT_EQ(projected_text(twice), "ok");
    KeyboardCapture resolution = capture_of({});
    // The placement itself is unchanged; a resolution other than 960 is refused with the same
    // text.
    resolution.ticks_per_quarter = 480;
    EXPECT_EQ(projected_text(resolution), "Keyboard placement outside its score.");

    // A segment whose key has no comping adds nothing.
    KeyboardCapture missing = capture_of({}, 15360);
    missing.segments.push_back(SourceSegment{"b", "other", 0, 7680, 7680, 15360, 0});
    const auto r = project_keyboard_part(missing);
    ASSERT_TRUE(r);
    // Only the four notes of the first placement remain; the unknown key leaves its two bars empty
    // instead of failing the projection.
    EXPECT_EQ(r->events.size(), 4u);
}

} // namespace
