/*
 * Holds the name, kit and preset tables behind the note records, and the helpers that order notes
 * and convert between ticks, seconds and levels. Codes from outside become enumerators through
 * range-checked lookups, and enumerators index the tables directly, so table order is part of the
 * contract. The timing functions assume one tempo for the whole song; chord spans and the measure
 * grid are built on top of them.
 */
#include "arranger/records/notes.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace arranger {

namespace {

// Indexed by the enumerator's value, and its size is also the limit for accepted codes, so entries
// have to follow the order of BassArticulation.
constexpr std::array<std::string_view, 8> articulation_names = {
    "Finger", "Pick", "PalmMute", "Slap", "Pop", "Ghost", "Legato", "Sustain"};
constexpr std::array<std::string_view, 4> family_names = {"Acoustic", "Finger", "Pick", "Synth"};
constexpr std::array<std::string_view, 8> step_kind_names = {
    "Root", "Fifth", "Octave", "Third", "PassingTone", "Approach", "GhostNote", "Sustain"};

struct KitPieceRow {
    std::string_view name;
    std::uint8_t gm_note;
};
// Row order follows the KitPiece values, not the MIDI note: PedalHat is row 4 with note 44, after
// OpenHat with 46.
constexpr std::array<KitPieceRow, kit_piece_count> kit_pieces = {{
    {"Kick", 36},
    {"Snare", 38},
    {"ClosedHat", 42},
    {"OpenHat", 46},
    {"PedalHat", 44},
    {"Ride", 51},
    {"Crash", 49},
    {"Tom1", 45},
    {"Tom2", 47},
    {"Tom3", 50},
}};

// The row index is the drum pattern number that the style engine rows store, for example 1 for
// rock_backbeat and 9 for jazz_swing. Reordering rows would silently change the styles.
constexpr std::array<DrumPatternPreset, drum_pattern_preset_count> presets = {{
    {"neutral", "Neutral Drums", std::nullopt, 32, 0.76f, 0.0f, 0.0f, 1},
    {"rock_backbeat", "Rock Backbeat", 128.0f, 64, 0.92f, 0.0f, 0.08f, 2},
    {"funk_ghost_pocket", "Funk Ghost Pocket", 104.0f, 96, 0.88f, 0.06f, 0.38f, 4},
    {"jazz_ride_swing", "Jazz Ride Swing", 136.0f, 96, 0.74f, 0.18f, 0.26f, 3},
    {"metal_double_kick", "Metal Double Kick", 160.0f, 128, 1.05f, 0.0f, 0.0f, 4},
    {"pop_four_on_floor", "Pop Four-on-the-Floor", 118.0f, 96, 0.84f, 0.0f, 0.04f, 4},
    {"post_rock_build", "Post-Rock Build", 92.0f, 96, 0.78f, 0.0f, 0.12f, 2},
    {"punk_d_beat", "Punk D-Beat", 168.0f, 128, 0.96f, 0.0f, 0.0f, 2},
    {"country_train", "Country Train", 112.0f, 96, 0.82f, 0.0f, 0.72f, 2},
    {"jazz_swing", "Jazz Swing Combo", 136.0f, 96, 0.84f, 0.0f, 0.46f, 2},
}};

// Indexed by section kind. sequencer::default_section_kind has to stay inside the table, since
// unknown kinds fall back to it.
constexpr std::array<float, 11> section_velocity_factors = {0.78f, 0.92f, 0.99f, 1.04f, 1.1f, 1.16f,
                                                            0.97f, 0.76f, 0.88f, 0.74f, 1.0f};

// A note without a pitch sorts like pitch 0, ahead of pitched notes on the same tick.
std::uint8_t pitch_key(const BassNote& n) {
    return n.pitch.value_or(0);
}

} // namespace

std::optional<BassArticulation> bass_articulation_from_code(std::uint8_t code) {
    if (code >= articulation_names.size())
        return std::nullopt;
    return static_cast<BassArticulation>(code);
}

std::string_view debug_name(BassArticulation articulation) {
    const auto i = static_cast<std::size_t>(articulation);
    // A value outside the enumeration gives an empty name instead of reading past the table.
    return i < articulation_names.size() ? articulation_names[i] : std::string_view{};
}

std::optional<BassStepKind> bass_step_kind_from_code(std::uint8_t code) {
    // The limit is the Sustain enumerator, so it has to remain the last one; a kind added after it
    // would be refused.
    if (code > static_cast<std::uint8_t>(BassStepKind::Sustain))
        return std::nullopt;
    return static_cast<BassStepKind>(code);
}

std::string_view debug_name(BassStepKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < step_kind_names.size() ? step_kind_names[i] : std::string_view{};
}

std::optional<BassInstrumentFamily> bass_instrument_family_from_code(std::uint8_t code) {
    if (code >= family_names.size())
        return std::nullopt;
    return static_cast<BassInstrumentFamily>(code);
}

std::string_view debug_name(BassInstrumentFamily family) {
    const auto i = static_cast<std::size_t>(family);
    return i < family_names.size() ? family_names[i] : std::string_view{};
}

void sort_bass_notes(std::vector<BassNote>& notes) {
    stable_sort_events(notes, [](const BassNote& a, const BassNote& b) {
        if (a.tick != b.tick)
            return a.tick < b.tick;
        return pitch_key(a) < pitch_key(b);
    });
}

std::optional<KitPiece> kit_piece_from_code(std::uint8_t code) {
    if (code >= kit_piece_count)
        return std::nullopt;
    return static_cast<KitPiece>(code);
}

std::string_view debug_name(KitPiece piece) {
    const auto i = static_cast<std::size_t>(piece);
    return i < kit_pieces.size() ? kit_pieces[i].name : std::string_view{};
}

std::uint8_t general_midi_note(KitPiece piece) {
    const auto i = static_cast<std::size_t>(piece);
    // A value outside the enumeration can only come from a cast; it stands for the kick.
    return i < kit_pieces.size() ? kit_pieces[i].gm_note : kit_pieces[0].gm_note;
}

// Hits on the same tick are ordered by the numeric kit piece, so Kick comes before Snare.
void sort_events_by_tick_and_order(std::vector<DrumHit>& hits) {
    stable_sort_events(hits, [](const DrumHit& a, const DrumHit& b) {
        if (a.tick != b.tick)
            return a.tick < b.tick;
        return static_cast<std::uint8_t>(a.kit_piece) < static_cast<std::uint8_t>(b.kit_piece);
    });
}

// Orders by importance before time: regular hits before fills, then full strokes before ghosts,
// then accented before unaccented, and only then by tick and kit piece. An accented hit at tick
// 960 thus precedes a plain one at tick 0, so the result is not in playing order.
void sort_events_by_group_then_tick(std::vector<DrumHit>& hits) {
    stable_sort_events(hits, [](const DrumHit& a, const DrumHit& b) {
        if (a.fill != b.fill)
            return !a.fill;
        const bool a_ghost = a.variant == stroke::ghost;
        const bool b_ghost = b.variant == stroke::ghost;
        if (a_ghost != b_ghost)
            return !a_ghost;
        if (a.accent != b.accent)
            return a.accent;
        if (a.tick != b.tick)
            return a.tick < b.tick;
        return static_cast<std::uint8_t>(a.kit_piece) < static_cast<std::uint8_t>(b.kit_piece);
    });
}

// An unknown pattern number falls back to the neutral preset in row 0.
const DrumPatternPreset& drum_pattern_preset(std::uint8_t drum_pattern) {
    return drum_pattern < presets.size() ? presets[drum_pattern] : presets[0];
}

std::span<const DrumPatternPreset, drum_pattern_preset_count> drum_pattern_presets() {
    return presets;
}

std::uint8_t section_scaled_velocity(std::uint8_t level, std::uint8_t section_kind) {
    const float factor = section_kind < section_velocity_factors.size()
                             ? section_velocity_factors[section_kind]
                             : section_velocity_factors[sequencer::default_section_kind];
    const float v = std::round(static_cast<float>(level) * factor);
    // Level 100 in section kind 0 gives 78, while 120 in kind 5 gives 139 and is cut to 127. The
    // lower limit is 1 because a MIDI note-on with velocity 0 means note-off.
    return static_cast<std::uint8_t>(std::clamp(v, 1.0f, 127.0f));
}

std::uint8_t level_byte(float level) {
    // NaN would pass through the clamp and has no valid integer conversion. Infinity gives 0 here
    // too, rather than full level.
    if (!std::isfinite(level))
        return 0;
    // 0.5 becomes 63.5 and rounds to 64; levels outside 0 to 1 are clamped first.
    return static_cast<std::uint8_t>(std::round(std::clamp(level, 0.0f, 1.0f) * 127.0f));
}

std::uint8_t groove_role_of_section_kind(std::uint8_t section_kind) {
    // Section kinds 2 and 3 share role 2, so from kind 3 upwards the role is one less than the
    // kind: 11 kinds map to roles 0 to 9.
    static constexpr std::array<std::uint8_t, 11> roles = {0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9};
    return section_kind < roles.size() ? roles[section_kind]
                                       : roles[sequencer::default_section_kind];
}

} // namespace arranger

namespace arranger {

// At 480 ticks per quarter and tempo 120, tick 960 is 2 quarters, or 1 second. The work is done in
// double and narrowed at the end to keep large ticks exact for longer. Both ticks_per_quarter and
// tempo must be nonzero.
float song_seconds(const sequencer::Song& song, float tempo, base::Tick tick) {
    const double seconds = static_cast<double>(tick) / static_cast<double>(song.ticks_per_quarter) *
                           60.0 / static_cast<double>(tempo);
    return static_cast<float>(seconds);
}

// Inverse of song_seconds, limited to the song: 1 second at tempo 120 is 2 beats, or 960 ticks at
// 480 per quarter. Zero, negative and non-finite times give tick 0, and times past the end give
// length_ticks.
base::Tick seconds_to_song_ticks(const sequencer::Song& song, float tempo, float seconds) {
    if (!std::isfinite(seconds) || !(seconds > 0.0f))
        return 0;
    const double beats = static_cast<double>(tempo) * static_cast<double>(seconds) / 60.0;
    const base::Tick tick =
        base::round_to_tick(static_cast<double>(song.ticks_per_quarter) * beats);
    return std::min(tick, song.length_ticks);
}

std::optional<ChordSpan> chord_span_of(const sequencer::Song& song, float tempo,
                                       std::size_t chord_index) {
    if (chord_index >= song.chords.size())
        return std::nullopt;
    const sequencer::ChordEvent& chord = song.chords[chord_index];
    // Saturating addition keeps a very long chord from wrapping to an end before its start.
    const base::Tick end = base::saturating_add(chord.start_tick, chord.length_ticks);
    return ChordSpan{chord.label, song_seconds(song, tempo, chord.start_tick),
                     song_seconds(song, tempo, end)};
}

bool chord_indices_valid(const sequencer::Song& song, std::span<const std::size_t> chord_indices) {
    return std::all_of(chord_indices.begin(), chord_indices.end(),
                       [&](std::size_t i) { return i < song.chords.size(); });
}

AccompanimentError chord_index_error() {
    return AccompanimentError::invalid_song("chord indices must name chords of the song");
}

// Groups the chosen chords by the section in which they start. Spans keep the order of
// chord_indices, not time order, and one index out of range rejects the whole request.
std::optional<MeasureGrid> measure_grid(const sequencer::Song& song, float tempo,
                                        std::span<const std::size_t> chord_indices) {
    // Checked up front because the loops below index used and song.chords, and dereference
    // chord_span_of, without testing again.
    for (const std::size_t i : chord_indices) {
        if (i >= song.chords.size())
            return std::nullopt;
    }
    MeasureGrid grid;
    // Marks chords already placed. Where sections overlap the first one takes the chord, and an
    // index given twice is placed in a section only once.
    std::vector<bool> used(song.chords.size(), false);
    for (std::size_t n = 0; n < song.sections.size(); ++n) {
        const sequencer::Section& section = song.sections[n];
        SectionMeasures measures{n, {}};
        for (const std::size_t i : chord_indices) {
            // Only the start decides, and the section end is exclusive: with sections 0 to 1920
            // and 1920 to 3840, a chord at 1920 belongs to the second even if another rings into
            // it.
            const base::Tick start = song.chords[i].start_tick;
            if (used[i] || start < section.start_tick || start >= section.end_tick)
                continue;
            used[i] = true;
            measures.spans.push_back(*chord_span_of(song, tempo, i));
        }
        // Sections without chosen chords are left out, so a position in grid.sections is not a
        // section index; the n stored in the entry is.
        if (!measures.spans.empty())
            grid.sections.push_back(std::move(measures));
    }
    // Chords that start outside all sections are still reported, so the caller can show them
    // separately.
    for (const std::size_t i : chord_indices) {
        if (!used[i])
            grid.unplaced.push_back(*chord_span_of(song, tempo, i));
    }
    return grid;
}

} // namespace arranger
