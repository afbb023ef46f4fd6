// Every id, method slot, size and offset of our declarations against numbers written by hand
// from the published interface, so that a slip in a declaration cannot also slip into the
// expectation.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "vst3/vst3.hpp"

namespace {

// Writes the id's bytes in storage order, high half first, so a 16-byte id becomes 32 upper-case
// digits with no dashes or braces. Nothing is regrouped into integers, so the machine's byte order
// plays no part. InterfaceIds needs exactly this form, because it compares the text as it stands.
std::string hex(const vst3::Uid& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const auto b : id.bytes) {
        // The high four bits pick the first digit and the low four the second: 0xC0 gives
        // digits[12] and digits[0], so "C0". Swapping the two lines would turn it into "0C". Small
        // bytes keep their leading zero, which holds the length at two digits per byte.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The vtable slot of a virtual method: under the Itanium C++ ABI a pointer to a virtual member
// function holds 1 + the byte offset of its entry in the vtable.
template <class C, class F> std::size_t slot(F C::*method) {
    // Mirrors the two words of an Itanium pointer to member function. For a virtual method ptr
    // carries the encoded vtable offset, and adjust is the correction applied to the object
    // pointer, which the slot number does not need. The decoding below fits targets that mark a
    // virtual method in the low bit of ptr, as x86-64 does.
    struct Raw {
        std::uintptr_t ptr;
        std::ptrdiff_t adjust;
    };
    // Stops the build under an ABI whose member pointers have another size, such as the Microsoft
    // one, where a pointer into a single-inheritance class is one word. Without it the copy below
    // could read past the end of method.
    static_assert(sizeof(method) == sizeof(Raw));
    Raw raw{};
    // Copying the bytes is the defined way to look inside a member pointer. A reinterpret_cast to
    // Raw would break the aliasing rules, and no ordinary conversion to an integer exists.
    std::memcpy(&raw, &method, sizeof raw);
    // Takes off the marker bit and turns bytes into entries. With 8-byte pointers the fourth
    // method has byte offset 24, so ptr is 25 and (25 - 1) / 8 gives slot 3. A method that had
    // lost its virtual would hold a code address here, giving a huge number that matches no
    // expected slot.
    return static_cast<std::size_t>(raw.ptr - 1) / sizeof(void*);
}

// Compares each interface's iid with its expected text. The id is what queryInterface is asked
// for, so one wrong digit makes the other side refuse the interface or hand out a different one,
// while everything still compiles. An interface added to the declarations is covered once it has a
// row here.
TEST(AbiLayout, InterfaceIds) {
    using namespace vst3;
    // Each row holds the label shown on failure, a copy of the id and its expected text. The first
    // row is the id of COM's IUnknown, which FUnknown shares.
    const struct {
        const char* name;
        Uid id;
        const char* expected;
    } cases[] = {
        {"FUnknown", FUnknown::iid, "0000000000000000C000000000000046"},
        {"IPluginBase", IPluginBase::iid, "22888DDB156E45AE8358B34808190625"},
        {"IPluginFactory", IPluginFactory::iid, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
        {"IPluginFactory2", IPluginFactory2::iid, "0007B650F24B4C0BA464EDB9F00B2ABB"},
        {"IPluginFactory3", IPluginFactory3::iid, "4555A2ABC1234E579B12291036878931"},
        {"IBStream", IBStream::iid, "C3BF6EA2309947529B6BF9901EE33E9B"},
        {"IComponent", IComponent::iid, "E831FF31F2D54301928EBBEE25697802"},
        {"IAudioProcessor", IAudioProcessor::iid, "42043F99B7DA453CA569E79D9AAEC33D"},
        {"IEditController", IEditController::iid, "DCD7BBE37742448DA874AACC979C759E"},
        {"IConnectionPoint", IConnectionPoint::iid, "70A4156F6E6E4026989148BFAA60D8D1"},
        {"IMessage", IMessage::iid, "936F033BC6C047DBBB0882F813C1E613"},
        {"IAttributeList", IAttributeList::iid, "1E5F0AEBCC7F4533A254401138AD5EE4"},
        {"IHostApplication", IHostApplication::iid, "58E595CCDB2D49698B6AAF8C36A664E5"},
        {"IPlugInterfaceSupport", IPlugInterfaceSupport::iid, "4FB58B9E9EAA4E0FAB361C1CCCB56FEA"},
        {"IComponentHandler", IComponentHandler::iid, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
        {"IParameterChanges", IParameterChanges::iid, "A47796630BB64A56B44384A8466FEB9D"},
        {"IParamValueQueue", IParamValueQueue::iid, "01263A18ED074F6F98C9D3564686F9BA"},
        {"IEventList", IEventList::iid, "3A2C4214346349FEB2C4F397B9695A44"},
        {"IProcessContextRequirements", IProcessContextRequirements::iid,
         "2A654303EF764E3D95B5FE83730EF6D0"},
        {"IMidiMapping", IMidiMapping::iid, "DF0FF9F749B74669B63AB7327ADBF5E5"},
        {"IMidiMapping2", IMidiMapping2::iid, "6DE14B8803F94F09A2552F0F9326593E"},
        {"IUnitInfo", IUnitInfo::iid, "3D4BD6B5913A4FD2A886E768A5EB92C1"},
        {"IProgramListData", IProgramListData::iid, "8683B01F7B354F70A2651DEC353AF4FF"},
        {"IPlugFrame", IPlugFrame::iid, "367FAF01AFA946938D4DA2A0ED0882A3"},
        {"IPlugView", IPlugView::iid, "5BC32507D06049EAA6151B522B755B29"},
        {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid,
         "65ED96908AC445258AADEF7A72EA703F"},
        {"IEventHandler", IEventHandler::iid, "561E65C913A0496F813A2C35654D7983"},
        {"ITimerHandler", ITimerHandler::iid, "10BDD94F41424774821FAD8FECA72CA9"},
        {"IRunLoop", IRunLoop::iid, "18C3536697764F1A9C5B83857A871389"},
    };
    for (const auto& c : cases) {
        // The left side is a std::string, so the comparison is by content and not by pointer.
        // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each wrong id with
        // its name.
        EXPECT_EQ(hex(c.id), c.expected) << c.name;
    }
}

// Callers on the other side of the binary interface reach a method by its vtable position alone,
// so the order of declaration is part of the contract. Passing &Class::method also requires the
// name not to be overloaded, because slot could not deduce its type otherwise.
TEST(AbiLayout, FUnknownAndFactorySlots) {
    using namespace vst3;
    // These three entries come first in the interfaces derived from FUnknown, which is why a
    // direct child starts counting at 3. A virtual destructor declared ahead of them would take
    // two entries under the Itanium ABI and shift them to 2, 3 and 4.
    EXPECT_EQ(slot(&FUnknown::queryInterface), 0u);
    EXPECT_EQ(slot(&FUnknown::addRef), 1u);
    EXPECT_EQ(slot(&FUnknown::release), 2u);
    // The two IPluginBase methods fill slots 3 and 4, so an interface built on it places its own
    // first method at 5, as IComponent and IEditController do below.
    EXPECT_EQ(slot(&IPluginBase::initialize), 3u);
    EXPECT_EQ(slot(&IPluginBase::terminate), 4u);
    EXPECT_EQ(slot(&IPluginFactory::getFactoryInfo), 3u);
    EXPECT_EQ(slot(&IPluginFactory::countClasses), 4u);
    EXPECT_EQ(slot(&IPluginFactory::getClassInfo), 5u);
    EXPECT_EQ(slot(&IPluginFactory::createInstance), 6u);
    // The factory versions extend one another in a chain: IPluginFactory ends at slot 6, version 2
    // adds 7, and version 3 goes on with 8 and 9. A method inserted into an earlier version would
    // move the later ones, so growth has to happen at the end of a new derived interface.
    EXPECT_EQ(slot(&IPluginFactory2::getClassInfo2), 7u);
    EXPECT_EQ(slot(&IPluginFactory3::getClassInfoUnicode), 8u);
    EXPECT_EQ(slot(&IPluginFactory3::setHostContext), 9u);
    EXPECT_EQ(slot(&IBStream::read), 3u);
    EXPECT_EQ(slot(&IBStream::write), 4u);
    EXPECT_EQ(slot(&IBStream::seek), 5u);
    EXPECT_EQ(slot(&IBStream::tell), 6u);
}

TEST(AbiLayout, ComponentProcessorControllerSlots) {
    using namespace vst3;
    // Counting starts at 5 because FUnknown takes slots 0 to 2 and IPluginBase takes 3 and 4. If
    // IComponent derived straight from FUnknown, this would come out as 3 and the rest would shift
    // with it.
    EXPECT_EQ(slot(&IComponent::getControllerClassId), 5u);
    EXPECT_EQ(slot(&IComponent::setIoMode), 6u);
    EXPECT_EQ(slot(&IComponent::getBusCount), 7u);
    EXPECT_EQ(slot(&IComponent::getBusInfo), 8u);
    EXPECT_EQ(slot(&IComponent::getRoutingInfo), 9u);
    EXPECT_EQ(slot(&IComponent::activateBus), 10u);
    EXPECT_EQ(slot(&IComponent::setActive), 11u);
    EXPECT_EQ(slot(&IComponent::setState), 12u);
    EXPECT_EQ(slot(&IComponent::getState), 13u);

    // Here the count starts at 3, so the processor does not carry initialize and terminate in its
    // own table. An IComponent pointer cannot stand in for an IAudioProcessor pointer: slot 5
    // means getControllerClassId in one and canProcessSampleSize in the other.
    EXPECT_EQ(slot(&IAudioProcessor::setBusArrangements), 3u);
    EXPECT_EQ(slot(&IAudioProcessor::getBusArrangement), 4u);
    EXPECT_EQ(slot(&IAudioProcessor::canProcessSampleSize), 5u);
    EXPECT_EQ(slot(&IAudioProcessor::getLatencySamples), 6u);
    EXPECT_EQ(slot(&IAudioProcessor::setupProcessing), 7u);
    EXPECT_EQ(slot(&IAudioProcessor::setProcessing), 8u);
    EXPECT_EQ(slot(&IAudioProcessor::process), 9u);
    EXPECT_EQ(slot(&IAudioProcessor::getTailSamples), 10u);
    EXPECT_EQ(slot(&IProcessContextRequirements::getProcessContextRequirements), 3u);

    // setState and getState sit at 6 and 7 here but at 12 and 13 in IComponent, since
    // setComponentState comes directly before them. The shared names do not make the two
    // interfaces interchangeable.
    EXPECT_EQ(slot(&IEditController::setComponentState), 5u);
    EXPECT_EQ(slot(&IEditController::setState), 6u);
    EXPECT_EQ(slot(&IEditController::getState), 7u);
    EXPECT_EQ(slot(&IEditController::getParameterCount), 8u);
    EXPECT_EQ(slot(&IEditController::getParameterInfo), 9u);
    EXPECT_EQ(slot(&IEditController::getParamStringByValue), 10u);
    EXPECT_EQ(slot(&IEditController::getParamValueByString), 11u);
    // This conversion and the next are easy to swap unnoticed: both take a parameter id and a
    // value, so a call through the wrong slot would return a plausible but wrong number without
    // crashing.
    EXPECT_EQ(slot(&IEditController::normalizedParamToPlain), 12u);
    EXPECT_EQ(slot(&IEditController::plainParamToNormalized), 13u);
    EXPECT_EQ(slot(&IEditController::getParamNormalized), 14u);
    EXPECT_EQ(slot(&IEditController::setParamNormalized), 15u);
    EXPECT_EQ(slot(&IEditController::setComponentHandler), 16u);
    EXPECT_EQ(slot(&IEditController::createView), 17u);

    EXPECT_EQ(slot(&IConnectionPoint::connect), 3u);
    EXPECT_EQ(slot(&IConnectionPoint::disconnect), 4u);
    EXPECT_EQ(slot(&IConnectionPoint::notify), 5u);
    EXPECT_EQ(slot(&IMidiMapping::getMidiControllerAssignment), 3u);
    // The MIDI 2 pair comes before the MIDI 1 pair, and in each pair the count precedes the list.
    // Sorting these declarations by protocol number would exchange slots 3 and 4 with 5 and 6.
    EXPECT_EQ(slot(&IMidiMapping2::getNumMidi2ControllerAssignments), 3u);
    EXPECT_EQ(slot(&IMidiMapping2::getMidi2ControllerAssignments), 4u);
    EXPECT_EQ(slot(&IMidiMapping2::getNumMidi1ControllerAssignments), 5u);
    EXPECT_EQ(slot(&IMidiMapping2::getMidi1ControllerAssignments), 6u);

    EXPECT_EQ(slot(&IUnitInfo::getUnitCount), 3u);
    EXPECT_EQ(slot(&IUnitInfo::getUnitInfo), 4u);
    EXPECT_EQ(slot(&IUnitInfo::getProgramListCount), 5u);
    EXPECT_EQ(slot(&IUnitInfo::getProgramListInfo), 6u);
    EXPECT_EQ(slot(&IUnitInfo::getProgramName), 7u);
    EXPECT_EQ(slot(&IUnitInfo::getProgramInfo), 8u);
    EXPECT_EQ(slot(&IUnitInfo::hasProgramPitchNames), 9u);
    EXPECT_EQ(slot(&IUnitInfo::getProgramPitchName), 10u);
    EXPECT_EQ(slot(&IUnitInfo::getSelectedUnit), 11u);
    EXPECT_EQ(slot(&IUnitInfo::selectUnit), 12u);
    EXPECT_EQ(slot(&IUnitInfo::getUnitByBus), 13u);
    EXPECT_EQ(slot(&IUnitInfo::setUnitProgramData), 14u);
    EXPECT_EQ(slot(&IProgramListData::programDataSupported), 3u);
    EXPECT_EQ(slot(&IProgramListData::getProgramData), 4u);
    EXPECT_EQ(slot(&IProgramListData::setProgramData), 5u);
}

// Checks interfaces a plug-in calls on objects the host supplies. Each of them starts at slot 3,
// directly after FUnknown. An error here would make a plug-in's call land in the wrong host
// method, with arguments meant for another.
TEST(AbiLayout, HostObjectSlots) {
    using namespace vst3;
    EXPECT_EQ(slot(&IHostApplication::getName), 3u);
    EXPECT_EQ(slot(&IHostApplication::createInstance), 4u);
    EXPECT_EQ(slot(&IPlugInterfaceSupport::isPlugInterfaceSupported), 3u);
    EXPECT_EQ(slot(&IComponentHandler::beginEdit), 3u);
    EXPECT_EQ(slot(&IComponentHandler::performEdit), 4u);
    EXPECT_EQ(slot(&IComponentHandler::endEdit), 5u);
    EXPECT_EQ(slot(&IComponentHandler::restartComponent), 6u);
    // The getter comes first in IMessage, whereas IAttributeList below puts each setter before its
    // getter (3 and 4, 5 and 6, and so on). Tidying either one to match the other would break the
    // layout.
    EXPECT_EQ(slot(&IMessage::getMessageID), 3u);
    EXPECT_EQ(slot(&IMessage::setMessageID), 4u);
    EXPECT_EQ(slot(&IMessage::getAttributes), 5u);
    EXPECT_EQ(slot(&IAttributeList::setInt), 3u);
    EXPECT_EQ(slot(&IAttributeList::getInt), 4u);
    EXPECT_EQ(slot(&IAttributeList::setFloat), 5u);
    EXPECT_EQ(slot(&IAttributeList::getFloat), 6u);
    EXPECT_EQ(slot(&IAttributeList::setString), 7u);
    EXPECT_EQ(slot(&IAttributeList::getString), 8u);
    EXPECT_EQ(slot(&IAttributeList::setBinary), 9u);
    EXPECT_EQ(slot(&IAttributeList::getBinary), 10u);
    EXPECT_EQ(slot(&IParameterChanges::getParameterCount), 3u);
    EXPECT_EQ(slot(&IParameterChanges::getParameterData), 4u);
    EXPECT_EQ(slot(&IParameterChanges::addParameterData), 5u);
    EXPECT_EQ(slot(&IParamValueQueue::getParameterId), 3u);
    EXPECT_EQ(slot(&IParamValueQueue::getPointCount), 4u);
    EXPECT_EQ(slot(&IParamValueQueue::getPoint), 5u);
    EXPECT_EQ(slot(&IParamValueQueue::addPoint), 6u);
    EXPECT_EQ(slot(&IEventList::getEventCount), 3u);
    EXPECT_EQ(slot(&IEventList::getEvent), 4u);
    EXPECT_EQ(slot(&IEventList::addEvent), 5u);
}

// Covers the view, its frame and the Linux run loop with its handlers. These calls cross the
// boundary in both directions, so a wrong slot may show up in either the host or the plug-in.
TEST(AbiLayout, EditorSlots) {
    using namespace vst3;
    EXPECT_EQ(slot(&IPlugFrame::resizeView), 3u);
    EXPECT_EQ(slot(&IPlugView::isPlatformTypeSupported), 3u);
    EXPECT_EQ(slot(&IPlugView::attached), 4u);
    EXPECT_EQ(slot(&IPlugView::removed), 5u);
    EXPECT_EQ(slot(&IPlugView::onWheel), 6u);
    EXPECT_EQ(slot(&IPlugView::onKeyDown), 7u);
    EXPECT_EQ(slot(&IPlugView::onKeyUp), 8u);
    EXPECT_EQ(slot(&IPlugView::getSize), 9u);
    EXPECT_EQ(slot(&IPlugView::onSize), 10u);
    EXPECT_EQ(slot(&IPlugView::onFocus), 11u);
    EXPECT_EQ(slot(&IPlugView::setFrame), 12u);
    EXPECT_EQ(slot(&IPlugView::canResize), 13u);
    EXPECT_EQ(slot(&IPlugView::checkSizeConstraint), 14u);
    EXPECT_EQ(slot(&IPlugViewContentScaleSupport::setContentScaleFactor), 3u);
    // onFDIsSet and the timer's onTimer both occupy slot 3 of their own tables. Passing one kind
    // of handler where the other is expected would therefore still reach a method, just the wrong
    // one.
    EXPECT_EQ(slot(&IEventHandler::onFDIsSet), 3u);
    EXPECT_EQ(slot(&ITimerHandler::onTimer), 3u);
    EXPECT_EQ(slot(&IRunLoop::registerEventHandler), 3u);
    EXPECT_EQ(slot(&IRunLoop::unregisterEventHandler), 4u);
    EXPECT_EQ(slot(&IRunLoop::registerTimer), 5u);
    EXPECT_EQ(slot(&IRunLoop::unregisterTimer), 6u);
}

// Structures are shared as raw memory, so size and field positions must agree to the byte. The
// numbers assume 8-byte pointers: the seven pointers of ProcessData start at 24 and end at 24 + 7
// * 8 = 80, its full size. They also depend on the packing in force where the structures are
// declared.
TEST(AbiLayout, StructureSizesAndOffsets) {
    using namespace vst3;
    // Both sizeof and offsetof rows go through one table, and an offset row catches what a total
    // cannot, such as two fields of equal size that changed places. In ParameterInfo the three
    // texts take 256 bytes each: 4, 260, 516, then step_count at 772.
    const struct {
        const char* what;
        // Worked out by the compiler from the declarations. The payload of Event is measured
        // through note_on: it starts at 24 and the whole is 48, which leaves 24 bytes for the
        // largest kind of event.
        std::size_t actual;
        // Kept as a plain number on purpose: deriving it from sizeof of the members would repeat a
        // mistake in the declaration. For PClassInfo2, 120 + 128 = 248 for vendor, then two steps
        // of 64 give 312 and 376, and the last text ends at 440.
        std::size_t expected;
    } cases[] = {
        {"PFactoryInfo", sizeof(PFactoryInfo), 452},
        {"PFactoryInfo.flags", offsetof(PFactoryInfo, flags), 448},
        {"PClassInfo", sizeof(PClassInfo), 116},
        {"PClassInfo.category", offsetof(PClassInfo, category), 20},
        {"PClassInfo.name", offsetof(PClassInfo, name), 52},
        {"PClassInfo2", sizeof(PClassInfo2), 440},
        {"PClassInfo2.sub_categories", offsetof(PClassInfo2, sub_categories), 120},
        {"PClassInfo2.vendor", offsetof(PClassInfo2, vendor), 248},
        {"PClassInfo2.version", offsetof(PClassInfo2, version), 312},
        {"PClassInfo2.sdk_version", offsetof(PClassInfo2, sdk_version), 376},
        {"PClassInfoW", sizeof(PClassInfoW), 696},
        {"PClassInfoW.class_flags", offsetof(PClassInfoW, class_flags), 180},
        {"PClassInfoW.sub_categories", offsetof(PClassInfoW, sub_categories), 184},
        {"PClassInfoW.vendor", offsetof(PClassInfoW, vendor), 312},
        {"PClassInfoW.version", offsetof(PClassInfoW, version), 440},
        {"PClassInfoW.sdk_version", offsetof(PClassInfoW, sdk_version), 568},
        {"BusInfo", sizeof(BusInfo), 276},
        {"BusInfo.name", offsetof(BusInfo, name), 12},
        {"BusInfo.bus_type", offsetof(BusInfo, bus_type), 268},
        {"BusInfo.flags", offsetof(BusInfo, flags), 272},
        {"RoutingInfo", sizeof(RoutingInfo), 12},
        {"ProcessSetup", sizeof(ProcessSetup), 24},
        {"ProcessSetup.sample_rate", offsetof(ProcessSetup, sample_rate), 16},
        {"AudioBusBuffers", sizeof(AudioBusBuffers), 24},
        {"AudioBusBuffers.silence_flags", offsetof(AudioBusBuffers, silence_flags), 8},
        {"AudioBusBuffers.channel_buffers32", offsetof(AudioBusBuffers, channel_buffers32), 16},
        {"ProcessData", sizeof(ProcessData), 80},
        {"ProcessData.inputs", offsetof(ProcessData, inputs), 24},
        {"ProcessData.outputs", offsetof(ProcessData, outputs), 32},
        {"ProcessData.input_parameter_changes", offsetof(ProcessData, input_parameter_changes), 40},
        {"ProcessData.output_parameter_changes", offsetof(ProcessData, output_parameter_changes),
         48},
        {"ProcessData.input_events", offsetof(ProcessData, input_events), 56},
        {"ProcessData.output_events", offsetof(ProcessData, output_events), 64},
        {"ProcessData.process_context", offsetof(ProcessData, process_context), 72},
        {"ProcessContext", sizeof(ProcessContext), 112},
        {"ProcessContext.sample_rate", offsetof(ProcessContext, sample_rate), 8},
        {"ProcessContext.project_time_samples", offsetof(ProcessContext, project_time_samples), 16},
        {"ProcessContext.system_time", offsetof(ProcessContext, system_time), 24},
        {"ProcessContext.continous_time_samples", offsetof(ProcessContext, continous_time_samples),
         32},
        {"ProcessContext.project_time_music", offsetof(ProcessContext, project_time_music), 40},
        {"ProcessContext.bar_position_music", offsetof(ProcessContext, bar_position_music), 48},
        {"ProcessContext.cycle_start_music", offsetof(ProcessContext, cycle_start_music), 56},
        {"ProcessContext.cycle_end_music", offsetof(ProcessContext, cycle_end_music), 64},
        {"ProcessContext.tempo", offsetof(ProcessContext, tempo), 72},
        {"ProcessContext.time_sig_numerator", offsetof(ProcessContext, time_sig_numerator), 80},
        {"ProcessContext.time_sig_denominator", offsetof(ProcessContext, time_sig_denominator), 84},
        {"ProcessContext.chord", offsetof(ProcessContext, chord), 88},
        {"ProcessContext.smpte_offset_subframes", offsetof(ProcessContext, smpte_offset_subframes),
         92},
        {"ProcessContext.frame_rate", offsetof(ProcessContext, frame_rate), 96},
        {"ProcessContext.samples_to_next_clock", offsetof(ProcessContext, samples_to_next_clock),
         104},
        {"Event", sizeof(Event), 48},
        {"Event.sample_offset", offsetof(Event, sample_offset), 4},
        {"Event.ppq_position", offsetof(Event, ppq_position), 8},
        {"Event.flags", offsetof(Event, flags), 16},
        {"Event.type", offsetof(Event, type), 18},
        {"Event.payload", offsetof(Event, note_on), 24},
        {"NoteOnEvent", sizeof(NoteOnEvent), 20},
        {"NoteOnEvent.velocity", offsetof(NoteOnEvent, velocity), 8},
        {"NoteOnEvent.note_id", offsetof(NoteOnEvent, note_id), 16},
        {"NoteOffEvent", sizeof(NoteOffEvent), 16},
        {"NoteOffEvent.tuning", offsetof(NoteOffEvent, tuning), 12},
        {"DataEvent.bytes", offsetof(DataEvent, bytes), 8},
        {"NoteExpressionValueEvent.value", offsetof(NoteExpressionValueEvent, value), 8},
        {"NoteExpressionTextEvent.text", offsetof(NoteExpressionTextEvent, text), 16},
        {"ChordEvent.text", offsetof(ChordEvent, text), 8},
        {"ScaleEvent.text", offsetof(ScaleEvent, text), 8},
        {"LegacyMIDICCOutEvent", sizeof(LegacyMIDICCOutEvent), 4},
        {"ParameterInfo", sizeof(ParameterInfo), 792},
        {"ParameterInfo.title", offsetof(ParameterInfo, title), 4},
        {"ParameterInfo.short_title", offsetof(ParameterInfo, short_title), 260},
        {"ParameterInfo.units", offsetof(ParameterInfo, units), 516},
        {"ParameterInfo.step_count", offsetof(ParameterInfo, step_count), 772},
        {"ParameterInfo.default_normalized_value",
         offsetof(ParameterInfo, default_normalized_value), 776},
        {"ParameterInfo.unit_id", offsetof(ParameterInfo, unit_id), 784},
        {"ParameterInfo.flags", offsetof(ParameterInfo, flags), 788},
        {"UnitInfo", sizeof(UnitInfo), 268},
        {"UnitInfo.program_list_id", offsetof(UnitInfo, program_list_id), 264},
        {"ProgramListInfo", sizeof(ProgramListInfo), 264},
        {"ProgramListInfo.program_count", offsetof(ProgramListInfo, program_count), 260},
        {"Midi1ControllerParamIDAssignment", sizeof(Midi1ControllerParamIDAssignment), 12},
        {"Midi1ControllerParamIDAssignment.channel",
         offsetof(Midi1ControllerParamIDAssignment, channel), 8},
        {"Midi1ControllerParamIDAssignment.controller",
         offsetof(Midi1ControllerParamIDAssignment, controller), 10},
        {"Midi2ControllerParamIDAssignment", sizeof(Midi2ControllerParamIDAssignment), 12},
        {"Midi2ControllerParamIDAssignment.controller",
         offsetof(Midi2ControllerParamIDAssignment, controller), 9},
        {"Midi1ControllerParamIDAssignmentList.map",
         offsetof(Midi1ControllerParamIDAssignmentList, map), 8},
        {"ViewRect", sizeof(ViewRect), 16},
        {"SurfaceEvent", sizeof(SurfaceEvent), 24},
        {"SurfaceEvent.modifiers", offsetof(SurfaceEvent, modifiers), 8},
        {"SurfaceEvent.key", offsetof(SurfaceEvent, key), 12},
        {"SurfaceEvent.x", offsetof(SurfaceEvent, x), 16},
        {"SurfaceEvent.y", offsetof(SurfaceEvent, y), 20},
        {"FrameSurface", sizeof(FrameSurface), 48},
        {"FrameSurface.size", offsetof(FrameSurface, size), 4},
        {"FrameSurface.context", offsetof(FrameSurface, context), 8},
        {"FrameSurface.present", offsetof(FrameSurface, present), 16},
        {"FrameSurface.poll_events", offsetof(FrameSurface, poll_events), 24},
        {"FrameSurface.wait_events", offsetof(FrameSurface, wait_events), 32},
        {"FrameSurface.set_cursor", offsetof(FrameSurface, set_cursor), 40},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

// Guards numbers that cross the binary interface as bare integers. Equal values in different
// groups are no clash: kInvalidArgument and kIoChanged are both 2, but one is a result code and
// the other a restart flag.
TEST(AbiLayout, ConstantsAndResultCodes) {
    using namespace vst3;
    // Zero means success and kResultFalse is a positive 1, so a result must be compared with
    // kResultOk and not tested for truth or for being negative.
    EXPECT_EQ(kNoInterface, -1);
    EXPECT_EQ(kResultOk, 0);
    EXPECT_EQ(kResultFalse, 1);
    EXPECT_EQ(kInvalidArgument, 2);
    EXPECT_EQ(kNotImplemented, 3);
    EXPECT_EQ(kInternalError, 4);
    EXPECT_EQ(kOutOfMemory, 6);
    // The restart values are single bits that can be combined in one call: kIoChanged |
    // kLatencyChanged is 2 | 8 = 10. They have to be tested with a mask, not with equality.
    EXPECT_EQ(kReloadComponent, 1);
    EXPECT_EQ(kIoChanged, 2);
    EXPECT_EQ(kParamValuesChanged, 4);
    EXPECT_EQ(kLatencyChanged, 8);
    EXPECT_EQ(kMidiCCAssignmentChanged, 32);
    // The largest unsigned 16-bit value. Held in a signed 16-bit type it would read as -1, and
    // this comparison would fail.
    EXPECT_EQ(kLegacyMIDICCOutEvent, 65535);
    EXPECT_EQ(kNoteExpressionIntValueEvent, 8);
    // Context flags are also one bit each: bit 10 is 1024, and bit 17 below is 131072, which no
    // longer fits in 16 bits.
    EXPECT_EQ(kTempoValid, 1u << 10);
    EXPECT_EQ(kContTimeValid, 1u << 17);
    // Speaker arrangements are bit masks with one bit per speaker, not channel counts. Stereo is
    // bits 0 and 1, so 3 stands for two channels; mono has bit 19 to itself, so its value is
    // 524288 and not 1.
    EXPECT_EQ(kStereo, 3u);
    EXPECT_EQ(kMono, 1u << 19);
}

} // namespace
