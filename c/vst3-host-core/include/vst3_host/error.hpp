/*
 * Defines the values by which plug-in calls and scans report failure. A failing function picks one
 * payload struct, fills in the facts it has and hands the wrapped value back, as the std::expected
 * results of the state functions do; the caller can branch on the alternative held in `kind`,
 * compare whole errors or ask for the text. The wrappers nest: AutomationError is one alternative
 * of HostError, and HostError is one alternative of ScanError. Payloads in host_error format their
 * own text, while those of automation_error and scan_error are bare data whose wrapper declares
 * message(). The definitions therefore run from the innermost type outwards.
 */
#pragma once
// Every failure inside the VST3 host is a HostError value; nothing is thrown across the host's
// boundary. Each kind carries the values that describe it and has one fixed English text, its
// message(), written beside it. The kinds keep the order of the host's error list, so the index
// of the variant is the kind's number minus one.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/float_text.hpp"
#include "base/json_reader.hpp"

namespace vst3_host {

// The audio bus errors store this enum instead of a word, so comparing two errors compares plain
// values, and the wording is chosen when message() runs.
enum class BusDirectionName : std::uint8_t { input, output };

/// The direction as the bus texts name it: "Input" or "Output".
[[nodiscard]] inline std::string_view bus_direction_text(BusDirectionName d) {
    // Any value other than `input` yields "Output", so a third enumerator would be printed as
    // "Output" until it gets its own branch. Both results are string literals, which makes the
    // returned view valid for the whole run.
    return d == BusDirectionName::input ? "Input" : "Output";
}

namespace automation_error {
// Both counts are 64-bit, so a request that is far too large can be reported unchanged: 70,000
// lanes fit here but would not fit the 16-bit count of LaneReserveFailed, which ends at 65,535.
struct LaneLimit {
    std::uint64_t lanes;
    std::uint64_t limit;
    friend bool operator==(const LaneLimit&, const LaneLimit&) = default;
};
// Kept apart from LaneLimit because the cause differs: here storage for the lanes could not be
// reserved, so there is no limit to report, just the count asked for.
struct LaneReserveFailed {
    std::uint16_t lanes;
    friend bool operator==(const LaneReserveFailed&, const LaneReserveFailed&) = default;
};
// The parameter is the sole clue to the place of the fault; the lane's index is not carried, so
// whoever reports the error cannot recover it from this value.
struct LaneOrder {
    std::uint32_t parameter;
    friend bool operator==(const LaneOrder&, const LaneOrder&) = default;
};
struct MissingInitialPoint {
    std::uint32_t parameter;
    friend bool operator==(const MissingInitialPoint&, const MissingInitialPoint&) = default;
};
struct PointRangeOutsideBuffer {
    std::uint32_t parameter;
    friend bool operator==(const PointRangeOutsideBuffer&,
                           const PointRangeOutsideBuffer&) = default;
};
// Carries the point's sample and the block length together, so the two can be set side by side
// without the block at hand. Both are std::uint64_t and sit next to each other: swapping them in a
// braced initializer still compiles.
struct PointOutsideBlock {
    std::uint32_t parameter;
    std::uint64_t sample;
    std::uint64_t frames;
    friend bool operator==(const PointOutsideBlock&, const PointOutsideBlock&) = default;
};
// Has the same two fields as NonFiniteValue, yet the two never compare equal inside
// AutomationError, because variant equality looks at the active alternative before the contents.
struct RepeatedSample {
    std::uint32_t parameter;
    std::uint64_t sample;
    friend bool operator==(const RepeatedSample&, const RepeatedSample&) = default;
};
// Names the point by parameter and sample and leaves out the bad value itself. A stored NaN would
// make the error unequal even to its own copy, since the defaulted comparison goes member by
// member.
struct NonFiniteValue {
    std::uint32_t parameter;
    std::uint64_t sample;
    friend bool operator==(const NonFiniteValue&, const NonFiniteValue&) = default;
};
// Without fields the kind is the whole information, so any two values are equal. The same holds
// for the other empty payloads below.
struct QueueUnavailable {
    friend bool operator==(const QueueUnavailable&, const QueueUnavailable&) = default;
};
} // namespace automation_error

/// The checks of automation lanes; one kind of HostError.
struct AutomationError {
    using Kind = std::variant<automation_error::LaneLimit, automation_error::LaneReserveFailed,
                              automation_error::LaneOrder, automation_error::MissingInitialPoint,
                              automation_error::PointRangeOutsideBuffer,
                              automation_error::PointOutsideBlock, automation_error::RepeatedSample,
                              automation_error::NonFiniteValue, automation_error::QueueUnavailable>;
    // A payload has to be wrapped twice to become a HostError, as in
    // HostError{AutomationError{automation_error::LaneOrder{7}}}. The variant in HostError does
    // not accept a bare LaneOrder, because AutomationError is an aggregate with no converting
    // constructor.
    Kind kind;
    [[nodiscard]] std::string message() const;
    friend bool operator==(const AutomationError&, const AutomationError&) = default;
};

namespace host_error {
// Owns a copy of the path, so the error stays readable after the caller's own path string is gone.
// The other path-carrying kinds do the same.
struct BundleNotFound {
    std::string path;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 bundle not found at {}", path);
    }
    friend bool operator==(const BundleNotFound&, const BundleNotFound&) = default;
};
struct LibraryLoadFailed {
    std::string path;
    // Keeps the cause as a value and turns it into text only in message(), where it follows the
    // path after a colon.
    base::Cause<std::error_code> reason;
    [[nodiscard]] std::string message() const {
        return fmt::format("failed to load VST3 library {}: {}", path, reason.message());
    }
    friend bool operator==(const LibraryLoadFailed&, const LibraryLoadFailed&) = default;
};
struct MissingFactory {
    std::string path;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 module does not export GetPluginFactory: {}", path);
    }
    friend bool operator==(const MissingFactory&, const MissingFactory&) = default;
};
// The count is signed so that whatever the factory reported can be shown as it came: -1 reads
// "VST3 factory reported an unsupported class count of -1".
struct UnsupportedClassCount {
    std::int32_t count;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 factory reported an unsupported class count of {}", count);
    }
    friend bool operator==(const UnsupportedClassCount&, const UnsupportedClassCount&) = default;
};
// The same signed count as UnsupportedClassCount, but reported by the controller about programs;
// separate kinds let a caller tell which object gave the bad number.
struct UnsupportedProgramCount {
    std::int32_t count;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 controller reported an unsupported program count of {}", count);
    }
    friend bool operator==(const UnsupportedProgramCount&,
                           const UnsupportedProgramCount&) = default;
};
struct ClassNotFound {
    std::string uid;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 class {} was not found in module", uid);
    }
    friend bool operator==(const ClassNotFound&, const ClassNotFound&) = default;
};
// Holds the rejected text itself, since text that does not parse has no UID value to store.
// ClassNotFound, in contrast, names a class that the module does not offer.
struct InvalidUid {
    std::string text;
    [[nodiscard]] std::string message() const {
        return fmt::format("invalid VST3 UID string: {}", text);
    }
    friend bool operator==(const InvalidUid&, const InvalidUid&) = default;
};
/// A call into a plug-in whose result was refused; `call` is a fixed name.
struct AbiCallFailed {
    // This is a view, not a copy: the characters must outlive the error and every copy of it. A
    // string literal such as "IComponent::getState" meets that; the text of a temporary
    // std::string would dangle once the statement ends. Equality compares the characters, not the
    // pointers.
    std::string_view call;
    // The plug-in's result code is printed as signed decimal, unchanged: status 1 from getState
    // reads "VST3 ABI call `IComponent::getState` failed with status 1".
    std::int32_t status;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 ABI call `{}` failed with status {}", call, status);
    }
    friend bool operator==(const AbiCallFailed&, const AbiCallFailed&) = default;
};
struct InvalidAudioConfiguration {
    // Free text written where the error is made and placed after the colon as it stands. It takes
    // part in equality, so rewording it makes otherwise equal errors differ.
    std::string detail;
    [[nodiscard]] std::string message() const {
        return fmt::format("invalid audio configuration: {}", detail);
    }
    friend bool operator==(const InvalidAudioConfiguration&,
                           const InvalidAudioConfiguration&) = default;
};
struct UsePlanarEntryPoint {
    [[nodiscard]] std::string message() const {
        return "use the planar audio bus entry point for this VST3 instance";
    }
    friend bool operator==(const UsePlanarEntryPoint&, const UsePlanarEntryPoint&) = default;
};
struct PreparedForStereo {
    [[nodiscard]] std::string message() const {
        return "the VST3 instance was prepared for stereo audio";
    }
    friend bool operator==(const PreparedForStereo&, const PreparedForStereo&) = default;
};
// The three bounce kinds call for different reactions: this one asks for offline preparation
// first, BounceLayoutChanged reports a change while the bounce was running, and
// BounceExceedsCapacity concerns the size requested.
struct BounceNeedsOffline {
    [[nodiscard]] std::string message() const {
        return "prepare the VST3 processor in offline mode before bouncing audio";
    }
    friend bool operator==(const BounceNeedsOffline&, const BounceNeedsOffline&) = default;
};
struct BounceLayoutChanged {
    [[nodiscard]] std::string message() const {
        return "the VST3 processor changed its latency or audio layout during the bounce";
    }
    friend bool operator==(const BounceLayoutChanged&, const BounceLayoutChanged&) = default;
};
struct BounceExceedsCapacity {
    [[nodiscard]] std::string message() const {
        return "the requested VST3 bounce exceeds the audio buffer capacity";
    }
    friend bool operator==(const BounceExceedsCapacity&, const BounceExceedsCapacity&) = default;
};
struct InvalidOutputCapture {
    [[nodiscard]] std::string message() const {
        return "invalid VST3 output capture configuration";
    }
    friend bool operator==(const InvalidOutputCapture&, const InvalidOutputCapture&) = default;
};
// Separates a failed reservation of storage from InvalidOutputCapture, where the configuration
// itself was refused.
struct OutputCaptureReserveFailed {
    [[nodiscard]] std::string message() const {
        return "could not reserve VST3 output capture storage";
    }
    friend bool operator==(const OutputCaptureReserveFailed&,
                           const OutputCaptureReserveFailed&) = default;
};
struct EventOutputBusUnavailable {
    std::uint32_t bus;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 event output bus {} is unavailable", bus);
    }
    friend bool operator==(const EventOutputBusUnavailable&,
                           const EventOutputBusUnavailable&) = default;
};
// Tells the caller that preparing the outputs again is the remedy after an I/O change, whereas
// EventOutputBusUnavailable points at one particular bus number.
struct EventOutputsNeedPreparation {
    [[nodiscard]] std::string message() const {
        return "the VST3 event outputs need preparation after an I/O change";
    }
    friend bool operator==(const EventOutputsNeedPreparation&,
                           const EventOutputsNeedPreparation&) = default;
};
struct NoCompletedEventOutput {
    [[nodiscard]] std::string message() const {
        return "there is no completed VST3 event output block";
    }
    friend bool operator==(const NoCompletedEventOutput&, const NoCompletedEventOutput&) = default;
};
struct EventInputBusUnavailable {
    std::uint32_t bus;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 event input bus {} is unavailable", bus);
    }
    friend bool operator==(const EventInputBusUnavailable&,
                           const EventInputBusUnavailable&) = default;
};
struct EventInputsNeedPreparation {
    [[nodiscard]] std::string message() const { return "the VST3 event inputs need preparation"; }
    friend bool operator==(const EventInputsNeedPreparation&,
                           const EventInputsNeedPreparation&) = default;
};
// Repeating a bus in a selection is an error of its own, not a silent merge; the number tells
// which entry to remove.
struct EventInputBusRepeated {
    std::uint32_t bus;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 event input bus {} is selected more than once", bus);
    }
    friend bool operator==(const EventInputBusRepeated&, const EventInputBusRepeated&) = default;
};
struct EventInputStorageExceeded {
    [[nodiscard]] std::string message() const {
        return "VST3 event input exceeds its prepared storage";
    }
    friend bool operator==(const EventInputStorageExceeded&,
                           const EventInputStorageExceeded&) = default;
};
// Locates the event by bus and by offset inside the block, not by a position on the song's
// timeline, so a caller that needs an absolute position must add the block's start.
struct InvalidInputEvent {
    std::uint32_t bus;
    std::uint64_t offset;
    [[nodiscard]] std::string message() const {
        return fmt::format("invalid VST3 event for input bus {} at block offset {}", bus, offset);
    }
    friend bool operator==(const InvalidInputEvent&, const InvalidInputEvent&) = default;
};
struct MidiOutputUnrepresentable {
    // fmt prints std::uint8_t as a number, not as a character, so a value of 65 appears as "65"
    // and not as "A".
    std::uint8_t midi_message;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 MIDI output message {} has no processor input representation",
                           midi_message);
    }
    friend bool operator==(const MidiOutputUnrepresentable&,
                           const MidiOutputUnrepresentable&) = default;
};
struct SourceEventWritesRejected {
    [[nodiscard]] std::string message() const {
        return "the VST3 source processor rejected one or more event writes";
    }
    friend bool operator==(const SourceEventWritesRejected&,
                           const SourceEventWritesRejected&) = default;
};
// The rates go through base::display_float before they reach the sentence. They are compared
// exactly as doubles, so two errors whose rates differ in the last bit are unequal, and one that
// holds a NaN rate is unequal to its copy.
struct RoutingRateMismatch {
    double source;
    double destination;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 event routing needs matching rates, but the source is {} Hz and "
                           "the destination is {} Hz",
                           base::display_float(source), base::display_float(destination));
    }
    friend bool operator==(const RoutingRateMismatch&, const RoutingRateMismatch&) = default;
};
// The order is `expected` before `found`, the reverse of the audio bus and sidechain mismatches
// below. Both are std::uint64_t, so a braced initializer copied from one of those compiles here
// and reports the numbers the wrong way round.
struct RoutingFrameMismatch {
    std::uint64_t expected;
    std::uint64_t found;
    [[nodiscard]] std::string message() const {
        return fmt::format(
            "VST3 event routing expected {} frames for the destination block, found {}", expected,
            found);
    }
    friend bool operator==(const RoutingFrameMismatch&, const RoutingFrameMismatch&) = default;
};
struct MidiMappingNotPrepared {
    [[nodiscard]] std::string message() const {
        return "prepare the VST3 MIDI controller mapping before delivering controllers";
    }
    friend bool operator==(const MidiMappingNotPrepared&, const MidiMappingNotPrepared&) = default;
};
// Differs from MidiMappingNotPrepared in that a mapping existed and has gone stale. Both ask for
// preparation, but this one can appear after controllers were already being delivered.
struct MidiMappingChanged {
    [[nodiscard]] std::string message() const {
        return "the VST3 MIDI controller mapping changed and needs preparation";
    }
    friend bool operator==(const MidiMappingChanged&, const MidiMappingChanged&) = default;
};
struct MidiMappingInvalid {
    [[nodiscard]] std::string message() const {
        return "the VST3 MIDI controller mapping configuration or assignment is invalid";
    }
    friend bool operator==(const MidiMappingInvalid&, const MidiMappingInvalid&) = default;
};
// The limit is stored with the error because it is a configured number; the text alone could not
// know it.
struct MidiMappingLimit {
    std::uint64_t limit;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 MIDI controller mappings exceed the configured limit of {}",
                           limit);
    }
    friend bool operator==(const MidiMappingLimit&, const MidiMappingLimit&) = default;
};
// One kind covers three faults: address, value and block offset. The index says which event to
// look at, but not which of the three was wrong.
struct InvalidControllerEvent {
    std::uint64_t index;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 controller event {} has an invalid address, value or block offset",
                           index);
    }
    friend bool operator==(const InvalidControllerEvent&, const InvalidControllerEvent&) = default;
};
struct ControllerBlockLimit {
    std::uint64_t limit;
    [[nodiscard]] std::string message() const {
        return fmt::format("the VST3 MIDI controller block exceeds its limit of {} mapped changes",
                           limit);
    }
    friend bool operator==(const ControllerBlockLimit&, const ControllerBlockLimit&) = default;
};
struct AudioLayoutNeedsPreparation {
    [[nodiscard]] std::string message() const {
        return "the VST3 audio layout needs preparation after an I/O change";
    }
    friend bool operator==(const AudioLayoutNeedsPreparation&,
                           const AudioLayoutNeedsPreparation&) = default;
};
// The text names the way out: the state has to go into a replacement instance instead of the
// present one.
struct RestoreNeedsReplacement {
    [[nodiscard]] std::string message() const {
        return "restore state for this VST3 layout through a replacement instance";
    }
    friend bool operator==(const RestoreNeedsReplacement&,
                           const RestoreNeedsReplacement&) = default;
};
// With direction `input` and bus 1 the text reads "VST3 Input bus 1 is unavailable for audio". The
// direction is needed because a bus number by itself could mean either an input or an output bus.
struct AudioBusUnavailable {
    BusDirectionName direction;
    std::uint32_t bus;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 {} bus {} is unavailable for audio", bus_direction_text(direction),
                           bus);
    }
    friend bool operator==(const AudioBusUnavailable&, const AudioBusUnavailable&) = default;
};
struct AudioBusBoundTwice {
    BusDirectionName direction;
    std::uint32_t bus;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 {} bus {} is bound more than once", bus_direction_text(direction),
                           bus);
    }
    friend bool operator==(const AudioBusBoundTwice&, const AudioBusBoundTwice&) = default;
};
// `found` precedes `expected`, and the text prints them in that order: {output, 0, 1, 2} gives
// "VST3 Output bus 0 has 1 channels, expected 2".
struct AudioBusChannelMismatch {
    BusDirectionName direction;
    std::uint32_t bus;
    std::uint64_t found;
    std::uint64_t expected;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 {} bus {} has {} channels, expected {}",
                           bus_direction_text(direction), bus, found, expected);
    }
    friend bool operator==(const AudioBusChannelMismatch&,
                           const AudioBusChannelMismatch&) = default;
};
// `channel` comes between the bus and the two counts, and it has the same type as they do. Leaving
// it out of a braced initializer shifts the counts one place and sets `expected` to 0.
struct AudioBusFrameMismatch {
    BusDirectionName direction;
    std::uint32_t bus;
    std::uint64_t channel;
    std::uint64_t found;
    std::uint64_t expected;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 {} bus {}, channel {} has {} frames, expected {}",
                           bus_direction_text(direction), bus, channel, found, expected);
    }
    friend bool operator==(const AudioBusFrameMismatch&, const AudioBusFrameMismatch&) = default;
};
struct NoMainPair {
    [[nodiscard]] std::string message() const {
        return "the plugin has no mono or stereo main input and output pair";
    }
    friend bool operator==(const NoMainPair&, const NoMainPair&) = default;
};
// Neither side is called the expected one; the fault is that the two channels disagree, so both
// lengths are shown.
struct StereoInputMismatch {
    std::uint64_t left;
    std::uint64_t right;
    [[nodiscard]] std::string message() const {
        return fmt::format("stereo insert input has {} left frames and {} right frames", left,
                           right);
    }
    friend bool operator==(const StereoInputMismatch&, const StereoInputMismatch&) = default;
};
struct SidechainChannelMismatch {
    std::uint64_t found;
    std::uint64_t expected;
    [[nodiscard]] std::string message() const {
        return fmt::format("sidechain has {} channels, expected {}", found, expected);
    }
    friend bool operator==(const SidechainChannelMismatch&,
                           const SidechainChannelMismatch&) = default;
};
// Reports a single channel, while SidechainChannelMismatch is about the number of channels as a
// whole.
struct SidechainFrameMismatch {
    std::uint64_t channel;
    std::uint64_t found;
    std::uint64_t expected;
    [[nodiscard]] std::string message() const {
        return fmt::format("sidechain channel {} has {} frames, expected {}", channel, found,
                           expected);
    }
    friend bool operator==(const SidechainFrameMismatch&, const SidechainFrameMismatch&) = default;
};
struct InvalidClockPosition {
    std::uint64_t offset;
    [[nodiscard]] std::string message() const {
        return fmt::format("invalid VST3 process clock position at block offset {}", offset);
    }
    friend bool operator==(const InvalidClockPosition&, const InvalidClockPosition&) = default;
};
// All three numbers share a type and print in the order of declaration: {600, 256, 512} reads
// "supplied 600 frames at offset 256, maximum 512".
struct ClockFrameOverflow {
    std::uint64_t frames;
    std::uint64_t offset;
    std::uint64_t maximum;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 process clock supplied {} frames at offset {}, maximum {}", frames,
                           offset, maximum);
    }
    friend bool operator==(const ClockFrameOverflow&, const ClockFrameOverflow&) = default;
};
struct SharedProcessorUnavailable {
    [[nodiscard]] std::string message() const { return "the shared VST3 processor is unavailable"; }
    friend bool operator==(const SharedProcessorUnavailable&,
                           const SharedProcessorUnavailable&) = default;
};
struct NoteEventReserveFailed {
    std::uint64_t count;
    [[nodiscard]] std::string message() const {
        return fmt::format("could not reserve {} VST3 note events", count);
    }
    friend bool operator==(const NoteEventReserveFailed&, const NoteEventReserveFailed&) = default;
};
struct EditorUnavailable {
    // A cause, not a plain string, so a system error code can be kept as such until message() asks
    // for its text.
    base::Cause<std::error_code> detail;
    [[nodiscard]] std::string message() const {
        return fmt::format("plugin editor unavailable: {}", detail.message());
    }
    friend bool operator==(const EditorUnavailable&, const EditorUnavailable&) = default;
};
struct StateEncoding {
    std::string detail;
    [[nodiscard]] std::string message() const {
        return fmt::format("state encoding error: {}", detail);
    }
    friend bool operator==(const StateEncoding&, const StateEncoding&) = default;
};
// `stored` is printed first, as the class the state belongs to, and `expected` second, as the
// class it was meant for. Swapped arguments compile and turn the sentence around.
struct StateClassMismatch {
    std::string stored;
    std::string expected;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 state belongs to class {}, expected {}", stored, expected);
    }
    friend bool operator==(const StateClassMismatch&, const StateClassMismatch&) = default;
};
// The capacity is the host-wide constant state_stream_capacity, 134'217'728 bytes, so the error
// has no need to carry it.
struct StateCapacityExceeded {
    [[nodiscard]] std::string message() const {
        return "VST3 state exceeds the state stream capacity";
    }
    friend bool operator==(const StateCapacityExceeded&, const StateCapacityExceeded&) = default;
};
struct ReplacementRetired {
    [[nodiscard]] std::string message() const {
        return "the VST3 replacement source has been retired";
    }
    friend bool operator==(const ReplacementRetired&, const ReplacementRetired&) = default;
};
// Equality of std::error_code looks at value and category, not at the text, so the same number in
// two categories makes two different errors. scan_error has its own Io, which holds a base::Cause
// instead; the namespace tells them apart.
struct Io {
    std::error_code error;
    [[nodiscard]] std::string message() const {
        return fmt::format("I/O error: {}", error.message());
    }
    friend bool operator==(const Io&, const Io&) = default;
};
} // namespace host_error

// The position in this list is significant: a new kind put in the middle shifts the index of each
// one after it. ClockFrameOverflow has index 45, AutomationError 46 and SharedProcessorUnavailable
// 47. Each alternative offers message(), AutomationError included, so a single generic visitor can
// serve them all; a kind added without it would not compile with such a visitor.
struct HostError {
    using Kind = std::variant<
        host_error::BundleNotFound, host_error::LibraryLoadFailed, host_error::MissingFactory,
        host_error::UnsupportedClassCount, host_error::UnsupportedProgramCount,
        host_error::ClassNotFound, host_error::InvalidUid, host_error::AbiCallFailed,
        host_error::InvalidAudioConfiguration, host_error::UsePlanarEntryPoint,
        host_error::PreparedForStereo, host_error::BounceNeedsOffline,
        host_error::BounceLayoutChanged, host_error::BounceExceedsCapacity,
        host_error::InvalidOutputCapture, host_error::OutputCaptureReserveFailed,
        host_error::EventOutputBusUnavailable, host_error::EventOutputsNeedPreparation,
        host_error::NoCompletedEventOutput, host_error::EventInputBusUnavailable,
        host_error::EventInputsNeedPreparation, host_error::EventInputBusRepeated,
        host_error::EventInputStorageExceeded, host_error::InvalidInputEvent,
        host_error::MidiOutputUnrepresentable, host_error::SourceEventWritesRejected,
        host_error::RoutingRateMismatch, host_error::RoutingFrameMismatch,
        host_error::MidiMappingNotPrepared, host_error::MidiMappingChanged,
        host_error::MidiMappingInvalid, host_error::MidiMappingLimit,
        host_error::InvalidControllerEvent, host_error::ControllerBlockLimit,
        host_error::AudioLayoutNeedsPreparation, host_error::RestoreNeedsReplacement,
        host_error::AudioBusUnavailable, host_error::AudioBusBoundTwice,
        host_error::AudioBusChannelMismatch, host_error::AudioBusFrameMismatch,
        host_error::NoMainPair, host_error::StereoInputMismatch,
        host_error::SidechainChannelMismatch, host_error::SidechainFrameMismatch,
        host_error::InvalidClockPosition, host_error::ClockFrameOverflow, AutomationError,
        host_error::SharedProcessorUnavailable, host_error::NoteEventReserveFailed,
        host_error::EditorUnavailable, host_error::StateEncoding, host_error::StateClassMismatch,
        host_error::StateCapacityExceeded, host_error::ReplacementRetired, host_error::Io>;
    // A default-constructed HostError is not an empty "no error" state: the variant then holds its
    // first alternative, BundleNotFound with an empty path. Success has to be expressed outside
    // this type, for instance by std::expected.
    Kind kind;

    /// The display text; also what the probe child sends in its failure reply.
    [[nodiscard]] std::string message() const;
    friend bool operator==(const HostError&, const HostError&) = default;
};

/// Shorthand for the most common kind: a refused result of a named call into a plug-in.
[[nodiscard]] inline HostError abi_call_failed(std::string_view call, std::int32_t status) {
    // Copies the view, not the characters, so the lifetime rule of AbiCallFailed::call falls on
    // whoever calls this helper: pass a literal.
    return HostError{host_error::AbiCallFailed{call, status}};
}

namespace scan_error {
// Keeps the executable beside the cause, because an error code alone would not say which program
// failed to start.
struct LaunchFailed {
    std::string executable;
    base::Cause<std::error_code> error;
    friend bool operator==(const LaunchFailed&, const LaunchFailed&) = default;
};
struct Io {
    base::Cause<std::error_code> error;
    friend bool operator==(const Io&, const Io&) = default;
};
/// How a probe child ended when it did not succeed.
struct BadExit {
    // Decides how `value` is read, so test it first: {false, 9} is exit status 9, while {true, 9}
    // is death by signal 9. The two compare unequal although the number is the same.
    bool signaled; // killed by a signal rather than exiting
    int value;     // the exit status or the signal number
    friend bool operator==(const BadExit&, const BadExit&) = default;
};
struct TimedOut {
    // A whole count in the unit duration_text takes: 1'500'000'000 is shown as "1.5s" and
    // 250'000'000 as "250ms".
    std::int64_t nanoseconds;
    friend bool operator==(const TimedOut&, const TimedOut&) = default;
};
// A cancelled scan gets a kind of its own, so a caller can tell it from a real failure without
// reading any text.
struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
// Carries the limit and not the reply's size.
struct ReplyTooLarge {
    std::uint64_t limit;
    friend bool operator==(const ReplyTooLarge&, const ReplyTooLarge&) = default;
};
/// A reply that does not read: the reader's own text, the JSON reader's, or a class's UID that
/// does not parse.
struct InvalidReply {
    // Can hold a whole HostError, which is one reason why HostError must be defined above this
    // namespace. A UID that does not parse thus keeps its InvalidUid value here instead of being
    // flattened to text.
    base::Cause<HostError, base::JsonError> detail;
    friend bool operator==(const InvalidReply&, const InvalidReply&) = default;
};
// The failure survives just as text, so its original kind cannot be recovered from it; code that
// must branch on a kind needs the HostError alternative of ScanError instead.
struct InspectionFailed {
    std::string message;
    friend bool operator==(const InspectionFailed&, const InspectionFailed&) = default;
};
} // namespace scan_error

/// The failure of a scan or of one probe.
struct ScanError {
    using Kind =
        std::variant<HostError, scan_error::LaunchFailed, scan_error::Io, scan_error::BadExit,
                     scan_error::TimedOut, scan_error::Cancelled, scan_error::ReplyTooLarge,
                     scan_error::InvalidReply, scan_error::InspectionFailed>;
    // HostError is an alternative in its own right, so a host failure passes through with its kind
    // intact. It must be wrapped first, as in ScanError{HostError{...}}: the variant does not
    // accept a bare host_error payload. HostError also comes first, so a default-constructed
    // ScanError holds a default HostError and not an absence of failure.
    Kind kind;
    [[nodiscard]] std::string message() const;
    friend bool operator==(const ScanError&, const ScanError&) = default;
};

/// A duration as the scan errors print it: the largest unit that keeps the value at least 1
/// ("8s", "1.5s", "250ms", "40µs", "7ns").
[[nodiscard]] std::string duration_text(std::int64_t nanoseconds);

} // namespace vst3_host
