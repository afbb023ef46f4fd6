/*
 * Decides whether two hands and two feet can play a drum part with a minimum rest per limb, and
 * names the limb for each hit. Building and verifying both start from the same preparation, which
 * validates the input, sorts the hits and converts the rests to ticks. The builder assigns limbs
 * greedily in time order, while the verifier replays a given assignment and measures the gaps
 * itself. Witness entries follow the caller's event order, not the sorted one.
 */
#include "arranger/playability/drum_recovery/witness.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>

#include "arranger/playability/entry/limits.hpp"
#include "playability/entry/recovery_ticks.hpp"

namespace arranger {

namespace {

using base::Tick;

// The texts of this check travel as invalid options, the way every section-arrangement
// failure does.
std::unexpected<AccompanimentError> recovery_error(std::string text) {
    return std::unexpected(AccompanimentError::invalid_options(std::move(text)));
}

} // namespace

std::expected<RecoveryTiming, AccompanimentError>
prepare_drum_recovery(std::uint16_t hand_minimum_ms, std::uint16_t foot_minimum_ms,
                      const sequencer::Song& song, float tempo, const std::vector<DrumHit>& events,
                      float tempo_ceiling) {
    // The song is validated first because its length and ticks per quarter feed the checks and
    // conversions below.
    if (auto ok = sequencer::validate_song(song); !ok)
        return std::unexpected(AccompanimentError::from_song_error(std::move(ok.error())));
    if (auto ok = check_playability_tempo_ceiling(tempo, tempo_ceiling); !ok)
        return std::unexpected(ok.error());
    if (hand_minimum_ms < 1 || hand_minimum_ms > 1000 || foot_minimum_ms < 1 ||
        foot_minimum_ms > 1000 || events.size() > max_drum_recovery_events)
        return recovery_error("invalid bounded drum recovery input");
    for (const DrumHit& e : events) {
        // An end beyond the range of Tick comes back empty and is refused like one past the song's
        // end. A hit may end exactly at length_ticks.
        const std::optional<Tick> end = base::checked_add(e.tick, e.length);
        if (e.length == 0 || e.tick >= song.length_ticks || !end || *end > song.length_ticks)
            return recovery_error("drum recovery event is outside the actual clock");
    }
    RecoveryTiming timing;
    // Events are not moved; the order holds their indices. Equal ticks are settled by kit piece
    // and then by index, so the same input gives the same assignment.
    timing.order.resize(events.size());
    std::iota(timing.order.begin(), timing.order.end(), std::size_t{0});
    std::stable_sort(timing.order.begin(), timing.order.end(), [&](std::size_t a, std::size_t b) {
        if (events[a].tick != events[b].tick)
            return events[a].tick < events[b].tick;
        if (events[a].kit_piece != events[b].kit_piece)
            return events[a].kit_piece < events[b].kit_piece;
        return a < b;
    });
    // Rests are measured at the ceiling, where a millisecond spans the most ticks, so they also
    // hold at slower tempos. For 10 ms at 130 BPM and 480 ticks per quarter, 10.4 rounds up to 11.
    timing.hand_ticks = recovery_ticks(hand_minimum_ms, tempo_ceiling, song.ticks_per_quarter);
    timing.foot_ticks = recovery_ticks(foot_minimum_ms, tempo_ceiling, song.ticks_per_quarter);
    return timing;
}

std::expected<DrumRecoveryWitness, AccompanimentError>
build_drum_recovery_witness(std::uint16_t hand_minimum_ms, std::uint16_t foot_minimum_ms,
                            const sequencer::Song& song, float tempo,
                            const std::vector<DrumHit>& events, float tempo_ceiling) {
    auto timing =
        prepare_drum_recovery(hand_minimum_ms, foot_minimum_ms, song, tempo, events, tempo_ceiling);
    if (!timing)
        return std::unexpected(timing.error());
    // Per family, when each of its two limbs is free again.
    std::array<Tick, 2> hands_free{0, 0};
    std::array<Tick, 2> feet_free{0, 0};
    // Hand0 is just a filler: the order visits each index once, so every entry is overwritten.
    DrumRecoveryWitness witness(events.size(), DrumLimb::Hand0);
    for (const std::size_t i : timing->order) {
        const Tick t = events[i].tick;
        const bool foot = is_foot_piece(events[i].kit_piece);
        std::array<Tick, 2>& free = foot ? feet_free : hands_free;
        // With a rest of 100 ticks, hand hits at 0, 50 and 100 use slots 0, 1 and 0 again. Another
        // at 120 fails, since the slots are busy until 200 and 150.
        if (free[0] > t && free[1] > t)
            return recovery_error(
                fmt::format("drum recovery needs more than two {} at tick {} (event {})",
                            foot ? "feet" : "hands", t, i));
        // Either free limb would do: both would be busy until the same tick, and later events
        // start no earlier. Preferring slot 0 keeps the result repeatable.
        const std::size_t slot = free[0] <= t ? 0 : 1;
        const std::optional<Tick> next =
            base::checked_add(t, foot ? timing->foot_ticks : timing->hand_ticks);
        if (!next)
            return recovery_error("drum recovery clock overflow");
        free[slot] = *next;
        witness[i] = foot ? (slot == 0 ? DrumLimb::Foot2 : DrumLimb::Foot3)
                          : (slot == 0 ? DrumLimb::Hand0 : DrumLimb::Hand1);
    }
    return witness;
}

std::expected<void, AccompanimentError>
verify_drum_recovery_witness(std::uint16_t hand_minimum_ms, std::uint16_t foot_minimum_ms,
                             const sequencer::Song& song, float tempo,
                             const std::vector<DrumHit>& events, float tempo_ceiling,
                             const DrumRecoveryWitness& witness) {
    auto timing =
        prepare_drum_recovery(hand_minimum_ms, foot_minimum_ms, song, tempo, events, tempo_ceiling);
    if (!timing)
        return std::unexpected(timing.error());
    // Must precede the loop, which indexes the witness by event.
    if (witness.size() != events.size())
        return recovery_error("drum recovery witness coverage differs");
    // The last attack per limb, empty until its first hit, so an opening hit has no gap to
    // satisfy.
    std::array<std::optional<Tick>, 4> last{};
    for (const std::size_t i : timing->order) {
        const Tick t = events[i].tick;
        const DrumLimb limb = witness[i];
        const auto slot = static_cast<std::size_t>(limb);
        const bool foot_event = is_foot_piece(events[i].kit_piece);
        // The range test comes first, so an out-of-range limb value never reaches the array. The
        // second half is true when a hand plays a foot piece or a foot plays a hand piece.
        if (slot >= last.size() || is_hand(limb) == foot_event)
            return recovery_error("drum recovery witness uses the wrong limb family");
        if (last[slot]) {
            const Tick minimum = foot_event ? timing->foot_ticks : timing->hand_ticks;
            // Time order keeps t at or after the last attack. Two hits on one tick leave a gap of
            // 0, which fails because the minimum is at least one tick.
            if (base::saturating_sub(t, *last[slot]) < minimum)
                return recovery_error("drum recovery witness violates the declared minimum");
        }
        last[slot] = t;
    }
    return {};
}

} // namespace arranger
