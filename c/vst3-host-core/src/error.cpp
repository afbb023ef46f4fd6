#include "vst3_host/error.hpp"

#include <fmt/format.h>

#include "base/float_text.hpp"

namespace vst3_host {
namespace {

template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

std::string_view direction_text(BusDirectionName d) {
    return d == BusDirectionName::input ? "Input" : "Output";
}

} // namespace

std::string AutomationError::message() const {
    namespace a = automation_error;
    return std::visit(
        Overload{
            [](const a::LaneLimit& e) {
                return fmt::format("{} parameter lanes exceed the prepared limit of {}", e.lanes,
                                   e.limit);
            },
            [](const a::LaneReserveFailed& e) {
                return fmt::format("could not reserve {} VST3 automation lanes", e.lanes);
            },
            [](const a::LaneOrder& e) {
                return fmt::format("automation parameter {} must follow the preceding parameter ID",
                                   e.parameter);
            },
            [](const a::MissingInitialPoint& e) {
                return fmt::format("automation parameter {} needs an initial point at sample zero",
                                   e.parameter);
            },
            [](const a::PointRangeOutsideBuffer& e) {
                return fmt::format(
                    "automation parameter {} has a point range outside the supplied buffer",
                    e.parameter);
            },
            [](const a::PointOutsideBlock& e) {
                return fmt::format(
                    "automation parameter {} has a point at sample {} outside its {}-frame block",
                    e.parameter, e.sample, e.frames);
            },
            [](const a::RepeatedSample& e) {
                return fmt::format("automation parameter {} repeats or reverses sample {}",
                                   e.parameter, e.sample);
            },
            [](const a::NonFiniteValue& e) {
                return fmt::format(
                    "automation parameter {} needs a finite normalized value at sample {}",
                    e.parameter, e.sample);
            },
            [](const a::QueueUnavailable&) {
                return std::string("the prepared VST3 parameter queue is unavailable");
            },
        },
        kind);
}

std::string HostError::message() const {
    namespace h = host_error;
    return std::visit(
        Overload{
            [](const h::BundleNotFound& e) {
                return fmt::format("VST3 bundle not found at {}", e.path);
            },
            [](const h::LibraryLoadFailed& e) {
                return fmt::format("failed to load VST3 library {}: {}", e.path, e.reason.message());
            },
            [](const h::MissingFactory& e) {
                return fmt::format("VST3 module does not export GetPluginFactory: {}", e.path);
            },
            [](const h::UnsupportedClassCount& e) {
                return fmt::format("VST3 factory reported an unsupported class count of {}",
                                   e.count);
            },
            [](const h::UnsupportedProgramCount& e) {
                return fmt::format("VST3 controller reported an unsupported program count of {}",
                                   e.count);
            },
            [](const h::ClassNotFound& e) {
                return fmt::format("VST3 class {} was not found in module", e.uid);
            },
            [](const h::InvalidUid& e) {
                return fmt::format("invalid VST3 UID string: {}", e.text);
            },
            [](const h::AbiCallFailed& e) {
                return fmt::format("VST3 ABI call `{}` failed with status {}", e.call, e.status);
            },
            [](const h::InvalidAudioConfiguration& e) {
                return fmt::format("invalid audio configuration: {}", e.detail);
            },
            [](const h::UsePlanarEntryPoint&) {
                return std::string("use the planar audio bus entry point for this VST3 instance");
            },
            [](const h::PreparedForStereo&) {
                return std::string("the VST3 instance was prepared for stereo audio");
            },
            [](const h::BounceNeedsOffline&) {
                return std::string(
                    "prepare the VST3 processor in offline mode before bouncing audio");
            },
            [](const h::BounceLayoutChanged&) {
                return std::string(
                    "the VST3 processor changed its latency or audio layout during the bounce");
            },
            [](const h::BounceExceedsCapacity&) {
                return std::string("the requested VST3 bounce exceeds the audio buffer capacity");
            },
            [](const h::InvalidOutputCapture&) {
                return std::string("invalid VST3 output capture configuration");
            },
            [](const h::OutputCaptureReserveFailed&) {
                return std::string("could not reserve VST3 output capture storage");
            },
            [](const h::EventOutputBusUnavailable& e) {
                return fmt::format("VST3 event output bus {} is unavailable", e.bus);
            },
            [](const h::EventOutputsNeedPreparation&) {
                return std::string("the VST3 event outputs need preparation after an I/O change");
            },
            [](const h::NoCompletedEventOutput&) {
                return std::string("there is no completed VST3 event output block");
            },
            [](const h::EventInputBusUnavailable& e) {
                return fmt::format("VST3 event input bus {} is unavailable", e.bus);
            },
            [](const h::EventInputsNeedPreparation&) {
                return std::string("the VST3 event inputs need preparation");
            },
            [](const h::EventInputBusRepeated& e) {
                return fmt::format("VST3 event input bus {} is selected more than once", e.bus);
            },
            [](const h::EventInputStorageExceeded&) {
                return std::string("VST3 event input exceeds its prepared storage");
            },
            [](const h::InvalidInputEvent& e) {
                return fmt::format("invalid VST3 event for input bus {} at block offset {}", e.bus,
                                   e.offset);
            },
            [](const h::MidiOutputUnrepresentable& e) {
                return fmt::format(
                    "VST3 MIDI output message {} has no processor input representation", e.message);
            },
            [](const h::SourceEventWritesRejected&) {
                return std::string("the VST3 source processor rejected one or more event writes");
            },
            [](const h::RoutingRateMismatch& e) {
                return fmt::format("VST3 event routing needs matching rates, but the source is {} "
                                   "Hz and the destination is {} Hz",
                                   base::display_float(e.source),
                                   base::display_float(e.destination));
            },
            [](const h::RoutingFrameMismatch& e) {
                return fmt::format(
                    "VST3 event routing expected {} frames for the destination block, found {}",
                    e.expected, e.found);
            },
            [](const h::MidiMappingNotPrepared&) {
                return std::string(
                    "prepare the VST3 MIDI controller mapping before delivering controllers");
            },
            [](const h::MidiMappingChanged&) {
                return std::string(
                    "the VST3 MIDI controller mapping changed and needs preparation");
            },
            [](const h::MidiMappingInvalid&) {
                return std::string(
                    "the VST3 MIDI controller mapping configuration or assignment is invalid");
            },
            [](const h::MidiMappingLimit& e) {
                return fmt::format(
                    "VST3 MIDI controller mappings exceed the configured limit of {}", e.limit);
            },
            [](const h::InvalidControllerEvent& e) {
                return fmt::format(
                    "VST3 controller event {} has an invalid address, value or block offset",
                    e.index);
            },
            [](const h::ControllerBlockLimit& e) {
                return fmt::format(
                    "the VST3 MIDI controller block exceeds its limit of {} mapped changes",
                    e.limit);
            },
            [](const h::AudioLayoutNeedsPreparation&) {
                return std::string("the VST3 audio layout needs preparation after an I/O change");
            },
            [](const h::RestoreNeedsReplacement&) {
                return std::string(
                    "restore state for this VST3 layout through a replacement instance");
            },
            [](const h::AudioBusUnavailable& e) {
                return fmt::format("VST3 {} bus {} is unavailable for audio",
                                   direction_text(e.direction), e.bus);
            },
            [](const h::AudioBusBoundTwice& e) {
                return fmt::format("VST3 {} bus {} is bound more than once",
                                   direction_text(e.direction), e.bus);
            },
            [](const h::AudioBusChannelMismatch& e) {
                return fmt::format("VST3 {} bus {} has {} channels, expected {}",
                                   direction_text(e.direction), e.bus, e.found, e.expected);
            },
            [](const h::AudioBusFrameMismatch& e) {
                return fmt::format("VST3 {} bus {}, channel {} has {} frames, expected {}",
                                   direction_text(e.direction), e.bus, e.channel, e.found,
                                   e.expected);
            },
            [](const h::NoMainPair&) {
                return std::string("the plugin has no mono or stereo main input and output pair");
            },
            [](const h::StereoInputMismatch& e) {
                return fmt::format("stereo insert input has {} left frames and {} right frames",
                                   e.left, e.right);
            },
            [](const h::SidechainChannelMismatch& e) {
                return fmt::format("sidechain has {} channels, expected {}", e.found, e.expected);
            },
            [](const h::SidechainFrameMismatch& e) {
                return fmt::format("sidechain channel {} has {} frames, expected {}", e.channel,
                                   e.found, e.expected);
            },
            [](const h::InvalidClockPosition& e) {
                return fmt::format("invalid VST3 process clock position at block offset {}",
                                   e.offset);
            },
            [](const h::ClockFrameOverflow& e) {
                return fmt::format("VST3 process clock supplied {} frames at offset {}, maximum {}",
                                   e.frames, e.offset, e.maximum);
            },
            [](const AutomationError& e) { return e.message(); },
            [](const h::SharedProcessorUnavailable&) {
                return std::string("the shared VST3 processor is unavailable");
            },
            [](const h::NoteEventReserveFailed& e) {
                return fmt::format("could not reserve {} VST3 note events", e.count);
            },
            [](const h::EditorUnavailable& e) {
                return fmt::format("plugin editor unavailable: {}", e.detail.message());
            },
            [](const h::StateEncoding& e) {
                return fmt::format("state encoding error: {}", e.detail);
            },
            [](const h::StateClassMismatch& e) {
                return fmt::format("VST3 state belongs to class {}, expected {}", e.stored,
                                   e.expected);
            },
            [](const h::StateCapacityExceeded&) {
                return std::string("VST3 state exceeds the state stream capacity");
            },
            [](const h::ReplacementRetired&) {
                return std::string("the VST3 replacement source has been retired");
            },
            [](const h::Io& e) { return fmt::format("I/O error: {}", e.error.message()); },
        },
        kind);
}

std::string duration_text(std::int64_t nanoseconds) {
    const std::uint64_t ns = nanoseconds < 0 ? 0 : static_cast<std::uint64_t>(nanoseconds);
    struct Unit {
        std::uint64_t size;
        const char* name;
    };
    static constexpr Unit units[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "µs"}};
    for (const auto& u : units) {
        if (ns < u.size)
            continue;
        std::string text = std::to_string(ns / u.size);
        if (const std::uint64_t rest = ns % u.size; rest != 0) {
            std::string fraction = std::to_string(rest);
            fraction.insert(0, std::to_string(u.size).size() - 1 - fraction.size(), '0');
            while (fraction.back() == '0')
                fraction.pop_back();
            text += "." + fraction;
        }
        return text + u.name;
    }
    return std::to_string(ns) + "ns";
}

std::string ScanError::message() const {
    namespace s = scan_error;
    return std::visit(
        Overload{
            [](const HostError& e) { return e.message(); },
            [](const s::LaunchFailed& e) {
                return fmt::format("could not launch VST3 scanner {}: {}", e.executable,
                                   e.error.message());
            },
            [](const s::Io& e) { return fmt::format("VST3 scanner I/O: {}", e.error.message()); },
            [](const s::BadExit& e) {
                return fmt::format("VST3 scanner exited with {}: {}",
                                   e.signaled ? "signal" : "exit status", e.value);
            },
            [](const s::TimedOut& e) {
                return fmt::format("VST3 scan timed out after {}", duration_text(e.nanoseconds));
            },
            [](const s::Cancelled&) { return std::string("VST3 scan cancelled"); },
            [](const s::ReplyTooLarge& e) {
                return fmt::format("VST3 scanner reply exceeded {} bytes", e.limit);
            },
            [](const s::InvalidReply& e) {
                return fmt::format("invalid VST3 scanner reply: {}", e.detail.message());
            },
            [](const s::InspectionFailed& e) {
                return fmt::format("VST3 factory inspection failed: {}", e.message);
            },
        },
        kind);
}

} // namespace vst3_host
