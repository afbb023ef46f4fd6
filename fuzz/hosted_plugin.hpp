#pragma once
// A VST3 plug-in for fuzz targets that host it through the real loader, instance and render
// loop. It is a module of its own (fuzz/hosted_plugin.cpp, loaded with dlopen like any plug-in)
// with one audio class: a stereo effect whose component, processor and edit controller are one
// object. What it does is data, not code: the target fills a Script, and the plug-in reads it
// and writes what it saw back into it. Like any plug-in it calls only the host's objects, never
// code of the target's own.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "vst3/vst.hpp"

namespace hosted_plugin {

/// The class id, in the text form the host's descriptors carry.
inline constexpr std::string_view class_uid = "f0220d5e1ab04c6e9a3b57c2d48e6f11";

/// The exported pointer to the Script the plug-in follows; null: it answers as a plain effect.
inline constexpr const char* script_symbol = "hosted_plugin_script";

struct EventOutputBus {
    vst3::int32 channels = 16; // what getBusInfo reports (may be negative)
    vst3::tresult info = vst3::kResultOk;
    vst3::tresult activate = vst3::kResultOk;
};

/// What one process call does, in this order.
struct Step {
    std::vector<std::pair<vst3::ParamID, double>> edits; // performEdit on the component handler
    vst3::int32 restart = 0;                             // restartComponent flags; 0: none
    std::vector<vst3::Event> events;                     // added to the output events, in order
    vst3::tresult result = vst3::kResultOk;              // process's answer
};

struct SeenPoint {
    vst3::int32 offset = 0;
    double value = 0;
};

struct SeenQueue {
    vst3::ParamID id = 0;
    std::vector<SeenPoint> points;
};

/// What one process call saw and was answered.
struct Call {
    vst3::int32 samples = 0;
    bool input_changes = false; // ProcessData carried input parameter changes
    std::vector<SeenQueue> queues;
    bool output_events = false;               // ProcessData carried an output event list
    std::vector<vst3::tresult> added;         // addEvent's answer to each event of the step
    std::vector<vst3::Event> listed;          // getEvent of every event the list counts afterwards
    vst3::tresult past_end = vst3::kResultOk; // getEvent one past the count
};

struct Script {
    vst3::int32 event_output_count = 0; // what getBusCount reports for event outputs
    std::vector<EventOutputBus> event_outputs;
    std::vector<Step> steps; // one per process call; calls past the end do nothing
    std::size_t next_step = 0;
    std::vector<Call> calls;
    vst3::IComponentHandler* handler = nullptr; // the one the host gave, for edits between blocks
};

} // namespace hosted_plugin
