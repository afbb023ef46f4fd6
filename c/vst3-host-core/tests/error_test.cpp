/*
 * Pins the exact wording of host, automation and scan errors and of nanosecond durations. Each
 * test holds a table of constructed values beside their expected strings and walks it in a loop,
 * so a changed message shows up as one failing row. The host and automation tables must also have
 * as many rows as their variant has alternatives. Errors nest: an automation error inside a host
 * error, or a host error inside a scan error, has to give the inner text with nothing added. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "vst3_host/error.hpp"

namespace {

using namespace vst3_host;
namespace h = host_error;
namespace a = automation_error;
namespace s = scan_error;
using D = BusDirectionName;

// Ties an error to its place in the variant as well as to its text, so swapping two alternatives
// fails even when both messages stay right.
struct Case {
    std::size_t number; // position in the host's error list, from 1
    HostError error;
    std::string text;
};

// The order under test is that of the variant's alternatives. Moving a row together with its
// number changes nothing, while inserting an alternative in the middle shifts the index of the
// ones after it and fails their rows.
TEST(HostErrorText, EveryKindInListOrder) {
    // Arguments must appear as given: the UID " 1234 " keeps its blanks, hence two spaces after
    // the colon. Rates drop an empty fraction but keep a real one, so 48000.0 prints as 48000 and
    // 44100.5 stays whole. The text of the last row comes from the standard library's error
    // category, so it depends on the platform's wording.
    const std::vector<Case> cases = {
        {1, {h::BundleNotFound{"/b.vst3"}}, "VST3 bundle not found at /b.vst3"},
        {2,
         {h::LibraryLoadFailed{"/m.so", "no such file"}},
         "failed to load VST3 library /m.so: no such file"},
        {3, {h::MissingFactory{"/m.so"}}, "VST3 module does not export GetPluginFactory: /m.so"},
        {4,
         {h::UnsupportedClassCount{-3}},
         "VST3 factory reported an unsupported class count of -3"},
        {5,
         {h::UnsupportedProgramCount{9000}},
         "VST3 controller reported an unsupported program count of 9000"},
        {6, {h::ClassNotFound{"00ff"}}, "VST3 class 00ff was not found in module"},
        {7, {h::InvalidUid{" 1234 "}}, "invalid VST3 UID string:  1234 "},
        {8,
         {h::AbiCallFailed{"IPluginBase::initialize", -1}},
         "VST3 ABI call `IPluginBase::initialize` failed with status -1"},
        {9, {h::InvalidAudioConfiguration{"x"}}, "invalid audio configuration: x"},
        {10,
         {h::UsePlanarEntryPoint{}},
         "use the planar audio bus entry point for this VST3 instance"},
        {11, {h::PreparedForStereo{}}, "the VST3 instance was prepared for stereo audio"},
        {12,
         {h::BounceNeedsOffline{}},
         "prepare the VST3 processor in offline mode before bouncing audio"},
        {13,
         {h::BounceLayoutChanged{}},
         "the VST3 processor changed its latency or audio layout during the bounce"},
        {14,
         {h::BounceExceedsCapacity{}},
         "the requested VST3 bounce exceeds the audio buffer capacity"},
        {15, {h::InvalidOutputCapture{}}, "invalid VST3 output capture configuration"},
        {16, {h::OutputCaptureReserveFailed{}}, "could not reserve VST3 output capture storage"},
        {17, {h::EventOutputBusUnavailable{2}}, "VST3 event output bus 2 is unavailable"},
        {18,
         {h::EventOutputsNeedPreparation{}},
         "the VST3 event outputs need preparation after an I/O change"},
        {19, {h::NoCompletedEventOutput{}}, "there is no completed VST3 event output block"},
        {20, {h::EventInputBusUnavailable{1}}, "VST3 event input bus 1 is unavailable"},
        {21, {h::EventInputsNeedPreparation{}}, "the VST3 event inputs need preparation"},
        {22, {h::EventInputBusRepeated{3}}, "VST3 event input bus 3 is selected more than once"},
        {23, {h::EventInputStorageExceeded{}}, "VST3 event input exceeds its prepared storage"},
        {24,
         {h::InvalidInputEvent{1, 480}},
         "invalid VST3 event for input bus 1 at block offset 480"},
        {25,
         {h::MidiOutputUnrepresentable{240}},
         "VST3 MIDI output message 240 has no processor input representation"},
        {26,
         {h::SourceEventWritesRejected{}},
         "the VST3 source processor rejected one or more event writes"},
        {27,
         {h::RoutingRateMismatch{48000.0, 44100.5}},
         "VST3 event routing needs matching rates, but the source is 48000 Hz and the "
         "destination is 44100.5 Hz"},
        {28,
         {h::RoutingFrameMismatch{512, 256}},
         "VST3 event routing expected 512 frames for the destination block, found 256"},
        {29,
         {h::MidiMappingNotPrepared{}},
         "prepare the VST3 MIDI controller mapping before delivering controllers"},
        {30,
         {h::MidiMappingChanged{}},
         "the VST3 MIDI controller mapping changed and needs preparation"},
        {31,
         {h::MidiMappingInvalid{}},
         "the VST3 MIDI controller mapping configuration or assignment is invalid"},
        {32,
         {h::MidiMappingLimit{16384}},
         "VST3 MIDI controller mappings exceed the configured limit of 16384"},
        {33,
         {h::InvalidControllerEvent{7}},
         "VST3 controller event 7 has an invalid address, value or block offset"},
        {34,
         {h::ControllerBlockLimit{64}},
         "the VST3 MIDI controller block exceeds its limit of 64 mapped changes"},
        {35,
         {h::AudioLayoutNeedsPreparation{}},
         "the VST3 audio layout needs preparation after an I/O change"},
        {36,
         {h::RestoreNeedsReplacement{}},
         "restore state for this VST3 layout through a replacement instance"},
        {37, {h::AudioBusUnavailable{D::input, 1}}, "VST3 Input bus 1 is unavailable for audio"},
        {38, {h::AudioBusBoundTwice{D::output, 2}}, "VST3 Output bus 2 is bound more than once"},
        {39,
         {h::AudioBusChannelMismatch{D::input, 0, 1, 2}},
         "VST3 Input bus 0 has 1 channels, expected 2"},
        {40,
         {h::AudioBusFrameMismatch{D::output, 0, 1, 100, 128}},
         "VST3 Output bus 0, channel 1 has 100 frames, expected 128"},
        {41, {h::NoMainPair{}}, "the plugin has no mono or stereo main input and output pair"},
        {42,
         {h::StereoInputMismatch{64, 63}},
         "stereo insert input has 64 left frames and 63 right frames"},
        {43, {h::SidechainChannelMismatch{1, 2}}, "sidechain has 1 channels, expected 2"},
        {44,
         {h::SidechainFrameMismatch{1, 10, 12}},
         "sidechain channel 1 has 10 frames, expected 12"},
        {45,
         {h::InvalidClockPosition{33}},
         "invalid VST3 process clock position at block offset 33"},
        {46,
         {h::ClockFrameOverflow{600, 100, 512}},
         "VST3 process clock supplied 600 frames at offset 100, maximum 512"},
        {47,
         {AutomationError{a::QueueUnavailable{}}},
         "the prepared VST3 parameter queue is unavailable"},
        {48, {h::SharedProcessorUnavailable{}}, "the shared VST3 processor is unavailable"},
        {49, {h::NoteEventReserveFailed{256}}, "could not reserve 256 VST3 note events"},
        {50, {h::EditorUnavailable{"no view"}}, "plugin editor unavailable: no view"},
        {51, {h::StateEncoding{"bad"}}, "state encoding error: bad"},
        {52, {h::StateClassMismatch{"AA", "bb"}}, "VST3 state belongs to class AA, expected bb"},
        {53, {h::StateCapacityExceeded{}}, "VST3 state exceeds the state stream capacity"},
        {54, {h::ReplacementRetired{}}, "the VST3 replacement source has been retired"},
        {55,
         {h::Io{std::make_error_code(std::errc::no_such_file_or_directory)}},
         "I/O error: No such file or directory"},
    };
    // Equal counts alone would let one kind appear twice and another be left out. The numbers run
    // from 1 to 55 without a repeat, and the index check below ties each to its own kind, so
    // together they prove full coverage.
    ASSERT_EQ(cases.size(), std::variant_size_v<HostError::Kind>);
    for (const auto& c : cases) {
        // A variant index starts at 0, the list at 1: BundleNotFound has index 0 and number 1, Io
        // index 54 and number 55.
        EXPECT_EQ(c.error.kind.index() + 1, c.number) << c.text;
        // EXPECT lets the loop go on, so a single run reports each wrong row, named by its number.
        EXPECT_EQ(c.error.message(), c.text) << "kind " << c.number;
    }
}

// Each text is checked twice, once on the automation error and once after wrapping it in a
// HostError.
TEST(HostErrorText, AutomationKindsShowOnlyTheirOwnText) {
    // The ID 4294967295 is the largest 32-bit unsigned value; a detour through a signed type would
    // print it as -1.
    const std::vector<std::pair<AutomationError, std::string>> cases = {
        {{a::LaneLimit{300, 256}}, "300 parameter lanes exceed the prepared limit of 256"},
        {{a::LaneReserveFailed{65535}}, "could not reserve 65535 VST3 automation lanes"},
        {{a::LaneOrder{7}}, "automation parameter 7 must follow the preceding parameter ID"},
        {{a::MissingInitialPoint{8}},
         "automation parameter 8 needs an initial point at sample zero"},
        {{a::PointRangeOutsideBuffer{9}},
         "automation parameter 9 has a point range outside the supplied buffer"},
        {{a::PointOutsideBlock{4294967295u, 600, 512}},
         "automation parameter 4294967295 has a point at sample 600 outside its 512-frame block"},
        {{a::RepeatedSample{1, 40}}, "automation parameter 1 repeats or reverses sample 40"},
        {{a::NonFiniteValue{2, 0}},
         "automation parameter 2 needs a finite normalized value at sample 0"},
        {{a::QueueUnavailable{}}, "the prepared VST3 parameter queue is unavailable"},
    };
    // Nine rows have to match nine alternatives; their order is free here, as no index is
    // compared.
    ASSERT_EQ(cases.size(), std::variant_size_v<AutomationError::Kind>);
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.message(), text);
        // Wrapping must pass the text through for each automation kind; the host table above tries
        // this with QueueUnavailable alone.
        EXPECT_EQ(HostError{error}.message(), text);
    }
}

// This table isn't measured against the variant's size, so a new scan kind needs its row added by
// hand.
TEST(ScanErrorText, EveryKind) {
    // BadExit takes two rows because its flag picks the wording: false with 1 reads "exit status:
    // 1", true with 9 reads "signal: 9". TimedOut holds nanoseconds, so 8'000'000'000 comes out as
    // "8s", the same form the duration test expects.
    const std::vector<std::pair<ScanError, std::string>> cases = {
        {{HostError{h::BundleNotFound{"/x.vst3"}}}, "VST3 bundle not found at /x.vst3"},
        {{s::LaunchFailed{"/bin/ostinel", "Permission denied"}},
         "could not launch VST3 scanner /bin/ostinel: Permission denied"},
        {{s::Io{"Broken pipe"}}, "VST3 scanner I/O: Broken pipe"},
        {{s::BadExit{false, 1}}, "VST3 scanner exited with exit status: 1"},
        {{s::BadExit{true, 9}}, "VST3 scanner exited with signal: 9"},
        {{s::TimedOut{8'000'000'000}}, "VST3 scan timed out after 8s"},
        {{s::Cancelled{}}, "VST3 scan cancelled"},
        {{s::ReplyTooLarge{4194304}}, "VST3 scanner reply exceeded 4194304 bytes"},
        {{s::InvalidReply{"too many classes"}}, "invalid VST3 scanner reply: too many classes"},
        {{s::InspectionFailed{"boom"}}, "VST3 factory inspection failed: boom"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error.message(), text);
}

// Worked through for 1'020'000 ns: it reaches 1'000'000, so the unit is ms; the whole part is 1
// and the remainder 20'000 fills six digits as 020000, which loses its trailing zeros and leaves
// "1.02ms".
TEST(ScanErrorText, DurationsUseTheLargestWholeUnit) {
    // The two ends of the 64-bit range are included on purpose: the maximum uses all nine fraction
    // digits, and the minimum has no positive counterpart, so a formatter that negated it first
    // would overflow. The µ is compared byte by byte, so this source and the formatter must encode
    // it alike.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {8'000'000'000, "8s"},
        {1'500'000'000, "1.5s"},
        {250'000'000, "250ms"},
        {40'000, "40µs"},
        {7, "7ns"},
        {0, "0ns"},
        // Each unit starts exactly at its size; just below, the next smaller one is used.
        {1'000'000'000, "1s"},
        {999'999'999, "999.999999ms"},
        {1'000'000, "1ms"},
        {999'999, "999.999µs"},
        {1'000, "1µs"},
        {999, "999ns"},
        // The fraction keeps its leading zeros and loses its trailing ones.
        {1'005'000'000, "1.005s"},
        {2'000'000'001, "2.000000001s"},
        {1'020'000, "1.02ms"},
        {1'001, "1.001µs"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036.854775807s"},
        // A negative duration (a clock that went backwards) prints as none at all.
        {-1, "0ns"},
        {-1'500'000'000, "0ns"},
        {std::numeric_limits<std::int64_t>::min(), "0ns"},
    };
    for (const auto& [ns, text] : cases)
        EXPECT_EQ(duration_text(ns), text) << ns;
}

} // namespace
