/*
 * Applies a song's playback instructions to captured bass and drums and returns the playable parts
 * with the index of the source event behind each note. run_controls validates the input, splits
 * the instructions by lane, rewrites the events and then puts both parts through admission. Bass
 * strikes are built from the captured root note of the chord sounding at that moment. Without bass
 * or drum instructions the capture is returned unchanged. The file also holds the song comparison
 * and capture helpers and the wording of errors.
 */
#include "arranger/band/rhythm_controls/controls.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include <fmt/format.h>

#include "arranger/generate/song_spans.hpp"
#include "run.hpp"
#include "sequencer/model/song.hpp"
#include "spans.hpp"

namespace arranger {

using rhythm_detail::Instructions;
using sequencer::InstructionLane;
using sequencer::PlaybackKind;

namespace {

RhythmControlError at(InstructionLane lane, base::Tick tick, std::string text) {
    return {RhythmControlError::At{lane, tick, std::move(text)}};
}

bool attachments_equal(const std::optional<sequencer::SongAttachment>& a,
                       const std::optional<sequencer::SongAttachment>& b) {
    if (a.has_value() != b.has_value())
        return false;
    // Past the test above both are present or both absent, so an empty a means two absent
    // attachments, which are equal.
    return !a || (a->text == b->text && a->value == b->value && a->code_a == b->code_a &&
                  a->code_b == b->code_b);
}

// A note qualifies only if it is tied to a chord, has a pitch and sounds. Other step kinds are
// refused even when they happen to play the root's pitch.
bool root_attack(const BassNote& n) {
    return n.chord_id && n.pitch && n.velocity > 0 &&
           (n.step_kind == BassStepKind::Root || n.step_kind == BassStepKind::Octave ||
            n.step_kind == BassStepKind::Sustain);
}

// Which captured note stands for a chord's root: a non-octave step over an octave, then an
// accented one, then the earliest.
bool better_root(const BassNote& candidate, const BassNote& held) {
    const bool candidate_octave = candidate.step_kind == BassStepKind::Octave;
    const bool held_octave = held.step_kind == BassStepKind::Octave;
    // The two differ here, so the candidate wins exactly when the held note is the octave.
    if (held_octave != candidate_octave)
        return held_octave;
    if (candidate.accent != held.accent)
        return candidate.accent;
    // Strict, so of two otherwise equal notes on one tick the one found first stays.
    return candidate.tick < held.tick;
}

// Works in three passes: pick a root note for each chord, replace captured notes under
// instructions with strikes, then sort and trim until no two notes overlap. It needs the lane in
// start order, because a hold continuation refers to the strike before it.
std::expected<std::vector<ControlledBassNote>, RhythmControlError>
apply_bass_lane(const CapturedSource& source, const Instructions& lane) {
    const sequencer::Song& song = source.song;
    // Maps a chord id to an index in source.bass, not to a note, because the index also becomes
    // the origin of each strike.
    std::map<std::string, std::uint64_t> roots;
    for (std::uint64_t i = 0; i < source.bass.size(); ++i) {
        const BassNote& n = source.bass[i];
        if (!root_attack(n))
            continue;
        const auto [held, fresh] = roots.try_emplace(*n.chord_id, i);
        if (!fresh && better_root(n, source.bass[held->second]))
            held->second = i;
    }
    const std::vector<base::Tick> silences = rhythm_detail::silence_starts(lane);

    std::vector<ControlledBassNote> notes;
    // Captured notes under an instruction are dropped here, and only Hold strikes and Shots put
    // notes back. The false marks a note that was captured and not demanded by an instruction.
    for (std::uint64_t i = 0; i < source.bass.size(); ++i)
        if (rhythm_detail::instruction_at(lane, source.bass[i].tick) == nullptr)
            notes.push_back({source.bass[i], i, false});

    std::optional<std::size_t> held; // the last Hold note, while its hold is open
    base::Tick held_end = 0;
    for (const auto& instruction : lane) {
        const base::Tick start = instruction.start_tick;
        const auto* hold = std::get_if<PlaybackKind::Hold>(&instruction.kind.value);
        const bool shot = std::holds_alternative<PlaybackKind::Shot>(instruction.kind.value);
        // A continuation lengthens the open note and makes no new attack.
        if (hold && !hold->strike) {
            if (!held)
                return std::unexpected(at(InstructionLane::Bass, start,
                                          "hold continuation has no performed preceding strike"));
            // The hold must go on exactly where it stopped; a gap or an overlap of even one tick
            // is an error.
            if (start != held_end)
                return std::unexpected(
                    at(InstructionLane::Bass, start,
                       "hold continuation is disconnected from its preceding strike"));
            // Measured from the strike, not from this instruction: a strike at 480 continued to
            // 1440 lasts 960.
            notes[*held].note.duration = instruction.end_tick - notes[*held].note.tick;
            held_end = instruction.end_tick;
            continue;
        }
        // Any other kind closes the open hold, so a continuation after it is refused.
        if (!hold && !shot) {
            held.reset();
            continue;
        }
        // The chord at the start of the strike decides the pitch; a chord change during a hold
        // does not alter it.
        const sequencer::ChordEvent* chord = chord_at(song, start);
        if (chord == nullptr)
            return std::unexpected(at(InstructionLane::Bass, start,
                                      "an instruction strike needs concrete captured harmony"));
        const auto root = roots.find(chord->id);
        if (root == roots.end())
            return std::unexpected(at(InstructionLane::Bass, start,
                                      "the active harmony has no captured root/slash-bass attack"));
        // Pitch, velocity and the remaining fields come from the captured root note. Strikes
        // within one chord share an origin, so origins may repeat.
        ControlledBassNote made{source.bass[root->second], root->second, true};
        made.note.tick = start;
        made.note.accent = true;
        const base::Tick span = instruction.end_tick - start;
        if (hold) {
            made.note.duration = span;
            made.note.step_kind = BassStepKind::Sustain;
            // A picked note keeps its articulation even when held.
            if (made.note.articulation != BassArticulation::Pick)
                made.note.articulation = BassArticulation::Sustain;
            notes.push_back(std::move(made));
            // An index survives the reallocation that push_back may cause, which a pointer would
            // not. It loses its meaning at the sort below, after its last use.
            held = notes.size() - 1;
            held_end = instruction.end_tick;
        } else {
            // A shot may be shortened but never stretched: a 200-tick root under a 480-tick
            // instruction stays at 200.
            made.note.duration = std::min(span, made.note.duration);
            notes.push_back(std::move(made));
            held.reset();
        }
    }
    // Strikes add to the captured notes, so a source that was within the limit can exceed it here.
    if (notes.size() > max_controlled_events)
        return std::unexpected(RhythmControlError{RhythmControlError::Capacity{}});
    // Instructions were handled after the captured notes were copied, so the list is not yet in
    // time order. Trimming looks only at the next note and depends on this sort.
    std::ranges::stable_sort(notes, {}, [](const ControlledBassNote& n) { return n.note.tick; });

    for (std::size_t i = 0; i < notes.size(); ++i) {
        BassNote& note = notes[i].note;
        base::Tick end = base::saturating_add(note.tick, note.duration);
        // Silence cuts before the overlap test, so ordinary notes that would overlap only beyond
        // it are not refused.
        if (const auto silence = rhythm_detail::silence_after(silences, note.tick))
            end = std::min(end, *silence);
        if (i + 1 < notes.size() && notes[i + 1].note.tick < end) {
            // An overlap is resolved only where an instruction made one of the two notes. A
            // captured note at 0 lasting 960 is cut to 480 by a strike at 480, while two captured
            // notes overlapping like that are an error.
            if (!notes[i].required && !notes[i + 1].required)
                return std::unexpected(
                    RhythmControlError::message_of("captured ordinary bass is not monophonic"));
            end = notes[i + 1].note.tick;
        }
        // Two attacks on one tick end up here, since the first would be cut to nothing. Notes that
        // pass therefore have a positive length.
        if (end <= note.tick)
            return std::unexpected(
                at(InstructionLane::Bass, note.tick, "overlapping required/captured bass attacks"));
        note.duration = end - note.tick;
    }
    return notes;
}

// Wraps events for a lane without instructions: each keeps its own index as origin and is not
// marked as required.
template <class Controlled, class Event>
std::vector<Controlled> unchanged(const std::vector<Event>& events) {
    std::vector<Controlled> out;
    out.reserve(events.size());
    for (std::uint64_t i = 0; i < events.size(); ++i)
        out.push_back({events[i], i, false});
    return out;
}

} // namespace

// Order matters: song and admission are checked before instructions are normalised, and events
// before they are rewritten. had_instructions turns true only once a bass or drum instruction is
// found, and stays true if a later step fails.
std::expected<RhythmControls, RhythmControlError> run_controls(const CapturedSource& source,
                                                               const ControlAdmission& admission,
                                                               bool& had_instructions) {
    had_instructions = false;
    if (auto valid = sequencer::validate_song(source.song); !valid)
        return std::unexpected(RhythmControlError::message_of(std::move(valid.error())));
    if (auto bounds = check_control_admission_bounds(admission, source); !bounds)
        return std::unexpected(std::move(bounds.error()));
    auto normalised = sequencer::build_playback_instructions(source.song.playback_instructions,
                                                             source.song.length_ticks);
    if (!normalised)
        return std::unexpected(RhythmControlError::message_of(std::move(normalised.error())));
    Instructions bass_lane;
    Instructions drum_lane;
    // Instructions for other lanes are passed over. Splitting keeps the order within each lane.
    for (const auto& i : *normalised) {
        if (i.lane == InstructionLane::Bass)
            bass_lane.push_back(i);
        else if (i.lane == InstructionLane::Drums)
            drum_lane.push_back(i);
    }

    RhythmControls result;
    // The events are copied with their own indices as origins. This path runs neither the event
    // check nor admission, so fingering, limb plan and omitted origins keep their default values.
    if (bass_lane.empty() && drum_lane.empty()) {
        result.bass = source.bass;
        result.drums = source.drums;
        for (std::uint64_t i = 0; i < source.bass.size(); ++i)
            result.bass_origins.push_back(i);
        for (std::uint64_t i = 0; i < source.drums.size(); ++i)
            result.drum_origins.push_back(i);
        return result;
    }
    had_instructions = true;
    if (auto events = check_captured_events(source); !events)
        return std::unexpected(std::move(events.error()));
    // Start order within a lane: the normalised list is ordered by start, then lane.
    std::vector<ControlledBassNote> bass;
    // With drum instructions only, the bass skips apply_bass_lane and so its test for overlapping
    // notes.
    if (bass_lane.empty()) {
        bass = unchanged<ControlledBassNote>(source.bass);
    } else {
        auto controlled = apply_bass_lane(source, bass_lane);
        if (!controlled)
            return std::unexpected(std::move(controlled.error()));
        bass = std::move(*controlled);
    }
    auto drums = apply_drum_rhythm_controls(source, drum_lane);
    if (!drums)
        return std::unexpected(std::move(drums.error()));
    // Both parts are needed here intact, because the loops below move their notes out. The two
    // flags tell admission which lanes carried instructions.
    auto outcome = admit_rhythm_controls(source.song, admission, bass, *drums, !bass_lane.empty(),
                                         !drum_lane.empty());
    if (!outcome)
        return std::unexpected(std::move(outcome.error()));

    // Note and origin are appended together, so result.bass and result.bass_origins stay parallel:
    // entry i of one describes entry i of the other.
    for (ControlledBassNote& n : bass) {
        result.bass.push_back(std::move(n.note));
        result.bass_origins.push_back(n.origin);
    }
    for (ControlledDrumHit& h : *drums) {
        result.drums.push_back(std::move(h.hit));
        result.drum_origins.push_back(h.origin);
    }
    result.omitted_bass_origins = std::move(outcome->omitted_bass_origins);
    result.omitted_drum_origins = std::move(outcome->omitted_drum_origins);
    result.bass_fingering = std::move(outcome->bass_fingering);
    result.drum_limb_plan = std::move(outcome->drum_limb_plan);
    return result;
}

// Tempo is compared exactly, without a tolerance.
bool songs_equal(const sequencer::Song& a, const sequencer::Song& b) {
    return a.title == b.title && a.schema_version == b.schema_version &&
           a.tempo_bpm == b.tempo_bpm && song_contents_equal(a, b);
}

// Leaves out title, schema version and tempo, so the same chart at 100 and at 120 has equal
// contents. A field added to Song goes unnoticed here until it is listed.
bool song_contents_equal(const sequencer::Song& a, const sequencer::Song& b) {
    return a.time_signature == b.time_signature && a.ticks_per_quarter == b.ticks_per_quarter &&
           a.length_ticks == b.length_ticks &&
           sequencer::meter_points_equal(a.meter_points, b.meter_points) &&
           sequencer::playback_instructions_equal(a.playback_instructions,
                                                  b.playback_instructions) &&
           sequencer::sections_equal(a.sections, b.sections) &&
           sequencer::chord_events_equal(a.chords, b.chords) &&
           attachments_equal(a.attachment, b.attachment);
}

// The visitor needs an overload for each alternative, so a new kind of error does not compile
// until it has a text.
std::string RhythmControlError::message() const {
    struct Visitor {
        std::string operator()(const Message& e) const { return e.cause.message(); }
        std::string operator()(const Source& e) const {
            return fmt::format("rhythm control source: {}", e.cause);
        }
        std::string operator()(const Capacity&) const {
            return "rhythm control exceeds its bounded event/work admission";
        }
        std::string operator()(const At& e) const {
            return fmt::format("{} control at tick {}: {}", sequencer::lane_name(e.lane), e.tick,
                               e.message);
        }
        std::string operator()(const Fingering& e) const { return e.error.message(); }
        std::string operator()(const DrumLimbs& e) const { return e.error.message(); }
    };
    return std::visit(Visitor{}, value);
}

// Copies the listed fields and replaces the song's tempo with the one given. A field of Song that
// is not listed keeps its default value in the capture.
sequencer::Song capture_ordinary_source(const sequencer::Song& song, float tempo) {
    sequencer::Song copy;
    copy.title = song.title;
    copy.schema_version = song.schema_version;
    copy.tempo_bpm = tempo;
    copy.time_signature = song.time_signature;
    copy.ticks_per_quarter = song.ticks_per_quarter;
    copy.length_ticks = song.length_ticks;
    copy.meter_points = song.meter_points;
    copy.playback_instructions = song.playback_instructions;
    copy.sections = song.sections;
    copy.chords = song.chords;
    copy.attachment = song.attachment;
    return copy;
}

std::expected<void, RhythmControlError>
check_control_admission_bounds(const ControlAdmission& admission, const CapturedSource& source) {
    const float ceiling = admission.tempo_ceiling;
    // The finite test is needed because both comparisons are false for a NaN. For a source at 120,
    // a ceiling of 120 passes and 110 fails; 32 ms of preparation passes and 33 fails.
    if (!std::isfinite(ceiling) || ceiling > sequencer::max_tempo_bpm ||
        ceiling < source.song.tempo_bpm || admission.preparation_ms > 32)
        return std::unexpected(RhythmControlError::message_of(
            "control admission needs the actual tempo ceiling and at most32ms preparation"));
    if (admission.hand)
        if (auto valid = validate_hand_options(*admission.hand); !valid)
            return std::unexpected(
                RhythmControlError{RhythmControlError::Fingering{std::move(valid.error())}});
    return {};
}

std::expected<void, RhythmControlError> check_captured_events(const CapturedSource& source) {
    if (source.bass.size() > max_controlled_events || source.drums.size() > max_controlled_events)
        return std::unexpected(RhythmControlError{RhythmControlError::Capacity{}});
    const base::Tick length = source.song.length_ticks;
    // The overflow check stops a huge tick and span from wrapping to a small end that would pass.
    // An event may end exactly with the song: in 1920 ticks, a start at 1440 allows a span of 480
    // but not 481.
    const auto span_ok = [length](base::Tick tick, base::Tick span) {
        base::Tick end = 0;
        return span > 0 && !__builtin_add_overflow(tick, span, &end) && end <= length;
    };
    // A bass note may lack a pitch or have zero velocity; root_attack later refuses both as roots.
    for (const BassNote& n : source.bass)
        if (!span_ok(n.tick, n.duration) || n.velocity > 127 || (n.pitch && *n.pitch > 127))
            return std::unexpected(RhythmControlError::message_of("invalid captured bass event"));
    // Zero velocity is accepted only for a choke.
    for (const DrumHit& h : source.drums)
        if (!span_ok(h.tick, h.length) || h.velocity > 127 ||
            (h.velocity == 0 && h.variant != stroke::choke))
            return std::unexpected(RhythmControlError::message_of("invalid captured drum event"));
    return {};
}

// Runs both lanes in spite of its name, and drops the flag that tells whether instructions were
// found.
std::expected<RhythmControls, RhythmControlError>
apply_bass_rhythm_controls(const CapturedSource& source, const ControlAdmission& admission) {
    bool had_instructions = false;
    return run_controls(source, admission, had_instructions);
}

} // namespace arranger
