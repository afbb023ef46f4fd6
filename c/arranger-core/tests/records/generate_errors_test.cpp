/*
 * Pins the wording and identity of AccompanimentError. An error is built through the factory for
 * its kind, then read back as a full message, through typed accessors for the failure it carries,
 * and by equality. Text kinds put a prefix before their detail, wrapping kinds pass on the inner
 * message, and an error taken from the sequencer keeps its kind. Most expected strings are spelled
 * out in full, so a changed prefix or separator fails here.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "arranger/records/errors.hpp"

namespace arranger {
namespace {

TEST(GenerateErrors, DisplayTexts) {
    struct Case {
        AccompanimentError error;
        const char* text;
    };
    const Case cases[] = {
        {AccompanimentError::invalid_song("length must be nonzero"),
         "invalid song model: length must be nonzero"},
        {AccompanimentError::invalid_chord("H7"), "invalid chord: H7"},
        {AccompanimentError::invalid_options("Unknown player scene"),
         "invalid generation options: Unknown player scene"},
        {AccompanimentError::incompatible_lock("unlock bass"),
         "locked accompaniment is incompatible: unlock bass"},
        // The wrapping kinds show the inner text without a prefix of their own.
        {AccompanimentError::style(StyleError::unknown_style_id(StyleId{"x"})),
         "unknown style id `x`"},
        {AccompanimentError::bass_line(BassLineError::invalid_timing()), "invalid bass timing"},
        {AccompanimentError::bass_line(BassLineError::invalid_root("Q")), "invalid root: Q"},
        {AccompanimentError::bass_line(BassLineError::invalid_chord_name("C#x")),
         "invalid chord name: C#x"},
        {AccompanimentError::bass_line(BassLineError::unsupported_chord_quality("13b9")),
         "unsupported chord quality: 13b9"},
        {AccompanimentError::bass_line(BassLineError::no_bass_position()),
         "no bass position found"},
        {AccompanimentError::bass_line(BassLineError::no_events()),
         "no bass line events generated"},
        {AccompanimentError::drums(DrumPatternError::invalid_timing()), "invalid drum timing"},
        {AccompanimentError::drums(DrumPatternError::no_events()), "no drum events generated"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.message(), c.text);
        // message() and the fmt formatter are two routes to the same text, so each row goes
        // through both; a formatter that added quotes or a kind name would fail here.
        EXPECT_EQ(fmt::format("{}", c.error), c.text);
    }
}

TEST(GenerateErrors, SongErrorKeepsItsMeaningAndText) {
    // The kind is translated and the detail is carried over bare, so text() gives the detail alone
    // and message() puts the prefix before it once.
    const auto song = AccompanimentError::from_song_error(
        sequencer::SongError::invalid_song_model("tempo 10 is outside 20..=320"));
    EXPECT_EQ(song.kind, AccompanimentError::Kind::InvalidSong);
    EXPECT_EQ(song.text(), "tempo 10 is outside 20..=320");
    EXPECT_EQ(song.message(), "invalid song model: tempo 10 is outside 20..=320");

    const auto chord =
        AccompanimentError::from_song_error(sequencer::SongError::invalid_chord("H7"));
    EXPECT_EQ(chord.kind, AccompanimentError::Kind::InvalidChord);
    EXPECT_EQ(chord.message(), "invalid chord: H7");
}

// A text kind that passes on a lower failure holds it typed and shows it after its prefix; a song
// error taken over kind for kind stays whole and shows as it stands.
TEST(GenerateErrors, LowerFailuresStayTyped) {
    // The wording of this error is not spelled out below: the expected text is the prefix joined
    // to range.message(), so a change to the timing text alone leaves the test passing.
    const sequencer::TimingError range{sequencer::TimingError::InvalidRange{0, 9, 4}};
    const auto song = sequencer::SongError::invalid_song_model("length must be nonzero");
    struct Case {
        const char* name;
        AccompanimentError error;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        bool (*holds)(const AccompanimentError&);
        std::string text;
    };
    // The rows differ in how much of the inner prefix survives. A song error given as a cause
    // keeps its own after the options' prefix, which makes two in a row, while one inside
    // SongErrorInContext shows just its detail after the context's words.
    const Case cases[] = {
        {"timing under the song's prefix", AccompanimentError::invalid_song(range),
         [](const AccompanimentError& e) { return e.cause<sequencer::TimingError>() != nullptr; },
         "invalid song model: " + range.message()},
        {"song error under the options' prefix", AccompanimentError::invalid_options(song),
         [](const AccompanimentError& e) {
             // cause() finds an error held beneath a text kind, and song_error() finds one taken
             // over kind for kind. The last row checks the reverse pairing, so the two accessors
             // must not be merged.
             return e.cause<sequencer::SongError>() != nullptr && e.song_error() == nullptr;
         },
         "invalid generation options: invalid song model: length must be nonzero"},
        {"song text in a context",
         AccompanimentError::invalid_options(SongErrorInContext{"ALT TIME is unavailable: ", song}),
         [](const AccompanimentError& e) { return e.cause<SongErrorInContext>() != nullptr; },
         "invalid generation options: ALT TIME is unavailable: length must be nonzero"},
        {"an error of a layer above",
         AccompanimentError::incompatible_lock(base::HeldError(BassLineError::no_events())),
         [](const AccompanimentError& e) {
             // Reaching the inner error takes two steps: cause() yields the holder, then get()
             // asks the holder for the concrete type. Either step can return null.
             const auto* held = e.cause<base::HeldError>();
             return held != nullptr && held->get<BassLineError>() != nullptr;
         },
         "locked accompaniment is incompatible: no bass line events generated"},
        {"song error kind for kind", AccompanimentError::from_song_error(song),
         [](const AccompanimentError& e) {
             return e.song_error() != nullptr && e.cause<sequencer::SongError>() == nullptr;
         },
         "invalid song model: length must be nonzero"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.holds(c.error)) << c.name;
        EXPECT_EQ(c.error.message(), c.text) << c.name;
    }
    // Held errors compare by value: the same text from another cause is another error.
    EXPECT_EQ(cases[0].error, AccompanimentError::invalid_song(range));
    EXPECT_NE(cases[0].error, AccompanimentError::invalid_song(range.message()));
}

TEST(GenerateErrors, WrappedErrorsStayReachable) {
    const auto e = AccompanimentError::style(StyleError::invalid_manifest("x"));
    // The accessor returns a pointer, so a failed lookup has to stop the test before the next line
    // dereferences it.
    ASSERT_NE(e.style_error(), nullptr);
    EXPECT_EQ(*e.style_error(), StyleError::invalid_manifest("x"));
    EXPECT_EQ(e.bass_line_error(), nullptr);
    // A wrapping kind has no detail of its own, so text() is empty although the inner error has a
    // message.
    EXPECT_EQ(e.text(), "");
    EXPECT_NE(e, AccompanimentError::style(StyleError::invalid_manifest("y")));
}

} // namespace
} // namespace arranger
