/*
 * Each root and each kind is a separate entry, so a caller can join any root text to any kind
 * text, optionally add '/' and a second root as the bass, and know the expected answer without
 * parsing anything. This works only while every pairing reads one way: a kind text that began with
 * an accidental would merge with the root before it.
 */
#pragma once
// Chord spellings with the chord each one names, written out by hand from the chord-symbol
// rules: roots with every accidental form (ASCII, upper-case B, the Unicode signs, a lower-case
// letter), and the common spellings of the 21 kinds.

#include <array>
#include <cstdint>
#include <string_view>

#include "harmony/note/pitch.hpp"

namespace fuzz {

// The text views a string literal, which lives for the whole program, so entries can be copied
// freely.
struct Spelling {
    std::string_view text;
    // Semitones above C, wrapped to 0..11: Cb is 0 - 1, so 11, and B# is 11 + 1, so 0.
    std::uint8_t pitch_class;
};

// The array size is spelled out, so change it with the list: a larger count would silently add
// entries with empty text and pitch class 0.
constexpr std::array<Spelling, 25> roots = {{
    {"C", 0},       {"C#", 1},  {"Db", 1},  {"D", 2},       {"D#", 3}, {"Eb", 3},  {"E", 4},
    {"Fb", 4},      {"E#", 5},  {"F", 5},   {"F#", 6},      {"Gb", 6}, {"G", 7},   {"G#", 8},
    {"Ab", 8},      {"A", 9},   {"A#", 10}, {"Bb", 10},     {"B", 11}, {"Cb", 11}, {"B#", 0},
    {"E\u266d", 3}, {"BB", 10}, {"d", 2},   {"F\u266f", 6},
}};

struct KindSpelling {
    std::string_view text;
    harmony::ChordKind kind;
};

constexpr std::array<KindSpelling, 36> kinds = {{
    {"", harmony::ChordKind::Major},
    {"M", harmony::ChordKind::Major},
    {"maj", harmony::ChordKind::Major},
    {"m", harmony::ChordKind::Minor},
    {"min", harmony::ChordKind::Minor},
    {"MIN", harmony::ChordKind::Minor},
    {"7", harmony::ChordKind::Dominant7},
    {"maj7", harmony::ChordKind::Major7},
    {"M7", harmony::ChordKind::Major7},
    {"Maj7", harmony::ChordKind::Major7},
    {"\u03947", harmony::ChordKind::Major7},
    {"m7", harmony::ChordKind::Minor7},
    {"min7", harmony::ChordKind::Minor7},
    {"mmaj7", harmony::ChordKind::MinorMajor7},
    {"m7b5", harmony::ChordKind::HalfDiminished},
    {"\u00f8", harmony::ChordKind::HalfDiminished},
    {"dim7", harmony::ChordKind::Diminished7},
    {"\u00b07", harmony::ChordKind::Diminished7},
    {"dim", harmony::ChordKind::Diminished},
    {"\u00b0", harmony::ChordKind::Diminished},
    {"aug", harmony::ChordKind::Augmented},
    {"+", harmony::ChordKind::Augmented},
    {"sus2", harmony::ChordKind::Sus2},
    {"sus4", harmony::ChordKind::Sus4},
    {"sus", harmony::ChordKind::Sus4},
    {"7sus4", harmony::ChordKind::Dominant7Sus4},
    {"add9", harmony::ChordKind::Add9},
    {"6", harmony::ChordKind::Sixth},
    {"M6", harmony::ChordKind::Sixth},
    {"m6", harmony::ChordKind::Minor6},
    {"9", harmony::ChordKind::Dominant9},
    {"maj9", harmony::ChordKind::Major9},
    {"M9", harmony::ChordKind::Major9},
    {"m9", harmony::ChordKind::Minor9},
    {"11", harmony::ChordKind::Eleventh},
    {"13", harmony::ChordKind::Thirteenth},
}};

} // namespace fuzz
