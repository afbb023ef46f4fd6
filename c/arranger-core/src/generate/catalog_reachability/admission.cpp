/*
 * Decides whether a bass line can be played by a fretting hand, and with which fingering.
 * admit_catalog_bass_reachability first fingers the reference line at the planning tempo through
 * solve_planning_tempo_fingering, then carries the pitches chosen there over to the active line
 * and fingers that at the actual tempo. Both steps use check_written_bass_motion to hold performed
 * intervals to the written ones. The caller's notes are replaced only on success, and failures
 * come back as a BassAdmissionError that can print itself. An empty optional means the synth
 * family, which has no hand to model.
 */
#include "arranger/generate/catalog_reachability/admission.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "base/debug_text.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

namespace {

// These three phrases end up after "must retain" in the contour message, so they have to read as
// the object of that sentence.
constexpr std::string_view approach_motion = "an approach resolving within two semitones";
constexpr std::string_view passing_motion = "the bounded written passing motion";
constexpr std::string_view octave_motion = "the written octave interval";
constexpr float highest_planning_tempo = sequencer::max_tempo_bpm;

// The technique set here is only a starting value; select_bass_hand_model overwrites it for each
// family that has a hand.
BassHandOptions hand(std::uint16_t attack, std::uint16_t repeat, std::uint16_t crossing,
                     std::uint16_t shift, std::uint8_t width, bool octave_substitution) {
    return {attack,
            repeat,
            crossing,
            shift,
            width,
            12,
            BassTechnique::Fingerstyle,
            octave_substitution};
}

BassAdmissionError unreachable(FretboardError reason, BassTechnique technique,
                               BassInstrumentFamily family) {
    return {BassAdmissionError::Unreachable{std::move(reason), technique, family}};
}

// The violation holds only a view of its text, so the error makes its own string. The retry is
// left empty and prints as None.
BassAdmissionError contour(const BassMotionViolation& v) {
    return {BassAdmissionError::Contour{v.from, v.to, std::string(v.retained_motion),
                                        v.proposed_interval, std::nullopt}};
}

// Needed for the acoustic family, whose hand is set to fingerstyle whatever the notes ask for.
void pick_as_finger(std::vector<BassNote>& notes) {
    for (BassNote& n : notes)
        if (n.articulation == BassArticulation::Pick)
            n.articulation = BassArticulation::Finger;
}

} // namespace

// The readable form of the error. debug_text below prints the same alternatives with their field
// names, so a new alternative needs an overload in both visitors.
std::string BassAdmissionError::message() const {
    struct Visitor {
        std::string operator()(const TechniqueMix&) const {
            return "finger bass mixes sampled finger and pick attacks; an explicit "
                   "technique-change policy is required";
        }
        std::string operator()(const ReferenceChanged& e) const {
            return fmt::format(
                "maximum-tempo bass reference changes the written score at input event {}",
                e.index);
        }
        std::string operator()(const NoteRemoved&) const {
            return "active-tempo realization would remove an already selected maximum-tempo "
                   "note";
        }
        std::string operator()(const Contour& e) const {
            return fmt::format("catalog bass contour {}->{} must retain {}, proposed interval is "
                               "{}; exact-register retry: {}",
                               e.from, e.to, e.retained_motion, e.proposed_interval,
                               e.retry ? fmt::format("Some({})", e.retry->debug_text())
                                       : std::string("None"));
        }
        std::string operator()(const Unreachable& e) const {
            return fmt::format("catalog {} bass ({}) is not reachable: {}", debug_name(e.family),
                               debug_name(e.technique), e.reason.message());
        }
    };
    return std::visit(Visitor{}, value);
}

std::string StyleBassAdmissionError::message() const {
    return fmt::format("style {} {}bass admission failed: {}", style_id, chart ? "chart " : "",
                       error);
}

std::string BassAdmissionError::debug_text() const {
    struct Visitor {
        std::string operator()(const TechniqueMix&) const { return "TechniqueMix"; }
        std::string operator()(const ReferenceChanged& e) const {
            return fmt::format("ReferenceChanged {{ index: {} }}", e.index);
        }
        std::string operator()(const NoteRemoved&) const { return "NoteRemoved"; }
        std::string operator()(const Contour& e) const {
            return fmt::format(
                "Contour {{ from: {}, to: {}, retained_motion: {}, "
                "proposed_interval: {}, retry: {} }}",
                e.from, e.to, base::debug_quote(e.retained_motion), e.proposed_interval,
                e.retry ? fmt::format("Some({})", e.retry->debug_text()) : std::string("None"));
        }
        std::string operator()(const Unreachable& e) const {
            return fmt::format("Unreachable {{ reason: {}, technique: {}, family: {} }}",
                               e.reason.debug_text(), debug_name(e.technique),
                               debug_name(e.family));
        }
    };
    return std::visit(Visitor{}, value);
}

// Giving the copy the first note's duration takes duration out of the comparison: notes of 240 and
// 200 ticks that agree otherwise are the same written note.
bool same_written_note(const BassNote& a, const BassNote& b) {
    BassNote other = b;
    other.duration = a.duration;
    return a == other;
}

// Octave substitution is on here, so planning may move a note by an octave when the exact pitches
// fail. The playback fingering in played.cpp starts from these settings too, so changed numbers
// affect it as well.
BassHandSettings catalog_bass_hand_settings() {
    return {32, hand(30, 60, 8, 18, 4, true), hand(35, 70, 10, 28, 3, true), 50};
}

// The same two hands as in the catalog settings, but with octave substitution off, so planning
// gets no licence to change octaves.
BassHandSettings section_bass_hand_settings() {
    return {0, hand(30, 60, 8, 18, 4, false), hand(35, 70, 10, 28, 3, false), 100};
}

// Chooses hand and technique by family. Only the finger family looks at the notes: no picked notes
// gives fingerstyle, all picked gives alternate picking, and a mix such as 3 of 8 is an error. The
// acoustic family accepts a mix and plays it all with the fingers.
std::expected<std::optional<BassHandOptions>, BassAdmissionError>
select_bass_hand_model(BassInstrumentFamily family, const std::vector<BassNote>& notes,
                       const BassHandSettings& settings) {
    BassHandOptions chosen;
    switch (family) {
    case BassInstrumentFamily::Synth:
        return std::nullopt;
    case BassInstrumentFamily::Acoustic:
        chosen = settings.acoustic_hand;
        chosen.technique = BassTechnique::Fingerstyle;
        break;
    case BassInstrumentFamily::Pick:
        chosen = settings.electric_hand;
        chosen.technique = BassTechnique::AlternatePick;
        break;
    case BassInstrumentFamily::Finger: {
        chosen = settings.electric_hand;
        const auto picked =
            std::ranges::count(notes, BassArticulation::Pick, &BassNote::articulation);
        // Tested before the comparison with the size, so an empty line counts as fingerstyle and
        // not as fully picked.
        if (picked == 0)
            chosen.technique = BassTechnique::Fingerstyle;
        else if (static_cast<std::size_t>(picked) == notes.size())
            chosen.technique = BassTechnique::AlternatePick;
        else
            return std::unexpected(BassAdmissionError{BassAdmissionError::TechniqueMix{}});
        break;
    }
    }
    if (auto valid = validate_hand_options(chosen); !valid)
        return std::unexpected(unreachable(std::move(valid.error()), chosen.technique, family));
    return chosen;
}

// Returns the first neighbouring pair whose performed interval breaks a rule, or nothing.
// Placement i must belong to performed note i, while its event_index points into the written line;
// the two differ once notes have been dropped.
std::optional<BassMotionViolation> check_written_bass_motion(const std::vector<BassNote>& written,
                                                             const std::vector<BassNote>& performed,
                                                             const BassFingering& fingering) {
    const std::size_t pairs = std::min(fingering.placements.size(), performed.size());
    // Writing the bound as i + 1 avoids subtracting from an unsigned zero when there are no pairs.
    for (std::size_t i = 0; i + 1 < pairs; ++i) {
        const BassNote& p0 = performed[i];
        const BassNote& p1 = performed[i + 1];
        const std::uint64_t a = fingering.placements[i].event_index;
        const std::uint64_t b = fingering.placements[i + 1].event_index;
        // An index outside the written part has no written pitch to keep.
        if (!p1.pitch || !p0.pitch || b >= written.size() || !written[b].pitch ||
            a >= written.size() || !written[a].pitch)
            return std::nullopt;
        const BassNote& w0 = written[a];
        const BassNote& w1 = written[b];
        const int performed_difference = int{*p1.pitch} - int{*p0.pitch};
        const int c = std::abs(performed_difference);
        const int w = int{*w1.pitch} - int{*w0.pitch};
        const int f = std::abs(w);
        const auto violation = [&](std::string_view text) {
            return BassMotionViolation{text, a, b, static_cast<std::uint8_t>(c)};
        };
        const auto either = [&](BassStepKind kind) {
            return w0.step_kind == kind || w1.step_kind == kind;
        };
        // This rule looks at the performed notes alone: an approach note must move on by at most 2
        // semitones, however wide the written step was.
        if (c >= 3 && p0.step_kind == BassStepKind::Approach)
            return violation(approach_motion);
        // A passing tone may not turn a written step of up to 7 semitones into one of 8 or more: a
        // written 5 performed as 7 passes, but performed as 17 it fails.
        if (either(BassStepKind::PassingTone) && c >= 8 && f <= 7)
            return violation(passing_motion);
        // The signed difference is compared, so direction counts: a written 40 to 52 is +12, and
        // both 40 to 40 and 52 to 40 break it. The rule covers only notes that are neighbours in
        // the written line as well, not pairs brought together by a dropped note.
        if (b == a + 1 && either(BassStepKind::Octave) && performed_difference != w && f == 12)
            return violation(octave_motion);
    }
    return std::nullopt;
}

// Makes up to three attempts, from strictest to loosest, each on a fresh copy of the notes. Errors
// from the first two are discarded, so the caller sees only the reason the last one failed. On
// failure the caller's notes stay unchanged.
std::expected<std::optional<PlanningFingering>, BassAdmissionError>
solve_planning_tempo_fingering(const sequencer::Song& song, float tempo,
                               BassInstrumentFamily family, std::vector<BassNote>& notes,
                               const BassHandSettings& settings, float planning_tempo) {
    auto selected = select_bass_hand_model(family, notes, settings);
    if (!selected)
        return std::unexpected(std::move(selected.error()));
    if (!*selected)
        return std::nullopt;
    const BassHandOptions own = **selected;
    constexpr PhraseRelease unreleased{0, 100, false};

    // First attempt: the pitches as written and no early release. It counts only if the solver
    // left each note as it was.
    BassHandOptions exact = own;
    exact.octave_substitution = false;
    {
        std::vector<BassNote> copy = notes;
        auto fingering = solve_bass_fingering(exact, song, tempo, copy, unreleased, planning_tempo);
        if (fingering && copy == notes && !check_written_bass_motion(notes, copy, *fingering))
            return PlanningFingering{std::move(*fingering), exact};
    }

    // Held notes get an attempt without early release first, because the last attempt may shorten
    // notes to give the hand time to move.
    const bool held = std::ranges::any_of(notes, [](const BassNote& n) {
        return n.articulation == BassArticulation::Legato ||
               n.articulation == BassArticulation::Sustain;
    });
    if (held) {
        std::vector<BassNote> copy = notes;
        auto fingering = solve_bass_fingering(own, song, tempo, copy, unreleased, planning_tempo);
        // Changed notes are accepted here, but the number of notes must stay the same.
        if (fingering && copy.size() == notes.size() &&
            !check_written_bass_motion(notes, copy, *fingering)) {
            notes = std::move(copy);
            return PlanningFingering{std::move(*fingering), own};
        }
    }

    // Last attempt: the solver may now also release notes early, within the limits from the
    // settings. Its result still has to keep the written motion.
    std::vector<BassNote> copy = notes;
    auto fingering =
        solve_bass_fingering_with_release(own, song, tempo, copy, settings.phrase_release_ms,
                                          settings.retained_gate_percent, planning_tempo);
    if (!fingering)
        return std::unexpected(unreachable(std::move(fingering.error()), own.technique, family));
    if (auto violation = check_written_bass_motion(notes, copy, *fingering))
        return std::unexpected(contour(*violation));
    notes = std::move(copy);
    return PlanningFingering{std::move(*fingering), own};
}

// Plans on the reference, then performs the active line with the planned pitches. Both lines must
// hold the same notes apart from their durations. The witness that comes back numbers its events
// as the caller's active line did on entry, even if planning dropped some of them.
std::expected<std::optional<BassReachabilityWitness>, BassAdmissionError>
admit_catalog_bass_reachability(const sequencer::Song& song, float tempo,
                                BassInstrumentFamily family, std::vector<BassNote>& active,
                                const std::vector<BassNote>& reference, float planning_tempo,
                                const BassHandSettings& settings) {
    auto selected = select_bass_hand_model(family, active, settings);
    if (!selected)
        return std::unexpected(std::move(selected.error()));
    if (!*selected)
        return std::nullopt;
    BassHandOptions chosen = **selected;
    // Octaves are settled while planning, so the hand for the actual tempo may not move them
    // again.
    chosen.octave_substitution = false;

    // The finite test is needed because both comparisons are false for NaN. A planning tempo of 90
    // for a song played at 120 is rejected, since it would not cover the actual speed.
    if (!std::isfinite(planning_tempo) || planning_tempo > highest_planning_tempo ||
        planning_tempo < tempo)
        return std::unexpected(unreachable({FretboardError::InvalidOptions{planning_tempo_text}},
                                           chosen.technique, family));

    // With 12 active notes and 10 reference notes the reported index is 10, the first event that
    // only one of the lines has.
    if (active.size() != reference.size())
        return std::unexpected(BassAdmissionError{
            BassAdmissionError::ReferenceChanged{std::min(active.size(), reference.size())}});
    for (std::size_t i = 0; i < active.size(); ++i)
        if (!same_written_note(active[i], reference[i]))
            return std::unexpected(BassAdmissionError{BassAdmissionError::ReferenceChanged{i}});

    std::vector<BassNote> planned = reference;
    if (family == BassInstrumentFamily::Acoustic)
        pick_as_finger(planned);
    // The fingering reads only the song's grid and takes the planning tempo as its ceiling,
    // which was checked above to cover `tempo`.
    auto planning =
        solve_planning_tempo_fingering(song, tempo, family, planned, settings, planning_tempo);
    if (!planning)
        return std::unexpected(std::move(planning.error()));
    if (!*planning)
        return std::nullopt;
    const BassFingering& plan_fingering = (*planning)->first;
    const auto& plan_positions = plan_fingering.placements;

    // The active line in the planning order, with the pitches the planning fingering chose.
    std::vector<BassNote> rebuilt;
    // Planning may have dropped notes, so k counts the kept ones and event_index leads back to the
    // active line. If event 2 of five is dropped, k = 2 stands for event 3. Duration comes from
    // the active note, pitch from the planned one.
    for (std::size_t k = 0; k < plan_positions.size() && k < planned.size(); ++k) {
        const std::uint64_t index = plan_positions[k].event_index;
        if (index >= active.size())
            break;
        BassNote note = active[index];
        note.pitch = planned[k].pitch;
        if (family == BassInstrumentFamily::Acoustic && note.articulation == BassArticulation::Pick)
            note.articulation = BassArticulation::Finger;
        rebuilt.push_back(std::move(note));
    }

    std::vector<BassNote> played = rebuilt;
    auto fingering = solve_bass_fingering(chosen, song, tempo, played, {0, 100, false}, tempo);
    // A solution that altered the line is set aside like a failure, and the retry with early
    // release starts again from the rebuilt notes.
    if (!fingering || played != rebuilt) {
        played = rebuilt;
        fingering = solve_bass_fingering_with_release(chosen, song, tempo, played,
                                                      settings.phrase_release_ms,
                                                      settings.retained_gate_percent, tempo);
        if (!fingering)
            return std::unexpected(
                unreachable(std::move(fingering.error()), chosen.technique, family));
    }
    // Counted in the caller's active numbering from here on.
    const auto caller_index = [&](std::uint64_t k) {
        return k < plan_positions.size() ? plan_positions[k].event_index : k;
    };
    // Notes may be dropped while planning but not here: a note that was playable at the planning
    // tempo must survive at the actual one.
    if (!fingering->dropped_events.empty() || played.size() != plan_positions.size()) {
        const std::uint64_t first =
            fingering->dropped_events.empty() ? 0 : caller_index(fingering->dropped_events.front());
        return std::unexpected(BassAdmissionError{BassAdmissionError::NoteRemoved{first}});
    }

    // The second solver numbered its events by position in the rebuilt line. Each event_index is
    // mapped back to the caller's numbering, while note_index keeps its position in the played
    // line.
    BassFingering translated = std::move(*fingering);
    for (BassPlacement& p : translated.placements)
        p.event_index = caller_index(p.event_index);
    for (ShortenedEvent& s : translated.shortened_events)
        s.event_index = caller_index(s.event_index);
    // These already use the caller's numbering, since reference and active were found to match
    // event by event.
    translated.dropped_events = plan_fingering.dropped_events;
    // The second solver saw the planned pitches as its input, so its own list would miss octave
    // moves made while planning. The list is rebuilt against the active line, which must still
    // hold the original notes and needs the translated indices.
    translated.repitched_events.clear();
    for (const BassPlacement& p : translated.placements) {
        const BassNote& written = active[p.event_index];
        if (!written.pitch || *written.pitch != p.candidate.midi)
            translated.repitched_events.push_back(p.event_index);
    }
    // Gives an acoustic line its pick articulations back; they were changed to finger only for
    // solving.
    for (std::size_t j = 0; j < translated.placements.size() && j < played.size(); ++j)
        played[j].articulation = active[translated.placements[j].event_index].articulation;

    // Checked again against the caller's own notes, because the earlier check covered only the
    // reference at the planning tempo.
    if (auto violation = check_written_bass_motion(active, played, translated))
        return std::unexpected(contour(*violation));

    active = std::move(played);
    return BassReachabilityWitness{std::move(translated), chosen};
}

} // namespace arranger
