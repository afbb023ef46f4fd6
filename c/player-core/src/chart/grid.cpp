#include "player/chart/grid.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace player {
namespace {

// Non-empty runs between Unicode white space (line breaks included).
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = base::decode_utf8(text, i);
        if (base::is_unicode_whitespace(c.code_point)) {
            if (i > start)
                words.push_back(text.substr(start, i - start));
            start = i + c.length;
        }
        i += c.length;
    }
    if (text.size() > start)
        words.push_back(text.substr(start));
    return words;
}

// Everything one chart read shares across its bars.
struct ChartReading {
    sequencer::Tick tick = 0; // start of the next chord
    sequencer::Tick ticks_per_bar = 0;
    sequencer::Tick ticks_per_quarter = 0;
    sequencer::ChordEvent template_chord;
    std::vector<sequencer::ChordEvent> chords;
};

// Beats of chord k in a bar of n chords; a bar always lasts four beats.
sequencer::Tick chord_beats(std::size_t n, std::size_t k) {
    switch (n) {
    case 1:
        return 4;
    case 2:
        return 2;
    case 3:
        return k == 0 ? 2 : 1;
    default:
        return 1;
    }
}

std::expected<void, ChartError> parse_chart_bar(std::string_view bar, ChartReading& state) {
    // Tested before the bar's content, so a 33rd bar fails this way even when it is empty.
    if (state.tick >= max_chart_bars * state.ticks_per_bar)
        return std::unexpected(ChartError("Too many measures"));
    const std::vector<std::string_view> words = split_words(bar);
    if (words.empty() || words.size() > max_chords_per_bar)
        return std::unexpected(ChartError("Enter one to four chords per bar"));
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (words[k].size() > max_chord_symbol_bytes)
            return std::unexpected(ChartError("Chord symbol is too long"));
        sequencer::ChordEvent chord = state.template_chord;
        if (auto applied = sequencer::apply_chord_text(chord, words[k]); !applied)
            return std::unexpected(std::move(applied.error()));
        const sequencer::Tick length = words.size() == 1
                                           ? state.ticks_per_bar
                                           : chord_beats(words.size(), k) * state.ticks_per_quarter;
        chord.start_tick = state.tick;
        chord.length_ticks = length;
        chord.id = fmt::format("chord-{}", state.chords.size() + 1);
        state.tick += length; // at most 32 bars of 3840 ticks: no overflow
        state.chords.push_back(std::move(chord));
    }
    return {};
}

} // namespace

std::expected<sequencer::Song, ChartError> parse_chord_chart(std::string_view chart,
                                                             std::uint16_t bpm) {
    if (bpm < min_chart_bpm || bpm > max_chart_bpm || chart.size() > max_chart_bytes)
        return std::unexpected(ChartError("Outside the supported tempo or chart length"));
    // Charts arrive as valid UTF-8 from the editor and the file reader; anything else is
    // refused here rather than handed to the chord parser.
    if (!base::is_valid_utf8(chart))
        return std::unexpected(ChartError("Enter a chord progression"));

    const bool has_bar_line = chart.find('|') != std::string_view::npos;
    std::string_view text = base::trim_whitespace(chart);
    // Only one bar line comes off each end, and white space is not trimmed again after it.
    if (text.starts_with('|'))
        text.remove_prefix(1);
    if (text.ends_with('|'))
        text.remove_suffix(1);

    constexpr std::array<std::string_view, 4> template_chords = {"C", "C", "C", "C"};
    auto built = sequencer::build_default_song(static_cast<float>(bpm), template_chords);
    if (!built)
        return std::unexpected(std::move(built.error()));
    sequencer::Song song = std::move(*built);
    if (song.chords.empty() || song.sections.empty())
        return std::unexpected(ChartError("the default song has no chord or section"));

    ChartReading state;
    state.template_chord = song.chords.front();
    state.ticks_per_quarter = song.ticks_per_quarter;
    state.ticks_per_bar = 4 * state.ticks_per_quarter;
    song.title = "Accompaniment";
    song.chords.clear();

    if (has_bar_line) {
        // Every piece between bar lines is a bar, empty pieces included.
        std::size_t start = 0;
        while (true) {
            const std::size_t end = text.find('|', start);
            const std::string_view piece = text.substr(
                start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (auto read = parse_chart_bar(piece, state); !read)
                return std::unexpected(std::move(read.error()));
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
    } else {
        for (const std::string_view word : split_words(text))
            if (auto read = parse_chart_bar(word, state); !read)
                return std::unexpected(std::move(read.error()));
    }

    if (state.tick == 0)
        return std::unexpected(ChartError("Enter a chord progression"));
    song.chords = std::move(state.chords);
    song.length_ticks = state.tick;
    song.sections.front().end_tick = state.tick;
    if (auto valid = sequencer::validate_song(song); !valid)
        return std::unexpected(std::move(valid.error()));
    return song;
}

} // namespace player
