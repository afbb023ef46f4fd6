// A later build must give the same band for the same input: a user's song, style and take
// settings must not come back with other bass notes, drum hits, guitar strokes or keys chords
// after an update. This sweep drives band composition (the entry the session worker calls) over
// every built-in, family and compatibility style, a set of charts (chord qualities, one to four
// chords a bar, odd bar counts, sections and repeats, pickups and cut bars), played and written
// meters, tempos at each style's bounds and middle, every generation option, the guitar and
// keyboard blocks, played controls, locks and refusals; and the lower planners the entry
// reaches only narrowly (keys comping, bass lines, groove timing, drum fills, the catalogue
// scores before their limits, chart-meter composition, the phase-aware meter adapter). Every
// integer of every result (ticks, pitches, velocities, kinds, ids, refusal texts) is folded
// into one 64-bit digest per group; the few float results are compared as sums with a
// relative tolerance. After an intended change, run the test with OSTINEL_PRINT_REFERENCE=1 and
// paste the printed table over `references` below.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arranger/band/chart_meter.hpp"
#include "arranger/band/compose.hpp"
#include "arranger/band/meter_adapter.hpp"
#include "arranger/bassline/bass_line.hpp"
#include "arranger/generate/bass_part.hpp"
#include "arranger/generate/drum_part.hpp"
#include "arranger/generate/performance/policy.hpp"
#include "arranger/groove/generation/clocking.hpp"
#include "arranger/keys/phrasing.hpp"
#include "arranger/keys/projection.hpp"
#include "arranger/style/assembly.hpp"
#include "arranger/style/registry.hpp"
#include "base/draw.hpp"
#include "sequencer/model/sequence.hpp"
#include "test_support/digest.hpp"
#include "test_support/draws.hpp"

namespace arranger {
namespace {

// ---------------------------------------------------------------------------------------------
// Digest and float features.

using test_support::Digest;

// How many float summaries a group carries. `FeatureValues` is shared by `Features`, which fills
// it, and `Reference`, which stores it, and `expect_reference` loops over this count.
// `reference_line` spells out three numbers by hand, so a change here needs the printed format and
// the stored rows changed along with it.
inline constexpr std::size_t feature_count = 3;
using FeatureValues = std::array<double, feature_count>;

/// The float results of a group: their sum, their sum weighted by position, their largest size.
struct Features {
    // Index 0 is the plain sum, index 1 the position-weighted sum of sizes, index 2 the largest
    // size. The start at zero matters: a group that folds no float keeps {0, 0, 0}, which is what
    // several stored rows expect.
    FeatureValues values{};
    // Counts the floats added over the whole group and does not restart between results, so one
    // extra or missing float shifts the weights of those after it.
    std::uint64_t position = 0;
    void add(double x) {
        // A NaN or infinity would make the sums useless, since a comparison with NaN fails without
        // telling anything. It is counted as -1 instead: it takes 1 from the sum, adds its weight
        // to the weighted sum and has size 1 for the maximum.
        if (!std::isfinite(x))
            x = -1.0;
        // Advanced before use, so the first value has position 1 and weight 1 % 97 + 1 = 2.
        // Weights stay between 1 and 97. The weighting catches reordering that a sum hides: 3 then
        // 5 gives 3*2 + 5*3 = 21, while 5 then 3 gives 5*2 + 3*3 = 19, and both sum to 8.
        ++position;
        values[0] += x;
        // Uses the size of the value, so a flipped sign shows up in the plain sum above and not
        // here.
        values[1] += std::abs(x) * static_cast<double>(position % 97 + 1);
        values[2] = std::max(values[2], std::abs(x));
    }
};

/// Every result of one group.
struct Fold {
    // Integers, flags and texts go here and must match bit for bit. Floats go to `features` and
    // are compared with a tolerance, because their last digits may differ between compilers and
    // math libraries.
    Digest digest;
    Features features;
    // The two counters are not part of the digest. They feed the tests' minimum checks and the
    // failure message. `result` and `refusal` raise them; tests that drive a lower planner
    // directly add to `arranged` themselves.
    std::size_t arranged = 0;
    std::size_t refused = 0;

    // The integer overloads end up here, widened to 64 bits. Widening a field of a result from 8
    // to 32 bits therefore leaves its digest alone as long as its values stay the same.
    void u(std::uint64_t v) { digest.add(v); }
    void b(bool v) { digest.add(v ? 1U : 0U); }
    void s(std::string_view v) { digest.add_text(v); }
    void f(double v) { features.add(v); }
    // Folds a presence flag before the value, so an empty optional (0) is told apart from one that
    // holds zero (1, then 0). The value goes through `one`, so a new element type needs an
    // overload of `one` before it can be used here or in `list`.
    template <class T> void opt(const std::optional<T>& v) {
        b(v.has_value());
        if (v)
            one(*v);
    }
    // The length goes first so that the border between neighbouring lists counts. [1] followed by
    // [2, 3] folds as 1, 1, 2, 2, 3, while [1, 2] followed by [3] folds as 2, 1, 2, 1, 3; without
    // lengths both would be 1, 2, 3.
    template <class T> void list(const std::vector<T>& v) {
        u(v.size());
        for (const T& x : v)
            one(x);
    }

    // One overload per unsigned width, so that `opt` and `list` find an exact match for their
    // element type. A plain `int` matches none better than the others and does not compile as a
    // call to `one`; cast it or call `u`.
    void one(std::uint64_t v) { u(v); }
    void one(std::uint32_t v) { u(v); }
    void one(std::uint16_t v) { u(v); }
    void one(std::uint8_t v) { u(v); }
    void one(bool v) { b(v); }
    // Takes real strings. A string literal passed to `one` would pick the `bool` overload, because
    // pointer to bool is a standard conversion and beats building a string, and would fold as 1.
    // Raw text therefore goes through `s`.
    void one(const std::string& v) { s(v); }

    // In this and the following overloads the set of folded fields and their order belong to the
    // stored digests. Adding, dropping or moving a line can change the digests even when the band
    // is the same, and then the table has to be printed again.
    void one(const sequencer::TimeSignature& ts) {
        u(ts.numerator);
        u(ts.denominator);
    }
    void one(const sequencer::MeterPoint& p) {
        u(p.start_tick);
        one(p.meter);
        list(p.beat_groups);
        u(p.phase_ticks);
    }
    void one(const sequencer::PerformedPart& p) {
        s(p.step_id);
        s(p.section_id);
        u(p.source_start);
        u(p.source_end);
        u(p.performance_start);
        u(p.performance_end);
        u(p.occurrence);
    }
    // The kind is a variant. Its alternative index is folded first, and then the `strike` flag for
    // a hold, the one kind whose payload is read here. Reordering the variant's alternatives
    // changes the index and so the digest.
    void one(const sequencer::PlaybackInstruction& i) {
        u(i.start_tick);
        u(i.end_tick);
        u(i.kind.value.index());
        if (const auto* hold = std::get_if<sequencer::PlaybackKind::Hold>(&i.kind.value))
            b(hold->strike);
        u(static_cast<std::uint8_t>(i.lane));
    }
    // Pitch, chord id and section id are optional, so their presence is folded as well as their
    // value: a note that loses its pitch or its link to a chord changes the digest even if its
    // timing stays.
    void one(const BassNote& n) {
        u(n.tick);
        u(n.duration);
        opt(n.pitch);
        u(n.velocity);
        u(static_cast<std::uint8_t>(n.articulation));
        u(static_cast<std::uint8_t>(n.step_kind));
        b(n.accent);
        u(n.section_kind);
        opt(n.chord_id);
        opt(n.section_id);
    }
    void one(const DrumHit& h) {
        opt(h.chord_id);
        opt(h.section_id);
        u(h.tick);
        u(h.length);
        b(h.accent);
        b(h.fill);
        u(h.variant);
        u(static_cast<std::uint8_t>(h.kit_piece));
        u(h.section_kind);
        u(h.velocity);
    }
    void one(const PlayerControls& c) {
        opt(c.touch);
        opt(c.fill);
        opt(c.extra_1);
        opt(c.extra_2);
        opt(c.scene);
    }
    // Split between the two measures: the kind must match exactly, the ratio is a float and goes
    // to the tolerant features.
    void one(const rhythm::GrooveFeel& g) {
        u(static_cast<std::uint8_t>(g.kind));
        f(g.ratio);
    }
    // The options are folded because plans and captured guitar sources carry them: a changed
    // default or a changed normalisation step shows up here even when the notes come out the same.
    void one(const GuitarOptions& g) {
        opt(g.groove_feel);
        u(g.variation_seed);
        u(g.allow_barre);
        for (const std::uint8_t s : g.open_strings)
            u(s);
        u(g.capo);
        u(g.fret_min);
        u(g.fret_max);
        u(g.hand_span);
        u(g.minimum_strings);
        f(g.intensity);
        f(g.fill);
        // A braced list in a range-for needs one common element type, so these seven limits can
        // share the loop as long as they are all 16-bit. A field that changes its type has to
        // leave the list.
        for (const std::uint16_t ms : {g.minimum_gate_ms, g.sweep_per_string_ms, g.pick_recovery_ms,
                                       g.pick_recovery_per_string_ms, g.shift_per_fret_ms,
                                       g.change_per_string_ms, g.preparation_base_ms})
            u(ms);
        u(g.loops);
        u(g.hand);
        u(g.playing_mode);
        u(g.revision);
        u(g.trailing);
    }
    void one(const ChartPulse& p) {
        u(static_cast<std::uint8_t>(p.mode));
        u(p.revision);
    }
    void one(const KeyboardSettings& k) {
        u(k.pattern);
        u(k.hand);
        u(k.style_pattern);
    }
    void one(const GenerationOptions& o) {
        opt(o.slow_practice);
        opt(o.groove_feel);
        opt(o.guitar);
        // The list holds pointers, so the four control blocks are visited without being copied.
        // The order bass, drums, guitar, keys is repeated in the seed offsets, locks and touches
        // below.
        for (const PlayerControls* c :
             {&o.bass_controls, &o.drum_controls, &o.guitar_controls, &o.keys_controls})
            one(*c);
        opt(o.chart_pulse);
        u(o.variation_seed);
        for (const std::uint32_t offset :
             {o.bass_seed_offset, o.drum_seed_offset, o.guitar_seed_offset, o.keys_seed_offset})
            u(offset);
        for (const bool lock : {o.bass_locked, o.drums_locked, o.guitar_locked, o.keys_locked})
            b(lock);
        for (const std::uint8_t touch : {o.bass_touch, o.drum_touch, o.guitar_touch, o.keys_touch})
            u(touch);
        f(o.intensity);
        f(o.fill_level);
        f(o.humanize);
        b(o.drum_change_touch);
        b(o.strict_drum_timing);
        for (const std::uint8_t v :
             {o.bass_density, o.drum_density, o.alt_time, o.bass_hand, o.drum_hand})
            u(v);
        opt(o.keyboard);
    }
    void one(const SourceSegment& s) {
        // The parameter hides the member function `s`, so the text fold has to be reached through
        // `this`. The calls to `u` need no such help.
        this->s(s.id);
        this->s(s.source_key);
        u(s.source_start);
        u(s.source_end);
        u(s.output_start);
        u(s.output_end);
        u(s.value);
    }
    void one(const fret::FingerAssignment& a) {
        u(a.string);
        u(a.fret);
        u(a.finger);
    }
    void one(const fret::Barre& barre) {
        u(barre.fret);
        u(barre.high_string);
        u(barre.low_string);
        u(barre.finger);
    }
    // Folds the chosen shape twice over, as fingering and as the state of the strings, together
    // with the search data: which candidate was taken, out of how many, and whether the search
    // reached its bound. A search that finds the same shape by another route is therefore still
    // seen as a change.
    void one(const HarmonicSpan& span) {
        s(span.chord_id);
        s(span.chord_text);
        list(span.fingering);
        opt(span.section_id);
        u(span.start);
        u(span.end);
        u(span.source_index);
        u(span.candidate_count);
        u(span.candidate_index);
        for (const auto& pitch : span.string_pitches)
            opt(pitch);
        for (const fret::StringFret& string : span.strings) {
            u(static_cast<std::uint8_t>(string.kind));
            u(string.fret);
        }
        opt(span.candidate_value);
        b(span.search_bound_reached);
    }
    void one(const GuitarNote& n) {
        s(n.span_id);
        opt(n.section_id);
        u(n.id);
        u(n.order);
        u(n.onset);
        u(n.end);
        u(n.gesture_index);
        u(n.span_index);
        u(n.direction);
        u(n.string);
        u(n.fret);
        u(n.pitch);
        u(n.velocity);
    }
    void one(const GuitarGesture& g) {
        list(g.note_ids);
        u(g.index);
        u(g.span_index);
        u(g.tick);
        u(g.last_onset);
        u(g.direction);
        u(g.optional);
    }
    void one(const GuitarRest& r) {
        u(r.start);
        u(r.end);
        u(r.kind);
    }
    void one(const GuitarInstruction& i) {
        u(i.start);
        u(i.end);
        u(i.kind);
        u(i.lane);
    }
    void one(const HandPreparation& p) {
        u(p.from_span);
        u(p.to_span);
        u(p.release_tick);
        u(p.next_onset_tick);
        u(p.required_ticks);
        u(p.hand_shift_frets);
        u(p.changed_strings);
    }
    void one(const GuitarOmission& o) {
        s(o.span_id);
        s(o.reason);
        u(o.tick);
    }
    // Of the style, the id alone is folded; its contents are not. A change in the style's own data
    // is seen through the music it produces, while the options and pulse fields that the source
    // was captured with are folded directly.
    void one(const CapturedGuitarSource& source) {
        s(source.style.id.value);
        f(source.tempo_ceiling);
        opt(source.source_id);
        one(source.options);
        u(source.chart_pulse_revision);
        u(source.chart_pulse);
        u(source.pulse_scale);
        u(source.pattern_family);
    }
    // The proof that the part can be played (`witness`) is folded along with the part. Notes that
    // stay the same while their pick slack, hand preparations or omissions change still move the
    // digest.
    void one(const GuitarPerformance& p) {
        opt(p.witness.minimum_pick_slack);
        list(p.witness.preparations);
        list(p.witness.omissions);
        u(p.witness.note_count);
        u(p.witness.gesture_count);
        u(p.witness.policy_revision);
        f(p.witness.tempo_ceiling);
        b(p.witness.loops);
        list(p.meter_points);
        list(p.instructions);
        list(p.sources);
        list(p.notes);
        list(p.gestures);
        list(p.spans);
        list(p.rests);
        u(p.length);
        u(p.schema_revision);
        u(p.policy_revision);
        f(p.tempo);
        u(p.numerator);
        u(p.denominator);
        u(p.ticks_per_quarter);
    }
    void one(const CanonicalSource& source) {
        u(source.span_start);
        u(source.span_end);
        opt(source.performance);
        opt(source.configuration);
    }
    void one(const CapturedGuitar& g) {
        one(g.performance);
        list(g.segments);
        // Folds the number of sources and then key and value in the container's own order. That
        // order enters the digest, so the container has to iterate the same way on each run; an
        // unordered map would not do.
        u(g.canonical_sources.size());
        for (const auto& [key, source] : g.canonical_sources) {
            s(key);
            one(source);
        }
        // The style is held by pointer and may be null. Presence and id are folded, not the
        // address, which would differ from run to run.
        b(g.style != nullptr);
        if (g.style)
            s(g.style->id.value);
        u(g.part);
        b(g.explicit_control_policy);
    }
    void one(const KeyboardHarmonySpan& span) {
        s(span.label);
        list(span.notes);
        u(span.start);
        u(span.end);
    }
    void one(const KeyboardEvent& e) {
        u(e.start);
        u(e.end);
        u(e.note);
        u(e.velocity);
        u(e.hand);
    }
    void one(const KeyboardTickSpan& span) {
        u(span.start);
        u(span.end);
    }
    void one(const KeyboardPerformance& p) {
        list(p.events);
        list(p.pedals);
        list(p.rests);
    }
    void one(const KeyboardComping& c) {
        list(c.meter_points);
        list(c.harmony);
        one(c.phrasing);
        u(c.length);
        u(c.ticks_per_quarter);
        u(c.numerator);
        u(c.denominator);
    }
    // Holds the compings as captured, under their source keys, next to the segments that place
    // them. What is finally played from them is projected and folded at the end of the plan's
    // overload.
    void one(const KeyboardCapture& k) {
        list(k.segments);
        list(k.instructions);
        u(k.compings.size());
        for (const auto& [key, comping] : k.compings) {
            s(key);
            one(comping);
        }
        u(k.length);
        u(k.ticks_per_quarter);
        u(k.saved_schema_version);
    }
    void one(const FretCandidate& c) {
        b(c.fretted);
        u(c.finger);
        u(c.plucking_finger);
        u(c.midi);
        u(c.string);
        u(c.fret);
        u(c.hand_position);
    }
    void one(const BassPlacement& p) {
        u(p.event_index);
        u(p.note_index);
        u(p.tick);
        one(p.candidate);
    }
    void one(const ShortenedEvent& e) {
        u(e.event_index);
        u(e.ticks);
    }
    void one(const BassFingering& f) {
        list(f.placements);
        list(f.dropped_events);
        list(f.repitched_events);
        list(f.shortened_events);
        u(f.position_shifts);
    }
    // As in the segment overload, the parameter hides the text fold `s`; nothing here needs it.
    // The hi-hat timing is flattened into the stroke with its kind first.
    void one(const PlannedStroke& s) {
        u(static_cast<std::uint8_t>(s.hi_hat.kind));
        u(s.hi_hat.lead_start);
        u(s.hi_hat.tick);
        u(s.hi_hat.end);
        u(s.event);
        u(static_cast<std::uint8_t>(s.limb));
    }
    void one(const DrumLimbPlan& p) {
        list(p.strokes);
        // Written out by hand instead of calling `list`: where `std::size_t` and `std::uint64_t`
        // are different types, no overload of `one` matches the element exactly and the call is
        // ambiguous. `u` takes either. The size still goes first, as in `list`.
        u(p.omitted.size());
        for (const std::size_t i : p.omitted)
            u(i);
        u(p.required_count);
        u(p.work_used);
        b(p.simplified);
    }
    // Folds the limited parts, the origins of what was kept and of what was left out, and then the
    // capture they were made from. A note that moves from the kept to the omitted list is seen
    // even if another takes its place.
    void one(const RhythmControls& r) {
        list(r.bass);
        list(r.drums);
        list(r.bass_origins);
        list(r.drum_origins);
        list(r.omitted_bass_origins);
        list(r.omitted_drum_origins);
        opt(r.bass_fingering);
        opt(r.drum_limb_plan);
        b(r.capture.has_value());
        if (r.capture) {
            list(r.capture->source.bass);
            list(r.capture->source.drums);
            list(r.capture->source.song.playback_instructions);
            // For the kit and the hand the presence alone is folded, so a change inside either
            // shows up through the fingering, the limb plan or the resulting notes.
            b(r.capture->admission.drum_kit.has_value());
            f(r.capture->admission.tempo_ceiling);
            u(r.capture->admission.preparation_ms);
            b(r.capture->admission.hand.has_value());
            list(r.capture->bass_origins);
            list(r.capture->drum_origins);
            u(r.capture->schema);
        }
    }
    void one(const CapturedChartSource& c) {
        list(c.meter_points);
        u(c.revision);
        u(static_cast<std::uint8_t>(c.pulse));
        u(c.start);
        u(c.end);
        one(c.time_signature);
    }
    void one(const SectionStyle& style) {
        s(style.style_id);
        b(style.manifest.has_value());
        if (style.manifest)
            s(style.manifest->id.value);
        one(style.options);
    }
    // The root of a composed result: the overloads above are reached from here. Optionals whose
    // type has no overload of `one` are unfolded in place, flag first and then the fields, the
    // same pattern that `opt` follows.
    void one(const AccompanimentPlan& p) {
        b(p.sampled_seed_locks.has_value());
        if (p.sampled_seed_locks) {
            u(p.sampled_seed_locks->bass_seed);
            u(p.sampled_seed_locks->drum_seed);
            // Each section id is folded before its pair of seeds, so seeds that swap sections
            // change the digest.
            for (const auto& [id, seeds] : p.sampled_seed_locks->section_seeds) {
                s(id);
                u(seeds.first);
                u(seeds.second);
            }
            u(p.sampled_seed_locks->revision);
        }
        list(p.performed_parts);
        list(p.bass);
        list(p.drums);
        list(p.notices);
        b(p.chart_capture.has_value());
        if (p.chart_capture) {
            list(p.chart_capture->meter_points);
            for (const auto& [id, source] : p.chart_capture->sources) {
                s(id);
                one(source);
            }
            u(p.chart_capture->revision);
        }
        b(p.style_id.has_value());
        if (p.style_id)
            s(p.style_id->value);
        b(p.manifest.has_value());
        if (p.manifest)
            s(p.manifest->id.value);
        opt(p.sampled_performance);
        one(p.options);
        // The maps keyed by section are folded with their ids, so the same style given to another
        // section counts as a change.
        u(p.section_styles.size());
        for (const auto& [id, style] : p.section_styles) {
            s(id);
            one(style);
        }
        for (const auto& [id, law] : p.section_performance_laws) {
            s(id);
            u(law);
        }
        u(p.length_ticks);
        b(p.timbre.has_value());
        if (p.timbre) {
            u(p.timbre->drums.kit);
            u(p.timbre->bass.family);
        }
        opt(p.rhythm_controls);
        opt(p.guitar_capture);
        opt(p.keyboard_capture);
        u(p.schema_version);
        f(p.tempo_bpm);
        u(p.numerator);
        u(p.denominator);
        u(p.ticks_per_quarter);
        u(p.style_family);
        // What the player finally plays from the keyboard capture.
        if (p.keyboard_capture) {
            // The projection is run here, after the stored fields, so the digest covers the step
            // from capture to events as well as the capture. A failing projection is not a test
            // failure by itself: its text is folded like any other result and has to stay the
            // same.
            const auto keys = project_keyboard_part(*p.keyboard_capture);
            b(keys.has_value());
            if (keys)
                one(*keys);
            else
                s(keys.error().message());
        }
    }

    // The marker word keeps a refusal apart from an arranged plan, which starts with another
    // marker in `result`. The text is part of the reference, so rewording a message changes the
    // digests of the groups that meet it.
    void refusal(std::string_view text) {
        ++refused;
        u(0xdead);
        s(text);
    }
    void result(const BandArrangement& band) {
        // A band holds either a refusal or a plan. The early return is what allows the plan
        // pointer to be dereferenced below without another check.
        if (const BandError* error = band.refusal()) {
            refusal(error->message());
            return;
        }
        ++arranged;
        u(0xbeef);
        one(*band.plan());
    }
};

// ---------------------------------------------------------------------------------------------
// The stored reference and its comparison.

struct Reference {
    // Matched by its text in `expect_reference`, so the name in the table and the name a test
    // passes have to be spelled alike.
    const char* group;
    std::uint64_t digest;
    FeatureValues features;
};

// clang-format off
constexpr Reference references[] = {
    {"catalogue_styles", 0x9f59c5462a82a83cULL, {14940.159, 583566.335, 280}},
    {"family_styles", 0x719c5dbf08b5afe5ULL, {11368.508, 504847.566, 280}},
    {"played_meters", 0x949089a03c3b4ddaULL, {4542.576, 195922.572, 280}},
    {"chart_meters", 0xf2e23d18b75ab3e1ULL, {1221.382, 57458.407, 190}},
    {"pickups", 0x4b79a825eda3b4c9ULL, {0, 0, 0}},
    {"sections", 0x44b2ca10f1dd0ceaULL, {2524.867, 118015.23, 260}},
    {"options", 0x67b17689e1452ce7ULL, {9305.46, 445400.68, 280}},
    {"played_controls", 0xf58e8d2f44050203ULL, {13231.66, 655166.949, 280}},
    {"guitar", 0x8832613c03cb315aULL, {22887.6406, 1077584.37, 280}},
    {"keys", 0xf35bcedc71013a19ULL, {8989.382, 416409.82, 280}},
    {"locks", 0xcfad45b0251fd512ULL, {6388.62, 285244, 190}},
    {"refusals", 0xdb0592365455baa1ULL, {336.17, 3159.39, 132}},
    {"keys_comping", 0x3096cb6a31dcb672ULL, {0, 0, 0}},
    {"bass_lines", 0xb1f7661c5c1c2c72ULL, {19540.9316, 973455.44, 28.2297306}},
    {"drum_fills", 0x79fcf57fd3e2df12ULL, {465.659999, 22321.76, 0.860000014}},
    {"chart_meter_composition", 0xac7fd75a5d793085ULL, {2172.36, 79964.27, 280}},
    {"catalogue_scores", 0x82170d2113eb9dd7ULL, {0, 0, 0}},
    {"groove_timing", 0xd0489cafa01c8b16ULL, {13181.8441, 633056.532, 18}},
};
// clang-format on

bool print_reference() {
    // `getenv` gives null when the variable is not set, which the first test catches before a view
    // is built from it. The value has to be exactly "1"; "true" or "yes" does not switch printing
    // on.
    const char* value = std::getenv("OSTINEL_PRINT_REFERENCE");
    return value && std::string_view(value) == "1";
}

// Builds a line that can be pasted into the table as it stands. It serves both the printed table
// and the failure messages, so the new value is at hand whenever a group fails.
std::string reference_line(const char* group, const Fold& fold) {
    char line[256];
    // The digest is padded to 16 hex digits and cast because `std::uint64_t` need not be `unsigned
    // long long`. Nine significant digits for the floats keep the rounding far below the relative
    // tolerance of 1e-5. `snprintf` cuts off at the buffer's end, so a much longer group name
    // needs a larger buffer.
    std::snprintf(line, sizeof line, "    {\"%s\", 0x%016llxULL, {%.9g, %.9g, %.9g}},", group,
                  static_cast<unsigned long long>(fold.digest.value), fold.features.values[0],
                  fold.features.values[1], fold.features.values[2]);
    return line;
}

void expect_reference(const char* group, const Fold& fold) {
    // Prints before comparing, so one run gives the lines of the groups that match and of those
    // that do not. Printing does not switch the comparison off: after an intended change the test
    // still fails until the table is replaced.
    if (print_reference())
        std::printf("%s\n", reference_line(group, fold).c_str());
    // The names are compared as views; comparing the `const char*` values would compare addresses.
    const auto* stored = std::ranges::find_if(
        references, [&](const Reference& r) { return std::string_view(r.group) == group; });
    // Must stop here when the group is not found, since `stored` then points past the table. The
    // assertion leaves this function and not the calling test, which is why the tests make this
    // call their last step.
    ASSERT_NE(stored, std::end(references))
        << "no stored reference for " << group << "; new line:\n"
        << reference_line(group, fold);
    // A plain expectation, so that the features below are still checked after a digest mismatch.
    // If the digest alone differs, an integer or a text changed; if the features alone differ, a
    // float value did.
    EXPECT_EQ(fold.digest.value, stored->digest) << group << " (" << fold.arranged << " arranged, "
                                                 << fold.refused << " refused) changed; new line:\n"
                                                 << reference_line(group, fold);
    for (std::size_t i = 0; i < feature_count; ++i) {
        const double want = stored->features[i];
        // The tolerance is relative with a tiny absolute floor. A stored sum of 14940.159 accepts
        // a difference of about 0.149, while a stored 0 accepts 1e-9, so a group that should fold
        // no floats fails as soon as a real one turns up.
        EXPECT_NEAR(fold.features.values[i], want, 1e-5 * std::abs(want) + 1e-9)
            << group << " feature " << i << "; new line:\n"
            << reference_line(group, fold);
    }
}

// ---------------------------------------------------------------------------------------------
// Inputs.

using test_support::Draws;

/// One chord of a chart: its text and its length in units of the bar's beat.
struct ChartChord {
    // A view, not a copy: the text has to outlive the layout. The charts here use string literals,
    // so layouts can be returned and copied freely.
    std::string_view text;
    // Already in song ticks, 960 to a quarter. `build_song` copies the number into the chord and
    // adds it to the running position without scaling it by the meter.
    sequencer::Tick ticks;
};

/// A chart on `meter` at 960 ticks a quarter: chords one after the other, sections over
/// the given (start, end, kind) ranges, or one section over the whole song.
struct ChartLayout {
    std::vector<ChartChord> chords;
    sequencer::TimeSignature meter{4, 4};
    struct SectionRange {
        sequencer::Tick start;
        sequencer::Tick end;
        std::uint8_t kind;
    };
    // Left empty, `build_song` makes one section over the whole song. Ranges that are given are
    // taken as they stand, without checks for gaps, overlaps or the song's end, and one test
    // relies on that.
    std::vector<SectionRange> sections;
};

// Lays the chords end to end, so the song has no gaps and its length is the sum of the chord
// lengths. Schema version, meter points and playback instructions keep the song's defaults; tests
// that need them set them afterwards.
sequencer::Song build_song(const ChartLayout& layout, float tempo) {
    sequencer::Song song;
    song.tempo_bpm = tempo;
    song.time_signature = layout.meter;
    sequencer::Tick at = 0;
    for (const ChartChord& c : layout.chords) {
        sequencer::ChordEvent chord;
        chord.id = "chord-" + std::to_string(song.chords.size() + 1);
        chord.start_tick = at;
        chord.length_ticks = c.ticks;
        // A text that cannot be applied stays in the song as a no-chord entry with its own label,
        // so it still takes up its time and the later chords do not move.
        if (!sequencer::apply_chord_text(chord, c.text)) {
            chord.label = std::string(c.text);
            chord.kind = sequencer::SongChordKind::NoChord;
        }
        song.chords.push_back(chord);
        at += c.ticks;
    }
    song.length_ticks = at;
    if (layout.sections.empty()) {
        song.sections = {{"section-a", "A", 0, at}};
    } else {
        for (const ChartLayout::SectionRange& part : layout.sections) {
            // The letter comes from the number of sections added so far, before this one:
            // "section-a", then "section-b", and so on. The sequence test names its sections by
            // these ids. The single default section also gets the id "section-a", though its label
            // is a capital.
            const std::string name(1, static_cast<char>('a' + song.sections.size()));
            sequencer::Section section{"section-" + name, name, part.start, part.end};
            section.section_kind = part.kind;
            song.sections.push_back(section);
        }
    }
    return song;
}

sequencer::Tick bar_ticks(sequencer::TimeSignature meter) {
    // Multiplies before dividing, so no ticks are lost to rounding for eighth meters: 7/8 gives 7
    // * 960 * 4 / 8 = 3360 and 4/4 gives 3840. The numerator is widened to a tick first, so the
    // product is formed in the tick type.
    return sequencer::Tick{meter.numerator} * 960 * 4 / meter.denominator;
}

/// `bars` bars of `meter` with `per_bar` chords each, drawn from `texts` in turn.
ChartLayout bars_chart(sequencer::TimeSignature meter, std::size_t bars, std::size_t per_bar,
                       const std::vector<std::string_view>& texts, std::size_t first = 0) {
    ChartLayout layout;
    layout.meter = meter;
    const sequencer::Tick bar = bar_ticks(meter);
    // Runs on across bars and wraps at the end of `texts`, so a chart longer than the list repeats
    // it. Callers pass a different `first` to get other chords from the same list. `texts` must
    // not be empty, because its size is the divisor.
    std::size_t k = first;
    for (std::size_t b = 0; b < bars; ++b) {
        sequencer::Tick left = bar;
        // Chords before the last in a bar get bar / (per_bar + 1), and the last one gets what is
        // left, including any rounding. In 4/4, two chords are 1280 and 2560 ticks, three are 960,
        // 960 and 1920, four are 768 three times and then 1536. One chord takes the whole bar.
        for (std::size_t c = 0; c < per_bar; ++c) {
            // Uneven cuts: the first chord of a bar takes what the others leave.
            const sequencer::Tick ticks = c + 1 == per_bar ? left : bar / (per_bar + 1);
            layout.chords.push_back({texts[k++ % texts.size()], ticks});
            left -= ticks;
        }
    }
    return layout;
}

// Charts pick from this list by index, so inserting, removing or reordering an entry changes the
// input of many groups at once. It holds a slash chord and a no-chord entry among the qualities;
// the latter, at index 23, also opens one of the keys comping charts.
const std::vector<std::string_view> qualities = {
    "C",      "Am7",   "Dm7",   "G7",     "Fmaj7",  "Bm7b5", "E7",  "Cdim", "Bdim7",
    "Eaug",   "Dsus2", "Gsus4", "A7sus4", "CmMaj7", "Fadd9", "D6",  "Gm6",  "A9",
    "Ebmaj9", "Cm9",   "F11",   "Bb13",   "C/E",    "N.C.",  "F#m", "Ab",   "Db7"};

/// The charts every style group walks, in turn.
std::vector<ChartLayout> style_charts() {
    // The groups choose from these by a running index modulo the size, so appending a chart also
    // changes which chart the existing runs get. The lengths range from two bars (7680 ticks) to
    // six (23040).
    std::vector<ChartLayout> charts;
    charts.push_back(bars_chart({4, 4}, 4, 1, {"Am7", "D7", "Fmaj7", "E7"}));
    charts.push_back(bars_chart({4, 4}, 3, 1, qualities, 3));
    charts.push_back(bars_chart({4, 4}, 5, 2, qualities, 7));
    charts.push_back(bars_chart({4, 4}, 2, 3, qualities, 13));
    charts.push_back(bars_chart({4, 4}, 2, 4, qualities, 17));
    ChartLayout sections = bars_chart({4, 4}, 6, 1, {"C", "G", "Am", "F", "Dm7", "G7"});
    // Three sections of two bars each, which together cover the six bars of 3840 ticks exactly.
    // The differing kinds let a style react to its section.
    sections.sections = {{0, 7680, 0}, {7680, 15360, 2}, {15360, 23040, 4}};
    charts.push_back(sections);
    return charts;
}

// What one call of `compose` needs. The song keeps its written tempo while `tempo` is the one the
// band is asked to play, and the two differ when the song is faster than the style allows.
struct BandInput {
    sequencer::Song song;
    sequencer::PerformanceSequence sequence;
    float tempo = 120.0f;
    StyleManifest manifest;
    GenerationOptions options;
};

/// The session's handling of a chart's tempo: below the style's range the band practises
/// slowly, above it the band is composed at the style's fastest tempo.
BandInput session_input(sequencer::Song song, const StyleManifest& manifest,
                        GenerationOptions options) {
    BandInput input;
    // Compares the song's own tempo, before any cap. The flag is set on the local copy, so the
    // caller's options stay as they were; a flag that the caller set already is kept even when the
    // tempo is in range.
    if (song.tempo_bpm < manifest.minimum_bpm)
        options.slow_practice = 1;
    // Caps at the fast end only: a song below the style's minimum goes in with its slow tempo and
    // the practice flag. With a maximum of 150, a song at 170 is composed at 150 while the song
    // itself still says 170. This and the next line read the song, so both must come before it is
    // moved from.
    input.tempo = std::min(song.tempo_bpm, manifest.maximum_bpm);
    input.sequence = sequencer::default_performance_sequence(song);
    input.song = std::move(song);
    input.manifest = manifest;
    input.options = normalize_generation_options(std::move(options));
    return input;
}

// The common way into band composition for these groups. A sequence that cannot be compiled is
// turned into an ordinary refusal with the prefix "sequence: ", so the sweep folds it like the
// others and does not stop.
BandArrangement compose(const BandInput& input, const AccompanimentPlan* previous = nullptr) {
    const auto performed = sequencer::compile_performance(input.song, input.sequence);
    if (!performed)
        return {BandArrangement::Refused{
            BandError::refused("sequence: " + performed.error().message())}};
    // Receives both the song as written and the performed song with its repeats laid out.
    // `previous` is null for a first take and is needed where tracks are locked.
    return compose_band(input.song, input.sequence, performed->song, input.tempo, input.manifest,
                        input.options, previous);
}

/// Options drawn over every shared control: intensity, fill, humanisation, touches, seeds,
/// densities, hands and timing switches.
GenerationOptions drawn_options(Draws& d) {
    // Each draw moves the shared generator on, so the order of these lines is part of the test's
    // input. Adding, removing or moving a draw changes the options of the later runs in the group,
    // even if the new option is not used there.
    GenerationOptions o = default_generation_options();
    o.intensity = d.thousandths();
    o.fill_level = d.thousandths();
    // Zero humanisation is picked on purpose about one time in four, since a random fraction would
    // rarely hit it. The number of draws depends on the branch: one for the zero case, two
    // otherwise.
    o.humanize = d.below(4) == 0 ? 0.0f : d.thousandths();
    o.bass_density = static_cast<std::uint8_t>(d.below(3));
    o.drum_density = static_cast<std::uint8_t>(d.below(3));
    o.bass_touch = static_cast<std::uint8_t>(d.below(4));
    o.drum_touch = static_cast<std::uint8_t>(d.below(4));
    // About a third of the runs keep the default seed, so that the case users meet first is
    // covered next to arbitrary 64-bit seeds.
    o.variation_seed = d.below(3) == 0 ? default_variation_seed : d.next();
    o.bass_seed_offset = static_cast<std::uint32_t>(d.below(5));
    o.drum_seed_offset = static_cast<std::uint32_t>(d.below(5));
    o.bass_hand = static_cast<std::uint8_t>(d.below(4));
    o.drum_hand = static_cast<std::uint8_t>(d.below(4));
    o.drum_change_touch = d.below(2) == 0;
    o.strict_drum_timing = d.below(4) == 0;
    // The played controls are optional, and left unset they differ from a value of zero. These
    // draws leave them empty in most cases and otherwise cover the full byte range.
    if (d.below(3) == 0)
        o.bass_controls.touch = static_cast<std::uint8_t>(d.below(256));
    if (d.below(3) == 0)
        o.drum_controls.fill = static_cast<std::uint8_t>(d.below(256));
    if (d.below(4) == 0)
        o.drum_controls.touch = static_cast<std::uint8_t>(d.below(256));
    return o;
}

/// The three tempos of a style's range, and one on each side of it.
std::array<float, 5> style_tempos(const StyleManifest& m) {
    // Callers depend on the order: an index modulo 3 stays within the style's range, index 3 lies
    // 5 BPM below it and leads to slow practice, and index 4 lies above it and gets capped. The
    // last one is itself limited to the fastest tempo a song may have.
    return {m.minimum_bpm, m.preferred_bpm, m.maximum_bpm, m.minimum_bpm - 5.0f,
            std::min(m.maximum_bpm + 20.0f, sequencer::max_tempo_bpm)};
}

void sweep_styles(Fold& fold, const std::vector<StyleManifest>& styles, std::uint64_t salt,
                  std::size_t tempos_per_style) {
    const std::vector<ChartLayout> charts = style_charts();
    // Each group seeds its own generator, so adding runs to one group leaves the random options of
    // the others alone.
    Draws d{salt};
    std::size_t run = 0;
    for (const StyleManifest& manifest : styles) {
        const auto tempos = style_tempos(manifest);
        for (std::size_t t = 0; t < tempos_per_style; ++t, ++run) {
            // With five tempos per style, `run` is a multiple of five plus `t`, so the index is 2t
            // modulo 5 and visits 0, 2, 4, 1, 3: each tempo once. With two per style the first
            // style gets entries 0 and 2, the second 2 and 4, the third 4 and 1, which spreads the
            // five over neighbouring styles.
            const float tempo = tempos[(run + t) % tempos.size()];
            const ChartLayout& chart = charts[run % charts.size()];
            // The style's id is folded ahead of the result so that the digest records which style
            // was asked for, even when the result is a refusal that does not name it.
            fold.s(manifest.id.value);
            fold.result(
                compose(session_input(build_song(chart, tempo), manifest, drawn_options(d))));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Band composition groups.

TEST(BandReferenceSweep, CatalogueStyles) {
    Fold fold;
    sweep_styles(fold, builtin_manifests(), base::salt("CATL"), 2);
    // A floor against an empty reference: if composition began to refuse nearly everything,
    // printing a new table would still give a stable digest, but one that covers no music. This
    // check would fail then.
    EXPECT_GT(fold.arranged, 100u);
    expect_reference("catalogue_styles", fold);
}

TEST(BandReferenceSweep, FamilyAndCompatibilityStyles) {
    Fold fold;
    // Five tempos per style, so each style here meets both ends of its range, its preferred tempo
    // and one tempo outside on either side.
    sweep_styles(fold, compatibility_manifests(), base::salt("FAMS"), 5);
    EXPECT_GT(fold.arranged, 60u);
    expect_reference("family_styles", fold);
}

/// One built-in style per family, then every family baseline and compatibility style.
std::vector<StyleManifest> one_style_per_family() {
    // Returns the first built-in style of each family, in catalogue order, and nothing else; tests
    // that also want compatibility styles append them. Callers pick by index, so a new family or a
    // reordered catalogue changes which style their runs use.
    std::vector<StyleManifest> styles;
    std::vector<StyleFamily> seen;
    for (const StyleManifest& manifest : builtin_manifests()) {
        // The recipe is dereferenced without a check, so each built-in manifest must have one.
        // Compatibility manifests are not passed through here; the keys test looks for a recipe
        // before it asks such a style for a chart.
        const StyleFamily family = style_family(*manifest.engine.catalog_recipe);
        if (std::ranges::find(seen, family) == seen.end()) {
            seen.push_back(family);
            styles.push_back(manifest);
        }
    }
    return styles;
}

TEST(BandReferenceSweep, PlayedMeters) {
    const sequencer::TimeSignature meters[] = {{4, 4},  {3, 4}, {2, 4}, {6, 8},  {5, 8}, {7, 8},
                                               {12, 8}, {5, 4}, {9, 8}, {11, 8}, {3, 8}, {7, 4}};
    std::vector<StyleManifest> styles = one_style_per_family();
    for (const StyleManifest& family : compatibility_manifests())
        styles.push_back(family);
    Fold fold;
    Draws d{base::salt("METR")};
    std::size_t run = 0;
    for (const sequencer::TimeSignature meter : meters) {
        for (std::size_t k = 0; k < 4; ++k, ++run) {
            // The stride of 5 with `k` added moves through the style list faster than through the
            // meters, so the four runs of one meter use styles that lie apart in the list.
            const StyleManifest& manifest = styles[(run * 5 + k) % styles.size()];
            // Three to five bars with one or two chords each, both taken from `run`, so bar counts
            // that are not a multiple of four are covered.
            const std::size_t bars = 3 + run % 3;
            const std::size_t per_bar = 1 + run % 2;
            // Meters in quarters are taken 1.5 BPM off the style's round values. At the maximum
            // that goes over the range, and `session_input` then caps the playing tempo while the
            // song keeps the higher one.
            const float tempo =
                style_tempos(manifest)[run % 3] + (meter.denominator == 8 ? 0.0f : 1.5f);
            fold.s(manifest.id.value);
            fold.result(compose(
                session_input(build_song(bars_chart(meter, bars, per_bar, qualities, run), tempo),
                              manifest, drawn_options(d))));
        }
    }
    EXPECT_GT(fold.arranged, 30u);
    // Some of these meters are expected to be refused. If the refusals disappeared, the set of
    // supported meters would have changed, which should not pass unnoticed.
    EXPECT_GT(fold.refused, 2u);
    expect_reference("played_meters", fold);
}

/// A song on a meter map at schema 3: each (meter, bars) run one after the other.
sequencer::Song
written_song(const std::vector<std::pair<sequencer::TimeSignature, std::size_t>>& runs, float tempo,
             std::size_t first_chord) {
    ChartLayout layout;
    // Takes the first run's meter as the song's time signature, so that it agrees with the meter
    // point at tick 0. The list of runs must not be empty.
    layout.meter = runs.front().first;
    std::vector<sequencer::MeterPoint> points;
    std::size_t k = first_chord;
    sequencer::Tick at = 0;
    for (const auto& [meter, bars] : runs) {
        // The point is placed before the run's bars are added, so it sits on the run's first bar
        // line. Two bars of 7/8 and one of 4/4 give points at 0 and 6720 (2 * 3360) and a song of
        // 10560 ticks.
        points.push_back({at, meter, {}, 0});
        const sequencer::Tick bar = bar_ticks(meter);
        for (std::size_t b = 0; b < bars; ++b) {
            layout.chords.push_back({qualities[k++ % qualities.size()], bar});
            at += bar;
        }
    }
    sequencer::Song song = build_song(layout, tempo);
    // The version and the meter points are set after `build_song`, which fills in neither. The
    // points are moved out here, when nothing reads them any more.
    song.schema_version = 3;
    song.meter_points = std::move(points);
    return song;
}

TEST(BandReferenceSweep, ChartMeters) {
    using Runs = std::vector<std::pair<sequencer::TimeSignature, std::size_t>>;
    const Runs charts[] = {
        {{{7, 8}, 4}},
        {{{5, 8}, 4}},
        {{{9, 8}, 3}},
        {{{12, 8}, 2}},
        {{{4, 4}, 2}, {{7, 8}, 2}, {{4, 4}, 1}},
        {{{3, 4}, 2}, {{5, 4}, 1}, {{6, 8}, 2}},
        {{{11, 8}, 2}, {{2, 4}, 1}},
        {{{7, 4}, 1}, {{3, 8}, 3}},
        {{{13, 8}, 2}},
        {{{6, 4}, 2}},
    };
    const std::vector<StyleManifest> styles = one_style_per_family();
    Fold fold;
    Draws d{base::salt("CHRT")};
    std::size_t run = 0;
    for (const Runs& runs : charts) {
        for (const sequencer::StylePulse pulse :
             {sequencer::StylePulse::EvenEighths, sequencer::StylePulse::Triplet}) {
            // `run` is raised in this line, so the tempo and the first chord below already use the
            // next number: the first take has style 0, the preferred tempo (index 1) and starts
            // from the second chord of the list.
            const StyleManifest& manifest = styles[run++ % styles.size()];
            GenerationOptions options = drawn_options(d);
            options.chart_pulse = ChartPulse{pulse, 1};
            const float tempo = style_tempos(manifest)[run % 3];
            fold.s(manifest.id.value);
            fold.result(compose(session_input(written_song(runs, tempo, run), manifest, options)));
        }
    }
    // A family style has no catalogue recipe to play a chart with.
    {
        GenerationOptions options = default_generation_options();
        options.chart_pulse = ChartPulse{};
        // Composed from the same 7/8 chart as the first take of the loop, but with default
        // options, so it uses no draws and moves nothing in the generator.
        fold.result(compose(session_input(written_song(charts[0], 110.0f, 0),
                                          compatibility_manifests().front(), options)));
    }
    EXPECT_GT(fold.arranged, 10u);
    EXPECT_GT(fold.refused, 2u);
    expect_reference("chart_meters", fold);
}

// Folds a song in the parts that a meter adapter may rewrite: meter map, instructions, sections
// and chords. The tempo is left out, so this adds nothing to the float features.
void fold_song(Fold& fold, const sequencer::Song& song) {
    fold.u(song.schema_version);
    fold.u(song.length_ticks);
    fold.one(song.time_signature);
    fold.list(song.meter_points);
    fold.list(song.playback_instructions);
    fold.u(song.sections.size());
    for (const sequencer::Section& section : song.sections) {
        fold.s(section.id);
        fold.u(section.start_tick);
        fold.u(section.end_tick);
        fold.u(section.section_kind);
    }
    fold.u(song.chords.size());
    for (const sequencer::ChordEvent& chord : song.chords) {
        fold.s(chord.id);
        fold.s(chord.label);
        fold.u(chord.start_tick);
        fold.u(chord.length_ticks);
        fold.u(chord.root);
        fold.u(chord.bass);
        fold.u(static_cast<std::uint8_t>(chord.kind));
    }
}

TEST(BandReferenceSweep, PickupsAndCutBars) {
    // (meter point tick, phase): a one-beat and a three-beat pickup, a bar cut short, a bar
    // restarted part way, and a late phase.
    const std::pair<sequencer::Tick, sequencer::Tick> cuts[] = {
        {0, 2880}, {0, 960}, {5000, 0}, {7680, 1920}, {9600, 480}, {3000, 3000}, {11520, 0}};
    const std::vector<StyleManifest> styles = one_style_per_family();
    Fold fold;
    Draws d{base::salt("PICK")};
    std::size_t run = 0;
    for (const auto& [tick, phase] : cuts) {
        for (std::size_t k = 0; k < 3; ++k, ++run) {
            const StyleManifest& manifest = styles[(run * 3) % styles.size()];
            // Four, five or six bars, with two chords a bar in the middle case. The song is
            // written in plain 4/4 and gets its meter map below.
            sequencer::Song song = build_song(bars_chart({4, 4}, 4 + k, 1 + k % 2, qualities, run),
                                              style_tempos(manifest)[k]);
            song.schema_version = 3;
            // The map has to have a point at tick 0, so a cut later in the song gets a plain first
            // point and a second one with the phase. A phase of 2880 in a bar of 3840 leaves 960
            // ticks, a one-beat pickup; a phase of 960 leaves three beats.
            song.meter_points = {{0, {4, 4}, {}, tick == 0 ? phase : 0}};
            if (tick != 0)
                song.meter_points.push_back({tick, {4, 4}, {}, phase});
            // The third variant ends on a change to 3/4 one beat before the end. Its song is 23040
            // ticks long, so the point falls at 22080, behind the latest cut at 11520, and the
            // points stay in rising order.
            if (k == 2)
                song.meter_points.push_back({song.length_ticks - 960, {3, 4}, {}, 0});
            // The phase-aware adapter lays the real bar pieces onto whole nominal bars.
            const auto nominal = compose_phase_aware_meter(song);
            fold.b(nominal.has_value());
            // When the adapter succeeds, its rewritten song is folded together with the two
            // mappings back to the source: tick ranges from nominal to actual, and composed chord
            // ids to the chords they came from. A part composed on the nominal bars depends on
            // those mappings to land in the right place.
            if (nominal) {
                fold_song(fold, nominal->song);
                for (const MeterSegment& segment : nominal->segments) {
                    fold.u(segment.nominal_start);
                    fold.u(segment.nominal_end);
                    fold.u(segment.actual_start);
                    fold.u(segment.actual_end);
                }
                for (const auto& [composed, source] : nominal->chord_sources) {
                    fold.s(composed);
                    fold.s(source);
                }
            } else {
                fold.s(nominal.error().message());
            }
            // Band composition keeps meter maps for the chart road; the others refuse them.
            fold.s(manifest.id.value);
            // The stored row for this group has zero in its float features. A composed plan would
            // add its tempo, so these takes are all refusals, and a take that began to succeed
            // would show in the features as well as in the digest.
            fold.result(compose(session_input(song, manifest, drawn_options(d))));
        }
    }
    expect_reference("pickups", fold);
}

TEST(BandReferenceSweep, SectionsAndSequences) {
    // Three sections of kinds drawn over the range, played in orders with repeats.
    const std::vector<std::vector<std::pair<std::string, std::uint16_t>>> orders = {
        {},
        {{"section-a", 2}, {"section-b", 1}},
        {{"section-b", 1}, {"section-a", 3}, {"section-c", 1}},
        {{"section-c", 2}, {"section-c", 1}, {"section-a", 1}},
        {{"section-a", 1}}};
    // The two compatibility styles are picked by fixed index, so that list must keep at least 13
    // entries. Inserting an entry ahead of them changes which styles are tested.
    std::vector<StyleManifest> styles = one_style_per_family();
    styles.push_back(compatibility_manifests()[2]);
    styles.push_back(compatibility_manifests()[12]);
    Fold fold;
    Draws d{base::salt("SECT")};
    std::size_t run = 0;
    for (const StyleManifest& manifest : styles) {
        for (std::size_t k = 0; k < 2; ++k, ++run) {
            ChartLayout chart = bars_chart({4, 4}, 6, 1 + run % 3, qualities, run);
            // Draws a new kind on each call. The calls stand inside braced lists, where the
            // language evaluates from left to right, so the kinds are drawn in the same order on
            // every compiler.
            const auto kind = [&] { return static_cast<std::uint8_t>(d.below(11)); };
            chart.sections = {
                {0, 3840 * 2, kind()}, {3840 * 2, 3840 * 5, kind()}, {3840 * 5, 3840 * 6, kind()}};
            // Sections over bars 1-3, 3-4 and 5: bar 3 lies in two of them and bar 6 in none. The
            // kinds from the regular layout were drawn already, so these runs use up six draws
            // instead of three. They are also the runs with the slow tempo at index 3 below.
            if (run % 4 == 3) // overlapping and uncovered sections
                chart.sections = {{0, 3840 * 3, kind()},
                                  {3840 * 2, 3840 * 4, kind()},
                                  {3840 * 4, 3840 * 5, kind()}};
            BandInput input = session_input(build_song(chart, style_tempos(manifest)[run % 4]),
                                            manifest, drawn_options(d));
            const auto& order = orders[run % orders.size()];
            // An empty order keeps the default sequence that `session_input` made. Otherwise the
            // steps are replaced. Step ids count up from "step-0", so a section that is listed
            // twice still gets two different steps.
            if (!order.empty()) {
                input.sequence.steps.clear();
                for (const auto& [section, repeat] : order)
                    input.sequence.steps.push_back(
                        {"step-" + std::to_string(input.sequence.steps.size()), section, repeat});
            }
            fold.s(manifest.id.value);
            fold.result(compose(input));
        }
    }
    EXPECT_GT(fold.arranged, 15u);
    expect_reference("sections", fold);
}

TEST(BandReferenceSweep, OptionExtremes) {
    // Each row changes a few options of the default take away from their defaults, over a
    // rotation of styles and charts.
    using Change = std::function<void(GenerationOptions&)>;
    const Change changes[] = {
        [](GenerationOptions& o) {
            o.intensity = 0.0f;
            o.fill_level = 0.0f;
            o.humanize = 0.0f;
        },
        [](GenerationOptions& o) {
            o.intensity = 1.0f;
            o.fill_level = 1.0f;
            o.humanize = 1.0f;
        },
        [](GenerationOptions& o) { o.alt_time = 1; },
        [](GenerationOptions& o) { o.alt_time = 2; },
        [](GenerationOptions& o) { o.groove_feel = rhythm::GrooveFeel::swing(1.7f); },
        [](GenerationOptions& o) {
            // A feel given by kind with a neutral ratio of 1, built directly instead of through
            // the `swing` helper, so that the kind alone has to make the difference.
            o.groove_feel = rhythm::GrooveFeel{rhythm::GrooveFeelKind::TripletFeel, 1.0f};
        },
        [](GenerationOptions& o) {
            o.groove_feel = rhythm::GrooveFeel::straight();
            o.strict_drum_timing = true;
        },
        [](GenerationOptions& o) {
            o.bass_touch = 0;
            o.drum_touch = 0;
        },
        [](GenerationOptions& o) {
            o.bass_touch = 2;
            o.drum_touch = 3;
            o.drum_change_touch = true;
        },
        [](GenerationOptions& o) {
            o.bass_controls.touch = 0;
            o.drum_controls.touch = 255;
        },
        [](GenerationOptions& o) {
            o.bass_controls.fill = 255;
            o.drum_controls.fill = 0;
        },
        [](GenerationOptions& o) {
            o.drum_controls.scene = 2;
            o.bass_controls.extra_1 = 9;
        },
        [](GenerationOptions& o) {
            o.bass_density = 0;
            o.drum_density = 2;
            o.bass_hand = 3;
        },
        [](GenerationOptions& o) {
            o.bass_density = 2;
            o.drum_density = 0;
            o.drum_hand = 3;
        },
        [](GenerationOptions& o) { o.variation_seed = 0; },
        [](GenerationOptions& o) {
            // The largest 64-bit seed together with the largest 32-bit offset, next to a row with
            // seed zero, so the mixing of seeds is pinned at both ends of its range.
            o.variation_seed = ~0ULL;
            o.bass_seed_offset = 7;
            o.drum_seed_offset = 0xFFFFFFFF;
        },
        [](GenerationOptions& o) { o.slow_practice = 1; },
        [](GenerationOptions& o) {
            // Practice asked for by the caller at a tempo within the style's range.
            // `session_input` sets the flag only below the minimum, so the flag at ordinary tempos
            // comes from rows like this.
            o.slow_practice = 1;
            o.bass_density = 0;
            o.humanize = 0.9f;
        },
    };
    std::vector<StyleManifest> styles = one_style_per_family();
    // Takes every third compatibility style, which keeps the rotation short while still reaching
    // along the whole list.
    for (std::size_t i = 0; i < compatibility_manifests().size(); i += 3)
        styles.push_back(compatibility_manifests()[i]);
    const std::vector<ChartLayout> charts = style_charts();
    Fold fold;
    std::size_t run = 0;
    for (const Change& change : changes) {
        for (std::size_t k = 0; k < 4; ++k, ++run) {
            // Steps through the styles by 7 per run while the chart index moves by 1, so that one
            // option change meets several pairings of style and chart.
            const StyleManifest& manifest = styles[(run * 7 + k) % styles.size()];
            GenerationOptions options = default_generation_options();
            change(options);
            const float tempo = style_tempos(manifest)[k % 3];
            fold.s(manifest.id.value);
            fold.result(compose(
                session_input(build_song(charts[run % charts.size()], tempo), manifest, options)));
        }
    }
    EXPECT_GT(fold.arranged, 60u);
    expect_reference("options", fold);
}

TEST(BandReferenceSweep, PlayedControls) {
    using sequencer::InstructionLane;
    using sequencer::PlaybackKind;
    // The order matters below: the holds are entries 0 and 1, so an index from 2 to 4 picks a
    // shot, suppressed attacks or silence, the kinds a drum lane may get here.
    const PlaybackKind kinds[] = {PlaybackKind::hold(true), PlaybackKind::hold(false),
                                  PlaybackKind::shot(), PlaybackKind::suppress_attacks(),
                                  PlaybackKind::silence()};
    std::vector<StyleManifest> styles = builtin_manifests();
    for (const StyleManifest& family : compatibility_manifests())
        styles.push_back(family);
    Fold fold;
    Draws d{base::salt("CTRL")};
    for (std::size_t run = 0; run < styles.size(); ++run) {
        const StyleManifest& manifest = styles[run % styles.size()];
        sequencer::Song song = build_song(bars_chart({4, 4}, 4, 1 + run % 2, qualities, run),
                                          style_tempos(manifest)[run % 3]);
        song.schema_version = 3;
        // One to three instructions on the bass and drum lanes, on beat or off it.
        const std::size_t count = 1 + d.below(3);
        std::vector<sequencer::PlaybackInstruction> instructions;
        for (std::size_t i = 0; i < count; ++i) {
            // Every third run alternates between the two lanes, and the others stay on one lane,
            // chosen by the run's parity.
            const auto lane = static_cast<InstructionLane>(run % 3 == 2 ? i % 2 : run % 2);
            // Instruction `i` starts in bar `i`, up to 1680 ticks in, and lasts 240 to 2640 ticks.
            // It can thus reach up to 480 ticks into the next bar and meet the next instruction.
            // The latest possible end is 7680 + 1680 + 2640 = 12000, inside the song's 15360.
            const sequencer::Tick start = 3840 * i + 240 * d.below(8);
            const sequencer::Tick length = 240 + 480 * d.below(6);
            // A drum hold would need a roll articulation the kit does not have.
            const std::size_t kind = lane == InstructionLane::Drums ? 2 + d.below(3) : d.below(5);
            instructions.push_back({start, start + length, kinds[kind], lane});
        }
        // Alternating lanes leave the list out of lane order: three instructions have lanes 0, 1,
        // 0. Sorting by lane and then by start groups each lane's instructions in rising time
        // before they go into the song.
        std::ranges::sort(instructions, [](const auto& a, const auto& b) {
            return std::pair{a.lane, a.start_tick} < std::pair{b.lane, b.start_tick};
        });
        song.playback_instructions = instructions;
        GenerationOptions options = drawn_options(d);
        // Turns practice on at an in-range tempo for one run in five, so that played controls meet
        // both ways of planning.
        if (run % 5 == 4)
            options.slow_practice = 1;
        fold.s(manifest.id.value);
        fold.result(compose(session_input(song, manifest, options)));
    }
    EXPECT_GT(fold.arranged, 30u);
    expect_reference("played_controls", fold);
}

/// The guitar block the session builds for a take, in one of the four catalogue playing modes.
GuitarOptions take_guitar(std::uint8_t mode, std::uint8_t hand) {
    // Fields not set here keep the defaults of `GuitarOptions`. The modes used with it are 4 to 7.
    // A plain `GuitarOptions{}` without this setup takes the other road, the recipe planner, and
    // the guitar test uses both.
    GuitarOptions g;
    g.variation_seed = default_variation_seed;
    g.allow_barre = 1;
    g.loops = 1;
    g.hand = hand;
    g.playing_mode = mode;
    g.revision = 2;
    g.trailing = 2;
    return g;
}

TEST(BandReferenceSweep, Guitar) {
    using Change = std::function<void(GuitarOptions&, GenerationOptions&)>;
    const Change changes[] = {
        [](GuitarOptions&, GenerationOptions&) {},
        [](GuitarOptions& g, GenerationOptions&) {
            g.playing_mode = 5;
            g.hand = 1;
        },
        [](GuitarOptions& g, GenerationOptions& o) {
            g.playing_mode = 6;
            o.guitar_touch = 0;
        },
        [](GuitarOptions& g, GenerationOptions& o) {
            g.playing_mode = 7;
            o.guitar_touch = 2;
            g.hand = 3;
        },
        [](GuitarOptions& g, GenerationOptions& o) {
            g.capo = 3;
            o.guitar_controls.touch = 200;
        },
        [](GuitarOptions& g, GenerationOptions& o) {
            g.open_strings = {38, 45, 50, 55, 59, 64};
            o.guitar_controls.fill = 10;
        },
        [](GuitarOptions& g, GenerationOptions&) {
            g.fret_min = 2;
            g.fret_max = 9;
            g.hand_span = 5;
        },
        [](GuitarOptions& g, GenerationOptions&) {
            g.minimum_strings = 2;
            g.allow_barre = 0;
        },
        [](GuitarOptions& g, GenerationOptions& o) {
            g.minimum_strings = 5;
            o.guitar_seed_offset = 3;
        },
        [](GuitarOptions& g, GenerationOptions&) {
            // This row and the next pull the physical limits in opposite directions. Short times
            // let the hands do more than the default; long ones force the planner to leave out
            // strums or refuse.
            g.minimum_gate_ms = 20;
            g.sweep_per_string_ms = 2;
            g.pick_recovery_ms = 25;
            g.pick_recovery_per_string_ms = 1;
            g.shift_per_fret_ms = 5;
            g.change_per_string_ms = 2;
            g.preparation_base_ms = 2;
        },
        [](GuitarOptions& g, GenerationOptions&) {
            g.minimum_gate_ms = 200;
            g.pick_recovery_ms = 120;
            g.shift_per_fret_ms = 40;
            g.change_per_string_ms = 20;
            g.preparation_base_ms = 30;
        },
        [](GuitarOptions& g, GenerationOptions&) { g = GuitarOptions{}; },
        [](GuitarOptions& g, GenerationOptions&) {
            g.loops = 0;
            g.trailing = 0;
            g.hand = 2;
        },
        [](GuitarOptions&, GenerationOptions& o) {
            o.groove_feel = rhythm::GrooveFeel::swing(2.4f);
            o.intensity = 0.2f;
        },
        [](GuitarOptions& g, GenerationOptions& o) {
            g.playing_mode = 5;
            o.chart_pulse = ChartPulse{};
        },
        [](GuitarOptions& g, GenerationOptions& o) {
            g.playing_mode = 6;
            o.slow_practice = 1;
        },
    };
    const StyleManifest& pop = builtin_manifests()[0];
    const std::vector<StyleManifest> families = one_style_per_family();
    Fold fold;
    std::size_t run = 0;
    for (const Change& change : changes) {
        // One run in four uses pop and the rest rotate through the families. The same remainder
        // picks the meter below, so pop is met here in 4/4 or on a written meter map.
        const StyleManifest& manifest = run % 4 == 0 ? pop : families[run % families.size()];
        GuitarOptions guitar = take_guitar(4, 0);
        GenerationOptions options = default_generation_options();
        // The change works on a separate guitar block that is stored in the options afterwards.
        // That order lets a row replace the whole block, as the recipe row does with `g =
        // GuitarOptions{}`; something written to `o.guitar` inside a row would be overwritten.
        change(guitar, options);
        options.guitar = guitar;
        const std::size_t shape = run % 4;
        const sequencer::TimeSignature meter = shape == 1   ? sequencer::TimeSignature{3, 4}
                                               : shape == 3 ? sequencer::TimeSignature{6, 8}
                                                            : sequencer::TimeSignature{4, 4};
        sequencer::Song song =
            build_song(bars_chart(meter, 2 + run % 2, 1 + run % 3, qualities, run * 2),
                       manifest.preferred_bpm);
        // A chart pulse needs a song with a meter map, so the song is replaced by two bars of 7/8
        // and one of 4/4. The tempo change for practice comes after this, so it applies to
        // whichever song is used.
        if (options.chart_pulse) {
            song = written_song({{{7, 8}, 2}, {{4, 4}, 1}}, manifest.preferred_bpm, run);
        }
        if (options.slow_practice)
            song.tempo_bpm = manifest.minimum_bpm - 10.0f;
        fold.s(manifest.id.value);
        fold.result(compose(session_input(song, manifest, options)));
        ++run;
    }
    // The recipe planner (no explicit playing mode) over longer charts, where its fills reach
    // phrase ends.
    for (const float fill : {0.3f, 0.6f, 0.95f}) {
        // The number is raised here, after the style was picked, so the touch and the chord offset
        // below use the next one. The float `fill` goes into `fill_level`, and the guitar block
        // itself stays at its defaults.
        const StyleManifest& manifest = families[run++ % families.size()];
        GenerationOptions options = default_generation_options();
        options.guitar = GuitarOptions{};
        options.fill_level = fill;
        options.guitar_touch = static_cast<std::uint8_t>(run % 3);
        fold.s(manifest.id.value);
        fold.result(compose(session_input(
            build_song(bars_chart({4, 4}, 8, 1, qualities, run), manifest.preferred_bpm), manifest,
            options)));
    }
    // Played comping controls: held, shot, suppressed and silenced strums.
    using sequencer::PlaybackKind;
    // Given in ticks for three bars of 4/4 (11520 ticks): within each list the instructions rise
    // in time and end inside the song, at 9600 at the latest. The last list joins a hold with a
    // strike directly to one without.
    const std::vector<std::vector<sequencer::PlaybackInstruction>> controls = {
        {{960, 2880, PlaybackKind::hold(true), sequencer::InstructionLane::Comping},
         {3840, 4320, PlaybackKind::shot(), sequencer::InstructionLane::Comping}},
        {{1920, 3840, PlaybackKind::suppress_attacks(), sequencer::InstructionLane::Comping},
         {5760, 7680, PlaybackKind::silence(), sequencer::InstructionLane::Comping},
         {8640, 9600, PlaybackKind::hold(true), sequencer::InstructionLane::Comping}},
        {{0, 480, PlaybackKind::shot(), sequencer::InstructionLane::Comping},
         {3840, 7680, PlaybackKind::hold(true), sequencer::InstructionLane::Comping},
         {7680, 8160, PlaybackKind::hold(false), sequencer::InstructionLane::Comping}}};
    for (const auto& instructions : controls) {
        const StyleManifest& manifest = run % 2 == 0 ? pop : families[run % families.size()];
        GenerationOptions options = default_generation_options();
        // Sixteen changes and three fill runs came before, so `run` is 19, 20 and 21 here: modes
        // 7, 4 and 5, with pop in the middle take. Adding a row to the changes above shifts these
        // choices too.
        options.guitar = take_guitar(static_cast<std::uint8_t>(4 + run % 4), 0);
        // Keys are switched on too, since the instructions are on the comping lane and not on one
        // for the guitar: the take pins how both instruments answer the same controls.
        options.keyboard = KeyboardSettings{1, 1, 0};
        sequencer::Song song =
            build_song(bars_chart({4, 4}, 3, 1 + run % 2, qualities, run), manifest.preferred_bpm);
        song.schema_version = 3;
        song.playback_instructions = instructions;
        fold.s(manifest.id.value);
        fold.result(compose(session_input(song, manifest, options)));
        ++run;
    }
    EXPECT_GT(fold.arranged, 14u);
    expect_reference("guitar", fold);
}

TEST(BandReferenceSweep, Keys) {
    std::vector<StyleManifest> styles = builtin_manifests();
    for (const StyleManifest& family : compatibility_manifests())
        styles.push_back(family);
    const std::vector<ChartLayout> charts = style_charts();
    Fold fold;
    Draws d{base::salt("KEYS")};
    std::size_t run = 0;
    for (std::size_t i = 0; i < styles.size(); ++i, ++run) {
        const StyleManifest& manifest = styles[i];
        GenerationOptions options = drawn_options(d);
        // The draws stand in braces and so run from left to right. The pattern is 0 to 2, the hand
        // 0 to 3, and the style pattern is 0 about three times in four and otherwise 1 to 4. The
        // refusals group covers the values just past these ranges.
        options.keyboard = KeyboardSettings{
            static_cast<std::uint8_t>(d.below(3)), static_cast<std::uint8_t>(d.below(4)),
            static_cast<std::uint8_t>(d.below(4) == 0 ? 1 + d.below(4) : 0)};
        options.keys_touch = static_cast<std::uint8_t>(d.below(4));
        options.keys_seed_offset = static_cast<std::uint32_t>(d.below(4));
        if (d.below(2) == 0)
            options.keys_controls.touch = static_cast<std::uint8_t>(d.below(256));
        if (d.below(4) == 0)
            options.keys_controls.fill = static_cast<std::uint8_t>(d.below(256));
        sequencer::Song song =
            build_song(charts[run % charts.size()], style_tempos(manifest)[run % 3]);
        // Written meters need a catalogue recipe, so a compatibility style that lands on this
        // remainder fails the condition, misses the other two branches and keeps its ordinary
        // chart.
        if (run % 7 == 3 && manifest.engine.catalog_recipe) {
            song = written_song({{{5, 8}, 2}, {{3, 4}, 2}}, manifest.preferred_bpm, run);
            options.chart_pulse = ChartPulse{};
        } else if (run % 7 == 5) {
            song = build_song(bars_chart({3, 4}, 3, 2, qualities, run), manifest.preferred_bpm);
        } else if (run % 7 == 6) {
            song.schema_version = 3;
            song.playback_instructions = {
                {960, 2880, sequencer::PlaybackKind::hold(true),
                 sequencer::InstructionLane::Comping},
                {3840, 4320, sequencer::PlaybackKind::shot(), sequencer::InstructionLane::Comping},
                {5760, 7680, sequencer::PlaybackKind::silence(),
                 sequencer::InstructionLane::Comping}};
            // Drops instructions that run past the end of the song. The shortest chart is 7680
            // ticks and the last instruction ends exactly there, which still counts as inside, so
            // the list stays whole with the present charts; a shorter chart would lose its tail.
            std::erase_if(song.playback_instructions, [&](const auto& instruction) {
                return instruction.end_tick > song.length_ticks;
            });
        }
        fold.s(manifest.id.value);
        const auto band = compose(session_input(song, manifest, options));
        fold.result(band);
    }
    EXPECT_GT(fold.arranged, 50u);
    expect_reference("keys", fold);
}

TEST(BandReferenceSweep, Locks) {
    // A first take, then a second with another seed and some tracks locked against it.
    struct Row {
        // An index into the list with one style per family, wrapped at its size. It also picks the
        // chords, so two rows with different styles get different songs. The flags say which extra
        // tracks and conditions the first take has.
        std::size_t style;
        bool guitar;
        bool keys;
        bool practice;
        bool controls;
    };
    const Row rows[] = {{0, false, false, false, false}, {3, false, true, false, false},
                        {5, false, false, true, false},  {7, false, true, false, true},
                        {9, true, true, false, false},   {2, false, false, false, true}};
    const std::vector<StyleManifest> styles = one_style_per_family();
    Fold fold;
    for (const Row& row : rows) {
        const StyleManifest& manifest = styles[row.style % styles.size()];
        sequencer::Song song =
            build_song(bars_chart({4, 4}, 3, 1, qualities, row.style * 3),
                       row.practice ? manifest.minimum_bpm - 10.0f : manifest.preferred_bpm);
        if (row.controls) {
            song.schema_version = 3;
            // A single shot on the bass at bar 2 and one on the drums at bar 3, so a locked track
            // also has to agree with the instructions it was composed under.
            song.playback_instructions = {
                {3840, 4320, sequencer::PlaybackKind::shot(), sequencer::InstructionLane::Bass},
                {7680, 8160, sequencer::PlaybackKind::shot(), sequencer::InstructionLane::Drums}};
        }
        GenerationOptions first = default_generation_options();
        if (row.guitar)
            first.guitar = take_guitar(4, 0);
        if (row.keys)
            first.keyboard = KeyboardSettings{1, 1, 0};
        const BandInput first_input = session_input(song, manifest, first);
        const BandArrangement previous = compose(first_input);
        fold.result(previous);
        // Without a first plan there is nothing to lock against. The refusal has been folded
        // already, so skipping the row still leaves a trace in the digest.
        if (!previous.plan())
            continue;
        // Each bit locks one track: 1 bass, 2 drums, 4 guitar, 8 keys. Mask 6 thus locks drums and
        // guitar, and 15 locks all four. Mask 0 would lock nothing and is left out.
        for (int mask = 1; mask < 16; ++mask) {
            // A lock on a track that the first take did not have is skipped here. A row with
            // neither guitar nor keys runs masks 1 to 3; a row with keys also runs 8 to 11.
            if (((mask & 4) != 0 && !row.guitar) || ((mask & 8) != 0 && !row.keys))
                continue;
            // Composing a guitar is slow: a few lock combinations are enough there.
            if (row.guitar && mask != 1 && mask != 6 && mask != 8 && mask != 15)
                continue;
            GenerationOptions second = first;
            // A new seed for each mask gives the unlocked tracks a reason to change, so a track
            // that stays the same does so because of its lock. The takes are not chained: each one
            // is composed against the first plan.
            second.variation_seed = 0x1234567 + static_cast<std::uint64_t>(mask);
            second.bass_locked = (mask & 1) != 0;
            second.drums_locked = (mask & 2) != 0;
            second.guitar_locked = (mask & 4) != 0;
            second.keys_locked = (mask & 8) != 0;
            fold.u(static_cast<std::uint64_t>(mask));
            fold.result(compose(session_input(song, manifest, second), previous.plan()));
        }
    }
    // Locks without a previous plan have nothing to keep.
    GenerationOptions locked = default_generation_options();
    locked.bass_locked = true;
    fold.result(compose(session_input(build_song(style_charts()[0], 110.0f), styles[0], locked)));
    EXPECT_GT(fold.arranged, 15u);
    expect_reference("locks", fold);
}

TEST(BandReferenceSweep, Refusals) {
    using Change = std::function<void(BandInput&)>;
    const Change changes[] = {
        [](BandInput& in) { in.options.intensity = 1.5f; },
        [](BandInput& in) { in.options.fill_level = std::nanf(""); },
        [](BandInput& in) { in.options.humanize = -0.1f; },
        [](BandInput& in) { in.options.keys_controls.scene = 3; },
        [](BandInput& in) { in.options.keys_locked = true; },
        [](BandInput& in) {
            in.options.chart_pulse = ChartPulse{sequencer::StylePulse::EvenEighths, 2};
        },
        [](BandInput& in) {
            in.options.chart_pulse = ChartPulse{};
            in.options.alt_time = 1;
        },
        [](BandInput& in) { in.options.slow_practice = 2; },
        [](BandInput& in) { in.options.groove_feel = rhythm::GrooveFeel::swing(3.5f); },
        [](BandInput& in) {
            // Starts from a block that is valid for the catalogue guitar and breaks one field, as
            // do most of the guitar rows, so that the refusal is about that field and not about an
            // incomplete block.
            in.options.guitar = take_guitar(4, 0);
            in.options.guitar->revision = 3;
        },
        [](BandInput& in) {
            in.options.guitar = GuitarOptions{};
            in.options.guitar->hand = 1;
        },
        [](BandInput& in) {
            in.options.guitar = take_guitar(4, 0);
            // Each bound is an ordinary fret on its own; together they leave an empty range.
            in.options.guitar->fret_min = 10;
            in.options.guitar->fret_max = 4;
        },
        [](BandInput& in) {
            in.options.guitar = take_guitar(4, 0);
            in.options.guitar->hand_span = 9;
        },
        [](BandInput& in) {
            in.options.guitar = take_guitar(4, 0);
            in.options.guitar->minimum_gate_ms = 5;
        },
        [](BandInput& in) {
            in.options.guitar = take_guitar(4, 0);
            in.options.guitar->groove_feel = rhythm::GrooveFeel::swing(9.0f);
        },
        [](BandInput& in) {
            in.options.guitar = take_guitar(4, 0);
            // Both are emptied together: with the old sequence left in, its steps would name
            // sections that no longer exist, and the take would test that case instead.
            in.song.sections.clear();
            in.sequence = {};
        },
        [](BandInput& in) {
            in.song.time_signature = {5, 8};
        },
        [](BandInput& in) { in.manifest.metadata.display_name = " "; },
        [](BandInput& in) { in.manifest.maximum_bpm = 10.0f; },
        [](BandInput& in) {
            in.sequence.steps = {{"s", "missing", 1}};
        },
        [](BandInput& in) { in.song.chords[1].start_tick = 100; },
        [](BandInput& in) { in.tempo = 400.0f; },
        [](BandInput& in) { in.tempo = std::nanf(""); },
        [](BandInput& in) { in.options.drums_locked = true; },
        [](BandInput& in) { in.options.alt_time = 3; },
        [](BandInput& in) { in.song.chords.clear(); },
        [](BandInput& in) {
            in.options.keyboard = KeyboardSettings{0, 0, 5};
        },
        [](BandInput& in) {
            in.options.keyboard = KeyboardSettings{3, 0, 0};
        },
    };
    Fold fold;
    std::size_t run = 0;
    for (const Change& change : changes) {
        // Even runs take a built-in style and odd runs a compatibility style, so a row's place in
        // the list decides its style. New rows are best added at the end, where they do not shift
        // the others.
        const StyleManifest& manifest =
            run % 2 == 0 ? builtin_manifests()[run % builtin_style_count]
                         : compatibility_manifests()[run % compatibility_manifests().size()];
        BandInput input = session_input(build_song(style_charts()[run % 3], manifest.preferred_bpm),
                                        manifest, default_generation_options());
        // Applied after `session_input`, so that neither the normalisation nor the tempo cap can
        // repair the value before composition sees it. It also lets a row alter the manifest,
        // sequence or playing tempo, which the helper would otherwise set itself.
        change(input);
        fold.result(compose(input));
        ++run;
    }
    // Not each row has to be refused: the group's stored float features are not zero, so a few of
    // these inputs do compose. The exact split is held by the digest; this check only asks for a
    // broad set of refusals.
    EXPECT_GT(fold.refused, 20u);
    expect_reference("refusals", fold);
}

// ---------------------------------------------------------------------------------------------
// Lower planners, driven directly.

TEST(BandReferenceSweep, KeysComping) {
    const std::vector<ChartLayout> charts = {
        bars_chart({4, 4}, 4, 1, qualities, 0),  bars_chart({4, 4}, 3, 2, qualities, 5),
        bars_chart({3, 4}, 3, 3, qualities, 11), bars_chart({6, 8}, 2, 2, qualities, 19),
        bars_chart({7, 8}, 3, 1, qualities, 23), bars_chart({4, 4}, 2, 4, qualities, 2),
        bars_chart({5, 4}, 2, 2, qualities, 15), bars_chart({12, 8}, 2, 1, qualities, 9)};
    const float subdivisions[] = {0.5f, 1.0f, 2.0f};
    Fold fold;
    Draws d{base::salt("COMP")};
    for (std::size_t run = 0; run < 120; ++run) {
        const sequencer::Song song = build_song(charts[run % charts.size()], 100.0f);
        // Set by hand instead of through the band options, so values that the band's entry would
        // rarely pass down can be reached. The range is narrow on purpose: the deliberate
        // exceptions come at the end of the loop body.
        KeyboardOptions options;
        options.groove_kind = static_cast<std::uint32_t>(d.below(3));
        options.swing_ratio = 1.0f + 2.0f * d.thousandths();
        options.variation_seed = d.next();
        options.intensity = d.thousandths();
        // Spreads the fraction over -1 to 1. An exact zero would be rare in that range, so it is
        // forced in about a quarter of the runs by the lines below.
        options.accent_balance = 2.0f * d.thousandths() - 1.0f;
        if (d.below(4) == 0)
            options.accent_balance = 0.0f;
        options.pickup_chance = d.thousandths();
        options.looseness = d.thousandths();
        options.subdivision = subdivisions[d.below(3)];
        options.quantized = d.below(3) == 0;
        options.articulation = static_cast<std::uint8_t>(d.below(4));
        options.pattern = static_cast<std::uint8_t>(1 + d.below(4));
        options.density = static_cast<std::uint8_t>(d.below(3));
        // Now and then an option outside its range.
        if (run % 17 == 16)
            options.pattern = static_cast<std::uint8_t>(run % 2 == 0 ? 0 : 5);
        // The drawn ratio lies between 1 and 3, so 4 is out of range. This hits runs 18, 37, 56
        // and so on, while the pattern check above hits 16, 33, 50; the two do not meet within the
        // 120 runs, so each refusal has a single cause.
        if (run % 19 == 18)
            options.swing_ratio = 4.0f;
        const auto comping = compose_keyboard_comping(song, song.tempo_bpm, options);
        fold.b(comping.has_value());
        if (comping)
            fold.one(*comping);
        else
            fold.refusal(comping.error().message());
    }
    EXPECT_GT(fold.refused, 2u);
    expect_reference("keys_comping", fold);
}

TEST(BandReferenceSweep, BassLines) {
    std::vector<std::string_view> texts = qualities;
    // Works on a copy, so the shared list keeps its no-chord entry. The bass line groups should
    // read real chord names, apart from the one label spoiled on purpose further down.
    std::erase(texts, "N.C.");
    Fold fold;
    Draws d{base::salt("LINE")};
    const fret::Tuning tunings[] = {fret::standard_bass_tuning(), fret::five_string_bass_tuning(),
                                    fret::six_string_bass_tuning(), fret::drop_d_bass_tuning()};
    const sequencer::TimeSignature meters[] = {{4, 4}, {3, 4}, {6, 8}, {5, 4}, {7, 8}, {2, 4}};
    for (std::size_t run = 0; run < 96; ++run) {
        BassLineOptions options;
        // Walks through the eight modes in turn, so 96 runs give each of them 12 different
        // settings.
        options.mode = static_cast<BassLineMode>(run % 8);
        options.tuning = tunings[d.below(4)];
        const sequencer::TimeSignature meter = meters[d.below(6)];
        options.numerator = meter.numerator;
        options.denominator = meter.denominator;
        options.tempo_bpm = 60.0f + static_cast<float>(d.below(180));
        // Without a tempo or a beat map a line cannot be timed.
        if (run % 31 == 30)
            options.tempo_bpm.reset();
        if (d.below(3) == 0)
            options.groove = d.below(2) == 0
                                 ? rhythm::GrooveFeel::swing(1.0f + 2.0f * d.thousandths())
                                 : rhythm::GrooveFeel{rhythm::GrooveFeelKind::TripletFeel, 1.0f};
        options.swing = 0.45f * d.thousandths();
        options.subdivision = static_cast<std::uint8_t>(d.below(4));
        options.intensity = 1.25f * d.thousandths();
        options.prefer_low_strings = d.below(2) == 0;
        options.allow_open_strings = d.below(3) != 0;
        options.max_fret = static_cast<std::uint8_t>(5 + d.below(12));
        options.max_slots = 1 + d.below(40);
        options.start_offset = d.below(4) == 0 ? 0.25f : 0.0f;
        // A slot count far above the usual 1 to 40, on runs 22, 45, 68 and 91, to pin what happens
        // at a very large request.
        if (run % 23 == 22)
            options.max_slots = 300;
        // One to three sections of chords, a loose chord now and then.
        BassLineChart chart;
        // The chart is timed in seconds, so it needs a tempo even on the runs where the option was
        // cleared; 120 stands in for it there. At 120 a beat lasts 0.5 s, and a 6/8 bar lasts 0.5
        // * 6 * 4 / 8 = 1.5 s.
        const float beat = 60.0f / options.tempo_bpm.value_or(120.0f);
        const float bar = beat * static_cast<float>(meter.numerator) * 4.0f /
                          static_cast<float>(meter.denominator);
        float at = 0.0f;
        const std::size_t sections = 1 + d.below(3);
        for (std::size_t sct = 0; sct < sections; ++sct) {
            LineSection section;
            section.label = std::string(1, static_cast<char>('A' + sct));
            section.role = static_cast<std::uint8_t>(d.below(11));
            const std::size_t chords = 1 + d.below(4);
            for (std::size_t c = 0; c < chords; ++c) {
                const float length = bar * (d.below(3) == 0 ? 0.5f : 1.0f);
                section.spans.push_back(
                    {std::string(texts[d.below(texts.size())]), at, at + length});
                at += length;
            }
            chart.sections.push_back(std::move(section));
        }
        // A chord outside any section, placed straight after the last one so that time goes on
        // without a gap.
        if (d.below(5) == 0)
            chart.loose_spans.push_back({"G7", at, at + bar});
        // Spoils the first label on runs 28, 57 and 86. The chart has at least one section with at
        // least one chord, so both `front` calls have something to return.
        if (run % 29 == 28)
            chart.sections.front().spans.front().label = "H#";
        const auto line = generate_bass_line(chart, options);
        fold.u(run);
        if (!line) {
            // Lower planners return their own result type and not a band, so the test sorts
            // success from refusal itself and raises `arranged` by hand below.
            fold.refusal(line.error().message());
            continue;
        }
        ++fold.arranged;
        fold.u(line->size());
        for (const LineNote& note : *line) {
            fold.u(note.position.pitch.midi);
            fold.u(note.position.pitch.pitch_class);
            fold.u(static_cast<std::uint8_t>(note.position.pitch.octave));
            fold.u(note.position.string);
            fold.u(note.position.fret);
            fold.b(note.accent);
            fold.u(static_cast<std::uint8_t>(note.role));
            fold.u(static_cast<std::uint8_t>(note.articulation));
            fold.opt(note.section_label);
            fold.u(note.groove_role);
            fold.f(note.start);
            fold.f(note.end);
            fold.f(note.velocity);
        }
    }
    EXPECT_GT(fold.arranged, 60u);
    expect_reference("bass_lines", fold);
}

TEST(BandReferenceSweep, DrumFills) {
    std::vector<StyleManifest> styles = builtin_manifests();
    for (const StyleManifest& family : compatibility_manifests())
        styles.push_back(family);
    Fold fold;
    Draws d{base::salt("FILL")};
    for (std::size_t run = 0; run < styles.size(); ++run) {
        const StyleManifest& manifest = styles[run];
        const sequencer::Song song =
            build_song(bars_chart({4, 4}, 4, 1, qualities, run), manifest.preferred_bpm);
        GenerationOptions options = drawn_options(d);
        // Three neighbouring fill points with the same options, so the slots have to be stable per
        // point and not just for one point of a style.
        for (std::uint64_t point = 0; point < 3; ++point) {
            for (const FillSlot& slot : choose_fill_slots(manifest.engine, options, run + point)) {
                fold.f(slot.level);
                fold.u(static_cast<std::uint8_t>(slot.kit_piece));
                fold.b(slot.accent);
                fold.b(slot.ghost);
            }
        }
        // A bar of time-keeping strokes, then a fill into the song's end, half a bar, a beat.
        std::vector<DrumHit> score;
        for (sequencer::Tick t = 0; t < song.length_ticks; t += 480) {
            DrumHit hit;
            hit.tick = t;
            hit.length = 120;
            // With 960 ticks to a quarter, a remainder of 960 in 1920 means beats two and four:
            // ticks 960, 2880, 4800 and so on are snares, and the other eighths are closed hats.
            // The fills below thus meet both kinds of stroke.
            hit.kit_piece = t % 1920 == 960 ? KitPiece::Snare : KitPiece::ClosedHat;
            hit.velocity = 90;
            score.push_back(hit);
        }
        // The song's end, the middle of bar 3 (9600), one beat into bar 2 (4800), and tick 0,
        // where there is no time before the end for a fill to use. The window, 240 to 1920 ticks,
        // is drawn again for each.
        const sequencer::Tick ends[] = {song.length_ticks, 7680 + 1920, 3840 + 960, 0};
        for (const sequencer::Tick end : ends) {
            const sequencer::Tick window = 240 * (1 + d.below(8));
            // The four calls share one score, so a later fill meets what the earlier ones left
            // there. Their order, from the song's end to its start, is part of the input.
            plan_performance_fills(song, manifest.engine, options, score,
                                   FillPoint{song.sections.front(), end, window});
        }
        // The fills are planned out of time order, so the score is put back in order before its
        // hits go into the digest.
        sort_events_by_tick_and_order(score);
        fold.list(score);
    }
    expect_reference("drum_fills", fold);
}

TEST(BandReferenceSweep, ChartMeterComposition) {
    // The first star unwraps the result, the second the pointer it holds. The built-in registry is
    // assumed to load; there is no check on it here.
    const StyleRegistry& registry = **builtin_style_registry();
    const std::vector<StyleManifest> styles = one_style_per_family();
    using Runs = std::vector<std::pair<sequencer::TimeSignature, std::size_t>>;
    const Runs charts[] = {{{{7, 8}, 3}},
                           {{{5, 8}, 2}, {{4, 4}, 1}},
                           {{{9, 8}, 2}},
                           {{{6, 8}, 2}, {{3, 4}, 2}},
                           {{{12, 8}, 2}},
                           {{{5, 4}, 2}},
                           {{{7, 4}, 1}, {{2, 4}, 2}},
                           {{{3, 8}, 4}}};
    Fold fold;
    Draws d{base::salt("CMET")};
    std::size_t run = 0;
    for (const Runs& runs : charts) {
        for (std::size_t k = 0; k < 3; ++k, ++run) {
            const StyleManifest& manifest = styles[run % styles.size()];
            const sequencer::Song song = written_song(runs, style_tempos(manifest)[k], run * 3);
            // `session_input` is not used in this test, so the options are normalised here, as
            // they would be on the way into band composition. The tempo is not capped either, but
            // the three used lie within the style's range.
            const GenerationOptions options = normalize_generation_options(drawn_options(d));
            const auto pulse =
                k == 2 ? sequencer::StylePulse::Triplet : sequencer::StylePulse::EvenEighths;
            // The grid is folded on its own before composing, so a change in how bars are cut
            // shows up even where composition refuses. Of the three takes per chart, the second
            // sets the last argument and the third uses the triplet pulse.
            const auto grid = chart_catalog_grid(song, 1, pulse, k == 1);
            fold.b(grid.has_value());
            if (grid) {
                fold.u(grid->bars.size());
                for (const CatalogBar& bar : grid->bars) {
                    fold.opt(bar.slot_offset);
                    fold.u(bar.start);
                    fold.u(bar.length);
                    fold.u(bar.beat);
                    fold.u(bar.index);
                    fold.u(bar.pulse);
                    fold.b(bar.is_last);
                    fold.b(bar.allows_pickups);
                }
                fold.u(grid->bar_ticks);
                fold.u(grid->beat_ticks);
                fold.u(grid->bar_count);
            }
            // Asks for revision 2 on runs 10 and 21 of the 24 and for revision 1 otherwise, so
            // both answers are pinned.
            const auto composed =
                compose_chart_accompaniment(song, song.tempo_bpm, manifest.id, options,
                                            run % 11 == 10 ? 2 : 1, pulse, registry);
            if (!composed) {
                fold.refusal(composed.error().message());
                continue;
            }
            ++fold.arranged;
            fold.one(composed->plan);
            fold.list(composed->meter_points);
            fold.list(composed->instructions);
            fold.b(composed->witness.has_value());
            fold.u(composed->revision);
            fold.u(static_cast<std::uint8_t>(composed->pulse));
        }
    }
    EXPECT_GT(fold.arranged, 8u);
    expect_reference("chart_meter_composition", fold);
}

TEST(BandReferenceSweep, CatalogueScores) {
    // The catalogue bass and drum scores before the playability limits trim them.
    const std::vector<ChartLayout> charts = style_charts();
    Fold fold;
    Draws d{base::salt("SCOR")};
    std::size_t run = 0;
    for (const StyleManifest& manifest : builtin_manifests()) {
        for (std::size_t k = 0; k < 2; ++k, ++run) {
            const sequencer::Song song =
                build_song(charts[run % charts.size()], style_tempos(manifest)[run % 3]);
            const GenerationOptions options = normalize_generation_options(drawn_options(d));
            // Bass and drums are composed from the same song and options but folded separately, so
            // a refusal of one does not hide the other. The scores hold no floats, which is why
            // the stored features for this group are zero.
            const auto bass = compose_catalog_bass_part(song, manifest.engine, options);
            if (bass)
                fold.list(*bass);
            else
                fold.refusal(bass.error().message());
            const auto drums = compose_catalog_drum_part(song, manifest.engine, options);
            if (drums)
                fold.list(*drums);
            else
                fold.refusal(drums.error().message());
        }
    }
    // A ceiling here instead of a floor: without the playability limits nearly every score should
    // come out, and `arranged` is not counted in this test.
    EXPECT_LT(fold.refused, 5u);
    expect_reference("catalogue_scores", fold);
}

TEST(BandReferenceSweep, GrooveTiming) {
    Fold fold;
    Draws d{base::salt("GROV")};
    const sequencer::TimeSignature meters[] = {{4, 4}, {3, 4}, {6, 8}, {5, 4}, {7, 8}, {12, 8}};
    for (std::size_t run = 0; run < 132; ++run) {
        GrooveRequest request;
        // Eleven types over 132 runs give each type 12 settings. The type follows from the run
        // number, so no type depends on the draws to be covered.
        request.groove_type = static_cast<std::uint8_t>(run % 11);
        request.kit_pieces = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        if (d.below(4) == 0)
            request.kit_pieces = {0, 1, 2};
        const sequencer::TimeSignature meter = meters[d.below(6)];
        request.numerator = meter.numerator;
        request.denominator = meter.denominator;
        request.tempo = 60.0f + static_cast<float>(d.below(160));
        const float beat = 60.0f / request.tempo;
        // Constant tempo, a beat map, or no clock at all (the span divided evenly).
        const std::uint64_t clock = d.below(3);
        // Draw 0 sets the kind for a constant tempo. Draw 1 leaves the kind at 0 and fills in beat
        // times; draw 2 leaves both unset, which is the case without a clock.
        request.clock_kind = clock == 0 ? 1 : 0;
        // Makes an uneven beat map: beats are 0, 1 and 2 percent late in turn. At 120 BPM the
        // first four are 0, 0.505, 1.02 and 1.5 s. The delay grows with the beat number but stays
        // below one beat over these 24, so the times keep rising.
        if (clock == 1)
            for (int b = 0; b < 24; ++b)
                request.beat_times.push_back(static_cast<float>(b) * beat *
                                             (1.0f + 0.01f * static_cast<float>(b % 3)));
        // Includes 0, so a request for no steps at all is among the cases.
        request.max_steps = d.below(20);
        request.clock_offset = d.below(3) == 0 ? 0.1f : 0.0f;
        if (d.below(2) == 0)
            request.feel = d.below(2) == 0
                               ? rhythm::GrooveFeel::swing(1.0f + 2.0f * d.thousandths())
                               : rhythm::GrooveFeel{rhythm::GrooveFeelKind::TripletFeel, 1.0f};
        request.swing_amount = 0.5f * d.thousandths();
        request.subdivisions = static_cast<std::uint8_t>(1 + d.below(8));
        request.intensity = d.thousandths();
        request.ghost_level = d.thousandths();
        request.section_start_accent = d.below(2) == 0;
        const float bar = beat * static_cast<float>(meter.numerator) * 4.0f /
                          static_cast<float>(meter.denominator);
        const float start = bar * static_cast<float>(d.below(3));
        // The chord starts on one of the first three bar lines and lasts half a bar or a whole
        // one. When there is a section window, it begins at 0 and ends four bars after the chord's
        // start, so the chord lies fully inside it.
        const ChordSpan span{"C", start, start + bar * (d.below(3) == 0 ? 0.5f : 1.0f)};
        const std::optional<SectionWindow> window =
            d.below(2) == 0 ? std::optional<SectionWindow>(SectionWindow{0.0f, start + 4 * bar})
                            : std::nullopt;
        const auto section_byte = static_cast<std::uint8_t>(d.below(11));
        const auto timing = generate_groove_timing(
            span, request, d.below(3) == 0 ? std::nullopt : std::optional<std::string>("A"),
            section_byte, d.below(2) == 0, window);
        fold.u(run);
        if (!timing) {
            fold.refusal(timing.error().message());
            continue;
        }
        ++fold.arranged;
        fold.list(timing->kit_pieces);
        fold.u(timing->groove_type);
        // The window's end and the hit times are in seconds and go to the tolerant features; the
        // labels, groups, roles and pieces around them have to match exactly.
        fold.f(timing->window_end);
        fold.u(timing->hits.size());
        for (const GrooveHit& hit : timing->hits) {
            fold.s(hit.span_label);
            fold.list(hit.groups);
            fold.opt(hit.section_label);
            fold.u(hit.accent);
            fold.u(hit.role);
            fold.u(hit.piece);
            fold.u(hit.section_byte);
            fold.f(hit.start);
            fold.f(hit.end);
            fold.f(hit.strength);
        }
    }
    EXPECT_GT(fold.arranged, 90u);
    expect_reference("groove_timing", fold);
}

} // namespace
} // namespace arranger
