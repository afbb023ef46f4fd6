/*
 * Pins the guitar model's small rules to fixed answers: error texts, tempo ceiling, time
 * conversion, no-chord recognition and input limits. Most tests walk a local table, build the
 * input for one row, call the function under test and compare the result exactly. Errors are
 * checked as text and, where they wrap a lower failure, also as the typed value still held inside.
 * The tests build their own inputs and share no changing state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "arranger/guitar/performance.hpp"
#include "guitar_fixtures.hpp"

namespace arranger {
namespace {

using namespace guitar_fixtures;

// Serves as a missing tempo limit or an invalid tempo. NaN is unequal even to itself, so a NaN
// result has to be tested with std::isnan and not EXPECT_EQ.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(GuitarModel, ErrorDisplayTexts) {
    struct Case {
        GuitarError error;
        const char* text;
    };
    // Reason strings pass through unchanged, spacing included, so the expected text must repeat
    // them exactly after the kind's prefix.
    const Case cases[] = {
        {{GuitarError::Options{"intensity/fill must be finite in0..=1"}},
         "guitar options: intensity/fill must be finite in0..=1"},
        {{GuitarError::Song{"invalid song model: x"}}, "guitar song: invalid song model: x"},
        {{GuitarError::Style{"bebop", "fast bebop chordal policy not yet authored"}},
         "guitar style bebop: fast bebop chordal policy not yet authored"},
        {{GuitarError::Meter{3, 4}}, "guitar currently supports phase-aware 4/4; encountered 3/4"},
        {{GuitarError::Control{"c"}}, "guitar control: c"},
        {{GuitarError::IncompleteControlledTemplate{}},
         "guitar source composition: controlled source span lacks its complete captured "
         "chord-entry template"},
        {{GuitarError::Chord{"chord-1", "Cmaj7", "no shape"}},
         "guitar chord chord-1 (Cmaj7): no shape"},
        {bounded_preparation_error("at most4096 physical bar fragments"),
         "guitar bounded preparation: at most4096 physical bar fragments"},
        {physical_witness_error(42, "gate"), "guitar physical witness at tick 42: gate"},
        {performance_error("id map"), "guitar performance: id map"},
        {{GuitarError::SourceComposition{"s"}}, "guitar source composition: s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.message(), c.text);
        EXPECT_EQ(fmt_guitar_error(c.error), c.text);
    }
}

// A kind that passes on a lower failure keeps it typed and shows it after the kind's prefix.
TEST(GuitarModel, LowerErrorsShowAfterTheKindsPrefix) {
    // The root, phrase and timing rows build their expected text from the lower error's own
    // message(), so rewording a lower error leaves them valid. Only the song row spells out its
    // full text.
    const auto song = sequencer::SongError::invalid_song_model("x");
    const harmony::HarmonyError root{harmony::HarmonyError::Kind::InvalidRoot, "H"};
    const fret::ArrangementError empty{fret::ArrangementError::EmptyPhrase{}};
    const sequencer::TimingError range{sequencer::TimingError::InvalidRange{0, 9, 4}};
    struct Case {
        GuitarError error;
        bool (*holds)(const GuitarError&);
        std::string text;
    };
    const Case cases[] = {
        {guitar_song_error(song),
         [](const GuitarError& e) {
             // std::get throws if the error is of another kind, and the non-null pointer shows
             // that the SongError itself was kept, not just its text.
             return std::get<GuitarError::Song>(e.value).text.get<sequencer::SongError>() !=
                    nullptr;
         },
         "guitar song: invalid song model: x"},
        {{GuitarError::Chord{"chord-1", "H7", root}},
         [](const GuitarError& e) {
             return std::get<GuitarError::Chord>(e.value).reason.get<harmony::HarmonyError>() !=
                    nullptr;
         },
         "guitar chord chord-1 (H7): " + root.message()},
        {performance_error(empty),
         [](const GuitarError& e) {
             return std::get<GuitarError::Performance>(e.value)
                        .text.get<fret::ArrangementError>() != nullptr;
         },
         "guitar performance: " + empty.message()},
        {{GuitarError::PhraseSearch{empty}},
         [](const GuitarError& e) {
             // PhraseSearch prints under the same "guitar performance" prefix as Performance, so
             // the alternative held is what tells the two apart.
             return std::holds_alternative<GuitarError::PhraseSearch>(e.value);
         },
         "guitar performance: shared candidate-graph phrase search: " + empty.message()},
        {source_composition_error(range),
         [](const GuitarError& e) {
             return std::get<GuitarError::SourceComposition>(e.value)
                        .text.get<sequencer::TimingError>() != nullptr;
         },
         "guitar source composition: " + range.message()},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.holds(c.error)) << c.text;
        EXPECT_EQ(c.error.message(), c.text);
    }
}

TEST(GuitarModel, TempoCeilingByPolicyAndPulseScale) {
    struct Case {
        std::uint32_t policy;
        float style_maximum;
        std::uint8_t pulse_scale;
        float ceiling;
    };
    // Under policy 2 the ceiling is the smaller of the style maximum and 320 / f, where f is 2 for
    // scale 2, one half for scale 1, and 1 for scales 0 and 3. So 400 at scale 3 gives min(400,
    // 320) = 320, while 200 at scale 0 stays 200.
    const Case cases[] = {
        {2, 200.0f, 2, 160.0f}, // double time: 320 / 2
        {2, 200.0f, 1, 200.0f}, // half time allows 640, the style caps it
        {2, 200.0f, 0, 200.0f}, {2, 400.0f, 3, 320.0f},
        {2, nan, 1, 640.0f},    // no style maximum: 320 / f alone
        {1, 200.0f, 2, 200.0f}, // recipe planning: the style's maximum itself
    };
    for (const Case& c : cases) {
        GuitarPerformance p;
        p.policy_revision = c.policy;
        CapturedGuitarSource source;
        source.tempo_ceiling = c.style_maximum;
        source.pulse_scale = c.pulse_scale;
        p.sources.push_back(source);
        EXPECT_EQ(physical_tempo_ceiling(p), c.ceiling)
            << c.policy << " " << c.style_maximum << " " << int(c.pulse_scale);
    }
}

TEST(GuitarModel, TempoCeilingIsTheLeastSourceAndNaNNeverWins) {
    GuitarPerformance p;
    p.tempo = 97.0f;
    EXPECT_EQ(physical_tempo_ceiling(p), 97.0f); // no sources: the song tempo
    p.policy_revision = 1;
    CapturedGuitarSource a, b, c;
    a.tempo_ceiling = 180.0f;
    b.tempo_ceiling = nan;
    c.tempo_ceiling = 150.0f;
    // The NaN sits between two real ceilings, so the search for the least must carry 180 past it
    // and still reach 150.
    p.sources = {a, b, c};
    EXPECT_EQ(physical_tempo_ceiling(p), 150.0f);
    p.sources = {b};
    // With NaN as the only ceiling there is no number to choose, so NaN comes back. The song tempo
    // of 97 does not step in, because the source list is not empty.
    EXPECT_TRUE(std::isnan(physical_tempo_ceiling(p)));
}

TEST(GuitarModel, MillisecondsToTicksAtTheCeiling) {
    // Ticks are ms * bpm * ticks per quarter / 60000, here 60 * 120 * 960 / 60000 = 115.2.
    // Rounding up keeps the span at least as long as the time asked for.
    EXPECT_EQ(guitar_ms_to_ticks(60, 120.0f, 960), 116u); // ceil(115.2)
    EXPECT_EQ(guitar_ms_to_ticks(6, 120.0f, 960), 12u);   // ceil(11.52)
    EXPECT_EQ(guitar_ms_to_ticks(0, 120.0f, 960), 0u);
    // Converting a negative, NaN or infinite float to an unsigned integer is undefined in C++, so
    // these inputs need fixed answers: zero for the first two and the largest tick value for
    // infinity.
    EXPECT_EQ(guitar_ms_to_ticks(-5, 120.0f, 960), 0u);
    EXPECT_EQ(guitar_ms_to_ticks(60, nan, 960), 0u);
    EXPECT_EQ(guitar_ms_to_ticks(60, std::numeric_limits<float>::infinity(), 960),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(GuitarModel, NoChordEvent) {
    struct Case {
        const char* label;
        sequencer::SongChordKind kind;
        bool no_chord;
    };
    // Label and kind must both agree. The label is matched whole, ignoring case and outer spaces,
    // so the suffix in N.C.7 or the missing dots in NC refuse it even when the kind is NoChord.
    const Case cases[] = {
        {"N.C.", sequencer::SongChordKind::NoChord, true},
        {"  n.c. ", sequencer::SongChordKind::NoChord, true},
        {"N.C.7", sequencer::SongChordKind::NoChord, false},
        {"N.C.", sequencer::SongChordKind::Major, false},
        {"NC", sequencer::SongChordKind::NoChord, false},
    };
    for (const Case& c : cases) {
        sequencer::ChordEvent chord;
        chord.label = c.label;
        chord.kind = c.kind;
        EXPECT_EQ(is_no_chord_event(chord), c.no_chord) << "'" << c.label << "'";
    }
}

TEST(GuitarModel, SongInputCapacity) {
    const std::string long_text(1025, 'a');
    const std::string limit_text(1024, 'a');
    struct Case {
        const char* name;
        // The lambdas capture nothing, so the 1024-byte and 1025-byte texts are handed in as
        // arguments, in that order.
        void (*edit)(sequencer::Song&, const std::string&, const std::string&);
        const char* error; // nullptr: accepted
    };
    // Every limit is probed at the largest accepted value and one above it, so an off-by-one in
    // either direction fails a row.
    const Case cases[] = {
        {"chords at 65536",
         [](sequencer::Song& s, const std::string&, const std::string&) { s.chords.resize(65536); },
         nullptr},
        {"chords at 65537",
         [](sequencer::Song& s, const std::string&, const std::string&) { s.chords.resize(65537); },
         "guitar bounded preparation: song input collection capacity"},
        {"sections at 65536",
         [](sequencer::Song& s, const std::string&, const std::string&) {
             s.sections.resize(65536);
         },
         nullptr},
        {"sections at 65537",
         [](sequencer::Song& s, const std::string&, const std::string&) {
             s.sections.resize(65537);
         },
         "guitar bounded preparation: song input collection capacity"},
        {"instructions at 65536",
         [](sequencer::Song& s, const std::string&, const std::string&) {
             // All 65536 entries cover the same ticks 0 to 1 and the song still passes, so this
             // check counts entries and leaves overlap alone.
             s.playback_instructions.resize(
                 65536, sequencer::PlaybackInstruction{0, 1, sequencer::PlaybackKind::silence(),
                                                       sequencer::InstructionLane::Comping});
         },
         nullptr},
        {"instructions at 65537",
         [](sequencer::Song& s, const std::string&, const std::string&) {
             s.playback_instructions.resize(
                 65537, sequencer::PlaybackInstruction{0, 1, sequencer::PlaybackKind::silence(),
                                                       sequencer::InstructionLane::Comping});
         },
         "guitar bounded preparation: song input collection capacity"},
        {"meter points at 4096",
         [](sequencer::Song& s, const std::string&, const std::string&) {
             s.meter_points.resize(4096);
         },
         nullptr},
        {"meter points at 4097",
         [](sequencer::Song& s, const std::string&, const std::string&) {
             s.meter_points.resize(4097);
         },
         "guitar bounded preparation: song input collection capacity"},
        {"texts at 1024 bytes",
         [](sequencer::Song& s, const std::string& ok, const std::string&) {
             // All three texts sit at the limit in one song, so the limit applies to each text by
             // itself and not to their sum.
             s.chords.resize(1);
             s.chords[0].id = ok;
             s.chords[0].label = ok;
             s.sections.resize(1);
             s.sections[0].id = ok;
         },
         nullptr},
        {"chord id of 1025 bytes",
         [](sequencer::Song& s, const std::string&, const std::string& bad) {
             s.chords.resize(1);
             s.chords[0].id = bad;
         },
         "guitar bounded preparation: source identity/chord text"},
        {"chord label of 1025 bytes",
         [](sequencer::Song& s, const std::string&, const std::string& bad) {
             s.chords.resize(1);
             s.chords[0].label = bad;
         },
         "guitar bounded preparation: source identity/chord text"},
        {"section id of 1025 bytes",
         [](sequencer::Song& s, const std::string&, const std::string& bad) {
             s.sections.resize(1);
             s.sections[0].id = bad;
         },
         "guitar bounded preparation: source identity/chord text"},
    };
    for (const Case& c : cases) {
        sequencer::Song song;
        c.edit(song, limit_text, long_text);
        const auto r = check_song_input_capacity(song);
        if (c.error == nullptr) {
            EXPECT_TRUE(r.has_value()) << c.name;
        } else {
            // ASSERT ends the test if the song was accepted, because an error may only be read
            // from a failed result.
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_EQ(r.error().message(), c.error) << c.name;
        }
    }
}

} // namespace
} // namespace arranger
