/*
 * Supplies the timing and note checks for arranging bass across sections. Notes are first grouped
 * into runs of one playing technique, with members given as indexes into the occurrence list. The
 * contour check walks such runs and compares written with realised pitches, while the transition
 * report takes the technique changes and words how well each one fits in time. Both timing helpers
 * scale by tempo and ticks per quarter. All of it works from its arguments and changes none of
 * them.
 */
#include "arranger/band/section_arrangement/admission_model.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/ticks.hpp"

namespace arranger {

namespace {

AccompanimentError internal(std::string reason) {
    return AccompanimentError::invalid_options("internal: " + std::move(reason));
}

// Hand movement and attack costs of the base policy; the song's hand options do not apply.
constexpr double ms_per_hand_position = 18.0;
constexpr double ms_per_attack = 30.0;
constexpr double ms_per_string_crossed = 8.0;

} // namespace

// Rounds up, so a required time is never understated: 18 ms at tempo 120 with 480 ticks per
// quarter is 17.28, giving 18 ticks. NaN, zero and negative results become 0.
std::uint64_t ms_to_ticks(double ms, const sequencer::Song& song, float tempo) {
    const double ticks =
        std::ceil(ms * static_cast<double>(tempo) * song.ticks_per_quarter / 60000.0);
    if (std::isnan(ticks) || ticks <= 0.0)
        return 0;
    // The bound is 2^64. Converting a double that large to a 64-bit integer is undefined, so the
    // result saturates before the cast.
    if (ticks >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ticks);
}

// Rounds down, unlike ms_to_ticks, because this is an allowance and not a need: 32 ms at tempo 120
// with 480 ticks per quarter is 30.72, giving 30 ticks.
std::uint64_t gate_slack_ticks(const sequencer::Song& song, float tempo) {
    return base::saturating_tick_from(
        std::floor(static_cast<double>(tempo) * 32.0 * song.ticks_per_quarter / 60000.0));
}

// Acoustic notes share a single group wherever they occur, while the other techniques open a new
// group at each change. Finger, Acoustic, Pick, Finger gives four groups and the changes 0 to 2
// and 2 to 3; the acoustic note neither breaks a run nor counts as a change.
std::expected<TechniqueGrouping, AccompanimentError>
group_notes_by_technique(const std::vector<OccurrenceNote>& notes, const SourceBassMap& sources) {
    TechniqueGrouping out;
    std::optional<std::size_t> acoustic;
    std::optional<std::size_t> electric;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto& note = notes[i];
        const auto source = sources.find(note.source_key);
        if (source == sources.end())
            return std::unexpected(internal("occurrence note of a missing source"));
        const auto family = source->second.family;
        // Silent, unpitched and synth notes join no group and do not end the current one, so the
        // notes on either side of them can still be neighbours in a run.
        if (!note.note.pitch || note.note.velocity == 0 || family == BassInstrumentFamily::Synth)
            continue;
        auto technique = family;
        // Only a Finger source with sampled_performance set can switch note by note; elsewhere a
        // Pick articulation leaves the family's technique in force.
        if (family == BassInstrumentFamily::Finger && source->second.sampled_performance &&
            note.note.articulation == BassArticulation::Pick)
            technique = BassInstrumentFamily::Pick;
        if (technique == BassInstrumentFamily::Acoustic) {
            if (!acoustic) {
                acoustic = out.groups.size();
                out.groups.push_back({{}, BassInstrumentFamily::Acoustic});
            }
            out.groups[*acoustic].members.push_back(i);
            continue;
        }
        if (electric && out.groups[*electric].technique != technique) {
            // The change must be recorded before the reset, since it needs the last member of the
            // group being closed. A group gets its first member in the same pass that creates it,
            // so back() has an element.
            out.changes.push_back({out.groups[*electric].members.back(), i});
            electric.reset();
        }
        if (!electric) {
            electric = out.groups.size();
            out.groups.push_back({{}, technique});
        }
        out.groups[*electric].members.push_back(i);
    }
    return out;
}

// False means the realised line distorts the written one; an error means the indexes or sources do
// not fit together. Each run is judged by itself, so the step from one run to the next is not
// checked.
std::expected<bool, AccompanimentError>
admit_source_contour(const SourceBassMap& sources, const std::vector<OccurrenceNote>& notes,
                     const std::vector<TechniqueGroup>& runs) {
    struct Kept {
        const BassNote* written;
        const BassNote* realised;
    };
    for (const auto& run : runs) {
        std::optional<Kept> previous;
        for (const std::size_t member : run.members) {
            if (member >= notes.size())
                return std::unexpected(internal("run member outside the notes"));
            const auto& note = notes[member];
            const auto source = sources.find(note.source_key);
            if (source == sources.end())
                return std::unexpected(internal("occurrence note of a missing source"));
            const auto& bass = source->second;
            if (note.source_index >= bass.notes.size() || note.source_index >= bass.realized.size())
                return std::unexpected(internal("source index outside its source"));
            const auto& realised = bass.realized[note.source_index];
            // An omitted note leaves previous in place, so the notes on both sides of it are
            // compared with each other directly.
            if (!realised)
                continue;
            const Kept current{&bass.notes[note.source_index], &*realised};
            if (!current.written->pitch || !current.realised->pitch)
                return std::unexpected(internal("unpitched note in a run"));
            if (previous) {
                // Signed semitone steps, written and realised; computing in int keeps falling
                // steps negative.
                const int ds = int{*current.written->pitch} - int{*previous->written->pitch};
                const int dr = int{*current.realised->pitch} - int{*previous->realised->pitch};
                const auto p_role = previous->written->step_kind;
                const auto c_role = current.written->step_kind;
                const auto either = [&](BassStepKind role) {
                    return p_role == role || c_role == role;
                };
                // Only the note being left is tested here: an Approach must still resolve by at
                // most two semitones. Realised 41 to 40 passes, 41 to 52 does not.
                if (p_role == BassStepKind::Approach && std::abs(dr) > 2)
                    return false;
                // A written octave leap has to keep both size and direction: 28 to 40 realised as
                // 40 to 40 gives dr 0 against ds 12 and is refused.
                if (either(BassStepKind::Octave) && std::abs(ds) == 12 && dr != ds)
                    return false;
                // A step of up to a fifth around a passing tone may not widen to eight semitones
                // or more; a written 2 realised as -10 is refused.
                if (either(BassStepKind::PassingTone) && std::abs(ds) <= 7 && std::abs(dr) >= 8)
                    return false;
            }
            previous = current;
        }
    }
    return true;
}

// Gives one line per change, in the same order. A tight or unknown transition only alters the
// wording; the call fails just for indexes outside the notes.
std::expected<std::vector<std::string>, AccompanimentError>
explain_bass_transition(const std::vector<TechniqueChange>& changes,
                        const std::vector<OccurrenceNote>& notes,
                        const std::map<std::size_t, FretCandidate>& positions,
                        const sequencer::Song& song, float tempo) {
    std::vector<std::string> lines;
    lines.reserve(changes.size());
    for (const auto& change : changes) {
        if (change.from >= notes.size() || change.to >= notes.size())
            return std::unexpected(internal("technique change outside the notes"));
        const auto& a = notes[change.from];
        const auto& b = notes[change.to];
        const auto pa = positions.find(change.from);
        const auto pb = positions.find(change.to);
        // Without a position for both notes, neither test runs and both parts are worded as
        // unverified.
        const bool known = pa != positions.end() && pb != positions.end();
        // Gives 0 when the second note starts at or before the given tick, so overlapping notes do
        // not wrap to a huge gap.
        const auto since = [&](std::uint64_t from) {
            return b.note.tick > from ? b.note.tick - from : 0;
        };
        bool fretting_fits = false;
        bool attack_fits = false;
        if (known) {
            const auto& from = pa->second;
            const auto& to = pb->second;
            // A fretted note holds the hand in place until it is released.
            std::uint64_t release = a.note.tick;
            // An open string frees the hand at its attack. For a fretted note the sum stops at the
            // maximum, so a very long note cannot wrap to an early release.
            if (from.fret != 0)
                release = a.note.tick > std::numeric_limits<std::uint64_t>::max() - a.note.duration
                              ? std::numeric_limits<std::uint64_t>::max()
                              : a.note.tick + a.note.duration;
            const int hand = std::abs(int{from.hand_position} - int{to.hand_position});
            // Five positions need 90 ms, which is 87 ticks at tempo 120 with 480 per quarter. A
            // release at 480 and a next note at 560 leave 80, which does not fit.
            fretting_fits = since(release) >= ms_to_ticks(hand * ms_per_hand_position, song, tempo);
            const int strings = std::abs(int{from.string} - int{to.string});
            // Measured from attack to attack, regardless of release. Crossing two strings needs 16
            // + 30 = 46 ms, or 45 ticks at that same tempo and resolution.
            attack_fits = since(a.note.tick) >=
                          ms_to_ticks(strings * ms_per_string_crossed + ms_per_attack, song, tempo);
        }
        lines.push_back("Electric bass technique change " + a.source_key + " → " + b.source_key +
                        " at tick " + std::to_string(b.note.tick) + ": " +
                        (attack_fits ? "attack spacing fits the base policy"
                                     : "attack spacing remains unverified") +
                        "; " +
                        (fretting_fits ? "the selected fretting transition fits"
                                       : "the fretting transition remains unverified") +
                        ". Switching between finger and pick is not yet modeled.");
    }
    return lines;
}

} // namespace arranger
