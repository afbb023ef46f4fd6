/*
 * Proves that a planned guitar performance agrees with itself and can be played by one hand and
 * one pick, then returns a freshly computed witness or the first failure found. The structural
 * checks run first, over revisions, clock, sources, voicings, notes and gestures, because the
 * timing checks after them index spans, notes and sources without testing the bounds again. The
 * timing checks turn limits in milliseconds into ticks at the physical tempo ceiling and compare
 * them with the gaps between gestures and between chord shapes. A looping performance is also
 * checked from its end back to its start. The public entry point wraps all this in a memo, so an
 * equal performance can be answered without a second proof.
 */
#include "arranger/guitar/admission/verifier.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "arranger/guitar/comping_lane.hpp"
#include "arranger/guitar/strum_plan.hpp"
#include "arranger/guitar/style_tables.hpp"
#include "fret/chord_fingering.hpp"
#include "harmony/note/pitch.hpp"
#include "sequencer/model/song.hpp"
#include "sequencer/model/song/written_meter.hpp"
#include "sequencer/timing/entry/bars.hpp"

namespace arranger {

namespace {

using Result = GuitarResult<void>;

// Returns the bare unexpected value, so the same helper serves checks whose success type is void,
// a clock or a witness.
std::unexpected<GuitarError> fail(GuitarError::PerformanceCause cause) {
    return std::unexpected(performance_error(std::move(cause)));
}

// Used for the timing failures, which carry the tick where the performance breaks down.
std::unexpected<GuitarError> witness_fail(GuitarTick tick, std::string text) {
    return std::unexpected(physical_witness_error(tick, std::move(text)));
}

// ceil(x / 60000) saturated into ticks; x is the product each check states, in its order.
GuitarTick ticks_of(double x) {
    // Callers pass milliseconds times tempo times ticks per quarter, and 60000 is the milliseconds
    // in a minute. For 50 ms at 120 bpm and 480 ticks this is 2880000 / 60000 = 48 ticks. Rounding
    // up keeps a requirement from being understated by a fraction of a tick.
    const double t = std::ceil(x / 60000.0);
    // The negated test also catches NaN, which would make a plain t <= 0 test false and reach the
    // cast.
    if (!(t > 0.0))
        return 0;
    // This is 2^64 as a double. Casting a value that large to a 64-bit integer is undefined, so it
    // saturates first.
    if (t >= 18446744073709551616.0)
        return std::numeric_limits<GuitarTick>::max();
    return static_cast<GuitarTick>(t);
}

// Codes other than 1 and 2 mean no scaling. The result divides the tempo cap, so code 1 doubles
// the cap and code 2 halves it.
double scale_of(std::uint8_t pulse_scale) {
    return pulse_scale == 1 ? 0.5 : pulse_scale == 2 ? 2.0 : 1.0;
}

// An empty text fails as well as an overlong one, so optional texts must be tested for presence
// before calling this. The size is counted in bytes, not characters.
bool text_bounds(const std::string& text) {
    return !text.empty() && text.size() <= max_guitar_text_bytes;
}

// Settles which schema and policy rules apply before anything else is read; the later checks
// branch on policy_revision and rely on it being 1 or 2.
Result check_revisions(const GuitarPerformance& p) {
    if (p.schema_revision < 1 || p.schema_revision > 3 || p.policy_revision < 1 ||
        p.policy_revision > 2 || p.witness.policy_revision != p.policy_revision)
        return fail("unsupported guitar schema/policy revision");
    // Schema 2 must carry instructions and use policy 2, while schema 1 must carry none. Schema 3
    // may have them or not.
    if ((p.schema_revision == 2 && (p.policy_revision != 2 || p.instructions.empty())) ||
        (p.schema_revision == 1 && !p.instructions.empty()))
        return fail("instruction-bearing guitar requires explicit schema 2 and catalog planning");
    const auto over = [](std::size_t n) { return n > max_guitar_list_entries; };
    // The list sizes are capped here, ahead of the loops that walk them and the tables sized from
    // them.
    if (p.sources.size() > max_guitar_sources || over(p.notes.size()) || over(p.gestures.size()) ||
        over(p.spans.size()) || over(p.rests.size()) || over(p.instructions.size()) ||
        over(p.witness.omissions.size()) || p.meter_points.size() > max_guitar_meter_points)
        return std::unexpected(bounded_preparation_error("performance vector capacity"));
    const bool pulse = std::any_of(p.sources.begin(), p.sources.end(),
                                   [](const auto& s) { return s.chart_pulse != no_chart_pulse; });
    // Schema 3 and the presence of a chart pulse in some source must go together, in both
    // directions. With the second half of the test, schema 3 therefore also implies policy 2.
    if (pulse != (p.schema_revision == 3) || (pulse && p.policy_revision == 1))
        return fail("chart-pulse guitar requires explicit schema 3 and catalog planning");
    return {};
}

// Validates tempo, length and meter, and hands back the clock so that the gesture checks can look
// up bars without building it again.
GuitarResult<sequencer::TickClock> check_clock(const GuitarPerformance& p) {
    // The finiteness test is needed for NaN, which would slip through both range comparisons
    // because each of them is false for it.
    if (!std::isfinite(p.tempo) || p.tempo < sequencer::min_tempo_bpm ||
        p.tempo > sequencer::max_tempo_bpm || p.length == 0)
        return fail("invalid physical clock");
    auto clock = sequencer::build_clock({p.numerator, p.denominator}, p.ticks_per_quarter, p.length,
                                        p.meter_points, 0);
    if (!clock)
        return fail(std::move(clock.error()));
    sequencer::BarCursor cursor = sequencer::BarCursor::whole(*clock);
    std::size_t bars = 0;
    // Bars are counted under both policies, so a performance with too many fails here. What a bar
    // contains matters only to policy 1, which accepts 4/4 with no beat groups or a single group
    // of 4.
    while (auto piece = cursor.next_bar_position()) {
        if (++bars > max_metric_fragments)
            return std::unexpected(bounded_preparation_error("physical bar fragments"));
        if (p.policy_revision != 1)
            continue;
        const auto& groups = piece->position.beat_groups;
        if (groups.size() > 1 || (groups.size() == 1 && groups[0] != 4))
            return fail("unsupported nonuniform beat grouping");
        const sequencer::TimeSignature m = piece->position.meter;
        if (m.numerator != 4 || m.denominator != 4)
            return std::unexpected(GuitarError{GuitarError::Meter{m.numerator, m.denominator}});
    }
    return std::move(*clock);
}

// Checks each source's settings and style, the tempo it allows, and that all sources describe the
// same hand.
Result verify_captured_sources(const GuitarPerformance& p) {
    for (const CapturedGuitarSource& s : p.sources) {
        if (auto valid = validate_band_options(s.options); !valid)
            return std::unexpected(GuitarError{GuitarError::Options{std::move(valid.error())}});
        if (p.policy_revision == 1 && s.options.playing_mode != 8)
            return fail("legacy guitar cannot acquire an explicit catalog playing mode");
        // A chart pulse needs revision 1, no half or double pulse scale, and a code that decodes.
        // verify_guitar_notes depends on the last of these when it decodes the code again.
        if (s.chart_pulse != no_chart_pulse &&
            (s.chart_pulse_revision != 1 || s.pulse_scale == 1 || s.pulse_scale == 2 ||
             !sequencer::style_pulse_from_code(s.chart_pulse)))
            return fail("unsupported chart-pulse revision or scaled chart clock");
        if (s.source_id && !text_bounds(*s.source_id))
            return fail("source identity bounds");
        if (auto valid = validate_style_manifest(s.style); !valid)
            return fail(std::move(valid.error()));
        // Highest tempo this source permits. Each policy derives it in its own way, and the common
        // test after the branches compares it with the performance tempo.
        double limit = 0.0;
        if (p.policy_revision == 2) {
            auto family = guitar_pattern_for_style(s.style);
            if (!family)
                return std::unexpected(family.error());
            if (family->family != s.pattern_family)
                return fail("captured family/pattern mismatch");
            // The global maximum applies to the scaled pulse, so a source with pulse scale 2 may
            // run at no more than half of it.
            const double cap = double{sequencer::max_tempo_bpm} / scale_of(s.pulse_scale);
            // NaN stands for a source without a ceiling of its own and leaves the cap alone in
            // force. It is tested explicitly because std::min gives no useful answer with NaN.
            limit = std::isnan(s.tempo_ceiling)
                        ? cap
                        : std::min(static_cast<double>(s.tempo_ceiling), cap);
        } else {
            auto recipe = resolve_catalog_guitar_recipe(s.style);
            if (!recipe)
                return std::unexpected(recipe.error());
            if (s.pulse_scale != 3)
                return fail("legacy score cannot acquire a catalog metric interpretation");
            if (recipe->recipe != s.pattern_family)
                return fail("captured family/pattern mismatch");
            limit = s.tempo_ceiling;
        }
        if (limit < static_cast<double>(p.tempo))
            return fail("tempo exceeds captured physical planning ceiling");
        // Comparing each source with the first is enough to make them all agree. The hand and pick
        // checks later rely on this when they take the options of the outgoing span for a change
        // between two spans.
        if (!same_guitar_hand(s.options, p.sources.front().options))
            return fail("one guitar cannot silently change captured setup/hand limits across "
                        "sources");
    }
    return {};
}

// Checks the sounding pitches against the chord text in three steps: the essential tones are
// present, a slash bass is the lowest pitch, and nothing foreign to the chord sounds.
Result verify_span_harmony(const HarmonicSpan& span) {
    auto spelling = harmony::parse_chord_spelling(span.chord_text);
    if (!spelling)
        return fail(std::move(spelling.error()));
    std::vector<std::uint8_t> sounding;
    for (const auto& pitch : span.string_pitches)
        if (pitch)
            sounding.push_back(*pitch);
    // Reduced to pitch classes because a required tone may sound in any octave: pitches 48 and 60
    // both count as class 0.
    std::set<std::uint8_t> sounding_classes;
    for (std::uint8_t pitch : sounding)
        sounding_classes.insert(pitch % 12);
    const auto characteristic = harmony::pitch_classes_from_intervals(
        spelling->root, spelling->quality->essential_intervals);
    for (harmony::PitchClass pc : characteristic)
        if (!sounding_classes.contains(pc))
            return fail("authored characteristic chord tone missing");
    // The 0 for a silent voicing is a placeholder. The slash test checks for emptiness before
    // using it, and the loop below has nothing to visit.
    const std::uint8_t lowest =
        sounding.empty() ? 0 : *std::min_element(sounding.begin(), sounding.end());
    const bool slash = spelling->bass != harmony::no_bass;
    if (slash && (sounding.empty() || lowest % 12 != spelling->bass))
        return fail("authored slash bass is not the actual lowest pitch");
    const auto tones =
        harmony::pitch_classes_from_intervals(spelling->root, spelling->quality->intervals);
    for (std::uint8_t pitch : sounding) {
        const bool tone = std::find(tones.begin(), tones.end(), pitch % 12) != tones.end();
        // A slash bass outside the chord is excused only at the lowest pitch. For C major over D,
        // a D at 50 passes as the bass, but another D at 62 in the same voicing is refused.
        const bool bass = slash && pitch == lowest && pitch % 12 == spelling->bass;
        if (!tone && !bass)
            return fail("unauthorized harmonic material in realized strings");
    }
    return {};
}

// Checks each span's bounds, frets, pitches, fingering and harmony. Once it passes, a valid span
// index also leads to a valid source index, which the later checks use directly.
Result verify_guitar_voicings(const GuitarPerformance& p) {
    const std::uint64_t max_candidates = p.policy_revision == 1 ? 24 : 64;
    for (std::size_t i = 0; i < p.spans.size(); ++i) {
        const HarmonicSpan& span = p.spans[i];
        if (span.source_index >= p.sources.size())
            return fail("voicing context index");
        const GuitarOptions& o = p.sources[span.source_index].options;
        // Spans are half-open and not empty. The candidate index must fall below its count, so a
        // count of 0 could never be satisfied and is refused by name.
        if (!(span.start < span.end && span.end <= p.length) || !text_bounds(span.chord_id) ||
            span.chord_text.size() > max_guitar_text_bytes ||
            (span.section_id && !text_bounds(*span.section_id)) || span.candidate_count < 1 ||
            span.candidate_count > max_candidates || span.candidate_index >= span.candidate_count)
            return fail("voicing provenance/bounds");
        // Spans may touch or leave gaps but not overlap. Together with notes in onset order, this
        // makes the span indices of successive notes nondecreasing.
        if (i > 0 && span.start < p.spans[i - 1].end)
            return fail("overlapping or unordered harmonic realizations");
        // These two flags find a silent string lying between sounding ones: the first marks that a
        // string has sounded, the second that silence followed it.
        bool sounded = false;
        bool gap_after_sound = false;
        std::size_t count = 0;
        // Stay empty when no string is fretted, since open strings put no stretch on the hand.
        std::optional<std::uint8_t> low_fret, high_fret;
        for (std::size_t s = 0; s < 6; ++s) {
            const fret::StringFret f = span.strings[s];
            if (f.is_fretted()) {
                if (f.fret == 0 || f.fret < o.fret_min || f.fret > o.fret_max)
                    return fail("fret outside captured neck");
                low_fret = std::min(low_fret.value_or(f.fret), f.fret);
                high_fret = std::max(high_fret.value_or(f.fret), f.fret);
            }
            // Stays empty for a silent string, so a stored pitch on a string that does not sound
            // is a mismatch too. Frets count from the capo: an open string at 40 with capo 2 and
            // fret 3 must be stored as 45.
            std::optional<std::uint8_t> expected;
            if (f.sounds())
                expected = static_cast<std::uint8_t>(o.open_strings[s] + o.capo +
                                                     (f.is_fretted() ? f.fret : 0));
            if (span.string_pitches[s] != expected)
                return fail("absolute string pitch/open/capo disagrees with fret");
            if (f.sounds()) {
                // Policy 1 wants the sounding strings to be adjacent: strings 0 and 2 with string
                // 1 silent fail at string 2. Silence below or above the block is fine.
                if (p.policy_revision == 1 && gap_after_sound)
                    return fail("a sweep cannot invent missing internal strings");
                sounded = true;
                ++count;
            } else if (sounded) {
                gap_after_sound = true;
            }
        }
        // The stretch is the difference between the outer frets, so frets 2 and 5 give 3 and pass
        // a hand span of 3. high_fret is set whenever low_fret is.
        if (count < o.minimum_strings || (low_fret && *high_fret - *low_fret > o.hand_span))
            return fail("voicing string count/span");
        const auto fingering = fret::assign_chord_fingers(span.strings, o.allow_barre != 0);
        if (!fingering)
            return fail("no shared four-finger/barre assignment");
        // The fingering is worked out again and must equal the stored one exactly; another
        // playable fingering for the same shape is refused.
        if (span.fingering != fingering->assignments || span.candidate_value != fingering->barre)
            return fail("stored fingering is not the shared witness");
        if (auto harmony = verify_span_harmony(span); !harmony)
            return harmony;
    }
    return {};
}

// Ids to their index; only looked up, never walked in order. A planner numbers its notes and
// gestures in creation order, so the ids below the count live in a table and only others hash.
class IdIndex {
public:
    // The count sets the size of the table and does not limit the ids. With a count of 3, ids 0 to
    // 2 use the table and id 900 goes to the hash map.
    explicit IdIndex(std::size_t count) : table_(count, absent) {}

    /// False when the id is already present.
    bool insert(std::uint64_t id, std::size_t index) {
        if (id < table_.size()) {
            if (table_[id] != absent)
                return false;
            table_[id] = index;
            return true;
        }
        return others_.emplace(id, index).second;
    }
    // The pointer leads into the index's own storage. The table is not resized after construction,
    // and unordered_map keeps its elements in place when it rehashes, so later inserts leave the
    // pointer valid.
    [[nodiscard]] const std::size_t* find(std::uint64_t id) const {
        if (id < table_.size())
            return table_[id] == absent ? nullptr : &table_[id];
        const auto found = others_.find(id);
        return found == others_.end() ? nullptr : &found->second;
    }
    [[nodiscard]] bool contains(std::uint64_t id) const { return find(id) != nullptr; }
    // For ids already proven present; a missing one throws instead of producing a failure result.
    [[nodiscard]] std::size_t at(std::uint64_t id) const {
        if (const std::size_t* index = find(id))
            return *index;
        throw std::out_of_range("IdIndex::at");
    }

private:
    // Marks an empty slot. It cannot clash with a stored value, because no vector position reaches
    // the largest size_t.
    static constexpr std::size_t absent = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> table_;
    std::unordered_map<std::uint64_t, std::size_t> others_;
};

using NoteIndex = IdIndex;

// Notes by string in onset order (indices into notes).
using StringLists = std::array<std::vector<std::size_t>, 6>;

// Fills `note_by_id` with every note once they all pass.
Result verify_guitar_notes(const GuitarPerformance& p, const sequencer::TickClock& clock,
                           StringLists& by_string, NoteIndex& note_by_id) {
    // Tests each note against its span and files it under its id and its string. Equal onsets are
    // allowed here; the sweep and string rules below decide which notes may share one.
    for (std::size_t k = 0; k < p.notes.size(); ++k) {
        const GuitarNote& n = p.notes[k];
        if (k > 0 && n.onset < p.notes[k - 1].onset)
            return fail("notes must be in performed onset order");
        if (n.span_index >= p.spans.size())
            return fail("note voicing index");
        const HarmonicSpan& span = p.spans[n.span_index];
        // The string range is tested first and && stops there on failure, so the later lookups see
        // a string below 6, which % 6 leaves unchanged. A note must lie wholly inside its span and
        // repeat the span's ids, fret and pitch.
        const bool fits =
            n.string < 6 && n.velocity >= 1 && n.velocity <= 127 && n.onset < n.end &&
            span.start <= n.onset && n.end <= span.end && n.end <= p.length &&
            n.span_id == span.chord_id && n.section_id == span.section_id &&
            span.strings[n.string % 6].sounds() &&
            (span.strings[n.string % 6].is_fretted() ? span.strings[n.string % 6].fret : 0) ==
                n.fret &&
            span.string_pitches[n.string % 6] == std::optional<std::uint8_t>(n.pitch) &&
            !note_by_id.contains(n.id);
        if (!fits)
            return fail("note identity/span/string/voicing mismatch");
        note_by_id.insert(n.id, k);
        auto& list = by_string[n.string];
        // Checking the last note on the string is enough, since notes arrive in onset order and
        // the earlier ones there already do not overlap. A note may start on the tick where the
        // previous one ends.
        if (!list.empty() && n.onset < p.notes[list.back()].end)
            return fail("one physical string holds overlapping note gates");
        list.push_back(k);
    }

    IdIndex gesture_indices(p.gestures.size());
    // By note index: the ids are distinct, so a note is claimed once by either.
    std::vector<char> claimed(p.notes.size(), 0);
    for (std::size_t gi = 0; gi < p.gestures.size(); ++gi) {
        const GuitarGesture& g = p.gestures[gi];
        // Stricter than the rule for notes: two gestures may not start on the same tick, as there
        // is one pick.
        if (gi > 0 && g.tick <= p.gestures[gi - 1].tick)
            return fail("gestures must be in strict performed onset order");
        if (gesture_indices.contains(g.index) || g.note_ids.empty() || g.note_ids.size() > 6)
            return fail("gesture identity/membership");
        gesture_indices.insert(g.index, gi);
        const GuitarNote* previous = nullptr;
        for (std::uint64_t id : g.note_ids) {
            const std::size_t* found = note_by_id.find(id);
            if (found == nullptr)
                return fail("gesture references absent note");
            const GuitarNote& n = p.notes[*found];
            // The link must hold both ways: the gesture lists the note, and the note names the
            // same gesture, span and direction. The claimed flag stops a note from being listed
            // twice.
            if (claimed[*found] != 0 || n.gesture_index != g.index ||
                n.span_index != g.span_index || n.direction != g.direction)
                return fail("note does not belong to its declared gesture");
            claimed[*found] = 1;
            if (previous != nullptr) {
                // Direction 0 moves to higher string indices and other directions to lower ones.
                // Strings may be skipped but not repeated, so 0, 1, 3 is a valid sweep for
                // direction 0, and each onset must be later than the one before.
                const bool order =
                    g.direction == 0 ? n.string > previous->string : n.string < previous->string;
                if (!order || n.onset <= previous->onset)
                    return fail("sweep has nonphysical string/onset order");
            }
            previous = &n;
        }
        // The sweep rule has just put the ids in onset order, so the front and back notes are the
        // gesture's first and last onsets.
        if (p.notes[note_by_id.at(g.note_ids.front())].onset != g.tick ||
            p.notes[note_by_id.at(g.note_ids.back())].onset != g.last_onset)
            return fail("gesture boundary does not match actual notes");
        if (g.span_index >= p.spans.size())
            return fail("gesture voicing index");
        const CapturedGuitarSource& source = p.sources[p.spans[g.span_index].source_index];
        if (source.chart_pulse != no_chart_pulse) {
            // The written meter is prepared from the bar in which the gesture starts, since meter
            // and beat groups can change along the clock. The prepared value is dropped; what
            // matters is that it can be made.
            auto bar = sequencer::bar_position_at_tick(clock, g.tick);
            if (!bar)
                return fail(std::move(bar.error()));
            const auto pulse = sequencer::style_pulse_from_code(source.chart_pulse);
            // The EvenEighths fallback is not reached, because verify_captured_sources has refused
            // codes that do not decode.
            auto written = sequencer::prepare_written_meter(
                bar->meter.numerator, bar->meter.denominator, p.ticks_per_quarter, bar->beat_groups,
                source.chart_pulse_revision, pulse.value_or(sequencer::StylePulse::EvenEighths));
            if (!written)
                return fail(std::move(written.error()));
        }
    }

    // Under policy 2 each span must be entered by a gesture that strikes all its sounding strings,
    // unless it is rested or one of two exceptions applies.
    if (p.policy_revision == 2) {
        for (std::size_t si = 0; si < p.spans.size(); ++si) {
            const HarmonicSpan& span = p.spans[si];
            // One authored rest must cover the whole span; a partial rest still leaves the entry
            // required.
            const bool rested = std::any_of(p.rests.begin(), p.rests.end(), [&](const auto& r) {
                return r.kind == rest_authored && r.start <= span.start && span.end <= r.end;
            });
            if (rested)
                continue;
            // Gestures are in tick order, so this finds the first one in the span. Later gestures
            // in the same span may strike fewer strings.
            const auto g = std::find_if(p.gestures.begin(), p.gestures.end(),
                                        [&](const GuitarGesture& x) { return x.span_index == si; });
            if (g == p.gestures.end())
                return fail("catalog harmony has no actual complete guitar entry");
            // The set is compared with the sounding strings regardless of order, while the vector
            // keeps the order of the strokes for the figure test.
            std::set<std::uint8_t> struck;
            std::vector<std::uint8_t> struck_order;
            for (std::uint64_t id : g->note_ids) {
                struck.insert(p.notes[note_by_id.at(id)].string);
                struck_order.push_back(p.notes[note_by_id.at(id)].string);
            }
            std::set<std::uint8_t> sounding;
            for (std::uint8_t s = 0; s < 6; ++s)
                if (span.strings[s].sounds())
                    sounding.insert(s);
            const CapturedGuitarSource& source = p.sources[span.source_index];
            // With the lowest bit of the playing mode set, a span may be entered by a single note,
            // provided it is on the lowest-numbered sounding string.
            const bool lone_low = (source.options.playing_mode & 1) != 0 && struck.size() == 1 &&
                                  !sounding.empty() && *struck.begin() == *sounding.begin();
            if (struck != sounding && !is_guitar_figure(source, span, struck_order) && !lone_low)
                return fail("catalog harmonic entry omits an authorized physical chord string");
        }
    }

    // Together with the claimed test above, this puts each note in exactly one gesture.
    for (const char owned : claimed)
        if (owned == 0)
            return fail("unowned guitar note");

    for (const GuitarRest& rest : p.rests) {
        if (!(rest.start < rest.end && rest.end <= p.length))
            return fail("rest/control range");
        // Preparation rests may overlap sounding notes, so they get the range check and nothing
        // more.
        if (rest.kind == rest_preparation)
            continue;
        // Gates on one string are ordered and do not overlap, so the last note starting before the
        // rest's end is also the last to stop, and testing it alone is enough. For a rest from 960
        // to 1440, a note ending at 960 passes and one ending at 1000 fails.
        for (const auto& list : by_string) {
            // The last note whose onset lies before the rest's end.
            const auto it = std::partition_point(list.begin(), list.end(), [&](std::size_t k) {
                return p.notes[k].onset < rest.end;
            });
            if (it != list.begin() && p.notes[*(it - 1)].end > rest.start)
                return fail("sounding note gate crosses explicit silence");
        }
    }
    return {};
}

// What the timing checks share. The ceiling is the tempo at which milliseconds become ticks; a
// given time spans more ticks at a faster tempo, so what fits at the ceiling also fits at slower
// tempos.
struct Timing {
    const GuitarPerformance& p;
    double ceiling;
    double tpq;
};

// Step 14 for one pair; `b_onset` may be moved by the length for the loop pair.
Result verify_pick_recovery(const Timing& t, const GuitarGesture& a, const GuitarGesture& b,
                            GuitarTick b_onset, std::optional<GuitarTick>& slack,
                            const NoteIndex& note_by_id) {
    const GuitarPerformance& p = t.p;
    const GuitarNote& last = p.notes[note_by_id.at(a.note_ids.back())];
    const GuitarNote& first = p.notes[note_by_id.at(b.note_ids.front())];
    const GuitarOptions& o = p.sources[p.spans[a.span_index].source_index].options;
    const double distance = std::abs(int{first.string} - int{last.string});
    // With 60 ms of recovery and 10 ms per string, going from string 5 back to string 0 needs 110
    // ms. At 120 bpm and 480 ticks per quarter that is 105.6, rounded up to 106 ticks.
    const GuitarTick required = ticks_of(
        t.tpq * (t.ceiling * (o.pick_recovery_ms + o.pick_recovery_per_string_ms * distance)));
    // Ticks are unsigned, so an onset that is not later gives 0 here instead of wrapping to a huge
    // gap that would pass.
    const GuitarTick gap = b_onset > last.onset ? b_onset - last.onset : 0;
    if (gap < required)
        return witness_fail(first.onset,
                            fmt::format("one pick has {} ticks after last string; {} required for "
                                        "recovery/return",
                                        gap, required));
    // Keeps the smallest whole gap seen so far, without subtracting the required ticks.
    slack = std::min(slack.value_or(gap), gap);
    return {};
}

// When the hand first needs a span's shape and when it is free to leave it. verify_afresh fills
// both before any pair is checked.
struct SpanTimes {
    GuitarTick first_onset = 0;
    GuitarTick release = 0;
};

// By span index; only the spans that hold a note are ever read.
using SpanTimesList = std::vector<SpanTimes>;

// Checks that the hand can leave the shape of span x in time for span y. The entry tick is passed
// separately because the loop pair enters y one performance length later than its stored onset.
Result verify_hand_preparation(const Timing& t, std::uint64_t x, std::uint64_t y,
                               const SpanTimesList& times, GuitarTick y_onset,
                               std::vector<HandPreparation>& preparations) {
    const GuitarPerformance& p = t.p;
    const HarmonicSpan& sx = p.spans[x];
    const HarmonicSpan& sy = p.spans[y];
    const GuitarOptions& o = p.sources[sx.source_index].options;
    const MaterialPreparation prep = material_preparation_ms({sx.string_pitches, sx.strings},
                                                             {sy.string_pitches, sy.strings}, o);
    const GuitarTick release = times[x].release;
    const GuitarTick required = ticks_of(t.tpq * (t.ceiling * prep.ms));
    // Saturating keeps a huge requirement from wrapping round to an early tick. With a release at
    // 900 and 60 ticks required the hand is ready at 960, and an entry exactly there passes.
    const GuitarTick ready = base::saturating_add(release, required);
    if (y_onset < ready)
        return witness_fail(
            times[y].first_onset,
            fmt::format("selected shared phrase needs {}ms left-hand preparation after fretted "
                        "release at {}; {} ticks available, {} required; other routes were not "
                        "exhaustively tempo-searched",
                        prep.ms, release, y_onset > release ? y_onset - release : 0, required));
    // Changes that cost no time are left out of the witness, so it may list fewer preparations
    // than there are span changes.
    if (required != 0)
        preparations.push_back(
            {x, y, release, y_onset, required, prep.hand_shift, prep.change_units});
    return {};
}

} // namespace

namespace {

// Runs the stages in the order they depend on one another and returns the first error. Moving a
// timing step ahead of the structural checks would let it use unchecked indices and ids.
GuitarResult<AdmissionWitness> verify_afresh(const GuitarPerformance& p) {
    if (auto r = check_revisions(p); !r)
        return std::unexpected(r.error());
    auto clock = check_clock(p);
    if (!clock)
        return std::unexpected(clock.error());
    if (auto r = verify_captured_sources(p); !r)
        return std::unexpected(r.error());
    // A performance without sources may still pass if it has no notes, gestures or spans.
    if (p.sources.empty() && (!p.notes.empty() || !p.gestures.empty() || !p.spans.empty()))
        return fail("sounding performance needs captured generation context");
    if (auto r = verify_guitar_voicings(p); !r)
        return std::unexpected(r.error());
    StringLists by_string;
    NoteIndex note_by_id(p.notes.size());
    if (auto r = verify_guitar_notes(p, *clock, by_string, note_by_id); !r)
        return std::unexpected(r.error());
    for (const GuitarOmission& o : p.witness.omissions)
        if (!text_bounds(o.span_id) || o.reason.size() > max_omission_reason_bytes ||
            o.tick >= p.length)
            return fail("optional omission bounds");
    if (auto r = validate_guitar_controls(p); !r)
        return std::unexpected(r.error());

    // Omissions, loop flag and policy are carried over from the input; the counts, ceiling, slack
    // and preparations are computed here and not taken from the stored witness.
    AdmissionWitness witness;
    witness.omissions = p.witness.omissions;
    witness.note_count = p.notes.size();
    witness.gesture_count = p.gestures.size();
    witness.policy_revision = p.policy_revision;
    witness.loops = p.witness.loops;
    witness.tempo_ceiling = physical_tempo_ceiling(p);
    const Timing t{p, static_cast<double>(witness.tempo_ceiling),
                   static_cast<double>(p.ticks_per_quarter)};

    for (const GuitarGesture& g : p.gestures) {
        const GuitarOptions& o = p.sources[p.spans[g.span_index].source_index].options;
        // The factors are multiplied in a different order than in the recovery check. Regrouping
        // them can change the floating-point rounding, and the ceiling could then land one tick
        // away.
        const GuitarTick gate = ticks_of(o.minimum_gate_ms * t.ceiling * t.tpq);
        const GuitarNote* previous = nullptr;
        for (std::uint64_t id : g.note_ids) {
            const GuitarNote& n = p.notes[note_by_id.at(id)];
            if (n.end - n.onset < gate)
                return witness_fail(n.onset, "held note is shorter than declared minimum gate");
            if (previous != nullptr) {
                const double distance = std::abs(int{n.string} - int{previous->string});
                const GuitarTick sweep =
                    ticks_of((o.sweep_per_string_ms * distance) * t.ceiling * t.tpq);
                // The subtraction cannot wrap, because verify_guitar_notes has shown that onsets
                // rise strictly within a gesture.
                if (n.onset - previous->onset < sweep)
                    return witness_fail(n.onset,
                                        "pick crossed strings faster than captured sweep bound");
            }
            previous = &n;
        }
    }

    // Gestures are in strict tick order, so checking neighbours covers every stroke of the pick
    // except the return at a loop.
    for (std::size_t g = 1; g < p.gestures.size(); ++g) {
        const GuitarGesture& b = p.gestures[g];
        if (auto r = verify_pick_recovery(t, p.gestures[g - 1], b,
                                          p.notes[note_by_id.at(b.note_ids.front())].onset,
                                          witness.minimum_pick_slack, note_by_id);
            !r)
            return std::unexpected(r.error());
    }

    // Every note's span index was checked against the spans above.
    std::vector<std::uint64_t> sequence;
    SpanTimesList times(p.spans.size());
    std::vector<char> timed(p.spans.size(), 0);
    for (const GuitarNote& n : p.notes) {
        // Collapses runs of notes in the same span, so notes in spans 0, 0, 1, 3, 3 give 0, 1, 3.
        // Spans without notes drop out, and the hand moves directly between those that sound.
        if (sequence.empty() || sequence.back() != n.span_index)
            sequence.push_back(n.span_index);
        // Notes come in onset order, so the first one met for a span holds its earliest onset.
        if (timed[n.span_index] == 0) {
            times[n.span_index] = SpanTimes{n.onset, 0};
            timed[n.span_index] = 1;
        }
    }
    // Release: the latest end of a fretted note, else the first onset.
    std::vector<char> fretted(p.spans.size(), 0);
    for (const GuitarNote& n : p.notes) {
        // An open string can ring on without a finger, so it does not delay the hand's release.
        if (n.fret == 0)
            continue;
        SpanTimes& s = times[n.span_index];
        s.release = fretted[n.span_index] != 0 ? std::max(s.release, n.end) : n.end;
        fretted[n.span_index] = 1;
    }
    for (std::size_t span = 0; span < times.size(); ++span)
        if (timed[span] != 0 && fretted[span] == 0)
            times[span].release = times[span].first_onset;
    for (std::size_t k = 1; k < sequence.size(); ++k)
        if (auto r = verify_hand_preparation(t, sequence[k - 1], sequence[k], times,
                                             times[sequence[k]].first_onset, witness.preparations);
            !r)
            return std::unexpected(r.error());

    // Treats the first gesture and first span as following the last ones, one length later. With a
    // length of 3840, a first onset at 0 and a last stroke at 3600, the gap to test is 240 ticks.
    // A single gesture or span is compared with itself.
    if (witness.loops && !p.gestures.empty()) {
        const GuitarGesture& first = p.gestures.front();
        const auto moved =
            base::checked_add(p.notes[note_by_id.at(first.note_ids.front())].onset, p.length);
        // A wrapped sum would look like an early onset and be reported as a timing failure, so
        // overflow gets its own error.
        if (!moved)
            return fail("loop tick overflow");
        if (auto r = verify_pick_recovery(t, p.gestures.back(), first, *moved,
                                          witness.minimum_pick_slack, note_by_id);
            !r)
            return std::unexpected(r.error());
        // The sequence cannot be empty here, since there is at least one gesture and each holds at
        // least one note.
        const auto moved_entry = base::checked_add(times[sequence.front()].first_onset, p.length);
        if (!moved_entry)
            return fail("loop tick overflow");
        if (auto r = verify_hand_preparation(t, sequence.back(), sequence.front(), times,
                                             *moved_entry, witness.preparations);
            !r)
            return std::unexpected(r.error());
    }
    return witness;
}

} // namespace

namespace {

// Keeps a full copy of the performance as the key, so a match rests on comparing values and not on
// a hash.
struct VerifierAnswer {
    GuitarPerformance performance;
    GuitarResult<AdmissionWitness> result;
};

// Of the stored witness the proof reads only these; the rest is what it recomputes.
bool same_witness_inputs(const AdmissionWitness& a, const AdmissionWitness& b) {
    return a.policy_revision == b.policy_revision && a.loops == b.loops &&
           a.omissions == b.omissions;
}

} // namespace

// A composition passes few distinct parts; the oldest answer makes room for a new one.
struct VerifierMemoScope::Memo : MemoRing<VerifierAnswer, 8> {};

VerifierMemoScope::VerifierMemoScope() = default;
VerifierMemoScope::~VerifierMemoScope() = default;

// Supplies the memo with three steps: recognise a stored answer, prove afresh, and package a new
// answer.
GuitarResult<AdmissionWitness> verify_guitar_performance(const GuitarPerformance& p) {
    return MemoScope<VerifierMemoScope::Memo>::remembered(
        [&](VerifierAnswer& answer) {
            // Refuses cheaply before the full comparison. It also guards the assignment below:
            // replacing the stored witness is harmless even if the rest then differs, because the
            // inputs the proof reads from it are equal.
            if (!same_witness_inputs(answer.performance.witness, p.witness))
                return false;
            // The answer holds for any witness with the same inputs: take this one's so that
            // the whole performance compares.
            answer.performance.witness = p.witness;
            return answer.performance == p;
        },
        [&] { return verify_afresh(p); },
        [&](const GuitarResult<AdmissionWitness>& result) {
            // The result is stored whether it is a witness or an error, so a refused performance
            // is remembered as well.
            return VerifierAnswer{p, result};
        });
}

} // namespace arranger
