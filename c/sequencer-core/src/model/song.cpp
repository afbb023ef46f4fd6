/*
 * Builds, checks and compares song models, with positions and lengths held in ticks. Chord text
 * goes through the harmony parser into a ChordEvent; build_default_song lays four such events end
 * to end and hands the finished song to validate_song. Validation runs from the scalar fields to
 * the clock, the playback instructions, the ids, the sections and last the chords, and returns the
 * first failure as a SongError, so later steps may rely on what earlier ones checked. Nothing is
 * remembered between calls.
 */
#include "sequencer/model/song.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/float_text.hpp"
#include "base/utf8.hpp"
#include "sequencer/timing/entry/bars.hpp"

namespace sequencer {

namespace {

std::unexpected<SongError> invalid_model(SongError::Detail detail) {
    return std::unexpected(SongError::invalid_song_model(std::move(detail)));
}

// Text made only of whitespace counts as blank too, so an id of three spaces fails the same checks
// as an empty one.
bool blank(std::string_view text) {
    return base::trim_whitespace(text).empty();
}

std::expected<void, SongError> check_tempo(float tempo_bpm) {
    // NaN compares false against both bounds, so the range tests alone would let it through; the
    // finite test has to stay.
    if (!std::isfinite(tempo_bpm) || tempo_bpm < min_tempo_bpm || tempo_bpm > max_tempo_bpm) {
        return invalid_model(fmt::format(
            "tempo {} must be finite and in {}..={} BPM", base::display_float(tempo_bpm),
            base::display_float(min_tempo_bpm), base::display_float(max_tempo_bpm)));
    }
    return {};
}

// The first id met twice, in list order.
template <class Item>
std::optional<std::string_view> first_duplicate_id(const std::vector<Item>& items) {
    // The set holds views into the items' own ids, and the result is such a view as well, so it is
    // valid only while the list lives unchanged. For the ids a, b, b, a the answer is b, whose
    // repeat comes first.
    std::unordered_set<std::string_view> seen;
    seen.reserve(items.size());
    for (const Item& item : items) {
        if (!seen.insert(item.id).second)
            return std::string_view(item.id);
    }
    return std::nullopt;
}

} // namespace

std::expected<void, SongError> validate_time_signature(std::uint8_t numerator,
                                                       std::uint8_t denominator) {
    if (numerator < 1 || numerator > 32) {
        return invalid_model(
            fmt::format("time-signature numerator {} must be in 1..=32", numerator));
    }
    // Listing the accepted values also turns away zero, which falls to the default like 3 or 64.
    switch (denominator) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
        return {};
    default:
        return invalid_model(fmt::format(
            "time-signature denominator {} must be a power of two in 1..=32", denominator));
    }
}

std::optional<SongChordKind> song_chord_kind_from_code(std::uint8_t code) {
    // NoChord has to keep the highest value in the enumeration: it is the upper bound here, and
    // the cast below checks nothing more.
    if (code > static_cast<std::uint8_t>(SongChordKind::NoChord))
        return std::nullopt;
    return static_cast<SongChordKind>(code);
}

// The two enumerations number their kinds differently: harmony kind 2 becomes song code 9, and
// harmony kind 8 becomes song code 2. When the harmony library gains a kind, the table needs an
// entry at that index, because an omitted trailing entry is zero and would silently read as song
// code 0.
std::optional<SongChordKind> song_chord_kind(harmony::ChordKind kind) {
    // Indexed by the harmony library's kind.
    static constexpr std::array<std::uint8_t, harmony::chord_kind_count> table{
        0, 1, 9, 10, 11, 12, 4, 3, 2, 5, 6, 7, 8, 13, 14, 15, 16, 17, 18, 19, 20};
    const auto index = static_cast<std::size_t>(kind);
    if (index >= table.size())
        return std::nullopt;
    return static_cast<SongChordKind>(table[index]);
}

// Both ways to fail come before the first assignment, so a failed call leaves the chord as it was.
// On success the id and the tick span stay untouched, while weight and source are reset, whatever
// they held before.
std::expected<void, SongError> set_chord_symbol(ChordEvent& chord, std::string_view text) {
    auto parsed = harmony::parse_chord_symbol(text);
    if (!parsed)
        return std::unexpected(SongError::unreadable_chord(std::move(parsed.error())));
    const auto kind = song_chord_kind(parsed->kind);
    if (!kind)
        return std::unexpected(SongError::invalid_chord("chord kind is out of range"));
    chord.label = std::move(parsed->text);
    chord.root = parsed->root;
    chord.bass = parsed->bass;
    chord.kind = *kind;
    chord.weight = 1.0f;
    chord.source = "user";
    return {};
}

// Differs from set_chord_symbol in the label alone: the caller's trimmed spelling replaces the
// parser's text. The text must not be a view of chord.label, because set_chord_symbol replaces
// that string before the text is read again here.
std::expected<void, SongError> apply_chord_text(ChordEvent& chord, std::string_view text) {
    if (auto set = set_chord_symbol(chord, text); !set)
        return set;
    chord.label = std::string(base::trim_whitespace(text));
    return {};
}

std::expected<Song, SongError>
build_default_song(float tempo_bpm, const std::array<std::string_view, 4>& chord_texts) {
    if (auto tempo = check_tempo(tempo_bpm); !tempo)
        return std::unexpected(tempo.error());

    // One 4/4 bar at 960 ticks per quarter, 4 * 960. It has to change together with the time
    // signature and the resolution set further down.
    constexpr Tick bar_ticks = 3840;
    Song song;
    song.chords.reserve(chord_texts.size());
    for (std::size_t i = 0; i < chord_texts.size(); ++i) {
        ChordEvent chord;
        chord.id = fmt::format("chord-{}", i + 1);
        // The chords start at 0, 3840, 7680 and 11520, so the last one ends at 15360, exactly the
        // song length and the end of the single section.
        chord.start_tick = i * bar_ticks;
        chord.length_ticks = bar_ticks;
        if (auto set = set_chord_symbol(chord, chord_texts[i]); !set) {
            return std::unexpected(set.error());
        }
        song.chords.push_back(std::move(chord));
    }
    song.sections.push_back(
        Section{"section-a", "A", 0, 4 * bar_ticks, 1.0f, default_section_kind});
    song.title = "Four-chord session";
    song.schema_version = 2;
    song.tempo_bpm = tempo_bpm;
    song.time_signature = TimeSignature{4, 4};
    song.ticks_per_quarter = 960;
    song.length_ticks = 4 * bar_ticks;

    // Validation parses the labels once more, and they now hold the parser's own text rather than
    // the caller's, so that text has to be readable in its turn.
    if (auto valid = validate_song(song); !valid)
        return std::unexpected(valid.error());
    return song;
}

// Does not validate the song first: validate_song calls this function itself, so a call back would
// never end.
std::expected<TickClock, SongError> song_clock(const Song& song) {
    auto clock = build_clock(song.time_signature, song.ticks_per_quarter, song.length_ticks,
                             song.meter_points, 0);
    if (!clock)
        return invalid_model(base::HeldError(std::move(clock.error())));
    return std::move(*clock);
}

std::expected<void, SongError> validate_song(const Song& song) {
    if (song.schema_version < min_song_schema || song.schema_version > max_song_schema) {
        return invalid_model(
            fmt::format("unsupported song schema version {}", song.schema_version));
    }
    if (auto tempo = check_tempo(song.tempo_bpm); !tempo)
        return tempo;
    if (auto meter =
            validate_time_signature(song.time_signature.numerator, song.time_signature.denominator);
        !meter) {
        return meter;
    }
    if (song.ticks_per_quarter < min_ticks_per_quarter ||
        song.ticks_per_quarter > max_ticks_per_quarter) {
        return invalid_model(
            fmt::format("ticks per quarter {} must be in 24..=9600", song.ticks_per_quarter));
    }
    if (song.length_ticks < 1 || song.length_ticks > max_song_length_ticks) {
        return invalid_model(fmt::format("song length {} ticks must be in 1..={}",
                                         song.length_ticks, max_song_length_ticks));
    }
    // Older schemas pass as long as both lists are empty; a single entry in either one needs
    // schema 3.
    if (song.schema_version < 3 &&
        (!song.meter_points.empty() || !song.playback_instructions.empty())) {
        return invalid_model("meter maps and playback instructions require song schema 3");
    }

    // Built only now, when the meter, the resolution and the length are known to be in range.
    const auto clock = song_clock(song);
    if (!clock)
        return std::unexpected(clock.error());
    const auto opening = bar_position_at_tick(*clock, 0);
    if (!opening)
        return invalid_model(base::HeldError(opening.error()));
    // The clock is built from the meter points as well as from time_signature, so the two can
    // disagree. A song marked 4/4 whose clock opens in 3/4 is rejected here.
    if (opening->meter != song.time_signature) {
        return invalid_model("time_signature must be the actual initial meter");
    }

    // Only success or failure matters here; the built instructions are dropped.
    if (const auto instructions =
            build_playback_instructions(song.playback_instructions, song.length_ticks);
        !instructions) {
        return invalid_model(base::HeldError(instructions.error()));
    }

    // Sections and chords are searched separately, so a section and a chord may share an id. Two
    // sections with empty ids are reported here as duplicates, before the blank check below sees
    // them.
    if (const auto id = first_duplicate_id(song.sections)) {
        return invalid_model(fmt::format("duplicate {} id {}", "section", *id));
    }
    if (const auto id = first_duplicate_id(song.chords)) {
        return invalid_model(fmt::format("duplicate {} id {}", "chord", *id));
    }

    for (const Section& section : song.sections) {
        if (blank(section.id) || blank(section.label)) {
            return invalid_model("section IDs and labels must not be empty");
        }
        // A section may end exactly at the song's end but must not be empty. Sections are not
        // compared with each other, so order, gaps and overlaps are left open.
        if (!(section.start_tick < section.end_tick && section.end_tick <= song.length_ticks)) {
            return invalid_model(fmt::format("section {} has an invalid tick span", section.id));
        }
    }

    // A chart repeats few chord texts many times: a label read well once reads well again. The
    // first few readable labels are kept, so that the look-up stays cheaper than the reading.
    std::array<std::string_view, 16> readable;
    // Only the first kept slots are in use. The views point into the song's labels, which cannot
    // change during this call.
    std::size_t kept = 0;
    for (const ChordEvent& chord : song.chords) {
        // The saturating sum stops at the largest tick; a plain one could wrap round to a small
        // value and pass as inside the song. The zero test is separate because an empty chord
        // would otherwise fit.
        if (blank(chord.id) || chord.length_ticks == 0 ||
            base::saturating_add(chord.start_tick, chord.length_ticks) > song.length_ticks) {
            return invalid_model(fmt::format("chord {} has an invalid tick span", chord.id));
        }
        // The label of such a chord is free text that is never parsed, so it only has to be
        // non-blank.
        if (chord.kind == SongChordKind::NoChord) {
            if (blank(chord.label)) {
                return std::unexpected(SongError::invalid_chord(
                    fmt::format("{} has an empty unknown-chord label", chord.id)));
            }
            continue;
        }
        // Once sixteen labels are kept, a seventeenth distinct one is still accepted but parsed
        // again at each occurrence.
        if (std::find(readable.begin(), readable.begin() + kept, chord.label) !=
            readable.begin() + kept)
            continue;
        if (const auto parsed = harmony::parse_chord_symbol(chord.label); !parsed) {
            return std::unexpected(SongError::unreadable_chord(parsed.error(), chord.id));
        }
        if (kept < readable.size())
            readable[kept++] = chord.label;
    }
    return {};
}

// Events are compared by position, so the same chords in another order are not equal. A NaN weight
// equals nothing, so a list that holds one is not even equal to itself.
bool chord_events_equal(std::span<const ChordEvent> a, std::span<const ChordEvent> b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const ChordEvent& x = a[i];
        const ChordEvent& y = b[i];
        if (x.id != y.id || x.label != y.label || x.source != y.source ||
            x.start_tick != y.start_tick || x.length_ticks != y.length_ticks ||
            !(x.weight == y.weight) || x.root != y.root || x.bass != y.bass || x.kind != y.kind) {
            return false;
        }
    }
    return true;
}

bool sections_equal(std::span<const Section> a, std::span<const Section> b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Section& x = a[i];
        const Section& y = b[i];
        if (x.id != y.id || x.label != y.label || x.start_tick != y.start_tick ||
            x.end_tick != y.end_tick || !(x.weight == y.weight) ||
            x.section_kind != y.section_kind) {
            return false;
        }
    }
    return true;
}

// Giving both end iterators makes lists of different length unequal instead of reading past the
// shorter one.
bool meter_points_equal(std::span<const MeterPoint> a, std::span<const MeterPoint> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Folds ASCII capitals only, independent of any locale. " N.C. " and "n.C." match after trimming,
// while "NC" fails on its length.
bool is_no_chord_label(std::string_view label) noexcept {
    const std::string_view text = base::trim_whitespace(label);
    constexpr std::string_view mark = "n.c.";
    if (text.size() != mark.size())
        return false;
    for (std::size_t i = 0; i < mark.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != mark[i])
            return false;
    }
    return true;
}

// The kind alone is not enough, since validate_song lets a NoChord event carry any non-blank
// label.
bool is_no_chord_symbol(const ChordEvent& chord) noexcept {
    return chord.kind == SongChordKind::NoChord && is_no_chord_label(chord.label);
}

} // namespace sequencer
