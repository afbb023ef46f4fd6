/*
 * Lays down the binary contract between a host and a plug-in's audio and editing halves: plain
 * records, flag constants and abstract method tables, with compile-time checks on the layouts. A
 * host starts at IComponent, asks the same object for IAudioProcessor through queryInterface,
 * settles buses and ProcessSetup, activates, and then hands one ProcessData per block to process.
 * IEditController works in normalized parameter values and reports edits through
 * IComponentHandler, while the processor receives those values as IParameterChanges. Field order,
 * field width and method order are all part of the contract, so moving or inserting one breaks
 * modules already built against it.
 */
#pragma once
// The audio-processing interfaces: component, processor, edit controller and the host objects
// they talk to (component handler, parameter changes, event lists, messages), as published for
// Linux x86-64.
//
// Out-parameters that the published interface passes by reference are declared as pointers in
// the interfaces the host implements: the binary interface is the same, and a host object must
// be able to refuse a null one from a faulty plug-in (a C++ reference cannot be tested).

#include <cstddef>

#include "vst3/base.hpp"

namespace vst3 {

using ParamID = uint32;
using ParamValue = double;
using TSamples = int64;
using TQuarterNotes = double;
using SpeakerArrangement = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using CtrlNumber = int16;
using BusIndex = int32;
using MidiChannel = int8;
using Sample32 = float;
using Sample64 = double;

// Media type and direction together select a bus list, and a bus index counts within that list
// alone: audio input 0, audio output 0 and event input 0 are three different buses.
inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;
// Bit flags for BusInfo::flags, unlike the bus types above, which are plain values to compare for
// equality.
inline constexpr uint32 kDefaultActive = 1 << 0;
inline constexpr uint32 kIsControlVoltage = 1 << 1;

inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;
// Symbolic codes, not byte counts: 32-bit samples are 0 and 64-bit samples are 1, so passing
// sizeof(Sample32), which is 4, names neither format.
inline constexpr int32 kSample32 = 0;
inline constexpr int32 kSample64 = 1;

// One bit per speaker, so the number of set bits is the channel count. The int shifts widen
// without harm for these low bits; a speaker at bit 31 or above would need a 64-bit operand,
// because the shift is done in int before the conversion.
inline constexpr SpeakerArrangement kSpeakerL = 1 << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1 << 1;
inline constexpr SpeakerArrangement kSpeakerM = 1 << 19;
inline constexpr SpeakerArrangement kEmpty = 0;
// Mono is the separate speaker at bit 19 (0x80000), not the left speaker alone; an arrangement of
// kSpeakerL also has one channel but compares unequal to kMono.
inline constexpr SpeakerArrangement kMono = kSpeakerM;
// Bits 0 and 1 give the value 3, a two-channel arrangement.
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

// Flags of IComponentHandler::restartComponent.
inline constexpr int32 kReloadComponent = 1 << 0;
// The flags combine in one call: kIoChanged | kLatencyChanged is 2 | 8 = 10, so a receiver has to
// test each bit instead of comparing the whole value.
inline constexpr int32 kIoChanged = 1 << 1;
inline constexpr int32 kParamValuesChanged = 1 << 2;
inline constexpr int32 kLatencyChanged = 1 << 3;
inline constexpr int32 kParamTitlesChanged = 1 << 4;
inline constexpr int32 kMidiCCAssignmentChanged = 1 << 5;
inline constexpr int32 kNoteExpressionChanged = 1 << 6;
inline constexpr int32 kIoTitlesChanged = 1 << 7;
inline constexpr int32 kPrefetchableSupportChanged = 1 << 8;
inline constexpr int32 kRoutingInfoChanged = 1 << 9;
inline constexpr int32 kKeyswitchChanged = 1 << 10;
inline constexpr int32 kParamIDMappingChanged = 1 << 11;

// ParameterInfo flags.
inline constexpr int32 kCanAutomate = 1 << 0;
inline constexpr int32 kIsReadOnly = 1 << 1;
inline constexpr int32 kIsWrapAround = 1 << 2;
inline constexpr int32 kIsList = 1 << 3;
inline constexpr int32 kIsHidden = 1 << 4;
// The bits jump from 4 to 15 here; the positions are fixed by the interface and must not be closed
// up.
inline constexpr int32 kIsProgramChange = 1 << 15;
inline constexpr int32 kIsBypass = 1 << 16;

// Legacy MIDI controller numbers beyond the 128 controllers.
inline constexpr CtrlNumber kAfterTouch = 128;
inline constexpr CtrlNumber kPitchBend = 129;
// A count and not a controller: valid numbers run from 0 to 129, which makes this the exclusive
// bound for a loop or the size of a table.
inline constexpr CtrlNumber kCountCtrlNumber = 130;

// The name is stored inline as 128 UTF-16 units, 256 bytes, so it spans offsets 12 to 268 and the
// record holds no pointer to free.
struct BusInfo {
    MediaType media_type;
    BusDirection direction;
    int32 channel_count;
    String128 name;
    BusType bus_type;
    uint32 flags;
};

struct RoutingInfo {
    MediaType media_type;
    int32 bus_index;
    int32 channel;
};

// Fixes the conditions for later process calls and is passed to setupProcessing while the
// component is inactive. max_samples_per_block is an upper limit: a block may be shorter, so
// buffers are sized from it but loops run to ProcessData::num_samples.
struct ProcessSetup {
    int32 process_mode;
    int32 symbolic_sample_size;
    int32 max_samples_per_block;
    double sample_rate;
};

// One bus worth of channel pointers. The pointer array and the sample memory belong to the caller
// of process and are only lent for that call.
struct AudioBusBuffers {
    int32 num_channels;
    // Bit n marks channel n as silent: for a stereo bus, 3 means both channels and 2 only the
    // second. The flag is a hint beside the buffer, so a writer that sets it must still fill the
    // channel with zeros.
    uint64 silence_flags;
    // Nothing in this record says which member is valid; ProcessData::symbolic_sample_size does,
    // with kSample32 selecting channel_buffers32 and kSample64 the other. Reading the wrong one
    // misinterprets the samples.
    union {
        Sample32** channel_buffers32;
        Sample64** channel_buffers64;
    };
};

// The rate is a whole number, so a fractional rate such as 29.97 is expressed as 30 together with
// flags.
struct FrameRate {
    uint32 frames_per_second;
    uint32 flags;
};

struct Chord {
    uint8 key_note;
    uint8 root_note;
    int16 chord_mask;
};

// A snapshot of the transport for one block. Many fields mean something only when their bit in
// state is set, so a reader tests the bit first, for instance kTempoValid before tempo;
// sample_rate and project_time_samples have no such bit.
struct ProcessContext {
    uint32 state;
    double sample_rate;
    TSamples project_time_samples;
    int64 system_time;
    TSamples continous_time_samples;
    TQuarterNotes project_time_music;
    TQuarterNotes bar_position_music;
    TQuarterNotes cycle_start_music;
    TQuarterNotes cycle_end_music;
    double tempo;
    int32 time_sig_numerator;
    int32 time_sig_denominator;
    Chord chord;
    int32 smpte_offset_subframes;
    FrameRate frame_rate;
    int32 samples_to_next_clock;
};
// ProcessContext::state flags.
inline constexpr uint32 kPlaying = 1 << 1;
inline constexpr uint32 kCycleActive = 1 << 2;
inline constexpr uint32 kRecording = 1 << 3;
inline constexpr uint32 kSystemTimeValid = 1 << 8;
inline constexpr uint32 kProjectTimeMusicValid = 1 << 9;
inline constexpr uint32 kTempoValid = 1 << 10;
inline constexpr uint32 kBarPositionValid = 1 << 11;
inline constexpr uint32 kCycleValid = 1 << 12;
inline constexpr uint32 kTimeSigValid = 1 << 13;
inline constexpr uint32 kSmpteValid = 1 << 14;
inline constexpr uint32 kClockValid = 1 << 15;
inline constexpr uint32 kContTimeValid = 1 << 17;
inline constexpr uint32 kChordValid = 1 << 18;

struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 note_id;
};
// The order differs from NoteOnEvent: velocity comes at offset 4 and tuning last, where note-on
// has tuning at 4 and velocity at 8. Copying by position or sharing an initializer would swap
// them.
struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 note_id;
    float tuning;
};
// The bytes are borrowed. Copying an Event copies only this pointer, so a list that keeps events
// beyond the call must duplicate the data; the text pointers of the expression, chord and scale
// events need the same care.
struct DataEvent {
    uint32 size;
    uint32 type;
    const uint8* bytes;
};
struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 note_id;
};
struct NoteExpressionValueEvent {
    uint32 type_id;
    int32 note_id;
    double value;
};
// At 24 bytes the largest member of Event's union: three 4-byte fields, 4 bytes of padding and a
// pointer. It therefore sets the size of each event.
struct NoteExpressionTextEvent {
    uint32 type_id;
    int32 note_id;
    uint32 text_len;
    const TChar* text;
};
struct NoteExpressionIntValueEvent {
    uint32 type_id;
    int32 note_id;
    uint64 value;
};
struct ChordEvent {
    int16 root;
    int16 bass_note;
    int16 mask;
    uint16 text_len;
    const TChar* text;
};
struct ScaleEvent {
    int16 root;
    int16 mask;
    uint16 text_len;
    const TChar* text;
};
// control_number is unsigned so that kAfterTouch (128) and kPitchBend (129) fit, which a signed
// byte could not hold. value2 carries the second data byte where a message has one: a centred
// pitch bend, 8192, is value 0 and value2 64, since 64 << 7 is 8192.
struct LegacyMIDICCOutEvent {
    uint8 control_number;
    int8 channel;
    int8 value;
    int8 value2;
};

// sample_offset counts from the start of the current block, not from the start of the project.
// Since type decides which union member may be read, it has to be checked before the payload is
// touched.
struct Event {
    int32 bus_index;
    int32 sample_offset;
    TQuarterNotes ppq_position;
    uint16 flags;
    uint16 type;
    union {
        NoteOnEvent note_on;
        NoteOffEvent note_off;
        DataEvent data;
        PolyPressureEvent poly_pressure;
        NoteExpressionValueEvent note_expression_value;
        NoteExpressionTextEvent note_expression_text;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midi_cc_out;
        NoteExpressionIntValueEvent note_expression_int_value;
    };
};
// Event::type values.
inline constexpr uint16 kNoteOnEvent = 0;
inline constexpr uint16 kNoteOffEvent = 1;
inline constexpr uint16 kDataEvent = 2;
inline constexpr uint16 kPolyPressureEvent = 3;
inline constexpr uint16 kNoteExpressionValueEvent = 4;
inline constexpr uint16 kNoteExpressionTextEvent = 5;
inline constexpr uint16 kChordEvent = 6;
inline constexpr uint16 kScaleEvent = 7;
// The largest uint16, far outside the run 0 to 8, so a table indexed directly by type needs a
// separate case for it.
inline constexpr uint16 kLegacyMIDICCOutEvent = 65535;
inline constexpr uint16 kNoteExpressionIntValueEvent = 8;
// Event::flags values.
inline constexpr uint16 kIsLive = 1 << 0;
inline constexpr uint16 kUserReserved1 = 1 << 14;
inline constexpr uint16 kUserReserved2 = 1 << 15;

// Describes one parameter. The id is a stable key chosen by the plug-in and need not equal the
// index used to enumerate it, so values, edits and automation are addressed by id.
struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 short_title;
    String128 units;
    // Counts steps, not states: 0 is continuous, 1 is a switch, and 3 gives four states at
    // normalized 0, 1/3, 2/3 and 1.
    int32 step_count;
    ParamValue default_normalized_value;
    UnitID unit_id;
    int32 flags;
};

// Units form a tree through parent_unit_id, and program_list_id links a unit to a ProgramListInfo
// by id, not by position in the list.
struct UnitInfo {
    UnitID id;
    UnitID parent_unit_id;
    String128 name;
    ProgramListID program_list_id;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 program_count;
};

struct Midi1ControllerParamIDAssignment {
    ParamID p_id;
    BusIndex bus_index;
    MidiChannel channel;
    CtrlNumber controller;
};
/// A MIDI 2.0 controller: the bank in the low 7 bits of the first byte, the registered flag in
/// its high bit; the index in the low 7 bits of the second byte.
struct Midi2Controller {
    // A registered controller in bank 1 is 0x80 | 1 = 0x81; masking with 0x7F returns the bank and
    // shifting right by 7 returns the flag.
    uint8 bank_and_registered;
    uint8 index;
};
struct Midi2ControllerParamIDAssignment {
    ParamID p_id;
    BusIndex bus_index;
    MidiChannel channel;
    Midi2Controller controller;
};
// The caller supplies map with room for count entries, the number it got from the matching getNum
// method, and the plug-in fills them in.
struct Midi1ControllerParamIDAssignmentList {
    uint32 count;
    Midi1ControllerParamIDAssignment* map;
};
struct Midi2ControllerParamIDAssignmentList {
    uint32 count;
    Midi2ControllerParamIDAssignment* map;
};

class IAttributeList : public FUnknown {
public:
    // Each interface redeclares iid and so hides the inherited one. A new interface without its
    // own would silently answer to its base's id in queryInterface.
    static constexpr Uid iid = make_uid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
    using AttrID = const char*;
    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64* value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double* value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // The size is in bytes, not characters: a String128 buffer is passed as 256 and holds at most
    // 127 units plus the terminator.
    virtual tresult getString(AttrID id, TChar* string, uint32 size_in_bytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32 size_in_bytes) = 0;
    // Hands back a pointer to the stored bytes instead of filling a caller's buffer, so the caller
    // must not free it.
    virtual tresult getBinary(AttrID id, const void** data, uint32* size_in_bytes) = 0;
};

// A message is an id plus an attribute list. The sender obtains one from
// IHostApplication::createInstance, sets both and passes it to IConnectionPoint::notify.
class IMessage : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    virtual IAttributeList* getAttributes() = 0;
};

// Links the component and the controller when they are separate objects. Each side is given the
// other, so a full link takes two connect calls, and both are undone before the objects are
// terminated.
class IConnectionPoint : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;
};

class IHostApplication : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
    // A String128 parameter is really a TChar pointer, so sizeof inside an implementation yields 8
    // and not 256; the limit of 128 units must be applied explicitly.
    virtual tresult getName(String128 name) = 0;
    // Both ids are 16 raw bytes despite the char type. They may contain zero bytes and have no
    // terminator, so they are compared with uid_equals and never as strings.
    virtual tresult createInstance(char* cid, char* iid, void** obj) = 0;
};

class IPlugInterfaceSupport : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA);
    virtual tresult isPlugInterfaceSupported(const char* iid) = 0;
};

// Called by the controller towards the host. A gesture is one beginEdit, any number of performEdit
// calls and one endEdit for the same id, which lets the host record it as a single automation
// move.
class IComponentHandler : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue value_normalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
};

// The changes of one parameter within one block, as points ordered by sample_offset.
class IParamValueQueue : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32* sample_offset, ParamValue* value) = 0;
    virtual tresult addPoint(int32 sample_offset, ParamValue value, int32* index) = 0;
};

class IParameterChanges : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    // id is an input although it arrives as a pointer; only index is written. Both can be null and
    // need a test before use.
    virtual IParamValueQueue* addParameterData(const ParamID* id, int32* index) = 0;
};

class IEventList : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event* e) = 0;
    virtual tresult addEvent(Event* e) = 0;
};

// Everything for one block. num_samples may be 0 when a host only delivers parameter changes, and
// the bus arrays then need not hold usable buffers. The parameter, event and context pointers are
// optional, so each is tested before use.
struct ProcessData {
    int32 process_mode;
    int32 symbolic_sample_size;
    int32 num_samples;
    int32 num_inputs;
    int32 num_outputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* input_parameter_changes;
    IParameterChanges* output_parameter_changes;
    IEventList* input_events;
    IEventList* output_events;
    ProcessContext* process_context;
};

// IPluginBase puts initialize and terminate ahead of these methods: with three slots from
// FUnknown, getControllerClassId is slot 5. Initialize comes before other use, and setActive(0)
// before terminate.
class IComponent : public IPluginBase {
public:
    static constexpr Uid iid = make_uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    virtual tresult getControllerClassId(char* class_id) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& in_info, RoutingInfo& out_info) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
};

// Derives from FUnknown and not from IComponent, so it is reached by queryInterface, not by a cast
// of the component pointer. setupProcessing precedes setActive(1), then setProcessing(1) and the
// process calls; shutdown runs in reverse.
class IAudioProcessor : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 num_ins,
                                       SpeakerArrangement* outputs, int32 num_outs) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolic_sample_size) = 0;
    // The value may change with settings; the plug-in then announces kLatencyChanged so that the
    // host asks again.
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
    virtual uint32 getProcessContextRequirements() = 0;
};
// A plug-in ORs together what it reads from ProcessContext: tempo and time signature are 64 | 128
// = 192. The matching state bits must still be checked on each block.
inline constexpr uint32 kNeedSystemTime = 1 << 0;
inline constexpr uint32 kNeedContinousTimeSamples = 1 << 1;
inline constexpr uint32 kNeedProjectTimeMusic = 1 << 2;
inline constexpr uint32 kNeedBarPositionMusic = 1 << 3;
inline constexpr uint32 kNeedCycleMusic = 1 << 4;
inline constexpr uint32 kNeedSamplesToNextClock = 1 << 5;
inline constexpr uint32 kNeedTempo = 1 << 6;
inline constexpr uint32 kNeedTimeSignature = 1 << 7;
inline constexpr uint32 kNeedChord = 1 << 8;
inline constexpr uint32 kNeedFrameRate = 1 << 9;
inline constexpr uint32 kNeedTransportState = 1 << 10;

class IPlugView;

// setState and getState have the same signatures as in IComponent but sit in other slots, 6 and 7
// against 12 and 13. A class deriving from both interfaces gets a single override serving both, so
// it cannot tell the two states apart there.
class IEditController : public IPluginBase {
public:
    static constexpr Uid iid = make_uid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
    // Receives the component's saved state so that the controller shows the same values. A stream
    // just written by IComponent::getState stands at its end and has to be rewound first.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 param_index, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue value_normalized,
                                          String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string,
                                          ParamValue& value_normalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue value_normalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plain_value) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    // Updates only the controller's value. The processor learns of a change through
    // ProcessData::input_parameter_changes, so a host has to deliver it there as well.
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // The caller owns the returned view and releases it; null means there is no view of that name.
    virtual IPlugView* createView(FIDString name) = 0;
};

class IMidiMapping : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
    // Returns kResultTrue and sets id when the controller is mapped; on another result, id must
    // not be used. Numbers up to kPitchBend are accepted, not just the 128 MIDI controllers.
    virtual tresult getMidiControllerAssignment(int32 bus_index, int16 channel,
                                                CtrlNumber midi_controller_number, ParamID& id) = 0;
};

/// MIDI 2.0 first in the table: the published declaration order, not the alphabetical one.
class IMidiMapping2 : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x6DE14B88, 0x03F94F09, 0xA2552F0F, 0x9326593E);
    // Asked first to size the array behind the list. The list itself is a const reference, so its
    // count cannot be altered, yet the entries that map points to remain writable.
    virtual uint32 getNumMidi2ControllerAssignments(BusDirection direction) = 0;
    virtual tresult
    getMidi2ControllerAssignments(BusDirection direction,
                                  const Midi2ControllerParamIDAssignmentList& list) = 0;
    virtual uint32 getNumMidi1ControllerAssignments(BusDirection direction) = 0;
    virtual tresult
    getMidi1ControllerAssignments(BusDirection direction,
                                  const Midi1ControllerParamIDAssignmentList& list) = 0;
};

class IUnitInfo : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
    virtual int32 getUnitCount() = 0;
    // Enumeration goes by index from 0 to the count minus 1, while selectUnit and the program
    // methods take ids; the two agree only by chance.
    virtual tresult getUnitInfo(int32 unit_index, UnitInfo& info) = 0;
    virtual int32 getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32 list_index, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID list_id, int32 program_index, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID list_id, int32 program_index, CString attribute_id,
                                   String128 attribute_value) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID list_id, int32 program_index) = 0;
    virtual tresult getProgramPitchName(ProgramListID list_id, int32 program_index,
                                        int16 midi_pitch, String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unit_id) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 bus_index, int32 channel,
                                 UnitID& unit_id) = 0;
    // The first argument depends on the second: with a program_index of 0 or more it is a program
    // list id, with a negative one it is a unit id.
    virtual tresult setUnitProgramData(int32 list_or_unit_id, int32 program_index,
                                       IBStream* data) = 0;
};

class IProgramListData : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x8683B01F, 0x7B354F70, 0xA2651DEC, 0x353AF4FF);
    virtual tresult programDataSupported(ProgramListID list_id) = 0;
    virtual tresult getProgramData(ProgramListID list_id, int32 program_index, IBStream* data) = 0;
    virtual tresult setProgramData(ProgramListID list_id, int32 program_index, IBStream* data) = 0;
};

// These checks stop the build when a field change shifts the layout. Here 12 bytes of integers and
// 256 of name put bus_type at 268.
static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, name) == 12);
static_assert(offsetof(BusInfo, bus_type) == 268);
static_assert(offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ProcessSetup) == 24);
// Three 4-byte fields end at 12; the double needs 8-byte alignment, so 4 bytes of padding precede
// it.
static_assert(offsetof(ProcessSetup, sample_rate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, silence_flags) == 8);
static_assert(offsetof(AudioBusBuffers, channel_buffers32) == 16);
// The last field ends at 108 and the record is padded to 112, a multiple of its 8-byte alignment.
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, sample_rate) == 8);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, time_sig_numerator) == 80);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, smpte_offset_subframes) == 92);
static_assert(offsetof(ProcessContext, frame_rate) == 96);
static_assert(offsetof(ProcessContext, samples_to_next_clock) == 104);
// The header ends at 20, the union starts at 24 and takes 24 bytes. A larger payload type would
// fail this check.
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, ppq_position) == 8);
static_assert(offsetof(Event, flags) == 16);
static_assert(offsetof(Event, type) == 18);
static_assert(offsetof(Event, note_on) == 24);
static_assert(sizeof(NoteOnEvent) == 20);
static_assert(sizeof(NoteOffEvent) == 16);
static_assert(sizeof(NoteExpressionTextEvent) == 24);
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, process_context) == 72);
static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, step_count) == 772);
static_assert(offsetof(ParameterInfo, default_normalized_value) == 776);
static_assert(offsetof(ParameterInfo, unit_id) == 784);
static_assert(offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(UnitInfo) == 268);
static_assert(sizeof(ProgramListInfo) == 264);
static_assert(sizeof(Midi1ControllerParamIDAssignment) == 12);
static_assert(offsetof(Midi1ControllerParamIDAssignment, channel) == 8);
// The 2-byte controller is aligned to offset 10, whereas Midi2Controller consists of single bytes
// and starts at 9, right after the channel; both records still total 12 bytes.
static_assert(offsetof(Midi1ControllerParamIDAssignment, controller) == 10);
static_assert(sizeof(Midi2ControllerParamIDAssignment) == 12);
static_assert(offsetof(Midi2ControllerParamIDAssignment, controller) == 9);
static_assert(sizeof(Midi1ControllerParamIDAssignmentList) == 16);

} // namespace vst3
