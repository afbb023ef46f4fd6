/*
 * Rewrites bass and drum parts so that a player can physically perform them, and reports what was
 * changed. Both entry points validate their settings, the song and the tempo ceiling, then turn
 * recovery times into ticks at that ceiling. Notes claim time in priority order, and one that
 * falls too close to an earlier claim is dropped. Bass notes are then folded by octaves to limit
 * leaps and shortened to avoid overlap, while drum hits are shared between two limbs per family.
 * The caller's part is replaced only after validation has passed.
 */
#include "arranger/playability/entry/limits.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>

#include "base/ticks.hpp"
#include "playability/entry/recovery_ticks.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

namespace {

using base::Tick;

// These 28 pitches contain every pitch class at least twice, which gives octave folding a choice.
// The range text in the bass error repeats both numbers.
constexpr int lowest_bass_midi = 28;
constexpr int highest_bass_midi = 55;

/// Whether the set holds a tick less than `recovery` ticks away from `tick`.
bool conflicts(const std::set<Tick>& ticks, Tick tick, Tick recovery) {
    // A gap of exactly the recovery is allowed, hence the minus one. With a recovery of 100, a
    // note at 480 conflicts with ticks 381 to 579, but not with 380 or 580. Recovery is at least
    // 1, so this cannot go below zero.
    const Tick reach = recovery - 1;
    const auto it = ticks.lower_bound(base::saturating_sub(tick, reach));
    return it != ticks.end() && *it <= base::saturating_add(tick, reach);
}

/// The pitch of the written class within `max_leap` of `from`, nearest to the written pitch
/// (the lower on a tie). Some octave of every class lies within 12 semitones of any pitch in
/// the two-octave bass range, so the search cannot come back empty for valid input.
std::optional<std::uint8_t> fold_leap(int written, int from, int max_leap) {
    std::optional<int> best;
    for (int j = lowest_bass_midi; j <= highest_bass_midi; ++j) {
        // For written 52, from 30 and a leap of 12, the candidates are 28 and 40, and 40 wins as
        // the nearer to 52.
        if (j % 12 != written % 12 || std::abs(j - from) > max_leap)
            continue;
        if (!best || std::abs(j - written) < std::abs(*best - written))
            best = j;
    }
    if (!best)
        return std::nullopt;
    return static_cast<std::uint8_t>(*best);
}

std::expected<void, AccompanimentError> check_song(const sequencer::Song& song) {
    if (auto ok = sequencer::validate_song(song); !ok) {
        return std::unexpected(AccompanimentError::from_song_error(std::move(ok.error())));
    }
    return {};
}

} // namespace

std::expected<void, AccompanimentError> check_playability_tempo_ceiling(float tempo,
                                                                        float tempo_ceiling) {
    // The finite test is needed for NaN, which would pass both comparisons after it.
    if (!std::isfinite(tempo_ceiling) || tempo_ceiling > sequencer::max_tempo_bpm ||
        tempo_ceiling < tempo) {
        return std::unexpected(AccompanimentError::invalid_options(
            "playability tempo ceiling must cover the song tempo and be at most 320 BPM"));
    }
    return {};
}

std::expected<BassLimitReport, AccompanimentError>
enforce_bass_playability_limits(std::uint16_t recovery_ms, std::uint8_t max_leap,
                                const sequencer::Song& song, float tempo,
                                std::vector<BassNote>& part, float tempo_ceiling) {
    // A leap limit below 12 could leave some pitch class without a reachable octave, so the
    // folding below depends on this lower bound.
    if (recovery_ms < 1 || recovery_ms > 1000 || max_leap < 12 || max_leap > 24) {
        return std::unexpected(AccompanimentError::invalid_options(
            "bass recovery must be 1..=1000 ms and maximum leap 12..=24 semitones"));
    }
    if (auto ok = check_song(song); !ok)
        return std::unexpected(std::move(ok.error()));
    if (auto ok = check_playability_tempo_ceiling(tempo, tempo_ceiling); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    for (const BassNote& note : part) {
        if (note.pitch && (*note.pitch < lowest_bass_midi || *note.pitch > highest_bass_midi)) {
            return std::unexpected(AccompanimentError::invalid_options(
                "bass playability requires pitched notes in MIDI range 28..=55"));
        }
    }

    const Tick recovery = recovery_ticks(recovery_ms, tempo_ceiling, song.ticks_per_quarter);
    // Work on a copy, because a later step can still return an error and the caller's part must
    // then be unchanged.
    std::vector<BassNote> notes = part;
    BassLimitReport report;

    // Accented notes claim their time first; the rest keep their tick order.
    stable_sort_events(notes, [](const BassNote& a, const BassNote& b) {
        if (a.accent != b.accent)
            return a.accent;
        return a.tick < b.tick;
    });
    std::set<Tick> kept_ticks;
    std::vector<BassNote> kept;
    kept.reserve(notes.size());
    for (BassNote& note : notes) {
        // Claims are not made in time order, so neighbours on both sides count. With a recovery of
        // 100, plain notes at 0 and 150 and an accent at 50, the accent claims first, 0 is dropped
        // and 150 stays.
        if (conflicts(kept_ticks, note.tick, recovery)) {
            ++report.dropped_notes;
            continue;
        }
        kept_ticks.insert(note.tick);
        kept.push_back(std::move(note));
    }
    // The passes below compare neighbours in time, so the accent-first order has to be undone.
    stable_sort_events(kept, [](const BassNote& a, const BassNote& b) { return a.tick < b.tick; });

    std::optional<int> previous_pitch;
    for (BassNote& note : kept) {
        // Unpitched notes are left alone and do not reset the pitch that the next leap is measured
        // from.
        if (!note.pitch)
            continue;
        const int written = *note.pitch;
        if (previous_pitch && std::abs(written - *previous_pitch) > max_leap) {
            const auto folded = fold_leap(written, *previous_pitch, max_leap);
            if (!folded) {
                return std::unexpected(AccompanimentError::invalid_options("input is validated"));
            }
            note.pitch = *folded;
            ++report.repitched_notes;
        }
        // Store the pitch after folding: the next leap starts from what is really played, not from
        // what was written.
        previous_pitch = int{*note.pitch};
    }

    // A note may ring until the next attack at most: one at tick 0 lasting 300 is cut to 200 if
    // the next starts at 200. The last note keeps its length, and writing i + 1 keeps an empty
    // part from underflowing.
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
        kept[i].duration = std::min(kept[i].duration, kept[i + 1].tick - kept[i].tick);
    }
    part = std::move(kept);
    return report;
}

std::expected<DrumLimitReport, AccompanimentError>
enforce_drum_playability_limits(std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms,
                                const sequencer::Song& song, float tempo,
                                std::vector<DrumHit>& part, float tempo_ceiling) {
    if (hand_recovery_ms < 1 || hand_recovery_ms > 1000 || foot_recovery_ms < 1 ||
        foot_recovery_ms > 1000) {
        return std::unexpected(AccompanimentError::invalid_options(
            "drummer recovery must be between 1 and 1000 milliseconds"));
    }
    if (auto ok = check_song(song); !ok)
        return std::unexpected(std::move(ok.error()));
    if (auto ok = check_playability_tempo_ceiling(tempo, tempo_ceiling); !ok) {
        return std::unexpected(std::move(ok.error()));
    }

    const Tick hand_recovery =
        recovery_ticks(hand_recovery_ms, tempo_ceiling, song.ticks_per_quarter);
    const Tick foot_recovery =
        recovery_ticks(foot_recovery_ms, tempo_ceiling, song.ticks_per_quarter);
    // Nothing fails from here on, so the part is taken rather than copied.
    std::vector<DrumHit> hits = std::move(part);
    // This order decides who claims a limb first and so which hits survive a conflict. It need not
    // follow time across groups, which is why each limb keeps a set of ticks rather than just its
    // latest one.
    sort_events_by_group_then_tick(hits);

    // Two limbs per family, each holding the ticks it already plays.
    std::array<std::set<Tick>, 2> hands;
    std::array<std::set<Tick>, 2> feet;
    DrumLimitReport report;
    std::vector<DrumHit> kept;
    kept.reserve(hits.size());
    for (DrumHit& hit : hits) {
        const bool foot = is_foot_piece(hit.kit_piece);
        std::array<std::set<Tick>, 2>& limbs = foot ? feet : hands;
        const Tick recovery = foot ? foot_recovery : hand_recovery;
        std::optional<std::size_t> chosen;
        for (std::size_t l = 0; l < limbs.size(); ++l) {
            if (conflicts(limbs[l], hit.tick, recovery))
                continue;
            // The less busy free limb; the first one on a tie.
            if (!chosen || limbs[l].size() < limbs[*chosen].size())
                chosen = l;
        }
        // Of three hand hits on one tick, the first two take one hand each and the third finds
        // both in conflict, so it is dropped and counted for its family.
        if (!chosen) {
            ++(foot ? report.dropped_foot_hits : report.dropped_hand_hits);
            continue;
        }
        limbs[*chosen].insert(hit.tick);
        kept.push_back(std::move(hit));
    }
    // Survivors are still in claiming order here and must be put back in time order for the
    // caller.
    sort_events_by_tick_and_order(kept);
    part = std::move(kept);
    return report;
}

} // namespace arranger
