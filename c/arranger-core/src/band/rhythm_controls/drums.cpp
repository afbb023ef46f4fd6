/*
 * Rewrites a captured drum part under the drum lane's instructions, then thins controlled bass and
 * drum parts to what the given hand and kit can play. The first function drops the hits an
 * instruction covers and adds accented copies for each Shot. It tags every result with its index
 * in the source and whether it is required. The second function relies on those tags: a required
 * event may not be dropped, and an omitted one is reported by its origin. It runs on the output of
 * the first, since the copies must be playable too.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "arranger/band/rhythm_controls/controls.hpp"
#include "arranger/generate/song_spans.hpp"
#include "sequencer/timing/entry/bars.hpp"
#include "spans.hpp"

namespace arranger {

using sequencer::InstructionLane;
using sequencer::PlaybackKind;

namespace {

// The drums a Shot copies: a bar's first plain (neither fill nor choke) hits, per section.
using EntryKey = std::pair<base::Tick, std::optional<std::string>>;
// Holds the earliest tick met so far for its key, and the indexes into source.drums of the hits on
// that tick, in source order.
struct CoherentEntry {
    base::Tick tick = 0;
    std::vector<std::uint64_t> hits;
};

} // namespace

// Works in passes: keep the uncovered hits, index the first hits of each bar, add the Shot copies,
// cut lengths at silences, sort. An empty lane returns the source hits as they are, in source
// order, without building a clock.
std::expected<std::vector<ControlledDrumHit>, RhythmControlError>
apply_drum_rhythm_controls(const CapturedSource& source,
                           const std::vector<sequencer::PlaybackInstruction>& lane) {
    std::vector<ControlledDrumHit> hits;
    if (lane.empty()) {
        for (std::uint64_t i = 0; i < source.drums.size(); ++i)
            hits.push_back({source.drums[i], i, false});
        return hits;
    }
    // A span includes its start and excludes its end. With an instruction over 480..960, a hit at
    // 480 is dropped and one at 960 stays. Hits kept here are not required, so admission may omit
    // them.
    for (std::uint64_t i = 0; i < source.drums.size(); ++i) {
        const DrumHit& hit = source.drums[i];
        const auto* holder = rhythm_detail::instruction_at(lane, hit.tick);
        // A choke under a suppression still stops its cymbal; only silence removes it.
        if (holder == nullptr ||
            (!rhythm_detail::is_silence(*holder) && hit.variant == stroke::choke))
            hits.push_back({hit, i, false});
    }

    auto clock = sequencer::song_clock(source.song);
    if (!clock)
        return std::unexpected(RhythmControlError::message_of(std::move(clock.error())));
    // Built from the whole source, not from the hits kept above, so a Shot still finds its bar's
    // first hits when its own span has just removed them.
    std::map<EntryKey, CoherentEntry> entries;
    for (std::uint64_t i = 0; i < source.drums.size(); ++i) {
        const DrumHit& hit = source.drums[i];
        if (hit.fill || hit.variant == stroke::choke)
            continue;
        auto bar = sequencer::bar_position_at_tick(*clock, hit.tick);
        if (!bar)
            return std::unexpected(RhythmControlError::message_of(std::move(bar.error())));
        // A new entry starts with tick 0, so the fresh flag must be tested before the ticks are
        // compared. Hits 0, 1 and 2 at ticks 480, 480 and 240 in one bar leave {480,{0}}, then
        // {480,{0,1}}, then {240,{2}}; the source need not be in tick order.
        auto [entry, fresh] = entries.try_emplace({bar->bar, hit.section_id});
        if (fresh || hit.tick < entry->second.tick)
            entry->second = {hit.tick, {i}};
        else if (hit.tick == entry->second.tick)
            entry->second.hits.push_back(i);
    }

    for (const auto& instruction : lane) {
        const base::Tick start = instruction.start_tick;
        if (std::holds_alternative<PlaybackKind::Hold>(instruction.kind.value))
            return std::unexpected(RhythmControlError{RhythmControlError::At{
                InstructionLane::Drums, start,
                "a drum hold needs an explicit sustained/roll articulation; it cannot invent "
                "repeated strokes"}});
        // Kinds other than Shot add no hits; what they do to the part was done when the covered
        // hits were dropped.
        if (!std::holds_alternative<PlaybackKind::Shot>(instruction.kind.value))
            continue;
        auto bar = sequencer::bar_position_at_tick(*clock, start);
        if (!bar)
            return std::unexpected(RhythmControlError::message_of(std::move(bar.error())));
        // The section is part of the key, so where two sections share a bar number a Shot copies
        // from its own section only. Outside any section it matches only hits that carry no
        // section id.
        const sequencer::Section* section = section_at(source.song, start);
        const auto entry = entries.find(
            {bar->bar, section ? std::optional<std::string>(section->id) : std::nullopt});
        if (entry == entries.end())
            return std::unexpected(RhythmControlError{RhythmControlError::At{
                InstructionLane::Drums, start,
                "the active source bar has no captured coherent drum entry"}});
        // Every hit of the entry is copied onto the Shot's start, so drums struck together stay
        // together. The length is the shorter of the span and the hit's own: a span of 240 cuts a
        // length of 480 to 240, while a length of 120 stays. The copy is marked required, which
        // makes admission fail rather than drop it.
        for (const std::uint64_t index : entry->second.hits) {
            ControlledDrumHit made{source.drums[index], index, true};
            made.hit.tick = start;
            made.hit.length = std::min(instruction.end_tick - start, made.hit.length);
            made.hit.accent = true;
            made.hit.fill = false;
            hits.push_back(std::move(made));
        }
    }
    // Checked after the copies are in, because several Shots can copy the same entry and make the
    // result longer than the source.
    if (hits.size() > max_controlled_events)
        return std::unexpected(RhythmControlError{RhythmControlError::Capacity{}});
    // No hit may ring into a later Silence, be it a source hit, a choke or a copy. A hit at 400
    // with length 200 before a Silence at 480 ends at min(600, 480), so its length becomes 80. The
    // silence found is strictly after the hit, so the subtraction cannot wrap.
    const std::vector<base::Tick> silences = rhythm_detail::silence_starts(lane);
    for (ControlledDrumHit& h : hits)
        if (const auto silence = rhythm_detail::silence_after(silences, h.hit.tick))
            h.hit.length =
                std::min(base::saturating_add(h.hit.tick, h.hit.length), *silence) - h.hit.tick;
    // Hits equal in tick and kit piece keep their insertion order, which puts source hits before
    // Shot copies.
    std::ranges::stable_sort(hits, [](const ControlledDrumHit& a, const ControlledDrumHit& b) {
        if (a.hit.tick != b.hit.tick)
            return a.hit.tick < b.hit.tick;
        return a.hit.kit_piece < b.hit.kit_piece;
    });
    return hits;
}

// A part is solved only if its lane had instructions and the admission supplies a hand or a kit;
// otherwise it is left as it is. Both vectors are only read until the end, so any error leaves
// them untouched.
std::expected<ControlAdmissionOutcome, RhythmControlError>
admit_rhythm_controls(const sequencer::Song& song, const ControlAdmission& admission,
                      std::vector<ControlledBassNote>& bass, std::vector<ControlledDrumHit>& drums,
                      bool has_bass_instructions, bool has_drum_instructions) {
    ControlAdmissionOutcome outcome;
    std::vector<ControlledBassNote> admitted_bass;
    if (has_bass_instructions && admission.hand) {
        const std::uint16_t release_ms = admission.preparation_ms;
        if (release_ms > 1000)
            return std::unexpected(RhythmControlError::message_of(
                "phrase release must be 0..=1000 ms and retained gate 1..=100 percent"));
        BassHandOptions hand = *admission.hand;
        // Every note keeps its written pitch.
        hand.octave_substitution = false;
        // Same order and size as bass, so an event index from the solver can be used on either
        // vector.
        std::vector<BassNote> notes;
        notes.reserve(bass.size());
        for (const ControlledBassNote& n : bass)
            notes.push_back(n.note);
        auto fingering = solve_bass_fingering(hand, song, song.tempo_bpm, notes,
                                              {release_ms, 50, true}, admission.tempo_ceiling);
        if (!fingering)
            return std::unexpected(
                RhythmControlError{RhythmControlError::Fingering{std::move(fingering.error())}});
        // The played note comes through note_index, but its origin and required flag come through
        // event_index; both are range-checked before use.
        for (const BassPlacement& p : fingering->placements) {
            if (p.event_index >= bass.size() || p.note_index >= notes.size())
                return std::unexpected(
                    RhythmControlError::message_of("bass physical origin index"));
            admitted_bass.push_back(
                {notes[p.note_index], bass[p.event_index].origin, bass[p.event_index].required});
        }
        for (const std::uint64_t dropped : fingering->dropped_events) {
            if (dropped >= bass.size())
                return std::unexpected(
                    RhythmControlError::message_of("bass physical origin index"));
            if (bass[dropped].required)
                return std::unexpected(
                    RhythmControlError::message_of("required bass control was omitted"));
            outcome.omitted_bass_origins.push_back(bass[dropped].origin);
        }
        outcome.bass_fingering = std::move(*fingering);
    }

    std::vector<ControlledDrumHit> admitted_drums;
    if (has_drum_instructions && admission.drum_kit) {
        std::vector<DrumHit> hits;
        hits.reserve(drums.size());
        for (const ControlledDrumHit& h : drums)
            hits.push_back(h.hit);
        auto plan = plan_drum_limbs(*admission.drum_kit, song, song.tempo_bpm, hits,
                                    admission.tempo_ceiling);
        if (!plan)
            return std::unexpected(
                RhythmControlError{RhythmControlError::DrumLimbs{std::move(plan.error())}});
        // The plan is checked against the same hits and tempos it was made from before any of its
        // indexes are used.
        if (auto verified = verify_drum_limb_plan(*admission.drum_kit, song, song.tempo_bpm, hits,
                                                  *plan, admission.tempo_ceiling);
            !verified)
            return std::unexpected(
                RhythmControlError{RhythmControlError::DrumLimbs{std::move(verified.error())}});
        for (const std::size_t omitted : plan->omitted) {
            if (omitted >= drums.size() || drums[omitted].required)
                return std::unexpected(
                    RhythmControlError::message_of("required drum control was omitted"));
            outcome.omitted_drum_origins.push_back(drums[omitted].origin);
        }
        for (const PlannedStroke& s : plan->strokes)
            if (s.event < drums.size())
                admitted_drums.push_back(drums[s.event]);
        outcome.drum_limb_plan = std::move(*plan);
    }

    // Replacement waits until both parts have succeeded, so a drum failure cannot leave a thinned
    // bass behind. The outcome is tested rather than the new vector, so a solved part with no
    // events left still replaces the old one.
    if (outcome.bass_fingering)
        bass = std::move(admitted_bass);
    if (outcome.drum_limb_plan)
        drums = std::move(admitted_drums);
    return outcome;
}

} // namespace arranger
