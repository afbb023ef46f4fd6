/*
 * Tabulates rhythm cells and texture entries as compile-time constants, grouped by kind, family,
 * mode, bar and fill. Small arrays hold the data, and arrays of spans give most of them a number:
 * kinds run from 0 to 53 and families from 0 to 26, each with a cell table and a picking row,
 * while the two_ and three_ groups take a row from 0 to 15 and a column of 0 or 1. The mode_one
 * and bar_kind tables are in no such array and are reached by name. Wherever a table has
 * positions, they rise strictly and stay within 0 to 15.
 */
#pragma once
// The constant cell tables of the catalog strum patterns, in the notation's order. Private to
// the pattern module.

#include <array>
#include <cstdint>
#include <span>

#include "arranger/guitar/pattern/cells.hpp"

namespace arranger::pattern_tables {

/// A texture entry of the style-option set: position, then a single-string position or 6 for
/// the bass note.
struct TwoByteEntry {
    // Runs from 0 to 15 in the two_bar tables and from 0 to 7 in the two_fill tables. It comes
    // first here but last in PatternCell, so rows cannot be copied from one type to the other as
    // they are.
    std::uint8_t position;
    // Zero is a value like the others and does not mark an empty slot. In two_bar_0_1, {0, 0} is
    // position 0 with argument 0, and {8, 6} asks for the bass note at position 8.
    std::uint8_t argument;
};

/// A texture entry of the plain set: position, figure, argument.
struct ThreeByteEntry {
    // Has the same ranges as in TwoByteEntry: up to 15 in the three_bar tables and up to 7 in the
    // three_fill tables.
    std::uint8_t position;
    // Takes the values 0 to 4 in the tables below. The type itself sets no limit, so whatever
    // reads the tables has to know a new figure before a row uses it.
    std::uint8_t figure;
    // Is 0 in every three_bar and three_fill row, so for now the position and the figure carry all
    // the information there.
    std::uint8_t argument;
};

// Cells: {up, accent, fixed, figure, argument, position}.
constexpr PatternCell kind_0[] = {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 3},  {0, 0, 0, 0, 0, 4},
                                  {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 10}, {1, 0, 0, 1, 0, 14}};
// The third cell, {1, 0, 0, 1, 0, 6}, reads as up, no accent, not fixed, figure 1, argument 0,
// position 6. Three regularities hold for every cell in this header: accent and fixed are equal,
// figure 1 is found on all up cells and on no others, and an argument other than 0 comes only with
// figure 3. A cell that breaks one of them would be the first to do so.
constexpr PatternCell kind_1[] = {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 4},  {1, 0, 0, 1, 0, 6},
                                  {0, 1, 1, 0, 0, 8}, {0, 0, 0, 0, 0, 12}, {1, 0, 0, 1, 0, 14}};
// Has eleven cells, and pick_kind_2 has eleven values. The two lengths agree for each of the 54
// kinds, so adding or removing a cell calls for the same change in the picking row. Figure 3 comes
// here with the arguments 0, 3 and 5, the only ones used in the kind and family tables.
constexpr PatternCell kind_2[] = {{0, 1, 1, 3, 0, 0},  {0, 0, 0, 3, 5, 1},  {0, 0, 0, 3, 3, 3},
                                  {0, 0, 0, 3, 5, 4},  {0, 0, 0, 3, 0, 6},  {0, 0, 0, 3, 3, 7},
                                  {0, 1, 1, 3, 5, 8},  {0, 0, 0, 3, 3, 10}, {0, 0, 0, 3, 0, 11},
                                  {0, 0, 0, 3, 3, 12}, {0, 0, 0, 3, 5, 14}};
// Starts at position 2 and leaves 0 empty, as do kinds 18, 19, 21, 22, 32, 43 and 44. The first
// cell of a table must therefore not be taken to stand at position 0.
constexpr PatternCell kind_3[] = {{1, 1, 1, 1, 0, 2},
                                  {0, 0, 0, 3, 0, 4},
                                  {0, 1, 1, 0, 0, 8},
                                  {1, 0, 0, 1, 0, 11},
                                  {0, 0, 0, 3, 5, 14}};
constexpr PatternCell kind_4[] = {
    {0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 3, 4}, {0, 1, 1, 3, 5, 8}, {1, 0, 0, 1, 0, 12}};
// Uses the positions 0, 4, 8 and 12, like kinds 4, 20, 33, 39 and 42. They differ in direction,
// figure or argument, so positions alone do not tell one kind from another.
constexpr PatternCell kind_5[] = {
    {0, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 4}, {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 12}};
constexpr PatternCell kind_6[] = {
    {0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 4}, {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 14}};
constexpr PatternCell kind_7[] = {
    {0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 3}, {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 11}};
constexpr PatternCell kind_8[] = {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 3, 0, 2},  {0, 0, 0, 0, 0, 4},
                                  {0, 1, 1, 0, 0, 8}, {0, 0, 0, 3, 0, 10}, {1, 0, 0, 1, 0, 12}};
// Eight cells at an even spacing of two, from 0 to 14, with the up cells at 6 and 14. Most tables
// are spaced unevenly, so the spacing has to be read from the positions.
constexpr PatternCell kind_9[] = {{0, 1, 1, 0, 0, 0},  {0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 4},
                                  {1, 0, 0, 1, 0, 6},  {0, 1, 1, 0, 0, 8}, {0, 0, 0, 0, 0, 10},
                                  {0, 0, 0, 0, 0, 12}, {1, 0, 0, 1, 0, 14}};
constexpr PatternCell kind_10[] = {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 3, 0, 2},  {0, 0, 0, 0, 0, 4},
                                   {0, 1, 1, 0, 0, 8}, {0, 0, 0, 0, 0, 12}, {1, 0, 0, 1, 0, 14}};
// Twelve cells, the greatest length among the kinds, shared with kind_12. Positions 1, 5, 9 and 13
// are left out, so an index is not a position: the cell at index 4 stands at position 6.
constexpr PatternCell kind_11[] = {{0, 1, 1, 3, 0, 0},  {0, 0, 0, 3, 0, 2},  {0, 0, 0, 3, 0, 3},
                                   {0, 0, 0, 3, 0, 4},  {0, 0, 0, 3, 0, 6},  {0, 0, 0, 3, 0, 7},
                                   {0, 1, 1, 0, 0, 8},  {0, 0, 0, 3, 0, 10}, {0, 0, 0, 3, 0, 11},
                                   {0, 0, 0, 3, 0, 12}, {0, 0, 0, 3, 0, 14}, {0, 0, 0, 3, 0, 15}};
// Leaves out positions 3, 7, 11 and 15. The accents fall on every fourth position, 0, 4, 8 and 12,
// and those at 4 and 12 are up cells, so an accent does not imply a down cell.
constexpr PatternCell kind_12[] = {{0, 1, 1, 3, 0, 0},  {0, 0, 0, 3, 0, 1},  {0, 0, 0, 3, 0, 2},
                                   {1, 1, 1, 1, 0, 4},  {0, 0, 0, 3, 0, 5},  {0, 0, 0, 3, 0, 6},
                                   {0, 1, 1, 0, 0, 8},  {0, 0, 0, 3, 0, 9},  {0, 0, 0, 3, 0, 10},
                                   {1, 1, 1, 1, 0, 12}, {0, 0, 0, 3, 0, 13}, {0, 0, 0, 3, 0, 14}};
constexpr PatternCell kind_13[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3},  {0, 1, 1, 0, 0, 6},
                                   {0, 0, 0, 3, 0, 8}, {1, 0, 0, 1, 0, 10}, {0, 1, 1, 0, 0, 12}};
constexpr PatternCell kind_14[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 2},  {0, 1, 1, 0, 0, 6},
                                   {0, 0, 0, 3, 0, 8}, {1, 0, 0, 1, 0, 11}, {0, 1, 1, 0, 0, 14}};
constexpr PatternCell kind_15[] = {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 3, 0, 3},  {1, 1, 1, 1, 0, 6},
                                   {0, 0, 0, 3, 0, 8}, {0, 1, 1, 0, 0, 10}, {1, 0, 0, 1, 0, 13}};
constexpr PatternCell kind_16[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 2},  {0, 0, 0, 0, 0, 4},
                                   {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 10}, {0, 0, 0, 0, 0, 12}};
// Has the same six positions as kind_16 but exchanges the directions at 2 and 4: there the up cell
// comes first, here the down cell does. The figures at 8 and 12 are exchanged as well, from 3 and
// 0 to 0 and 3.
constexpr PatternCell kind_17[] = {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 0, 0, 2},  {1, 0, 0, 1, 0, 4},
                                   {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 10}, {0, 0, 0, 3, 0, 12}};
// Two cells, the fewest of any kind, as in kinds 50 and 51. Nothing follows position 8, so code
// that spaces cells by looking at the next one must cope with an early last cell.
constexpr PatternCell kind_18[] = {{0, 1, 1, 0, 0, 2}, {1, 1, 1, 1, 0, 8}};
constexpr PatternCell kind_19[] = {
    {1, 1, 1, 1, 0, 2}, {1, 0, 0, 1, 0, 6}, {1, 1, 1, 1, 0, 10}, {1, 0, 0, 1, 0, 14}};
constexpr PatternCell kind_20[] = {
    {0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 4}, {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 12}};
constexpr PatternCell kind_21[] = {
    {0, 1, 1, 0, 0, 2}, {1, 0, 0, 1, 0, 7}, {0, 1, 1, 0, 0, 10}, {1, 0, 0, 1, 0, 14}};
// Ends at 15, the highest position used in any table, only two steps after the cell at 13.
constexpr PatternCell kind_22[] = {{0, 1, 1, 0, 0, 2},
                                   {1, 0, 0, 1, 0, 5},
                                   {0, 1, 1, 0, 0, 10},
                                   {1, 0, 0, 1, 0, 13},
                                   {1, 0, 0, 1, 0, 15}};
constexpr PatternCell kind_23[] = {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 7}, {0, 1, 1, 0, 0, 10}};
constexpr PatternCell kind_24[] = {{0, 1, 1, 3, 0, 0},
                                   {1, 0, 0, 1, 0, 3},
                                   {0, 0, 0, 3, 5, 6},
                                   {0, 1, 1, 0, 0, 10},
                                   {0, 0, 0, 3, 5, 14}};
constexpr PatternCell kind_25[] = {
    {0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 6}, {0, 1, 1, 0, 0, 10}, {1, 0, 0, 1, 0, 14}};
// Kinds 26, 45 and 48 share the positions 0, 3, 6, 8, 11 and 14 and have equal cells at 0, 3, 8
// and 11. They part at 6 and 14: here the first is down and the second up, in kind_45 both are up,
// and in kind_48 both are down.
constexpr PatternCell kind_26[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3},  {0, 0, 0, 0, 0, 6},
                                   {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 11}, {1, 0, 0, 1, 0, 14}};
constexpr PatternCell kind_27[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 6}, {0, 1, 1, 0, 0, 10}};
constexpr PatternCell kind_28[] = {
    {0, 1, 1, 3, 5, 0}, {0, 0, 0, 3, 3, 6}, {0, 0, 0, 3, 0, 11}, {0, 0, 0, 3, 5, 14}};
constexpr PatternCell kind_29[] = {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 5, 7}, {1, 1, 1, 1, 0, 12}};
constexpr PatternCell kind_30[] = {
    {0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 6}, {1, 1, 1, 1, 0, 10}, {0, 0, 0, 3, 5, 14}};
constexpr PatternCell kind_31[] = {
    {1, 1, 1, 1, 0, 0}, {0, 0, 0, 3, 3, 3}, {0, 0, 0, 3, 5, 6}, {0, 1, 1, 0, 0, 10}};
// Has the same four accented up cells as kind_43, yet the two are not interchangeable. Their
// picking rows differ, 0, 2, 4, 5 here against 0, 5, 3, 4 there, and each number has a bar_kind
// table of its own.
constexpr PatternCell kind_32[] = {
    {1, 1, 1, 1, 0, 2}, {1, 1, 1, 1, 0, 6}, {1, 1, 1, 1, 0, 10}, {1, 1, 1, 1, 0, 14}};
constexpr PatternCell kind_33[] = {
    {0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 0, 4}, {0, 1, 1, 3, 0, 8}, {0, 0, 0, 3, 0, 12}};
// Equal to kind_49 cell for cell. Only the picking rows tell the two apart: both begin 0, 2, 3, 5,
// 1, but this kind goes on with 3, 4, 5 and the other with 2, 3, 5.
constexpr PatternCell kind_34[] = {{0, 1, 1, 3, 0, 0},  {0, 0, 0, 3, 5, 2}, {0, 0, 0, 3, 3, 4},
                                   {0, 0, 0, 3, 5, 6},  {0, 1, 1, 3, 0, 8}, {0, 0, 0, 3, 3, 10},
                                   {0, 0, 0, 3, 5, 12}, {0, 0, 0, 3, 3, 14}};
constexpr PatternCell kind_35[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3},  {0, 1, 1, 3, 5, 6},
                                   {1, 0, 0, 1, 0, 8}, {0, 0, 0, 3, 0, 11}, {1, 1, 1, 1, 0, 14}};
// Differs from kind_52 only in the second cell, which stands at 5 here and at 6 there.
constexpr PatternCell kind_36[] = {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 3, 5}, {0, 0, 0, 3, 5, 10}};
constexpr PatternCell kind_37[] = {{0, 1, 1, 3, 0, 0},  {0, 0, 0, 3, 5, 3}, {0, 0, 0, 3, 3, 4},
                                   {0, 0, 0, 3, 5, 7},  {0, 1, 1, 3, 0, 8}, {0, 0, 0, 3, 3, 11},
                                   {0, 0, 0, 3, 5, 12}, {0, 0, 0, 3, 5, 15}};
constexpr PatternCell kind_38[] = {{0, 1, 1, 3, 0, 0},
                                   {1, 0, 0, 1, 0, 4},
                                   {0, 1, 1, 0, 0, 8},
                                   {1, 0, 0, 1, 0, 12},
                                   {0, 0, 0, 3, 5, 14}};
constexpr PatternCell kind_39[] = {
    {0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 4}, {0, 1, 1, 3, 0, 8}, {0, 0, 0, 0, 0, 12}};
constexpr PatternCell kind_40[] = {{0, 1, 1, 3, 0, 0},  {0, 0, 0, 3, 3, 2}, {0, 0, 0, 3, 5, 4},
                                   {0, 0, 0, 3, 0, 6},  {0, 1, 1, 3, 3, 8}, {0, 0, 0, 3, 5, 10},
                                   {0, 0, 0, 3, 0, 12}, {0, 0, 0, 3, 3, 14}};
constexpr PatternCell kind_41[] = {
    {0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 5, 3}, {1, 1, 1, 1, 0, 8}, {0, 0, 0, 0, 0, 12}};
constexpr PatternCell kind_42[] = {
    {0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 4}, {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 12}};
constexpr PatternCell kind_43[] = {
    {1, 1, 1, 1, 0, 2}, {1, 1, 1, 1, 0, 6}, {1, 1, 1, 1, 0, 10}, {1, 1, 1, 1, 0, 14}};
constexpr PatternCell kind_44[] = {
    {1, 1, 1, 1, 0, 2}, {0, 1, 1, 0, 0, 6}, {1, 1, 1, 1, 0, 10}, {0, 1, 1, 0, 0, 14}};
constexpr PatternCell kind_45[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3},  {1, 0, 0, 1, 0, 6},
                                   {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 11}, {1, 0, 0, 1, 0, 14}};
constexpr PatternCell kind_46[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 2},  {1, 0, 0, 1, 0, 6},
                                   {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 12}, {1, 0, 0, 1, 0, 14}};
// Opens with an up cell at position 0, which among the kinds only kind_31 does too. Every other
// kind that has a cell at 0 makes it a down cell.
constexpr PatternCell kind_47[] = {{1, 1, 1, 1, 0, 0},
                                   {1, 0, 0, 1, 0, 4},
                                   {1, 0, 0, 1, 0, 6},
                                   {1, 1, 1, 1, 0, 10},
                                   {1, 0, 0, 1, 0, 12}};
constexpr PatternCell kind_48[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3},  {0, 0, 0, 0, 0, 6},
                                   {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 11}, {0, 0, 0, 0, 0, 14}};
constexpr PatternCell kind_49[] = {{0, 1, 1, 3, 0, 0},  {0, 0, 0, 3, 5, 2}, {0, 0, 0, 3, 3, 4},
                                   {0, 0, 0, 3, 5, 6},  {0, 1, 1, 3, 0, 8}, {0, 0, 0, 3, 3, 10},
                                   {0, 0, 0, 3, 5, 12}, {0, 0, 0, 3, 3, 14}};
constexpr PatternCell kind_50[] = {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 8}};
constexpr PatternCell kind_51[] = {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 12}};
constexpr PatternCell kind_52[] = {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 3, 6}, {0, 0, 0, 3, 5, 10}};
// The accents stand at 0, 6 and 12 and carry the arguments 0, 3 and 5. Accents six steps apart
// occur in kind_13 too, so they cannot be assumed to fall on 0 and 8.
constexpr PatternCell kind_53[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3},  {0, 1, 1, 3, 3, 6},
                                   {0, 0, 0, 3, 0, 8}, {1, 0, 0, 1, 0, 11}, {0, 1, 1, 3, 5, 12}};
// Repeats kind_0 cell for cell. Each family table is a copy of some kind table in this way, but
// under another number from here on: family_1 matches kind_5 and family_2 matches kind_16. The
// copies are separate arrays, so an edit to a kind does not reach the family; change both if they
// are to stay alike.
constexpr PatternCell family_0[] = {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 3},  {0, 0, 0, 0, 0, 4},
                                    {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 10}, {1, 0, 0, 1, 0, 14}};
constexpr PatternCell family_1[] = {
    {0, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 4}, {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 12}};
constexpr PatternCell family_2[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 2},  {0, 0, 0, 0, 0, 4},
                                    {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 10}, {0, 0, 0, 0, 0, 12}};
constexpr PatternCell family_3[] = {
    {1, 1, 1, 1, 0, 2}, {1, 0, 0, 1, 0, 6}, {1, 1, 1, 1, 0, 10}, {1, 0, 0, 1, 0, 14}};
constexpr PatternCell family_4[] = {
    {0, 1, 1, 0, 0, 2}, {1, 0, 0, 1, 0, 7}, {0, 1, 1, 0, 0, 10}, {1, 0, 0, 1, 0, 14}};
constexpr PatternCell family_5[] = {
    {0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 4}, {0, 1, 1, 3, 0, 8}, {0, 0, 0, 0, 0, 12}};
// Equal to family_10, and the picking rows of the two are equal as well. The two numbers therefore
// select the same data in both family arrays.
constexpr PatternCell family_6[] = {
    {1, 1, 1, 1, 0, 2}, {1, 1, 1, 1, 0, 6}, {1, 1, 1, 1, 0, 10}, {1, 1, 1, 1, 0, 14}};
constexpr PatternCell family_7[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3},  {1, 0, 0, 1, 0, 6},
                                    {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 11}, {1, 0, 0, 1, 0, 14}};
// Matches kind_51 and has two cells, while pick_family_8 has three values. Unlike for kinds, the
// lengths of a family's cells and picking row need not agree.
constexpr PatternCell family_8[] = {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 12}};
// Matches kind_2, which shows that families do not follow the order of the kinds. It has eleven
// cells against eight values in pick_family_9, so here the picking row is the shorter one.
constexpr PatternCell family_9[] = {{0, 1, 1, 3, 0, 0},  {0, 0, 0, 3, 5, 1},  {0, 0, 0, 3, 3, 3},
                                    {0, 0, 0, 3, 5, 4},  {0, 0, 0, 3, 0, 6},  {0, 0, 0, 3, 3, 7},
                                    {0, 1, 1, 3, 5, 8},  {0, 0, 0, 3, 3, 10}, {0, 0, 0, 3, 0, 11},
                                    {0, 0, 0, 3, 3, 12}, {0, 0, 0, 3, 5, 14}};
constexpr PatternCell family_10[] = {
    {1, 1, 1, 1, 0, 2}, {1, 1, 1, 1, 0, 6}, {1, 1, 1, 1, 0, 10}, {1, 1, 1, 1, 0, 14}};
constexpr PatternCell family_11[] = {
    {0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 0, 4}, {0, 1, 1, 3, 0, 8}, {0, 0, 0, 3, 0, 12}};
constexpr PatternCell family_12[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3},  {0, 1, 1, 3, 5, 6},
                                     {1, 0, 0, 1, 0, 8}, {0, 0, 0, 3, 0, 11}, {1, 1, 1, 1, 0, 14}};
constexpr PatternCell family_13[] = {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 3, 6}, {0, 0, 0, 3, 5, 10}};
constexpr PatternCell family_14[] = {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 3, 0, 2},  {0, 0, 0, 0, 0, 4},
                                     {0, 1, 1, 0, 0, 8}, {0, 0, 0, 3, 0, 10}, {1, 0, 0, 1, 0, 12}};
constexpr PatternCell family_15[] = {{0, 1, 1, 0, 0, 0},  {0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 4},
                                     {1, 0, 0, 1, 0, 6},  {0, 1, 1, 0, 0, 8}, {0, 0, 0, 0, 0, 10},
                                     {0, 0, 0, 0, 0, 12}, {1, 0, 0, 1, 0, 14}};
constexpr PatternCell family_16[] = {{0, 1, 1, 3, 0, 0},  {0, 0, 0, 3, 0, 2},  {0, 0, 0, 3, 0, 3},
                                     {0, 0, 0, 3, 0, 4},  {0, 0, 0, 3, 0, 6},  {0, 0, 0, 3, 0, 7},
                                     {0, 1, 1, 0, 0, 8},  {0, 0, 0, 3, 0, 10}, {0, 0, 0, 3, 0, 11},
                                     {0, 0, 0, 3, 0, 12}, {0, 0, 0, 3, 0, 14}, {0, 0, 0, 3, 0, 15}};
constexpr PatternCell family_17[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3},  {0, 1, 1, 0, 0, 6},
                                     {0, 0, 0, 3, 0, 8}, {1, 0, 0, 1, 0, 10}, {0, 1, 1, 0, 0, 12}};
constexpr PatternCell family_18[] = {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 3, 0, 3},  {1, 1, 1, 1, 0, 6},
                                     {0, 0, 0, 3, 0, 8}, {0, 1, 1, 0, 0, 10}, {1, 0, 0, 1, 0, 13}};
// Matches kind_22, but pick_family_19 has four values for these five cells, where pick_kind_22 has
// five.
constexpr PatternCell family_19[] = {{0, 1, 1, 0, 0, 2},
                                     {1, 0, 0, 1, 0, 5},
                                     {0, 1, 1, 0, 0, 10},
                                     {1, 0, 0, 1, 0, 13},
                                     {1, 0, 0, 1, 0, 15}};
constexpr PatternCell family_20[] = {
    {0, 1, 1, 3, 5, 0}, {0, 0, 0, 3, 3, 6}, {0, 0, 0, 3, 0, 11}, {0, 0, 0, 3, 5, 14}};
constexpr PatternCell family_21[] = {{0, 1, 1, 3, 0, 0},  {0, 0, 0, 3, 3, 2}, {0, 0, 0, 3, 5, 4},
                                     {0, 0, 0, 3, 0, 6},  {0, 1, 1, 3, 3, 8}, {0, 0, 0, 3, 5, 10},
                                     {0, 0, 0, 3, 0, 12}, {0, 0, 0, 3, 3, 14}};
constexpr PatternCell family_22[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 2},  {1, 0, 0, 1, 0, 6},
                                     {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 12}, {1, 0, 0, 1, 0, 14}};
constexpr PatternCell family_23[] = {{1, 1, 1, 1, 0, 0},
                                     {1, 0, 0, 1, 0, 4},
                                     {1, 0, 0, 1, 0, 6},
                                     {1, 1, 1, 1, 0, 10},
                                     {1, 0, 0, 1, 0, 12}};
// Matches kinds 34 and 49, whose cells are the same. Its picking row is that of kind 49.
constexpr PatternCell family_24[] = {{0, 1, 1, 3, 0, 0},  {0, 0, 0, 3, 5, 2}, {0, 0, 0, 3, 3, 4},
                                     {0, 0, 0, 3, 5, 6},  {0, 1, 1, 3, 0, 8}, {0, 0, 0, 3, 3, 10},
                                     {0, 0, 0, 3, 5, 12}, {0, 0, 0, 3, 3, 14}};
constexpr PatternCell family_25[] = {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 8}};
constexpr PatternCell family_26[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3},  {0, 1, 1, 3, 3, 6},
                                     {0, 0, 0, 3, 0, 8}, {1, 0, 0, 1, 0, 11}, {0, 1, 1, 3, 5, 12}};
// The place in this list is the kind's number, so entries must not be reordered: base_by_kind[5]
// views the four cells of kind_5. Each span knows its own length, which lets tables of two to
// twelve cells share one array. Nothing is copied; the spans point at the constants above, which
// last as long as the program. If an entry were left out, the array would still compile, with the
// later ones moved down and an empty span at the end.
constexpr std::array<std::span<const PatternCell>, 54> base_by_kind = {
    kind_0,  kind_1,  kind_2,  kind_3,  kind_4,  kind_5,  kind_6,  kind_7,  kind_8,
    kind_9,  kind_10, kind_11, kind_12, kind_13, kind_14, kind_15, kind_16, kind_17,
    kind_18, kind_19, kind_20, kind_21, kind_22, kind_23, kind_24, kind_25, kind_26,
    kind_27, kind_28, kind_29, kind_30, kind_31, kind_32, kind_33, kind_34, kind_35,
    kind_36, kind_37, kind_38, kind_39, kind_40, kind_41, kind_42, kind_43, kind_44,
    kind_45, kind_46, kind_47, kind_48, kind_49, kind_50, kind_51, kind_52, kind_53};
// Indexed by family number, which is not a kind number: base_by_family[5] holds the cells of kind
// 39, not those of kind 5. A mix-up goes unnoticed for numbers below 27, since both arrays accept
// them.
constexpr std::array<std::span<const PatternCell>, 27> base_by_family = {
    family_0,  family_1,  family_2,  family_3,  family_4,  family_5,  family_6,
    family_7,  family_8,  family_9,  family_10, family_11, family_12, family_13,
    family_14, family_15, family_16, family_17, family_18, family_19, family_20,
    family_21, family_22, family_23, family_24, family_25, family_26};
// Picking rows are plain numbers without positions. Each one starts with 0 and stays within 0 to
// 5. A value may come back, as 3 does here, so a row is not a list of distinct values.
constexpr std::uint8_t pick_kind_0[] = {0, 3, 2, 1, 5, 3};
constexpr std::uint8_t pick_kind_1[] = {0, 2, 4, 1, 3, 5};
constexpr std::uint8_t pick_kind_2[] = {0, 5, 3, 5, 0, 3, 5, 3, 0, 3, 5};
constexpr std::uint8_t pick_kind_3[] = {0, 2, 4, 3, 5};
constexpr std::uint8_t pick_kind_4[] = {0, 2, 4, 5};
constexpr std::uint8_t pick_kind_5[] = {0, 2, 4, 3};
constexpr std::uint8_t pick_kind_6[] = {0, 4, 2, 5};
constexpr std::uint8_t pick_kind_7[] = {0, 3, 5, 2};
constexpr std::uint8_t pick_kind_8[] = {0, 0, 3, 1, 0, 4};
constexpr std::uint8_t pick_kind_9[] = {0, 2, 4, 5, 1, 2, 4, 5};
constexpr std::uint8_t pick_kind_10[] = {0, 1, 3, 0, 4, 5};
// The second half echoes the first: 0, 0, 3, 0, 0, 4 becomes 1, 1, 3, 1, 1, 5, with each 0 raised
// to 1 and the last value to 5.
constexpr std::uint8_t pick_kind_11[] = {0, 0, 3, 0, 0, 4, 1, 1, 3, 1, 1, 5};
// Plays the same six values, 0, 2, 4, 1, 3, 5, through twice to fill the twelve cells of kind_12.
constexpr std::uint8_t pick_kind_12[] = {0, 2, 4, 1, 3, 5, 0, 2, 4, 1, 3, 5};
constexpr std::uint8_t pick_kind_13[] = {0, 0, 3, 1, 4, 2};
constexpr std::uint8_t pick_kind_14[] = {0, 3, 2, 0, 5, 4};
constexpr std::uint8_t pick_kind_15[] = {0, 2, 5, 1, 3, 4};
constexpr std::uint8_t pick_kind_16[] = {0, 3, 5, 1, 2, 4};
constexpr std::uint8_t pick_kind_17[] = {0, 2, 5, 1, 3, 0};
constexpr std::uint8_t pick_kind_18[] = {0, 4};
constexpr std::uint8_t pick_kind_19[] = {0, 4, 2, 5};
constexpr std::uint8_t pick_kind_20[] = {0, 3, 1, 5};
constexpr std::uint8_t pick_kind_21[] = {0, 3, 2, 5};
constexpr std::uint8_t pick_kind_22[] = {0, 3, 1, 5, 2};
constexpr std::uint8_t pick_kind_23[] = {0, 2, 5};
constexpr std::uint8_t pick_kind_24[] = {0, 2, 5, 3, 4};
constexpr std::uint8_t pick_kind_25[] = {0, 3, 4, 5};
constexpr std::uint8_t pick_kind_26[] = {0, 2, 4, 1, 3, 5};
constexpr std::uint8_t pick_kind_27[] = {0, 4, 2};
constexpr std::uint8_t pick_kind_28[] = {0, 3, 1, 5};
constexpr std::uint8_t pick_kind_29[] = {0, 5, 3};
constexpr std::uint8_t pick_kind_30[] = {0, 2, 4, 5};
constexpr std::uint8_t pick_kind_31[] = {0, 3, 5, 2};
constexpr std::uint8_t pick_kind_32[] = {0, 2, 4, 5};
constexpr std::uint8_t pick_kind_33[] = {0, 2, 4, 2};
constexpr std::uint8_t pick_kind_34[] = {0, 2, 3, 5, 1, 3, 4, 5};
constexpr std::uint8_t pick_kind_35[] = {0, 3, 5, 2, 1, 4};
constexpr std::uint8_t pick_kind_36[] = {0, 3, 5};
// Eight values for the eight cells of kind_37. The same row serves again as pick_family_9,
// although that family's cells come from kind_2.
constexpr std::uint8_t pick_kind_37[] = {0, 5, 3, 5, 1, 3, 4, 5};
constexpr std::uint8_t pick_kind_38[] = {0, 2, 4, 3, 5};
constexpr std::uint8_t pick_kind_39[] = {0, 3, 1, 5};
constexpr std::uint8_t pick_kind_40[] = {0, 3, 5, 0, 3, 5, 1, 4};
constexpr std::uint8_t pick_kind_41[] = {0, 5, 2, 4};
constexpr std::uint8_t pick_kind_42[] = {0, 2, 4, 5};
constexpr std::uint8_t pick_kind_43[] = {0, 5, 3, 4};
constexpr std::uint8_t pick_kind_44[] = {0, 4, 2, 5};
constexpr std::uint8_t pick_kind_45[] = {0, 2, 5, 1, 3, 4};
constexpr std::uint8_t pick_kind_46[] = {0, 3, 5, 1, 4, 2};
constexpr std::uint8_t pick_kind_47[] = {0, 3, 5, 2, 4};
constexpr std::uint8_t pick_kind_48[] = {0, 3, 4, 1, 2, 5};
constexpr std::uint8_t pick_kind_49[] = {0, 2, 3, 5, 1, 2, 3, 5};
constexpr std::uint8_t pick_kind_50[] = {0, 4};
constexpr std::uint8_t pick_kind_51[] = {0, 5};
constexpr std::uint8_t pick_kind_52[] = {0, 3, 5};
constexpr std::uint8_t pick_kind_53[] = {0, 2, 4, 1, 3, 5};
// Not the row of kind 0, although family_0 has the cells of that kind: picking rows were not
// carried over together with the cells. The same six values serve as pick_family_1, where the cell
// table has only four entries.
constexpr std::uint8_t pick_family_0[] = {0, 2, 4, 3, 1, 5};
constexpr std::uint8_t pick_family_1[] = {0, 2, 4, 3, 1, 5};
constexpr std::uint8_t pick_family_2[] = {0, 3, 5, 1, 2, 4};
constexpr std::uint8_t pick_family_3[] = {0, 3, 2, 5};
constexpr std::uint8_t pick_family_4[] = {0, 3, 2, 5};
constexpr std::uint8_t pick_family_5[] = {0, 3, 1, 5};
constexpr std::uint8_t pick_family_6[] = {0, 5, 3, 4};
constexpr std::uint8_t pick_family_7[] = {0, 2, 5, 1, 3, 4};
constexpr std::uint8_t pick_family_8[] = {0, 3, 5};
constexpr std::uint8_t pick_family_9[] = {0, 5, 3, 5, 1, 3, 4, 5};
constexpr std::uint8_t pick_family_10[] = {0, 5, 3, 4};
constexpr std::uint8_t pick_family_11[] = {0, 2, 4, 2};
constexpr std::uint8_t pick_family_12[] = {0, 3, 5, 2, 1, 4};
constexpr std::uint8_t pick_family_13[] = {0, 3, 5};
constexpr std::uint8_t pick_family_14[] = {0, 2, 4, 5, 1, 2, 4, 5};
constexpr std::uint8_t pick_family_15[] = {0, 2, 4, 5, 1, 2, 4, 5};
constexpr std::uint8_t pick_family_16[] = {0, 0, 3, 0, 0, 4, 1, 1, 3, 1, 1, 5};
// Families 7, 17, 18, 22, 23 and 26 all have this row, each as an array of its own. Five of them
// have six cells, family_23 has five. To change the row for one family, edit that family's array
// alone.
constexpr std::uint8_t pick_family_17[] = {0, 2, 5, 1, 3, 4};
constexpr std::uint8_t pick_family_18[] = {0, 2, 5, 1, 3, 4};
constexpr std::uint8_t pick_family_19[] = {0, 3, 2, 5};
constexpr std::uint8_t pick_family_20[] = {0, 3, 1, 5};
constexpr std::uint8_t pick_family_21[] = {0, 3, 5, 0, 3, 5, 1, 4};
constexpr std::uint8_t pick_family_22[] = {0, 2, 5, 1, 3, 4};
constexpr std::uint8_t pick_family_23[] = {0, 2, 5, 1, 3, 4};
constexpr std::uint8_t pick_family_24[] = {0, 2, 3, 5, 1, 2, 3, 5};
constexpr std::uint8_t pick_family_25[] = {0, 3, 5};
constexpr std::uint8_t pick_family_26[] = {0, 2, 5, 1, 3, 4};
// Runs parallel to base_by_kind, so one index must be used for both. For each kind the two spans
// have equal length; for kind 2 that is eleven. Nothing here enforces this at compile time, so it
// has to be kept by hand.
constexpr std::array<std::span<const std::uint8_t>, 54> picking_by_kind = {
    pick_kind_0,  pick_kind_1,  pick_kind_2,  pick_kind_3,  pick_kind_4,  pick_kind_5,
    pick_kind_6,  pick_kind_7,  pick_kind_8,  pick_kind_9,  pick_kind_10, pick_kind_11,
    pick_kind_12, pick_kind_13, pick_kind_14, pick_kind_15, pick_kind_16, pick_kind_17,
    pick_kind_18, pick_kind_19, pick_kind_20, pick_kind_21, pick_kind_22, pick_kind_23,
    pick_kind_24, pick_kind_25, pick_kind_26, pick_kind_27, pick_kind_28, pick_kind_29,
    pick_kind_30, pick_kind_31, pick_kind_32, pick_kind_33, pick_kind_34, pick_kind_35,
    pick_kind_36, pick_kind_37, pick_kind_38, pick_kind_39, pick_kind_40, pick_kind_41,
    pick_kind_42, pick_kind_43, pick_kind_44, pick_kind_45, pick_kind_46, pick_kind_47,
    pick_kind_48, pick_kind_49, pick_kind_50, pick_kind_51, pick_kind_52, pick_kind_53};
// Shares its index with base_by_family but not the lengths. For families 1, 8, 9, 14, 19, 23 and
// 25 the row is longer or shorter than the cell table: family 1 has six values for four cells, and
// family 9 eight for eleven. A reader must bound its index by the size of this row and not by the
// number of cells.
constexpr std::array<std::span<const std::uint8_t>, 27> picking_by_family = {
    pick_family_0,  pick_family_1,  pick_family_2,  pick_family_3,  pick_family_4,  pick_family_5,
    pick_family_6,  pick_family_7,  pick_family_8,  pick_family_9,  pick_family_10, pick_family_11,
    pick_family_12, pick_family_13, pick_family_14, pick_family_15, pick_family_16, pick_family_17,
    pick_family_18, pick_family_19, pick_family_20, pick_family_21, pick_family_22, pick_family_23,
    pick_family_24, pick_family_25, pick_family_26};
// families 3, 4, 6, 10, 19
constexpr PatternCell mode_one_0[] = {{0, 1, 1, 3, 0, 2},  {0, 0, 0, 3, 2, 4},
                                      {0, 0, 0, 3, 5, 6},  {0, 1, 1, 3, 3, 10},
                                      {0, 0, 0, 3, 4, 12}, {0, 0, 0, 3, 1, 14}};
// families 5, 21
constexpr PatternCell mode_one_1[] = {{0, 1, 1, 3, 0, 0},  {0, 0, 0, 3, 3, 2}, {0, 0, 0, 3, 5, 4},
                                      {0, 0, 0, 3, 1, 6},  {0, 1, 1, 3, 4, 8}, {0, 0, 0, 3, 2, 10},
                                      {0, 0, 0, 3, 5, 12}, {0, 0, 0, 3, 3, 14}};
// families 7, 22, 23, 26
constexpr PatternCell mode_one_2[] = {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 2, 3},  {0, 0, 0, 3, 5, 6},
                                      {0, 1, 1, 3, 3, 8}, {0, 0, 0, 3, 4, 11}, {0, 0, 0, 3, 1, 14}};
// families 8, 13, 25
constexpr PatternCell mode_one_3[] = {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 1, 2},  {0, 0, 0, 3, 2, 4},
                                      {0, 1, 1, 3, 3, 8}, {0, 0, 0, 3, 4, 10}, {0, 0, 0, 3, 5, 12}};
// families 9, 11, 12, 14, 15, 16, 17, 18, 20, 24 and every other family
constexpr PatternCell mode_one_4[] = {{0, 1, 1, 3, 0, 0},  {0, 0, 0, 3, 2, 2}, {0, 0, 0, 3, 3, 4},
                                      {0, 0, 0, 3, 5, 6},  {0, 1, 1, 3, 4, 8}, {0, 0, 0, 3, 3, 10},
                                      {0, 0, 0, 3, 2, 12}, {0, 0, 0, 3, 1, 14}};
// Has five cells at 0, 3, 6, 10 and 12, against the six of kind_0 at 0, 3, 4, 8, 10 and 14, so
// pick_kind_0 does not match it one to one. Figure 2, seen here at position 6, is found in the
// bar_kind tables but in no kind, family or mode_one table.
constexpr PatternCell bar_kind_0_even[] = {{0, 1, 1, 0, 0, 0},
                                           {1, 0, 0, 1, 0, 3},
                                           {0, 1, 1, 2, 0, 6},
                                           {1, 0, 0, 1, 0, 10},
                                           {0, 1, 1, 0, 0, 12}};
// Seven cells, one more than kind_1. The accents fall on 0, 4, 8 and 12, whereas kind_1 has them
// on 0 and 8 only.
constexpr PatternCell bar_kind_1_even[] = {
    {0, 1, 1, 0, 0, 0}, {0, 0, 0, 2, 0, 2},  {0, 1, 1, 0, 0, 4}, {1, 0, 0, 1, 0, 6},
    {0, 1, 1, 0, 0, 8}, {0, 1, 1, 0, 0, 12}, {1, 0, 0, 1, 0, 14}};
constexpr PatternCell bar_kind_5_even[] = {{0, 1, 1, 0, 0, 0},
                                           {0, 1, 1, 0, 0, 4},
                                           {0, 0, 0, 2, 0, 6},
                                           {0, 1, 1, 0, 0, 8},
                                           {0, 0, 0, 0, 0, 14}};
// Kind 5 is the only one with both an even and an odd table. The two share the accented cells at
// 0, 4 and 8. Between them, the even one puts figure 2 at 6 and ends with a down cell at 14, while
// this one has an up cell at 7 and figure 2 at 12.
constexpr PatternCell bar_kind_5_odd[] = {{0, 1, 1, 0, 0, 0},
                                          {0, 1, 1, 0, 0, 4},
                                          {1, 0, 0, 1, 0, 7},
                                          {0, 1, 1, 0, 0, 8},
                                          {0, 0, 0, 2, 0, 12}};
// Grows from the four cells of kind_19 to seven. Cells at 2 and 3 are direct neighbours, so the
// smallest gap between two cells is a single position.
constexpr PatternCell bar_kind_19_even[] = {
    {1, 1, 1, 1, 0, 2},  {0, 0, 0, 2, 0, 3},  {1, 0, 0, 1, 0, 5}, {0, 1, 1, 2, 0, 7},
    {1, 1, 1, 1, 0, 10}, {0, 0, 0, 2, 0, 13}, {1, 0, 0, 1, 0, 15}};
// The only cell table whose first cell is neither accented nor fixed; the accents wait until 4 and
// 12. All four cells have figure 2, and the table starts at 0 although kind_21 starts at 2.
constexpr PatternCell bar_kind_21_even[] = {
    {0, 0, 0, 2, 0, 0}, {0, 1, 1, 2, 0, 4}, {0, 0, 0, 2, 0, 8}, {0, 1, 1, 2, 0, 12}};
// Three cells at 2, 8 and 14, six steps apart, with nothing at position 0, where kind_23 has an
// accented cell.
constexpr PatternCell bar_kind_23_even[] = {
    {0, 1, 1, 2, 0, 2}, {0, 0, 0, 2, 0, 8}, {1, 0, 0, 1, 0, 14}};
constexpr PatternCell bar_kind_32_even[] = {{0, 1, 1, 2, 0, 2},
                                            {1, 0, 0, 1, 0, 6},
                                            {0, 1, 1, 2, 0, 10},
                                            {1, 0, 0, 1, 0, 11},
                                            {0, 1, 1, 2, 0, 14}};
// The cell at 8 has figure 4, which no other PatternCell table uses. Code that handles only
// figures 0 to 3 would meet it here first.
constexpr PatternCell bar_kind_39_even[] = {{0, 1, 1, 3, 0, 0},  {0, 1, 1, 2, 0, 4},
                                            {1, 0, 0, 1, 0, 6},  {0, 1, 1, 4, 0, 8},
                                            {0, 1, 1, 0, 0, 12}, {1, 0, 0, 1, 0, 14}};
// Keeps the positions of kind_43 but turns the up cells at 6 and 14 into down cells with figure 2.
// Accents are unchanged, so all four cells remain accented and fixed.
constexpr PatternCell bar_kind_43_all[] = {
    {1, 1, 1, 1, 0, 2}, {0, 1, 1, 2, 0, 6}, {1, 1, 1, 1, 0, 10}, {0, 1, 1, 2, 0, 14}};
// Equal to kind_44 cell for cell, so at present it makes no difference which of the two is read.
// An edit to one alone would end that.
constexpr PatternCell bar_kind_44_all[] = {
    {1, 1, 1, 1, 0, 2}, {0, 1, 1, 0, 0, 6}, {1, 1, 1, 1, 0, 10}, {0, 1, 1, 0, 0, 14}};
// Five cells, like kind_47, but with other directions and positions: three accented down cells
// with figure 2 at 2, 8 and 14, and up cells at 4 and 10.
constexpr PatternCell bar_kind_47_odd[] = {{0, 1, 1, 2, 0, 2},
                                           {1, 0, 0, 1, 0, 4},
                                           {0, 1, 1, 2, 0, 8},
                                           {1, 0, 0, 1, 0, 10},
                                           {0, 1, 1, 2, 0, 14}};
// The name gives the row counted from 0 and the variant counted from 1, so this is two_bar[0][0]
// and two_bar_0_2 is two_bar[0][1]. The bass argument 6 stands at position 8 in this row and at 4
// and 12 in the next; no two_bar table has it anywhere but at 4, 8 or 12.
constexpr TwoByteEntry two_bar_0_1[] = {{0, 0}, {2, 2},  {4, 4},  {6, 3},
                                        {8, 6}, {10, 3}, {12, 5}, {14, 4}};
constexpr TwoByteEntry two_bar_0_2[] = {{0, 0}, {3, 3}, {6, 5}, {8, 6}, {10, 4}, {12, 2}, {14, 3}};
constexpr TwoByteEntry two_bar_1_1[] = {{0, 0}, {2, 3},  {4, 6},  {6, 5},
                                        {8, 0}, {10, 2}, {12, 6}, {14, 4}};
constexpr TwoByteEntry two_bar_1_2[] = {{0, 0}, {2, 2},  {4, 6},  {6, 4},
                                        {8, 0}, {10, 5}, {12, 6}, {14, 3}};
constexpr TwoByteEntry two_bar_2_1[] = {{0, 0}, {2, 4},  {4, 6},  {6, 3},
                                        {8, 0}, {10, 5}, {12, 6}, {14, 2}};
constexpr TwoByteEntry two_bar_2_2[] = {{0, 0}, {2, 2}, {4, 6}, {8, 0}, {10, 4}, {12, 6}, {14, 5}};
// Has no entry at position 0 and no bass note. Rows 3, 4, 5, 7 and 14 do without argument 6 in
// both variants.
constexpr TwoByteEntry two_bar_3_1[] = {{2, 2}, {6, 4}, {10, 3}, {14, 5}};
constexpr TwoByteEntry two_bar_3_2[] = {{2, 5}, {5, 3}, {10, 4}, {14, 2}};
constexpr TwoByteEntry two_bar_4_1[] = {{2, 2}, {6, 4}, {10, 3}, {13, 5}};
constexpr TwoByteEntry two_bar_4_2[] = {{0, 0}, {5, 3}, {10, 5}, {14, 2}};
constexpr TwoByteEntry two_bar_5_1[] = {{2, 2}, {6, 5}, {10, 3}, {14, 4}};
constexpr TwoByteEntry two_bar_5_2[] = {{2, 5}, {6, 3}, {10, 4}, {14, 2}};
constexpr TwoByteEntry two_bar_6_1[] = {{0, 0}, {3, 3}, {6, 5}, {8, 6}, {11, 2}, {14, 4}};
constexpr TwoByteEntry two_bar_6_2[] = {{0, 0}, {2, 4}, {6, 2}, {8, 6}, {10, 3}, {14, 5}};
constexpr TwoByteEntry two_bar_7_1[] = {{0, 2}, {4, 5}, {6, 3}, {10, 4}, {12, 2}};
constexpr TwoByteEntry two_bar_7_2[] = {{0, 3}, {2, 5}, {6, 2}, {8, 4}, {12, 3}, {14, 5}};
constexpr TwoByteEntry two_bar_8_1[] = {{0, 0}, {2, 3},  {4, 5},  {6, 3},
                                        {8, 6}, {10, 2}, {12, 4}, {14, 2}};
constexpr TwoByteEntry two_bar_8_2[] = {{0, 0}, {3, 5},  {4, 2},  {7, 4},
                                        {8, 6}, {11, 3}, {12, 5}, {15, 3}};
constexpr TwoByteEntry two_bar_9_1[] = {{0, 0}, {2, 0},  {4, 3},  {6, 0},
                                        {8, 6}, {10, 0}, {12, 4}, {14, 0}};
constexpr TwoByteEntry two_bar_9_2[] = {{0, 0}, {3, 2},  {4, 0},  {6, 4},
                                        {8, 6}, {10, 0}, {12, 3}, {14, 5}};
// Twelve entries, the most in any two_bar table, and seven of them have argument 0. Its partner
// two_bar_10_2 has ten, so the variants of a row may differ in length.
constexpr TwoByteEntry two_bar_10_1[] = {{0, 0}, {2, 0},  {3, 3},  {4, 0},  {6, 0},  {7, 4},
                                         {8, 6}, {10, 0}, {11, 3}, {12, 0}, {14, 0}, {15, 5}};
constexpr TwoByteEntry two_bar_10_2[] = {{0, 0}, {2, 0},  {3, 2},  {4, 0},  {6, 3},
                                         {8, 6}, {10, 0}, {11, 5}, {12, 0}, {14, 2}};
constexpr TwoByteEntry two_bar_11_1[] = {{0, 0}, {3, 3}, {6, 0}, {8, 6}, {11, 5}, {14, 2}};
constexpr TwoByteEntry two_bar_11_2[] = {{0, 0}, {2, 4}, {5, 2}, {8, 6}, {10, 3}, {13, 5}};
constexpr TwoByteEntry two_bar_12_1[] = {{0, 0}, {2, 2},  {4, 3},  {6, 5},
                                         {8, 6}, {10, 5}, {12, 3}, {14, 2}};
constexpr TwoByteEntry two_bar_12_2[] = {{0, 0}, {2, 5},  {4, 3},  {6, 4},
                                         {8, 6}, {10, 2}, {12, 4}, {14, 3}};
constexpr TwoByteEntry two_bar_13_1[] = {{0, 0}, {2, 2},  {4, 5},  {6, 0},
                                         {8, 3}, {10, 5}, {12, 6}, {14, 4}};
constexpr TwoByteEntry two_bar_13_2[] = {{0, 0}, {2, 4},  {4, 5},  {6, 0},
                                         {8, 2}, {10, 5}, {12, 6}, {14, 3}};
// With three entries each, this table and its partner are the shortest of the two_bar group. They
// share only the entry at 0; the others stand at 6 and 12 here and at 4 and 10 there.
constexpr TwoByteEntry two_bar_14_1[] = {{0, 0}, {6, 4}, {12, 2}};
constexpr TwoByteEntry two_bar_14_2[] = {{0, 0}, {4, 5}, {10, 3}};
constexpr TwoByteEntry two_bar_15_1[] = {{0, 0}, {3, 4}, {6, 2}, {10, 5}, {14, 3}};
constexpr TwoByteEntry two_bar_15_2[] = {{0, 0}, {6, 5}, {8, 6}, {11, 3}, {14, 4}};
// Fill tables use positions 0 to 7 only. Where a two_fill table has the bass argument 6, it is at
// position 0, as here. Rows 0 and 1 hold the same entries in both variants, although their two_bar
// rows differ.
constexpr TwoByteEntry two_fill_0_1[] = {{0, 6}, {2, 5}, {4, 3}, {6, 2}};
constexpr TwoByteEntry two_fill_0_2[] = {{0, 6}, {2, 2}, {4, 4}, {6, 5}};
constexpr TwoByteEntry two_fill_1_1[] = {{0, 6}, {2, 5}, {4, 3}, {6, 2}};
constexpr TwoByteEntry two_fill_1_2[] = {{0, 6}, {2, 2}, {4, 4}, {6, 5}};
constexpr TwoByteEntry two_fill_2_1[] = {{0, 6}, {2, 4}, {4, 3}, {6, 2}};
constexpr TwoByteEntry two_fill_2_2[] = {{0, 0}, {2, 2}, {4, 4}, {6, 3}};
// Only two entries, and the first stands at 2, so a fill may begin with a gap. Row 5 has the same
// pair of tables.
constexpr TwoByteEntry two_fill_3_1[] = {{2, 4}, {6, 2}};
constexpr TwoByteEntry two_fill_3_2[] = {{2, 2}, {6, 5}};
constexpr TwoByteEntry two_fill_4_1[] = {{0, 3}, {3, 5}, {6, 2}};
constexpr TwoByteEntry two_fill_4_2[] = {{2, 5}, {4, 3}, {6, 2}};
constexpr TwoByteEntry two_fill_5_1[] = {{2, 4}, {6, 2}};
constexpr TwoByteEntry two_fill_5_2[] = {{2, 2}, {6, 5}};
constexpr TwoByteEntry two_fill_6_1[] = {{0, 6}, {3, 5}, {6, 3}};
constexpr TwoByteEntry two_fill_6_2[] = {{0, 6}, {2, 3}, {6, 5}};
constexpr TwoByteEntry two_fill_7_1[] = {{0, 3}, {2, 5}, {6, 2}};
constexpr TwoByteEntry two_fill_7_2[] = {{0, 2}, {4, 5}, {6, 3}};
constexpr TwoByteEntry two_fill_8_1[] = {{0, 0}, {2, 4}, {4, 3}, {6, 5}};
constexpr TwoByteEntry two_fill_8_2[] = {{0, 0}, {3, 5}, {4, 2}, {7, 3}};
// Row 10 repeats this row in both variants. The copies exist because two_fill has one row for each
// row of two_bar; removing one would move all later rows.
constexpr TwoByteEntry two_fill_9_1[] = {{0, 0}, {2, 3}, {4, 0}, {6, 5}};
constexpr TwoByteEntry two_fill_9_2[] = {{0, 0}, {3, 4}, {4, 0}, {6, 2}};
constexpr TwoByteEntry two_fill_10_1[] = {{0, 0}, {2, 3}, {4, 0}, {6, 5}};
constexpr TwoByteEntry two_fill_10_2[] = {{0, 0}, {3, 4}, {4, 0}, {6, 2}};
constexpr TwoByteEntry two_fill_11_1[] = {{0, 0}, {3, 4}, {6, 2}};
constexpr TwoByteEntry two_fill_11_2[] = {{0, 0}, {2, 3}, {5, 5}};
constexpr TwoByteEntry two_fill_12_1[] = {{0, 6}, {2, 5}, {4, 4}, {6, 2}};
constexpr TwoByteEntry two_fill_12_2[] = {{0, 6}, {2, 2}, {4, 3}, {6, 5}};
constexpr TwoByteEntry two_fill_13_1[] = {{0, 6}, {2, 4}, {4, 5}, {6, 3}};
constexpr TwoByteEntry two_fill_13_2[] = {{0, 6}, {2, 5}, {4, 3}, {6, 2}};
// Two entries at 0 and 6, and two_fill_14_2 has them at 0 and 4. As in two_bar, row 14 is among
// the sparsest.
constexpr TwoByteEntry two_fill_14_1[] = {{0, 3}, {6, 5}};
constexpr TwoByteEntry two_fill_14_2[] = {{0, 5}, {4, 2}};
constexpr TwoByteEntry two_fill_15_1[] = {{0, 3}, {3, 5}, {6, 2}};
constexpr TwoByteEntry two_fill_15_2[] = {{0, 5}, {2, 3}, {6, 4}};
// Indexed first by row, 0 to 15, and then by variant, where 0 selects the table ending in _1:
// two_bar[3][1] views two_bar_3_2. The outer braces are doubled because std::array is a struct
// around a plain array.
constexpr std::array<std::array<std::span<const TwoByteEntry>, 2>, 16> two_bar = {
    {{two_bar_0_1, two_bar_0_2},
     {two_bar_1_1, two_bar_1_2},
     {two_bar_2_1, two_bar_2_2},
     {two_bar_3_1, two_bar_3_2},
     {two_bar_4_1, two_bar_4_2},
     {two_bar_5_1, two_bar_5_2},
     {two_bar_6_1, two_bar_6_2},
     {two_bar_7_1, two_bar_7_2},
     {two_bar_8_1, two_bar_8_2},
     {two_bar_9_1, two_bar_9_2},
     {two_bar_10_1, two_bar_10_2},
     {two_bar_11_1, two_bar_11_2},
     {two_bar_12_1, two_bar_12_2},
     {two_bar_13_1, two_bar_13_2},
     {two_bar_14_1, two_bar_14_2},
     {two_bar_15_1, two_bar_15_2}}};
// Uses the same row and variant numbers as two_bar, so one pair of indices finds a bar table and
// its fill. For example, two_fill[8][1] has entries at 0, 3, 4 and 7, which are also the first
// four positions of two_bar[8][1].
constexpr std::array<std::array<std::span<const TwoByteEntry>, 2>, 16> two_fill = {
    {{two_fill_0_1, two_fill_0_2},
     {two_fill_1_1, two_fill_1_2},
     {two_fill_2_1, two_fill_2_2},
     {two_fill_3_1, two_fill_3_2},
     {two_fill_4_1, two_fill_4_2},
     {two_fill_5_1, two_fill_5_2},
     {two_fill_6_1, two_fill_6_2},
     {two_fill_7_1, two_fill_7_2},
     {two_fill_8_1, two_fill_8_2},
     {two_fill_9_1, two_fill_9_2},
     {two_fill_10_1, two_fill_10_2},
     {two_fill_11_1, two_fill_11_2},
     {two_fill_12_1, two_fill_12_2},
     {two_fill_13_1, two_fill_13_2},
     {two_fill_14_1, two_fill_14_2},
     {two_fill_15_1, two_fill_15_2}}};
// Has six entries at 0, 4, 6, 10, 12 and 14, where two_bar_0_1 has eight. Rows 0, 1, 2 and 12
// place their entries differently from two_bar; in the other twelve rows both groups have the same
// positions, variant by variant.
constexpr ThreeByteEntry three_bar_0_1[] = {{0, 0, 0},  {4, 0, 0},  {6, 1, 0},
                                            {10, 1, 0}, {12, 0, 0}, {14, 1, 0}};
constexpr ThreeByteEntry three_bar_0_2[] = {{0, 0, 0}, {2, 1, 0},  {6, 1, 0},
                                            {8, 0, 0}, {12, 0, 0}, {14, 1, 0}};
constexpr ThreeByteEntry three_bar_1_1[] = {{0, 3, 0}, {4, 1, 0},  {6, 1, 0},
                                            {8, 4, 0}, {12, 0, 0}, {14, 1, 0}};
constexpr ThreeByteEntry three_bar_1_2[] = {{0, 3, 0}, {3, 1, 0},  {4, 2, 0},
                                            {8, 4, 0}, {10, 1, 0}, {12, 0, 0}};
constexpr ThreeByteEntry three_bar_2_1[] = {{0, 3, 0}, {2, 1, 0},  {4, 2, 0},
                                            {8, 4, 0}, {10, 1, 0}, {12, 2, 0}};
constexpr ThreeByteEntry three_bar_2_2[] = {{0, 3, 0}, {4, 2, 0},  {6, 1, 0},
                                            {8, 4, 0}, {12, 2, 0}, {14, 1, 0}};
// Same positions as two_bar_3_1: 2, 6, 10 and 14. Figures 2 and 1 alternate, and three_bar_5_1
// holds the very same entries, while the two_bar tables of rows 3 and 5 differ in their arguments.
constexpr ThreeByteEntry three_bar_3_1[] = {{2, 2, 0}, {6, 1, 0}, {10, 2, 0}, {14, 1, 0}};
constexpr ThreeByteEntry three_bar_3_2[] = {{2, 1, 0}, {5, 2, 0}, {10, 1, 0}, {14, 2, 0}};
constexpr ThreeByteEntry three_bar_4_1[] = {{2, 2, 0}, {6, 1, 0}, {10, 2, 0}, {13, 1, 0}};
constexpr ThreeByteEntry three_bar_4_2[] = {{0, 2, 0}, {5, 1, 0}, {10, 2, 0}, {14, 1, 0}};
constexpr ThreeByteEntry three_bar_5_1[] = {{2, 2, 0}, {6, 1, 0}, {10, 2, 0}, {14, 1, 0}};
constexpr ThreeByteEntry three_bar_5_2[] = {{2, 1, 0}, {6, 2, 0}, {10, 1, 0}, {14, 2, 0}};
constexpr ThreeByteEntry three_bar_6_1[] = {{0, 3, 0}, {3, 2, 0},  {6, 1, 0},
                                            {8, 4, 0}, {11, 1, 0}, {14, 2, 0}};
constexpr ThreeByteEntry three_bar_6_2[] = {{0, 3, 0}, {2, 1, 0},  {6, 2, 0},
                                            {8, 4, 0}, {10, 2, 0}, {14, 1, 0}};
constexpr ThreeByteEntry three_bar_7_1[] = {
    {0, 2, 0}, {4, 1, 0}, {6, 2, 0}, {10, 1, 0}, {12, 2, 0}};
constexpr ThreeByteEntry three_bar_7_2[] = {{0, 1, 0}, {2, 2, 0},  {6, 1, 0},
                                            {8, 2, 0}, {12, 1, 0}, {14, 2, 0}};
constexpr ThreeByteEntry three_bar_8_1[] = {{0, 2, 0}, {2, 1, 0},  {4, 2, 0},  {6, 1, 0},
                                            {8, 2, 0}, {10, 1, 0}, {12, 2, 0}, {14, 1, 0}};
// Entries come in close pairs, 3 and 4, 7 and 8, 11 and 12, with the last at 15. The figures 3, 1,
// 2, 1 are given twice, once for each half.
constexpr ThreeByteEntry three_bar_8_2[] = {{0, 3, 0}, {3, 1, 0},  {4, 2, 0},  {7, 1, 0},
                                            {8, 3, 0}, {11, 1, 0}, {12, 2, 0}, {15, 1, 0}};
constexpr ThreeByteEntry three_bar_9_1[] = {{0, 0, 0}, {2, 3, 0},  {4, 0, 0},  {6, 1, 0},
                                            {8, 0, 0}, {10, 3, 0}, {12, 0, 0}, {14, 1, 0}};
constexpr ThreeByteEntry three_bar_9_2[] = {{0, 0, 0}, {3, 3, 0},  {4, 2, 0},  {6, 1, 0},
                                            {8, 0, 0}, {10, 3, 0}, {12, 2, 0}, {14, 1, 0}};
// Twelve entries at the positions of two_bar_10_1. Figure 3 fills all but three of them: 4 and 8
// have figure 0, and 12 has figure 2.
constexpr ThreeByteEntry three_bar_10_1[] = {{0, 3, 0},  {2, 3, 0},  {3, 3, 0},  {4, 0, 0},
                                             {6, 3, 0},  {7, 3, 0},  {8, 0, 0},  {10, 3, 0},
                                             {11, 3, 0}, {12, 2, 0}, {14, 3, 0}, {15, 3, 0}};
constexpr ThreeByteEntry three_bar_10_2[] = {{0, 0, 0},  {2, 3, 0}, {3, 3, 0},  {4, 2, 0},
                                             {6, 3, 0},  {8, 0, 0}, {10, 3, 0}, {11, 3, 0},
                                             {12, 2, 0}, {14, 3, 0}};
constexpr ThreeByteEntry three_bar_11_1[] = {{0, 3, 0}, {3, 2, 0},  {6, 0, 0},
                                             {8, 3, 0}, {11, 1, 0}, {14, 2, 0}};
constexpr ThreeByteEntry three_bar_11_2[] = {{0, 0, 0}, {2, 3, 0},  {5, 2, 0},
                                             {8, 0, 0}, {10, 3, 0}, {13, 1, 0}};
constexpr ThreeByteEntry three_bar_12_1[] = {{0, 3, 0}, {4, 2, 0},  {6, 1, 0},
                                             {8, 4, 0}, {12, 2, 0}, {14, 1, 0}};
constexpr ThreeByteEntry three_bar_12_2[] = {{0, 3, 0}, {2, 1, 0},  {6, 2, 0},
                                             {8, 4, 0}, {10, 2, 0}, {14, 1, 0}};
// Figure 4 stands at position 12 in both variants of this row. In the other three_bar rows that
// use it, 1, 2, 6 and 12, it stands at 8.
constexpr ThreeByteEntry three_bar_13_1[] = {{0, 3, 0}, {2, 1, 0},  {4, 2, 0},  {6, 3, 0},
                                             {8, 1, 0}, {10, 2, 0}, {12, 4, 0}, {14, 1, 0}};
constexpr ThreeByteEntry three_bar_13_2[] = {{0, 3, 0}, {2, 2, 0},  {4, 1, 0},  {6, 3, 0},
                                             {8, 2, 0}, {10, 1, 0}, {12, 4, 0}, {14, 2, 0}};
constexpr ThreeByteEntry three_bar_14_1[] = {{0, 2, 0}, {6, 1, 0}, {12, 3, 0}};
constexpr ThreeByteEntry three_bar_14_2[] = {{0, 0, 0}, {4, 1, 0}, {10, 2, 0}};
constexpr ThreeByteEntry three_bar_15_1[] = {
    {0, 2, 0}, {3, 1, 0}, {6, 2, 0}, {10, 1, 0}, {14, 2, 0}};
constexpr ThreeByteEntry three_bar_15_2[] = {
    {0, 1, 0}, {6, 2, 0}, {8, 3, 0}, {11, 1, 0}, {14, 2, 0}};
// Covers positions 0 to 7, like the two_fill tables, but not always the same ones: three_fill_0_2
// has three entries at 0, 3 and 6, where two_fill_0_2 has four at 0, 2, 4 and 6.
constexpr ThreeByteEntry three_fill_0_1[] = {{0, 0, 0}, {2, 1, 0}, {4, 2, 0}, {6, 1, 0}};
constexpr ThreeByteEntry three_fill_0_2[] = {{0, 0, 0}, {3, 1, 0}, {6, 2, 0}};
// Rows 1, 2, 12 and 13 have this same first variant. In the second variant rows 1 and 2 agree with
// each other, and so do rows 12 and 13. Figure 4 appears in the three_fill tables at position 0
// only.
constexpr ThreeByteEntry three_fill_1_1[] = {{0, 4, 0}, {2, 1, 0}, {4, 2, 0}, {6, 1, 0}};
constexpr ThreeByteEntry three_fill_1_2[] = {{0, 4, 0}, {4, 1, 0}, {6, 2, 0}};
constexpr ThreeByteEntry three_fill_2_1[] = {{0, 4, 0}, {2, 1, 0}, {4, 2, 0}, {6, 1, 0}};
constexpr ThreeByteEntry three_fill_2_2[] = {{0, 4, 0}, {4, 1, 0}, {6, 2, 0}};
// Three entries, where two_fill_3_1 has two: here position 4 is filled as well. three_fill_4_2
// holds the same three.
constexpr ThreeByteEntry three_fill_3_1[] = {{2, 1, 0}, {4, 2, 0}, {6, 1, 0}};
constexpr ThreeByteEntry three_fill_3_2[] = {{0, 2, 0}, {2, 1, 0}, {6, 2, 0}};
constexpr ThreeByteEntry three_fill_4_1[] = {{0, 2, 0}, {3, 1, 0}, {6, 2, 0}};
constexpr ThreeByteEntry three_fill_4_2[] = {{2, 1, 0}, {4, 2, 0}, {6, 1, 0}};
constexpr ThreeByteEntry three_fill_5_1[] = {{2, 1, 0}, {6, 2, 0}};
constexpr ThreeByteEntry three_fill_5_2[] = {{2, 2, 0}, {6, 1, 0}};
constexpr ThreeByteEntry three_fill_6_1[] = {{0, 4, 0}, {3, 2, 0}, {6, 1, 0}};
constexpr ThreeByteEntry three_fill_6_2[] = {{0, 4, 0}, {2, 1, 0}, {6, 2, 0}};
constexpr ThreeByteEntry three_fill_7_1[] = {{0, 2, 0}, {2, 1, 0}, {6, 2, 0}};
constexpr ThreeByteEntry three_fill_7_2[] = {{0, 1, 0}, {4, 2, 0}, {6, 1, 0}};
constexpr ThreeByteEntry three_fill_8_1[] = {{0, 3, 0}, {2, 1, 0}, {4, 2, 0}, {6, 1, 0}};
// The only three_fill table that reaches position 7, the top of the fill range.
constexpr ThreeByteEntry three_fill_8_2[] = {{0, 2, 0}, {3, 1, 0}, {4, 3, 0}, {7, 1, 0}};
// Rows 9 and 10 are equal in both variants, just as they are in two_fill.
constexpr ThreeByteEntry three_fill_9_1[] = {{0, 3, 0}, {2, 2, 0}, {4, 0, 0}, {6, 1, 0}};
constexpr ThreeByteEntry three_fill_9_2[] = {{0, 0, 0}, {3, 1, 0}, {4, 3, 0}, {6, 2, 0}};
constexpr ThreeByteEntry three_fill_10_1[] = {{0, 3, 0}, {2, 2, 0}, {4, 0, 0}, {6, 1, 0}};
constexpr ThreeByteEntry three_fill_10_2[] = {{0, 0, 0}, {3, 1, 0}, {4, 3, 0}, {6, 2, 0}};
constexpr ThreeByteEntry three_fill_11_1[] = {{0, 3, 0}, {3, 2, 0}, {6, 1, 0}};
constexpr ThreeByteEntry three_fill_11_2[] = {{0, 0, 0}, {2, 2, 0}, {5, 1, 0}};
constexpr ThreeByteEntry three_fill_12_1[] = {{0, 4, 0}, {2, 1, 0}, {4, 2, 0}, {6, 1, 0}};
constexpr ThreeByteEntry three_fill_12_2[] = {{0, 4, 0}, {2, 2, 0}, {4, 1, 0}, {6, 2, 0}};
constexpr ThreeByteEntry three_fill_13_1[] = {{0, 4, 0}, {2, 1, 0}, {4, 2, 0}, {6, 1, 0}};
constexpr ThreeByteEntry three_fill_13_2[] = {{0, 4, 0}, {2, 2, 0}, {4, 1, 0}, {6, 2, 0}};
constexpr ThreeByteEntry three_fill_14_1[] = {{0, 2, 0}, {6, 1, 0}};
constexpr ThreeByteEntry three_fill_14_2[] = {{0, 1, 0}, {4, 2, 0}};
constexpr ThreeByteEntry three_fill_15_1[] = {{0, 2, 0}, {3, 1, 0}, {6, 2, 0}};
constexpr ThreeByteEntry three_fill_15_2[] = {{0, 1, 0}, {2, 2, 0}, {6, 1, 0}};
// Follows the layout of two_bar, with the row first and the variant second, so the same pair of
// indices selects the matching table of either set. The element types differ, and so may the
// lengths: two_bar[0][0] has eight entries and three_bar[0][0] six.
constexpr std::array<std::array<std::span<const ThreeByteEntry>, 2>, 16> three_bar = {
    {{three_bar_0_1, three_bar_0_2},
     {three_bar_1_1, three_bar_1_2},
     {three_bar_2_1, three_bar_2_2},
     {three_bar_3_1, three_bar_3_2},
     {three_bar_4_1, three_bar_4_2},
     {three_bar_5_1, three_bar_5_2},
     {three_bar_6_1, three_bar_6_2},
     {three_bar_7_1, three_bar_7_2},
     {three_bar_8_1, three_bar_8_2},
     {three_bar_9_1, three_bar_9_2},
     {three_bar_10_1, three_bar_10_2},
     {three_bar_11_1, three_bar_11_2},
     {three_bar_12_1, three_bar_12_2},
     {three_bar_13_1, three_bar_13_2},
     {three_bar_14_1, three_bar_14_2},
     {three_bar_15_1, three_bar_15_2}}};
// Completes the set of four arrays that share their row and variant numbers. A new row has to be
// added to all four and the size 16 raised in each, or an index that is valid for one would run
// past the end of another.
constexpr std::array<std::array<std::span<const ThreeByteEntry>, 2>, 16> three_fill = {
    {{three_fill_0_1, three_fill_0_2},
     {three_fill_1_1, three_fill_1_2},
     {three_fill_2_1, three_fill_2_2},
     {three_fill_3_1, three_fill_3_2},
     {three_fill_4_1, three_fill_4_2},
     {three_fill_5_1, three_fill_5_2},
     {three_fill_6_1, three_fill_6_2},
     {three_fill_7_1, three_fill_7_2},
     {three_fill_8_1, three_fill_8_2},
     {three_fill_9_1, three_fill_9_2},
     {three_fill_10_1, three_fill_10_2},
     {three_fill_11_1, three_fill_11_2},
     {three_fill_12_1, three_fill_12_2},
     {three_fill_13_1, three_fill_13_2},
     {three_fill_14_1, three_fill_14_2},
     {three_fill_15_1, three_fill_15_2}}};

} // namespace arranger::pattern_tables
