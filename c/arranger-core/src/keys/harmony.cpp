/*
 * Turns the chord labels of a song into close-position keyboard shapes and picks one shape per
 * chord so that the whole sequence moves as little as possible. The planner builds one layer of
 * candidate shapes per chord, runs a shortest-path search across the layers, then walks back
 * through the stored choices to fill the spans. Shapes are kept sorted upwards, and the cost
 * functions depend on that when they read the front as the bottom note and the back as the top.
 */
#include "arranger/keys/harmony.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "voicing/voicing/search.hpp"

namespace arranger {

namespace {

int distance(int a, int b) {
    return std::abs(a - b);
}

// Scores a shape on its own, whatever comes before it. Each semitone of span short of 5 costs 3,
// and the outer notes pay their distance from 66 and 58. Shape 55, 60, 64 spans 9, so it costs
// only 2 + 3 = 5.
std::uint64_t static_cost(const KeyboardShape& shape) {
    if (shape.empty())
        return 0;
    const int top = shape.back();
    const int bottom = shape.front();
    return static_cast<std::uint64_t>(3 * std::max(0, 5 - (top - bottom)) + distance(top, 66) +
                                      distance(bottom, 58));
}

// The distance from each note of `from` to the nearest note of `to`, summed.
std::uint64_t nearest_sum(const KeyboardShape& from, const KeyboardShape& to) {
    std::uint64_t sum = 0;
    for (const int x : from) {
        int best = std::numeric_limits<int>::max();
        for (const int y : to)
            best = std::min(best, distance(x, y));
        sum += static_cast<std::uint64_t>(best);
    }
    return sum;
}

} // namespace

// Builds one inversion for each bottom note from 54 to 67 that belongs to the chord, stacking
// every other pitch class within the octave above it. For classes 0, 4, 7 and bottom 55, the
// offsets are 5, 9 and 0, which gives 55, 60, 64. An empty class list adds nothing.
void keyboard_chord_shapes(std::vector<harmony::PitchClass> pitch_classes,
                           std::vector<KeyboardShape>& shapes) {
    std::ranges::sort(pitch_classes);
    pitch_classes.erase(std::unique(pitch_classes.begin(), pitch_classes.end()),
                        pitch_classes.end());
    for (int bottom = 54; bottom <= 67; ++bottom) {
        if (!std::ranges::binary_search(pitch_classes,
                                        static_cast<harmony::PitchClass>(bottom % 12)))
            continue;
        KeyboardShape shape;
        for (const harmony::PitchClass p : pitch_classes)
            shape.push_back(static_cast<std::uint8_t>(bottom + ((p - bottom % 12 + 12) % 12)));
        std::ranges::sort(shape);
        shape.erase(std::unique(shape.begin(), shape.end()), shape.end());
        // A single pitch class is doubled at the octave, so each shape added here has at least two
        // notes.
        if (shape.size() == 1)
            shape.push_back(static_cast<std::uint8_t>(bottom + 12));
        // Callers may append to the same list several times, and different voicings can reduce to
        // the same pitch classes, so repeats are filtered here.
        if (std::ranges::find(shapes, shape) == shapes.end())
            shapes.push_back(std::move(shape));
    }
}

std::expected<std::vector<KeyboardShape>, KeysError> voice_keyboard_chord(std::string_view text) {
    std::vector<KeyboardShape> shapes;
    if (const auto spelling = harmony::parse_chord_spelling(text)) {
        // The characteristic tones first, then the rest of the chord while three or fewer are
        // chosen, at most four.
        std::vector<harmony::PitchClass> classes = harmony::pitch_classes_from_intervals(
            spelling->root, spelling->quality->essential_intervals);
        for (const harmony::PitchClass p :
             harmony::pitch_classes_from_intervals(spelling->root, spelling->quality->intervals)) {
            if (classes.size() > 3)
                break;
            if (std::ranges::find(classes, p) == classes.end())
                classes.push_back(p);
        }
        // The loop above stops adding at four but does not shorten a longer essential list, so
        // this cut enforces the limit.
        classes.resize(std::min<std::size_t>(classes.size(), 4));
        keyboard_chord_shapes(std::move(classes), shapes);
    } else {
        const voicing::KeyboardVoicingRequest request{.result_limit = 12,
                                                      .notes_per_hand = 4,
                                                      .keyboard_range = {21, 108},
                                                      .left_range = {28, 60},
                                                      .right_range = {48, 84},
                                                      .close_gaps = true};
        const auto voicings = voicing::voice_chord(text, request);
        if (!voicings)
            return std::unexpected(
                KeysError{fmt::format("Cannot voice {} on the keyboard.", text)});
        // Only the pitch classes of the right hand are kept. The register is chosen afresh by
        // keyboard_chord_shapes, and all voicings pool their shapes in one list.
        for (const voicing::KeyboardVoicing& v : *voicings) {
            std::vector<harmony::PitchClass> classes;
            for (const voicing::KeyNote& note : v.right.notes)
                classes.push_back(note.pitch_class);
            keyboard_chord_shapes(std::move(classes), shapes);
        }
    }
    if (shapes.empty())
        return std::unexpected(KeysError{fmt::format("No playable keyboard shape for {}.", text)});
    return shapes;
}

// Adds three times the movement of the top note, the nearest-note distances in both directions,
// and 5 for each semitone of top movement beyond 4. From 55, 60, 64 to 57, 60, 65 this is 3 + 3 +
// 3 + 0 = 9. Measuring both ways also charges for notes that only one shape has. The empty check
// keeps nearest_sum from adding the maximum int.
std::uint64_t keyboard_voice_leading_cost(const KeyboardShape& a, const KeyboardShape& b) noexcept {
    if (a.empty() || b.empty())
        return 0;
    const int d = distance(a.back(), b.back());
    return static_cast<std::uint64_t>(3 * d) + nearest_sum(a, b) + nearest_sum(b, a) +
           static_cast<std::uint64_t>(5 * std::max(0, d - 4));
}

std::expected<std::vector<KeyboardHarmonySpan>, KeysError>
plan_keyboard_harmony(const sequencer::Song& song) {
    if (song.chords.size() > max_keyboard_harmonies)
        return std::unexpected(KeysError{"Too many harmonies for the keyboard part."});
    std::vector<std::vector<KeyboardShape>> layers;
    layers.reserve(song.chords.size());
    for (const sequencer::ChordEvent& chord : song.chords) {
        if (sequencer::is_no_chord_symbol(chord)) {
            // A no-chord symbol gets a layer with one empty shape. It costs nothing to enter or
            // leave, so the chords on either side of it do not influence each other.
            layers.push_back({KeyboardShape{}});
            continue;
        }
        auto shapes = voice_keyboard_chord(chord.label);
        if (!shapes)
            return std::unexpected(std::move(shapes.error()));
        layers.push_back(std::move(*shapes));
    }

    // Least total cost by dynamic programming; the lowest index wins every tie.
    std::vector<std::vector<std::uint64_t>> cost(layers.size());
    std::vector<std::vector<std::size_t>> previous(layers.size());
    for (std::size_t l = 0; l < layers.size(); ++l) {
        cost[l].resize(layers[l].size());
        previous[l].assign(layers[l].size(), 0);
        for (std::size_t j = 0; j < layers[l].size(); ++j) {
            std::uint64_t best = 0;
            if (l > 0) {
                best = std::numeric_limits<std::uint64_t>::max();
                for (std::size_t i = 0; i < layers[l - 1].size(); ++i) {
                    const std::uint64_t c = base::saturating_add(
                        cost[l - 1][i],
                        keyboard_voice_leading_cost(layers[l - 1][i], layers[l][j]));
                    if (c < best) {
                        best = c;
                        previous[l][j] = i;
                    }
                }
            }
            cost[l][j] = base::saturating_add(best, static_cost(layers[l][j]));
        }
    }
    std::vector<KeyboardHarmonySpan> spans(layers.size());
    if (layers.empty())
        return spans;
    std::size_t chosen =
        static_cast<std::size_t>(std::ranges::min_element(cost.back()) - cost.back().begin());
    // Walks from the last layer to the first, since previous holds the best predecessor of each
    // shape. No layer is empty, because voicing fails when it finds no shape.
    for (std::size_t l = layers.size(); l-- > 0;) {
        const sequencer::ChordEvent& chord = song.chords[l];
        spans[l] = KeyboardHarmonySpan{chord.label, layers[l][chosen], chord.start_tick,
                                       base::saturating_add(chord.start_tick, chord.length_ticks)};
        chosen = previous[l][chosen];
    }
    return spans;
}

} // namespace arranger
