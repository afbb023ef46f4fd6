#include "player/parts/performance.hpp"

#include <algorithm>
#include <cmath>

#include "base/draw.hpp"
#include "player/parts/bass.hpp"
#include "player/parts/drums.hpp"
#include "player/parts/region.hpp"

namespace player {

namespace {

constexpr std::size_t guitar_strings = 6;

bool is_tempo(float bpm) {
    return std::isfinite(bpm) && bpm > 0.0f;
}

bool clocks_match(const sequencer::Song* song, const arranger::AccompanimentPlan& arrangement) {
    if (song &&
        (song->length_ticks != arrangement.length_ticks ||
         song->ticks_per_quarter != arrangement.ticks_per_quarter || !is_tempo(song->tempo_bpm)))
        return false;
    return arrangement.length_ticks != 0 && arrangement.ticks_per_quarter != 0 &&
           is_tempo(arrangement.tempo_bpm);
}

std::expected<void, PartsError> build_keys(const arranger::AccompanimentPlan& arrangement,
                                           PreparedScore& score) {
    if (!arrangement.keyboard_capture)
        return std::unexpected(PartsError("No keyboard in this performance"));
    auto keys = arranger::project_keyboard_part(*arrangement.keyboard_capture);
    if (!keys)
        return std::unexpected(KeysProjectionError{std::move(keys.error())});
    for (const arranger::KeyboardEvent& e : keys->events)
        score.notes.push_back(ScoreNote{std::nullopt, e.start, e.end, std::nullopt, std::nullopt,
                                        e.note, e.velocity, e.hand, 0});
    for (const arranger::KeyboardTickSpan& pedal : keys->pedals) {
        score.events.push_back({ScoreEventKind::PedalDown, std::nullopt, pedal.start});
        score.events.push_back({ScoreEventKind::PedalUp, std::nullopt, pedal.end});
    }
    for (const arranger::KeyboardTickSpan& rest : keys->rests)
        score.events.push_back({ScoreEventKind::Cut, std::nullopt, rest.start});
    return {};
}

// The take of a guitar note: drawn from its order number per string, and drawn again (one of
// the two others) when it would repeat the string's last take in this section.
std::uint8_t choose_guitar_take(std::array<std::optional<std::uint8_t>, guitar_strings>& last,
                                const arranger::GuitarNote& note, std::uint64_t seed) {
    auto take = static_cast<std::uint8_t>(
        base::draw_choice(seed, note.order, base::salt("PICK", note.string), 3));
    if (last[note.string] == take) {
        const auto step = base::draw_choice(seed, note.order, base::salt("STRG", note.string), 2);
        take = static_cast<std::uint8_t>((take + 1 + step) % 3);
    }
    last[note.string] = take;
    return take;
}

std::expected<void, PartsError> build_guitar(const arranger::AccompanimentPlan& arrangement,
                                             PreparedScore& score) {
    if (!arrangement.guitar_capture)
        return std::unexpected(PartsError("No guitar in this performance"));
    const arranger::GuitarPerformance& guitar = arrangement.guitar_capture->performance;

    for (const arranger::HarmonicSpan& span : guitar.spans) {
        if (span.source_index >= guitar.sources.size())
            return std::unexpected(PartsError("Unknown grip setup"));
        const arranger::GuitarOptions& source = guitar.sources[span.source_index].options;
        GuitarShape shape;
        shape.start = span.start;
        shape.end = span.end;
        for (std::size_t s = 0; s < guitar_strings; ++s) {
            shape.open_pitches[s] =
                static_cast<std::uint8_t>(std::min(source.open_strings[s] + source.capo, 255));
            if (span.strings[s].is_fretted())
                shape.strings[s] = {true, span.strings[s].fret};
        }
        score.shapes.push_back(shape);
    }
    std::ranges::stable_sort(score.shapes, {}, &GuitarShape::start);

    // No style carries a guitar style record of its own: every note draws its take from the
    // arrangement's clock base, and no note gets a left-hand lift.
    const std::uint64_t seed = arrangement.options.variation_seed;
    SectionCursor cursor(arrangement);
    std::array<std::optional<std::uint8_t>, guitar_strings> last_takes{};
    for (const arranger::GuitarNote& note : guitar.notes) {
        if (note.string >= guitar_strings)
            return std::unexpected(PartsError("Invalid guitar string"));
        if (cursor.move_to(note.onset))
            last_takes.fill(std::nullopt);
        score.notes.push_back(ScoreNote{std::nullopt, note.onset, note.end, note.fret, std::nullopt,
                                        note.pitch, note.velocity, note.string,
                                        choose_guitar_take(last_takes, note, seed)});
    }
    return {};
}

} // namespace

std::expected<PreparedScore, PartsError>
build_performance_parts(const sequencer::Song* song, const arranger::AccompanimentPlan& arrangement,
                        PartRole role, bool refine_fingering) {
    if (!clocks_match(song, arrangement))
        return std::unexpected(PartsError("Score and chart clocks do not match"));
    PreparedScore score;
    score.length = arrangement.length_ticks;
    // The chart's tempo: the band may have been composed at another (a chart faster than its
    // style is composed at the style's fastest), but the take plays at the chart's.
    score.tempo = song ? song->tempo_bpm : arrangement.tempo_bpm;
    score.ticks_per_quarter = arrangement.ticks_per_quarter;
    score.role = role;
    if (song)
        for (const sequencer::ChordEvent& chord : song->chords)
            score.chords.push_back({chord.label, chord.start_tick,
                                    base::saturating_add(chord.start_tick, chord.length_ticks)});

    std::expected<void, PartsError> built;
    switch (role) {
    case PartRole::Keys:
        built = build_keys(arrangement, score);
        break;
    case PartRole::Bass:
        build_bass_notes(song, arrangement, refine_fingering, score);
        break;
    case PartRole::Drums:
        build_drum_notes(arrangement, score);
        break;
    case PartRole::Guitar:
        built = build_guitar(arrangement, score);
        break;
    }
    if (!built)
        return std::unexpected(std::move(built.error()));

    // No style manifest carries per-role balance or ring settings, so no section shapes its
    // notes or lifts its pedal: the score is finished as built.
    if (auto done = finalize_score(score); !done)
        return std::unexpected(std::move(done.error()));
    return score;
}

} // namespace player
