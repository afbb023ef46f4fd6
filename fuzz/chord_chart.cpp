// The chord chart reader with its tempo, compared with a reading of its own: the bars and the
// words of each bar are found here from the chart's rules (one bar line off each end, every
// piece between bar lines a bar, without bar lines every word a bar), each chord gets its beats
// (1: 4; 2: 2+2; 3: 2+1+1; 4: 1+1+1+1), and the first rule broken names the message. Each input
// is read twice:
// - as it is: the first two bytes are the tempo (little endian), the rest the chart; the chords
//   must be the model's words with their beats, each with the chord its own symbol reads as;
// - as the recipe of a chart built here from known chord spellings (roots in every accidental,
//   the common kind spellings, slash basses) and separators (Unicode white space, bar lines),
//   which must read back as exactly the roots, kinds and basses it was built from.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "chord_spellings.hpp"
#include "generate.hpp"
#include "harmony/note/pitch.hpp"
#include "player/chart/grid.hpp"
#include "utf8_model.hpp"

namespace {

using fuzz::Char;
using fuzz::decode;
using fuzz::is_space;
using fuzz::kinds;
using fuzz::KindSpelling;
using fuzz::roots;
using fuzz::Spelling;
using fuzz::well_formed;
using harmony::ChordKind;

// Runs between white space, of well-formed text.
std::vector<std::string_view> words_of(std::string_view t) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i < t.size();) {
        const Char ch = decode(t, i);
        if (is_space(ch.c)) {
            if (i > start)
                words.push_back(t.substr(start, i - start));
            start = i + ch.length;
        }
        i += ch.length;
    }
    if (start < t.size())
        words.push_back(t.substr(start));
    return words;
}

std::string_view trimmed(std::string_view t) {
    std::size_t first = t.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < t.size();) {
        const Char ch = decode(t, i);
        if (!is_space(ch.c)) {
            first = std::min(first, i);
            end = i + ch.length;
        }
        i += ch.length;
    }
    return first >= end ? std::string_view{} : t.substr(first, end - first);
}

constexpr sequencer::Tick quarter = 960;

struct ModelChord {
    std::string_view word;
    sequencer::Tick start = 0;
    sequencer::Tick length = 0;
};

// The chart as its rules read it: its chords, or the message of the first rule broken (empty
// for a chord symbol that does not read, whose message is the chord reader's).
struct Model {
    std::vector<ModelChord> chords;
    std::optional<std::string> error;
};

Model model_chart(std::string_view chart, std::uint16_t bpm) {
    Model m;
    if (bpm < player::min_chart_bpm || bpm > player::max_chart_bpm ||
        chart.size() > player::max_chart_bytes) {
        m.error = "Outside the supported tempo or chart length";
        return m;
    }
    if (!well_formed(chart)) {
        m.error = "Enter a chord progression";
        return m;
    }
    std::vector<std::string_view> bars;
    if (chart.find('|') != std::string_view::npos) {
        std::string_view text = trimmed(chart);
        if (!text.empty() && text.front() == '|')
            text.remove_prefix(1);
        if (!text.empty() && text.back() == '|')
            text.remove_suffix(1);
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i)
            if (i == text.size() || text[i] == '|') {
                bars.push_back(text.substr(start, i - start));
                start = i + 1;
            }
    } else {
        bars = words_of(chart);
    }
    static constexpr std::array<std::array<sequencer::Tick, 4>, 4> beats = {
        {{4, 0, 0, 0}, {2, 2, 0, 0}, {2, 1, 1, 0}, {1, 1, 1, 1}}};
    sequencer::Tick tick = 0;
    for (std::size_t b = 0; b < bars.size(); ++b) {
        if (b >= player::max_chart_bars) {
            m.error = "Too many measures";
            return m;
        }
        const auto words = words_of(bars[b]);
        if (words.empty() || words.size() > player::max_chords_per_bar) {
            m.error = "Enter one to four chords per bar";
            return m;
        }
        for (std::size_t k = 0; k < words.size(); ++k) {
            if (words[k].size() > player::max_chord_symbol_bytes) {
                m.error = "Chord symbol is too long";
                return m;
            }
            if (!harmony::parse_chord_symbol(words[k])) {
                m.error = "";
                return m;
            }
            const sequencer::Tick length = beats[words.size() - 1][k] * quarter;
            m.chords.push_back({words[k], tick, length});
            tick += length;
        }
    }
    if (m.chords.empty())
        m.error = "Enter a chord progression";
    return m;
}

// What a built chord must read as.
struct Built {
    std::uint8_t root = 0;
    std::uint8_t bass = harmony::no_bass;
    ChordKind kind = ChordKind::Major;
};

// Reads the chart and compares the song with the model (and, for a built chart, with what it
// was built from).
void check_chart(std::string_view chart, std::uint16_t bpm, const std::vector<Built>* built) {
    const Model m = model_chart(chart, bpm);
    const auto song = player::parse_chord_chart(chart, bpm);
    if (m.error) {
        fuzz::check(!song.has_value(), "a chart that breaks a rule is refused");
        const std::string text = song.error().message();
        fuzz::check(!text.empty(), "an error has a message");
        if (!m.error->empty())
            fuzz::check(text == *m.error, "a refusal names the first rule broken");
        return;
    }
    fuzz::check(song.has_value(), "a chart that keeps the rules reads");
    fuzz::check(song->tempo_bpm == static_cast<float>(bpm), "the song plays at the chart's tempo");
    fuzz::check(song->chords.size() == m.chords.size(), "one chord per word");
    if (built)
        fuzz::check(built->size() == m.chords.size(), "one chord per chord built");
    sequencer::Tick end = 0;
    for (std::size_t i = 0; i < m.chords.size(); ++i) {
        const sequencer::ChordEvent& chord = song->chords[i];
        fuzz::check(chord.start_tick == m.chords[i].start &&
                        chord.length_ticks == m.chords[i].length,
                    "each chord has its beats of its bar");
        fuzz::check(chord.label == m.chords[i].word, "each chord keeps the user's spelling");
        const auto read = harmony::parse_chord_symbol(m.chords[i].word);
        fuzz::check(read && read->root == chord.root && read->bass == chord.bass &&
                        sequencer::song_chord_kind(read->kind) == chord.kind,
                    "each chord is the chord its symbol reads as");
        if (built) {
            const Built& b = (*built)[i];
            fuzz::check(chord.root == b.root, "a built chord reads with its root");
            fuzz::check(chord.bass == b.bass, "a built chord reads with its slash bass");
            fuzz::check(chord.kind == sequencer::song_chord_kind(b.kind),
                        "a built chord reads with its kind");
        }
        end = chord.start_tick + chord.length_ticks;
    }
    fuzz::check(song->length_ticks == end, "the song ends with its last chord");
    fuzz::check(song->sections.size() == 1 && song->sections.front().start_tick == 0 &&
                    song->sections.front().end_tick == end,
                "one section spans the song");
}

constexpr std::array<std::string_view, 4> bad_words = {"H7", "Cxq", "/E", "7"};
constexpr std::array<char32_t, 8> blanks = {' ', '\t', '\n', 0xa0, 0x2003, 0x3000, 0x85, '\r'};

void blank_run(fuzz::Source& s, std::string& out, std::size_t min) {
    const std::size_t n = min + s.below(3);
    for (std::size_t i = 0; i < n; ++i)
        fuzz::put_utf8(out, blanks[s.below(blanks.size())]);
}

// A chart built from known spellings; `built` gets what each chord must read as.
std::string build_chart(fuzz::Source& s, std::vector<Built>& built) {
    const std::size_t bar_count = 1 + s.below(s.chance(16) ? 34 : 12);
    const bool bar_lines = !s.chance(48);
    std::string chart;
    blank_run(s, chart, 0);
    if (bar_lines && s.chance(64))
        chart += '|';
    for (std::size_t b = 0; b < bar_count; ++b) {
        if (b > 0) {
            if (bar_lines) {
                blank_run(s, chart, 0);
                chart += '|';
                blank_run(s, chart, 0);
            } else {
                blank_run(s, chart, 1);
            }
        }
        std::size_t n = bar_lines ? 1 + s.below(4) : 1;
        if (bar_lines && s.chance(4))
            n = s.chance(128) ? 0 : 5;
        for (std::size_t k = 0; k < n; ++k) {
            if (k > 0)
                blank_run(s, chart, 1);
            if (s.chance(3)) {
                chart += bad_words[s.below(bad_words.size())];
                built.push_back({});
                continue;
            }
            const Spelling& root = roots[s.below(roots.size())];
            const KindSpelling& kind = kinds[s.below(kinds.size())];
            Built chord{root.pitch_class, harmony::no_bass, kind.kind};
            chart += root.text;
            chart += kind.text;
            if (s.chance(48)) {
                const Spelling& bass = roots[s.below(roots.size())];
                chart += '/';
                chart += bass.text;
                chord.bass = bass.pitch_class;
            }
            built.push_back(chord);
        }
    }
    if (bar_lines && s.chance(64))
        chart += '|';
    blank_run(s, chart, 0);
    return chart;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const auto bpm = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    check_chart(fuzz::as_text(data + 2, size - 2), bpm, nullptr);

    fuzz::Source s(data, size);
    const std::uint16_t built_bpm =
        s.chance(8) ? s.take<std::uint16_t>()
                    : static_cast<std::uint16_t>(
                          player::min_chart_bpm +
                          s.below(player::max_chart_bpm - player::min_chart_bpm + 1));
    std::vector<Built> built;
    const std::string chart = build_chart(s, built);
    check_chart(chart, built_bpm, &built);
    return 0;
}
