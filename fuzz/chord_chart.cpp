// The chord chart reader with its tempo: the first two bytes are the tempo (little endian),
// the rest is the chart. A chart either becomes a valid song within the reader's bounds, the
// same one each time (and only from well-formed UTF-8), or one non-empty, well-formed message.

#include <cstdint>

#include "base/utf8.hpp"
#include "check.hpp"
#include "player/chart/grid.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const auto bpm = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    const std::string_view chart = fuzz::as_text(data + 2, size - 2);

    const auto song = player::parse_chord_chart(chart, bpm);
    if (!song) {
        fuzz::check(!song.error().empty(), "an error has a message");
        fuzz::check(base::is_valid_utf8(song.error()), "an error message is valid UTF-8");
        return 0;
    }
    fuzz::check(bpm >= player::min_chart_bpm && bpm <= player::max_chart_bpm,
                "only tempos in range are accepted");
    fuzz::check(chart.size() <= player::max_chart_bytes, "only charts in bounds are accepted");
    fuzz::check(base::is_valid_utf8(chart), "only well-formed charts are accepted");
    fuzz::check(sequencer::validate_song(*song).has_value(), "the song is valid");
    fuzz::check(song->tempo_bpm == static_cast<float>(bpm), "the song plays at the chart's tempo");
    fuzz::check(!song->chords.empty() &&
                    song->chords.size() <= player::max_chart_bars * player::max_chords_per_bar,
                "the chords are within the chart's bounds");

    // The chords tile whole bars from the start, and each keeps the user's spelling, which
    // reads as the chord stored.
    constexpr sequencer::Tick ticks_per_bar = 4 * 960;
    sequencer::Tick tick = 0;
    for (const sequencer::ChordEvent& chord : song->chords) {
        fuzz::check(chord.start_tick == tick && chord.length_ticks > 0,
                    "each chord starts where the previous one ends");
        tick += chord.length_ticks;
        fuzz::check(base::is_valid_utf8(chord.label), "chord labels are valid UTF-8");
        const auto read = harmony::parse_chord_symbol(chord.label);
        fuzz::check(read && read->root == chord.root && read->bass == chord.bass &&
                        sequencer::song_chord_kind(read->kind) == chord.kind,
                    "a chord's label reads as the chord stored");
    }
    fuzz::check(tick == song->length_ticks && tick % ticks_per_bar == 0 &&
                    tick <= player::max_chart_bars * ticks_per_bar,
                "the chords fill the song's whole bars");

    const auto again = player::parse_chord_chart(chart, bpm);
    fuzz::check(again && sequencer::chord_events_equal(again->chords, song->chords) &&
                    again->length_ticks == song->length_ticks,
                "the same chart reads as the same song");
    return 0;
}
