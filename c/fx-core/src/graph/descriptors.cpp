/*
 * Holds one constant table of effect parameter records and answers questions about it by effect
 * kind. A second table, indexed by the numeric value of the kind, says which run of records
 * belongs to that kind, so a lookup is an index plus a subspan with no searching or allocation.
 * Where a node's own data changes its parameters, the run is copied into a vector and the copy is
 * edited, leaving the constant table untouched. The last two functions work on values: one fits a
 * requested number to a record's range, the other steps a node's smoothed parameter. The order of
 * records within a run matters, because positions are used as indices.
 */
#include "fx/graph/descriptors.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>

namespace fx {

namespace {

// The records, transcribed from the parameter tables. Columns: name, unit, minimum, maximum,
// default, smoothing ms, role, whole numbers.
constexpr std::array<ParameterDescriptor, parameter_descriptor_count> descriptor_rows = {{
    {"Level", "linear", 0.0, 4.0, 1.0, 10.0, 0, false},
    {"Stereo balance", "linear", -1.0, 1.0, 0.0, 10.0, 1, false},
    {"Frequency", "Hz", 20.0, 172800.0, 1000.0, 5.0, 2, false},
    {"Gain", "dB", -24.0, 24.0, 0.0, 5.0, 3, false},
    {"Q", "Q", 0.1, 24.0, 0.707, 5.0, 4, false},
    {"Delay", "ms", 0.0, 5000.0, 350.0, 0.0, 5, false},
    {"Feedback", "linear", 0.0, 0.98, 0.35, 15.0, 6, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.25, 15.0, 7, false},
    {"Feedback lowpass", "Hz", 200.0, 172800.0, 4500.0, 5.0, 8, false},
    {"Delay time constant", "ms", 0.0, 5000.0, 80.0, 0.0, 9, false},
    {"Ping pong", "boolean", 0.0, 1.0, 0.0, 0.0, 10, true},
    {"L/R offset", "ms", -100.0, 100.0, 0.0, 0.0, 61, false},
    {"Wet low cut", "Hz", 0.0, 2400.0, 0.0, 0.0, 34, false},
    {"Wet high cut", "Hz", 0.0, 20000.0, 0.0, 0.0, 35, false},
    {"Wet stereo width", "linear", 0.0, 2.0, 1.0, 0.0, 14, false},
    {"Feedback decay", "linear", 0.0, 0.999, 0.8, 10.0, 11, false},
    {"Damping", "linear", 0.0, 0.999, 0.4, 10.0, 12, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.3, 10.0, 7, false},
    {"Predelay", "ms", 0.0, 200.0, 20.0, 10.0, 13, false},
    {"Input diffusion", "linear", 0.0, 1.0, 1.0, 0.0, 42, false},
    {"Tank diffusion", "linear", 0.0, 1.0, 1.0, 0.0, 62, false},
    {"Wet low cut", "Hz", 0.0, 2400.0, 0.0, 0.0, 34, false},
    {"Wet high cut", "Hz", 0.0, 20000.0, 0.0, 0.0, 35, false},
    {"Wet stereo width", "linear", 0.0, 2.0, 1.0, 0.0, 14, false},
    {"Stereo width", "linear", 0.0, 2.0, 1.0, 10.0, 14, false},
    {"Bass mono cutoff", "Hz", 0.0, 600.0, 0.0, 14.0, 210, false},
    {"Bass mono slope", "", 0.0, 1.0, 0.0, 0.0, 211, true},
    {"Mid trim", "dB", -24.0, 12.0, 0.0, 12.0, 212, false},
    {"Side shelf frequency", "Hz", 500.0, 12000.0, 3500.0, 14.0, 213, false},
    {"Side shelf gain", "dB", -12.0, 12.0, 0.0, 12.0, 214, false},
    {"Image monitor", "", 0.0, 2.0, 0.0, 0.0, 215, true},
    {"Output trim", "dB", -24.0, 12.0, 0.0, 12.0, 3, false},
    {"Compressor", "boolean", 0.0, 1.0, 0.0, 0.0, 15, true},
    {"Threshold", "dBFS", -120.0, 0.0, -20.0, 0.0, 16, false},
    {"Ratio", "ratio", 1.0, 100.0, 4.0, 0.0, 17, false},
    {"Attack", "ms", 0.01, 1000.0, 10.0, 0.0, 18, false},
    {"Compressor release", "ms", 1.0, 5000.0, 120.0, 0.0, 19, false},
    {"Knee", "dB", 0.0, 48.0, 6.0, 0.0, 20, false},
    {"Makeup", "dB", -24.0, 48.0, 0.0, 0.0, 21, false},
    {"Sample ceiling", "linear", 0.01, 1.0, 0.95, 0.0, 22, false},
    {"Peak-guard release", "ms", 1.0, 5000.0, 60.0, 0.0, 23, false},
    {"Threshold", "dBFS", -120.0, 0.0, -20.0, 0.0, 16, false},
    {"Ratio", "ratio", 1.0, 100.0, 4.0, 0.0, 17, false},
    {"Attack", "ms", 0.01, 1000.0, 10.0, 0.0, 18, false},
    {"Compressor release", "ms", 1.0, 5000.0, 120.0, 0.0, 19, false},
    {"Knee", "dB", 0.0, 48.0, 6.0, 0.0, 20, false},
    {"Makeup", "dB", -24.0, 48.0, 0.0, 0.0, 21, false},
    {"Parallel dry/wet", "linear", 0.0, 1.0, 1.0, 10.0, 7, false},
    {"Sidechain low cut", "Hz", 0.0, 3000.0, 0.0, 0.0, 34, false},
    {"Sidechain high cut", "Hz", 0.0, 20000.0, 0.0, 0.0, 35, false},
    {"RMS average", "ms", 1.0, 80.0, 12.0, 0.0, 46, false},
    {"Peak/RMS blend", "linear", 0.0, 1.0, 0.0, 0.0, 63, false},
    {"Reduction limit (0 = off)", "dB", 0.0, 72.0, 0.0, 0.0, 45, false},
    {"Gain hold", "ms", 0.0, 500.0, 0.0, 0.0, 64, false},
    {"Program release", "linear", 0.0, 1.0, 0.0, 0.0, 65, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 0.0, 47, false},
    {"Listen to sidechain", "boolean", 0.0, 1.0, 0.0, 0.0, 48, true},
    {"Drive", "dB", -24.0, 60.0, 0.0, 0.0, 24, false},
    {"Output gain", "linear", 0.0, 4.0, 1.0, 0.0, 0, false},
    {"Voices", "voices", 1.0, 4.0, 3.0, 0.0, 28, true},
    {"LFO rate", "Hz", 0.01, 16.0, 0.8, 0.0, 25, false},
    {"Depth", "linear", 0.0, 1.0, 0.5, 0.0, 26, false},
    {"Voice phase spread", "linear", 0.0, 1.0, 0.7, 0.0, 27, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.35, 0.0, 7, false},
    {"Base delay", "ms", 1.0, 30.0, 14.0, 0.0, 29, false},
    {"Maximum excursion", "ms", 0.0, 12.0, 6.0, 0.0, 30, false},
    {"LFO rate", "Hz", 0.01, 16.0, 0.3, 0.0, 25, false},
    {"Depth", "linear", 0.0, 1.0, 0.8, 0.0, 26, false},
    {"Feedback", "linear", -0.95, 0.95, 0.5, 0.0, 6, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.6, 0.0, 7, false},
    {"Left delay", "ms", 1.0, 2000.0, 340.0, 0.0, 31, false},
    {"Right delay", "ms", 1.0, 2000.0, 435.0, 0.0, 32, false},
    {"Feedback", "linear", 0.0, 0.97, 0.38, 15.0, 6, false},
    {"Feedback crossfeed", "linear", 0.0, 1.0, 0.35, 15.0, 33, false},
    {"Feedback low cut", "Hz", 0.0, 3000.0, 95.0, 15.0, 34, false},
    {"Feedback high cut", "Hz", 200.0, 172800.0, 6500.0, 15.0, 35, false},
    {"Modulation rate", "Hz", 0.02, 8.0, 0.4, 25.0, 25, false},
    {"Modulation depth", "ms", 0.0, 6.0, 0.22, 25.0, 36, false},
    {"Right modulation phase", "°", 0.0, 180.0, 90.0, 25.0, 37, false},
    {"Ducking depth", "dB", 0.0, 30.0, 0.0, 15.0, 38, false},
    {"Ducking recovery", "ms", 20.0, 2000.0, 250.0, 15.0, 39, false},
    {"Wet stereo width", "linear", 0.0, 2.0, 1.0, 15.0, 14, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.25, 15.0, 7, false},
    {"Left time in beats (0 = ms)", "beats", 0.0, 4.0, 0.0, 0.0, 58, false},
    {"Right time in beats (0 = ms)", "beats", 0.0, 4.0, 0.0, 0.0, 59, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.25, 15.0, 7, false},
    {"Predelay", "ms", 0.0, 250.0, 16.0, 45.0, 13, false},
    {"Decay time (RT60)", "s", 0.15, 20.0, 2.1, 45.0, 40, false},
    {"Room size", "ratio", 0.5, 2.0, 1.0, 90.0, 41, false},
    {"Diffusion", "linear", 0.0, 1.0, 0.78, 30.0, 42, false},
    {"Early/late balance", "linear", 0.0, 1.0, 0.76, 25.0, 43, false},
    {"High-band decay ratio", "ratio", 0.1, 1.0, 0.48, 45.0, 44, false},
    {"Decay crossover", "Hz", 200.0, 172800.0, 3900.0, 45.0, 8, false},
    {"Wet low cut", "Hz", 0.0, 3000.0, 80.0, 25.0, 34, false},
    {"Wet high cut", "Hz", 200.0, 172800.0, 10500.0, 25.0, 35, false},
    {"Wet stereo width", "linear", 0.0, 2.0, 1.0, 15.0, 14, false},
    {"Modulation rate", "Hz", 0.02, 4.0, 0.62, 25.0, 25, false},
    {"Modulation depth", "ms", 0.0, 2.0, 0.15, 30.0, 36, false},
    {"Sibilance frequency", "Hz", 650.0, 172800.0, 7000.0, 18.0, 2, false},
    {"Sibilance Q", "Q", 0.25, 10.0, 1.8, 18.0, 4, false},
    {"Threshold", "dBFS", -90.0, 0.0, -25.0, 12.0, 16, false},
    {"Ratio", "ratio", 1.0, 40.0, 5.0, 12.0, 17, false},
    {"Maximum reduction", "dB", 0.0, 36.0, 10.0, 12.0, 45, false},
    {"Attack", "ms", 0.1, 100.0, 1.5, 12.0, 18, false},
    {"Release", "ms", 5.0, 1000.0, 60.0, 15.0, 19, false},
    {"Knee", "dB", 0.0, 24.0, 6.0, 12.0, 20, false},
    {"RMS detector time", "ms", 0.3, 40.0, 3.0, 12.0, 46, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 12.0, 47, false},
    {"Split-band blend", "linear", 0.0, 1.0, 1.0, 12.0, 49, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 12.0, 7, false},
    {"Listen to sidechain", "boolean", 0.0, 1.0, 0.0, 5.0, 48, true},
    {"Attack gain", "dB", -18.0, 18.0, 4.0, 15.0, 50, false},
    {"Sustain gain", "dB", -18.0, 18.0, 0.0, 15.0, 51, false},
    {"Fast detector time", "ms", 0.15, 15.0, 1.8, 15.0, 18, false},
    {"Slow detector time", "ms", 20.0, 350.0, 45.0, 15.0, 19, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 15.0, 47, false},
    {"Detector low cut", "Hz", 0.0, 3000.0, 0.0, 15.0, 34, false},
    {"Output gain", "dB", -24.0, 12.0, 0.0, 15.0, 3, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 15.0, 7, false},
    {"Modulation rate", "Hz", 0.02, 30.0, 3.8, 20.0, 25, false},
    {"Depth", "linear", 0.0, 1.0, 0.55, 20.0, 26, false},
    {"Waveform shape", "linear", 0.0, 1.0, 0.0, 20.0, 52, false},
    {"Waveform symmetry", "ratio", 0.1, 0.9, 0.5, 20.0, 53, false},
    {"Right modulation phase", "°", 0.0, 180.0, 0.0, 20.0, 37, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 15.0, 7, false},
    {"Cycle in beats (0 = Hz)", "beats", 0.0, 8.0, 0.0, 0.0, 60, false},
    {"Modulation rate", "Hz", 0.02, 30.0, 0.8, 20.0, 25, false},
    {"Depth", "linear", 0.0, 1.0, 0.55, 20.0, 26, false},
    {"Waveform shape", "linear", 0.0, 1.0, 0.0, 20.0, 52, false},
    {"Waveform symmetry", "ratio", 0.1, 0.9, 0.5, 20.0, 53, false},
    {"Stereo balance", "linear", -1.0, 1.0, 0.0, 10.0, 1, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 15.0, 7, false},
    {"Cycle in beats (0 = Hz)", "beats", 0.0, 8.0, 0.0, 0.0, 60, false},
    {"Modulation rate", "Hz", 0.02, 8.0, 0.24, 25.0, 25, false},
    {"Base delay", "ms", 0.4, 12.0, 3.8, 50.0, 29, false},
    {"Modulation depth", "ms", 0.0, 8.0, 2.9, 50.0, 36, false},
    {"Feedback", "linear", -0.95, 0.95, 0.5, 25.0, 6, false},
    {"Feedback lowpass", "Hz", 200.0, 172800.0, 7000.0, 25.0, 8, false},
    {"Right modulation phase", "°", 0.0, 180.0, 90.0, 25.0, 37, false},
    {"Invert wet signal", "boolean", 0.0, 1.0, 0.0, 15.0, 54, true},
    {"Dry/wet", "linear", 0.0, 1.0, 0.5, 15.0, 7, false},
    {"Drive", "dB", -12.0, 36.0, 7.0, 12.0, 24, false},
    {"Bias", "linear", -0.65, 0.65, 0.0, 15.0, 55, false},
    {"Saturation curve", "linear", 0.0, 1.0, 0.25, 15.0, 56, false},
    {"Wet low cut", "Hz", 0.0, 3000.0, 15.0, 20.0, 34, false},
    {"Wet high cut", "Hz", 1000.0, 172800.0, 18000.0, 20.0, 35, false},
    {"Drive compensation", "linear", 0.0, 1.0, 0.45, 12.0, 57, false},
    {"Output gain", "dB", -30.0, 18.0, 0.0, 12.0, 3, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 15.0, 7, false},
    {"Voices", "voices", 1.0, 4.0, 3.0, 0.0, 28, true},
    {"Modulation rate", "Hz", 0.02, 12.0, 0.65, 0.0, 25, false},
    {"Modulation excursion", "ms", 0.0, 12.0, 3.2, 0.0, 36, false},
    {"Base delay", "ms", 2.0, 48.0, 9.0, 0.0, 29, false},
    {"Tap spread", "ms", 0.0, 18.0, 7.0, 0.0, 66, false},
    {"Voice phase spread", "linear", 0.0, 1.0, 0.9, 0.0, 27, false},
    {"Right modulation phase", "°", 0.0, 180.0, 110.0, 0.0, 37, false},
    {"Sine/triangle blend", "linear", 0.0, 1.0, 0.0, 0.0, 52, false},
    {"Modulation drift", "linear", 0.0, 1.0, 0.18, 0.0, 67, false},
    {"Wet low cut", "Hz", 0.0, 2400.0, 120.0, 0.0, 34, false},
    {"Wet high cut", "Hz", 0.0, 20000.0, 9600.0, 0.0, 35, false},
    {"Wet stereo width", "linear", 0.0, 2.0, 1.0, 0.0, 14, false},
    {"Wet gain", "dB", -18.0, 12.0, 0.0, 0.0, 3, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.36, 0.0, 7, false},
    {"Cycle in beats (0 = Hz)", "beats", 0.0, 16.0, 0.0, 0.0, 60, false},
    {"Input trim", "dB", -24.0, 24.0, 0.0, 0.0, 68, false},
    {"True-peak ceiling", "dBTP", -24.0, 0.0, -1.0, 0.0, 69, false},
    {"Limiter release", "ms", 5.0, 500.0, 75.0, 15.0, 19, false},
    {"Gain hold", "ms", 0.0, 200.0, 0.0, 0.0, 64, false},
    {"Program release", "linear", 0.0, 1.0, 0.35, 15.0, 65, false},
    {"Gain contour", "linear", 0.0, 1.0, 0.65, 15.0, 71, false},
    {"Transient link", "linear", 0.0, 1.0, 1.0, 15.0, 47, false},
    {"Release link", "linear", 0.0, 1.0, 1.0, 15.0, 70, false},
    {"Frequency", "Hz", 20.0, 20000.0, 2800.0, 12.0, 2, false},
    {"Q", "Q", 0.35, 24.0, 2.0, 12.0, 4, false},
    {"Static gain", "dB", -18.0, 18.0, 0.0, 12.0, 3, false},
    {"Dynamic range", "dB", -18.0, 18.0, -6.0, 12.0, 45, false},
    {"Threshold", "dBFS", -84.0, 0.0, -24.0, 12.0, 16, false},
    {"Ratio", "ratio", 1.0, 20.0, 2.5, 12.0, 17, false},
    {"Knee", "dB", 0.0, 24.0, 6.0, 12.0, 20, false},
    {"Attack time", "ms", 0.1, 200.0, 8.0, 12.0, 18, false},
    {"Release time", "ms", 5.0, 2000.0, 110.0, 12.0, 19, false},
    {"Peak/RMS blend", "linear", 0.0, 1.0, 1.0, 12.0, 63, false},
    {"RMS detector time", "ms", 0.5, 100.0, 12.0, 12.0, 46, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 12.0, 47, false},
    {"Listen to sidechain", "boolean", 0.0, 1.0, 0.0, 5.0, 48, true},
    {"Low crossover", "Hz", 30.0, 18000.0, 180.0, 24.0, 72, false},
    {"High crossover", "Hz", 80.0, 20000.0, 2800.0, 24.0, 73, false},
    {"Parallel mix", "linear", 0.0, 1.0, 1.0, 12.0, 7, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 12.0, 47, false},
    {"Solo band", "band", 0.0, 3.0, 0.0, 0.0, 74, true},
    {"Low threshold", "dBFS", -80.0, 0.0, -24.0, 12.0, 75, false},
    {"Low ratio", "ratio", 1.0, 20.0, 2.5, 12.0, 76, false},
    {"Low attack", "ms", 0.1, 250.0, 24.0, 12.0, 77, false},
    {"Low release", "ms", 5.0, 2500.0, 160.0, 12.0, 78, false},
    {"Low knee", "dB", 0.0, 24.0, 6.0, 12.0, 79, false},
    {"Low reduction cap", "dB", 0.0, 36.0, 12.0, 12.0, 80, false},
    {"Low makeup", "dB", -18.0, 18.0, 0.0, 12.0, 81, false},
    {"Low RMS blend", "linear", 0.0, 1.0, 0.8, 12.0, 82, false},
    {"Low RMS time", "ms", 0.5, 100.0, 18.0, 12.0, 83, false},
    {"Mid threshold", "dBFS", -80.0, 0.0, -22.0, 12.0, 84, false},
    {"Mid ratio", "ratio", 1.0, 20.0, 2.0, 12.0, 85, false},
    {"Mid attack", "ms", 0.1, 250.0, 12.0, 12.0, 86, false},
    {"Mid release", "ms", 5.0, 2500.0, 110.0, 12.0, 87, false},
    {"Mid knee", "dB", 0.0, 24.0, 6.0, 12.0, 88, false},
    {"Mid reduction cap", "dB", 0.0, 36.0, 12.0, 12.0, 89, false},
    {"Mid makeup", "dB", -18.0, 18.0, 0.0, 12.0, 90, false},
    {"Mid RMS blend", "linear", 0.0, 1.0, 0.8, 12.0, 91, false},
    {"Mid RMS time", "ms", 0.5, 100.0, 12.0, 12.0, 92, false},
    {"High threshold", "dBFS", -80.0, 0.0, -26.0, 12.0, 93, false},
    {"High ratio", "ratio", 1.0, 20.0, 2.5, 12.0, 94, false},
    {"High attack", "ms", 0.1, 250.0, 4.0, 12.0, 95, false},
    {"High release", "ms", 5.0, 2500.0, 75.0, 12.0, 96, false},
    {"High knee", "dB", 0.0, 24.0, 6.0, 12.0, 97, false},
    {"High reduction cap", "dB", 0.0, 36.0, 12.0, 12.0, 98, false},
    {"High makeup", "dB", -18.0, 18.0, 0.0, 12.0, 99, false},
    {"High RMS blend", "linear", 0.0, 1.0, 0.65, 12.0, 100, false},
    {"High RMS time", "ms", 0.5, 100.0, 6.0, 12.0, 101, false},
    {"Threshold", "dBFS", -96.0, 0.0, -40.0, 12.0, 16, false},
    {"Expansion ratio", "ratio", 1.0, 20.0, 3.0, 12.0, 17, false},
    {"Knee", "dB", 0.0, 24.0, 6.0, 12.0, 20, false},
    {"Max attenuation", "dB", 0.0, 96.0, 30.0, 12.0, 45, false},
    {"Hysteresis", "dB", 0.0, 24.0, 4.0, 12.0, 102, false},
    {"Attack time", "ms", 0.0, 120.0, 0.8, 12.0, 18, false},
    {"Hold", "ms", 0.0, 1000.0, 25.0, 0.0, 64, false},
    {"Release time", "ms", 5.0, 2000.0, 90.0, 12.0, 19, false},
    {"Peak decay", "ms", 0.5, 180.0, 12.0, 12.0, 23, false},
    {"Peak/RMS blend", "linear", 0.0, 1.0, 0.25, 12.0, 63, false},
    {"RMS detector time", "ms", 0.5, 150.0, 10.0, 12.0, 46, false},
    {"Sidechain low cut", "Hz", 0.0, 18000.0, 80.0, 0.0, 34, false},
    {"Sidechain high cut", "Hz", 0.0, 20000.0, 0.0, 0.0, 35, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 12.0, 47, false},
    {"Listen to sidechain", "boolean", 0.0, 1.0, 0.0, 0.0, 48, true},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 12.0, 7, false},
    {"Rotor speed", "mode", 0.0, 2.0, 0.0, 0.0, 103, true},
    {"Drum / horn balance", "linear", -1.0, 1.0, 0.0, 16.0, 104, false},
    {"Doppler", "linear", 0.0, 1.0, 1.0, 25.0, 105, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 18.0, 7, false},
    {"Horn slow speed", "Hz", 0.1, 2.5, 0.88, 0.0, 106, false},
    {"Horn fast speed", "Hz", 2.5, 12.0, 6.65, 0.0, 107, false},
    {"Horn acceleration", "ms", 30.0, 6000.0, 270.0, 0.0, 108, false},
    {"Horn deceleration", "ms", 30.0, 6000.0, 480.0, 0.0, 109, false},
    {"Drum slow speed", "Hz", 0.1, 2.5, 0.68, 0.0, 110, false},
    {"Drum fast speed", "Hz", 2.5, 12.0, 5.95, 0.0, 111, false},
    {"Drum acceleration", "ms", 30.0, 8000.0, 1250.0, 0.0, 112, false},
    {"Drum deceleration", "ms", 30.0, 8000.0, 1900.0, 0.0, 113, false},
    {"Cabinet crossover", "Hz", 250.0, 2400.0, 800.0, 18.0, 72, false},
    {"Mic distance", "m", 0.28, 2.4, 0.62, 38.0, 114, false},
    {"Mic angle", "degrees", 0.0, 180.0, 100.0, 24.0, 115, false},
    {"Directivity", "linear", 0.0, 1.0, 0.82, 20.0, 116, false},
    {"Cabinet high cut", "Hz", 1600.0, 20000.0, 14000.0, 18.0, 35, false},
    {"Wet trim", "dB", -18.0, 12.0, 0.0, 16.0, 3, false},
    {"Modulation rate", "Hz", 0.05, 12.0, 0.45, 24.0, 25, false},
    {"Sweep depth", "linear", 0.0, 1.0, 0.65, 24.0, 26, false},
    {"Regeneration", "linear", -0.88, 0.88, 0.35, 16.0, 6, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.5, 16.0, 7, false},
    {"Stages", "count", 0.0, 3.0, 1.0, 0.0, 117, true},
    {"Sweep center", "Hz", 80.0, 6000.0, 870.0, 22.0, 2, false},
    {"Sine–triangle", "linear", 0.0, 1.0, 0.18, 22.0, 52, false},
    {"Cycle in beats", "beats", 0.0, 16.0, 0.0, 0.0, 60, false},
    {"Stage spread", "octaves", 0.0, 3.0, 0.45, 24.0, 118, false},
    {"Stereo phase", "degrees", 0.0, 180.0, 78.0, 24.0, 37, false},
    {"Stereo offset", "semitones", -12.0, 12.0, 0.0, 24.0, 119, false},
    {"Feedback damping", "Hz", 180.0, 18000.0, 6400.0, 20.0, 8, false},
    {"Bass protection", "Hz", 0.0, 800.0, 0.0, 18.0, 34, false},
    {"Wet trim", "dB", -12.0, 12.0, 0.0, 18.0, 3, false},
    {"Envelope blend", "linear", -1.0, 1.0, 0.0, 24.0, 120, false},
    {"Envelope release", "ms", 25.0, 900.0, 165.0, 24.0, 19, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.25, 18.0, 7, false},
    {"Mid decay (RT60)", "s", 0.15, 16.0, 1.5, 38.0, 40, false},
    {"Predelay", "ms", 0.0, 250.0, 18.0, 0.0, 13, false},
    {"Room size", "linear", 0.5, 2.0, 0.92, 0.0, 41, false},
    {"Reflection width", "linear", 0.0, 2.0, 0.72, 22.0, 121, false},
    {"Early/late balance", "linear", 0.0, 1.0, 0.68, 22.0, 43, false},
    {"Diffusion", "linear", 0.0, 1.0, 0.75, 24.0, 42, false},
    {"Tail width", "linear", 0.0, 2.0, 1.18, 22.0, 14, false},
    {"Modulation rate", "Hz", 0.02, 4.0, 0.46, 24.0, 25, false},
    {"Modulation depth", "ms", 0.0, 2.0, 0.2, 24.0, 36, false},
    {"Bass decay ratio", "linear", 0.2, 2.0, 0.82, 38.0, 122, false},
    {"Bass crossover", "Hz", 60.0, 700.0, 225.0, 32.0, 72, false},
    {"Treble decay ratio", "linear", 0.2, 2.0, 0.55, 38.0, 44, false},
    {"Treble crossover", "Hz", 1100.0, 14000.0, 4100.0, 32.0, 73, false},
    {"Wet low cut", "Hz", 0.0, 1800.0, 95.0, 22.0, 34, false},
    {"Wet high cut", "Hz", 900.0, 20000.0, 9800.0, 22.0, 35, false},
    {"Ducking depth", "dB", 0.0, 24.0, 4.0, 22.0, 38, false},
    {"Ducking recovery", "ms", 30.0, 1800.0, 230.0, 24.0, 39, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.3, 18.0, 7, false},
    {"Base time", "ms", 20.0, 1500.0, 360.0, 0.0, 29, false},
    {"Timing division", "count", 0.0, 7.0, 0.0, 0.0, 123, true},
    {"Feedback", "linear", 0.0, 0.94, 0.28, 22.0, 6, false},
    {"Feedback tap", "count", 0.0, 7.0, 2.0, 0.0, 124, true},
    {"Crossfeed", "linear", 0.0, 1.0, 0.25, 22.0, 33, false},
    {"Feedback low cut", "Hz", 0.0, 1500.0, 90.0, 0.0, 125, false},
    {"Feedback high cut", "Hz", 0.0, 20000.0, 6600.0, 0.0, 8, false},
    {"Wet low cut", "Hz", 0.0, 1800.0, 70.0, 0.0, 34, false},
    {"Wet high cut", "Hz", 0.0, 20000.0, 0.0, 0.0, 35, false},
    {"Ducking depth", "dB", 0.0, 24.0, 3.0, 22.0, 38, false},
    {"Ducking recovery", "ms", 30.0, 1800.0, 190.0, 24.0, 39, false},
    {"Stereo width", "linear", 0.0, 2.0, 1.0, 0.0, 14, false},
    {"Wet trim", "dB", -18.0, 6.0, -1.5, 18.0, 3, false},
    {"A time factor", "×", 0.125, 4.0, 0.5, 0.0, 126, false},
    {"A level", "linear", 0.0, 1.0, 0.84, 18.0, 127, false},
    {"A pan", "linear", -1.0, 1.0, -0.6, 18.0, 128, false},
    {"B time factor", "×", 0.125, 4.0, 0.75, 0.0, 129, false},
    {"B level", "linear", 0.0, 1.0, 0.39, 18.0, 130, false},
    {"B pan", "linear", -1.0, 1.0, 0.65, 18.0, 131, false},
    {"C time factor", "×", 0.125, 4.0, 1.0, 0.0, 132, false},
    {"C level", "linear", 0.0, 1.0, 0.53, 18.0, 133, false},
    {"C pan", "linear", -1.0, 1.0, 0.0, 18.0, 134, false},
    {"D time factor", "×", 0.125, 4.0, 1.5, 0.0, 135, false},
    {"D level", "linear", 0.0, 1.0, 0.26, 18.0, 136, false},
    {"D pan", "linear", -1.0, 1.0, 0.8, 18.0, 137, false},
    {"E time factor", "×", 0.125, 4.0, 2.0, 0.0, 138, false},
    {"E level", "linear", 0.0, 1.0, 0.0, 18.0, 139, false},
    {"E pan", "linear", -1.0, 1.0, -0.7, 18.0, 140, false},
    {"F time factor", "×", 0.125, 4.0, 2.5, 0.0, 141, false},
    {"F level", "linear", 0.0, 1.0, 0.0, 18.0, 142, false},
    {"F pan", "linear", -1.0, 1.0, 0.65, 18.0, 143, false},
    {"G time factor", "×", 0.125, 4.0, 3.0, 0.0, 144, false},
    {"G level", "linear", 0.0, 1.0, 0.0, 18.0, 145, false},
    {"G pan", "linear", -1.0, 1.0, -0.45, 18.0, 146, false},
    {"H time factor", "×", 0.125, 4.0, 4.0, 0.0, 147, false},
    {"H level", "linear", 0.0, 1.0, 0.0, 18.0, 148, false},
    {"H pan", "linear", -1.0, 1.0, 0.35, 18.0, 149, false},
    {"Low crossover", "Hz", 30.0, 18000.0, 180.0, 24.0, 72, false},
    {"High crossover", "Hz", 80.0, 20000.0, 2800.0, 24.0, 73, false},
    {"Parallel mix", "linear", 0.0, 1.0, 1.0, 12.0, 7, false},
    {"Output gain", "dB", -18.0, 18.0, 0.0, 12.0, 3, false},
    {"Drive compensation", "linear", 0.0, 1.0, 0.55, 18.0, 57, false},
    {"Drive monitor", "choice", 0.0, 4.0, 0.0, 0.0, 150, true},
    {"Low drive", "dB", 0.0, 36.0, 3.0, 14.0, 151, false},
    {"Low drive curve", "choice", 0.0, 2.0, 0.0, 0.0, 152, true},
    {"Low drive mix", "linear", 0.0, 1.0, 0.22, 12.0, 153, false},
    {"Low band level", "dB", -18.0, 18.0, 0.0, 12.0, 154, false},
    {"Low transient protection", "linear", 0.0, 1.0, 0.3, 16.0, 155, false},
    {"Mid drive", "dB", 0.0, 36.0, 8.0, 14.0, 156, false},
    {"Mid drive curve", "choice", 0.0, 2.0, 1.0, 0.0, 157, true},
    {"Mid drive mix", "linear", 0.0, 1.0, 0.45, 12.0, 158, false},
    {"Mid band level", "dB", -18.0, 18.0, 0.0, 12.0, 159, false},
    {"Mid transient protection", "linear", 0.0, 1.0, 0.4, 16.0, 160, false},
    {"High drive", "dB", 0.0, 36.0, 4.0, 14.0, 161, false},
    {"High drive curve", "choice", 0.0, 2.0, 2.0, 0.0, 162, true},
    {"High drive mix", "linear", 0.0, 1.0, 0.2, 12.0, 163, false},
    {"High band level", "dB", -18.0, 18.0, 0.0, 12.0, 164, false},
    {"High transient protection", "linear", 0.0, 1.0, 0.2, 16.0, 165, false},
    {"Detection low", "Hz", 90.0, 10000.0, 1400.0, 24.0, 166, false},
    {"Detection high", "Hz", 300.0, 12500.0, 5800.0, 24.0, 167, false},
    {"Maximum cut", "dB", 0.0, 18.0, 10.0, 10.0, 45, false},
    {"Peak prominence", "dB", 3.0, 30.0, 9.0, 14.0, 168, false},
    {"Detector floor", "dBFS", -75.0, -12.0, -48.0, 14.0, 16, false},
    {"Notch Q", "Q", 3.0, 26.0, 14.0, 18.0, 4, false},
    {"Peak persistence", "ms", 0.0, 100.0, 18.0, 14.0, 169, false},
    {"Attack", "ms", 1.0, 120.0, 7.0, 18.0, 18, false},
    {"Release", "ms", 8.0, 1200.0, 100.0, 18.0, 19, false},
    {"Parallel mix", "linear", 0.0, 1.0, 1.0, 12.0, 7, false},
    {"Difference listen", "boolean", 0.0, 1.0, 0.0, 0.0, 170, true},
    {"Dry level", "linear", 0.0, 1.5, 1.0, 8.0, 171, false},
    {"One octave down", "linear", 0.0, 1.5, 0.55, 8.0, 172, false},
    {"Two octaves down", "linear", 0.0, 1.5, 0.2, 8.0, 173, false},
    {"One octave up", "linear", 0.0, 1.5, 0.0, 8.0, 174, false},
    {"Sub color", "linear", 0.0, 1.0, 0.28, 12.0, 175, false},
    {"Upper color", "linear", 0.0, 1.0, 0.38, 12.0, 176, false},
    {"Subsonic cut", "Hz", 0.0, 60.0, 18.0, 18.0, 177, false},
    {"Voice cutoff", "Hz", 80.0, 8000.0, 2400.0, 18.0, 178, false},
    {"Tracking low", "Hz", 24.0, 210.0, 27.0, 14.0, 179, false},
    {"Tracking high", "Hz", 65.0, 440.0, 350.0, 14.0, 180, false},
    {"Lock confidence", "linear", 0.6, 0.98, 0.88, 14.0, 181, false},
    {"Note floor", "dBFS", -75.0, -12.0, -48.0, 14.0, 182, false},
    {"Attack time", "ms", 1.0, 120.0, 8.0, 12.0, 18, false},
    {"Release time", "ms", 10.0, 750.0, 100.0, 12.0, 19, false},
    {"Pitch glide", "ms", 0.0, 140.0, 14.0, 12.0, 183, false},
    {"Dry level", "linear", 0.0, 1.5, 1.0, 12.0, 184, false},
    {"Wet level", "linear", 0.0, 1.5, 1.0, 12.0, 185, false},
    {"Voice A detune", "cent", -50.0, 50.0, -9.0, 16.0, 186, false},
    {"Voice B detune", "cent", -50.0, 50.0, 12.0, 16.0, 187, false},
    {"Voice A delay", "ms", 6.0, 120.0, 17.0, 0.0, 188, false},
    {"Voice A level", "linear", 0.0, 1.0, 0.28, 12.0, 189, false},
    {"Voice A pan", "linear", -1.0, 1.0, -0.84, 12.0, 190, false},
    {"Voice B delay", "ms", 6.0, 120.0, 28.0, 0.0, 191, false},
    {"Voice B level", "linear", 0.0, 1.0, 0.28, 12.0, 192, false},
    {"Voice B pan", "linear", -1.0, 1.0, 0.84, 12.0, 193, false},
    {"Wet low cut", "Hz", 0.0, 900.0, 130.0, 20.0, 34, false},
    {"Wet high cut", "Hz", 1200.0, 18000.0, 8800.0, 20.0, 35, false},
    {"Drift depth", "cent", 0.0, 12.0, 1.5, 18.0, 194, false},
    {"Drift rate", "Hz", 0.05, 2.5, 0.31, 18.0, 25, false},
    {"Transient protection", "linear", 0.0, 1.0, 0.45, 18.0, 195, false},
    {"Transient recovery", "ms", 12.0, 240.0, 68.0, 18.0, 39, false},
    {"Voice input", "index", 0.0, 1.0, 0.0, 0.0, 196, true},
    {"Rate", "Hz", 0.05, 24.0, 3.2, 16.0, 25, false},
    {"Low depth", "linear", 0.0, 1.0, 0.64, 14.0, 197, false},
    {"High depth", "linear", 0.0, 1.0, 0.76, 14.0, 198, false},
    {"Mix", "linear", 0.0, 1.0, 1.0, 14.0, 7, false},
    {"Timing division", "index", 0.0, 7.0, 0.0, 0.0, 199, true},
    {"Wave shape", "linear", 0.0, 1.0, 0.18, 18.0, 52, false},
    {"Symmetry", "linear", 0.15, 0.85, 0.5, 18.0, 53, false},
    {"Optical response", "ms", 0.0, 45.0, 4.0, 18.0, 200, false},
    {"Band phase", "°", 0.0, 360.0, 180.0, 18.0, 201, false},
    {"Stereo phase", "°", -180.0, 180.0, 52.0, 18.0, 37, false},
    {"Crossover", "Hz", 180.0, 3200.0, 630.0, 22.0, 72, false},
    {"Low trim", "dB", -12.0, 6.0, 0.0, 18.0, 202, false},
    {"High trim", "dB", -12.0, 6.0, 0.0, 18.0, 203, false},
    {"Wet trim", "dB", -12.0, 9.0, 0.0, 18.0, 3, false},
    {"Pick protection", "linear", 0.0, 1.0, 0.35, 18.0, 204, false},
    {"Pick floor", "dBFS", -60.0, -8.0, -40.0, 18.0, 16, false},
    {"Pick recovery", "ms", 12.0, 320.0, 95.0, 18.0, 19, false},
    {"Base cutoff", "Hz", 45.0, 1800.0, 115.0, 14.0, 2, false},
    {"Sweep span", "oct", 0.0, 5.0, 3.75, 14.0, 205, false},
    {"Resonance", "Q", 0.5, 7.5, 1.9, 12.0, 4, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.84, 10.0, 7, false},
    {"Filter morph", "linear", -1.0, 1.0, -0.3, 12.0, 206, false},
    {"Sweep direction", "index", 0.0, 1.0, 0.0, 0.0, 207, true},
    {"Low-end protection", "Hz", 0.0, 380.0, 145.0, 16.0, 208, false},
    {"Wet trim", "dB", -18.0, 9.0, -1.0, 12.0, 3, false},
    {"Sensitivity", "dBFS", -54.0, 0.0, -24.0, 14.0, 16, false},
    {"Attack", "ms", 0.5, 100.0, 3.2, 14.0, 18, false},
    {"Release", "ms", 18.0, 850.0, 160.0, 14.0, 19, false},
    {"Envelope shape", "linear", 0.0, 1.0, 0.6, 14.0, 209, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 10.0, 47, false},
    {"Sidechain low cut", "Hz", 0.0, 1200.0, 45.0, 0.0, 34, false},
    {"Sidechain high cut", "Hz", 0.0, 12000.0, 3600.0, 0.0, 35, false},
    {"Peak/RMS blend", "linear", 0.0, 1.0, 0.26, 14.0, 63, false},
    {"RMS average", "ms", 2.0, 100.0, 16.0, 14.0, 46, false},
    {"Listen to sidechain", "boolean", 0.0, 1.0, 0.0, 0.0, 48, true},
}};

// Locates a run of consecutive records inside descriptor_rows. Runs may overlap: {0, 1} and {0, 2}
// both start at record 0, which is how two kinds share one Level record without repeating it.
// Apart from that pair the runs follow one another without gaps, each offset being the previous
// offset plus its count, for example 5 + 10 = 15 and 15 + 9 = 24. Inserting a record therefore
// means raising one count and shifting the offsets of the later runs.
struct Slice {
    // Index of the first record, counted from zero over the whole table. Offsets go up to 404,
    // more than an 8-bit field could hold, so the 16-bit width is needed here.
    std::uint16_t offset;
    // Number of records in the run. Zero is valid and gives an empty list, as for kind 0. The sum
    // of offset and count must not pass the end of the table; the last run ends exactly there, at
    // 404 + 18 = 422.
    std::uint16_t count;
};

// Per kind in kind order: where its records start in the table and how many it has. Gain
// shares Balance's Level record.
constexpr std::array<Slice, effect_node_kind_count> kind_slices = {{
    {0, 0},    // 0
    {0, 2},    // 1
    {0, 1},    // 2
    {2, 3},    // 3
    {5, 10},   // 4
    {15, 9},   // 5
    {24, 8},   // 6
    {32, 9},   // 7
    {41, 16},  // 8
    {57, 2},   // 9
    {59, 7},   // 10
    {66, 4},   // 11
    {70, 15},  // 12
    {85, 13},  // 13
    {98, 13},  // 14
    {111, 8},  // 15
    {119, 7},  // 16
    {126, 7},  // 17
    {133, 8},  // 18
    {141, 8},  // 19
    {149, 15}, // 20
    {164, 8},  // 21
    {172, 13}, // 22
    {185, 32}, // 23
    {217, 16}, // 24
    {233, 18}, // 25
    {251, 16}, // 26
    {267, 18}, // 27
    {285, 38}, // 28
    {323, 21}, // 29
    {344, 11}, // 30
    {355, 15}, // 31
    {370, 17}, // 32
    {387, 17}, // 33
    {404, 18}, // 34
}};

// Taken from the slice table rather than written as 24, so that moving the records and correcting
// the slice also moves this copy. The index 6 is the numeric value of a kind and must change if
// the kinds are renumbered.
constexpr std::size_t stereo_image_offset = kind_slices[6].offset;

// A separate array with the same contents as the run of kind 6, records 24 to 31, built during
// compilation by a lambda that is called on the spot. The length 8 is written by hand and has to
// equal the count in kind_slices[6]: with a smaller number the last records would be missing, and
// with a larger one the first records of kind 7 would be picked up.
constexpr std::array<ParameterDescriptor, 8> stereo_image_rows = [] {
    // Value-initialised so that the elements hold defined values before the loop assigns them one
    // by one.
    std::array<ParameterDescriptor, 8> rows{};
    // The bound comes from the array's own length, so changing the 8 in the declaration is enough
    // to change how many records are copied.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Position i here matches position i in the kind's run: i = 0 reads record 24, Stereo
        // width, and i = 7 reads record 31, Output trim. As this is evaluated by the compiler, an
        // index beyond the table would stop the build instead of reading stray memory at run time.
        rows[i] = descriptor_rows[stereo_image_offset + i];
    }
    return rows;
}();

// Position within the EQ run, not within the whole table. That run is Frequency, Gain, Q, so 1
// selects Gain. Reordering those three records requires changing this constant, otherwise
// describe_node_parameters would remove a different parameter.
constexpr std::size_t eq_gain_position = 1;
// Position of the Delay record within the echo run, again counted from the start of the run. The
// record has to stay first, since its maximum and default are overwritten through this index.
constexpr std::size_t echo_delay_position = 0;
// Repeats the default of 350 ms found in the Delay record of the table. The two numbers need to
// stay equal: the plain table view reports the one in the record, while describe_node_parameters
// builds its default from this one.
constexpr double echo_default_delay_ms = 350.0;

} // namespace

// Gives a view over all the records in table order, across the kinds. Names and role numbers
// repeat between kinds, for instance Dry/wet with role 7, so neither identifies a record here on
// its own; kind_descriptors narrows the view to one kind. The span owns nothing, but the array it
// refers to has static storage and lives as long as the program, so it can be kept.
std::span<const ParameterDescriptor> parameter_descriptor_table() {
    return descriptor_rows;
}

// Finds the fixed records of a kind by using its enum value as an index into kind_slices, in
// constant time and without copying. The result shows the table as written: it ignores a node's
// filter type and delay capacity, which describe_node_parameters takes into account. The returned
// span points into static storage and stays valid for the whole run of the program.
std::span<const ParameterDescriptor> kind_descriptors(EffectNodeKind kind) {
    // The conversion ties the slice table to the numbering of the enum. A new kind placed in the
    // middle of the enum needs its slice inserted at the same place, or the kinds after it would
    // get their neighbour's parameters.
    const auto index = static_cast<std::size_t>(kind);
    // An enum variable can hold a number that names no kind, for example one cast from stored
    // data. The slice table has 35 entries, so 34 is the last index accepted and 35 leads to the
    // empty result.
    if (index >= kind_slices.size()) {
        // An empty span is also what kind 0 yields through its zero count, so a caller cannot tell
        // an unknown kind from one that has no parameters by looking at the result.
        return {};
    }
    // Copying the slice is cheap, as it is just two 16-bit numbers.
    const Slice s = kind_slices[index];
    // subspan requires the run to lie inside the table, which is a property of the constants in
    // kind_slices and is not tested at this point. For kind 3 the slice {2, 3} yields records 2, 3
    // and 4: Frequency, Gain and Q.
    return std::span<const ParameterDescriptor>(descriptor_rows).subspan(s.offset, s.count);
}

// Returns the separate compile-time copy rather than a view into the main table. The values equal
// those from kind_descriptors for kind 6, but the addresses differ, so code that compares record
// pointers or works out a table index by subtracting them must not mix the two. The copy has
// static storage, so the span does not expire.
std::span<const ParameterDescriptor> stereo_image_graph_descriptors() {
    return stereo_image_rows;
}

// Builds the parameter list of one particular node: it starts from the kind's fixed records and
// then applies what depends on the node. sub_kind matters for EQ bands and datum for echoes; for
// other kinds both are ignored. The caller owns the returned vector. Its length can differ from
// the kind's count in the slice table, so positions should be taken from this list and not from
// kind_descriptors when the node is an EQ band.
std::vector<ParameterDescriptor>
describe_node_parameters(EffectNodeKind kind, std::uint8_t sub_kind, std::uint32_t datum) {
    // An unknown kind gives an empty span here, matches neither branch below, and comes back as an
    // empty vector.
    const std::span<const ParameterDescriptor> slice = kind_descriptors(kind);
    // A copy is required because the table is constant and shared by all nodes of the kind, while
    // the edits below belong to a single node.
    std::vector<ParameterDescriptor> list(slice.begin(), slice.end());
    // For sub-kinds 3 and 4 the band is described without its gain, leaving two parameters instead
    // of three. Other sub-kind values, including ones that name no filter type, keep the full
    // list.
    if (kind == EffectNodeKind::EqBand && (sub_kind == 3 || sub_kind == 4)) {
        // Erasing closes the gap, so Frequency, Gain, Q becomes Frequency, Q, and Q moves from
        // position 2 to position 1. Anything that addresses this node's parameters by position has
        // to use the shifted numbering. The cast is there because iterator offsets are signed
        // while the position constant is unsigned.
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(eq_gain_position));
    } else if (kind == EffectNodeKind::Echo) {
        // datum carries the bit pattern of a 32-bit float, in milliseconds, and not a whole
        // number. The bits 0x43480000 mean 200.0 here, whereas an ordinary numeric conversion
        // would give 1128792064. Widening to double is exact, and it also gives std::min below two
        // arguments of the same type, which its template needs. The caller is expected to supply a
        // finite capacity that is not below the record's minimum of 0.
        const double capacity = std::bit_cast<float>(datum);
        // The node's capacity replaces the table's 5000 ms outright, in both directions: a
        // capacity of 2000 lowers the limit to 2000, and one of 8000 raises it to 8000.
        list[echo_delay_position].maximum = capacity;
        // The default has to follow the maximum so that it never lies above it. With a capacity of
        // 2000 the usual 350 is kept; with a capacity of 200 the default becomes 200, since 350
        // would be outside the node's own range.
        list[echo_delay_position].default_value = std::min(capacity, echo_default_delay_ms);
    }
    return list;
}

// Turns a requested value into one the parameter accepts, by clamping to the record's range and
// then rounding if the parameter takes whole numbers. An empty result means that no usable value
// exists, and is different from a result of 0, so callers must test the optional before reading
// it. For an echo's delay the record should come from describe_node_parameters, because the
// table's record does not know the node's capacity.
std::optional<double> physical_parameter_value(const ParameterDescriptor& d, double value) {
    // NaN has no place in a range and would pass through std::clamp unchanged, as its comparisons
    // are all false. Infinities are refused as well instead of being pulled to the nearest bound,
    // so a request of plus infinity gives no value and not the maximum.
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // std::clamp has undefined behaviour when the lower bound is above the upper one, so this has
    // to come before it. The test is written as a negated <= so that a NaN in either bound is
    // caught too; minimum > maximum would be false for NaN and let it through. Equal bounds are
    // accepted and leave a single possible value.
    if (!(d.minimum <= d.maximum)) {
        // A bad range is an error in the record and not in the request, so builds with assertions
        // stop here. The text is joined with false to make it appear in the assertion message.
        assert(false && "descriptor minimum above its maximum");
        // Reached when assertions are compiled out: the caller then sees the same empty result as
        // for a value that is not finite.
        return std::nullopt;
    }
    // For Q, with its range of 0.1 to 24, a request of 30 becomes 24 and one of 0 becomes 0.1,
    // while 0.707 is returned as it is.
    const double clamped = std::clamp(value, d.minimum, d.maximum);
    // Rounding after clamping keeps the result within the range because the whole-number records
    // in the table have whole-number bounds; a bound such as 3.5 would let the result round up
    // past it. std::round takes halves away from zero, so for Voices, with a range of 1 to 4, a
    // request of 2.5 gives 3, 3.4 gives 3 and 9 gives 4.
    return d.integer_only ? std::round(clamped) : clamped;
}

// Steps the smoothing of one of a node's parameters and returns the number that step produces. The
// slots are taken as a mutable span because the call works on state held by the caller, so this is
// not a plain read. The index is a slot position that must be below the number of slots; the
// handling of other cases is a fallback for builds without assertions.
double advance_parameter_slot(std::span<ParameterSlot> slots, std::size_t index) {
    // Also fails for an empty span, since no index is below a size of 0.
    assert(index < slots.size() && "parameter slot index outside the node's slots");
    // Has to come before the clamping below: with no slots, size() - 1 would wrap round to the
    // largest unsigned value, the index would pass through unchanged, and the access would fall
    // outside the span.
    if (slots.empty()) {
        // With no slot there is no state to step, so a plain zero is returned, whatever the
        // default of the parameter may be.
        return 0.0;
    }
    // An index that is too large falls back to the last slot: with 3 slots, index 7 becomes min(7,
    // 2) = 2. That keeps the access inside the span, but the step is then applied to another
    // parameter's slot, so a correct index remains the caller's duty.
    return dsp::advance_smoothed_value(slots[std::min(index, slots.size() - 1)].value);
}

} // namespace fx
