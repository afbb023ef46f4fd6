/*
 * Decides whether drum hits can be played together by two hands and two feet. A hit is first
 * checked and classed as required or optional; hi_hat_intervals then works out what it asks of the
 * hi-hat, and stroke_claims turns hit, limb and duty into up to three tick intervals, each
 * claiming a limb or the hi-hat's state. Two strokes fit together when no claim of one conflicts
 * with a claim of the other. Comparing claims spends from a shared WorkCounter, and running out is
 * an error rather than a verdict.
 */
#include "arranger/playability/drum_kit/constraints.hpp"

#include <algorithm>
#include <utility>

#include "arranger/playability/entry/limits.hpp"
#include "sequencer/timing/entry/bars.hpp"

namespace arranger {

namespace {

using base::Tick;

// Places for the feet. They reuse the numbers of hand places 0 and 1 without harm, because claims
// are compared by place only when they name the same limb.
constexpr std::uint8_t hi_hat_pedal = 0;
constexpr std::uint8_t kick_pedal = 1;

bool in_range(std::uint64_t v, std::uint64_t low, std::uint64_t high) {
    return v >= low && v <= high;
}

bool scalar_bounds_hold(const DrumKitModel& m) {
    return in_range(m.hand_recovery_ms, 55, 1000) && in_range(m.foot_recovery_ms, 70, 1000) &&
           in_range(m.pedal_change_ms, 1, 500) && in_range(m.hi_hat_lead_ms, 1, 500) &&
           in_range(m.hi_hat_hold_ms, 1, 1000) && in_range(m.choke_ms, 1, 1000) &&
           in_range(m.ghost_gesture_velocity, 1, 64) &&
           in_range(m.work_budget, 1, max_drum_work_budget);
}

// Entries are at most 500 ms, zero only on the diagonal, and equal in both directions: if t[0][1]
// is 80, t[1][0] must be 80 too.
bool travel_matrix_holds(const TravelMatrix& t) {
    for (std::size_t r = 0; r < kit_place_count; ++r) {
        for (std::size_t c = 0; c < kit_place_count; ++c) {
            const std::uint16_t v = t[r][c];
            if (v > 500 || (r != c && v == 0) || (r == c && v != 0) || v != t[c][r])
                return false;
        }
    }
    return true;
}

std::uint8_t piece_code(KitPiece piece) {
    return static_cast<std::uint8_t>(piece);
}

} // namespace

// Converts at the tempo ceiling, not at the tempo given to validation. A higher tempo fits more
// ticks into each millisecond, so guards sized this way are longer in ticks.
Tick KitContext::ticks(std::uint32_t ms) const {
    return base::ms_to_ticks_ceil(ms, static_cast<double>(tempo_ceiling), song.ticks_per_quarter);
}

bool LimbChoices::contains(DrumLimb limb) const {
    return std::find(begin(), end(), limb) != end();
}

// The trailing number is the count of usable limbs; with a count of 1 the second slot only repeats
// the first. Order matters, since optional strokes take the first limb that fits.
LimbChoices drum_limb_choices(KitPiece piece, bool double_kick) {
    switch (piece_code(piece)) {
    case 0:
        // The second kick foot is the one that also holds a closed hi-hat, so a Foot2 kick has to
        // leave time for a pedal change around such a hold.
        return double_kick ? LimbChoices{{DrumLimb::Foot3, DrumLimb::Foot2}, 2}
                           : LimbChoices{{DrumLimb::Foot3, DrumLimb::Foot3}, 1};
    case 1:
        return {{DrumLimb::Hand0, DrumLimb::Hand1}, 2};
    case 4:
        return {{DrumLimb::Foot2, DrumLimb::Foot2}, 1};
    default:
        // Pieces 2, 3, 5..=9 and any unknown code: the leading hand first.
        return {{DrumLimb::Hand1, DrumLimb::Hand0}, 2};
    }
}

// Feet are placed by pedal and hands by grid place: piece 7 struck by hand is at place 4, piece 9
// at place 2. Pieces 2 and 3 share place 0, so a hand needs no travel time between them.
std::uint64_t drum_stroke_place(KitPiece piece, DrumLimb limb) {
    const std::uint8_t code = piece_code(piece);
    if (!is_hand(limb))
        return code == 0 ? kick_pedal : hi_hat_pedal;
    // Grid places of pieces 1..=9; everything else strikes place 0.
    constexpr std::array<std::uint8_t, 10> places{0, 1, 0, 0, 0, 5, 6, 4, 3, 2};
    return code < places.size() ? places[code] : 0;
}

// Returns one class per event at the same index, which lets callers index the result by event
// number. The model is checked before the song and tempo, and the first failure ends the call.
std::expected<std::vector<StrokeClass>, DrumKitError>
validate_drum_kit_model(const DrumKitModel& model, const sequencer::Song& song, float tempo,
                        const std::vector<DrumHit>& events, float tempo_ceiling) {
    if (!scalar_bounds_hold(model))
        return std::unexpected(
            DrumKitError::invalid_setup("guard, travel, gesture or work bounds"));
    if (!travel_matrix_holds(model.travel_ms))
        return std::unexpected(
            DrumKitError::invalid_setup("symmetric travel matrix with zero diagonal required"));
    if (events.size() > max_drum_kit_events)
        return std::unexpected(DrumKitError::too_many_events());
    if (auto ok = sequencer::validate_song(song); !ok)
        return std::unexpected(DrumKitError::invalid_timeline(std::move(ok.error())));
    if (auto ok = check_playability_tempo_ceiling(tempo, tempo_ceiling); !ok)
        return std::unexpected(DrumKitError::invalid_timeline(std::move(ok.error())));
    auto clock = sequencer::song_clock(song);
    if (!clock)
        return std::unexpected(DrumKitError::invalid_timeline(std::move(clock.error())));

    std::vector<StrokeClass> classes;
    classes.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const DrumHit& e = events[i];
        // An overflowing end comes back empty and is refused together with ends beyond the song,
        // before it is dereferenced.
        const std::optional<Tick> end = base::checked_add(e.tick, e.length);
        if (e.velocity > 127 || (e.velocity == 0 && e.variant != stroke::choke) || e.length == 0 ||
            !end || *end > song.length_ticks)
            return std::unexpected(DrumKitError::invalid_timeline(
                fmt::format("event {} must be nonempty and in bounds; zero velocity is only "
                            "valid for a choke control",
                            i)));
        auto position = sequencer::bar_position_at_tick(*clock, e.tick);
        if (!position)
            return std::unexpected(DrumKitError::invalid_timeline(std::move(position.error())));
        // All of these must hold at once. With a threshold of 40, an unaccented ghost stroke of
        // velocity 30 away from the bar start is optional; at bar offset 0, or at velocity 41, it
        // is required and can never be dropped.
        const bool optional = e.variant != stroke::choke && position->offset_ticks != 0 &&
                              !e.accent && e.velocity <= model.ghost_gesture_velocity &&
                              (e.fill || e.variant == stroke::ghost);
        classes.push_back(optional ? StrokeClass::Optional : StrokeClass::Required);
    }
    return classes;
}

// Only pieces 2, 3 and 4 carry a hi-hat duty; others get the default one. A choke is accepted on
// pieces 5 and 6 alone, so no choke gets past the first two tests.
std::expected<HiHatDuty, DrumKitError> hi_hat_intervals(const KitContext& context,
                                                        const DrumHit& event, std::size_t index) {
    const std::uint8_t code = piece_code(event.kit_piece);
    if (event.variant == stroke::choke && code != 5 && code != 6)
        return std::unexpected(DrumKitError::unsupported_choke(index));
    if (code != 2 && code != 3 && code != 4)
        return HiHatDuty{};
    const Tick lead = context.ticks(context.model.hi_hat_lead_ms);
    const Tick hold = context.ticks(context.model.hi_hat_hold_ms);
    const std::optional<Tick> held_until = base::checked_add(event.tick, hold);
    if (!held_until)
        return std::unexpected(DrumKitError::invalid_timeline("hi-hat interval overflow"));
    HiHatDuty duty;
    // With lead 30 and hold 96 ticks, a hit at tick 1000 of length 60 gives 970..1096: the hold
    // outlasts the note. A hit at tick 10 starts its lead at 0 instead of wrapping.
    duty.lead_start = base::saturating_sub(event.tick, lead);
    duty.end = std::max(base::saturating_add(event.tick, event.length), *held_until);
    const bool undeclared = context.model.hi_hat_state_undeclared;
    // When the kit does not declare its hi-hat state, a piece 2 stroke still plays but claims
    // nothing of the hi-hat. Pieces 3 and 4 fail instead, as their duty depends on that state.
    if (code == 2) {
        if (undeclared)
            return HiHatDuty{HiHatDuty::Kind::Untracked, 0, 0, 0};
        duty.kind = HiHatDuty::Kind::Closed;
        duty.tick = event.tick;
        return duty;
    }
    if (undeclared)
        return std::unexpected(DrumKitError::hi_hat_undeclared(index));
    if (code == 3) {
        duty.kind = HiHatDuty::Kind::Open;
        return duty;
    }
    duty.kind = HiHatDuty::Kind::Pedal;
    duty.tick = event.tick;
    return duty;
}

std::expected<StrokeClaims, DrumKitError> stroke_claims(const KitContext& context,
                                                        const DrumHit& event, const HiHatDuty& duty,
                                                        DrumLimb limb) {
    // Slots start empty. Slot 0 always holds the stroke itself; the others are filled only where
    // the duty needs them.
    StrokeClaims claims{};
    StrokeClaim own;
    own.place = drum_stroke_place(event.kit_piece, limb);
    own.resource = static_cast<std::uint8_t>(limb);
    own.strike = true;
    // An ordinary stroke is a single point in time. A choke below stretches it, keeping the hand
    // busy until the note end or the choke time, whichever is later.
    own.start = event.tick;
    own.end = event.tick;
    if (event.variant == stroke::choke) {
        const std::optional<Tick> choke_end =
            base::checked_add(event.tick, context.ticks(context.model.choke_ms));
        if (!choke_end)
            return std::unexpected(DrumKitError::invalid_timeline("choke interval overflow"));
        own.end = std::max(base::saturating_add(event.tick, event.length), *choke_end);
    }
    claims[0] = own;

    // State claims use a resource of their own, with 1 for open and 0 for closed, and leave the
    // place at 0 because it is not read for them.
    auto state = [](Tick start, Tick end, std::uint8_t open) {
        return StrokeClaim{0, start, end, hi_hat_state_resource, false, open};
    };
    switch (duty.kind) {
    case HiHatDuty::Kind::Closed:
        // The pedal foot holds the hi-hat closed around the stroke.
        claims[1] = StrokeClaim{hi_hat_pedal, duty.lead_start,
                                duty.end,     static_cast<std::uint8_t>(DrumLimb::Foot2),
                                false,        0};
        // The foot is claimed from lead_start, but the closed state only from the stroke itself,
        // so an open claim may run right up to that tick.
        claims[2] = state(duty.tick, duty.end, 0);
        break;
    case HiHatDuty::Kind::Open:
        claims[1] = state(duty.lead_start, duty.end, 1);
        break;
    case HiHatDuty::Kind::Pedal:
        // The pedal must be up before it can be pressed: open until the tick, closed after it. The
        // two intervals meet without overlapping.
        claims[1] = state(duty.lead_start, duty.tick, 1);
        claims[2] = state(duty.tick, duty.end, 0);
        break;
    case HiHatDuty::Kind::None:
    case HiHatDuty::Kind::Untracked:
        break;
    }
    return claims;
}

namespace {

// Whether two claims of different strokes conflict.
bool claims_conflict(const KitContext& context, const StrokeClaim& a, const StrokeClaim& b) {
    const bool a_state = a.resource == hi_hat_state_resource;
    const bool b_state = b.resource == hi_hat_state_resource;
    if (a_state != b_state)
        return false;
    // Equal states may overlap freely. Opposite ones conflict only when the intervals truly
    // overlap, so 0..100 open and 100..200 closed are fine.
    if (a_state)
        return a.state != b.state && a.start < b.end && b.start < a.end;
    if (a.resource != b.resource)
        return false;
    const StrokeClaim& earlier = b.start < a.start ? b : a;
    const StrokeClaim& later = b.start < a.start ? a : b;
    std::uint32_t move_ms = 0;
    std::uint32_t recovery_ms = 0;
    const DrumKitModel& m = context.model;
    if (is_hand(static_cast<DrumLimb>(a.resource))) {
        // Places outside the matrix fall back to 0, which keeps the lookup in bounds.
        const std::size_t from = earlier.place < kit_place_count ? earlier.place : 0;
        const std::size_t to = later.place < kit_place_count ? later.place : 0;
        move_ms = m.travel_ms[from][to];
        recovery_ms = m.hand_recovery_ms;
    } else {
        // On one pedal, a hold may overlap another hold or a strike. Only two strikes there, or a
        // change of pedal, need time between them.
        if (earlier.place != later.place)
            move_ms = m.pedal_change_ms;
        else if (!(earlier.strike && later.strike))
            return false;
        recovery_ms = earlier.strike ? m.foot_recovery_ms : 0;
    }
    // This test comes first so that the subtraction below cannot go under zero.
    if (later.start < earlier.end)
        return true;
    // The gap after the earlier claim ends must cover the move. This decides for chokes and pedal
    // holds, which last longer than a point.
    if (later.start - earlier.end < context.ticks(move_ms))
        return true;
    // Starts must also lie recovery plus travel apart: with 55 ms recovery and 80 ms travel, two
    // hand strokes need 135 ms, or 55 ms on the same place.
    return later.start - earlier.start < context.ticks(recovery_ms + move_ms);
}

} // namespace

// Charges once per pair of filled claims, at most nine for two strokes, and stops at the first
// conflict.
std::expected<bool, DrumKitError> claims_compatible(const KitContext& context,
                                                    const StrokeClaims& a, const StrokeClaims& b,
                                                    WorkCounter& work) {
    for (const std::optional<StrokeClaim>& ca : a) {
        if (!ca)
            continue;
        for (const std::optional<StrokeClaim>& cb : b) {
            if (!cb)
                continue;
            if (!work.charge())
                return std::unexpected(DrumKitError::work_budget());
            if (claims_conflict(context, *ca, *cb))
                return false;
        }
    }
    return true;
}

// Returns true for an empty plan. Claims are rebuilt from the duty stored in each stroke, not
// derived again from the event, so that duty must already be right.
std::expected<bool, DrumKitError> compatible_with_plan(const KitContext& context,
                                                       const std::vector<DrumHit>& events,
                                                       const std::vector<PlannedStroke>& plan,
                                                       const PlannedStroke& stroke,
                                                       WorkCounter& work) {
    if (stroke.event >= events.size())
        return std::unexpected(DrumKitError::invalid_witness("event index"));
    auto mine = stroke_claims(context, events[stroke.event], stroke.hi_hat, stroke.limb);
    if (!mine)
        return std::unexpected(mine.error());
    for (const PlannedStroke& other : plan) {
        if (other.event >= events.size())
            return std::unexpected(DrumKitError::invalid_witness("event index"));
        auto theirs = stroke_claims(context, events[other.event], other.hi_hat, other.limb);
        if (!theirs)
            return std::unexpected(theirs.error());
        auto compatible = claims_compatible(context, *mine, *theirs, work);
        if (!compatible)
            return std::unexpected(compatible.error());
        if (!*compatible)
            return false;
    }
    return true;
}

} // namespace arranger
